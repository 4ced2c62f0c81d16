// Comma-separated values as RFC 4180 writes them, for the resource files that hold tables (the
// shackle catalogue, definition files).
//
//   auto rows = velm::read_csv("kind,description\nGP800,\"Bow shackle, 800 t\"\n");
//   rows[1][1] == "Bow shackle, 800 t"
//
// "," separates fields; a field in double quotes may hold commas and line breaks, and "" inside it
// stands for one quote. CR LF, LF and a lone CR end a row. Fields are taken as they stand: no
// white space is removed, and a quote inside an unquoted field is an ordinary character. A blank
// line is a row without fields; a line break at the end of the text adds no row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velm {

// The rows of the text. ValueError "line N: ..." for a quoted field that the text does not close
// and for text after the closing quote of a field.
std::vector<std::vector<std::string>> read_csv(std::string_view text);

}  // namespace velm
