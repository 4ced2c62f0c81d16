// Tests for velm_rigging/analysis/tackle_study_loadcases.cpp: the sign matrix in smart and in full
// mode, the combined load cases with their group limits and friction choices, the friction load
// cases of grommets and the merged run on the working copy's timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>

#include "tests/support/four_sling_lift.h"
#include "tests/support/ring_lift.h"
#include "tests/support/sanitized_tree.h"
#include "tests/velm_rigging/analysis/tackle_study_fixture.h"
#include "velm/bridge/scene_statics.h"
#include "velm/scene/cable.h"
#include "velm/scene/frame.h"
#include "velm_rigging/analysis/grip_sweep.h"
#include "velm_rigging/analysis/tackle_study_rules.h"
#include "velm_rigging/nodes/anchorpad.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_timeline/helpers/loadcases.h"
#include "velm_timeline/timeline.h"

namespace velm_rigging::testing {
namespace {

using velm::Value;

// The text of a file of the sources, by its path from their root.
std::string source_text(const std::string& path) {
  std::ifstream in(std::filesystem::path(VELM_SOURCE_DIR) / path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of a model script of this folder's fixtures.
std::string fixture_text(const std::string& name) {
  return source_text("tests/velm_rigging/analysis/" + name);
}

class LoadcasesTest : public TackleStudySectionTest {
 protected:
  void SetUp() override {
    TackleStudySectionTest::SetUp();
    section->DoCoGVariation = false;
    run(velm::testing::four_sling_lift());
  }
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
  bool fed(const std::string& line) const {
    return std::find(feedback.begin(), feedback.end(), line) != feedback.end();
  }
  // A new timeline on the user's scene recording `requests` and varying `variations`.
  std::shared_ptr<velm_timeline::TimeLine> timeline(
      const std::vector<Request>& requests, const std::vector<SingleVariation>& variations) {
    const auto t = velm_timeline::TimeLine::create(*s);
    s->set_t(Value(t));
    for (const Request& r : requests) t->add_stored_result(r.node, r.property);
    for (const SingleVariation& v : variations) t->add_property(v.node, v.property);
    return t;
  }
  SingleVariation length(const std::string& name, double delta) {
    return {loop(name), "length_ultimate", delta};
  }
};

TEST_F(LoadcasesTest, SmartModeMergesTheGoverningLoadCasesOfTheFourSlings) {
  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  const AnalysisResults& r = result->results;
  EXPECT_TRUE(fed("Variation: A length_ultimate : 0.008 (scaled)"));

  // Lengthening a sling lowers its own and the diagonal sling's tension and raises the others'.
  ASSERT_EQ(r.pass1_signs.size(), 4u);
  EXPECT_EQ(r.pass1_signs[0], (std::vector<int>{-1, 1, -1, 1, -1, 1, -1, 1}));
  std::vector<int> a_tension;
  for (const auto& row : r.pass1_signs) a_tension.push_back(row[0]);
  EXPECT_EQ(a_tension, (std::vector<int>{-1, 1, -1, 1}));
  ASSERT_TRUE(r.pass1_deltas.has_value());
  EXPECT_EQ(r.pass1_deltas->size(), 4u);

  EXPECT_EQ(r.i_start_loadcases, 1u);
  const auto t = velm_timeline::timeline_of(*result->working_copy);
  ASSERT_TRUE(t->range().has_value());
  EXPECT_EQ(*t->range(), (std::pair<size_t, size_t>{1, 2}));
  EXPECT_EQ(t->label_sequences().front()->values(),
            (std::vector<std::string>{"Base case", "Merged LCs 1", "Merged LCs 2"}));
  using Merged = std::vector<std::pair<std::string, std::vector<std::string>>>;
  EXPECT_EQ(r.merged_loadcases,
            (Merged{{"Merged LCs 1", {"A tension", "C tension", "SA load", "SC load"}},
                    {"Merged LCs 2", {"B tension", "D tension", "SB load", "SD load"}}}));
  EXPECT_EQ(r.loadcase_names.size(), 8u);
  EXPECT_TRUE(r.loadcases_present);
  EXPECT_TRUE(r.single_variations_present);
}

TEST_F(LoadcasesTest, FullModeRunsEveryCombination) {
  section->smart = false;
  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  const AnalysisResults& r = result->results;
  EXPECT_TRUE(fed("16 variations to be run"));
  EXPECT_FALSE(r.pass1_deltas.has_value());
  ASSERT_EQ(r.pass1_signs.size(), 4u);
  EXPECT_EQ(r.loadcase_names.front(), "LC1");
  EXPECT_EQ(r.loadcase_names.back(), "LC16");
  EXPECT_EQ(r.loadcase_names.size(), 16u);
  const auto t = velm_timeline::timeline_of(*result->working_copy);
  EXPECT_EQ(*t->range(), (std::pair<size_t, size_t>{1, 16}));
  EXPECT_TRUE(r.merged_loadcases.empty());
}

TEST_F(LoadcasesTest, FullFactorialSigns) {
  section->smart = false;
  const std::vector<Request> requests{{loop("A"), "tension"}};
  EXPECT_EQ(section->_full_factorial_signs(*s, requests, {length("A", 0.08), length("B", 0.08)}),
            (SignMatrix{{1, -1, 1, -1}, {1, 1, -1, -1}}));
  EXPECT_TRUE(fed("Adding all possible variations +/- combinations for 2 variables"));
  EXPECT_TRUE(fed("4 variations to be run"));
  EXPECT_EQ(section->_full_factorial_signs(
                *s, requests, {length("A", 0.08), length("B", 0.08), length("C", 0.08)}),
            (SignMatrix{{1, 1, -1, -1, 1, 1, -1, -1},
                        {1, 1, 1, 1, -1, -1, -1, -1},
                        {1, -1, 1, -1, 1, -1, 1, -1}}));
  const auto t = velm_timeline::timeline_of(*s);
  EXPECT_EQ(t->properties().size(), 3u);
  EXPECT_EQ(t->stored_results().size(), 1u);

  // A request that is no number: nothing of the factorial is built.
  s->set_t(Value());
  EXPECT_VELM_ERROR(
      section->_full_factorial_signs(*s, {{s->node("SA"), "kind"}}, {length("A", 0.08)}),
      "ValueError", "Property kind is not a numeric property, can not execute variation matrix");
  EXPECT_EQ(velm_timeline::timeline_of(*s), nullptr);
}

TEST_F(LoadcasesTest, GroupsKeepTheirLengthVariationsWithinTolerance) {
  struct Row {
    const char* name;
    std::vector<const char*> tolerances;  // of A, B, C in order
    std::vector<int> signs;
    std::vector<double> expected;
  };
  const Row rows[] = {
      {"opposite pair", {"0.05", "0.05"}, {1, -1}, {0.025, -0.025}},
      {"two against one", {"0.05", "0.05", "0.05"}, {1, 1, -1}, {0.05, 0.05, 0.0}},
      {"one side, different tolerances",
       {"0.02", "0.05"},
       {1, 1},
       {0.013333333333333332, 0.03333333333333333}},
      {"alone", {"0.05"}, {-1}, {-0.05}},
  };
  const char* ids[] = {"A", "B", "C"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<SingleVariation> variations;
    SignMatrix signs;
    RopeLoopGroups groups(1);
    for (size_t i = 0; i < row.tolerances.size(); ++i) {
      loop(ids[i])->analysis_data->length_tolerance_str = row.tolerances[i];
      variations.push_back(length(ids[i], loop(ids[i])->get_rigging_length_variation_delta()));
      signs.push_back({row.signs[i]});
      groups[0].push_back(loop(ids[i]));
    }
    const std::vector<Request> requests{{loop("A"), "tension"}};
    timeline(requests, variations);
    const CombinedLoadcases out =
        section->get_combined_loadcases(*s, variations, requests, signs, groups, {});
    EXPECT_EQ(out.deltas, (std::vector<std::vector<double>>{row.expected}));
    EXPECT_EQ(out.loadcase_names, (std::vector<std::string>{"A tension"}));
    EXPECT_TRUE(out.pair_corrections.empty());
  }

  // A member without a length variation: the group is left as it is, with a warning.
  const std::vector<Request> requests{{loop("A"), "tension"}};
  timeline(requests, {length("A", 0.05)});
  const CombinedLoadcases out = section->get_combined_loadcases(
      *s, {length("A", 0.05)}, requests, {{1}}, {{loop("A"), loop("D")}}, {});
  EXPECT_EQ(out.deltas, (std::vector<std::vector<double>>{{0.05}}));
  EXPECT_EQ(section->warnings.back(), "Group  contains nodes without length variations");
}

TEST_F(LoadcasesTest, EachLoadCaseTakesTheFrictionCaseOfItsLargestValue) {
  // Stored result "cogx" of the box reads 40.0, 42.5, 42.5 and 41.0 in load cases 12 to 15.
  const auto box = std::dynamic_pointer_cast<velm::RigidBody>(s->node("Box"));
  const std::vector<Request> requests{{box, "cogx"}};
  const auto t = timeline(requests, {});
  const double values[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40.0, 42.5, 42.5, 41.0};
  for (double v : values) {
    box->set_cogx(v);
    t->add_variation("friction");
  }
  const GrommetFrictionSets sets{{loop("A"), {12, 13, 14, 15}}};
  EXPECT_EQ(section->get_combined_loadcases(*s, {}, requests, {}, {}, sets).grommet_friction_LCs,
            (std::vector<std::vector<size_t>>{{13}}));
  // The load case of its smallest value takes the friction case of its smallest: 12.
  const CombinedLoadcases with_minimum = section->get_combined_loadcases(
      *s, {}, requests, {}, {}, sets, {GoverningColumn{0, -1, {}, std::nullopt}});
  EXPECT_EQ(with_minimum.grommet_friction_LCs, (std::vector<std::vector<size_t>>{{13}, {12}}));
  EXPECT_EQ(with_minimum.loadcase_names,
            (std::vector<std::string>{"Box cogx", "Box cogx minimum"}));
  section->DoFriction = false;
  EXPECT_EQ(section->get_combined_loadcases(*s, {}, requests, {}, {}, sets).grommet_friction_LCs,
            (std::vector<std::vector<size_t>>{{}}));
}

TEST_F(LoadcasesTest, SignMatricesOfTheWrongSizeAreRefused) {
  const std::vector<Request> requests{{loop("A"), "tension"}};
  timeline(requests, {length("A", 0.08)});
  EXPECT_VELM_ERROR(section->get_combined_loadcases(*s, {length("A", 0.08)}, requests, {}, {}, {}),
                    "AssertionError",
                    "First dimension of load_case_signs matrix should match single variations.");
  EXPECT_VELM_ERROR(
      section->get_combined_loadcases(*s, {length("A", 0.08)}, requests, {{1, 1}}, {}, {}),
      "AssertionError", "Second dimension of load_case_signs matrix should match requests.");
}

// The largest value of each request over the combined load cases of a run.
std::vector<double> governing_values(const RunResult& result) {
  const auto t = velm_timeline::timeline_of(*result.working_copy);
  std::vector<double> out;
  for (const auto& stored : t->stored_results()) {
    const std::vector<double>& values = stored->results();
    out.push_back(*std::max_element(
        values.begin() + static_cast<std::ptrdiff_t>(result.results.i_start_loadcases),
        values.end()));
  }
  return out;
}

// Eight slings from one hook pin to a mirror-symmetric box, several of them slack in the
// governing load cases: eight length variations, no CoG envelope.
class EightSlingsTest : public TackleStudySectionTest {
 protected:
  void SetUp() override {
    TackleStudySectionTest::SetUp();
    run(fixture_text("eight_slings.velm"));
  }
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
  bool fed(const std::string& line) const {
    return std::find(feedback.begin(), feedback.end(), line) != feedback.end();
  }
  // The governing tension of each sling, 1 to 8, in smart or full mode; the run's results kept.
  std::vector<double> governing_tensions(bool smart) {
    section = std::make_shared<TackleStudySection>(report);
    section->smart = smart;
    section->DoCoGVariation = false;
    const auto result = section->_run_analysis();
    EXPECT_TRUE(result.has_value());
    if (!result) return {};
    results = result->results;
    const std::vector<double> values = governing_values(*result);
    return std::vector<double>(values.begin(), values.begin() + 8);
  }
  AnalysisResults results;
};

TEST_F(EightSlingsTest, SmartModeFindsTheGoverningTensionsOfEveryCombination) {
  const std::vector<double> full = governing_tensions(false);
  feedback.clear();
  const std::vector<double> smart = governing_tensions(true);
  ASSERT_EQ(smart.size(), 8u);
  ASSERT_EQ(full.size(), 8u);
  for (size_t i = 0; i < 8; ++i)
    EXPECT_NEAR(smart[i], full[i], 0.01 * full[i]) << "Sling " << i + 1;
  // Mirror images: the corners 1, 4, 5, 8 and the middle slings 2, 3, 6, 7.
  for (size_t i : {3, 4, 7}) EXPECT_NEAR(smart[i], smart[0], 1e-4) << "Sling " << i + 1;
  for (size_t i : {2, 5, 6}) EXPECT_NEAR(smart[i], smart[1], 1e-4) << "Sling " << i + 1;

  // Shortening slings 4 and 7 lowers sling 1 at the base case but raises it once the slings of
  // its governing load case have gone slack: the check turns them round.
  ASSERT_TRUE(results.pass1_deltas.has_value());
  for (size_t k : {3, 6}) {
    const int measured = (*results.pass1_deltas)[k][0] < 0 ? -1 : 1;
    EXPECT_EQ(results.pass1_signs[k][0], -measured) << "Sling " << k + 1;
  }
  EXPECT_GE(results.direction_check_passes, 2u);
}

// Twelve slings to padeyes on a box, its own mirror image across both axes; several slings hang
// slack in the governing load cases, so that the largest offlead of a corner padeye lies at a load
// just above the slack border (1 % of its largest load).
class TwelveSlingsTest : public TackleStudySectionTest {
 protected:
  void SetUp() override {
    TackleStudySectionTest::SetUp();
    run(fixture_text("twelve_slings_on_padeyes.velm"));
  }
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
};

// One analysis of the rig (several minutes in the sanitizer build) for both: the governing load
// cases of the angles, and the angles found near the slack border as every combination finds them.
TEST_F(TwelveSlingsTest,
       ALiftPointAngleGovernsFromALoadCaseWhereItCarriesLoadAsEveryCombinationFindsIt) {
  section->lifted_object_mass_node_name = "Box";
  section->cog_deltas = {{0.5, 0.3, 0.0}, false};
  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  const auto t = velm_timeline::timeline_of(*result->working_copy);
  const auto& names = t->label_sequences().front()->values();
  // The load case of a column, under its own name or that of the merged load case holding it.
  const auto loadcase_of = [&](const std::string& column) {
    std::string name = column;
    for (const auto& [merged, parts] : result->results.merged_loadcases)
      if (std::find(parts.begin(), parts.end(), column) != parts.end()) name = merged;
    const auto at = std::find(names.begin(), names.end(), name);
    EXPECT_NE(at, names.end()) << column;
    return static_cast<size_t>(at - names.begin());
  };

  std::vector<double> offlead_max;
  for (int k = 1; k <= 12; ++k) {
    const auto pad = result->working_copy->node("Padeye " + std::to_string(k));
    const std::vector<bool> slack =
        tackle_study_chapter::lift_point_slack(*t, *std::dynamic_pointer_cast<AnchorPad>(pad));
    // The governing load cases of its angles, largest and smallest, are load cases where it
    // carries load: the angle of a slack lift point is noise and the chapter leaves it out.
    for (const char* property : {"offlead", "sidelead_to_left"})
      for (const std::string& column :
           {pad->name() + " " + property, pad->name() + " " + property + " minimum"})
        EXPECT_FALSE(slack.at(loadcase_of(column))) << column;
    offlead_max.push_back(tackle_study_chapter::range_where_loaded(
                              t->get_stored_result(pad, "offlead")->results(), slack)
                              .second);
  }
  // The corner padeyes 1, 6, 7 and 12 are mirror images; every combination gives them an offlead
  // of at most 32.228 deg where they carry load.
  for (size_t k : {0, 5, 6, 11}) {
    EXPECT_NEAR(offlead_max[k], offlead_max[0], 1e-3) << "Padeye " << k + 1;
    EXPECT_GE(offlead_max[k], 0.95 * 32.228) << "Padeye " << k + 1;
  }

  const auto range = [&](int k, const char* property) {
    const auto pad = result->working_copy->node("Padeye " + std::to_string(k));
    return tackle_study_chapter::range_where_loaded(
        t->get_stored_result(pad, property)->results(),
        tackle_study_chapter::lift_point_slack(*t, *std::dynamic_pointer_cast<AnchorPad>(pad)));
  };
  // Every combination's sidelead (smallest, largest) [deg]: the largest of Padeyes 2 and 11 and
  // the smallest of their mirror images 5 and 8 lie in a load case where the padeye carries 1.4 %
  // of its largest load, one turn away from load cases where it is slack.
  const struct {
    int padeye;
    double min, max;
  } every_combination[] = {
      {2, -2.4419, 2.5364}, {5, -2.5364, 2.4419}, {8, -2.5364, 2.4419}, {11, -2.4419, 2.5364}};
  for (const auto& expected : every_combination) {
    const auto [min, max] = range(expected.padeye, "sidelead_to_left");
    EXPECT_NEAR(min, expected.min, 0.05 * -expected.min) << "Padeye " << expected.padeye;
    EXPECT_NEAR(max, expected.max, 0.05 * expected.max) << "Padeye " << expected.padeye;
  }
  // Mirror images: 2 and 11 alike, 5 and 8 alike, and 2 and 5 with the side turned.
  EXPECT_NEAR(range(11, "sidelead_to_left").second, range(2, "sidelead_to_left").second, 1e-3);
  EXPECT_NEAR(range(8, "sidelead_to_left").first, range(5, "sidelead_to_left").first, 1e-3);
  EXPECT_NEAR(range(5, "sidelead_to_left").first, -range(2, "sidelead_to_left").second, 1e-3);
  // Their offlead: every combination's largest is 21.627 deg, in a load case as isolated, and the
  // four are mirror images of each other.
  for (int k : {2, 5, 8, 11}) {
    EXPECT_NEAR(range(k, "offlead").second, 21.627, 0.05 * 21.627) << "Padeye " << k;
    EXPECT_NEAR(range(k, "offlead").second, range(2, "offlead").second, 1e-3) << "Padeye " << k;
  }
  // The further starts that find them keep the check within its bound: 136 columns (24 of them
  // the largest loads of slings and shackles, 108 of lift points, 60 of these loads rather than
  // angles), 14 single variations.
  EXPECT_LE(result->results.direction_check_loadcases,
            GoverningSearch::bound({136, 84, 14, 0, 24}));
}

// A ring of slings of which only every third or fourth carries the box at the base case: the
// others hang slack by more than a tenth of their tolerance and weigh nothing, so that the scaled
// runs of their length variations change no request at all, and the direction check has to find
// their effects.
class SlackRingTest : public TackleStudySectionTest {
 protected:
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
  // A ring of n slings in which L1 and every `carrying`-th after it carry the box.
  void make_ring(int n, int carrying) {
    run(velm::testing::ring_lift(n));
    for (int i = 2; i <= n; ++i) {
      if ((i - 1) % carrying == 0) continue;
      const auto sling = loop("L" + std::to_string(i));
      sling->set_kgm(0.0);
      sling->set_length_ultimate(sling->length_ultimate() + 0.05);
    }
  }
  std::optional<RunResult> analyse(bool smart) {
    section = std::make_shared<TackleStudySection>(report);
    section->smart = smart;
    section->DoCoGVariation = false;
    return section->_run_analysis();
  }
  // The direction check's load cases, as their run announced them: `ahead` those run ahead on
  // idle threads, which the check counts only once it asks for them, the others otherwise.
  size_t check_loadcases(bool ahead = false) const {
    size_t n = 0;
    for (const std::string& line : feedback)
      n += line.starts_with("Running loadcase ") && line.find(" check ") != std::string::npos &&
           (line.find(" check ahead ") != std::string::npos) == ahead;
    return n;
  }
};

TEST_F(SlackRingTest, TheDirectionCheckStaysWithinItsBound) {
  // Twelve slings, three carrying: every combination of the nine others would be 512 load cases
  // per request.
  make_ring(12, 4);
  const auto smart = analyse(true);
  ASSERT_TRUE(smart.has_value());
  const AnalysisResults& r = smart->results;
  ASSERT_EQ(r.single_variations.size(), 12u);
  ASSERT_EQ(r.requests.size(), 24u);  // tensions and shackle loads: no lift point, no minimum
  // (The slings are in the order of their ids: L1, L10, L11, L12, L2, ...)
  for (size_t k = 0; k < 12; ++k) {
    const std::string& sling = r.single_variations[k].node->name();
    if (sling == "L1" || sling == "L5" || sling == "L9") continue;
    for (size_t request = 0; request < 24; ++request)
      EXPECT_EQ((*r.pass1_deltas)[k][request], 0.0) << sling << " " << r.requests[request];
  }

  // At most a load case per column and variation (and the column's own) in each of three passes.
  EXPECT_GT(check_loadcases(), 0u);
  EXPECT_LE(r.direction_check_loadcases, 24u * (12 + 1) * 3);
  EXPECT_LE(check_loadcases(), r.direction_check_loadcases);
  EXPECT_GE(check_loadcases() + check_loadcases(true), r.direction_check_loadcases);
  EXPECT_LE(r.direction_check_passes, 3u);
  // Each is named after the request it ran for, numbered through the check: "L1 tension check 7"
  // says what a load case without equilibrium was.
  std::vector<size_t> numbers;
  for (const std::string& line : feedback) {
    const size_t at = line.find(" check ");
    if (!line.starts_with("Running loadcase ") || at == std::string::npos ||
        line.find(" check ahead ") != std::string::npos)
      continue;
    const size_t name = line.find(": ") + 2;
    EXPECT_NE(std::find(r.requests.begin(), r.requests.end(), line.substr(name, at - name)),
              r.requests.end())
        << line;
    numbers.push_back(std::stoul(line.substr(at + 7)));
  }
  // Numbered once each; those run ahead and then asked for count without a number of their own.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  EXPECT_GE(numbers.front(), 1u);
  EXPECT_LE(numbers.back(), r.direction_check_loadcases);

  // The ring's symmetry: the three carrying slings alike, the three between their neighbours, and
  // the six beside them; each carries load in its governing load case.
  const std::vector<double> values = governing_values(*smart);
  const auto tension = [&](const std::string& sling) {
    const auto at = std::find(r.requests.begin(), r.requests.end(), sling + " tension");
    return values.at(static_cast<size_t>(at - r.requests.begin()));
  };
  for (const auto& orbit : std::vector<std::vector<std::string>>{
           {"L1", "L5", "L9"}, {"L3", "L7", "L11"}, {"L2", "L4", "L6", "L8", "L10", "L12"}}) {
    EXPECT_GT(tension(orbit[0]), 10.0) << orbit[0];
    for (const std::string& sling : orbit)
      EXPECT_NEAR(tension(sling), tension(orbit[0]), 1e-3) << sling;
  }
}

TEST_F(SlackRingTest, SmartModeFindsWhatEveryCombinationFinds) {
  make_ring(9, 3);
  const auto smart = analyse(true);
  ASSERT_TRUE(smart.has_value());
  const std::vector<double> smart_values = governing_values(*smart);
  const auto full = analyse(false);
  ASSERT_TRUE(full.has_value());
  const std::vector<double> full_values = governing_values(*full);
  ASSERT_EQ(smart_values.size(), 18u);
  for (size_t i = 0; i < 18; ++i)
    EXPECT_NEAR(smart_values[i], full_values[i], 0.01 * full_values[i])
        << smart->results.requests[i];
}

// A grommet over a fixed hook pin and the bows of two shackles on a box, all in one plane.
class GrommetTest : public TackleStudySectionTest {
 protected:
  void SetUp() override {
    TackleStudySectionTest::SetUp();
    section->DoCoGVariation = false;
    run("s.new_point('Hook', position=(0.0, 0.0, 8.0))\n"
        "s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.3)\n"
        "s.new_rigidbody('Box', mass=10.0, cog=(0.0, 0.0, 1.0), "
        "fixed=(False, True, False, True, False, True))\n"
        "Shackle(s, 'SA', kind='GP12.5')\ns['SA'].parent = 'Box'\n"
        "s['SA'].position = (-2.0, 0.0, 2.0)\n"
        "s['SA'].fixed = (True, True, True, True, True, True)\ns['SA'].poslist_ID = 'SA'\n"
        "Shackle(s, 'SB', kind='GP12.5')\ns['SB'].parent = 'Box'\n"
        "s['SB'].position = (2.0, 0.0, 2.0)\n"
        "s['SB'].fixed = (True, True, True, True, True, True)\ns['SB'].poslist_ID = 'SB'\n"
        "RopeLoop(s, 'G', connections=('Hook/pin', 'SA/bow', 'SB/bow'), "
        "data=RopeLoopUserProperties(type='Grommet', poslist_ID='G', diameter=40, length=8.5))\n"
        "TackleStudy(s)\n");
  }
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
};

TEST_F(GrommetTest, CombinedLoadCasesTakeTheGoverningFrictionCase) {
  ASSERT_TRUE(loop("G")->is_non_sticky_loop());
  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  const AnalysisResults& r = result->results;
  const auto t = velm_timeline::timeline_of(*result->working_copy);
  const auto& names = t->label_sequences().front()->values();

  // The friction load cases come first, from index 1.
  const size_t k = r.i_start_loadcases - 1;
  ASSERT_GE(k, 1u);
  for (size_t i = 1; i <= k; ++i) EXPECT_TRUE(names[i].starts_with("G/_grommet friction LC"));
  ASSERT_GT(names.size(), r.i_start_loadcases);

  const auto cable = std::dynamic_pointer_cast<RopeLoop>(result->working_copy->node("G"))->main;
  for (size_t i = r.i_start_loadcases; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // The request the load case belongs to (the first of a merged one).
    std::string request = names[i];
    for (const auto& [merged, parts] : r.merged_loadcases)
      if (merged == names[i]) request = parts.front();
    const auto at = std::find(r.requests.begin(), r.requests.end(), request);
    ASSERT_NE(at, r.requests.end());
    const auto& values =
        t->stored_results()[static_cast<size_t>(at - r.requests.begin())]->results();
    size_t chosen = 1;
    for (size_t j = 1; j <= k; ++j)
      if (values[j] > values[chosen]) chosen = j;
    size_t compared = 0;
    for (const auto& p : t->properties()) {
      if (p->node() != cable) continue;
      EXPECT_EQ(velm::repr(p->values()[i]), velm::repr(p->values()[chosen])) << p->name();
      ++compared;
    }
    EXPECT_GT(compared, 0u);
  }
  take_warnings();
}

TEST_F(GrommetTest, FullModeIsNeverBelowSmartMode) {
  // Every combination takes, in turn, the friction case that governs each request.
  const auto smart = section->_run_analysis();
  ASSERT_TRUE(smart.has_value());
  section = std::make_shared<TackleStudySection>(report);
  section->DoCoGVariation = false;
  section->smart = false;
  const auto full = section->_run_analysis();
  ASSERT_TRUE(full.has_value());
  const std::vector<double> smart_values = governing_values(*smart);
  const std::vector<double> full_values = governing_values(*full);
  ASSERT_EQ(full_values.size(), smart_values.size());
  for (size_t r = 0; r < smart_values.size(); ++r)
    EXPECT_GE(full_values[r], smart_values[r] - 1e-6 * std::abs(smart_values[r]))
        << smart->results.requests[r];
  take_warnings();
}

TEST_F(GrommetTest, CustomFactorsEqualToTheDefaultGiveTheDefaultFrictionLoadCases) {
  // Out from SA over the hook pin to SB and back: the return pass carries the factor negated.
  s->delete_node("G");
  run("RopeLoop(s, 'G', connections=('SA/bow', 'Hook/pin', 'SB/bow'), mode=RopeLoopMode.LINE, "
      "data=RopeLoopUserProperties(type='Grommet', poslist_ID='G', diameter=40, length=25.0, "
      "length_definition='Circumference length'))\n");
  ASSERT_TRUE(loop("G")->is_non_sticky_loop());
  // The friction factors of the cable in each friction load case.
  const auto friction_cases = [this](const Value& setup) {
    section = std::make_shared<TackleStudySection>(report);
    section->DoCoGVariation = false;
    section->AutoSkew = false;
    section->set_GripSetup(setup);
    const auto result = section->_run_analysis();
    EXPECT_TRUE(result.has_value());
    std::vector<velm::OptionalReals> out;
    if (!result) return out;
    const auto t = velm_timeline::timeline_of(*result->working_copy);
    const auto cable = std::dynamic_pointer_cast<RopeLoop>(result->working_copy->node("G"))->main;
    for (size_t i = 1; i < result->results.i_start_loadcases; ++i) {
      velm::OptionalReals factors;  // none at the held connection
      for (const auto& p : t->properties())
        if (p->node() == cable && p->property() == "friction_force_factor")
          factors.push_back(p->values()[i].is_none() ? std::nullopt
                                                     : std::optional(p->values()[i].as_real()));
      out.push_back(std::move(factors));
    }
    return out;
  };
  const auto plain = friction_cases(Value());
  const auto custom = friction_cases(
      Value::dict({{Value("G"), Value::list({Value(0.1), Value(0.1), Value(0.1)})}}));
  ASSERT_FALSE(plain.empty());
  ASSERT_EQ(custom.size(), plain.size());
  for (size_t k = 0; k < plain.size(); ++k) {
    ASSERT_EQ(custom[k].size(), plain[k].size());
    for (size_t i = 0; i < plain[k].size(); ++i) {
      SCOPED_TRACE(std::to_string(k) + " " + std::to_string(i));
      ASSERT_EQ(custom[k][i].has_value(), plain[k][i].has_value());
      if (!plain[k][i]) continue;
      EXPECT_NEAR(*custom[k][i], *plain[k][i], 1e-6);
      EXPECT_LE(std::abs(*custom[k][i]), 0.1 + 1e-6);
    }
  }
  take_warnings();
}

TEST_F(GrommetTest, LocalFrictionMakesNoFrictionLoadCases) {
  section->set_GripSetup(Value::dict({{Value("G"), Value(-1)}}));
  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->results.i_start_loadcases, 1u);
  for (const auto& name :
       velm_timeline::timeline_of(*result->working_copy)->label_sequences().front()->values())
    EXPECT_EQ(name.find("friction LC"), std::string::npos);
  take_warnings();
}

// A solver that finds no balance at one corner of the variation box (by the slings' lengths):
// for the straight solve there only, or also for the one that starts softened.
struct FailingCorner {
  enum Mode { kNone, kStraight, kEvery };
  static inline std::atomic<int> mode{kNone};
  static inline std::vector<std::pair<std::string, double>> lengths;  // per sling [m]

  static bool at_corner(const velm::Scene& s) {
    for (const auto& [name, length] : lengths) {
      const auto sling = std::dynamic_pointer_cast<RopeLoop>(s.node(name));
      if (!sling || std::abs(sling->length_ultimate() - length) > 1e-9) return false;
    }
    return true;
  }
  static bool solve(velm::Scene& s, const velm::Scene::StopFunc& stop,
                    const velm::Scene::FeedbackFunc& feedback) {
    if (mode != kNone && at_corner(s) && (mode == kEvery || !s.softened_start)) {
      s.solve_activity_desc = "Statics did not converge at the failing corner";
      return false;
    }
    return velm::solver::solve_scene(s, stop, feedback);
  }
  static constexpr velm::SceneStatics kStatics{&solve, &velm::solver::scene_in_equilibrium};
};

class CheckTrialsTest : public TackleStudySectionTest {
 protected:
  void SetUp() override {
    TackleStudySectionTest::SetUp();
    run(velm::testing::four_sling_lift());
  }
  void TearDown() override {
    FailingCorner::mode = FailingCorner::kNone;
    velm::solver::install_scene_statics();
    TackleStudySectionTest::TearDown();
  }
  std::optional<RunResult> analyse() {
    section = std::make_shared<TackleStudySection>(report);
    section->DoCoGVariation = false;
    return section->_run_analysis();
  }
};

// A trial of the direction check that finds no balance is solved again, by continuation and
// then from a softened start; one that finds none then either is left out of the search, with a
// warning that counts them and names each with its directions. Neither fails the run: no load
// case it prints is without equilibrium, and it governs the same values.
TEST_F(CheckTrialsTest, ATrialWithoutBalanceIsSolvedAgainAndElseLeftOut) {
  const auto plain = analyse();
  ASSERT_TRUE(plain.has_value());
  const AnalysisResults& r = plain->results;
  const std::vector<double> expected = governing_values(*plain);
  // A corner the check tries and no request governs from: the measured directions of the first
  // request with one variation turned.
  const size_t n = r.single_variations.size();
  ASSERT_EQ(n, 4u);
  std::vector<int> corner;
  for (size_t turn = 0; turn < n && corner.empty(); ++turn) {
    std::vector<int> signs;
    for (size_t k = 0; k < n; ++k)
      signs.push_back(((*r.pass1_deltas)[k][0] < 0 ? -1 : 1) * (k == turn ? -1 : 1));
    bool governs = false;
    for (size_t c = 0; c < r.requests.size(); ++c) {
      bool same = true;
      for (size_t k = 0; k < n; ++k) same = same && r.pass1_signs[k][c] == signs[k];
      governs = governs || same;
    }
    if (!governs) corner = signs;
  }
  ASSERT_FALSE(corner.empty());
  FailingCorner::lengths.clear();
  for (size_t k = 0; k < n; ++k) {
    const SingleVariation& v = r.single_variations[k];
    ASSERT_EQ(v.property, "length_ultimate");
    FailingCorner::lengths.emplace_back(
        v.node->name(), loop(v.node->name())->length_ultimate() + corner[k] * v.delta);
  }
  velm::set_scene_statics(&FailingCorner::kStatics);

  for (const auto mode : {FailingCorner::kStraight, FailingCorner::kEvery}) {
    FailingCorner::mode = mode;
    feedback.clear();
    const auto got = analyse();
    ASSERT_TRUE(got.has_value());
    const auto t = velm_timeline::timeline_of(*got->working_copy);
    EXPECT_TRUE(t->loadcases_without_equilibrium().empty()) << mode;
    EXPECT_EQ(governing_values(*got), expected) << mode;
    const size_t left_out = mode == FailingCorner::kEvery ? 1 : 0;
    EXPECT_EQ(got->results.direction_check_left_out, left_out);
    // Named by the column that asked for it, with its directions.
    std::string directions;
    for (size_t k = 0; k < n; ++k)
      directions += (k > 0 ? ", " : "") +
                    human_desc(*r.single_variations[k].node, r.single_variations[k].property) +
                    (corner[k] > 0 ? " +" : " -");
    const std::string warning =
        "WARNING: 1 of the " + std::to_string(got->results.direction_check_loadcases) +
        " trial load cases of the direction check have no equilibrium, also by continuation and "
        "from a softened start: the check leaves them out:";
    const auto warned = [&](const std::vector<std::string>& texts, const std::string& line) {
      return std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.starts_with(warning + line + "- ") && text.ends_with(" (" + directions + ")");
      });
    };
    EXPECT_EQ(warned(section->warnings, "<br>"), static_cast<std::ptrdiff_t>(left_out)) << mode;
    EXPECT_EQ(warned(feedback, "\n"), static_cast<std::ptrdiff_t>(left_out)) << mode;
  }
}

// The plate of bench/rigs (plate_7) in full mode: seven slings to shackles that turn on their
// pins, their lengths varied, every one of the 128 corners a load case (the CoG envelope of the
// rig is left out here, to keep the run short).
class SevenSlingsTest : public TackleStudySectionTest {
 protected:
  void SetUp() override {
    TackleStudySectionTest::SetUp();
    run(fixture_text("seven_slings_on_a_plate.velm"));
    section->smart = false;
    section->DoCoGVariation = false;
  }
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
};

// Corners (a sign per sling's length, slings 1 to 7) where Newton's method from the base balance
// does not settle: the globally convergent method goes on and reaches the balance that the
// variations applied in stages (here ten), each from the balance before, reach; full mode records
// it, and no load case is left without one. At one more corner (the CoG moved too) a solve from
// the base balance finds a balance also where it starts from the base balance's stiffness, as a
// load case does.
TEST_F(SevenSlingsTest, CornersWhereNewtonsMethodDoesNotSettleBalance) {
  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  velm::Scene& copy = *result->working_copy;
  const auto t = velm_timeline::timeline_of(copy);
  EXPECT_TRUE(t->loadcases_without_equilibrium().empty());
  const std::vector<SingleVariation>& variations = result->results.single_variations;
  ASSERT_EQ(variations.size(), 7u);
  const std::shared_ptr<velm::SceneState> base = copy.state();
  // The value of variation k at a corner, `part` of the way from the base case.
  const auto value = [&](const std::string& signs, size_t k, double part) {
    const double delta = signs[k] == '+' ? variations[k].delta : -variations[k].delta;
    return t->properties()[k]->base_value().as_real() + part * delta;
  };
  const auto write = [&](const std::string& signs, double part) {
    for (size_t k = 0; k < variations.size(); ++k)
      velm::set_property(*variations[k].node, variations[k].property, Value(value(signs, k, part)));
  };
  for (const std::string signs : {"+-++---", "+---+--", "+------"}) {
    SCOPED_TRACE(signs);
    std::optional<size_t> at;
    for (size_t i = result->results.i_start_loadcases; i < t->loadcase_count() && !at; ++i) {
      bool same = true;
      for (size_t k = 0; k < variations.size(); ++k)
        same = same && t->properties()[k]->values()[i].as_real() == value(signs, k, 1.0);
      if (same) at = i;
    }
    ASSERT_TRUE(at.has_value());
    for (const bool staged : {false, true}) {
      copy.set_state(*base);
      for (int stage = staged ? 1 : 10; stage <= 10; ++stage) {
        write(signs, stage / 10.0);
        ASSERT_TRUE(copy.solve_statics()) << "stage " << stage << ": " << copy.solve_activity_desc;
      }
      EXPECT_TRUE(copy.verify_equilibrium());
      for (const auto& stored : t->stored_results())
        EXPECT_NEAR(stored->results()[*at],
                    velm::get_property(*stored->node(), stored->property()).as_real(), 1e-3)
            << stored->node()->name() << " " << stored->property() << (staged ? " staged" : "");
    }
    write(signs, 0.0);
  }

  copy.set_state(*base);
  const auto module = std::dynamic_pointer_cast<velm::RigidBody>(copy.node("Module"));
  const velm::Vector3 cog = module->cog();
  copy.starting_stiffness = velm::solver::stiffness_of_scene(copy);
  write("+----+-", 1.0);
  module->set_cog(cog + velm::Vector3(0.5, 0.3, 0.0));
  EXPECT_TRUE(copy.solve_statics());
  copy.starting_stiffness.reset();
}

// A 250 t module under two hoists, levelled by hoist 1, a grommet under hook H1 that friction
// load cases act on. At two corners (a sign per sling's length, the grommet's length, CoG x, y
// and z and hoist 1's wire; a friction load case of the grommet) slings 3 and 8 go slack and
// sling 5 nearly so in the last twentieth of the way from the base case: a solve from the base
// balance finds no balance at the second, where the continuation's stages, each from the balance
// before, reach one; at the first it reaches the balance those stages reach. The continuation of
// a load case reaches both, and records them.
class TwoCranesGrommetTest : public TackleStudySectionTest {
 protected:
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
};

TEST_F(TwoCranesGrommetTest, CornersWhereASlingGoesSlackLateBalanceByContinuation) {
  run(fixture_text("two_cranes_grommet_near_slack.velm"));
  ASSERT_TRUE(s->solve_statics());
  const auto t = velm_timeline::TimeLine::create(*s);
  s->set_t(Value(t));
  const char* const slings[] = {"Sling 3", "Sling 4", "Sling 5", "Grommet 1", "Sling 9"};
  for (const char* name : slings) t->add_stored_result(loop(name), "tension");
  std::vector<double> deltas;
  for (const char* name : {"Sling 3", "Sling 4", "Sling 5", "Sling 6", "Sling 7", "Sling 8",
                           "Sling 9", "Sling 10", "Sling 11", "Sling 12", "Grommet 1"}) {
    t->add_property(loop(name), "length_ultimate");
    deltas.push_back(0.124);  // 2.0 rope diameters
  }
  for (const char* cog : {"cogx", "cogy", "cogz"}) t->add_property(s->node("Module"), cog);
  deltas.insert(deltas.end(), {0.5, 0.3, 0.2});
  t->add_property(s->node("H1"), "wire_length");
  deltas.push_back(1.2714567201442133);
  const auto cable = s->node("Grommet 1/_grommet");
  for (int pass = 0; pass < 4; ++pass)
    for (const char* name : {"friction_type", "friction_force_factor"})
      t->add_property(cable, name + ("[" + std::to_string(pass) + "]"));
  // Two friction load cases of the grommet, as its friction load cases set its cable.
  for (const char* setting :
       {"friction_type=(FrictionType.Force, FrictionType.Force, FrictionType.Pinned, "
        "FrictionType.Force), friction_force_factor=(0.1, -0.1, None, 0.1)",
        "friction_type=(FrictionType.Force, FrictionType.Pinned, FrictionType.Force, "
        "FrictionType.Force), friction_force_factor=(-0.1, None, 0.1, 0.1)"}) {
    run("s.current_manager = s['Grommet 1']\ns['Grommet 1/_grommet'].update_connections(" +
        std::string(setting) + ")\ns.current_manager = None\n");
    t->add_variation("Friction");
  }
  t->activate_basecase();

  struct Corner {
    const char* signs;
    size_t friction;  // the load case holding the grommet's friction
    double tensions[5];
  };
  const Corner corners[] = {{"+-++++---+++-++", 1, {0.0, 484.895, 12.660, 153.623, 507.608}},
                            {"+-++++----++-++", 2, {0.0, 485.035, 12.341, 153.666, 507.478}}};
  std::vector<std::vector<double>> corner_deltas;
  std::vector<std::string> names;
  std::vector<std::vector<size_t>> friction;
  for (const Corner& c : corners) {
    std::vector<double> d = deltas;
    for (size_t k = 0; k < d.size(); ++k)
      if (c.signs[k] == '-') d[k] = -d[k];
    corner_deltas.push_back(d);
    names.push_back(c.signs);
    friction.push_back({c.friction});
  }
  const auto run_corners = [&](bool continuation) {
    return velm_timeline::create_merge_and_run_loadcases(*s, {.deltas = corner_deltas,
                                                              .loadcase_names = names,
                                                              .copy_values_from_indices = friction,
                                                              .continuation = continuation});
  };
  // From the base balance: none at the second corner; the first reaches the continuation's.
  const size_t direct = run_corners(false);
  ASSERT_EQ(t->loadcases_without_equilibrium().size(), 1u);
  EXPECT_EQ(t->loadcases_without_equilibrium()[0].name, corners[1].signs);
  ASSERT_EQ(t->loadcase_count(), direct + 1);
  for (size_t r = 0; r < 5; ++r)
    EXPECT_NEAR(t->stored_results()[r]->results()[direct], corners[0].tensions[r], 2e-3)
        << slings[r];
  const size_t first = run_corners(true);
  EXPECT_EQ(t->loadcases_without_equilibrium().size(), 1u);
  ASSERT_EQ(t->loadcase_count(), first + 2);
  for (size_t c = 0; c < 2; ++c)
    for (size_t r = 0; r < 5; ++r)
      EXPECT_NEAR(t->stored_results()[r]->results()[first + c], corners[c].tensions[r], 2e-3)
          << corners[c].signs << " " << slings[r];
}

// A 62 t module under a lifting beam on one hook pin (the rig spreader_beam of bench/rigs): two
// slings from the pin to the beam, five slings and a grommet of two parts from the beam to
// shackles that turn on their padeyes, some of them near slack. Sling 6 made 8.8 mm longer (a
// tenth of its tolerance, as smart mode measures it) balances; at a corner of full mode with the
// grommet's first friction load case Newton's method from the base balance does not settle, and
// the globally convergent method reaches the balance that the variations first and the friction
// after them reach by continuation.
class SpreaderBeamTest : public TackleStudySectionTest {
 protected:
  void SetUp() override {
    TackleStudySectionTest::SetUp();
    // The beam's definition file lies beside the model script.
    s->set_resource_provider(
        std::make_shared<velm::ResourceProvider>(std::vector<std::filesystem::path>{
            VELM_DEFAULT_RESOURCE_DIR,
            std::filesystem::path(VELM_SOURCE_DIR) / "tests/velm_rigging/analysis"}));
    run(fixture_text("spreader_beam.velm"));
  }
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
  // The length tolerances alone: the measured variation is the same without the CoG envelope,
  // and full mode runs a quarter of the combinations.
  std::optional<RunResult> analyse(bool smart) {
    section = std::make_shared<TackleStudySection>(report);
    section->smart = smart;
    section->DoCoGVariation = false;
    return section->_run_analysis();
  }
  static std::vector<velm_timeline::UnsolvedLoadcase> unsolved(const RunResult& result) {
    return velm_timeline::timeline_of(*result.working_copy)->loadcases_without_equilibrium();
  }
};

// The analysis runs its continuations from this rig's base balance for minutes in the sanitized
// tree, where AFullModeCornerBalancesWithItsFrictionAfterItsVariations runs them on the same rig:
// the Release tree runs it.
TEST_F(SpreaderBeamTest, AVariationMeasuredAtATenthBalances) {
  if (velm::testing::kSanitizedTree) GTEST_SKIP() << "minutes of continuations: the Release tree's";
  const auto smart = analyse(true);
  ASSERT_TRUE(smart.has_value());
  EXPECT_TRUE(unsolved(*smart).empty());
  const AnalysisResults& r = smart->results;
  const auto at =
      std::find_if(r.single_variations.begin(), r.single_variations.end(),
                   [](const SingleVariation& v) { return v.node->name() == "Sling 6"; });
  ASSERT_NE(at, r.single_variations.end());
  ASSERT_TRUE(r.pass1_deltas.has_value());
  for (double change : (*r.pass1_deltas)[static_cast<size_t>(at - r.single_variations.begin())])
    EXPECT_TRUE(std::isfinite(change));
}

// Full mode runs every combination, thousands of load cases of the code smart mode runs: the
// Release tree compares the two.
TEST_F(SpreaderBeamTest, BothModesAgree) {
  if (velm::testing::kSanitizedTree) GTEST_SKIP() << "every combination: the Release tree's";
  const auto smart = analyse(true);
  ASSERT_TRUE(smart.has_value());
  const auto full = analyse(false);
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(unsolved(*full).empty());
  // Every sling's, grommet's and shackle's largest load as every combination finds it.
  const std::vector<double> smart_values = governing_values(*smart);
  const std::vector<double> full_values = governing_values(*full);
  const auto& requests = velm_timeline::timeline_of(*smart->working_copy)->stored_results();
  size_t items = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    const bool item = (std::dynamic_pointer_cast<RopeLoop>(requests[i]->node()) &&
                       requests[i]->property() == "tension") ||
                      (std::dynamic_pointer_cast<Shackle>(requests[i]->node()) &&
                       requests[i]->property() == "load");
    if (!item) continue;
    ++items;
    EXPECT_NEAR(smart_values[i], full_values[i], 0.005 * full_values[i])
        << requests[i]->node()->name();
  }
  EXPECT_EQ(items, 14u);
}

TEST_F(SpreaderBeamTest, AFullModeCornerBalancesFromTheBaseBalance) {
  ASSERT_TRUE(s->solve_statics());
  const auto t = velm_timeline::TimeLine::create(*s);
  s->set_t(Value(t));
  const char* const loops[] = {"Sling 1", "Sling 2", "Sling 3", "Sling 4",
                               "Sling 5", "Sling 6", "Sling 7", "Grommet 1"};
  for (const char* name : loops) t->add_stored_result(loop(name), "tension");
  // The corner of full mode: each length a tolerance (2.0 rope diameters) longer or shorter, the
  // CoG 0.5 m along x and 0.3 m against y.
  const std::string signs = "--+-+-+-+-";
  std::vector<double> deltas;
  for (const char* name : loops) {
    t->add_property(loop(name), "length_ultimate");
    deltas.push_back(loop(name)->get_rigging_length_variation_delta());
  }
  for (const char* cog : {"cogx", "cogy"}) t->add_property(s->node("Module"), cog);
  deltas.insert(deltas.end(), {0.5, 0.3});
  for (size_t k = 0; k < deltas.size(); ++k)
    if (signs[k] == '-') deltas[k] = -deltas[k];
  // The grommet's friction load cases as the analysis makes them, from the base balance.
  ASSERT_TRUE(make_friction_loadcases(*s, s->node("Grommet 1/_grommet"), 0.1, 1e-6, 25.0));
  t->activate_basecase();
  const auto run_corner = [&](bool continuation) {
    return velm_timeline::create_merge_and_run_loadcases(*s, {.deltas = {deltas},
                                                              .loadcase_names = {"Corner"},
                                                              .copy_values_from_indices = {{1}},
                                                              .continuation = continuation});
  };
  // From the base balance Newton's method does not settle; the globally convergent method goes on
  // to the balance in which Slings 3 and 7 hang nearly slack, which the continuation reached with
  // the variations first and the friction after them.
  const double tensions[] = {467.339, 313.502, 1.024, 220.475, 278.389, 38.070, 1.486, 51.498};
  for (const bool continuation : {false, true}) {
    SCOPED_TRACE(continuation ? "continuation" : "from the base balance");
    const size_t at = run_corner(continuation);
    EXPECT_TRUE(t->loadcases_without_equilibrium().empty());
    ASSERT_EQ(t->loadcase_count(), at + 1);
    EXPECT_TRUE(s->verify_equilibrium());
    for (size_t r = 0; r < 8; ++r)
      EXPECT_NEAR(t->stored_results()[r]->results()[at], tensions[r], 2e-3) << loops[r];
  }
}

// A grommet with friction over the hook pin and two shackles, a mean sling and a lumped sling of
// nominal length (its length converted, its splice bodies placed by each write) on a box that
// moves in its xz plane.
constexpr const char* kWrittenRig = R"(
s.new_point('Hook', position=(0.0, 0.0, 8.0))
s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.1)
s.new_rigidbody('Box', mass=10.0, cog=(0.0, 0.0, 1.0), fixed=(False, True, False, True, False, True))
)";
constexpr const char* kWrittenRopes = R"(
RopeLoop(s, 'G', connections=('Hook/pin', 'SA/bow', 'SB/bow'), data=RopeLoopUserProperties(type='Grommet', diameter=40, length=8.3))
s['G'].update_connections(friction_type=(FrictionType.Pinned, FrictionType.Force, FrictionType.Force), friction_force_factor=(None, 0.0, 0.0))
RopeLoop(s, 'C', connections=('Hook/pin', 'SC/bow'), data=RopeLoopUserProperties(type='Sling', wire_type='Steel IWRC', diameter=40, length=6.35, eyeA_length=0.6, eyeB_length=0.6, spliceA_length=0.5, spliceB_length=0.5))
RopeLoop(s, 'D', connections=('Hook/pin', 'SD/bow'), data=RopeLoopUserProperties(type='Sling', wire_type='Steel IWRC', diameter=40, length=5.8, length_definition='Nominal length', eyeA_length=0.6, eyeB_length=0.6, spliceA_length=0.5, spliceB_length=0.5))
s['D'].slingmodel = SlingModel.LUMPED
)";

class WrittenValuesTest : public TackleStudySectionTest {
 protected:
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
  // The rig solved on a new scene, with a timeline varying the grommet's, C's and D's lengths, the
  // box's CoG and one friction factor of the grommet's cable.
  std::shared_ptr<velm::Scene> rig() const {
    auto scene = std::make_shared<velm::Scene>();
    scene->set_resource_provider(s->resource_provider());
    std::string script = kWrittenRig;
    const std::pair<const char*, const char*> shackles[] = {{"SA", "(-2.0, -1.5, 2.0)"},
                                                            {"SB", "(2.0, -1.5, 2.0)"},
                                                            {"SC", "(2.0, 1.5, 2.0)"},
                                                            {"SD", "(-2.0, 1.5, 2.0)"}};
    for (const auto& [name, position] : shackles)
      script += "Shackle(s, '" + std::string(name) + "', kind='GP12.5')\ns['" + name +
                "'].parent = 'Box'\ns['" + name + "'].position = " + position + "\ns['" + name +
                "'].fixed = (True, True, True, True, True, True)\n";
    scene->run_code(script + kWrittenRopes);
    EXPECT_TRUE(scene->solve_statics());
    const auto t = velm_timeline::TimeLine::create(*scene);
    scene->set_t(Value(t));
    for (const char* cable : {"G/_grommet", "C/_main", "D/_main_part"})
      t->add_stored_result(scene->node(cable), "tension");
    for (const char* shackle : {"SA", "SD"}) t->add_stored_result(scene->node(shackle), "load");
    for (const char* rope : {"G", "C", "D"}) t->add_property(scene->node(rope), "length_ultimate");
    t->add_property(scene->node("Box"), "cogx");
    t->add_property(scene->node("G/_grommet"), "friction_force_factor[1]");
    return scene;
  }
};

TEST_F(WrittenValuesTest, LoadCasesThatWriteOnlyWhatChangedEndAsThoughTheyWroteEveryValue) {
  // Each load case turns one value of the one before (a Gray code over the grommet's length, the
  // friction factor, D's length and the CoG; C's length stays as it is): the grommet's length alone
  // (whose write sets its cable's friction anew), the friction alone, D's length alone (which
  // places its splice bodies), and so on.
  const std::pair<size_t, double> turned[] = {{0, 0.01}, {4, 0.05}, {2, 0.01}, {3, 0.1}};
  std::vector<std::vector<double>> deltas;
  std::vector<std::string> names;
  for (unsigned k = 0; k < 16; ++k) {
    const unsigned gray = k ^ (k >> 1);
    std::vector<double> d{0.01, 0.0, 0.01, 0.1, 0.05};
    for (unsigned bit = 0; bit < 4; ++bit)
      if (gray >> bit & 1) d[turned[bit].first] = -turned[bit].second;
    deltas.push_back(std::move(d));
    names.push_back("LC" + std::to_string(k + 1));
  }
  // Each load case alone on a scene of its own: every value written.
  std::vector<std::vector<double>> alone;
  std::string last_alone;
  for (size_t k = 0; k < deltas.size(); ++k) {
    const auto scene = rig();
    const size_t i = velm_timeline::create_merge_and_run_loadcases(
        *scene, {.deltas = {deltas[k]}, .loadcase_names = {names[k]}});
    ASSERT_EQ(velm_timeline::timeline_of(*scene)->loadcase_count(), i + 1) << names[k];
    std::vector<double> row;
    for (const auto& r : velm_timeline::timeline_of(*scene)->stored_results())
      row.push_back(r->results().at(i));
    alone.push_back(std::move(row));
    last_alone = scene->give_python_code();
  }
  velm::testing::ScopedEnvironment threads("VELM_THREADS");
  for (const char* count : {"1", "2"}) {
    SCOPED_TRACE(std::string(count) + " threads");
    threads.set(count);
    const auto scene = rig();
    const size_t first = velm_timeline::create_merge_and_run_loadcases(
        *scene, {.deltas = deltas, .loadcase_names = names});
    const auto t = velm_timeline::timeline_of(*scene);
    ASSERT_EQ(t->loadcase_count(), first + deltas.size());
    for (size_t k = 0; k < deltas.size(); ++k)
      for (size_t r = 0; r < alone[k].size(); ++r)
        EXPECT_EQ(velm::repr_real(t->stored_results()[r]->results()[first + k]),
                  velm::repr_real(alone[k][r]))
            << names[k] << ", " << t->stored_results()[r]->node()->name();
    // On one thread the scene ends in the last load case, as that one alone leaves it.
    if (std::string(count) == "1") {
      EXPECT_EQ(scene->give_python_code(), last_alone);
    }
  }
}

// A 50 t module on four grommets over a two-prong hook: in the friction cases of each grommet (one
// of the first four of its six connections held, the others at a factor of 0.1 in each direction;
// 512 of them), a solve from the base balance on its stiffness, as a load case takes it, balances
// without the restart with softened cables (in at most its two straight attempts, on that
// stiffness and on its own, of 15 iterations each), nearly all in the first. Steps that left the
// module further out of balance turned it far about the hook's vertical and tilted it: 37 of these
// solves went past the first attempt, 13 of them to the restart, in up to 53 iterations.
class FourGrommetsTest : public TackleStudySectionTest {
 protected:
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
};

TEST_F(FourGrommetsTest, FrictionCasesBalanceWithoutTheRestart) {
  run(source_text("tests/apps/four_grommets.velm"));
  ASSERT_TRUE(s->solve_statics());
  const std::shared_ptr<velm::SceneState> base = s->state();
  s->starting_stiffness = velm::solver::stiffness_of_scene(*s);
  int most = 0, cases = 0, beyond_first = 0;
  for (int g = 1; g <= 4; ++g) {
    const auto cable = std::dynamic_pointer_cast<velm::Cable>(
        s->node("Grommet " + std::to_string(g) + "/_grommet"));
    ASSERT_TRUE(cable);
    const velm::ClaimManagement claim(*s, cable->manager());
    const std::vector<velm::FrictionType> types = cable->friction_type();
    const velm::OptionalReals factors = cable->friction_force_factor();
    for (int64_t held = 0; held < 4; ++held)
      for (const FrictionCase& c : make_unscaled_friction_loadcases(cable, 0.1, held)) {
        SCOPED_TRACE("Grommet " + std::to_string(g) + ", held " + std::to_string(held));
        std::vector<velm::FrictionType> set;
        for (const auto& f : c)
          set.push_back(f ? velm::FrictionType::Force : velm::FrictionType::Pinned);
        s->set_state(*base);
        cable->update_connections({.friction_type = set, .friction_force_factor = c});
        int iterations = -1;  // the first progress text comes before the first iteration
        ASSERT_TRUE(
            s->_solve_statics_with_optional_control({}, [&](const std::string&) { ++iterations; }));
        EXPECT_TRUE(s->verify_equilibrium());
        most = std::max(most, iterations);
        beyond_first += iterations > 15;
        ++cases;
      }
    cable->update_connections({.friction_type = types, .friction_force_factor = factors});
  }
  EXPECT_EQ(cases, 512);
  EXPECT_LE(most, 30);
  EXPECT_LE(beyond_first, 10);
  s->starting_stiffness.reset();
}

}  // namespace
}  // namespace velm_rigging::testing
