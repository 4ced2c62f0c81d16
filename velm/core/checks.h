// The host's argument checks and list helpers.
//
//   double L = velm::assert1f_positive(value, "length");   // ValueError naming "length" otherwise
//   velm::sync_inplace(factors, 0.0, n);                   // cut or pad at the end to n entries
#pragma once

#include <string>
#include <vector>

#include "velm/core/num.h"
#include "velm/core/value.h"

namespace velm {

// One finite real number (an int or a real, not a bool); raises ValueError naming `name` otherwise.
double assert1f(const Value& v, const std::string& name = "Variable");
double assert1f(const Num& v, const std::string& name = "Variable");
// As assert1f, and greater than 0.
double assert1f_positive(const Value& v, const std::string& name = "Variable");
double assert1f_positive(const Num& v, const std::string& name = "Variable");
// As assert1f, and 0 or more.
double assert1f_positive_or_zero(const Value& v, const std::string& name = "Variable");
double assert1f_positive_or_zero(const Num& v, const std::string& name = "Variable");
// The largest size of a coordinate, radius or offset [m]: no rigging scene comes near it, and it
// keeps every product of coordinates far from overflow. The cable geometry refuses what lies
// beyond it.
inline constexpr double kMaxCoordinate = 1e9;
// As assert1f, and from -kMaxCoordinate to kMaxCoordinate; raises ValueError naming `name`
// otherwise.
double assert1f_coordinate(const Value& v, const std::string& name = "Variable");
double assert1f_coordinate(const Num& v, const std::string& name = "Variable");
// True or False; raises ValueError naming `name` otherwise.
bool assertBool(const Value& v, const std::string& name = "Variable");

// Cuts or fills the list in place, at its end, to `count` entries.
template <class T, class F>
void sync_inplace(std::vector<T>& list, const F& fill, size_t count) {
  if (list.size() > count)
    list.resize(count);
  else
    while (list.size() < count) list.push_back(T(fill));
}

}  // namespace velm
