// Tests for velm_reporting/elements.cpp, markup.cpp and report.cpp: the elements a report holds,
// their checks, the markup of headings and texts, and placeholders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/test_support.h"
#include "velm_reporting/markup.h"
#include "velm_reporting/report.h"

namespace velm_reporting {
namespace {

// Each case builds one element with a bad argument, and the constructor must throw ValueError with
// exactly the given message.
TEST(Elements, RefusedWhenMade) {
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* message;
  };
  // NaN fails every ordered comparison, so these cases check that a NaN tolerance or width is
  // refused rather than passed through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The widest row sets the column count, which is 3 here, although the second row holds one cell.
  const std::vector<Row> three_columns{{"a", "b", "c"}, {"x"}};
  const Case cases[] = {
      {"heading order 4", [] { Heading("H", 4); }, "Heading order must be 1, 2 or 3, got 4"},
      {"heading order 0", [] { Heading("H", 0); }, "Heading order must be 1, 2 or 3, got 0"},
      {"tolerance 1.5", [] { PageBreak(1.5); },
       "PageBreak tolerance must lie between 0 and 1, got 1.5"},
      {"tolerance below 0", [] { PageBreak(-0.25); },
       "PageBreak tolerance must lie between 0 and 1, got -0.25"},
      {"tolerance nan", [&] { PageBreak{nan}; },
       "PageBreak tolerance must lie between 0 and 1, got nan"},
      {"cell style", [] { StyledText("x", "bold"); },
       "Unknown cell style 'bold'; styles are comment, good, error, attention"},
      {"widths",
       [&] {
         // The row has four cells, so three widths are one too few.
         Table({{"a", "b", "c", "d"}}, {1, 2, 3});
       },
       "Table has 4 columns but 3 widths"},
      {"widths of padded rows",
       [&] {
         // The short second row is padded, so the widths are checked against 3 columns, not
         // against that row's 1.
         Table(three_columns, {1, 2});
       },
       "Table has 3 columns but 2 widths"},
      {"negative width",
       [&] {
         // The message prints the width as a real, so -1 appears as -1.0.
         Table(three_columns, {1, -1, 2});
       },
       "Table column widths must be positive, got -1.0"},
      {"nan width",
       [&] {
         Table(three_columns, {1, nan, 2});
       },
       "Table column widths must be positive, got nan"},
      {"alignment", [&] { Table(three_columns, {}, "{:.3f}", false, false, "X"); },
       "Unknown table alignment 'X'"},
      {"alignment lower case", [&] { Table(three_columns, {}, "{:.3f}", false, false, "c"); },
       "Unknown table alignment 'c'"},
      {"number format", [&] { Table(three_columns, {}, "{:.2q}"); },
       "Unknown format code 'q' for object of type 'float'"},
  };
  // Every case is checked even after one fails, because EXPECT does not stop the loop.
  for (const Case& c : cases) {
    // Puts the case name in any failure report, since several messages look alike.
    SCOPED_TRACE(c.name);
    EXPECT_VELM_ERROR(c.make(), "ValueError", c.message);
  }
}

TEST(Elements, TablePadsShortRowsAndKeepsItsOptions) {
  // The arguments are rows, widths {1, 5, 1}, float format, no_header, v_header and h_align "C".
  // The widths match the 3 columns of the widest row.
  const Table t({{"ID", "Item", "UC"}, {"01"}, {}, {"02", StyledText("ok", "good"), 0.5}},
                {1, 5, 1}, "{:.2f}", true, true, "C");
  // The column count comes from the widest row, which holds 3 cells.
  ASSERT_EQ(t.column_count(), 3u);
  const std::vector<Row> padded{
      {"ID", "Item", "UC"}, {"01", "", ""}, {"", "", ""}, {"02", StyledText("ok", "good"), 0.5}};
  // Rows with one cell and with none are filled with empty strings up to 3 cells. Cells that are
  // already present, including the styled one, stay as given.
  EXPECT_EQ(t.rows(), padded);
  // Widths print as reals, and every option given is shown by name after the rows.
  EXPECT_EQ(debug_text(t),
            "Table([['ID', 'Item', 'UC'], ['01', '', ''], ['', '', ''], ['02', ('ok', 'good'), "
            "0.5]], widths=[1.0, 5.0, 1.0], float_formatter='{:.2f}', no_header=True, "
            "v_header=True, h_align='C')");
  // Every style is known.
  for (const char* style : kCellStyles) EXPECT_EQ(StyledText("x", style).style(), style);
}

// Each case formats one number with a Python-style format string and compares the exact text.
TEST(Elements, NumberCellsGoThroughTheFormat) {
  struct Case {
    velm::Num number;
    const char* format;
    const char* text;
  };
  // 2.5 with {:.0f} gives 2 because the halfway case rounds to even. -0.005 gives -0.01 because
  // its binary value lies just beyond -0.005.
  const Case cases[] = {
      {-3.44, "{:.1f}", "-3.4"},
      {12.06, "{:.1f}", "12.1"},
      {0.04, "{:.3f}", "0.040"},
      {2.5, "{:.0f}", "2"},
      {7, "{:.2f}", "7.00"},
      {7, "{}", "7"},
      // A format that Python refuses for integers shows the integer as a real.
      {1234, "{:.3}", "1.23e+03"},
      // A value the format rounds to a negative zero is shown as zero, in the same format.
      {-0.0001, "{:.3f}", "0.000"},
      {-0.004, "{:>8.2f}", "    0.00"},
      {-0.0, "{}", "0.0"},
      {-0.0001, "{:.3e}", "-1.000e-04"},
      {-0.005, "{:.2f}", "-0.01"},
      {-std::numeric_limits<double>::infinity(), "{}", "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The number goes through format_cell_number, which applies the integer fallback and the
    // negative-zero rule listed in the cases.
    EXPECT_EQ(format_cell_number(c.number, c.format), c.text);
  }
}

// Options left at their default are omitted, as in Heading('H') or PageBreak(). Quoting follows
// Python repr: a text holding ' is shown in double quotes, and a newline is shown as \n.
TEST(Elements, DebugTexts) {
  EXPECT_EQ(debug_text(Heading("It's", 2)), "Heading(\"It's\", order=2)");
  EXPECT_EQ(debug_text(Heading("H")), "Heading('H')");
  EXPECT_EQ(debug_text(Text("a<br>b")), "Text('a<br>b')");
  EXPECT_EQ(debug_text(List({"a", "b\nc"}, true)), "List(['a', 'b\\nc'], numbered=True)");
  EXPECT_EQ(debug_text(PageBreak()), "PageBreak()");
  EXPECT_EQ(debug_text(PageBreak(0.5)), "PageBreak(tolerance=0.5)");
  // No widths were given, so none are printed; the float format is printed nonetheless.
  EXPECT_EQ(debug_text(Table({{"a", 1}})), "Table([['a', 1]], float_formatter='{:.3f}')");
  EXPECT_EQ(debug_text(Placeholder("P")), "Placeholder('P')");
}

TEST(Markup, EscapeKeepsDataAsTyped) {
  // Only <, > and & become entities; both quote characters stay as typed.
  EXPECT_EQ(escape("a < b && c > d \"'"), "a &lt; b &amp;&amp; c &gt; d \"'");
  // Escaped data reads back as the very text.
  const std::string data = "<img src='/etc/hostname'> & <script>&amp;";
  // Round trip: the literal &amp; in the data is escaped to &amp;amp;, and reading it back gives
  // &amp; again, not &.
  EXPECT_EQ(markup_to_plain(escape(data)), data);
}

TEST(Markup, PiecesOfAText) {
  using K = MarkupPiece::Kind;
  // Breaks carry no text and no styling.
  const MarkupPiece line{K::LineBreak, {}, false, false};
  const MarkupPiece paragraph{K::ParagraphBreak, {}, false, false};
  // Helper that builds a text run, plain unless bold or italic is asked for.
  const auto run = [](std::string text, bool bold = false, bool italic = false) {
    return MarkupPiece{K::Run, std::move(text), bold, italic};
  };
  struct Case {
    const char* markup;
    std::vector<MarkupPiece> pieces;
  };
  // Bold and italic nest, so text inside both tags has both flags set, as in the second case.
  const Case cases[] = {
      {"a<br>b<br/>c", {run("a"), line, run("b"), line, run("c")}},
      // A blank between two words goes with the run before it.
      {"a <b>bold <i>both</i></b> plain",
       {run("a "), run("bold ", true), run("both ", true, true), run("plain")}},
      // White-space runs are one blank; none at the start or the end of a line.
      {"  x \n\t  y  <br>\n            z  ", {run("x y"), line, run("z")}},
      // Only the known tags and entities mean anything.
      {"<img src='a'> &nbsp; &lt;b&gt; &quot;&#39;&amp;", {run("<img src='a'> &nbsp; <b> \"'&")}},
      {"<BR><b >", {run("<BR><b >")}},
      // Paragraphs: a break between two that hold something, empty ones leave nothing.
      {"<p>one</p><p></p>  <p>two</p>", {run("one"), paragraph, run("two")}},
      {"a<p>b", {run("a"), paragraph, run("b")}},
      {"<br><br>", {line, line}},
      // An unclosed tag ends with the text, a stray closing tag changes nothing.
      {"</b><b>x", {run("x", true)}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    const auto pieces = parse_markup(c.markup);
    // ASSERT stops the test at a count mismatch, so the indexing below never reads past either
    // list.
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      // Each field is compared separately, and the streamed index shows which piece differs.
      EXPECT_EQ(pieces[i].kind, c.pieces[i].kind) << i;
      EXPECT_EQ(pieces[i].text, c.pieces[i].text) << i;
      EXPECT_EQ(pieces[i].bold, c.pieces[i].bold) << i;
      EXPECT_EQ(pieces[i].italic, c.pieces[i].italic) << i;
    }
  }
}

// Line breaks become newlines and tags are dropped. Breaks at the start or end leave nothing, so
// "<br><br>" gives an empty text.
TEST(Markup, PlainTextForConsoles) {
  EXPECT_EQ(markup_to_plain("Friction setting of 'S1' removed:<br>S1 no longer exists<br>"),
            "Friction setting of 'S1' removed:\nS1 no longer exists");
  EXPECT_EQ(markup_to_plain("<br><b>Note</b>: a &amp; b<p>next</p>"), "Note: a & b\nnext");
  EXPECT_EQ(markup_to_plain("<br><br>"), "");
}

// A placeholder marks a position, and replace() splices a list of elements in at that spot.
TEST(PdfReport, PlaceholdersAreReplacedInPlace) {
  const Table table({{"ID", "UC"}, {"01", 0.5}}, {1, 1});
  PdfReport pdf;
  pdf.add(Heading("Summary and Conclusions", 2));
  // The plain string is added as a Placeholder named P.
  pdf.add("P");
  pdf.add(Text("after"));
  pdf.add(table);
  // Text("a") and the table take the placeholder's spot, ahead of the Text("after") added later.
  pdf.replace("P", {Text("a"), table});
  const std::vector<Element> expected{Heading("Summary and Conclusions", 2), Text("a"), table,
                                      Text("after"), table};
  EXPECT_EQ(pdf.elements(), expected);
  // P is gone after the first replace, so a second replace of P fails.
  EXPECT_VELM_ERROR(pdf.replace("P", {Text("b")}), "ValueError",
                    "No placeholder 'P' in the report");
  // The failed replace left the elements exactly as they were.
  EXPECT_EQ(pdf.elements(), expected);

  // The first of two equal placeholders is taken; an empty list removes one; a placeholder is
  // matched by its exact text.
  PdfReport two;
  two.add("Q");
  two.add(Text("between"));
  two.add("Q");
  // Only the first Q is replaced; the second stays for the next call.
  two.replace("Q", Heading("first"));
  // An empty list removes the remaining Q and puts nothing in its place.
  two.replace("Q", {});
  EXPECT_EQ(two.elements(), (std::vector<Element>{Heading("first"), Text("between")}));
  // "Q " with a trailing blank does not match "Q", since matching uses the exact text.
  two.add(Placeholder("Q "));
  EXPECT_VELM_ERROR(two.replace("Q", {}), "ValueError", "No placeholder 'Q' in the report");
}

}  // namespace
}  // namespace velm_reporting
