/*
 * Produces Python-style texts for numbers and strings, and did-you-mean hints. repr_real takes the
 * shortest round-trip scientific digits from to_chars and lays them out in Python's fixed or
 * exponent form. repr_str and quoted share escape_body. escape_body copies plain ASCII runs whole
 * and decodes everything else as UTF-8 to choose an escape for each code point, using a range
 * table for printability.
 */
#include "velm/core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "velm/core/errors.h"
#include "velm/core/internal/nonprintable.h"
#include "velm/core/near_names.h"
#include "velm/core/utf8.h"

namespace velm {

std::string repr_int(int64_t i) {
  return std::to_string(i);
}

std::string repr_real(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";

  // The sign comes from signbit, so -0.0 keeps its "-". Everything after this works on the
  // magnitude.
  std::string sign = std::signbit(d) ? "-" : "";
  d = std::fabs(d);

  // Shortest digits that read back, in scientific form "d.ddde+XX".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const auto e_pos = sci.find('e');
  std::string digits;
  for (size_t k = 0; k < e_pos; ++k)
    if (sci[k] != '.') digits += sci[k];
  const int exponent = std::stoi(sci.substr(e_pos + 1));
  // For example, 1234.5 gives sci "1.2345e+03", digits "12345", exponent 3 and decpt 4, and the
  // last branch splits it into "1234.5". 1e16 gives decpt 17 and so takes the exponent form
  // "1e+16".
  const int decpt = exponent + 1;  // value = 0.<digits> * 10^decpt

  std::string out;
  if (decpt <= -4 || decpt > 16) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char ebuf[16];
    std::snprintf(ebuf, sizeof(ebuf), "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += ebuf;
  } else if (decpt <= 0) {
    out = "0." + std::string(static_cast<size_t>(-decpt), '0') + digits;
  } else if (static_cast<size_t>(decpt) >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(decpt) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<size_t>(decpt)) + "." +
          digits.substr(static_cast<size_t>(decpt));
  }
  return sign + out;
}

namespace {

// Binary search over the ranges, which upper_bound needs sorted by first. It finds the first range
// starting above cp, so only the range before it can hold cp. If no range starts at or below cp,
// cp is printable.
bool is_printable(uint32_t cp) {
  const auto* begin = std::begin(internal::kNonPrintableRanges);
  const auto* end = std::end(internal::kNonPrintableRanges);
  const auto* it = std::upper_bound(
      begin, end, cp, [](uint32_t c, const internal::CodeRange& r) { return c < r.first; });
  if (it == begin) return true;
  --it;
  return cp > it->last;
}

std::string escape_body(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  // Printable ASCII other than the backslash and the quote stands as it is: a run of it is copied
  // whole.
  const auto plain = [quote](char c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != quote; };
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    if (plain(s[i])) {
      while (i < s.size() && plain(s[i])) ++i;
      out.append(s.substr(start, i - start));
      continue;
    }
    bool valid = true;
    // decode_utf8 moves i past what it consumed, so start..i marks the bytes of this character. On
    // invalid input the escape prints cp as two hex digits.
    const uint32_t cp = decode_utf8(s, i, valid);
    char buf[16];
    if (!valid) {
      // Not text: keep the byte visible and unambiguous.
      std::snprintf(buf, sizeof(buf), "\\x%02x", cp);
      out += buf;
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == static_cast<uint32_t>(quote)) {
      out += '\\';
      out += quote;
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (!is_printable(cp)) {
      if (cp < 0x100)
        std::snprintf(buf, sizeof(buf), "\\x%02x", cp);
      else if (cp < 0x10000)
        std::snprintf(buf, sizeof(buf), "\\u%04x", cp);
      else
        std::snprintf(buf, sizeof(buf), "\\U%08x", cp);
      out += buf;
    } else {
      // A printable non-ASCII character is copied as its original UTF-8 bytes.
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace

std::string repr_str(std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  const char quote = (has_single && !has_double) ? '"' : '\'';
  return quote + escape_body(s, quote) + quote;
}

std::string quoted(std::string_view s, char quote) {
  return quote + escape_body(s, quote) + quote;
}

bool is_printable_text(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    bool valid = true;
    const uint32_t cp = decode_utf8(s, i, valid);
    if (!valid || !is_printable(cp)) return false;
  }
  return true;
}

std::string did_you_mean(std::string_view name, const std::vector<std::string>& known) {
  const std::optional<std::string> near = nearest_name(name, known);
  return near ? did_you_mean(*near) : std::string();
}

std::string did_you_mean(std::string_view meant) {
  return "did you mean " + repr_str(meant) + "?";
}

std::string did_you_mean_hint(std::string_view name, const std::vector<std::string>& known) {
  const std::string hint = did_you_mean(name, known);
  // An empty hint stays empty, so callers can append the result without checking it.
  return hint.empty() ? hint : hint_line(hint);
}

}  // namespace velm
