// Tests for velm_rigging/nodes/rope_loop/rope_loop_sticky.cpp: pins where the present geometry
// holds the rope without friction, the classification of loops by their friction, the older
// friction vector and the default offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using testing::RopeLoopTest;
using velm::FrictionType;
using velm::OptionalReals;
using velm::Value;

constexpr auto kNone = std::nullopt;

void expect_near(const OptionalReals& got, const OptionalReals& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].has_value(), expected[i].has_value()) << i;
    if (got[i]) {
      EXPECT_NEAR(*got[i], *expected[i], 1e-12) << i;
    }
  }
}

TEST_F(RopeLoopTest, ZeroFrictionPinsOfAGrommetRoundFourPins) {
  // A diamond of four pins of 0.1 m under 20 mm rope, its centre line 0.11 m from each pin's
  // centre: spans of 5 sqrt(2) m and quarter turns of 0.11 pi / 2 m round each pin. The pins lie in
  // the middle of each wrap, counted from where the loop leaves its first pin; on the pins a
  // quarter turn from the reference direction x, right-handed about y.
  auto g = grommet("G", "'CA', 'CS', 'CB', 'CT'");
  const auto [along, on_circle] = g->get_zero_friction_sticky_data_from_current_geometry();
  expect_near(along,
              {0.9970183765029138, 0.2470183765029138, 0.49701837650291386, 0.7470183765029138});
  expect_near(on_circle, {0.5, 0.75, 0.0, 0.25});
  EXPECT_EQ(velm::repr(eval("s['G'].get_zero_friction_sticky_data_from_current_geometry()[1]")),
            velm::repr(Value::tuple({0.5, 0.75, 0.0, 0.24999999999999992})));
}

TEST_F(RopeLoopTest, ZeroFrictionPinsInTheNodesForm) {
  // What the main cable gives per pass, as the node holds it per friction point.
  struct Case {
    const char* name;
    std::function<std::shared_ptr<RopeLoop>()> make;
    std::function<OptionalReals(const OptionalReals&)> along;
    std::function<OptionalReals(const OptionalReals&)> on_circle;
  };
  const auto inner = [](const OptionalReals& v) {
    return OptionalReals(v.begin() + 1, v.end() - 1);
  };
  const std::vector<Case> cases = {
      // The eyes have no friction point.
      {"mean sling", [&] { return sling("N", "'CA', 'CS', 'CT', 'CB'"); }, inner, inner},
      {"lumped sling",
       [&] { return sling("N", "'CA', 'CS', 'CT', 'CB'", ", sling_model=SlingModel.LUMPED"); },
       inner, inner},
      // Worked out by hand from the pins: the rope's centre line 0.11 m from each pin's centre,
      // the passes at CS 10 mm off along its axis. Out CA > CS > CB on tangents outside the pins,
      // 7.0710749 m each, back CB > CS > CA across them, 7.0676517 m each; wraps of 0.1727876 m
      // out and 0.1796335 m back at CS, 0.3489981 m at CA and CB: 29.3278705 m round. The node
      // counts from the middle of the wrap at CA, along the way out, doubled; the way out is the
      // longer half by a hair, so the turn lies just past 1. On the pins: the wraps' middles as
      // fractions of a turn right-handed about y from x.
      {"line grommet", [&] { return grommet("N", "'CA', 'CS', 'CB'", ", mode=RopeLoopMode.LINE"); },
       [](const OptionalReals&) {
         return OptionalReals{0.0, 0.5000000093020363, 1.0000000186040725};
       },
       [](const OptionalReals&) {
         return OptionalReals{0.37252373051613247, 0.75, 0.12747626948386745};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = c.make();
    const auto [cable_along, cable_on_circle] =
        n->main->get_zero_friction_sticky_data_from_current_geometry();
    const auto [along, on_circle] = n->get_zero_friction_sticky_data_from_current_geometry();
    expect_near(along, c.along(cable_along));
    expect_near(on_circle, c.on_circle(cable_on_circle));
    s->delete_node("N");
  }
}

TEST_F(RopeLoopTest, PassesThatPinsMoveFromWhereTheyLie) {
  // A line-mode grommet over CA, CS and a pin of 0.5 m at PB, its passes in the plane of the pins:
  // out on tangents outside the pins (7.0710678 and 7.0597450 m), back across them (7.0438342
  // and 7.0676446 m), wraps of 0.1665617 and 0.1858679 m at CS, 1.6758525 m at the turn and
  // 0.3489981 m at CA, worked out by hand: the way back at CS lies 0.00020346 of the way round
  // short of the mirror of the way out, of a rope of 2 x 20 m + 20 mm x pi.
  using FT = FrictionType;
  run("s.new_circle('CB2', parent='PB', axis=(0, 1, 0), radius=0.5)");
  auto g = grommet("G", "'CA', 'CS', 'CB2'", ", mode=RopeLoopMode.LINE, offsets=(0, 0, 0)");
  const double moved = 0.00020345972390956035 * (40 + 0.02 * std::numbers::pi);
  const auto at_cs = g->passes_moved_by_pins({FT::No, FT::Pinned, FT::No});
  ASSERT_EQ(at_cs.size(), 1u);
  EXPECT_EQ(at_cs[0].connection, 1u);
  EXPECT_NEAR(at_cs[0].moved, moved, 1e-9);
  // Pins at its ends hold it where it lies.
  EXPECT_TRUE(g->passes_moved_by_pins({FT::Pinned, FT::No, FT::Pinned}).empty());
  // Pinned where it lies, it says which pass moves, how far.
  g->set_zero_friction_sticky_data_from_current_geometry();
  g->update_connections({.friction_type = std::vector{FT::Pinned, FT::Pinned, FT::Pinned}});
  g->set_zero_friction_sticky_data_from_current_geometry();
  EXPECT_EQ(take_warnings(),
            std::vector<std::string>{
                "1: grommet 'G' is not held where it lies: its pins hold its way back at 'CS' "
                "0.00815 m along the rope from where that pass lies (a grommet in LINE mode is "
                "held on its way back at the mirror of its place on the way out, so that pins "
                "hold it exactly only at its first and its last connection)"});
}

TEST_F(RopeLoopTest, PinningWhereTheGeometryHoldsTheRope) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<RopeLoop>()> make;
  };
  const std::vector<Case> cases = {
      {"circle grommet pinned twice",
       [&] {
         return grommet("N", "'CA', 'CS', 'CB', 'CT'",
                        ", friction_type=(FrictionType.Pinned, FrictionType.Pinned, "
                        "FrictionType.No, FrictionType.No), pin_position_cable=(0.1, 0.3, None, "
                        "None)");
       }},
      {"line grommet pinned at its start and on the way",
       [&] {
         return grommet("N", "'CA', 'CS', 'CT', 'CB'",
                        ", mode=RopeLoopMode.LINE, friction_type=(FrictionType.Pinned, "
                        "FrictionType.Pinned, FrictionType.No, FrictionType.No), "
                        "pin_position_cable=(0, 0.5, None, None)");
       }},
      {"sling with force friction",
       [&] {
         return sling("N", "'CA', 'CS', 'CT', 'CB'",
                      ", friction_type=(FrictionType.Force, FrictionType.Pinned), "
                      "friction_force_factor=(0.1, None), pin_position_cable=(None, 0.5)");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = c.make();
    const auto [along, on_circle] = n->get_zero_friction_sticky_data_from_current_geometry();
    n->set_zero_friction_sticky_data_from_current_geometry();
    EXPECT_EQ(n->pin_position_cable(), along);
    EXPECT_EQ(n->pin_position_circle(), on_circle);
    // (The line grommet's way back at CS, held at the mirror of its way out, is not where it
    // lies: that is said, PassesThatPinsMoveFromWhereTheyLie.)
    if (n->is_grommet_in_line_mode()) {
      const auto said = take_warnings();
      ASSERT_EQ(said.size(), 1u);
      EXPECT_TRUE(
          said[0].starts_with("1: grommet 'N' is not held where it lies: its pins hold its "
                              "way back at 'CS' "))
          << said[0];
    }
    // The main cable's pins lie as far apart along it as its own geometry's (on a loop, counted
    // on round from the first), so that the rope between them is as long as its way there.
    const auto cable = n->main->get_zero_friction_sticky_data_from_current_geometry().first;
    const auto pinned = n->main->pin_position_cable();
    const size_t first = n->is_sling() ? 1 : 0;
    const auto apart = [&](const OptionalReals& v, size_t k, size_t from) {
      const double d = *v[k] - *v[from];
      return n->is_sling() || d >= 0.0 ? d : d + 1.0;
    };
    for (size_t k = 1; k < along.size(); ++k)
      EXPECT_NEAR(apart(pinned, k, 0), apart(cable, k + first, first), 1e-12) << k;
    s->delete_node("N");
  }
}

TEST_F(RopeLoopTest, NonStickyLoops) {
  struct Case {
    const char* name;
    const char* mode;
    std::vector<std::string> friction_type;
    const char* pin_position_cable;
    bool non_sticky;
  };
  const std::vector<Case> cases = {
      {"no pin", "CIRCLE", {"No", "No", "No"}, "None, None, None", true},
      {"two pins", "CIRCLE", {"Pinned", "Pinned", "No"}, "0.1, 0.5, None", false},
      {"one pin at any connection", "CIRCLE", {"No", "Pinned", "No"}, "None, None, None", true},
      {"line, one pin at the start", "LINE", {"Pinned", "No", "No"}, "0, None, None", true},
      {"line, one pin at the turn", "LINE", {"No", "No", "Pinned"}, "None, None, 1", true},
      {"line, one pin on the way", "LINE", {"No", "Pinned", "No"}, "None, 0.5, None", false},
      {"line, two pins", "LINE", {"Pinned", "Pinned", "No"}, "0, 0.5, None", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f;
    for (const std::string& t : c.friction_type)
      f += (f.empty() ? "FrictionType." : ", FrictionType.") + t;
    auto g = grommet("G", "'CA', 'CS', 'CB'",
                     std::string(", mode=RopeLoopMode.") + c.mode + ", friction_type=(" + f +
                         "), friction_force_factor=(0.1, 0.1, 0.1), pin_position_cable=(" +
                         c.pin_position_cable + ")");
    EXPECT_EQ(g->is_non_sticky_loop(), c.non_sticky);
    EXPECT_EQ(velm::truthy(eval("s['G'].is_non_sticky_loop")), c.non_sticky);
    s->delete_node("G");
  }
  // A sling never is, whatever its friction.
  EXPECT_FALSE(sling("N", "'CA', 'CS', 'CB'")->is_non_sticky_loop());
  EXPECT_FALSE(sling("P", "'CA', 'CS', 'CB'",
                     ", friction_type=(FrictionType.Pinned,), pin_position_cable=(0.5,)")
                   ->is_non_sticky_loop());
}

TEST_F(RopeLoopTest, DefaultOffsetsOfALineGrommet) {
  // The passes out and back lie side by side, half a rope diameter (here 40 mm) either side.
  struct Case {
    const char* connections;
    const char* reversed;
    std::vector<double> offsets;
  };
  const std::vector<Case> cases = {
      {"'CA', 'CS', 'CT', 'CB'", "(False, False, False, False)", {0, 0.02, 0.02, 0}},
      {"'CA', 'CS', 'CT', 'CA'", "(False, False, False, False)", {0.02, 0.02, 0.02, -0.02}},
      {"'CA', 'CS', 'CT', 'CA'", "(True, False, False, True)", {-0.02, 0.02, 0.02, 0.02}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.connections) + " " + c.reversed);
    auto g = grommet("G", c.connections,
                     std::string(", mode=RopeLoopMode.LINE, reversed=") + c.reversed +
                         ", data=RopeLoopUserProperties(diameter=40)");
    g->_set_default_offsets();
    EXPECT_EQ(g->offsets(), c.offsets);
    s->delete_node("G");
  }
  // A sling and a circle-mode grommet lie in one plane.
  auto n = sling("N", "'CA', 'CS', 'CT', 'CB'", ", offsets=(1, 1, 1, 1)");
  n->_set_default_offsets();
  EXPECT_EQ(n->offsets(), (std::vector<double>{0, 0, 0, 0}));
  auto g = grommet("Circle", "'CA', 'CS', 'CT', 'CB'", ", offsets=(1, -1, 1, 1)");
  g->_set_default_offsets();
  EXPECT_EQ(g->offsets(), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(RopeLoopTest, OlderFrictionProperties) {
  auto g = grommet("G", "'CA', 'CS', 'CB'");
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
  run("s['G'].friction_deprecated = (0.2, None, 0.3)");
  EXPECT_EQ(
      g->friction_type(),
      (std::vector<FrictionType>{FrictionType::Force, FrictionType::Pinned, FrictionType::Force}));
  EXPECT_EQ(g->friction_force_factor(), (OptionalReals{0.2, kNone, 0.3}));
  EXPECT_EQ(g->pin_position_circle(), (OptionalReals{kNone, kNone, kNone}));
  EXPECT_VELM_ERROR(run("s['G'].friction_deprecated = (None, 0.2, None)"), "ValueError",
                    "There can only be one None in the friction vector");
}

}  // namespace
}  // namespace velm_rigging
