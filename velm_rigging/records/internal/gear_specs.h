// Helpers shared by the topic files of gear_specs. Computations here must never hand on a NaN or an
// infinity: a number an engineer reads as a sling's stiffness or length is either right or an
// error.
#pragma once

#include <cmath>
#include <string>

#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/num.h"
#include "velm/core/text.h"

namespace velm_rigging::internal {

// The value as a real; ValueError naming it when it is not finite.
inline double finite(velm::Num v, const char* name) {
  return velm::assert1f(v, name);
}

// num / den; ValueError naming the quantity instead of an infinity or NaN when den is 0.
inline double divided(double num, double den, const char* quantity) {
  if (den == 0)
    throw velm::ValueError(std::string("Can not determine ") + quantity + ": division by zero");
  return num / den;
}

// The failure of a square root of the negative (or NaN) value v in computing the quantity.
inline velm::ValueError negative_root(const std::string& quantity, double v) {
  return velm::ValueError("Can not determine " + quantity +
                          ": square root of the negative number " + velm::repr_real(v));
}

// The square root; ValueError naming the quantity when the value is negative (or NaN).
inline double root(double v, const char* quantity) {
  if (!(v >= 0)) throw negative_root(quantity, v);
  return std::sqrt(v);
}

// Wire properties that cannot be resolved (an HMPE rope with no value above 0) where they are
// needed.
inline constexpr const char* kCanNotDeriveWireProperties =
    "Can not derive wire properties - specify at least on of the following: diameter, MBL, EA or "
    "kgm";

// Numbers as the system's messages write them: 20, 20.0, 1e-05.
inline std::string text(velm::Num v) {
  return v.repr();
}
inline std::string text(double v) {
  return velm::repr_real(v);
}

}  // namespace velm_rigging::internal
