// The elements of a PDF report: headings, texts, lists, page breaks and tables, and the markup that
// headings and texts hold.
//
// Elements are plain values, checked when they are made, so that a report can be inspected and
// compared element by element before anything is rendered:
//
//   pdf.add(Heading("Equipment list", 2));
//   pdf.add(Text("Total mass: " + escape(name) + " 12.3t<br>"));
//   pdf.add(Table({{"Item", "Load [t]"}, {"S1", 12.06}, {"S2", StyledText("n/a", "comment")}},
//                 {0.2, 0.1}, "{:.1f}"));
//
// Markup: a Heading or a Text is inline markup. Only <br>, <br/>, <p>, </p>, <b>, </b>, <i>, </i>
// and the entities &amp; &lt; &gt; &quot; &#39; mean anything; every other "<" or "&" shows as
// typed, and a run of white space shows as one blank. Data glued into markup (names, labels,
// messages) goes through escape(). List items and table cells are plain text: they show exactly as
// given, line feeds included.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "velm/core/num.h"

namespace velm_reporting {

// A heading of order 1 (a chapter), 2 (a section) or 3 (a subsection); none renders as 1.
class Heading {
 public:
  explicit Heading(std::string text, std::optional<int> order = std::nullopt);
  const std::string& text() const { return text_; }
  const std::optional<int>& order() const { return order_; }
  bool operator==(const Heading&) const = default;

 private:
  std::string text_;
  std::optional<int> order_;
};

// A paragraph of inline markup.
class Text {
 public:
  explicit Text(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  bool operator==(const Text&) const = default;

 private:
  std::string text_;
};

// A list of plain-text items, with bullets or numbered.
class List {
 public:
  explicit List(std::vector<std::string> items, bool numbered = false)
      : items_(std::move(items)), numbered_(numbered) {}
  const std::vector<std::string>& items() const { return items_; }
  bool numbered() const { return numbered_; }
  bool operator==(const List&) const = default;

 private:
  std::vector<std::string> items_;
  bool numbered_;
};

// Without a tolerance: a new page, unless the page is still empty. With tolerance f (0 to 1): a new
// page only when more than the fraction f of the page's height is used.
class PageBreak {
 public:
  explicit PageBreak(std::optional<double> tolerance = std::nullopt);
  const std::optional<double>& tolerance() const { return tolerance_; }
  bool operator==(const PageBreak&) const = default;

 private:
  std::optional<double> tolerance_;
};

// The styles a table cell can take.
inline constexpr const char* kCellStyles[] = {"comment", "good", "error", "attention"};

// A cell text in one of the styles "comment" (grey italic), "good" (green), "error" (red) or
// "attention" (orange).
class StyledText {
 public:
  StyledText(std::string text, std::string style);
  const std::string& text() const { return text_; }
  const std::string& style() const { return style_; }
  bool operator==(const StyledText&) const = default;

 private:
  std::string text_;
  std::string style_;
};

// A plain text, a number (shown through the table's float_formatter) or a styled text.
using Cell = std::variant<std::string, velm::Num, StyledText>;
using Row = std::vector<Cell>;

// A table. Its first row is the header row (bold on grey, repeated on every page the table spans)
// unless no_header; v_header makes the first column bold. widths are relative column widths: when
// they add up to at most 1 they are fractions of the text width, otherwise they are scaled to the
// full width; none lets the columns share the full width. h_align is "L", "C" or "R". Short rows
// are padded with empty cells.
class Table {
 public:
  explicit Table(std::vector<Row> rows, std::vector<double> widths = {},
                 std::string float_formatter = "{:.3f}", bool no_header = false,
                 bool v_header = false, std::string h_align = "L");

  const std::vector<Row>& rows() const { return rows_; }
  size_t column_count() const { return columns_; }
  const std::vector<double>& widths() const { return widths_; }
  const std::string& float_formatter() const { return float_formatter_; }
  bool no_header() const { return no_header_; }
  bool v_header() const { return v_header_; }
  const std::string& h_align() const { return h_align_; }
  bool operator==(const Table&) const = default;

 private:
  std::vector<Row> rows_;
  size_t columns_ = 0;
  std::vector<double> widths_;
  std::string float_formatter_;
  bool no_header_;
  bool v_header_;
  std::string h_align_;
};

// A placeholder text, to be replaced by elements made later; one left at writing time renders as
// nothing.
class Placeholder {
 public:
  explicit Placeholder(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  bool operator==(const Placeholder&) const = default;

 private:
  std::string text_;
};

using Element = std::variant<Heading, Text, List, PageBreak, Table, Placeholder>;

// The text of a number cell: the number through the table's format. An integer that the format
// refuses as such (a precision in a general format) is shown as the real of the same value. A
// value that the format would show as a negative zero ("-0.00") is shown as zero ("0.00"): a sign
// without a value reads as a direction.
std::string format_cell_number(const velm::Num& number, const std::string& float_formatter);

// A debug text of an element, as a script would write it: "Heading('Results', order=2)".
std::string debug_text(const Element& element);
std::string debug_text(const Cell& cell);
std::ostream& operator<<(std::ostream& os, const Heading& e);
std::ostream& operator<<(std::ostream& os, const Text& e);
std::ostream& operator<<(std::ostream& os, const List& e);
std::ostream& operator<<(std::ostream& os, const PageBreak& e);
std::ostream& operator<<(std::ostream& os, const Table& e);
std::ostream& operator<<(std::ostream& os, const Placeholder& e);
std::ostream& operator<<(std::ostream& os, const StyledText& e);

// The text with &, < and > written as entities, so that it shows as typed inside markup.
std::string escape(std::string_view text);
// The plain text a reader sees of a markup text, for consoles: <br> and paragraphs become line
// feeds, bold and italic are dropped, entities are resolved, white-space runs become one blank;
// leading and trailing line feeds are left out.
std::string markup_to_plain(std::string_view markup);

}  // namespace velm_reporting
