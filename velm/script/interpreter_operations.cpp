#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/utf8.h"
#include "velm/script/internal/operations.h"

namespace velm::internal {

namespace {

// Python's bool is an int in arithmetic (True + 1 == 2).
bool is_numeric(const Value& v) {
  return v.is_number() || v.is_bool();
}

[[noreturn]] void int_overflow() {
  throw Error("OverflowError", "integer result too large (it does not fit in 64 bits)");
}

[[noreturn]] void unsupported(const std::string& op, const Value& a, const Value& b) {
  throw TypeError("unsupported operand type(s) for " + op + ": '" + a.type_name() + "' and '" +
                  b.type_name() + "'");
}

int64_t int_arith(char op, int64_t x, int64_t y) {
  int64_t r = 0;
  bool overflow = false;
  switch (op) {
    case '+':
      overflow = __builtin_add_overflow(x, y, &r);
      break;
    case '-':
      overflow = __builtin_sub_overflow(x, y, &r);
      break;
    default:
      overflow = __builtin_mul_overflow(x, y, &r);
      break;
  }
  if (overflow) int_overflow();
  return r;
}

double real_arith(char op, double x, double y) {
  switch (op) {
    case '+':
      return x + y;
    case '-':
      return x - y;
    default:
      return x * y;
  }
}

// Python's true division: an int quotient is the real nearest to the exact one.
Value divide(const Value& a, const Value& b) {
  if (a.is_real() || b.is_real()) {
    if (b.as_real() == 0.0) throw ZeroDivisionError("float division by zero");
    return Value(a.as_real() / b.as_real());
  }
  if (b.as_int() == 0) throw ZeroDivisionError("division by zero");
  const int64_t x = a.as_int();
  const int64_t y = b.as_int();
  constexpr int64_t kExact = int64_t{1} << 53;  // ints up to here are exact reals
  if (x >= -kExact && x <= kExact && y >= -kExact && y <= kExact)
    return Value(static_cast<double>(x) / static_cast<double>(y));
  // Larger ints are not exact as reals, and a quotient rounded twice (to a long double, then to a
  // double) is off by one unit in the last place now and then. The magnitudes are divided as
  // integers instead, scaled so that the quotient has at least 56 bits; a remainder sets the
  // lowest bit, so the one rounding to a double is the rounding of the exact quotient.
  using u128 = unsigned __int128;
  const auto magnitude = [](int64_t v) {
    return v < 0 ? u128{0} - static_cast<u128>(v) : static_cast<u128>(v);
  };
  const auto bit_length = [](u128 v) {
    int n = 0;
    for (; v; v >>= 1) ++n;
    return n;
  };
  const u128 dividend = magnitude(x);
  const u128 divisor = magnitude(y);
  // dividend << shift < 2**121
  const int shift = std::max(0, 56 + bit_length(divisor) - bit_length(dividend));
  const u128 scaled = dividend << shift;
  const u128 quotient = scaled / divisor;
  const u128 sticky = scaled % divisor != 0 ? 1 : 0;
  const double q = std::ldexp(static_cast<double>(quotient | sticky), -shift);
  return Value((x < 0) != (y < 0) ? -q : q);
}

Value real_power(double x, double y) {
  if (x == 0.0 && y < 0.0) throw ZeroDivisionError("0.0 cannot be raised to a negative power");
  if (x < 0.0 && std::isfinite(x) && std::isfinite(y) && y != std::floor(y))
    throw ValueError("negative number cannot be raised to a fractional power");
  const double r = std::pow(x, y);
  if (std::isinf(r) && std::isfinite(x) && std::isfinite(y))
    throw Error("OverflowError", "(34, 'Numerical result out of range')");
  return Value(r);
}

// Exponentiation by squaring; the base is squared only while exponent bits remain, so an
// intermediate overflows only when the result would.
int64_t int_power(int64_t base, int64_t exponent) {
  int64_t result = 1;
  while (exponent > 0) {
    if (exponent & 1) result = int_arith('*', result, base);
    exponent >>= 1;
    if (exponent > 0) base = int_arith('*', base, base);
  }
  return result;
}

Value concatenate(Value a, const Value& b) {
  const auto refuse = [&](const char* kind) {
    throw TypeError(std::string("can only concatenate ") + kind + " (not \"" + b.type_name() +
                    "\") to " + kind);
  };
  if (a.is_str()) {
    if (!b.is_str()) refuse("str");
    return Value(a.as_str() + b.as_str());
  }
  const char* kind = a.is_list() ? "list" : "tuple";
  if (a.kind() != b.kind()) refuse(kind);
  ValueList& items = a.items();
  items.insert(items.end(), b.items().begin(), b.items().end());
  return a;
}

// The position of an int index in a sequence of `size` entries; negative indices count from the
// end.
size_t sequence_index(size_t size, const Value& key, const std::string& kind, const char* error) {
  if (!key.is_int() && !key.is_bool())
    throw TypeError(kind + " indices must be integers or slices, not " + key.type_name());
  int64_t i = key.as_int();
  const auto n = static_cast<int64_t>(size);
  if (i < 0) i += n;
  if (i < 0 || i >= n) throw IndexError(error);
  return static_cast<size_t>(i);
}

std::string sequence_kind(const Value& v) {
  return v.is_list() ? "list" : "tuple";
}

// A text is indexed by characters (code points), not by bytes. The text is walked from the end the
// index counts from, and only as far as the character asked for.
Value text_character(const std::string& text, const Value& key) {
  if (!key.is_int() && !key.is_bool())
    throw TypeError("string indices must be integers, not '" + key.type_name() + "'");
  // The end of the character that starts at `start`; a stray byte counts as one character.
  const auto next = [&](size_t start) {
    bool valid = true;
    decode_utf8(text, start, valid);
    return start;
  };
  // The start of the character that ends at `end`: the lead byte of a valid sequence that ends
  // there, or else the byte before `end` alone, as walking from the front would find it.
  const auto previous = [&](size_t end) {
    for (size_t p = end; p > 0 && end - p < 4;) {
      --p;
      if ((static_cast<unsigned char>(text[p]) & 0xC0) != 0x80) return next(p) == end ? p : end - 1;
    }
    return end - 1;
  };
  int64_t k = key.as_int();
  if (k < 0) {
    size_t end = text.size();
    for (; k < -1 && end > 0; ++k) end = previous(end);
    if (end == 0) throw IndexError("string index out of range");
    const size_t start = previous(end);
    return Value(text.substr(start, end - start));
  }
  size_t start = 0;
  for (; k > 0 && start < text.size(); --k) start = next(start);
  if (start >= text.size()) throw IndexError("string index out of range");
  return Value(text.substr(start, next(start) - start));
}

}  // namespace

Value binary_operation(char op, Value a, const Value& b) {
  if (is_numeric(a) && is_numeric(b)) {
    if (op == '/') return divide(a, b);
    if (a.is_real() || b.is_real()) return Value(real_arith(op, a.as_real(), b.as_real()));
    return Value(int_arith(op, a.as_int(), b.as_int()));
  }
  if (op == '+' && (a.is_str() || a.is_list() || a.is_tuple())) return concatenate(std::move(a), b);
  unsupported(std::string(1, op), a, b);
}

Value power(const Value& a, const Value& b) {
  if (!is_numeric(a) || !is_numeric(b)) unsupported("** or pow()", a, b);
  if (a.is_real() || b.is_real()) return real_power(a.as_real(), b.as_real());
  const int64_t x = a.as_int();
  const int64_t y = b.as_int();
  if (y >= 0) return Value(int_power(x, y));
  if (x == 0) throw ZeroDivisionError("0.0 cannot be raised to a negative power");
  return real_power(static_cast<double>(x), static_cast<double>(y));
}

Value unary_operation(char op, const Value& v) {
  if (v.is_real()) return Value(op == '-' ? -v.as_real() : v.as_real());
  if (!v.is_int() && !v.is_bool())
    throw TypeError(std::string("bad operand type for unary ") + op + ": '" + v.type_name() + "'");
  const int64_t x = v.as_int();
  if (op == '+') return Value(x);
  if (x == std::numeric_limits<int64_t>::min()) int_overflow();
  return Value(-x);
}

Value subscript(const Value& container, const Value& key) {
  switch (container.kind()) {
    case Value::Kind::Tuple:
    case Value::Kind::List:
    case Value::Kind::Dict:
      return *entry_of(container, key);
    case Value::Kind::Str:
      return text_character(container.as_str(), key);
    case Value::Kind::Object:
      return container.as_object()->get_item(key);
    default:
      throw TypeError("'" + container.type_name() + "' object is not subscriptable");
  }
}

const Value* entry_of(const Value& container, const Value& key) {
  if (container.is_sequence()) {
    const std::string kind = sequence_kind(container);
    const std::string error = kind + " index out of range";
    const ValueList& items = container.items();
    return &items[sequence_index(items.size(), key, kind, error.c_str())];
  }
  if (container.is_dict()) {
    check_hashable(key);
    if (const Value* v = container.as_dict().find(key)) return v;
    throw KeyError(repr(key));
  }
  return nullptr;
}

Value* entry_slot(Value& container, const Value& key) {
  // The container is the caller's to change; the lookup only reads it.
  return const_cast<Value*>(entry_of(container, key));
}

void store_item(Value& container, const Value& key, Value v) {
  if (container.is_list()) {
    ValueList& items = container.items();
    items[sequence_index(items.size(), key, "list", "list assignment index out of range")] =
        std::move(v);
  } else if (container.is_dict()) {
    check_hashable(key);
    container.as_dict().set(key, std::move(v));
  } else if (container.is_object()) {
    container.as_object()->set_item(key, v);
  } else {
    throw TypeError("'" + container.type_name() + "' object does not support item assignment");
  }
}

void check_hashable(const Value& key) {
  // Records compare by value and have no hash, as lists and dicts.
  const bool unhashable = key.is_list() || key.is_dict() || key.as<Record>() != nullptr;
  if (unhashable) throw TypeError("unhashable type: '" + key.type_name() + "'");
  if (key.is_tuple())
    for (const Value& item : key.items()) check_hashable(item);
}

int nesting_depth(const Value& v, int limit) {
  if (!v.is_sequence() && !v.is_dict()) return 0;
  if (limit <= 0) return 1;
  int deepest = 0;
  const auto visit = [&](const Value& child) {
    if (deepest < limit) deepest = std::max(deepest, nesting_depth(child, limit - 1));
  };
  if (v.is_dict()) {
    for (const auto& [k, item] : v.as_dict().items) {
      visit(k);
      visit(item);
    }
  } else {
    for (const Value& item : v.items()) visit(item);
  }
  return 1 + deepest;
}

size_t value_size(const Value& v, size_t limit) {
  if (v.is_str()) return std::min(1 + v.as_str().size(), limit + 1);
  if (!v.is_sequence() && !v.is_dict()) return 1;
  size_t total = 1;
  if (total > limit) return total;
  // Stops at the first entry past the limit, so a huge value costs no more than the limit.
  const auto add = [&](const Value& child) {
    total += value_size(child, limit - total);
    return total <= limit;
  };
  if (v.is_dict()) {
    for (const auto& [k, item] : v.as_dict().items)
      if (!add(k) || !add(item)) break;
  } else {
    for (const Value& item : v.items())
      if (!add(item)) break;
  }
  return std::min(total, limit + 1);
}

Value get_attribute(const Value& v, const std::string& name) {
  if (!v.is_object())
    throw AttributeError("'" + v.type_name() + "' object has no attribute '" + name + "'");
  return v.as_object()->get_attr(name);
}

void set_attribute(const Value& v, const std::string& name, const Value& value) {
  if (!v.is_object())
    throw AttributeError("'" + v.type_name() + "' object has no attribute '" + name + "'");
  v.as_object()->set_attr(name, value);
}

Value call_value(const Value& callable, const Args& args) {
  if (!callable.is_object())
    throw TypeError("'" + callable.type_name() + "' object is not callable");
  return callable.as_object()->call(args);
}

}  // namespace velm::internal
