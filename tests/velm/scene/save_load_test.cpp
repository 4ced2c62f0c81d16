// Tests for velm/scene/scene_save_load.cpp and bases_subscene.cpp: the model script of a scene,
// running it back, copies, the state snapshot and sub-scenes loaded from model files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"
#include "tests/velm/scene/package_nodes.h"
#include "velm/core/text.h"
#include "velm/scene/contact.h"
#include "velm/scene/visual.h"
#include "velm/script/interpreter.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using testing::Block;
using testing::Loop;
using testing::Needing;
using testing::Owner;

// Registers the test node classes under the names a model script uses for them, so scripts that
// construct Block or Needing by name can run; SaveLoad's constructor calls it before each test.
void register_test_nodes() {
  VELM_ADDITIONAL_RUNTIME_MODULES().set("Loop", &Loop::static_class_info());
  VELM_ADDITIONAL_RUNTIME_MODULES().set("Block", &Block::static_class_info());
  VELM_ADDITIONAL_RUNTIME_MODULES().set("Needing", &Needing::static_class_info());
}

// Runs a model script with a fresh scene passed as its scene value and returns that scene; the
// round-trip tests compare its give_python_code with the text it was run from.
std::shared_ptr<Scene> run(const std::string& script) {
  auto s = std::make_shared<Scene>();
  run_script(script, Value(s));
  return s;
}

// Every test here, and every SubScene test that derives from this fixture, can run scripts that
// name the registered test nodes.
class SaveLoad : public testing::ChannelTest {
 protected:
  SaveLoad() { register_test_nodes(); }
};

// The expected text shows the layout: settings first, a blank line before each node, keyword
// arguments aligned under the opening parenthesis, the parent written by name, the unset rotation
// written out, and the name in single quotes with its apostrophe escaped.
TEST_F(SaveLoad, TextOfASmallScene) {
  auto s = std::make_shared<Scene>();
  s->set_g(9.80665);
  // fixed holds six flags: here the first is free and the other five are held.
  auto f =
      s->new_frame("F", {.position = {1, 2, 3}, .fixed = {false, true, true, true, true, true}});
  s->new_point("it's \"P\"", {.parent = f, .position = {0.1, 0, 0}});
  // Text values come from Python's repr of the same numbers and names.
  EXPECT_EQ(s->give_python_code(),
            "s.g = 9.80665\n"
            "\n"
            "s.new_frame('F',\n"
            "            position=(1.0, 2.0, 3.0),\n"
            "            rotation=(0.0, 0.0, 0.0),\n"
            "            fixed=(False, True, True, True, True, True))\n"
            "\n"
            "s.new_point('it\\'s \"P\"',\n"
            "            parent='F',\n"
            "            position=(0.1, 0.0, 0.0))\n");
}

// A scene with every host node kind, a package node, and what every node keeps.
std::shared_ptr<Scene> every_kind() {
  auto s = std::make_shared<Scene>();
  s->set_waterlevel(-1.5);
  s->set_rho_air(0.0013);
  s->set_wind_velocity(12.0);
  s->solver_settings()->set_mobility(99);
  // Each node below sets some property away from its default, so the script must write it for the
  // round trip to match.
  auto hook = s->new_frame("Hook", {.position = {0, 0, 30}, .rotation = {1, 2, 3}});
  auto hook_point = s->new_point("Hook/point", {.parent = hook});
  auto sheave = s->new_circle("Hook/sheave", {.parent = hook_point, .radius = 0.4});
  sheave->set_is_roundbar(true);
  auto bar = s->new_rigidbody("Bar", {.mass = 2.5,
                                      .cog = {0.1, 0, 0},
                                      .inertia_radii = {2, 0.3, 2},
                                      .position = {0, 0, 24},
                                      .fixed = kAllFree});
  s->new_visual("Bar/visual", {.parent = bar, .path = "res: cube.obj", .scale = {6, 0.3, 0.3}});
  auto a = s->new_point("Bar/a", {.parent = bar, .position = {-3, 0, 0.2}});
  auto b = s->new_point("Bar/b", {.parent = bar, .position = {3, 0, 0.2}});
  auto hole = s->new_circle("Bar/hole", {.parent = a, .axis = {0, 1, 0}, .radius = 0.06});
  auto sling = s->new_cable(
      "Sling", {.connections = {a, sheave, b}, .length = 12.5, .EA = 5e4, .diameter = 0.04});
  // The sling runs a, sheave, b; the friction options and the reversal of its middle connection
  // only, the sheave, make the script write vectors per connection.
  sling->update_connections({.friction_type = std::vector{FrictionType::Force},
                             .friction_force_factor = OptionalReals{0.1},
                             .reversed = std::vector<bool>{false, true, false}});
  sling->set_limit("tension", Value(200.0));
  sling->add_tag("main");
  // A cable whose first and last connections are the same point a.
  auto grommet = s->new_cable("Grommet", {.connections = {a, sheave, a}, .length = 13});
  grommet->_set_no_loop();
  auto shackle = s->new_rigidbody("Shackle", {.mass = 0.05, .fixed = kAllFree});
  auto pin_point = s->new_point("Shackle/pin point", {.parent = shackle});
  auto pin = s->new_circle("Shackle/pin", {.parent = pin_point, .radius = 0.045});
  // The contact joins the bar's hole to the shackle's pin with both rotations at 90; StateRestores
  // later moves these angles and checks that they come back.
  s->new_geometriccontact("GC", {.parent = hole,
                                 .child = pin,
                                 .inside = true,
                                 .rotation_on_parent = 90,
                                 .child_rotation = 90});
  s->new_force("Push", {.parent = b, .force = {0, 0, -5}});
  // Block::create makes a package node with a managed pin; the cable after it connects to that
  // pin.
  auto block = Block::create(*s, "Blk", 2.0);
  block->set_parent(bar);
  // A cable over a node that a package node manages comes after that package node.
  s->new_cable("Over block", {.connections = {block->pin, b}, .length = 3});
  // Late is made after Hook and then becomes its parent, so scene order alone would write Hook
  // first; the writer must put Late before Hook.
  auto late = s->new_frame("Late");
  hook->set_parent(late);  // a parent made after its child
  hook->set_color({10, 20, 30});
  late->set_visible(false);
  return s;
}

// The round trip compares texts, not scenes: every_kind's text is run into a new scene and written
// again, so any property lost or written in another order makes the second text differ.
TEST_F(SaveLoad, EveryKindRoundTripsToTheSameText) {
  const std::string first = every_kind()->give_python_code();
  const std::string second = run(first)->give_python_code();
  EXPECT_EQ(first, second);
  // Managed nodes and the contact's frames are not written: their owners make them.
  EXPECT_EQ(first.find("_axis_on_parent"), std::string::npos);
  EXPECT_EQ(first.find("s.new_circle('Blk/pin'"), std::string::npos);
  EXPECT_LT(first.find("s.new_frame('Late'"), first.find("s.new_frame('Hook'"));
  EXPECT_LT(first.find("Block(s, 'Blk'"), first.find("s.new_cable('Over block'"));
}

// The copy must give the same text, keep g and have an equal resource provider; changes made to it
// afterwards must leave the original's text and nodes as they were.
TEST_F(SaveLoad, CopyIsIndependentAndCarriesSettingsAndResources) {
  auto original = every_kind();
  original->set_g(9.80665);
  const std::string before = original->give_python_code();
  auto copy = original->copy();
  EXPECT_EQ(copy->give_python_code(), before);
  EXPECT_EQ(copy->g(), 9.80665);
  EXPECT_EQ(copy->resource_provider(), original->resource_provider());

  std::dynamic_pointer_cast<Frame>(copy->node("Late"))->set_x(5);
  copy->delete_node("Bar");
  // Deleting Bar on the copy also removes Sling, whose connection points a and b are on the bar.
  EXPECT_FALSE(copy->node_exists("Sling"));  // it hung on the bar
  EXPECT_EQ(original->give_python_code(), before);
  EXPECT_TRUE(original->node("Bar")->is_alive());
}

// The script is compared as it is written: a text that differs anywhere, or is longer or shorter,
// is not the scene's.
TEST_F(SaveLoad, HasPythonCodeIsWhetherTheScriptIsThatText) {
  auto s = std::make_shared<Scene>();
  // An empty scene writes the empty text, so only "" matches it, not even a single newline.
  EXPECT_TRUE(s->has_python_code(""));
  EXPECT_FALSE(s->has_python_code("\n"));
  s->set_g(9.80665);
  auto f = s->new_frame("F", {.position = {1, 2, 3}});
  s->new_point("P", {.parent = f, .position = {0.1, 0, 0}});
  const std::string text = s->give_python_code();
  EXPECT_TRUE(s->has_python_code(text));
  // changed replaces one character at index at and keeps the length, so a match must depend on the
  // contents, not just the size.
  const auto changed = [&](size_t at, char c) {
    std::string t = text;
    t[at] = c;
    return t;
  };
  // The texts are: empty, one character short, a newline or a letter added, and single characters
  // changed at the start, in the blank line between statements, at the position tuple's
  // parenthesis and at the last closing parenthesis just before the final newline.
  for (const std::string& other : {std::string(), text.substr(0, text.size() - 1), text + "\n",
                                   text + "x", changed(0, 'S'), changed(text.find("\n\n") + 1, ' '),
                                   changed(text.find("(1.0"), '['), changed(text.size() - 2, ']')})
    EXPECT_FALSE(s->has_python_code(other)) << other;
  // Changed and changed back: the same text again.
  f->set_position({1, 2, 4});
  // After a move the text no longer matches, and after moving back it does, so the answer depends
  // only on the scene as it stands now.
  EXPECT_FALSE(s->has_python_code(text));
  f->set_position({1, 2, 3});
  EXPECT_TRUE(s->has_python_code(text));
}

TEST_F(SaveLoad, ExtraDependenciesAreWrittenFirst) {
  auto s = std::make_shared<Scene>();
  // Early is constructed before Later exists, so scene order would write it first; its need of
  // Later, which depends_on does not report, must move Later ahead in the text.
  auto early = s->construct<Needing>("Early");
  auto on_managed = s->construct<Needing>("On managed");
  early->needed = s->new_frame("Later");
  auto block = Block::create(*s, "B", 1.0);
  // A managed pin is not written on its own, so the Needing line must come after the Block line
  // that makes the pin.
  on_managed->needed = block->pin;  // a managed node: its manager writes it
  EXPECT_TRUE(early->depends_on().empty());

  const std::string text = s->give_python_code();
  const auto at = [&](const std::string& line) { return text.find(line); };
  EXPECT_LT(at("s.new_frame('Later'"), at("Needing(s, 'Early', 'Later')"));
  EXPECT_LT(at("Block(s, 'B'"), at("Needing(s, 'On managed', 'B/pin')"));
  // Running the reordered text must give the same text, which shows that the script runs in that
  // order.
  EXPECT_EQ(run(text)->give_python_code(), text);
}

// Whatever a property accepts, the saved script runs and saves the same text again.
TEST_F(SaveLoad, EveryValueAPropertyAcceptsReadsBack) {
  // The base scene has a frame, two points, a circle on P and a cable from C to Q; each row's
  // statements change it before it is saved.
  constexpr const char* kBase = R"(
s.new_frame('F', fixed=(False, True, True, True, True, True))
s.new_point('P', parent='F')
s.new_point('Q', position=(5, 0, 0))
s.new_circle('C', parent='P', radius=0.5)
s.new_cable('W', endA='C', endB='Q', length=5, EA=100)
)";
  struct Row {
    const char* name;
    const char* statements;
  };
  // Each row puts the writer at an edge: escapes and non-ASCII characters in names and texts,
  // negative zero, subnormal and largest reals, integers set on real properties, the 64-bit
  // integer bounds as limits, and per-connection friction vectors.
  const Row rows[] = {
      {"quotes, backslashes and non-ASCII in names",
       "s['F'].name = 'it\\'s \"F\"\\\\x'\ns['Q'].name = 'caf\u00e9 \u2192 \U0001f600'"},
      {"texts of tags and paths",
       "s['F'].add_tag('a\\nb\\t\\x00\"\\'')\n"
       "s.new_visual('V', parent='F', path='res: it\\'s\\nnot\\\\here.obj')"},
      {"reals at the edges",
       "s['F'].position = (-0.0, 1e-310, 1.7976931348623157e+308)\n"
       "s['C'].radius = 5e-324\ns['W'].EA = 1e+300\ns['W'].length = 0.1"},
      {"integers where reals are kept", "s['F'].x = 3\ns['W'].diameter = 2\ns.g = 10"},
      {"settings", "s.g = 1e-05\ns.waterlevel = -0.0\ns.wind_velocity = 1e+16\ns.rho_air = 5e-324"},
      {"limits of every number kind",
       "s['W'].limits = {'tension': 9223372036854775807, 'stretch': -9223372036854775808, "
       "'length': 1e-300, \"it's\": -2.5}"},
      {"colours and flags",
       "s['F'].color = (0, 255, 7)\ns['F'].visible = False\ns['C'].is_roundbar = True"},
      {"friction vectors, pin positions none",
       "s.new_point('R', position=(2, 0, 3))\ns.new_circle('D', parent='R', radius=0.2)\n"
       "s['W'].connections = ('C', 'D', 'Q')\n"
       "s['W'].friction_type = (FrictionType.Force,)\n"
       "s['W'].friction_force_factor = (-0.25,)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = std::make_shared<Scene>();
    s->run_code(std::string(kBase) + row.statements);
    const std::string saved = s->give_python_code();
    std::shared_ptr<Scene> again;
    // ASSERT_NO_THROW prints the saved script when it fails to run, so the offending text shows in
    // the failure.
    ASSERT_NO_THROW(again = run(saved)) << saved;
    EXPECT_EQ(again->give_python_code(), saved);
  }
}

TEST_F(SaveLoad, LimitsAreFiniteNumbers) {
  auto s = std::make_shared<Scene>();
  // The good limit x = 1.5 is the value that each refused assignment below must leave in place.
  s->run_code("s.new_frame('A')\ns['A'].limits = {'x': 1.5}");
  struct Row {
    const char* value;
    const char* message;
  };
  // Each row is a value that is not a finite number: the scene, a node, None, a bool, a string,
  // nan, -inf, a tuple, a list and a dict; the message ends with the value's repr.
  const Row refused[] = {
      {"s", "The limit of 'a' should be a finite number, got <Scene>"},
      {"s['A']", "The limit of 'a' should be a finite number, got <Frame 'A'>"},
      {"None", "The limit of 'a' should be a finite number, got None"},
      {"True", "The limit of 'a' should be a finite number, got True"},
      {"'5'", "The limit of 'a' should be a finite number, got '5'"},
      {"nan", "The limit of 'a' should be a finite number, got nan"},
      {"-inf", "The limit of 'a' should be a finite number, got -inf"},
      {"(1, 2)", "The limit of 'a' should be a finite number, got (1, 2)"},
      {"[1.0]", "The limit of 'a' should be a finite number, got [1.0]"},
      {"{'b': 1}", "The limit of 'a' should be a finite number, got {'b': 1}"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.value);
    // A good limit before the bad one: nothing changes.
    EXPECT_VELM_ERROR(s->run_code(std::string("s['A'].limits = {'x': 2, 'a': ") + row.value + "}"),
                      "TypeError", row.message);
    // The dict in the refused statement also set x to 2, and that part was not applied either.
    EXPECT_EQ(repr(s->node("A")->get_attr("limits")), "{'x': 1.5}");
  }
  // Setting a limit from C++ is refused in the same way, with the same kind of error and the same
  // message.
  EXPECT_VELM_ERROR(s->node("A")->set_limit("b", Value(std::nan(""))), "TypeError",
                    "The limit of 'b' should be a finite number, got nan");
  // The reproduction: a scene as a limit used to save a script that does not run.
  EXPECT_EQ(run(s->give_python_code())->give_python_code(), s->give_python_code());
}

TEST_F(SaveLoad, RunCodeRunsStatementsOnTheScene) {
  auto s = std::make_shared<Scene>();
  s->run_code("s.new_frame('F')\ns['F'].x = 2.5");
  // run_code runs on this scene itself, so the frame it makes is read back directly.
  EXPECT_EQ(std::dynamic_pointer_cast<Frame>(s->node("F"))->x(), 2.5);
  // A failure keeps its kind and message and names the line.
  const Error e = testing::expect_error([&] { s->run_code("s['F'].y = 1\ns['G'].x = 1"); });
  EXPECT_EQ(e.kind(), "ValueError");
  EXPECT_EQ(e.message(), "No node with name 'G'");
  EXPECT_EQ(e.line, 2);
}

TEST_F(SaveLoad, StateRestoresTheFreeDegreesOfFreedom) {
  auto s = every_kind();
  auto bar = std::dynamic_pointer_cast<Frame>(s->node("Bar"));
  auto hook = std::dynamic_pointer_cast<Frame>(s->node("Hook"));
  auto gc = std::dynamic_pointer_cast<GeometricContact>(s->node("GC"));
  // The state is a snapshot: the changes below do not alter it, and set_state then writes it back.
  const auto state = s->state();
  bar->core_set_position({1, 1, 1});
  // All three contact angles are moved; only the two that are degrees of freedom return to 90.
  gc->core_set_angles(10, 20, 30);
  hook->set_x(7);  // fixed: not part of the state
  s->set_state(*state);
  EXPECT_EQ(bar->position(), Vector3(0, 0, 24));
  EXPECT_EQ(gc->rotation_on_parent(), 90);
  EXPECT_EQ(gc->child_rotation(), 90);
  EXPECT_EQ(gc->swivel(), 20);  // swivel_fixed: not a degree of freedom
  EXPECT_EQ(hook->x(), 7);

  // A state from another scene is refused with an error that names a frame the scene lacks, here
  // Bar.
  auto other = std::make_shared<Scene>();
  EXPECT_VELM_ERROR(other->set_state(*state), "ValueError",
                    "The state does not fit this scene: it has no frame 'Bar'");
}

// The free frames a manager manages, directly or through the nodes it manages, in scene order, as
// management changes and managers go (the scene finds them from an index that follows).
TEST_F(SaveLoad, ManagedStateIsWhatAManagerManagesThroughItsNodesInSceneOrder) {
  auto s = std::make_shared<Scene>();
  const auto frame = [&](const std::string& name) {
    // All frames are free, so each one that a manager reaches shows up in its managed state.
    return s->new_frame(name, {.fixed = kAllFree});
  };
  const auto owner = frame("Owner");
  const auto a = frame("A");
  const auto b = frame("B");
  const auto c = frame("C");
  const auto d = frame("D");
  const auto names = [&](const Node& manager) {
    std::vector<std::string> out;
    const auto state = s->managed_state(manager);
    for (const auto& f : state->frames) out.push_back(f.name);
    return out;
  };
  // C is managed by A, and A and D by Owner, so Owner reaches C through A; the list follows scene
  // order A, C, D, not the order in which the managers were set.
  c->set_manager(a);  // made after A, listed after it
  a->set_manager(owner);
  d->set_manager(owner);
  EXPECT_EQ(names(*owner), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(names(*a), std::vector<std::string>{"C"});
  EXPECT_TRUE(names(*b).empty());

  d->set_manager(b);
  b->set_manager(a);
  // D now lies under B and B under A, so Owner reaches B and D through A, again listed in scene
  // order.
  EXPECT_EQ(names(*owner), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(names(*b), std::vector<std::string>{"D"});

  // A node released takes what it manages out of its manager's reach.
  a->set_manager(nullptr);
  // Releasing A cuts Owner off from A and from everything A reaches.
  EXPECT_TRUE(names(*owner).empty());
  EXPECT_EQ(names(*a), (std::vector<std::string>{"B", "C", "D"}));
  // A circle of managers is walked once.
  b->set_manager(d);
  // With B managed by D and D by B, the walk from B reaches D and then B again and stops; each is
  // listed once, B included, since it is managed by D.
  EXPECT_EQ(names(*b), (std::vector<std::string>{"B", "D"}));
  // A manager that goes takes what it manages along.
  b->set_manager(a);
  s->delete_node(a);
  // Deleting A deletes B, C and D, which it reaches, leaving only Owner.
  EXPECT_EQ(s->node_names(), (std::vector<std::string>{"Owner"}));
  EXPECT_TRUE(names(*owner).empty());
}

// --- sub-scenes

class SubScene : public SaveLoad {
 protected:
  // Each test gets a scratch model folder with three scripts: hook.velm with three nodes and a
  // later change of Block2p, other.velm with one frame, and broken.velm whose second line names a
  // missing parent; the folder is set as the model's folder so "res: " names find them.
  SubScene() {
    dir = testing::new_scratch_folder("velm_subscene_");
    // The file refers to its own nodes by plain names; they must still mean the file's nodes once
    // those are renamed under the owner.
    write("hook.velm",
          "s.new_frame('Block2p', position=(0.0, 0.0, -2.0))\n"
          "s.new_point('Block2p/prong1', parent='Block2p')\n"
          "s.new_circle('Block2p/prong1_sheave', parent=s['Block2p/prong1'], radius=0.3)\n"
          "s['Block2p'].z = -3.0\n");
    write("other.velm", "s.new_frame('Only')\n");
    write("broken.velm", "s.new_frame('Half')\ns.new_point('P', parent='Nope')\n");
    s->resource_provider()->set_model_dir(dir);
    owner = s->construct<Owner>("Hoist");
  }
  ~SubScene() override { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
  }

  fs::path dir;
  // s is made at construction, before the constructor body sets its model folder and constructs
  // the owner.
  std::shared_ptr<Scene> s = std::make_shared<Scene>();
  std::shared_ptr<Owner> owner;
};

TEST_F(SubScene, NodesAreNamedUnderTheOwnerManagedAndInFileOrder) {
  // The file's Block2p becomes Hoist/Block2p, so this node of the same name must not collide with
  // it or be changed.
  s->new_frame("Block2p");  // a node of the same name outside the file is left alone
  owner->load_subscene("res: hook.velm");
  std::vector<std::string> names;
  for (const auto& n : owner->imported_nodes()) {
    names.push_back(n->name());
    EXPECT_EQ(n->manager(), owner);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Hoist/Block2p", "Hoist/Block2p/prong1",
                                             "Hoist/Block2p/prong1_sheave"}));
  // Names inside the file meant the file's own nodes.
  EXPECT_EQ(std::dynamic_pointer_cast<Frame>(s->node("Hoist/Block2p"))->z(), -3.0);
  // The z = -3 set in the file landed on the imported frame, and the outer Block2p kept its 0.
  EXPECT_EQ(std::dynamic_pointer_cast<Frame>(s->node("Block2p"))->z(), 0.0);
  // Managed: not saved.
  EXPECT_EQ(s->give_python_code().find("prong1"), std::string::npos);
}

TEST_F(SubScene, LoadingAgainReplacesTheSetAndFailuresChangeNothing) {
  owner->load_subscene("res: hook.velm");
  const auto first = owner->imported_nodes();
  // Loading other.velm deletes the three nodes of the first load and leaves its one frame as the
  // whole set.
  owner->load_subscene("res: other.velm");
  for (const auto& n : first) EXPECT_FALSE(n->is_alive());
  EXPECT_EQ(s->node_names(), (std::vector<std::string>{"Hoist", "Hoist/Only"}));

  // A failure in the file names the file and its line.
  const Error e = testing::expect_error([&] { owner->load_subscene("res: broken.velm"); });
  EXPECT_EQ(e.kind(), "ValueError");
  EXPECT_EQ(e.message(), "No node with name 'Nope' (line 2 of 'res: broken.velm')");
  // The file and line are in the message instead, and e.line holds no line, since the failing line
  // is not in code the caller ran.
  EXPECT_FALSE(e.line);
  EXPECT_VELM_ERROR(owner->load_subscene("res: ../secret.velm"), "ValueError",
                    "Resource 'res: ../secret.velm' may not contain \"..\"");
  // The hint lists the default resource folder and then the model's folder.
  EXPECT_VELM_ERROR(
      owner->load_subscene("res: missing.velm"), "FileNotFoundError",
      "Resource 'res: missing.velm' not found\n\nhint: looked for 'missing.velm' in " +
          repr_str(VELM_DEFAULT_RESOURCE_DIR) + " and in the model's folder, " +
          repr_str(dir.string()));
  // After the three failed loads the scene and the imported set are still those of the other.velm
  // load.
  EXPECT_EQ(s->node_names(), (std::vector<std::string>{"Hoist", "Hoist/Only"}));
  EXPECT_EQ(owner->imported_nodes().size(), 1u);
}

TEST_F(SubScene, CheckSeesTheFileNodesBeforeTheSceneChanges) {
  owner->load_subscene("res: other.velm");
  const auto before = s->node_names();
  std::vector<std::string> seen;
  // The check receives the file's nodes under the names they have in the file, before any
  // renaming, and throws to refuse them.
  const auto refuse = [&](const std::vector<NodePtr>& nodes) {
    for (const auto& n : nodes) seen.push_back(n->name());
    // The scene still holds the earlier load.
    EXPECT_EQ(s->node_names(), before);
    throw ValueError("not a hook");
  };
  EXPECT_VELM_ERROR(owner->load_subscene("res: hook.velm", refuse), "ValueError", "not a hook");
  EXPECT_EQ(seen, (std::vector<std::string>{"Block2p", "Block2p/prong1", "Block2p/prong1_sheave"}));
  EXPECT_EQ(s->node_names(), before);
  // The refused load left the earlier import in place.
  EXPECT_EQ(owner->imported_nodes().front()->name(), "Hoist/Only");

  // Accepted: the nodes it saw are the ones moved in.
  std::vector<NodePtr> accepted;
  // An accepting check receives the same node objects that end up imported, by then renamed under
  // Hoist.
  owner->load_subscene("res: hook.velm", [&](const std::vector<NodePtr>& n) { accepted = n; });
  EXPECT_EQ(owner->imported_nodes(), accepted);
  EXPECT_EQ(accepted.front()->name(), "Hoist/Block2p");
}

TEST_F(SubScene, DissolvingReleasesTheLoadedNodes) {
  owner->load_subscene("res: hook.velm");
  // dissolve empties the imported set and leaves the nodes in the scene with no manager.
  owner->dissolve();
  EXPECT_TRUE(owner->imported_nodes().empty());
  EXPECT_EQ(s->node("Hoist/Block2p")->manager(), nullptr);
  std::dynamic_pointer_cast<Frame>(s->node("Hoist/Block2p"))->set_x(1);
  // Deleting the owner before dissolving takes its nodes with it.
  auto second = s->construct<Owner>("Second");
  second->load_subscene("res: other.velm");
  // Deleting an owner that still manages its import deletes the imported frame too.
  s->delete_node(second);
  EXPECT_FALSE(s->node_exists("Second/Only"));
}

TEST_F(SaveLoad, ExampleRoundTrips) {
  // The example is read from the source tree; its first run may give text unlike the file, so the
  // check is that the written text stays the same from then on.
  std::ifstream in(fs::path(VELM_SOURCE_DIR) / "examples/spreader_bar.velm");
  std::stringstream text;
  text << in.rdbuf();
  const std::string first = run(text.str())->give_python_code();
  EXPECT_EQ(run(first)->give_python_code(), first);
}

}  // namespace
}  // namespace velm
