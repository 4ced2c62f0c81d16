// The titles of a shackle catalogue's columns and the rule they are read by. The catalogue's values
// stand in t, kg and mm and are read as they stand, by the place of their column, so a title is
// read to make sure its column holds what that place holds, in the catalogue's unit:
//   (a) a unit other than the column's, anywhere in the title, is refused ("WLL (kN)", "WLL [#]",
//       "WLLkN", "WLL (US t)");
//   (b) a factor is refused: a number joined to the title by x, ×, *, /, "per" or a power, or
//       standing alone beside the column's name or unit ("WLL [t] x 1000", "2 x WLL", "1000 kg"),
//       but a lone 1, which changes no value ("WLL [t] (1)"), and a footnote's mark ("WLL [t]
//       2)", not "WLL [t] 1000)"); a number joined to another word belongs to it ("Grade 80",
//       "EN 13889", "= 6 x WLL");
//   (c) a title that names another column, or a quantity no column holds ("Proof load"), is
//       refused; where the title states its column's unit, its other words are qualifiers, and
//       those the reader does not know are warned of ("WLL (vertical) [t]");
//   (d) a title that states no unit reads only where each of its words is a name the reader knows,
//       a word it reads around names, or a letter naming a dimension ("Pin diameter A"); a title
//       that names no column is read by its place, and warned of;
//   (e) "in" is the inch where a unit stands: the first or last word of the title, run on after
//       a name, alone in brackets; before another word it is a word ("weight in air [kg]").
//
//   const TitleReading r = read_title(2, "WLL (kN)");  // r.refused: "is in kN (a force); ..."
//   names_any_column("Pin Dia (mm)");                  // true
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

// "kind, description, WLL [t], ...": the header a catalogue file starts with.
std::string header_text();

// Whether the text names any column.
bool names_any_column(std::string_view text);

// Whether the cell holds units and nothing else ("t", "[kg]", "mm"), as a row of units below the
// titles does.
bool holds_only_units(std::string_view cell);

// What the title of column `index` says, by the rule above. `refused`: why the column can not be
// read as its title says, after "column 3, 'WLL (kN)', " ("is in kN (a force); the catalogue's WLL
// is in t"); none when it can. `names_column`: whether the title names its column; one that does
// not is read by its place. `unknown`: the words the reader does not know, as written, in a title
// that names its column and states its unit: what the file warns of.
struct TitleReading {
  std::optional<std::string> refused;
  bool names_column = false;
  std::vector<std::string> unknown;
};
TitleReading read_title(size_t index, std::string_view title);

// What a cell of a row of units below the titles says of column `index`: the column's unit, with
// at most words such as "per" or "approx" beside it, or nothing. Why it is refused, as read_title
// gives it, or none.
std::optional<std::string> read_unit_cell(size_t index, std::string_view cell);

// Whether a code point is white space of any kind (the no-break space and the zero-width
// characters a copied text may hold included).
bool is_white_space(uint32_t cp);

// The text without white space of any kind around it.
std::string_view strip_white_space(std::string_view text);

}  // namespace velm_rigging::internal
