// Tests for velm_rigging/analysis/tackle_study_run.cpp: the entry of the analysis run and its
// working copy, the requests and single variations, and the dual-crane hook height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <regex>

#include "tests/support/four_sling_lift.h"
#include "tests/support/grommet_box_lift.h"
#include "tests/support/ring_lift.h"
#include "tests/velm_rigging/analysis/tackle_study_fixture.h"
#include "velm/scene/cable.h"
#include "velm_rigging/analysis/tackle_study_node.h"
#include "velm_rigging/nodes/anchorpad.h"
#include "velm_rigging/nodes/hoist.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_timeline/timeline.h"

namespace velm_rigging::testing {
namespace {

using velm::Value;

class RunTest : public TackleStudySectionTest {
 protected:
  void SetUp() override {
    TackleStudySectionTest::SetUp();
    section->DoCoGVariation = false;
  }
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
  void lift4() { run(velm::testing::four_sling_lift()); }
  std::vector<std::shared_ptr<RopeLoop>> wires() const {
    std::vector<std::shared_ptr<RopeLoop>> out;
    for (const char* name : {"A", "B", "C", "D"}) out.push_back(loop(name));
    return out;
  }
  std::vector<velm::NodePtr> shackles() const {
    return {s->node("SA"), s->node("SB"), s->node("SC"), s->node("SD")};
  }
  std::shared_ptr<TackleStudy> analysis_node() const {
    return std::dynamic_pointer_cast<TackleStudy>(s->node("Rigging Analysis"));
  }
  bool fed(const std::string& line) const {
    return std::find(feedback.begin(), feedback.end(), line) != feedback.end();
  }
};

TEST_F(RunTest, AStopBeforeTheCallMakesNoCopy) {
  lift4();
  const auto earlier = std::make_shared<velm::Scene>();
  section->working_copy = earlier;
  report->request_stop();
  EXPECT_FALSE(section->_run_analysis().has_value());
  EXPECT_EQ(section->working_copy, earlier);
  EXPECT_FALSE(fed("Removing all friction forces for the base-case"));
}

TEST_F(RunTest, AStopDuringTheRunGivesNone) {
  lift4();
  // The user stops when the run reports `line`.
  for (const char* line : {"Making and running single variation loadcases",
                           "Variation: D length_ultimate : 0.008 (scaled)",
                           "Making friction loadcases for Grommet: G"}) {
    SCOPED_TRACE(line);
    if (std::string(line).find("Grommet") != std::string::npos)
      run("RopeLoop(s, 'G', connections=('Hook/pin', 'SA/bow', 'SB/bow'), "
          "data=RopeLoopUserProperties(type='Grommet', poslist_ID='G', diameter=40, "
          "length=8.5))");
    report = velm_reporting::Report::create(s, "Lift");
    report->set_feedback_sink([this, line](const std::string& text) {
      feedback.push_back(text);
      if (text == line) report->request_stop();
    });
    section = std::make_shared<TackleStudySection>(report);
    section->DoCoGVariation = false;
    feedback.clear();
    EXPECT_FALSE(section->_run_analysis().has_value());
    EXPECT_TRUE(fed(line));
    EXPECT_TRUE(std::none_of(feedback.begin(), feedback.end(), [](const std::string& text) {
      return text.starts_with("Running loadcase");
    }));
  }
  take_warnings();
}

TEST_F(RunTest, AStopAtTheFirstCombinedLoadCaseGivesNone) {
  lift4();
  report->set_feedback_sink([this](const std::string& text) {
    feedback.push_back(text);
    if (text.starts_with("Running loadcase")) report->request_stop();
  });
  EXPECT_FALSE(section->_run_analysis().has_value());
  EXPECT_EQ(
      std::count_if(feedback.begin(), feedback.end(),
                    [](const std::string& text) { return text.starts_with("Running loadcase"); }),
      1);
  // The copy keeps only the load cases that ran to the end: none.
  EXPECT_FALSE(velm_timeline::timeline_of(*section->working_copy)->range());
}

TEST_F(RunTest, ARunOfMoreThan10000LoadCasesIsAnnouncedBeforeItStarts) {
  // Twelve slings and the CoG in x and y: 14 single variations, 16,384 combinations in full mode.
  run(velm::testing::ring_lift(12));
  section->DoCoGVariation = true;
  section->lifted_object_mass_node_name = "Box";
  section->cog_deltas = {{0.5, 0.3, 0.0}, false};
  std::vector<std::string> told;
  report->set_warning_sink([&](const std::string& warning) { told.push_back(warning); });
  // The user stops as soon as the warning shows.
  const std::string warning = "this analysis runs 16384 load cases";
  report->set_feedback_sink([&](const std::string& text) {
    feedback.push_back(text);
    if (text == warning) report->request_stop();
  });
  section->smart = false;
  EXPECT_FALSE(section->_run_analysis().has_value());
  EXPECT_EQ(told, std::vector<std::string>{warning});
  // Said before the combinations are made, and nothing ran.
  const auto said = std::find(feedback.begin(), feedback.end(), warning);
  EXPECT_LT(said, std::find(feedback.begin(), feedback.end(), "16384 variations to be run"));
  EXPECT_TRUE(std::none_of(feedback.begin(), feedback.end(),
                           [](const std::string& text) { return text.starts_with("Running"); }));

  // Smart mode: 14 single runs and one load case per request (24) at most, no warning.
  report = velm_reporting::Report::create(s, "Lift");
  report->set_feedback_sink({});
  told.clear();
  report->set_warning_sink([&](const std::string& w) { told.push_back(w); });
  section = std::make_shared<TackleStudySection>(report);
  section->lifted_object_mass_node_name = "Box";
  section->cog_deltas = {{0.5, 0.3, 0.0}, false};
  EXPECT_TRUE(section->_run_analysis().has_value());
  EXPECT_EQ(told, std::vector<std::string>{});
}

TEST_F(RunTest, TheCopyIsCheckedBeforeTheAnalysis) {
  struct Row {
    const char* name;
    std::string script;
    std::string message;
  };
  const std::string no_node = velm::testing::four_sling_lift();
  const Row rows[] = {
      {"no analysis node", no_node.substr(0, no_node.find("TackleStudy(s)")),
       "Exactly one rigging-analysis node needs to be present in the scene, found 0\n\nhint: "
       "add it with TackleStudy(s)"},
      {"two analysis nodes", no_node + "TackleStudy(s, 'Second')\n",
       "Exactly one rigging-analysis node needs to be present in the scene, found 2\n\nhint: "
       "the scene has 'Rigging Analysis' and 'Second': keep one of them in the model script"},
      {"three analysis nodes", no_node + "TackleStudy(s, 'Second')\nTackleStudy(s, 'Third')\n",
       "Exactly one rigging-analysis node needs to be present in the scene, found 3\n\nhint: "
       "the scene has 'Rigging Analysis', 'Second' and 'Third': keep one of them in the model "
       "script"},
      // The whole list, then each id that items share, with their names.
      {"duplicate ids",
       "Shackle(s, 'S1', kind='GP12.5')\ns['S1'].poslist_ID = '1'\n"
       "Shackle(s, 'S2', kind='GP12.5')\ns['S2'].poslist_ID = '2'\n"
       "Shackle(s, 'S3', kind='GP12.5')\ns['S3'].poslist_ID = '2'\n"
       "Shackle(s, 'S4', kind='GP12.5')\ns['S4'].poslist_ID = '2'\n"
       "s['S1'].fixed = (True, True, True, True, True, True)\n"
       "s['S2'].fixed = (True, True, True, True, True, True)\n"
       "s['S3'].fixed = (True, True, True, True, True, True)\n"
       "s['S4'].fixed = (True, True, True, True, True, True)\n"
       "TackleStudy(s)\n",
       "Equipment list:\n - 1\n - 2\n - 2\n - 2\n\nAll items should have unique "
       "descriptions\n\nEquipment ID '2' is shared by 'S2', 'S3' and 'S4'\n\nhint: give each item "
       "its own poslist_ID in the model script where it is made: s['name'].poslist_ID = 'its own "
       "ID'"},
      // The solver's reason: what is out of balance, and where.
      {"not in equilibrium", "s.new_rigidbody('Free', mass=1.0, fixed=False)\nTackleStudy(s)\n",
       "Initial state is not in equilibrium: Statics did not converge in 200 iterations: largest "
       "unbalance 9.81 kN at Free z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_scene();
    section->working_copy = nullptr;
    run(row.script);
    EXPECT_VELM_ERROR(section->_run_analysis(), "ValueError", row.message);
    ASSERT_NE(section->working_copy, nullptr);
    EXPECT_NE(section->working_copy, s);
  }
}

TEST_F(RunTest, TheLiftedObjectMustBeABodyOfTheScene) {
  lift4();
  run("s.new_point('Mark', position=(0, 0, 0))");
  section->DoCoGVariation = true;
  section->lifted_object_mass_node_name = "Ghost";
  EXPECT_VELM_ERROR(
      section->_run_analysis(), "ValueError",
      "COG variation is enabled but the node selected to vary the CoG on does not exist: "
      "Ghost\n\nhint: Set lifted_object_mass_node_name to the lifted object (a RigidBody node); a "
      "sections file sets it. The bodies of the scene: 'Box', 'SA', 'SB', 'SC', 'SD'");
  section->lifted_object_mass_node_name = "Mark";
  EXPECT_VELM_ERROR(section->_run_analysis(), "ValueError",
                    "COG variation is enabled but lifted object 'Mark' does not have a CoG as it "
                    "is a 'Point'.\nPlease specify a lifted object with a CoG (read: A RigidBody "
                    "node) or disable COG variation");
}

TEST_F(RunTest, ALostReferenceFailsBeforeAnyCopy) {
  lift4();
  run("s.new_frame('Tilt')\ns['Rigging Analysis'].lifted_object_tilt_node = s['Tilt']");
  s->delete_node("Tilt");
  std::string expected;
  try {
    analysis_node()->check_references();
  } catch (const velm::ValueError& e) {
    expected = e.message();
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_VELM_ERROR(section->_run_analysis(), "ValueError", expected);
  EXPECT_EQ(section->working_copy, nullptr);
}

TEST_F(RunTest, TheUserSceneIsOnlyRead) {
  // A grommet over three circles carries friction factors in the user's scene.
  lift4();
  run("s.new_point('G1', parent='Box', position=(0, -0.5, 2.0))\n"
      "s.new_circle('G1/c', parent='G1', axis=(0, 1, 0), radius=0.2)\n"
      "RopeLoop(s, 'G', connections=('G1/c', 'SA/bow', 'SB/bow'), "
      "data=RopeLoopUserProperties(type='Grommet', poslist_ID='G', diameter=40, length=9), "
      "friction_type=(FrictionType.Force, FrictionType.Pinned, FrictionType.Force), "
      "friction_force_factor=(0.1, 0.2, 0.3))");
  section->DoFriction = false;
  section->SKEW = 1.5;
  const std::string before = s->give_python_code();
  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(s->give_python_code(), before);
  EXPECT_EQ(section->SKEW, velm::Num(1.0));
  EXPECT_EQ(section->working_copy, result->working_copy);

  const auto copy = std::dynamic_pointer_cast<RopeLoop>(result->working_copy->node("G"));
  EXPECT_EQ(copy->friction_force_factor(), (velm::OptionalReals{0.0, 0.0, 0.0}));
  EXPECT_EQ(copy->friction_type(), loop("G")->friction_type());
  EXPECT_EQ(result->analysis_node->name(), "Rigging Analysis");
  EXPECT_EQ(&result->analysis_node->scene(), result->working_copy.get());
  take_warnings();
}

// The four-sling lift on the prong of a hoist's block: the block and the box turn freely about the
// crane wire together, so every turn is a balance. The analysis starts from the user's, not from
// a balance that the copy finds again from the hook model's own place of the block.
TEST_F(RunTest, TheBaseCaseStartsFromTheUsersBalance) {
  std::string lift = velm::testing::four_sling_lift();
  const auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t at = lift.find(from); at != std::string::npos; at = lift.find(from, at + to.size()))
      lift.replace(at, from.size(), to);
  };
  replace(
      "s.new_point('Hook', position=(0.0, 0.0, 8.0))\n"
      "s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.1)\n",
      "s.new_frame('Tip', position=(0.0, 0.0, 20.0))\n"
      "h = Hoist(s, 'H')\n"
      "h.load_hook('res: hoist_example.hoist.velm', target='Tip')\n");
  replace("'Hook/pin'", "'H/Block2p/prong1_sheave'");
  replace("eyeA_length=0.6", "eyeA_length=1.2");  // round the prong's sheave
  replace("position=(0.0, 0.0, 0.0), fixed=False",
          "position=(0.0, 0.0, 0.0), rotation=(0.0, 0.0, 40.0), fixed=False");
  run(lift);
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  const auto box = std::dynamic_pointer_cast<velm::Frame>(s->node("Box"));
  const velm::Matrix3 users = box->global_rotation_matrix();

  // The base case, solved and checked, as the run reads its equipment list.
  std::optional<velm::Matrix3> base;
  report->set_feedback_sink([&](const std::string& text) {
    if (text == "Getting poslist")
      base = std::dynamic_pointer_cast<velm::Frame>(section->working_copy->node("Box"))
                 ->global_rotation_matrix();
  });
  section->DoFriction = false;
  ASSERT_TRUE(section->_run_analysis().has_value());
  ASSERT_TRUE(base.has_value());
  EXPECT_LT((*base - users).norm(), 1e-6) << "user's turn " << box->rotation().transpose();
  take_warnings();
}

TEST_F(RunTest, RiggingStringsAreDissolvedInTheCopyOnly) {
  // The example's block hangs from its own hook by a rig whose shackle, grommet and sling are
  // nodes the rig manages; the copy the analysis works in holds them as plain nodes.
  lift4();
  std::ifstream example(std::filesystem::path(VELM_SOURCE_DIR) / "examples/rigging_string.velm");
  ASSERT_TRUE(example.good());
  std::string rig(std::istreambuf_iterator<char>(example), {});
  // The analysis wants one description per equipment id: the rig's three items get their own.
  for (const char* id : {"'R1'", "'R2'", "'R3'"}) {
    const size_t at = rig.find("poslist_ID: '1'");
    ASSERT_NE(at, std::string::npos);
    rig.replace(at + 12, 3, id);
  }
  run(rig);
  ASSERT_TRUE(s->node_exists("rig"));
  section->DoFriction = false;

  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(fed("dissolving rigging system rig"));
  const std::shared_ptr<velm::Scene> copy = result->working_copy;
  EXPECT_FALSE(copy->node_exists("rig"));
  for (const char* name : {"rig/Grommet1", "rig/Sling1", "rig/Shackle1"}) {
    ASSERT_TRUE(copy->node_exists(name)) << name;
    EXPECT_EQ(copy->node(name)->manager(), nullptr) << name;
    EXPECT_NE(s->node(name)->manager(), nullptr) << name;
  }
  take_warnings();
}

TEST_F(RunTest, RequestsAndVariationsOfTheFourSlingLift) {
  lift4();
  section->smart = false;
  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  const AnalysisResults& r = result->results;
  EXPECT_EQ(r.requests,
            (std::vector<std::string>{"A tension", "B tension", "C tension", "D tension", "SA load",
                                      "SB load", "SC load", "SD load"}));
  EXPECT_EQ(r.single_variations_human_desc,
            (std::vector<std::string>{"A length", "B length", "C length", "D length"}));
  ASSERT_EQ(r.single_variations.size(), 4u);
  for (const SingleVariation& v : r.single_variations) {
    EXPECT_EQ(v.property, "length_ultimate");
    EXPECT_EQ(v.delta, 0.08);
  }
  EXPECT_TRUE(fed("Created 4 single variations"));
  EXPECT_EQ(r.keys(), (std::vector<std::string>{
                          "dual_crane", "equipment_list", "total_mass", "requests",
                          "single_variations_human_desc", "single_variations", "pass1_signs",
                          "loadcase_names", "rope_loop_groups", "i_start_loadcases",
                          "merged_loadcases", "loadcases_present", "single_variations_present"}));
}

TEST_F(RunTest, RequestsOfAnchorPadsAndLimits) {
  lift4();
  run("AnchorPad(s, 'Pad')");
  s->node("SA")->set_limit("load", Value(100.0));
  s->node("SA")->set_limit("WLL", Value(1.0));
  const auto count = [&] {
    return section->_make_requests(*s, wires(), shackles(), *analysis_node()).size();
  };
  EXPECT_EQ(count(), 8u + 5u + 1u);  // the shackle's "load" is there already
  // Nothing is wrong with it: nothing is said.
  EXPECT_EQ(console_lines(), std::vector<std::string>{});
  std::dynamic_pointer_cast<AnchorPad>(s->node("Pad"))->set_anchorpad_type(AnchorPadType::TRUNNION);
  const auto requests = section->_make_requests(*s, wires(), shackles(), *analysis_node());
  ASSERT_EQ(requests.size(), 8u + 6u + 1u);
  EXPECT_EQ(requests[13], (Request{s->node("Pad"), "trunnion_load_difference"}));
  EXPECT_EQ(requests[14], (Request{s->node("SA"), "WLL"}));
}

TEST_F(RunTest, LengthAndCogVariations) {
  // A tolerance of no more than 1e-06 m, zero or negative, varies nothing: its warning gives the
  // tolerance, and the summary repeats it.
  lift4();
  loop("B")->analysis_data->length_tolerance_str = "0";
  loop("C")->analysis_data->length_tolerance_str = "-0.05";
  section->DoCoGVariation = true;
  section->cog_deltas = {{0, 0.5, 0}, false};
  AnalysisResults results;
  const auto variations =
      section->_make_single_variations(wires(), *analysis_node(), s->node("Box"), results);
  EXPECT_EQ(variations, (std::vector<SingleVariation>{{loop("A"), "length_ultimate", 0.08},
                                                      {loop("D"), "length_ultimate", 0.08},
                                                      {s->node("Box"), "cogy", 0.5}}));
  const std::vector<std::string> warnings{
      "Not performing length variation on B: length tolerance '0' (0.000 m) is not above 1e-06 m",
      "Not performing length variation on C: length tolerance '-0.05' (-0.050 m) is not above "
      "1e-06 m"};
  EXPECT_EQ(section->warnings, warnings);
  EXPECT_EQ(results.verdict_warnings, warnings);
  EXPECT_TRUE(fed("Adding cog variation of lifted object object (Box)"));

  section->cog_deltas = {{0, 0.5}, false};
  EXPECT_VELM_ERROR(
      section->_make_single_variations(wires(), *analysis_node(), s->node("Box"), results),
      "ValueError", "cog_deltas should hold 3 values, got (0, 0.5)");
}

// Slings over five and six circles, for the friction points between their eyes.
class FrictionVariationTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    section->AutoSkew = false;
    std::string script;
    for (int i = 0; i < 6; ++i) {
      const std::string p = "P" + std::to_string(i);
      script += "s.new_point('" + p + "', position=(" + std::to_string(3 * i) + ", 0, " +
                std::to_string(i % 2 ? 3 : 0) + "))\n" + "s.new_circle('" + p + "/c', parent='" +
                p + "', axis=(0, 1, 0), radius=0.3)\n";
    }
    run(script + "TackleStudy(s)\n");
  }
  std::shared_ptr<RopeLoop> sling(const std::string& name, int n, const std::string& extra) {
    std::string connections;
    for (int i = 0; i < n; ++i) connections += "'P" + std::to_string(i) + "/c', ";
    run("RopeLoop(s, '" + name + "', connections=(" + connections +
        "), data=RopeLoopUserProperties(type='Sling', poslist_ID='" + name +
        "', diameter=40, length=30, eyeA_length=1, eyeB_length=1, spliceA_length=0.8, "
        "spliceB_length=0.8)" +
        extra + ")");
    return loop(name);
  }
  std::vector<SingleVariation> variations(const std::shared_ptr<RopeLoop>& node) {
    AnalysisResults results;
    return section->_make_single_variations({node}, *analysis_node(), nullptr, results);
  }
};

TEST_F(FrictionVariationTest, GlobalFrictionVariesThePointsThatSlide) {
  const auto f = sling("F", 5,
                       ", friction_type=(FrictionType.Force, FrictionType.Pinned, "
                       "FrictionType.No), friction_force_factor=(0, None, 0)");
  EXPECT_EQ(variations(f), (std::vector<SingleVariation>{{f, "friction_force_factor[0]", 0.1},
                                                         {f, "friction_force_factor[2]", 0.1}}));
  EXPECT_EQ(f->friction_type(),
            (std::vector<velm::FrictionType>{velm::FrictionType::Force, velm::FrictionType::Pinned,
                                             velm::FrictionType::Force}));

  // Local friction: none.
  section->set_GripSetup(Value::dict({{Value("F"), Value(-1)}}));
  EXPECT_TRUE(variations(f).empty());
}

TEST_F(FrictionVariationTest, CustomFactorsMustMatchTheFrictionPoints) {
  // The list fitted the sling when it was set; the sling got another connection since.
  const auto g = sling("G", 5, "");
  section->set_GripSetup(
      Value::dict({{Value("G"), Value::list({Value(0.1), Value(0.2), Value(0.3)})}}));
  run("s['G'].connections = ('P0/c', 'P1/c', 'P2/c', 'P3/c', 'P4/c', 'P5/c')");
  EXPECT_VELM_ERROR(variations(g), "ValueError",
                    "Custom global friction factors should be a list of 4 values for G, got [0.1, "
                    "0.2, 0.3] with length 3");
}

// Two example hoists on fixed frames `span` m apart hold a beam of that length by one cable
// each; the beam is the tilt node. Its centre of gravity lies `cog_y` m beside the line of its lift
// points, where it heels the beam.
std::string dual_crane_lift(int span, double cog_y = 0.0) {
  const std::string x = std::to_string(span);
  return "s.new_frame('Tip1', position=(0.0, 0.0, 30.0), fixed=True)\n"
         "s.new_frame('Tip2', position=(" +
         x +
         ", 0.0, 30.0), fixed=True)\n"
         "h1 = Hoist(s, 'H1')\n"
         "h1.load_hook('res: hoist_example.hoist.velm', target='Tip1')\n"
         "h2 = Hoist(s, 'H2')\n"
         "h2.load_hook('res: hoist_example.hoist.velm', target='Tip2')\n"
         "s.new_rigidbody('Beam', mass=10.0, cog=(" +
         std::to_string(span / 2.0) + ", " + std::to_string(cog_y) +
         ", -1.0), position=(0.0, 0.0, 13.0), fixed=False)\n"
         "s.new_point('Beam/a', parent='Beam')\n"
         "s.new_point('Beam/b', parent='Beam', position=(" +
         x +
         ", 0.0, 0.0))\n"
         "s.new_cable('Sling1', connections=['H1/Elevation', 'Beam/a'], length=5.0, "
         "EA=1000000.0)\n"
         "s.new_cable('Sling2', connections=['H2/Elevation', 'Beam/b'], length=5.0, "
         "EA=1000000.0)\n"
         "ra = TackleStudy(s)\n"
         "ra.hoist1 = h1\n"
         "ra.lifted_object_tilt_node = s['Beam']\n"
         "ra.enforce_dual_crane = True\n";
}

TEST_F(RunTest, DualCraneFindsTheGoverningHookHeight) {
  run(dual_crane_lift(20));
  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  const AnalysisResults& r = result->results;
  const std::vector<std::string> keys = r.keys();
  EXPECT_EQ(
      std::vector<std::string>(keys.begin(), keys.begin() + 11),
      (std::vector<std::string>{
          "dual_crane", "dual_crane_initial_tilt", "dual_crane_final_tilt",
          "dual_crane_initial_hook_elevation", "dual_crane_final_hook_elevation",
          "dual_crane_initial_hoist_length", "dual_crane_final_hoist_length", "hoist_length_delta",
          "dual_crane_final_tilt_opposite", "dual_crane_final_hoist_length_opposite",
          "dual_crane_final_hook_elevation_opposite"}));
  EXPECT_TRUE(r.dual_crane);
  EXPECT_EQ(*r.dual_crane_final_hoist_length_opposite,
            2 * *r.dual_crane_initial_hoist_length - *r.dual_crane_final_hoist_length);
  EXPECT_NEAR(std::abs(*r.dual_crane_final_tilt), 3.0, 0.001);
  EXPECT_EQ(*r.hoist_length_delta,
            *r.dual_crane_final_hoist_length - *r.dual_crane_initial_hoist_length);

  // A level lift is not levelled, and the search ran.
  const auto done = std::find(feedback.begin(), feedback.end(), "Performing dual-crane analysis");
  ASSERT_NE(done, feedback.end());
  EXPECT_EQ(*(done + 1), "....done");
  EXPECT_TRUE(fed("Solving hoist length for 3.0 degrees tilt"));

  // The copy is back at the level length, and that length is the last variation.
  const auto h1 = std::dynamic_pointer_cast<Hoist>(result->working_copy->node("H1"));
  EXPECT_NEAR(h1->wire_length(), *r.dual_crane_initial_hoist_length, 1e-12);
  ASSERT_FALSE(r.single_variations.empty());
  EXPECT_EQ(r.single_variations.back(),
            (SingleVariation{h1, "wire_length", *r.hoist_length_delta}));
}

TEST_F(RunTest, ARenamedHoistRecordsTheLoadOnItsProngs) {
  // A 10 t block hangs from the prongs of a hoist that was renamed after its hook was loaded; a
  // cable pulls the hook block aside, which is no load on the prongs.
  run("s.new_frame('Tip', position=(0.0, 0.0, 30.0), fixed=True)\n"
      "h = Hoist(s, 'H')\n"
      "h.load_hook('res: hoist_example.hoist.velm', target='Tip')\n"
      "h.name = 'Prong hoist'\n"
      "s.new_rigidbody('Box', mass=10.0, position=(0.0, 0.0, 14.0), fixed=False)\n"
      "s.new_point('Box/a', parent='Box', position=(1.0, 0.0, 0.0))\n"
      "s.new_point('Box/b', parent='Box', position=(-1.0, 0.0, 0.0))\n"
      "s.new_cable('Sa', connections=['Prong hoist/Block2p/prong1', 'Box/a'], length=4.0, "
      "EA=1000000.0)\n"
      "s.new_cable('Sb', connections=['Prong hoist/Block2p/prong3', 'Box/b'], length=4.0, "
      "EA=1000000.0)\n"
      "s.new_point('Aside', position=(5.0, 0.0, -10.0))\n"
      "s.new_cable('Pull', endA='Prong hoist/Block2p/wire_end', endB='Aside', length=4.0, "
      "EA=1000.0)\n"
      "ra = TackleStudy(s)\n"
      "ra.hoist1 = h\n");
  ASSERT_TRUE(s->solve_statics());
  ASSERT_GT(std::dynamic_pointer_cast<velm::Cable>(s->node("Pull"))->tension(), 1000.0);
  const auto h = std::dynamic_pointer_cast<Hoist>(s->node("Prong hoist"));
  EXPECT_NEAR(h->hookload_t(), 10.0, 1e-6);

  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  const auto t = velm_timeline::timeline_of(*result->working_copy);
  const auto recorded =
      t->get_stored_result(result->working_copy->node("Prong hoist"), "hookload_t");
  ASSERT_TRUE(recorded);
  EXPECT_NEAR(recorded->results()[0], h->hookload_t(), 1e-6);
}

TEST_F(RunTest, DualCraneTiltAboutNoAxisIsComparedAndRecordedInDegrees) {
  // Lowering hoist 1 by 1 m tilts the 20 m beam by asin(1 / 20) = 2.87 degrees, whose square
  // (8.2) would wrongly exceed the 3 degrees of the tilt rule.
  run(dual_crane_lift(20));
  analysis_node()->dual_crane_tilt_axis = std::nullopt;
  const auto result = section->_run_analysis();
  ASSERT_TRUE(result.has_value());
  const AnalysisResults& r = result->results;
  EXPECT_TRUE(fed("Solving hoist length for 3.0 degrees tilt"));
  const auto lowered = std::find_if(feedback.begin(), feedback.end(), [](const std::string& l) {
    return l.starts_with("Tilt is now ");
  });
  ASSERT_NE(lowered, feedback.end());
  EXPECT_NEAR(std::stod(lowered->substr(12)), 2.87, 0.01) << *lowered;
  EXPECT_NEAR(*r.dual_crane_final_tilt, 3.0, 0.001);
  EXPECT_NEAR(*r.dual_crane_final_tilt_opposite, 3.0, 0.05);
  EXPECT_NEAR(*r.dual_crane_initial_tilt, 0.0, 0.001);
}

TEST_F(RunTest, DualCraneHookHeightGoverningOrOutOfReach) {
  run(dual_crane_lift(10));
  ASSERT_TRUE(section->_run_analysis().has_value());
  const auto governing =
      std::find_if(feedback.begin(), feedback.end(), [](const std::string& line) {
        return line.rfind("Hook applying hook height difference of f1.0 m resulted in a tilt of ",
                          0) == 0;
      });
  ASSERT_NE(governing, feedback.end());
  EXPECT_TRUE(governing->ends_with(" degrees. This is governing."));
  EXPECT_FALSE(fed("Solving hoist length for 3.0 degrees tilt"));

  fresh_scene();
  run(dual_crane_lift(20));
  section->hook_height_difference_deg = 45.0;
  try {
    section->_run_analysis();
    ADD_FAILURE() << "no error";
  } catch (const velm::ValueError& e) {
    EXPECT_TRUE(
        e.message().starts_with("Could not reach the requested tilt of 45.0 degrees\nA "
                                "tilt of "))
        << e.message();
  }
}

TEST_F(RunTest, ALiftThatCanNotBeLevelledSaysSoWithTheTiltReached) {
  // The beam heels about the line of its lift points, which no wire length of hoist 1 takes out:
  // the combined measure has no zero (the search would go on to a wire of no length) and its
  // minimum is no level. Axis x, the heel, along which the hooks stand apart, is the axis the
  // user picked wrongly; its heel stays what it was when hoist 1 is lowered, which governs the
  // hook height difference where it tilts the lift by more than 2 degrees. Every wire from the
  // least to where hook 1 carries none of the beam is searched (past the beam: the solve has no
  // contact between hook and beam), and the levelling ends where the beam's trim is level: a heel
  // a little smaller at a large trim is no nearer to level.
  for (const std::optional<std::string>& axis :
       {std::optional<std::string>("xy"), std::optional<std::string>(),
        std::optional<std::string>("x")}) {
    SCOPED_TRACE(axis.value_or("None"));
    fresh_scene();
    section->warnings.clear();
    run(dual_crane_lift(20, 0.05));
    analysis_node()->dual_crane_tilt_axis = axis;
    section->hook_height_difference_deg = axis == "x" ? 2.0 : 3.0;
    const auto result = section->_run_analysis();
    ASSERT_TRUE(result.has_value());
    const double reached = *result->results.dual_crane_initial_tilt;
    EXPECT_NEAR(std::abs(reached), std::atan(0.05) * 180 / std::numbers::pi, 0.01);
    // The tilt as the report prints it, and the axis it is measured about, at the wire length
    // nearest to level of all it searched; then the axis hoist 1 tilts the lift about. The
    // summary repeats the warning below its verdict.
    const auto h1 = std::dynamic_pointer_cast<Hoist>(result->working_copy->node("H1"));
    ASSERT_FALSE(section->warnings.empty());
    const std::string said = section->warnings.back();
    const std::string start =
        "WARNING: The lift can not be levelled by hoist 1 (H1): the levelling reached a tilt of " +
        velm::pyformat("{:.2f}", Value(reached)) +
        (!axis          ? " degrees, heel and trim combined (dual_crane_tilt_axis None)"
         : *axis == "x" ? " degrees about x (dual_crane_tilt_axis 'x')"
                        : " degrees, heel and trim combined (dual_crane_tilt_axis 'xy')") +
        " at a wire length of " + velm::pyformat("{:.3f}", Value(h1->wire_length())) +
        " m, the nearest to level of every wire length from 0.100 m (the least it is given) to ";
    EXPECT_TRUE(said.starts_with(start)) << said;
    EXPECT_TRUE(std::regex_match(
        said.substr(std::min(start.size(), said.size())),
        std::regex("[0-9]+\\.[0-9]{3} m \\(where hook 1 carries none of the lift\\), which "
                   "the load cases start from; the hooks stand apart along x, so hoist 1 tilts the "
                   "lift about y alone \\(the trim\\): set dual_crane_tilt_axis = 'y'\\.")))
        << said;
    EXPECT_EQ(std::count(section->warnings.begin(), section->warnings.end(), said), 1) << said;
    // An axis that is neither x nor y is said to be the combined measure, as None is.
    std::vector<std::string> below_verdict{said};
    if (axis == "xy")
      below_verdict.insert(below_verdict.begin(),
                           "WARNING: dual_crane_tilt_axis is 'xy', neither 'x' nor 'y' (in either "
                           "case): the tilt of the lift is measured as heel and trim combined, as "
                           "for None; set 'y' for the trim or 'x' for the heel.");
    EXPECT_EQ(result->results.verdict_warnings, below_verdict);
    // The levelling left the lift where its trim is level, and no trial took a wire shorter than
    // the least.
    EXPECT_GE(h1->wire_length(), kLeastWireLength);
    EXPECT_NEAR(velm::get_property(*result->working_copy->node("Beam"), "trim").as_real(), 0.0,
                1e-3);
  }
}

// A 34 t module, 14 x 5 m, its centre of gravity (-0.8, 0.25) from its middle, under two example
// hoists on fixed tips 14 m apart along x at 28 m; two 36 mm slings of `sling_1` m from hook 1
// and two of `sling_2` m from hook 2, to shackles on padeyes at its top corners.
std::string module_lift(double sling_1, double sling_2, const std::string& axis) {
  std::string text =
      "s.new_frame('Tip 1', position=(-7.0, 0.0, 28.0), fixed=True)\n"
      "s.new_frame('Tip 2', position=(7.0, 0.0, 28.0), fixed=True)\n"
      "h1 = Hoist(s, 'Hoist 1')\n"
      "h1.load_hook('res: hoist_example.hoist.velm', target='Tip 1')\n"
      "h2 = Hoist(s, 'Hoist 2')\n"
      "h2.load_hook('res: hoist_example.hoist.velm', target='Tip 2')\n"
      "s.new_rigidbody('Module', mass=34.0, cog=(-0.8, 0.25, 1.5), inertia_radii=(1.5, 4.0, 4.2), "
      "position=(0.0, 0.0, 5.0), fixed=(False, False, False, False, False, True))\n";
  const double corners[4][2] = {{-6.5, 2.0}, {-6.5, -2.0}, {6.5, 2.0}, {6.5, -2.0}};
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    const auto [x, y] = corners[i - 1];
    text += "AnchorPad(s, 'Padeye " + n + "')\ns['Padeye " + n + "'].parent = 'Module'\n" +
            "s['Padeye " + n + "'].position = (" + velm::repr_real(x) + ", " + velm::repr_real(y) +
            ", 3.0)\ns['Padeye " + n + "'].rotation = (0.0, 0.0, " + (y > 0 ? "-90.0" : "90.0") +
            ")\ns['Padeye " + n + "'].offset_h = 0.0\n" + "s['Padeye " + n +
            "'].diameter = 0.06\nShackle(s, 'Shackle " + n + "', kind='GP30')\ns['Shackle " + n +
            "'].parent = 'Padeye " + n + "'\n" + "s['Shackle " + n +
            "'].position = (0.0, 0.0, 0.3)\ns['Shackle " + n +
            "'].fixed = (True, True, True, True, False, True)\ns['Shackle " + n +
            "'].poslist_ID = '1" + n + "'\n" + "RopeLoop(s, 'Sling " + n +
            "', connections=('Hoist " + (i <= 2 ? "1/Block2p/prong1" : "2/Block2p/prong3") +
            "_sheave', 'Shackle " + n +
            "/bow'), data=RopeLoopUserProperties(type='Sling', "
            "poslist_ID='" +
            n + "', diameter=36, length=" + velm::repr_real(i <= 2 ? sling_1 : sling_2) +
            ", eyeA_length=1.5, eyeB_length=1.0, spliceA_length=0.72, spliceB_length=0.72))\n";
  }
  return text +
         "ra = TackleStudy(s)\n"
         "ra.lifted_object_tilt_node = s['Module']\n"
         "ra.dual_crane_tilt_axis = '" +
         axis +
         "'\n"
         "ra.hoist1 = h1\n"
         "ra.enforce_dual_crane = True\n";
}

TEST_F(RunTest, AHookHeightDifferenceThatNeedsAWireOfNoLengthSaysFromWhereAndWhatToChange) {
  // Hook 1's slings 10.5 m longer than hook 2's: level only at a wire of hoist 1 shorter than the
  // least, where the levelling ends, and the opposite hook height difference asks for a wire of
  // no length. Hook 1's cable 9.5 m longer: level at a wire of about 0.5 m, and the opposite of
  // lowering hook 1 by 1 m, which tilts the 10 m beam by more than 3 degrees, asks for one too.
  struct Row {
    std::string model;
    std::string start;  // the failure up to the wire length of the opposite change
    std::string hint;
    std::string warned;  // the start of the warning given before; none for a level lift
  };
  const std::string least_wire =
      "hint: hoist 1 would need a wire shorter than 0.1 m to level it: shorten the slings under "
      "hook 1 or lengthen those under hook 2 (or raise the crane tip of hoist 1), or name the "
      "other hoist as hoist1";
  const Row rows[] = {
      {module_lift(15.0, 4.5, "y"),
       "The lift can not be levelled by hoist 1 (Hoist 1): the levelling reached a tilt of -4.35 "
       "degrees about y (dual_crane_tilt_axis 'y') at a wire length of 0.100 m, from which the "
       "opposite hook height difference, a wire length of -0.89",
       least_wire,
       "WARNING: The lift can not be levelled by hoist 1 (Hoist 1): the levelling reached a tilt "
       "of -4.35 degrees about y (dual_crane_tilt_axis 'y') at a wire length of 0.100 m, the "
       "nearest to level of every wire length from 0.100 m (the least it is given) to "},
      {dual_crane_lift(10) + "s['Sling1'].length = 14.5\n",
       "The hook height difference can not be applied by hoist 1 (H1): the lift is level at a "
       "wire length of 0.500 m, from which the opposite hook height difference, a wire length of "
       "-0.500 m",
       "hint: hoist 1 has 0.500 m of wire at the level and this step takes 1.000 m from it: give "
       "it more wire at the level (shorter slings under hook 1, longer ones under hook 2 or a "
       "higher crane tip of hoist 1), name the other hoist as hoist1, or lower "
       "hook_height_difference_m, which sets the hook height difference",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    fresh_scene();
    section->warnings.clear();
    run(row.model);
    try {
      section->_run_analysis();
      ADD_FAILURE() << "no error";
    } catch (const velm::ValueError& e) {
      const std::string& said = e.message();
      EXPECT_TRUE(said.starts_with(row.start)) << said;
      EXPECT_NE(said.find("m, failed: length of '"), std::string::npos) << said;
      EXPECT_NE(said.find("/Crane-wire' should be larger than 0, got -0."), std::string::npos)
          << said;
      EXPECT_TRUE(said.ends_with("\n\n" + row.hint)) << said;
    }
    // The working copy, which a report saves, is left in the base case: at the level, or where
    // none was found at the wire the levelling kept, not at the failed step's.
    const auto h1 = std::dynamic_pointer_cast<Hoist>(
        section->working_copy->node(row.warned.empty() ? "H1" : "Hoist 1"));
    EXPECT_EQ(velm::pyformat("{:.3f}", Value(h1->wire_length())),
              row.warned.empty() ? "0.500" : "0.100");
    if (row.warned.empty()) {
      EXPECT_TRUE(section->warnings.empty());
    } else {
      ASSERT_FALSE(section->warnings.empty());
      EXPECT_TRUE(section->warnings.back().starts_with(row.warned)) << section->warnings.back();
      EXPECT_TRUE(section->warnings.back().ends_with(least_wire.substr(6) + "."))
          << section->warnings.back();
    }
  }
}

TEST_F(RunTest, ATiltMeasuredAboutAnAxisHoist1DoesNotTiltFailsWithAHintNamingBoth) {
  // The hooks stand apart along x; the heel of the beam, measured about x, stays under 3 degrees
  // whatever hoist 1 does. The failure keeps its own text, and its hint names the axis to set and
  // the tilt reached as the chapter rounds it; the working copy is left at the wire the levelling
  // kept.
  run(dual_crane_lift(20, 0.05));
  analysis_node()->dual_crane_tilt_axis = "x";
  try {
    section->_run_analysis();
    ADD_FAILURE() << "no error";
  } catch (const velm::ValueError& e) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        e.message(), m,
        std::regex("Could not reach the requested tilt of 3\\.0 degrees\nA tilt of ([0-9.]+) "
                   "degrees is reached with a hook height difference of 10\\.0m\n\\(10x the "
                   "specified hook height difference in meters\\)\\. Please double-check the "
                   "model and/or adjust one of dual crane tilt settings\\.\n\nhint: (.*)")))
        << e.message();
    EXPECT_EQ(m[2].str(),
              "the hooks stand apart along x, so hoist 1 tilts the lift about y alone (the trim), "
              "while the tilt measured is " +
                  velm::pyformat("{:.2f}", Value(std::stod(m[1].str()))) +
                  " degrees about x (dual_crane_tilt_axis 'x') at the largest change of wire, "
                  "10.0 m: set dual_crane_tilt_axis = 'y'");
  }
  const auto h1 = std::dynamic_pointer_cast<Hoist>(section->working_copy->node("H1"));
  ASSERT_FALSE(section->warnings.empty());
  EXPECT_NE(section->warnings.back().find(" at a wire length of " +
                                          velm::pyformat("{:.3f}", Value(h1->wire_length())) +
                                          " m, the nearest to level"),
            std::string::npos)
      << section->warnings.back();
}

TEST_F(RunTest, ATwoCraneLiftWithoutTheTwoCraneAnalysisSaysSoInOneLine) {
  // Each warning names the setting; the run keeps them for the summary. The two hoists of the
  // beam lift both carry it, on a prong of their hooks (what a hoist's hook load sums).
  std::string lift = dual_crane_lift(20);
  for (size_t at; (at = lift.find("/Elevation'")) != std::string::npos;)
    lift.replace(at, 11, "/Block2p/prong1'");
  const std::string not_run =
      "the two-crane analysis does not run (no levelling, no hook height difference, no YAW); ";
  const std::string how =
      "set hoist1 to the first hoist and enforce_dual_crane = True for a two-crane analysis.";
  struct Row {
    const char* name;
    std::string change;  // statements run after the lift
    double yaw = 1.0;
    double hook_height_difference_m = 1.0;
    std::vector<std::string> warnings;
  };
  const Row rows[] = {
      {"hoist1 without the flag",
       "ra.enforce_dual_crane = False",
       1.0,
       1.0,
       {"WARNING: The rigging-analysis node names hoist1 (H1) but enforce_dual_crane is False: " +
        not_run + "set enforce_dual_crane = True for a two-crane analysis."}},
      {"the flag without hoist1",
       "ra.hoist1 = None",
       1.0,
       1.0,
       {"WARNING: enforce_dual_crane is True but the rigging-analysis node names no hoist1: " +
        not_run + "set hoist1 to the first hoist for a two-crane analysis."}},
      {"two loaded hoists and settings of a two-crane lift",
       "ra.hoist1 = None\nra.enforce_dual_crane = False",
       1.05,
       2.0,
       {"WARNING: 2 hoists carry the lift (H1, H2) but " + not_run + how,
        "WARNING: The settings give YAW = 1.05 and hook_height_difference_m = 2.0, which only the "
        "two-crane analysis applies, and it does not run: " +
            how}},
      {"the two-crane analysis runs", "", 1.05, 2.0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_scene();
    section->warnings.clear();
    section->YAW = row.yaw;
    section->hook_height_difference_m = row.hook_height_difference_m;
    run(lift + row.change);
    const auto result = section->_run_analysis();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->results.dual_crane, row.warnings.empty());
    EXPECT_EQ(result->results.verdict_warnings, row.warnings);
    EXPECT_EQ(section->warnings, row.warnings);
  }
}

TEST_F(RunTest, AHeldGrommetThatItsPinsMoveSaysSoBelowTheVerdict) {
  // The box's grommet pinned where it hangs sliding, at its hook pin (which holds the way back at
  // the mirror of the way out, not where it hangs) or at its ends (which hold it there): the
  // analysis solves it sliding in its base case and says where the pins move it, as far as the
  // pinning said, once on the Warnings page and below the verdict.
  using FT = velm::FrictionType;
  for (const bool at_hook : {true, false}) {
    SCOPED_TRACE(at_hook);
    fresh_scene();
    section->warnings.clear();
    section->DoFriction = false;
    section->DoCoGVariation = false;  // the pins, not the envelope, move the grommet
    run(velm::testing::grommet_box_lift() + "TackleStudy(s)\n");
    const auto grommet = loop("Grommet 1");
    ASSERT_TRUE(s->solve_statics());
    grommet->set_zero_friction_sticky_data_from_current_geometry();
    const size_t earlier = take_warnings().size();
    grommet->update_connections(
        {.friction_type = at_hook ? std::vector{FT::No, FT::Pinned, FT::No}
                                  : std::vector{FT::Pinned, FT::No, FT::Pinned}});
    const std::vector<std::string> all = take_warnings();
    const std::vector<std::string> pinned(all.begin() + static_cast<long>(earlier), all.end());
    ASSERT_EQ(pinned.size(), at_hook ? 1u : 0u);
    const auto result = section->_run_analysis();
    ASSERT_TRUE(result.has_value());
    std::vector<std::string> said;
    // In the grommet's own words: `velm report` prints the line once.
    if (at_hook) said.push_back("WARNING: " + pinned[0]);
    EXPECT_EQ(result->results.verdict_warnings, said);
    for (const std::string& line : said)
      EXPECT_EQ(std::count(section->warnings.begin(), section->warnings.end(), line), 1);
  }
}

TEST_F(RunTest, SettingsThatDoNotApplyToTheLiftSaySoInOneLine) {
  // Each line says what applies to the lift it is given: the settings of a two-crane lift on a
  // lift that no two hoists carry, the advice of the one setting missing where the analysis node
  // names the other, the factors that variations cover. The summary repeats each line.
  const std::string not_run =
      "the two-crane analysis does not run (no levelling, no hook height difference, no YAW); ";
  using Settings = std::function<void(TackleStudySection&)>;
  struct Row {
    const char* name;
    bool two_cranes;     // the two-crane beam lift, else the lift on one hook
    std::string change;  // statements run after the lift
    Settings settings;
    std::vector<std::string> warnings;
  };
  const Row rows[] = {
      {"one hook, nothing set", false, "", [](TackleStudySection&) {}, {}},
      {"one hook, YAW",
       false,
       "",
       [](TackleStudySection& ts) { ts.YAW = 1.05; },
       {"WARNING: The settings give YAW = 1.05, which applies only to a two-crane lift and is not "
        "used: no two hoists carry this lift."}},
      {"one hook, YAW and a hook height difference",
       false,
       "",
       [](TackleStudySection& ts) {
         ts.YAW = 1.05;
         ts.hook_height_difference_deg = 2.0;
       },
       {"WARNING: The settings give YAW = 1.05 and hook_height_difference_deg = 2.0, which apply "
        "only to a two-crane lift and are not used: no two hoists carry this lift."}},
      {"hoist1 without the flag, YAW",
       true,
       "ra.enforce_dual_crane = False",
       [](TackleStudySection& ts) { ts.YAW = 1.05; },
       {"WARNING: The rigging-analysis node names hoist1 (H1) but enforce_dual_crane is False: " +
            not_run + "set enforce_dual_crane = True for a two-crane analysis.",
        "WARNING: The settings give YAW = 1.05, which only the two-crane analysis applies, and it "
        "does not run: set enforce_dual_crane = True for a two-crane analysis."}},
      {"the flag without hoist1, a hook height difference",
       true,
       "ra.hoist1 = None",
       [](TackleStudySection& ts) { ts.hook_height_difference_m = 2.0; },
       {"WARNING: enforce_dual_crane is True but the rigging-analysis node names no hoist1: " +
            not_run + "set hoist1 to the first hoist for a two-crane analysis.",
        "WARNING: The settings give hook_height_difference_m = 2.0, which only the two-crane "
        "analysis applies, and it does not run: set hoist1 to the first hoist for a two-crane "
        "analysis."}},
      {"SKEW with AutoSkew",
       false,
       "",
       [](TackleStudySection& ts) { ts.SKEW = 1.25; },
       {"WARNING: The settings give SKEW = 1.25, which applies only with AutoSkew off and is not "
        "used: the length variations cover the skew load."}},
      {"COGIF with DoCoGVariation",
       false,
       "",
       [](TackleStudySection& ts) {
         ts.DoCoGVariation = true;
         ts.lifted_object_mass_node_name = "Box";
         ts.COGIF = 1.05;
       },
       {"WARNING: The settings give COGIF = 1.05, which applies only with DoCoGVariation off and "
        "is not used: the centre-of-gravity variations cover its inaccuracy."}},
      {"SKEW and COGIF where they apply",
       false,
       "",
       [](TackleStudySection& ts) {
         ts.AutoSkew = false;
         ts.SKEW = 1.25;
         ts.COGIF = 1.05;
       },
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_scene();
    section = std::make_shared<TackleStudySection>(report);
    section->DoCoGVariation = false;
    if (row.two_cranes)
      run(dual_crane_lift(20) + row.change);
    else
      lift4();
    row.settings(*section);
    const auto result = section->_run_analysis();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->results.verdict_warnings, row.warnings);
    EXPECT_EQ(section->warnings, row.warnings);
  }
}

}  // namespace
}  // namespace velm_rigging::testing
