// Tests for velm_rigging/nodes/rope_loop/rope_loop.cpp: the construction of a RopeLoop, its checks
// in their order, the older friction vector and the module's registrations.
#include <gtest/gtest.h>

#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using testing::RopeLoopTest;
using velm::FrictionType;
using velm::OptionalReals;
using velm::Value;

// Giving only a scene, a name and two connections builds a circle-mode grommet of the mean model.
// Every vector has one entry per connection: no friction, zeros, 360° winding, not reversed.
TEST_F(RopeLoopTest, NodeFromSceneNameAndConnectionsIsADefaultGrommet) {
  auto g = grommet("G", "'CA', 'CB'");
  EXPECT_EQ(g->type(), GROMMET);
  EXPECT_EQ(g->mode(), RopeLoopMode::CIRCLE);
  EXPECT_EQ(g->slingmodel(), SlingModel::MEAN);
  EXPECT_EQ(g->connections(), (std::vector<velm::NodePtr>{s->node("CA"), s->node("CB")}));
  EXPECT_EQ(g->friction_type(), (std::vector<FrictionType>{FrictionType::No, FrictionType::No}));
  EXPECT_EQ(g->friction_force_factor(), (OptionalReals{0.0, 0.0}));
  EXPECT_EQ(g->pin_position_cable(), (OptionalReals{0.0, 0.0}));
  EXPECT_EQ(g->pin_position_circle(), (OptionalReals{0.0, 0.0}));
  EXPECT_EQ(g->reversed(), (std::vector<bool>{false, false}));
  EXPECT_EQ(g->max_winding_angles(), (std::vector<double>{360.0, 360.0}));
  EXPECT_EQ(g->offsets(), (std::vector<double>{0.0, 0.0}));
  // The analysis record equals a default one, no model item is attached, and the delayed-update
  // flag starts off.
  EXPECT_TRUE(*g->analysis_data == RopeLoopAnalysisData());
  EXPECT_EQ(g->_model_reference.lock(), nullptr);
  EXPECT_EQ(g->color(), velm::kDefaultNodeColor);
  EXPECT_FALSE(g->_setting_data_delay_node_props_update);
}

// create copies the user data but keeps the given analysis record object itself.
TEST_F(RopeLoopTest, TakesACopyOfTheUserDataAndKeepsTheAnalysisRecord) {
  auto data = std::make_shared<RopeLoopUserProperties>();
  auto analysis = std::make_shared<RopeLoopAnalysisData>();
  auto g = RopeLoop::create(*s, "G", {"CA", "CB"}, {.data = data, .analysis_data = analysis});
  EXPECT_NE(g->_data(), data);
  EXPECT_TRUE(*g->_data() == *data);
  EXPECT_EQ(g->analysis_data, analysis);
  // A later change to the caller's data does not reach the node, so its length stays at 20.
  data->length = 30;
  EXPECT_EQ(g->length(), 20);
  // The getter hands out a copy.
  g->data()->length = 30;
  EXPECT_EQ(g->length(), 20);
}

// Several cases break two rules, and the message shows which check runs first. For example, an
// unknown connection is reported before a taken name, a taken name before a wrong mode, and
// reversed before offsets. After every refusal the scene must hold the same node names, so no
// partial node is left.
TEST_F(RopeLoopTest, ArgumentsAreCheckedInOrderAndNothingIsMade) {
  // A node named Taken and a point named World are made first, so that a name clash and a sling
  // between points can be tested.
  run("RopeLoop(s, 'Taken', connections=('CA', 'CB'))\ns.new_point('World')");
  struct Case {
    const char* name;
    std::string code;
    const char* kind;
    std::string message;
  };
  // This keyword text makes the RopeLoop a sling, using data from the fixture.
  const std::string sling = std::string("data=") + testing::kSlingData;
  const std::vector<Case> cases = {
      {"name not text", "RopeLoop(s, 5, connections=('CA', 'CB'))", "TypeError",
       "The name of a RopeLoop should be a str, got int"},
      {"unknown connection before a taken name", "RopeLoop(s, 'Taken', connections=('CA', 'X'))",
       "ValueError", "No node with name 'X'"},
      {"name in use before a wrong mode", "RopeLoop(s, 'Taken', connections=('CA', 'CB'), mode=1)",
       "AssertionError",
       "Can not create another RopeLoop with name 'Taken'. The name is already in use"},
      {"name that no node may have", "RopeLoop(s, '', connections=('CA', 'CB'))", "ValueError",
       "A node name can not be empty"},
      {"grommet over one connection", "RopeLoop(s, 'N', connections=('CA',))", "ValueError",
       "N needs to have at least two connections"},
      {"sling over one connection", "RopeLoop(s, 'N', connections=('CA',), " + sling + ")",
       "ValueError", "N needs to have at least two connections"},
      {"sling between points", "RopeLoop(s, 'N', connections=('World', 'PB'), " + sling + ")",
       "ValueError",
       "Connection 'World' of sling 'N' is a Point: a sling of the MEAN model needs circles as its "
       "first and last connection"},
      {"sling ending on a frame", "RopeLoop(s, 'N', connections=('CA', 'PS', 'F'), " + sling + ")",
       "ValueError",
       "Connection 'F' of sling 'N' is a Frame: a sling of the MEAN model needs circles as its "
       "first and last connection"},
      {"mode given as a number", "RopeLoop(s, 'N', connections=('CA', 'CB'), mode=1, data=5)",
       "AssertionError",
       "Can not create RopeLoop with name 'N' The mode should be of type RopeLoopMode but is "
       "<class 'int'>"},
      {"data of another type", "RopeLoop(s, 'N', connections=('CA', 'CB'), data=5)",
       "AssertionError", "Data should be of type RopeLoopUserProperties, not 5"},
      {"analysis data of another type",
       "RopeLoop(s, 'N', connections=('CA', 'CB'), analysis_data='x', reversed=(True,))",
       "ValueError", "Expected safety_factors to be of type RopeLoopSafetyFactors or None, not x"},
      {"reversed before offsets",
       "RopeLoop(s, 'N', connections=('CA', 'CB'), reversed=(True,), offsets=(0,))",
       "AssertionError", "Reversed should have the same length as connections"},
      {"offsets", "RopeLoop(s, 'N', connections=('CA', 'CB'), offsets=(0,))", "AssertionError",
       "Offsets should have the same length as connections"},
      {"winding angles", "RopeLoop(s, 'N', connections=('CA', 'CB'), max_winding_angles=(360,))",
       "AssertionError", "Max winding angles should have the same length as connections"},
      {"old and new friction together",
       "RopeLoop(s, 'N', connections=('CA', 'CB'), friction=(0.1, None), "
       "friction_type=(FrictionType.No, FrictionType.No))",
       "AssertionError",
       "Can not provide friction and the new friction vectors at the same time. Friction is "
       "deprecated and replaced by friction_type, friction_force_factor, pin_position_cable and "
       "pin_position_circle"},
      // A friction vector of the wrong length: the friction message, and how many entries it
      // takes on its hint line.
      {"old friction of a sling's length",
       "RopeLoop(s, 'N', connections=('CA', 'CS', 'CB'), " + sling + ", friction=(0.1, None))",
       "ValueError",
       "Friction should have the same length as connections minus 2 (for the eyes)\n\nhint: "
       "friction has 2 entries; a sling of 3 connections has 1 friction point, at the connection "
       "between its eyes: give friction 1 entry"},
      {"grommet friction type",
       "RopeLoop(s, 'N', connections=('CA', 'CB'), friction_type=(FrictionType.No,))", "ValueError",
       "Friction should have the same length as connections\n\nhint: friction_type has 1 entry; a "
       "grommet of 2 connections has 2 friction points, one at each connection: give "
       "friction_type 2 entries"},
      {"sling pin positions",
       "RopeLoop(s, 'N', connections=('CA', 'CS', 'CB'), " + sling +
           ", pin_position_circle=(0.5, 0.5))",
       "ValueError",
       "Friction should have the same length as connections minus 2 (for the eyes)\n\nhint: "
       "pin_position_circle has 2 entries; a sling of 3 connections has 1 friction point, at the "
       "connection between its eyes: give pin_position_circle 1 entry"},
      {"a sling of two connections pinned",
       "RopeLoop(s, 'N', connections=('CA', 'CB'), " + sling +
           ", friction_type=(FrictionType.Pinned,))",
       "ValueError",
       "Friction should have the same length as connections minus 2 (for the eyes)\n\nhint: "
       "friction_type has 1 entry; a sling of 2 connections has no friction point: its eyes hold "
       "it at its first and last connection, and friction acts only where it runs over a "
       "connection between them; leave friction_type out"},
      {"closed circle-mode grommet", "RopeLoop(s, 'N', connections=('CA', 'CB', 'CA'))",
       "ValueError",
       "A grommet in CIRCLE MODE is automatically closed, so the first and last connection "
       "should be different.\n"},
      {"sling model of another type", "RopeLoop(s, 'N', connections=('CA', 'CB'), sling_model=1)",
       "AssertionError", "Expected SlingModel, for example 'SlingModel.LUMPED', got <class 'int'>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = s->node_names();
    // expect_error returns the raised error, so its kind and message are compared separately.
    const velm::Error e = velm::testing::expect_error([&] { run(c.code); });
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.message(), c.message);
    // The scene must still hold the same node names after the failure.
    EXPECT_EQ(s->node_names(), before);
  }
}

// Five connections leave three between the eyes. Five friction entries are refused with a hint
// that gives the count; three are accepted.
TEST_F(RopeLoopTest, SlingOverFiveConnectionsHasThreeFrictionPoints) {
  const std::string sling = std::string("data=") + testing::kSlingData;
  const std::string five = "RopeLoop(s, 'N', connections=('CA', 'CS', 'CT', 'CS', 'CB'), " + sling;
  EXPECT_VELM_ERROR(run(five + ", friction_type=(FrictionType.No, FrictionType.No, "
                               "FrictionType.No, FrictionType.No, FrictionType.No))"),
                    "ValueError",
                    "Friction should have the same length as connections minus 2 (for the "
                    "eyes)\n\nhint: friction_type has 5 entries; a sling of 5 connections has 3 "
                    "friction points, at the connections between its eyes: give friction_type 3 "
                    "entries");
  run(five + ", friction_type=(FrictionType.No, FrictionType.No, FrictionType.No))");
  EXPECT_EQ(loop("N")->friction_type().size(), 3u);
}

TEST_F(RopeLoopTest, OlderFrictionVectorIsConvertedWithAWarning) {
  auto g = grommet("G", "'CA', 'CS', 'CB'", ", friction=(0.1, None, 0.2)");
  EXPECT_EQ(take_warnings(),
            (std::vector<std::string>{"The friction parameter is deprecated. Use friction_type, "
                                      "friction_force_factor, pin_position_cable and "
                                      "pin_position_circle instead."}));
  // In the older vector, a number becomes Force with that factor, and None becomes Pinned with no
  // factor.
  EXPECT_EQ(
      g->friction_type(),
      (std::vector<FrictionType>{FrictionType::Force, FrictionType::Pinned, FrictionType::Force}));
  EXPECT_EQ(g->friction_force_factor(), (OptionalReals{0.1, std::nullopt, 0.2}));
  // The older vector carries no positions, so both position vectors are all None.
  EXPECT_EQ(g->pin_position_cable(), (OptionalReals{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(g->pin_position_circle(), (OptionalReals{std::nullopt, std::nullopt, std::nullopt}));

  // Two None entries: the warning comes first, then the refusal.
  EXPECT_VELM_ERROR(grommet("H", "'CA', 'CS', 'CB'", ", friction=(None, 0.1, None)"), "ValueError",
                    "There can only be one None in the friction vector");
  // Two warnings have been collected since the previous take.
  EXPECT_EQ(take_warnings().size(), 2u);
  // The refused node was not added to the scene.
  EXPECT_FALSE(s->node_exists("H"));
}

TEST_F(RopeLoopTest, SafetyFactorsReplaceAnalysisDataWithAWarning) {
  auto given = std::make_shared<RopeLoopAnalysisData>();
  auto older = std::make_shared<RopeLoopAnalysisData>();
  older->group_id = "old";
  auto g =
      RopeLoop::create(*s, "G", {"CA", "CB"}, {.analysis_data = given, .safety_factors = older});
  // When both are given, safety_factors wins over analysis_data and raises a deprecation warning.
  EXPECT_EQ(g->analysis_data, older);
  EXPECT_EQ(take_warnings(), (std::vector<std::string>{
                                 "The safety_factors parameter is deprecated. In the future use "
                                 "analysis_data instead."}));
  // The same holds when only safety_factors is passed from a script.
  run("RopeLoop(s, 'H', connections=('CA', 'CB'), "
      "safety_factors=RopeLoopAnalysisData(group_id='x'))");
  EXPECT_EQ(loop("H")->analysis_data->group_id, "x");
  EXPECT_EQ(take_warnings().size(), 2u);
}

TEST_F(RopeLoopTest, OffsetsAreChosenOnlyWithoutFlagsAndOffsets) {
  // A line-mode grommet chooses offsets that keep the way back beside the way out, one rope
  // diameter (the default 20 mm) apart.
  auto chosen = grommet("G1", "'CA', 'CS', 'CT', 'CB'", ", mode=RopeLoopMode.LINE");
  // The ends get 0 and each intermediate connection gets 0.01, half of the default 20 mm diameter
  // in metres.
  EXPECT_EQ(chosen->offsets(), (std::vector<double>{0, 0.01, 0.01, 0}));
  auto given_flags = grommet("G2", "'CA', 'CS', 'CT', 'CB'",
                             ", mode=RopeLoopMode.LINE, reversed=(False, False, False, False)");
  // Giving the flags, even when they are all False, turns the choice off.
  EXPECT_EQ(given_flags->offsets(), (std::vector<double>{0, 0, 0, 0}));
  // A saved model keeps the offsets it stored.
  auto saved = grommet("G3", "'CA', 'CS', 'CT', 'CB'",
                       ", mode=RopeLoopMode.LINE, offsets=(0.0, 1.0, 1.0, 0.0)");
  EXPECT_EQ(saved->offsets(), (std::vector<double>{0, 1, 1, 0}));
}

TEST_F(RopeLoopTest, InconsistentFrictionIsRemovedWithAWarning) {
  // Force friction on a grommet needs a pinned point; the node starts without friction.
  auto g = grommet("G", "'CA', 'CB'",
                   ", friction_type=(FrictionType.Force, FrictionType.Force), "
                   "friction_force_factor=(0.1, 0.2)");
  // The warning is numbered 1 and carries the check's own message.
  EXPECT_EQ(take_warnings(),
            (std::vector<std::string>{
                "1: Friction settings were removed because the given friction settings are "
                "invalid: At least one friction type should be set to Position for a grommet"}));
  EXPECT_EQ(g->friction_type(), (std::vector<FrictionType>{FrictionType::No, FrictionType::No}));
  // The types are reset to No, but the factors stay as given.
  EXPECT_EQ(g->friction_force_factor(), (OptionalReals{0.1, 0.2}));

  // A factor out of range is no friction setting that could be removed: no rope has it, whatever
  // its friction type, and the node is not built.
  const auto names = s->node_names();
  // Each refused construction must leave the names captured just before it unchanged.
  for (const char* types : {"FrictionType.Pinned, FrictionType.Force",
                            "FrictionType.No, "
                            "FrictionType.No"}) {
    SCOPED_TRACE(types);
    // A factor of 1.5 lies outside the open range (-1, 1). It is refused even when both types are
    // No, so it is not treated as friction that could be removed.
    EXPECT_VELM_ERROR(
        grommet("H", "'CA', 'CB'",
                std::string(", friction_type=(") + types + "), friction_force_factor=(None, 1.5)"),
        "ValueError",
        "['Friction force factor should be larger than -1 and smaller than 1, got "
        "1.5']");
    EXPECT_EQ(s->node_names(), names);
  }
}

TEST_F(RopeLoopTest, GrommetPinnedAtItsFirstConnectionNeedsNoPosition) {
  // The loop starts at its first connection, so a pin there holds it at 0 along the cable.
  auto g = grommet("G", "'CA', 'CS', 'CB'",
                   ", friction_type=(FrictionType.Pinned, FrictionType.No, FrictionType.Pinned), "
                   "pin_position_cable=(None, None, 0.6)");
  EXPECT_EQ(g->friction_type(), (std::vector<FrictionType>{FrictionType::Pinned, FrictionType::No,
                                                           FrictionType::Pinned}));
  // The start pin keeps None on the cable, while the pin at CB keeps 0.6.
  EXPECT_EQ(g->main->pin_position_cable(), (OptionalReals{std::nullopt, std::nullopt, 0.6}));
}

TEST_F(RopeLoopTest, FailedConstructionLeavesNothingBehind) {
  // A mean sling observes its pins once its cable is set; the default offsets then fail on a
  // winding angle that the node does not accept.
  const auto before = s->node_names();
  EXPECT_VELM_ERROR(sling("N", "'CA', 'CS', 'CB'", ", max_winding_angles=(360, 90, 360)"),
                    "ValueError", "['Max winding angle should be larger than 180, got 90.0']");
  EXPECT_EQ(s->node_names(), before);
  // Both the node's name and its main cable's name are free again.
  EXPECT_TRUE(s->name_available("N"));
  EXPECT_TRUE(s->name_available("N/_main"));
  // Neither end circle is still observed after the failed build.
  EXPECT_TRUE(circle("CA")->observers().empty());
  EXPECT_TRUE(circle("CB")->observers().empty());
  // The pins change afterwards without complaint, and the name can be used again.
  run("s['CA'].radius = 0.2");
  auto n = sling("N", "'CA', 'CS', 'CB'");
  // On the second try the sling is built with its single managed cable.
  EXPECT_EQ(names(n->_nodes), (std::vector<std::string>{"N/_main"}));
}

TEST_F(RopeLoopTest, OlderFrictionVectorConversion) {
  const auto none = std::nullopt;
  // An empty older vector gives four empty vectors.
  FrictionVectors f = backwards_compatibility_friction_vector_to_sticky_friction_vectors({});
  EXPECT_TRUE(f.friction_type.empty() && f.friction_force_factor.empty() &&
              f.pin_position_cable.empty() && f.pin_position_circle.empty());
  // Numbers alone all become Force, with no positions.
  f = backwards_compatibility_friction_vector_to_sticky_friction_vectors({0.1, 0.2});
  EXPECT_EQ(f.friction_type, (std::vector<FrictionType>{FrictionType::Force, FrictionType::Force}));
  EXPECT_EQ(f.friction_force_factor, (OptionalReals{0.1, 0.2}));
  EXPECT_EQ(f.pin_position_cable, (OptionalReals{none, none}));
  EXPECT_EQ(f.pin_position_circle, (OptionalReals{none, none}));
  // Two None entries are refused, because a vector may contain only one None.
  EXPECT_VELM_ERROR(
      backwards_compatibility_friction_vector_to_sticky_friction_vectors({none, none}),
      "ValueError", "There can only be one None in the friction vector");

  // Called from a script, the result prints as a tuple of four lists.
  velm::run_script(
      "from velm_rigging.rope_loop import *\n"
      "print(backwards_compatibility_friction_vector_to_sticky_friction_vectors((0.2, None)))",
      Value());
  EXPECT_EQ(console_lines(),
            (std::vector<std::string>{"([FrictionType.Force, FrictionType.Pinned], [0.2, None], "
                                      "[None, None], [None, None])"}));
}

TEST_F(RopeLoopTest, ModuleRegistersItsNamesAndDocumentsThreeProperties) {
  // The module adds RopeLoop, the two enums and the two property classes to the runtime modules.
  rope_loop::register_module();  // idempotent
  auto& modules = velm::VELM_ADDITIONAL_RUNTIME_MODULES();
  EXPECT_EQ(modules.at("RopeLoop"), &RopeLoop::static_class_info());
  EXPECT_EQ(modules.at("RopeLoopMode"), &velm::EnumTraits<RopeLoopMode>::info());
  EXPECT_EQ(modules.at("SlingModel"), &velm::EnumTraits<SlingModel>::info());
  for (const char* key : {"RopeLoopUserProperties", "RopeLoopAnalysisData"})
    EXPECT_TRUE(modules.contains(key)) << key;

  // The package's property catalogue replaces these documents once the whole package is loaded,
  // which an earlier test of this program may have done: they are filed again on an empty entry,
  // and the entry as found is put back afterwards.
  auto& registry = velm::VELM_NODEPROP_INFO();
  // The entry as found is kept here, because it is restored right after the documents are filed on
  // an empty entry.
  const auto found = registry.at("RopeLoop");
  registry.set("RopeLoop", {});
  rope_loop::document_properties();
  const auto docs = registry.at("RopeLoop");
  registry.set("RopeLoop", found);
  // Exactly three properties are documented, in this order.
  EXPECT_EQ(docs.keys(), (std::vector<std::string>{"length_ultimate", "tension", "friction"}));
  const auto& ultimate = docs.at("length_ultimate");
  EXPECT_EQ(ultimate.doc_long, "Ultimate length (= nominal length with pin diameters of 0)");
  EXPECT_EQ(ultimate.units, "[m]");
  // length_ultimate is one settable number.
  EXPECT_TRUE(ultimate.is_settable && ultimate.is_single_numeric && ultimate.is_single_settable);
  const auto& tension = docs.at("tension");
  EXPECT_EQ(tension.doc_short, "tension including friction");
  EXPECT_EQ(tension.units, "[kN]");
  // tension is one number that can only be read.
  EXPECT_FALSE(tension.is_settable || tension.is_single_settable);
  EXPECT_TRUE(tension.is_single_numeric);
  const auto& friction = docs.at("friction");
  EXPECT_EQ(friction.doc_long, "friction factor for each connection, 0.1 corresponds to 55%/45%");
  // friction is settable as a vector of floats, not as a single number.
  EXPECT_TRUE(friction.is_settable);
  EXPECT_FALSE(friction.is_single_numeric || friction.is_single_settable);
  EXPECT_EQ(velm::repr(friction.property_type), "<class 'float'>");

  // Both enums can be read by name in a script and print back the same way.
  EXPECT_EQ(velm::repr(velm::eval_expression("(RopeLoopMode.LINE, SlingModel.ACCURATE)", Value())),
            "(RopeLoopMode.LINE, SlingModel.ACCURATE)");
}

}  // namespace
}  // namespace velm_rigging
