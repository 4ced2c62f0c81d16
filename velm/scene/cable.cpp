/*
 * Implements a cable node: four scalar properties and a route, which is the list of connected
 * Points or Circles plus vectors sized either per connection or per friction point. Every route
 * setter sends a partial update through apply_update, which fills in the vectors it was not given,
 * checks the whole route with route_problems and hands it to store_route. The geometry is computed
 * lazily and cached; it is recomputed only when the cable's scene, that scene's geometry revision
 * or the cable's route_revision_ has changed. Stretch, lengths, points along the cable, drawing
 * data and warnings all read that cache, while tension and friction readings come from the stored
 * results. give_python_code writes a script that rebuilds the cable.
 */
#include "velm/scene/cable.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_text.h"

namespace velm {

namespace {

// --- the cable geometry module (velm/solver/cable_geometry)

// The geometry of the cable's route, or a ValueError that names the cable and its connection
// where the geometry refuses the route (the route itself knows no names).
solver::CableGeometry compute_geometry(const Cable& cable, const solver::CableRoute& route,
                                       int circle_resolution = solver::kDefaultCircleResolution) {
  // Only RouteRefused is turned into a named ValueError; any other exception from the solver
  // passes through unchanged.
  try {
    return solver::compute_cable_geometry(route, circle_resolution);
  } catch (const solver::RouteRefused& refused) {
    throw ValueError(route_refused_text(cable.name(), cable.connections(), refused));
  }
}

// Thin forwarders to the solver module; callers pass route() together with geometry(), which was
// computed from that same route unless it has gone stale.
Vector3 point_along(const solver::CableRoute& route, const solver::CableGeometry& g,
                    double fraction) {
  return solver::point_along_cable(route, g, fraction);
}

solver::StickyData sticky_data(const solver::CableRoute& route, const solver::CableGeometry& g) {
  return solver::zero_friction_sticky_data(route, g);
}

std::vector<double> pin_places(const solver::CableRoute& route, const solver::CableGeometry& g,
                               const OptionalReals& pin_position_circle) {
  return solver::pin_places_along_cable(route, g, pin_position_circle);
}

// ---

std::string point_label(size_t i, const std::vector<NodePtr>& connections) {
  // Gives the index followed by the node's quoted name in parentheses, for example 2 and then the
  // name of connections[2].
  return std::to_string(i) + " (" + repr_str(connections[i]->name()) + ")";
}

}  // namespace

// A solver refusal carries a connection index only where one connection is at fault. The text
// names that connection and then adds a suggested change, either the given advice or a default
// chosen by the reason.
std::string route_refused_text(const std::string& cable, const std::vector<NodePtr>& connections,
                               const solver::RouteRefused& refused,
                               const std::optional<std::string>& advice) {
  using Reason = solver::RouteRefused::Reason;
  std::string text = "Cable geometry of " + repr_str(cable) + ": ";
  // An absent index, or one outside the connection list, leaves only the solver's own words after
  // the cable name.
  if (!refused.connection || *refused.connection >= connections.size()) return text + refused.said;
  text += "connection " + point_label(*refused.connection, connections) + " " + refused.said;
  // The distance clause is added for TooFarAway even when advice is given; only the closing
  // suggestion is replaced by the advice.
  if (refused.reason == Reason::TooFarAway)
    text += ", more than " + repr_real(kMaxCoordinate) + " m from the origin along an axis";
  if (advice) return text + *advice;
  // What to change, where it is clear.
  switch (refused.reason) {
    case Reason::TooFarAway:
      return text + ": place it, or the body it is on, nearer the origin";
    case Reason::PositionNotFinite:
      return text + ": give it, or the body it is on, a finite position";
    case Reason::NegativeRadius:
      return text + ": give the circle a radius of 0 or more";
    case Reason::NoAxis:
      return text + ": give the circle an axis";
    default:
      return text;
  }
}

namespace {

// The setters' checks, which name the property in their error only: its text is made only then.
double checked_positive(double v, const char* what, const Cable& cable) {
  // The cheap test runs first, so the name text is built only for a failing value. NaN fails both
  // comparisons and so reaches the assert.
  if (!(std::isfinite(v) && v > 0)) assert1f_positive(Num(v), what + repr_str(cable.name()));
  return v;
}

double checked_positive_or_zero(double v, const char* what, const Cable& cable) {
  if (!(std::isfinite(v) && v >= 0))
    assert1f_positive_or_zero(Num(v), what + repr_str(cable.name()));
  return v;
}

// The names come as literals, so that a route without problems builds no text.
template <class T>
std::string count_problem(const char* what, const std::vector<T>& v, size_t expected,
                          const char* per) {
  // An empty string means the count matches; callers drop empty results.
  if (v.size() == expected) return {};
  return std::string(what) + " should have " + std::to_string(expected) + " entries (one per " +
         per + "), got " + std::to_string(v.size());
}

// Whether a node may be a connection of a cable; the kinds that nearly every connection is are
// told by their exact class, without a search of the class tree.
bool is_point_or_circle(const Node& node) {
  // The exact-class comparison answers the common case; dynamic_cast then accepts subclasses of
  // Point or Circle.
  const std::type_info& kind = typeid(node);
  if (kind == typeid(Point) || kind == typeid(Circle)) return true;
  return dynamic_cast<const Point*>(&node) || dynamic_cast<const Circle*>(&node);
}

}  // namespace

// --- properties

double Cable::EA() const {
  check_alive();
  return EA_;
}

void Cable::set_EA(double v) {
  // The value is checked before the setter runs, so a bad value leaves EA_ untouched.
  checked_positive_or_zero(v, "EA of ", *this);
  node_setter_manageable(*this, "EA", [&] { EA_ = v; });
}

double Cable::diameter() const {
  check_alive();
  return diameter_;
}

void Cable::set_diameter(double v) {
  checked_positive_or_zero(v, "diameter of ", *this);
  // The path lies at the circles' radii plus half the diameter: a new diameter moves it.
  node_setter_manageable(*this, "diameter", [&] {
    diameter_ = v;
    // Bumping route_revision_ makes geometry_is_stale true, so the next geometry() call recomputes
    // the path.
    ++route_revision_;
  });
}

double Cable::length() const {
  check_alive();
  return length_;
}

void Cable::set_length(double v) {
  checked_positive(v, "length of ", *this);
  node_setter_manageable(*this, "length", [&] {
    // Length also goes into the solver route, so it must invalidate the cached geometry too.
    length_ = v;
    ++route_revision_;
  });
}

double Cable::mass_per_length() const {
  check_alive();
  return mass_per_length_;
}

void Cable::set_mass_per_length(double v) {
  checked_positive_or_zero(v, "mass_per_length of ", *this);
  // No revision bump, because route() does not use mass per length and the cached geometry stays
  // valid.
  node_setter_manageable(*this, "mass_per_length", [&] { mass_per_length_ = v; });
}

// --- route

std::vector<NodePtr> Cable::connections() const {
  check_alive();
  // Each route getter returns a copy of the stored vector.
  return route_.connections;
}
std::vector<bool> Cable::reversed() const {
  check_alive();
  return route_.reversed;
}
std::vector<double> Cable::offsets() const {
  check_alive();
  return route_.offsets;
}
std::vector<double> Cable::max_winding_angles() const {
  check_alive();
  return route_.max_winding_angles;
}
std::vector<FrictionType> Cable::friction_type() const {
  check_alive();
  return route_.friction_type;
}
OptionalReals Cable::friction_force_factor() const {
  check_alive();
  return route_.friction_force_factor;
}
OptionalReals Cable::pin_position_cable() const {
  check_alive();
  return route_.pin_position_cable;
}
OptionalReals Cable::pin_position_circle() const {
  check_alive();
  return route_.pin_position_circle;
}

void Cable::set_connections(const std::vector<NodeRef>& v) {
  // Each route setter is a one-field update; the property name is what _verify_change_allowed is
  // asked about.
  apply_update({.connections = v}, "connections");
}
void Cable::set_reversed(const std::vector<bool>& v) {
  apply_update({.reversed = v}, "reversed");
}
void Cable::set_offsets(const std::vector<double>& v) {
  apply_update({.offsets = v}, "offsets");
}
void Cable::set_max_winding_angles(const std::vector<double>& v) {
  apply_update({.max_winding_angles = v}, "max_winding_angles");
}
void Cable::set_friction_type(const std::vector<FrictionType>& v) {
  apply_update({.friction_type = v}, "friction_type");
}
void Cable::set_friction_force_factor(const OptionalReals& v) {
  apply_update({.friction_force_factor = v}, "friction_force_factor");
}

bool Cable::is_loop(const Route& r, bool no_loop) {
  // A route is closed when its first and last connections are the same node, unless no_loop is
  // set. [A, B, A] is a loop; with no_loop it is an open cable that ends where it starts.
  return !no_loop && r.connections.size() >= 2 && r.connections.front() == r.connections.back();
}

size_t Cable::friction_points(const Route& r, bool no_loop) {
  // A loop's friction points are its distinct passes and an open cable's are its inner
  // connections. For example, loop [A, B, C, A] has 3 points (A, B, C), open [A, B, C] has 1 point
  // (B), and fewer than 2 connections give 0.
  const size_t n = r.connections.size();
  if (is_loop(r, no_loop)) return n - 1;
  return n >= 2 ? n - 2 : 0;
}

bool Cable::_isloop() const {
  check_alive();
  return is_loop(route_, no_loop_);
}

size_t Cable::friction_point_count() const {
  check_alive();
  return friction_points(route_, no_loop_);
}

void Cable::resize_vectors(Route& r, bool no_loop) {
  const size_t n = r.connections.size();
  const size_t m = friction_points(r, no_loop);
  // Connection vectors are brought to n entries and friction vectors to m entries, with these
  // defaults for any entries that are added.
  sync_inplace(r.reversed, false, n);
  sync_inplace(r.offsets, 0.0, n);
  sync_inplace(r.max_winding_angles, DEFAULT_WINDING_ANGLE, n);
  sync_inplace(r.friction_type, FrictionType::No, m);
  sync_inplace(r.friction_force_factor, std::optional<double>(0.0), m);
  sync_inplace(r.pin_position_cable, std::optional<double>(), m);
  sync_inplace(r.pin_position_circle, std::optional<double>(), m);
}

// The checks run in two stages: first every vector's count, then the values. An early return after
// a count problem is what makes the indexing below stay in range.
std::vector<std::string> Cable::route_problems(const Route& r, bool no_loop) const {
  std::vector<std::string> out;
  const size_t n = r.connections.size();
  const size_t m = friction_points(r, no_loop);
  for (const std::string& p :
       {count_problem("reversed", r.reversed, n, "connection"),
        count_problem("offsets", r.offsets, n, "connection"),
        count_problem("max_winding_angles", r.max_winding_angles, n, "connection"),
        count_problem("friction_type", r.friction_type, m, "friction point"),
        count_problem("friction_force_factor", r.friction_force_factor, m, "friction point"),
        count_problem("pin_position_cable", r.pin_position_cable, m, "friction point"),
        count_problem("pin_position_circle", r.pin_position_circle, m, "friction point")})
    if (!p.empty()) out.push_back(p);
  if (!out.empty()) return out;

  for (size_t i = 0; i < n; ++i) {
    // The else-if gives each offset at most one message, either for not being finite or for being
    // too large.
    if (!std::isfinite(r.offsets[i]))
      out.push_back("offset at connection " + point_label(i, r.connections) +
                    " should be a finite number, got " + repr_real(r.offsets[i]));
    else if (std::abs(r.offsets[i]) > kMaxCoordinate)
      out.push_back("offset at connection " + point_label(i, r.connections) +
                    " should be between -1e9 and 1e9, got " + repr_real(r.offsets[i]));
    // A NaN or infinite angle is caught by isfinite, since NaN would slip past the comparison with
    // 0 alone.
    if (!std::isfinite(r.max_winding_angles[i]) || r.max_winding_angles[i] <= 0)
      out.push_back("max winding angle at connection " + point_label(i, r.connections) +
                    " should be larger than 0, got " + repr_real(r.max_winding_angles[i]));
  }

  const bool loop = is_loop(r, no_loop);
  // These are the nodes at the friction points: on a loop from connection 0, on an open cable from
  // connection 1, m in all. For example, open [A, B, C, D] gives B and C, and loop [A, B, C, A]
  // gives A, B and C.
  const auto first = r.connections.begin() + (loop ? 0 : 1);
  std::vector<NodePtr> at(first, first + static_cast<std::ptrdiff_t>(m));
  const auto count = [&](FrictionType t) {
    return std::count(r.friction_type.begin(), r.friction_type.end(), t);
  };
  // A loop with exactly one Pinned point may leave its pin position unset, and on a loop the first
  // point counts as end A. The two end-B and turn flags keep their declared defaults.
  for (auto& p : check_friction_vector_properties(at, r.friction_type, r.friction_force_factor,
                                                  r.pin_position_cable, r.pin_position_circle,
                                                  loop && count(FrictionType::Pinned) == 1,
                                                  /*first_con_is_endA=*/loop))
    out.push_back(std::move(p));
  // Force friction on a loop needs a Pinned point; on a loop, a single Pinned point may leave its
  // pin position empty.
  if (loop && count(FrictionType::Force) > 0 && count(FrictionType::Pinned) == 0)
    out.push_back("a loop with Force friction needs a Pinned connection");
  return out;
}

// Checks friction vectors against a list of friction-point nodes, one entry per node. The flags
// say which points are ends or a turn, which relaxes the pin-position rules there. It returns
// problem texts and never throws for them.
std::vector<std::string> Cable::check_friction_vector_properties(
    const std::vector<NodePtr>& connections, const std::vector<FrictionType>& friction_type,
    const OptionalReals& friction_force_factor, const OptionalReals& pin_position_cable,
    const OptionalReals& pin_position_circle, bool is_loop_with_single_positional_connection,
    bool first_con_is_endA, bool last_con_is_endB, bool last_con_is_turn) {
  std::vector<std::string> out;
  const size_t n = connections.size();
  for (const std::string& p :
       {count_problem("friction_type", friction_type, n, "friction point"),
        count_problem("friction_force_factor", friction_force_factor, n, "friction point"),
        count_problem("pin_position_cable", pin_position_cable, n, "friction point"),
        count_problem("pin_position_circle", pin_position_circle, n, "friction point")})
    if (!p.empty()) out.push_back(p);
  if (!out.empty()) return out;

  // An empty optional is always accepted; a value must be finite and within 0 to largest, where
  // largest defaults to 1.
  const auto fraction_ok = [](const std::optional<double>& v, double largest = 1.0) {
    return !v || (std::isfinite(*v) && *v >= 0.0 && *v <= largest);
  };
  for (size_t i = 0; i < n; ++i) {
    // The point's name, made for a problem only.
    const auto at = [&] { return "friction point " + point_label(i, connections); };
    const FrictionType type = friction_type[i];
    const auto& factor = friction_force_factor[i];
    // Force friction needs a factor; Pinned and No friction may leave it empty.
    if (!factor && type == FrictionType::Force)
      out.push_back("friction force factor at " + at() +
                    " can only be None for Pinned or No friction");
    // Force friction takes (1 + F) / (1 - F), which needs F inside (-1, 1). A factor kept at a
    // point of other friction is one that a later change of type puts to use, so it keeps to the
    // same range.
    if (factor && !(*factor > -1.0 && *factor < 1.0))
      out.push_back("friction force factor at " + at() +
                    " should be larger than -1 and smaller than 1, got " + repr_real(*factor));
    // The turn of a line laid out and back may lie beyond its half of the rope, up to the end of
    // the way back.
    const bool at_turn = last_con_is_turn && i + 1 == n;
    // At the turn the pin position may run to 2, so that 1.5 is halfway along the way back.
    if (!fraction_ok(pin_position_cable[i], at_turn ? 2.0 : 1.0))
      out.push_back("pin position along the cable at " + at() +
                    (at_turn ? " (the turn, counted along the way out and on along the way back)"
                               " should be between 0 and 2, got "
                             : " should be between 0 and 1, got ") +
                    repr_real(*pin_position_cable[i]));
    if (!fraction_ok(pin_position_circle[i]))
      out.push_back("pin position on the circle at " + at() + " should be between 0 and 1, got " +
                    repr_real(*pin_position_circle[i]));
    // A Pinned point without a cable position is accepted only at a known end, or on a loop whose
    // only Pinned point this is.
    const bool at_known_end = (i == 0 && first_con_is_endA) || (i + 1 == n && last_con_is_endB);
    if (type == FrictionType::Pinned && !pin_position_cable[i] &&
        !is_loop_with_single_positional_connection && !at_known_end)
      out.push_back("Pinned friction at " + at() + " needs a pin position along the cable");
  }
  return out;
}

// Each connection is resolved through the scene and must be a Point or a Circle. The same node may
// not appear twice in a row, though it may return later: [A, B, A] passes, while [A, A, B] is
// refused.
std::vector<NodePtr> Cable::_check_and_convert_connections(
    const Scene& scene, const std::string& name, const std::vector<NodeRef>& connections) {
  if (connections.size() < 2)
    throw ValueError("Cable " + repr_str(name) + " needs at least two connections, got " +
                     std::to_string(connections.size()));
  std::vector<NodePtr> out;
  for (const NodeRef& ref : connections) {
    NodePtr node = scene._node_from_node_or_str(ref);
    if (!is_point_or_circle(*node))
      throw ValueError("Connection " + repr_str(node->name()) + " of cable " + repr_str(name) +
                       " should be a Point or a Circle, got " + node->class_name());
    if (!out.empty() && out.back() == node)
      throw ValueError("Cable " + repr_str(name) + " passes " + repr_str(node->name()) +
                       " twice in a row");
    out.push_back(std::move(node));
  }
  return out;
}

// The scene's structure is bumped on every store, while the route revision moves only when the
// path itself changes.
void Cable::store_route(Route r, bool no_loop) {
  // Friction does not move the path; everything else of the route does.
  const bool path_changes = r.connections != route_.connections || r.reversed != route_.reversed ||
                            r.offsets != route_.offsets ||
                            r.max_winding_angles != route_.max_winding_angles ||
                            no_loop != no_loop_;
  route_ = std::move(r);
  no_loop_ = no_loop;
  // Edits that only touch friction keep the cached geometry, because those vectors do not enter
  // route().
  if (path_changes) ++route_revision_;
  scene().bump_structure();
}

void Cable::update_connections(const CableRouteUpdate& u) {
  apply_update(u, "update_connections");
}

// All work is done on a copy, so a throw from the connection check or from the problem list leaves
// route_ and the revisions as they were.
void Cable::apply_update(const CableRouteUpdate& u, const std::string& property) {
  check_alive();
  _verify_change_allowed(property);
  Route r = route_;
  if (u.connections)
    r.connections = _check_and_convert_connections(scene(), name(), *u.connections);
  if (u.reversed) r.reversed = *u.reversed;
  if (u.offsets) r.offsets = *u.offsets;
  if (u.max_winding_angles) r.max_winding_angles = *u.max_winding_angles;
  if (u.friction_type) r.friction_type = *u.friction_type;
  if (u.friction_force_factor) r.friction_force_factor = *u.friction_force_factor;
  if (u.pin_position_cable) r.pin_position_cable = *u.pin_position_cable;
  if (u.pin_position_circle) r.pin_position_circle = *u.pin_position_circle;
  // Vectors that were not given follow a new number of connections.
  Route fitted = r;
  resize_vectors(fitted, no_loop_);
  if (!u.reversed) r.reversed = fitted.reversed;
  if (!u.offsets) r.offsets = fitted.offsets;
  if (!u.max_winding_angles) r.max_winding_angles = fitted.max_winding_angles;
  if (!u.friction_type) r.friction_type = fitted.friction_type;
  if (!u.friction_force_factor) r.friction_force_factor = fitted.friction_force_factor;
  if (!u.pin_position_cable) r.pin_position_cable = fitted.pin_position_cable;
  if (!u.pin_position_circle) r.pin_position_circle = fitted.pin_position_circle;

  const auto problems = route_problems(r, no_loop_);
  if (!problems.empty()) {
    std::string text = "Invalid route for cable " + repr_str(name()) + ":";
    // Every problem is reported at once, each on its own line under a single heading.
    for (const auto& p : problems) text += "\n- " + p;
    throw ValueError(text);
  }
  store_route(std::move(r), no_loop_);
}

namespace {
// Friction entries are aligned with connections: on a loop entry 0 sits at the first connection, on
// an open cable at the second. Switching between the two shifts the vectors by one.
template <class T>
void shift_for_loop_change(std::vector<T>& v, bool becomes_loop, const T& fill) {
  // For example, open [A, B, C, A] has friction entries at B and C. Closing it adds A in front,
  // giving A, B, C, and opening it again removes the front entry.
  if (becomes_loop)
    v.insert(v.begin(), fill);
  else if (!v.empty())
    v.erase(v.begin());
}
}  // namespace

// Setting the flag changes the friction layout only when the connections close on themselves; only
// the first problem is reported. It returns at once if the flag is already set.
void Cable::_set_no_loop() {
  check_alive();
  if (no_loop_) return;
  Route r = route_;
  // is_loop is asked with no_loop false, so this tests the shape of the connections rather than
  // the flag.
  if (is_loop(r, false)) {
    shift_for_loop_change(r.friction_type, false, FrictionType::No);
    shift_for_loop_change(r.friction_force_factor, false, std::optional<double>(0.0));
    shift_for_loop_change(r.pin_position_cable, false, std::optional<double>());
    shift_for_loop_change(r.pin_position_circle, false, std::optional<double>());
  }
  const auto problems = route_problems(r, true);
  if (!problems.empty())
    throw ValueError("Cable " + repr_str(name()) + " can not be opened: " + problems.front());
  store_route(std::move(r), true);
}

void Cable::_unset_no_loop() {
  check_alive();
  if (!no_loop_) return;
  Route r = route_;
  if (is_loop(r, false)) {
    shift_for_loop_change(r.friction_type, true, FrictionType::No);
    shift_for_loop_change(r.friction_force_factor, true, std::optional<double>(0.0));
    shift_for_loop_change(r.pin_position_cable, true, std::optional<double>());
    shift_for_loop_change(r.pin_position_circle, true, std::optional<double>());
  }
  // Closing can fail, for example when Force friction ends up on the loop with no Pinned point.
  const auto problems = route_problems(r, false);
  if (!problems.empty())
    throw ValueError("Cable " + repr_str(name()) + " can not be closed: " + problems.front());
  store_route(std::move(r), false);
}

// --- drawing

bool Cable::_draw_fat() const {
  check_alive();
  return draw_fat_;
}

// The drawing flags bump no revision and cached geometry does not depend on them.
void Cable::set__draw_fat(bool v) {
  check_alive();
  draw_fat_ = v;
}

const DrawingDataOverride& Cable::_get_drawing_data_override() const {
  check_alive();
  return drawing_override_;
}

void Cable::set__get_drawing_data_override(DrawingDataOverride f) {
  check_alive();
  drawing_override_ = std::move(f);
}

// --- results

double Cable::tension() const {
  // Results are read as stored; nothing here solves or refreshes them.
  check_alive();
  return results.tension;
}

std::vector<double> Cable::friction_forces() const {
  check_alive();
  return results.friction_forces;
}

std::optional<double> Cable::calculated_friction_factor() const {
  check_alive();
  return results.calculated_friction_factor;
}

// --- geometry

solver::CableRoute route_over(const std::vector<NodePtr>& connections,
                              const std::vector<bool>& reversed, const std::vector<double>& offsets,
                              const std::vector<double>& max_winding_angles, bool is_loop,
                              double length) {
  // Builds the solver's input from the current global positions of the connections. A Circle also
  // passes its axis, radius and reference direction. Any other node reaches the Point reference
  // cast, which throws std::bad_cast if it is not a Point. at() throws if a vector is shorter than
  // the connections.
  solver::CableRoute out;
  out.is_loop = is_loop;
  out.length = length;
  for (size_t i = 0; i < connections.size(); ++i) {
    solver::RoutePass pass;
    const Node* node = connections[i].get();
    if (const auto* c = dynamic_cast<const Circle*>(node)) {
      pass.kind = solver::RoutePass::Kind::Circle;
      pass.centre = c->global_position();
      pass.axis = c->global_axis();
      pass.radius = c->radius();
      pass.reference_direction = c->reference_direction();
    } else {
      pass.kind = solver::RoutePass::Kind::Point;
      pass.centre = dynamic_cast<const Point&>(*node).global_position();
    }
    pass.reversed = reversed.at(i);
    pass.offset = offsets.at(i);
    pass.max_winding_angle = max_winding_angles.at(i);
    out.passes.push_back(pass);
  }
  return out;
}

// The diameter is set apart from route_over, so routes built there directly carry none.
solver::CableRoute Cable::route() const {
  check_alive();
  solver::CableRoute route = route_over(route_.connections, route_.reversed, route_.offsets,
                                        route_.max_winding_angles, _isloop(), length_);
  route.diameter = diameter_;
  return route;
}

// The cache is stale when it is empty, when the cable now belongs to another scene, when that
// scene's geometry revision moved (for example, a connected node was moved) or when the route
// revision changed.
bool Cable::geometry_is_stale() const {
  check_alive();
  return !geometry_ || geometry_scene_ != &scene() ||
         geometry_scene_revision_ != scene().geometry_revision() ||
         geometry_route_revision_ != route_revision_;
}

const solver::CableGeometry& Cable::geometry() const {
  if (geometry_is_stale()) {
    // Resetting first means a failed computation leaves no cache rather than an old one, so the
    // next call tries again.
    geometry_.reset();
    geometry_ = compute_geometry(*this, route());
    geometry_scene_ = &scene();
    geometry_scene_revision_ = scene().geometry_revision();
    geometry_route_revision_ = route_revision_;
  }
  return *geometry_;
}

// Forces a recomputation even if nothing is marked as changed.
void Cable::update() const {
  geometry_.reset();
  geometry();
}

double Cable::stretch() const {
  return geometry().stretch;
}

std::vector<double> Cable::segment_lengths() const {
  return geometry().segment_lengths;
}

std::vector<double> Cable::angles_at_connections() const {
  return geometry().angles_at_connections;
}

// Only checks that the fraction is a number; any range rule is left to the solver.
Vector3 Cable::get_point_along_cable(double fraction) const {
  assert1f(Num(fraction), "fraction along " + repr_str(name()));
  return point_along(route(), geometry(), fraction);
}

std::pair<OptionalReals, OptionalReals> Cable::get_zero_friction_sticky_data_from_current_geometry()
    const {
  const solver::StickyData d = sticky_data(route(), geometry());
  return {d.pin_position_cable, d.pin_position_circle};
}

std::vector<double> Cable::pin_places_in_current_geometry() const {
  // Friction points stand at a loop's passes from its first, at an open cable's from its second.
  OptionalReals on_circle = route_.pin_position_circle;
  // For example, open [A, B, C] has one circle entry, for B; putting an empty entry in front lines
  // it up with pass 1.
  if (!_isloop()) on_circle.insert(on_circle.begin(), std::nullopt);
  return pin_places(route(), geometry(), on_circle);
}

// The sag resolution is unused. A non-default circle resolution computes a separate geometry that
// is never cached.
CableDrawingData Cable::get_drawing_data(int, int resolution_cable_over_circle) const {
  // Spans are straight in this model: the sag resolution adds no points.
  const solver::CableGeometry& cached = geometry();
  std::optional<solver::CableGeometry> other;
  if (resolution_cable_over_circle != solver::kDefaultCircleResolution)
    other = compute_geometry(*this, route(), resolution_cable_over_circle);
  const solver::CableGeometry& g = other ? *other : cached;
  CableDrawingData out;
  out.points = g.drawing_points;
  out.tensions.reserve(out.points.size());
  // Each point takes the tension of the span it lies on or after, where the solver gave them.
  const bool per_span = results.span_tensions.size() == g.segment_lengths.size() / 2;
  for (int span : g.drawing_span)
    out.tensions.push_back(per_span ? results.span_tensions[span] : results.tension);
  return out;
}

CableDrawingData Cable::drawing_data(int resolution_cable_sag,
                                     int resolution_cable_over_circle) const {
  check_alive();
  // An override must return as many tensions as points; the default drawing data is not checked
  // for this.
  if (!drawing_override_)
    return get_drawing_data(resolution_cable_sag, resolution_cable_over_circle);
  CableDrawingData out = drawing_override_(resolution_cable_sag, resolution_cable_over_circle);
  if (out.points.size() != out.tensions.size())
    throw ValueError("Drawing data of cable " + repr_str(name()) + " have " +
                     std::to_string(out.points.size()) + " points but " +
                     std::to_string(out.tensions.size()) + " tensions");
  return out;
}

// --- protocol

std::vector<NodePtr> Cable::depends_on() const {
  // Removes duplicates while keeping order, so a loop's repeated first node is listed once.
  check_alive();
  std::vector<NodePtr> out;
  for (const auto& c : route_.connections)
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  return out;
}

std::vector<std::string> Cable::warnings() const {
  check_alive();
  std::vector<std::string> out;
  // Readings of the last geometry refresh; a warning never triggers a computation.
  if (geometry_is_stale()) return out;
  // A loop's last entry is its first pass again, judged by entry 0's limit: report it once.
  size_t entries = std::min(geometry_->exceeds_max_winding.size(), route_.connections.size());
  // For example, loop [A, B, A] has 3 entries and checks 2, so A is reported at most once.
  if (_isloop() && entries > 0) --entries;
  for (size_t i = 0; i < entries; ++i)
    if (geometry_->exceeds_max_winding[i])
      out.push_back("Cable:500 The cable wraps " + repr_real(geometry_->angles_at_connections[i]) +
                    " deg over " + repr_str(route_.connections[i]->name()) +
                    ", more than its max winding angle " + repr_real(route_.max_winding_angles[i]));
  return out;
}

// Writes a new_cable call, then _set_no_loop if the flag is set, and then update_connections with
// only the vectors that differ from their defaults.
std::string Cable::give_python_code() const {
  check_alive();
  ValueList names;
  for (const auto& c : route_.connections) names.emplace_back(c->name());
  ScriptCall call("s.new_cable");
  call.arg(py_text(name()));
  call.kw("connections", velm::repr(Value::tuple(names)));
  call.kw("length", py_real(length()));
  call.kw("EA", py_real(EA()));
  call.kw("diameter", py_real(diameter()));
  call.kw("mass_per_length", py_real(mass_per_length()));
  std::string out = call.str();
  if (no_loop_) out += "\n" + py_node(name()) + "._set_no_loop()";

  // The vectors that differ from what a new cable has.
  Route defaults{route_.connections, {}, {}, {}, {}, {}, {}, {}};
  // The defaults are sized with the current no_loop_, matching the cable after the emitted
  // _set_no_loop has run.
  resize_vectors(defaults, no_loop_);
  ScriptCall update(py_node(name()) + ".update_connections");
  bool any = false;
  const auto add = [&](const char* key, const auto& v, const auto& d) {
    if (v == d) return;
    update.kw(key, velm::repr(to_value(v)));
    any = true;
  };
  add("reversed", route_.reversed, defaults.reversed);
  add("offsets", route_.offsets, defaults.offsets);
  add("max_winding_angles", route_.max_winding_angles, defaults.max_winding_angles);
  add("friction_type", route_.friction_type, defaults.friction_type);
  add("friction_force_factor", route_.friction_force_factor, defaults.friction_force_factor);
  add("pin_position_cable", route_.pin_position_cable, defaults.pin_position_cable);
  add("pin_position_circle", route_.pin_position_circle, defaults.pin_position_circle);
  // The update line is emitted only when at least one vector differs from its default.
  if (any) out += "\n" + update.str();
  return out;
}

// Drops the node pointers, the override callback and the cached geometry; the other route vectors
// keep their entries.
void Cable::_release_references() {
  route_.connections.clear();
  drawing_override_ = nullptr;
  geometry_.reset();
}

}  // namespace velm
