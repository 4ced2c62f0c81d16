#include "velm_reporting/pdf/paginate.h"

#include <algorithm>
#include <numeric>

namespace velm_reporting::pdf {

namespace {

// The rows of a table that must stand with its head where it starts: one row alone under a header
// at a page's foot reads as a table that ended.
constexpr std::size_t kFirstPieces = 2;

class Paginator {
 public:
  Paginator(const std::vector<Extent>& extents, double page_height)
      : extents_(extents),
        height_(page_height),
        // Heights are sums of measured lengths: a part that fills the page to the last bit fits.
        slack_(1e-9 * page_height) {}

  Pages run() {
    pages_.assign(1, {});
    for (std::size_t i = 0; i < extents_.size(); ++i) {
      const Extent& e = extents_[i];
      if (e.page_break) {
        if (!page_empty() && (!e.tolerance || used_ > *e.tolerance * height_))
          break_pending_ = true;
        continue;
      }
      if (e.empty()) continue;
      if (break_pending_) new_page();
      double gap = page_empty() ? 0.0 : e.space_before;
      if (!page_empty() && !fits(gap + needed_here(i))) {
        new_page();
        gap = 0.0;
      }
      place(i, used_ + gap);
    }
    return std::move(pages_);
  }

 private:
  bool splits(const Extent& e) const { return e.splittable || e.height() > height_ + slack_; }

  // What must fit on a page for the element to start there: all of it, or when it is split its
  // head and first pieces.
  double first_part(const Extent& e) const {
    if (!splits(e)) return e.height();
    const std::size_t n = std::min(kFirstPieces, e.pieces.size());
    return std::accumulate(e.pieces.begin(), e.pieces.begin() + static_cast<std::ptrdiff_t>(n),
                           e.head);
  }

  // What must fit under the present content for element i to start here: its first part, and for
  // a heading the first part of what follows it (a chain of headings keeps together). When that
  // is more than a page holds, the heading goes by its own height.
  double needed_here(std::size_t i) const {
    const double own = first_part(extents_[i]);
    double needed = own;
    for (std::size_t at = i; extents_[at].keep_with_next;) {
      std::size_t next = at + 1;
      while (next < extents_.size() && !extents_[next].page_break && extents_[next].empty()) ++next;
      if (next == extents_.size() || extents_[next].page_break) break;
      needed += extents_[next].space_before + first_part(extents_[next]);
      if (needed > height_ + slack_) return own;
      at = next;
    }
    return needed;
  }

  bool fits(double height) const { return used_ + height <= height_ + slack_; }
  bool page_empty() const { return pages_.back().empty(); }

  void new_page() {
    pages_.emplace_back();
    used_ = 0.0;
    break_pending_ = false;
  }

  // Places element i from `top` on: whole, or part after part, each part on a page of its own
  // after the first.
  void place(std::size_t i, double top) {
    const Extent& e = extents_[i];
    const std::size_t n = e.pieces.size();
    if (!splits(e)) {
      pages_.back().push_back({i, 0, n, top});
      used_ = top + e.height();
      return;
    }
    std::size_t first = 0;
    for (;;) {
      double height = e.head;
      std::size_t last = first;
      while (last < n && top + height + e.pieces[last] <= height_ + slack_)
        height += e.pieces[last++];
      if (last == first && n > 0) {
        if (!page_empty()) {
          new_page();
          top = 0.0;
          continue;
        }
        height += e.pieces[last++];  // taller than a page: it runs past the foot
      }
      pages_.back().push_back({i, first, last, top});
      used_ = top + height;
      first = last;
      if (first >= n) return;
      new_page();
      top = 0.0;
    }
  }

  const std::vector<Extent>& extents_;
  const double height_;
  const double slack_;
  Pages pages_;
  double used_ = 0.0;  // the height the content takes on the last page
  bool break_pending_ = false;
};

}  // namespace

double Extent::height() const {
  return std::accumulate(pieces.begin(), pieces.end(), head);
}

Pages paginate(const std::vector<Extent>& extents, double page_height) {
  return Paginator(extents, page_height).run();
}

}  // namespace velm_reporting::pdf
