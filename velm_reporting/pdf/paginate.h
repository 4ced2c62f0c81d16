// Where the parts of a report's elements stand on its pages, placed by arithmetic over heights
// that were measured once (the PDF writer's pagination; no Qt).
//
//   std::vector<Extent> extents = ...;         // one per element, in order
//   Pages pages = paginate(extents, 9000.0);    // per page: the parts on it, top to bottom
//
// The rules:
// - An element that fits on a page is never split: when it does not fit on what is left of the
//   page, it starts the next one. A taller one is split between its pieces (a text's lines).
// - A table (`splittable`) is split between its rows wherever the page ends, but starts on a page
//   only when its head and its first two rows fit there; each part has the head (the header row)
//   on top.
// - A heading (`keep_with_next`) stands on the page of what follows it: it starts the next page
//   when that would not fit under it.
// - A page break starts a new page unless the page is still empty; with a tolerance f only when
//   more than the fraction f of the page's height is used. A break with nothing after it adds no
//   page.
// - Room above an element (`space_before`) is left out at the top of a page.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace velm_reporting::pdf {

// An element as the pages see it; lengths in one unit (the writer's device pixels).
struct Extent {
  bool page_break = false;
  std::optional<double> tolerance;  // of a page break
  double space_before = 0.0;
  double head = 0.0;            // drawn on top of each part (a table's header row); 0: none
  std::vector<double> pieces;   // what the element may be split between: lines, table rows
  bool splittable = false;      // split wherever the page ends (tables)
  bool keep_with_next = false;  // on the page of what follows (headings)

  // The head and every piece.
  double height() const;
  // Whether there is anything to draw.
  bool empty() const { return pieces.empty() && head <= 0.0; }
};

// One part of an element on a page: its pieces [first, last) (with the head on top when the
// element has one), `top` below the top of the page's text area.
struct Part {
  std::size_t element = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  double top = 0.0;
  bool operator==(const Part&) const = default;
};

// The parts on each page, top to bottom; at least one page (an empty report has one empty page).
using Pages = std::vector<std::vector<Part>>;

// Places every element on pages of the height given. A piece taller than a page stands alone on a
// page of its own and runs past its foot: the caller makes its pieces lower than a page.
Pages paginate(const std::vector<Extent>& extents, double page_height);

}  // namespace velm_reporting::pdf
