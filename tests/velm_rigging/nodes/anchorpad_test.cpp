// Tests for velm_rigging/nodes/anchorpad: the padeye and trunnion shapes, the setters and their
// checks, the load results in the pad's own axes, the model script and the property documentation.

#include "velm_rigging/nodes/anchorpad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/package_support.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"

namespace velm_rigging {
namespace {

using velm::Value;
using velm::Vector3;

// Compares by the length of the difference, so one tolerance covers all three components; on
// failure the actual vector is printed as a row.
void expect_near(const Vector3& actual, const Vector3& expected) {
  EXPECT_NEAR((actual - expected).norm(), 0.0, 1e-12) << actual.transpose();
}

// Keeps the order in which the nodes are held, so tests that compare these lists also check the
// order in which a pad creates its managed nodes.
std::vector<std::string> names_of(const std::vector<velm::NodePtr>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n->name());
  return out;
}

// Each test gets a fresh, empty scene, because gtest builds a new fixture object per test. Scripts
// see that scene as `s`. pad() gives null when the named node is not an AnchorPad, since
// dynamic_pointer_cast yields null on a type mismatch.
class AnchorPadTest : public velm::testing::PackageTest {
 protected:
  void run(const std::string& code) { velm::run_script(code, Value(scene)); }
  Value eval(const std::string& expression) {
    return velm::eval_expression(expression, Value(scene));
  }
  std::shared_ptr<AnchorPad> pad(const std::string& name = "P") {
    return std::dynamic_pointer_cast<AnchorPad>(scene->node(name));
  }

  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
};

// The expected defaults fit offset_h 0.5, offset_v 0.3 and diameter 0.1. The point sits at
// (offset_h, 0, offset_v), and the radius is half the diameter. The plate is offset_h + 2·diameter
// = 0.7 by offset_v + 2·diameter = 0.5, 0.01 thick, and its offset is half its size.
TEST_F(AnchorPadTest, NewPadIsAPadeyeOfOnePointCircleAndPlate) {
  run("AnchorPad(s, 'P')");
  auto p = pad();
  EXPECT_EQ(p->anchorpad_type(), AnchorPadType::PADEYE);
  EXPECT_EQ(names_of(p->_nodes), (std::vector<std::string>{"P/point", "P/circle", "P/visual"}));
  for (const auto& n : p->_nodes) EXPECT_EQ(n->manager(), p) << n->name();
  EXPECT_FALSE(scene->node_exists("P/point2"));
  EXPECT_EQ(p->point2, nullptr);

  // A new pad has no second side, so point2 must stay null rather than point to a removed node.
  expect_near(p->point->position(), {0.5, 0, 0.3});
  EXPECT_EQ(p->point->parent(), p);
  EXPECT_FALSE(p->point->_visible());
  EXPECT_EQ(p->circle->radius(), 0.05);
  expect_near(p->circle->axis(), {0, 1, 0});
  EXPECT_TRUE(p->circle->_always_show_in_tree());
  EXPECT_EQ(p->visual->path(), "res: cube.obj");
  expect_near(p->visual->scale(), {0.7, 0.01, 0.5});
  expect_near(p->visual->offset(), {0.35, 0, 0.25});
  const auto footprint = p->footprint();
  ASSERT_EQ(footprint.size(), 2u);
  expect_near(footprint[0], {0, 0, 0});
  expect_near(footprint[1], {0.5, 0, 0});
}

// The sides sit at local y = ∓width/2: with the default width 0.1 that is ∓0.05, and with width
// 0.4 it is ∓0.2. Both sides keep offset_h and offset_v.
TEST_F(AnchorPadTest, TrunnionBuildsItsSecondSideOnceAndPadeyeRemovesIt) {
  run("AnchorPad(s, 'P')\ns['P'].anchorpad_type = AnchorPadType.TRUNNION");
  auto p = pad();
  EXPECT_EQ(names_of(p->_nodes),
            (std::vector<std::string>{"P/point", "P/circle", "P/visual", "P/point2", "P/circle2"}));
  expect_near(p->point->position(), {0.5, -0.05, 0.3});
  expect_near(p->point2->position(), {0.5, 0.05, 0.3});
  EXPECT_EQ(p->circle->radius(), 0.05);
  EXPECT_EQ(p->circle2->radius(), 0.05);
  expect_near(p->circle2->axis(), {0, 1, 0});
  EXPECT_EQ(p->circle2->point(), p->point2);
  EXPECT_EQ(p->point2->manager(), p);
  EXPECT_EQ(p->circle2->manager(), p);
  EXPECT_FALSE(p->point2->_visible());
  EXPECT_TRUE(p->circle2->_always_show_in_tree());

  // A second TRUNNION keeps the sides; the width moves them.
  const auto side2 = p->point2;
  // Pointer equality shows that a repeated TRUNNION reuses the existing side instead of rebuilding
  // it.
  run("s['P'].anchorpad_type = AnchorPadType.TRUNNION\ns['P'].width = 0.4");
  EXPECT_EQ(p->point2, side2);
  EXPECT_EQ(p->_nodes.size(), 5u);
  expect_near(p->point->position(), {0.5, -0.2, 0.3});
  expect_near(p->point2->position(), {0.5, 0.2, 0.3});

  // Going back to PADEYE removes both second-side nodes and returns the point to y = 0. The width
  // is kept, ready for a later TRUNNION.
  run("s['P'].anchorpad_type = AnchorPadType.PADEYE");
  EXPECT_FALSE(scene->node_exists("P/point2"));
  EXPECT_FALSE(scene->node_exists("P/circle2"));
  // side2 still holds the node object, so is_alive() can report that the scene let it go.
  EXPECT_FALSE(side2->is_alive());
  EXPECT_EQ(names_of(p->_nodes), (std::vector<std::string>{"P/point", "P/circle", "P/visual"}));
  expect_near(p->point->position(), {0.5, 0, 0.3});
  EXPECT_EQ(p->width(), 0.4);
}

// With diameter 0.2 and offset_v 0.5 the plate is 0.5 + 0.4 = 0.9 each way. With diameter 0.1 and
// offset_h -1 its length would be -1 + 0.2 = -0.8, so it is clamped to 0.001 and offset by half of
// that, 0.0005. The footprint still follows offset_h.
TEST_F(AnchorPadTest, SettingsShapeThePlateWithAMillimetreAtLeast) {
  run("AnchorPad(s, 'P')\ns['P'].diameter = 0.2\ns['P'].offset_v = 0.5");
  auto p = pad();
  EXPECT_EQ(p->circle->radius(), 0.1);
  expect_near(p->point->position(), {0.5, 0, 0.5});
  expect_near(p->visual->scale(), {0.9, 0.01, 0.9});

  run("s['P'].diameter = 0.1\ns['P'].offset_h = -1");
  expect_near(p->visual->scale(), {0.001, 0.01, 0.7});
  expect_near(p->visual->offset(), {0.0005, 0, 0.35});
  expect_near(p->footprint()[1], {-1, 0, 0});
}

// The cases cover non-numbers (including True and nan), impossible sizes and values beyond ±1e9.
// Errors echo the value as scripts print it, so 1e308 shows as 1e+308 and -2e9 as -2000000000.0.
TEST_F(AnchorPadTest, RefusedSettingsChangeNothing) {
  run("AnchorPad(s, 'P')\ns['P'].anchorpad_type = AnchorPadType.TRUNNION");
  struct Case {
    const char* statement;
    const char* kind;
    const char* message;
  };
  const Case cases[] = {
      {"s['P'].diameter = 'a'", "ValueError", "anchorpad diameter should be a number, got 'a'"},
      {"s['P'].offset_h = None", "ValueError",
       "anchorpad horizontal offset should be a number, got None"},
      {"s['P'].offset_v = True", "ValueError",
       "anchorpad vertical offset should be a number, got True"},
      {"s['P'].width = nan", "ValueError", "anchorpad width should be a number, got nan"},
      // A pad no lift can have.
      {"s['P'].diameter = 0", "ValueError", "anchorpad diameter should be larger than 0, got 0"},
      {"s['P'].diameter = -0.1", "ValueError",
       "anchorpad diameter should be larger than 0, got -0.1"},
      {"s['P'].width = -0.1", "ValueError", "anchorpad width should be 0 or larger, got -0.1"},
      {"s['P'].diameter = 1e308", "ValueError",
       "anchorpad diameter should be between -1e9 and 1e9, got 1e+308"},
      {"s['P'].offset_h = 1e308", "ValueError",
       "anchorpad horizontal offset should be between -1e9 and 1e9, got 1e+308"},
      {"s['P'].offset_v = -2e9", "ValueError",
       "anchorpad vertical offset should be between -1e9 and 1e9, got -2000000000.0"},
      {"s['P'].width = 1e10", "ValueError",
       "anchorpad width should be between -1e9 and 1e9, got 10000000000.0"},
      {"s['P'].mass = -40", "ValueError", "mass of 'P' should be 0 or larger, got -40.0"},
      {"s['P'].anchorpad_type = 1", "AssertionError",
       "Anchorpad type shall be of type AnchorPadType. For example AnchorPadType.TRUNNION"},
      {"s['P'].anchorpad_type = FrictionType.Pinned", "AssertionError",
       "Anchorpad type shall be of type AnchorPadType. For example AnchorPadType.TRUNNION"},
  };
  // Every case starts from the same trunnion. Comparing the model script and the count of five
  // managed nodes after each case shows that every check happens before anything changes.
  const std::string before = pad()->give_python_code();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_VELM_ERROR(run(c.statement), c.kind, c.message);
    EXPECT_EQ(pad()->give_python_code(), before);
    EXPECT_EQ(pad()->_nodes.size(), 5u);
  }
}

// The frame takes the name the second circle needs, so building the second side fails part way.
// The scene script must come out unchanged, and P/point2 must be gone, so whatever was made before
// the failure is removed again.
TEST_F(AnchorPadTest, ATrunnionThatCanNotBeBuiltStaysAPadeye) {
  run("AnchorPad(s, 'P')\ns.new_frame('P/circle2')");
  auto p = pad();
  const std::string before = scene->give_python_code();
  EXPECT_VELM_ERROR(run("s['P'].anchorpad_type = AnchorPadType.TRUNNION"), "ValueError",
                    "The name 'P/circle2' is already in use");
  EXPECT_EQ(p->anchorpad_type(), AnchorPadType::PADEYE);
  EXPECT_EQ(p->point2, nullptr);
  EXPECT_FALSE(scene->node_exists("P/point2"));
  EXPECT_EQ(p->_nodes.size(), 3u);
  // A padeye reports a zero difference.
  EXPECT_EQ(p->trunnion_load_difference(), 0.0);
  EXPECT_EQ(scene->give_python_code(), before);
}

// A name that is not a string fails before any node exists, so the scene stays empty.
TEST_F(AnchorPadTest, AFailedConstructionLeavesNothingBehind) {
  EXPECT_VELM_ERROR(run("AnchorPad(s, 5)"), "TypeError", "name should be str, got int 5");
  EXPECT_TRUE(scene->_nodes().empty());

  // The circle's name is taken: the pad and its point leave again.
  run("s.new_point('Q/circle')");
  // The pad and P/point are created before the circle collides. The test expects both gone, with
  // their names free again.
  EXPECT_VELM_ERROR(run("AnchorPad(s, 'Q')"), "ValueError",
                    "The name 'Q/circle' is already in use");
  EXPECT_EQ(scene->node_names(), std::vector<std::string>{"Q/circle"});
  EXPECT_TRUE(scene->name_available("Q"));
  EXPECT_TRUE(scene->name_available("Q/point"));
}

// --- load results

// A pad of 2 t whose body the solver left with `local_load` on it, besides its own weight.
struct LoadCase {
  const char* name;
  // local_load is given in the pad's own axes. The expected values in each case are derived from
  // it.
  Vector3 local_load;  // [kN]
  double force, offload, offlead, sideload_to_left, sidelead_to_left;
};

// The expected values fit offload = x and sideload_to_left = y, with offlead = atan2(x, z) and
// sidelead_to_left = atan2(y, z) in degrees. For {1, 0, -1} that gives atan2(1, -1) = 135 and
// atan2(0, -1) = 180. For no load, atan2(0, 0) = 0.
TEST_F(AnchorPadTest, LoadResultsInTheOwnAxesOfThePad) {
  const LoadCase cases[] = {
      {"straight up", {0, 0, 10}, 10, 0, 0, 0, 0},
      {"along the plate", {1, 0, 1}, std::sqrt(2.0), 1, 45, 0, 0},
      {"to the left", {0, 1, 1}, std::sqrt(2.0), 0, 0, 1, 45},
      {"to the right", {0, -1, 1}, std::sqrt(2.0), 0, 0, -1, -45},
      // Pointing down: both angles count from vertical up.
      {"down and along", {1, 0, -1}, std::sqrt(2.0), 1, 135, 0, 180},
      {"no load", {0, 0, 0}, 0, 0, 0, 0, 0},
  };
  run("AnchorPad(s, 'P')\ns['P'].mass = 2");
  auto p = pad();
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Vector3& load = c.local_load;
    // The six values are force then moment. Subtracting the pad's own 2 t weight from z is what
    // makes Flp come out equal to local_load.
    p->body_results.applied_force << load.x(), load.y(), load.z() - 2 * 9.81, 0, 0, 0;
    expect_near(p->Flp(), c.local_load);
    EXPECT_NEAR(p->force(), c.force, 1e-12);
    EXPECT_NEAR(p->offload(), c.offload, 1e-12);
    EXPECT_NEAR(p->offlead(), c.offlead, 1e-12);
    EXPECT_NEAR(p->sideload_to_left(), c.sideload_to_left, 1e-12);
    // The right-hand variants are the left-hand ones negated, and the plain ones are their
    // absolute values.
    EXPECT_NEAR(p->sideload_to_right(), -c.sideload_to_left, 1e-12);
    EXPECT_NEAR(p->sideload(), std::abs(c.sideload_to_left), 1e-12);
    EXPECT_NEAR(p->sidelead_to_left(), c.sidelead_to_left, 1e-12);
    EXPECT_NEAR(p->sidelead_to_right(), -c.sidelead_to_left, 1e-12);
    EXPECT_NEAR(p->sidelead(), std::abs(c.sidelead_to_left), 1e-12);
  }

  // To the last bit: degrees(atan2(2, 1)) and degrees(atan2(-2, 1)).
  p->body_results.applied_force << 2, -2, 1 - 2 * 9.81, 0, 0, 0;
  // Exact equality requires the angle to be computed as a plain atan2 converted to degrees, with
  // no rounding along the way.
  EXPECT_EQ(p->offlead(), 63.43494882292201);
  EXPECT_EQ(p->sidelead_to_left(), -63.43494882292201);
}

TEST_F(AnchorPadTest, LoadResultsFollowRotationGravityAndScripts) {
  // Turned a quarter about z, local x lies along global y: a global load of 5 kN along y and 5 kN
  // up is 5 kN along the plate.
  run("s.g = 9.8\nAnchorPad(s, 'P')\ns['P'].mass = 1.5\ns['P'].rotation = (0, 0, 90)");
  pad()->body_results.applied_force << 0, 5, 5 - 1.5 * 9.8, 0, 0, 0;
  // Reading through eval checks that these results are reachable from scripts under the same
  // names.
  EXPECT_NEAR(eval("s['P'].offload").as_real(), 5, 1e-12);
  EXPECT_NEAR(eval("s['P'].offlead").as_real(), 45, 1e-12);
  EXPECT_NEAR(eval("s['P'].Flp[2]").as_real(), 5, 1e-12);
  EXPECT_NEAR(eval("s['P'].sidelead").as_real(), 0, 1e-12);
}

// Within one reading of the results the pad works its load out once; a reading never gives the
// load of an earlier one, nor one from before the results changed.
TEST_F(AnchorPadTest, AReadingKeepsTheLoadOnlyWhileItLasts) {
  run("AnchorPad(s, 'P')\ns['P'].mass = 2");
  auto p = pad();
  const auto load = [&](const Vector3& local) {
    p->body_results.applied_force << local.x(), local.y(), local.z() - 2 * 9.81, 0, 0, 0;
  };
  load({3, 4, 12});
  {
    // While a reading is open, results_reading() is nonzero and the pad computes its load only
    // once. When the outermost reading ends, the value drops back to 0.
    const velm::ResultsReading reading(*scene);
    EXPECT_NE(scene->results_reading(), 0u);
    expect_near(p->Flp(), {3, 4, 12});
    EXPECT_NEAR(p->force(), 13, 1e-12);
    {
      // A nested reading is the same reading.
      const velm::ResultsReading inner(*scene);
      EXPECT_NEAR(p->offload(), 3, 1e-12);
    }
    // The underscored variant gives the same sideload inside the reading.
    EXPECT_NEAR(p->_sideload(), 4, 1e-12);
  }
  EXPECT_EQ(scene->results_reading(), 0u);
  // New results between readings, a new rotation, another gravity: each read sees them.
  load({0, 0, 10});
  // Outside any reading, every access works the load out again, so new results show at once.
  expect_near(p->Flp(), {0, 0, 10});
  {
    const velm::ResultsReading reading(*scene);
    expect_near(p->Flp(), {0, 0, 10});
  }
  run("s['P'].rotation = (0, 0, 90)");
  load({0, 5, 5});  // global y and up: local x and up
  {
    const velm::ResultsReading reading(*scene);
    expect_near(p->Flp(), {5, 0, 5});
    EXPECT_NEAR(p->offlead(), 45, 1e-12);
  }
  run("s.g = 9.8");
  {
    const velm::ResultsReading reading(*scene);
    // The force was set assuming g = 9.81, but the pad now adds back 2·9.8. So z becomes 5 − 19.62
    // + 19.6 = 4.98. This shows the new gravity is picked up, not a load kept from the earlier
    // reading.
    expect_near(p->Flp(), {5, 0, 5 - 2 * 0.01});
  }
}

TEST_F(AnchorPadTest, TrunnionLoadDifferenceIsSideOneMinusSideTwo) {
  run("AnchorPad(s, 'P')");
  auto p = pad();
  // A padeye ignores its point's load here: the difference is zero whatever the point carries.
  p->point->results.applied_force << 0, 0, 60, 0, 0, 0;
  EXPECT_EQ(p->trunnion_load_difference(), 0.0);

  run("s['P'].anchorpad_type = AnchorPadType.TRUNNION");
  // The difference uses force magnitudes: |(0, 36, 48)| = 60 and side two carries 40, so side one
  // minus side two is 20. Swapping the results flips the sign.
  p->point->results.applied_force << 0, 36, 48, 0, 0, 0;  // 60 kN
  p->point2->results.applied_force << 0, 0, 40, 0, 0, 0;
  EXPECT_NEAR(p->trunnion_load_difference(), 20, 1e-12);
  std::swap(p->point->results, p->point2->results);
  EXPECT_NEAR(eval("s['P'].trunnion_load_difference").as_real(), -20, 1e-12);
}

// --- after a solve

// A pad turned a quarter about z holds a 5 m cable to a hook that pulls it up and along global x:
// 3 m along x, 4 m up, 0.1 m longer than its 4.9 m, so T = 4900 kN * 0.1 / 4.9 = 100 kN along
// (0.6, 0, 0.8). In the pad's axes global x is -y: the load leans 36.87 degrees to the right.
TEST_F(AnchorPadTest, LoadsAfterASolveInThePadsAxes) {
  run(R"(AnchorPad(s, 'P')
s['P'].mass = 1.0
s['P'].rotation = (0, 0, 90)
s.new_point('Hook', position=(3.0, 0.5, 4.3))
s.new_cable('Sling', endA='Hook', endB='P/point', length=4.9, EA=4900.0))");
  ASSERT_TRUE(scene->solve_statics());
  auto p = pad();
  // A quarter turn about z takes the local point (0.5, 0, 0.3) to (0, 0.5, 0.3), exactly 3 m along
  // x and 4 m below the hook.
  expect_near(p->point->global_position(), {0, 0.5, 0.3});
  expect_near(p->Flp(), {0, -60, 80});
  EXPECT_NEAR(p->force(), 100, 1e-9);
  EXPECT_NEAR(p->offload(), 0, 1e-9);
  EXPECT_NEAR(p->offlead(), 0, 1e-9);
  EXPECT_NEAR(p->sideload(), 60, 1e-9);
  EXPECT_NEAR(p->sideload_to_left(), -60, 1e-9);
  EXPECT_NEAR(p->sideload_to_right(), 60, 1e-9);
  const double lead = std::atan2(60.0, 80.0) * 180 / std::numbers::pi;  // 36.87 [deg]
  EXPECT_NEAR(p->sidelead(), lead, 1e-9);
  EXPECT_NEAR(p->sidelead_to_left(), -lead, 1e-9);
  EXPECT_NEAR(p->trunnion_load_difference(), 0, 1e-12);

  // A trunnion 1 m wide, its sides at global x = 0.5 and -0.5, each with a sling of the same
  // direction; the second is 0.05 m longer than its 4.95 m: 4950 kN * 0.05 / 4.95 = 50 kN.
  run(R"(s['P'].anchorpad_type = AnchorPadType.TRUNNION
s['P'].width = 1.0
s['Hook'].position = (3.5, 0.5, 4.3)
s.new_point('Hook2', position=(2.5, 0.5, 4.3))
s.new_cable('Sling2', endA='Hook2', endB='P/point2', length=4.95, EA=4950.0))");
  // With width 1 the sides lie at global x = 0.5 and −0.5. Each hook is 3 m along x and 4 m up
  // from its side, so both slings are 5 m long. The loads are 100 and 50 kN. The total of 150 kN
  // along (0.6, 0, 0.8) is (90, 0, 120) in global axes, which is (0, −90, 120) in the pad's axes.
  ASSERT_TRUE(scene->solve_statics());
  EXPECT_NEAR(p->point->force(), 100, 1e-9);
  EXPECT_NEAR(p->point2->force(), 50, 1e-9);
  EXPECT_NEAR(p->trunnion_load_difference(), 50, 1e-9);
  expect_near(p->Flp(), {0, -90, 120});
}

// --- model script

TEST_F(AnchorPadTest, ModelScriptOfANewPadHasTwelveLines) {
  // Parent and inertia_radii lines are absent when they are not set; the next test shows them once
  // they are set. The footprint line addresses the pad by name, since it is not a constructor
  // setting.
  run("AnchorPad(s, 'P')");
  EXPECT_EQ(pad()->give_python_code(),
            "anchorpad = AnchorPad(s, 'P')\n"
            "anchorpad.mass=0.000\n"
            "anchorpad.cog=(0.000,0.000,0.000)\n"
            "anchorpad.position = (0.000,0.000,0.000)\n"
            "anchorpad.rotation = (0.000,0.000,0.000)\n"
            "anchorpad.fixed =(True, True, True, True, True, True)\n"
            "anchorpad.offset_h = 0.500\n"
            "anchorpad.offset_v = 0.300\n"
            "anchorpad.width = 0.100\n"
            "anchorpad.diameter = 0.100\n"
            "anchorpad.anchorpad_type = AnchorPadType.PADEYE\n"
            "s['P'].footprint = ((0.0, 0.0, 0.0), (0.5, 0.0, 0.0))");
}

TEST_F(AnchorPadTest, ModelScriptWritesParentInertiaAndThreeDecimals) {
  run(R"(s.new_rigidbody('Load', mass=10)
AnchorPad(s, "it's P")
p = s["it's P"]
p.parent = 'Load'
p.mass = 1.25
p.cog = (0.1, 0.2, 0.3)
p.position = (1.0, -2.0, 3.5)
p.rotation = (0, 0, 90)
p.inertia_radii = (0.5, 0.0, 1.25)
p.fixed = (True, True, True, False, False, False)
p.offset_h = 0.12345
p.offset_v = 0.6789
p.width = 0.4
p.diameter = 0.15
p.anchorpad_type = AnchorPadType.TRUNNION)");
  // The name is quoted two ways. The constructor uses single quotes with an escaped apostrophe,
  // while the footprint line uses double quotes around "it's P". Positions and sizes get three
  // decimals, but offset_h and offset_v keep their full value, and so does the footprint built
  // from offset_h.
  const std::string expected =
      "anchorpad = AnchorPad(s, 'it\\'s P')\n"
      "anchorpad.mass=1.250\n"
      "anchorpad.cog=(0.100,0.200,0.300)\n"
      "anchorpad.parent='Load'\n"
      "anchorpad.position = (1.000,-2.000,3.500)\n"
      "anchorpad.rotation = (0.000,0.000,90.000)\n"
      "anchorpad.inertia_radii = (0.5, 0.0, 1.25)\n"
      "anchorpad.fixed =(True, True, True, False, False, False)\n"
      "anchorpad.offset_h = 0.12345\n"
      "anchorpad.offset_v = 0.6789\n"
      "anchorpad.width = 0.400\n"
      "anchorpad.diameter = 0.150\n"
      "anchorpad.anchorpad_type = AnchorPadType.TRUNNION\n"
      "s[\"it's P\"].footprint = ((0.0, 0.0, 0.0), (0.12345, 0.0, 0.0))";
  EXPECT_EQ(pad("it's P")->give_python_code(), expected);

  // Running the text re-creates the trunnion with its settings as they were.
  auto copy = scene->copy();
  auto again = std::dynamic_pointer_cast<AnchorPad>(copy->node("it's P"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->offset_h(), 0.12345);
  EXPECT_EQ(again->offset_v(), 0.6789);
  EXPECT_EQ(again->anchorpad_type(), AnchorPadType::TRUNNION);
  EXPECT_TRUE(copy->node_exists("it's P/point2"));
  EXPECT_TRUE(copy->node_exists("it's P/circle2"));
  EXPECT_EQ(again->parent()->name(), "Load");
  // Saved again, the text is the one that made it.
  EXPECT_EQ(copy->copy()->give_python_code(), copy->give_python_code());
}

// P1 hangs from a frame as a trunnion, and P2 has negative zeros, so both the parent line and the
// handling of signed zeros go through the round trip.
TEST_F(AnchorPadTest, SaveRunSaveGivesTheSameText) {
  run(R"(s.new_frame('Deck', position=(5, 0, 1))
AnchorPad(s, 'P1')
s['P1'].parent = 'Deck'
s['P1'].position = (1.23456, 0.5, 0)
s['P1'].anchorpad_type = AnchorPadType.TRUNNION
AnchorPad(s, 'P2')
s['P2'].position = (0, -0.0, 1)
s['P2'].rotation = (-0.0, 0, -0.0))");
  const std::string first = scene->give_python_code();
  auto copy = scene->copy();
  EXPECT_EQ(copy->give_python_code(), copy->copy()->give_python_code());
  // A negative zero is written as zero: it places the pad as zero does, and shows no sign.
  EXPECT_NE(first.find("anchorpad.position = (0.000,0.000,1.000)\n"
                       "anchorpad.rotation = (0.000,0.000,0.000)\n"),
            std::string::npos)
      << first;
  // Managed nodes are not written: each pad re-creates its own.
  EXPECT_EQ(first.find("new_point"), std::string::npos);
}

// --- registrations

TEST_F(AnchorPadTest, SixteenDocumentationRecords) {
  // Records come out in registration order, and the test compares that order. Each record's
  // property_name must equal its key, and node_class must be the same class scripts see as
  // AnchorPad.
  const auto& records = velm::VELM_NODEPROP_INFO().at("AnchorPad");
  EXPECT_EQ(records.keys(),
            (std::vector<std::string>{
                "diameter", "offset_h", "offset_v", "anchorpad_type", "width", "Flp", "force",
                "offload", "offlead", "sidelead", "sidelead_to_left", "sidelead_to_right",
                "sideload", "sideload_to_left", "sideload_to_right", "trunnion_load_difference"}));
  for (const auto& [name, info] : records) {
    SCOPED_TRACE(name);
    EXPECT_EQ(info.property_name, name);
    EXPECT_EQ(velm::repr(info.node_class), velm::repr(eval("AnchorPad")));
  }

  const auto& type = records.at("anchorpad_type");
  EXPECT_EQ(velm::repr(type.property_type), velm::repr(eval("AnchorPadType")));
  // The documentation strings are compared as registered, including trailing spaces and the
  // indentation inside doc_long.
  EXPECT_EQ(type.doc_short, "Anchorpad type ");
  EXPECT_EQ(type.remarks, "Padeye/Trunnion");
  EXPECT_TRUE(type.is_settable && type.is_single_settable && !type.is_single_numeric);

  const auto& flp = records.at("Flp");
  EXPECT_EQ(velm::repr(flp.property_type), "<class 'tuple'>");
  EXPECT_EQ(flp.doc_short, "Load on the anchorpad  ");
  EXPECT_EQ(flp.units, "[kN,kN, kN]");
  EXPECT_TRUE(!flp.is_settable && !flp.is_single_settable && !flp.is_single_numeric);

  const auto& diameter = records.at("diameter");
  EXPECT_EQ(velm::repr(diameter.property_type), "<class 'float'>");
  EXPECT_EQ(diameter.doc_long, "Diameter of the trunnion or padeye hole [m]");
  EXPECT_TRUE(diameter.is_settable && diameter.is_single_settable && diameter.is_single_numeric);

  EXPECT_EQ(records.at("sidelead_to_right").doc_long,
            "Angle of the load on the anchorpad from vertical in direction perpendicular to plate "
            "[deg]\n        Positive is towards the right when looking along the X-axis\n        ");
  EXPECT_EQ(records.at("sideload_to_left").doc_long,
            "Load on the anchorpad in Y-direction [kN] (local)\n        Positive is towards the "
            "left when looking along the X-axis\n        ");
  const auto& difference = records.at("trunnion_load_difference");
  EXPECT_EQ(difference.doc_long,
            "Difference in load between the two sides of the trunnion [kN]\n        = side1 load "
            "- side2 load.\n        For padeye this is always 0");
  EXPECT_TRUE(!difference.is_settable && difference.is_single_numeric);
}

TEST_F(AnchorPadTest, ScriptsKnowTheClassesByTheirNames) {
  const auto& modules = velm::VELM_ADDITIONAL_RUNTIME_MODULES();
  // The runtime module table maps the script name AnchorPad to the class's own class info. That is
  // what lets the import line in the script below create a pad.
  EXPECT_EQ(modules.at("AnchorPad"), &AnchorPad::static_class_info());
  EXPECT_EQ(velm::repr(eval("AnchorPadType.PADEYE")), "AnchorPadType.PADEYE");
  run("from velm_rigging.anchorpad import AnchorPad\nAnchorPad(s, 'P')");
  EXPECT_TRUE(pad());
}

}  // namespace
}  // namespace velm_rigging
