/*
 * Keeps the report's elements in order: add appends at the end, and replace swaps the first
 * matching placeholder for a list of elements in the same position.
 */
#include "velm_reporting/report.h"

#include <algorithm>
#include <iterator>

#include "velm/core/errors.h"
#include "velm/core/text.h"

namespace velm_reporting {

void PdfReport::add(Element element) {
  elements_.push_back(std::move(element));
}

void PdfReport::add(std::string placeholder) {
  elements_.emplace_back(Placeholder(std::move(placeholder)));
}

void PdfReport::replace(const std::string& placeholder, std::vector<Element> elements) {
  // Only Placeholder elements are compared, so an element of another kind is never matched.
  const auto at = std::find_if(elements_.begin(), elements_.end(), [&](const Element& e) {
    const auto* p = std::get_if<Placeholder>(&e);
    return p && p->text() == placeholder;
  });
  if (at == elements_.end())
    throw velm::ValueError("No placeholder " + velm::repr_str(placeholder) + " in the report");
  // The index is taken before erase invalidates `at`; inserting there puts the new elements where
  // the placeholder stood, e.g. a placeholder at 2 replaced by two elements leaves them at 2 and
  // 3.
  const auto index = at - elements_.begin();
  elements_.erase(at);
  elements_.insert(elements_.begin() + index, std::make_move_iterator(elements.begin()),
                   std::make_move_iterator(elements.end()));
}

}  // namespace velm_reporting
