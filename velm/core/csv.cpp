#include "velm/core/csv.h"

#include "velm/core/errors.h"

namespace velm {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The one reader behind read_csv and read_csv_cells; `blanks_around_quotes` lets blanks stand
// before an opening and after a closing quote (read_csv_cells).
std::vector<CsvRow> parse_csv(std::string_view text, bool blanks_around_quotes) {
  std::vector<CsvRow> rows;
  CsvRow row;
  CsvCell field;
  bool in_row = false;  // something of the current row has been read
  int line = 1;
  size_t i = 0;
  const size_t n = text.size();

  const auto end_field = [&] {
    row.cells.push_back(std::move(field));
    field = CsvCell{};
  };
  const auto end_row = [&] {
    if (in_row) end_field();
    rows.push_back(std::move(row));
    row = CsvRow{};
    row.line = line + 1;  // the line end at text[i] is stepped over next
    in_row = false;
  };
  // Steps over a line end at text[i] (CR LF, LF or CR).
  const auto skip_line_end = [&] {
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    ++i;
    ++line;
  };
  // Where a quoted field starts at text[i], or n when none does.
  const auto opening_quote = [&]() -> size_t {
    if (!field.text.empty()) return n;
    size_t j = i;
    if (blanks_around_quotes)
      while (j < n && is_blank(text[j])) ++j;
    return j < n && text[j] == '"' ? j : n;
  };

  while (i < n) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      end_row();
      skip_line_end();
    } else if (c == ',') {
      end_field();
      in_row = true;
      ++i;
    } else if (const size_t quote = opening_quote(); quote < n) {
      // A quoted field: up to the quote that is not doubled.
      const int first_line = line;
      in_row = true;
      field.quoted = true;
      i = quote + 1;
      for (;;) {
        if (i >= n)
          throw ValueError("line " + std::to_string(first_line) +
                           ": the quoted field is not closed before the end of the text");
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            field.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (text[i] == '\r' || text[i] == '\n') {
          const size_t from = i;
          skip_line_end();
          field.text.append(text.substr(from, i - from));
          continue;
        }
        field.text += text[i++];
      }
      if (blanks_around_quotes)
        while (i < n && is_blank(text[i])) ++i;
      if (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
        throw ValueError("line " + std::to_string(line) +
                         ": text after the closing quote of a field");
    } else {
      field.text += c;
      in_row = true;
      ++i;
    }
  }
  if (in_row) end_row();
  return rows;
}

}  // namespace

std::vector<std::vector<std::string>> read_csv(std::string_view text) {
  std::vector<std::vector<std::string>> out;
  for (CsvRow& row : parse_csv(text, false)) {
    std::vector<std::string>& fields = out.emplace_back();
    fields.reserve(row.cells.size());
    for (CsvCell& cell : row.cells) fields.push_back(std::move(cell.text));
  }
  return out;
}

std::vector<CsvRow> read_csv_cells(std::string_view text) {
  return parse_csv(text, true);
}

}  // namespace velm
