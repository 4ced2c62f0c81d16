// Python's format-spec mini-language and str.format with one argument.
//
// The layout follows Python's own formatter step by step: the format specifier is parsed the same
// way (so that wrong specifiers fail with Python's texts), reals are turned into correctly rounded
// digits and laid out as Python's float formatter lays them out, and signs, padding and digit
// grouping are placed as Python places them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/core/utf8.h"

namespace velm {
namespace {

// Widths and precisions beyond these would only build huge texts; they are refused.
constexpr int64_t kMaxWidth = 1'000'000;
constexpr int64_t kMaxPrecision = 1'000'000;

struct Spec {
  std::string fill = " ";  // UTF-8 of the fill character
  uint32_t align = 0;      // '<', '>', '^' or '='
  uint32_t sign = 0;       // '+', '-', ' ' or 0
  bool alternate = false;  // '#'
  int64_t width = -1;      // -1: none
  char grouping = 0;       // ',', '_' or 0
  int64_t precision = -1;  // -1: none
  uint32_t type = 0;       // presentation type, 0: none
};

// A character of a spec as Python names it in its messages: 'x', or '\x1' for one it does not
// print.
std::string code_text(uint32_t c) {
  if (c > 32 && c < 128) return std::string(1, static_cast<char>(c));
  char buf[16];
  std::snprintf(buf, sizeof(buf), "\\x%x", c);
  return buf;
}

[[noreturn]] void unknown_code(uint32_t type, const std::string& type_name) {
  throw ValueError("Unknown format code '" + code_text(type) + "' for object of type '" +
                   type_name + "'");
}

[[noreturn]] void unsupported_code(uint32_t type, const std::string& type_name) {
  throw ValueError("Format code '" + code_text(type) + "' is not supported for object of type '" +
                   type_name + "'");
}

bool is_align(uint32_t c) {
  return c == '<' || c == '>' || c == '=' || c == '^';
}

// Reads a run of decimal digits at pos into result; returns how many were read.
size_t read_integer(const std::vector<uint32_t>& cps, size_t& pos, int64_t& result) {
  result = 0;
  size_t consumed = 0;
  while (pos < cps.size() && cps[pos] >= '0' && cps[pos] <= '9') {
    const int digit = static_cast<int>(cps[pos] - '0');
    if (result > (std::numeric_limits<int64_t>::max() - digit) / 10)
      throw ValueError("Too many decimal digits in format string");
    result = result * 10 + digit;
    ++pos;
    ++consumed;
  }
  return consumed;
}

// Parses [[fill]align][sign][#][0][width][grouping][.precision][type] as Python does. Texts have
// the default type 's', integers 'd' and reals none.
Spec parse_spec(std::string_view text, uint32_t default_type, uint32_t default_align,
                const std::string& type_name) {
  std::vector<uint32_t> cps;
  if (!decode_utf8_all(text, cps))
    throw ValueError("Invalid format specifier '" + std::string(text) + "' for object of type '" +
                     type_name + "'");
  Spec spec;
  spec.type = default_type;
  spec.align = default_align;
  bool fill_given = false;
  bool align_given = false;
  size_t pos = 0;
  const size_t end = cps.size();

  if (end - pos >= 2 && is_align(cps[pos + 1])) {
    spec.fill.clear();
    append_utf8(spec.fill, cps[pos]);
    spec.align = cps[pos + 1];
    fill_given = align_given = true;
    pos += 2;
  } else if (end - pos >= 1 && is_align(cps[pos])) {
    spec.align = cps[pos];
    align_given = true;
    ++pos;
  }
  if (end - pos >= 1 && (cps[pos] == '+' || cps[pos] == '-' || cps[pos] == ' '))
    spec.sign = cps[pos++];
  if (end - pos >= 1 && cps[pos] == '#') {
    spec.alternate = true;
    ++pos;
  }
  // A zero before the width pads with zeros; numbers then pad between the sign and the digits.
  if (!fill_given && end - pos >= 1 && cps[pos] == '0') {
    spec.fill = "0";
    if (!align_given && default_align == '>') spec.align = '=';
    ++pos;
  }
  if (read_integer(cps, pos, spec.width) == 0) spec.width = -1;

  if (end - pos >= 1 && cps[pos] == ',') {
    spec.grouping = ',';
    ++pos;
  }
  if (end - pos >= 1 && cps[pos] == '_') {
    if (spec.grouping) throw ValueError("Cannot specify both ',' and '_'.");
    spec.grouping = '_';
    ++pos;
  }
  if (end - pos >= 1 && cps[pos] == ',' && spec.grouping == '_')
    throw ValueError("Cannot specify both ',' and '_'.");

  if (end - pos >= 1 && cps[pos] == '.') {
    ++pos;
    if (read_integer(cps, pos, spec.precision) == 0)
      throw ValueError("Format specifier missing precision");
  }
  if (end - pos > 1)
    throw ValueError("Invalid format specifier '" + std::string(text) + "' for object of type '" +
                     type_name + "'");
  if (end - pos == 1) spec.type = cps[pos];

  if (spec.grouping) {
    static const std::string_view kGroupable = "defgEG%F";
    const bool allowed =
        spec.type == 0 ||
        (spec.type < 128 && kGroupable.find(static_cast<char>(spec.type)) != std::string::npos);
    const bool underscore_radix = spec.grouping == '_' && (spec.type == 'b' || spec.type == 'o' ||
                                                           spec.type == 'x' || spec.type == 'X');
    if (!allowed && !underscore_radix)
      throw ValueError(std::string("Cannot specify '") + spec.grouping + "' with '" +
                       code_text(spec.type) + "'.");
  }
  if (spec.width > kMaxWidth) throw ValueError("width too big");
  return spec;
}

// Python's digit grouping of the integer digits: separators every three digits from the right, and
// zeros (grouped too) in front until min_width characters are written.
std::string group_digits(std::string_view digits, int64_t min_width, char separator) {
  std::string out;  // built from the right, reversed at the end
  int64_t remaining = static_cast<int64_t>(digits.size());
  min_width = std::max<int64_t>(0, min_width);
  size_t taken = 0;  // digits taken from the right
  bool use_separator = false;
  auto put = [&](int64_t n_chars, int64_t n_zeros) {
    if (use_separator) out += separator;
    for (int64_t k = 0; k < n_chars; ++k) out += digits[digits.size() - 1 - taken++];
    out.append(static_cast<size_t>(n_zeros), '0');
  };
  bool done = false;
  if (separator) {
    for (;;) {
      const int64_t l = std::min<int64_t>(3, std::max({remaining, min_width, int64_t{1}}));
      const int64_t n_zeros = std::max<int64_t>(0, l - remaining);
      const int64_t n_chars = std::max<int64_t>(0, std::min(remaining, l));
      put(n_chars, n_zeros);
      use_separator = true;
      remaining -= n_chars;
      min_width -= l;
      if (remaining <= 0 && min_width <= 0) {
        done = true;
        break;
      }
      min_width -= 1;  // the separator
    }
  }
  if (!done) {
    const int64_t l = std::max({remaining, min_width, int64_t{1}});
    put(std::max<int64_t>(0, std::min(remaining, l)), std::max<int64_t>(0, l - remaining));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string repeat(const std::string& fill, int64_t n) {
  std::string out;
  for (int64_t k = 0; k < n; ++k) out += fill;
  return out;
}

// Lays out a number: [left padding][sign][sign padding][grouped digits][.remainder][right padding].
// `text` is the plain number ("-12.50e+03", "inf", "12%"); only its leading digits are grouped.
std::string layout_number(std::string_view text, const Spec& spec) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  size_t n_digits = 0;
  while (n_digits < text.size() && text[n_digits] >= '0' && text[n_digits] <= '9') ++n_digits;
  const std::string_view digits = text.substr(0, n_digits);
  const bool has_decimal = n_digits < text.size() && text[n_digits] == '.';
  const std::string_view remainder = text.substr(n_digits + (has_decimal ? 1 : 0));

  std::string sign;
  if (negative)
    sign = "-";
  else if (spec.sign == '+')
    sign = "+";
  else if (spec.sign == ' ')
    sign = " ";

  const int64_t n_other =
      static_cast<int64_t>(sign.size() + (has_decimal ? 1 : 0) + remainder.size());
  const int64_t min_width = (spec.fill == "0" && spec.align == '=') ? spec.width - n_other : 0;
  const std::string grouped = digits.empty() ? "" : group_digits(digits, min_width, spec.grouping);

  const int64_t n_padding = spec.width - (n_other + static_cast<int64_t>(grouped.size()));
  int64_t left = 0, inner = 0, right = 0;
  if (n_padding > 0) {
    switch (spec.align) {
      case '<':
        right = n_padding;
        break;
      case '^':
        left = n_padding / 2;
        right = n_padding - left;
        break;
      case '=':
        inner = n_padding;
        break;
      default:
        left = n_padding;
        break;
    }
  }
  std::string out = repeat(spec.fill, left) + sign + repeat(spec.fill, inner) + grouped;
  if (has_decimal) out += '.';
  out.append(remainder);
  return out + repeat(spec.fill, right);
}

// Correctly rounded decimal digits of a finite real: value = 0.<digits> * 10^decpt, without leading
// or trailing zeros ("0" with decpt 1 for zero; "" with decpt -ndigits when fixed rounding leaves
// nothing).
struct Digits {
  std::string digits;
  int64_t decpt = 0;
};

enum class DigitMode { Shortest, Significant, Fixed };

void strip_trailing_zeros(std::string& s) {
  while (!s.empty() && s.back() == '0') s.pop_back();
}

Digits real_digits(double a, DigitMode mode, int64_t ndigits) {
  Digits d;
  if (a == 0) {
    d.digits = "0";
    d.decpt = 1;
    return d;
  }
  // Past these counts a double has no further non-zero digits, so asking for fewer changes nothing.
  constexpr int64_t kAllSignificant = 800;
  constexpr int64_t kAllDecimals = 1100;
  std::string buf(kAllDecimals + 400, '\0');
  std::to_chars_result res{};
  if (mode == DigitMode::Fixed) {
    res = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed,
                        static_cast<int>(std::min(ndigits, kAllDecimals)));
    const std::string_view text(buf.data(), static_cast<size_t>(res.ptr - buf.data()));
    const size_t point = text.find('.');
    const std::string_view int_part = text.substr(0, point);
    d.digits.assign(int_part);
    if (point != std::string_view::npos) d.digits.append(text.substr(point + 1));
    d.decpt = static_cast<int64_t>(int_part.size());
    size_t lead = 0;
    while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
    d.digits.erase(0, lead);
    d.decpt -= static_cast<int64_t>(lead);
    strip_trailing_zeros(d.digits);
    if (d.digits.empty()) d.decpt = -ndigits;
    return d;
  }
  if (mode == DigitMode::Shortest)
    res = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific);
  else
    res = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific,
                        static_cast<int>(std::min(ndigits, kAllSignificant) - 1));
  const std::string_view text(buf.data(), static_cast<size_t>(res.ptr - buf.data()));
  const size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') d.digits += c;
  int exponent = 0;
  const std::string_view exp_text = text.substr(e + 1);
  std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                  exponent);
  d.decpt = exponent + 1;
  strip_trailing_zeros(d.digits);
  return d;
}

// Python's text of a real for the types e, f, g and r (repr), lower or upper case: the digits
// padded with zeros as the type asks, a decimal point, and an exponent where the type gives one.
std::string real_text(double val, uint32_t type, int64_t precision, bool alternate,
                      bool add_dot_0) {
  const bool upper = type == 'E' || type == 'F' || type == 'G';
  const char code = static_cast<char>(upper ? type - 'A' + 'a' : type);
  if (std::isnan(val)) return upper ? "NAN" : "nan";  // Python never signs a nan
  const bool negative = std::signbit(val);
  if (std::isinf(val)) return std::string(negative ? "-" : "") + (upper ? "INF" : "inf");

  DigitMode mode = DigitMode::Shortest;
  if (code == 'e') {
    mode = DigitMode::Significant;
    ++precision;
  } else if (code == 'f') {
    mode = DigitMode::Fixed;
  } else if (code == 'g') {
    mode = DigitMode::Significant;
    if (precision == 0) precision = 1;
  }
  const Digits d = real_digits(std::fabs(val), mode, precision);
  const int64_t n_digits = static_cast<int64_t>(d.digits.size());
  int64_t decpt = d.decpt;

  // Which slice of the zero-padded digits to write, and whether with an exponent.
  int64_t end = n_digits;
  bool use_exp = false;
  if (code == 'e') {
    use_exp = true;
    end = precision;
  } else if (code == 'f') {
    end = decpt + precision;
  } else if (code == 'g') {
    use_exp = decpt <= -4 || decpt > (add_dot_0 ? precision - 1 : precision);
    if (alternate) end = precision;
  } else {
    use_exp = decpt <= -4 || decpt > 16;
  }
  int64_t exponent = 0;
  if (use_exp) {
    exponent = decpt - 1;
    decpt = 1;
  }
  const int64_t start = decpt <= 0 ? decpt - 1 : 0;
  end = std::max(end, (!use_exp && add_dot_0) ? decpt + 1 : decpt);

  std::string out = negative ? "-" : "";
  auto zeros = [&](int64_t n) { out.append(static_cast<size_t>(std::max<int64_t>(0, n)), '0'); };
  if (decpt <= 0) {
    zeros(decpt - start);
    out += '.';
    zeros(-decpt);
  }
  if (decpt > 0 && decpt <= n_digits) {
    out.append(d.digits, 0, static_cast<size_t>(decpt));
    out += '.';
    out.append(d.digits, static_cast<size_t>(decpt));
  } else {
    out += d.digits;
  }
  if (n_digits < decpt) {
    zeros(decpt - n_digits);
    out += '.';
    zeros(end - decpt);
  } else {
    zeros(end - n_digits);
  }
  if (out.back() == '.' && !alternate) out.pop_back();
  if (use_exp) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%c%c%02lld", upper ? 'E' : 'e', exponent < 0 ? '-' : '+',
                  static_cast<long long>(std::llabs(exponent)));
    out += buf;
  }
  return out;
}

bool is_real_type(uint32_t t) {
  return t == 'e' || t == 'E' || t == 'f' || t == 'F' || t == 'g' || t == 'G' || t == '%';
}

std::string format_real(double val, const Spec& spec, const std::string& type_name) {
  uint32_t type = spec.type;
  if (type == 'n') unsupported_code(type, type_name);
  if (type != 0 && !is_real_type(type)) unknown_code(type, type_name);
  if (spec.precision > kMaxPrecision) throw ValueError("precision too big");

  int64_t precision = spec.precision;
  int64_t default_precision = 6;
  bool add_dot_0 = false;
  bool add_pct = false;
  if (type == 0) {
    // No type: repr without a precision; with one, like 'g' but keeping a digit after the point.
    add_dot_0 = true;
    type = 'r';
    default_precision = 0;
  }
  if (type == '%') {
    type = 'f';
    val *= 100;
    add_pct = true;
  }
  if (precision < 0)
    precision = default_precision;
  else if (type == 'r')
    type = 'g';
  std::string text = real_text(val, type, precision, spec.alternate, add_dot_0);
  if (add_pct) text += '%';
  return layout_number(text, spec);
}

std::string format_int(int64_t i, const Spec& spec, const std::string& type_name) {
  if (is_real_type(spec.type)) return format_real(static_cast<double>(i), spec, type_name);
  if (spec.type != 'd') {
    const std::string_view other = "bcoxXn";
    if (spec.type < 128 && other.find(static_cast<char>(spec.type)) != std::string_view::npos)
      unsupported_code(spec.type, type_name);
    unknown_code(spec.type, type_name);
  }
  if (spec.precision != -1) throw ValueError("Precision not allowed in integer format specifier");
  // The magnitude in unsigned arithmetic, so that the most negative integer has one too.
  const uint64_t magnitude =
      i < 0 ? uint64_t{0} - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  return layout_number((i < 0 ? "-" : "") + std::to_string(magnitude), spec);
}

size_t count_code_points(std::string_view s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string format_text(const std::string& s, const Spec& spec) {
  if (spec.type != 's') unknown_code(spec.type, "str");
  if (spec.sign == ' ') throw ValueError("Space not allowed in string format specifier");
  if (spec.sign) throw ValueError("Sign not allowed in string format specifier");
  if (spec.alternate) throw ValueError("Alternate form (#) not allowed in string format specifier");
  if (spec.align == '=') throw ValueError("'=' alignment not allowed in string format specifier");

  std::string_view body = s;
  size_t len = count_code_points(body);
  if (spec.precision >= 0 && len >= static_cast<size_t>(spec.precision)) {
    // Keep the first `precision` characters.
    size_t cut = 0;
    for (int64_t kept = 0; cut < body.size(); ++cut) {
      if ((static_cast<unsigned char>(body[cut]) & 0xC0) != 0x80 && kept++ == spec.precision) break;
    }
    body = body.substr(0, cut);
    len = static_cast<size_t>(spec.precision);
  }
  const int64_t total = std::max<int64_t>(spec.width, static_cast<int64_t>(len));
  const int64_t pad = total - static_cast<int64_t>(len);
  const int64_t left = spec.align == '>' ? pad : spec.align == '^' ? pad / 2 : 0;
  return repeat(spec.fill, left) + std::string(body) + repeat(spec.fill, pad - left);
}

}  // namespace

std::string format_value(const Value& v, std::string_view format_spec) {
  switch (v.kind()) {
    case Value::Kind::Int:
      return format_int(v.as_int(), parse_spec(format_spec, 'd', '>', "int"), "int");
    case Value::Kind::Real:
      return format_real(v.as_real(), parse_spec(format_spec, 0, '>', "float"), "float");
    case Value::Kind::Str:
      return format_text(v.as_str(), parse_spec(format_spec, 's', '<', "str"));
    case Value::Kind::Bool:
      // A bool is an int, except that the empty spec writes True or False.
      if (format_spec.empty()) return str(v);
      return format_int(v.as_bool() ? 1 : 0, parse_spec(format_spec, 'd', '>', "bool"), "bool");
    default:
      if (format_spec.empty()) return str(v);
      throw TypeError("unsupported format string passed to " + v.type_name() + ".__format__");
  }
}

namespace {

// Resolves the name of one replacement field to the one positional argument.
void check_field_name(std::string_view name, int& auto_state, int64_t& auto_index) {
  // auto_state: 0 not yet known, 1 automatic numbering ("{}"), 2 manual ("{0}").
  if (name.find_first_of(".[") != std::string_view::npos)
    throw ValueError("Attribute and item lookups are not supported in format fields");
  int64_t index = 0;
  if (name.empty()) {
    if (auto_state == 2)
      throw ValueError(
          "cannot switch from manual field specification to automatic field numbering");
    auto_state = 1;
    index = auto_index++;
  } else if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::vector<uint32_t> cps(name.begin(), name.end());
    size_t pos = 0;
    read_integer(cps, pos, index);
    if (auto_state == 1)
      throw ValueError(
          "cannot switch from automatic field numbering to manual field specification");
    auto_state = 2;
  } else {
    throw KeyError(repr_str(name));
  }
  if (index != 0)
    throw IndexError("Replacement index " + std::to_string(index) +
                     " out of range for positional args tuple");
}

}  // namespace

std::string pyformat(std::string_view spec, const Value& v) {
  std::string out;
  int auto_state = 0;
  int64_t auto_index = 0;
  size_t pos = 0;
  const size_t end = spec.size();
  while (pos < end) {
    // Literal text up to the next brace; doubled braces stand for themselves.
    const size_t brace = spec.find_first_of("{}", pos);
    if (brace == std::string_view::npos) {
      out.append(spec.substr(pos));
      break;
    }
    out.append(spec.substr(pos, brace - pos));
    const char c = spec[brace];
    pos = brace + 1;
    if (pos < end && spec[pos] == c) {
      out += c;
      ++pos;
      continue;
    }
    if (c == '}') throw ValueError("Single '}' encountered in format string");
    if (pos >= end) throw ValueError("Single '{' encountered in format string");

    // A replacement field: name, then an optional conversion and spec, up to the matching brace.
    const size_t name_start = pos;
    char stop = 0;
    while (pos < end) {
      const char f = spec[pos++];
      if (f == '{') throw ValueError("unexpected '{' in field name");
      if (f == '[') {
        while (pos < end && spec[pos] != ']') ++pos;
        continue;
      }
      if (f == '}' || f == ':' || f == '!') {
        stop = f;
        break;
      }
    }
    if (stop == 0) throw ValueError("expected '}' before end of string");
    const std::string_view name = spec.substr(name_start, pos - 1 - name_start);
    char conversion = 0;
    if (stop == '!') {
      if (pos >= end) throw ValueError("end of string while looking for conversion specifier");
      conversion = spec[pos++];
      if (pos < end) {
        stop = spec[pos++];
        if (stop != '}' && stop != ':') throw ValueError("expected ':' after conversion specifier");
      }
    }
    std::string_view field_spec;
    if (stop != '}') {
      // The format specifier runs to the matching brace.
      const size_t spec_start = pos;
      int depth = 1;
      bool nested = false;
      while (pos < end && depth > 0) {
        const char f = spec[pos++];
        if (f == '{') {
          nested = true;
          ++depth;
        } else if (f == '}') {
          --depth;
        }
      }
      if (depth != 0) throw ValueError("unmatched '{' in format spec");
      if (nested) throw ValueError("Nested replacement fields are not supported in format specs");
      field_spec = spec.substr(spec_start, pos - 1 - spec_start);
    }
    if (conversion == 'r' || conversion == 's' || conversion == 'a')
      throw ValueError(std::string("Conversion '!") + conversion +
                       "' is not supported in format fields");
    if (conversion)
      throw ValueError("Unknown conversion specifier " +
                       code_text(static_cast<unsigned char>(conversion)));
    check_field_name(name, auto_state, auto_index);
    out += format_value(v, field_spec);
  }
  return out;
}

}  // namespace velm
