// The layout of a shackle catalogue file: where its header stands, what its titles name and in
// which units, and which rows hold kinds.
#include "velm_rigging/nodes/internal/shackle_catalogue_layout.h"

#include <algorithm>
#include <cctype>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm_rigging/nodes/internal/shackle_catalogue_titles.h"

namespace velm_rigging::internal {

namespace {

constexpr size_t kWLL = kWLLColumn;
constexpr size_t kMBL = kMBLColumn;
// A row that names at least this many columns reads as a header.
constexpr size_t kTitlesOfAHeader = 2;

// A row of data: its WLL or its MBL is a number.
std::optional<size_t> data_column(const std::vector<std::string>& row) {
  for (const size_t column : {kWLL, kMBL})
    if (column < row.size() && is_decimal(strip_white_space(row[column]))) return column;
  return std::nullopt;
}

// A row of units below the titles, as a spreadsheet may give them (",,t,t,kg,mm,mm,mm,mm,,"):
// at least two cells of the columns that have a unit hold a unit and nothing else, and none of
// those columns holds a number. What the others hold stands where a unit stands, and is checked
// as a unit ("units,,#,#,kg,mm,...").
bool holds_units(const std::vector<std::string>& row) {
  size_t units = 0;
  for (size_t c = 0; c < row.size() && c < kColumnCount; ++c) {
    const std::string_view cell = strip_white_space(row[c]);
    if (!catalogue_column(c).unit || cell.empty()) continue;
    if (is_decimal(cell)) return false;
    if (holds_only_units(cell)) ++units;
  }
  return units >= 2;
}

// "'Shackle catalogue', 'rev 3'": the cells of a row that are not blank, the first four of them.
std::string cells_text(const std::vector<std::string>& row) {
  std::string out;
  size_t shown = 0;
  for (const std::string& cell : row) {
    if (strip_white_space(cell).empty()) continue;
    if (shown == 4) return out + ", ...";
    out += (shown++ ? ", " : "") + velm::repr_str(cell);
  }
  return out;
}

// Reads the file's rows, refusing with the file and the row named.
class LayoutReader {
 public:
  LayoutReader(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& rows)
      : file_("Shackle data file " + velm::repr_str(path.string())), rows_(rows) {}

  CatalogueLayout read() const {
    CatalogueLayout out;
    const auto first = next_row(0);
    if (!first) return out;
    std::optional<size_t> header;
    for (auto i = first; i && !header; i = next_row(*i + 1))
      if (holds_titles(rows_[*i])) header = i;
    if (header != first) refuse_above_header(*first, header);
    check_titles(*header, out.notes);
    out.header = header;
    for (auto i = next_row(*header + 1); i; i = next_row(*i + 1)) {
      const std::vector<std::string>& row = rows_[*i];
      if (row.size() == 1) refuse(*i, kOneField);
      // Units below the titles are titles too: the values stand under them.
      if (holds_units(row)) {
        check_units(*i);
        continue;
      }
      if (holds_titles(row))
        refuse(*i, "a second header (" + cells_text(row) +
                       "); a catalogue has one header row, its first that is not blank (row " +
                       std::to_string(*header + 1) + "), and one row per kind below it");
      if (strip_white_space(row.front()).empty())
        refuse(*i, "values without a kind: its column 1 is empty");
      out.kind_rows.push_back(*i);
    }
    return out;
  }

 private:
  static constexpr const char* kOneField =
      "one field only; the fields of a row are separated by commas";

  // The first row from `from` on that is not blank.
  std::optional<size_t> next_row(size_t from) const {
    for (size_t i = from; i < rows_.size(); ++i)
      if (!is_blank_row(rows_[i])) return i;
    return std::nullopt;
  }

  [[noreturn]] void refuse(size_t index, const std::string& why) const {
    throw velm::ValueError(file_ + ", row " + std::to_string(index + 1) + ": " + why);
  }

  // The first row that is not blank is not the header: a row of data, a row of one field (another
  // separator), or other text such as a title.
  [[noreturn]] void refuse_above_header(size_t first, std::optional<size_t> header) const {
    const std::vector<std::string>& row = rows_[first];
    if (const auto column = data_column(row))
      refuse(first,
             "a row of data, not a header: its " + std::string(catalogue_column(*column).key) +
                 ", " + std::string(strip_white_space(row[*column])) +
                 ", is a number; the first row of a catalogue names its columns: " + header_text());
    if (!header) {
      if (row.size() == 1) refuse(first, kOneField);
      refuse(first, cells_text(row) +
                        " names no columns; the first row of a catalogue that is not blank is its "
                        "header, which names them: " +
                        header_text());
    }
    refuse(first, cells_text(row) + " stands above the header (row " + std::to_string(*header + 1) +
                      "); the first row of a catalogue that is not blank is its header: delete "
                      "the row, or make it blank");
  }

  // Refuses a cell of a row of units that gives another unit than its column's, or what is no
  // unit, naming the column, the cell and the unit.
  void check_units(size_t index) const {
    for (size_t c = 0; c < rows_[index].size() && c < kColumnCount; ++c)
      if (const std::optional<std::string> why = read_unit_cell(c, rows_[index][c]))
        refuse(index, "column " + std::to_string(c + 1) + ", " + velm::repr_str(rows_[index][c]) +
                          ", " + *why);
  }

  // Refuses a title that the catalogue can not read as its column (internal/
  // shackle_catalogue_titles.h); warns of titles that name no column, whose columns are read by
  // their places, and of the words of the others that the reader does not know.
  void check_titles(size_t index, std::vector<std::string>& notes) const {
    const std::vector<std::string>& header = rows_[index];
    std::string unknown;  // the titles that name no column, each with what its column is read as
    int unknown_count = 0;
    std::string words;  // the words that name nothing known, each with its title
    int word_count = 0;
    for (size_t c = 0; c < header.size() && c < kColumnCount; ++c) {
      const CatalogueColumn& column = catalogue_column(c);
      const std::string& title = header[c];
      const std::string which = "column " + std::to_string(c + 1) + ", " + velm::repr_str(title);
      const TitleReading reading = read_title(c, title);
      if (reading.refused) refuse(index, which + ", " + *reading.refused);
      for (const std::string& word : reading.unknown) {
        words += (words.empty() ? "" : ", ") + velm::repr_str(word) + " (" + which +
                 ", read as the " + column_text(column) + ")";
        ++word_count;
      }
      if (reading.names_column) continue;
      unknown += (unknown.empty() ? "" : ", ") + velm::repr_str(title) + " (column " +
                 std::to_string(c + 1) + ", read as the " + column_text(column) + ")";
      ++unknown_count;
    }
    if (unknown_count)
      notes.push_back(file_ + ": " +
                      (unknown_count == 1 ? "a title that names nothing known: "
                                          : "titles that name nothing known: ") +
                      unknown + "; the columns stand by position");
    if (word_count)
      notes.push_back(file_ + ": " +
                      (word_count == 1 ? "a word of a title that names nothing known: "
                                       : "words of titles that name nothing known: ") +
                      words);
  }

  const std::string file_;
  const std::vector<std::vector<std::string>>& rows_;
};

}  // namespace

bool is_blank_row(const std::vector<std::string>& row) {
  return std::all_of(row.begin(), row.end(),
                     [](const std::string& cell) { return strip_white_space(cell).empty(); });
}

bool holds_titles(const std::vector<std::string>& row) {
  if (data_column(row)) return false;
  const size_t cells = std::min(row.size(), kColumnCount);
  const auto naming = std::count_if(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(cells),
                                    [](const std::string& cell) { return names_any_column(cell); });
  return static_cast<size_t>(naming) >= kTitlesOfAHeader;
}

CatalogueLayout read_layout(const std::filesystem::path& path,
                            const std::vector<std::vector<std::string>>& rows) {
  return LayoutReader(path, rows).read();
}

std::string row_of(int row, const std::string& file) {
  return "row " + std::to_string(row) + " of " + velm::repr_str(file);
}

bool is_decimal(std::string_view s) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

}  // namespace velm_rigging::internal
