#include "velm/core/num.h"

#include "velm/core/text.h"

namespace velm {

std::string Num::repr() const { return is_int_ ? repr_int(i_) : repr_real(d_); }

bool operator==(const Num& a, const Num& b) {
  if (a.is_int_ && b.is_int_) return a.i_ == b.i_;
  return a.value() == b.value();
}

}  // namespace velm
