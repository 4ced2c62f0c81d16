/*
 * Decodes and encodes UTF-8 one code point at a time. decode_utf8 reads a single sequence and
 * advances the caller's index by the bytes it used. is_valid_utf8 and decode_utf8_all both walk a
 * text by calling it repeatedly, and stop at the first invalid sequence. append_utf8 is the
 * inverse and writes the shortest form of a code point.
 */
#include "velm/core/utf8.h"

namespace velm {

uint32_t decode_utf8(std::string_view s, size_t& i, bool& valid) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  valid = true;
  auto cont = [&](size_t k) {
    return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
  };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  uint32_t cp = 0;
  // The lead byte sets the length and its payload bits: for "é" (C3 A9), 0xC3 gives len 2 and cp
  // 0x03.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  }
  // Continuation bytes (0x80–0xBF) and lead bytes from 0xF8 up match no branch, leave len 0, and
  // are invalid on their own.
  bool ok = len > 0;
  for (int k = 1; ok && k < len; ++k) {
    if (!cont(i + k))
      ok = false;
    else
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  if (ok) {
    // Overlong forms, surrogates and values past the last code point are not valid UTF-8.
    const uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    // Takes the smallest value each length may carry, so C0 80 (cp 0 in two bytes) fails as
    // overlong.
    ok = cp >= min_for_len[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  }
  if (!ok) {
    valid = false;
    // Only one byte is consumed on failure, so a caller that goes on decoding resumes at the next
    // byte.
    ++i;
    return b0;
  }
  i += static_cast<size_t>(len);
  return cp;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  bool valid = true;
  while (valid && i < s.size()) decode_utf8(s, i, valid);
  return valid;
}

bool decode_utf8_all(std::string_view s, std::vector<uint32_t>& out) {
  out.clear();
  // A text never holds more code points than bytes, so a single reservation covers the whole text.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    bool valid = true;
    const uint32_t cp = decode_utf8(s, i, valid);
    if (!valid) return false;
    out.push_back(cp);
  }
  return true;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // 0xE9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace velm
