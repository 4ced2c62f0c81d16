// Tests for velm_rigging/rope_loop_sticky.cpp: the older friction vector and the default offsets.
#include <gtest/gtest.h>

#include "tests/velm_rigging/rope_loop_fixture.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/rope_loop.h"

namespace velm_rigging {
namespace {

using testing::RopeLoopTest;
using velm::FrictionType;
using velm::OptionalReals;
using velm::Value;

// Marks an entry of an OptionalReals list that holds no value.
constexpr auto kNone = std::nullopt;

TEST_F(RopeLoopTest, DefaultOffsetsOfALineGrommet) {
  struct Case {
    const char* connections;
    const char* reversed;
    std::vector<double> offsets;
  };
  // With distinct end circles, the ends get offset 0 and the middle circles 1. When the loop
  // starts and ends on 'CA', the ends get 1 and -1, and reversing both end connections swaps them
  // to -1 and 1.
  const std::vector<Case> cases = {
      {"'CA', 'CS', 'CT', 'CB'", "(False, False, False, False)", {0, 1, 1, 0}},
      {"'CA', 'CS', 'CT', 'CA'", "(False, False, False, False)", {1, 1, 1, -1}},
      {"'CA', 'CS', 'CT', 'CA'", "(True, False, False, True)", {-1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.connections) + " " + c.reversed);
    auto g = grommet("G", c.connections,
                     std::string(", mode=RopeLoopMode.LINE, reversed=") + c.reversed);
    g->_set_default_offsets();
    EXPECT_EQ(g->offsets(), c.offsets);
    // Deleting the node lets the next case reuse the name "G".
    s->delete_node("G");
  }
  // A sling and a circle-mode grommet lie in one plane.
  auto n = sling("N", "'CA', 'CS', 'CT', 'CB'", ", offsets=(1, 1, 1, 1)");
  // The sling was given offsets of 1, so a result of all zeros shows that the defaults replace
  // values that were set explicitly.
  n->_set_default_offsets();
  EXPECT_EQ(n->offsets(), (std::vector<double>{0, 0, 0, 0}));
  auto g = grommet("Circle", "'CA', 'CS', 'CT', 'CB'", ", offsets=(1, -1, 1, 1)");
  g->_set_default_offsets();
  EXPECT_EQ(g->offsets(), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(RopeLoopTest, OlderFrictionProperties) {
  auto g = grommet("G", "'CA', 'CS', 'CB'");
  // Reading `friction` fails, and so does writing it. Only the write error points to
  // `friction_deprecated` as the way around it.
  EXPECT_VELM_ERROR(eval("s['G'].friction"), "NotImplementedError",
                    "Friction is deprecated. Use friction_type, friction_force_factor, "
                    "pin_position_cable and pin_position_circle instead.");
  EXPECT_VELM_ERROR(run("s['G'].friction = (0.1, None, 0.1)"), "NotImplementedError",
                    "Friction can not be set directly. Use friction_type, friction_force_factor, "
                    "pin_position_cable and pin_position_circle instead.Or, as a temporary "
                    "workaround, use friction_deprecated");
  EXPECT_VELM_ERROR(eval("s['G'].friction_deprecated"), "NotImplementedError",
                    "Friction can not be set directly. Use friction_type, friction_force_factor, "
                    "pin_position_cable and pin_position_circle instead.");
  // Each number becomes a Force entry with that number as its factor, and the single None becomes
  // a Pinned entry with no factor. The circle pin positions stay unset for all three connections.
  run("s['G'].friction_deprecated = (0.2, None, 0.3)");
  EXPECT_EQ(
      g->friction_type(),
      (std::vector<FrictionType>{FrictionType::Force, FrictionType::Pinned, FrictionType::Force}));
  EXPECT_EQ(g->friction_force_factor(), (OptionalReals{0.2, kNone, 0.3}));
  EXPECT_EQ(g->pin_position_circle(), (OptionalReals{kNone, kNone, kNone}));
  // Two Nones are refused with a ValueError.
  EXPECT_VELM_ERROR(run("s['G'].friction_deprecated = (None, 0.2, None)"), "ValueError",
                    "There can only be one None in the friction vector");
}

}  // namespace
}  // namespace velm_rigging
