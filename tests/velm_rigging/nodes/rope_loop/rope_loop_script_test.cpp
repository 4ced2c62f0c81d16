// Tests for velm_rigging/nodes/rope_loop/rope_loop_script.cpp: the model-script text of a sling or
// grommet, line by line, and scenes of rope loops that save, load and copy to the same text.
#include <gtest/gtest.h>

#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using testing::RopeLoopTest;
using velm::FrictionType;
using velm::OptionalReals;

// Puts a line break before each line once the output holds text, so {"a", "b"} gives "a\nb" with
// no trailing break and an empty list gives an empty string.
std::string lines(const std::vector<std::string>& text) {
  std::string out;
  for (const auto& line : text) out += (out.empty() ? "" : "\n") + line;
  return out;
}

// The user_data line the sling cases below expect: a sling writes 1 for its splice and eye
// lengths.
const char* const kSlingUserData =
    "user_data = RopeLoopUserProperties(length=20, length_definition='Ultimate length', "
    "type='Sling', poslist_ID='1', poslist_remarks='', wire_type='Steel IWRC', diameter=20, "
    "MBL_total=-1, kgm=-1, EA=-1, spliceA_length=1, spliceB_length=1, eyeA_length=1, "
    "eyeB_length=1)";
// The grommet counterpart of kSlingUserData: type 'Grommet' and -1 for every splice and eye
// length.
const char* const kGrommetUserData =
    "user_data = RopeLoopUserProperties(length=20, length_definition='Ultimate length', "
    "type='Grommet', poslist_ID='1', poslist_remarks='', wire_type='Steel IWRC', diameter=20, "
    "MBL_total=-1, kgm=-1, EA=-1, spliceA_length=-1, spliceB_length=-1, eyeA_length=-1, "
    "eyeB_length=-1)";

// A two-eye mean sling with nothing else set writes only offsets and sling_model among the
// optional arguments; reversed, winding angles, friction and analysis data are left out.
TEST_F(RopeLoopTest, ModelScriptOfAMeanSling) {
  sling("N", "'CA', 'CB'");
  EXPECT_EQ(s->node("N")->give_python_code(),
            "# Create Sling/Grommet\n"
            "user_data = RopeLoopUserProperties(length=20, length_definition='Ultimate length', "
            "type='Sling', poslist_ID='1', poslist_remarks='', wire_type='Steel IWRC', "
            "diameter=20, MBL_total=-1, kgm=-1, EA=-1, spliceA_length=1, spliceB_length=1, "
            "eyeA_length=1, eyeB_length=1)\n"
            "sg = RopeLoop(s, \"N\", connections=(\"CA\",\"CB\"), data=user_data,\n"
            "    offsets = (0.0, 0.0),\n"
            "    sling_model = SlingModel.MEAN,\n"
            ")");
}

// Names and connections holding quotes go through the whole scene text, and the copy must write
// that text unchanged and keep the fields that only some nodes write.
TEST_F(RopeLoopTest, ScenesWithRopeLoopsSaveAndLoadAgain) {
  run("s.new_point('P\"q', parent='F', position=(2, 0, 3))\n"
      "s.new_circle('C\\'x', parent='P\"q', radius=0.2)");
  sling("Mean \"A\"", "'CA', 'C\\'x', 'CB'",
        ", reversed=(True, False, True), friction_type=(FrictionType.Force,), "
        "friction_force_factor=(0.1,)");
  sling("Lumped", "'CA', 'CS', 'CB'",
        ", sling_model=SlingModel.LUMPED, reversed=(True, True, False), "
        "offsets=(0.5, 0, 0), max_winding_angles=(400, 360, 360)");
  grommet("Line", "'CA', 'CS', 'CT', 'CB'",
          ", mode=RopeLoopMode.LINE, analysis_data=RopeLoopAnalysisData(group_id='g'), "
          "friction_type=(FrictionType.Pinned, FrictionType.Force, FrictionType.Force, "
          "FrictionType.Pinned), friction_force_factor=(0.1, 0.2, 0.3, 0.4), "
          "pin_position_cable=(0, 0.2, 0.6, 1)");
  run("s['Line'].color = (1, 2, 3)");
  const std::string text = s->give_python_code();
  auto copy = s->copy();
  EXPECT_EQ(copy->give_python_code(), text);
  auto line = std::dynamic_pointer_cast<RopeLoop>(copy->node("Line"));
  EXPECT_EQ(line->pin_position_cable(), (OptionalReals{0, 0.2, 0.6, 1}));
  EXPECT_EQ(line->color(), (velm::Color{1, 2, 3}));
  EXPECT_EQ(line->analysis_data->group_id, "g");
  auto lumped = std::dynamic_pointer_cast<RopeLoop>(copy->node("Lumped"));
  EXPECT_EQ(lumped->reversed(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(lumped->max_winding_angles(), (std::vector<double>{400, 360, 360}));
  // The splice body of the copied lumped sling must be managed by the copied loop, not by the node
  // in the first scene.
  EXPECT_EQ(copy->node("Lumped/_spliceA1")->manager(), lumped);
}

// Each case builds a node "N", compares its text with the expected lines and then checks that
// running that text writes the same text again.
TEST_F(RopeLoopTest, ModelScriptLineByLine) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> text;
    // A sling of separate cables: the sign of the z of its B splice bodies, which its text puts
    // where the constructor laid them out, 1 m and 2 m from each end pin towards its neighbour.
    const char* splices_b_sign = nullptr;
  };
  // Builds the four splice-body lines. With r = 1/sqrt(2) and r2 = sqrt(2), the A bodies sit at x
  // = z = r and x = z = r2, 1 m and 2 m along a 45 degree line. The B bodies sit r and r2 short of
  // x = 10 and are turned 180 degrees. The sign b is put in front of their z text, so "-" gives
  // "-0.7071067811865475" and "" leaves z positive.
  const auto splice_lines = [](const std::string& b) {
    const std::string r = "0.7071067811865475", r2 = "1.414213562373095";
    const auto line = [](const char* body, const std::string& x, const std::string& z,
                         const char* rz) {
      return std::string("sg.place_managed_frame('N/_splice") + body + "', position = (" + x +
             ", 0.0, " + z + "), rotation = (0.0, 0.0, " + rz + "))";
    };
    return std::vector<std::string>{line("A1", r, r, "0.0"), line("A2", r2, r2, "0.0"),
                                    line("B1", "9.292893218813452", b + r, "180.0"),
                                    line("B2", "8.585786437626904", b + r2, "180.0")};
  };
  // Only the first and last cases set splices_b_sign. The two grommet cases leave it null and
  // expect no splice lines.
  const std::vector<Case> cases = {
      {"sling with friction, flags, angles and analysis data",
       [&] {
         // Only two friction entries are given for four connections, and the text writes exactly
         // two back. Once friction is on, pin_position_circle is written as zeros although it was
         // never set. The analysis data is written in full, with every default beside the group_id
         // given.
         sling(
             "N", "'CA', 'CS', 'CT', 'CB'",
             ", sling_model=SlingModel.LUMPED, reversed=(False, True, False, False), "
             "max_winding_angles=(360, 400, 360, 360), friction_type=(FrictionType.Force, "
             "FrictionType.Pinned), friction_force_factor=(0.1, None), "
             "pin_position_cable=(None, 0.25), analysis_data=RopeLoopAnalysisData(group_id='g1')");
       },
       {"# Create Sling/Grommet", kSlingUserData,
        "sg = RopeLoop(s, \"N\", connections=(\"CA\",\"CS\",\"CT\",\"CB\"), data=user_data,",
        "    reversed = (False, True, False, False),",
        "    max_winding_angles = (360.0, 400.0, 360.0, 360.0),",
        "    offsets = (0.0, 0.0, 0.0, 0.0),",
        "    friction_type = (FrictionType.Force, FrictionType.Pinned),",
        "    friction_force_factor = (0.1, None),", "    pin_position_cable = (None, 0.25),",
        "    pin_position_circle = (0.0, 0.0),",
        "    analysis_data = RopeLoopAnalysisData(lifting=1.2, consequence=1.3, material=1.5, "
        "termination=1.0, wear_and_application=1.0, apply_bending_losses=True, "
        "length_tolerance_str='2.0d', group_id='g1'),",
        "    sling_model = SlingModel.LUMPED,", ")"},
       "-"},
      {"grommet in circle mode without friction",
       [&] { grommet("N", "'CA', 'CS', 'CB'"); },
       {"# Create Sling/Grommet", kGrommetUserData,
        "sg = RopeLoop(s, \"N\", connections=(\"CA\",\"CS\",\"CB\"), data=user_data,",
        "    offsets = (0.0, 0.0, 0.0),", "    sling_model = SlingModel.MEAN,", ")"}},
      // The main cable holds half of each position on the way out; the node writes its own.
      {"grommet in line mode with friction",
       [&] {
         // No offsets are given, yet the text writes (0, 0.01, 0.01, 0): line mode sets the middle
         // passes off the centre line.
         grommet("N", "'CA', 'CS', 'CT', 'CB'",
                 ", mode=RopeLoopMode.LINE, friction_type=(FrictionType.Pinned, "
                 "FrictionType.Pinned, FrictionType.No, FrictionType.No), "
                 "friction_force_factor=(0, 0.1, 0, 0), pin_position_cable=(0, 0.6, None, None)");
         // This is checked inside make, before the node's own text is read, so the halved cable
         // value and the full written value are seen on the same node.
         EXPECT_EQ(loop("N")->main->pin_position_cable()[1], 0.3);
       },
       {"# Create Sling/Grommet", kGrommetUserData,
        "sg = RopeLoop(s, \"N\", connections=(\"CA\",\"CS\",\"CT\",\"CB\"), data=user_data, "
        "mode=RopeLoopMode.LINE,",
        "    offsets = (0.0, 0.01, 0.01, 0.0),",
        "    friction_type = (FrictionType.Pinned, FrictionType.Pinned, FrictionType.No, "
        "FrictionType.No),",
        "    friction_force_factor = (0.0, 0.1, 0.0, 0.0),",
        "    pin_position_cable = (0.0, 0.6, None, None),",
        "    pin_position_circle = (0.0, 0.0, 0.0, 0.0),", "    sling_model = SlingModel.MEAN,",
        ")"}},
      // Friction types all No: the other friction vectors are not written, whatever they hold.
      {"sling in line mode, friction switched off",
       [&] {
         // The friction factors and pin positions are given, but the friction types stay at their
         // defaults, so none of them appear in the expected text.
         sling("N", "'CA', 'CS', 'CB'",
               ", mode=RopeLoopMode.LINE, sling_model=SlingModel.ACCURATE, "
               "friction_force_factor=(0.2,), pin_position_cable=(0.5,)");
       },
       {"# Create Sling/Grommet", kSlingUserData,
        "sg = RopeLoop(s, \"N\", connections=(\"CA\",\"CS\",\"CB\"), data=user_data,",
        "    offsets = (0.0, 0.0, 0.0),", "    sling_model = SlingModel.ACCURATE,", ")"},
       ""},
  };
  // The same name "N" is used by every case, so each case must delete its node before the next one
  // runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    std::vector<std::string> expected = c.text;
    // Splice lines are expected only when a sign is set.
    if (c.splices_b_sign)
      for (std::string& line : splice_lines(c.splices_b_sign)) expected.push_back(line);
    const std::string text = s->node("N")->give_python_code();
    EXPECT_EQ(text, lines(expected));
    // The text re-creates the node, which writes the same text again.
    s->delete_node("N");
    run(text);
    EXPECT_EQ(s->node("N")->give_python_code(), text);
    s->delete_node("N");
  }
}

// The whole scene text is used rather than the node's own text, so the point and circle with odd
// names are made again in the fresh scene.
TEST_F(RopeLoopTest, TextsInTheModelScriptAreEscaped) {
  // Quotes, backslashes and line breaks in names, identities and remarks: the script reads them
  // back unchanged and runs nothing they hold.
  run("s.new_point('P\"q\\\\', parent='F', position=(2, 0, 3))\n"
      "s.new_circle('C\\'x\"', parent='P\"q\\\\', radius=0.2)");
  const std::string name = "Sling \"A\" \\ 'b'";
  // The remarks hold text that would close a call and delete 'CA' if it were not escaped; the last
  // check proves 'CA' survived.
  const std::string remarks = "first line\nsecond\"); s.delete('CA') #\r\ttab \\ end";
  const std::string id = "it's \"1\"";
  auto n = sling("N", "'CA', 'C\\'x\"', 'CB'",
                 ", analysis_data=RopeLoopAnalysisData(group_id='g\\'\\n2')");
  // The name is set after creation, so the escaping goes through set_name and not through the
  // sling helper's argument.
  n->set_name(name);
  n->set_poslist_remarks(velm::Value(remarks));
  n->set_poslist_ID(velm::Value(id));
  const std::string text = s->give_python_code();

  // A separate scene runs the text, so nothing is carried over from s.
  auto again = std::make_shared<velm::Scene>();
  again->run_code(text);
  EXPECT_EQ(again->give_python_code(), text);
  auto copy = std::dynamic_pointer_cast<RopeLoop>(again->node(name));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->poslist_remarks(), remarks);
  EXPECT_EQ(copy->poslist_ID(), id);
  EXPECT_EQ(copy->analysis_data->group_id, "g'\n2");
  EXPECT_EQ(names(copy->connections()), (std::vector<std::string>{"CA", "C'x\"", "CB"}));
  EXPECT_TRUE(again->node_exists("CA"));
}

// A None record is refused with a TypeError and leaves the written text as it was. A default
// record, given from the script or left null in C++, writes no analysis_data argument.
TEST_F(RopeLoopTest, AnalysisDataIsAlwaysARecord) {
  auto g = grommet("G", "'CA', 'CS', 'CB'", ", analysis_data=RopeLoopAnalysisData(group_id='x')");
  const std::string text = g->give_python_code();
  EXPECT_VELM_ERROR(run("s['G'].analysis_data = None"), "TypeError",
                    "analysis_data should be RopeLoopAnalysisData, got NoneType None");
  EXPECT_EQ(g->give_python_code(), text);
  run("s['G'].analysis_data = RopeLoopAnalysisData()");
  EXPECT_EQ(g->give_python_code().find("analysis_data"), std::string::npos);
  // A node whose record was dropped in C++ saves as one with the default record.
  g->analysis_data = nullptr;
  EXPECT_EQ(g->give_python_code().find("analysis_data"), std::string::npos);
}

// Each kind is built from one statement, then loaded from its text into a new scene and copied,
// and both results must match the original field by field.
TEST_F(RopeLoopTest, EveryKindSavesLoadsAndCopiesToTheSameText) {
  struct Case {
    const char* name;
    const char* statement;
  };
  const std::vector<Case> cases = {
      {"mean sling",
       "RopeLoop(s, 'N', connections=('CA', 'CS', 'CT', 'CB'), data=SLING_DATA, "
       "reversed=(False, True, True, False), friction_type=(FrictionType.Force, "
       "FrictionType.Pinned), friction_force_factor=(-0.1, None), pin_position_cable=(None, 0.4), "
       "pin_position_circle=(None, 0.25))"},
      {"lumped sling",
       "RopeLoop(s, 'N', connections=('CA', 'CS', 'CB'), data=SLING_DATA, "
       "sling_model=SlingModel.LUMPED, offsets=(0, 0.5, 0), max_winding_angles=(360, 720, 360))"},
      {"accurate sling",
       "RopeLoop(s, 'N', connections=('CA', 'CT', 'CS', 'CB'), data=SLING_DATA, "
       "sling_model=SlingModel.ACCURATE, analysis_data=RopeLoopAnalysisData(lifting=1.5))"},
      {"circle grommet",
       "RopeLoop(s, 'N', connections=('CA', 'CS', 'CB', 'CT'), reversed=(True, True, True, "
       "True), friction_type=(FrictionType.Pinned, FrictionType.Force, FrictionType.Force, "
       "FrictionType.No), friction_force_factor=(None, 0.2, 0.1, 0))"},
      {"line grommet",
       "RopeLoop(s, 'N', connections=('CA', 'CS', 'CT', 'CA'), mode=RopeLoopMode.LINE, "
       "friction_type=(FrictionType.Pinned, FrictionType.Pinned, FrictionType.No, "
       "FrictionType.No), pin_position_cable=(0, 0.7, None, None))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string statement = c.statement;
    // The sling statements name SLING_DATA as a placeholder. Only its first occurrence is replaced
    // with the text of testing::kSlingData; the grommet statements hold none and run as written.
    const std::string key = "SLING_DATA";
    if (const auto at = statement.find(key); at != std::string::npos)
      statement.replace(at, key.size(), testing::kSlingData);
    run(statement);
    auto original = loop("N");
    const std::string text = s->give_python_code();

    // The loaded and copied scenes must write the original text, so loading and copying cannot
    // add, drop or reorder arguments.
    auto loaded = std::make_shared<velm::Scene>();
    loaded->run_code(text);
    EXPECT_EQ(loaded->give_python_code(), text);
    auto copy = s->copy();
    EXPECT_EQ(copy->give_python_code(), text);

    // The texts can match while the objects still differ, so the fields, including the internal
    // _nodes and the length of the main cable, are compared directly.
    for (const auto& scene : {loaded, copy}) {
      auto n = std::dynamic_pointer_cast<RopeLoop>(scene->node("N"));
      ASSERT_TRUE(n);
      EXPECT_EQ(n->type(), original->type());
      EXPECT_EQ(n->mode(), original->mode());
      EXPECT_EQ(n->slingmodel(), original->slingmodel());
      EXPECT_EQ(names(n->connections()), names(original->connections()));
      EXPECT_EQ(n->reversed(), original->reversed());
      EXPECT_EQ(n->offsets(), original->offsets());
      EXPECT_EQ(n->max_winding_angles(), original->max_winding_angles());
      EXPECT_EQ(n->friction_type(), original->friction_type());
      EXPECT_EQ(n->friction_force_factor(), original->friction_force_factor());
      EXPECT_EQ(n->pin_position_cable(), original->pin_position_cable());
      EXPECT_EQ(n->pin_position_circle(), original->pin_position_circle());
      EXPECT_EQ(*n->analysis_data, *original->analysis_data);
      EXPECT_EQ(names(n->_nodes), names(original->_nodes));
      EXPECT_EQ(n->main->length(), original->main->length());
    }
    // The node is deleted so the next case can create "N" again.
    s->delete_node("N");
  }
}

}  // namespace
}  // namespace velm_rigging
