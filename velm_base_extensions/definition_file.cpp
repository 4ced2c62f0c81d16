#include "velm_base_extensions/definition_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/core/utf8.h"

namespace velm_base_extensions {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kSettingsBlock = "settings";

std::string_view trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Steps over digits from s[i]; returns how many there were.
size_t skip_digits(std::string_view s, size_t& i) {
  const size_t from = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  return i - from;
}

// A decimal integer within int64 ("-12", "+7", "007"), or none.
std::optional<int64_t> read_int(std::string_view s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (skip_digits(s, i) == 0 || i != s.size()) return std::nullopt;
  if (s[0] == '+') s.remove_prefix(1);
  int64_t out = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), out);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return out;
}

// Reads a saturated decimal exponent ("+12", "-99999999999999999999").
long long read_exponent(std::string_view s) {
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  constexpr long long kHuge = 1'000'000'000'000'000'000LL;
  long long e = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), e);
  if (res.ec != std::errc() || e > kHuge) e = kHuge;
  return negative ? -e : e;
}

// A finite real written as a decimal literal ("1.5", "-.5", "5.", "2e-3"), or none.
std::optional<double> read_real(std::string_view s) {
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  size_t i = 0;
  const size_t int_digits = skip_digits(s, i);
  size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    frac_digits = skip_digits(s, i);
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const size_t mantissa_end = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (skip_digits(s, i) == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;

  double d = 0.0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), d);
  if (res.ec == std::errc::result_out_of_range) {
    // The value rounds to infinity (not a finite real) or to zero (a real, as Python reads it).
    // The decimal exponent of the first significant digit tells which: the digits before the
    // point, or minus the zeros after it, plus the written exponent.
    const std::string_view digits = s.substr(0, mantissa_end);
    const size_t first = digits.find_first_not_of("0.");
    const size_t point = std::min(digits.find('.'), digits.size());
    const long long magnitude = first < point ? static_cast<long long>(point - first)
                                              : -static_cast<long long>(first - point);
    const long long exponent =
        mantissa_end < s.size() ? read_exponent(s.substr(mantissa_end + 1)) : 0;
    if (magnitude + exponent > 0) return std::nullopt;
    d = 0.0;
  } else if (res.ec != std::errc() || !std::isfinite(d)) {
    return std::nullopt;
  }
  return negative ? -d : d;
}

[[noreturn]] void fail_at(const std::string& resource, int line, const std::string& message) {
  throw velm::ValueError(resource + " line " + std::to_string(line) + ": " + message);
}

// "A, B, C"
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The line of the first byte that is not UTF-8, or 0 when the text is UTF-8.
int first_bad_utf8_line(std::string_view text) {
  if (velm::is_valid_utf8(text)) return 0;
  int line = 1;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\n') ++line;
    bool valid = true;
    velm::decode_utf8(text, i, valid);
    if (!valid) return line;
  }
  return line;
}

// A row's cells: unquoted ones trimmed, empty ones at the end dropped.
std::vector<velm::CsvCell> tidy_cells(std::vector<velm::CsvCell>& cells) {
  std::vector<velm::CsvCell> out;
  out.reserve(cells.size());
  for (velm::CsvCell& cell : cells) {
    if (!cell.quoted) {
      const std::string_view t = trimmed(cell.text);
      if (t.size() != cell.text.size()) cell.text = std::string(t);
    }
    out.push_back(std::move(cell));
  }
  while (!out.empty() && !out.back().quoted && out.back().text.empty()) out.pop_back();
  return out;
}

// Reads the file row by row into a DefinitionFile.
class Reader {
 public:
  Reader(const std::string& resource, const DefinitionDeclarations& decl)
      : resource_(resource), decl_(decl) {
    // Every entry is made here, so that the pointers into them stay valid while the file is read.
    for (const std::string& name : decl.data_table_names) {
      file_.tables.set(name, std::nullopt);
      file_.table_lines.set(name, {});
    }
    for (const auto& [name, kind] : decl.su_property_tables) file_.property_rows.set(name, {});
  }

  void row(int line, std::vector<velm::CsvCell> cells) {
    const std::string& first = cells.front().text;
    if (first.size() >= 2 && first.front() == '[' && first.back() == ']') {
      open_block(line, first.substr(1, first.size() - 2), cells);
      return;
    }
    if (block_ == Block::None)
      fail_at(resource_, line, "row outside a block; open a block with a row [Name]");
    if (block_ == Block::Settings) {
      setting(line, cells);
      return;
    }
    if (!header_.empty()) cells = in_column_order(line, std::move(cells));
    if (block_ == Block::Plain) {
      velm::ValueList values;
      values.reserve(cells.size());
      for (const velm::CsvCell& cell : cells) values.push_back(cell_value(cell));
      plain_->push_back(std::move(values));
      plain_lines_->push_back(line);
    } else {
      property(line, cells);
    }
  }

  DefinitionFile finish() {
    for (const auto& [key, help] : decl_.expected_settings)
      if (!file_.settings.contains(key))
        throw velm::ValueError(resource_ + ": setting " + key + " is required (" + help + ")");
    return std::move(file_);
  }

 private:
  enum class Block { None, Settings, Plain, Property };

  void open_block(int line, const std::string& name, const std::vector<velm::CsvCell>& cells) {
    std::vector<PropertyRow>* rows = nullptr;
    std::vector<std::string> columns;  // the table's, in the order the class reads them
    if (name == kSettingsBlock) {
      block_ = Block::Settings;
    } else if (std::optional<DataTable>* table = file_.tables.find(name)) {
      block_ = Block::Plain;
      if (!seen_.count(name)) *table = DataTable{};
      plain_ = &**table;
      plain_lines_ = file_.table_lines.find(name);
      if (decl_.data_table_columns)
        if (const std::vector<std::string>* declared = decl_.data_table_columns->find(name))
          columns = *declared;
    } else if ((rows = file_.property_rows.find(name))) {
      block_ = Block::Property;
      property_rows_ = rows;
      property_table_ = name;
      property_kind_ = decl_.su_property_tables.at(name);
      for (const SEPCell& cell : property_cells(property_kind_)) columns.push_back(cell.field);
    } else {
      std::vector<std::string> tables = decl_.data_table_names;
      for (const auto& [table, kind] : decl_.su_property_tables) tables.push_back(table);
      fail_at(resource_, line,
              "unknown table [" + name + "] for " + decl_.class_name + "; its tables are " +
                  joined(tables));
    }
    if (!seen_.insert(name).second) fail_at(resource_, line, "block [" + name + "] given twice");
    read_header(line, name, columns, cells);
  }

  // The header's column titles, when it has any and the table's columns are known: where each of
  // the table's columns stands in the rows that follow.
  void read_header(int line, const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<velm::CsvCell>& cells) {
    header_.clear();
    table_ = table;
    if (columns.empty() || cells.size() < 2) return;
    const std::string known = "; its columns are " + joined(columns);
    std::vector<std::string> titles;
    for (size_t i = 1; i < cells.size(); ++i) titles.push_back(cells[i].text);
    for (size_t i = 0; i < titles.size(); ++i) {
      if (std::find(columns.begin(), columns.end(), titles[i]) == columns.end())
        fail_at(resource_, line,
                "table " + table + " has no column " + velm::repr_str(titles[i]) + known);
      if (std::find(titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(i), titles[i]) !=
          titles.begin() + static_cast<std::ptrdiff_t>(i))
        fail_at(resource_, line,
                "table " + table + ": column " + titles[i] + " given twice in the header");
    }
    bool in_order = true;
    for (const std::string& column : columns) {
      const auto at = std::find(titles.begin(), titles.end(), column);
      if (at == titles.end())
        fail_at(resource_, line,
                "table " + table + ": the header lacks the column " + column + known);
      in_order = in_order && static_cast<size_t>(at - titles.begin()) == header_.size();
      header_.push_back(static_cast<size_t>(at - titles.begin()));
    }
    // Columns in the class's order: the rows are read as they stand, also a short one, which the
    // class refuses in its own words.
    if (in_order) header_.clear();
  }

  // A row of a table whose header named its columns in another order, its cells put in the table's
  // order; cells after the named ones follow as they stand. A row too short to be put in order is
  // refused.
  std::vector<velm::CsvCell> in_column_order(int line, std::vector<velm::CsvCell> cells) {
    const size_t named = header_.size();
    if (cells.size() < named)
      fail_at(resource_, line,
              "table " + table_ + ": the row has " + std::to_string(cells.size()) +
                  (cells.size() == 1 ? " cell" : " cells") + " for the " + std::to_string(named) +
                  " columns of its header");
    std::vector<velm::CsvCell> out;
    out.reserve(cells.size());
    for (const size_t at : header_) out.push_back(std::move(cells[at]));
    for (size_t i = named; i < cells.size(); ++i) out.push_back(std::move(cells[i]));
    return out;
  }

  void setting(int line, const std::vector<velm::CsvCell>& cells) {
    const std::string& key = cells.front().text;
    if (!decl_.expected_settings.contains(key) && !decl_.optional_settings.contains(key)) {
      std::vector<std::string> keys = decl_.expected_settings.keys();
      for (const std::string& k : decl_.optional_settings.keys()) keys.push_back(k);
      fail_at(resource_, line,
              "unknown setting " + key + " for " + decl_.class_name + "; its settings are " +
                  joined(keys));
    }
    if (file_.settings.contains(key)) fail_at(resource_, line, "setting " + key + " given twice");
    velm::ValueList values;
    for (size_t i = 1; i < cells.size(); ++i) values.push_back(cell_value(cells[i]));
    const bool three_numbers = values.size() == 3 && values[0].is_number() &&
                               values[1].is_number() && values[2].is_number();
    file_.setting_lines.set(key, line);
    if (values.size() == 1)
      file_.settings.set(key, std::move(values.front()));
    else if (three_numbers)
      file_.settings.set(key, velm::Value::tuple(std::move(values)));
    else
      fail_at(resource_, line, "setting " + key + " needs one value or three numbers");
  }

  void property(int line, const std::vector<velm::CsvCell>& cells) {
    const std::vector<SEPCell>& layout = property_cells(property_kind_);
    const auto refuse = [&] {
      fail_at(resource_, line,
              "table " + property_table_ + " needs the cells " + property_layout(property_kind_));
    };
    if (cells.size() != layout.size()) refuse();
    std::shared_ptr<SEPSimple> entry = make_property_entry(property_kind_);
    for (size_t i = 0; i < layout.size(); ++i) {
      velm::Value v = cell_value(cells[i]);
      // The cell that is not what its column holds is named, with what it holds ("nan", "1,800").
      if (layout[i].text ? !v.is_str() || v.as_str().empty() : !v.is_number())
        fail_at(resource_, line,
                "table " + property_table_ + ", " + layout[i].field + ": expecting " +
                    (layout[i].text ? "a text that is not empty" : "a number") + ", got " +
                    velm::repr(v) + "; the table needs the cells " +
                    property_layout(property_kind_));
      entry->set_field(layout[i].field, v);
    }
    try {
      entry->check_values();
    } catch (const velm::ValueError& e) {
      fail_at(resource_, line, e.message());
    }
    property_rows_->push_back({line, std::move(entry)});
  }

  const std::string& resource_;
  const DefinitionDeclarations& decl_;
  DefinitionFile file_;
  std::unordered_set<std::string> seen_;  // blocks opened so far
  Block block_ = Block::None;
  std::string table_;  // the open table
  // Per column of the open table, where its header put it; none when the rows are read as they
  // stand.
  std::vector<size_t> header_;
  DataTable* plain_ = nullptr;
  std::vector<int>* plain_lines_ = nullptr;
  std::vector<PropertyRow>* property_rows_ = nullptr;
  std::string property_table_;
  SEPKind property_kind_ = SEPKind::Frame;
};

}  // namespace

velm::Value cell_value(const velm::CsvCell& cell) {
  if (cell.quoted) return velm::Value(cell.text);
  const std::string_view t = trimmed(cell.text);
  if (const auto i = read_int(t)) return velm::Value(*i);
  if (const auto d = read_real(t)) return velm::Value(*d);
  return velm::Value(t);
}

DefinitionFile read_definition_file(std::string_view text, const std::string& resource,
                                    const DefinitionDeclarations& declarations) {
  if (const int line = first_bad_utf8_line(text))
    fail_at(resource, line, "the text is not valid UTF-8");
  // A byte-order mark, as spreadsheet programs write it, is no part of the first cell.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  std::vector<velm::CsvRow> rows;
  try {
    rows = velm::read_csv_cells(text);
  } catch (const velm::ValueError& e) {
    throw velm::ValueError(resource + " " + e.message());
  }

  Reader reader(resource, declarations);
  for (velm::CsvRow& row : rows) {
    std::vector<velm::CsvCell> cells = tidy_cells(row.cells);
    if (cells.empty() || cells.front().text.starts_with('#')) continue;
    reader.row(row.line, std::move(cells));
  }
  return reader.finish();
}

}  // namespace velm_base_extensions
