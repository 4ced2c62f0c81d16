// Tests for velm_rigging/hang_line_demo.h: the demo lift's hook hangs on its wire, and the
// string's private scene, built and solved as the edit window's background solve does it, settles
// and linearises.
#include "velm_rigging/hang_line_demo.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/package_support.h"
#include "velm/scene/point.h"

namespace velm_rigging {
namespace {

class DemoTest : public velm::testing::PackageTest {};

// The string's private scene takes its vertical from the hook to the padeyes: a hook left where
// its model file put it (beside the padeyes and below them) tilted the private scene so far that
// its statics did not settle.
TEST_F(DemoTest, TheHookHangsOnItsWireUnderTheFrameAboveThePadeyes) {
  const RiggingStringDemo demo = build_rigging_string_demo();
  const Model2D& m = *demo.rig->model;
  ASSERT_EQ(m.upper_circles.size(), 2u);
  EXPECT_NEAR(0.5 * (m.upper_circles[0]->node->global_position().x() +
                     m.upper_circles[1]->node->global_position().x()),
              -10.129, 1e-6);
  for (const auto& c : m.upper_circles) {
    const velm::Vector3 p = c->node->global_position();
    EXPECT_NEAR(p.y(), 1.737, 1e-6);
    // Frame height, less the wire, the block down to its prongs and the wire's stretch.
    EXPECT_NEAR(p.z(), 120.5 - 49.579 - 1.5, 0.01) << c->node->name();
  }
  take_warnings();
}

TEST_F(DemoTest, ThePrivateSceneSolvesAndLinearisesAsTheWindowsBackgroundSolveRunsIt) {
  const RiggingStringDemo demo = build_rigging_string_demo();
  Model2D& m = *demo.rig->model;
  m.update_private_scene(false, {});
  std::string last;
  EXPECT_TRUE(m.private_scene->_solve_statics_with_optional_control(
      {}, [&](const std::string& t) { last = t; }))
      << last << "\n"
      << m.private_scene->solve_activity_desc;
  // The window then linearises: two more solves from a new private scene, under a third and two
  // thirds of the highest breaking load.
  EXPECT_EQ(m.derive_linearized_properties(), std::optional<bool>(true));
  EXPECT_GT(m._linear_k->value(), 0.0);
  take_warnings();
}

}  // namespace
}  // namespace velm_rigging
