#include "velm/core/num.h"

#include <cmath>

#include "velm/core/text.h"

namespace velm {

std::string Num::repr() const {
  return is_int_ ? repr_int(i_) : repr_real(d_);
}

bool int_equals_real(int64_t i, double d) {
  // [-2**63, 2**63) holds every real that converts to an int64_t; the rest, nan and the
  // fractions equal no integer.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(d >= -kLimit && d < kLimit) || d != std::trunc(d)) return false;
  return static_cast<int64_t>(d) == i;
}

bool operator==(const Num& a, const Num& b) {
  if (a.is_int_ && b.is_int_) return a.i_ == b.i_;
  if (a.is_int_) return int_equals_real(a.i_, b.d_);
  if (b.is_int_) return int_equals_real(b.i_, a.d_);
  return a.d_ == b.d_;
}

}  // namespace velm
