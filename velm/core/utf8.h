// UTF-8 decoding, encoding and validation, for every module that reads or writes text: the text
// writers (repr, format specs, YAML), the model-script lexer and the readers of resource files.
//
//   if (!velm::is_valid_utf8(text)) throw velm::ValueError("... is not UTF-8 text");
//   size_t i = 0; bool valid; uint32_t cp = velm::decode_utf8(text, i, valid);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i. A byte that does not
// start a valid sequence (overlong forms and surrogates included) is returned as itself with
// `valid` false.
uint32_t decode_utf8(std::string_view s, size_t& i, bool& valid);

bool is_valid_utf8(std::string_view s);

// The code points of s, or false when s is not valid UTF-8.
bool decode_utf8_all(std::string_view s, std::vector<uint32_t>& out);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, uint32_t cp);

// The ASCII character a full-width form stands for ("Ｗ" for "W", "（" for "("); other code points
// as they are.
constexpr uint32_t ascii_of_full_width(uint32_t cp) {
  return cp >= 0xFF01 && cp <= 0xFF5E ? cp - 0xFEE0 : cp;
}

}  // namespace velm
