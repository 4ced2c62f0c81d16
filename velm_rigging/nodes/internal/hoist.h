// How a hoist reads the names of its hook model's nodes: the last part of a name, and names
// upper-cased for the role and hook-load words.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace velm_rigging::internal {

// The last "/"-separated part of a name (the whole name when there is none).
inline std::string last_part(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A name upper-cased as the system upper-cases it, as far as that can matter for words of ASCII
// letters: ASCII letters, and the few other characters whose upper case is ASCII ("ß" gives "SS",
// the dotless "ı" gives "I"). Other characters can not meet an ASCII word and are kept as they are.
inline std::string upper(const std::string& name) {
  static constexpr std::pair<std::string_view, std::string_view> kToAscii[] = {
      {"\xc3\x9f", "SS"},      {"\xc4\xb1", "I"},       {"\xc5\xbf", "S"},
      {"\xef\xac\x80", "FF"},  {"\xef\xac\x81", "FI"},  {"\xef\xac\x82", "FL"},
      {"\xef\xac\x83", "FFI"}, {"\xef\xac\x84", "FFL"}, {"\xef\xac\x85", "ST"},
      {"\xef\xac\x86", "ST"}};
  const std::string_view text = name;
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
      ++i;
      continue;
    }
    bool mapped = false;
    for (const auto& [from, to] : kToAscii)
      if (text.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        mapped = true;
        break;
      }
    if (!mapped) out += text[i++];
  }
  return out;
}

}  // namespace velm_rigging::internal
