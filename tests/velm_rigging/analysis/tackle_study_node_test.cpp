// Tests for velm_rigging/analysis/tackle_study_node: the analysis node's attributes and model
// script, its references that outlive deleted nodes, the tilt measure and the levelling of a
// dual-crane lift.
#include "velm_rigging/analysis/tackle_study_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/levelling_lift.h"
#include "tests/support/package_support.h"
#include "velm/bridge/scene_statics.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"

namespace velm_rigging {
namespace {

using velm::Value;

// A node that answers a given heel and trim [deg].
class Tilted : public velm::NodePurePython {
 public:
  double heel = 0.0;
  double trim = 0.0;
  static const velm::ClassInfo& static_class_info() {
    static const velm::ClassInfo info =
        velm::ClassBuilder<Tilted>("Tilted", {&velm::NodePurePython::static_class_info()})
            .field("heel", &Tilted::heel)
            .field("trim", &Tilted::trim)
            .build();
    return info;
  }
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
};

class TackleStudyTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    s->set_resource_provider(std::make_shared<velm::ResourceProvider>(
        std::vector<std::filesystem::path>{VELM_DEFAULT_RESOURCE_DIR}));
  }
  void run(const std::string& code) { velm::run_script(code, Value(s)); }
  std::shared_ptr<TackleStudy> study(const std::string& name = "Rigging Analysis") {
    return std::dynamic_pointer_cast<TackleStudy>(s->node(name));
  }
  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
};

// --- attributes and the model script

TEST_F(TackleStudyTest, NewNodeWritesItsDefaults) {
  run("ra = TackleStudy(s)");
  auto ra = study();
  EXPECT_EQ(ra->give_python_code(),
            "# Rigging Analysis\nra = TackleStudy(s, \"Rigging Analysis\")\n"
            "ra.enforce_dual_crane = False\nra.dual_crane_tilt_axis = \"y\"");
  EXPECT_TRUE(ra->depends_on().empty());
  EXPECT_EQ(velm::repr(velm::eval_expression("s['Rigging Analysis']._no_name_editor", Value(s))),
            "True");
  EXPECT_EQ(velm::repr(velm::eval_expression("s['Rigging Analysis'].hoist1", Value(s))), "None");
  EXPECT_EQ(SKIP_BENDING_REDUCTION_DEFAULT_TAG, std::string("SKIP_BENDING_REDUCTION"));
}

TEST_F(TackleStudyTest, ConstructorRefusesANameThatIsNoText) {
  EXPECT_VELM_ERROR(run("TackleStudy(s, 5)"), "TypeError", "name should be str, got int 5");
  EXPECT_TRUE(s->node_names().empty());
}

TEST_F(TackleStudyTest, ScriptRoundTrips) {
  struct Row {
    const char* name;
    std::string setup;
  };
  const Row rows[] = {
      {"hoist, tilt node and axis X",
       "h = Hoist(s, 'H1')\nb = s.new_rigidbody('Beam')\nra = TackleStudy(s)\n"
       "ra.hoist1 = h\nra.lifted_object_tilt_node = b\nra.enforce_dual_crane = True\n"
       "ra.dual_crane_tilt_axis = 'X'"},
      {"axis none", "ra = TackleStudy(s, 'RA')\nra.dual_crane_tilt_axis = None"},
      {"quotes and a line feed",
       "h = Hoist(s, 'Hoist \"A\"')\nra = TackleStudy(s, 'Say \"go\"')\nra.hoist1 = h\n"
       "ra.dual_crane_tilt_axis = 'a\"\\nb'"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    s = std::make_shared<velm::Scene>();
    run(r.setup);
    const std::string saved = s->give_python_code();
    auto again = std::make_shared<velm::Scene>();
    velm::run_script(saved, Value(again));
    EXPECT_EQ(again->give_python_code(), saved);
  }
  // The last scene: its node reads back what was assigned.
  auto ra = study("Say \"go\"");
  EXPECT_EQ(ra->dual_crane_tilt_axis, std::optional<std::string>("a\"\nb"));
  EXPECT_EQ(ra->give_python_code(),
            "# Rigging Analysis\nra = TackleStudy(s, \"Say \\\"go\\\"\")\n"
            "ra.enforce_dual_crane = False\nra.hoist1 = s[\"Hoist \\\"A\\\"\"]\n"
            "ra.dual_crane_tilt_axis = \"a\\\"\\nb\"");

  s = std::make_shared<velm::Scene>();
  run("ra = TackleStudy(s)\nra.dual_crane_tilt_axis = None");
  auto again = std::make_shared<velm::Scene>();
  velm::run_script(s->give_python_code(), Value(again));
  EXPECT_EQ(
      std::dynamic_pointer_cast<TackleStudy>(again->node("Rigging Analysis"))->dual_crane_tilt_axis,
      std::nullopt);
}

TEST_F(TackleStudyTest, TiltMeasureFollowsTheAxis) {
  auto ra = TackleStudy::create(*s);
  auto tilted = s->construct<Tilted>("Tilted");
  tilted->heel = 3.0;
  tilted->trim = 4.0;
  EXPECT_VELM_ERROR(ra->dual_crane_tilt_deg(), "ValueError",
                    "Lifted object needs to be assigned in order to measure the tilt");
  ra->set_lifted_object_tilt_node(tilted);
  EXPECT_EQ(ra->depends_on(), std::vector<velm::NodePtr>{tilted});

  // The measure of a combined axis is in square degrees; the angle is in degrees always.
  struct Row {
    std::optional<std::string> axis;
    double measure, angle;
  };
  const Row rows[] = {{"x", 3, 3},  {"X", 3, 3},   {"Y", 4, 4}, {"y", 4, 4},
                      {"z", 25, 5}, {"xy", 25, 5}, {"", 25, 5}, {std::nullopt, 25, 5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.axis.value_or("None"));
    ra->dual_crane_tilt_axis = r.axis;
    EXPECT_EQ(ra->dual_crane_tilt_deg(), r.measure);
    EXPECT_EQ(ra->dual_crane_tilt_angle_deg(), r.angle);
  }
  // A tilt about one axis keeps its sign.
  tilted->heel = -3.0;
  ra->dual_crane_tilt_axis = "x";
  EXPECT_EQ(ra->dual_crane_tilt_angle_deg(), -3.0);
}

TEST_F(TackleStudyTest, DeletedHoistLeavesTheNodeWithALostReference) {
  run("h = Hoist(s, 'H1')\nra = TackleStudy(s)\nra.hoist1 = h");
  auto ra = study();
  s->delete_node("H1");
  ASSERT_TRUE(ra->is_alive());
  EXPECT_EQ(velm::repr(velm::eval_expression("s['Rigging Analysis'].hoist1", Value(s))), "None");
  EXPECT_TRUE(ra->depends_on().empty());
  EXPECT_EQ(ra->give_python_code(),
            "# Rigging Analysis\nra = TackleStudy(s, \"Rigging Analysis\")\n"
            "ra.enforce_dual_crane = False\nra.dual_crane_tilt_axis = \"y\"");
  EXPECT_VELM_ERROR(ra->level_hoist_1(), "ValueError",
                    "The rigging-analysis node 'Rigging Analysis' refers to deleted nodes: hoist1 "
                    "'H1'. Assign them again or set them to None");

  // Assigning clears what was lost.
  run("s['Rigging Analysis'].hoist1 = None");
  EXPECT_VELM_ERROR(ra->level_hoist_1(), "ValueError",
                    "Lifted object needs to be assigned in order to level");
  run("s['Rigging Analysis'].lifted_object_tilt_node = s.new_rigidbody('Beam')");
  EXPECT_VELM_ERROR(ra->level_hoist_1(), "ValueError",
                    "Hoist #1 needs to be assigned in order to level");

  // Both references lost at once; the node stays for both.
  run("s['Rigging Analysis'].hoist1 = Hoist(s, 'H2')");
  s->delete_node("H2");
  s->delete_node("Beam");
  ASSERT_TRUE(ra->is_alive());
  EXPECT_VELM_ERROR(ra->check_references(), "ValueError",
                    "The rigging-analysis node 'Rigging Analysis' refers to deleted nodes: hoist1 "
                    "'H2', lifted_object_tilt_node 'Beam'. Assign them again or set them to None");
  EXPECT_TRUE(ra->depends_on().empty());
}

// --- levelling

// Two example hoists on fixed frames 10 m apart; a 10 t beam hangs from their hooks by one cable
// each, the lift points above its centre of gravity; the second wire is 0.5 m longer.
class Levelling : public TackleStudyTest {
 protected:
  void SetUp() override {
    TackleStudyTest::SetUp();
    run(velm::testing::kLevellingLift);
    ASSERT_TRUE(s->solve_statics());
    ra = study();
    hoist = std::dynamic_pointer_cast<Hoist>(s->node("H1"));
  }
  void assign() {
    ra->set_hoist1(hoist);
    ra->set_lifted_object_tilt_node(s->node("Beam"));
  }
  velm_reporting::FeedbackFunc recorder() {
    return [this](const std::string& t) { feedback.push_back(t); };
  }
  double trim() const { return velm::get_property(*s->node("Beam"), "trim").as_real(); }
  double heel() const { return velm::get_property(*s->node("Beam"), "heel").as_real(); }

  std::shared_ptr<TackleStudy> ra;
  std::shared_ptr<Hoist> hoist;
  std::vector<std::string> feedback;
};

TEST_F(Levelling, NeedsTheLiftedObjectFirst) {
  EXPECT_VELM_ERROR(ra->level_hoist_1(recorder()), "ValueError",
                    "Lifted object needs to be assigned in order to level");
  EXPECT_TRUE(feedback.empty());
  EXPECT_EQ(hoist->wire_length(), 10.0);
}

TEST_F(Levelling, AStopEndsAfterTheFirstTrial) {
  assign();
  EXPECT_VELM_ERROR(ra->level_hoist_1(recorder(), [] { return true; }), "ValueError",
                    "Terminated by user");
  EXPECT_EQ(feedback, (std::vector<std::string>{"setting hoist-length to 10.0 and solving",
                                                "setting hoist-length to 10.0 --> tilt = " +
                                                    velm::repr_real(ra->dual_crane_tilt_deg())}));
  // Without an axis the search works on heel² + trim², and the texts give the angle.
  feedback.clear();
  ra->dual_crane_tilt_axis = std::nullopt;
  ASSERT_GT(ra->dual_crane_tilt_deg(), 1.0);
  EXPECT_VELM_ERROR(ra->level_hoist_1(recorder(), [] { return true; }), "ValueError",
                    "Terminated by user");
  ASSERT_EQ(feedback.size(), 2u);
  EXPECT_EQ(feedback[1], "setting hoist-length to 10.0 --> tilt = " +
                             velm::repr_real(std::sqrt(ra->dual_crane_tilt_deg())));
  EXPECT_EQ(hoist->wire_length(), 10.0);
}

TEST_F(Levelling, SecantLevelsTheTrim) {
  assign();
  ASSERT_GT(std::abs(trim()), 1.0);
  EXPECT_FALSE(ra->level_hoist_1(recorder()));
  ASSERT_GE(feedback.size(), 4u);
  EXPECT_EQ(feedback[0], "setting hoist-length to 10.0 and solving");
  EXPECT_EQ(feedback[2], "setting hoist-length to 10.01 and solving");
  EXPECT_LT(std::abs(ra->dual_crane_tilt_deg()), 1e-3);
  EXPECT_NEAR(hoist->wire_length(), 10.5, 0.01);
}

TEST_F(Levelling, MinimiserLevelsBothTiltsWithoutAxis) {
  assign();
  ra->dual_crane_tilt_axis = std::nullopt;
  ra->level_hoist_1();
  EXPECT_LT(heel() * heel() + trim() * trim(), 1e-6);
}

TEST_F(Levelling, ALiftThatCanNotBeLevelledEndsAtItsTrialNearestToLevel) {
  // A centre of gravity beside the line of the lift points heels the beam, which no wire length
  // takes out: the combined measure has no zero, and its secant search heads for a wire of no
  // length. It stops there instead, and ends at the trial with the least tilt.
  run("s['Beam'].cog = (5.0, 0.05, -1.0)");
  ASSERT_TRUE(s->solve_statics());
  assign();
  ra->dual_crane_tilt_axis = "xy";
  ra->level_hoist_1(recorder());
  std::vector<double> tilts;
  for (const std::string& line : feedback)
    if (const auto at = line.find(" --> tilt = "); at != std::string::npos)
      tilts.push_back(std::stod(line.substr(at + 12)));
  ASSERT_GE(tilts.size(), 3u);
  // (solved again from another trial's balance, the nearest trial ends at its balance to the
  // solver's tolerance, not to the bit)
  EXPECT_NEAR(tilts.back(), *std::min_element(tilts.begin(), tilts.end()), 1e-8);
  EXPECT_EQ(tilts.back(), ra->dual_crane_tilt_angle_deg());
  EXPECT_GT(hoist->wire_length(), 0.0);
  EXPECT_NEAR(ra->dual_crane_tilt_angle_deg(), std::atan(0.05) * 180 / std::numbers::pi, 0.01);
}

TEST_F(Levelling, ATrialWithoutBalanceEndsTheReachWhereTheLevellingEndsNearestToLevel) {
  // A solver that finds no balance from a wire of 10.4 m on (it leaves the beam where it gave
  // up), short of the level at 10.5 m: the secant's step there prints no tilt, nor does any trial
  // of the walks at or beyond 10.4 m; the reach ends within the least step below it, where the
  // levelling ends, solved again from that trial's own balance.
  assign();
  s->gui_solve_func = [this](velm::Scene& scene, const velm::Scene::StopFunc& stop,
                             const velm::Scene::FeedbackFunc& fb) {
    if (hoist->wire_length() < 10.4) return velm::solver::solve_scene(scene, stop, fb);
    run("s['Beam'].rotation = (20.0, 0.0, 0.0)");
    return false;
  };
  const std::optional<LevellingReach> reach = ra->level_hoist_1(recorder());
  ASSERT_GE(feedback.size(), 7u);
  EXPECT_EQ(feedback[2], "setting hoist-length to 10.01 and solving");
  EXPECT_EQ(feedback[4].rfind("setting hoist-length to 10.4", 0), 0u) << feedback[4];
  EXPECT_EQ(feedback[5], "setting hoist-length to 10.01 and solving");
  ASSERT_TRUE(reach);
  EXPECT_EQ(reach->longest_end, LevellingReach::End::NoBalance);
  EXPECT_LT(reach->longest, 10.4);
  EXPECT_GE(reach->longest, 10.4 - 0.01);
  EXPECT_EQ(reach->shortest, kLeastWireLength);
  EXPECT_EQ(reach->shortest_end, LevellingReach::End::LeastWire);
  for (const std::string& line : feedback) {
    if (const auto at = line.find(" --> tilt = "); at != std::string::npos) {
      EXPECT_LT(std::stod(line.substr(24, at - 24)), 10.4) << line;
    }
  }
  EXPECT_EQ(hoist->wire_length(), reach->longest);
  EXPECT_EQ(feedback.back(), "setting hoist-length to " + velm::repr_real(reach->longest) +
                                 " --> tilt = " + velm::repr_real(ra->dual_crane_tilt_angle_deg()));
}

TEST_F(Levelling, ATiltThatDoesNotChangeAtTheStartIsWalkedThroughToItsLevel) {
  // Sling2 15 m longer hangs slack: the beam hangs from hook 1 alone, its trim the same for any
  // wire until hook 2 takes its share. Level where hook 1 is 15 m lower than hook 2, the crane
  // wires (EA 1e6 kN) each under 5 t of beam and the 2.5 t block, the slings under 5 t:
  // 10.5 + 15 (1 + 49.05e-6) / (1 + 73.575e-6) m. The secant and the minimiser find a tilt that
  // does not change and stop; the walk goes on through it, also past a point of the beam 20 m
  // above hook 2's lift point, far above hook 1 at the level (the solve has no contact between
  // hook and beam: no height of the beam bounds the walk).
  for (const auto& [axis, mast] : {std::pair{std::optional<std::string>("y"), false},
                                   std::pair{std::optional<std::string>(), false},
                                   std::pair{std::optional<std::string>("y"), true}}) {
    SCOPED_TRACE(axis.value_or("None") + (mast ? " mast" : ""));
    run("s['Sling2'].length = 20.0\ns['H1'].wire_length = 10.0");
    if (mast) run("s.new_point('Beam/mast', parent='Beam', position=(10.0, 0.0, 20.0))");
    ASSERT_TRUE(s->solve_statics());
    assign();
    ra->dual_crane_tilt_axis = axis;
    ASSERT_GT(std::abs(trim()), 78.0);
    feedback.clear();
    EXPECT_FALSE(ra->level_hoist_1(recorder()));
    EXPECT_NEAR(hoist->wire_length(), 25.499632152064414, 1e-6);
    EXPECT_LT(std::abs(trim()), 1e-6);
    ASSERT_EQ(feedback.size() % 2, 1u);  // the walk's one line, and two of each trial
    EXPECT_EQ(feedback.back(),
              "setting hoist-length to " + velm::repr_real(hoist->wire_length()) +
                  " --> tilt = " + velm::repr_real(ra->dual_crane_tilt_angle_deg()));
  }
}

TEST_F(Levelling, ALiftThatNoWireLevelsEndsNearestToLevelWithinTheWiresReach) {
  // Sling1 15 m longer: level only at a wire of 10.5 - 15 m. The beam hangs from hook 2 alone at
  // the start; every wire from 0.1 m up to where hook 1 carries none of it is tried, and the
  // levelling ends at the least wire, the nearest to level, as a plain solve there gives it.
  run("s['Sling1'].length = 20.0\ns['H1'].wire_length = 0.1");
  ASSERT_TRUE(s->solve_statics());
  const double least_trim = trim();
  ASSERT_LT(least_trim, -27.0);
  run("s['H1'].wire_length = 10.0");
  ASSERT_TRUE(s->solve_statics());
  assign();
  const std::optional<LevellingReach> reach = ra->level_hoist_1(recorder());
  EXPECT_EQ(hoist->wire_length(), kLeastWireLength);
  EXPECT_NEAR(trim(), least_trim, 1e-6);
  ASSERT_TRUE(reach);
  EXPECT_EQ(reach->shortest, kLeastWireLength);
  EXPECT_EQ(reach->shortest_end, LevellingReach::End::LeastWire);
  EXPECT_EQ(reach->longest_end, LevellingReach::End::HookCarriesNone);
  EXPECT_GT(reach->longest, 10.0);
  EXPECT_FALSE(reach->hook_carries_none);
}

TEST_F(Levelling, WhereHook1CarriesNoneAtAnyWireTheWireStaysAsTheModelGivesIt) {
  // Sling1 40 m longer: even at the least wire hook 1 carries none of the beam, which hangs from
  // hook 2 alone whatever hoist 1 does. The reach says so, and the wire stays where it was.
  run("s['Sling1'].length = 45.0\ns['H1'].wire_length = 10.0");
  ASSERT_TRUE(s->solve_statics());
  const double hanging = trim();
  assign();
  const std::optional<LevellingReach> reach = ra->level_hoist_1(recorder());
  ASSERT_TRUE(reach);
  EXPECT_TRUE(reach->hook_carries_none);
  EXPECT_EQ(reach->shortest, kLeastWireLength);
  EXPECT_EQ(reach->longest_end, LevellingReach::End::HookCarriesNone);
  EXPECT_EQ(hoist->wire_length(), 10.0);
  EXPECT_NEAR(trim(), hanging, 1e-6);
}

TEST_F(Levelling, ScriptsLevelWithTheirOwnCallables) {
  run("ra = s['Rigging Analysis']\nra.hoist1 = s['H1']\nra.lifted_object_tilt_node = s['Beam']\n"
      "ra.level_hoist_1(feedback=print)");
  EXPECT_EQ(console_lines().front(), "setting hoist-length to 10.0 and solving");
  EXPECT_LT(std::abs(ra->dual_crane_tilt_deg()), 1e-3);
}

}  // namespace
}  // namespace velm_rigging
