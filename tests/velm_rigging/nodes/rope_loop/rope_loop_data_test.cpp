// Tests for velm_rigging/nodes/rope_loop/rope_loop_data.cpp: the user-data properties and their
// checks, the switches of type and sling model, the model item, whole records, derived values and
// host hooks, and the undo of a change that fails.
#include <gtest/gtest.h>

#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "tests/velm_rigging/stand_in_nodes.h"
#include "velm/core/text.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using testing::FakeRiggingString;
using testing::RopeLoopTest;
using velm::FrictionType;
using velm::NodePtr;
using velm::OptionalReals;
using velm::Value;

TEST_F(RopeLoopTest, SettersCheckTheirValueBeforeAnythingChanges) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  struct Case {
    const char* property;
    const char* value;
    const char* kind;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"length", "0", "ValueError", "length should be larger than 0, got 0"},
      {"length", "'20'", "ValueError", "length should be a number, got '20'"},
      {"MBL_total", "None", "ValueError", "MBL should be a number, got None"},
      // -1 marks a breaking load to estimate; nothing else at or below zero is one.
      {"MBL_total", "0", "ValueError",
       "MBL_total must be a positive breaking load [t], or -1 to estimate it, got 0"},
      {"MBL_total", "-2", "ValueError",
       "MBL_total must be a positive breaking load [t], or -1 to estimate it, got -2"},
      {"MBL_total", "-0.5", "ValueError",
       "MBL_total must be a positive breaking load [t], or -1 to estimate it, got -0.5"},
      {"diameter", "nan", "ValueError", "diameter should be a number, got nan"},
      {"kgm", "'1'", "ValueError", "weight [kg] per m should be a number, got '1'"},
      {"EA", "True", "ValueError", "EA should be a number, got True"},
      {"eyeA_length", "-1", "ValueError", "length of eye A should be larger than 0, got -1"},
      {"eyeB_length", "0", "ValueError", "length of eye B should be larger than 0, got 0"},
      {"spliceA_length", "-1", "ValueError", "length of splice A should be larger than 0, got -1"},
      {"spliceB_length", "0.0", "ValueError",
       "length of splice B should be larger than 0, got 0.0"},
      {"mass", "-1", "ValueError", "total wire mass shall be >= 0 should be 0 or larger, got -1"},
      {"k_total", "0", "ValueError",
       "total stiffness (EA/L) shall be positive should be larger than 0, got 0"},
      {"length_definition", "'CUSTOM'", "AssertionError",
       "length_definition should be one of 'Ultimate length', 'Nominal length' or "
       "'Circumference length', got 'CUSTOM'"},
      {"length_definition", "'Nonsense'", "AssertionError",
       "length_definition should be one of 'Ultimate length', 'Nominal length' or "
       "'Circumference length', got 'Nonsense'"},
      {"length_definition", "5", "AssertionError",
       "length_definition should be one of 'Ultimate length', 'Nominal length' or "
       "'Circumference length', got 5"},
      // A rope without stiffness carries nothing; -1 has EA estimated.
      {"EA", "0", "ValueError",
       "EA of 'N' should be larger than 0, got 0 (a negative EA is "
       "estimated)"},
      {"friction_force_factor", "(-1,)", "ValueError",
       "['Friction force factor should be larger than -1 and smaller than 1, got -1.0']"},
      {"offsets", "(0.0, 1e308, 0.0)", "ValueError",
       "['Offset should be between -1e9 and 1e9, got 1e+308']"},
      {"poslist_ID", "[1]", "ValueError", "poslist_ID must be a string"},
      {"poslist_remarks", "None", "ValueError", "poslist_remarks must be a string"},
      {"type", "None", "TypeError", "type should be a str, got NoneType"},
      {"type", "'Shackle'", "AssertionError", "type should be 'Sling' or 'Grommet', got 'Shackle'"},
      {"type", "'sling'", "AssertionError", "type should be 'Sling' or 'Grommet', got 'sling'"},
      {"slingmodel", "'LUMPED'", "AssertionError",
       "Expected SlingModel, for example 'SlingModel.LUMPED', got <class 'str'>"},
  };
  const std::string before = velm::repr(Value(n->data()));
  const std::string script = n->give_python_code();
  const double length = n->main->length();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " = " + c.value);
    EXPECT_VELM_ERROR(run(std::string("s['N'].") + c.property + " = " + c.value), c.kind,
                      c.message);
    EXPECT_EQ(velm::repr(Value(n->data())), before);
    EXPECT_EQ(n->give_python_code(), script);
    EXPECT_EQ(n->main->length(), length);
  }
}

TEST_F(RopeLoopTest, ARopeWithoutStiffnessIsRefusedWhereverItComesIn) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  const std::string script = n->give_python_code();
  const std::string message =
      "EA of 'N' should be larger than 0, got 0 (a negative EA is estimated)";
  EXPECT_VELM_ERROR(run("s['N'].data = RopeLoopUserProperties(type='Sling', EA=0)"), "ValueError",
                    message);
  EXPECT_EQ(n->give_python_code(), script);

  const auto names = s->node_names();
  EXPECT_VELM_ERROR(run("RopeLoop(s, 'X', connections=('CA', 'CB'), "
                        "data=RopeLoopUserProperties(EA=0.0))"),
                    "ValueError",
                    "EA of 'X' should be larger than 0, got 0.0 (a negative EA is estimated)");
  EXPECT_EQ(s->node_names(), names);
}

TEST_F(RopeLoopTest, ABreakingLoadOfNothingIsRefusedInARecordFromCode) {
  // A record that C++ code wrote field by field was not checked by the record's setters.
  auto n = sling("N", "'CA', 'CS', 'CB'");
  const std::string script = n->give_python_code();
  const std::string message =
      "MBL_total must be a positive breaking load [t], or -1 to estimate it, got 0.0";
  auto record = n->data();
  record->MBL_total = 0.0;
  EXPECT_VELM_ERROR(n->set_data(record), "ValueError", message);
  EXPECT_EQ(n->give_python_code(), script);

  const auto names = s->node_names();
  RopeLoopArgs args;
  args.data = record;
  EXPECT_VELM_ERROR(RopeLoop::create(*s, "X", {"CA", "CS", "CB"}, args), "ValueError", message);
  EXPECT_EQ(s->node_names(), names);
  record->MBL_total = -1.0;
  EXPECT_NO_THROW(n->set_data(record));
}

TEST_F(RopeLoopTest, SingleFieldsAreStoredAndRefreshTheManagedNodes) {
  auto g = grommet("G", "'CA', 'CB'");
  const double cable = g->main->length();
  run("s['G'].length = 25.0\n"
      "s['G'].MBL_total = -1\n"
      "s['G'].kgm = -1\n"
      "s['G'].EA = -1\n"
      "s['G'].wire_type = 'Cable-laid'\n"
      "s['G'].length_definition = 'Nominal length'\n"
      "s['G'].poslist_ID = 12\n"
      "s['G'].poslist_remarks = 2.0");
  EXPECT_EQ(velm::repr(Value(g->length())), "25.0");
  EXPECT_EQ(g->wire_type(), "Cable-laid");
  EXPECT_EQ(g->length_definition(), NOMINAL_LENGTH);
  EXPECT_EQ(g->poslist_ID(), "12");
  EXPECT_EQ(g->label(), "12");
  EXPECT_EQ(g->poslist_remarks(), "2.0");
  EXPECT_NE(g->main->length(), cable);
  EXPECT_EQ(g->main->length(), g->derived_total_properties().total_wire_length.value());
  run("s['G'].poslist_ID = 12.0");
  EXPECT_EQ(g->label(), "12.0");
}

TEST_F(RopeLoopTest, MassAndStiffnessAreStoredPerMetreAndPerUnitEA) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  run("s['N'].mass = 2");
  const auto totals = n->derived_total_properties();
  EXPECT_NEAR(n->kgm().value() * totals.total_wire_length.value() / 1000, 2.0, 1e-12);
  EXPECT_NEAR(n->mass(), 2.0, 1e-12);
  run("s['N'].k_total = 1000");
  EXPECT_NEAR(n->EA().value() * totals.k_total_over_EA.value(), 1000.0, 1e-9);
  EXPECT_NEAR(n->k_total(), 1000.0, 1e-9);
  run("s['N'].mass = 0");
  EXPECT_EQ(velm::repr(Value(n->kgm())), "0.0");

  // An item without wire (its record shared with the caller and emptied there) has no mass or
  // stiffness per metre to store.
  auto g = grommet("G", "'CA', 'CB'");
  g->_data()->length = 0;
  g->_data()->diameter = 0;
  g->_data()->MBL_total = 30;
  EXPECT_VELM_ERROR(g->set_mass(2), "ValueError",
                    "Can not set the mass of RopeLoop 'G': its total wire length is 0");
  EXPECT_VELM_ERROR(g->set_k_total(1000), "ValueError",
                    "Can not set the total stiffness of RopeLoop 'G': its total wire length is 0");
}

TEST_F(RopeLoopTest, SwitchingTypeReshapesTheFrictionVectors) {
  auto g = grommet("G", "'CA', 'CS', 'CT', 'CS', 'CB'",
                   ", friction_type=(FrictionType.No, FrictionType.Force, FrictionType.Pinned, "
                   "FrictionType.Force, FrictionType.No), "
                   "friction_force_factor=(0, 0.1, 0.2, 0.3, 0), "
                   "pin_position_cable=(0, 0, 0.5, 0, 0), pin_position_circle=(0, 0, 0.25, 0, 0)");
  run("s['G'].type = 'Sling'");
  EXPECT_EQ(
      g->friction_type(),
      (std::vector<FrictionType>{FrictionType::Force, FrictionType::Pinned, FrictionType::Force}));
  EXPECT_EQ(g->friction_force_factor(), (OptionalReals{0.1, 0.2, 0.3}));
  EXPECT_EQ(g->pin_position_cable(), (OptionalReals{0, 0.5, 0}));
  EXPECT_EQ(g->pin_position_circle(), (OptionalReals{0, 0.25, 0}));
  // The new sling got eyes of 24 and splices of 36 rope diameters.
  EXPECT_EQ(velm::repr(Value(g->data())),
            "RopeLoopUserProperties(length=20, length_definition='Ultimate length', "
            "type='Sling', poslist_ID='1', poslist_remarks='', wire_type='Steel IWRC', "
            "diameter=20, MBL_total=-1, kgm=-1, EA=-1, spliceA_length=0.72, "
            "spliceB_length=0.72, eyeA_length=0.48, eyeB_length=0.48)");

  run("s['G'].type = 'Grommet'");
  EXPECT_EQ(g->friction_type(), (std::vector<FrictionType>{
                                    FrictionType::Pinned, FrictionType::Force, FrictionType::Pinned,
                                    FrictionType::Force, FrictionType::No}));
  EXPECT_EQ(g->friction_force_factor(), (OptionalReals{0, 0.1, 0.2, 0.3, 0}));
  EXPECT_EQ(g->pin_position_cable(), (OptionalReals{0, 0, 0.5, 0, 0}));
  // The eyes and splices stay in the record.
  EXPECT_EQ(g->eyeA_length(), 0.48);
}

TEST_F(RopeLoopTest, AssigningTheCurrentTypeDoesNothing) {
  auto g = grommet("G", "'CA', 'CB'");
  auto item = std::make_shared<Cable2D>();
  g->_model_reference = item;
  auto frame = s->node("F");
  g->set_manager(frame);
  run("s['G'].type = 'Grommet'");
  EXPECT_TRUE(console_lines().empty());
}

TEST_F(RopeLoopTest, ChangesArePermittedBeforeAnythingChanges) {
  // Managed by a node that allows no change from outside its claim.
  auto g = grommet("G", "'CA', 'CS', 'CB'",
                   ", data=RopeLoopUserProperties(length_definition='Nominal length'), "
                   "friction_type=(FrictionType.Pinned, FrictionType.No, FrictionType.No)");
  g->set_manager(s->node("F"));
  const std::string data = velm::repr(Value(g->data()));
  const double cable = g->main->length();
  const char* refused = "Node 'G' is managed by 'F' and can not be changed directly";
  EXPECT_VELM_ERROR(run("s['G'].type = 'Sling'"), "ValueError", refused);
  EXPECT_VELM_ERROR(run("s['G'].length_ultimate = 25"), "ValueError", refused);
  EXPECT_EQ(velm::repr(Value(g->data())), data);
  EXPECT_EQ(g->main->length(), cable);
  // The friction vectors kept their grommet shape.
  g->set_manager(nullptr);
  g->update_node_properties();
  EXPECT_EQ(g->friction_type(),
            (std::vector<FrictionType>{FrictionType::Pinned, FrictionType::No, FrictionType::No}));
}

TEST_F(RopeLoopTest, SlingModelRebuildsOnlyASling) {
  auto g = grommet("G", "'CA', 'CB'");
  const auto cable = g->main;
  run("s['G'].slingmodel = SlingModel.LUMPED");
  EXPECT_EQ(g->slingmodel(), SlingModel::LUMPED);
  EXPECT_EQ(g->main, cable);
  run("s['G'].type = 'Sling'");
  EXPECT_EQ(g->_nodes.size(), 13u);

  const auto nodes = g->_nodes;
  run("s['G'].slingmodel = SlingModel.LUMPED");
  EXPECT_EQ(g->_nodes, nodes);
  run("s['G'].slingmodel = SlingModel.MEAN");
  EXPECT_EQ(names(g->_nodes), (std::vector<std::string>{"G/_main"}));
}

TEST_F(RopeLoopTest, ChangesReachTheModelItem) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  auto item = std::make_shared<Cable2D>();
  n->_model_reference = item;
  run("s['N'].length = 12.5");
  EXPECT_EQ(velm::repr(Value(item->item->length)), "12.5");
  run("s['N'].mass = 1");
  EXPECT_EQ(item->item->kgm, n->kgm());
  EXPECT_EQ(console_lines(),
            (std::vector<std::string>{
                "Value of 12.5 for length set in referenced model",
                "Value of " + velm::repr(Value(n->kgm())) + " for kgm set in referenced model"}));
}

TEST_F(RopeLoopTest, DelayedWritesExchangeTheFamilyWithoutRefreshing) {
  auto g = grommet("G", "'CA', 'CB'");
  const double length = g->main->length();
  g->_setting_data_delay_node_props_update = true;
  run("s['G'].length = 30");
  EXPECT_EQ(g->length(), 30);
  EXPECT_EQ(g->main->length(), length);
  g->_setting_data_delay_node_props_update = false;
}

TEST_F(RopeLoopTest, ARiggingStringThatIsItselfUnmanagedMayChangeItsSlings) {
  const stand_in::ScopedPackageClass registered("RiggingString",
                                                FakeRiggingString::static_class_info());
  auto rs = s->construct<FakeRiggingString>("RS");
  auto n = sling("N", "'CA', 'CS', 'CB'");
  n->set_manager(rs);
  EXPECT_TRUE(n->_managed_by_None_or_unmanaged_RiggingString());
  EXPECT_EQ(n->_editor_widget_types_when_managed(), (std::vector<std::string>{"RopeLoopEditor"}));
  run("s['N'].length = 21");
  EXPECT_EQ(n->length(), 21);

  rs->set_manager(s->node("F"));
  EXPECT_FALSE(n->_managed_by_None_or_unmanaged_RiggingString());
  EXPECT_EQ(n->_editor_widget_types_when_managed(), std::nullopt);
  EXPECT_VELM_ERROR(run("s['N'].length = 22"), "ValueError",
                    "Node 'N' is managed by 'RS' and can not be changed directly");
  EXPECT_EQ(n->length(), 21);

  // Without the rigging-string node a manager is just a manager.
  rs->set_manager(nullptr);
  velm::VELM_ADDITIONAL_RUNTIME_MODULES().erase("RiggingString");
  EXPECT_FALSE(n->_managed_by_None_or_unmanaged_RiggingString());
}

TEST_F(RopeLoopTest, DerivedValuesAndHostHooks) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  run("s['N'].diameter = 20.4\ns['N'].MBL_total = 30");
  EXPECT_EQ(n->item_description(), "Sling L=20.00m (ultimate), Dia 20mm, MBL 30t (Steel IWRC)");
  // A wire type in another case is the rope the estimates take, and the equipment list names it
  // so; another text stands as given.
  for (const auto& [given, named] :
       {std::pair<const char*, const char*>{"steel iwrc", "Steel IWRC"},
        {"CABLE-LAID", "Cable-laid"},
        {"HMPE fibre", "HMPE fibre"}}) {
    SCOPED_TRACE(given);
    n->set_wire_type(given);
    EXPECT_EQ(n->wire_type(), given);
    EXPECT_EQ(n->item_description(),
              std::string("Sling L=20.00m (ultimate), Dia 20mm, MBL 30t (") + named + ")");
  }
  n->set_wire_type(STEEL_IWRC);
  EXPECT_FALSE(n->is_HMPE());
  EXPECT_EQ(n->_get_advanced_settings_dialog_settings(),
            (std::array<bool, 5>{false, false, false, false, false}));
  EXPECT_FALSE(n->is_grommet_in_circle_mode());

  auto g = grommet("G", "'CA', 'CB'",
                   ", data=RopeLoopUserProperties(length_definition='Circumference length', "
                   "wire_type='HMPE')");
  EXPECT_NE(g->item_description().find("(circumference)"), std::string::npos);
  EXPECT_TRUE(g->is_HMPE());
  EXPECT_TRUE(g->is_grommet_in_circle_mode());
  EXPECT_EQ(g->_get_advanced_settings_dialog_settings(),
            (std::array<bool, 5>{true, true, true, true, false}));
  EXPECT_TRUE(g->warnings().empty());
  g->_data()->length_definition = "Made up";
  EXPECT_NE(g->item_description().find("m Unknown length definition, Dia "), std::string::npos);
  g->_data()->length_definition = CIRCUMFERENCE_LENGTH;
  run("s['G'].mode = RopeLoopMode.LINE");
  EXPECT_TRUE(g->is_grommet_in_line_mode());
  EXPECT_EQ(g->_get_advanced_settings_dialog_settings(),
            (std::array<bool, 5>{true, false, true, false, true}));

  // The default tolerance is two rope diameters.
  auto lumped = sling("L", "'CA', 'CS', 'CB'", ", sling_model=SlingModel.LUMPED");
  EXPECT_DOUBLE_EQ(lumped->get_rigging_length_variation_delta(), 0.04);
  EXPECT_TRUE(lumped->warnings().empty());

  // One that comes to the whole length or more would leave the item no length; a negative one
  // is taken (the analysis warns of it).
  run("s['L'].length_ultimate = 20.0");
  for (const char* tolerance : {"20", "-1000d", "1e308d"}) {
    SCOPED_TRACE(tolerance);
    lumped->analysis_data->length_tolerance_str = tolerance;
    const double metres = lumped->analysis_data->length_tolerance_m(20.0, 20.0);
    EXPECT_VELM_ERROR(lumped->get_rigging_length_variation_delta(), "ValueError",
                      "length_tolerance_str of 'L' must be less than its length of 20.000 m, got " +
                          velm::repr_str(tolerance) + " (" +
                          velm::pyformat("{:.3f}", Value(metres)) + " m)");
  }
  lumped->analysis_data->length_tolerance_str = "-19.9";
  EXPECT_DOUBLE_EQ(lumped->get_rigging_length_variation_delta(), -19.9);
}

TEST_F(RopeLoopTest, UltimateLengthByDefinition) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  run("s['N'].length_ultimate = 18.5");
  EXPECT_EQ(velm::repr(Value(n->length())), "18.5");
  EXPECT_EQ(n->length_ultimate(), 18.5);

  run("s['N'].length_definition = 'Nominal length'");
  const double nominal = n->length().value();
  run("s['N'].length_ultimate = 18.5");
  EXPECT_EQ(n->length_definition(), NOMINAL_LENGTH);
  EXPECT_NE(n->length().value(), nominal);
  EXPECT_NEAR(n->length_ultimate(), 18.5, 1e-12);

  EXPECT_VELM_ERROR(run("s['N'].length_ultimate = 0"), "ValueError",
                    "Length needs to be >0 should be larger than 0, got 0");
  n->_data()->length_definition = CIRCUMFERENCE_LENGTH;
  EXPECT_VELM_ERROR(run("s['N'].length_ultimate = 10"), "ValueError", "Unknown length definition");
  auto g = grommet("G", "'CA', 'CB'");
  g->_data()->length_definition = "Made up";
  EXPECT_VELM_ERROR(run("s['G'].length_ultimate = 10"), "ValueError",
                    "Unknown length definition for grommet");
  EXPECT_EQ(g->length(), 20);
}

TEST_F(RopeLoopTest, UltimateLengthConvertsWithTheEstimatedDiameter) {
  // A grommet of 20 m circumference whose rope diameter (15.3093 mm) follows from its MBL.
  auto g = grommet("G", "'CA', 'CB'",
                   ", data=RopeLoopUserProperties(length_definition='Circumference length', "
                   "diameter=-1, MBL_total=30)");
  EXPECT_DOUBLE_EQ(g->length_ultimate(), 9.975952190684465);
  run("s['G'].length_ultimate = 10");
  EXPECT_DOUBLE_EQ(g->length().value(), 20.04809561863107);
}

TEST_F(RopeLoopTest, RecordsGivenWhole) {
  auto g = grommet("G", "'CA', 'CS', 'CB'");
  auto item = std::make_shared<Cable2D>();
  g->_model_reference = item;

  // A sling record without eyes gets the estimate into the node's own copy; the record given stays
  // as it was.
  auto record = std::make_shared<RopeLoopUserProperties>();
  record->type = SLING;
  record->poslist_ID = "7";
  g->set_data(record);
  EXPECT_NE(g->_data(), record);
  EXPECT_TRUE(g->is_sling());
  EXPECT_EQ(g->poslist_ID(), "7");
  EXPECT_EQ(g->eyeA_length(), 0.48);
  EXPECT_EQ(g->spliceB_length(), 0.72);
  EXPECT_EQ(record->eyeA_length, -1);
  EXPECT_EQ(names(g->_nodes), (std::vector<std::string>{"G/_main"}));
  EXPECT_FALSE(g->_setting_data_delay_node_props_update);
  // The model item gets every field; the record handed out is a copy.
  EXPECT_TRUE(*item->item == *g->_data());
  g->data()->length = 1;
  EXPECT_EQ(g->length(), 20);

  // An equal record still refreshes: a grommet again.
  auto back = std::make_shared<RopeLoopUserProperties>(*record);
  back->type = GROMMET;
  g->set_data(back);
  EXPECT_EQ(names(g->_nodes), (std::vector<std::string>{"G/_grommet"}));
}

TEST_F(RopeLoopTest, ARecordKeptAfterItWasGivenCanNotBypassTheChecks) {
  // A node takes a copy of the record it is given, by the constructor and by `data`: what the
  // setters or the refresh of the managed nodes refuse can not come in through the record the
  // script kept, and the node's save runs again.
  const std::string given = std::string("d = ") + testing::kSlingData +
                            "\n"
                            "RopeLoop(s, 'A', connections=('CA', 'CS', 'CB'), data=d)\n"
                            "RopeLoop(s, 'B', connections=('CA', 'CT', 'CB'), data=d)\n"
                            "e = s['A'].data\n"
                            "e.length = 21\n"
                            "s['A'].data = e\n";
  auto as_given = std::make_shared<velm::Scene>();
  as_given->run_code(std::string(testing::kPins) + given);
  std::string changes;
  for (const char* change : {"type = 'sling'", "EA = 0", "diameter = -5", "length = -3",
                             "wire_type = 'Rubber'", "eyeA_length = 30"})
    for (const char* record : {"d", "e"}) changes += std::string(record) + "." + change + "\n";
  // Given again, such a record is checked as any other.
  EXPECT_VELM_ERROR(run(given + changes + "s['A'].data = d"), "AssertionError",
                    "type should be 'Sling' or 'Grommet', got 'sling'");

  const auto a = loop("A"), b = loop("B");
  EXPECT_NE(a->_data(), b->_data());
  EXPECT_EQ(a->length(), 21);
  EXPECT_EQ(b->length(), 20);
  EXPECT_EQ(b->type(), SLING);
  const auto given_a = std::dynamic_pointer_cast<RopeLoop>(as_given->node("A"));
  EXPECT_EQ(a->main->length(), given_a->main->length());
  const std::string saved = s->give_python_code();
  EXPECT_EQ(saved, as_given->give_python_code());
  auto again = std::make_shared<velm::Scene>();
  again->run_code(saved);
  EXPECT_EQ(again->give_python_code(), saved);
}

// `_data` hands out a copy that refuses an assignment to a field, naming the node's own property
// to use (or the whole record, for a field the node does not set on its own); read, it is the
// node's data. `data` keeps its copy, which a script changes and gives back.
TEST_F(RopeLoopTest, AFieldAssignedThroughUnderscoreDataIsRefused) {
  sling("A", "'CA', 'CS', 'CB'");
  run(std::string("RopeLoop(s, \"it's\", connections=('CA', 'CT', 'CB'), data=") +
      testing::kSlingData + ")");
  const struct {
    const char* statement;
    const char* message;
  } cases[] = {
      {"s['A']._data.length = 12.0",
       "s['A']._data is a copy of the node's user data: assigning its length changes nothing; "
       "assign s['A'].length instead"},
      {"d = s['A']._data\nd.MBL_total = 30",
       "s['A']._data is a copy of the node's user data: assigning its MBL_total changes nothing; "
       "assign s['A'].MBL_total instead"},
      {"s['A']._data.label = 'x'",
       "s['A']._data is a copy of the node's user data: assigning its label changes nothing; "
       "assign s['A'].data a changed copy instead"},
      {"s[\"it's\"]._data.diameter = 30",
       "s[\"it's\"]._data is a copy of the node's user data: assigning its diameter changes "
       "nothing; assign s[\"it's\"].diameter instead"},
      {"s['A']._data.colour = 'red'", "'RopeLoopUserProperties' object has no attribute 'colour'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_VELM_ERROR(run(c.statement), "AttributeError", c.message);
  }
  EXPECT_EQ(loop("A")->length(), 20);
  EXPECT_TRUE(*eval("s['A']._data").as<RopeLoopUserProperties>() == *loop("A")->_data());
  EXPECT_EQ(eval("s['A']._data.length"), velm::Value(20));
  run("e = s['A'].data\ne.length = 12.0\ns['A'].data = e");
  EXPECT_EQ(loop("A")->length(), 12);
}

TEST_F(RopeLoopTest, OneAnalysisRecordGivenToTwoItemsIsTwoRecords) {
  // The first node given a record holds it itself, so that the script edits it in place; a record
  // another node holds is taken as a copy, by the constructor and by the setter.
  run("x = RopeLoopAnalysisData()\n"
      "RopeLoop(s, 'A', connections=('CA', 'CB'), analysis_data=x)\n"
      "RopeLoop(s, 'B', connections=('CA', 'CS'), analysis_data=x)\n"
      "RopeLoop(s, 'C', connections=('CA', 'CT'))\n"
      "s['C'].analysis_data = s['A'].analysis_data\n"
      "s['A'].analysis_data.material = 4.0\n"
      "x.lifting = 2.0\n"
      "s['A'].analysis_data = s['A'].analysis_data\n"
      "s['A'].analysis_data.consequence = 2.5\n"
      "x.group_id = 'still A'\n");
  const auto a = loop("A");
  EXPECT_EQ(a->analysis_data->material, 4.0);
  EXPECT_EQ(a->analysis_data->lifting, 2.0);
  EXPECT_EQ(a->analysis_data->consequence, 2.5);
  EXPECT_EQ(a->analysis_data->group_id, "still A");
  for (const char* other : {"B", "C"}) {
    SCOPED_TRACE(other);
    EXPECT_NE(loop(other)->analysis_data, a->analysis_data);
    EXPECT_TRUE(*loop(other)->analysis_data == RopeLoopAnalysisData());
  }
}

TEST_F(RopeLoopTest, ARecordThatNoOtherItemOfTheSceneHoldsIsTakenItself) {
  // An item that let go of a record, by taking another or by being deleted, holds it no more, an
  // item of another scene is no other item of this one, and one of this scene is.
  const auto x = std::make_shared<RopeLoopAnalysisData>();
  const auto a = RopeLoop::create(*s, "A", {"CA", "CB"}, {.analysis_data = x});
  a->set_analysis_data(std::make_shared<RopeLoopAnalysisData>());
  const auto b = RopeLoop::create(*s, "B", {"CA", "CS"}, {.analysis_data = x});
  EXPECT_EQ(b->analysis_data, x);
  s->delete_node("B");
  const auto c = RopeLoop::create(*s, "C", {"CA", "CT"}, {.analysis_data = x});
  EXPECT_EQ(c->analysis_data, x);
  auto other = std::make_shared<velm::Scene>();
  other->run_code(testing::kPins);
  EXPECT_EQ(RopeLoop::create(*other, "D", {"CA", "CB"}, {.analysis_data = x})->analysis_data, x);
  other.reset();
  a->set_analysis_data(x);
  EXPECT_NE(a->analysis_data, x);
  EXPECT_TRUE(*a->analysis_data == *x);

  // Nor does one that is gone altogether (nor the scene D was in, above).
  const auto y = std::make_shared<RopeLoopAnalysisData>();
  RopeLoop::create(*s, "E", {"CA", "CB"}, {.analysis_data = y});
  s->delete_node("E");
  EXPECT_EQ(RopeLoop::create(*s, "H", {"CA", "CB"}, {.analysis_data = y})->analysis_data, y);
}

TEST_F(RopeLoopTest, ARecordGivenWholeHasASlingsOrAGrommetsType) {
  // As the type setter: any other type would make a grommet that the equipment list calls a
  // sling. Refused by the constructor and by `data` before anything changes.
  auto n = sling("N", "'CA', 'CS', 'CB'");
  const std::string script = n->give_python_code();
  const auto nodes = s->node_names();
  for (const char* type : {"sling", "GROMMET", "Shackle", ""}) {
    SCOPED_TRACE(type);
    const std::string record = "RopeLoopUserProperties(type=" + velm::repr_str(type) + ")";
    const std::string message = "type should be 'Sling' or 'Grommet', got " + velm::repr_str(type);
    EXPECT_VELM_ERROR(run("RopeLoop(s, 'X', connections=('CA', 'CB'), data=" + record + ")"),
                      "AssertionError", message);
    EXPECT_VELM_ERROR(run("s['N'].data = " + record), "AssertionError", message);
    EXPECT_EQ(s->node_names(), nodes);
    EXPECT_EQ(n->give_python_code(), script);
  }
}

TEST_F(RopeLoopTest, AFailedChangeLeavesTheNodeAsItWas) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  auto item = std::make_shared<Cable2D>();
  *item->item = *n->_data();
  n->_model_reference = item;
  const auto record = n->_data();
  const std::string data = velm::repr(Value(n->data()));
  const auto cable = n->main;
  const double length = cable->length();
  const auto state = [&] {
    EXPECT_EQ(n->_data(), record);
    EXPECT_EQ(velm::repr(Value(n->data())), data);
    EXPECT_TRUE(*item->item == *record);
    EXPECT_EQ(names(n->_nodes), (std::vector<std::string>{"N/_main"}));
    EXPECT_DOUBLE_EQ(n->main->length(), length);
    EXPECT_EQ(n->slingmodel(), SlingModel::MEAN);
    EXPECT_FALSE(n->_setting_data_delay_node_props_update);
    EXPECT_EQ(circle("CA")->observers(), (std::vector<NodePtr>{n}));
  };

  // Eyes longer than the sling leave no main part.
  {
    SCOPED_TRACE("single field");
    EXPECT_VELM_ERROR(
        run("s['N'].eyeA_length = 19"), "ValueError",
        "Sling 'N', length 20.0 m with eyeA_length + eyeB_length + spliceA_length + "
        "spliceB_length = 19 + 1 + 1 + 1 = 22 m: Length of sling (20.0m) should be more than "
        "length of eyes and splices together\n\nhint: give the sling a length longer than its "
        "eyes and splices together, or shorter eyes and splices");
    state();
  }
  {
    SCOPED_TRACE("whole record");
    auto bad = std::make_shared<RopeLoopUserProperties>(*record);
    bad->eyeB_length = 19;
    const velm::Error e = velm::testing::expect_error([&] { n->set_data(bad); });
    EXPECT_EQ(e.kind(), "ValueError");
    state();
    EXPECT_EQ(bad->eyeB_length, 19);
  }
  {
    SCOPED_TRACE("sling model");
    // The ends of the lumped model's main part must be points of its own; a mean sling needs
    // circles at its ends. Here the mean model is refused at a point pin.
    auto over_points = sling("P", "'PA', 'CS', 'PB'", ", sling_model=SlingModel.LUMPED");
    const auto nodes = names(over_points->_nodes);
    const velm::Error e =
        velm::testing::expect_error([&] { over_points->set_slingmodel(SlingModel::MEAN); });
    EXPECT_EQ(e.kind(), "ValueError");
    EXPECT_EQ(over_points->slingmodel(), SlingModel::LUMPED);
    EXPECT_EQ(names(over_points->_nodes), nodes);
  }
}

// A short sling over a sheave close to both pins: its eyes and splices nearly fill the spans.
constexpr const char* kShortSling = R"(
s.new_point('Near', parent='F', position=(0.6, 0, 0.6))
s.new_point('Far', parent='F', position=(1.2, 0, 0))
s.new_circle('CNear', parent='Near', axis=(0, 1, 0), radius=0.1)
s.new_circle('CFar', parent='Far', axis=(0, 1, 0), radius=0.1)
RopeLoop(s, 'Short', connections=('CA', 'CNear', 'CFar'), data=RopeLoopUserProperties(
    type='Sling', length=2.25, eyeA_length=0.5, eyeB_length=0.5, spliceA_length=0.5,
    spliceB_length=0.5))
)";

TEST_F(RopeLoopTest, MeanSlingWarnsOfSpliceContact) {
  run(kShortSling);
  auto n = loop("Short");
  EXPECT_EQ(n->warnings(),
            (std::vector<std::string>{
                "RopeLoop:500 Sling splice contact at end A. Distance between CA and CNear is too "
                "short (0.841m + 0.100m (5x dia) < 0.818m)",
                "RopeLoop:500 Sling splice contact at end B. Distance between CFar and CNear is "
                "too short (0.841m + 0.100m (5x dia) < 0.818m)"}));
  // A short splice at B leaves room there.
  run("s['Short'].spliceB_length = 0.1");
  const auto warnings = n->warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("RopeLoop:500 Sling splice contact at end A.", 0), 0u);
  // The same sling as a lumped model is not checked.
  run("s['Short'].slingmodel = SlingModel.LUMPED");
  EXPECT_TRUE(n->warnings().empty());

  // A roomy sling has none.
  EXPECT_TRUE(sling("Roomy", "'CA', 'CS', 'CB'")->warnings().empty());
}

TEST_F(RopeLoopTest, AnnotationSitsOnTheMainCable) {
  run(kShortSling);
  auto n = loop("Short");
  const Value none;
  EXPECT_EQ(n->get_annotation_position(none, Value(0.3)), n->main->get_point_along_cable(0.3));
  // Half-way along the first span of the main part.
  const double L = n->main->length();
  EXPECT_TRUE(n->get_annotation_position(none, none)
                  .isApprox(n->main->get_point_along_cable((0.5 + 0.5 + L / 4) / (2 + L))));
  auto g = grommet("G", "'CA', 'CB'");
  EXPECT_EQ(g->get_annotation_position(none, none), g->main->get_point_along_cable(0.25));
}

TEST_F(RopeLoopTest, EquipmentListIdentityLivesInTheUserData) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  auto cable = std::make_shared<Cable2D>();
  n->_model_reference = cable;
  run("s['N'].poslist_ID = '1.2(a)'\ns['N'].poslist_remarks = 're-used'");
  EXPECT_EQ(n->_data()->poslist_ID, "1.2(a)");
  EXPECT_EQ(cable->item->poslist_remarks, "re-used");
  EXPECT_EQ(n->label(), "1.2(a)");
  EXPECT_EQ(velm::repr(velm::eval_expression(
                "(s['N'].poslist_ID_no_context, s['N'].poslist_ID_full_context)", Value(s))),
            "('1.2', '1.2a')");
  EXPECT_EQ(velm::get_property(*n, "poslist_mass").as_real(), n->mass());
}

}  // namespace
}  // namespace velm_rigging
