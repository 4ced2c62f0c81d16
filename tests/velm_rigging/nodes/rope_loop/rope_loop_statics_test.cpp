// Tests of solved scenes with rope loops: the tensions that their managed cables carry against
// hand calculations, and a large lift whose balance is nearly indifferent to its turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/grid_lift.h"
#include "tests/support/grommet_box_lift.h"
#include "tests/support/package_support.h"
#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm/bridge/scene_statics.h"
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
// held_grommet.velm); and a 10 t box hanging from a line-mode grommet alone, from shackle 1 over a
// hook's pin to shackle 2.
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
  // the turn a quarter of the way round: the way out to it far shorter than the rope takes
  grommet->update_connections({.pin_position_cable = OptionalReals{0.0, 0.0, 0.0, 0.5}});
  EXPECT_FALSE(s->solve_statics());
  EXPECT_TRUE(s->solve_activity_desc.ends_with(
      ". Held at pins: RopeLoop 'Grommet 1' (pin_position_cable (0.0, 0.0, 0.0, 0.5)). The rope "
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
// also with the turn past halfway, and in CIRCLE mode. In LINE mode between its ends the pins
// hold the way back at the mirror of the way out: where the passes do not lie so, pinning says
// which pass moves and how far, and held it carries otherwise.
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
      {"circle mode", circle, {FT::Pinned, FT::No, FT::Pinned}, {}},
  };
  // The tension of every span of every rope [kN].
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
    grommet->update_connections({.friction_type = std::vector(c.pins.size(), FT::No)});
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    const std::vector<double> sliding = spans(*s);
    grommet->set_zero_friction_sticky_data_from_current_geometry();
    grommet->update_connections({.friction_type = c.pins});
    const size_t earlier = take_warnings().size();
    grommet->set_zero_friction_sticky_data_from_current_geometry();
    const std::vector<std::string> all = take_warnings();
    const std::vector<std::string> warnings(all.begin() + static_cast<long>(earlier), all.end());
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
          "301: grommet 'Grommet 1' is not held where it lies: its pins hold its way back at '" +
          c.moved_at[k] + "' ";
      EXPECT_TRUE(warnings[k].starts_with(said)) << warnings[k];
      EXPECT_NE(warnings[k].find(" m along the rope from where that pass lies"), std::string::npos);
    }
    EXPECT_GT(worst, 0.005);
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

}  // namespace
}  // namespace velm_rigging
