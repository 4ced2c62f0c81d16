// Tests for velm_rigging/records/mixins.cpp: the equipment-list identity of package nodes.
#include "velm_rigging/records/mixins.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/velm_rigging/stand_in_nodes.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/scene/bases.h"
#include "velm/scene/scene.h"
#include "velm_rigging/analysis/poslist.h"
#include "velm_rigging/nodes/chafe_guard.h"
#include "velm_rigging/nodes/crossyoke.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/package.h"
#include "velm_rigging/records/hang_line_records.h"

namespace velm_rigging {
namespace {

using velm::Value;

using stand_in::Body;
using stand_in::ScopedPackageClass;
using stand_in::Tag;

class HasPoslistTest : public velm::testing::ChannelTest {
 protected:
  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();

  template <class T>
  std::shared_ptr<T> body(const std::string& name, double mass, const velm::NodePtr& parent = {},
                          const velm::Fixity& fixed = velm::kAllFixed) {
    return stand_in::make_body<T>(*s, name, mass, parent, fixed);
  }
};

// Registers the script module and checks that a node with nothing set reports "1" in every id form
// and writes one log entry while it is built.
TEST_F(HasPoslistTest, NewNodeIsItemOneAndLogsItsConstruction) {
  // The two at() lookups throw if the module or the class name is not registered, so this call
  // must come before them.
  mixins::register_module();
  EXPECT_EQ(velm::script_modules().at("velm_rigging.mixins").at("HasPoslist"),
            velm::class_value(HasPoslist::static_class_info()));

  auto tag = s->construct<Tag>("T");
  // A fresh node reads "1" and the remarks read empty, so each derived form below is "1", and the
  // label has no remark in parentheses.
  EXPECT_EQ(tag->poslist_ID(), "1");
  EXPECT_EQ(tag->poslist_remarks(), "");
  EXPECT_EQ(tag->poslist_ID_no_context(), "1");
  EXPECT_EQ(tag->poslist_ID_full_context(), "1");
  EXPECT_EQ(tag->label(), "1");
  EXPECT_EQ(tag->item_description(), "1");

  const auto logs = this->logs();
  // ASSERT stops the test before logs[0] is read from an empty list; a count of exactly one means
  // building the node logs once.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, velm::LogLevel::Info);
  EXPECT_EQ(logs[0].logger, "root");
  EXPECT_EQ(logs[0].text, "HasPoslist.__init__");
}

// For each row, sets the id and remarks through the property layer and checks the stored texts and
// the three derived forms.
TEST_F(HasPoslistTest, IdAndRemarksGiveTheDerivedForms) {
  struct Row {
    Value id, remarks;
    std::string stored_id, stored_remarks, no_context, full_context, label;
  };
  // Worked rows: for "1.2(a)", no_context cuts at the first parenthesis to give "1.2", and
  // full_context drops the parentheses to give "1.2a". The label is full_context, with "
  // (remarks)" added when remarks are given. For "12 (a)" the blank is kept in "12 " and "12 a".
  // Numbers are stored as their script text, so 2.0 stays "2.0" and 1e16 becomes "1e+16".
  const Row rows[] = {
      {"1.2(a)", "", "1.2(a)", "", "1.2", "1.2a", "1.2a"},
      {"1.2(a)", "re-used", "1.2(a)", "re-used", "1.2", "1.2a", "1.2a (re-used)"},
      {"(a)", "", "(a)", "", "", "a", "a"},
      {"12 (a)", "", "12 (a)", "", "12 ", "12 a", "12 a"},
      {"1(a)(b)", "", "1(a)(b)", "", "1", "1ab", "1ab"},
      {"S1", "it's \"spare\"", "S1", "it's \"spare\"", "S1", "S1", "S1 (it's \"spare\")"},
      {7, "", "7", "", "7", "7", "7"},
      {-12, 3, "-12", "3", "-12", "-12", "-12 (3)"},
      {2.0, "", "2.0", "", "2.0", "2.0", "2.0"},
      {2.5, 0.1, "2.5", "0.1", "2.5", "2.5", "2.5 (0.1)"},
      {1e16, 1e-05, "1e+16", "1e-05", "1e+16", "1e+16", "1e+16 (1e-05)"},
  };
  // One node serves every row; each row sets both fields, so no value is left over from the row
  // before.
  auto tag = s->construct<Tag>("T");
  for (const auto& row : rows) {
    // Names the failing row by the repr of its inputs.
    SCOPED_TRACE(velm::repr(row.id) + " " + velm::repr(row.remarks));
    // Through the reflection layer, as model scripts and panels set them.
    velm::set_property(*tag, "poslist_ID", row.id);
    velm::set_property(*tag, "poslist_remarks", row.remarks);
    EXPECT_EQ(tag->poslist_ID(), row.stored_id);
    EXPECT_EQ(tag->poslist_remarks(), row.stored_remarks);
    EXPECT_EQ(velm::get_property(*tag, "poslist_ID_no_context"), Value(row.no_context));
    EXPECT_EQ(velm::get_property(*tag, "poslist_ID_full_context"), Value(row.full_context));
    EXPECT_EQ(velm::get_property(*tag, "label"), Value(row.label));
    // For this node class the item description is the same text as the label.
    EXPECT_EQ(tag->item_description(), row.label);
  }
}

// Values that are neither text nor a number are refused with a TypeError that names their script
// type, and the refusal leaves the node, its items and its observers untouched.
TEST_F(HasPoslistTest, RefusesValuesThatAreNeitherTextNorNumber) {
  auto tag = s->construct<Tag>("T");
  auto watcher = s->construct<Tag>("W");
  // The watcher records the node's notifications, so the test can check that a refused set
  // notifies no one.
  tag->add_observer(watcher);
  auto shackle = std::make_shared<Shackle2D>();
  auto cable = std::make_shared<Cable2D>();
  // Items are attached so the test can also check that a refused value never reaches them.
  tag->_rigging_string_item = shackle;
  tag->_model_reference = cable;
  tag->set_poslist_ID("A1");
  tag->set_poslist_remarks("spare");
  // Clears the notifications from the valid sets just above, so that only the refused calls are
  // counted.
  watcher->notified.clear();

  struct Row {
    Value value;
    std::string type;
  };
  // bool is refused with its own type name, even though a bool can act as a number. None,
  // containers and a one-element tuple are refused too.
  const Row rows[] = {{Value::list({1}), "list"},
                      {Value(), "NoneType"},
                      {true, "bool"},
                      {Value::dict(), "dict"},
                      {Value::tuple({"A2"}), "tuple"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    const std::string message = "Expected string, int, or float, but got " + row.type;
    EXPECT_VELM_ERROR(tag->set_poslist_ID(row.value), "TypeError", message);
    EXPECT_VELM_ERROR(tag->set_poslist_remarks(row.value), "TypeError", message);
    // The static converter refuses the same five kinds with the same message as both setters.
    EXPECT_VELM_ERROR(HasPoslist::_convert_to_string(row.value), "TypeError", message);
  }
  // After every refusal, the node and both items still hold "A1" and "spare".
  EXPECT_EQ(tag->poslist_ID(), "A1");
  EXPECT_EQ(tag->poslist_remarks(), "spare");
  EXPECT_EQ(shackle->poslist_ID, Value("A1"));
  EXPECT_EQ(shackle->poslist_remarks, Value("spare"));
  EXPECT_EQ(cable->item->poslist_remarks, "spare");
  EXPECT_TRUE(watcher->notified.empty());
}

// Setting the id and remarks on a node with attached items passes the values on to those items.
TEST_F(HasPoslistTest, ModelItemsReceiveTheNewIdAndRemarks) {
  auto tag = s->construct<Tag>("T");
  auto shackle = std::make_shared<Shackle2D>();
  auto cable = std::make_shared<Cable2D>();
  tag->_rigging_string_item = shackle;
  tag->_model_reference = cable;

  // The shackle item's plain fields get the value as given, the user-data record the text.
  tag->set_poslist_ID(7);
  tag->set_poslist_remarks(2.0);
  EXPECT_EQ(tag->poslist_ID(), "7");
  EXPECT_EQ(tag->poslist_remarks(), "2.0");
  EXPECT_EQ(velm::repr(shackle->poslist_ID), "7");
  EXPECT_EQ(velm::repr(shackle->poslist_remarks), "2.0");
  EXPECT_EQ(cable->item->poslist_remarks, "2.0");
  EXPECT_EQ(cable->item->poslist_ID, "1");  // a rope loop keeps its id in that record itself

  // A node without items changes only itself.
  auto other = s->construct<Tag>("Other");
  other->set_poslist_ID("9");
  other->set_poslist_remarks("new");
  EXPECT_EQ(velm::repr(shackle->poslist_ID), "7");
  EXPECT_EQ(cable->item->poslist_remarks, "2.0");

  // An item the model has dropped is absent.
  std::weak_ptr<Shackle2D> dropped = shackle;
  shackle.reset();
  cable.reset();
  tag->set_poslist_ID("8");
  tag->set_poslist_remarks("");
  EXPECT_TRUE(dropped.expired());
  // Empty remarks give a label with no parentheses.
  EXPECT_EQ(tag->label(), "8");
}

// A managed node refuses direct changes. It accepts them only while its manager holds a claim, and
// then it notifies observers once per change.
TEST_F(HasPoslistTest, ManagedNodeChangesOnlyInItsManagersClaimAndTellsObservers) {
  auto manager = s->construct<Tag>("M");
  auto tag = s->construct<Tag>("T");
  auto watcher = s->construct<Tag>("W");
  tag->set_manager(manager);
  tag->add_observer(watcher);

  // The message names both the node and its manager.
  const std::string refused = "Node 'T' is managed by 'M' and can not be changed directly";
  EXPECT_VELM_ERROR(tag->set_poslist_ID("2"), "ValueError", refused);
  EXPECT_VELM_ERROR(tag->set_poslist_remarks("x"), "ValueError", refused);
  // The label is still the default, so the refused calls stored nothing.
  EXPECT_EQ(tag->label(), "1");
  EXPECT_TRUE(watcher->notified.empty());

  {
    // The claim lasts until the closing brace; inside it, both setters are accepted.
    velm::ClaimManagement claim(*s, manager);
    tag->set_poslist_ID("2");
    tag->set_poslist_remarks("x");
  }
  EXPECT_EQ(tag->label(), "2 (x)");
  // One notification per setter, each carrying the node's name.
  EXPECT_EQ(watcher->notified, (std::vector<std::string>{"T", "T"}));

  s->delete_node(watcher);
  // The claim is held while the node is deleted, so the later error reports the deletion rather
  // than the management.
  velm::ClaimManagement claim(*s, manager);
  s->delete_node(tag);
  EXPECT_VELM_ERROR(tag->set_poslist_ID("3"), "ValueError", "Node 'T' has been deleted");
}

// A body listed under the package class names "Shackle" or "RopeLoop" reports its own mass, while
// Tag raises NotImplementedError.
TEST_F(HasPoslistTest, ShackleWeighsItsOwnMassOtherClassesHaveNoMass) {
  auto item = body<Body>("S", 0.25);
  {
    const ScopedPackageClass shackle_class("Shackle", Body::static_class_info());
    EXPECT_EQ(item->poslist_mass(), 0.25);
    // This body has no catalogue text, so its description falls back to its id, "1".
    EXPECT_EQ(item->item_description(), "1");
  }
  {
    const ScopedPackageClass rope_loop_class("RopeLoop", Body::static_class_info());
    EXPECT_EQ(item->poslist_mass(), 0.25);
  }
  auto tag = s->construct<Tag>("T");
  // Both the direct call and the property lookup raise NotImplementedError, and the message names
  // the class.
  EXPECT_VELM_ERROR(tag->poslist_mass(), "NotImplementedError",
                    "poslist_mass not implemented for Tag");
  EXPECT_VELM_ERROR(velm::get_property(*tag, "poslist_mass"), "NotImplementedError",
                    "poslist_mass not implemented for Tag");
}

// A shackle created by kind takes its description and mass from that kind.
TEST_F(HasPoslistTest, ShacklesAreListedWithTheirCatalogueDescriptionAndMass) {
  // The package is loaded before any shackle is created by kind.
  load_package();
  auto sh = Shackle::create(*s, "S", "GP300");
  EXPECT_EQ(sh->poslist_ID(), "1");
  EXPECT_EQ(sh->poslist_remarks(), "");
  EXPECT_EQ(sh->label(), "1");
  EXPECT_EQ(sh->item_description(), "Large bow shackle with safety bolt, WLL 300 t");
  EXPECT_EQ(sh->poslist_mass(), 0.36);

  // The shackle's label is its id as it stands (or its name), without the remarks.
  velm::set_property(*sh, "poslist_ID", Value("1.2(a)"));
  velm::set_property(*sh, "poslist_remarks", Value("re-used"));
  EXPECT_EQ(sh->poslist_ID_no_context(), "1.2");
  EXPECT_EQ(sh->poslist_ID_full_context(), "1.2a");
  // Unlike Tag, which would give "1.2a (re-used)" here, the shackle's label is the raw id.
  EXPECT_EQ(velm::get_property(*sh, "label"), Value("1.2(a)"));
  EXPECT_EQ(velm::get_property(*sh, "item_description"),
            Value("Large bow shackle with safety bolt, WLL 300 t"));
  EXPECT_EQ(velm::get_property(*sh, "poslist_mass"), Value(0.36));

  // Built from a rigging-string model, the shackle passes id, remarks and kind to its item.
  auto item = std::make_shared<Shackle2D>();
  sh->_rigging_string_item = item;
  // With an item attached, the id, the remarks and the kind are all passed on to it.
  sh->set_poslist_ID(4);
  sh->set_poslist_remarks("spare");
  sh->set_kind("GP400");
  // The item receives the integer 4 itself, not the text "4".
  EXPECT_EQ(item->poslist_ID, Value(4));
  EXPECT_EQ(item->poslist_remarks, Value("spare"));
  EXPECT_EQ(item->kind, Value("GP400"));
  // Changing the kind to "GP400" also changes the listed mass, from 0.36 to 0.527.
  EXPECT_EQ(sh->poslist_mass(), 0.527);
}

// Chafe guards are not list items themselves. The guards under a beam are counted in the beam's
// description and mass, and a guard with no parent counts nowhere.
TEST_F(HasPoslistTest, ChafeGuardsAreNotListedButCountOnTheirBeam) {
  load_package();
  auto beam = s->construct<CrossYoke>("Beam");
  // The path-style names and the parent option place both guards under the beam.
  ChafeGuard::create(*s, "Beam/GP1", {.mass = 0.5, .parent = beam});
  ChafeGuard::create(*s, "Beam/GP2", {.mass = 0.25, .parent = beam});
  auto loose = ChafeGuard::create(*s, "Loose", {.mass = 4});
  Shackle::create(*s, "S", "GP55")->set_poslist_ID("2");

  // The cast fails, so a chafe guard does not carry list identity.
  EXPECT_EQ(std::dynamic_pointer_cast<HasPoslist>(loose), nullptr);
  std::vector<std::string> listed;
  for (const auto& e : get_poslist_data(*s, true)) listed.push_back(e.node->name());
  // Only the beam and the shackle are listed, so the loose guard is absent.
  EXPECT_EQ(listed, (std::vector<std::string>{"Beam", "S"}));

  // The description counts the two guards under the beam and ignores the loose one.
  EXPECT_EQ(beam->item_description(), "CrossYoke 1 including 2 Chafe-Guards");
  // The two guards under the beam weigh 0.5 + 0.25 = 0.75.
  EXPECT_EQ(beam->poslist_mass(), 0.75);
  // The total is the beam's 0.75 plus the GP55 shackle's 0.0304; the loose guard's 4 is left out.
  // NEAR allows for rounding in the sum.
  EXPECT_NEAR(poslist_total_mass(*s), 0.75 + 0.0304, 1e-15);
}

}  // namespace
}  // namespace velm_rigging
