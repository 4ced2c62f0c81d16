// Tests for velm_base_extensions/super_elements_common: loading a definition file into a super
// element, its property nodes, the hook, all-or-nothing loads, the errors, and the model script.

#include "velm_base_extensions/super_elements_common.h"

#include <gtest/gtest.h>

#include "tests/velm_base_extensions/test_se.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"
#include "velm/scene/visual.h"
#include "velm/script/interpreter.h"

namespace velm_base_extensions::testing {
namespace {

using velm::Vector3;

// Settings and a block of each kind; comments, a blank row, trailing empty cells, CRLF, quoted
// commas and "" inside quotes.
constexpr const char* kFull =
    "# a test element\r\n"
    "[settings],key,value\r\n"
    "span,30\r\n"
    "width,30.0\r\n"
    "code,\"30\"\r\n"
    "label, main deck ,,\r\n"
    "cog,1,2.5,-3\r\n"
    "\r\n"
    "[Points],name,x,y,z\r\n"
    "P1,1,2.5,-3\n"
    "\"P, 2\",\"say \"\"hi\"\"\",7\n"
    "  # P3,commented\n"
    "[Lines]\n"
    "[Frames]\n"
    "hinge,1,2,3,0,0,90\n"
    "[Visuals]\n"
    "body, \"res: cube.obj\" ,0,0,1,0,0,0,2\n"
    "[Weights]\n"
    "ballast,12.5,1,0,0\n"
    "[RoundBars]\n"
    "bar,2,0,1,0.25,0,1,0\n";

// Another file: one frame of the first kept under its name, one new, the round bar again.
constexpr const char* kChanged =
    "[settings]\n"
    "span,12\n"
    "[Frames]\n"
    "hinge,0,0,0,0,0,0\n"
    "tip,5,0,0,0,0,0\n"
    "[RoundBars]\n"
    "bar,3,0,1,0.5,0,1,0\n";

// Reads the property through the same getter scripts use and formats it as the script language
// prints it, so expectations read like script output: a missing path gives None, and a set one
// gives 'res: a.test_se.csv' with its quotes.
std::string script_repr(velm::Object& obj, const char* property) {
  return velm::repr(velm::get_property(obj, property));
}

// Keeps the nodes' order, so a test can compare creation order against a plain list of names, and
// a failure message shows names instead of pointers.
std::vector<std::string> names_of(const std::vector<velm::NodePtr>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n->name());
  return out;
}

// Everything a load may change, as text, to compare before and after a refused one.
std::string state_of(TestSE& se) {
  // The path, the data and property tables, the settings and the number of hook calls together
  // make up what a load may change. A refused load must leave every part of this string, and the
  // node lines below, exactly as before.
  std::string out = script_repr(se, "path") + "\n" + script_repr(se, "data_tables") + "\n" +
                    script_repr(se, "data_settings") + "\n" + script_repr(se, "su_properties") +
                    "\ncalls " + std::to_string(se.calls.size()) + "\n";
  // Walks every node in the scene, not only the element's. A node a refused load left behind, or a
  // changed parent, manager or visibility, then changes the string. The string comparison also
  // depends on the order _nodes returns.
  for (const auto& n : se.scene()._nodes()) {
    out += n->name() + " parent=" + (n->parent() ? n->parent()->name() : "-") +
           " manager=" + (n->manager() ? n->manager()->name() : "-") +
           " visible=" + std::to_string(n->_visible()) + "\n";
    // Only circles carry the round-bar flag, so only they add this line. A reload that left the
    // circle as a plain circle would otherwise not show up.
    if (auto c = std::dynamic_pointer_cast<velm::Circle>(n))
      out += "  roundbar=" + std::to_string(c->is_roundbar()) + "\n";
  }
  return out;
}

// Reuses SuperElementTest's helpers as they are used below: make builds an element named SE unless
// given a name, write puts a file under root, and scene is the scene they share.
class SuperElementLoad : public SuperElementTest {};

// Before any path is set, the element has no data, no property nodes and no hook calls. The scene
// then holds only the element itself.
TEST_F(SuperElementLoad, NewElementHoldsNothingAndBuildsEveryBase) {
  auto se = make();
  EXPECT_TRUE(se->marked);
  EXPECT_FALSE(se->path().has_value());
  EXPECT_TRUE(velm::get_property(*se, "path").is_none());
  EXPECT_TRUE(se->data_tables.empty());
  EXPECT_TRUE(se->su_properties.empty());
  EXPECT_TRUE(se->_created_nodes().empty());
  EXPECT_TRUE(se->calls.empty());
  EXPECT_EQ(scene->node_names(), std::vector<std::string>{"SE"});
}

// Traces kFull. Unquoted 30 becomes an int, 30.0 a float, and quoted "30" a text. " main deck " is
// trimmed and its trailing empty cells dropped. Three numbers make the tuple for cog. CRLF endings
// are stripped, a quoted comma stays in the cell, and "" becomes one quote. The empty [Lines]
// block gives [], while Notes, which has no block, gives None. The row starting with spaces and #
// is a comment.
TEST_F(SuperElementLoad, FileLoadsExactly) {
  write("a.test_se.csv", kFull);
  auto se = make();
  se->set_path("res: a.test_se.csv");

  EXPECT_EQ(se->path(), "res: a.test_se.csv");
  EXPECT_EQ(script_repr(*se, "data_settings"),
            "{'span': 30, 'width': 30.0, 'code': '30', 'label': 'main deck', "
            "'cog': (1, 2.5, -3)}");
  EXPECT_EQ(script_repr(*se, "data_tables"),
            "{'Points': [['P1', 1, 2.5, -3], ['P, 2', 'say \"hi\"', 7]], 'Lines': [], "
            "'Notes': None}");
  EXPECT_EQ(script_repr(*se, "su_properties"),
            "{'Frames': [SEP_Frame(name='hinge', x=1, y=2, z=3, rx=0, ry=0, rz=90)], "
            "'Visuals': [SEP_Visual(name='body', resource='res: cube.obj', x=0, y=0, z=1, rx=0, "
            "ry=0, rz=0, scale=2)], "
            "'Weights': [SEP_Weight(name='ballast', mass=12.5, x=1, y=0, z=0)], "
            "'RoundBars': [SEP_RoundBar(name='bar', x=2, y=0, z=1, radius=0.25, ax=0, ay=1, "
            "az=0)]}");
}

TEST_F(SuperElementLoad, PropertyNodesAreFixedManagedChildren) {
  write("a.test_se.csv", kFull);
  auto se = make();
  se->set_position({10, 0, 0});
  se->set_path("res: a.test_se.csv");

  const auto& nodes = se->_created_SEPSimple_nodes;
  // Nodes are made in table order (Frames, Visuals, Weights, RoundBars), one per row. A round bar
  // makes two: first a point named after the row with _point added, then the circle, which hangs
  // under that point.
  ASSERT_EQ(names_of(nodes), (std::vector<std::string>{"SE/hinge", "SE/body", "SE/ballast",
                                                       "SE/bar_point", "SE/bar"}));
  // The Weights row becomes a RigidBody, and the round bar a Point and a Circle.
  const std::vector<std::string> kinds{"Frame", "Visual", "RigidBody", "Point", "Circle"};
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(nodes[i]->name());
    EXPECT_EQ(nodes[i]->class_name(), kinds[i]);
    EXPECT_EQ(nodes[i]->manager(), se);
    // Every node is managed by the element. Every node's parent is the element, except the circle
    // at index 4, whose parent is its point at index 3.
    EXPECT_EQ(nodes[i]->parent(), i == 4 ? nodes[3] : velm::NodePtr(se));
  }
  EXPECT_EQ(names_of(se->_created_nodes()), names_of(nodes));

  auto hinge = std::dynamic_pointer_cast<velm::Frame>(nodes[0]);
  EXPECT_EQ(hinge->position(), Vector3(1, 2, 3));
  EXPECT_EQ(hinge->rotation(), Vector3(0, 0, 90));
  EXPECT_EQ(hinge->fixed(), velm::kAllFixed);
  // The element sits at (10, 0, 0) without rotation, so the hinge's local (1, 2, 3) becomes (11,
  // 2, 3) globally.
  EXPECT_EQ(hinge->global_position(), Vector3(11, 2, 3));

  auto body = std::dynamic_pointer_cast<velm::Visual>(nodes[1]);
  EXPECT_EQ(body->path(), "res: cube.obj");
  EXPECT_EQ(body->offset(), Vector3(0, 0, 1));
  EXPECT_EQ(body->rotation(), Vector3(0, 0, 0));
  // The single scale cell 2 applies to all three axes.
  EXPECT_EQ(body->scale(), Vector3(2, 2, 2));

  auto ballast = std::dynamic_pointer_cast<velm::RigidBody>(nodes[2]);
  EXPECT_EQ(ballast->mass(), 12.5);
  EXPECT_EQ(ballast->position(), Vector3(1, 0, 0));
  EXPECT_EQ(ballast->fixed(), velm::kAllFixed);

  auto point = std::dynamic_pointer_cast<velm::Point>(nodes[3]);
  EXPECT_EQ(point->position(), Vector3(2, 0, 1));
  // The helper point under the round bar is made invisible.
  EXPECT_FALSE(point->_visible());
  auto bar = std::dynamic_pointer_cast<velm::Circle>(nodes[4]);
  EXPECT_EQ(bar->radius(), 0.25);
  EXPECT_EQ(bar->axis(), Vector3(0, 1, 0));
  EXPECT_TRUE(bar->is_roundbar());

  // Each entry's node is the frame, visual, body or circle of its row.
  EXPECT_EQ(se->su_properties.at("Frames").at(0)->node, nodes[0]);
  EXPECT_EQ(se->su_properties.at("Visuals").at(0)->node, nodes[1]);
  EXPECT_EQ(se->su_properties.at("Weights").at(0)->node, nodes[2]);
  // The round bar's entry refers to the circle at index 4, not its helper point.
  EXPECT_EQ(se->su_properties.at("RoundBars").at(0)->node, nodes[4]);

  // Property nodes are the element's to change; deleting the element takes them along.
  EXPECT_VELM_ERROR(hinge->set_x(3), "ValueError",
                    "Node 'SE/hinge' is managed by 'SE' and can not be changed directly");
  // Deleting the element removes every property node with it, so the scene is left empty.
  scene->delete_node(se);
  EXPECT_TRUE(scene->node_names().empty());
}

TEST_F(SuperElementLoad, HookRunsOncePerLoadAfterTheDataAreStored) {
  write("a.test_se.csv", kFull);
  write("b.test_se.csv", kChanged);
  auto se = make();
  // The hook makes a node of its own; the base makes the element its manager after the load.
  se->hook = [](TestSE& e) {
    // available_name_like picks a free name close to SE/own. The node goes into own_nodes, and the
    // element becomes its manager once the load finishes.
    e.own_nodes = {e.scene().new_frame(e.scene().available_name_like("SE/own"))};
  };
  se->set_path("res: a.test_se.csv");
  // One hook call per load. The record shows 5 settings (span, width, code, label, cog) and 5
  // property nodes (four rows, with the round bar counting twice), and that the hook ran inside
  // the claim.
  ASSERT_EQ(se->calls.size(), 1u);
  EXPECT_EQ(se->calls[0].path, "res: a.test_se.csv");
  EXPECT_EQ(se->calls[0].settings, 5u);
  EXPECT_EQ(se->calls[0].property_nodes, 5u);
  EXPECT_TRUE(se->calls[0].inside_claim);
  EXPECT_EQ(se->own_nodes.at(0)->manager(), se);
  // Clearing the hook keeps later loads in this test from making more own nodes.
  se->hook = {};

  // The same text again reloads: new nodes under the same names, nothing set aside left over.
  const velm::NodePtr first_hinge = se->_created_SEPSimple_nodes.at(0);
  // Loading the same path again still rebuilds everything: the old hinge is dead and new nodes
  // take the same names. SE/own, which the hook made, stays, and the property nodes follow it in
  // creation order.
  se->set_path("res: a.test_se.csv");
  EXPECT_EQ(se->calls.size(), 2u);
  EXPECT_FALSE(first_hinge->is_alive());
  EXPECT_EQ(scene->node_names(),
            (std::vector<std::string>{"SE", "SE/own", "SE/hinge", "SE/body", "SE/ballast",
                                      "SE/bar_point", "SE/bar"}));

  // A changed file leaves exactly its own property nodes.
  se->set_path("res: b.test_se.csv");
  // kChanged has only span under settings, so the record counts 1 setting.
  EXPECT_EQ(se->calls.size(), 3u);
  EXPECT_EQ(se->calls[2].settings, 1u);
  // The hinge is remade under its old name, tip is new, body and ballast are gone (kChanged has no
  // such rows), and bar is remade.
  EXPECT_EQ(scene->node_names(), (std::vector<std::string>{"SE", "SE/own", "SE/hinge", "SE/tip",
                                                           "SE/bar_point", "SE/bar"}));
  // kChanged has no data-table blocks, so all three tables are None rather than [].
  EXPECT_EQ(script_repr(*se, "data_tables"), "{'Points': None, 'Lines': None, 'Notes': None}");
  EXPECT_EQ(script_repr(*se, "su_properties"),
            "{'Frames': [SEP_Frame(name='hinge', x=0, y=0, z=0, rx=0, ry=0, rz=0), "
            "SEP_Frame(name='tip', x=5, y=0, z=0, rx=0, ry=0, rz=0)], 'Visuals': [], "
            "'Weights': [], 'RoundBars': [SEP_RoundBar(name='bar', x=3, y=0, z=1, radius=0.5, "
            "ax=0, ay=1, az=0)]}");
  // The remade circle takes the new radius 0.5 from kChanged.
  EXPECT_EQ(std::dynamic_pointer_cast<velm::Circle>(scene->node("SE/bar"))->radius(), 0.5);
}

TEST_F(SuperElementLoad, RefusedByTheHookLeavesTheElementAsItWas) {
  write("a.test_se.csv", kFull);
  write("b.test_se.csv", kChanged);
  auto se = make();
  se->set_path("res: a.test_se.csv");
  // A cable over the round bar stays on it.
  auto p = scene->new_point("P", {.position = {0, 0, 5}});
  // P and Q are the cable's two ends. The cable's middle connection is the element's round bar,
  // given by name.
  auto q = scene->new_point("Q", {.position = {4, 0, 5}});
  auto cable = scene->new_cable("C", {.connections = {p, "SE/bar", q}, .EA = 1000});
  const auto bar = scene->node("SE/bar");
  // These keep the exact node pointers and entries, so the checks below can tell the originals
  // were kept rather than rebuilt.
  const auto nodes_before = se->_created_SEPSimple_nodes;
  const auto entries_before = se->su_properties.at("Frames");
  const std::string before = state_of(*se);

  // The hook throws after the new file has been read and stored, which forces the load to be
  // undone.
  se->hook = [](TestSE&) { throw velm::ValueError("refused"); };
  EXPECT_VELM_ERROR(se->set_path("res: b.test_se.csv"), "ValueError", "refused");
  // The hook's record shows the refused load had already read the new file before the hook threw.
  EXPECT_EQ(se->calls.back().path, "res: b.test_se.csv");  // it saw the new file

  // The refused call's record is dropped, because state_of counts calls. Everything else must
  // match the earlier snapshot exactly.
  se->calls.pop_back();
  EXPECT_EQ(state_of(*se), before);
  EXPECT_EQ(se->_created_SEPSimple_nodes, nodes_before);
  EXPECT_EQ(se->su_properties.at("Frames"), entries_before);
  EXPECT_TRUE(cable->is_alive());
  // The cable survives and is still connected to the very same bar node, not to a new one with the
  // same name.
  EXPECT_EQ(cable->connections().at(1), bar);
  EXPECT_EQ(scene->node("SE/bar"), bar);

  // A first load that is refused leaves a new element without a path and property nodes.
  auto fresh = make("SE2");
  // A second element, SE2, whose hook refuses its very first load.
  fresh->hook = [](TestSE&) { throw velm::ValueError("refused"); };
  EXPECT_VELM_ERROR(fresh->set_path("res: a.test_se.csv"), "ValueError", "refused");
  EXPECT_FALSE(fresh->path().has_value());
  EXPECT_TRUE(fresh->data_tables.empty());
  EXPECT_TRUE(fresh->data_settings.empty());
  EXPECT_TRUE(fresh->su_properties.empty());
  EXPECT_TRUE(fresh->_created_SEPSimple_nodes.empty());
  // Any nodes made during the refused first load were removed again, so nothing hangs under the
  // new element.
  EXPECT_TRUE(scene->nodes_with_parent(fresh).empty());

  // Accepted, the load deletes the previous round bar and the cable over it.
  se->hook = {};
  // Once the load is accepted, the old bar is replaced, and the cable that used it is deleted
  // along with it.
  se->set_path("res: b.test_se.csv");
  EXPECT_FALSE(bar->is_alive());
  EXPECT_FALSE(cable->is_alive());
}

TEST_F(SuperElementLoad, RefusedFilesChangeNothing) {
  struct Case {
    const char* resource;
    const char* text;  // nullptr: no such file written
    const char* kind;
    std::string message;
  };
  // Each case gives the resource asked for, the file text written for it (or nullptr for none),
  // and the exact kind and full message of the error expected.
  const Case cases[] = {
      {"res: e.csv", "[settings]\nspan,1\n", "ValueError",
       "res: e.csv is not a definition file of TestSE: its name must end with 'test_se.csv'"},
      {"res: e.test_se.csv", "\n# note\nP1,1\n", "ValueError",
       "res: e.test_se.csv line 3: row outside a block; open a block with a row [Name]"},
      {"res: e.test_se.csv", "[settings]\nspan,1\n[Nope],a\n", "ValueError",
       "res: e.test_se.csv line 3: unknown table [Nope] for TestSE; its tables are Points, Lines, "
       "Notes, Frames, Visuals, Weights, RoundBars"},
      {"res: e.test_se.csv", "[Lines]\n[Points]\n[Lines]\n", "ValueError",
       "res: e.test_se.csv line 3: block [Lines] given twice"},
      {"res: e.test_se.csv", "[settings]\nspan,1\n[settings]\n", "ValueError",
       "res: e.test_se.csv line 3: block [settings] given twice"},
      {"res: e.test_se.csv", "[settings]\nspan,1\nheight,2\n", "ValueError",
       "res: e.test_se.csv line 3: unknown setting height for TestSE; its settings are span, "
       "width, code, label, cog"},
      {"res: e.test_se.csv", "[settings]\nspan,1\nspan,2\n", "ValueError",
       "res: e.test_se.csv line 3: setting span given twice"},
      {"res: e.test_se.csv", "[settings]\nspan,1,2\n", "ValueError",
       "res: e.test_se.csv line 2: setting span needs one value or three numbers"},
      {"res: e.test_se.csv", "[settings]\nspan\n", "ValueError",
       "res: e.test_se.csv line 2: setting span needs one value or three numbers"},
      {"res: e.test_se.csv", "[settings]\ncog,1,2,x\n", "ValueError",
       "res: e.test_se.csv line 2: setting cog needs one value or three numbers"},
      {"res: e.test_se.csv", "[Frames]\nf,1,2,3\n", "ValueError",
       "res: e.test_se.csv line 2: table Frames needs the cells name, x, y, z, rx, ry, rz"},
      {"res: e.test_se.csv", "[Weights]\nw,heavy,0,0,0\n", "ValueError",
       "res: e.test_se.csv line 2: table Weights, mass: expecting a number, got 'heavy'; the "
       "table needs the cells name, mass, x, y, z"},
      {"res: e.test_se.csv", "[Weights]\nw,nan,0,0,0\n", "ValueError",
       "res: e.test_se.csv line 2: table Weights, mass: expecting a number, got 'nan'; the table "
       "needs the cells name, mass, x, y, z"},
      {"res: e.test_se.csv", "[Visuals]\nv,5,0,0,0,0,0,0,1\n", "ValueError",
       "res: e.test_se.csv line 2: table Visuals, resource: expecting a text that is not empty, "
       "got 5; the table needs the cells name, resource, x, y, z, rx, ry, rz, scale"},
      {"res: e.test_se.csv", "[RoundBars]\n7,0,0,0,1,0,1,0\n", "ValueError",
       "res: e.test_se.csv line 2: table RoundBars, name: expecting a text that is not empty, got "
       "7; the table needs the cells name, x, y, z, radius, ax, ay, az"},
      {"res: e.test_se.csv", "[Visuals]\nv,../x.obj,0,0,0,0,0,0,1\n", "ValueError",
       "res: e.test_se.csv line 2: Resource '../x.obj' may not contain \"..\""},
      {"res: e.test_se.csv", "[RoundBars]\nb,0,0,0,-1,0,1,0\n", "ValueError",
       "res: e.test_se.csv line 2: radius of 'b' should be 0 or larger, got -1.0"},
      {"res: e.test_se.csv", "[RoundBars]\nb,0,0,0,1,0,0,0\n", "ValueError",
       "res: e.test_se.csv line 2: axis of 'b' can not be a zero vector"},
      {"res: e.test_se.csv", "[Weights]\nw,-1,0,0,0\n", "ValueError",
       "res: e.test_se.csv line 2: mass of weight 'w' should be 0 or larger, got -1"},
      {"res: e.test_se.csv", "[settings]\nspan,1\n[Frames]\nf,0,0,0,0,0,0\n[Weights]\nf,1,0,0,0\n",
       "ValueError", "res: e.test_se.csv line 6: the name 'SE/f' is already in use"},
      {"res: e.test_se.csv",
       "[settings]\nspan,1\n[Frames]\nb_point,0,0,0,0,0,0\n[RoundBars]\nb,0,0,0,1,0,1,0\n",
       "ValueError", "res: e.test_se.csv line 6: the name 'SE/b_point' is already in use"},
      {"res: e.test_se.csv", "[settings]\nspan,1\n[Frames]\nother,0,0,0,0,0,0\n", "ValueError",
       "res: e.test_se.csv line 4: the name 'SE/other' is already in use"},
      {"res: e.test_se.csv", "[settings]\nspan,1\n[Frames]\n\"a\nb\",0,0,0,0,0,0\n", "ValueError",
       "res: e.test_se.csv line 4: Node name 'SE/a\\nb' may not hold line breaks or other "
       "control characters"},
      {"res: e.test_se.csv", "[Lines]\n", "ValueError",
       "res: e.test_se.csv: setting span is required ([m] span of the element)"},
      {"res: e.test_se.csv", "[settings]\nspan,1\n[Points]\n\"P1,1\n", "ValueError",
       "res: e.test_se.csv line 4: the quoted field is not closed before the end of the text"},
      {"res: e.test_se.csv", "[Points]\n\"a\"b,1\n", "ValueError",
       "res: e.test_se.csv line 2: text after the closing quote of a field"},
      {"res: e.test_se.csv", "[settings]\nspan,1\n[Points]\nP\xff,1\n", "ValueError",
       "res: e.test_se.csv line 4: the text is not valid UTF-8"},
      // The provider's errors.
      {"res: ../e.test_se.csv", nullptr, "ValueError",
       "Resource 'res: ../e.test_se.csv' may not contain \"..\""},
      {"/tmp/e.test_se.csv", nullptr, "ValueError",
       "Resource '/tmp/e.test_se.csv' is an absolute path; name a file under the resource "
       "folders"},
      {"res: missing.test_se.csv", nullptr, "FileNotFoundError",
       "Resource 'res: missing.test_se.csv' not found\n\nhint: looked for 'missing.test_se.csv' "
       "in " +
           velm::repr_str(root.string()) +
           " (only a model read from a file has a folder of its own to look in)"},
      {"res: big.test_se.csv", nullptr, "ValueError",
       "Resource 'res: big.test_se.csv' is too large for a definition file"},
  };
  // a.test_se.csv is loaded first, so each refused case has an existing state that must stay
  // unchanged.
  write("a.test_se.csv", kFull);
  // A file past the size of a model file, without writing one (a sparse file).
  write("big.test_se.csv", "[settings]\nspan,1\n");
  // resize_file pads the short file past kMaxScriptBytes, so the provider refuses it on size
  // alone.
  std::filesystem::resize_file(root / "big.test_se.csv", velm::kMaxScriptBytes + 1);
  auto se = make();
  se->set_path("res: a.test_se.csv");
  // This frame is not the element's, so a row named other collides with it: "the name 'SE/other'
  // is already in use".
  scene->new_frame("SE/other");
  const std::string before = state_of(*se);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Both candidate files are removed before each case, so no case reads a file left behind by
    // the one before.
    std::filesystem::remove(root / "e.test_se.csv");
    std::filesystem::remove(root / "e.csv");
    // substr(5) strips the "res: " prefix to get the file name; for example, "res: e.test_se.csv"
    // is written as e.test_se.csv. Cases with nullptr write nothing.
    if (c.text) write(std::string(c.resource).substr(5), c.text);
    EXPECT_VELM_ERROR(se->set_path(c.resource), c.kind, c.message);
    // Whichever check refuses the file, the element and the scene must stay byte for byte as in
    // the snapshot.
    EXPECT_EQ(state_of(*se), before);
  }
}

TEST_F(SuperElementLoad, PathFromScripts) {
  write("a.test_se.csv", kFull);
  // The script gets the scene as s, creates the element SE in it and sets its path, which runs one
  // load.
  velm::run_script("e = TestSE(s, 'SE')\ne.path = 'res: a.test_se.csv'", velm::Value(scene));
  auto se = std::dynamic_pointer_cast<TestSE>(scene->node("SE"));
  EXPECT_EQ(se->calls.size(), 1u);
  EXPECT_EQ(script_repr(*se, "path"), "'res: a.test_se.csv'");
  EXPECT_VELM_ERROR(velm::run_script("s['SE'].path = 5", velm::Value(scene)), "TypeError",
                    "path should be str, got int 5");
  EXPECT_VELM_ERROR(velm::run_script("s['SE'].path = None", velm::Value(scene)), "TypeError",
                    "path should be str, got NoneType None");
  // Assigning a non-str path, None included, raises TypeError before any load starts, so the hook
  // still has only one call.
  EXPECT_EQ(se->calls.size(), 1u);
  // The declarations and the script modules of the base and of the entry kinds.
  EXPECT_EQ(script_repr(*se, "csv_extension"), "'test_se.csv'");
  EXPECT_EQ(script_repr(*se, "data_table_names"), "['Points', 'Lines', 'Notes']");
  EXPECT_EQ(script_repr(*se, "su_property_tables"),
            "{'Frames': <class 'SEP_Frame'>, 'Visuals': <class 'SEP_Visual'>, "
            "'Weights': <class 'SEP_Weight'>, 'RoundBars': <class 'SEP_RoundBar'>}");
  EXPECT_EQ(script_repr(*se, "expected_settings"), "{'span': '[m] span of the element'}");
  // Calling onCSVloaded from a script runs the hook again without reloading, which brings the call
  // count to 2.
  velm::run_script(
      "from velm_base_extensions.super_elements_common import SuperElementFrameBased\n"
      "from velm_base_extensions.super_elements_properties import SEP_Frame, SEP_Visual, "
      "SEP_Weight, SEP_RoundBar\n"
      "s['SE'].onCSVloaded()",
      velm::Value(scene));
  EXPECT_EQ(se->calls.size(), 2u);
  // Looks up the method as a script attribute, calls it with the given positional and keyword
  // arguments, and formats the result. Here the code string is shown in double quotes because it
  // contains single quotes.
  const auto call = [&](const char* method, velm::Args args) {
    return velm::repr(se->get_attr(method).as_object()->call(args));
  };
  // The keyword var names the variable used in the generated line.
  EXPECT_EQ(call("give_python_code_common", {{}, {{"var", "y"}}}),
            "\"y.path = 'res: a.test_se.csv'\"");
  // Called from a script, _created_nodes gives the same list as the _created_SEPSimple_nodes
  // property.
  EXPECT_EQ(call("_created_nodes", {}), script_repr(*se, "_created_SEPSimple_nodes"));
  EXPECT_EQ(script_repr(*se, "_created_SEPSimple_nodes"),
            "[<Frame 'SE/hinge'>, <Visual 'SE/body'>, <RigidBody 'SE/ballast'>, "
            "<Point 'SE/bar_point'>, <Circle 'SE/bar'>]");
}

class SuperElementScript : public SuperElementTest {};

TEST_F(SuperElementScript, CommonLinesRestorePlacementFixityAndPath) {
  write("a.test_se.csv", kFull);
  auto ship = scene->new_frame("Ship", {.position = {0, 3, 0}});
  auto se = make();
  se->set_parent(ship);
  se->set_position({1.5, 0, 2});
  se->set_rotation({0, 0, 90});
  se->set_fixed(velm::kAllFree);
  se->set_path("res: a.test_se.csv");
  // Lines come in the order parent, position, rotation, fixed, path, with path last. kAllFree
  // prints as fixed = False.
  EXPECT_EQ(se->give_python_code_common("x"),
            "x.parent = 'Ship'\n"
            "x.position = (1.5, 0.0, 2.0)\n"
            "x.rotation = (0.0, 0.0, 90.0)\n"
            "x.fixed = False\n"
            "x.path = 'res: a.test_se.csv'");
  // An element with nothing set and no path produces no lines at all.
  EXPECT_EQ(make("New")->give_python_code_common("x"), "");
}

TEST_F(SuperElementScript, SaveRunSaveAndCopyRebuildThePropertyNodes) {
  write("a.test_se.csv", kFull);
  auto ship = scene->new_frame("Ship", {.position = {0, 3, 0}});
  auto se = make();
  se->set_parent(ship);
  se->set_position({1.5, 0, 2});
  // Mixed fixity goes through save and run without changing the text.
  se->set_fixed({true, true, true, false, false, true});
  se->set_path("res: a.test_se.csv");
  scene->new_point("P", {.position = {0, 0, 9}});
  scene->new_point("Q", {.position = {4, 0, 9}});
  scene->new_cable("C", {.connections = {"P", "SE/bar", "Q"}, .EA = 1000});

  const std::string saved = scene->give_python_code();
  auto again = std::make_shared<velm::Scene>();
  // The new scene shares the resource provider, so running the saved code can find a.test_se.csv
  // again.
  again->set_resource_provider(scene->resource_provider());
  again->run_code(saved);
  // Running the saved code and saving again gives the same text, so the rebuilt element and cable
  // save exactly as the originals.
  EXPECT_EQ(again->give_python_code(), saved);

  auto copy = scene->copy();
  EXPECT_EQ(copy->node_names(), scene->node_names());
  auto copied = std::dynamic_pointer_cast<TestSE>(copy->node("SE"));
  ASSERT_TRUE(copied);
  // The copy loads its file once, and its state matches the original's.
  EXPECT_EQ(copied->calls.size(), 1u);
  EXPECT_EQ(state_of(*copied), state_of(*se));
  auto bar = std::dynamic_pointer_cast<velm::Circle>(copy->node("SE/bar"));
  // The copied cable connects to the copy's bar, not to the original scene's.
  EXPECT_EQ(std::dynamic_pointer_cast<velm::Cable>(copy->node("C"))->connections().at(1), bar);
}

}  // namespace
}  // namespace velm_base_extensions::testing
