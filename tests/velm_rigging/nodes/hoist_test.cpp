// Tests for velm_rigging/nodes/hoist: hook models and the roles of their nodes, loading all or
// nothing, the parent and the crane tip, elevation, wire length, swivel, hook load, the remaining
// hook distance, the model script and the property documentation.
#include "velm_rigging/nodes/hoist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "tests/support/package_support.h"
#include "tests/velm_rigging/property_docs_check.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/contact.h"
#include "velm/scene/frame.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"

namespace velm_rigging {
namespace {

namespace fs = std::filesystem;
using velm::NodePtr;
using velm::Value;

constexpr const char* kExample = "res: hoist_example.hoist.velm";

std::vector<std::string> names_of(const std::vector<NodePtr>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n ? n->name() : "None");
  return out;
}

// A small hook model: a fixed crane tip at the origin, a free 1 t block 10 m below it on the given
// crane wires (tip to the block's top), the elevation point 1 m below the block's top; then
// `extra`.
std::string hook_model(const std::vector<std::string>& wires = {"Crane-wire"},
                       const std::string& extra = "", const std::string& elevation = "Elevation",
                       const std::string& tip = "Crane-tip") {
  std::string out = "s.new_frame('" + tip + "', fixed=True)\n" + "s.new_point('tip_end', parent='" +
                    tip + "')\n" +
                    "s.new_rigidbody('Block', mass=1.0, cog=(0.0, 0.0, -0.5), "
                    "position=(0.0, 0.0, -10.0), fixed=False)\n"
                    "s.new_point('block_end', parent='Block')\n"
                    "s.new_point('" +
                    elevation + "', parent='Block', position=(0.0, 0.0, -1.0))\n";
  // Every wire runs from tip_end at the origin to block_end at the Block's origin 10 m below, with
  // length 10.0, so with a single wire the model starts at its unstretched length.
  for (const auto& w : wires)
    out +=
        "s.new_cable('" + w + "', endA='tip_end', endB='block_end', length=10.0, EA=1000000.0)\n";
  return out + extra;
}

// Each test gets a fresh scene and a temporary resource folder of its own, searched before the
// project's resource folder.
class HoistTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    // The counter is static and shared by every test in the process; together with the process id
    // it gives each test its own folder, so repeated or concurrent runs do not read one another's
    // hook models.
    static std::atomic<int> count{0};
    root_ = fs::temp_directory_path() /
            ("velm_hoist_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
    fs::create_directories(root_);
    // The test's own hook models, then the project's resources (the example hook model).
    s->set_resource_provider(std::make_shared<velm::ResourceProvider>(
        std::vector<fs::path>{root_, fs::path(VELM_DEFAULT_RESOURCE_DIR)}));
  }
  void TearDown() override {
    // An error code is passed so that a failed removal of the temporary folder does not throw from
    // TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
    PackageTest::TearDown();
  }

  // Writes a hook model into the test's resource folder; returns its resource name.
  std::string write(const std::string& file, const std::string& text) {
    // Binary mode writes the text byte for byte, so line numbers in error messages match the lines
    // built here. Writing the same file name again replaces the earlier model, which the reload
    // loops rely on.
    std::ofstream(root_ / file, std::ios::binary) << text;
    return "res: " + file;
  }

  // Both run against the fixture's scene, which scripts and expressions see as `s`.
  void run(const std::string& code) { velm::run_script(code, Value(s)); }
  Value eval(const std::string& expression) { return velm::eval_expression(expression, Value(s)); }
  std::shared_ptr<Hoist> hoist(const std::string& name = "H") {
    // Yields null when the node is missing or is not a Hoist.
    return std::dynamic_pointer_cast<Hoist>(s->node(name));
  }
  template <class T>
  std::shared_ptr<T> node(const std::string& name) {
    return std::dynamic_pointer_cast<T>(s->node(name));
  }

  // Made at construction, before SetUp sets its resource provider; a scene made inside a test sees
  // the test folder only if it is given this scene's provider.
  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
  // The test's own resource folder, the first the scene looks in.
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// --- roles

TEST_F(HoistTest, RolesComeFromTheLastNamePartInAnyCase) {
  // Distractors next to the hook_model roles: 'Elevation 2' and 'Crane-tip2' are not taken as
  // roles, two more wire names begin with 'crane-wire' in other cases, two swivel frames are
  // present, and three circles differ only in name.
  const std::string extra =
      "s.new_frame('Elevation 2')\n"
      "s.new_frame('Crane-tip2')\n"
      "s.new_cable('x/crane-wire-2', endA='tip_end', endB='block_end', length=10.0, EA=1.0)\n"
      "s.new_cable('CRANE-WIRE_B', endA='tip_end', endB='block_end', length=10.0, EA=1.0)\n"
      "s.new_frame('Swivel', parent='Block')\n"
      "s.new_frame('a/SWIVEL', parent='Block')\n"
      "s.new_point('c', parent='Block')\n"
      "s.new_circle('c/_sheave', parent='c')\n"
      "s.new_circle('c/sheave', parent='c')\n"
      "s.new_circle('c/Remain2', parent='c')\n"
      "s.new_point('x/remain1', parent='Block')\n";
  auto h = Hoist::create(*s, "H");
  h->load_hook(write("roles.hoist.velm", hook_model({"Crane-wire"}, extra)));

  // The elevation and tip come from the hook_model nodes, not from the 'Elevation 2' and
  // 'Crane-tip2' frames.
  EXPECT_EQ(h->_elevation_node()->name(), "H/Elevation");
  EXPECT_EQ(h->_crane_tip_node()->name(), "H/Crane-tip");
  // Wires are listed in the order the script made them, whatever their case or prefix.
  EXPECT_EQ(names_of(h->_crane_wire_nodes()),
            (std::vector<std::string>{"H/Crane-wire", "H/x/crane-wire-2", "H/CRANE-WIRE_B"}));
  // With two swivel frames present, the one made later is the one taken.
  EXPECT_EQ(h->_swivel_node()->name(), "H/a/SWIVEL");
  EXPECT_EQ(h->_remain1()->name(), "H/x/remain1");
  EXPECT_EQ(h->_remain2()->name(), "H/c/Remain2");
  // A sheave whose last name part starts with an underscore is not always shown in the tree; the
  // plain sheave and the Remain2 marker are.
  EXPECT_FALSE(s->node("H/c/_sheave")->_always_show_in_tree());
  EXPECT_TRUE(s->node("H/c/sheave")->_always_show_in_tree());
  EXPECT_TRUE(s->node("H/c/Remain2")->_always_show_in_tree());
  EXPECT_EQ(h->_suppressed_node_editors(), std::vector<std::string>{"HasSubScene"});

  // The elevation node under any prefix and in any case.
  for (const std::string name : {"ELEVATION", "p/elevation", "a/b/eLeVaTiOn"}) {
    SCOPED_TRACE(name);
    // Each pass rewrites the same file and reloads it into the same hoist, so this also checks
    // that a reload replaces the elevation node found before.
    h->load_hook(write("elevation.hoist.velm", hook_model({"Crane-wire"}, "", name)));
    EXPECT_EQ(h->_elevation_node()->name(), "H/" + name);
  }
}

TEST_F(HoistTest, NewHoistListsTheProjectsHookModels) {
  auto plain = std::make_shared<velm::Scene>();
  auto h = Hoist::create(*plain, "H");
  // Even a scene that was never given a resource provider lists the project's example hook model.
  EXPECT_EQ(h->hooks, std::vector<std::string>{kExample});
  EXPECT_FALSE(h->initialized());
  EXPECT_EQ(h->path(), std::nullopt);
  EXPECT_EQ(h->_crane_tip_node(), nullptr);
  EXPECT_TRUE(h->_crane_wire_nodes().empty());
}

TEST_F(HoistTest, FirstAvailableHookModel) {
  auto empty = std::make_shared<velm::Scene>();
  // An empty folder list leaves no resource at all, so the first-available load has nothing to
  // pick.
  empty->set_resource_provider(std::make_shared<velm::ResourceProvider>(std::vector<fs::path>{}));
  auto none = Hoist::create(*empty, "H");
  EXPECT_VELM_ERROR(none->load_first_available_hook(), "IndexError",
                    "No hook model available: no resource ends with 'hoist.velm'");
  EXPECT_FALSE(none->initialized());

  write("a.hoist.velm", hook_model());
  auto h = Hoist::create(*s, "H");
  // The test folder is searched before the project folder, so its model is listed first and is the
  // one picked.
  EXPECT_EQ(h->hooks, (std::vector<std::string>{"res: a.hoist.velm", kExample}));
  s->new_frame("F", {.position = {0, 0, 5}});
  // Given as a keyword argument through the script; the tip then hangs from F rather than from no
  // parent.
  run("s['H'].load_first_available_hook(target='F')");
  EXPECT_EQ(h->path(), "res: a.hoist.velm");
  EXPECT_EQ(h->_crane_tip_node()->parent(), s->node("F"));
}

// --- loading all or nothing

TEST_F(HoistTest, LoadErrorsInOrderChangeNothing) {
  // Three broken models, each missing a different role: 'neither' has no elevation node
  // ('Crane-tip2' is not a tip), 'tip_only' has an elevation but no tip ('Crane-wire-frame' does
  // not help), and 'no_wire' has both but no wire. The cases below follow the order in which the
  // checks run.
  const std::string tip_only =
      write("tip_only.hoist.velm", "s.new_frame('Elevation')\ns.new_frame('Crane-wire-frame')\n");
  const std::string neither = write("neither.hoist.velm", "s.new_frame('Crane-tip2')\n");
  const std::string no_wire =
      write("no_wire.hoist.velm", "s.new_frame('ELEVATION')\ns.new_frame('a/crane-tip')\n");
  const std::string good = write("good.hoist.velm", hook_model());
  s->new_frame("F", {.position = {0, 0, 20}});

  auto loaded = Hoist::create(*s, "H");
  // The loaded hoist's state is captured after a targeted load and a wire-length change, so any
  // partial load would show as a difference.
  loaded->load_hook(good, "F");
  loaded->set_wire_length(12.5);
  const auto nodes = loaded->imported_nodes();
  auto fresh = Hoist::create(*s, "New");
  const auto names = s->node_names();

  struct Case {
    std::string name, resource, target, kind, message;
  };
  // The wire message lists the last name parts of the nodes the model made, for example
  // 'crane-tip' for 'a/crane-tip'.
  const Case cases[] = {
      {"neither role", neither, "", "ValueError", "elevation node not found"},
      {"no crane tip", tip_only, "", "ValueError", "Crane tip node not found"},
      {"no crane wire", no_wire, "", "ValueError",
       "Crane wire node not found, expecting at least one node with a name starting with "
       "'Crane-wire', got: ['ELEVATION', 'crane-tip']"},
      {"missing file", "res: missing.hoist.velm", "", "FileNotFoundError",
       "Resource 'res: missing.hoist.velm' not found\n\nhint: looked for 'missing.hoist.velm' in " +
           velm::repr_str(root().string()) + ", " + velm::repr_str(VELM_DEFAULT_RESOURCE_DIR) +
           " (only a model read from a file has a folder of its own to look in)"},
      {"unknown target", good, "nope", "ValueError", "No node with name 'nope'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs on both a loaded and a never-loaded hoist: a failed load must neither disturb
    // an existing model nor leave a new hoist half set up.
    for (const auto& h : {loaded, fresh}) {
      // An empty target string stands for calling load_hook without a target.
      const velm::NodeRef target = c.target.empty() ? velm::NodeRef() : velm::NodeRef(c.target);
      EXPECT_VELM_ERROR(h->load_hook(c.resource, target), c.kind, c.message);
    }
    // After every failure, both the scene's node names and the loaded hoist's path, wire length
    // and tip parent are exactly as before.
    EXPECT_EQ(s->node_names(), names);
    EXPECT_EQ(loaded->imported_nodes(), nodes);
    EXPECT_EQ(loaded->path(), good);
    EXPECT_EQ(loaded->wire_length(), 12.5);
    EXPECT_EQ(loaded->_crane_tip_node()->parent(), s->node("F"));
    EXPECT_FALSE(fresh->initialized());
    EXPECT_EQ(fresh->_elevation_node(), nullptr);
  }
}

TEST_F(HoistTest, AHookModelThatLoadsItselfIsRefusedNamingTheChainOfFiles) {
  // Each file is a hook model whose last line loads the next one into a hoist of its own.
  const auto loading = [&](const std::string& file, const std::string& next) {
    return write(file, hook_model() + "h = Hoist(s, 'Inner')\nh.load_hook('res: " + next + "')\n");
  };
  const int line = 8;  // of the load in each file
  const auto at = [&](const std::string& file) {
    return " (line " + std::to_string(line) + " of 'res: " + file + "')";
  };
  const std::string self = loading("self.hoist.velm", "self.hoist.velm");
  const std::string a = loading("a.hoist.velm", "b.hoist.velm");
  // b is only there to be loaded by a, so its resource name is not kept.
  loading("b.hoist.velm", "a.hoist.velm");
  // c loads a and so enters the a/b cycle without being repeated itself.
  const std::string c = loading("c.hoist.velm", "a.hoist.velm");
  // Seventeen files deep, none of them twice.
  for (int i = 1; i < 17; ++i)
    loading("d" + std::to_string(i) + ".hoist.velm", "d" + std::to_string(i + 1) + ".hoist.velm");
  // d17 ends the chain as a plain model with no nested load, so d1 to d17 is seventeen files.
  write("d17.hoist.velm", hook_model());
  // Trace: at i=2 this gives "'res: d1…' loads 'res: d2…'", and each later step appends ", which
  // loads 'res: dN…'" up to d17.
  std::string deep = "'res: d1.hoist.velm'";
  std::string deep_lines;
  for (int i = 2; i <= 17; ++i) {
    deep += (i == 2 ? " loads " : ", which loads ") +
            velm::repr_str("res: d" + std::to_string(i) + ".hoist.velm");
    // Prepending puts the innermost location, that of d16, first and d1's last, matching the order
    // in which the failure unwinds through the loads.
    deep_lines = at("d" + std::to_string(i - 1) + ".hoist.velm") + deep_lines;
  }

  const auto h = Hoist::create(*s, "H");
  const auto names = s->node_names();
  const struct {
    std::string resource, message;
  } rows[] = {
      {self,
       "'res: self.hoist.velm' loads 'res: self.hoist.velm': a model file can not load itself" +
           at("self.hoist.velm")},
      {a,
       "'res: a.hoist.velm' loads 'res: b.hoist.velm', which loads 'res: a.hoist.velm': a model "
       "file can not load itself" +
           at("b.hoist.velm") + at("a.hoist.velm")},
      // Named from the file that comes again.
      {c,
       "'res: a.hoist.velm' loads 'res: b.hoist.velm', which loads 'res: a.hoist.velm': a model "
       "file can not load itself" +
           at("b.hoist.velm") + at("a.hoist.velm") + at("c.hoist.velm")},
      {"res: d1.hoist.velm",
       deep + ": model files can load one another at most 16 deep" + deep_lines},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.resource);
    // Each refusal happens before anything is added to the scene and leaves the hoist unloaded.
    EXPECT_VELM_ERROR(h->load_hook(row.resource), "ValueError", row.message);
    EXPECT_EQ(s->node_names(), names);
    EXPECT_FALSE(h->initialized());
  }
  // Sixteen deep gets past that check, to the hoist's own, which refuses a hoist inside a hook
  // model.
  const velm::Error e = velm::testing::expect_error([&] { h->load_hook("res: d2.hoist.velm"); });
  EXPECT_TRUE(e.message().starts_with("Crane tip node 'Inner/Inner/Crane-tip' is managed by "))
      << e.message();
}

TEST_F(HoistTest, AFailureInAHookModelNamesTheFileAndItsLineThenTheLoadsLine) {
  write("bad.hoist.velm", hook_model() + "s['Block'].mass = -1\n");
  const velm::Error e = velm::testing::expect_error(
      [&] { run("s.new_frame('T')\nh = Hoist(s, 'H')\nh.load_hook('res: bad.hoist.velm')\n"); });
  EXPECT_EQ(e.kind(), "ValueError");
  // The message names the line inside the model file, while the error's own line (3) is the
  // load_hook call in the running script.
  EXPECT_EQ(e.message(),
            "mass of 'Block' should be 0 or larger, got -1.0 (line 7 of 'res: bad.hoist.velm')");
  EXPECT_EQ(e.line, 3);
}

TEST_F(HoistTest, TipThatCanNotHangFromTheTargetIsRefusedBeforeTheLoad) {
  const std::string good = write("good.hoist.velm", hook_model());
  const std::string circle_tip = write(
      "circle_tip.hoist.velm",
      hook_model({"Crane-wire"}, "s.new_point('q')\ns.new_circle('x/Crane-tip', parent='q')\n"));
  s->new_point("P");
  auto h = Hoist::create(*s, "H");
  h->load_hook(good);
  const auto nodes = h->imported_nodes();

  // A tip frame may hang only from a Frame or from nothing, so the Point P is refused as a target.
  EXPECT_VELM_ERROR(h->load_hook(good, "P"), "ValueError",
                    "The parent of Frame 'H/Crane-tip' should be a Frame or None, got <Point 'P'>");
  // The tip role may be a Frame or a Point, so a circle named as a tip is refused.
  EXPECT_VELM_ERROR(h->load_hook(circle_tip), "ValueError",
                    "Crane tip node 'H/x/Crane-tip' should be a Frame or a Point, got Circle");
  // A target that goes with the model being replaced would leave the tip nowhere.
  EXPECT_VELM_ERROR(h->load_hook(good, "H/Block"), "ValueError",
                    "<RigidBody 'H/Block'> lies on the hook model of 'H' that load_hook replaces");
  // None of the three refusals touches the first load: the tip still has no parent, because that
  // load gave no target and the hoist has no parent.
  EXPECT_EQ(h->imported_nodes(), nodes);
  EXPECT_EQ(h->_crane_tip_node()->parent(), nullptr);
}

TEST_F(HoistTest, PathIsReadOnlyAndUnloadedHoistRefusesItsWorkingProperties) {
  auto h = Hoist::create(*s, "H");
  EXPECT_VELM_ERROR(run("s['H'].path = None"), "ValueError",
                    "Do not set path, use load_hook() instead");
  EXPECT_VELM_ERROR(h->wire_length(), "ValueError", "Hoist not initialized");
  EXPECT_VELM_ERROR(h->elevation(), "ValueError", "Hoist not initialized");
  EXPECT_VELM_ERROR(run("s['H'].assert_initialized()"), "ValueError", "Hoist not initialized");
  // While the hoist is not loaded, these setters raise IndexError with this text, while the
  // getters above raise the not-initialized ValueError.
  EXPECT_VELM_ERROR(h->set_wire_length(3), "IndexError", "list index out of range");
  EXPECT_VELM_ERROR(h->set_elevation(3), "IndexError", "list index out of range");
  EXPECT_VELM_ERROR(h->set_elevation_quick(3), "IndexError", "list index out of range");

  h->load_hook(kExample);
  // Assigning path is refused even with the same value after a load; only load_hook sets it.
  EXPECT_VELM_ERROR(run("s['H'].path = 'res: hoist_example.hoist.velm'"), "ValueError",
                    "Do not set path, use load_hook() instead");
  EXPECT_EQ(eval("s['H'].path").as_str(), kExample);
  EXPECT_TRUE(eval("s['H'].initialized").as_bool());
}

// --- parent and crane tip

TEST_F(HoistTest, ParentIsStoredBeforeALoadAndMovesTheTipAfterwards) {
  auto a = s->new_frame("A", {.position = {0, 0, 10}});
  auto b = s->new_frame("B", {.position = {5, 0, 10}});
  auto h = Hoist::create(*s, "H");
  // With no parent and no model, the hoist depends on nothing.
  EXPECT_TRUE(h->depends_on().empty());

  run("s['H'].parent = 'A'");
  EXPECT_EQ(h->parent(), a);
  // Setting the parent before any load stores it and makes it a dependency of the hoist.
  EXPECT_EQ(h->depends_on(), std::vector<NodePtr>{a});
  h->load_hook(kExample);  // no target: the tip hangs from the parent
  EXPECT_EQ(h->_crane_tip_node()->parent(), a);

  // A target given to load_hook places the tip but changes neither the stored parent nor the
  // dependencies.
  h->load_hook(kExample, "B");  // another target: parent and depends_on stay
  EXPECT_EQ(h->_crane_tip_node()->parent(), b);
  EXPECT_EQ(h->parent(), a);
  EXPECT_EQ(h->depends_on(), std::vector<NodePtr>{a});

  // While loaded, writing parent also moves the tip; the assignment takes a node object as well as
  // a name.
  run("s['H'].change_parent_to('B')\ns['H'].parent = s['A']");  // written while loaded: the tip
                                                                // moves
  EXPECT_EQ(h->_crane_tip_node()->parent(), a);
  EXPECT_EQ(h->parent(), a);

  EXPECT_VELM_ERROR(run("s['H'].parent = 'nope'"), "ValueError", "No node with name 'nope'");
  // A node inside the hoist's own model can not be its parent.
  EXPECT_VELM_ERROR(run("s['H'].parent = 'H/Swivel'"), "ValueError",
                    "<Frame 'H/Swivel'> lies on the hook model of 'H' itself");
  s->new_point("P");
  EXPECT_VELM_ERROR(run("s['H'].parent = 'P'"), "ValueError",
                    "The parent of Frame 'H/Crane-tip' should be a Frame or None, got <Point 'P'>");
  // The failed assignments leave both the stored parent and the tip's parent as they were.
  EXPECT_EQ(h->parent(), a);
  EXPECT_EQ(h->_crane_tip_node()->parent(), a);

  // None clears the stored parent and detaches the tip.
  run("s['H'].parent = None");
  EXPECT_EQ(h->parent(), nullptr);
  EXPECT_EQ(h->_crane_tip_node()->parent(), nullptr);
}

TEST_F(HoistTest, DissolveLeavesTheModelNodesUnmanagedWhereTheyAre) {
  auto f = s->new_frame("F", {.position = {0, 0, 30}});
  auto h = Hoist::create(*s, "H");
  h->load_hook(kExample, "F");
  const auto nodes = h->imported_nodes();
  run("s['H'].dissolve()");
  EXPECT_FALSE(h->is_alive());
  EXPECT_FALSE(s->node_exists("H"));
  // Each imported node stays in the scene under the same name, with no manager.
  for (const auto& n : nodes) {
    SCOPED_TRACE(n->name());
    EXPECT_EQ(s->node(n->name()), n);
    EXPECT_EQ(n->manager(), nullptr);
  }
  // The crane tip is the first node in the imported list.
  EXPECT_EQ(names_of(nodes).front(), "H/Crane-tip");
  // Dissolving keeps the tip where the load put it, on F, and the wire at its model length.
  EXPECT_EQ(s->node("H/Crane-tip")->parent(), f);
  EXPECT_EQ(node<velm::Cable>("H/Crane-wire")->length(), 10.0);
}

// --- swivel

TEST_F(HoistTest, Swivel) {
  auto h = Hoist::create(*s, "H");
  h->load_hook(write("plain.hoist.velm", hook_model()));
  // Without a swivel, swivel_fixed reads True and swivel reads the integer -404.
  EXPECT_FALSE(h->has_swivel());
  EXPECT_TRUE(h->swivel_fixed());
  EXPECT_EQ(velm::repr(eval("s['H'].swivel")), "-404");
  EXPECT_VELM_ERROR(run("s['H'].swivel = 10"), "AssertionError",
                    "No swivel present in current hook model");
  EXPECT_VELM_ERROR(run("s['H'].swivel_fixed = False"), "AssertionError",
                    "No swivel present in current hook model, can not set swivel_fixed to False");
  // Setting True is accepted even without a swivel, since it asks for nothing to change.
  run("s['H'].swivel_fixed = True");  // what the hook has already

  h->load_hook(kExample);
  EXPECT_TRUE(h->has_swivel());
  // The swivel is unfixed first, then its angle is written.
  run("s['H'].swivel_fixed = False\ns['H'].swivel = 30");
  auto swivel = node<velm::Frame>("H/Swivel");
  // The swivel frame's sixth degree of freedom is freed and its rz takes the 30 degree angle.
  EXPECT_FALSE(swivel->fixed_dof(5));
  EXPECT_EQ(swivel->rz(), 30.0);
  EXPECT_FALSE(h->swivel_fixed());
  EXPECT_EQ(velm::repr(eval("s['H'].swivel")), "30.0");
}

// --- hook load and remaining distance

TEST_F(HoistTest, HookLoadSumsTheForcesOnProngPointsOnly) {
  // The Block is fixed, so the solve does not move it. Only Points whose names contain 'prong' in
  // any case, prong_a and Prong_b, are hook-load points; the 'prong' frame, the 'prong line'
  // cable, pin, p1 and p2 are not.
  const std::string fixed_model =
      "s.new_frame('Crane-tip', fixed=True)\n"
      "s.new_point('tip_end', parent='Crane-tip')\n"
      "s.new_frame('Block', position=(0.0, 0.0, -10.0), fixed=True)\n"
      "s.new_point('block_end', parent='Block')\n"
      "s.new_point('Elevation', parent='Block')\n"
      "s.new_cable('Crane-wire', endA='tip_end', endB='block_end', length=10.0, EA=1000000.0)\n"
      "s.new_point('prong_a', parent='Block', position=(1.0, 0.0, -1.0))\n"
      "s.new_point('Prong_b', parent='Block', position=(-1.0, 0.0, -1.0))\n"
      "s.new_point('pin', parent='Block')\n"
      "s.new_frame('prong', parent='Block')\n"
      "s.new_point('p1', parent='Block')\n"
      "s.new_point('p2', parent='Block', position=(0.0, 1.0, 0.0))\n"
      "s.new_cable('prong line', endA='p1', endB='p2', length=0.5, EA=1000.0)\n";
  const std::string resource = write("fixed.hoist.velm", fixed_model);
  // The hoist's own name does not make every point of its model a hook-load point, neither the
  // name it was made with nor one it was given after the load.
  struct Row {
    std::string made_as, name;
  };
  // Hoist names that contain 'Prong', given when the hoist is made or by a rename after the load,
  // still add no points.
  for (const Row& row : {Row{"H", "H"}, Row{"Prong hoist", "Prong hoist"}, Row{"Horn", "Horn"},
                         Row{"H2", "Prong hoist 2"}}) {
    const std::string& name = row.name;
    SCOPED_TRACE(name);
    auto h = Hoist::create(*s, row.made_as);
    h->load_hook(resource);
    h->set_name(name);
    const auto points = h->hookload_points();
    EXPECT_EQ(names_of({points.begin(), points.end()}),
              (std::vector<std::string>{name + "/prong_a", name + "/Prong_b"}));
    // The two prong forces sum to (0, 0, 10), a norm of 10 kN; the 100 kN force on the pin is left
    // out.
    s->new_force(name + " Fa", {.parent = name + "/prong_a", .force = {10, 0, 5}});
    s->new_force(name + " Fb", {.parent = name + "/Prong_b", .force = {-10, 0, 5}});
    s->new_force(name + " Fpin", {.parent = name + "/pin", .force = {0, 0, -100}});
    ASSERT_TRUE(s->solve_statics());
    EXPECT_EQ(h->hookload_kN(), 10.0);
    // 10 kN divided by 9.81 gives 1.019367991845056 t.
    EXPECT_EQ(h->hookload_t(), 1.019367991845056);
  }

  auto plain = Hoist::create(*s, "Plain");
  plain->load_hook(write("plain.hoist.velm", hook_model()));
  // A model with no prong points reports zero load in both units.
  EXPECT_TRUE(plain->hookload_points().empty());
  EXPECT_EQ(plain->hookload_kN(), 0.0);
  EXPECT_EQ(plain->hookload_t(), 0.0);
}

TEST_F(HoistTest, RenamedHoistWeighsNothingOnProngsThatCarryNothing) {
  // The example hook with a cable pulling its block aside: its prongs carry nothing, whatever
  // the hoist is called and however it came by its name.
  const auto hoist_in = [](const std::shared_ptr<velm::Scene>& scene, const std::string& name) {
    // Cable C pulls the block's wire_end toward G, a point off to the side and below, so the
    // block's prongs carry no force.
    velm::run_script(
        "s.new_point('G', position=(5.0, 0.0, -20.0))\n"
        "s.new_cable('C', endA=" +
            velm::repr_str(name + "/Block2p/wire_end") + ", endB='G', length=5.0, EA=1000.0)\n",
        Value(scene));
    EXPECT_TRUE(scene->solve_statics());
    return std::dynamic_pointer_cast<Hoist>(scene->node(name));
  };
  const auto made = [&](const std::string& made_as) {
    auto scene = std::make_shared<velm::Scene>();
    // Shares the fixture's provider so the project's example model is found.
    scene->set_resource_provider(s->resource_provider());
    velm::run_script(
        "s.new_frame('T', position=(0.0, 0.0, 20.0), fixed=True)\n"
        "h = Hoist(s, " +
            velm::repr_str(made_as) +
            ")\n"
            "h.load_hook('res: hoist_example.hoist.velm', target='T')\n"
            "h.name = 'Prong hoist'\n",
        Value(scene));
    return scene;
  };
  const auto renamed = made("H");
  // Copied before hoist_in adds G and C, so the copy gets its own cable and solve.
  const auto saved_and_run = renamed->copy();
  for (const auto& [how, scene] : {std::pair{"renamed", renamed},
                                   {"made so", made("Prong hoist")},
                                   {"run again", saved_and_run}}) {
    SCOPED_TRACE(how);
    // In each scene, the pull is added, the statics are solved, and the renamed hoist is looked up
    // by its current name.
    const auto h = hoist_in(scene, "Prong hoist");
    const auto points = h->hookload_points();
    EXPECT_EQ(
        names_of({points.begin(), points.end()}),
        (std::vector<std::string>{"Prong hoist/Block2p/prong1", "Prong hoist/Block2p/prong3"}));
    EXPECT_EQ(h->hookload_t(), 0.0);
  }
}

// Both markers hang from the crane tip. The distance is their separation, and the height is the
// first marker's z minus the second's.
TEST_F(HoistTest, RemainingDistanceBetweenTheMarkers) {
  struct Case {
    double z1, x2, z2, distance, height;
  };
  // 4 m apart vertically; then the first marker below the second, and 3 m to the side.
  for (const Case c : {Case{-2, 0, -6, 4.0, 4.0}, Case{-6, 3, -2, 5.0, -4.0}}) {
    SCOPED_TRACE(c.height);
    const std::string markers = "s.new_point('Remain1', parent='Crane-tip', position=(0.0, 0.0, " +
                                velm::repr_real(c.z1) +
                                "))\ns.new_point('Remain2', parent='Crane-tip', position=(" +
                                velm::repr_real(c.x2) + ", 0.0, " + velm::repr_real(c.z2) + "))\n";
    // Earlier hoists stay in the scene, so each pass asks for a fresh name.
    auto h = Hoist::create(*s, s->available_name_like("H"));
    h->load_hook(write("markers.hoist.velm", hook_model({"Crane-wire"}, markers)));
    EXPECT_EQ(h->remaining_distance(), c.distance);
    EXPECT_EQ(h->remaining_height(), c.height);
  }

  auto h = Hoist::create(*s, "No markers");
  h->load_hook(write("plain.hoist.velm", hook_model()));
  // Without markers, the distance is -1 and one warning is given.
  EXPECT_EQ(h->remaining_distance(), -1.0);
  EXPECT_EQ(take_warnings().size(), 1u);
  EXPECT_TRUE(eval("s['No markers'].remaining_height").is_none());
  // Reading remaining_height through the script gives None and two identical warnings.
  EXPECT_EQ(take_warnings(), (std::vector<std::string>{"Remaining height not available",
                                                       "Remaining height not available"}));
}

// --- wire length and elevation

TEST_F(HoistTest, WireLengthAndQuickElevationSetEveryWire) {
  auto h = Hoist::create(*s, "H");
  h->load_hook(write("two.hoist.velm", hook_model({"Crane-wire", "Crane-wire 2"})));
  auto first = node<velm::Cable>("H/Crane-wire");
  auto second = node<velm::Cable>("H/Crane-wire 2");
  // A single assignment sets every crane wire to the same length.
  run("s['H'].wire_length = 9.9");
  EXPECT_EQ(first->length(), 9.9);
  EXPECT_EQ(second->length(), 9.9);
  EXPECT_EQ(h->wire_length(), 9.9);

  // Out of equilibrium (the wires are 0.1 m too short for where the block is): the quick step
  // takes up the stretch as well. The wire stretches 1 m per metre of hook travel.
  const double z = h->elevation();
  // Trace: the block's top is 10 m below the tip, and a 2 m rise gives 10 - 2 = 8.0, not 9.9 - 2 =
  // 7.9, so the new length follows the geometry.
  h->set_elevation_quick(z + 2);
  EXPECT_NEAR(first->length(), 8.0, 1e-9);
  EXPECT_EQ(second->length(), first->length());
  EXPECT_EQ(node<velm::Frame>("H/Block")->z(), -10.0);  // nothing moves before a solve

  // In equilibrium the same rise shortens the wire by 2 m.
  ASSERT_TRUE(s->solve_statics());
  const double solved_length = first->length();
  // Once the statics are solved, the same 2 m rise shortens the solved length by exactly 2 m.
  h->set_elevation_quick(h->elevation() + 2);
  EXPECT_NEAR(first->length(), solved_length - 2, 1e-9);
  EXPECT_EQ(second->length(), first->length());
}

TEST_F(HoistTest, QuickElevationPutsTheHookBackWhenTheTrialFails) {
  auto h = Hoist::create(*s, "H");
  h->load_hook(write("plain.hoist.velm", hook_model()));
  auto block = node<velm::Frame>("H/Block");
  {
    // The claim lets the test move a managed node directly, within this block only.
    velm::ClaimManagement claim(*s, h);
    // So far down that the trial lowering leaves the space the cable geometry accepts.
    block->set_z(-999999999.995);
  }
  // The trial fails on the cable's limit of 1e9 m from the origin along an axis.
  EXPECT_VELM_ERROR(h->set_elevation_quick(0), "ValueError",
                    "Cable geometry of 'H/Crane-wire': connection 1 ('H/block_end') lies too far "
                    "away, more than 1000000000.0 m from the origin along an axis: place it, or "
                    "the body it is on, nearer the origin");
  // After the failure, the block's position and the wire length are exactly what they were.
  EXPECT_EQ(block->z(), -999999999.995);
  EXPECT_EQ(h->wire_length(), 10.0);
}

TEST_F(HoistTest, ElevationSeeksTheHookOrPutsEverythingBack) {
  s->new_frame("Tip", {.position = {0, 0, 20}});
  auto h = Hoist::create(*s, "H");
  h->load_hook(kExample, "Tip");
  ASSERT_TRUE(s->solve_statics());
  auto block = node<velm::RigidBody>("H/Block2p");
  auto wire = node<velm::Cable>("H/Crane-wire");

  // A 1 m rise of the solved example hook leaves its wire at about 9 m and the scene in
  // equilibrium.
  const double target = h->elevation() + 1;
  run("s['H'].elevation = " + velm::repr_real(target));
  EXPECT_NEAR(h->elevation(), target, 1e-6);
  EXPECT_NEAR(wire->length(), 9.0, 1e-3);
  EXPECT_TRUE(s->verify_equilibrium());

  // State captured so the failed seek below can be checked against it exactly.
  const double length = wire->length();
  const velm::Vector3 position = block->position();
  const velm::Vector3 rotation = block->rotation();
  const double tension = wire->tension();
  // 25 m is above the tip at 20 m, so the seek fails.
  EXPECT_VELM_ERROR(run("s['H'].elevation = 25"), "ValueError",
                    "The hook of 'H' could not reach elevation 25.000 m");
  // Exact equality, tension included, shows the failed seek put everything back.
  EXPECT_EQ(wire->length(), length);
  EXPECT_EQ(block->position(), position);
  EXPECT_EQ(block->rotation(), rotation);
  EXPECT_EQ(wire->tension(), tension);
}

TEST_F(HoistTest, ElevationSeeksEveryWireOfAModelWithQuotedNames) {
  // The hoist name has a single quote and the second wire name has double quotes; the seek still
  // lowers the hook and sets that wire to wire_length.
  auto h = Hoist::create(*s, "it's");
  h->load_hook(write("two.hoist.velm", hook_model({"Crane-wire", "Crane-wire \"2\""})));
  ASSERT_TRUE(s->solve_statics());
  const double target = h->elevation() - 0.5;
  h->set_elevation(target);
  EXPECT_NEAR(h->elevation(), target, 1e-6);
  EXPECT_EQ(node<velm::Cable>("it's/Crane-wire \"2\"")->length(), h->wire_length());
}

// --- model script

TEST_F(HoistTest, ScriptWritesTheParentTheLoadTheWiresAndTheSwivel) {
  run("s.new_frame('tip_frame', position=(0.0, 0.0, 50.0))\n"
      "h = Hoist(s, 'main')\n"
      "h.parent = 'tip_frame'\n"
      "h.load_hook('res: hoist_example.hoist.velm', target='tip_frame')\n"
      "h.wire_length = 12\n");
  // The expected script holds the parent, the load with its target, the wire length to three
  // decimals, swivel_fixed before swivel, and then the pose of the model's placed frame.
  EXPECT_EQ(hoist("main")->give_python_code(),
            "this_hoist = Hoist(s, 'main')\n"
            "this_hoist.parent = 'tip_frame'\n"
            "this_hoist.load_hook('res: hoist_example.hoist.velm', target = 'tip_frame')\n"
            "this_hoist.wire_length = 12.000\n"
            "this_hoist.swivel_fixed = True\n"
            "this_hoist.swivel = 0.000\n"
            "this_hoist.place_managed_frame('main/Block2p', position = (0.0, 0.0, -10.0), "
            "rotation = (0.0, 0.0, 0.0))");

  Hoist::create(*s, "it's");
  // An unloaded hoist writes only its constructor, with the quote escaped.
  EXPECT_EQ(hoist("it's")->give_python_code(), "this_hoist = Hoist(s, 'it\\'s')");
  auto plain = Hoist::create(*s, "plain");
  plain->load_hook(write("plain.hoist.velm", hook_model()));
  // With no parent, target or swivel, those lines are left out.
  EXPECT_EQ(plain->give_python_code(),
            "this_hoist = Hoist(s, 'plain')\n"
            "this_hoist.load_hook('res: plain.hoist.velm')\n"
            "this_hoist.wire_length = 10.000\n"
            "this_hoist.place_managed_frame('plain/Block', position = (0.0, 0.0, -10.0), "
            "rotation = (0.0, 0.0, 0.0))");

  // Saved, run and saved again: the same text; a copy keeps parent, target and wire length.
  const std::string saved = s->give_python_code();
  // A copy of the scene writes the same text as the original.
  auto copy = s->copy();
  EXPECT_EQ(copy->give_python_code(), saved);
  auto main = std::dynamic_pointer_cast<Hoist>(copy->node("main"));
  EXPECT_EQ(main->parent(), copy->node("tip_frame"));
  EXPECT_EQ(main->_crane_tip_node()->parent(), copy->node("tip_frame"));
  EXPECT_EQ(main->wire_length(), 12.0);
}

TEST_F(HoistTest, HoistMadeBeforeItsTipFrameSavesAndGoesWithIt) {
  auto h = Hoist::create(*s, "H");
  auto target = s->new_frame("Later", {.position = {0, 0, 40}});
  h->load_hook(kExample, target);
  // A target made after the hoist is not a depends_on node but an extra dependency.
  EXPECT_TRUE(h->depends_on().empty());
  EXPECT_EQ(h->_extra_dependencies(), std::vector<NodePtr>{target});

  auto copy = s->copy();
  // The copy still hangs the tip from the copied 'Later' frame.
  EXPECT_EQ(std::dynamic_pointer_cast<Hoist>(copy->node("H"))->_crane_tip_node()->parent(),
            copy->node("Later"));

  // Deleting the target removes the hoist and its whole model; H and Later were the only nodes, so
  // the scene ends empty.
  s->delete_node("Later");
  EXPECT_FALSE(h->is_alive());
  EXPECT_EQ(s->node_names(), std::vector<std::string>{});
}

// A solved hoist's block hangs where the solve left it, 30 m from where the hook model puts it:
// a copy and a saved file keep it there, in balance, and the file saves to the same text.
TEST_F(HoistTest, ASolvedHoistCopiesAndSavesSolved) {
  // The weight hangs by Line from prong1, so the solve drags the block far from its model position
  // and tilts it.
  run("s.new_frame('Tip', position=(-8.0, 0.0, 40.0))\n"
      "h = Hoist(s, 'H')\n"
      "h.load_hook('res: hoist_example.hoist.velm', target='Tip')\n"
      "s.new_rigidbody('Weight', mass=10.0, position=(-8.0, 0.0, 25.0), "
      "fixed=(False, False, False, True, True, True))\n"
      "s.new_point('Weight/eye', parent='Weight')\n"
      "s.new_cable('Line', endA='H/Block2p/prong1', endB='Weight/eye', length=2.0, "
      "EA=100000.0)\n");
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  const auto block = node<velm::RigidBody>("H/Block2p");
  // More than 30 m from the model's (0, 0, -10).
  ASSERT_GT((block->global_position() - velm::Vector3(0.0, 0.0, -10.0)).norm(), 30.0);
  ASSERT_GT(block->global_rotation().norm(), 1.0);  // the weight hangs from one prong

  const std::string saved = s->give_python_code();
  auto loaded = std::make_shared<velm::Scene>();
  loaded->set_resource_provider(s->resource_provider());
  // Run with the same provider so the example model is found again.
  velm::run_script(saved, Value(loaded));
  for (const auto& [what, other] : {std::pair{"copy", s->copy()}, std::pair{"loaded", loaded}}) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(other->verify_equilibrium()) << other->solve_activity_desc;
    const auto b = std::dynamic_pointer_cast<velm::Frame>(other->node("H/Block2p"));
    // Both the copy and the re-run script keep the block's solved pose within 1e-9 and stay in
    // equilibrium.
    EXPECT_LT((b->global_position() - block->global_position()).norm(), 1e-9);
    EXPECT_LT((b->global_rotation() - block->global_rotation()).norm(), 1e-9);
  }
  // Saving the re-run scene gives the same text.
  EXPECT_EQ(loaded->give_python_code(), saved);
}

// The placing lines go through the hoist: they reach the free degrees of freedom of the nodes it
// manages, nothing else.
TEST_F(HoistTest, PlacingAManagedNodeGoesThroughItsOwner) {
  // 'Swing' has only its last degree of freedom free, a turn about z.
  run("s.new_frame('Tip', position=(0.0, 0.0, 20.0))\n"
      "h = Hoist(s, 'H')\n"
      "h.load_hook('" +
      write("swing.hoist.velm",
            hook_model({"Crane-wire"},
                       "s.new_frame('Swing', parent='Block', fixed=(True, True, "
                       "True, True, True, False))\n")) +
      "', target='Tip')\n");
  // Managed nodes refuse direct assignment.
  EXPECT_VELM_ERROR(run("s['H/Block'].position = (1.0, 2.0, 3.0)"), "ValueError",
                    "Node 'H/Block' is managed by 'H' and can not be changed directly");
  run("s['H'].place_managed_frame('H/Block', position=(1.0, 2.0, 3.0), rotation=(4.0, 5.0, 6.0))");
  EXPECT_EQ(node<velm::Frame>("H/Block")->position(), velm::Vector3(1.0, 2.0, 3.0));
  EXPECT_EQ(node<velm::Frame>("H/Block")->rotation(), velm::Vector3(4.0, 5.0, 6.0));
  // Only the free turn of the swing frame takes the values; its fixed ones keep theirs.
  run("s['H'].place_managed_frame('H/Swing', position=(1.0, 2.0, 3.0), rotation=(4.0, 5.0, 6.0))");
  EXPECT_EQ(node<velm::Frame>("H/Swing")->position(), velm::Vector3(0.0, 0.0, 0.0));
  EXPECT_EQ(node<velm::Frame>("H/Swing")->rotation(), velm::Vector3(0.0, 0.0, 6.0));

  // Messages are compared by their start because the refused node's type follows.
  const struct {
    std::string call;
    const char* kind;
    std::string message;
  } refused[] = {
      {"place_managed_frame('Tip', position=(0.0, 0.0, 0.0), rotation=(0.0, 0.0, 0.0))",
       "ValueError", "Hoist 'H' does not manage 'Tip'"},
      {"place_managed_frame('H/Elevation', position=(0.0, 0.0, 0.0), rotation=(0.0, 0.0, 0.0))",
       "TypeError", "node should be a Frame, got "},
      {"place_managed_frame('H/Block', position=(0.0, 1e999, 0.0), "
       "rotation=(0.0, 0.0, 0.0))",
       "ValueError", "position should be a sequence of 3 numbers, got (0.0, inf, 0.0)"},
      {"place_managed_contact('H/Block', rotation_on_parent=0.0, swivel=0.0, child_rotation=0.0)",
       "TypeError", "node should be a GeometricContact, got "},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.call);
    const velm::Error e = velm::testing::expect_error([&] { run("s['H']." + r.call); });
    EXPECT_EQ(e.kind(), r.kind);
    EXPECT_TRUE(e.message().starts_with(r.message)) << e.message();
  }
  // After the refusals, the Block keeps the pose placed above.
  EXPECT_EQ(node<velm::Frame>("H/Block")->position(), velm::Vector3(1.0, 2.0, 3.0));
}

// A hook model with a shackle on a pin of the block through a geometric contact: the contact's
// angles go through its owner too, each a finite number, and its own frames only through it.
TEST_F(HoistTest, PlacingAManagedContactGoesThroughItsOwnerAndPlacesItsFrames) {
  run("s.new_frame('Tip', position=(0.0, 0.0, 20.0))\n"
      "h = Hoist(s, 'H')\n"
      "h.load_hook('" +
      write("contact.hoist.velm",
            hook_model({"Crane-wire"},
                       "s.new_point('pin_point', parent='Block', position=(0.0, 0.0, -1.5))\n"
                       "s.new_circle('pin', parent='pin_point', axis=(0.0, 1.0, 0.0), "
                       "radius=0.1)\n"
                       "s.new_rigidbody('Shackle', mass=0.1)\n"
                       "s.new_point('Shackle/eye_point', parent='Shackle')\n"
                       "s.new_circle('Shackle/eye', parent='Shackle/eye_point', "
                       "axis=(0.0, 1.0, 0.0), radius=0.2)\n"
                       "s.new_geometriccontact('GC', parent='pin', child='Shackle/eye', "
                       "inside=True)\n")) +
      "', target='Tip')\n");
  const auto contact = node<velm::GeometricContact>("H/GC");
  // The placement goes through the hoist, which owns the contact.
  run("s['H'].place_managed_contact('H/GC', rotation_on_parent=12.5, swivel=0.0, "
      "child_rotation=-3.25)");
  EXPECT_EQ(contact->rotation_on_parent(), 12.5);
  // The contact's own frame position is captured so it can be checked after the refusals.
  const velm::Vector3 placed = node<velm::Frame>("H/GC/_pin_hole_connection")->position();

  const struct {
    std::string call;
    std::string message;
  } refused[] = {
      {"place_managed_frame('H/GC/_pin_hole_connection', position=(1.0, 2.0, 3.0), "
       "rotation=(0.0, 0.0, 0.0))",
       "'H/GC/_pin_hole_connection' is placed by its geometric contact: place the contact"},
      {"place_managed_contact('H/GC', rotation_on_parent=1e999, swivel=0.0, child_rotation=0.0)",
       "rotation_on_parent of 'H/GC' should be a finite number, got inf"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.call);
    EXPECT_VELM_ERROR(run("s['H']." + r.call), "ValueError", r.message);
  }
  // Neither refusal changes the contact's angle or its frame.
  EXPECT_EQ(contact->rotation_on_parent(), 12.5);
  EXPECT_EQ(node<velm::Frame>("H/GC/_pin_hole_connection")->position(), placed);
}

// --- registration

TEST_F(HoistTest, TenDocumentationRowsInOrder) {
  // The '%' marks where the unit goes in the shared hook-load text.
  const char* hookload_long =
      " excludes the weight of the hook [%]\n        sum of all forces on Points of the hook (norm "
      "of the vector sum) that have \"Prong\" in their name\n        ";
  const auto hookload = [&](const std::string& unit) {
    std::string text = std::string("Hookload,") + hookload_long;
    // Replaces the single '%' with 'kN' or 't'.
    text.replace(text.find('%'), 1, unit);
    return text;
  };
  const std::string kn = hookload("kN"), t = hookload("t");
  // The ten rows must match the class's documented properties in this order.
  const testing::DocRow rows[] = {
      {"parent", "<class 'Node'>", "Parent of the crane tip node ",
       "Parent of the crane tip node [Node]\n        can be given even if the hoist is not "
       "initialized",
       "[Node]", true, true, false},
      {"remaining_distance", "<class 'float'>",
       "Remaining hook-distance . Returns -1 if not available",
       "Remaining hook-distance [m]. Returns -1 if not available", "[m]", false, false, true},
      {"remaining_height", "<class 'float'>",
       "Remaining hook-height . Returns None if not available",
       "Remaining hook-height [m]. Returns None if not available\n        (This is the vertical "
       "component of the remaining distance)",
       "[m]", false, false, true},
      {"hookload_kN", "<class 'float'>", "Hookload, excludes the weight of the hook ", kn.c_str(),
       "[kN]", false, false, true},
      {"hookload_t", "<class 'float'>", "Hookload, excludes the weight of the hook ", t.c_str(),
       "[t]", false, false, true},
      {"has_swivel", "<class 'bool'>", "The hook is able to swivel", "The hook is able to swivel",
       "", false, false, false},
      {"swivel_fixed", "<class 'bool'>", "The hook is able to swivel freely",
       "The hook is able to swivel freely", "", true, true, false},
      {"swivel", "<class 'float'>", "The swivel angle of the hook ",
       "The swivel angle of the hook [deg]", "[deg]", true, true, true},
      {"elevation", "<class 'float'>", "Global elevation of the hook relative to waterlevel ",
       "Global elevation of the hook relative to waterlevel [m]", "[m]", true, true, true},
      {"wire_length", "<class 'float'>",
       "Length of the crane wire between tip and hook in the model ",
       "Length of the crane wire between tip and hook in the model [m]\n        Definition of "
       "length depends on the model.",
       "[m]", true, true, true},
  };
  testing::expect_documentation("Hoist", eval("Hoist"), rows);
}

TEST_F(HoistTest, ScriptsReachTheClassFromTheModuleAndThePackageRoot) {
  // Both import paths give the same Hoist class.
  run("from velm_rigging.hoist import Hoist\na = Hoist(s, 'A')");
  run("from velm_rigging import Hoist\nb = Hoist(s, 'B')");
  EXPECT_EQ(hoist("A")->class_name(), "Hoist");
  // A hoist may hang only from a Frame or from no parent.
  EXPECT_EQ(velm::repr(eval("s['A']._valid_parent_types")),
            "(<class 'Frame'>, <class 'NoneType'>)");
  EXPECT_EQ(eval("s['A'].DZ").as_real(), 0.01);
}

// What the rigging-string demo builds on.
TEST_F(HoistTest, DemoHookModelOffersTheTwoProngSheaves) {
  run("s.new_frame('Frame', position=(-10.129, 1.737, 120.5))\n"
      "hoist = Hoist(s, 'Hoist')\n"
      "hoist.load_hook('res: hoist_example.hoist.velm', target='Frame')\n"
      "hoist.wire_length = 49.579\n");
  // The example's two prong sheaves have radius 0.3 and are always shown in the tree.
  for (const std::string name : {"Hoist/Block2p/prong1_sheave", "Hoist/Block2p/prong3_sheave"}) {
    SCOPED_TRACE(name);
    auto c = node<velm::Circle>(name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->radius(), 0.3);
    EXPECT_TRUE(c->_always_show_in_tree());
  }
  EXPECT_EQ(node<velm::Cable>("Hoist/Crane-wire")->length(), 49.579);
  // The tip sits exactly at the target frame's position.
  EXPECT_EQ(node<velm::Frame>("Hoist/Crane-tip")->global_position(),
            velm::Vector3(-10.129, 1.737, 120.5));
}

}  // namespace
}  // namespace velm_rigging
