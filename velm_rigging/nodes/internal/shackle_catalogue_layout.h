// How the rows of a shackle catalogue file are laid out: which row is its header, what its titles
// say (the column each names and the units it gives), which rows hold kinds, and which rows make
// the file one that would be read as something else than it says.
//
//   const auto layout = internal::read_layout(path, velm::read_csv(text));
//   for (const size_t i : layout.kind_rows) ...;  // rows[i][0] is a kind
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm_rigging::internal {

// The header row and the rows that hold kinds, by their index in the file's rows, and what the
// reading warns of (titles and words of titles that name nothing known).
struct CatalogueLayout {
  std::optional<size_t> header;  // none for a file whose rows are all blank
  std::vector<size_t> kind_rows;
  std::vector<std::string> notes;
};

// Reads where a catalogue file's header and kinds stand. Blank rows (no fields, or fields of white
// space only, as a spreadsheet writes an empty row) are skipped wherever they stand; the header is
// the first other row, and it must name the columns. Refused with a ValueError naming the file and
// the row: a first row that is a row of data or other text (a title above the header), a row of
// one field, a title or a cell of a row of units that the catalogue can not read as its column
// (internal/shackle_catalogue_titles.h), a row below the header that reads as a header, a row with
// values and no kind. A title that names no column, and a word of a title that the reader does not
// know, are noted for the caller to warn of.
CatalogueLayout read_layout(const std::filesystem::path& path,
                            const std::vector<std::vector<std::string>>& rows);

// Whether a row is blank: no fields, or fields of white space only, as a spreadsheet writes an
// empty row.
bool is_blank_row(const std::vector<std::string>& row);

// Whether a row reads as a catalogue's row of titles: it is no row of data (its WLL or MBL a
// number), and at least two of its cells name a column.
bool holds_titles(const std::vector<std::string>& row);

// "row 3 of '/lifts/shackle_data.csv'"
std::string row_of(int row, const std::string& file);

// Whether the text is a decimal number: sign, digits with an optional point, an optional exponent.
// Nothing else (no "nan", "inf" or digit separators) is a catalogue value.
bool is_decimal(std::string_view text);

}  // namespace velm_rigging::internal
