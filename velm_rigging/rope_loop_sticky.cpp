// RopeLoop: the older single friction vector and the offsets a new node chooses.

#include <algorithm>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm_rigging/rope_loop.h"

namespace velm_rigging {

using velm::FrictionType;
using velm::OptionalReals;
using velm::Value;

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

void RopeLoop::_set_default_offsets() {
  std::vector<double> o = offsets();
  const size_t n = o.size();
  if (n == 0) return;
  if (_is_grommet_in_linemode()) {
    // Passes out and back lie beside each other; at a shared end the two ends lie apart.
    o.assign(n, 1.0);
    const auto c = connections();
    if (c.front() == c.back()) {
      const auto r = reversed();
      o.front() = r.front() ? -1.0 : 1.0;
      o.back() = r.back() ? 1.0 : -1.0;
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
