// Tests for velm_rigging/strings/hang_line_node.cpp and hang_line_node_representations.cpp: the
// construction of a rigging string, the names of its managed nodes, its two representations, their
// rebuilds and the node protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "tests/velm_rigging/strings/hang_line_node_fixture.h"
#include "velm/bridge/scene_statics.h"
#include "velm/scene/frame.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using testing::RiggingStringTest;
using velm::NodePtr;
using velm::Value;

TEST_F(RiggingStringTest, ConstructionFailuresLeaveTheSceneAsItWas) {
  circle("Bar", {0, 0, 30})->set_is_roundbar(true);
  struct Case {
    const char* name;
    const char* arguments;  // after "RiggingString(s, "
    const char* kind;
    std::string message;
  };
  const std::string roundbars =
      "The default grommet can only be created between circles that are not roundbars. Either "
      "the upper or the lower connection is missing a non-roundbar circle.";
  const Case cases[] = {
      {"name None", "None, 'C1', 'C2')", "TypeError",
       "The name of a RiggingString should be a str, got NoneType"},
      {"upper empty", "'rig', [], 'C2')", "ValueError",
       "At least one upper connection of type `Circle` needs to be provided"},
      {"both empty", "'rig', (), [])", "ValueError",
       "At least one upper connection of type `Circle` needs to be provided"},
      {"lower empty", "'rig', 'C1', [])", "ValueError",
       "At least one lower connection of type `Circle` needs to be provided"},
      {"round bars only", "'rig', 'Bar', 'C2')", "ValueError", roundbars},
      {"round bars only with a model text", "'rig', ['Bar'], 'C2', model_yml='')", "ValueError",
       roundbars},
      {"a point among the circles", "'rig', ['C1', 'P'], 'C2')", "AssertionError",
       "Rigging strings can only be created between circle nodes - Node P is a Point"},
      {"no such node", "'rig', 'C1', 'C9')", "ValueError", "No node with name 'C9'"},
      {"use_node_names a text", "'rig', 'C1', 'C2', use_node_names='x')", "AssertionError",
       "If supplied, use_node_names shall be a list or tuple "},
      {"child fixity 1", "'rig', 'C1', 'C2', shackle_shackle_child_fixed=1)", "ValueError",
       "shackle_shackle_child_fixed should be True or False, got 1"},
      {"bad YAML", "'rig', 'C1', 'C2', model_yml='[1, 2]')", "TypeError",
       "A rigging-string model must be a mapping, not list"},
      {"C1 on both sides", "'rig', 'C1', ['C2', 'C1'])", "ValueError",
       "The name 'C1' is already in use"},
  };
  const auto before = s->node_names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_VELM_ERROR(run(std::string("RiggingString(s, ") + c.arguments), c.kind, c.message);
    EXPECT_EQ(s->node_names(), before);
  }
}

TEST_F(RiggingStringTest, ATakenNameFailsBeforeTheCatalogueIsReadAndABadTextAfter) {
  s->new_point("rig");
  Shackle::set_data(nullptr);
  EXPECT_VELM_ERROR(RiggingString::create(*s, "rig", {"C1"}, {"C2"}), "ValueError",
                    "The name 'rig' is already in use");
  EXPECT_EQ(Shackle::data(), nullptr);
  // The model text is read once the node is in the scene; the catalogue stays read.
  const auto before = s->node_names();
  EXPECT_VELM_ERROR(RiggingString::create(*s, "rig2", {"C1"}, {"C2"}, {.model_yml = "[1, 2]"}),
                    "TypeError", "A rigging-string model must be a mapping, not list");
  EXPECT_NE(Shackle::data(), nullptr);
  EXPECT_EQ(s->node_names(), before);
}

TEST_F(RiggingStringTest, TheDefaultModelStandsAsOneManagedGrommet) {
  // One circle node or name stands for a list of one.
  run("RiggingString(s, 'rig', s['C1'], 'C2')");
  const auto r = rig();
  EXPECT_EQ(r->name_prefix(), "rig/");
  EXPECT_TRUE(r->full_representation());
  ASSERT_EQ(names(r->managed_nodes()), std::vector<std::string>{"rig/Grommet1"});
  const auto grommet = std::dynamic_pointer_cast<RopeLoop>(r->managed_nodes()[0]);
  ASSERT_NE(grommet, nullptr);
  EXPECT_EQ(grommet->manager(), r);
  EXPECT_EQ(names(grommet->connections()), (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(grommet->_model_reference.lock(), r->model->cables[0]);
  EXPECT_EQ(r->model->private_scene->resource_provider(), s->resource_provider());
}

TEST_F(RiggingStringTest, UseNodeNamesRenamesByPosition) {
  const std::string yml = example_yml();
  const auto make = [&](const std::string& name, velm::ValueList wanted) {
    return RiggingString::create(*s, name, {"C1"}, {"C2"},
                                 {.model_yml = yml, .use_node_names = std::move(wanted)});
  };
  // Two names given to each other's nodes are swapped.
  const auto swapped = make("A", {"A/Shackle1", "A/Sling1", "A/Grommet1"});
  EXPECT_EQ(names(swapped->managed_nodes()),
            (std::vector<std::string>{"A/Shackle1", "A/Sling1", "A/Grommet1"}));
  EXPECT_EQ(std::dynamic_pointer_cast<RopeLoop>(swapped->managed_nodes()[1])->type(), GROMMET);
  const auto notes = [this] {
    const auto lines = console_lines();
    return std::count(lines.begin(), lines.end(), "Error in use_node_names");
  };
  EXPECT_EQ(notes(), 0);

  // One name short: the last node keeps its name, with one note.
  const auto short_list = make("B", {"B/x", "B/y"});
  EXPECT_EQ(names(short_list->managed_nodes()),
            (std::vector<std::string>{"B/x", "B/y", "B/Sling1"}));
  EXPECT_EQ(notes(), 1);

  // One entry too many, of any kind: it is left out, with one note.
  run("RiggingString(s, 'D', 'C1', 'C2', use_node_names=['D/A', 5])");
  EXPECT_EQ(names(rig("D")->managed_nodes()), std::vector<std::string>{"D/A"});
  EXPECT_EQ(notes(), 2);

  // An entry paired with a node must be a text: the node goes again, with all it made.
  const auto before = s->node_names();
  EXPECT_VELM_ERROR(run("RiggingString(s, 'E', 'C1', 'C2', use_node_names=[5])"), "TypeError",
                    "use_node_names should be str, got int 5");
  EXPECT_EQ(s->node_names(), before);
}

TEST_F(RiggingStringTest, AShackleThatItsContactManagesKeepsItsName) {
  const std::string yml = contact_held_shackle_yml();
  const auto r = RiggingString::create(
      *s, "rig", {"C1"}, {"C2"},
      {.model_yml = yml, .use_node_names = velm::ValueList{"rig/S", "rig/G", "rig/L"}});
  const auto nodes = r->managed_nodes();
  EXPECT_EQ(names(nodes), (std::vector<std::string>{"rig/Shackle1", "rig/G", "rig/L"}));
  EXPECT_NE(nodes[0]->manager(), r);
  EXPECT_EQ(nodes[0]->manager(), nodes[1]);
}

TEST_F(RiggingStringTest, ARenamedRigRenamesEveryNodeItHoldsAndBuildsUnderItsNewName) {
  RiggingString::create(*s, "rig", {"C1"}, {"C2"}, {.model_yml = contact_held_shackle_yml()});
  run("s['rig'].name = 'rig2'");
  const auto r = rig("rig2");
  EXPECT_EQ(r->name_prefix(), "rig2/");
  // Not one node is left under the old name, the contact's shackle and its own nodes included.
  for (const std::string& name : s->node_names()) EXPECT_FALSE(name.starts_with("rig/")) << name;
  EXPECT_EQ(names(r->managed_nodes()),
            (std::vector<std::string>{"rig2/Shackle1", "rig2/GC1", "rig2/Sling1"}));
  EXPECT_TRUE(s->node_exists("rig2/Shackle1/pin"));

  // Saved, run and saved again: the same text, with the new names.
  const std::string saved = s->give_python_code();
  EXPECT_NE(saved.find("use_node_names = (\"rig2/Shackle1\",\"rig2/GC1\",\"rig2/Sling1\",))"),
            std::string::npos)
      << saved;
  EXPECT_EQ(s->copy()->give_python_code(), saved);

  // A rebuild names its new nodes after the new name.
  r->update_node();
  EXPECT_EQ(names(r->managed_nodes()),
            (std::vector<std::string>{"rig2/Shackle1", "rig2/GC1", "rig2/Sling1"}));
  for (const std::string& name : s->node_names()) EXPECT_FALSE(name.starts_with("rig/")) << name;
}

TEST_F(RiggingStringTest, ASimpleRepresentationThatCanNotBeLinearisedFailsTheConstruction) {
  s->gui_solve_func = [](velm::Scene&, const auto&, const auto&) { return false; };
  const auto before = s->node_names();
  EXPECT_VELM_ERROR(
      RiggingString::create(*s, "rig", {"C1"}, {"C2"}, {.full_representation = false}),
      "ValueError", "Can not determine linearized properties");
  EXPECT_EQ(s->node_names(), before);
  EXPECT_EQ(s->solve_activity_desc, "Calculating linearized properties for rig");
}

class RepresentationTest : public RiggingStringTest {
 protected:
  void SetUp() override {
    RiggingStringTest::SetUp();
    circle("C4", {1, 0, 11}, 0.1);
  }
  // C2 onto a block that is free in z: the lower circles C2 and C4 then share no ancestor that
  // holds both, and the simple representation can not hang from them.
  void hang_C2_on_a_free_block() {
    s->new_rigidbody("Block", {.mass = 50, .fixed = {true, true, false, true, true, true}});
    s->node("C2_point")->set_parent(s->node("Block"));
  }

  // Counts the solves of the user's scene's solve function (the linearisation's, which it lends
  // the private scene) and notes the activity text of the user's scene while they run.
  void watch_solves() {
    s->gui_solve_func = [this](velm::Scene& scene, const auto& stop, const auto& feedback) {
      ++solves;
      activity_during_solve = s->solve_activity_desc;
      return velm::solver::solve_scene(scene, stop, feedback);
    };
  }

  int solves = 0;
  std::string activity_during_solve;
};

TEST_F(RepresentationTest, UnmetConditionsKeepTheFullRepresentation) {
  hang_C2_on_a_free_block();
  const auto r =
      RiggingString::create(*s, "rig", {"C1"}, {"C2", "C4"}, {.full_representation = false});
  ASSERT_EQ(capture_.warnings().size(), 1u);
  EXPECT_EQ(capture_.warnings()[0].category, velm::WarningCategory::RuntimeWarning);
  EXPECT_EQ(take_warnings(), std::vector<std::string>{"Can not create simple representation for "
                                                      "rig - linearization boundary conditions "
                                                      "are not met"});
  EXPECT_TRUE(r->_full_representation);
  const auto reason = r->linearization_boundary_conditions_errors();
  ASSERT_TRUE(reason);

  EXPECT_VELM_ERROR(r->set_full_representation(Value(false)), "ValueError",
                    "Going to simple representation failed on rig because " + *reason +
                        " - full representation restored");
  EXPECT_TRUE(r->full_representation());
  EXPECT_EQ(names(r->managed_nodes()), std::vector<std::string>{"rig/Grommet1"});
  EXPECT_EQ(r->managed_nodes()[0]->manager(), r);
  EXPECT_TRUE(r->warnings().empty());
}

TEST_F(RepresentationTest, AStoredStiffnessThatIsNotPositiveIsRefused) {
  const auto r = RiggingString::create(*s, "rig", {"C1"}, {"C2"});
  r->model->_linear_L0 = velm::Num(28.0);
  r->model->_linear_k = velm::Num(-5);
  r->model->_linear_weight = velm::Num(1.0);
  EXPECT_VELM_ERROR(r->set_full_representation(Value(false)), "ValueError",
                    "Going to simple representation failed on rig because Can not determine "
                    "linearized properties - full representation restored");
  EXPECT_EQ(names(r->managed_nodes()), std::vector<std::string>{"rig/Grommet1"});
  EXPECT_VELM_ERROR(r->set_full_representation(Value(1)), "ValueError",
                    "full-representation should be True or False, got 1");
}

TEST_F(RepresentationTest, AnyFailureOfTheSwitchRestoresTheFullRepresentation) {
  const auto r = RiggingString::create(*s, "rig", {"C1"}, {"C2"});
  // A solve function that solves the linearisation's first load and fails otherwise than the
  // host does at its second.
  s->gui_solve_func = [this](velm::Scene& scene, const auto& stop, const auto& feedback) -> bool {
    if (++solves > 1) throw std::runtime_error("the solver went away");
    return velm::solver::solve_scene(scene, stop, feedback);
  };
  EXPECT_VELM_ERROR(r->set_full_representation(Value(false)), "ValueError",
                    "Going to simple representation failed on rig because the solver went away - "
                    "full representation restored");
  EXPECT_TRUE(r->full_representation());
  EXPECT_EQ(names(r->managed_nodes()), std::vector<std::string>{"rig/Grommet1"});
  EXPECT_TRUE(r->managed_nodes()[0]->is_alive());
}

TEST_F(RepresentationTest, SwitchingLinearisesOnceAndRebuildsOnlyOnChange) {
  watch_solves();
  const auto r = RiggingString::create(*s, "rig", {"C1"}, {"C2"});
  const auto full_nodes = r->managed_nodes();
  r->set_full_representation(Value(true));  // the present value: nothing happens
  EXPECT_EQ(r->managed_nodes(), full_nodes);

  r->set_full_representation(Value(false));
  EXPECT_FALSE(r->full_representation());
  EXPECT_GT(solves, 0);
  EXPECT_EQ(activity_during_solve, "Calculating linearized properties for rig");
  EXPECT_EQ(s->solve_activity_desc, "Calculating linearized properties for rig");
  ASSERT_TRUE(r->model->_linear_L0 && r->model->_linear_k && r->model->_linear_weight);
  const auto simple_nodes = r->managed_nodes();
  ASSERT_FALSE(simple_nodes.empty());
  for (const NodePtr& n : simple_nodes) {
    SCOPED_TRACE(n->name());
    EXPECT_EQ(n->name().rfind("rig/", 0), 0u);
    EXPECT_EQ(n->manager(), r);
  }
  for (const NodePtr& n : full_nodes) EXPECT_FALSE(n->is_alive());
  EXPECT_TRUE(r->warnings().empty());

  // A rebuild keeping the linearised values solves nothing; one without linearises again.
  const int after_switch = solves;
  r->update_node(true);
  EXPECT_EQ(solves, after_switch);
  EXPECT_NE(r->managed_nodes(), simple_nodes);
  r->update_node();
  EXPECT_GT(solves, after_switch);
}

TEST_F(RepresentationTest, AFixityChangeRebuildsOnceKeepingTheEquivalentCable) {
  watch_solves();
  const auto r = RiggingString::create(*s, "rig", {"C1"}, {"C2"}, {.full_representation = false});
  const auto L0 = r->model->_linear_L0, k = r->model->_linear_k, wt = r->model->_linear_weight;
  const int linearised = solves;
  const auto nodes = r->managed_nodes();

  r->set_shackle_shackle_child_fixed(Value(true));  // the present value
  EXPECT_EQ(r->managed_nodes(), nodes);
  r->set_shackle_shackle_child_fixed(Value(false));
  EXPECT_FALSE(r->model->shackle_shackle_child_fixed);
  EXPECT_NE(r->managed_nodes(), nodes);
  EXPECT_EQ(solves, linearised);
  EXPECT_EQ(r->model->_linear_L0, L0);
  EXPECT_EQ(r->model->_linear_k, k);
  EXPECT_EQ(r->model->_linear_weight, wt);
  EXPECT_VELM_ERROR(r->set_shackle_shackle_parent_fixed(Value()), "ValueError",
                    "shackle_shackle_parent_fixed should be True or False, got None");
}

TEST_F(RepresentationTest, WarningsAndConditionsSpeakOnlyForTheSimpleForm) {
  const auto r =
      RiggingString::create(*s, "rig", {"C1"}, {"C2", "C4"}, {.full_representation = false});
  EXPECT_EQ(velm::eval_expression("s['rig'].linearization_boundary_conditions_errors()", Value(s)),
            Value(false));
  EXPECT_TRUE(r->warnings().empty());
  // The lower end comes loose after the rig was built.
  hang_C2_on_a_free_block();
  const auto reason = r->linearization_boundary_conditions_errors();
  ASSERT_TRUE(reason);
  EXPECT_EQ(r->warnings(),
            std::vector<std::string>{"RiggingString:500 Invalid linearization, " + *reason});
}

TEST_F(RiggingStringTest, ManagedNodesMayChangeTheirIdsAndRoutingOnly) {
  const auto r = RiggingString::create(*s, "rig", {"C1"}, {"C2"});
  const auto& grommet = *r->managed_nodes()[0];
  for (const char* property : {"poslist_ID", "offsets", "reversed"})
    EXPECT_TRUE(r->is_property_change_allowed(grommet, property)) << property;
  for (const char* property : {"name", "Offsets", "length"})
    EXPECT_FALSE(r->is_property_change_allowed(grommet, property)) << property;
  // Edits on the managed grommet reach the model.
  run("s['rig/Grommet1'].poslist_ID = 'G-7'\n"
      "s['rig/Grommet1'].reversed = (True, True)");
  EXPECT_EQ(r->model->cables[0]->item->poslist_ID, "G-7");
  EXPECT_EQ(r->model->cables[0]->routing, (std::vector<bool>{true, true}));
  // A managed rig passes the question on to its own manager.
  r->set_manager(s->node("P"));
  EXPECT_FALSE(r->is_property_change_allowed(grommet, "offsets"));
}

// The editing rights on the parts of a rig, by node and property: a shackle that its geometric
// contact holds gets the rig's answer through the contact; the slings and grommets of a rig that
// is not managed itself take their user data; the shackle's kind is the shackle's own. What is
// taken reaches the model.
TEST_F(RiggingStringTest, TheRigAnswersForItsPartsAlsoThroughItsContacts) {
  // The example with its shackle hung straight on C1, so that a contact holds it.
  RiggingString::create(*s, "rig", {"C1"}, {"C2"}, {.model_yml = example_yml()});
  Model2D& first = *rig()->model;
  first.delete_item(first.cables[0]);  // the grommet
  first.connect(first.shackles[0]->top, first.upper_circles[0]->point);
  const std::string yml = *first.to_yml();
  s->delete_node("rig");
  const auto r = RiggingString::create(*s, "rig", {"C1"}, {"C2"}, {.model_yml = yml});
  ASSERT_EQ(names(r->managed_nodes()),
            (std::vector<std::string>{"rig/Shackle1", "rig/GC1", "rig/Sling1"}));
  ASSERT_EQ(s->node("rig/Shackle1")->manager(), s->node("rig/GC1"));

  struct Case {
    const char* node;
    const char* assignment;
    bool rig_managed;
    const char* refused_by;  // the node's manager, or none: allowed
  };
  for (const Case& c : std::vector<Case>{
           {"rig/Shackle1", "poslist_ID = 'S-1'", false, nullptr},
           {"rig/Shackle1", "kind = 'GP75'", false, nullptr},
           {"rig/Shackle1", "poslist_remarks = 'new'", false, "rig/GC1"},
           {"rig/Shackle1", "position = (1.0, 0.0, 0.0)", false, "rig/GC1"},
           {"rig/GC1", "swivel = 10.0", false, "rig"},
           {"rig/Sling1", "poslist_ID = 'L-1'", false, nullptr},
           {"rig/Sling1", "length = 11", false, nullptr},
           {"rig/Sling1", "name = 'L'", false, "rig"},
           {"rig/Shackle1", "poslist_ID = 'S-2'", true, "rig/GC1"},
           {"rig/GC1", "swivel = 10.0", true, "rig"},
           {"rig/Sling1", "poslist_ID = 'L-2'", true, "rig"},
           {"rig/Sling1", "length = 12", true, "rig"},
       }) {
    const std::string statement = std::string("s['") + c.node + "']." + c.assignment;
    SCOPED_TRACE(statement + (c.rig_managed ? ", the rig managed" : ""));
    r->set_manager(c.rig_managed ? s->node("P") : nullptr);
    if (c.refused_by) {
      EXPECT_VELM_ERROR(run(statement), "ValueError",
                        std::string("Node '") + c.node + "' is managed by '" + c.refused_by +
                            "' and can not be changed directly");
    } else {
      EXPECT_NO_THROW(run(statement));
    }
  }
  r->set_manager(nullptr);
  // What was taken is in the model, and so in what the rig saves.
  const Model2D& m = *r->model;
  EXPECT_EQ(m.shackles[0]->poslist_ID, Value("S-1"));
  EXPECT_EQ(m.shackles[0]->kind, Value("GP75"));
  EXPECT_EQ(m.cables[0]->item->poslist_ID, "L-1");
  EXPECT_EQ(m.cables[0]->item->length.repr(), "11");
  EXPECT_EQ(s->node("rig/Sling1")->name(), "rig/Sling1");
}

// After the model is put back (the edit window's Cancel) or loaded anew, the managed nodes write
// into the model the rig holds, so that their edits outlive a rebuild.
TEST_F(RiggingStringTest, AfterARestoreOrALoadTheManagedNodesWriteIntoTheRigsModel) {
  const auto r = RiggingString::create(*s, "rig", {"C1"}, {"C2"}, {.model_yml = example_yml()});
  const auto grommet_length = [this] {
    return std::dynamic_pointer_cast<RopeLoop>(s->node("rig/Grommet1"))->length().repr();
  };
  const auto edits_reach_the_model = [&](double length) {
    run("s['rig/Grommet1'].length = " + velm::repr(Value(length)) +
        "\ns['rig/Shackle1'].poslist_ID = 'S-9'");
    EXPECT_EQ(r->model->cables[0]->item->length, length);
    EXPECT_EQ(r->model->shackles[0]->poslist_ID, Value("S-9"));
    r->update_node();
    EXPECT_EQ(grommet_length(), velm::repr(Value(length)));
  };

  // An edit that replaced the model's items, then put back from the dictionary taken before it.
  const Value before = r->model->to_dict();
  const RiggingString::ModelItems before_items = r->model_items();
  r->model->from_dict(before);
  r->model->cables[0]->item->length = 30;
  r->restore_model(before, before_items);
  EXPECT_EQ(r->model->to_dict(), before);
  EXPECT_NE(r->model->cables[0], before_items.cables[0]);
  {
    SCOPED_TRACE("restored");
    edits_reach_the_model(26.0);
  }

  // A text loaded: the rig is built from it anew.
  Model2D& m = *r->model;
  m.cables[0]->item->length = 22;
  r->load_model(*m.to_yml());
  EXPECT_EQ(grommet_length(), "22");
  {
    SCOPED_TRACE("loaded");
    edits_reach_the_model(24.0);
  }

  // A text whose rig can not be built (a shackle straight between the end circles): the model is
  // as it was, and agrees with the managed nodes that stay.
  const Value kept = m.to_dict();
  const auto nodes = r->managed_nodes();
  auto scratch = std::make_shared<velm::Scene>();
  const auto shackle_only = velm::testing::example_rigging_string(*scratch).model;
  shackle_only->delete_item(shackle_only->cables[1]);
  shackle_only->delete_item(shackle_only->cables[0]);
  shackle_only->connect(shackle_only->shackles[0]->top, shackle_only->upper_circles[0]->point);
  shackle_only->connect(shackle_only->shackles[0]->bottom, shackle_only->lower_circles[0]->point);
  EXPECT_VELM_ERROR(r->load_model(*shackle_only->to_yml()), "ValueError",
                    "A (string of) shackles can not be created between two endpoints - there "
                    "needs to be a sling or grommet somewhere in between");
  EXPECT_EQ(m.to_dict(), kept);
  EXPECT_EQ(r->managed_nodes(), nodes);
  {
    SCOPED_TRACE("a load that failed");
    edits_reach_the_model(25.0);
  }
}

TEST_F(RiggingStringTest, ItDependsOnItsUpperThenLowerCirclesAndDissolvesIntoThem) {
  circle("C3", {1, 0, 40});
  run("RiggingString(s, 'rig', ('C1', 'C3'), ['C2'])");
  EXPECT_EQ(names(rig()->depends_on()), (std::vector<std::string>{"C1", "C3", "C2"}));
  const auto managed = rig()->managed_nodes();
  run("s.dissolve('rig')");
  EXPECT_FALSE(s->node_exists("rig"));
  for (const NodePtr& n : managed) {
    EXPECT_TRUE(n->is_alive());
    EXPECT_EQ(n->manager(), nullptr);
  }
}

}  // namespace
}  // namespace velm_rigging
