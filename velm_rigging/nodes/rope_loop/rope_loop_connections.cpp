// RopeLoop: the connections and the routing and friction vectors, their check and their one
// atomic update, the conversion between the node's form (per connection, per friction point) and
// the per-pass form of its main cable, the loop mode and the splice positions.

#include <algorithm>
#include <cmath>

#include "velm/core/channels.h"
#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/rope_loop/internal/rope_loop.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/records/hang_line_records.h"

namespace velm_rigging {

using velm::FrictionType;
using velm::NodePtr;
using velm::NodeRef;
using velm::OptionalReals;
using velm::Value;

// ---------------------------------------------------------------------------------------------------
// The check of a set of vectors

namespace internal {

// Returns one message per bad value, so an empty result means every offset and every checked
// factor is in range.
std::vector<std::string> value_problems(const RoutingSet& set, bool every_factor) {
  std::vector<std::string> out;
  // An offset moves the pass along the circle's axis, within the reach of the cable geometry.
  for (double o : set.offsets)
    if (!(std::abs(o) <= velm::kMaxCoordinate))
      out.push_back("Offset should be between -1e9 and 1e9, got " + velm::repr_real(o));
  // A factor that no friction type uses now is put to use by a later change of type: it keeps to
  // the range of force friction, (1 + F) / (1 - F) being finite and positive only there.
  if (every_factor)
    for (const std::optional<double>& factor : set.friction.friction_force_factor)
      if (factor && !(*factor > -1.0 && *factor < 1.0))
        out.push_back("Friction force factor should be larger than -1 and smaller than 1, got " +
                      velm::repr_real(*factor));
  return out;
}

// Gathers every problem of a proposed routing instead of stopping at the first one. Length
// problems return early, so the value checks below can index the vectors by connection and
// friction point.
std::vector<std::string> check_routing(const velm::Scene& scene, const std::string& name,
                                       bool sling, RopeLoopMode mode, const RoutingSet& set) {
  std::vector<std::string> out;
  // Starts from the stored connections; given connections replace them only after they convert.
  std::vector<NodePtr> connections = set.connections;
  size_t n = connections.size();
  if (set.given_connections) {
    // The count is the given one even if conversion fails, so the length messages compare against
    // what the caller passed.
    n = set.given_connections->size();
    try {
      connections =
          velm::Cable::_check_and_convert_connections(scene, name, *set.given_connections);
    } catch (const velm::ValueError& e) {
      // Only the count of connections that were not accepted is used further on.
      out.push_back(e.message());
      // The conversion message already makes out non-empty, so the return after the length checks
      // always follows this branch and the cleared vector is never sliced below.
      connections.clear();
    }
  }
  const FrictionVectors& f = set.friction;
  const bool in_use = friction_in_use(f.friction_type);
  // m is the expected length of every friction vector.
  const long m = friction_point_count(sling, n);

  // Lengths first.
  const auto length = [&out](const char* what, size_t got, long expected) {
    if (static_cast<long>(got) != expected)
      out.push_back(std::string(what) + " should have length " + std::to_string(expected) +
                    ", got " + std::to_string(got));
  };
  // The friction type vector is always checked, while the other three are only checked when
  // friction is in use, since otherwise they are only kept for later.
  length("Friction type", f.friction_type.size(), m);
  if (in_use) {
    length("Friction force factor", f.friction_force_factor.size(), m);
    length("Friction point cable", f.pin_position_cable.size(), m);
    length("Friction point connection", f.pin_position_circle.size(), m);
  }
  length("Offsets", set.offsets.size(), static_cast<long>(n));
  length("Reversed", set.reversed.size(), static_cast<long>(n));
  length("Max winding angles", set.max_winding_angles.size(), static_cast<long>(n));
  if (!out.empty()) return out;

  // A negative angle gets both messages; 180 itself fails the second test.
  for (double a : set.max_winding_angles) {
    if (a < 0) out.push_back("Max winding angle should be positive, got " + velm::repr_real(a));
    if (a <= 180)
      out.push_back("Max winding angle should be larger than 180, got " + velm::repr_real(a));
  }
  // When friction is not in use, every stored factor is range-checked here; the friction property
  // check below is skipped by the next return.
  for (std::string& p : value_problems(set, !in_use)) out.push_back(std::move(p));
  if (!in_use) return out;

  // A grommet with one pinned point (in line mode at an end of the line) needs no position.
  const auto pinned =
      std::count(f.friction_type.begin(), f.friction_type.end(), FrictionType::Pinned);
  bool single_positional = false;
  // Only grommets qualify, and only with exactly one Pinned entry: in circle mode wherever it is,
  // in line mode only at the first or last friction point.
  if (!sling && pinned == 1)
    single_positional = mode == RopeLoopMode::CIRCLE ||
                        f.friction_type.front() == FrictionType::Pinned ||
                        f.friction_type.back() == FrictionType::Pinned;
  // For a sling the end connections are dropped, so the points line up with its friction vectors,
  // which have no entries for the eyes.
  const std::vector<NodePtr> points =
      sling ? std::vector<NodePtr>(connections.begin() + 1, connections.end() - 1) : connections;
  // A line-mode grommet's places count along its way out; its turn, at its last connection, may
  // lie beyond the way out's half of the rope, along the way back.
  const bool line = !sling && mode == RopeLoopMode::LINE;
  for (auto& p : velm::Cable::check_friction_vector_properties(
           points, f.friction_type, f.friction_force_factor, f.pin_position_cable,
           f.pin_position_circle, single_positional, !sling, false, line))
    out.push_back(std::move(p));
  // The friction type Pinned is the one the message calls Position.
  if (!sling && pinned == 0)
    out.push_back("At least one friction type should be set to Position for a grommet");

  if (line) {
    const auto& first = f.pin_position_cable.front();
    // A first point that is Pinned must be held at exactly 0 along the cable, unless it is the
    // grommet's single pinned point.
    if (f.friction_type.front() == FrictionType::Pinned && !single_positional &&
        !(first && *first == 0))
      out.push_back("Friction point cable should be zero for the first connection in line mode");
    // Intermediate points are indices 1 to m-2. For m = 4 that is 1 and 2. Each Pinned one needs a
    // place strictly between 0 and 1.
    for (long i = 1; i <= m - 2; ++i) {
      if (f.friction_type[i] != FrictionType::Pinned) continue;
      const auto& p = f.pin_position_cable[i];
      if (!p)
        out.push_back(
            "Friction point cable should be defined for intermediate connections in line mode, "
            "got 'None'");
      else if (!(*p > 0 && *p < 1))
        out.push_back(
            "Friction point cable should be BETWEEN 0 and 1 for intermediate connections in line "
            "mode, got " +
            velm::repr_real(*p));
    }
  }
  return out;
}

}  // namespace internal

long RopeLoop::_required_friction_vector_length(
    const std::optional<std::vector<NodeRef>>& connections) const {
  // Counts the given connections if any, else the stored ones.
  return friction_point_count(is_sling(), connections ? connections->size() : _connections.size());
}

std::vector<std::string> RopeLoop::_check_friction_vectors(const velm::CableRouteUpdate& g) const {
  // Fields the update leaves out fall back to the stored values, so the check judges the state the
  // update would produce.
  internal::RoutingSet set{g.connections,
                           _connections,
                           {g.friction_type.value_or(_friction_type),
                            g.friction_force_factor.value_or(_friction_force_factor),
                            g.pin_position_cable.value_or(_pin_position_cable),
                            g.pin_position_circle.value_or(_pin_position_circle)},
                           g.max_winding_angles.value_or(_max_winding_angles),
                           g.offsets.value_or(_offsets),
                           g.reversed.value_or(_reversed)};
  return internal::check_routing(scene(), name(), is_sling(), _mode, set);
}

// ---------------------------------------------------------------------------------------------------
// The one update of the whole set

namespace {

// A grommet in LINE mode pinned between its ends without a place along the rope there (a new
// grommet's places are all 0): how to give one.
std::string place_between_ends_hint(const std::vector<std::string>& problems) {
  // Matches the exact opening words of two messages from check_routing; if those messages change,
  // this hint stops appearing.
  const bool needs_place = std::any_of(problems.begin(), problems.end(), [](const std::string& p) {
    return p.starts_with("Friction point cable should be BETWEEN 0 and 1 for intermediate") ||
           p.starts_with("Friction point cable should be defined for intermediate");
  });
  if (!needs_place) return "";
  return velm::hint_line(
      "a grommet in LINE mode pinned between its ends is held there at a place along "
      "the rope: take the places where it lies first, with "
      "set_zero_friction_sticky_data_from_current_geometry(), or give them in the same call "
      "(pin_position_cable and pin_position_circle); docs/model-scripts.md, \"Held "
      "grommets\", shows the form for a grommet already made");
}

}  // namespace

// Only the fields that are present are gated by permission checks; the friction fields are not.
void RopeLoop::update_connections(const velm::CableRouteUpdate& u) {
  if (u.connections) _verify_change_allowed("connections");
  if (u.reversed) _verify_change_allowed("reversed");
  if (u.max_winding_angles) _verify_change_allowed("max_winding_angles");
  if (u.offsets) _verify_change_allowed("offsets");
  // Everything is checked before anything changes, so a rejected update leaves the node as it was.
  const auto problems = _check_friction_vectors(u);
  if (!problems.empty())
    throw velm::ValueError(velm::repr(velm::to_value(problems)) +
                           place_between_ends_hint(problems));

  FrictionVectors f{u.friction_type.value_or(_friction_type),
                    u.friction_force_factor.value_or(_friction_force_factor),
                    u.pin_position_cable.value_or(_pin_position_cable),
                    u.pin_position_circle.value_or(_pin_position_circle)};
  // Given connections are converted again here; the check above only kept their count and
  // messages.
  std::vector<NodePtr> nodes =
      u.connections ? velm::Cable::_check_and_convert_connections(scene(), name(), *u.connections)
                    : _connections;
  // Vectors that were not given are what the main cable carries now.
  std::vector<bool> new_reversed = u.reversed ? *u.reversed : reversed();
  std::vector<double> new_winding =
      u.max_winding_angles ? *u.max_winding_angles : max_winding_angles();
  std::vector<double> new_offsets = u.offsets ? *u.offsets : offsets();
  const size_t n = nodes.size();
  // Each vector is brought to the connection count n, and new entries take the default named here.
  velm::sync_inplace(new_reversed, false, n);
  velm::sync_inplace(new_winding, velm::DEFAULT_WINDING_ANGLE, n);
  velm::sync_inplace(new_offsets, 0.0, n);
  const size_t m = friction_vector_size(is_sling(), n);
  velm::sync_inplace(f.friction_type, FrictionType::No, m);
  velm::sync_inplace(f.friction_force_factor, std::optional<double>(0.0), m);
  velm::sync_inplace(f.pin_position_cable, std::optional<double>(), m);
  velm::sync_inplace(f.pin_position_circle, std::optional<double>(), m);

  // Pins or places set anew (friction that only slides changes no pin): whether they hold the
  // rope where it lies is said after the change.
  const auto pinned = [](const std::vector<FrictionType>& types) {
    std::vector<bool> out;
    for (FrictionType t : types) out.push_back(t == FrictionType::Pinned);
    return out;
  };
  // Compares only which points are Pinned, not the full types, so changing a sliding friction type
  // alone does not report pin moves. Any new connection list counts as a change.
  const bool pins_set = pinned(f.friction_type) != pinned(_friction_type) ||
                        f.pin_position_cable != _pin_position_cable ||
                        f.pin_position_circle != _pin_position_circle || u.connections;
  // All stored vectors change inside one changing call, so observers see one change, not a partial
  // one.
  changing([&] {
    _friction_type = std::move(f.friction_type);
    _friction_force_factor = std::move(f.friction_force_factor);
    _pin_position_cable = std::move(f.pin_position_cable);
    _pin_position_circle = std::move(f.pin_position_circle);
    replace_connections(std::move(nodes));
    _offsets = std::move(new_offsets);
    _max_winding_angles = std::move(new_winding);
    _reversed = std::move(new_reversed);
    update_node_properties();
    // The referenced model gets routing and offsets read back from the main cable after
    // update_node_properties, in the main cable's per-connection form.
    if (const auto cable = _model_reference.lock()) {
      cable->routing = reversed();
      const auto o = offsets();
      cable->offsets = std::vector<velm::Num>(o.begin(), o.end());
    }
  });
  if (pins_set) say_where_pins_move_passes();
}

// ---------------------------------------------------------------------------------------------------
// Connections and flags

std::vector<NodePtr> RopeLoop::connections() const {
  check_alive();
  return _connections;
}

// Unlike update_connections, no routing check runs here, and stored vectors are refitted by
// position rather than replaced.
void RopeLoop::set_connections(const std::vector<NodeRef>& value) {
  velm::node_setter_manageable(*this, "connections", [&] {
    velm::node_setter_observable(*this, [&] {
      std::vector<NodePtr> nodes;
      for (const NodeRef& ref : value) nodes.push_back(scene()._node_from_node_or_str(ref));
      changing([&] {
        // Every vector keeps its entries by position; new positions get defaults.
        const size_t n = nodes.size();
        replace_connections(std::move(nodes));
        velm::sync_inplace(_offsets, 0.0, n);
        velm::sync_inplace(_reversed, false, n);
        velm::sync_inplace(_max_winding_angles, velm::DEFAULT_WINDING_ANGLE, n);
        // The friction vectors of a sling have no entries for its eyes: they keep their first
        // entries.
        const size_t m = friction_vector_size(is_sling(), n);
        // Pads to at least n, then cuts to m. With a stored vector of 2 entries, n = 5 and m = 3,
        // it grows to 5 and is cut to 3, so the first two entries stay.
        const auto fit = [n, m](auto& v, const auto& pad) {
          velm::sync_inplace(v, pad, std::max(v.size(), n));
          v.resize(std::min(v.size(), m));
        };
        fit(_friction_type, FrictionType::No);
        fit(_friction_force_factor, std::optional<double>(0.0));
        fit(_pin_position_cable, std::optional<double>());
        fit(_pin_position_circle, std::optional<double>());
        update_node_properties();
      });
    });
  });
}

std::vector<NodePtr> RopeLoop::depends_on() const {
  return connections();
}

template <class T>
std::vector<T> RopeLoop::per_connection(std::vector<T> (velm::Cable::*get)() const) const {
  // Reads the per-pass values from the main cable and folds them back to one entry per connection.
  auto out = _rewrite_connection_values_to_ropeloop(((*main).*get)());
  // The eye cables of a discrete sling keep the entries of the end connections.
  if (is_discrete_sling() && !out.empty()) {
    const auto a = ((*eyeA).*get)(), b = ((*eyeB).*get)();
    // An eye cable with three entries gives its middle one to the matching end connection.
    if (a.size() == 3) out.front() = a[1];
    if (b.size() == 3) out.back() = b[1];
  }
  return out;
}

std::vector<bool> RopeLoop::reversed() const {
  return per_connection(&velm::Cable::reversed);
}

void RopeLoop::set_reversed(const std::vector<bool>& value) {
  velm::node_setter_observable(*this, [&] {
    verify_change_permission();
    // The count must equal the connection count exactly; shorter lists are not padded here, unlike
    // offsets and winding angles.
    velm::check(value.size() == _connections.size(),
                "number of bools for reversed needs to be the same as number of connections (" +
                    std::to_string(_connections.size()) + ", but got " +
                    std::to_string(value.size()));
    update_connections({.reversed = value});
  });
}

double RopeLoop::tension() const {
  return main->tension();
}

void RopeLoop::apply_tension_limit(double Flimit) {
  // The limit goes on the main cable only.
  main->set_limit("tension", Value(Flimit));
}

// ---------------------------------------------------------------------------------------------------
// Conversions between the node's form and the main cable's per-pass form

bool RopeLoop::_isloop() const {
  return data_->type == GROMMET;
}

bool RopeLoop::_is_grommet_in_linemode() const {
  return !is_sling() && _mode == RopeLoopMode::LINE;
}

size_t RopeLoop::connection_values_kept(size_t count) const {
  // Example: a main-cable count of 5 keeps (5 - 1) / 2 + 1 = 3 connection values; an even count
  // throws.
  if (_is_grommet_in_linemode()) {
    // Out over every connection, back over the intermediate ones: the first half and the turn.
    if (count % 2 == 0)
      throw velm::ValueError(
          "Connector values should have an odd length (intermediate connections are passed "
          "twice) but got " +
          std::to_string(count));
    return (count - 1) / 2 + 1;
  }
  // A circle-mode grommet repeats its first connection at the end.
  if (is_grommet()) return count == 0 ? 0 : count - 1;
  return count;
}

size_t RopeLoop::friction_values_kept(size_t count) const {
  if (_is_grommet_in_linemode()) {
    // Example: 4 friction values keep min(4, 3) = 3; 0 keeps 0; an odd count throws.
    if (count % 2 != 0)
      throw velm::ValueError(
          "Friction values should have an even length (intermediate connections are passed "
          "twice)");
    return std::min(count, count / 2 + 1);
  }
  return count;
}

OptionalReals RopeLoop::_rewrite_friction_factors_to_cable(const OptionalReals& values) const {
  if (!_is_grommet_in_linemode()) return values;
  // The way back passes the intermediate connections the other way round.
  OptionalReals out = values;
  // The loop runs i from size-2 down to 1. For [a, b, c, d] the result is [a, b, c, d, -c, -b];
  // vectors shorter than 2 are unchanged. Missing factors stay missing.
  for (size_t i = values.size() >= 2 ? values.size() - 1 : 0; i-- > 1;)
    out.push_back(values[i] ? std::optional<double>(-*values[i]) : std::nullopt);
  return out;
}

velm::ValueList RopeLoop::_make_connection_aligned_copy_of_friction_vector(
    const velm::ValueList& friction_vector, const Value& insert_value) const {
  // For a sling it adds one entry at each end for the eyes. For example, [a, b] becomes [x, a, b,
  // x], where x is insert_value.
  if (!is_sling()) return friction_vector;
  velm::ValueList out{insert_value};
  out.insert(out.end(), friction_vector.begin(), friction_vector.end());
  out.push_back(insert_value);
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Per-connection and friction vectors

std::vector<double> RopeLoop::max_winding_angles() const {
  return per_connection(&velm::Cable::max_winding_angles);
}

void RopeLoop::set_max_winding_angles(const std::vector<double>& value) {
  verify_change_permission();
  // Shorter lists are padded with the default angle; longer ones pass through and fail the length
  // check in update_connections.
  std::vector<double> filled = value;
  while (filled.size() < _connections.size()) filled.push_back(velm::DEFAULT_WINDING_ANGLE);
  update_connections({.max_winding_angles = filled});
}

std::vector<double> RopeLoop::offsets() const {
  return per_connection(&velm::Cable::offsets);
}

void RopeLoop::set_offsets(const std::vector<double>& value) {
  velm::node_setter_manageable(*this, "offsets", [&] {
    std::vector<double> filled = value;
    while (filled.size() < _connections.size()) filled.push_back(0.0);
    update_connections({.offsets = filled});
  });
}

std::vector<FrictionType> RopeLoop::friction_type() const {
  return _rewrite_friction_values_to_ropeloop(main->friction_type());
}

OptionalReals RopeLoop::friction_force_factor() const {
  return _rewrite_friction_values_to_ropeloop(main->friction_force_factor());
}

void RopeLoop::set_friction_force_factor(const OptionalReals& value) {
  velm::node_setter_manageable(*this, "friction_force_factor",
                               [&] { update_connections({.friction_force_factor = value}); });
}

OptionalReals RopeLoop::pin_position_cable() const {
  auto out = _rewrite_friction_values_to_ropeloop(main->pin_position_cable());
  // The main cable of a line-mode grommet counts positions along the way out and back.
  if (_is_grommet_in_linemode())
    for (auto& p : out)
      if (p) *p *= 2;
  return out;
}

OptionalReals RopeLoop::pin_position_circle() const {
  return _rewrite_friction_values_to_ropeloop(main->pin_position_circle());
}

std::vector<double> RopeLoop::friction_forces() const {
  return main->friction_forces();
}

// ---------------------------------------------------------------------------------------------------
// Loop mode and splice positions

void RopeLoop::set_mode(RopeLoopMode value) {
  // Rejects any value other than the two modes before anything changes.
  velm::check(value == RopeLoopMode::LINE || value == RopeLoopMode::CIRCLE);
  velm::node_setter_manageable(*this, "mode", [&] {
    changing([&] {
      _mode = value;
      // A mode switch can make the stored friction vectors invalid; they are reset before the
      // nodes are rebuilt.
      _make_friction_valid();
      update_node_properties();
    });
  });
}

void RopeLoop::_make_friction_valid() {
  // Does nothing when friction is off or the stored vectors still pass the check.
  if (!internal::friction_in_use(_friction_type)) return;
  if (_check_friction_vectors().empty()) return;
  velm::warn(label() +
             ": Friction settings were removed because the current frictions settings became "
             "invalid due to change of type or mode");
  _set_valid_friction();
}

void RopeLoop::_set_valid_friction() {
  // Only the types are reset, all to No. With friction off the other three vectors are not
  // length-checked, so they are kept as they are.
  _friction_type.assign(friction_vector_size(is_sling(), _connections.size()), FrictionType::No);
}

namespace {

std::optional<std::vector<double>> splice_positions(
    const std::shared_ptr<velm::RigidBody>& first, const std::shared_ptr<velm::RigidBody>& second) {
  // Either body missing gives no value.
  if (!first || !second) return std::nullopt;
  const velm::Vector3 p = first->position(), q = second->position();
  // Six numbers: x, y, z of the first body, then of the second.
  return std::vector<double>{p.x(), p.y(), p.z(), q.x(), q.y(), q.z()};
}

void set_splice_positions(const RopeLoop& node, const char* what,
                          const std::shared_ptr<velm::RigidBody>& first,
                          const std::shared_ptr<velm::RigidBody>& second,
                          const std::vector<double>& value) {
  // Throws without splice bodies, since then there is nothing to place.
  if (!first || !second)
    throw velm::ValueError("Sling " + velm::repr_str(node.name()) + " has no splice bodies: " +
                           what + " applies to slings of the lumped and accurate models");
  if (value.size() != 6)
    throw velm::ValueError(std::string(what) + " needs six numbers, got " +
                           std::to_string(value.size()));
  first->core_set_position({value[0], value[1], value[2]});
  second->core_set_position({value[3], value[4], value[5]});
}

}  // namespace

std::optional<std::vector<double>> RopeLoop::spliceApos() const {
  if (!is_sling()) return std::nullopt;
  return splice_positions(sa1, sa2);
}

void RopeLoop::set_spliceApos(const std::vector<double>& value) {
  // On a grommet this does nothing and raises no error.
  if (is_sling()) set_splice_positions(*this, "spliceApos", sa1, sa2, value);
}

std::optional<std::vector<double>> RopeLoop::spliceBpos() const {
  if (!is_sling()) return std::nullopt;
  return splice_positions(sb1, sb2);
}

void RopeLoop::set_spliceBpos(const std::vector<double>& value) {
  if (is_sling()) set_splice_positions(*this, "spliceBpos", sb1, sb2, value);
}

}  // namespace velm_rigging
