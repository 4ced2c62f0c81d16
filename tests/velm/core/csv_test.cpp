// Tests for velm/core/csv: rows and fields as RFC 4180 gives them, and the format errors.

#include "velm/core/csv.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velm {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each case pairs an input with the rows read_csv should return: "\n\na\n" gives two rows with no
// fields and then {"a"}, so a blank line is an empty row while the final newline adds none; a lone
// "\r" also ends a row, and spaces around fields stay.
TEST(ReadCsv, RowsAndFields) {
  struct Case {
    const char* text;
    Rows rows;
  };
  // Expected rows as Python's csv reader gives them.
  const Case cases[] = {
      {"", {}},
      {"a,b\n", {{"a", "b"}}},
      {"a,\"b,c\"\r\n\"x\"\"y\",\n", {{"a", "b,c"}, {"x\"y", ""}}},
      {"\n\na\n", {{}, {}, {"a"}}},
      {"a\rb\r\n", {{"a"}, {"b"}}},
      {"\"multi\r\nline\",2", {{"multi\r\nline", "2"}}},
      {" a , b ", {{" a ", " b "}}},
      {"a\"b,\"\"", {{"a\"b", ""}}},
      {",", {{"", ""}}},
      {"\"\"", {{""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_csv(c.text), c.rows);
  }
}

TEST(ReadCsv, FormatErrorsNameTheLine) {
  EXPECT_VELM_ERROR(read_csv("a,b\nc,\"d\ne\n"), "ValueError",
                    "line 2: the quoted field is not closed before the end of the text");
  EXPECT_VELM_ERROR(read_csv("a\n\n\"b\" ,c"), "ValueError",
                    "line 3: text after the closing quote of a field");
}

TEST(ReadCsvCells, LinesQuotingAndBlanksAroundQuotes) {
  struct Case {
    const char* text;
    std::vector<CsvRow> rows;
  };
  const Case cases[] = {
      {"a,\"b\"\r\n\"multi\nline\",c\n\nd",
       {{1, {{"a", false}, {"b", true}}},
        {2, {{"multi\nline", true}, {"c", false}}},
        {4, {}},
        {5, {{"d", false}}}}},
      {" \"b, c\" ,\t\"\"\t, x \"y\"", {{1, {{"b, c", true}, {"", true}, {" x \"y\"", false}}}}},
      {",\r\r\n\"x\"", {{1, {{"", false}, {"", false}}}, {2, {}}, {3, {{"x", true}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_csv_cells(c.text), c.rows);
  }
  EXPECT_VELM_ERROR(read_csv_cells("a\n\n\"b\nc"), "ValueError",
                    "line 3: the quoted field is not closed before the end of the text");
  // A blank after the closing quote would be dropped, but other text is refused.
  EXPECT_VELM_ERROR(read_csv_cells("\"a\" b"), "ValueError",
                    "line 1: text after the closing quote of a field");
}

}  // namespace
}  // namespace velm
