// Tests for velm_rigging/strings/hang_line_node_script.cpp: the end connections of a rigging
// string, its model-script text, scenes with rigs that save and run to the same text, and the
// example model script.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/velm_rigging/strings/hang_line_node_fixture.h"
#include "velm/scene/cable.h"
#include "velm/scene/frame.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using testing::RiggingStringTest;
using velm::Value;

TEST_F(RiggingStringTest, TheModelScriptOfADefaultRig) {
  const auto r = RiggingString::create(*s, "rig", {"C1"}, {"C2"});
  const std::string yml = *r->model->to_yml();
  ASSERT_EQ(yml.back(), '\n');
  // Nothing in it to escape: the text stands as it is (quotes are tested with a round trip).
  ASSERT_EQ(yml.find_first_of("\"\\"), std::string::npos);
  EXPECT_EQ(r->give_python_code(), "model_yml = \"\"\"\n" + yml +
                                       "\n\"\"\"\n"
                                       "r = RiggingString(s, name = \"rig\",\n"
                                       "    upper = (\"C1\",),\n"
                                       "    lower = (\"C2\",),\n"
                                       "    model_yml = model_yml,\n"
                                       "    use_node_names = (\"rig/Grommet1\",))");
}

// Only the two shackle fixities and the representation differ from what RiggingString::create
// takes by default here; the expected statement writes just these three after model_yml.
TEST_F(RiggingStringTest, TheModelScriptWritesWhatDiffersFromTheDefaults) {
  circle("C3", {1, 0, 40});
  const auto r = RiggingString::create(*s, "rig", {"C1", "C3"}, {"C2"},
                                       {.full_representation = false,
                                        .shackle_shackle_parent_fixed = false,
                                        .shackle_shackle_child_fixed = false});
  const std::string text = r->give_python_code();
  // The statement is cut from the text so that the YAML block before it, whose content depends on
  // the model, is left out of the comparison.
  const std::string statement = text.substr(text.find("r = RiggingString"));
  // The comparison stops before use_node_names, whose entries depend on the nodes built; that part
  // is checked on its own below.
  EXPECT_EQ(statement.substr(0, statement.find("    use_node_names")),
            "r = RiggingString(s, name = \"rig\",\n"
            "    upper = (\"C1\",\"C3\",),\n"
            "    lower = (\"C2\",),\n"
            "    model_yml = model_yml,\n"
            "    full_representation = False,\n"
            "    shackle_shackle_parent_fixed = False,\n"
            "    shackle_shackle_child_fixed = False,\n");
  // Without managed nodes: one empty name.
  r->_remove_managed_nodes();
  // The offset taken from the first text still fits: removing the managed nodes leaves the model
  // unchanged, so everything up to use_node_names keeps its length.
  EXPECT_EQ(r->give_python_code().substr(text.find("    use_node_names")),
            "    use_node_names = (\"\",))");
}

// The stray shackle is made for the model but not listed in its shackles, so its connection cannot
// be written as YAML and the script text is refused.
TEST_F(RiggingStringTest, AModelWithoutYamlFormIsNotWritten) {
  const auto r = RiggingString::create(*s, "rig", {"C1"}, {"C2"});
  // A connection to a shackle that the model does not list.
  const auto stray = Shackle2D::create(r->model);
  r->model->connections.push_back(
      std::make_shared<Connection2D>(stray->top, r->model->upper_circles[0]->point));
  EXPECT_VELM_ERROR(r->give_python_code(), "ValueError", "Can not write the model of rig as YAML");
}

// Saves the scene, runs the text into a new scene, saves that again: both texts and the names of
// every rig's managed nodes agree.
void expect_round_trip(const std::shared_ptr<velm::Scene>& s) {
  // Save, run and save again must give the same text, so a saved script reproduces itself and does
  // not drift with each load.
  const std::string text = s->give_python_code();
  auto again = std::make_shared<velm::Scene>();
  velm::run_script(text, Value(again));
  EXPECT_EQ(again->give_python_code(), text);
  EXPECT_EQ(again->node_names(), s->node_names());
  // Every rig of the first scene must reappear under its own name with the same representation and
  // the same managed node names in the same order, as use_node_names should ensure.
  for (const auto& r : s->nodes_of_type<RiggingString>()) {
    const auto other = std::dynamic_pointer_cast<RiggingString>(again->node(r->name()));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->full_representation(), r->full_representation());
    std::vector<std::string> a, b;
    for (const auto& n : r->managed_nodes()) a.push_back(n->name());
    for (const auto& n : other->managed_nodes()) b.push_back(n->name());
    EXPECT_EQ(b, a);
  }
  // A copy of the scene has to write the same text as the scene it came from.
  EXPECT_EQ(s->copy()->give_python_code(), text);
}

// Two rigs share the example model: "full" in the full representation and "simple" in the simple
// one, on their own circle pairs U2 and L2.
TEST_F(RiggingStringTest, ScenesWithRigsSaveAndRunToTheSameText) {
  circle("U2", {5, 0, 40});
  circle("L2", {5, 0, 11}, 0.1);
  const std::string yml = example_yml();
  RiggingString::create(*s, "full", {"C1"}, {"C2"}, {.model_yml = yml});
  // The same string with its shackle bow down, in the simple representation.
  RiggingString::create(
      *s, "simple", {"U2"}, {"L2"},
      {.model_yml = yml, .full_representation = false, .shackle_shackle_child_fixed = false});
  auto& m = *std::dynamic_pointer_cast<RiggingString>(s->node("simple"))->model;
  // The orientation is changed in the model directly; update_node(true) then rebuilds the nodes
  // from it while keeping the linearised values.
  m.shackles[0]->orientation = ShackleOrientation::bowDown;
  std::dynamic_pointer_cast<RiggingString>(s->node("simple"))->update_node(true);
  expect_round_trip(s);
}

TEST_F(RiggingStringTest, AnAnalysisRecordChangedThroughItsSlingIsSavedWithTheModel) {
  // A rigging string's slings and grommets share the record of their cable item: edited in place
  // or given whole through the node, the item has it, and so does the rigging string's save.
  const auto r = RiggingString::create(*s, "rig", {"C1"}, {"C2"}, {.model_yml = example_yml()});
  std::vector<std::shared_ptr<RopeLoop>> loops;
  for (const auto& n : r->managed_nodes())
    if (const auto loop = std::dynamic_pointer_cast<RopeLoop>(n)) loops.push_back(loop);
  // The example model has one grommet and one sling, so exactly two rope loops are managed.
  ASSERT_EQ(loops.size(), 2u);
  // repr_str gives each name as a quoted literal so that it can be pasted into the script
  // statements below.
  const std::string first = velm::repr_str(loops[0]->name());
  const std::string second = velm::repr_str(loops[1]->name());
  // The first loop's record is edited in place and the second's is replaced whole; both paths are
  // checked to reach the model item.
  run("s[" + first + "].analysis_data.material = 4.0\n" +  //
      "s[" + second + "].analysis_data = RopeLoopAnalysisData(group_id='G')\n");
  // Each loop's analysis_data must equal the tackle_study_data of the model item it refers to.
  for (const auto& loop : loops)
    EXPECT_EQ(loop->analysis_data, loop->_model_reference.lock()->tackle_study_data);
  const auto check = [&](const velm::Scene& scene) {
    const auto loop = [&](const std::string& name) {
      return std::dynamic_pointer_cast<RopeLoop>(scene.node(name));
    };
    EXPECT_EQ(loop(loops[0]->name())->analysis_data->material, 4.0);
    EXPECT_EQ(loop(loops[1]->name())->analysis_data->group_id, "G");
  };
  check(*s);
  // Running the saved text into a new scene shows the edited records travel with the model, not
  // only with the live nodes.
  auto again = std::make_shared<velm::Scene>();
  velm::run_script(s->give_python_code(), Value(again));
  check(*again);
  expect_round_trip(s);
}

TEST_F(RiggingStringTest, NamesAndRemarksWithQuotesRoundTripAndRunNothingElse) {
  // The name holds a quote and a backslash, and the remark holds triple quotes, a backslash, a
  // newline and a print call; unescaped, these would end the string literal and run the print.
  const auto r = RiggingString::create(*s, "rig \"A\"\\1", {"C1"}, {"C2"});
  r->model->cables[0]->item->poslist_remarks = "say \"\"\" and \\ then\nprint('x')";
  r->update_node(true);
  expect_round_trip(s);
  // The remark's print is text, not a statement.
  const auto lines = console_lines();
  // No console line "x" means the print inside the remark stayed text while the script ran.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "x"), 0);
  auto again = std::make_shared<velm::Scene>();
  velm::run_script(s->give_python_code(), Value(again));
  const auto copy = std::dynamic_pointer_cast<RiggingString>(again->node("rig \"A\"\\1"));
  EXPECT_EQ(copy->model->cables[0]->item->poslist_remarks,
            Value("say \"\"\" and \\ then\nprint('x')"));
  // The managed grommet's name keeps the odd rig name as its prefix.
  EXPECT_EQ(copy->managed_nodes()[0]->name(), "rig \"A\"\\1/Grommet1");
}

// The spare circles C3 (upper) and C4 (lower) can be assigned as new end connections to a rig
// built on C1 and C2.
class EndConnectionsTest : public RiggingStringTest {
 protected:
  void SetUp() override {
    RiggingStringTest::SetUp();
    circle("C3", {1, 0, 40});
    circle("C4", {1, 0, 11}, 0.1);
    RiggingString::create(*s, "rig", {"C1"}, {"C2"});
  }
  std::vector<std::string> side(bool upper) const {
    std::vector<std::string> out;
    for (const auto& c : upper ? rig()->upper_connections() : rig()->lower_connections())
      out.push_back(c->name());
    return out;
  }
};

// Each case is refused with its own kind and message: a non-circle, a circle already on the other
// side, a name repeated in one list, an unknown name, or an empty list.
TEST_F(EndConnectionsTest, RefusedAssignmentsLeaveBothSidesAsTheyWere) {
  struct Case {
    const char* statement;
    const char* kind;
    const char* message;
  };
  const Case cases[] = {
      {"s['rig'].upper_connections = ['C3', 'P']", "AssertionError",
       "Upper connections shall be Circle nodes"},
      {"s['rig'].lower_connections = 'P'", "AssertionError",
       "lower connections shall be Circle nodes"},
      {"s['rig'].upper_connections = ['C3', 'C2']", "AssertionError",
       "Connection C2 is already a lower connection - can not use twice"},
      {"s['rig'].lower_connections = ('C1',)", "AssertionError",
       "Connection C1 is already an upper connection - can not use twice"},
      {"s['rig'].upper_connections = ['C3', 'C1', 'C3']", "ValueError",
       "Connection C3 is given twice - can not use twice"},
      {"s['rig'].lower_connections = ['']", "ValueError", "No node with name ''"},
      {"s['rig'].lower_connections = []", "AssertionError", "Need at least one lower circle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_VELM_ERROR(run(c.statement), c.kind, c.message);
    // Both sides must still hold only their original circle after every refusal, so a failed check
    // leaves no partial assignment.
    EXPECT_EQ(side(true), std::vector<std::string>{"C1"});
    EXPECT_EQ(side(false), std::vector<std::string>{"C2"});
  }
}

// An assignment takes effect at once for the connections, depends_on and the script, but the
// managed nodes stay as they were until update_node rebuilds them.
TEST_F(EndConnectionsTest, NewCirclesCountAtOnceAndAreBuiltOnUpdate) {
  const auto built = rig()->managed_nodes();
  // A single name counts as a list of one, and a node may be given in place of its name.
  run("s['rig'].upper_connections = 'C3'");
  EXPECT_EQ(side(true), std::vector<std::string>{"C3"});
  run("s['rig'].lower_connections = [s['C4'], 'C2']");
  EXPECT_EQ(side(false), (std::vector<std::string>{"C4", "C2"}));
  // depends_on lists the upper circles first and then the lower ones, each in the order given.
  EXPECT_EQ(names(rig()->depends_on()), (std::vector<std::string>{"C3", "C4", "C2"}));
  EXPECT_NE(rig()->give_python_code().find("    upper = (\"C3\",),\n    lower = (\"C4\",\"C2\",),"),
            std::string::npos);
  EXPECT_EQ(rig()->managed_nodes(), built);
  rig()->update_node();
  EXPECT_NE(rig()->managed_nodes(), built);
  const auto grommet = std::dynamic_pointer_cast<RopeLoop>(rig()->managed_nodes()[0]);
  // After the rebuild the new grommet's first connection is the new upper circle C3.
  EXPECT_EQ(grommet->connections().front()->name(), "C3");
}

TEST_F(RiggingStringTest, TheExampleScriptHangsTheBlockAndSavesToTheSameText) {
  // The example script is read from the source tree at VELM_SOURCE_DIR.
  std::ifstream in(std::filesystem::path(VELM_SOURCE_DIR) / "examples" / "rigging_string.velm");
  std::stringstream text;
  text << in.rdbuf();
  auto scene = std::make_shared<velm::Scene>();
  velm::run_script(text.str(), Value(scene));
  // If statics fails, solve_activity_desc is printed with the failure.
  ASSERT_TRUE(scene->solve_statics()) << scene->solve_activity_desc;
  const auto tension = [&](const std::string& name) {
    return std::dynamic_pointer_cast<velm::Cable>(scene->node(name))->tension();
  };
  // Each tolerance is 1% of its expected value, for example 4.905 for 490.5; the grommet's
  // expected tension is half the sling's.
  EXPECT_NEAR(tension("rig/Sling1/_main"), 490.5, 4.905);
  EXPECT_NEAR(tension("rig/Grommet1/_grommet"), 245.25, 2.4525);
  const std::string saved = scene->give_python_code();
  auto again = std::make_shared<velm::Scene>();
  // The solved scene's saved text must run back to the same text.
  velm::run_script(saved, Value(again));
  EXPECT_EQ(again->give_python_code(), saved);
}

}  // namespace
}  // namespace velm_rigging
