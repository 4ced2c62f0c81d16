// Shared set-up of the rigging-analysis chapter tests: the section fixture with a PDF report, a
// timeline made on the scene, readers of the report's elements and the four-sling lift.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/four_sling_lift.h"
#include "tests/velm_rigging/analysis/tackle_study_fixture.h"
#include "velm_reporting/report.h"
#include "velm_timeline/timeline.h"

namespace velm_rigging::testing {

class ChapterTest : public TackleStudySectionTest {
 protected:
  // A new timeline on the scene as it stands, recording the given results.
  std::shared_ptr<velm_timeline::TimeLine> new_timeline(
      const std::vector<std::pair<std::string, std::string>>& results) {
    auto t = velm_timeline::TimeLine::create(*s);
    s->set_t(velm::Value(t));
    for (const auto& [node, property] : results) t->add_stored_result(s->node(node), property);
    return t;
  }
  // Solves and appends a load case.
  void add_loadcase(velm_timeline::TimeLine& t, const std::string& name) {
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    t.add_variation(name);
  }

  // The headings of the report: (text, order; 0 without one).
  std::vector<std::pair<std::string, int>> headings() const {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& e : pdf.elements())
      if (const auto* h = std::get_if<velm_reporting::Heading>(&e))
        out.emplace_back(h->text(), h->order().value_or(0));
    return out;
  }
  // The elements of one kind, in order.
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : pdf.elements())
      if (const auto* x = std::get_if<T>(&e)) out.push_back(*x);
    return out;
  }
  // The index of the first element equal to `element`, or none.
  std::optional<size_t> index_of(const velm_reporting::Element& element) const {
    for (size_t i = 0; i < pdf.elements().size(); ++i)
      if (pdf.elements()[i] == element) return i;
    return std::nullopt;
  }
  // The first table after the element at `index`.
  velm_reporting::Table table_after(size_t index) const {
    for (size_t i = index + 1; i < pdf.elements().size(); ++i)
      if (const auto* t = std::get_if<velm_reporting::Table>(&pdf.elements()[i])) return *t;
    ADD_FAILURE() << "no table after element " << index;
    return velm_reporting::Table({});
  }
  // The first table whose first cell is `text`.
  velm_reporting::Table table_starting(const std::string& text) const {
    for (const auto& t : all<velm_reporting::Table>())
      if (!t.rows().empty() && !t.rows()[0].empty() && t.rows()[0][0] == velm_reporting::Cell(text))
        return t;
    ADD_FAILURE() << "no table starts with " << text;
    return velm_reporting::Table({});
  }
  bool has_text(const std::string& text) const {
    return index_of(velm_reporting::Text(text)).has_value();
  }

  velm_reporting::PdfReport pdf;
};

}  // namespace velm_rigging::testing
