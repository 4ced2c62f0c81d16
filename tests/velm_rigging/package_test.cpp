// Tests for velm_rigging/package: what scripts reach through the package root and through the
// modules that take the package constants as a whole.

#include "velm_rigging/package.h"

#include <gtest/gtest.h>

#include "tests/support/package_support.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/constants.h"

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
  EXPECT_EQ(console_lines(), std::vector<std::string>{std::string(SLING) + " " + GROMMET + " " +
                                                      ULTIMATE_LENGTH + " RopeLoopMode.LINE"});
}

}  // namespace
}  // namespace velm_rigging
