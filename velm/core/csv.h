// Comma-separated values as RFC 4180 writes them, for the resource files that hold tables (the
// shackle catalogue, definition files).
//
//   auto rows = velm::read_csv("kind,description\nGP800,\"Bow shackle, 800 t\"\n");
//   rows[1][1] == "Bow shackle, 800 t"
//
//   auto cells = velm::read_csv_cells("a, \"30\"\n");
//   cells[0].line == 1;  cells[0].cells[1] == CsvCell{"30", true}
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

// One field of a row, and whether it stood between quotes (a quoted field is a text whatever it
// holds; an unquoted one may be read as a number by the caller).
struct CsvCell {
  std::string text;
  bool quoted = false;
  bool operator==(const CsvCell&) const = default;
};

// One row and the line of the text on which it starts (a quoted field may span lines).
struct CsvRow {
  int line = 1;
  std::vector<CsvCell> cells;
  bool operator==(const CsvRow&) const = default;
};

// The rows of the text as read_csv reads them, with their first lines and the quoting of each
// field, and the same errors. For hand-written files, blanks (spaces and tabs) between a comma and
// an opening quote and between a closing quote and the next comma or line end do not belong to the
// field: `a, "b, c" ,d` has the fields a, "b, c" (quoted) and d. Blanks of unquoted fields stay.
std::vector<CsvRow> read_csv_cells(std::string_view text);

}  // namespace velm
