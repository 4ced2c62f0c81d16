// Tests for the rigging-analysis chapter as the PDF shows it (velm_rigging/analysis/
// tackle_study_chapter*.cpp written by velm_reporting/pdf): the outline's texts in order, data
// shown as typed, numbers in their formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/velm_reporting/pdf/pdf_reading.h"
#include "tests/velm_rigging/analysis/tackle_study_chapter_fixture.h"
#include "velm_reporting/pdf/write_pdf.h"

// Fontconfig keeps a cache for the life of the process, which the leak checker would report.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  // The leak sanitizer reads this hook by its C name, so it stays extern "C" and marked used; the
  // string holds one "leak:" pattern per line.
  return "leak:libfontconfig\n";
}

namespace velm_rigging::testing {
namespace {

using velm_reporting::testing::pdf_lines;

class ChapterPdfTest : public ChapterTest {
 protected:
  void SetUp() override {
    // The GUI application has to exist before the base fixture's SetUp runs, so that setup finds
    // it already there.
    velm_reporting::testing::ensure_gui_application();
    ChapterTest::SetUp();
  }
  void TearDown() override {
    // Shackle data is set on the class, not the fixture, so it is cleared here to keep it from
    // reaching the next test.
    Shackle::set_data(nullptr);
    ChapterTest::TearDown();
  }
  // The lines of the written report.
  std::vector<std::string> written() {
    const std::string path = folder.file("chapter.pdf");
    // Writes the document the chapter was produced into, titled "Lift", to the scratch folder and
    // reads it back as text lines; each call overwrites chapter.pdf.
    velm_reporting::write_pdf(pdf, path, "Lift");
    return pdf_lines(path);
  }
  // True when each pattern matches a line, in this order.
  static ::testing::AssertionResult in_order(const std::vector<std::string>& lines,
                                             const std::vector<std::string>& patterns) {
    size_t line = 0;
    for (const std::string& pattern : patterns) {
      // regex_search matches anywhere in a line, so a pattern needs ^ and $ to pin a whole line.
      const std::regex re(pattern);
      while (line < lines.size() && !std::regex_search(lines[line], re)) ++line;
      if (line == lines.size()) return ::testing::AssertionFailure() << "missing: " << pattern;
      ++line;
    }
    return ::testing::AssertionSuccess();
  }

  velm_reporting::testing::ScratchFolder folder;
};

TEST_F(ChapterPdfTest, Lift4ChapterInOrder) {
  // The extra script line gives item A the identity "A<1>", which the outline shows as "Item:
  // A<1>" and in "A<1> : OK".
  run(velm::testing::four_sling_lift() + "s['A'].poslist_ID = 'A<1>'\n");
  section->DoCoGVariation = false;
  ASSERT_TRUE(section->produce_pdf(pdf, nullptr));
  const auto lines = written();
  EXPECT_TRUE(in_order(lines, {"^Rigging analysis following DNV-ST-N001$",
                               "^Equipment list$",
                               "^Summary and Conclusions$",
                               "^All analyzed items have a unity check",
                               "^ID +Item +UC +Loadcase",
                               "^Analysis$",
                               "^General$",
                               "^Global effects$",
                               "^Rigging length variations$",
                               "^Marged loadcases$",
                               "^Results$",
                               "^Item: A<1>$",
                               "^Partial safety factors$",
                               "^Load and conclusion$",
                               "A<1> : OK",
                               "^Item: B$",
                               "^Item: C$",
                               "^Item: D$",
                               "^Shackles$",
                               "All shackles OK"}));
  // No text in the written report may still read PLACEHOLDER.
  for (const std::string& line : lines)
    EXPECT_EQ(line.find("PLACEHOLDER"), std::string::npos) << line;
}

TEST_F(ChapterPdfTest, LiftPointNumbers) {
  run(R"(AnchorPad(s, 'P')
s.new_force('F', parent='P/point', force=(-3.44, 0, 10)))");
  ASSERT_TRUE(s->solve_statics());
  auto t = new_timeline({{"P", "force"},
                         {"P", "offload"},
                         {"P", "offlead"},
                         {"P", "sideload_to_left"},
                         {"P", "sidelead_to_left"}});
  // The force changes after the timeline is made and before the loadcase is added. The offload
  // range is then expected to run from -3.44 to 12.06, printed to one decimal as -3.4 and 12.1.
  run("s['F'].force = (12.06, 0, 10)");
  add_loadcase(*t, "LC1");
  // Only the anchor-pad table is written, so the document holds just that table.
  section->_add_anchorpads(*s, pdf, {});
  const auto lines = written();
  EXPECT_TRUE(
      in_order(lines, {"^Lift point +Force +Offload range", "^P +[0-9.]+ +-3\\.4 +12\\.1 "}))
      << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace velm_rigging::testing
