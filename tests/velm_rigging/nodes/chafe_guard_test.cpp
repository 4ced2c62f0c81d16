// Tests for velm_rigging/nodes/chafe_guard: the two circles and their placement, the setters, the
// names of the circles after renaming, the model script and the property documentation.

#include "velm_rigging/nodes/chafe_guard.h"

#include <gtest/gtest.h>

#include "tests/support/package_support.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/script/interpreter.h"

namespace velm_rigging {
namespace {

using velm::Value;
using velm::Vector3;

class ChafeGuardTest : public velm::testing::PackageTest {
 protected:
  // Scripts in these tests refer to the scene as `s`, which is how the scene passed here is
  // reached from script text.
  void run(const std::string& code) { velm::run_script(code, Value(scene)); }
  // The cast yields null when the node is not a ChafeGuard, so `EXPECT_TRUE(guard())` checks both
  // that the node exists and what type it is.
  std::shared_ptr<ChafeGuard> guard(const std::string& name = "GP") {
    return std::dynamic_pointer_cast<ChafeGuard>(scene->node(name));
  }

  // gtest builds a new fixture for each test, so every test starts from an empty scene and no
  // nodes carry over between tests.
  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
};

TEST_F(ChafeGuardTest, DefaultsMakeTwoCirclesSideBySide) {
  run("ChafeGuard(s, 'GP')");
  auto cg = guard();
  std::vector<std::string> names;
  // `_nodes` lists the guard's own nodes in creation order: the two points, then the two circles,
  // then the visual.
  for (const auto& n : cg->_nodes) {
    names.push_back(n->name());
    EXPECT_EQ(n->manager(), cg) << n->name();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"GP/point1", "GP/point2", "GP/GP_circle1",
                                             "GP/GP_circle2", "GP/visual"}));
  // Each point sits at half the width on either side of the centre line: the default width 1.4
  // puts point1 at +0.7 and point2 at -0.7.
  EXPECT_EQ(cg->point1->position(), Vector3(0, 0.7, 0));
  EXPECT_EQ(cg->point2->position(), Vector3(0, -0.7, 0));
  EXPECT_FALSE(cg->point1->_visible());
  EXPECT_FALSE(cg->point2->_visible());
  for (const auto& c : {cg->circle1, cg->circle2}) {
    EXPECT_EQ(c->radius(), 0.25);
    EXPECT_EQ(c->axis(), Vector3(1, 0, 0));
    EXPECT_TRUE(c->_always_show_in_tree());
  }
  EXPECT_EQ(cg->circle1->point(), cg->point1);
  EXPECT_EQ(cg->circle2->point(), cg->point2);
  EXPECT_EQ(cg->elevation(), 1.5);
  // Elevation is the z of the guard's own position, so the default 1.5 appears as (0, 0, 1.5).
  EXPECT_EQ(cg->position(), Vector3(0, 0, 1.5));
  EXPECT_EQ(cg->parent(), nullptr);
  EXPECT_EQ(cg->mass(), 0.0);
  EXPECT_EQ(cg->width(), 1.4);
  EXPECT_EQ(cg->path(), "res: missing.glb");
  EXPECT_EQ(cg->visual->parent(), cg);
}

// The parent is given by name. The circle names take only the last segment of the full name, so
// 'Beam/GP1' gives 'GP1_circle1'.
TEST_F(ChafeGuardTest, ConstructorSettingsByKeywordAndParentByName) {
  run(R"(s.new_frame('Beam', position=(0, 0, 10))
ChafeGuard(s, 'Beam/GP1', mass=0.5, width=2, radius=0.3, elevation=0.8, x=-1.5,
           parent='Beam', visual='res: cube.obj'))");
  auto cg = guard("Beam/GP1");
  EXPECT_EQ(cg->mass(), 0.5);
  EXPECT_EQ(cg->width(), 2.0);
  EXPECT_EQ(cg->radius(), 0.3);
  EXPECT_EQ(cg->circle2->radius(), 0.3);
  EXPECT_EQ(cg->position(), Vector3(-1.5, 0, 0.8));
  EXPECT_EQ(cg->parent()->name(), "Beam");
  // The global position is the parent's (0, 0, 10) plus the local (-1.5, 0, 0.8), giving (-1.5, 0,
  // 10.8).
  EXPECT_EQ(cg->global_position(), Vector3(-1.5, 0, 10.8));
  EXPECT_EQ(cg->path(), "res: cube.obj");
  EXPECT_EQ(cg->circle1->name(), "Beam/GP1/GP1_circle1");
  EXPECT_EQ(cg->circle2->name(), "Beam/GP1/GP1_circle2");
}

TEST_F(ChafeGuardTest, SettersReachTheNodes) {
  // Negative widths are kept as given. -3 puts point1 at -1.5 and point2 at +1.5, which swaps
  // their sides.
  run("ChafeGuard(s, 'GP')\ns['GP'].width = -3");
  auto cg = guard();
  EXPECT_EQ(cg->point1->y(), -1.5);
  EXPECT_EQ(cg->point2->y(), 1.5);
  EXPECT_EQ(cg->width(), -3.0);

  // `elevation` and `z` are two views of one value, so setting either one is seen through the
  // other.
  run("s['GP'].elevation = 2.5");
  EXPECT_EQ(cg->z(), 2.5);
  run("s['GP'].z = 0.4");
  EXPECT_EQ(cg->elevation(), 0.4);

  run("s['GP'].radius = 0.1");
  EXPECT_EQ(cg->circle1->radius(), 0.1);
  EXPECT_EQ(cg->circle2->radius(), 0.1);
  {
    // While the claim is in scope, the test may change a managed circle directly. This is how the
    // two radii are made to differ.
    velm::ClaimManagement claim(*scene, cg);
    cg->circle2->set_radius(0.7);
  }
  // The guard's radius getter reads circle1 only, so changing circle2 alone leaves it at 0.1.
  EXPECT_EQ(cg->radius(), 0.1);  // circle1's

  run("s['GP'].path = 'res: cube.obj'");
  EXPECT_EQ(cg->visual->path(), "res: cube.obj");

  // The managed nodes themselves are the guard's to change.
  EXPECT_VELM_ERROR(run("s['GP/GP_circle1'].radius = 1"), "ValueError",
                    "Node 'GP/GP_circle1' is managed by 'GP' and can not be changed directly");

  // A deleted guard answers with the error, not with the nodes it let go of.
  run("s.delete('GP')");
  // Each getter is checked after the delete to show that none of them falls through to the
  // released nodes.
  EXPECT_VELM_ERROR(cg->width(), "ValueError", "Node 'GP' has been deleted");
  EXPECT_VELM_ERROR(cg->radius(), "ValueError", "Node 'GP' has been deleted");
  EXPECT_VELM_ERROR(cg->path(), "ValueError", "Node 'GP' has been deleted");
  EXPECT_VELM_ERROR(cg->give_python_code(), "ValueError", "Node 'GP' has been deleted");
}

TEST_F(ChafeGuardTest, RenamingRenamesItsNodes) {
  // The rename moves the guard under 'Beam'. The circle names follow the new last segment, while
  // point1 and visual keep their fixed suffixes.
  run("s.new_frame('Beam')\nChafeGuard(s, 'GP')\ns['GP'].name = 'Beam/GP7'");
  auto cg = guard("Beam/GP7");
  EXPECT_EQ(cg->circle1->name(), "Beam/GP7/GP7_circle1");
  EXPECT_EQ(cg->circle2->name(), "Beam/GP7/GP7_circle2");
  EXPECT_EQ(cg->point1->name(), "Beam/GP7/point1");
  EXPECT_EQ(cg->visual->name(), "Beam/GP7/visual");

  // A circle name that is taken refuses the rename as a whole.
  run("s.new_point('X/X_circle2')");
  EXPECT_VELM_ERROR(run("s['Beam/GP7'].name = 'X'"), "ValueError",
                    "The name 'X/X_circle2' is already in use");
  // The refused rename is undone in full: the guard and every managed node keep their old names,
  // and no 'X' name is left taken.
  EXPECT_EQ(cg->name(), "Beam/GP7");
  EXPECT_EQ(cg->circle1->name(), "Beam/GP7/GP7_circle1");
  EXPECT_EQ(cg->circle2->name(), "Beam/GP7/GP7_circle2");
  EXPECT_EQ(cg->point1->name(), "Beam/GP7/point1");
  EXPECT_TRUE(scene->name_available("X"));
  EXPECT_TRUE(scene->name_available("X/X_circle1"));
  EXPECT_TRUE(scene->name_available("X/point1"));
}

TEST_F(ChafeGuardTest, AFailedConstructionLeavesNothingBehind) {
  // Each case is one script statement plus the error kind and message it must raise.
  struct Case {
    const char* statement;
    const char* kind;
    const char* message;
  };
  const Case cases[] = {
      {"ChafeGuard(s, 7)", "TypeError", "name should be str, got int 7"},
      {"ChafeGuard(s, 'GP', parent='Nowhere')", "ValueError", "No node with name 'Nowhere'"},
      {"ChafeGuard(s, 'GP', radius=-1)", "ValueError",
       "radius of 'GP/circle1' should be 0 or larger, got -1.0"},
      {"ChafeGuard(s, 'GP', visual='../secret.obj')", "ValueError",
       "Resource '../secret.obj' may not contain \"..\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_VELM_ERROR(run(c.statement), c.kind, c.message);
    // Every node made before the error is removed again, so the scene is empty after each refused
    // construction.
    EXPECT_TRUE(scene->_nodes().empty());
  }
  // A valid construction with the same name succeeds, so no refused attempt left the name 'GP'
  // taken.
  run("ChafeGuard(s, 'GP')");
  EXPECT_TRUE(guard());
}

// --- model script

TEST_F(ChafeGuardTest, ModelScriptOfADefaultGuard) {
  // Numbers are written with three decimals. The parent line is left out when there is no parent.
  run("ChafeGuard(s, 'GP')");
  EXPECT_EQ(guard()->give_python_code(),
            "ChafeGuard(s, name = 'GP',\n"
            "               mass = 0.000,\n"
            "               width = 1.400,\n"
            "               radius = 0.250,\n"
            "               x = 0.000,\n"
            "               elevation = 1.500,\n"
            "               visual = 'res: missing.glb')");
}

TEST_F(ChafeGuardTest, ModelScriptWithEveryConditionalLine) {
  // Each property that adds an optional line is set here: a parent, plus y, rotation, cog and
  // fixed after construction.
  run(R"(s.new_rigidbody("Beam 'A'")
ChafeGuard(s, 'GP', mass=0.12345, width=2, radius=0.3, elevation=0.8, x=-1.5,
           parent="Beam 'A'", visual='res: cube.obj')
s['GP'].y = 0.25
s['GP'].rotation = (0, 0, 90)
s['GP'].cog = (0, 0.1, 0.2)
s['GP'].fixed = (True, True, True, True, False, True))");
  // Mass keeps all its digits (0.12345) while the other numbers are rounded to three decimals.
  // Quotes in the parent name are escaped with backslashes.
  const std::string text =
      "ChafeGuard(s, name = 'GP',\n"
      "               mass = 0.12345,\n"
      "               width = 2.000,\n"
      "               radius = 0.300,\n"
      "               x = -1.500,\n"
      "               elevation = 0.800,\n"
      "               parent = 'Beam \\'A\\'',\n"
      "               visual = 'res: cube.obj')\n"
      "s['GP'].y = 0.250\n"
      "s['GP'].rotation = (0.000,0.000,90.000)\n"
      "s['GP'].cog = (0.000,0.100,0.200)\n"
      "s['GP'].fixed = (True, True, True, True, False, True)";
  EXPECT_EQ(guard()->give_python_code(), text);

  // Copying the scene runs its script again. The copy must produce the same text and rebuild the
  // circle names from the guard's name.
  auto copy = scene->copy();
  auto again = std::dynamic_pointer_cast<ChafeGuard>(copy->node("GP"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->give_python_code(), text);
  EXPECT_EQ(again->circle1->name(), "GP/GP_circle1");
  // Copying a copy gives the same scene script, so the text is stable under repeated copying.
  EXPECT_EQ(copy->give_python_code(), copy->copy()->give_python_code());
}

// Small values are written in exponent form rather than rounded to 0.000. This is what lets the
// lines for y, rotation and cog survive a copy.
TEST_F(ChafeGuardTest, ConditionalLinesKeepValuesHoweverSmall) {
  run(R"(ChafeGuard(s, 'GP')
s['GP'].y = 1e-9
s['GP'].rotation = (1e-6, 0, 0)
s['GP'].cog = (0, 0, -1e-12))");
  const std::string text = guard()->give_python_code();
  EXPECT_NE(text.find("\ns['GP'].y = 1e-09\n"
                      "s['GP'].rotation = (1e-06,0.000,0.000)\n"
                      "s['GP'].cog = (0.000,0.000,-1e-12)"),
            std::string::npos)
      << text;
  // No fixed line appears here: this guard never had `fixed` set.
  EXPECT_EQ(text.find("fixed"), std::string::npos) << text;
  const auto copy = scene->copy();
  auto again = std::dynamic_pointer_cast<ChafeGuard>(copy->node("GP"));
  EXPECT_EQ(again->give_python_code(), text);
  // The copy holds cog z exactly at -1e-12, not a rounded value.
  EXPECT_EQ(again->cog().z(), -1e-12);

  // Back at zero, the lines go.
  run("s['GP'].y = 0\ns['GP'].rotation = (0, 0, 0)\ns['GP'].cog = (0, 0, 0)");
  // With y, rotation and cog back at zero, none of the `s['GP']` lines is written.
  EXPECT_EQ(guard()->give_python_code().find("s['GP']"), std::string::npos);
}

TEST_F(ChafeGuardTest, NamesWithQuotesAndSlashesRunBack) {
  // The name holds a single quote, double quotes and a backslash. It must survive script
  // generation and rerunning unchanged.
  run(R"(s.new_frame('B')
ChafeGuard(s, "B/it's \"GP\"\\1", parent='B'))");
  const std::string name = "B/it's \"GP\"\\1";
  // The circle name is built from the part after the last '/', with the quotes and backslash kept
  // as they are.
  EXPECT_EQ(guard(name)->circle1->name(), name + "/it's \"GP\"\\1_circle1");
  auto copy = scene->copy();
  EXPECT_TRUE(std::dynamic_pointer_cast<ChafeGuard>(copy->node(name)));
  EXPECT_EQ(copy->give_python_code(), scene->give_python_code());
}

// --- registrations

TEST_F(ChafeGuardTest, DocumentationRecords) {
  // The records are keyed by property name, and their order is checked as well as their content.
  const auto& records = velm::VELM_NODEPROP_INFO().at("ChafeGuard");
  EXPECT_EQ(records.keys(), (std::vector<std::string>{"width", "elevation", "radius", "mass"}));
  const auto& width = records.at("width");
  EXPECT_EQ(velm::repr(width.node_class),
            velm::repr(velm::class_value(ChafeGuard::static_class_info())));
  EXPECT_EQ(velm::repr(width.property_type), "<class 'float'>");
  EXPECT_EQ(width.doc_short, "width");
  EXPECT_EQ(width.doc_long, "center to center width");
  EXPECT_EQ(width.units, "[m]");
  EXPECT_EQ(width.remarks, "total width is width + 2x radius");
  // Width is documented as a single settable number, so it can be set from scripts one value at a
  // time.
  EXPECT_TRUE(width.is_settable && width.is_single_settable && width.is_single_numeric);
  EXPECT_EQ(records.at("elevation").doc_long, "elevation of centerline relative to parent");
  EXPECT_EQ(records.at("elevation").remarks, "");
  EXPECT_EQ(records.at("radius").doc_long, "radius");

  // The mass record is the host's own, with its class and texts.
  EXPECT_TRUE(records.at("mass").equals(velm::VELM_NODEPROP_INFO().at("RigidBody").at("mass")));
  EXPECT_EQ(velm::repr(records.at("mass").node_class), "<class 'RigidBody'>");
}

TEST_F(ChafeGuardTest, ScriptsKnowTheClass) {
  // The module table maps the class name to the class info, which lets the import on the next line
  // resolve.
  EXPECT_EQ(velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("ChafeGuard"),
            &ChafeGuard::static_class_info());
  run("from velm_rigging.chafe_guard import ChafeGuard\nChafeGuard(s, 'GP')");
  EXPECT_TRUE(guard());
  // The guard is counted among the scene's RigidBody nodes.
  EXPECT_EQ(scene->nodes_where(&velm::RigidBody::static_class_info()).size(), 1u);
}

}  // namespace
}  // namespace velm_rigging
