// Tests for velm_rigging/analysis/tackle_study_chapter.cpp: the verdict and ratio rules, the kept
// load cases, the applied factors, the opening and the analysis part of the chapter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "tests/velm_rigging/analysis/tackle_study_chapter_fixture.h"
#include "velm/bridge/scene_statics.h"
#include "velm_rigging/analysis/tackle_study_node.h"

namespace velm_rigging::testing {
namespace {

using velm_reporting::Cell;
using velm_reporting::Heading;
using velm_reporting::List;
using velm_reporting::PageBreak;
using velm_reporting::Row;
using velm_reporting::StyledText;
using velm_reporting::Table;
using velm_reporting::Text;
namespace chapter = tackle_study_chapter;

// Each row drives four functions with one unity check, so the verdict, the printed number, the
// summary cell and the item line must all agree. For example, 0.9999 rounds to "1.00" and passes,
// while 1.0004 fails and keeps four decimals.
TEST(ChapterRules, VerdictsAndRatios) {
  // One rule for every verdict, on the unrounded number: up to and including 1.0 passes. A check
  // that fails never prints as 1.00.
  struct Verdict {
    // The unrounded unity check that every function under test receives.
    double uc;
    // The exact text expected from uc_text: two decimals when the check passes, and as many as it
    // takes to differ from 1.00 when it fails.
    const char* text;
    // The expected verdict, which also picks the style, "good" or "error", expected in the summary
    // cell and in the item line.
    bool ok;
  };
  for (const Verdict& row :
       {Verdict{0.5, "0.50", true}, Verdict{0.9999, "1.00", true}, Verdict{1.0, "1.00", true},
        Verdict{1.003, "1.003", false}, Verdict{1.004, "1.004", false},
        Verdict{1.0004, "1.0004", false}, Verdict{1.005, "1.005", false},
        Verdict{1.5, "1.50", false}, Verdict{10.0, "10.00", false}}) {
    // Labels any failed expectation with the row's text, so the failing row is named.
    SCOPED_TRACE(row.text);
    EXPECT_EQ(chapter::uc_ok(row.uc), row.ok);
    EXPECT_EQ(chapter::uc_text(row.uc), row.text);
    // The summary cell must carry the same text as uc_text, styled by the verdict.
    EXPECT_EQ(chapter::summary_uc_cell(row.uc), StyledText(row.text, row.ok ? "good" : "error"));
    // A passing item prints its id followed by " : OK". A failing one prints a fixed warning that
    // does not contain the id.
    EXPECT_EQ(
        chapter::item_verdict("A", row.uc),
        row.ok ? StyledText("A : OK", "good") : StyledText("--->>  LOAD TOO HIGH <<---", "error"));
  }

  // Cases for ratio_text, which prints how far the largest value lies from the base-case value.
  struct Row {
    // The expected text is max / base, as in 50 / 40 = 1.25. A zero base prints both numbers as a
    // fraction instead, and ratios of 150 or -150 print "n/a" while 100 still prints.
    double base, max;
    const char* text;
  };
  for (const Row& row : {Row{0, 12, "12.00/0.00"}, Row{1, 150, "n/a"}, Row{1, -150, "n/a"},
                         Row{1, 100, "100.00"}, Row{40, 50, "1.25"}}) {
    SCOPED_TRACE(row.text);
    // Compares the text exactly, so the decimals and the "n/a" spelling are part of the rule.
    EXPECT_EQ(chapter::ratio_text(row.base, row.max), row.text);
  }
}

// Slack is judged per load case against the largest load of the same list.
TEST(ChapterRules, SlackLoadCases) {
  // Slack: no more than 1 % of the largest load. A failed evaluation (NaN) is never slack, and
  // hides nothing: no load is slack beside it, and a range over it is NaN.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One list of loads across load cases, with the slack flags expected for each.
  struct Row {
    const char* name;
    std::vector<double> loads;
    std::vector<bool> slack;
  };
  // In "1 %" the largest load is 50, so the limit is 0.5: 0.5 and 0.0 are slack, but in "loaded"
  // 0.6 is not. With no load at all the limit is 0, and 0 ≤ 0 makes every case slack.
  for (const Row& row : {Row{"loaded", {50.0, 0.6, 40.0}, {false, false, false}},
                         Row{"1 %", {50.0, 0.5, 40.0, 0.0}, {false, true, false, true}},
                         Row{"no load", {0.0, 0.0}, {true, true}},
                         Row{"failed", {50.0, 0.0, nan}, {false, false, false}}}) {
    SCOPED_TRACE(row.name);
    // The result has one flag per load, in the same order as the input.
    EXPECT_EQ(chapter::slack_loadcases(row.loads), row.slack);
  }
  // The count of slack cases comes first, then the total.
  EXPECT_EQ(chapter::slack_text(3, 97), "slack in 3 of 97 load cases");
  // Slack cases are left out of the range: -135.0 is flagged slack, so the range covers 12.0 and
  // -4.0 only, giving (-4.0, 12.0).
  EXPECT_EQ(chapter::range_where_loaded({-135.0, 12.0, -4.0}, {true, false, false}),
            (std::pair<double, double>{-4.0, 12.0}));
  // A NaN in a case that is not slack makes the range NaN; it is not skipped as a missing value.
  EXPECT_TRUE(std::isnan(chapter::range_where_loaded({1.0, nan}, {false, false}).first));
}

// The code picks which load cases may be dropped, given the governing set, the number of load
// cases and the first combined case.
TEST(ChapterRules, KeptLoadcases) {
  // Load cases 1 and 2 are friction cases, 3 to 5 combined (from 3 on); 2 and 5 govern something.
  const std::set<size_t> governing{2, 5};
  // One code and the load-case indices it is expected to remove, in the order returned.
  struct Row {
    int64_t code;
    std::vector<size_t> removed;
  };
  // Codes 0 and 3 remove nothing here. Code 1 removes every case that governs nothing, highest
  // index first, except base case 0. Code 2 removes only friction case 1, since friction case 2
  // governs.
  for (const Row& row : {Row{0, {}}, Row{1, {4, 3, 1}}, Row{2, {1}}, Row{3, {}}}) {
    SCOPED_TRACE(row.code);
    // Arguments: the code, the governing indices, the count of load cases (5) and the first
    // combined case (3).
    EXPECT_EQ(chapter::loadcases_to_remove(row.code, governing, 5, 3), row.removed);
  }
  // The last load case is a candidate like any other; the base case never is.
  EXPECT_EQ(chapter::loadcases_to_remove(1, {0}, 2, 1), (std::vector<size_t>{2, 1}));
}

// Calls the opening parts of the chapter directly, without a solved run.
class ChapterOpeningTest : public ChapterTest {
 protected:
  // Default analysis results, which each test fills before it calls one report part.
  AnalysisResults results;
};

TEST_F(ChapterOpeningTest, AppliedFactors) {
  // With default settings every factor is 1 and no factor is named.
  EXPECT_EQ(section->applied_factors(false), (AppliedFactors{1, 1, 1, ""}));
  // With CoG variation and automatic skew switched off, the given COGIF and SKEW apply instead of
  // being covered by variations.
  section->DoCoGVariation = false;
  section->COGIF = 1.05;
  section->AutoSkew = false;
  section->SKEW = 1.25;
  section->YAW = 1.1;
  // COGIF and SKL are applied and named in order. YAW stays 1 and unnamed while the argument is
  // false.
  EXPECT_EQ(section->applied_factors(false), (AppliedFactors{1.05, 1.25, 1, " x COGIF x SKL"}));
  // Passing true adds YAW, both as a value and as a name.
  EXPECT_EQ(section->applied_factors(true),
            (AppliedFactors{1.05, 1.25, 1.1, " x COGIF x SKL x YAW"}));
}

TEST_F(ChapterOpeningTest, IntroductionEquipmentAndDefinitions) {
  // A header row and one item row. The mass is given as a number and is expected back as a Num
  // cell.
  results.equipment_list = {{"ID", "Item", "Description", "Mass [t]"},
                            {{"A", "Sling", "Sling 40mm", 0.1}}};
  results.total_mass = 12.0;
  // Writes only the opening, into the fixture's empty PDF.
  section->_report_opening(pdf, results);
  // The introduction texts end in a newline followed by 12 spaces, which the expected texts must
  // reproduce exactly.
  const std::string indent = "\n" + std::string(12, ' ');
  // The full expected sequence: the description cell is styled "comment", the mass stays a Num,
  // and the column widths are given as fractions.
  const std::vector<velm_reporting::Element> expected{
      Heading("Rigging analysis following DNV-ST-N001", 1),
      // where a chapter that does not complete says so; produce_pdf removes it otherwise
      velm_reporting::Placeholder("ANALYSIS_STATUS_PLACEHOLDER"),
      Text("This report presents an analysis of the rigging system using the methods described "
           "in DNV-ST-N001.<br>" +
           indent),
      Heading("Equipment list", 2),
      Text("<br>"),
      Table({{"ID", "Item", "Description", "Mass [t]"},
             {"A", "Sling", StyledText("Sling 40mm", "comment"), velm::Num(0.1)}},
            {0.1, 0.1, 0.65, 0.15}),
      Text("<br>"),
      Text("Total mass of rigging equipment listed above: 12.0t<br>"),
      PageBreak(0.5),
      Heading("Summary and Conclusions", 2),
      velm_reporting::Placeholder("SUMMARY_AND_CONCLUSIONS_PLACEHOLDER"),
      Text("<br><br>"),
      PageBreak(0.5),
      Heading("Analysis", 2),
      Heading("General", 3),
      Text("Throughout this report, the following applies:<br>"),
      List({"All rigging loads are cable loads. This means the load in a single leg of a (double) "
            "grommet or sling",
            "Tilts are reported in degrees", "All forces are in kN unless noted otherwise",
            "All moments are in kN.m"}),
  };
  // Compares the whole element list, so any extra, missing or reordered element fails.
  EXPECT_EQ(pdf.elements(), expected);

  // IMCA has its own title; no total mass, no text.
  pdf = {};
  // IMCA changes both the title and the introduction text.
  section->code = TackleStudySection::IMCA;
  // With a total mass of 0 the "Total mass" line is omitted.
  results.total_mass = 0;
  section->_report_opening(pdf, results);
  // Only the title heading is checked here; the rest of the outline is left as in the DNV case.
  EXPECT_EQ(headings().front(), (std::pair<std::string, int>{"Rigging analysis", 1}));
  // Element 2 is the introduction, after the title and the status placeholder.
  EXPECT_EQ(std::get<Text>(pdf.elements()[2]).text(),
            "This report presents an analysis of the rigging system using a custom method. This "
            "the method is a combination of DNV-ST-N001" +
                indent +
                "for global analysis and a custom defined coefficient of utilization for "
                "calculation of the working load limits of slings and grommets.<br>" +
                indent);
  // No text element may mention the total mass.
  for (const Text& text : all<Text>()) EXPECT_EQ(text.text().find("Total mass"), std::string::npos);
}

TEST_F(ChapterOpeningTest, GlobalEffectsTable) {
  // Descriptions are expected as cells styled "comment".
  auto comment = [](const char* text) { return Cell(StyledText(text, "comment")); };
  // WCF and DAF are expected as numbers with their section references.
  const Row wcf{"WCF", velm::Num(1.0), comment("Weight contingency factor [5.6.2.2]")};
  const Row daf{"DAF", velm::Num(1.0), comment("Dynamic Amplification factor [16.2.5]")};
  // g is expected as the fixed text "9.81", not as a Num.
  const Row g{"g", "9.81", comment("Gravitational constant [m/s2]")};
  // This row appears only for a dual-crane lift (third argument true).
  const Row tilt{"Tilt", "calculated",
                 comment("Tilt factor is covered by a hook-height variation [16.2.4]")};
  const Row yaw{"Yaw", velm::Num(1.0), comment("Yaw effect factor [16.2.4.5]")};
  // With CoG variation on, the factor reads "calculated" and names the variations that cover it.
  const Row cog_calculated{
      "CoG IF", "calculated",
      comment("CoG inaccuracy factor [5.6.2.3] is covered by CoG position variations")};
  // With automatic skew on, SKL reads "calculated" and names the length variations.
  const Row skl_calculated{"SKL", "calculated",
                           comment("Skew load is covered by rigging length variations [16.2.6]")};

  // Defaults: five rows.
  section->_report_global_effects(pdf, *s, false);
  // The global-effects part writes exactly one table.
  ASSERT_EQ(all<Table>().size(), 1u);
  // A single-hook lift has five rows and no tilt or yaw rows. The widths cover the first three
  // columns, and the format "{:.2f}" is passed to the table.
  EXPECT_EQ(all<Table>()[0], Table({wcf, cog_calculated, skl_calculated, daf, g}, {0.1, 0.1, 0.5},
                                   "{:.2f}", true, true));

  // A dual-crane lift with the standard hook-height difference, factors given.
  pdf = {};
  // Switching the variations off makes the table show the given factors instead of "calculated".
  section->DoCoGVariation = false;
  section->COGIF = 1.05;
  section->AutoSkew = false;
  section->SKEW = 1;  // an integer is shown as a real
  // The third argument true reports the lift as dual-crane, which adds the tilt and yaw rows.
  section->_report_global_effects(pdf, *s, true);
  // Given factors show their value with a shorter description that no longer mentions variations.
  // Tilt and yaw sit between SKL and DAF.
  EXPECT_EQ(
      all<Table>()[0].rows(),
      (std::vector<Row>{wcf,
                        {"CoG IF", velm::Num(1.05), comment("CoG inaccuracy factor [5.6.2.3]")},
                        {"SKL", velm::Num(1.0), comment("Skew load factor [16.2.6]")},
                        tilt,
                        yaw,
                        daf,
                        g}));

  // 1.5 m differs from the standard: its own row.
  pdf = {};
  // Any hook-height difference other than the standard 1.0 m adds a row of its own.
  section->hook_height_difference_m = 1.5;
  section->_report_global_effects(pdf, *s, true);
  // The rows are copied once so that they can be indexed below.
  const auto rows = all<Table>()[0].rows();
  // Eight rows: the seven of the case above plus the hook-elevation row.
  ASSERT_EQ(rows.size(), 8u);
  // The new row sits at index 4, after tilt and before yaw, with the value formatted in metres to
  // two decimals.
  EXPECT_EQ(rows[4], (Row{"Hook elevation difference", "1.50 m",
                          comment("Non-standard (1.0) value [16.2.4.2]")}));
}

TEST_F(ChapterOpeningTest, TwoHookLift) {
  // _report_dual_crane needs a TackleStudy node with a hoist, so the script creates hoist H1 and
  // assigns it as hoist1.
  run("h = Hoist(s, 'H1')\nTackleStudy(s, 'Analysis')\ns['Analysis'].hoist1 = h");
  const auto node = std::dynamic_pointer_cast<TackleStudy>(s->node("Analysis"));
  // The numbers below are written to the report as given; no solve takes place.
  results.dual_crane = true;
  results.dual_crane_initial_hoist_length = 30.0;
  results.dual_crane_final_hoist_length = 31.0;
  results.dual_crane_final_hoist_length_opposite = 29.0;
  results.dual_crane_initial_hook_elevation = 20.0;
  results.dual_crane_final_hook_elevation = 19.0;
  results.dual_crane_final_hook_elevation_opposite = 21.0;
  results.dual_crane_initial_tilt = 0.0;
  results.dual_crane_final_tilt = 2.5;
  results.dual_crane_final_tilt_opposite = -2.5;
  // Appears in the report as the elevation change of H1 (1.00m).
  results.hoist_length_delta = 1.0;
  // 1.5 m is not the standard difference, so the text says "modified version" rather than "In
  // accordance".
  section->hook_height_difference_m = 1.5;
  section->_report_dual_crane(pdf, results, *node);

  // The dual-crane part writes one level-3 heading and nothing else at heading level.
  EXPECT_EQ(headings(), (std::vector<std::pair<std::string, int>>{{"2 Hook lift", 3}}));
  EXPECT_TRUE(
      has_text("In a modified version of [16.2.4] (different values) the tilt effect due "
               "to a hook elevation difference of"));
  const auto lists = all<List>();
  ASSERT_EQ(lists.size(), 2u);
  // The first list gives the hook-height difference as set, with two decimals, and an angle.
  EXPECT_EQ(lists[0].items(), (std::vector<std::string>{"1.50 m", "3.00 degrees"}));
  // The second list gives the elevation change from hoist_length_delta and the final tilt of 2.5,
  // both with two decimals.
  EXPECT_EQ(lists[1].items(),
            (std::vector<std::string>{"Elevation change on H1 = 1.00m resulting in",
                                      "Tilt = 2.50 degrees"}));
  const Table hoist = all<Table>().at(0);
  // The lowering column comes first because the final elevation is below the initial one.
  EXPECT_EQ(hoist.rows()[0], (Row{" ", "Base-case", "Variation (lower)", "Variation (raise)"}));
  // Row 2 holds the hook elevations: base case 20, final 19, opposite 21.
  EXPECT_EQ(hoist.rows()[2], (Row{"Resulting 'H1' elevation [m]", velm::Num(20.0), velm::Num(19.0),
                                  velm::Num(21.0)}));
  // Relative widths for the four columns, with the label column twice as wide.
  EXPECT_EQ(hoist.widths(), (std::vector<double>{2, 1, 1, 1}));
  // The first column is marked as a vertical header.
  EXPECT_TRUE(hoist.v_header());

  // A raised hook swaps the columns; the standard differences read "In accordance".
  pdf = {};
  // 1 m is the standard difference, so the text changes to "In accordance".
  section->hook_height_difference_m = 1;
  // A final elevation of 21, above the initial 20, means the first variation raises the hook.
  results.dual_crane_final_hook_elevation = 21.0;
  section->_report_dual_crane(pdf, results, *node);
  EXPECT_TRUE(
      has_text("In accordance with [16.2.4] the tilt effect due to a hook elevation "
               "difference of"));
  // The raise column now comes before the lower column.
  EXPECT_EQ(all<Table>().at(0).rows()[0],
            (Row{" ", "Base-case", "Variation (raise)", "Variation (lower)"}));
}

TEST_F(ChapterOpeningTest, LoadcaseConstructionAndMergedLoadcases) {
  // Without this setting the construction part is not written.
  section->ReportLoadcaseConstruction = true;
  results.loadcases_present = true;
  results.single_variations_present = true;
  // The variation names become column headers, with the space turned into a newline ("A\nlength").
  results.single_variations_human_desc = {"A length", "B length"};
  // Six requests, but the sentence names only the first four before "etc.".
  results.requests = {"A tension", "B tension", "C tension", "D tension", "SA load", "SB load"};
  // One sign vector per single variation, with one sign per request. A -1 reads "a decrease", a +1
  // reads "an increase".
  results.pass1_signs = {{-1, 1, -1, 1, -1, 1}, {1, -1, 1, -1, 1, -1}};
  section->_report_loadcase_construction(pdf, results);

  // The sentence reads the first variation's signs (-1, 1, -1, 1) for requests A to D.
  EXPECT_TRUE(has_text(
      "Reading the first column downwards, an increase of the length of 'A' results in a decrease "
      "of the tension of A, an increase of the tension of B, a decrease of the tension of C, an "
      "increase of the tension of D, etc. <br><br>"));
  // Finds the sign table by its multi-line corner cell.
  const Table signs = table_starting("Change of >\n--------------\nEffect on");
  EXPECT_EQ(signs.rows()[0],
            (Row{"Change of >\n--------------\nEffect on", "A\nlength", "B\nlength"}));
  // Each request is a row and each variation a column: signs[0][0] = -1 gives "-" and signs[1][0]
  // = 1 gives "+".
  EXPECT_EQ(signs.rows()[1], (Row{"A tension", "-", "+"}));
  // The request column gets three parts of the width and each variation column one.
  EXPECT_EQ(signs.widths(), (std::vector<double>{3, 1, 1}));
  EXPECT_TRUE(
      has_text("<br><br>The details of the final loadcases are omitted from this report "
               "due to size restrictions. They can be supplied separately.<br><br>"));

  // Two requests: both named.
  pdf = {};
  // With only two requests, both are named and "etc." still closes the sentence.
  results.requests = {"A tension", "B tension"};
  results.pass1_signs = {{1, -1}, {-1, 1}};
  section->_report_loadcase_construction(pdf, results);
  EXPECT_TRUE(
      has_text("Reading the first column downwards, an increase of the length of 'A' results in an "
               "increase of the tension of A, a decrease of the tension of B, etc. <br><br>"));

  // Merged load cases are listed without the construction part too.
  pdf = {};
  // One merged case built from LC1 and LC2.
  results.merged_loadcases = {{"Merged LCs 1", {"LC1", "LC2"}}};
  // This part is called on its own and does not depend on ReportLoadcaseConstruction.
  section->_report_merged_loadcases(pdf, results);
  EXPECT_EQ(headings(), (std::vector<std::pair<std::string, int>>{{"Marged loadcases", 3}}));
  // Source case names are joined with ", ", and the widths are 1 to 5.
  EXPECT_EQ(all<Table>().at(0), Table({{"Merged loadcase", "created by merging equal loadcases"},
                                       {"Merged LCs 1", "LC1, LC2"}},
                                      {1, 5}));
}

// --- the whole chapter

class ProduceTest : public ChapterTest {
 protected:
  // Every chapter test runs on the four-sling lift built by the script below.
  void SetUp() override {
    ChapterTest::SetUp();
    run(velm::testing::four_sling_lift());
    section->DoCoGVariation = false;  // the lift names no lifted object
  }
  // Resets the shackle catalogue that a test may have replaced through Shackle::set_data, before
  // the base fixture tears down.
  void TearDown() override {
    Shackle::set_data(nullptr);
    ChapterTest::TearDown();
  }
  // Runs the whole section with no stop function and returns the scene it worked on.
  std::shared_ptr<velm::Scene> produce() { return section->produce_pdf(pdf, nullptr); }
  // The page of `id` from its heading to the next heading of order 2.
  std::vector<velm_reporting::Element> page(const std::string& id) const {
    // An item page starts at its "Item: <id>" heading of order 2.
    const auto start = index_of(Heading("Item: " + id, 2));
    // A missing heading fails here, and the loop then starts from element 1 through value_or(0).
    EXPECT_TRUE(start);
    std::vector<velm_reporting::Element> out;
    for (size_t i = start.value_or(0) + 1; i < pdf.elements().size(); ++i) {
      const auto* h = std::get_if<Heading>(&pdf.elements()[i]);
      // The page ends at the next order-2 heading; order-3 headings inside the page are kept.
      if (h && h->order() == 2) break;
      out.push_back(pdf.elements()[i]);
    }
    return out;
  }
  // Finds a table within one page's elements by its first cell.
  static Table table_in(const std::vector<velm_reporting::Element>& elements,
                        const std::string& first) {
    for (const auto& e : elements)
      if (const auto* t = std::get_if<Table>(&e))
        if (t->rows()[0][0] == Cell(first)) return *t;
    // Records a failure and returns an empty table, so the caller's checks run on and fail without
    // crashing.
    ADD_FAILURE() << "no table " << first;
    return Table({});
  }
};

TEST_F(ProduceTest, Lift4Outline) {
  // Runs the full chapter on the default settings.
  const auto copy = produce();
  ASSERT_TRUE(copy);
  // The returned scene is the section's working copy, not the user's scene.
  EXPECT_EQ(copy, section->working_copy);
  // The expected outline: the opening, followed by the results pages added below.
  std::vector<std::pair<std::string, int>> expected{{"Rigging analysis following DNV-ST-N001", 1},
                                                    {"Equipment list", 2},
                                                    {"Summary and Conclusions", 2},
                                                    {"Analysis", 2},
                                                    {"General", 3},
                                                    {"Global effects", 3},
                                                    {"Rigging length variations", 3},
                                                    {"Marged loadcases", 3},
                                                    {"Results", 2}};
  // Each of the four slings has an item page with the same two subheadings.
  for (const char* id : {"A", "B", "C", "D"}) {
    expected.emplace_back(std::string("Item: ") + id, 2);
    expected.emplace_back("Partial safety factors", 3);
    expected.emplace_back("Load and conclusion", 3);
  }
  // The shackle page closes the chapter.
  expected.emplace_back("Shackles", 2);
  EXPECT_EQ(headings(), expected);

  // No placeholder is left; the summary stands under its heading.
  for (const auto& e : pdf.elements())
    EXPECT_FALSE(std::holds_alternative<velm_reporting::Placeholder>(e))
        << velm_reporting::debug_text(e);
  // The summary has been filled in where its placeholder stood.
  const size_t summary = *index_of(Heading("Summary and Conclusions", 2));
  // Element summary+1 is the verdict text, summary+2 the overview table and summary+3 a spacing
  // line.
  EXPECT_TRUE(std::holds_alternative<Text>(pdf.elements()[summary + 1]));
  const Table overview = std::get<Table>(pdf.elements()[summary + 2]);
  // Relative widths for the overview's four columns.
  EXPECT_EQ(overview.widths(), (std::vector<double>{1, 5, 1, 2}));
  // The number of rows the overview has for this lift.
  EXPECT_EQ(overview.rows().size(), 9u);
  EXPECT_EQ(pdf.elements()[summary + 3], velm_reporting::Element(Text("<br><br>")));
}

TEST_F(ProduceTest, DnvHandCheck) {
  // Fixed factors and no friction, so the loads can be checked by hand.
  section->AutoSkew = false;
  section->SKEW = 1.25;
  section->COGIF = 1.05;
  section->DoFriction = false;
  section->WCF = 1.03;
  section->DAF = 1.1;
  run("s['C'].analysis_data.consequence = 1.0");
  const auto copy = produce();
  ASSERT_TRUE(copy);
  // The product of DAF, COGIF, WCF and SKL. Without friction these are all the factors applied.
  const double factors = 1.1 * 1.05 * 1.03 * 1.25;
  // Worked out: 1.1 x 1.05 = 1.155, x 1.03 = 1.18965, x 1.25 = 1.4870625.
  EXPECT_DOUBLE_EQ(factors, 1.4870625);

  // The weight on the hook: box, shackles and half of each sling (the host hangs half a span's
  // weight on each end).
  double weight = 10.0;  // [t]
  for (const char* id : {"A", "B", "C", "D"}) {
    // Half of each sling's own mass is added to the box's 10 t.
    weight += std::dynamic_pointer_cast<RopeLoop>(copy->node(id))
                  ->derived_total_properties()
                  .mass.value() /
              2;
    // The shackle weight is divided by 1000 so it is added in tonnes, as the weight is.
    weight += Shackle::shackle_kind_properties("GP12.5").weight / 1000;
  }
  const auto hook = copy->node("Hook");
  for (const char* id : {"A", "B", "C", "D"}) {
    SCOPED_TRACE(id);
    const auto sling = std::dynamic_pointer_cast<RopeLoop>(copy->node(id));
    const auto shackle = std::dynamic_pointer_cast<Shackle>(copy->node(std::string("S") + id));
    // The vector from the shackle bow to the hook gives the sling's direction.
    const velm::Vector3 along = std::dynamic_pointer_cast<velm::Point>(hook)->global_position() -
                                shackle->bow_point->global_position();
    // The cosine of the sling's angle to the vertical.
    const double cos_theta = along.z() / along.norm();
    const double tension = sling->tension();
    // Four slings share weight x g vertically, so each carries W g / (4 cos θ). This is checked to
    // 1 % of the tension.
    EXPECT_NEAR(tension, weight * 9.81 / (4 * cos_theta), 0.01 * tension);

    const auto items = page(id);
    // The load table of this sling's page.
    const Table load = table_in(items, "Cable load in base-case");
    auto f2 = [](double x) { return velm::pyformat("{:.2f}", velm::Value(x)); };
    // The wire MBL, in tonnes, from which the allowed load is derived.
    const double mbl_wire = sling->derived_wire_properties()->MBL_wire.value();
    const double allowed = mbl_wire / (std::string(id) == "C" ? 2.3 : 2.34);  // [t]
    // The tension in kN is divided by 9.81 to give tonnes, then multiplied by all the factors.
    const double factored = tension / 9.81 * factors;                         // [t]
    // Row 2 is the factored load, printed with two decimals and " t".
    EXPECT_EQ(load.rows()[2][1], Cell(f2(factored) + " t"));
    // The remark names the applied factors in the order DAF, WCF, COGIF, SKL.
    EXPECT_EQ(load.rows()[2][2],
              Cell(StyledText("static load x DAF x WCF x COGIF x SKL", "comment")));
    EXPECT_EQ(load.rows()[3][1], Cell(f2(allowed) + " t"));
    // Row 4 is the unity check: factored load over allowed load.
    EXPECT_EQ(load.rows()[4][1], Cell(f2(factored / allowed) + " [-]"));

    // The shackle table is found by its first cell, "Item".
    const Table shackles = table_starting("Item");
    for (const Row& row : shackles.rows()) {
      if (row[0] != Cell(std::string("S") + id)) continue;
      // Column 2 is WLL x DAF: 12.5 t x 1.1 = 13.75.
      EXPECT_EQ(std::get<velm::Num>(row[2]).value(), 13.75);
      EXPECT_EQ(std::get<velm::Num>(row[3]).value(), 25.0);
      // Column 6 is the factored shackle load in tonnes divided by that 13.75.
      EXPECT_NEAR(std::get<velm::Num>(row[6]).value(),
                  shackle->load() / copy->g() * factors / 13.75, 1e-12);
    }
  }
  // The table that follows the "Global effects" heading.
  const Table effects = table_after(*index_of(Heading("Global effects", 3)));
  std::vector<std::pair<std::string, Cell>> values;
  // Pairs each row's name with its value cell.
  for (const Row& row : effects.rows()) values.emplace_back(std::get<std::string>(row[0]), row[1]);
  // Single-hook lift: no tilt or yaw rows, and the given factors are shown as numbers.
  EXPECT_EQ(values, (std::vector<std::pair<std::string, Cell>>{{"WCF", velm::Num(1.03)},
                                                               {"CoG IF", velm::Num(1.05)},
                                                               {"SKL", velm::Num(1.25)},
                                                               {"DAF", velm::Num(1.1)},
                                                               {"g", "9.81"}}));
  // The optional factors named for a single hook.
  EXPECT_EQ(section->applied_factors(false).optional_factors, " x COGIF x SKL");
}

TEST_F(ProduceTest, CogEnvelope) {
  section->DoCoGVariation = true;
  // The node whose centre of gravity the variation moves.
  section->lifted_object_mass_node_name = "Box";
  // A half-width of 0.5 m along x only.
  section->cog_deltas = {{0.5, 0, 0}, false};
  const auto copy = produce();
  ASSERT_TRUE(copy);
  const Table envelope =
      table_after(*index_of(Heading("CoG variations to cover inaccuracy factor", 3)));
  // The envelope shows the base position and the ± half-width, both to three decimals.
  EXPECT_EQ(envelope.rows()[1], (Row{"CoG position X [m]", "0.000m", "+/- 0.500m"}));
  EXPECT_TRUE(
      has_text("CoG position variations are applied on Box with a mass of 10.000t to cover "
               "CoG inaccuracy. The following envelope is used: <br><br>"));

  // In A's governing load case the CoG lies 0.5 m towards A.
  const auto t = velm_timeline::timeline_of(*copy);
  // argmax of A's stored tension gives the index of its governing load case.
  const auto governing = t->get_stored_result(copy->node("A"), "tension")->argmax();
  // The Box centre-of-gravity x recorded over the load cases.
  const auto cogx = t->get_timeproperty(copy->node("Box"), "cogx");
  ASSERT_TRUE(cogx);
  // In that case cogx lies exactly 0.5 below its base value.
  EXPECT_EQ(cogx->values().at(governing).as_real(), cogx->base_value().as_real() - 0.5);
}

// A negative half-width is varied by its size, as the positive one is: the same envelope, load
// cases and results, and a warning that says so.
TEST_F(ProduceTest, ANegativeCogHalfWidthIsVariedByItsSizeAndWarned) {
  section->DoCoGVariation = true;
  section->lifted_object_mass_node_name = "Box";
  struct Run {
    std::vector<Table> tables;
    std::vector<std::string> loadcases;
  };
  // Each run clears the warnings and the PDF, so the two runs can be compared on their own.
  const auto run_with = [&](double delta) {
    section->cog_deltas = {{delta, 0, 0}, false};
    section->warnings.clear();
    pdf = {};
    const auto copy = produce();
    EXPECT_TRUE(copy);
    // The first label sequence holds the load-case names. An empty list stands in when the run
    // returned no copy.
    return Run{all<Table>(), copy
                                 ? velm_timeline::timeline_of(*copy)->label_sequences()[0]->values()
                                 : std::vector<std::string>{}};
  };
  const Run positive = run_with(0.5);
  // A positive half-width gives no warning.
  EXPECT_EQ(section->warnings, std::vector<std::string>{});
  const Run negative = run_with(-0.5);
  // The negative half-width gives the same tables and the same load cases as the positive one.
  EXPECT_EQ(negative.tables, positive.tables);
  EXPECT_EQ(negative.loadcases, positive.loadcases);
  // The warning is the only difference, and it gives both the value as set and the value used.
  EXPECT_EQ(section->warnings,
            std::vector<std::string>{
                "WARNING: The settings give cog_deltas = (-0.5, 0, 0), a negative half-width of "
                "the centre-of-gravity envelope: it is varied by its size, (0.5, 0, 0)."});
  const Table envelope =
      table_after(*index_of(Heading("CoG variations to cover inaccuracy factor", 3)));
  // The envelope shows the size, 0.500, not the negative value.
  EXPECT_EQ(envelope.rows()[1], (Row{"CoG position X [m]", "0.000m", "+/- 0.500m"}));
}

TEST_F(ProduceTest, Failures) {
  // No rope loop: nothing is made.
  {
    // A scene with no nodes, reported on by a section of its own.
    auto empty = std::make_shared<velm::Scene>();
    auto other = velm_reporting::Report::create(empty, "Empty");
    TackleStudySection bare(other);
    // The error comes before anything is written.
    EXPECT_VELM_ERROR(bare.produce_pdf(pdf, nullptr), "ValueError", "No slings or grommets found");
    EXPECT_TRUE(pdf.elements().empty());
  }

  // A run that fails over two lines: one heading, the copy returned.
  run("s['B'].poslist_ID = 'A'");
  // This run fails after B's poslist_ID is set to 'A'.
  const auto copy = produce();
  // Drops the seven characters of the "ERROR: " prefix checked on the next line.
  const std::string message = feedback.back().substr(7);  // after "ERROR: "
  EXPECT_EQ(feedback.back().substr(0, 7), "ERROR: ");
  // The message must span more than one line for the markup below to be exercised.
  ASSERT_NE(message.find('\n'), std::string::npos);
  // The heading holds the escaped message with each newline replaced by <br>.
  std::string markup = velm_reporting::escape(message);
  for (size_t at = markup.find('\n'); at != std::string::npos; at = markup.find('\n'))
    markup.replace(at, 1, "<br>");
  // The whole PDF is that single heading.
  EXPECT_EQ(pdf.elements(), (std::vector<velm_reporting::Element>{Heading(markup)}));
  EXPECT_TRUE(section->_errored);
  // The working copy is returned even though the run failed.
  EXPECT_EQ(copy, section->working_copy);
  // Restores B so that the later parts of this test run.
  run("s['B'].poslist_ID = 'B'");

  // A setting written straight into the section that it would refuse stops before the run.
  pdf = {};
  feedback.clear();
  // The code check is case-sensitive: "dnv" is refused.
  section->code = "dnv";
  EXPECT_VELM_ERROR(produce(), "ValueError", "code must be 'DNV' or 'IMCA', got 'dnv'");
  EXPECT_TRUE(pdf.elements().empty());
  // Only "Checking settings" is fed back, so the run never started.
  EXPECT_EQ(feedback, std::vector<std::string>{"Checking settings"});
  section->code = TackleStudySection::DNV;

  // So does a number of threads that is none, in its own words, not as the failure of the first
  // load cases.
  {
    velm::testing::ScopedEnvironment threads("VELM_THREADS");
    // A value that is not a number, to be refused during the settings check.
    threads.set("abc");
    feedback.clear();
    // The error explains the variable in its own words and gives the allowed range, 1 to 1024.
    EXPECT_VELM_ERROR(produce(), "ValueError",
                      "VELM_THREADS is 'abc': give the number of threads that run load cases, a "
                      "whole number from 1 to 1024");
    EXPECT_TRUE(pdf.elements().empty());
    EXPECT_EQ(feedback, std::vector<std::string>{"Checking settings"});
  }

  // A stop: nothing is added, and the section has not done its work.
  section->code = TackleStudySection::DNV;
  section->working_copy = nullptr;
  section->_errored = false;
  // The stop is requested on the report before the run.
  report->request_stop();
  // A stopped run returns no scene.
  EXPECT_EQ(produce(), nullptr);
  EXPECT_EQ(feedback.back(), "Terminated by user");
  EXPECT_TRUE(pdf.elements().empty());
  // A stop marks the section as errored.
  EXPECT_TRUE(section->_errored);
}

TEST_F(ProduceTest, FrictionIsNamedOnlyWhereTheLoadCaseHasIt) {
  // The slings run from the pin to the shackles: no friction point, so no friction load case.
  section->ReportLoadcaseConstruction = true;
  struct Case {
    const char* name;
    bool skew, friction;
    // Null when single variations change the text, in which case the text is not checked.
    const char* construction;  // the text of the construction without single variations
    const char* inclusion;     // of A's governing load
  };
  for (const Case& c :
       {Case{"no variation", false, true, "Loadcases were constructed from the static equilibrium.",
             ""},
        Case{"friction off", false, false,
             "Loadcases were constructed from the static equilibrium.", ""},
        Case{"length variations", true, true, nullptr, "includes: skew load effects"}}) {
    SCOPED_TRACE(c.name);
    // Automatic skew on adds length variations.
    section->AutoSkew = c.skew;
    section->DoFriction = c.friction;
    pdf = {};
    ASSERT_TRUE(produce());
    // Checked only where the row gives a text.
    if (c.construction) {
      EXPECT_TRUE(has_text(c.construction));
    }
    // No case, not even with friction on, may claim friction was added, since the lift has no
    // friction point.
    EXPECT_FALSE(
        has_text("Loadcases were constructed by adding friction to the static "
                 "equilibrium."));
    EXPECT_FALSE(index_of(Heading("Friction definitions", 3)));
    // Row 1, column 2 of A's load table is the remark styled as StyledText.
    const auto remark =
        std::get<StyledText>(table_in(page("A"), "Cable load in base-case").rows()[1][2]);
    // Only the first line of the remark is compared: empty without variations, naming the skew
    // effects with them.
    EXPECT_EQ(remark.text().substr(0, remark.text().find('\n')), c.inclusion);
    EXPECT_FALSE(section->_errored);
  }
}

TEST_F(ProduceTest, AChapterThatFailsPartWaySaysSoAfterItsTitleAndInItsSummary) {
  // A catalogue row whose MBL is so small that a third of it comes to nothing: the shackle check
  // fails after the item pages.
  auto table = std::make_shared<ShackleCatalogue>(*Shackle::data());
  std::vector<std::string> row = *table->row("GP12.5");
  // Index 2 holds the MBL; per the comment above, this value is so small that a third of it comes
  // to nothing.
  row[2] = "5e-324";
  table->set_row("GP12.5", row);
  Shackle::set_data(table);
  const std::string error =
      "Allowable load of shackle SA is zero; check WLL and MBL of kind GP12.5";
  // The section raises once it reaches the shackle check.
  EXPECT_VELM_ERROR(produce(), "ValueError", error);
  // The failure notice text the chapter writes.
  const velm_reporting::Element failed(Text("This analysis did not complete: " + error));
  ASSERT_GE(pdf.elements().size(), 2u);
  // The title stays first.
  EXPECT_EQ(pdf.elements()[0],
            velm_reporting::Element(Heading("Rigging analysis following DNV-ST-N001", 1)));
  // The notice takes the status placeholder's place, at index 1.
  EXPECT_EQ(pdf.elements()[1], failed);
  // The notice also stands directly under the summary heading.
  EXPECT_EQ(pdf.elements()[*index_of(Heading("Summary and Conclusions", 2)) + 1], failed);
  // The item pages written before the failure remain.
  EXPECT_TRUE(index_of(Heading("Item: D", 2)));
  for (const auto& e : pdf.elements())
    EXPECT_FALSE(std::holds_alternative<velm_reporting::Placeholder>(e))
        << velm_reporting::debug_text(e);

  // Through the report: the section failed, and the report's own error heading follows.
  report->add_section(section);
  // The same section produced again, this time through the report.
  pdf = {};
  // The report lists the failed section by its title instead of raising.
  EXPECT_EQ(report->produce(pdf).failed_sections, std::vector<std::string>{"Rigging analysis"});
  EXPECT_EQ(pdf.elements()[1], failed);
  // The report appends its own level-1 error heading as the last heading.
  EXPECT_EQ(headings().back(), (std::pair<std::string, int>{
                                   "Error in section Rigging analysis: ValueError: " + error, 1}));
}

// The solver, except where the box's centre of gravity lies more than 0.25 m towards -x: there it
// finds no stable balance.
bool solve_but_not_far_towards_minus_x(velm::Scene& scene, const velm::Scene::StopFunc& stop,
                                       const velm::Scene::FeedbackFunc& feedback) {
  // Only a Box cogx below -0.25 m takes the failing path; every other scene goes to the real
  // solver.
  if (scene.node_exists("Box") &&
      velm::get_property(*scene.node("Box"), "cogx").as_real() < -0.25) {
    // This message is the one expected in the report's table of cases without equilibrium.
    scene.solve_activity_desc = "Statics found only an unstable equilibrium, at Box rz";
    return false;
  }
  return velm::solver::solve_scene(scene, stop, feedback);
}

TEST_F(ProduceTest, LoadCasesWithoutEquilibriumAreListedAndNeverRead) {
  // Swaps in the stub solve while keeping the real equilibrium check.
  static constexpr velm::SceneStatics kStatics{&solve_but_not_far_towards_minus_x,
                                               &velm::solver::scene_in_equilibrium};
  velm::set_scene_statics(&kStatics);
  // Its destructor reinstalls the default statics even when an assertion leaves the test early.
  struct Restore {
    ~Restore() { velm::solver::install_scene_statics(); }
  } restore;
  // Every combination of the CoG variation: LC1 at +0.5 m, LC2 at -0.5 m, which has no balance.
  section->smart = false;
  section->AutoSkew = false;
  // With the envelope below, LC1 moves cogx to +0.5 and LC2 to -0.5, which the stub refuses.
  section->DoCoGVariation = true;
  section->lifted_object_mass_node_name = "Box";
  section->cog_deltas = {{0.5, 0, 0}, false};
  const auto copy = produce();
  ASSERT_TRUE(copy);
  // A copy is returned, but the section is marked as errored.
  EXPECT_TRUE(section->_errored);

  // Named with its directions.
  const std::string not_completed =
      "This analysis did not complete: 1 load case has no equilibrium:<br>- LC2 (Box cogx -)";
  // The notice names each case without equilibrium together with the direction of its variation.
  EXPECT_EQ(pdf.elements()[1], velm_reporting::Element(Text(not_completed)));
  // The summary copy adds two line breaks.
  EXPECT_EQ(pdf.elements()[*index_of(Heading("Summary and Conclusions", 2)) + 1],
            velm_reporting::Element(Text(not_completed + "<br><br>")));
  const auto listed = index_of(Heading("Load cases without equilibrium", 2));
  ASSERT_TRUE(listed);
  // The list of these cases comes before the results.
  EXPECT_LT(*listed, *index_of(Heading("Results", 2)));
  // One row per failed case, holding the solver's message from the stub.
  EXPECT_EQ(table_after(*listed).rows(),
            (std::vector<Row>{{"Load case", "Solver's message"},
                              {"LC2", "Statics found only an unstable equilibrium, at Box rz"}}));
  // Its results are nowhere: the timeline holds the base case and LC1 only.
  EXPECT_EQ(velm_timeline::timeline_of(*copy)->label_sequences()[0]->values(),
            (std::vector<std::string>{"Base case", "LC1"}));
}

TEST_F(ProduceTest, AnItemSlackInEveryLoadCaseIsNamedInTheSummaryAndTheWarnings) {
  // D a metre too long: the box, its centre of gravity towards B, hangs from A, B and C alone.
  run("s['Box'].cog = (0.3, -0.3, 1.0)\ns['D'].length_ultimate = s['D'].length_ultimate + 1.0");
  // The longer D hangs slack through every load case.
  ASSERT_TRUE(produce());
  const std::string warning =
      "WARNING: D is slack in every load case: it carries none of the lift.";
  // The slack warning is the only section warning.
  EXPECT_EQ(section->warnings, std::vector<std::string>{warning});
  // It is also reported through the feedback.
  EXPECT_NE(std::find(feedback.begin(), feedback.end(), warning), feedback.end());
  const size_t summary = *index_of(Heading("Summary and Conclusions", 2));
  // A slack item does not change the verdict.
  EXPECT_EQ(
      pdf.elements()[summary + 1],
      velm_reporting::Element(Text("All analyzed items have a unity check ≤ 1.0 : OK<br><br>")));
  // The warning follows the verdict, and the overview table moves to summary+3.
  EXPECT_EQ(pdf.elements()[summary + 2], velm_reporting::Element(Text(warning + "<br><br>")));
  EXPECT_TRUE(std::holds_alternative<Table>(pdf.elements()[summary + 3]));
  // Its page counts every load case as slack.
  std::string said;
  // Takes the slack line on D's page.
  for (const auto& e : page("D"))
    if (const auto* text = std::get_if<Text>(&e); text && text->text().starts_with("slack in "))
      said = text->text();
  std::smatch m;
  // The line must match the slack_text form with a trailing double break.
  ASSERT_TRUE(std::regex_match(said, m, std::regex("slack in (\\d+) of (\\d+) load cases<br><br>")))
      << said;
  // The two counts are equal: every load case is slack.
  EXPECT_EQ(m[1], m[2]);
}

TEST_F(ProduceTest, WarningsAndTheUsersScene) {
  // A friction setting of a vanished item is a warning; the user's unsolved scene is solved.
  section->set_GripSetup(velm::eval_expression("{'Gone <x>': -1}", velm::Value(s)));
  // The user's scene starts unsolved.
  ASSERT_FALSE(s->verify_equilibrium());
  ASSERT_TRUE(produce());
  // The run also leaves the user's scene solved.
  EXPECT_TRUE(s->verify_equilibrium());
  // Section warnings are escaped. The removal notice has no "WARNING:" prefix and uses <br>.
  EXPECT_EQ(
      section->warnings,
      (std::vector<std::string>{
          "WARNING: GripSetup['Gone &lt;x&gt;'] names no node of the scene (the nearest sling "
          "or grommet is 'A'): its friction setting is not used.",
          "The following nodes, which had friction settings, are not longer present in the "
          "scene. Settings have been removed:<br>- Node: Gone &lt;x&gt;"}));
  // The feedback copy keeps the raw name, a newline and the prefix.
  EXPECT_NE(std::find(feedback.begin(), feedback.end(),
                      "WARNING: The following nodes, which had friction settings, are not longer "
                      "present in the scene. Settings have been removed:\n- Node: Gone <x>"),
            feedback.end());
  // The feedback says the scene was solved before the run.
  EXPECT_NE(std::find(feedback.begin(), feedback.end(),
                      "not in equilibrium - solving statics before stating"),
            feedback.end());
  // The results are still written.
  EXPECT_TRUE(index_of(Heading("Results", 2)));
}

TEST_F(ProduceTest, ALengthThatIsNotVariedShowsTheVariationOfTheRunAndWhy) {
  // A negative tolerance gives no variation: its row shows what the run varies and why, its
  // warning gives the tolerance, and the summary repeats the warning below its verdict.
  loop("B")->analysis_data->length_tolerance_str = "-0.05";
  ASSERT_TRUE(produce());
  const Table lengths = table_after(*index_of(Heading("Rigging length variations", 3)));
  // A header plus one row per sling.
  ASSERT_EQ(lengths.rows().size(), 5u);
  // B's row: its length, a variation of 0, and the reason with the tolerance as written and the
  // 1e-06 m threshold.
  EXPECT_EQ(lengths.rows()[2],
            (Row{"B", velm::pyformat("{:.3f}", velm::Value(loop("B")->length_ultimate())) + "m",
                 "+/- 0.000m", "not varied: tolerance '-0.05' ≤ 1e-06 m"}));
  // Row 1 keeps a variation of ± 0.080 m.
  EXPECT_EQ(lengths.rows()[1][2], Cell("+/- 0.080m"));
  // The warning gives the tolerance both as written and as read in metres.
  const std::string warning =
      "Not performing length variation on B: length tolerance '-0.05' (-0.050 m) is not above "
      "1e-06 m";
  // The section stores the warning escaped.
  EXPECT_EQ(section->warnings, std::vector<std::string>{velm_reporting::escape(warning)});
  const size_t summary = *index_of(Heading("Summary and Conclusions", 2));
  // The warning stands below the verdict at summary+2.
  EXPECT_EQ(pdf.elements()[summary + 2],
            velm_reporting::Element(Text(velm_reporting::escape(warning) + "<br><br>")));
}

TEST_F(ProduceTest, SettingsThatCanNotBeRightAreRefusedOrWarnedOf) {
  // Each sections file as the report reads it: a setting given twice is warned of when it is
  // read; a value outside its usual range, and a friction setting of a node the scene lacks, on
  // the Warnings page (as given) and below the summary's verdict; load factors that make a
  // check's number not finite are refused, naming them.
  struct Row {
    const char* name;
    // Appended to the section's settings after 'DoCoGVariation': False.
    std::string settings;                    // besides 'DoCoGVariation': False
    // Warnings taken from the channel right after load_sections.
    std::vector<std::string> read_warnings;  // when the file is read
    // Expected in the section's warnings, escaped and with <br> for newlines, as built in the
    // loop.
    std::vector<std::string> warnings;       // of the section, plain
    std::vector<std::string> below_verdict;  // plain
    // A fragment of the section's failure text; when it is empty the run must succeed.
    std::string failure;                     // a part of the section's failure
  };
  // The removal notice, which goes to the section warnings but is not expected below the verdict.
  const std::string not_present =
      "The following nodes, which had friction settings, are not longer present in the scene. "
      "Settings have been removed:\n- Node: BB";
  const Row rows[] = {
      {"a setting twice",
       "'DAF': 1.1, 'DAF': 1.2",
       {"Report section 'TackleStudySection' gives the setting DAF twice: the last value, 1.2, is "
        "used"},
       {},
       {},
       ""},
      {"a friction setting twice",
       "'GripSetup': {'B': -1, 'B': 1.5, 'B': 1.25}",
       {"Report section 'TackleStudySection' gives the setting GripSetup['B'] 3 times: the last "
        "value, 1.25, is used"},
       {},
       {},
       ""},
      {"a load factor beyond its range",
       "'DAF': 5",
       {},
       {"WARNING: The settings give DAF = 5, outside its usual range of 1 to 2.5."},
       {"WARNING: The settings give DAF = 5, outside its usual range of 1 to 2.5."},
       ""},
      {"a centre-of-gravity envelope beyond its range",
       "'cog_deltas': (50, 0, 0)",
       {},
       {"WARNING: The settings give cog_deltas = (50, 0, 0), a value outside the usual range of "
        "-5 to 5 m."},
       {"WARNING: The settings give cog_deltas = (50, 0, 0), a value outside the usual range of "
        "-5 to 5 m."},
       ""},
      {"a local friction factor beyond its range",
       "'GripSetup': {'B': 5}",
       {},
       {"WARNING: The settings give GripSetup['B'] = 5, outside the usual range of a local "
        "friction factor, 1 to 2."},
       {"WARNING: The settings give GripSetup['B'] = 5, outside the usual range of a local "
        "friction factor, 1 to 2."},
       ""},
      // The nearest name is told as every warning is (so on standard error), and below the
      // verdict.
      {"a friction setting of a node the scene lacks",
       "'GripSetup': {'BB': -1}",
       {},
       {"WARNING: GripSetup['BB'] names no node of the scene (the nearest sling or grommet is "
        "'B'): its friction setting is not used.",
        not_present},
       {"WARNING: GripSetup['BB'] names no node of the scene (the nearest sling or grommet is "
        "'B'): its friction setting is not used."},
       ""},
      {"load factors whose product is not finite",
       "'DAF': 1e200, 'WCF': 1e200",
       {},
       {"WARNING: The settings give WCF = 1e+200, outside its usual range of 1 to 1.25.",
        "WARNING: The settings give DAF = 1e+200, outside its usual range of 1 to 2.5."},
       {},
       "The load factors DAF = 1e+200 and WCF = 1e+200 multiply to a number that is not finite: "
       "no load can be checked with them"},
      {"a shackle's WLL x DAF that is not finite",
       "'DAF': 1e308",
       {},
       {"WARNING: The settings give DAF = 1e+308, outside its usual range of 1 to 2.5."},
       {},
       "WLL x DAF of shackle kind 'GP12.5' (WLL 12.5 t x DAF = 1e+308) is not finite"},
      {"a factored load that is not finite",
       "'DAF': 1e307",
       {},
       {"WARNING: The settings give DAF = 1e+307, outside its usual range of 1 to 2.5."},
       {},
       " kN x DAF = 1e+307 x WCF = 1) is not finite"},
  };
  // The warnings already taken before the loop, so each row compares only its own.
  size_t told_before = take_warnings().size();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto from_file = velm_reporting::Report::create(s, "Lift");
    // Reads the settings as a sections file, in the same way the report does.
    from_file->load_sections("[('TackleStudySection', {'DoCoGVariation': False, " + row.settings +
                             "})]");
    // The channels' warnings so far: this file's follow those of the rows before.
    const std::vector<std::string> told = take_warnings();
    // Slices off the warnings of earlier rows, since the channel returns all of them.
    EXPECT_EQ(std::vector<std::string>(told.begin() + static_cast<std::ptrdiff_t>(told_before),
                                       told.end()),
              row.read_warnings);
    // Moves the mark past this row's warnings.
    told_before = told.size();
    // The section as built from the file.
    const auto read = std::dynamic_pointer_cast<TackleStudySection>(from_file->sections().at(0));
    pdf = {};
    // Produces through the report, which records a failure rather than raising.
    const velm_reporting::ProduceResult result = from_file->produce(pdf);
    std::vector<std::string> warnings;
    for (const std::string& w : row.warnings) {
      std::string markup = velm_reporting::escape(w);
      // Turns each newline into <br>, as the section stores multi-line warnings.
      for (size_t at; (at = markup.find('\n')) != std::string::npos;) markup.replace(at, 1, "<br>");
      warnings.push_back(markup);
    }
    EXPECT_EQ(read->warnings, warnings);
    // For a failing row only the failure fragment is checked, and the row ends there.
    if (!row.failure.empty()) {
      EXPECT_NE(read->failure.find(row.failure), std::string::npos) << read->failure;
      continue;
    }
    // Every other row must produce without a failed section.
    EXPECT_EQ(result.failed_sections, std::vector<std::string>{});
    // Below the verdict: a text of the lines, each ending in a line break, when there are any.
    const size_t summary = *index_of(Heading("Summary and Conclusions", 2));
    std::string lines;
    // Each line below the verdict is escaped and ends in <br>.
    for (const std::string& line : row.below_verdict)
      lines += velm_reporting::escape(line) + "<br>";
    // With no lines, the overview table comes directly at summary+2. Otherwise a single text holds
    // the lines plus a closing <br>.
    if (lines.empty())
      EXPECT_TRUE(std::holds_alternative<Table>(pdf.elements()[summary + 2]));
    else
      EXPECT_EQ(pdf.elements()[summary + 2], velm_reporting::Element(Text(lines + "<br>")));
  }
}

}  // namespace
}  // namespace velm_rigging::testing
