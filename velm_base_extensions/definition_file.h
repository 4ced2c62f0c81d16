// Definition files of super elements: the reader that turns the text of one file into its tables,
// settings and property rows, checking everything that can be checked without a scene.
//
// A definition file is CSV (UTF-8). A row whose first cell is "[Name]" opens the block Name (its
// further cells are column titles); "[settings]" holds the settings, every other block is a table
// the class declares. Rows that are empty or whose first cell starts with "#" are skipped.
//
//   [settings]
//   boom_hinge_x, 1.5
//   cog, 0, 0, 2.5
//   [BoomPoints], name, x, y, z
//   main, 30, 0, 2
//
// Unquoted cells are trimmed; one that reads whole as a decimal integer within int64 is an int, as
// a finite decimal real (Python's literal without "_") a real, anything else text. Quoted cells are
// texts: 30 -> 30, 30.0 -> 30.0, "30" -> '30'. Empty cells at the end of a row are dropped.
//
//   DefinitionFile def = read_definition_file(text, "res: a.crane.csv", declarations);
//   def.tables.at("BoomPoints")   // rows, or none when the file has no such table
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velm/core/csv.h"
#include "velm/core/ordered_map.h"
#include "velm/core/value.h"
#include "velm_base_extensions/super_elements_properties.h"

namespace velm_base_extensions {

// What a class of super elements declares about its files (see SuperElementFrameBased).
struct DefinitionDeclarations {
  const std::string& class_name;
  const std::vector<std::string>& data_table_names;        // plain tables
  const velm::OrderedMap<SEPKind>& su_property_tables;     // property table -> kind
  const velm::OrderedMap<std::string>& expected_settings;  // key -> help text
  const velm::OrderedMap<std::string>& optional_settings;
  // Plain table -> its columns in the order the class reads them; a table without an entry is
  // read by position whatever its header says.
  const velm::OrderedMap<std::vector<std::string>>* data_table_columns = nullptr;
};

// A property row, its entry made (without a node) and the line it starts on.
struct PropertyRow {
  int line = 0;
  std::shared_ptr<SEPSimple> entry;
};

using DataTable = std::vector<velm::ValueList>;

struct DefinitionFile {
  // Every plain table of the class: its rows as they stand (in the class's column order where
  // the header named the columns), or none when the file lacks it.
  velm::OrderedMap<std::optional<DataTable>> tables;
  // The line each row of `tables` starts on, table by table (none for a table the file lacks).
  velm::OrderedMap<std::vector<int>> table_lines;
  // The settings the file gives, in file order: a number, a text or a tuple of three numbers.
  velm::OrderedMap<velm::Value> settings;
  // The line of each setting.
  velm::OrderedMap<int> setting_lines;
  // Every property table of the class: its rows (none when the file lacks it).
  velm::OrderedMap<std::vector<PropertyRow>> property_rows;
};

// Reads and checks a whole file; `resource` names it in messages. ValueError "R line n: ..." for a
// format error, an unknown or repeated block or setting, a setting that is not one value or three
// numbers, a header that names a column its table does not have, or lacks one, or names one twice,
// a row of such a table with fewer cells than its header names, a property row of the wrong layout
// or with values the host refuses (a visual's resource name, a round bar's radius or axis), and
// "R: setting k is required (help)" for a missing expected setting. ValueError "R line n: the text
// is not valid UTF-8" for bytes that are not.
//
// A table whose header row names columns ("[Weights],name,x,y,z,mass") is read by those names:
// each row's cells are put in the order the class reads them (a property table's layout, a plain
// table's declared columns), cells after the named ones following as they stand. A header without
// titles is read by position, and so is a plain table whose class declares no columns; the titles
// of [settings] are not read.
DefinitionFile read_definition_file(std::string_view text, const std::string& resource,
                                    const DefinitionDeclarations& declarations);

// The value of a cell: a quoted cell is its text; an unquoted one (trimmed) an int, a real or a
// text as described above.
velm::Value cell_value(const velm::CsvCell& cell);

}  // namespace velm_base_extensions
