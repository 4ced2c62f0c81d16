// Tests for velm_rigging/rope_loop_script.cpp: the model-script text of a sling or grommet, line
// by line, and scenes of rope loops that save, load and copy to the same text.
#include <gtest/gtest.h>

#include "tests/velm_rigging/rope_loop_fixture.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/rope_loop.h"

namespace velm_rigging {
namespace {

using testing::RopeLoopTest;
using velm::FrictionType;
using velm::OptionalReals;

// The expected text fixes what a sling made from only a name and two connections writes: each
// field of its record, one offset of 0.0 per connection and the mean sling model, each on its own
// line.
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

TEST_F(RopeLoopTest, ScenesWithRopeLoopsSaveAndLoadAgain) {
  // The point and circle names hold a double quote and a single quote, so the written script must
  // escape them for the copy to write the same text.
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
  // The copy has to write the original's script character for character. The checks that follow
  // read the copied nodes' values directly, because matching text alone would not show that the
  // values reached the copy.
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
  // The lumped sling's managed splice node in the copy must report the copied sling as its
  // manager, so a copy does not keep links to the original scene.
  EXPECT_EQ(copy->node("Lumped/_spliceA1")->manager(), lumped);
}

}  // namespace
}  // namespace velm_rigging
