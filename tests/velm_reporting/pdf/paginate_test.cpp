// Tests for velm_reporting/pdf/paginate.cpp: where the parts of elements stand on pages of height
// 100, from their measured heights alone.
#include "velm_reporting/pdf/paginate.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velm_reporting::pdf {

// Lets gtest print a Part in failure messages as {element: first-last @top}, which makes a wrong
// placement readable.
void PrintTo(const Part& p, std::ostream* os) {
  *os << "{" << p.element << ": " << p.first << "-" << p.last << " @" << p.top << "}";
}

namespace {

// The page height for every case, so each text line of 10 is a tenth of a page.
constexpr double kPage = 100.0;

// A text of n lines of 10.
Extent text(int lines, double above = 0.0) {
  Extent e;
  // Each line is one piece of height 10, so a text of n lines is 10n tall and can be split after
  // any line.
  e.pieces.assign(static_cast<size_t>(lines), 10.0);
  e.space_before = above;
  return e;
}

// A heading is one piece with 5 of room above that keeps with the next element. In "headings in a
// row" the first heading stands at 0, since room above is dropped at a page's top, and the second
// at 10 + 5 = 15.
Extent heading(double height = 10.0, double above = 5.0) {
  Extent e;
  e.pieces = {height};
  e.space_before = above;
  e.keep_with_next = true;
  return e;
}

// A table of n rows of 10 under a header row of 8.
Extent table(int rows, double header = 8.0) {
  // Tables have 2 of room above and a header of 8. After text(5), a table starts at 50 + 2 = 52,
  // its rows at 60, so rows 0 to 3 fill the page to 100.
  Extent e = text(rows, 2.0);
  e.head = header;
  e.splittable = true;
  return e;
}

Extent page_break(std::optional<double> tolerance = std::nullopt) {
  Extent e;
  e.page_break = true;
  e.tolerance = tolerance;
  return e;
}

TEST(Paginate, PlacesElementsByTheirHeights) {
  struct Case {
    const char* name;
    std::vector<Extent> extents;
    // Each page lists its parts as {element, first piece, piece past the last, top}. Page breaks
    // and empty elements leave no part, so their indices are skipped.
    Pages pages;
  };
  // "nothing" still gives one empty page. In the tolerance cases, 50 used of 100 is not more than
  // half, so the break is passed over, while 60 breaks the page.
  const Case cases[] = {
      {"nothing", {}, {{}}},
      {"one after the other; room above is left out at a page's top",
       {text(2, 4.0), text(3, 4.0)},
       {{{0, 0, 2, 0.0}, {1, 0, 3, 24.0}}}},
      // An element that does not fit under the others starts the next page whole: its lines are
      // never drawn on two pages, nor twice.
      {"a text that does not fit starts the next page",
       {text(9), text(2, 4.0)},
       {{{0, 0, 9, 0.0}}, {{1, 0, 2, 0.0}}}},
      {"a text that fills the page to the last bit",
       {text(8), text(2)},
       {{{0, 0, 8, 0.0}, {1, 0, 2, 80.0}}}},
      {"a text taller than a page is split between its lines",
       {text(5), text(13)},
       {{{0, 0, 5, 0.0}, {1, 0, 5, 50.0}}, {{1, 5, 13, 0.0}}}},
      {"... starting on the next page when not two of its lines fit",
       {text(9), text(13)},
       {{{0, 0, 9, 0.0}}, {{1, 0, 10, 0.0}}, {{1, 10, 13, 0.0}}}},
      // A table goes on under its header row on the next page; no row is split.
      {"a table is split between rows, its header on each part",
       {text(5), table(12)},
       {{{0, 0, 5, 0.0}, {1, 0, 4, 52.0}}, {{1, 4, 12, 0.0}}}},
      {"a table starts where its header and two rows fit",
       {text(7), table(3)},
       {{{0, 0, 7, 0.0}, {1, 0, 2, 72.0}}, {{1, 2, 3, 0.0}}}},
      {"... else on the next page", {text(8), table(3)}, {{{0, 0, 8, 0.0}}, {{1, 0, 3, 0.0}}}},
      {"a table of only a header row", {text(9), table(0)}, {{{0, 0, 9, 0.0}, {1, 0, 0, 92.0}}}},
      // A heading is never the last thing on a page.
      {"a heading goes with the text after it",
       {text(7), heading(), text(2)},
       {{{0, 0, 7, 0.0}}, {{1, 0, 1, 0.0}, {2, 0, 2, 10.0}}}},
      {"a heading and the first rows of a table",
       {text(6), heading(), table(5)},
       {{{0, 0, 6, 0.0}}, {{1, 0, 1, 0.0}, {2, 0, 5, 12.0}}}},
      {"a heading and a table whose first rows fit",
       {text(5), heading(), table(9)},
       {{{0, 0, 5, 0.0}, {1, 0, 1, 55.0}, {2, 0, 2, 67.0}}, {{2, 2, 9, 0.0}}}},
      {"headings in a row go with what follows them",
       {text(7), heading(), heading(), text(1)},
       {{{0, 0, 7, 0.0}}, {{1, 0, 1, 0.0}, {2, 0, 1, 15.0}, {3, 0, 1, 25.0}}}},
      {"a heading before a page break stays",
       {text(8), heading(), page_break(), text(1)},
       {{{0, 0, 8, 0.0}, {1, 0, 1, 85.0}}, {{3, 0, 1, 0.0}}}},
      {"a heading that cannot go with what follows on any page",
       {text(2), heading(), text(10)},
       {{{0, 0, 2, 0.0}, {1, 0, 1, 25.0}}, {{2, 0, 10, 0.0}}}},
      {"a break", {text(1), page_break(), text(1)}, {{{0, 0, 1, 0.0}}, {{2, 0, 1, 0.0}}}},
      {"a break on an empty page, two breaks, a break at the end",
       {page_break(), text(1), page_break(), page_break(), text(1), page_break()},
       {{{1, 0, 1, 0.0}}, {{4, 0, 1, 0.0}}}},
      {"a tolerance: half the page used is not more than half",
       {text(5), page_break(0.5), text(1)},
       {{{0, 0, 5, 0.0}, {2, 0, 1, 50.0}}}},
      {"... more than half is",
       {text(6), page_break(0.5), text(1)},
       {{{0, 0, 6, 0.0}}, {{2, 0, 1, 0.0}}}},
      {"empty elements take no room and break nothing",
       {text(9), Extent(), text(1)},
       {{{0, 0, 9, 0.0}, {2, 0, 1, 90.0}}}},
  };
  for (const Case& c : cases) {
    // Names the failing case in the message, since all cases run in one test.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paginate(c.extents, kPage), c.pages);
  }
}

TEST(Paginate, APieceTallerThanAPageStandsOnAPageOfItsOwn) {
  Extent tall = text(1);
  // The piece of 150 is taller than any page. Each of the three pieces is expected on a page of
  // its own, after the page holding text(3).
  tall.pieces = {10.0, 150.0, 10.0};
  EXPECT_EQ(paginate({text(3), tall}, kPage),
            (Pages{{{0, 0, 3, 0.0}}, {{1, 0, 1, 0.0}}, {{1, 1, 2, 0.0}}, {{1, 2, 3, 0.0}}}));
}

TEST(Paginate, NoPageEndsWithAHeading) {
  std::vector<Extent> extents;
  // Headings alternate with texts of 1 to 3 lines, giving many page ends where a heading could be
  // left last.
  for (int i = 0; i < 2000; ++i) {
    extents.push_back(heading());
    extents.push_back(text(1 + i % 3));
  }
  const Pages pages = paginate(extents, kPage);
  size_t parts = 0;
  for (const auto& page : pages) {
    // Checked first, since page.back() on an empty page would be undefined.
    ASSERT_FALSE(page.empty());
    // No page ends with a heading.
    EXPECT_FALSE(extents[page.back().element].keep_with_next);
    parts += page.size();
  }
  // Each element fits on a page, so the count of parts equals the count of elements only if none
  // is split, dropped or placed twice.
  EXPECT_EQ(parts, extents.size());
}

}  // namespace
}  // namespace velm_reporting::pdf
