// Plain scalars of YAML 1.1 as a safe load reads them: which texts are booleans, integers, reals,
// None, timestamps or the merge and value keys, and the values they stand for. The patterns are
// matched by hand rather than by regular expressions, whose matching of long texts can exhaust the
// stack.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/internal/yaml.h"
#include "velm/core/text.h"

namespace velm::internal {
namespace {

// Joins the message and the location text with nothing between them; every refusal in this file is
// a ValueError.
[[noreturn]] void refuse(const std::string& what, const std::string& where) {
  throw ValueError(what + where);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Skips characters of a class; returns how many.
template <class Pred>
size_t skip(std::string_view s, size_t& i, Pred pred) {
  // Leaves i at the first character that fails pred, or at the end, so callers go on from there; a
  // count of zero means nothing matched.
  const size_t from = i;
  while (i < s.size() && pred(s[i])) ++i;
  return i - from;
}

bool digit_or_underscore(char c) {
  return is_digit(c) || c == '_';
}

void skip_sign(std::string_view s, size_t& i) {
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
}

// One or more groups ":[0-5]?[0-9]" of a sexagesimal number.
bool skip_base60_groups(std::string_view s, size_t& i) {
  // Each group is a colon and then either two digits with the first from 0 to 5, or one digit. For
  // "1:75" the two-digit form fails, "7" is taken alone and the loop stops at "5" with true;
  // callers then find i short of the end and reject. A colon with no digit after it gives false,
  // with i possibly already past earlier groups.
  size_t groups = 0;
  while (i < s.size() && s[i] == ':') {
    size_t k = i + 1;
    if (k + 1 < s.size() && s[k] >= '0' && s[k] <= '5' && is_digit(s[k + 1]))
      k += 2;
    else if (k < s.size() && is_digit(s[k]))
      k += 1;
    else
      return false;
    i = k;
    ++groups;
  }
  return groups > 0;
}

bool is_yaml_bool(std::string_view s) {
  // Exact spellings only: "tRUE", "y" and "n" are not booleans and read as texts.
  static const std::string_view words[] = {"yes",  "Yes",  "YES",  "no",    "No",    "NO",
                                           "true", "True", "TRUE", "false", "False", "FALSE",
                                           "on",   "On",   "ON",   "off",   "Off",   "OFF"};
  return std::find(std::begin(words), std::end(words), s) != std::end(words);
}

bool is_yaml_null(std::string_view s) {
  // The empty text is None too, so the writer quotes an empty text.
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// [eE][-+][0-9]+ at i, or nothing.
bool skip_optional_exponent(std::string_view s, size_t& i) {
  // With no exponent this succeeds without moving i. An exponent needs its sign, so "1.5e3" fails
  // here; i moves only on success.
  if (i == s.size() || (s[i] != 'e' && s[i] != 'E')) return true;
  size_t k = i + 1;
  if (k == s.size() || (s[k] != '-' && s[k] != '+')) return false;
  ++k;
  if (skip(s, k, is_digit) == 0) return false;
  i = k;
  return true;
}

bool is_yaml_float(std::string_view s) {
  // Only the infinities take a sign. The nan spellings are matched unsigned, and "-.5" fails
  // because a digit must follow the sign.
  for (std::string_view special : {".inf", ".Inf", ".INF"}) {
    size_t i = 0;
    skip_sign(s, i);
    if (s.substr(i) == special) return true;
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  // .5, .5e+3
  if (!s.empty() && s[0] == '.') {
    size_t i = 1;
    if (i == s.size() || !is_digit(s[i])) return false;
    skip(s, i, digit_or_underscore);
    return skip_optional_exponent(s, i) && i == s.size();
  }
  size_t i = 0;
  skip_sign(s, i);
  if (i == s.size() || !is_digit(s[i])) return false;
  skip(s, i, digit_or_underscore);
  // 1:30.5 (sexagesimal)
  if (i < s.size() && s[i] == ':') {
    // The sexagesimal real needs a point after its last group: "1:30" fails here and is left to
    // is_yaml_int, while "1:30.5" and "1:30." pass.
    if (!skip_base60_groups(s, i) || i == s.size() || s[i] != '.') return false;
    ++i;
    skip(s, i, digit_or_underscore);
    return i == s.size();
  }
  // 1.5, 1., 1.5e+3
  if (i == s.size() || s[i] != '.') return false;
  // A point is required, so "1e+16" is not a real (the writer puts ".0" before a bare exponent for
  // this reason); "1." with no fraction passes.
  ++i;
  skip(s, i, digit_or_underscore);
  return skip_optional_exponent(s, i) && i == s.size();
}

bool is_yaml_int(std::string_view s) {
  // After an optional sign the body must start with a digit. Its first characters pick binary,
  // hex, octal or decimal; only lowercase b and x are prefixes, so "0X1F" falls to the octal test
  // and fails.
  size_t i = 0;
  skip_sign(s, i);
  const std::string_view body = s.substr(i);
  if (body.empty() || !is_digit(body[0])) return false;
  size_t k = 0;
  if (body.size() > 2 && body[0] == '0' && body[1] == 'b') {
    k = 2;
    // Underscores count here, so "0b_" passes and is then refused by construct_int, whose digits
    // are empty once underscores go.
    return skip(body, k, [](char c) { return c == '0' || c == '1' || c == '_'; }) > 0 &&
           k == body.size();
  }
  if (body.size() > 2 && body[0] == '0' && body[1] == 'x') {
    k = 2;
    return skip(body, k,
                [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '_'; }) >
               0 &&
           k == body.size();
  }
  if (body[0] == '0') {
    // A leading 0 allows only octal digits and underscores: "017" and "0" pass, "019" and "08" do
    // not.
    k = 1;
    skip(body, k, [](char c) { return (c >= '0' && c <= '7') || c == '_'; });
    return k == body.size();
  }
  k = 1;
  skip(body, k, digit_or_underscore);
  if (k == body.size()) return true;
  // Decimal digits may be followed by base-60 groups: "1:30" is an integer, "1:" and "1:75" are
  // not.
  return skip_base60_groups(body, k) && k == body.size();
}

bool is_yaml_timestamp(std::string_view s) {
  auto digits = [&](size_t& i, size_t n) {
    for (size_t k = 0; k < n; ++k, ++i)
      if (i >= s.size() || !is_digit(s[i])) return false;
    return true;
  };
  auto one_or_two_digits = [&](size_t& i) {
    if (!digits(i, 1)) return false;
    if (i < s.size() && is_digit(s[i])) ++i;
    return true;
  };
  auto blanks = [](char c) { return c == ' ' || c == '\t'; };
  // The date-only form needs exactly ten characters with two-digit month and day. The long form
  // allows one-digit month, day and hour but needs a time, joined by T, t or at least one space or
  // tab.
  size_t i = 0;
  // 2001-12-14
  if (s.size() == 10 && digits(i, 4) && s[4] == '-' && (++i, digits(i, 2)) && s[7] == '-' &&
      (++i, digits(i, 2)))
    return true;
  // 2001-12-14t21:59:43.10-05:00 and the spaced forms
  i = 0;
  if (!digits(i, 4) || i >= s.size() || s[i++] != '-' || !one_or_two_digits(i)) return false;
  if (i >= s.size() || s[i++] != '-' || !one_or_two_digits(i)) return false;
  if (i < s.size() && (s[i] == 'T' || s[i] == 't'))
    ++i;
  else if (skip(s, i, blanks) == 0)
    return false;
  if (!one_or_two_digits(i) || i >= s.size() || s[i++] != ':' || !digits(i, 2)) return false;
  if (i >= s.size() || s[i++] != ':' || !digits(i, 2)) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    skip(s, i, is_digit);
  }
  if (i == s.size()) return true;
  skip(s, i, blanks);
  // Trailing blanks with no zone after them make the text no timestamp. A zone is Z alone, or a
  // sign, one or two hour digits and optionally a colon and two minute digits.
  if (i == s.size()) return false;
  if (s[i] == 'Z') return i + 1 == s.size();
  if (s[i] == '-' || s[i] == '+') {
    ++i;
    if (!one_or_two_digits(i)) return false;
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!digits(i, 2)) return false;
    }
    return i == s.size();
  }
  return false;
}

}  // namespace

// True when a plain scalar with this text would not read back as the same text: each text that
// yaml_resolve_plain turns into another value or refuses, plus the lone "!", "&" and "*". A
// numeric text too large for an integer counts too, since is_yaml_int checks no range.
bool yaml_plain_reads_as_other(std::string_view s) {
  return is_yaml_bool(s) || is_yaml_float(s) || is_yaml_int(s) || s == "<<" || is_yaml_null(s) ||
         is_yaml_timestamp(s) || s == "=" || s == "!" || s == "&" || s == "*";
}

namespace {

std::string remove_underscores(std::string_view s) {
  // Underscores are dropped wherever they stand: "1__0_00" gives "1000".
  std::string out;
  for (char c : s)
    if (c != '_') out += c;
  return out;
}

Value construct_int(std::string_view text, const std::string& where) {
  // Expects a text that passed is_yaml_int. The sign is taken off and the magnitude built in
  // uint64_t, so -9223372036854775808 fits while +9223372036854775808 is refused.
  std::string v = remove_underscores(text);
  bool negative = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.erase(0, 1);
  }
  // The magnitude, refused past the range of a 64-bit integer.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  auto parse = [&](std::string_view digits, int base) {
    uint64_t result = 0;
    if (digits.empty()) refuse("Invalid YAML integer " + repr_str(text), where);
    for (char c : digits) {
      const int d =
          is_digit(c) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
      // Refuses before the step can pass the limit: in base 10 with limit 9223372036854775807,
      // result 922337203685477580 takes a last digit 7, but 8 is refused since (limit - 8) / 10 is
      // 922337203685477579.
      if (result > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
        refuse("YAML integer out of range: " + repr_str(text), where);
      result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    return result;
  };
  uint64_t magnitude = 0;
  if (v == "0") {
    magnitude = 0;
  } else if (v.rfind("0b", 0) == 0) {
    magnitude = parse(std::string_view(v).substr(2), 2);
  } else if (v.rfind("0x", 0) == 0) {
    magnitude = parse(std::string_view(v).substr(2), 16);
  } else if (v[0] == '0') {
    // The leading 0 is parsed as an octal digit too: "010" gives 8.
    magnitude = parse(v, 8);
  } else if (v.find(':') != std::string::npos) {
    // Sexagesimal: 1:30 is 90.
    std::string_view rest = v;
    // Each group is decimal and the total is carried in base 60 under the same limit: "1:2:3"
    // gives (1 * 60 + 2) * 60 + 3 = 3723.
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const uint64_t part = parse(rest.substr(0, colon), 10);
      if (magnitude > (limit - part) / 60)
        refuse("YAML integer out of range: " + repr_str(text), where);
      magnitude = magnitude * 60 + part;
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  } else {
    magnitude = parse(v, 10);
  }
  // Negation is done in unsigned arithmetic, so a magnitude of 2^63 gives the most negative int64
  // with no signed overflow.
  if (negative) return Value(static_cast<int64_t>(uint64_t{0} - magnitude));
  return Value(static_cast<int64_t>(magnitude));
}

// A decimal real; texts too large for a double give an infinity and texts too small zero, as in
// Python.
double parse_real(std::string_view s) {
  double d = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), d);
  // from_chars reports result_out_of_range for both overflow and underflow, so the outcome is
  // decided from the text's decimal order of magnitude.
  if (res.ec == std::errc::result_out_of_range) {
    // The decimal exponent decides: the mantissa's integer digits plus the written exponent.
    const size_t e = s.find('e');
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view exp_text = s.substr(e + 1);
      if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
      if (std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent).ec !=
          std::errc())
        exponent =
            exp_text[0] == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    const std::string_view mantissa = s.substr(0, e);
    const size_t first = mantissa.find_first_not_of("0.");
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    // Digits before the point count up, leading zeros after it count down: "123.4" gives 3,
    // "0.001" gives -3 (first nonzero at 4, point at 1). "1e400" sums to 401, an infinity;
    // "1e-400" to -399, zero.
    const long long magnitude = first < point ? static_cast<long long>(point - first)
                                              : -static_cast<long long>(first - point);
    return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return d;
}

double construct_real(std::string_view text) {
  // Lowercasing lets ".INF" and "1.5E+3" match the tests below. The sign is taken off once and put
  // back on the result, except on nan.
  std::string v = remove_underscores(text);
  std::transform(v.begin(), v.end(), v.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  double sign = 1;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    if (v[0] == '-') sign = -1;
    v.erase(0, 1);
  }
  if (v == ".inf") return sign * std::numeric_limits<double>::infinity();
  if (v == ".nan") return std::numeric_limits<double>::quiet_NaN();
  if (v.find(':') == std::string::npos) return sign * parse_real(v);
  // Sexagesimal: 1:30.5 is 90.5; the parts are added from the last one on.
  std::vector<double> parts;
  std::string_view rest = v;
  while (true) {
    const size_t colon = rest.find(':');
    parts.push_back(parse_real(rest.substr(0, colon)));
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  // Parts are summed from the last with weights 1, 60, 3600 and so on: "1:30.5" has parts 1 and
  // 30.5 and gives 30.5 + 1 * 60 = 90.5.
  double value = 0, base = 1;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    value += *it * base;
    base *= 60;
  }
  return sign * value;
}

}  // namespace

Value yaml_resolve_plain(std::string_view s, const std::string& where) {
  // Booleans, reals, integers and None are tried in this order, then the refused forms; anything
  // left is a text.
  if (is_yaml_bool(s)) {
    // The first letter and the length decide: y and t start the true words, "on" has two letters
    // where "off" has three, and "no" and "false" give false.
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return Value(c == 'y' || c == 't' || (c == 'o' && s.size() == 2));
  }
  if (is_yaml_float(s)) return Value(construct_real(s));
  if (is_yaml_int(s)) return construct_int(s, where);
  if (is_yaml_null(s)) return Value();
  if (s == "<<") refuse("YAML merge keys are not supported", where);
  if (is_yaml_timestamp(s)) refuse("YAML timestamps are not supported: " + repr_str(s), where);
  if (s == "=") refuse("The YAML value key '=' is not supported", where);
  return Value(s);
}

}  // namespace velm::internal
