// Tests for velm_rigging/package: what scripts reach through the package root and through the
// modules that take the package constants as a whole.

#include "velm_rigging/package.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/package_support.h"
#include "velm/scene/cable.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"

namespace velm_rigging {
namespace {

using velm::testing::PackageTest;

TEST_F(PackageTest, TheRootOffersTheNodeClassesGrommetAndTheEquipmentList) {
  velm::run_script(
      "from velm_rigging import RopeLoop, Shackle, AnchorPad, ChafeGuard, CrossYoke, GROMMET, "
      "get_poslist_data\n"
      "print(RopeLoop, Shackle, AnchorPad, ChafeGuard, CrossYoke, GROMMET)\n"
      "print(get_poslist_data(s))",
      velm::Value(std::make_shared<velm::Scene>()));
  EXPECT_EQ(console_lines(),
            (std::vector<std::string>{"<class 'RopeLoop'> <class 'Shackle'> <class 'AnchorPad'> "
                                      "<class 'ChafeGuard'> <class 'CrossYoke'> Grommet",
                                      "[]"}));
}

TEST_F(PackageTest, RopeLoopCarriesThePackageConstants) {
  velm::run_script(
      "from velm_rigging.rope_loop import *\n"
      "print(SLING, GROMMET, ULTIMATE_LENGTH, RopeLoopMode.LINE)",
      velm::Value());
  EXPECT_EQ(console_lines(),
            std::vector<std::string>{"Sling Grommet Ultimate length RopeLoopMode.LINE"});
}

TEST_F(PackageTest, TheExamplesCarryTheSameTensionsWhateverTheRopeDiameters) {
  // The rope's diameter moves where a cable lies over a circle, not what it carries: each example
  // solved as it is and with every cable thin carries the same tensions.
  for (const char* file : {"four_leg_lift.velm", "sling_lift.velm", "spreader_bar.velm"}) {
    SCOPED_TRACE(file);
    std::ifstream in(std::filesystem::path(VELM_SOURCE_DIR) / "examples" / file);
    std::stringstream text;
    text << in.rdbuf();
    auto s = std::make_shared<velm::Scene>();
    velm::run_script(text.str(), velm::Value(s));
    auto thin = s->copy();
    for (const auto& cable : thin->nodes_of_type<velm::Cable>()) {
      velm::ClaimManagement claim(*thin, cable->manager());
      cable->set_diameter(0.0);
    }
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    ASSERT_TRUE(thin->solve_statics()) << thin->solve_activity_desc;
    for (const auto& cable : s->nodes_of_type<velm::Cable>()) {
      SCOPED_TRACE(cable->name());
      const double tension = cable->tension();
      EXPECT_GT(tension, 0.0);
      EXPECT_NEAR(std::dynamic_pointer_cast<velm::Cable>(thin->node(cable->name()))->tension(),
                  tension, 1e-6 * tension);
    }
  }
}

TEST_F(PackageTest, TheSlingLiftHangsItsShacklesAsARiggerDoes) {
  // Each shackle's pin goes through its padeye's hole, and its bow, in which the sling lies, stands
  // above the pin, lined up with the sling towards the hook.
  std::ifstream in(std::filesystem::path(VELM_SOURCE_DIR) / "examples" / "sling_lift.velm");
  std::stringstream text;
  text << in.rdbuf();
  auto s = std::make_shared<velm::Scene>();
  velm::run_script(text.str(), velm::Value(s));
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  const auto at = [&](const std::string& name) -> velm::Vector3 {
    if (const auto frame = std::dynamic_pointer_cast<velm::Frame>(s->node(name)))
      return frame->global_position();
    return std::dynamic_pointer_cast<velm::Point>(s->node(name))->global_position();
  };
  const velm::Vector3 hook = at("Hook");
  for (const std::string side : {"A", "B"}) {
    SCOPED_TRACE(side);
    const velm::Vector3 pin = at("Shackle " + side);
    const velm::Vector3 bow = at("Shackle " + side + "/bow_point");
    EXPECT_LT((pin - at("Padeye " + side + "/point")).norm(), 1e-9);
    EXPECT_GT(bow.z(), pin.z() + 0.2);
    const double angle = std::acos((bow - pin).normalized().dot((hook - bow).normalized()));
    EXPECT_LT(angle * 180 / M_PI, 3.0);
  }
}

}  // namespace
}  // namespace velm_rigging
