// RopeLoop: sticky friction pinned where the present geometry holds it, the classification of a
// loop by its friction, the older single friction vector and the offsets a new node chooses.

#include <algorithm>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {

using velm::FrictionType;
using velm::OptionalReals;
using velm::Value;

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
    // counts along the way out, the main cable along the whole way out and back: doubled. (A
    // place beyond the way out, as an offset pass can make the turn, is the line's end, 1.)
    const double start = *along.front();
    for (auto& p : along) {
      if (!p) continue;
      double from_start = *p - start;
      if (from_start < 0.0) from_start += 1.0;
      *p = std::min(1.0, 2.0 * from_start);
    }
  }
  return {along, on_circle};
}

void RopeLoop::set_zero_friction_sticky_data_from_current_geometry() {
  auto [along, on_circle] = get_zero_friction_sticky_data_from_current_geometry();
  update_connections(
      {.pin_position_cable = std::move(along), .pin_position_circle = std::move(on_circle)});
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
