// Tests for velm_rigging/nodes/crossyoke: a new beam, the fixed trunnions, padeyes and chafe guards
// its definition file gives, the movable trunnions, the checks that make a load all or nothing, the
// reload, the equipment-list identity and the model script.

#include "velm_rigging/nodes/crossyoke.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/package_support.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_text.h"
#include "velm/scene/visual.h"

namespace velm_rigging {
namespace {

using velm::NodePtr;
using velm::Value;
using velm::Vector3;

// Part of a file: trunnion T1, padeye P1 and chafe guard G1 as a beam named CY turns them into
// known nodes, and the settings they need.
constexpr const char* kTrunnionSettings =
    "[settings]\n"
    "trunnion_dia,150\n"
    "trunnion_mass,1.5\n"
    "trunnion_width,800\n"
    "trunnion_visual,res: cube.obj\n";
// The chafe guard settings carry no section header of their own, so they continue the [settings]
// section that kTrunnionSettings opens.
constexpr const char* kGuardSettings =
    "gp_width,1.4\n"
    "gp_mass,0.5\n"
    "gp_radius,250\n"
    "gp_elevation,1.25\n"
    "gp_visual,res: cube.obj\n";

std::string file_with(const std::string& tables, const std::string& extra_settings = "") {
  return std::string(kTrunnionSettings) + kGuardSettings + extra_settings + tables;
}

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // `from` must occur in `text`: if it is absent, find returns npos and std::string::replace
  // throws std::out_of_range.
  return text.replace(text.find(from), from.size(), to);
}

// Coordinates and diameters in the rows are millimetres: the tests expect T1 at (1.5, 0, -0.2) m,
// padeye P1 at (0, 0.25, 0.1) m with radius 0.03 m, and guard G1 at x = 2.0 m.
const std::string kFixed = file_with(
    "[Trunnions],name,x,z\nT1,1500,-200\n"
    "[Anchorpads],name,x,y,z,diameter,ax,ay,az\nP1,0,250,100,60,1,0,0\n"
    "[ChafeGuards],name,x\nG1,2000\n");

// Two slots and no fixed equipment, for the movable-trunnion tests: S1 ends up at (1.0, 0, 0) m
// and S2 at (3.0, 0, 0.5) m.
const std::string kSlots = file_with("[Slots],name,x,z\nS1,1000,0\nS2,3000,500\n");

// Each test gets a fresh Scene and its own temporary directory, which the scene's resource
// provider searches before the project's resource directory.
class CrossYokeTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    // The directory name joins the process id and the test name, so two test processes, or two
    // tests in one process, never write into the same directory.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    root = std::filesystem::temp_directory_path() /
           ("velm_crossyoke_" + std::to_string(getpid()) + "_" + test->name());
    // Clears anything a previous run with the same process id and test name left behind before the
    // directory is recreated.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // The temporary root first, then the project's resources (the example beam).
    scene->set_resource_provider(std::make_shared<velm::ResourceProvider>(
        std::vector<std::filesystem::path>{root, VELM_DEFAULT_RESOURCE_DIR}));
  }
  // The directory is removed before the base fixture tears down, mirroring the order SetUp used.
  void TearDown() override {
    std::filesystem::remove_all(root);
    PackageTest::TearDown();
  }

  void write(const std::string& file, const std::string& text) const {
    std::ofstream out(root / file, std::ios::binary);
    out << text;
  }
  std::shared_ptr<CrossYoke> make(const std::string& name = "CY") {
    // The default name "CY" is the prefix the expected node names use, such as "CY/fixed_T1".
    return scene->construct<CrossYoke>(name);
  }
  // A beam named `name` that has loaded `text` as res: test.crossyoke.csv.
  std::shared_ptr<CrossYoke> loaded(const std::string& text, const std::string& name = "CY") {
    // Every call writes the same file name, so it overwrites the text an earlier beam was loaded
    // from; setting the path is what makes the beam read it.
    write("test.crossyoke.csv", text);
    auto beam = make(name);
    beam->set_path("res: test.crossyoke.csv");
    return beam;
  }
  // Looks the node up by its full name, as the expected names such as "CY/S2_frame" are written.
  NodePtr node(const std::string& name) const { return scene->node(name); }
  template <class T>
  std::shared_ptr<T> node_as(const std::string& name) const {
    // Yields null when the node exists but is not of type T; the tests use ASSERT_TRUE on the
    // result before dereferencing it.
    return std::dynamic_pointer_cast<T>(scene->node(name));
  }

  // Set in SetUp for each test; write() and the resource provider both depend on it.
  std::filesystem::path root;
  // Built once per fixture instance, so no nodes carry over from one test to the next.
  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
};

// Keeps the nodes' order, so the comparisons that use it also check the order in which the beam
// lists its nodes.
std::vector<std::string> names_of(const std::vector<NodePtr>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n->name());
  return out;
}

std::string script_repr(velm::Object& obj, const char* property) {
  // Reads the property through the scripting layer and formats it as script text, so dictionaries
  // and lists compare in their printed form, such as "{'T1': 'S2'}".
  return velm::repr(velm::get_property(obj, property));
}

// Everything a load or a trunnion operation may change, as text: the beam's data and lists, and
// every node with its parent, manager, placement and flags.
std::string state_of(CrossYoke& beam) {
  // Two states are equal only if every line below matches, which is how the refused-operation
  // tests prove that nothing changed.
  std::string out;
  // Besides the public data, the private node lists are included, so a refused call that left a
  // stray entry in any of them would show up.
  for (const char* p : {"path", "data_tables", "data_settings", "su_properties", "trunnions",
                        "_trunnion_nodes", "_fixed_trunnion_nodes", "_fixed_anchorpad_nodes",
                        "_fixed_chafe_guard_nodes", "_created_SEPSimple_nodes"})
    out += std::string(p) + "=" + script_repr(beam, p) + "\n";
  // Walks every node in the scene, not only the beam's, so a user's node that a failed operation
  // created, removed or reparented also changes the text.
  for (const auto& n : beam.scene()._nodes()) {
    out += n->name() + " parent=" + (n->parent() ? n->parent()->name() : "-") +
           " manager=" + (n->manager() ? n->manager()->name() : "-") +
           " visible=" + std::to_string(n->visible()) + "\n";
    // Only frames have a position, so other node kinds contribute their parent, manager and
    // visibility but no placement line.
    if (auto f = std::dynamic_pointer_cast<velm::Frame>(n))
      out += "  at " + velm::py_vector(f->position()) + "\n";
  }
  return out;
}

// --- a new beam

TEST_F(CrossYokeTest, NewBeamHoldsEmptyTablesAndNoNodes) {
  // A new beam holds all four data tables as empty lists; after loading a file that lacks them,
  // they read None instead.
  auto beam = make();
  EXPECT_EQ(script_repr(*beam, "data_tables"),
            "{'Slots': [], 'Trunnions': [], 'Anchorpads': [], 'ChafeGuards': []}");
  EXPECT_EQ(script_repr(*beam, "slots"), "[]");
  EXPECT_TRUE(beam->trunnions.empty());
  EXPECT_TRUE(beam->_created_nodes().empty());
  EXPECT_FALSE(beam->chafe_guards_defined());
  // The equipment-list ID starts out as "1", which is also what the model script writes back for a
  // new beam.
  EXPECT_EQ(beam->poslist_ID(), "1");
  EXPECT_EQ(beam->poslist_remarks(), "");
  EXPECT_EQ(scene->node_names(), std::vector<std::string>{"CY"});

  // With no slots defined the list of possible locations is empty. Neither refusal adds a node;
  // only the beam itself remains in the scene.
  EXPECT_VELM_ERROR(beam->add_trunnion("T1", "S1"), "ValueError",
                    "Unknown location \"S1\", possible locations are []");
  EXPECT_VELM_ERROR(beam->add_chafe_guard(), "ValueError", "No chafe guard data present");
  EXPECT_EQ(scene->node_names(), std::vector<std::string>{"CY"});
}

// The scripts reach the scene as `s`. Both import paths construct the same class, as the second
// import's node "C" shows.
TEST_F(CrossYokeTest, ScriptsReachTheClassAndItsDeclarations) {
  scene->run_code(
      "from velm_rigging import CrossYoke\n"
      "b = CrossYoke(s, name = 'B')\n"
      "print(b.csv_extension, b.data_table_names)");
  scene->run_code("from velm_rigging.crossyoke import CrossYoke\nCrossYoke(s, 'C')");
  // Only the first script prints, so the console holds exactly one line: the file extension and
  // the table names in their declared order.
  EXPECT_EQ(console_lines(),
            std::vector<std::string>{
                "crossyoke.csv ['Slots', 'Trunnions', 'Anchorpads', 'ChafeGuards']"});
  EXPECT_TRUE(scene->node_exists("C"));

  auto beam = node_as<CrossYoke>("B");
  ASSERT_TRUE(beam);
  // The property tables come in this fixed order, after the beam's own four data tables.
  EXPECT_EQ(beam->su_property_tables().keys(),
            (std::vector<std::string>{"Visuals", "Weights", "Frames", "RoundBars"}));
  EXPECT_EQ(
      beam->optional_settings().keys(),
      (std::vector<std::string>{
          "trunnion_dia", "trunnion_mass", "trunnion_width", "trunnion_visual", "gp_width",
          "gp_mass", "gp_radius", "gp_elevation", "gp_visual", "nonfixed_trunnion_cog",
          "trunnion_additional_anchorpad_name", "trunnion_additional_anchorpad_position",
          "trunnion_additional_anchorpad_diameter", "trunnion_additional_anchorpad_direction"}));
  // Each optional setting maps to its description; gp_elevation is given in metres, unlike the
  // millimetre row values.
  EXPECT_EQ(beam->optional_settings().at("gp_elevation"),
            "[m] elevation relative to centerline for chafe guards");
}

// --- fixed equipment

TEST_F(CrossYokeTest, FixedTrunnionPadeyeAndChafeGuardFromTheirRows) {
  auto beam = loaded(kFixed);
  const auto body = node_as<velm::RigidBody>("CY/fixed_T1");
  ASSERT_TRUE(body);
  // Trunnion rows give only x and z: 1500 and -200 mm become (1.5, 0, -0.2) m, with y always 0.
  EXPECT_EQ(body->position(), Vector3(1.5, 0, -0.2));
  EXPECT_EQ(body->mass(), 1.5);
  EXPECT_EQ(body->parent(), beam);
  // The body and both points are hidden; the visible parts are the circles and the visual.
  EXPECT_FALSE(body->visible());
  const auto left = node_as<velm::Point>("CY/fixed_T1/point_left");
  const auto right = node_as<velm::Point>("CY/fixed_T1/point_right");
  // trunnion_width 800 mm is split half to each side, which puts the points at y = +0.4 m and y =
  // -0.4 m.
  EXPECT_EQ(left->position(), Vector3(0, 0.4, 0));
  EXPECT_EQ(right->position(), Vector3(0, -0.4, 0));
  EXPECT_FALSE(left->visible());
  EXPECT_FALSE(right->visible());
  for (const auto& [name, axis, point] :
       {std::tuple{"CY/fixed_T1/T1_left", Vector3(0, 1, 0), left},
        std::tuple{"CY/fixed_T1/T1_right", Vector3(0, -1, 0), right}}) {
    // Labels a failure with the circle it came from, since the loop body checks both circles with
    // the same assertions.
    SCOPED_TRACE(name);
    const auto circle = node_as<velm::Circle>(name);
    // trunnion_dia 150 mm gives a radius of 0.075 m. Each circle turns about the axis that points
    // away from the centre toward its own side.
    EXPECT_EQ(circle->radius(), 0.075);
    EXPECT_EQ(circle->axis(), axis);
    EXPECT_EQ(circle->point(), point);
    EXPECT_TRUE(circle->_always_show_in_tree());
  }
  const auto visual = node_as<velm::Visual>("CY/fixed_T1/visual");
  EXPECT_EQ(visual->path(), "res: cube.obj");
  EXPECT_EQ(visual->parent(), body);
  // The fixed trunnion's nodes are listed in build order: body, left and right point, left and
  // right circle, then the visual.
  EXPECT_EQ(names_of(beam->_fixed_trunnion_nodes),
            (std::vector<std::string>{"CY/fixed_T1", "CY/fixed_T1/point_left",
                                      "CY/fixed_T1/point_right", "CY/fixed_T1/T1_left",
                                      "CY/fixed_T1/T1_right", "CY/fixed_T1/visual"}));

  const auto pad_point = node_as<velm::Point>("CY/fixedLP_P1/P1_point");
  // Row P1,0,250,100 in mm becomes (0, 0.25, 0.1) m. The point's parent is the beam itself, even
  // though its name carries the fixedLP_P1 part.
  EXPECT_EQ(pad_point->position(), Vector3(0, 0.25, 0.1));
  EXPECT_EQ(pad_point->parent(), beam);
  EXPECT_FALSE(pad_point->visible());
  const auto pad = node_as<velm::Circle>("CY/fixedLP_P1/P1");
  // Diameter 60 mm gives a radius of 0.03 m, and the axis is taken from the row's ax, ay, az cells
  // unchanged.
  EXPECT_EQ(pad->radius(), 0.03);
  EXPECT_EQ(pad->axis(), Vector3(1, 0, 0));
  EXPECT_TRUE(pad->_always_show_in_tree());
  EXPECT_EQ(names_of(beam->_fixed_anchorpad_nodes),
            (std::vector<std::string>{"CY/fixedLP_P1/P1_point", "CY/fixedLP_P1/P1"}));
  // Loading the padeye row prints it to the console in canonical column order, with integer cells
  // kept as integers.
  EXPECT_EQ(console_lines(), std::vector<std::string>{"['P1', 0, 250, 100, 60, 1, 0, 0]"});

  // The guard keeps its row's name and the points of the name it was made under.
  const auto guard = node_as<velm::Frame>("G1");
  ASSERT_TRUE(guard);
  EXPECT_EQ(guard->class_name(), "ChafeGuard");
  EXPECT_EQ(guard->parent(), beam);
  EXPECT_EQ(guard->manager(), beam);
  // Row x = 2000 mm gives 2.0 m; z comes from gp_elevation, 1.25, which is already in metres.
  EXPECT_EQ(guard->position(), Vector3(2.0, 0, 1.25));
  // gp_radius 250 mm becomes 0.25 m, while gp_width and gp_mass pass through unscaled.
  EXPECT_EQ(velm::get_property(*guard, "radius").as_real(), 0.25);
  EXPECT_EQ(velm::get_property(*guard, "width").as_real(), 1.4);
  EXPECT_EQ(velm::get_property(*guard, "mass").as_real(), 0.5);
  EXPECT_EQ(velm::get_property(*guard, "path").as_str(), "res: cube.obj");
  EXPECT_TRUE(scene->node_exists("G1/G1_circle1"));
  EXPECT_TRUE(scene->node_exists("G1/G1_circle2"));
  // Renamed to its row's name, the guard takes its points along.
  EXPECT_TRUE(scene->node_exists("G1/point1"));
  EXPECT_FALSE(scene->node_exists("ChafeGuard/point1"));
  EXPECT_EQ(beam->_fixed_chafe_guard_nodes, std::vector<NodePtr>{guard});

  // Every node the load built, guards included, is managed by the beam, which marks them as owned
  // by the beam's data.
  for (const auto& n : beam->_created_nodes()) EXPECT_EQ(n->manager(), beam) << n->name();
}

TEST_F(CrossYokeTest, CreatedNodesListEveryPartInOrder) {
  // Tables appear here in a different order from the created-node list: Trunnions come first in
  // the file, but the list runs frames, movable trunnions, fixed trunnions, padeyes, then guards.
  auto beam =
      loaded(file_with("[Trunnions],name,x,z\nT1,1500,-200\n"
                       "[Slots],name,x,z\nS1,0,0\n"
                       "[Anchorpads],name,x,y,z,diameter,ax,ay,az\nP1,0,250,100,60,1,0,0\n"
                       "[ChafeGuards],name,x\nG1,2000\n"
                       "[Frames],name,x,y,z,rx,ry,rz\nhinge,0,0,1,0,0,0\n"));
  // Adds a movable trunnion at S1; its nodes, named after S1, take second place in the list, right
  // after the frame from the Frames table.
  beam->add_trunnion("M", "S1");
  EXPECT_EQ(names_of(beam->_created_nodes()),
            (std::vector<std::string>{
                "CY/hinge", "CY/S1_frame", "CY/S1_point_left", "CY/S1_point_right", "CY/S1_Left",
                "CY/S1_Right", "CY/S1_Visual", "CY/fixed_T1", "CY/fixed_T1/point_left",
                "CY/fixed_T1/point_right", "CY/fixed_T1/T1_left", "CY/fixed_T1/T1_right",
                "CY/fixed_T1/visual", "CY/fixedLP_P1/P1_point", "CY/fixedLP_P1/P1", "G1"}));
}

TEST_F(CrossYokeTest, ChafeGuardsFromRowsAndDirectCallsAllFindFreeNames) {
  // Rows at x = -1000 and 1000 mm give two row guards before any direct calls are made.
  auto beam = loaded(file_with("[ChafeGuards],name,x\nG1,-1000\nG2,1000\n"));
  const NodePtr third = beam->add_chafe_guard();
  const NodePtr fourth = beam->add_chafe_guard();
  // The guards of the rows took their points along to their row names, so the first names are free.
  EXPECT_TRUE(scene->node_exists("G1/point1"));
  EXPECT_TRUE(scene->node_exists("G2/point1"));
  // A direct call takes the first free name from "ChafeGuard" onward: "ChafeGuard", then
  // "ChafeGuard2".
  EXPECT_EQ(third->name(), "ChafeGuard");
  EXPECT_EQ(fourth->name(), "ChafeGuard2");
  EXPECT_TRUE(scene->node_exists("ChafeGuard2/point1"));
  EXPECT_EQ(node("G2")->parent(), beam);
  // A guard added directly is an ordinary node on the beam, at x = 0.
  EXPECT_EQ(third->parent(), beam);
  // Unlike the row guards, a direct guard has no manager, and it stays out of
  // _fixed_chafe_guard_nodes.
  EXPECT_EQ(third->manager(), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<velm::Frame>(third)->position(), Vector3(0, 0, 1.25));
  EXPECT_EQ(names_of(beam->_fixed_chafe_guard_nodes), (std::vector<std::string>{"G1", "G2"}));
  // The description counts all four guards, row and direct alike, while the fixed list holds only
  // the two from the rows.
  EXPECT_EQ(beam->item_description(), "CrossYoke 1 including 4 Chafe-Guards");
}

TEST_F(CrossYokeTest, ChafeGuardDataComesWithGpWidth) {
  // gp_width alone makes chafe guards defined; a direct call then misses the next setting.
  auto beam = loaded("[settings]\ngp_width,2\n");
  EXPECT_TRUE(beam->chafe_guards_defined());
  // The failure comes before any node is made: only the beam remains in the scene afterwards.
  EXPECT_VELM_ERROR(beam->add_chafe_guard(), "KeyError", "'gp_mass'");
  EXPECT_EQ(scene->node_names(), std::vector<std::string>{"CY"});

  // kTrunnionSettings alone has no gp_width, so this beam reports no chafe guard data, and a
  // direct call is refused with a ValueError instead of a KeyError.
  auto other = loaded(kTrunnionSettings, "CY2");
  EXPECT_FALSE(other->chafe_guards_defined());
  EXPECT_VELM_ERROR(other->add_chafe_guard(), "ValueError", "No chafe guard data present");
}

// --- movable trunnions

TEST_F(CrossYokeTest, TrunnionIsPlacedMovedAndNamedAfterItsSlot) {
  auto beam = loaded(kSlots);
  // The trunnion is called T1, but its nodes are named after the slot it stands in, S2.
  beam->add_trunnion("T1", "S2");
  const auto body = node_as<velm::RigidBody>("CY/S2_frame");
  ASSERT_TRUE(body);
  // Slot S2 at x 3000 mm and z 500 mm places the body at (3.0, 0, 0.5) m. Without
  // nonfixed_trunnion_cog the body's centre of gravity stays at its origin.
  EXPECT_EQ(body->position(), Vector3(3.0, 0, 0.5));
  EXPECT_EQ(body->mass(), 1.5);
  EXPECT_EQ(body->cog(), Vector3(0, 0, 0));
  EXPECT_FALSE(body->visible());
  EXPECT_EQ(node_as<velm::Point>("CY/S2_point_left")->position(), Vector3(0, 0.4, 0));
  EXPECT_EQ(node_as<velm::Point>("CY/S2_point_right")->position(), Vector3(0, -0.4, 0));
  EXPECT_EQ(node_as<velm::Circle>("CY/S2_Left")->axis(), Vector3(0, 1, 0));
  EXPECT_EQ(node_as<velm::Circle>("CY/S2_Right")->radius(), 0.075);
  EXPECT_EQ(node_as<velm::Visual>("CY/S2_Visual")->path(), "res: cube.obj");
  EXPECT_EQ(script_repr(*beam, "trunnions"), "{'T1': 'S2'}");

  // A move keeps the same body object: it takes S1's position, x 1000 mm gives 1.0 m, and all six
  // nodes are renamed after S1.
  beam->move_trunnion("T1", "S1");
  EXPECT_EQ(body->position(), Vector3(1.0, 0, 0.0));
  EXPECT_EQ(names_of(beam->_trunnion_nodes.at("T1")),
            (std::vector<std::string>{"CY/S1_frame", "CY/S1_point_left", "CY/S1_point_right",
                                      "CY/S1_Left", "CY/S1_Right", "CY/S1_Visual"}));
  EXPECT_FALSE(scene->node_exists("CY/S2_frame"));
  EXPECT_EQ(script_repr(*beam, "trunnions"), "{'T1': 'S1'}");
  // The movable trunnion's nodes are managed by the beam, just as the fixed ones are.
  for (const auto& n : beam->_trunnion_nodes.at("T1")) EXPECT_EQ(n->manager(), beam);

  // Deleted, its slot and its name are free again.
  beam->delete_trunnion("T1");
  EXPECT_TRUE(beam->trunnions.empty());
  EXPECT_TRUE(beam->_trunnion_nodes.empty());
  EXPECT_EQ(scene->node_names(), std::vector<std::string>{"CY"});
  beam->add_trunnion("T1", "S1");
  EXPECT_EQ(script_repr(*beam, "trunnions"), "{'T1': 'S1'}");
}

TEST_F(CrossYokeTest, RefusedTrunnionOperationsChangeNothing) {
  auto beam = loaded(kSlots);
  beam->add_trunnion("T1", "S2");
  // T1 stands at S2 before every case, so each case is checked against the same reference state.
  const std::string before = state_of(*beam);

  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // Each case covers one refusal: a move to the trunnion's own slot, a name or slot already taken,
  // an unknown trunnion, an unknown slot, or a node name that is already in use.
  const Case cases[] = {
      {"own slot", [&] { beam->move_trunnion("T1", "S2"); },
       "There is already a trunnion at location S2"},
      {"name taken", [&] { beam->add_trunnion("T1", "S1"); },
       "A trunnion with name T1 already exists"},
      {"slot taken", [&] { beam->add_trunnion("T2", "S2"); },
       "There is already a trunnion at location S2"},
      {"unknown trunnion", [&] { beam->delete_trunnion("T9"); },
       "A trunnion with name T9 does not exist"},
      {"move unknown", [&] { beam->move_trunnion("T9", "S1"); },
       "A trunnion with name T9 does not exist"},
      {"unknown slot", [&] { beam->move_trunnion("T1", "S7"); },
       "Unknown location \"S7\", possible locations are ['S1', 'S2']"},
      {"unknown slot on add", [&] { beam->add_trunnion("T2", "S7"); },
       "Unknown location \"S7\", possible locations are ['S1', 'S2']"},
      // Made under its own name, trunnion S2 meets the points of T1, which stands at S2.
      {"names in use", [&] { beam->add_trunnion("S2", "S1"); },
       "The name 'CY/S2_point_left' is already in use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every refusal is a ValueError with the exact message. The state comparison after it shows
    // that the call left nothing behind.
    EXPECT_VELM_ERROR(c.call(), "ValueError", c.message);
    EXPECT_EQ(state_of(*beam), before);
  }
}

TEST_F(CrossYokeTest, AFailedMoveLeavesTheTrunnionWhereItWas) {
  auto beam = loaded(kSlots);
  // T1 stands at S2, so slot S1's node names are all free except the one the user's point takes
  // next.
  beam->add_trunnion("T1", "S2");
  // A node of the user's takes a name of slot S1.
  scene->new_point("CY/S1_Left");
  const std::string before = state_of(*beam);
  EXPECT_VELM_ERROR(beam->move_trunnion("T1", "S1"), "ValueError",
                    "The name 'CY/S1_Left' is already in use");
  EXPECT_EQ(state_of(*beam), before);

  // The first move of a new trunnion fails the same way: nothing of it stays.
  beam->delete_trunnion("T1");
  const std::string empty = state_of(*beam);
  // The same blocked name stops a first placement, and not even the trunnion's entry in the
  // trunnions map remains.
  EXPECT_VELM_ERROR(beam->add_trunnion("T1", "S1"), "ValueError",
                    "The name 'CY/S1_Left' is already in use");
  EXPECT_EQ(state_of(*beam), empty);
  EXPECT_TRUE(beam->trunnions.empty());
}

TEST_F(CrossYokeTest, AdditionalPadeyeAndCogOfMovableTrunnions) {
  const std::string pad_settings =
      "nonfixed_trunnion_cog,0,0,-0.1\n"
      "trunnion_additional_anchorpad_name,AP\n"
      "trunnion_additional_anchorpad_position,0,0,0.5\n"
      "trunnion_additional_anchorpad_diameter,80\n"
      "trunnion_additional_anchorpad_direction,0,1,0\n";
  // The additional padeye settings go into the [settings] section through file_with's
  // extra_settings.
  auto beam = loaded(file_with("[Slots],name,x,z\nS1,1000,0\nS2,3000,500\n", pad_settings));
  beam->add_trunnion("T1", "S2");
  // The padeye's two nodes are named after the trunnion, T1, and not the slot. They are appended
  // after the six slot-named nodes.
  EXPECT_EQ(names_of(beam->_trunnion_nodes.at("T1")),
            (std::vector<std::string>{"CY/S2_frame", "CY/S2_point_left", "CY/S2_point_right",
                                      "CY/S2_Left", "CY/S2_Right", "CY/S2_Visual", "CY/T1_APpoint",
                                      "CY/T1_AP"}));
  // nonfixed_trunnion_cog sets the centre of gravity of the movable trunnion's body.
  EXPECT_EQ(node_as<velm::RigidBody>("CY/S2_frame")->cog(), Vector3(0, 0, -0.1));
  const auto point = node_as<velm::Point>("CY/T1_APpoint");
  EXPECT_EQ(point->parent(), node("CY/S2_frame"));
  // The padeye hangs on the trunnion's body. Its position, 0, 0, 0.5, is used as given, in metres.
  EXPECT_EQ(point->position(), Vector3(0, 0, 0.5));
  EXPECT_FALSE(point->visible());
  const auto circle = node_as<velm::Circle>("CY/T1_AP");
  // The padeye's diameter, 80 mm, gives a radius of 0.04 m, and the direction setting, 0, 1, 0,
  // becomes the circle's axis.
  EXPECT_EQ(circle->radius(), 0.04);
  EXPECT_EQ(circle->axis(), Vector3(0, 1, 0));
  EXPECT_TRUE(circle->_always_show_in_tree());

  // The padeye keeps its names through a move and goes with its trunnion.
  beam->move_trunnion("T1", "S1");
  // After the move, the point's parent is the body under its new S1 name, and the circle is still
  // the same object under the same name.
  EXPECT_EQ(point->parent(), node("CY/S1_frame"));
  EXPECT_EQ(node("CY/T1_AP"), circle);
  beam->delete_trunnion("T1");
  // Deleting the trunnion also removes the padeye, leaving only the beam.
  EXPECT_EQ(scene->node_names(), std::vector<std::string>{"CY"});

  // A missing padeye setting is found before any node is made.
  auto lacking = loaded(file_with("[Slots],name,x,z\nS1,1000,0\n",
                                  "trunnion_additional_anchorpad_name,AP\n"
                                  "trunnion_additional_anchorpad_diameter,80\n"),
                        "CY2");
  // The name and diameter are given but the position is not; the KeyError names the missing
  // setting, and CY2 gets neither nodes nor a trunnion entry.
  EXPECT_VELM_ERROR(lacking->add_trunnion("T1", "S1"), "KeyError",
                    "'trunnion_additional_anchorpad_position'");
  EXPECT_EQ(scene->node_names(), (std::vector<std::string>{"CY", "CY2"}));
  EXPECT_TRUE(lacking->trunnions.empty());
}

// --- loading

TEST_F(CrossYokeTest, RefusedFilesLeaveTheBeamAsItWas) {
  // Each bad file is loaded into one beam that already carries fixed equipment, a movable trunnion
  // and a user's node. The load must fail as a whole, leaving that state unchanged.
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const std::string pad_row = "[Anchorpads],name,x,y,z,diameter,ax,ay,az\n";
  const Case cases[] = {
      {"slots need every trunnion setting",
       "[settings]\ntrunnion_dia,150\ntrunnion_mass,1\ntrunnion_visual,res: cube.obj\n"
       "[Slots],name,x,z\nS1,0,0\n",
       "Trunnion property trunnion_width is not defined but is required as slots or trunnions "
       "are defined"},
      {"chafe guards need gp_visual",
       "[settings]\ngp_width,1.4\ngp_mass,0.5\ngp_radius,250\ngp_elevation,1\n"
       "[ChafeGuards],name,x\nG1,0\n",
       "Chafe guard property gp_visual is not defined but is required as chafe guards are "
       "defined"},
      {"gp_width alone", "[settings]\ngp_width,1.4\n[ChafeGuards],name,x\nG1,0\n",
       "Chafe guard property gp_mass is not defined but is required as chafe guards are defined"},
      {"both groups short", "[settings]\ngp_width,1.4\n[ChafeGuards]\nG1,0\n[Trunnions]\nT1,0,0\n",
       "Trunnion property trunnion_dia is not defined but is required as slots or trunnions are "
       "defined"},
      {"short trunnion row", file_with("[Trunnions],name,x,z\nT1,1500\n"),
       "res: bad.crossyoke.csv line 12: Invalid row in table Trunnions: ['T1', 1500]: expecting a "
       "name followed by 2 numbers: it has 2 cells"},
      {"chafe guard row without x", file_with("[ChafeGuards],name,x\nG1\n"),
       "res: bad.crossyoke.csv line 12: Invalid row in table ChafeGuards: ['G1']: expecting a name "
       "followed by 1 number: it has 1 cell"},
      {"padeye cell not a number", file_with(pad_row + "P1,0,0,0,60,1,\"0\",0\n"),
       "res: bad.crossyoke.csv line 12: Invalid row in table Anchorpads: ['P1', 0, 0, 0, 60, 1, "
       "'0', 0]: expecting a name followed by 7 numbers: ay is '0', not a number"},
      {"slot named by a number", file_with("[Slots],name,x,z\n7,0,0\n"),
       "res: bad.crossyoke.csv line 12: Invalid row in table Slots: [7, 0, 0]: expecting a name "
       "followed by 2 numbers: its name is 7"},
      {"header naming an unknown column",
       file_with("[Anchorpads],name,x,y,z,dia,ax,ay,az\nP1,0,250,100,60,1,0,0\n"),
       "res: bad.crossyoke.csv line 11: table Anchorpads has no column 'dia'; its columns are "
       "name, x, y, z, diameter, ax, ay, az"},
      {"header lacking a column", file_with("[Slots],name,x\nS1,0\n"),
       "res: bad.crossyoke.csv line 11: table Slots: the header lacks the column z; its columns "
       "are name, x, z"},
      {"setting not a number",
       "[settings]\ntrunnion_dia,abc\ntrunnion_mass,1\ntrunnion_width,800\n"
       "trunnion_visual,res: cube.obj\n[Slots]\nS1,0,0\n",
       "res: bad.crossyoke.csv line 2: Invalid setting trunnion_dia: 'abc': expecting a number"},
      {"visual not a text",
       replaced(file_with("[ChafeGuards]\nG1,0\n"), "gp_visual,res: cube.obj", "gp_visual,5"),
       "res: bad.crossyoke.csv line 10: Invalid setting gp_visual: 5: expecting a text"},
      {"cog not three numbers",
       file_with("[Slots],name,x,z\nS1,0,0\n", "nonfixed_trunnion_cog,0.1\n"),
       "res: bad.crossyoke.csv line 11: Invalid setting nonfixed_trunnion_cog: 0.1: expecting "
       "three numbers"},
      {"two trunnion rows of one name", file_with("[Trunnions]\nT1,0,0\nT1,100,0\n"),
       "res: bad.crossyoke.csv line 13: table Trunnions: The name 'CY/fixed_T1' is already in "
       "use"},
      {"chafe guard named like a user's node", file_with("[ChafeGuards]\nuser_frame,0\n"),
       "res: bad.crossyoke.csv line 12: table ChafeGuards: The name 'user_frame' is already in "
       "use"},
      {"chafe guard name with a line break", file_with("[ChafeGuards]\n\"G\n1\",0\n"),
       "res: bad.crossyoke.csv line 12: table ChafeGuards: Node name 'G\\n1' may not hold line "
       "breaks or other control characters"},
      {"a round bar takes a trunnion's name",
       file_with("[Trunnions]\nT2,0,0\n[RoundBars]\nfixed_T2,0,0,0,0.1,0,1,0\n"),
       "res: bad.crossyoke.csv line 12: table Trunnions: The name 'CY/fixed_T2' is already in "
       "use"},
      // Values that no beam can have, each named by the file, its line and the setting or table.
      {"negative trunnion diameter",
       replaced(file_with("[Trunnions]\nT1,0,0\n"), "trunnion_dia,150", "trunnion_dia,-150"),
       "res: bad.crossyoke.csv line 2: setting trunnion_dia: radius of 'trunnion circle' should "
       "be 0 or larger, got -0.075"},
      {"negative trunnion mass",
       replaced(file_with("[Slots]\nS1,0,0\n"), "trunnion_mass,1.5", "trunnion_mass,-1.5"),
       "res: bad.crossyoke.csv line 3: setting trunnion_mass: mass [t] should be 0 or larger, got "
       "-1.5"},
      {"width with a thousands separator",
       replaced(file_with("[Slots]\nS1,0,0\n"), "trunnion_width,800", "trunnion_width,\"1,800\""),
       "res: bad.crossyoke.csv line 4: Invalid setting trunnion_width: '1,800': expecting a "
       "number"},
      {"position with a thousands separator", file_with("[Trunnions]\nT1,\"1,800\",0\n"),
       "res: bad.crossyoke.csv line 12: Invalid row in table Trunnions: ['T1', '1,800', 0]: "
       "expecting a name followed by 2 numbers: x is '1,800', not a number"},
      {"chafe guard mass not a number",
       replaced(file_with("[ChafeGuards]\nG1,0\n"), "gp_mass,0.5", "gp_mass,nan"),
       "res: bad.crossyoke.csv line 7: Invalid setting gp_mass: 'nan': expecting a number"},
      {"negative chafe guard mass",
       replaced(file_with("[ChafeGuards]\nG1,0\n"), "gp_mass,0.5", "gp_mass,-1"),
       "res: bad.crossyoke.csv line 7: setting gp_mass: mass [t] should be 0 or larger, got "
       "-1.0"},
      {"padeye axis of zero length", file_with(pad_row + "P1,0,0,0,60,0,0,0\n"),
       "res: bad.crossyoke.csv line 12: table Anchorpads: axis of 'CY/fixedLP_P1/P1' can not be a "
       "zero vector"},
      {"weight not a number", file_with("[Weights],name,mass,x,y,z\nsteel,nan,0,0,0\n"),
       "res: bad.crossyoke.csv line 12: table Weights, mass: expecting a number, got 'nan'; the "
       "table needs the cells name, mass, x, y, z"},
      {"lift point on a zero axis",
       file_with("[Slots]\nS1,0,0\n",
                 "trunnion_additional_anchorpad_name,pad\n"
                 "trunnion_additional_anchorpad_position,0,0,0.3\n"
                 "trunnion_additional_anchorpad_diameter,80\n"
                 "trunnion_additional_anchorpad_direction,0,0,0\n"),
       "res: bad.crossyoke.csv line 14: setting trunnion_additional_anchorpad_direction: axis of "
       "'lift point circle' can not be a zero vector"},
  };

  // The Slots table is appended after kFixed's tables, so the beam has fixed equipment and a slot
  // S1 for trunnion M.
  auto beam = loaded(kFixed + "[Slots],name,x,z\nS1,0,0\n");
  beam->add_trunnion("M", "S1");
  // user_frame exists only so the case with a chafe guard named user_frame meets a name already in
  // use.
  scene->new_frame("user_frame");
  const std::string before = state_of(*beam);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, and the load reads it afresh.
    write("bad.crossyoke.csv", c.text);
    EXPECT_VELM_ERROR(beam->set_path("res: bad.crossyoke.csv"), "ValueError", c.message);
    EXPECT_EQ(state_of(*beam), before);
  }
}

// A header that names the columns in another order is read by those names: the weight's mass and
// the padeye's position, diameter and axis from their columns.
TEST_F(CrossYokeTest, TablesAreReadByTheColumnsTheirHeaderNames) {
  // Columns are matched by header name. The Weights mass comes from the last column, and the
  // padeye's cells are reordered to name, x, y, z, diameter, ax, ay, az.
  auto beam =
      loaded(file_with("[Weights],name,x,y,z,mass\nsteel,0,0,0,4.0\n"
                       "[Anchorpads],name,diameter,ax,ay,az,x,y,z\nP1,60,1,0,0,0,250,100\n"));
  EXPECT_EQ(node_as<velm::RigidBody>("CY/steel")->mass(), 4.0);
  // The file has no Slots, Trunnions or ChafeGuards table, so those three read None, while
  // Anchorpads holds the row in canonical order.
  EXPECT_EQ(script_repr(*beam, "data_tables"),
            "{'Slots': None, 'Trunnions': None, 'Anchorpads': [['P1', 0, 250, 100, 60, 1, 0, 0]], "
            "'ChafeGuards': None}");
}

TEST_F(CrossYokeTest, FilesWithoutTrunnionsOrChafeGuardsNeedNoSetting) {
  // No trunnion or guard table means no trunnion or guard setting is required, and no [settings]
  // section either.
  auto bare =
      loaded("[Visuals],name,resource,x,y,z,rx,ry,rz,scale\nv,res: cube.obj,0,0,0,0,0,0,1\n");
  EXPECT_TRUE(bare->_fixed_trunnion_nodes.empty());
  EXPECT_EQ(names_of(bare->_created_nodes()), std::vector<std::string>{"CY/v"});
  EXPECT_EQ(script_repr(*bare, "data_tables"),
            "{'Slots': None, 'Trunnions': None, 'Anchorpads': None, 'ChafeGuards': None}");
  EXPECT_EQ(script_repr(*bare, "slots"), "[]");

  // A padeye table without a header, and without any settings, is still read: padeyes need no
  // setting.
  auto pads = loaded("[Anchorpads]\nP1,0,0,0,60,1,0,0\n", "CY2");
  EXPECT_EQ(names_of(pads->_created_nodes()),
            (std::vector<std::string>{"CY2/fixedLP_P1/P1_point", "CY2/fixedLP_P1/P1"}));
}

TEST_F(CrossYokeTest, ReloadRebuildsTheFixedEquipmentAndRemovesMovableTrunnions) {
  // The file has fixed equipment, two slots, a frame and a round bar. The same file is loaded
  // twice: once by loaded, once by the set_path below.
  const std::string text = kFixed +
                           "[Slots],name,x,z\nS1,0,0\nS2,1000,0\n"
                           "[Frames],name,x,y,z,rx,ry,rz\nhinge,0,0,1,0,0,0\n"
                           "[RoundBars],name,x,y,z,radius,ax,ay,az\nbar,0,0,1,0.1,0,1,0\n";
  auto beam = loaded(text);
  beam->add_trunnion("A", "S1");
  beam->add_trunnion("B", "S2");
  // What hangs on the fixed equipment goes with it.
  scene->new_point("anchor", {.position = {0, 0, 10}});
  scene->new_cable("sling", {.endA = "anchor", .endB = "CY/fixedLP_P1/P1_point", .EA = 1000});

  // Reloading rebuilds the fixed equipment and removes the movable trunnions A and B. The cable
  // goes because its end point is rebuilt.
  beam->set_path("res: test.crossyoke.csv");
  EXPECT_TRUE(beam->trunnions.empty());
  EXPECT_TRUE(beam->_trunnion_nodes.empty());
  EXPECT_FALSE(scene->node_exists("sling"));
  // The rebuilt fixed trunnion has six nodes and the padeye two, the same counts as a first load.
  EXPECT_EQ(beam->_fixed_trunnion_nodes.size(), 6u);
  EXPECT_EQ(beam->_fixed_anchorpad_nodes.size(), 2u);
  EXPECT_EQ(names_of(beam->_fixed_chafe_guard_nodes), std::vector<std::string>{"G1"});
  // The new guard carries its points under its row's name; the old one's are gone with it.
  EXPECT_TRUE(scene->node_exists("G1/point1"));
  EXPECT_FALSE(scene->node_exists("ChafeGuard/point1"));
  // The scene must hold exactly the beam, its created nodes, the user's anchor and the row guard's
  // own child nodes. Both lists are sorted, since only membership is compared.
  std::vector<std::string> expected = names_of(beam->_created_nodes());
  expected.insert(expected.begin(), "CY");
  for (const char* extra :
       {"anchor", "G1/point1", "G1/point2", "G1/G1_circle1", "G1/G1_circle2", "G1/visual"})
    expected.push_back(extra);
  std::vector<std::string> names = scene->node_names();
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  // After the reload, the frame and the round bar show in the tree, but the round bar's point does
  // not.
  EXPECT_TRUE(node("CY/hinge")->_always_show_in_tree());
  EXPECT_TRUE(node("CY/bar")->_always_show_in_tree());
  EXPECT_FALSE(node("CY/bar_point")->_always_show_in_tree());
  // With the movable trunnions gone, the model script has no add_trunnion line.
  EXPECT_EQ(beam->give_python_code().find("add_trunnion"), std::string::npos);
}

TEST_F(CrossYokeTest, ANewNodeMayTakeTheNameOfOneTheLoadRemoves) {
  // T1 at S2 owns the node CY/S2_frame until the reload below removes it.
  auto beam = loaded(kSlots);
  beam->add_trunnion("T1", "S2");
  // A chafe guard row named like a node of the movable trunnion that the load removes.
  write("test.crossyoke.csv", file_with("[ChafeGuards]\nCY/S2_frame,0\n"));
  beam->set_path("res: test.crossyoke.csv");
  // The load removes the movable trunnion's nodes before it builds the guard, so the guard can
  // take the freed name.
  EXPECT_EQ(node("CY/S2_frame")->class_name(), "ChafeGuard");
  EXPECT_TRUE(beam->trunnions.empty());
}

// --- identity

TEST_F(CrossYokeTest, ItemDescriptionCountsTheChafeGuardsFixedToTheBeam) {
  // The file holds settings only: the description has no guard count and the equipment-list mass
  // is 0.
  auto beam = loaded(file_with(""));
  EXPECT_EQ(beam->item_description(), "CrossYoke 1");
  EXPECT_EQ(beam->poslist_mass(), 0.0);
  beam->add_chafe_guard();
  // With one guard the description uses the singular, Chafe-Guard.
  EXPECT_EQ(beam->item_description(), "CrossYoke 1 including 1 Chafe-Guard");

  auto three = loaded(file_with("[ChafeGuards]\nA,0\nB,1000\nC,2000\n"), "CY3");
  EXPECT_EQ(three->item_description(), "CrossYoke 1 including 3 Chafe-Guards");
  // Three row guards at gp_mass 0.5 give 1.5.
  EXPECT_EQ(three->poslist_mass(), 1.5);

  auto fresh = make("CY4");
  // A beam that has loaded no file also weighs 0.
  EXPECT_EQ(fresh->poslist_mass(), 0.0);
}

TEST_F(CrossYokeTest, EquipmentListWeighsEveryRigidBodyFixedToTheBeam) {
  auto beam = make();
  // A user's bracket on the beam and a body on the bracket weigh; a free body on the beam and a
  // body elsewhere do not. Only chafe guards are counted in the description.
  auto bracket = scene->new_rigidbody("bracket", {.mass = 1.25, .parent = beam});
  scene->new_rigidbody("on bracket", {.mass = 0.125, .parent = bracket});
  scene->new_rigidbody("elsewhere", {.mass = 16.0});
  scene->run_code(
      "from velm_rigging import ChafeGuard\n"
      "ChafeGuard(s, 'loose', mass = 8, parent = 'CY').fixed = False\n"
      "ChafeGuard(s, 'held', mass = 0.5, parent = 'CY')\n"
      "s['CY'].poslist_remarks = 'spare'\n"
      "print(s['CY'].item_description, s['CY'].poslist_mass)");
  // The remarks appear in parentheses after the ID. The loose guard is counted neither in the mass
  // nor in the guard count.
  EXPECT_EQ(console_lines(),
            std::vector<std::string>{"CrossYoke 1 (spare) including 1 Chafe-Guard 1.875"});
}

TEST_F(CrossYokeTest, ExampleBeamWeighsWhatIsFixedToIt) {
  // Loads the example file from the project's resource directory, which the provider searches
  // after the temporary root.
  auto beam = make("beam");
  beam->set_path("res: example.crossyoke.csv");
  beam->add_trunnion("T1", "S2");
  // 8.0 t of steel, three trunnions of 1.2 t, two chafe guards of 0.5 t.
  EXPECT_NEAR(beam->poslist_mass(), 12.6, 1e-9);
  EXPECT_EQ(beam->item_description(), "CrossYoke 1 including 2 Chafe-Guards");
  // The example file sets nonfixed_trunnion_cog, so the movable trunnion at S2 gets a centre of
  // gravity of (0, 0, -0.1).
  EXPECT_EQ(node_as<velm::RigidBody>("beam/S2_frame")->cog(), Vector3(0, 0, -0.1));
  // The example file's two padeye rows are printed while it loads.
  EXPECT_EQ(console_lines(), (std::vector<std::string>{"['P1', 2500, 0, 600, 100, 0, 1, 0]",
                                                       "['P2', -2500, 0, 600, 100, 0, 1, 0]"}));
}

// --- model script

TEST_F(CrossYokeTest, ModelScriptLoadsTheFileThenAddsTheTrunnions) {
  auto beam = loaded(kSlots);
  // Trunnions are added as B then A; the script keeps that order rather than sorting them.
  beam->add_trunnion("B", "S1");
  beam->add_trunnion("A", "S2");
  beam->set_poslist_remarks(Value("it's"));
  // The script sets the path before the trunnions, which need its slots. Remarks holding an
  // apostrophe are written in double quotes.
  EXPECT_EQ(beam->give_python_code(),
            "cross_yoke = CrossYoke(s, name = \"CY\")\n"
            "cross_yoke.path = 'res: test.crossyoke.csv'\n"
            "cross_yoke.add_trunnion('B','S1')\n"
            "cross_yoke.add_trunnion('A','S2')\n"
            "cross_yoke.poslist_ID = '1'\n"
            "cross_yoke.poslist_remarks = \"it's\"");

  beam->set_poslist_remarks(Value(""));
  // An integer ID is written as the text '7', and empty remarks write no line at all.
  beam->set_poslist_ID(Value(7));
  EXPECT_EQ(beam->give_python_code(),
            "cross_yoke = CrossYoke(s, name = \"CY\")\n"
            "cross_yoke.path = 'res: test.crossyoke.csv'\n"
            "cross_yoke.add_trunnion('B','S1')\n"
            "cross_yoke.add_trunnion('A','S2')\n"
            "cross_yoke.poslist_ID = '7'");

  // A new beam writes no base line.
  EXPECT_EQ(make("N")->give_python_code(),
            "cross_yoke = CrossYoke(s, name = \"N\")\ncross_yoke.poslist_ID = '1'");
}

TEST_F(CrossYokeTest, SavedSceneRunsToTheSameScene) {
  // The file is written before the script runs, because b.path reads it immediately.
  write("test.crossyoke.csv", kFixed + "[Slots],name,x,z\nS1,1000,0\nS2,3000,500\n");
  scene->new_frame("crane_hook", {.position = {0, 0, 20}});
  // Quotes in a name and the remarks must not change the script.
  scene->run_code(
      "b = CrossYoke(s, name = 'Beam \"1\"')\n"
      "b.parent = 'crane_hook'\n"
      "b.position = (0, 0, -5)\n"
      "b.fixed = False\n"
      "b.path = 'res: test.crossyoke.csv'\n"
      "b.add_trunnion('B', 'S2')\n"
      "b.add_trunnion(\"A'\", 'S1')\n"
      "b.poslist_ID = '2(a)'\n"
      "b.poslist_remarks = 'it\\'s \"new\"'\n"
      "b.add_chafe_guard()");
  // The scene's script must reproduce the beam's parent, position, fixed flag, path, trunnions,
  // ID, remarks and directly added guard.
  const std::string saved = scene->give_python_code();

  auto again = std::make_shared<velm::Scene>();
  // The new scene shares the resource provider, so 'res: test.crossyoke.csv' resolves to the same
  // temporary file.
  again->set_resource_provider(scene->resource_provider());
  again->run_code(saved);
  // Running the saved script must give back the identical script.
  EXPECT_EQ(again->give_python_code(), saved);

  // The copy must keep the trunnion order, with the name A' keeping its apostrophe under double
  // quotes.
  auto copy = scene->copy();
  auto beam = std::dynamic_pointer_cast<CrossYoke>(copy->node("Beam \"1\""));
  ASSERT_TRUE(beam);
  EXPECT_EQ(script_repr(*beam, "trunnions"), "{'B': 'S2', \"A'\": 'S1'}");
  EXPECT_EQ(beam->poslist_ID(), "2(a)");
  EXPECT_EQ(beam->poslist_remarks(), "it's \"new\"");
  EXPECT_EQ(beam->parent()->name(), "crane_hook");
  // The description shows the ID "2(a)" as 2a and counts two guards: the file's G1 and the one
  // added by the script.
  EXPECT_EQ(beam->item_description(), "CrossYoke 2a (it's \"new\") including 2 Chafe-Guards");
}

}  // namespace
}  // namespace velm_rigging
