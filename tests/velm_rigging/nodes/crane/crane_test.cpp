// Tests for velm_rigging/nodes/crane/crane: the frames of a new crane, the posture, the hook
// locations, the radius, loading a definition all or nothing, the beauty lines, the hoists, the
// model script and the property documentation.
#include "velm_rigging/nodes/crane/crane.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>

#include "tests/support/package_support.h"
#include "tests/velm_rigging/property_docs_check.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_text.h"
#include "velm/script/interpreter.h"

namespace velm_rigging {
namespace {

namespace fs = std::filesystem;
using velm::NodePtr;
using velm::Value;
using velm::Vector3;

// The example definition lives in the project's resources. It is only found because `SetUp` adds
// that folder to the resource roots.
constexpr const char* kExample = "res: example.crane.csv";
// This is an absolute tolerance, used wherever trigonometry makes exact equality unreliable.
constexpr double kTol = 1e-9;

// A crane definition: the boom hinge at (2, 0, 3), then `rest`.
std::string definition(const std::string& rest = "[BoomPoints]\nmain,30,0,0\n",
                       const std::string& settings = "boom_hinge_x,2\nboom_hinge_z,3\n") {
  return "[settings]\n" + settings + rest;
}

void expect_near(const Vector3& actual, const Vector3& expected) {
  // Each component is compared on its own, so a failure names the axis that is off.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], kTol) << "component " << i;
}

class CraneTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    // The process id together with a counter shared by all tests gives each test its own folder,
    // even when several test processes run at once.
    static std::atomic<int> count{0};
    root_ = fs::temp_directory_path() /
            ("velm_crane_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
    fs::create_directories(root_);
    // The test's own definitions, then the project's resources (example crane, hook model, cube).
    use_roots({root_, fs::path(VELM_DEFAULT_RESOURCE_DIR)});
  }
  void TearDown() override {
    // Removal errors are collected in `ec` rather than thrown, so a folder that cannot be removed
    // does not fail teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
    PackageTest::TearDown();
  }

  void use_roots(std::vector<fs::path> roots) {
    // A new provider replaces the old one. Roots are given in the order they are to be searched.
    s->set_resource_provider(std::make_shared<velm::ResourceProvider>(std::move(roots)));
  }
  // Writes a definition into the test's resource folder; returns its resource name.
  std::string write(const std::string& file, const std::string& text) {
    // Binary mode writes the '\n' line ends as they are. The temporary stream is closed at the end
    // of the statement, before `set_path` reads the file.
    std::ofstream(root_ / file, std::ios::binary) << text;
    return "res: " + file;
  }
  // The file is named after the crane, so two cranes in one test load separate files.
  std::shared_ptr<Crane> loaded(const std::string& text, const std::string& name = "crane") {
    auto c = Crane::create(*s, name);
    c->set_path(write(name + ".crane.csv", text));
    return c;
  }

  void run(const std::string& code) { velm::run_script(code, Value(s)); }
  Value eval(const std::string& expression) { return velm::eval_expression(expression, Value(s)); }
  template <class T = velm::Node>
  std::shared_ptr<T> node(const std::string& name) {
    return std::dynamic_pointer_cast<T>(s->node(name));
  }
  std::shared_ptr<velm::Frame> frame(const std::string& name) { return node<velm::Frame>(name); }

  // Everything a refused load or change may touch, as text.
  std::string state() {
    std::string out;
    for (const auto& c : s->nodes_of_type<Crane>())
      out += c->name() + " path=" + velm::repr(velm::get_property(*c, "path")) +
             " tables=" + velm::repr(velm::get_property(*c, "data_tables")) +
             " settings=" + velm::repr(velm::get_property(*c, "data_settings")) +
             " props=" + velm::repr(velm::get_property(*c, "su_properties")) +
             " posture=" + velm::repr(c->boom_angle()) + "," + velm::repr(c->boom_extension()) +
             "," + velm::repr(c->jib_angle()) + "\n";
    for (const NodePtr& n : s->_nodes()) {
      out += n->name() + " parent=" + (n->parent() ? n->parent()->name() : "-") +
             " manager=" + (n->manager() ? n->manager()->name() : "-");
      if (auto f = std::dynamic_pointer_cast<velm::Frame>(n))
        out += " at=" + velm::py_vector(f->position()) + velm::py_vector(f->rotation()) +
               " fixed=" + velm::repr(velm::to_value(f->fixed()));
      if (auto p = std::dynamic_pointer_cast<velm::Point>(n))
        out += " at=" + velm::py_vector(p->position());
      out += "\n";
    }
    return out;
  }

  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();

 private:
  fs::path root_;
};

std::vector<std::string> names_of(const std::vector<NodePtr>& nodes) {
  std::vector<std::string> out;
  // A null entry is shown as "None" rather than being skipped, so gaps stay visible in the
  // compared lists.
  for (const auto& n : nodes) out.push_back(n ? n->name() : "None");
  return out;
}

// --- a new crane

TEST_F(CraneTest, NewCraneHasFourUnplacedManagedFramesAndNoHookPoints) {
  run("c = Crane(s, name = 'crane')");
  auto c = node<Crane>("crane");
  const std::vector<std::string> frames{"crane/slew_frame", "crane/boom_base_frame",
                                        "crane/boom_frame", "crane/jib_frame"};
  // The four frames form a chain in which each is the parent of the next, starting from the crane.
  EXPECT_EQ(names_of(c->frame_nodes), frames);
  std::string parent = "crane";
  for (const std::string& name : frames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(frame(name)->parent()->name(), parent);
    EXPECT_EQ(frame(name)->manager(), c);
    EXPECT_EQ(frame(name)->position(), Vector3::Zero());
    EXPECT_EQ(frame(name)->rotation(), Vector3::Zero());
    parent = name;
  }
  // boom_angle reads 30 on a new crane, even though the frames shown above are still at zero
  // rotation.
  EXPECT_EQ(velm::repr(eval("s['crane'].boom_angle")), "30");
  EXPECT_EQ(velm::repr(eval("s['crane'].data_tables")),
            "{'BoomPoints': [], 'JibPoints': [], 'BeautyLines': []}");
  EXPECT_EQ(names_of(c->_created_nodes()), frames);
  EXPECT_EQ(velm::repr(eval("s['crane'].hoist_names")), "()");
  // A new crane has no hook locations, so asking for the default hoist 'main' fails and the
  // message lists none.
  EXPECT_VELM_ERROR(c->get_radius(), "ValueError",
                    "No hoist with that name: main. Available names are []");

  // After a load the base's nodes come first, then the frames, hook frames and beauty lines.
  c->set_path(write("a.crane.csv", definition("[BoomPoints]\nmain,30,0,0\n"
                                              "[BeautyLines]\nBase,0,0,0,Slew,0,0,3\n"
                                              "[CraneWeights]\nhouse,10,0,0,1\n")));
  // The CraneWeights row 'house' becomes the first node, ahead of the four frames already made.
  // The hook frame and the two beauty points and line come after them.
  std::vector<std::string> all{"crane/house"};
  all.insert(all.end(), frames.begin(), frames.end());
  for (const char* n : {"crane/hoist_locations/main", "crane/beauty_line/Base_point",
                        "crane/beauty_line/Slew_point", "crane/beauty_line/_line"})
    all.push_back(n);
  EXPECT_EQ(names_of(c->_created_nodes()), all);
}

TEST_F(CraneTest, ConstructorTakesSceneAndNameOnly) {
  run("a = Crane(s, 'A')\nb = Crane(scene = s, name = 'B')");
  EXPECT_TRUE(s->node_exists("A/jib_frame"));
  EXPECT_TRUE(s->node_exists("B/jib_frame"));
  const auto before = s->node_names();
  // The constructor takes only the scene and the name. Both a missing name and an extra argument
  // are refused before anything is made.
  EXPECT_VELM_ERROR(run("Crane(s)"), "TypeError",
                    "Crane() missing 1 required positional argument: 'name'");
  EXPECT_VELM_ERROR(run("Crane(s, 'C', 1)"), "TypeError",
                    "Crane() takes 2 positional arguments but 3 were given");
  // The refused calls leave the node names exactly as they were.
  EXPECT_EQ(s->node_names(), before);
}

// --- documentation and registration

TEST_F(CraneTest, EightDocumentationRowsInOrder) {
  const char* brake = "If true, brake is off and the crane is free to slew";
  const char* hoists = "Names of locations where a hoist can be added";
  const char* jib = "Returns true if the crane has a jib";
  const char* extending = "Returns true if the crane has an extending boom";
  // Each row gives the name, type repr, short and long text, units and three settable flags.
  // Read-only rows have all three flags false.
  const testing::DocRow rows[] = {
      {"slew", "<class 'float'>", "Slew angle of the crane ", "Slew angle of the crane [deg]",
       "[deg]", true, true, true},
      {"auto_slew", "<class 'bool'>", brake, brake, "", true, true, false},
      {"boom_angle", "<class 'float'>", "Boom angle of the crane ", "Boom angle of the crane [deg]",
       "[deg]", true, true, true},
      {"boom_extension", "<class 'float'>", "Extension of the boom ", "Extension of the boom [m]",
       "[m]", true, true, true},
      {"jib_angle", "<class 'float'>", "Jib angle of the crane ", "Jib angle of the crane [deg]",
       "[deg]", true, true, true},
      {"hoist_names", "<class 'tuple'>", hoists, hoists, "", false, false, false},
      {"has_jib", "<class 'bool'>", jib, jib, "", false, false, false},
      {"has_extending_boom", "<class 'bool'>", extending, extending, "", false, false, false},
  };
  testing::expect_documentation("Crane", eval("Crane"), rows);
}

TEST_F(CraneTest, ScriptsReachTheClassFromTheModuleAndThePackageRoot) {
  // The class can be imported both from its module and from the package root, and both imports
  // build the same kind of node.
  run("from velm_rigging.crane import Crane\na = Crane(s, 'A')");
  run("from velm_rigging import Crane\nb = Crane(s, 'B')");
  EXPECT_EQ(s->node("A")->class_name(), "Crane");
  EXPECT_EQ(velm::repr(eval("s['B'].csv_extension")), "'crane.csv'");
  EXPECT_EQ(velm::repr(eval("s['B'].optional_settings")),
            "{'jib_hinge_x': '[m] x position of jib hinge in the axes of the boom frame', "
            "'jib_hinge_z': '[m] z position of jib hinge in the axes of the boom frame', "
            "'extension_max': '[m] For extending booms: maximum extension'}");
}

// --- posture

TEST_F(CraneTest, BoomBaseTurnsByMinusTheBoomAngle) {
  auto c = loaded(definition());
  for (const double angle : {30.0, 0.0, -10.0}) {
    SCOPED_TRACE(angle);
    c->set_boom_angle(angle);
    EXPECT_EQ(c->boom_angle().value(), angle);
    // The boom base turns about y by minus the boom angle: 30 gives ry -30 and -10 gives ry 10.
    EXPECT_EQ(c->boom_base->ry(), -angle);
  }
}

TEST_F(CraneTest, BoomExtensionMovesTheBoomFrameWithoutLimit) {
  auto c = loaded(definition("", "boom_hinge_x,2\nboom_hinge_z,3\nextension_max,5\n"));
  // extension_max is 5, yet -2 and 7 are taken as they are. The extension is written straight into
  // the boom frame's x.
  for (const double e : {1.5, -2.0, 7.0}) {
    SCOPED_TRACE(e);
    run("s['crane'].boom_extension = " + velm::repr_real(e));
    EXPECT_EQ(c->boom->x(), e);
    EXPECT_EQ(c->boom_extension().value(), e);
  }
}

TEST_F(CraneTest, AutoSlewFreesTheSlewRotation) {
  auto c = loaded(definition());
  EXPECT_EQ(velm::repr(eval("s['crane'].auto_slew")), "False");
  run("s['crane'].auto_slew = True");
  // auto_slew sets DOF index 5 free on the slew frame. `slew` drives this frame's rz, as the next
  // lines show.
  EXPECT_FALSE(c->slew_frame->fixed_dof(5));
  EXPECT_EQ(velm::repr(eval("s['crane'].auto_slew")), "True");
  run("s['crane'].slew = 45");
  EXPECT_EQ(c->slew_frame->rz(), 45.0);
  EXPECT_EQ(c->slew(), 45.0);
}

TEST_F(CraneTest, RefusedPostureValuesChangeNothing) {
  loaded(definition());
  // A posture is set first, so each refused value would show as a change from these values.
  run("s['crane'].slew = 10\ns['crane'].jib_angle = 5\ns['crane'].boom_angle = 40");
  const struct {
    const char* statement;
    const char* message;
  } cases[] = {
      {"s['crane'].slew = 'a'", "Variable should be a number, got 'a'"},
      {"s['crane'].jib_angle = None", "Variable should be a number, got None"},
      {"s['crane'].boom_angle = 'a'", "Variable should be a number, got 'a'"},
      {"s['crane'].boom_extension = nan", "Variable should be a number, got nan"},
      {"s['crane'].auto_slew = 1", "Variable should be True or False, got 1"},
  };
  const std::string before = state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_VELM_ERROR(run(c.statement), "ValueError", c.message);
    // Every refusal is checked against the same snapshot, so an earlier case cannot hide a change
    // made by a later one.
    EXPECT_EQ(state(), before);
  }
}

TEST_F(CraneTest, JibAngleSetBeforeALoadSurvivesIt) {
  auto c = Crane::create(*s, "crane");
  // The jib angle is set before any definition is loaded, and the load must keep it.
  c->set_jib_angle(7);
  c->set_path(write("j.crane.csv", definition("",
                                              "boom_hinge_x,2\nboom_hinge_z,3\n"
                                              "jib_hinge_x,30\njib_hinge_z,1\n")));
  EXPECT_EQ(c->jib->ry(), 7.0);
  // The jib frame is placed at the jib hinge (30, 0, 1) from the settings.
  EXPECT_EQ(c->jib->position(), Vector3(30, 0, 1));
  EXPECT_TRUE(c->has_jib());
}

TEST_F(CraneTest, WithoutJibHingeTheJibStaysAtTheBoomOriginAndStillTurns) {
  auto c = loaded(definition());
  EXPECT_FALSE(c->has_jib());
  EXPECT_FALSE(c->has_extending_boom());
  // Without jib hinge settings the jib frame stays at the boom frame's origin, yet a jib angle
  // still turns it.
  EXPECT_EQ(c->jib->position(), Vector3::Zero());
  run("s['crane'].jib_angle = 12");
  EXPECT_EQ(c->jib->ry(), 12.0);
  EXPECT_EQ(c->jib->position(), Vector3::Zero());
}

TEST_F(CraneTest, BeautyPointOnTheBoomDoesNotMoveWithTheExtension) {
  auto c = loaded(definition("[BeautyLines]\nBoom,10,0,0,Jib,1,0,0\n"));
  // The 'Boom' point hangs on the boom base frame and the 'Jib' point on the jib frame. Only the
  // jib point sits below the boom frame, which the extension moves.
  auto on_boom = node<velm::Point>("crane/beauty_line/Boom_point");
  auto on_jib = node<velm::Point>("crane/beauty_line/Jib_point");
  const Vector3 boom_before = on_boom->global_position();
  const Vector3 jib_before = on_jib->global_position();
  c->set_boom_extension(2);
  expect_near(on_boom->global_position(), boom_before);
  // An extension of 2 moves the jib point by about 2, so the check leaves a little slack below
  // that.
  EXPECT_GT((on_jib->global_position() - jib_before).norm(), 1.9);
}

// --- geometry and hook points

TEST_F(CraneTest, BoomPointFollowsHingeAngleExtensionAndSlew) {
  // Worked case: the point is 30 along the boom plus an extension of 1, so 31 from the hinge at
  // (2, 0, 3). At 60 degrees this gives 2 + 31·cos60 = 17.5 out and 3 + 31·sin60 = 29.8468 up.
  auto c = loaded(definition("[BoomPoints]\nmain,30,0,0\n",
                             "boom_hinge_x,2\nboom_hinge_z,3\n"
                             "extension_max,5\n"));
  c->set_boom_angle(60);
  c->set_boom_extension(1);
  const Vector3 global = c->boom->to_glob_position({30, 0, 0});
  expect_near(c->slew_frame->to_loc_position(global), {17.500000000000004, 0, 29.846787517317598});
  // A slew of 90 turns the same reach from x onto y, and the hook frame follows it.
  c->set_slew(90);
  expect_near(c->to_loc_position(c->boom->to_glob_position({30, 0, 0})),
              {0, 17.5, 29.846787517317598});
  expect_near(frame("crane/hoist_locations/main")->global_position(),
              {0, 17.5, 29.846787517317598});
}

TEST_F(CraneTest, JibPointIsGivenInBoomAxesUnderTheJibAngle) {
  // Worked case: the jib hinge is at (30, 0, 1) in boom axes and the jib angle is 10. Point 12
  // along the jib gives 30 + 12·cos10 = 41.8177 and 1 - 12·sin10 = -1.0838.
  auto c = loaded(definition("[BoomPoints]\nmain,30,0,0\n[JibPoints]\naux,12,0,0\n",
                             "boom_hinge_x,2\nboom_hinge_z,3\njib_hinge_x,30\njib_hinge_z,1\n"));
  c->set_jib_angle(10);
  const auto p = c->_get_hoist_position("aux");
  expect_near({p[0].value(), p[1].value(), p[2].value()},
              {41.817693036146494, 0, -1.083778132003164});
  EXPECT_EQ(velm::repr(eval("s['crane'].hoist_names")), "('main', 'aux')");
  // A boom point is returned in boom axes exactly as given in the table.
  EXPECT_EQ(velm::repr(eval("s['crane']._get_hoist_position('main')")), "(30, 0, 0)");

  // A jib row named like a boom row replaces that entry where it stands.
  c->data_tables.set("JibPoints", velm_base_extensions::DataTable{{"main", 12, 0, 0}});
  c->data_tables.set("BoomPoints",
                     velm_base_extensions::DataTable{{"main", 30, 0, 0}, {"second", 20, 0, 0}});
  EXPECT_EQ(c->hoist_names(), (std::vector<std::string>{"main", "second"}));
  const auto main = c->_get_hoist_position("main");
  EXPECT_NEAR(main[0].value(), 41.817693036146494, kTol);
}

// --- radius

TEST_F(CraneTest, SetRadiusLuffsTheBoomToTheWantedReach) {
  auto c = loaded(definition());
  // Each case gives the radius asked for, the boom angle that should result and the last console
  // line. With the hinge at x 2 and the point 30 along the boom, the angle is acos((r - 2) / 30):
  // r = 20 gives acos(0.6) = 53.13. The console shows 30·cos of that angle, 18.0.
  const struct {
    double value;
    double boom_angle;
    const char* check;
  } cases[] = {{17, 60, "14.999999999999996"},
               {20, 53.13010235415599, "18.0"},
               {32, -0.0, "30.0"},
               {-28, 180, "-30.0"}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.value);
    c->set_radius(row.value);
    EXPECT_NEAR(c->boom_angle().value(), row.boom_angle, kTol);
    EXPECT_EQ(c->boom_base->ry(), -c->boom_angle().value());
    EXPECT_EQ(console_lines().back(), row.check);
  }
  // The boom angle is kept as a float, so it reads 180.0 and later -0.0 rather than 180 or 0.
  EXPECT_EQ(velm::repr(eval("s['crane'].boom_angle")), "180.0");
  run("s['crane'].set_radius(32)");
  EXPECT_EQ(velm::repr(eval("s['crane'].boom_angle")), "-0.0");
}

TEST_F(CraneTest, SetRadiusRefusalsChangeNothing) {
  auto c = loaded(definition());
  c->set_radius(20);
  // A second crane whose point sits at the boom origin has no reach along the boom.
  auto origin = loaded(definition("[BoomPoints]\nmain,0,0,0\n"), "origin");
  const std::string before = state();
  const size_t lines = console_lines().size();
  // 33 is beyond 2 + 30 = 32. -28.000001 puts the cosine just below -1.
  EXPECT_VELM_ERROR(c->set_radius(33), "ValueError", "Maximum radius for hoist main is 32.000");
  EXPECT_VELM_ERROR(c->set_radius(-28.000001), "ValueError", "math domain error");
  EXPECT_VELM_ERROR(c->set_radius(20, "aux"), "ValueError",
                    "No hoist with that name: aux. Available names are ['main']");
  // A zero boom length gives a division by zero.
  EXPECT_VELM_ERROR(origin->set_radius(1), "ZeroDivisionError", "float division by zero");
  EXPECT_EQ(state(), before);
  // No refusal writes a console line or changes any node.
  EXPECT_EQ(console_lines().size(), lines);
}

TEST_F(CraneTest, SetRadiusAtFullReachDespiteRounding) {
  // 32.2 - 1.0 comes out a hair above 31.2.
  auto c =
      loaded(definition("[BoomPoints]\nmain,31.2,0,0\n", "boom_hinge_x,1.0\nboom_hinge_z,0\n"));
  c->set_radius(32.2);
  EXPECT_EQ(c->boom_angle().value(), 0.0);
}

TEST_F(CraneTest, GetRadiusCountsTheSideOffset) {
  auto c = loaded(definition());
  c->set_radius(17);
  EXPECT_NEAR(c->get_radius(), 17, kTol);
  // The point here has a side offset of 2. `set_radius(17)` places its along-boom reach, while
  // `get_radius` measures sqrt(17² + 2²) = 17.117, whatever the slew.
  auto side = loaded(definition("[BoomPoints]\nmain,30,2,0\n"), "side");
  side->set_slew(33);
  side->set_radius(17);
  EXPECT_NEAR(eval("s['side'].get_radius('main')").as_real(), 17.11724276862369, kTol);
}

// --- loading all or nothing

TEST_F(CraneTest, RefusedDefinitionsLeaveTheCraneAsItWas) {
  // A loaded definition with every table, and a non-default boom angle, so a partial load would
  // show in the snapshot.
  auto c =
      loaded(definition("[BoomPoints]\nmain,30,0,0\n[JibPoints]\naux,12,0,0\n"
                        "[BeautyLines]\nBase,0,0,0,Slew,0,0,3\n"
                        "[CraneWeights]\nhouse,10,0,0,1\n",
                        "boom_hinge_x,2\nboom_hinge_z,3\njib_hinge_x,30\njib_hinge_z,1\n"));
  c->set_boom_angle(45);
  const std::string good_settings = "boom_hinge_x,5\nboom_hinge_z,3\n";
  const struct {
    const char* name;
    std::string text;
    const char* kind;
    const char* message;
  } cases[] = {
      {"five cells", definition("[BoomPoints]\nmain,30,0,0,5\n", good_settings), "ValueError",
       "res: bad.crane.csv line 5: Invalid data for hoist location: ['main', 30, 0, 0, "
       "5]\n\nExpecting a Name followed by 3 "
       "numbers\n"},
      {"numeric name", definition("[BoomPoints]\nmain,1,0,0\n5,30,0,0\n", good_settings),
       "TypeError",
       "res: bad.crane.csv line 6: Invalid data for hoist location: [5, 30, 0, 0], name must be a "
       "string"},
      {"word for a number", definition("[JibPoints]\nmain,30,x,0\n", good_settings), "ValueError",
       "res: bad.crane.csv line 5: Invalid data for hoist location: [30, 'x', 0], all values must "
       "be numbers. Found int, str, "
       "int"},
      {"jib hinge z missing", definition("", "boom_hinge_x,5\nboom_hinge_z,3\njib_hinge_x,1\n"),
       "KeyError",
       "res: bad.crane.csv: setting jib_hinge_z is required with jib_hinge_x ([m] z position of "
       "jib "
       "hinge in the axes of the boom frame)"},
      // A setting that is no number, named by the file, its line and the setting.
      {"hinge not a number", definition("", "boom_hinge_x,a\nboom_hinge_z,3\n"), "ValueError",
       "res: bad.crane.csv line 2: Crane setting boom_hinge_x must be a number, got 'a'"},
      {"hinge with its unit", definition("", "boom_hinge_x,2.5m\nboom_hinge_z,3\n"), "ValueError",
       "res: bad.crane.csv line 2: Crane setting boom_hinge_x must be a number, got '2.5m'"},
      {"hinge nan", definition("", "boom_hinge_x,5\nboom_hinge_z,nan\n"), "ValueError",
       "res: bad.crane.csv line 3: Crane setting boom_hinge_z must be a number, got 'nan'"},
      {"jib hinge a triple",
       definition("", "boom_hinge_x,5\nboom_hinge_z,3\njib_hinge_x,1,2,3\njib_hinge_z,1\n"),
       "ValueError",
       "res: bad.crane.csv line 4: Crane setting jib_hinge_x must be a number, got (1, 2, 3)"},
      {"extension with its unit", definition("", good_settings + "extension_max,5 m\n"),
       "ValueError",
       "res: bad.crane.csv line 4: Crane setting extension_max must be a number, got '5 m'"},
      {"weight nan", definition("[CraneWeights]\nhouse,nan,0,0,1\n", good_settings), "ValueError",
       "res: bad.crane.csv line 5: table CraneWeights, mass: expecting a number, got 'nan'; the "
       "table needs the cells name, mass, x, y, z"},
      {"jib row named like a boom row",
       definition("[BoomPoints]\nmain,30,0,0\n[JibPoints]\nmain,12,0,0\n",
                  "boom_hinge_x,5\nboom_hinge_z,3\njib_hinge_x,30\njib_hinge_z,1\n"),
       "ValueError",
       "res: bad.crane.csv line 9: The name 'crane/hoist_locations/main' is already in use"},
      {"hook frame name taken",
       definition("[BoomPoints]\nmain,30,0,0\nother,1,0,0\n", good_settings), "ValueError",
       "res: bad.crane.csv line 6: The name 'crane/hoist_locations/other' is already in use"},
      {"header naming an unknown column",
       definition("[BeautyLines],from,x1,y1,z1,parent2,x2,y2,z2\n", good_settings), "ValueError",
       "res: bad.crane.csv line 4: table BeautyLines has no column 'from'; its columns are "
       "parent1, x1, y1, z1, parent2, x2, y2, z2"},
      {"short beauty line",
       definition("[BeautyLines]\nBase,0,0,0,Slew,0,0,3\nHook,0,0,0,Slew,0,0\n", good_settings),
       "IndexError",
       "res: bad.crane.csv line 6: table BeautyLines: list index out of range: a row needs 8 "
       "cells, "
       "this one has 7"},
      {"beauty line position a word",
       definition("[BeautyLines]\nBase,0,0,0,Slew,0,up,3\n", good_settings), "ValueError",
       "res: bad.crane.csv line 5: table BeautyLines: position should be a sequence of 3 "
       "numbers, got (0, 'up', 3)"},
  };
  // This frame makes the 'other' hook frame name taken for that case. It is made before the
  // snapshot, so it belongs to the expected state.
  s->new_frame("crane/hoist_locations/other");
  const std::string before = state();
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string file = write("bad.crane.csv", row.text);
    // One file name is reused for every case, so each case overwrites it before loading.
    EXPECT_VELM_ERROR(c->set_path(file), row.kind, row.message);
    EXPECT_EQ(state(), before);
  }
  // A refused load leaves no warnings behind either.
  EXPECT_TRUE(take_warnings().empty());
}

// A header that names the columns in another order is read by those names.
TEST_F(CraneTest, TablesAreReadByTheColumnsTheirHeaderNames) {
  // The boom row puts its name last and the beauty row lists its second end first. Both are read
  // by the header's column names.
  loaded(
      definition("[BoomPoints],x,y,z,name\n30,0,0,main\n"
                 "[BeautyLines],parent2,x2,y2,z2,parent1,x1,y1,z1\nSlew,0,0,3,Base,0,0,0\n"));
  // The data are stored in the standard column order. A table absent from the file reads None, not
  // an empty list.
  EXPECT_EQ(velm::repr(eval("s['crane'].data_tables")),
            "{'BoomPoints': [['main', 30, 0, 0]], 'JibPoints': None, "
            "'BeautyLines': [['Base', 0, 0, 0, 'Slew', 0, 0, 3]]}");
  expect_near(frame("crane/hoist_locations/main")->position(), {30, 0, 0});
}

TEST_F(CraneTest, ExampleDefinitionHangsEveryPartOnItsFrame) {
  auto c = Crane::create(*s, "crane");
  c->set_path(kExample);
  // Boom hook frames hang on the boom frame and jib hook frames on the jib frame.
  EXPECT_EQ(frame("crane/hoist_locations/main")->parent(), c->boom);
  EXPECT_EQ(frame("crane/hoist_locations/aux")->parent(), c->jib);
  EXPECT_EQ(frame("crane/hoist_locations/aux")->position(), Vector3(12, 0, 0));
  const struct {
    const char* node;
    NodePtr parent;
  } parents[] = {
      {"crane/base_visual", c},
      {"crane/base_weight", c},
      {"crane/house_visual", c->slew_frame},
      {"crane/house_weight", c->slew_frame},
      {"crane/boom_visual", c->boom},
      {"crane/boom_weight", c->boom},
      {"crane/jib_visual", c->jib},
      {"crane/jib_weight", c->jib},
  };
  // The base, house, boom and jib parts hang on the crane, the slew frame, the boom frame and the
  // jib frame respectively, and all are managed by the crane.
  for (const auto& p : parents) {
    SCOPED_TRACE(p.node);
    EXPECT_EQ(s->node(p.node)->parent(), p.parent);
    EXPECT_EQ(s->node(p.node)->manager(), c);
  }
  EXPECT_EQ(c->boom_base->position(), Vector3(2, 0, 3));
  EXPECT_EQ(c->jib->position(), Vector3(30, 0, 1));
  EXPECT_EQ(c->boom_base->ry(), -30.0);
  EXPECT_EQ(c->_beauty_lines.size(), 12u);
  EXPECT_TRUE(c->has_jib());
  EXPECT_TRUE(c->has_extending_boom());

  // The steps in order: property nodes (the base's), hook frames, then beauty lines.
  std::vector<std::string> made;
  // Managed nodes other than the four frames are counted in scene order: 8 part nodes, 2 hook
  // frames, then 12 beauty-line nodes.
  for (const NodePtr& n : s->_nodes())
    if (n->manager() == c && n->name().find("_frame") == std::string::npos)
      made.push_back(n->name());
  ASSERT_EQ(made.size(), 8u + 2u + 12u);
  EXPECT_EQ(made[8], "crane/hoist_locations/main");
  EXPECT_EQ(made[9], "crane/hoist_locations/aux");
  EXPECT_EQ(made[10], "crane/beauty_line/Base_point");
}

// --- beauty lines

TEST_F(CraneTest, BeautyLinesFromRows) {
  auto c =
      loaded(definition("[BeautyLines]\n"
                        "Boom,0,0,0,jib,1,0,0\n"
                        "Hook,0,0,0,Slew,0,0,0\n"
                        "Slew,0,0,0,SLEW,0,0,1\n"
                        "Base,0,0,0,Boom,0,0,0,extra\n"
                        "Base,0,0,0,Boom,0,0,0\n"));
  // The 'Hook' row only warns and is skipped; the other rows each give two points and a line.
  EXPECT_EQ(take_warnings(),
            (std::vector<std::string>{
                "Unknown parent: Hook in beauty line - allowed values are Base, Boom, Jib"}));
  // Repeated names get a counter suffix (2, 3 and so on) rather than clashing, and the ninth cell
  // is ignored.
  EXPECT_EQ(
      names_of(c->_beauty_lines),
      (std::vector<std::string>{"crane/beauty_line/Boom_point", "crane/beauty_line/jib_point",
                                "crane/beauty_line/_line", "crane/beauty_line/Slew_point",
                                "crane/beauty_line/SLEW_point", "crane/beauty_line/_line2",
                                "crane/beauty_line/Base_point", "crane/beauty_line/Boom_point2",
                                "crane/beauty_line/_line3", "crane/beauty_line/Base_point2",
                                "crane/beauty_line/Boom_point3", "crane/beauty_line/_line4"}));
  // 'Boom' points hang on the boom base frame, not the boom frame.
  EXPECT_EQ(node("crane/beauty_line/Boom_point")->parent(), c->boom_base);
  EXPECT_EQ(node("crane/beauty_line/jib_point")->parent(), c->jib);
  EXPECT_EQ(node<velm::Point>("crane/beauty_line/jib_point")->position(), Vector3(1, 0, 0));
  EXPECT_EQ(node("crane/beauty_line/Base_point")->parent(), c);
  for (const NodePtr& n : c->_beauty_lines) {
    SCOPED_TRACE(n->name());
    EXPECT_EQ(n->manager(), c);
    if (auto cable = std::dynamic_pointer_cast<velm::Cable>(n)) {
      // Beauty lines are cables of length 1 with EA 0, while their end points are hidden.
      EXPECT_EQ(cable->length(), 1.0);
      EXPECT_EQ(cable->EA(), 0.0);
    } else {
      EXPECT_FALSE(n->visible());
    }
  }

  // A reload makes the same set anew.
  const auto first = c->_beauty_lines;
  // Loading the same path again replaces the beauty nodes with new ones rather than keeping the
  // old ones.
  c->set_path(*c->path());
  take_warnings();
  EXPECT_EQ(c->_beauty_lines.size(), 12u);
  EXPECT_FALSE(first.front()->is_alive());
  // An empty table removes them.
  c->set_path(write("empty.crane.csv", definition("[BeautyLines]\n")));
  EXPECT_TRUE(c->_beauty_lines.empty());
  EXPECT_FALSE(s->node_exists("crane/beauty_line/_line"));
}

// --- hoists

TEST_F(CraneTest, AddHoistAtHangsHoistsFromTheHookFrame) {
  auto c = loaded(definition("[BoomPoints]\nmain,30,0,0\n[JibPoints]\naux,12,0,0\n",
                             "boom_hinge_x,2\nboom_hinge_z,3\njib_hinge_x,30\njib_hinge_z,1\n"));
  // The error must carry a nested error of type `velm::Error` as its cause.
  try {
    c->add_hoist_at("nope");
    ADD_FAILURE() << "no error";
  } catch (const velm::ValueError& e) {
    EXPECT_EQ(e.message(), "No location found with name nope, available names are ['main', 'aux']");
    EXPECT_THROW(std::rethrow_if_nested(e), velm::Error);
  }
  // Adding at the same location twice gives 'main' and then 'main2'.
  run("h1 = s['crane'].add_hoist_at('main')\nh2 = s['crane'].add_hoist_at('main')");
  const auto hook = frame("crane/hoist_locations/main");
  for (const char* name : {"main", "main2"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s->node(name)->class_name(), "Hoist");
    EXPECT_EQ(s->node(name)->parent(), c);
    // Each hoist is a child of the crane but is not managed by it. Only its 'Crane-tip' hangs on
    // the hook frame.
    EXPECT_EQ(s->node(name)->manager(), nullptr);
    EXPECT_EQ(s->node(std::string(name) + "/Crane-tip")->parent(), hook);
  }
}

TEST_F(CraneTest, AddHoistAtLeavesNoHoistWhenNoHookModelLoads) {
  // A root of its own, without the project's resources and so without a hook model.
  const fs::path only = velm::testing::new_scratch_folder("velm_crane_no_hooks_");
  use_roots({only});
  auto c = Crane::create(*s, "crane");
  std::ofstream(only / "c.crane.csv") << definition();
  c->set_path("res: c.crane.csv");
  const auto before = s->node_names();
  // The failure leaves no partly made hoist behind.
  EXPECT_VELM_ERROR(c->add_hoist_at("main"), "IndexError", "list index out of range");
  EXPECT_EQ(s->node_names(), before);
  fs::remove_all(only);
}

TEST_F(CraneTest, ReloadKeepsTheHoistsOnTheirHookFrames) {
  auto c = loaded(definition());
  c->add_hoist_at("main");
  const std::string script = s->give_python_code();
  const NodePtr old_hook = s->node("crane/hoist_locations/main");

  // The reload replaces the hook frame. The hoist's tip moves onto the new frame at zero offset,
  // and the scene script stays the same.
  c->set_path(*c->path());
  const auto hook = frame("crane/hoist_locations/main");
  EXPECT_NE(hook, old_hook);
  EXPECT_EQ(node("main/Crane-tip")->parent(), hook);
  EXPECT_EQ(frame("main/Crane-tip")->position(), Vector3::Zero());
  EXPECT_EQ(s->give_python_code(), script);

  // Without the location the tip stays on the crane and the hoist says so.
  c->set_path(write("other.crane.csv", definition("[BoomPoints]\nside,30,0,0\n")));
  EXPECT_EQ(take_warnings(),
            (std::vector<std::string>{"Hoist location crane/hoist_locations/main is gone; "
                                      "main/Crane-tip now hangs from crane"}));
  EXPECT_EQ(node("main/Crane-tip")->parent(), c);
  EXPECT_TRUE(s->node_exists("main"));
  EXPECT_NE(s->node("main")->give_python_code().find(
                "this_hoist.load_hook('res: hoist_example.hoist.velm', target = 'crane')"),
            std::string::npos);
}

// --- model script

TEST_F(CraneTest, ScriptOfTheExampleCrane) {
  run("c = Crane(s, name = 'crane')\n"
      "c.path = 'res: example.crane.csv'\n"
      "c.slew = 12.34567\nc.jib_angle = 5\nc.boom_extension = 1.5\nc.boom_angle = 30");
  // Slew keeps all its digits while the other angles use three decimals. The name is written in
  // double quotes and auto_slew is always written.
  EXPECT_EQ(s->node("crane")->give_python_code(),
            "this_crane = Crane(s, name = \"crane\")\n"
            "this_crane.path = 'res: example.crane.csv'\n"
            "this_crane.auto_slew = False\n"
            "this_crane.slew = 12.34567\n"
            "this_crane.jib_angle = 5.000\n"
            "this_crane.boom_extension = 1.500\n"
            "this_crane.boom_angle = 30.000");
}

TEST_F(CraneTest, ScriptWithoutJibOrExtensionAndWithOddNames) {
  auto c = loaded(definition());
  // Full reach gives boom angle -0.0, which is written as -0.000. Jib and extension lines are left
  // out while they are unset on a crane without jib or extension.
  c->set_radius(32);
  EXPECT_EQ(c->give_python_code(),
            "this_crane = Crane(s, name = \"crane\")\n"
            "this_crane.path = 'res: crane.crane.csv'\n"
            "this_crane.auto_slew = False\n"
            "this_crane.slew = 0.000\n"
            "this_crane.boom_angle = -0.000");
  auto odd = Crane::create(*s, "big \"C\"");
  odd->set_auto_slew(true);
  // A crane with no path gets no path line, and double quotes in its name are escaped.
  EXPECT_EQ(odd->give_python_code(),
            "this_crane = Crane(s, name = \"big \\\"C\\\"\")\n"
            "this_crane.auto_slew = True\n"
            "this_crane.slew = 0.000\n"
            "this_crane.boom_angle = 30.000");
}

TEST_F(CraneTest, ACraneWithoutJibOrExtensionKeepsAJibAngleAndExtensionGivenIt) {
  auto c = loaded(definition());
  ASSERT_FALSE(c->has_jib() || c->has_extending_boom());
  // Worked case: with extension 1.5 at 30 degrees, the radius is 2 + 31.5·cos30 = 29.2798. The jib
  // angle does not change it because 'main' is on the boom.
  c->set_boom_extension(velm::Num(1.5));
  c->set_jib_angle(velm::Num(-2.25));
  EXPECT_NEAR(c->get_radius(), 29.279800219209818, kTol);
  const std::string saved = c->give_python_code();
  EXPECT_EQ(saved,
            "this_crane = Crane(s, name = \"crane\")\n"
            "this_crane.path = 'res: crane.crane.csv'\n"
            "this_crane.auto_slew = False\n"
            "this_crane.slew = 0.000\n"
            "this_crane.jib_angle = -2.250\n"
            "this_crane.boom_extension = 1.500\n"
            "this_crane.boom_angle = 30.000");

  // Run again, the crane reaches as far and turns its jib frame as before.
  auto copy = s->copy();
  auto again = std::dynamic_pointer_cast<Crane>(copy->node("crane"));
  EXPECT_EQ(again->get_radius(), c->get_radius());
  EXPECT_EQ(again->boom_extension().value(), 1.5);
  EXPECT_EQ(again->jib_angle().value(), -2.25);
  EXPECT_EQ(again->jib->ry(), -2.25);
  EXPECT_EQ(again->give_python_code(), saved);
}

TEST_F(CraneTest, SaveRunSaveGivesTheSameText) {
  const struct {
    const char* name;
    const char* build;
  } cases[] = {
      {"new", "c = Crane(s, 'big \"C\"')\nc.slew = 3"},
      {"loaded",
       "c = Crane(s, 'crane')\nc.path = 'res: example.crane.csv'\nc.auto_slew = True\n"
       "c.jib_angle = -4\nc.set_radius(25)\nc.position = (1, 2, 3)"},
      {"with hoist",
       "c = Crane(s, 'crane')\nc.path = 'res: example.crane.csv'\n"
       "h = c.add_hoist_at('main')\nc.slew = 20"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The scene is cleared between cases so each script starts empty.
    s->clear();
    run(row.build);
    const std::string first = s->give_python_code();
    auto again = std::make_shared<velm::Scene>();
    // The new scene shares the resource provider so that 'res:' paths in the script resolve.
    again->set_resource_provider(s->resource_provider());
    again->run_code(first);
    // Saving the rerun scene must give the text it was built from.
    EXPECT_EQ(again->give_python_code(), first);
  }
}

TEST_F(CraneTest, CopyKeepsThePostureAndTheHoist) {
  run("c = Crane(s, 'crane')\nc.path = 'res: example.crane.csv'\nc.slew = 15\n"
      "c.boom_extension = 2\nc.jib_angle = 3\nc.set_radius(20)\nh = c.add_hoist_at('aux')");
  auto copy = s->copy();
  auto c = std::dynamic_pointer_cast<Crane>(copy->node("crane"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->slew(), 15.0);
  EXPECT_EQ(c->boom_extension().value(), 2.0);
  EXPECT_EQ(c->jib_angle().value(), 3.0);
  // The boom angle is compared with a tolerance rather than exactly.
  EXPECT_NEAR(c->boom_angle().value(), node<Crane>("crane")->boom_angle().value(), 1e-3);
  // The copied hoist's tip hangs on the copied crane's 'aux' hook frame.
  EXPECT_EQ(copy->node("aux/Crane-tip")->parent()->name(), "crane/hoist_locations/aux");
}

}  // namespace
}  // namespace velm_rigging
