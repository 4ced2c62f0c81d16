// RopeLoop: sticky friction pinned where the present geometry holds it, the classification of a
// loop by its friction, the older single friction vector and the offsets a new node chooses.

#include <algorithm>
#include <cmath>
#include <limits>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {

using velm::FrictionType;
using velm::OptionalReals;
using velm::Value;

namespace {

// A place along a loop [fraction of its length] counted on from `start`, once round.
double from_start(double place, double start) {
  const double d = place - start;
  return d < 0.0 ? d + 1.0 : d;
}

// How far apart [fraction of the rope] two places may lie and still be one: far above the rounding
// of the geometry (1e-12 of the rope), far below what moves a load (on a 30 m grommet 0.03 mm, a
// tension change of some 0.1 kN on a 15 m part of EA 5e4 kN).
constexpr double kSamePlace = 1e-6;

}  // namespace

std::pair<OptionalReals, OptionalReals>
RopeLoop::get_zero_friction_sticky_data_from_current_geometry() const {
  const auto [cable_positions, circle_positions] =
      main->get_zero_friction_sticky_data_from_current_geometry();
  OptionalReals along = _rewrite_connection_values_to_ropeloop(cable_positions);
  OptionalReals on_circle = _rewrite_connection_values_to_ropeloop(circle_positions);
  if (is_sling()) {
    // The eyes have no friction point: one entry per intermediate connection.
    const auto inner = [](const OptionalReals& v) {
      return v.size() < 2 ? OptionalReals{} : OptionalReals(v.begin() + 1, v.end() - 1);
    };
    along = inner(along);
    on_circle = inner(on_circle);
  }
  if (_is_grommet_in_linemode() && !along.empty() && along.front()) {
    // The node's line starts at its first connection's pin, at 0, the one place it can pin that
    // connection; the main cable counts from where it leaves that connection, so that the pin
    // there lies near its end (the middle of the wrap that closes it). Every place is counted
    // from that pin, so that the lengths between the pins are those of the geometry; and the node
    // counts along the way out, the main cable along the whole way out and back: doubled. The
    // turn keeps its place where the geometry puts it: past 1 where the way out is the longer
    // half of the rope (up to 2, along the way back).
    const double start = *along.front();
    for (auto& p : along)
      if (p) *p = 2.0 * from_start(*p, start);
  }
  return {along, on_circle};
}

std::vector<RopeLoop::MovedPass> RopeLoop::passes_moved_by_pins(
    const std::vector<FrictionType>& types) const {
  std::vector<MovedPass> out;
  if (!_is_grommet_in_linemode()) return out;
  const size_t n = _connections.size();
  if (n < 3 || types.size() != n) return out;
  // The main cable passes c0, c1 … c(n-1) on its way out and c(n-2) … c0 on its way back; the
  // node's place p of an intermediate connection holds the way out at p / 2 and the way back at
  // its mirror, 1 - p / 2, counted from the pin at c0, and both passes at the one place of that
  // connection's pin on its circle. A pass whose rope at that place on the circle the geometry
  // lays elsewhere is moved there by the pins. (The middles of the two wraps are no measure:
  // where the passes lie askew, the way back's wrap lies round the circle from the way out's, and
  // the pin holds it off its middle.)
  const std::vector<double> places = main->pin_places_in_current_geometry();
  if (places.size() != 2 * n - 1) return out;
  // The places count from the first connection's pin; where nothing pins it there, from the
  // middle of its wrap, as the places of the present geometry count.
  std::optional<double> start = places.front();
  if (types.front() != FrictionType::Pinned)
    start = main->get_zero_friction_sticky_data_from_current_geometry().first.front();
  if (!start) return out;
  // Where the pins hold the way out: at the node's own place, where it has one, else where the
  // geometry lays it.
  const auto held_out = [&](size_t i) {
    const std::optional<double>& p =
        i < _pin_position_cable.size() ? _pin_position_cable[i] : std::nullopt;
    return p ? *p / 2.0 : from_start(places[i], *start);
  };
  // Every pin along the loop, counted from the pin at c0: the parts of rope between them.
  std::vector<double> pins;
  for (size_t i = 0; i < n; ++i) {
    if (types[i] != FrictionType::Pinned) continue;
    if (i == 0) {
      pins.push_back(0.0);
    } else if (i + 1 == n) {
      pins.push_back(from_start(places[i], *start));
    } else {
      pins.push_back(held_out(i));
      pins.push_back(1.0 - held_out(i));
    }
  }
  std::sort(pins.begin(), pins.end());
  const auto part_at = [&](double place) {
    // The nearer of the pins on either side, once round the loop.
    double before = 1.0, after = 1.0;
    for (const double pin : pins) {
      if (std::abs(pin - place) <= kSamePlace) continue;
      before = std::min(before, from_start(place, pin));
      after = std::min(after, from_start(pin, place));
    }
    return std::min(before, after) * main->length();
  };
  for (size_t i = 1; i + 1 < n; ++i) {
    if (types[i] != FrictionType::Pinned) continue;
    const double out_held = held_out(i);
    const double out_moved = from_start(places[i], *start) - out_held;
    if (std::abs(out_moved) > kSamePlace)
      out.push_back({i, false, out_moved * main->length(), part_at(out_held)});
    const double back_held = 1.0 - out_held;
    const double back_moved = from_start(places[2 * n - 2 - i], *start) - back_held;
    if (std::abs(back_moved) > kSamePlace)
      out.push_back({i, true, back_moved * main->length(), part_at(back_held)});
  }
  return out;
}

std::string RopeLoop::moved_pass_text(const MovedPass& pass) const {
  return std::string("its pins hold its ") + (pass.way_back ? "way back" : "way out") + " at " +
         velm::repr_str(_connections.at(pass.connection)->name()) + " " +
         velm::pyformat("{:.3g}", Value(std::abs(pass.moved))) +
         " m along the rope from where that pass lies (a grommet in LINE mode is held on its way "
         "back at the mirror of its place on the way out, so that pins hold it exactly only at "
         "its first and its last connection)";
}

std::string RopeLoop::moved_pass_warning(const MovedPass& pass) const {
  return "Grommet " + label() + " (" + velm::repr_str(name()) +
         ") is not held where it hangs sliding: " + moved_pass_text(pass) +
         "; the loads a solve gives are those of the grommet held so.";
}

double RopeLoop::held_load_reference() const {
  const std::vector<double>& tensions = main->results.span_tensions;
  double largest = 0.0, lift = 0.0;
  for (const double t : tensions) largest = std::max(largest, t);
  // The vertical component of each free span's tension: what the grommet holds up.
  const velm::solver::CableGeometry& g = main->geometry();
  for (size_t k = 0;
       k < tensions.size() && k + 1 < g.arrive_points.size() && k < g.leave_points.size(); ++k) {
    const Eigen::Vector3d span = g.arrive_points[k + 1] - g.leave_points[k];
    if (span.norm() > 0) lift += tensions[k] * std::abs(span.z()) / span.norm();
  }
  return std::max(largest, lift);
}

double RopeLoop::estimated_load_move(const MovedPass& pass) const {
  if (!(pass.part_length > 0)) return std::numeric_limits<double>::infinity();
  return main->EA() * std::abs(pass.moved) / pass.part_length;
}

void RopeLoop::set_zero_friction_sticky_data_from_current_geometry() {
  auto [along, on_circle] = get_zero_friction_sticky_data_from_current_geometry();
  // (update_connections says which passes the pins move from where they lie.)
  update_connections(
      {.pin_position_cable = std::move(along), .pin_position_circle = std::move(on_circle)});
}

void RopeLoop::say_where_pins_move_passes() {
  if (!_is_grommet_in_linemode()) return;
  const size_t n = _connections.size();
  if (n < 3 || _friction_type.size() != n || _pin_position_cable.size() != n ||
      _pin_position_circle.size() != n)
    return;
  if (std::none_of(_friction_type.begin() + 1, _friction_type.end() - 1,
                   [](FrictionType t) { return t == FrictionType::Pinned; }))
    return;
  // Where the rope lies is known only where the pins hold it at the places of the present
  // geometry (taken from it, as set_zero_friction_sticky_data_from_current_geometry() takes
  // them): other places (typed in, or of bodies since moved) tell nothing of where it hangs. The
  // rigging analysis checks every such grommet against a solve of it sliding.
  const auto [along, on_circle] = get_zero_friction_sticky_data_from_current_geometry();
  // The node counts along the rope doubled.
  const auto same_along = [](const std::optional<double>& held, const std::optional<double>& lies) {
    return held && lies && std::abs(*held - *lies) <= 2.0 * kSamePlace;
  };
  // Once round a circle; none is the middle of the wrap, where the geometry's place lies, and a
  // point has no place on a circle.
  const auto same_on_circle = [](const std::optional<double>& held,
                                 const std::optional<double>& lies) {
    if (!held || !lies) return true;
    const double d = std::abs(*held - *lies) - std::floor(std::abs(*held - *lies));
    return std::min(d, 1.0 - d) <= kSamePlace;
  };
  for (size_t k = 0; k < n; ++k)
    if (_friction_type[k] == FrictionType::Pinned &&
        (!same_along(_pin_position_cable[k], along[k]) ||
         !same_on_circle(_pin_position_circle[k], on_circle[k])))
      return;
  // A geometry that a solve held at pins is no measure of where the rope lies sliding (places
  // taken again from it): nothing is said of it here, and the rigging analysis checks it against
  // a solve of it sliding. Else no solve of it sliding is at hand: how much holding moves the load
  // in a part is estimated from the distance, against the loads of the last solve.
  if (main->results.calculated_friction_factor) return;
  const double reference = kHeldLoadMove * held_load_reference();
  // Once per grommet and places: a pass said for these places is not said again.
  if (_pin_position_cable != said_places_along_ || _pin_position_circle != said_places_on_circle_) {
    said_places_along_ = _pin_position_cable;
    said_places_on_circle_ = _pin_position_circle;
    said_connections_.clear();
  }
  for (const MovedPass& pass : passes_moved_by_pins(_friction_type)) {
    if (!(estimated_load_move(pass) > reference)) continue;
    const size_t said = 2 * pass.connection + (pass.way_back ? 1 : 0);
    if (std::find(said_connections_.begin(), said_connections_.end(), said) !=
        said_connections_.end())
      continue;
    said_connections_.push_back(said);
    velm::warn(moved_pass_warning(pass));
  }
}

bool RopeLoop::is_non_sticky_loop() const {
  if (is_sling()) return false;
  const auto types = friction_type();
  const auto pinned = std::count(types.begin(), types.end(), FrictionType::Pinned);
  if (pinned == 0) return true;
  if (pinned > 1) return false;
  // One pin holds a line-mode grommet alone only at an end of the line.
  if (_is_grommet_in_linemode())
    return types.front() == FrictionType::Pinned || types.back() == FrictionType::Pinned;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The older single friction vector and the default offsets

void RopeLoop::friction() const {
  throw velm::NotImplementedError(
      "Friction is deprecated. Use friction_type, friction_force_factor, pin_position_cable and "
      "pin_position_circle instead.");
}

void RopeLoop::set_friction(const Value&) {
  throw velm::NotImplementedError(
      "Friction can not be set directly. Use friction_type, friction_force_factor, "
      "pin_position_cable and pin_position_circle instead.Or, as a temporary workaround, use "
      "friction_deprecated");
}

void RopeLoop::friction_deprecated() const {
  throw velm::NotImplementedError(
      "Friction can not be set directly. Use friction_type, friction_force_factor, "
      "pin_position_cable and pin_position_circle instead.");
}

void RopeLoop::set_friction_deprecated(const OptionalReals& friction) {
  FrictionVectors f = backwards_compatibility_friction_vector_to_sticky_friction_vectors(friction);
  update_connections({.friction_type = std::move(f.friction_type),
                      .friction_force_factor = std::move(f.friction_force_factor),
                      .pin_position_cable = std::move(f.pin_position_cable),
                      .pin_position_circle = std::move(f.pin_position_circle)});
}

double RopeLoop::half_rope_diameter() const {
  return resolved_wire().dia.value() / 2000;  // [mm] to [m], halved
}

void RopeLoop::_set_default_offsets() {
  std::vector<double> o = offsets();
  const size_t n = o.size();
  if (n == 0) return;
  if (_is_grommet_in_linemode()) {
    // The passes out and back lie side by side, each half a rope diameter off the connection's
    // middle [m], so that they touch as a rigger lays them; at a shared end the two ends lie
    // apart in the same way.
    const double half = half_rope_diameter();
    o.assign(n, half);
    const auto c = connections();
    if (c.front() == c.back()) {
      const auto r = reversed();
      o.front() = r.front() ? -half : half;
      o.back() = r.back() ? half : -half;
    } else {
      o.front() = 0.0;
      o.back() = 0.0;
    }
  } else {
    o.assign(n, 0.0);
  }
  set_offsets(o);
}

}  // namespace velm_rigging
