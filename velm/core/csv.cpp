#include "velm/core/csv.h"

#include "velm/core/errors.h"

namespace velm {

std::vector<std::vector<std::string>> read_csv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool in_row = false;  // something of the current row has been read
  int line = 1;
  size_t i = 0;
  const size_t n = text.size();

  const auto end_field = [&] {
    row.push_back(std::move(field));
    field.clear();
  };
  const auto end_row = [&] {
    if (in_row) end_field();
    rows.push_back(std::move(row));
    row.clear();
    in_row = false;
  };
  // Steps over a line end at text[i] (CR LF, LF or CR).
  const auto skip_line_end = [&] {
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    ++i;
    ++line;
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
    } else if (c == '"' && field.empty()) {
      // A quoted field: up to the quote that is not doubled.
      const int first_line = line;
      in_row = true;
      ++i;
      for (;;) {
        if (i >= n)
          throw ValueError("line " + std::to_string(first_line) +
                           ": the quoted field is not closed before the end of the text");
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (text[i] == '\r' || text[i] == '\n') {
          const size_t from = i;
          skip_line_end();
          field.append(text.substr(from, i - from));
          continue;
        }
        field += text[i++];
      }
      if (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
        throw ValueError("line " + std::to_string(line) +
                         ": text after the closing quote of a field");
    } else {
      field += c;
      in_row = true;
      ++i;
    }
  }
  if (in_row) end_row();
  return rows;
}

}  // namespace velm
