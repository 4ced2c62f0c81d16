// Kinds of the shackle catalogue that a reader would take for one another: the same type code
// written with other white space, case, signs or characters. Each is a kind of its own to the
// catalogue, which a shackle written as the other does not find; reading and lookups name them.
//
//   internal::kind_key("GP 40*") == internal::kind_key("GP40");  // true
//   internal::how_kinds_differ("GP 40*", "GP40");  // "white space and footnote marks"
#pragma once

#include <string>
#include <string_view>

namespace velm_rigging::internal {

// A kind as two kinds are compared that a reader would take for one: without white space,
// hyphens, underscores, invisible characters, quotes, footnote marks (an asterisk, a dagger, a
// superscript after the number) and other punctuation (but between two digits, where it is part of
// a number: "GP12.5", "1/2"); full-width, styled (bold, italic, script, circled, small capital,
// superscript) characters and letters of other alphabets that look like Latin ones as the Latin
// letters and digits; in lower case; a letter O among digits as a zero; each number as its value
// reads ("GP 40", "gp-40", "ＧＰ40", "GP40.0", "'GP40'", "GP40*", "GP4O", "GP⁴⁰", "𝐆𝐏40" all give
// "gp40").
std::string kind_key(std::string_view kind);

// How two kinds with the same kind_key differ: "white space", "case", "white space and case",
// "hyphens", "underscores", "invisible characters", "full-width characters", "letters of another
// alphabet that look the same", "the way its number is written", "quotes", "punctuation",
// "footnote marks", "a letter O for a zero", "styled characters", joined by ", " and " and ".
std::string how_kinds_differ(std::string_view a, std::string_view b);

}  // namespace velm_rigging::internal
