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
      // Worked out by hand from the pins: the rope's centre line r = 0.11 m from each pin's
      // centre, 50 ** 0.5 m between the centres, the passes at CS 10 mm off along its axis, and
      // d = asin(0.22 / 50 ** 0.5) = 0.0311177200753070 rad. Out CA > CS > CB on tangents outside
      // the pins, (50 + 0.01 ** 2) ** 0.5 = 7.0710748829297516 m each, back CB > CS > CA across
      // them, (50 - 0.22 ** 2 + 0.01 ** 2) ** 0.5 = 7.0676516609125552 m each; wraps of r pi / 2 =
      // 0.1727875959474386 m out and r (pi / 2 + 2 d) = 0.1796334943640062 m back at CS,
      // r (pi + d) = 0.3489981411031610 m at CA and CB. The node counts from the middle of the
      // wrap at CA, along the way out, doubled: with the parts of the rope from that middle to
      // the middle of the turn, A = 14.6639355029101028 m out (half the wrap at each end, two
      // spans and the wrap at CS) and B = 14.6639349572922776 m back (29.3278704602023804 m
      // round), CS lies at A / (A + B) = 0.5000000093020362 and the turn at 2 A / (A + B) =
      // 1.0000000186040724: the way out is the longer part by 0.55 um, so the turn lies just past
      // 1. (The lengths rounded to seven decimals give 0.5000000085: the hair lies below their
      // rounding.) On the pins: the wraps' middles as fractions of a turn right-handed about y
      // from x.
      {"line grommet", [&] { return grommet("N", "'CA', 'CS', 'CB'", ", mode=RopeLoopMode.LINE"); },
       [](const OptionalReals&) {
         return OptionalReals{0.0, 0.5000000093020362, 1.0000000186040724};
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

TEST_F(RopeLoopTest, APinHoldsBothPassesAtItsPlaceOnTheCircle) {
  // A line-mode grommet over CA, CS and a pin of 0.5 m at PB, its passes in the plane of the pins:
  // out on tangents outside the pins (7.0710678 and 7.0597450 m), back across them (7.0438342
  // and 7.0676446 m), wraps of 0.1665617 and 0.1858679 m at CS, 1.6758525 m at the turn and
  // 0.3489981 m at CA: 30.6195719 m round, worked out by hand. The way back's wrap at CS lies
  // round the pin from the way out's, its middle 0.00020346 of the rope short of the mirror of the
  // way out's middle; but one pin holds both passes at one place on the circle, the middle of the
  // way out's wrap (0.7454960 of a turn), which lies 0.5335191 of the way back's wrap on from
  // where it arrives: there the way back lies 9.0e-9 of the rope (0.3 um) from the mirror, where
  // the pins hold it. Pinned where it lies, nothing moves and nothing is said.
  using FT = FrictionType;
  run("s.new_circle('CB2', parent='PB', axis=(0, 1, 0), radius=0.5)");
  auto g = grommet("G", "'CA', 'CS', 'CB2'", ", mode=RopeLoopMode.LINE, offsets=(0, 0, 0)");
  g->set_zero_friction_sticky_data_from_current_geometry();
  EXPECT_NEAR(*g->pin_position_circle()[1], 0.7454960141118905, 1e-12);
  // The pins' places along the main cable from where it leaves CA: at CA (the middle of its
  // wrap), at CS out, at the turn (where the main cable's own places put it), at CS back.
  const std::vector<double> places = g->main->pin_places_in_current_geometry();
  ASSERT_EQ(places.size(), 5u);
  EXPECT_NEAR(places[0], 0.9943010610671166, 1e-12);
  EXPECT_NEAR(places[1], 0.2336527987977457, 1e-12);
  EXPECT_NEAR(places[3], 0.7549493323579653, 1e-12);
  EXPECT_NEAR(places[4], places[0], 1e-15);
  EXPECT_TRUE(g->passes_moved_by_pins({FT::No, FT::Pinned, FT::No}).empty());
  g->update_connections({.friction_type = std::vector{FT::Pinned, FT::Pinned, FT::Pinned}});
  EXPECT_EQ(take_warnings(), std::vector<std::string>{});
}

TEST_F(RopeLoopTest, PinningBetweenTheEndsOfALineGrommetWithoutAPlaceSaysHowToGiveOne) {
  // A new grommet's places along the rope are 0: it can not be pinned between its ends until it
  // has them, taken first or given in the same call.
  using FT = FrictionType;
  auto g = grommet("G", "'CA', 'CS', 'CB'", ", mode=RopeLoopMode.LINE");
  const std::string hint =
      "\n\nhint: a grommet in LINE mode pinned between its ends is held there at a place along "
      "the rope: take the places where it lies first, with "
      "set_zero_friction_sticky_data_from_current_geometry(), or give them in the same call "
      "(pin_position_cable and pin_position_circle); docs/model-scripts.md, \"Held grommets\", "
      "shows the form for a grommet already made";
  const std::string pin_cs =
      "s['G'].update_connections(friction_type=(FrictionType.No, FrictionType.Pinned, "
      "FrictionType.No)";
  EXPECT_VELM_ERROR(run(pin_cs + ")"), "ValueError",
                    "['Friction point cable should be BETWEEN 0 and 1 for intermediate "
                    "connections in line mode, got 0.0']" +
                        hint);
  EXPECT_VELM_ERROR(run(pin_cs + ", pin_position_cable=(0.0, None, 1.0))"), "ValueError",
                    "[\"Pinned friction at friction point 1 ('CS') needs a pin position along the "
                    "cable\", \"Friction point cable should be defined for intermediate "
                    "connections in line mode, got 'None'\"]" +
                        hint);
  // Other refusals have no such hint.
  EXPECT_VELM_ERROR(run("s['G'].update_connections(friction_type=(FrictionType.No,))"),
                    "ValueError", "['Friction type should have length 3, got 1']");
  // Given in the same call, the places of the present geometry pin it.
  run("places = s['G'].get_zero_friction_sticky_data_from_current_geometry()\n" + pin_cs +
      ", pin_position_cable=places[0], pin_position_circle=places[1])");
  EXPECT_EQ(g->friction_type(), (std::vector{FT::No, FT::Pinned, FT::No}));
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
