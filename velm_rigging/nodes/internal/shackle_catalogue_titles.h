// The titles of a shackle catalogue's columns: which column a title names, and whether the unit it
// gives is its column's. The catalogue's values stand in t, kg and mm and are read as they stand,
// so a title that gives another unit, or a unit the reader does not know, is refused: read as the
// column's own, "WLL (lbs)" or "WLL [#]" would make a strength 2,205 times too large.
//
//   const TitleReading r = read_title(2, "WLL (stn)");  // r.refused: "is in stn, not a unit ..."
//   names_any_column("Pin Dia (mm)");                   // true
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm_rigging::internal {

// A column of a catalogue row, by position: its key, and the unit of its values (null for a text
// or a factor).
struct CatalogueColumn {
  const char* key;
  const char* unit;
  // The words of a title that name the column: alternatives split by "|", each a set of words
  // that must all stand in the title.
  const char* names;
};
inline constexpr size_t kColumnCount = 11;
inline constexpr size_t kWLLColumn = 2;
inline constexpr size_t kMBLColumn = 3;
const CatalogueColumn& catalogue_column(size_t index);

// "WLL [t]", "description"
std::string column_text(const CatalogueColumn& column);

// Whether the text names the column `index` (or any column).
bool names_column(std::string_view text, size_t index);
bool names_any_column(std::string_view text);

// Whether the cell holds units and nothing else ("t", "[kg]", "mm"), as a row of units below the
// titles does.
bool holds_only_units(std::string_view cell);

// What a title of column `index` says. `refused`: why the column can not be read as its title
// says, after "column 3, 'WLL (kN)', " ("is in kN (a force); the catalogue's WLL is in t"); none
// when it can. `unknown`: the words of the title that name nothing known, as written, where a
// title names its column and gives a unit only where a unit may stand; what the file warns of.
// `units_row`: the cell of a row of units below the titles, which is a unit as a whole.
struct TitleReading {
  std::optional<std::string> refused;
  std::vector<std::string> unknown;
};
TitleReading read_title(size_t index, std::string_view title, bool units_row = false);

// Whether a code point is white space of any kind (the no-break space and the zero-width
// characters a copied text may hold included).
bool is_white_space(uint32_t cp);

}  // namespace velm_rigging::internal
