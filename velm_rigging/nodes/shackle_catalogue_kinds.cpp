// Kinds of the shackle catalogue that a reader would take for one another.
#include "velm_rigging/nodes/internal/shackle_catalogue_kinds.h"

#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

#include "velm/core/utf8.h"
#include "velm_rigging/nodes/internal/shackle_catalogue_titles.h"

namespace velm_rigging::internal {

namespace {

// The ways in which two kinds may differ and still read alike: to a reader, in a report, on a
// screen. Each is a kind of its own to the catalogue, which a shackle written as the other does
// not find.
enum KindDifference : unsigned {
  kWhiteSpace = 1,
  kCase = 2,
  kHyphens = 4,
  kUnderscores = 8,
  kInvisible = 16,
  kFullWidth = 32,
  kLookAlike = 64,
  kNumber = 128,
  kQuotes = 256,
  kPunctuation = 512,
  kFootnotes = 1024,
  kLetterO = 2048,
  kStyled = 4096,
  kEveryDifference = 8191,
};
constexpr std::pair<KindDifference, const char*> kKindDifferences[] = {
    {kWhiteSpace, "white space"},
    {kCase, "case"},
    {kHyphens, "hyphens"},
    {kUnderscores, "underscores"},
    {kInvisible, "invisible characters"},
    {kFullWidth, "full-width characters"},
    {kLookAlike, "letters of another alphabet that look the same"},
    {kNumber, "the way its number is written"},
    {kQuotes, "quotes"},
    {kPunctuation, "punctuation"},
    {kFootnotes, "footnote marks"},
    {kLetterO, "a letter O for a zero"},
    {kStyled, "styled characters"},
};

bool is_hyphen(uint32_t cp) {
  return cp == '-' || (cp >= 0x2010 && cp <= 0x2015) || cp == 0x2212 || cp == 0xFE58 ||
         cp == 0xFE63;
}

// Characters that show nothing, but the white space (the zero-width space among it): the soft
// hyphen, joiners, direction marks, variation selectors.
bool is_invisible(uint32_t cp) {
  if (is_white_space(cp)) return false;
  return cp == 0xAD || cp == 0x34F || cp == 0x61C || cp == 0x180E ||
         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x206F) || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF;
}

// The Latin letter that a Cyrillic or Greek one looks like ("Р" for "P"); 0 for none.
uint32_t look_alike_latin(uint32_t cp) {
  static constexpr std::pair<uint32_t, char> kLetters[] = {// Cyrillic
                                                           {0x405, 'S'},
                                                           {0x406, 'I'},
                                                           {0x408, 'J'},
                                                           {0x410, 'A'},
                                                           {0x412, 'B'},
                                                           {0x415, 'E'},
                                                           {0x41A, 'K'},
                                                           {0x41C, 'M'},
                                                           {0x41D, 'H'},
                                                           {0x41E, 'O'},
                                                           {0x420, 'P'},
                                                           {0x421, 'C'},
                                                           {0x422, 'T'},
                                                           {0x423, 'Y'},
                                                           {0x425, 'X'},
                                                           {0x430, 'a'},
                                                           {0x435, 'e'},
                                                           {0x43E, 'o'},
                                                           {0x440, 'p'},
                                                           {0x441, 'c'},
                                                           {0x443, 'y'},
                                                           {0x445, 'x'},
                                                           {0x455, 's'},
                                                           {0x456, 'i'},
                                                           {0x458, 'j'},
                                                           {0x4BB, 'h'},
                                                           {0x501, 'd'},
                                                           {0x51B, 'q'},
                                                           {0x51D, 'w'},
                                                           // Greek
                                                           {0x391, 'A'},
                                                           {0x392, 'B'},
                                                           {0x395, 'E'},
                                                           {0x396, 'Z'},
                                                           {0x397, 'H'},
                                                           {0x399, 'I'},
                                                           {0x39A, 'K'},
                                                           {0x39C, 'M'},
                                                           {0x39D, 'N'},
                                                           {0x39F, 'O'},
                                                           {0x3A1, 'P'},
                                                           {0x3A4, 'T'},
                                                           {0x3A5, 'Y'},
                                                           {0x3A7, 'X'},
                                                           {0x3B9, 'i'},
                                                           {0x3BA, 'k'},
                                                           {0x3BD, 'v'},
                                                           {0x3BF, 'o'},
                                                           {0x3C1, 'p'},
                                                           {0x3C5, 'u'}};
  for (const auto& [from, to] : kLetters)
    if (from == cp) return static_cast<uint32_t>(to);
  return 0;
}

// The digit a superscript digit stands for ("⁴" for "4"); 0 for none.
uint32_t superscript_digit(uint32_t cp) {
  if (cp == 0xB9) return '1';
  if (cp == 0xB2 || cp == 0xB3) return '2' + (cp - 0xB2);
  if (cp == 0x2070) return '0';
  if (cp >= 0x2074 && cp <= 0x2079) return '4' + (cp - 0x2074);
  return 0;
}

// Superscript characters: digits, signs and the small letters a footnote may be marked with.
bool is_superscript(uint32_t cp) {
  return superscript_digit(cp) || cp == 0x2071 || (cp >= 0x207A && cp <= 0x207F) ||
         (cp >= 0x2B0 && cp <= 0x2B8) || (cp >= 0x2E0 && cp <= 0x2E4) ||
         (cp >= 0x1D2C && cp <= 0x1D6A) || (cp >= 0x1D9B && cp <= 0x1DBF);
}

// The plain letter or digit that a styled one stands for: the mathematical letters and digits
// (bold, italic, script, fraktur, double-struck, sans-serif, monospace) and those of them kept
// among the letter-like symbols, circled, parenthesized and squared letters and digits, small
// capitals and subscript digits; 0 for none. Superscripts are told apart by where they stand.
uint32_t styled_plain(uint32_t cp) {
  const auto letter = [](uint32_t index) {  // 0 to 25 capitals, 26 to 51 small letters
    return index < 26 ? 'A' + index : 'a' + index - 26;
  };
  if (cp >= 0x1D400 && cp <= 0x1D6A3) return letter((cp - 0x1D400) % 52);
  if (cp == 0x1D6A4) return 'i';
  if (cp == 0x1D6A5) return 'j';
  if (cp >= 0x1D7CE && cp <= 0x1D7FF) return '0' + (cp - 0x1D7CE) % 10;
  if (cp >= 0x24B6 && cp <= 0x24E9) return letter(cp - 0x24B6);  // circled
  if (cp >= 0x249C && cp <= 0x24B5) return 'a' + (cp - 0x249C);  // parenthesized
  if (cp >= 0x2460 && cp <= 0x2468) return '1' + (cp - 0x2460);  // circled digits
  if (cp >= 0x2474 && cp <= 0x247C) return '1' + (cp - 0x2474);  // parenthesized digits
  if (cp >= 0x2488 && cp <= 0x2490) return '1' + (cp - 0x2488);  // digits with a full stop
  if (cp >= 0x2776 && cp <= 0x277E) return '1' + (cp - 0x2776);  // dingbat circled digits
  if (cp >= 0x2780 && cp <= 0x2788) return '1' + (cp - 0x2780);
  if (cp >= 0x278A && cp <= 0x2792) return '1' + (cp - 0x278A);
  if (cp == 0x24EA || cp == 0x24FF || cp == 0x1F10B || cp == 0x1F10C) return '0';
  if (cp >= 0x1F130 && cp <= 0x1F149) return 'A' + (cp - 0x1F130);  // squared
  if (cp >= 0x1F150 && cp <= 0x1F169) return 'A' + (cp - 0x1F150);  // negative circled
  if (cp >= 0x1F170 && cp <= 0x1F189) return 'A' + (cp - 0x1F170);  // negative squared
  if (cp >= 0x2080 && cp <= 0x2089) return '0' + (cp - 0x2080);     // subscript digits
  static constexpr std::pair<uint32_t, char> kOthers[] = {
      // letter-like symbols that stand in the mathematical alphabets' gaps
      {0x2102, 'C'},
      {0x210A, 'g'},
      {0x210B, 'H'},
      {0x210C, 'H'},
      {0x210D, 'H'},
      {0x210E, 'h'},
      {0x2110, 'I'},
      {0x2111, 'I'},
      {0x2112, 'L'},
      {0x2115, 'N'},
      {0x2119, 'P'},
      {0x211A, 'Q'},
      {0x211B, 'R'},
      {0x211C, 'R'},
      {0x211D, 'R'},
      {0x2124, 'Z'},
      {0x2128, 'Z'},
      {0x212C, 'B'},
      {0x212D, 'C'},
      {0x212F, 'e'},
      {0x2130, 'E'},
      {0x2131, 'F'},
      {0x2133, 'M'},
      {0x2134, 'o'},
      // small capitals
      {0x1D00, 'A'},
      {0x299, 'B'},
      {0x1D04, 'C'},
      {0x1D05, 'D'},
      {0x1D07, 'E'},
      {0xA730, 'F'},
      {0x262, 'G'},
      {0x29C, 'H'},
      {0x26A, 'I'},
      {0x1D0A, 'J'},
      {0x1D0B, 'K'},
      {0x29F, 'L'},
      {0x1D0D, 'M'},
      {0x274, 'N'},
      {0x1D0F, 'O'},
      {0x1D18, 'P'},
      {0xA7AF, 'Q'},
      {0x280, 'R'},
      {0xA731, 'S'},
      {0x1D1B, 'T'},
      {0x1D1C, 'U'},
      {0x1D20, 'V'},
      {0x1D21, 'W'},
      {0x28F, 'Y'},
      {0x1D22, 'Z'}};
  for (const auto& [from, to] : kOthers)
    if (from == cp) return static_cast<uint32_t>(to);
  return 0;
}

bool is_quote(uint32_t cp) {
  return cp == '\'' || cp == '"' || cp == '`' || cp == 0xAB || cp == 0xB4 || cp == 0xBB ||
         (cp >= 0x2018 && cp <= 0x201F) || (cp >= 0x2032 && cp <= 0x2037) || cp == 0x2039 ||
         cp == 0x203A || (cp >= 0x300C && cp <= 0x300F) || (cp >= 0x301D && cp <= 0x301F);
}

// The signs a footnote is marked with: asterisks, daggers, the section and paragraph signs, the
// double bar and the reference mark.
bool is_footnote_sign(uint32_t cp) {
  return cp == '*' || cp == 0xA7 || cp == 0xB6 || cp == 0x2016 || cp == 0x2020 || cp == 0x2021 ||
         cp == 0x203B || cp == 0x2042 || cp == 0x204E || cp == 0x2051 || cp == 0x2217 ||
         (cp >= 0x2731 && cp <= 0x2733) || cp == 0xFE61;
}

bool is_punctuation(uint32_t cp) {
  if (cp < 0x80) return std::ispunct(static_cast<int>(cp)) != 0;
  return cp == 0xA1 || cp == 0xA6 || cp == 0xA8 || cp == 0xAF || cp == 0xB7 || cp == 0xB8 ||
         cp == 0xBF || (cp >= 0x2010 && cp <= 0x205E) || (cp >= 0x2E00 && cp <= 0x2E4F) ||
         (cp >= 0x3001 && cp <= 0x3003) || (cp >= 0x3008 && cp <= 0x3011) ||
         (cp >= 0x3014 && cp <= 0x301F) || (cp >= 0xFE10 && cp <= 0xFE19) ||
         (cp >= 0xFE30 && cp <= 0xFE6B);
}

// What a character is to the comparison of kinds, each character one thing only: the first of
// these that it is.
enum class Sign { kNone, kWhiteSpace, kInvisible, kHyphen, kUnderscore, kQuote, kFootnote, kOther };

Sign sign_of(uint32_t cp) {
  if (cp < 0x80 && std::isalnum(static_cast<int>(cp))) return Sign::kNone;
  if (is_white_space(cp)) return Sign::kWhiteSpace;
  if (is_invisible(cp)) return Sign::kInvisible;
  if (is_hyphen(cp)) return Sign::kHyphen;
  if (cp == '_') return Sign::kUnderscore;
  if (is_quote(cp)) return Sign::kQuote;
  if (is_footnote_sign(cp)) return Sign::kFootnote;
  if (is_punctuation(cp)) return Sign::kOther;
  return Sign::kNone;
}

bool is_digit(uint32_t cp) {
  return cp >= '0' && cp <= '9';
}

// Each number written as its value reads: "18.0" as "18", "018" as "18", "12,50" as "12.5".
std::string numbers_folded(std::string_view text) {
  const auto digit = [&](size_t i) {
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
  };
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (!digit(i)) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (digit(end)) ++end;
    std::string_view whole = text.substr(i, end - i);
    std::string_view fraction;
    if (end < text.size() && (text[end] == '.' || text[end] == ',') && digit(end + 1)) {
      const size_t from = end + 1;
      for (end = from; digit(end);) ++end;
      fraction = text.substr(from, end - from);
    }
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    out += whole;
    if (!fraction.empty()) (out += '.') += fraction;
    i = end;
  }
  return out;
}

// A byte that is no UTF-8, kept as itself: above every code point.
constexpr uint32_t kRawByte = 0x110000;

// The kind with the differences `ways` taken out.
std::string folded(std::string_view kind, unsigned ways) {
  struct Char {
    uint32_t cp;
    Sign sign;
  };
  // Characters mapped and left out one by one; a superscript after a digit (a run of them) marks
  // a footnote, elsewhere it is a styled digit.
  std::vector<Char> chars;
  chars.reserve(kind.size());
  enum class Run { kNone, kFootnote, kStyled } superscripts = Run::kNone;
  for (size_t i = 0; i < kind.size();) {
    const size_t at = i;
    bool valid = true;
    uint32_t cp = velm::decode_utf8(kind, i, valid);
    if (!valid) {
      for (size_t b = at; b < i; ++b)
        chars.push_back({kRawByte + static_cast<unsigned char>(kind[b]), Sign::kNone});
      superscripts = Run::kNone;
      continue;
    }
    if ((ways & kWhiteSpace) && is_white_space(cp)) continue;
    if ((ways & kInvisible) && is_invisible(cp)) continue;
    if (cp >= 0x80 && is_superscript(cp)) {
      if (superscripts == Run::kNone)
        superscripts = !chars.empty() && is_digit(chars.back().cp) ? Run::kFootnote : Run::kStyled;
      if (superscripts == Run::kFootnote && (ways & kFootnotes)) continue;
      if (ways & kStyled)
        if (const uint32_t digit = superscript_digit(cp)) cp = digit;
      chars.push_back({cp, Sign::kNone});
      continue;
    }
    superscripts = Run::kNone;
    if (cp >= 0x80) {
      if (ways & kFullWidth) cp = velm::ascii_of_full_width(cp);
      if (ways & kStyled)
        if (const uint32_t plain = styled_plain(cp)) cp = plain;
      if (ways & kLookAlike)
        if (const uint32_t latin = look_alike_latin(cp)) cp = latin;
    }
    const Sign sign = sign_of(cp);
    if ((ways & kHyphens) && sign == Sign::kHyphen) continue;
    if ((ways & kUnderscores) && sign == Sign::kUnderscore) continue;
    if ((ways & kCase) && cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    chars.push_back({cp, sign});
  }
  if (ways & kLetterO) {
    // A letter O in a run of digits ("GP4O", "GP1O0") is a zero.
    for (size_t from = 0; from < chars.size();) {
      const auto in_run = [&](size_t k) {
        return k < chars.size() &&
               (is_digit(chars[k].cp) || chars[k].cp == 'O' || chars[k].cp == 'o');
      };
      size_t end = from;
      bool digits = false;
      while (in_run(end)) digits = is_digit(chars[end++].cp) || digits;
      if (digits)
        for (size_t k = from; k < end; ++k)
          if (!is_digit(chars[k].cp)) chars[k].cp = '0';
      from = end == from ? from + 1 : end;
    }
  }
  // Quotes, footnote signs and other punctuation go, but between two digits, where they are part
  // of a number ("12.5", "1/2", "1'000").
  std::string out;
  out.reserve(chars.size());
  bool after_digit = false;
  for (size_t k = 0; k < chars.size(); ++k) {
    const Char& c = chars[k];
    unsigned way = 0;
    if (c.sign == Sign::kQuote) way = kQuotes;
    if (c.sign == Sign::kFootnote) way = kFootnotes;
    if (c.sign == Sign::kOther) way = kPunctuation;
    if ((ways & way) && !(after_digit && k + 1 < chars.size() && is_digit(chars[k + 1].cp)))
      continue;
    if (c.cp >= kRawByte)
      out += static_cast<char>(c.cp - kRawByte);
    else
      velm::append_utf8(out, c.cp);
    after_digit = is_digit(c.cp);
  }
  return ways & kNumber ? numbers_folded(out) : out;
}

}  // namespace

std::string kind_key(std::string_view kind) {
  return folded(kind, kEveryDifference);
}

std::string how_kinds_differ(std::string_view a, std::string_view b) {
  std::vector<const char*> ways;
  for (const auto& [way, name] : kKindDifferences) {
    const unsigned others = kEveryDifference & ~static_cast<unsigned>(way);
    if (folded(a, others) != folded(b, others)) ways.push_back(name);
  }
  // Kinds that two ways each make alike: no one way alone tells them apart.
  if (ways.empty() && a != b) return "the way it is written";
  std::string out;
  for (size_t i = 0; i < ways.size(); ++i)
    out += (i == 0 ? "" : i + 1 == ways.size() ? " and " : ", ") + std::string(ways[i]);
  return out;
}

}  // namespace velm_rigging::internal
