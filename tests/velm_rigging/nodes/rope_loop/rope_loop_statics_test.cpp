// Tests of solved scenes with rope loops: the tensions that their managed cables carry against
// hand calculations, and a large lift whose balance is nearly indifferent to its turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/grid_lift.h"
#include "tests/support/grommet_box_lift.h"
#include "tests/support/package_support.h"
#include "tests/support/sanitized_tree.h"
#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm/bridge/scene_statics.h"
#include "velm/scene/frame.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using velm::FrictionType;
using velm::OptionalReals;

// A fixed pin 10 m up and a pin on a body of 100 kN below it that may move in its vertical plane.
constexpr const char* kPinAndLoad = R"(
s.new_point('Top', position=(0, 0, 10))
s.new_circle('TopPin', parent='Top', axis=(0, 1, 0), radius=0.2)
s.new_rigidbody('Load', mass=100 / 9.81, position=(0, 0, %Z%),
                fixed=(False, True, False, True, True, True))
s.new_point('Bottom', parent='Load')
s.new_circle('BottomPin', parent='Bottom', axis=(0, 1, 0), radius=0.2)
)";

class RopeLoopStaticsTest : public velm::testing::ChannelTest {
 protected:
  void SetUp() override {
    velm::solver::install_scene_statics();
    rope_loop::register_module();
  }

  std::shared_ptr<RopeLoop> hang(const std::string& z, const std::string& rope_loop) {
    std::string code = kPinAndLoad;
    code.replace(code.find("%Z%"), 3, z);
    s->run_code(code + rope_loop);
    EXPECT_TRUE(s->solve_statics());
    return std::dynamic_pointer_cast<RopeLoop>(s->node("R"));
  }
  // The pull on the fixed pin [kN]: the load and the rope loop's own weight.
  double top_force() const {
    return std::dynamic_pointer_cast<velm::Point>(s->node("Top"))->force();
  }

  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
};

TEST_F(RopeLoopStaticsTest, GrommetOverTwoPinsCarriesHalfTheLoadInEachPart) {
  // About 10 m of wire around the two pins: the load hangs some 4.4 m below the top pin.
  auto r = hang("5.6",
                "RopeLoop(s, 'R', connections=('TopPin', 'BottomPin'), "
                "data=RopeLoopUserProperties(length=5))");
  const double weight = r->mass() * 9.81;  // [kN], about 0.17
  EXPECT_NEAR(top_force(), 100 + weight, 1e-3);
  const auto spans = r->main->results.span_tensions;
  ASSERT_EQ(spans.size(), 2u);
  // Within its own weight (less than 1 %) each part carries half the load.
  for (double t : spans) EXPECT_NEAR(t, 50.0, 0.5);
  EXPECT_NEAR(r->tension(), 50.0, 0.5);
  EXPECT_GE(r->tension(), 50.0);
}

TEST_F(RopeLoopStaticsTest, TensionOfOneRopeIsTheMeanAlongItsTopCarriesHalfItsWeightMore) {
  // A heavy rope under a light load (120 mm rope, some 8 kg/m): a sling in one part reads the load
  // and half its rope's weight, its top the load and all of it (the pull on the fixed pin); a
  // grommet in two parts reads half the load and a quarter of its rope's weight in each.
  struct Row {
    const char* name;
    std::string rope_loop;
    double parts;
  };
  const Row rows[] = {
      {"mean sling",
       "RopeLoop(s, 'R', connections=('TopPin', 'BottomPin'), data=RopeLoopUserProperties("
       "type='Sling', diameter=120, length=8.0, eyeA_length=2, eyeB_length=2, spliceA_length=1, "
       "spliceB_length=1))",
       1},
      {"grommet",
       "RopeLoop(s, 'R', connections=('TopPin', 'BottomPin'), data=RopeLoopUserProperties("
       "type='Grommet', diameter=120, length=4.0))",
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    s = std::make_shared<velm::Scene>();
    auto r = hang("1.0", row.rope_loop);
    const double weight = r->mass() * 9.81;  // [kN]
    ASSERT_GT(weight, 1.0);
    EXPECT_NEAR(r->tension(), (100 + weight / 2) / row.parts, 1e-3 * weight);
    EXPECT_NEAR(top_force(), 100 + weight, 1e-3 * weight);
  }
}

TEST_F(RopeLoopStaticsTest, GrommetTooLongToWeighDoesNotSolve) {
  // A grommet of 1e300 m weighs more than can be computed: no balance, not a tension of 0.
  std::string code = kPinAndLoad;
  code.replace(code.find("%Z%"), 3, "5.6");
  s->run_code(code +
              "RopeLoop(s, 'R', connections=('TopPin', 'BottomPin'), "
              "data=RopeLoopUserProperties(length=1e300))");
  EXPECT_FALSE(s->solve_statics());
  EXPECT_EQ(s->solve_activity_desc,
            "Statics did not converge: forces beyond the range that can be computed");
  EXPECT_FALSE(s->verify_equilibrium());
}

// A fixed pin of radius %RT% m, 10 m up, and below it a pin of radius %RB% m on a body of 100 kN
// that may move in its vertical plane, starting at z = %Z%.
std::string pins(const char* r_top, const char* r_bottom, const char* z) {
  std::string code = R"(
s.new_point('Top', position=(0, 0, 10))
s.new_circle('TopPin', parent='Top', axis=(0, 1, 0), radius=%RT%)
s.new_rigidbody('Load', mass=100 / 9.81, position=(0, 0, %Z%),
                fixed=(False, True, False, True, True, True))
s.new_point('Bottom', parent='Load')
s.new_circle('BottomPin', parent='Bottom', axis=(0, 1, 0), radius=%RB%)
)";
  code.replace(code.find("%RT%"), 4, r_top);
  code.replace(code.find("%RB%"), 4, r_bottom);
  code.replace(code.find("%Z%"), 3, z);
  return code;
}

TEST_F(RopeLoopStaticsTest, GrommetHangsWithItsCentreLineAroundThePins) {
  // A stiff grommet of 76 mm rope with a circumference of 10 m on two pins of 600 mm: the rope's
  // centre line runs around each pin at R + d/2, so the pin centres lie (C - 2 pi (R + d/2)) / 2 =
  // 5 - 0.338 pi apart (0.038 pi lower than at the pins' radius).
  s->run_code(pins("0.3", "0.3", "6") +
              "RopeLoop(s, 'R', connections=('TopPin', 'BottomPin'), "
              "data=RopeLoopUserProperties(length=10, length_definition='Circumference length', "
              "diameter=76, EA=1e12, kgm=25))");
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  const double z = std::dynamic_pointer_cast<velm::RigidBody>(s->node("Load"))->gz();
  EXPECT_NEAR(10.0 - z, 3.9381416830866502, 1e-6);
}

TEST_F(RopeLoopStaticsTest, SlingOverTwoPinsHangsAsItsLengthSays) {
  // A stiff sling of 76 mm rope, 10 m ultimate length, eyes of 1.5 m and splices of 1 m, between a
  // pin of 600 mm above and one of 400 mm below. Its eyes hold the rope they hold on pins of zero
  // diameter; around these pins that rope makes eyes of 1.26971725532 m and 1.36185931637 m
  // (inside lengths), so its length between the far sides of these pins is 9.63157657169 m and
  // the pin centres lie 9.13157657169 m apart: in the mean model by its length between the pins,
  // in the lumped one by its eyes' cables laid around the pins.
  for (const char* model : {"MEAN", "LUMPED"}) {
    SCOPED_TRACE(model);
    s->clear();
    s->run_code(pins("0.3", "0.2", "0.87") +
                "RopeLoop(s, 'R', connections=('TopPin', 'BottomPin'), "
                "data=RopeLoopUserProperties(type='Sling', length=10, diameter=76, EA=1e12, "
                "kgm=25, eyeA_length=1.5, eyeB_length=1.5, spliceA_length=1, spliceB_length=1), "
                "sling_model=SlingModel." +
                std::string(model) + ")");
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    const double z = std::dynamic_pointer_cast<velm::RigidBody>(s->node("Load"))->gz();
    EXPECT_NEAR(10.0 - z, 9.131576571692205, 1e-6);
  }
}

TEST_F(RopeLoopStaticsTest, SlingBetweenTwoPinsCarriesTheLoad) {
  for (const char* model : {"MEAN", "LUMPED", "ACCURATE"}) {
    SCOPED_TRACE(model);
    s->clear();
    auto r = hang("0.5", std::string("RopeLoop(s, 'R', connections=('TopPin', 'BottomPin'), "
                                     "data=RopeLoopUserProperties(type='Sling', length=10, "
                                     "eyeA_length=1, eyeB_length=1, spliceA_length=1, "
                                     "spliceB_length=1), sling_model=SlingModel.") +
                             model + ")");
    EXPECT_NEAR(top_force(), 100 + r->mass() * 9.81, 1e-3);
    EXPECT_NEAR(r->tension(), 100.0, 1.0);
  }
}

// Held grommets: a 20 t box hanging from a two-prong hook on a line-mode grommet from shackle 1
// over both prongs to shackle 2, held at its two shackles, and two slings (examples/
// held_grommet.velm); a 10 t box and a 22 t box hanging from a line-mode grommet alone, from
// shackle 1 over a hook's pin to shackle 2.
class HeldGrommetTest : public velm::testing::PackageTest {
 protected:
  static std::string example() {
    std::ifstream in(std::filesystem::path(VELM_SOURCE_DIR) / "examples/held_grommet.velm");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static constexpr const char* kOverAHookPin = R"(
s.new_point('Hook', position=(0.0, 0.0, 8.0))
s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.1)
s.new_rigidbody('Box', mass=10.0, cog=(0.2, 0.1, 0.5), inertia_radii=(1.0, 1.5, 1.5), fixed=False)
AnchorPad(s, 'Padeye 1')
s['Padeye 1'].parent = 'Box'
s['Padeye 1'].position = (-2.0, 0.0, 1.0)
s['Padeye 1'].diameter = 0.06
Shackle(s, 'Shackle 1', kind='GP30')
s['Shackle 1'].parent = 'Padeye 1'
s['Shackle 1'].position = (0.0, 0.0, 0.2)
s['Shackle 1'].poslist_ID = '11'
AnchorPad(s, 'Padeye 2')
s['Padeye 2'].parent = 'Box'
s['Padeye 2'].position = (2.0, 0.0, 1.0)
s['Padeye 2'].rotation = (0.0, 0.0, 180.0)
s['Padeye 2'].diameter = 0.06
Shackle(s, 'Shackle 2', kind='GP30')
s['Shackle 2'].parent = 'Padeye 2'
s['Shackle 2'].position = (0.0, 0.0, 0.2)
s['Shackle 2'].poslist_ID = '12'
RopeLoop(s, 'Grommet 1', connections=('Shackle 1/bow', 'Hook/pin', 'Shackle 2/bow'),
         mode=RopeLoopMode.LINE, data=RopeLoopUserProperties(type='Grommet', diameter=32,
         length=30.0, length_definition='Circumference length'))
)";
  // A 22 t box, its centre of gravity 0.4 m off its middle along x, held in y and about x and z,
  // under one hook pin of radius 0.25 m 18 m up: a 44 mm grommet of 24 m in LINE mode from the
  // GP40 shackle on one of two padeyes 4 m apart over the pin to the other's. The box tilts 25.5
  // degrees to hang its centre of gravity under the pin; the grommet's two passes over the pin lie
  // mirrored, each part carries 56.50 kN.
  static constexpr const char* kUnderOneHookPin = R"(
s.new_point('Hook', position=(0.0, 0.0, 18.0))
s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.25)
s.new_rigidbody('Box', mass=22.0, cog=(0.4, 0.0, 0.28), inertia_radii=(1.5, 1.0, 1.5),
                position=(0.0, 0.0, 10.0), fixed=(False, True, False, True, False, True))
AnchorPad(s, 'Padeye 1')
s['Padeye 1'].parent = 'Box'
s['Padeye 1'].position = (-2.0, 0.0, 1.2)
s['Padeye 1'].diameter = 0.07
Shackle(s, 'Shackle 1', kind='GP40')
s['Shackle 1'].parent = 'Padeye 1'
s['Shackle 1'].position = (0.0, 0.0, 0.25)
AnchorPad(s, 'Padeye 2')
s['Padeye 2'].parent = 'Box'
s['Padeye 2'].position = (2.0, 0.0, 1.2)
s['Padeye 2'].rotation = (0.0, 0.0, 180.0)
s['Padeye 2'].diameter = 0.07
Shackle(s, 'Shackle 2', kind='GP40')
s['Shackle 2'].parent = 'Padeye 2'
s['Shackle 2'].position = (0.0, 0.0, 0.25)
RopeLoop(s, 'Grommet 1', connections=('Shackle 1/bow', 'Hook/pin', 'Shackle 2/bow'),
         mode=RopeLoopMode.LINE, data=RopeLoopUserProperties(type='Grommet', poslist_ID='301',
         diameter=44, length=24.0, length_definition='Circumference length'))
)";
  // Its ropes' tensions and where its box hangs.
  static std::vector<double> balance(const velm::Scene& s) {
    std::vector<double> out;
    for (const auto& c : s.nodes_of_type<velm::Cable>()) out.push_back(c->tension());
    const auto box = std::dynamic_pointer_cast<velm::RigidBody>(s.node("Box"));
    for (double v : {box->gx(), box->gy(), box->gz(), box->rx(), box->ry(), box->rz()})
      out.push_back(v);
    return out;
  }
  static void hold_at_the_ends(RopeLoop& grommet) {
    std::vector<FrictionType> types(grommet.connections().size(), FrictionType::No);
    types.front() = types.back() = FrictionType::Pinned;
    grommet.update_connections({.friction_type = types});
  }
};

// Pinned where the geometry of the grommet hanging sliding holds it, the grommet is balanced where
// it hangs, and a solve keeps it there: each part carries what it carries sliding.
TEST_F(HeldGrommetTest, PinnedWhereItHangsSlidingItBalancesThere) {
  for (const std::string& rig : {example(), std::string(kOverAHookPin)}) {
    SCOPED_TRACE(rig.substr(0, 60));
    auto s = std::make_shared<velm::Scene>();
    s->run_code(rig);
    auto grommet = std::dynamic_pointer_cast<RopeLoop>(s->node("Grommet 1"));
    grommet->update_connections(
        {.friction_type = std::vector(grommet->connections().size(), FrictionType::No)});
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    const std::vector<double> sliding = balance(*s);
    hold_at_the_ends(*grommet);
    grommet->set_zero_friction_sticky_data_from_current_geometry();
    EXPECT_TRUE(s->verify_equilibrium());
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    EXPECT_EQ(s->solve_activity_desc, "Solved statics");
    const std::vector<double> held = balance(*s);
    ASSERT_EQ(held.size(), sliding.size());
    for (size_t i = 0; i < held.size(); ++i) EXPECT_NEAR(held[i], sliding[i], 1e-6) << i;
  }
}

// Pins whose places along the grommet do not fit its way round: a solve says where they are and
// what to check; two at one place are refused by name, with the setting and the places.
TEST_F(HeldGrommetTest, PinsThatDoNotFitSayWhatToCheck) {
  auto s = std::make_shared<velm::Scene>();
  s->run_code(example());
  auto grommet = std::dynamic_pointer_cast<RopeLoop>(s->node("Grommet 1"));
  // the turn a twentieth of the way round: the way out to it far shorter than the rope takes
  // (at a quarter, 0.5, the box hangs turned 51 degrees about x, its grommet pulling hard)
  grommet->update_connections({.pin_position_cable = OptionalReals{0.0, 0.0, 0.0, 0.1}});
  EXPECT_FALSE(s->solve_statics());
  EXPECT_TRUE(s->solve_activity_desc.ends_with(
      ". Held at pins: RopeLoop 'Grommet 1' (pin_position_cable (0.0, 0.0, 0.0, 0.1)). The rope "
      "between two pins keeps the length their places along it give, however the connections "
      "move: places that do not fit the way round the connections pull the load hard or leave it "
      "hanging slack. Check them against where the rope runs (a grommet's places where it hangs "
      "sliding: get_zero_friction_sticky_data_from_current_geometry())"))
      << s->solve_activity_desc;

  s = std::make_shared<velm::Scene>();
  s->run_code(kOverAHookPin);
  hold_at_the_ends(*std::dynamic_pointer_cast<RopeLoop>(s->node("Grommet 1")));
  EXPECT_VELM_ERROR(s->solve_statics(), "ValueError",
                    "Pin positions along the cable leave no length between two pins: RopeLoop "
                    "'Grommet 1' has no length of rope between its pin at 'Shackle 1/bow' and its "
                    "pin at 'Shackle 2/bow' (pin_position_cable (0.0, 0.0, 0.0)). Give each "
                    "Pinned connection its own place along the rope, in the order of the "
                    "connections");
}

// Pinned where it hangs sliding (set_zero_friction_sticky_data_from_current_geometry() after a
// solve without friction, then pinned), a grommet carries what it carried sliding, each of its
// parts between pins within 0.5 %, wherever its pins can hold it there: in LINE mode at its ends,
// also with the turn past halfway, between its ends where its two passes there lie mirrored (the
// 22 t box), and in CIRCLE mode. In LINE mode between its ends the pins hold the way back at the
// mirror of the way out: where the passes do not lie so, the node says which pass moves and how
// far, whether the pins come after the places or the places after the pins, once for those
// places; held, it carries otherwise.
TEST_F(HeldGrommetTest, HeldWhereItHungSlidingOrSaysWhereNot) {
  using FT = FrictionType;
  const std::string circle = [] {
    std::string rig = kOverAHookPin;
    rig.replace(rig.find("mode=RopeLoopMode.LINE"), 22, "mode=RopeLoopMode.CIRCLE");
    return rig;
  }();
  struct Case {
    const char* name;
    std::string rig;
    std::vector<FT> pins;
    std::vector<std::string> moved_at;  // the connections whose way back the pins move
  };
  const Case cases[] = {
      {"line mode at its ends, the turn past halfway",
       velm::testing::grommet_box_lift(),
       {FT::Pinned, FT::No, FT::Pinned},
       {}},
      {"line mode at the hook pin",
       velm::testing::grommet_box_lift(),
       {FT::No, FT::Pinned, FT::No},
       {"Hook/pin"}},
      {"line mode at both prongs",
       example(),
       {FT::No, FT::Pinned, FT::Pinned, FT::No},
       {"Hook/prong 1", "Hook/prong 2"}},
      {"line mode at all three, its passes at the hook pin mirrored",
       kUnderOneHookPin,
       {FT::Pinned, FT::Pinned, FT::Pinned},
       {}},
      {"circle mode", circle, {FT::Pinned, FT::No, FT::Pinned}, {}},
  };
  // The tension of every span of every rope [kN].
  const auto spans = [](const velm::Scene& s) {
    std::vector<double> out;
    for (const auto& c : s.nodes_of_type<velm::Cable>())
      out.insert(out.end(), c->results.span_tensions.begin(), c->results.span_tensions.end());
    return out;
  };
  // The warnings given since the last call.
  size_t seen = 0;
  const auto said = [&] {
    const std::vector<std::string> all = take_warnings();
    const std::vector<std::string> out(all.begin() + static_cast<long>(seen), all.end());
    seen = all.size();
    return out;
  };
  for (const Case& c : cases) {
    for (const bool pins_first : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pins_first ? ", the pins first" : ""));
      auto s = std::make_shared<velm::Scene>();
      s->run_code(c.rig);
      auto grommet = std::dynamic_pointer_cast<RopeLoop>(s->node("Grommet 1"));
      const size_t n = c.pins.size();
      grommet->update_connections({.friction_type = std::vector(n, FT::No)});
      ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
      const std::vector<double> sliding = spans(*s);
      if (pins_first) {
        // pinned at places of no geometry (the turn at halfway, the others between), which say
        // nothing; then the places of the geometry
        OptionalReals along(n, 0.0);
        for (size_t k = 1; k < n; ++k) along[k] = static_cast<double>(k) / static_cast<double>(n);
        grommet->update_connections({.friction_type = c.pins, .pin_position_cable = along});
        EXPECT_EQ(said(), std::vector<std::string>{});
        grommet->set_zero_friction_sticky_data_from_current_geometry();
      } else {
        grommet->set_zero_friction_sticky_data_from_current_geometry();
        grommet->update_connections({.friction_type = c.pins});
      }
      const std::vector<std::string> warnings = said();
      // Said once for these places: taken again, released and pinned again, it says no more.
      grommet->set_zero_friction_sticky_data_from_current_geometry();
      grommet->update_connections({.friction_type = std::vector(n, FT::No)});
      grommet->update_connections({.friction_type = c.pins});
      EXPECT_EQ(said(), std::vector<std::string>{});
      ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
      const std::vector<double> held = spans(*s);
      ASSERT_EQ(held.size(), sliding.size());
      double worst = 0.0;  // the largest change of a span's tension, a fraction of it sliding
      for (size_t i = 0; i < held.size(); ++i)
        worst = std::max(worst, std::abs(held[i] - sliding[i]) / sliding[i]);
      if (c.moved_at.empty()) {
        EXPECT_EQ(warnings, std::vector<std::string>{});
        EXPECT_LT(worst, 0.005);
        continue;
      }
      ASSERT_EQ(warnings.size(), c.moved_at.size());
      for (size_t k = 0; k < warnings.size(); ++k) {
        const std::string said =
            "Grommet 301 ('Grommet 1') is not held where it hangs sliding: its pins hold its way "
            "back at '" +
            c.moved_at[k] + "' ";
        EXPECT_TRUE(warnings[k].starts_with(said)) << warnings[k];
        EXPECT_NE(warnings[k].find(" m along the rope from where that pass lies"),
                  std::string::npos);
      }
      EXPECT_GT(worst, 0.005);
    }
  }
  // The turn of the box's grommet lies past halfway: its way out is the longer part.
  auto s = std::make_shared<velm::Scene>();
  s->run_code(velm::testing::grommet_box_lift());
  ASSERT_TRUE(s->solve_statics());
  const auto places = std::dynamic_pointer_cast<RopeLoop>(s->node("Grommet 1"))
                          ->get_zero_friction_sticky_data_from_current_geometry()
                          .first;
  EXPECT_GT(*places.back(), 1.0);
}

// Holding a pass elsewhere than it lies is said where it moves the load in a part by more than
// 0.5 % of the larger of the largest part's tension and what the grommet holds up, estimated
// without a solve of it sliding as the rope's EA x the distance / the part's length: the crate
// with its padeyes 0.02 m askew of the pin's plane lays its way back some 0.09 mm off (an estimate
// of 0.5 kN against 0.7), and nothing is said; 1 m askew, 4.6 mm off, it is said (the estimate
// is far above what a held solve shows, 0.03 %: where that is at hand, the rigging analysis
// checks the loads themselves). Held, each part carries what it carried sliding within 0.5 %.
TEST_F(HeldGrommetTest, AMoveThatHardlyMovesTheLoadsIsNotSaid) {
  using FT = FrictionType;
  for (const auto& [askew, said] : {std::pair{"0.02", false}, std::pair{"1.0", true}}) {
    SCOPED_TRACE(askew);
    auto s = std::make_shared<velm::Scene>();
    s->run_code(velm::testing::grommet_crate_lift(askew));
    auto grommet = std::dynamic_pointer_cast<RopeLoop>(s->node("Grommet 1"));
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    const double sliding = grommet->tension();
    grommet->set_zero_friction_sticky_data_from_current_geometry();
    const size_t earlier = take_warnings().size();
    const std::vector<FT> pins{FT::No, FT::Pinned, FT::No};
    grommet->update_connections({.friction_type = pins});
    const std::vector<RopeLoop::MovedPass> moved = grommet->passes_moved_by_pins(pins);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(moved[0].way_back);
    EXPECT_EQ(take_warnings().size() - earlier, said ? 1u : 0u);
    const double reference = RopeLoop::kHeldLoadMove * grommet->held_load_reference();
    EXPECT_EQ(grommet->estimated_load_move(moved[0]) > reference, said);
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    for (const double part : grommet->main->results.span_tensions)
      EXPECT_NEAR(part, sliding, 0.005 * sliding);
  }
}

// The distance a held grommet's warning says is how far its held solve moves that pass: the
// main cable held with the way back at its mirror place moved on by that distance (what the node
// can not hold) carries what the grommet carried sliding in every span; held at the mirror, as
// the node holds it, it carries otherwise. The 25 t box pinned at its hook pin (9.2 mm) and the
// 20 t box of examples/held_grommet.velm at both prongs (7.1 mm each).
TEST_F(HeldGrommetTest, TheDistanceSaidIsHowFarTheHeldSolveMovesThePass) {
  using FT = FrictionType;
  struct Case {
    const char* name;
    std::string rig;
    std::vector<FT> pins;
    std::vector<std::string> said;  // the distances as the warnings print them
  };
  const Case cases[] = {
      {"the box at its hook pin",
       velm::testing::grommet_box_lift(),
       {FT::No, FT::Pinned, FT::No},
       {"'Hook/pin' 0.00918 m"}},
      {"the example at both prongs",
       example(),
       {FT::No, FT::Pinned, FT::Pinned, FT::No},
       {"'Hook/prong 1' 0.00708 m", "'Hook/prong 2' 0.00708 m"}},
  };
  const auto spans = [](const velm::Scene& s) {
    std::vector<double> out;
    for (const auto& c : s.nodes_of_type<velm::Cable>())
      out.insert(out.end(), c->results.span_tensions.begin(), c->results.span_tensions.end());
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_shared<velm::Scene>();
    s->run_code(c.rig);
    auto grommet = std::dynamic_pointer_cast<RopeLoop>(s->node("Grommet 1"));
    const size_t n = c.pins.size();
    grommet->update_connections({.friction_type = std::vector(n, FT::No)});
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    const std::vector<double> sliding = spans(*s);
    grommet->set_zero_friction_sticky_data_from_current_geometry();
    const size_t earlier = take_warnings().size();
    grommet->update_connections({.friction_type = c.pins});
    const std::vector<std::string> all = take_warnings();
    const std::vector<std::string> warnings(all.begin() + static_cast<long>(earlier), all.end());
    const std::vector<RopeLoop::MovedPass> moved = grommet->passes_moved_by_pins(c.pins);
    ASSERT_EQ(warnings.size(), c.said.size());
    ASSERT_EQ(moved.size(), c.said.size());
    for (size_t k = 0; k < c.said.size(); ++k)
      EXPECT_NE(warnings[k].find("its way back at " + c.said[k] + " along the rope"),
                std::string::npos)
          << warnings[k];

    // Held where the geometry lays each way back: the main cable's place of that pass (its way
    // back at connection i is its friction point 2n - 2 - i) moved on by the distance.
    auto where_it_lies = s->copy();
    auto copy = std::dynamic_pointer_cast<RopeLoop>(where_it_lies->node("Grommet 1"));
    {
      const velm::ClaimManagement claim(*where_it_lies, copy);
      OptionalReals places = copy->main->pin_position_cable();
      for (const RopeLoop::MovedPass& pass : moved)
        *places[2 * n - 2 - pass.connection] += pass.moved / copy->main->length();
      copy->main->update_connections({.pin_position_cable = places});
    }
    ASSERT_TRUE(where_it_lies->solve_statics()) << where_it_lies->solve_activity_desc;
    const std::vector<double> there = spans(*where_it_lies);
    ASSERT_EQ(there.size(), sliding.size());
    for (size_t i = 0; i < there.size(); ++i) EXPECT_NEAR(there[i], sliding[i], 0.005) << i;

    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    const std::vector<double> held = spans(*s);
    double worst = 0.0;  // [kN]
    for (size_t i = 0; i < held.size(); ++i)
      worst = std::max(worst, std::abs(held[i] - sliding[i]));
    EXPECT_GT(worst, 0.5);
  }
}

// Places taken again from a held solve: the geometry is the held one, which tells the node nothing
// of where the rope hangs sliding, and it says nothing. The passes its pins then move are those a
// solve of it sliding shows, against its own places, whatever geometry they were taken from: the
// way out too, held at its new place; the main cable held with each pass moved on by its distance
// carries what the grommet carried sliding (the 25 t box at its hook pin).
TEST_F(HeldGrommetTest, PlacesTakenFromAHeldSolveAreMeasuredAgainstItsSlidingSolve) {
  using FT = FrictionType;
  const std::vector<FT> pins{FT::No, FT::Pinned, FT::No};
  const auto spans = [](const velm::Scene& s) {
    std::vector<double> out;
    for (const auto& c : s.nodes_of_type<velm::Cable>())
      out.insert(out.end(), c->results.span_tensions.begin(), c->results.span_tensions.end());
    return out;
  };
  auto s = std::make_shared<velm::Scene>();
  s->run_code(velm::testing::grommet_box_lift());
  auto grommet = std::dynamic_pointer_cast<RopeLoop>(s->node("Grommet 1"));
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  const std::vector<double> sliding = spans(*s);
  grommet->set_zero_friction_sticky_data_from_current_geometry();
  grommet->update_connections({.friction_type = pins});
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  const size_t earlier = take_warnings().size();
  grommet->set_zero_friction_sticky_data_from_current_geometry();
  EXPECT_EQ(take_warnings().size(), earlier);

  // Where it hangs sliding, its places kept.
  auto free = s->copy();
  auto slid = std::dynamic_pointer_cast<RopeLoop>(free->node("Grommet 1"));
  slid->update_connections({.friction_type = std::vector(3, FT::No)});
  ASSERT_TRUE(free->solve_statics()) << free->solve_activity_desc;
  const std::vector<RopeLoop::MovedPass> moved = slid->passes_moved_by_pins(pins);
  ASSERT_EQ(moved.size(), 2u);  // the way out and the way back at the pin

  auto where_it_lies = s->copy();
  auto copy = std::dynamic_pointer_cast<RopeLoop>(where_it_lies->node("Grommet 1"));
  {
    const velm::ClaimManagement claim(*where_it_lies, copy);
    OptionalReals places = copy->main->pin_position_cable();
    for (const RopeLoop::MovedPass& pass : moved)
      *places[pass.way_back ? 4 - pass.connection : pass.connection] +=
          pass.moved / copy->main->length();
    copy->main->update_connections({.pin_position_cable = places});
  }
  ASSERT_TRUE(where_it_lies->solve_statics()) << where_it_lies->solve_activity_desc;
  const std::vector<double> there = spans(*where_it_lies);
  ASSERT_EQ(there.size(), sliding.size());
  for (size_t i = 0; i < there.size(); ++i) EXPECT_NEAR(there[i], sliding[i], 0.005) << i;
}

// A module on 64 padeyes, one grommet and 63 slings to one hook pin (tests/support/grid_lift.h), in
// load cases of its report: every rope 64 mm longer but a few slings 64 mm shorter, the CoG moved
// ±0.5 m along x and ±0.3 m along y. Each sling pulls the pin through its centre, so only the
// grommet at the pin's rim and the slings' offsets along the pin hold the module's turn about the
// vertical through the hook: that stiffness falls to next to nothing at the balance, far below
// what the difference stiffness resolves, and Newton's steps alone leave most of the unbalance
// each time (200 iterations ended 2.7e-6 and 5.1e-6 kN·m out of balance about z).
class LargeLiftStaticsTest : public velm::testing::PackageTest {};

TEST_F(LargeLiftStaticsTest, ModuleOnSlingsThroughOnePinSettlesItsTurnAboutTheHook) {
  struct LoadCase {
    std::set<int> shorter;  // the slings 64 mm shorter
    const char* cogx;       // of the module [m]
    const char* cogy;
  };
  const LoadCase cases[] = {{{30, 33, 41, 49, 50, 57, 58}, "0.5", "-0.3"},
                            {{5, 6, 7, 8, 15, 16, 31}, "-0.5", "0.3"}};
  for (const LoadCase& lc : cases) {
    SCOPED_TRACE(lc.cogx);
    std::string code = velm::testing::grid_lift(64);
    code += "s['Grommet 1'].length_ultimate = s['Grommet 1'].length_ultimate + 0.064\n";
    for (int k = 3; k <= 64; ++k) {
      const std::string sling = "s['Sling " + std::to_string(k) + "'].length_ultimate";
      code += sling + " = " + sling + (lc.shorter.contains(k) ? " - 0.064\n" : " + 0.064\n");
    }
    code += "s['Module'].cogx = " + std::string(lc.cogx) + "\ns['Module'].cogy = " + lc.cogy + "\n";
    auto s = std::make_shared<velm::Scene>();
    s->run_code(code);
    std::string progress;
    const bool solved = s->_solve_statics_with_optional_control(
        {}, [&](const std::string& text) { progress = text; });
    EXPECT_TRUE(solved) << s->solve_activity_desc;
    if (!solved) continue;
    // "Solving statics: iteration N, largest unbalance ..." of the last iteration
    const int iterations = std::stoi(progress.substr(progress.find("iteration ") + 10));
    EXPECT_LE(iterations, 80) << progress;
    EXPECT_TRUE(s->verify_equilibrium());
  }
}

// The scene of a model script beside this file.
std::shared_ptr<velm::Scene> scene_of(const std::string& file) {
  std::ifstream in(std::filesystem::path(VELM_SOURCE_DIR) / "tests/velm_rigging/nodes/rope_loop" /
                   file);
  EXPECT_TRUE(in) << file;
  std::stringstream text;
  text << in.rdbuf();
  auto s = std::make_shared<velm::Scene>();
  s->run_code(text.str());
  return s;
}

// A load on a sling and a grommet held at its three connections, its part between the shackles
// hanging slack at the balance (held_grommet_partly_slack.velm), balances from starts level, 2 m
// lower, and moved and turned, at the balance an independent solve finds (bench/grommet_starts.py's
// rig 2: its energy minimised, then polished to a root of its forces). Its stiffness took the
// slack part's rope into compression, pushing by its whole slack: Newton's steps stood still and
// every start failed.
TEST_F(HeldGrommetTest, HeldWithAPartSlackItBalancesFromEveryStart) {
  for (const char* start : {"(0.0, 0.0, 0.0)", "(0.0, 0.0, -2.0)", "(1.0, 0.0, -1.0)"}) {
    const auto s = scene_of("held_grommet_partly_slack.velm");
    s->run_code(std::string("s['Load'].position = ") + start +
                "\ns['Load'].rotation = (0, -20, 0)");
    ASSERT_TRUE(s->solve_statics()) << start << ": " << s->solve_activity_desc;
    EXPECT_TRUE(s->verify_equilibrium());
    EXPECT_NEAR(std::dynamic_pointer_cast<RopeLoop>(s->node("Sling 1"))->tension(), 168.937, 1e-3);
    EXPECT_NEAR(std::dynamic_pointer_cast<RopeLoop>(s->node("Grommet"))->tension(), 321.441, 1e-3);
  }
}

double tension(const velm::Scene& s, const std::string& name) {
  return std::dynamic_pointer_cast<RopeLoop>(s.node(name))->tension();
}

// Rigs that Newton's method does not settle from the starts drawn, where the globally convergent
// method goes on.
class GlobalMethodTest : public velm::testing::PackageTest {};

// The rig of `file` (a load on two slings beside a grommet), its load moved to a start written
// "(x, y, z), (rx, ry, rz)", balances with the slings' tensions given, within `within`, and the
// grommet slack.
void expect_grommet_slack(const std::string& file, const std::string& start, double sling_1,
                          double sling_2, double within) {
  SCOPED_TRACE(start);
  const auto s = scene_of(file);
  const size_t comma = start.find("), (");
  s->run_code("s['Load'].position = " + start.substr(0, comma + 1) +
              "\ns['Load'].rotation = " + start.substr(comma + 3));
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  EXPECT_TRUE(s->verify_equilibrium());
  EXPECT_NEAR(tension(*s, "Sling 1"), sling_1, within);
  EXPECT_NEAR(tension(*s, "Sling 2"), sling_2, within);
  EXPECT_EQ(tension(*s, "Grommet"), 0.0);
}

// A 35.5 t load on two 48 mm slings and a 40 mm grommet over the hook pin and two shackles of its
// own that hangs slack at the balance (slack_grommet.velm), from seven starts: as drawn, 2.5 m
// higher, 2 m lower, moved 2.5 m aside, turned 10 and 18 degrees, moved and turned -25 degrees,
// 1.5 m lower and turned 40 degrees. Newton's method stood 0.0128 kN·m out of balance about y from
// four of them: the loads are no exact gradient of the energy (the grommet's weight is shared among
// its spans by their lengths, and a span's share moves with them), and near the balance no step
// both lowers the energy and nears the balance. From every start it balances, at the balance an
// independent solve (its energy minimised, then polished to a root of its forces) finds.
TEST_F(GlobalMethodTest, ASlackGrommetBesideTwoSlingsBalancesFromEveryStart) {
  const char* const starts[] = {
      "(-1.023, -1.273, 9.326), (0, 0, 0)",   "(-1.023, -1.273, 11.826), (0, 0, 0)",
      "(-1.023, -1.273, 7.326), (0, 0, 0)",   "(1.477, 0.227, 9.326), (0, 0, 0)",
      "(-1.023, -1.273, 9.326), (10, 18, 0)", "(-0.023, -2.273, 10.326), (-25, 0, 0)",
      "(-1.023, -1.273, 7.826), (0, 40, 0)"};
  // (in the sanitized tree the first and the last)
  for (const char* start : starts) {
    if (velm::testing::kSanitizedTree && start != starts[0] && start != starts[6]) continue;
    expect_grommet_slack("slack_grommet.velm", start, 270.567, 96.904, 1e-3);
  }
}

// A 36.63 t load on two slings and a slack grommet whose shackles stand on their padeyes at the
// start (standing_shackles_grommet.velm), from three starts: 1 m aside and 1 m lower, 0.5 m lower
// turned 15 degrees about x, 0.5 m aside and 1 m lower turned -20 degrees about y. Each comes to a
// balance where a shackle stands on the grommet's share of its weight, which is not stable; a move
// of 5 degrees along the way it falls over led the descent of the energy back to it, from one
// shackle to the other and back. The moves grow from one escape to the next, and it balances, at
// the balance an independent solve finds (slings 222.826 and 150.044 kN, the grommet slack).
TEST_F(GlobalMethodTest, ShacklesStandingOnASlackGrommetFallOver) {
  const char* const starts[] = {"(1.0, 0.0, -1.0), (0, 0, 0)", "(0.0, 0.0, -0.5), (15, 0, 0)",
                                "(-0.5, 0.0, -1.0), (0, -20, 0)"};
  for (const char* start : starts) {
    if (velm::testing::kSanitizedTree && start != starts[0]) continue;
    expect_grommet_slack("standing_shackles_grommet.velm", start, 222.826, 150.044, 5e-3);
  }
}

// A 16 t skid on a circle-mode grommet over a hook pin and the bows of two shackles 3.2 m apart,
// its centre of gravity 0.8 m off (sliding_grommet_tilted.velm): started level, Newton's method
// stood 0.0162 kN·m out of balance about y, where the rope has slid far over the pin and the skid
// tilts about 48 degrees. It balances, as it does started 1 m aside and turned 50 degrees.
TEST_F(GlobalMethodTest, ASkidOnASlidingGrommetBalancesTilted) {
  for (const char* start : {"",
                            "s['Skid'].position = (1.0, 0.0, 8.0)\n"
                            "s['Skid'].rotation = (0.0, 50.0, 0.0)\n"}) {
    const auto s = scene_of("sliding_grommet_tilted.velm");
    s->run_code(start);
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    EXPECT_TRUE(s->verify_equilibrium());
    EXPECT_NEAR(tension(*s, "G"), 79.839, 1e-3);
    EXPECT_NEAR(std::dynamic_pointer_cast<velm::RigidBody>(s->node("Skid"))->ry(), 47.6585, 1e-4);
  }
}

// A 59.6 t load on four slings and a line-mode grommet with friction where it passes the hook pin
// (friction_grommet.velm): the loads have no potential. Started 1 m above where it is drawn,
// Newton's method and its restart with softened cables find no balance; the descent of the energy
// stops short of one, the friction being no part of it, and Powell's dogleg on the unbalance goes
// on to the balance that an independent solve finds from the same start.
TEST_F(GlobalMethodTest, AGrommetWithFrictionBalancesByTheUnbalance) {
  const auto s = scene_of("friction_grommet.velm");
  s->run_code("s['Load'].position = (0.0, 0.0, 1.0)");
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  EXPECT_TRUE(s->verify_equilibrium());
  const double tensions[] = {372.314, 1.570, 1.657, 68.084};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(tension(*s, "Sling " + std::to_string(i + 1)), tensions[i], 1e-3) << i + 1;
  EXPECT_NEAR(tension(*s, "Grommet"), 55.428, 1e-3);
}

// A 23 t plate on nine 44 mm slings near slack, its centre of gravity near a corner
// (near_slack_plate.velm beside this file), started level, its shackles upright, at every height
// from 1.0 to 3.5 m in steps of 0.05 m. From 1.40, 1.70, 1.80, 2.00 and 2.05 m Newton's method
// stands still 0.191 kN·m out of balance about x: Shackle 7's sling just reaches at the turn of
// the shackle opposite the one it balances at, and the step made again with that sling taut (able
// to push) holds the plate where it stands; halved to nothing, such a step is taken again and
// again. The descent of the energy that goes on from there takes no such step: the shackle turns
// over and the plate balances. From every start it reaches the balance
// that an independent solve (the plate's energy, minimised by scipy and polished to a root of its
// gradient, as bench/near_slack_plates.py does) confirms; the plate's other balance, Shackle 3
// turned over to -3.8 degrees, lies 0.061 kN·m higher.
class NearSlackPlateTest : public velm::testing::PackageTest {
 protected:
  std::shared_ptr<velm::Scene> plate() { return scene_of("near_slack_plate.velm"); }
};

// Each start a case of its own, so that the sanitized tree's shards share their solves.
class NearSlackPlateStart : public NearSlackPlateTest, public ::testing::WithParamInterface<int> {
 public:
  // The start's height, as a user writes it: "1.40" [m].
  static std::string height(int k) {
    char z[8];
    std::snprintf(z, sizeof z, "%.2f", 1.0 + 0.05 * k);
    return z;
  }
};

TEST_P(NearSlackPlateStart, Balances) {
  const auto s = plate();
  const double tensions[] = {4.241915, 213.719399, 1.268250, 11.926507, 1.163707,
                             2.223566, 1.468978,   1.524345, 2.493729};  // [kN], Sling 1 to 9
  const std::string z = height(GetParam());
  std::string start =
      "s['Plate'].position = (4.8475, -2.0484, " + z + ")\ns['Plate'].rotation = (0.0, 0.0, 0.0)\n";
  for (int i = 1; i <= 9; ++i)
    start += "s['Shackle " + std::to_string(i) + "'].rotation = (0.0, 0.0, 0.0)\n";
  s->run_code(start);
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  EXPECT_EQ(s->solve_activity_desc, "Solved statics");
  EXPECT_TRUE(s->verify_equilibrium());
  for (int i = 0; i < 9; ++i) {
    const auto sling =
        std::dynamic_pointer_cast<RopeLoop>(s->node("Sling " + std::to_string(i + 1)));
    EXPECT_NEAR(sling->tension(), tensions[i], 1e-4) << "Sling " << i + 1;
  }
  const auto body = std::dynamic_pointer_cast<velm::RigidBody>(s->node("Plate"));
  EXPECT_NEAR(body->gz(), 1.1986542, 1e-6);
  EXPECT_NEAR(body->rx(), 0.128471, 1e-5);  // [deg]
  EXPECT_NEAR(body->ry(), 0.425688, 1e-5);
}

// Every start in the Release tree; in the sanitized tree two of the five that stood still (1.40
// and 2.00 m) and the ends.
std::vector<int> near_slack_plate_starts() {
  if (velm::testing::kSanitizedTree) return {0, 8, 20, 50};
  std::vector<int> all(51);
  std::iota(all.begin(), all.end(), 0);
  return all;
}

INSTANTIATE_TEST_SUITE_P(EveryLevelStartFromOneToThreeAndAHalfMetres, NearSlackPlateStart,
                         ::testing::ValuesIn(near_slack_plate_starts()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = "z" + NearSlackPlateStart::height(info.param);
                           name[name.find('.')] = '_';
                           return name;
                         });

}  // namespace
}  // namespace velm_rigging
