/*
 * Checks host values: finite numbers, positive numbers, numbers that are zero or more, coordinates
 * in range, and booleans. Each check returns the plain value or throws a ValueError that names the
 * argument and shows its repr. Every Value overload first confirms a number, then hands the Num to
 * the matching Num overload.
 */
#include "velm/core/checks.h"

#include <cmath>

#include "velm/core/errors.h"

namespace velm {

double assert1f(const Num& v, const std::string& name) {
  const double d = v.value();
  // isfinite rejects NaN and both infinities.
  if (!std::isfinite(d)) throw ValueError(name + " should be a number, got " + v.repr());
  return d;
}

double assert1f(const Value& v, const std::string& name) {
  if (!v.is_number()) throw ValueError(name + " should be a number, got " + repr(v));
  return assert1f(v.as_num(), name);
}

double assert1f_positive(const Num& v, const std::string& name) {
  const double d = assert1f(v, name);
  // The value is already finite here, so this rejects zero, negatives and -0.0.
  if (!(d > 0)) throw ValueError(name + " should be larger than 0, got " + v.repr());
  return d;
}

double assert1f_positive(const Value& v, const std::string& name) {
  // Only validates; its result is discarded, and the Num overload repeats the finiteness check.
  assert1f(v, name);
  return assert1f_positive(v.as_num(), name);
}

double assert1f_positive_or_zero(const Num& v, const std::string& name) {
  const double d = assert1f(v, name);
  // -0.0 passes, since -0.0 >= 0 holds.
  if (!(d >= 0)) throw ValueError(name + " should be 0 or larger, got " + v.repr());
  return d;
}

double assert1f_positive_or_zero(const Value& v, const std::string& name) {
  assert1f(v, name);
  return assert1f_positive_or_zero(v.as_num(), name);
}

double assert1f_coordinate(const Num& v, const std::string& name) {
  const double d = assert1f(v, name);
  // The bounds are inclusive: ±1e9 passes and 1e9+1 fails. The message spells out the limit as
  // text.
  if (!(std::abs(d) <= kMaxCoordinate))
    throw ValueError(name + " should be between -1e9 and 1e9, got " + v.repr());
  return d;
}

double assert1f_coordinate(const Value& v, const std::string& name) {
  assert1f(v, name);
  return assert1f_coordinate(v.as_num(), name);
}

bool assertBool(const Value& v, const std::string& name) {
  // No number converts: 1 and 0 both raise.
  if (!v.is_bool()) throw ValueError(name + " should be True or False, got " + repr(v));
  return v.as_bool();
}

}  // namespace velm
