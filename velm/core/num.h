// Num: a number that remembers whether it was given as an integer or as a real.
//
// Arithmetic and comparison treat both kinds alike (20 == 20.0); only the text shows the kind:
//   repr(Num(20)) == "20", repr(Num(20.0)) == "20.0".
#pragma once

#include <cstdint>
#include <string>

namespace velm {

class Num {
 public:
  constexpr Num() : is_int_(true), i_(0), d_(0.0) {}
  constexpr Num(int v) : is_int_(true), i_(v), d_(static_cast<double>(v)) {}
  constexpr Num(long v) : is_int_(true), i_(v), d_(static_cast<double>(v)) {}
  constexpr Num(long long v) : is_int_(true), i_(v), d_(static_cast<double>(v)) {}
  constexpr Num(double v) : is_int_(false), i_(0), d_(v) {}

  bool is_int() const { return is_int_; }
  bool is_real() const { return !is_int_; }
  // The integer value; only meaningful when is_int().
  int64_t as_int() const { return i_; }
  // The value as a real, whatever its kind.
  double value() const { return is_int_ ? static_cast<double>(i_) : d_; }

  // Python's text of the number: "20", "20.0", "1e-05", "nan".
  std::string repr() const;

  friend bool operator==(const Num& a, const Num& b);
  friend bool operator!=(const Num& a, const Num& b) { return !(a == b); }

 private:
  bool is_int_;
  int64_t i_;
  double d_;
};

// Whether an integer and a real are the same number, exactly, as Python compares them: above 2**53
// an integer is not equal to the real it rounds to.
bool int_equals_real(int64_t i, double d);

}  // namespace velm
