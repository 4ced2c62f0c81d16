// Tests for velm/bridge/scene_statics.cpp: the scene's solving calls on scenes built from model
// scripts, against hand calculations.
#include "velm/bridge/scene_statics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

#include "tests/support/solver_families.h"
#include "tests/support/test_support.h"
#include "velm/scene/cable.h"
#include "velm/scene/contact.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/script/interpreter.h"

namespace velm {
namespace {

constexpr double kG = 9.81;

class SceneStatics : public testing::ChannelTest {
 protected:
  void SetUp() override { solver::install_scene_statics(); }
  std::shared_ptr<Scene> scene(const std::string& script) {
    auto s = std::make_shared<Scene>();
    run_script(script, Value(s));
    return s;
  }
  template <class T>
  std::shared_ptr<T> node(const Scene& s, const std::string& name) {
    auto n = std::dynamic_pointer_cast<T>(s.node(name));
    EXPECT_TRUE(n) << name;
    return n;
  }
};

// A 10 t body hanging from a fixed point on a cable of EA 1e5 kN and length 10 m.
const char* const kHangingBody = R"(
s.new_point('Top')
s.new_rigidbody('Body', mass=10, position=(0, 0, -10), fixed=(False, False, False, True, True, True))
s.new_point('Hook', parent='Body')
s.new_cable('Wire', endA='Top', endB='Hook', length=10, EA=1e5)
)";

TEST_F(SceneStatics, BodyHangingFromOneCable) {
  auto s = scene(kHangingBody);
  EXPECT_FALSE(s->verify_equilibrium());
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  EXPECT_EQ(s->solve_activity_desc, "Solved statics");
  EXPECT_NEAR(node<Cable>(*s, "Wire")->tension(), 98.1, 98.1e-6);
  EXPECT_NEAR(node<Cable>(*s, "Wire")->stretch(), 0.00981, 0.00981e-6);
  EXPECT_NEAR(node<RigidBody>(*s, "Body")->gz(), -10.00981, 1e-9);
  EXPECT_TRUE(s->verify_equilibrium());
  // the same through the script
  EXPECT_EQ(eval_expression("s.verify_equilibrium()", Value(s)), Value(true));
}

TEST_F(SceneStatics, ConnectionForceAndAppliedForce) {
  // A fixed 2 t frame-body carries a 10 t load on a cable.
  auto s = scene(R"(
s.new_rigidbody('Beam', mass=2, cog=(1, 0, 0))
s.new_point('Beam/p', parent='Beam')
s.new_rigidbody('Load', mass=10, position=(0, 0, -5), fixed=(False, False, False, True, True, True))
s.new_point('Load/p', parent='Load')
s.new_cable('Sling', endA='Beam/p', endB='Load/p', length=5, EA=1e6)
)");
  ASSERT_TRUE(s->solve_statics());
  auto beam = node<RigidBody>(*s, "Beam");
  EXPECT_NEAR(beam->connection_force_z(), -12.0 * kG, 1e-6);
  EXPECT_NEAR(beam->applied_force()[2], -12.0 * kG, 1e-6);  // its weight and the load
  EXPECT_NEAR(node<Point>(*s, "Beam/p")->force(), 10.0 * kG, 1e-6);
  EXPECT_NEAR(eval_expression("s['Beam'].connection_force_z", Value(s)).as_real(), -12.0 * kG,
              1e-6);
  // A plain frame under a hanging 10 t load passes -98.1 kN to the world.
  auto hook = scene(R"(
s.new_frame('Hook')
s.new_point('Hook/p', parent='Hook')
s.new_rigidbody('Load', mass=10, position=(0, 0, -5), fixed=(False, False, False, True, True, True))
s.new_point('Load/p', parent='Load')
s.new_cable('Sling', endA='Hook/p', endB='Load/p', length=5, EA=1e6)
)");
  ASSERT_TRUE(hook->solve_statics());
  EXPECT_NEAR(node<Frame>(*hook, "Hook")->connection_force_z(), -98.1, 98.1e-6);
  // A fixed body without anything on it still feels its weight.
  auto lone = scene("s.new_rigidbody('Lone', mass=3)");
  ASSERT_TRUE(lone->solve_statics());
  EXPECT_NEAR(node<RigidBody>(*lone, "Lone")->applied_force()[2], -3.0 * kG, 1e-12);
}

// A fixed sheave of radius 0.5 at the origin; a cable from a fixed point over it, down to a 10 t
// body that may move but not turn.
const char* const kSheave = R"(
s.new_point('Axle')
s.new_circle('Sheave', parent='Axle', axis=(0, 1, 0), radius=0.5)
s.new_rigidbody('Body', mass=10, position=(0.5, 0, -10), fixed=(False, False, False, True, True, True))
s.new_point('Hook', parent='Body')
)";

TEST_F(SceneStatics, FrictionlessSheave) {
  // From a point level with the sheave's top: a quarter turn over it. Both sides carry the weight,
  // the sheave takes their vector sum.
  auto s = scene(std::string(kSheave) + R"(
s.new_point('Start', position=(-5, 0, 0.5))
s.new_cable('Wire', connections=('Start', 'Sheave', 'Hook'), length=15.5, EA=1e6)
)");
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  auto wire = node<Cable>(*s, "Wire");
  EXPECT_NEAR(wire->angles_at_connections()[1], 90.0, 1e-6);
  EXPECT_NEAR(wire->tension(), 10.0 * kG, 1e-6);
  EXPECT_NEAR(wire->friction_forces()[0], 0.0, 1e-9);  // the same tension on both sides
  const Vector6 reaction = node<Point>(*s, "Axle")->applied_force();
  EXPECT_LT((reaction.head<3>() - 10.0 * kG * Vector3(-1, 0, -1)).norm(), 1e-6);
  EXPECT_NEAR(reaction[4], 0.0, 1e-6);  // no moment about the axle
}

TEST_F(SceneStatics, ForceFrictionOverASheave) {
  // From a point straight below the sheave's left side: half a turn over it. With Force friction
  // 0.1 the tension after the sheave (to the body: its weight) is 1.1/0.9 times the one before it,
  // and the difference turns the sheave.
  auto s = scene(std::string(kSheave) + R"(
s.new_point('Start', position=(-0.5, 0, -10))
s.new_cable('Wire', connections=('Start', 'Sheave', 'Hook'), length=20.5, EA=1e6)
s['Wire'].update_connections(friction_type=[FrictionType.Force], friction_force_factor=[0.1])
)");
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  auto wire = node<Cable>(*s, "Wire");
  EXPECT_NEAR(wire->angles_at_connections()[1], 180.0, 1e-6);
  const double after = 10.0 * kG, before = after - wire->friction_forces()[0];
  EXPECT_NEAR(wire->tension(), after, 1e-6);
  EXPECT_NEAR(after / before, 1.1 / 0.9, 1e-9);
  // Each span keeps its own tension.
  ASSERT_EQ(wire->results.span_tensions.size(), 2u);
  EXPECT_NEAR(wire->results.span_tensions[0], before, 1e-6);
  EXPECT_NEAR(wire->results.span_tensions[1], after, 1e-6);
  EXPECT_NEAR(node<Point>(*s, "Axle")->applied_force()[4], 0.5 * (after - before), 1e-6);
  EXPECT_EQ(wire->calculated_friction_factor(), std::nullopt);
}

// A body on two slings, free, and as many nodes of the same names held otherwise: its turns fixed,
// then also a point of it on the world.
std::string two_slings(const std::string& fixed, const std::string& q_on) {
  return R"(
s.new_point('A', position=(-2, 0, 0))
s.new_point('B', position=(2, 0, 0))
s.new_rigidbody('Body', mass=10, cog=(0.3, 0, -1), position=(0, 0, -5), fixed=)" +
         fixed + R"()
s.new_point('P', parent='Body', position=(-1, 0, 0))
s.new_point('Q', )" +
         q_on + R"(position=(1, 0, 0))
s.new_cable('Left', endA='A', endB='P', length=4.9, EA=1e5)
s.new_cable('Right', endA='B', endB='Q', length=4.9, EA=1e5)
)";
}

// A solve's evaluations take their storage, its set-up lists and the analyses of its pattern from
// what the solves before it on its thread left (other rigs, other cables, friction, contacts, rigs
// of as many nodes held otherwise; the same rig): each rig solves as on a thread that solved
// nothing before, to the bit.
TEST_F(SceneStatics, ASolveIsTheSameWhateverWasSolvedBeforeOnItsThread) {
  namespace fam = testing::solver_families;
  const std::string rigs[] = {
      std::string(kSheave) + R"(
s.new_point('Start', position=(-0.5, 0, -10))
s.new_cable('Wire', connections=('Start', 'Sheave', 'Hook'), length=20.5, EA=1e6)
s['Wire'].update_connections(friction_type=[FrictionType.Force], friction_force_factor=[0.1])
)",
      fam::legs(8),
      fam::rows({.padeyes = 4}),
      fam::chain(6),
      fam::independent_lifts(3),
      kHangingBody,
      two_slings("False", "parent='Body', "),
      two_slings("(False, False, False, True, True, True)", "parent='Body', "),
      two_slings("(False, False, False, True, True, True)", "")};
  const auto solved = [&](const std::string& script) {
    auto s = scene(script);
    EXPECT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    std::vector<double> out;
    for (const auto& f : s->nodes_of_type<Frame>()) {
      const Vector3 p = f->global_position(), r = f->global_rotation();
      out.insert(out.end(), {p.x(), p.y(), p.z(), r.x(), r.y(), r.z()});
    }
    for (const auto& c : s->nodes_of_type<Cable>()) {
      out.push_back(c->tension());
      out.insert(out.end(), c->results.span_tensions.begin(), c->results.span_tensions.end());
    }
    return out;
  };
  std::vector<std::vector<double>> alone(std::size(rigs));
  for (size_t k = 0; k < std::size(rigs); ++k)
    std::thread([&] { alone[k] = solved(rigs[k]); }).join();
  // each after another rig, then again after itself
  for (size_t k = 0; k < std::size(rigs); ++k) EXPECT_EQ(solved(rigs[k]), alone[k]) << k;
  for (size_t k = 0; k < std::size(rigs); ++k)
    for (int again = 0; again < 2; ++again) EXPECT_EQ(solved(rigs[k]), alone[k]) << k;
}

// A loop over two fixed pins and a pin on a hanging 20 t body.
const std::string kLoopOverThreePins = R"(
s.new_point('A')
s.new_circle('A/pin', parent='A', axis=(0, 1, 0), radius=0.3)
s.new_point('B', position=(4, 0, 0))
s.new_circle('B/pin', parent='B', axis=(0, 1, 0), radius=0.3)
s.new_rigidbody('Body', mass=20, position=(2, 0, -5), fixed=(False, False, False, True, True, True))
s.new_point('C', parent='Body')
s.new_circle('C/pin', parent='C', axis=(0, 1, 0), radius=0.3)
s.new_cable('Grommet', connections=('A/pin', 'B/pin', 'C/pin', 'A/pin'), length=16.65, EA=5e4)
)";

TEST_F(SceneStatics, GrommetHeldAtOnePin) {
  // A loop over two fixed pins and a pin on a hanging 20 t body: Pinned at the first, Force 0.1 and
  // -0.05 at the others. The ratio rule holds over both, the factor found at the pin reproduces the
  // ratio across it, and the unstretched pieces add up to the loop's length.
  auto s = scene(kLoopOverThreePins + R"(
s['Grommet'].update_connections(friction_type=[FrictionType.Pinned, FrictionType.Force, FrictionType.Force],
                                friction_force_factor=[None, 0.1, -0.05])
)");
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  auto grommet = node<Cable>(*s, "Grommet");
  const std::vector<double> wrap = grommet->angles_at_connections();
  const std::vector<double> ff = grommet->friction_forces();
  ASSERT_EQ(wrap.size(), 4u);
  ASSERT_EQ(ff.size(), 3u);
  auto ratio = [](double F, double deg) { return std::pow((1 + F) / (1 - F), deg / 180.0); };
  // span tensions: T0 leaves A, T1 leaves B, T2 leaves C; T1 - T0 = ff[1] over B's ratio
  const double T0 = ff[1] / (ratio(0.1, wrap[1]) - 1.0), T1 = T0 + ff[1], T2 = T1 + ff[2];
  EXPECT_NEAR(T2 / T1, ratio(-0.05, wrap[2]), 1e-9);
  EXPECT_NEAR(T0 - T2, ff[0], 1e-9);
  EXPECT_NEAR(grommet->tension(), std::max({T0, T1, T2}), 1e-9);
  ASSERT_TRUE(grommet->calculated_friction_factor());
  EXPECT_NEAR(ratio(*grommet->calculated_friction_factor(), wrap[0]), T0 / T2, 1e-9);
  // the length of the loop: spans at their tension, wraps at the mean compliance of growing tension
  const std::vector<double> seg = grommet->segment_lengths();
  ASSERT_EQ(seg.size(), 6u);
  auto mean = [](double t, double r) {
    const double x = t / 5e4;
    return 1.0 - std::log((1.0 + x * r) / (1.0 + x)) / std::log(r);
  };
  const double unstretched = seg[0] * (0.5 / (1 + T2 / 5e4) + 0.5 / (1 + T0 / 5e4)) +
                             seg[1] / (1 + T0 / 5e4) + seg[2] * mean(T0, ratio(0.1, wrap[1])) +
                             seg[3] / (1 + T1 / 5e4) + seg[4] * mean(T1, ratio(-0.05, wrap[2])) +
                             seg[5] / (1 + T2 / 5e4);
  EXPECT_NEAR(unstretched, 16.65, 1e-9);
}

TEST_F(SceneStatics, ALoopPinnedTwiceSharesTheLoadByTheLengthsBetweenItsPins) {
  // A weightless loop (EA 1000 kN, 20 m) round a fixed pin and a pin on a 100 kN load below it
  // that moves only up and down, both of radius 0.2 m: two parallel parts, each from the middle of
  // one wrap to the middle of the other, of the same path P = d + 0.2 pi (d the pins' distance).
  // Pinned at both, 0 and 0.49 along it: the part down holds 0.49 of the length, the part up 0.51,
  // each carrying T = EA (P / L_part - 1), and T_down + T_up = 100 kN gives
  // P = (100 / EA + 2) L_down L_up / 20.
  const std::string loop = R"(
s.new_point('Top', position=(0, 0, 10))
s.new_circle('Top/pin', parent='Top', axis=(0, 1, 0), radius=0.2)
s.new_rigidbody('Load', mass=100 / 9.81, position=(0, 0, 0.2), fixed=(True, True, False, True, True, True))
s.new_point('Load/eye', parent='Load')
s.new_circle('Load/pin', parent='Load/eye', axis=(0, 1, 0), radius=0.2)
s.new_cable('Loop', connections=('Top/pin', 'Load/pin', 'Top/pin'), length=20, EA=1000)
s['Loop'].update_connections(friction_type=[FrictionType.Pinned, FrictionType.Pinned],
                             pin_position_cable=)";
  auto s = scene(loop + "[0, 0.49])");
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  const double down = 0.49 * 20.0, up = 0.51 * 20.0;
  const double P = (100.0 / 1000.0 + 2.0) * down * up / 20.0;
  const double t_down = 1000.0 * (P / down - 1.0), t_up = 1000.0 * (P / up - 1.0);
  auto cable = node<Cable>(*s, "Loop");
  ASSERT_EQ(cable->results.span_tensions.size(), 2u);
  EXPECT_NEAR(cable->results.span_tensions[0], t_down, 1e-6);  // 71.0 kN
  EXPECT_NEAR(cable->results.span_tensions[1], t_up, 1e-6);    // 29.0 kN
  EXPECT_NEAR(node<RigidBody>(*s, "Load")->gz(), 10.0 - (P - 0.2 * std::numbers::pi), 1e-9);
  // Across the fixed pin (a half turn) the tension rises from the part up to the part down.
  const std::vector<double> ff = cable->friction_forces();
  ASSERT_EQ(ff.size(), 2u);
  EXPECT_NEAR(ff[0], t_down - t_up, 1e-6);
  EXPECT_NEAR(ff[1], t_up - t_down, 1e-6);
  ASSERT_TRUE(cable->calculated_friction_factor());
  EXPECT_NEAR(*cable->calculated_friction_factor(), std::tanh(0.5 * std::log(t_down / t_up)), 1e-9);

  // Two pins at one place leave no rope between them: refused, naming the cable, its setting,
  // the places and the pins' connections.
  auto none = scene(loop + "[0.3, 0.3])");
  EXPECT_VELM_ERROR(none->solve_statics(), "ValueError",
                    "Pin positions along the cable leave no length between two pins: Cable "
                    "'Loop' has no length of rope between its pin at 'Top/pin' and its pin at "
                    "'Load/pin' (pin_position_cable [0.3, 0.3]). Give each Pinned connection its "
                    "own place along the rope, in the order of the connections");
}

TEST_F(SceneStatics, ALoopPinnedAtItsFirstConnectionIsPinnedAtItsStart) {
  // Two pins divide the loop; the one at its first connection, where the loop starts, needs no
  // position along the cable: it holds the loop at 0, as a position of 0 given does.
  const std::string pins = kLoopOverThreePins + R"(
s['Grommet'].update_connections(friction_type=[FrictionType.Pinned, FrictionType.No, FrictionType.Pinned],
                                pin_position_cable=[)";
  auto implied = scene(pins + "None, None, 0.62])");
  auto given = scene(pins + "0, None, 0.62])");
  ASSERT_TRUE(implied->solve_statics()) << implied->solve_activity_desc;
  ASSERT_TRUE(given->solve_statics()) << given->solve_activity_desc;
  const auto a = node<Cable>(*implied, "Grommet"), b = node<Cable>(*given, "Grommet");
  EXPECT_EQ(a->results.span_tensions, b->results.span_tensions);
  EXPECT_EQ(node<RigidBody>(*implied, "Body")->global_position(),
            node<RigidBody>(*given, "Body")->global_position());
  // The pins hold different parts of the loop, so the spans carry different tensions.
  EXPECT_GT(std::abs(a->results.span_tensions[1] - a->results.span_tensions[2]), 1.0)
      << a->results.span_tensions[1] << " " << a->results.span_tensions[2];
}

TEST_F(SceneStatics, FourLegsWithTheCogAside) {
  // As the flat-model test, through a scene: four cables of EA 1e8 from one hook at 45°.
  auto s = scene(R"(
s.new_point('Hook')
s.new_rigidbody('Body', mass=10, cog=(1, 0, 0), position=(0, 0, -7.0710678118654755), fixed=False)
s.new_point('p1', parent='Body', position=(5, 5, 0))
s.new_point('p2', parent='Body', position=(5, -5, 0))
s.new_point('p3', parent='Body', position=(-5, 5, 0))
s.new_point('p4', parent='Body', position=(-5, -5, 0))
s.new_cable('c1', endA='Hook', endB='p1', length=10, EA=1e8)
s.new_cable('c2', endA='Hook', endB='p2', length=10, EA=1e8)
s.new_cable('c3', endA='Hook', endB='p3', length=10, EA=1e8)
s.new_cable('c4', endA='Hook', endB='p4', length=10, EA=1e8)
)");
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  const double near = 41.210230996569, far = 27.473483559248;
  EXPECT_NEAR(node<Cable>(*s, "c1")->tension(), near, 1e-6 * near);
  EXPECT_NEAR(node<Cable>(*s, "c4")->tension(), far, 1e-6 * far);
  EXPECT_NEAR(node<RigidBody>(*s, "Body")->tilt_x(), -8.049472431745, 1e-6 * 8.05);
}

TEST_F(SceneStatics, ShackleChainThroughGeometricContacts) {
  // A shackle hung by its bow from a fixed circle (bow inside it), a second one linked bow through
  // pin; started swung, the chain hangs straight under the circle's centre, and the contacts'
  // angles show it.
  auto s = scene(R"(
s.new_point('Top')
s.new_circle('Top/c', parent='Top', axis=(0, 1, 0), radius=0.3)
s.new_rigidbody('A', mass=0.5, cog=(0, 0, 0.2), fixed=False)
s.new_point('A/pin_point', parent='A')
s.new_circle('A/pin', parent='A/pin_point', axis=(0, 1, 0), radius=0.05)
s.new_point('A/bow_point', parent='A', position=(0, 0, 0.61))
s.new_circle('A/bow', parent='A/bow_point', axis=(0, 1, 0), radius=0.06)
s.new_rigidbody('B', mass=0.5, cog=(0, 0, 0.2), fixed=False)
s.new_point('B/pin_point', parent='B')
s.new_circle('B/pin', parent='B/pin_point', axis=(0, 1, 0), radius=0.05)
s.new_point('B/bow_point', parent='B', position=(0, 0, 0.61))
s.new_circle('B/bow', parent='B/bow_point', axis=(0, 1, 0), radius=0.06)
s.new_geometriccontact('GC1', parent='Top/c', child='A/bow', inside=True, rotation_on_parent=70,
                       child_rotation=270, child_fixed=True)
s.new_geometriccontact('GC2', parent='A/pin', child='B/bow', inside=False, rotation_on_parent=-75,
                       child_rotation=110)
)");
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  EXPECT_LT((node<Point>(*s, "A/bow_point")->global_position() - Vector3(0, 0, -0.24)).norm(),
            1e-6);
  EXPECT_LT((node<Point>(*s, "B/pin_point")->global_position() - Vector3(0, 0, -1.57)).norm(),
            1e-6);
  EXPECT_NEAR(std::fmod(node<GeometricContact>(*s, "GC1")->rotation_on_parent() + 360.0, 360.0),
              90.0, 1e-4);
  EXPECT_TRUE(s->verify_equilibrium());
}

TEST_F(SceneStatics, StopAtOnceKeepsTheEarlierResult) {
  auto s = scene(kHangingBody);
  ASSERT_TRUE(s->solve_statics());
  auto body = node<RigidBody>(*s, "Body");
  auto wire = node<Cable>(*s, "Wire");
  body->set_z(-12.0);
  EXPECT_FALSE(s->_solve_statics_with_optional_control([] { return true; }));
  EXPECT_EQ(s->solve_activity_desc, "Solving statics was stopped");
  EXPECT_EQ(body->gz(), -12.0);
  EXPECT_NEAR(wire->tension(), 98.1, 1e-4);  // from the earlier solve
  // From a script, with a stop callable
  run_script("s.new_point('Spare')", Value(s));
  EXPECT_EQ(eval_expression(
                "s._solve_statics_with_optional_control(do_terminate_func=s.verify_equilibrium)",
                Value(s)),
            Value(true));
}

TEST_F(SceneStatics, UnsupportedBodyFailsClearly) {
  auto s = scene("s.new_rigidbody('Loose', mass=1, fixed=False)");
  std::vector<std::string> progress;
  EXPECT_FALSE(s->_solve_statics_with_optional_control(
      {}, [&](const std::string& text) { progress.push_back(text); }));
  EXPECT_EQ(s->solve_activity_desc,
            "Statics did not converge in 200 iterations: largest unbalance 9.81 kN at Loose z");
  EXPECT_EQ(progress.size(), 200u);  // iterations 0 to 199
  ASSERT_FALSE(logs().empty());
  EXPECT_EQ(logs().back().text, s->solve_activity_desc);
  EXPECT_EQ(node<RigidBody>(*s, "Loose")->gz(), 0.0);
}

TEST_F(SceneStatics, ARouteTheSolveTakesOutOfReachNamesTheCableItsConnectionAndTheBody) {
  // A box free in z whose only cable runs between two of its own points falls without end, until
  // the cable geometry refuses where the solve has taken it: the failure names the cable and the
  // connection (as the cable's connections count, from 0), and says that nothing holds the box.
  // One hung from a fixed point beside it is held, and solves.
  const char* const kFalling = R"(
s.new_rigidbody('Box', mass=3, position=(0, 0, 5), fixed=(True, True, False, True, True, True))
s.new_point('Box/a', parent='Box', position=(-1, 0, 1))
s.new_point('Box/b', parent='Box', position=(1, 0, 1))
s.new_cable('Strop', endA='Box/a', endB='Box/b', length=2, EA=1e5)
)";
  const std::string said =
      "Cable geometry of 'Strop': connection 0 ('Box/a') lies too far away, more than "
      "1000000000.0 m from the origin along an axis, where the solve moved it: 'Box', the body it "
      "is on, has nothing holding it up (no cable or contact joins it to anything that does not "
      "move with it): hang it from something, or fix it";
  auto falling = scene(kFalling);
  EXPECT_VELM_ERROR(falling->solve_statics(), "ValueError", said);
  EXPECT_EQ(node<RigidBody>(*falling, "Box")->gz(), 5.0);  // nothing written back
  auto held = scene(std::string(kFalling) +
                    "s.new_point('Top', position=(0, 0, 20))\n"
                    "s.new_cable('Wire', endA='Top', endB='Box/b', length=10, EA=1e5)\n");
  EXPECT_TRUE(held->solve_statics()) << held->solve_activity_desc;
}

TEST_F(SceneStatics, ForcesBeyondTheComputableRangeFailClearly) {
  // A body too heavy to weigh, and a loop of cable too long to weigh: neither solve may report a
  // balance, and the check of the balance is false.
  const std::string kBeyond =
      "Statics did not converge: forces beyond the range that can be computed";
  for (const char* script : {"s.new_rigidbody('B', mass=1e200, fixed=False)", R"(
s.new_point('Top', position=(0, 0, 10))
s.new_circle('Top/pin', parent='Top', axis=(0, 1, 0), radius=0.2)
s.new_rigidbody('Load', mass=10, position=(0, 0, 5.6), fixed=(False, True, False, True, True, True))
s.new_point('Bottom', parent='Load')
s.new_circle('Bottom/pin', parent='Bottom', axis=(0, 1, 0), radius=0.2)
s.new_cable('Loop', connections=('Top/pin', 'Bottom/pin', 'Top/pin'), length=1e300, EA=1e5,
            mass_per_length=0.03, diameter=0.076)
)"}) {
    SCOPED_TRACE(script);
    auto s = scene(script);
    EXPECT_FALSE(s->verify_equilibrium());
    EXPECT_FALSE(s->solve_statics());
    EXPECT_EQ(s->solve_activity_desc, kBeyond);
    ASSERT_FALSE(logs().empty());
    EXPECT_EQ(logs().back().text, kBeyond);
    EXPECT_EQ(eval_expression("s.verify_equilibrium()", Value(s)), Value(false));
  }
}

TEST_F(SceneStatics, GoalSeekSetsACableLength) {
  auto s = scene(kHangingBody);
  EXPECT_EQ(eval_expression("s.goal_seek(evaluate=\"s['Body'].gz\", target=-12, "
                            "change=(\"s['Wire'].length\",), delta=0.01)",
                            Value(s)),
            Value(true));
  EXPECT_NEAR(node<RigidBody>(*s, "Body")->gz(), -12.0, 1e-6);
  EXPECT_NEAR(node<Cable>(*s, "Wire")->length(), 12.0 / (1.0 + 98.1 / 1e5), 1e-6);
  EXPECT_VELM_ERROR(s->goal_seek("s['Body'].nothing", -12.0, {"s['Wire'].length"}, 0.01),
                    "AttributeError", "'RigidBody' object has no attribute 'nothing'");
}

TEST_F(SceneStatics, GuiSolveFuncTakesBothSolveCalls) {
  auto s = scene(kHangingBody);
  int calls = 0;
  s->gui_solve_func = [&](Scene& sc, const Scene::StopFunc& stop, const Scene::FeedbackFunc& fb) {
    ++calls;
    return solver::solve_scene(sc, stop, fb);
  };
  EXPECT_TRUE(s->solve_statics());
  EXPECT_TRUE(s->_solve_statics_with_optional_control());
  EXPECT_EQ(calls, 2);
  // Scripts see it as a function, and None takes it away.
  EXPECT_EQ(velm::repr(eval_expression("s.gui_solve_func", Value(s))), "<function gui_solve_func>");
  EXPECT_EQ(eval_expression("s.gui_solve_func(s)", Value(s)), Value(true));
  EXPECT_EQ(calls, 3);
  run_script("s.gui_solve_func = None", Value(s));
  EXPECT_FALSE(s->gui_solve_func);
  EXPECT_EQ(eval_expression("s.gui_solve_func", Value(s)), Value());
}

TEST_F(SceneStatics, StateRestoresWhatASolveChanged) {
  auto s = scene(kHangingBody);
  const auto body = node<RigidBody>(*s, "Body");
  const Value before = eval_expression("s.state", Value(s));
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  // The solve lowered the body by the wire's stretch: there is something to restore.
  ASSERT_NEAR(body->gz(), -10.00981, 1e-9);
  assign_target("s.state", before, Value(s));
  EXPECT_EQ(body->gz(), -10.0);
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

// Load cases solved in turn on one scene: each solve starts where the one before balanced, so a
// small change of the mass, the centre of gravity or a sling's length settles in a few iterations.
TEST_F(SceneStatics, ASmallChangeSettlesFromTheLastBalance) {
  auto s = scene(testing::solver_families::rows({.padeyes = 4}));
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  auto body = node<RigidBody>(*s, "Body");
  auto sling = node<Cable>(*s, "Sling0");
  const std::function<void()> changes[] = {
      [&] { body->set_mass(body->mass() + 1.0); },
      [&] { body->set_cog(body->cog() + Vector3(0.05, -0.05, 0)); },
      [&] { sling->set_length(sling->length() + 0.01); },
      [&] { sling->set_length(sling->length() - 0.02); },
  };
  for (size_t k = 0; k < std::size(changes); ++k) {
    SCOPED_TRACE("change " + std::to_string(k));
    changes[k]();
    int iterations = -1;  // the first progress text comes before the first iteration
    ASSERT_TRUE(s->_solve_statics_with_optional_control({}, [&](const std::string&) {
      ++iterations;
    })) << s->solve_activity_desc;
    EXPECT_GE(iterations, 1);
    EXPECT_LE(iterations, 4);
  }
}

// A body on 64 slings, each stretched about a millimetre at its balance, finds its tilt in a few
// iterations: no step on the way tips it off a third of its slings (which then took the straight
// attempt and a restart with softened slings, 33 and 35 iterations).
TEST_F(SceneStatics, ABodyOnManyShortStretchedSlingsFindsItsTiltInAFewIterations) {
  for (const double cog_dy : {0.0, -0.3}) {
    SCOPED_TRACE("centre of gravity moved " + std::to_string(cog_dy) + " m along y");
    auto s = scene(testing::solver_families::rows({.padeyes = 64, .cog_dy = cog_dy}));
    int iterations = -1;  // the first progress text comes before the first iteration
    ASSERT_TRUE(s->_solve_statics_with_optional_control({}, [&](const std::string&) {
      ++iterations;
    })) << s->solve_activity_desc;
    EXPECT_LE(iterations, 12);
  }
}

// Rows of 128 shackles on their padeyes, the centre of gravity moved, settle in their straight
// attempt: steps taken by the work the loads do, summed from the ends of a path along which the
// shackles' turns stretch their slings to second order, made the body's vertical balance overshoot
// in turn until the restart with softened slings took over (49 and 53 iterations).
TEST_F(SceneStatics, RowsOfManyShacklesSettleWithoutARestart) {
  for (const auto& [cog_dx, cog_dy] : {std::pair{0.3, 0.0}, std::pair{0.0, 0.3}}) {
    SCOPED_TRACE("centre of gravity moved by (" + std::to_string(cog_dx) + ", " +
                 std::to_string(cog_dy) + ")");
    auto s =
        scene(testing::solver_families::rows({.padeyes = 128, .cog_dx = cog_dx, .cog_dy = cog_dy}));
    int iterations = -1;  // the first progress text comes before the first iteration
    ASSERT_TRUE(s->_solve_statics_with_optional_control({}, [&](const std::string&) {
      ++iterations;
    })) << s->solve_activity_desc;
    EXPECT_LE(iterations, 12);
  }
}

// A 48 t plate, 16 x 10 m, its centre of gravity near a corner, under one hook 11.7 m above it,
// its turn about the vertical held: eight slings (36 and 40 mm) through shackles that turn on their
// padeyes, each made to reach with the plate level where it is drawn, five of them up to 5 cm
// longer. Three carry the plate; the other five hang nearly slack, each carrying about its own
// weight.
const char* const kPlateOnSlingsNearSlack = R"(
s.new_point('Hook', position=(6.7, 3.53, 11.9))
s.new_rigidbody('Plate', mass=48.0, cog=(6.55, 3.76, 0.2), inertia_radii=(4.6, 2.9, 5.4), position=(0.0, 0.0, 0.0), fixed=(False, False, False, False, False, True))
s.new_rigidbody('Padeye 1', parent='Plate', mass=0.2, position=(-8.0, -5.0, 0.4), rotation=(0.0, 0.0, 30.125), fixed=True)
s.new_rigidbody('Shackle 1', parent='Padeye 1', mass=0.0304, cog=(0.0, 0.0, 0.1085), inertia_radii=(0.226853, 0.181003, 0.143178), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 1/bow', parent='Shackle 1', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 1', endA='Hook', endB='Shackle 1/bow', length=20.191464, EA=117749, diameter=0.04, mass_per_length=0.008047)
s.new_rigidbody('Padeye 2', parent='Plate', mass=0.2, position=(8.0, 5.0, 0.4), rotation=(0.0, 0.0, -131.488), fixed=True)
s.new_rigidbody('Shackle 2', parent='Padeye 2', mass=0.0304, cog=(0.0, 0.0, 0.1085), inertia_radii=(0.226853, 0.181003, 0.143178), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 2/bow', parent='Shackle 2', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 2', endA='Hook', endB='Shackle 2/bow', length=11.082764, EA=125653, diameter=0.04, mass_per_length=0.009147)
s.new_rigidbody('Padeye 3', parent='Plate', mass=0.2, position=(-8.0, 5.0, 0.4), rotation=(0.0, 0.0, -5.711), fixed=True)
s.new_rigidbody('Shackle 3', parent='Padeye 3', mass=0.0304, cog=(0.0, 0.0, 0.1085), inertia_radii=(0.226853, 0.181003, 0.143178), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 3/bow', parent='Shackle 3', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 3', endA='Hook', endB='Shackle 3/bow', length=18.36006, EA=96137, diameter=0.036, mass_per_length=0.006622)
s.new_rigidbody('Padeye 4', parent='Plate', mass=0.2, position=(8.0, -5.0, 0.4), rotation=(0.0, 0.0, 98.665), fixed=True)
s.new_rigidbody('Shackle 4', parent='Padeye 4', mass=0.0304, cog=(0.0, 0.0, 0.1085), inertia_radii=(0.226853, 0.181003, 0.143178), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 4/bow', parent='Shackle 4', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 4', endA='Hook', endB='Shackle 4/bow', length=13.902964, EA=121971, diameter=0.04, mass_per_length=0.008652)
s.new_rigidbody('Padeye 5', parent='Plate', mass=0.2, position=(0.0, -5.0, 0.4), rotation=(0.0, 0.0, 51.852), fixed=True)
s.new_rigidbody('Shackle 5', parent='Padeye 5', mass=0.0304, cog=(0.0, 0.0, 0.1085), inertia_radii=(0.226853, 0.181003, 0.143178), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 5/bow', parent='Shackle 5', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 5', endA='Hook', endB='Shackle 5/bow', length=15.426364, EA=120600, diameter=0.04, mass_per_length=0.00846)
s.new_rigidbody('Padeye 6', parent='Plate', mass=0.2, position=(0.0, 5.0, 0.4), rotation=(0.0, 0.0, -12.375), fixed=True)
s.new_rigidbody('Shackle 6', parent='Padeye 6', mass=0.0304, cog=(0.0, 0.0, 0.1085), inertia_radii=(0.226853, 0.181003, 0.143178), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 6/bow', parent='Shackle 6', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 6', endA='Hook', endB='Shackle 6/bow', length=12.87996, EA=99749, diameter=0.036, mass_per_length=0.007128)
s.new_rigidbody('Padeye 7', parent='Plate', mass=0.2, position=(-8.0, 0.0, 0.4), rotation=(0.0, 0.0, 13.503), fixed=True)
s.new_rigidbody('Shackle 7', parent='Padeye 7', mass=0.0304, cog=(0.0, 0.0, 0.1085), inertia_radii=(0.226853, 0.181003, 0.143178), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 7/bow', parent='Shackle 7', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 7', endA='Hook', endB='Shackle 7/bow', length=18.679464, EA=118483, diameter=0.04, mass_per_length=0.008155)
s.new_rigidbody('Padeye 8', parent='Plate', mass=0.2, position=(8.0, 0.0, 0.4), rotation=(0.0, 0.0, 110.217), fixed=True)
s.new_rigidbody('Shackle 8', parent='Padeye 8', mass=0.0304, cog=(0.0, 0.0, 0.1085), inertia_radii=(0.226853, 0.181003, 0.143178), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 8/bow', parent='Shackle 8', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 8', endA='Hook', endB='Shackle 8/bow', length=11.546264, EA=124907, diameter=0.04, mass_per_length=0.009049)
)";

// Its tensions and where it hangs.
std::vector<double> plate_balance(const Scene& s) {
  std::vector<double> out;
  for (const auto& c : s.nodes_of_type<Cable>()) out.push_back(c->tension());
  const auto plate = std::dynamic_pointer_cast<RigidBody>(s.node("Plate"));
  for (double v : {plate->gx(), plate->gy(), plate->gz(), plate->rx(), plate->ry()})
    out.push_back(v);
  return out;
}

// Started where it is drawn, about where it hangs, 1 or 2 m higher or 1 m aside along y, the
// plate's Newton's method does not settle where its slings near slack go slack and taut in turn;
// the globally convergent method goes on from there and finds the balance that a solve reaches
// from the balance of the plate on slings 5 cm shorter. Its progress numbers its iterations on
// from Newton's.
TEST_F(SceneStatics, APlateOnSlingsNearSlackBalancesFromEveryStart) {
  std::vector<double> expected;
  {
    auto s = scene(kPlateOnSlingsNearSlack);
    const auto slings = s->nodes_of_type<Cable>();
    for (const auto& sling : slings) sling->set_length(sling->length() - 0.05);
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    for (const auto& sling : slings) sling->set_length(sling->length() + 0.05);
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    ASSERT_EQ(s->solve_activity_desc, "Solved statics");
    expected = plate_balance(*s);
  }
  for (const Vector3& start :
       {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 0, 2), Vector3(0, 1, 0)}) {
    SCOPED_TRACE("started at " + std::to_string(start.y()) + ", " + std::to_string(start.z()));
    auto s = scene(kPlateOnSlingsNearSlack);
    node<RigidBody>(*s, "Plate")->set_y(start.y());
    node<RigidBody>(*s, "Plate")->set_z(start.z());
    std::vector<int> iterations;
    ASSERT_TRUE(s->_solve_statics_with_optional_control({}, [&](const std::string& text) {
      constexpr std::string_view kIteration = "Solving statics: iteration ";
      if (text.starts_with(kIteration))
        iterations.push_back(std::stoi(text.substr(kIteration.size())));
    })) << s->solve_activity_desc;
    EXPECT_EQ(s->solve_activity_desc, "Solved statics");
    EXPECT_TRUE(s->verify_equilibrium());
    const std::vector<double> found = plate_balance(*s);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], 1e-4) << i;
    ASSERT_FALSE(iterations.empty());
    EXPECT_GT(iterations.back(), 15);  // past Newton's straight attempt
    EXPECT_TRUE(std::is_sorted(iterations.begin(), iterations.end()));
  }
}

// A stop asked for while the globally convergent method goes on (once the progress numbers an
// iteration past Newton's straight attempt) stops the solve at its next poll: nothing changes, and
// the outcome says it was stopped.
TEST_F(SceneStatics, AStopWhileTheGlobalMethodGoesOnStopsIt) {
  auto s = scene(kPlateOnSlingsNearSlack);
  node<RigidBody>(*s, "Plate")->set_z(2.0);
  int last = 0, after = 0;  // the last iteration numbered, the progress texts after the stop
  EXPECT_FALSE(s->_solve_statics_with_optional_control(
      [&] { return last > 15; },
      [&](const std::string& text) {
        constexpr std::string_view kIteration = "Solving statics: iteration ";
        if (last > 15) ++after;
        if (text.starts_with(kIteration)) last = std::stoi(text.substr(kIteration.size()));
      }));
  EXPECT_EQ(s->solve_activity_desc, "Solving statics was stopped");
  EXPECT_EQ(last, 16);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(node<RigidBody>(*s, "Plate")->gz(), 2.0);
}

// A 42.1 t plate, 13.2 x 7.5 m, its centre of gravity near a corner, under one hook point 14.2 m
// above, its turn about the vertical held: nine slings (36 to 44 mm) through shackles that turn on
// padeyes at its corners, the middles of its sides and its middle, each made to reach with the
// plate level where it is drawn, five of them up to 4 cm longer (plate 99 of
// bench/near_slack_plates.py). Five carry the plate; the other four hang nearly slack, their
// shackles, barely held, lying over on their padeyes.
const char* const kPlateWithShacklesNearlyFree = R"(
s.g = 9.81
s.new_point('Hook', position=(-2.606, 2.163, 14.222))
s.new_rigidbody('Plate', mass=42.1, cog=(-2.634, 2.059, 0.2), inertia_radii=(4.0, 3.0, 5.0), position=(0.0, 0.0, 0.0), fixed=(False, False, False, False, False, True))
s.new_rigidbody('Padeye 1', parent='Plate', mass=0.2, position=(-6.618, -3.741, 0.4), rotation=(0.0, 0.0, 55.802), fixed=True)
s.new_rigidbody('Shackle 1', parent='Padeye 1', mass=0.0304, cog=(0.0, 0.0, 0.1085), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 1/bow', parent='Shackle 1', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 1', endA='Hook', endB='Shackle 1/bow', length=15.027119, EA=95377, diameter=0.036, mass_per_length=0.00648)
s.new_rigidbody('Padeye 2', parent='Plate', mass=0.2, position=(0.0, -3.741, 0.4), rotation=(0.0, 0.0, 113.816), fixed=True)
s.new_rigidbody('Shackle 2', parent='Padeye 2', mass=0.0304, cog=(0.0, 0.0, 0.1085), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 2/bow', parent='Shackle 2', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 2', endA='Hook', endB='Shackle 2/bow', length=14.714259, EA=117749, diameter=0.04, mass_per_length=0.008)
s.new_rigidbody('Padeye 3', parent='Plate', mass=0.2, position=(6.618, -3.741, 0.4), rotation=(0.0, 0.0, 147.378), fixed=True)
s.new_rigidbody('Shackle 3', parent='Padeye 3', mass=0.0304, cog=(0.0, 0.0, 0.1085), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 3/bow', parent='Shackle 3', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 3', endA='Hook', endB='Shackle 3/bow', length=17.169751, EA=117749, diameter=0.04, mass_per_length=0.008)
s.new_rigidbody('Padeye 4', parent='Plate', mass=0.2, position=(-6.618, 0.0, 0.4), rotation=(0.0, 0.0, 28.331), fixed=True)
s.new_rigidbody('Shackle 4', parent='Padeye 4', mass=0.0304, cog=(0.0, 0.0, 0.1085), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 4/bow', parent='Shackle 4', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 4', endA='Hook', endB='Shackle 4/bow', length=14.009248, EA=95377, diameter=0.036, mass_per_length=0.00648)
s.new_rigidbody('Padeye 5', parent='Plate', mass=0.2, position=(0.0, 0.0, 0.4), rotation=(0.0, 0.0, 140.307), fixed=True)
s.new_rigidbody('Shackle 5', parent='Padeye 5', mass=0.0304, cog=(0.0, 0.0, 0.1085), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 5/bow', parent='Shackle 5', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 5', endA='Hook', endB='Shackle 5/bow', length=13.673701, EA=142476, diameter=0.044, mass_per_length=0.00968)
s.new_rigidbody('Padeye 6', parent='Plate', mass=0.2, position=(6.618, 0.0, 0.4), rotation=(0.0, 0.0, 166.803), fixed=True)
s.new_rigidbody('Shackle 6', parent='Padeye 6', mass=0.0304, cog=(0.0, 0.0, 0.1085), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 6/bow', parent='Shackle 6', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 6', endA='Hook', endB='Shackle 6/bow', length=16.27808, EA=95377, diameter=0.036, mass_per_length=0.00648)
s.new_rigidbody('Padeye 7', parent='Plate', mass=0.2, position=(-6.618, 3.741, 0.4), rotation=(0.0, 0.0, -21.471), fixed=True)
s.new_rigidbody('Shackle 7', parent='Padeye 7', mass=0.0304, cog=(0.0, 0.0, 0.1085), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 7/bow', parent='Shackle 7', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 7', endA='Hook', endB='Shackle 7/bow', length=13.922982, EA=95377, diameter=0.036, mass_per_length=0.00648)
s.new_rigidbody('Padeye 8', parent='Plate', mass=0.2, position=(0.0, 3.741, 0.4), rotation=(0.0, 0.0, -148.804), fixed=True)
s.new_rigidbody('Shackle 8', parent='Padeye 8', mass=0.0304, cog=(0.0, 0.0, 0.1085), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 8/bow', parent='Shackle 8', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 8', endA='Hook', endB='Shackle 8/bow', length=13.569903, EA=117749, diameter=0.04, mass_per_length=0.008)
s.new_rigidbody('Padeye 9', parent='Plate', mass=0.2, position=(6.618, 3.741, 0.4), rotation=(0.0, 0.0, -170.292), fixed=True)
s.new_rigidbody('Shackle 9', parent='Padeye 9', mass=0.0304, cog=(0.0, 0.0, 0.1085), position=(0.0, 0.0, 0.3), fixed=(True, True, True, True, False, True))
s.new_point('Shackle 9/bow', parent='Shackle 9', position=(0.0, 0.0, 0.2985))
s.new_cable('Sling 9', endA='Hook', endB='Shackle 9/bow', length=16.199791, EA=117749, diameter=0.04, mass_per_length=0.008)
)";

// Started level 0.2 m above where it is drawn, its shackles upright, the plate's Newton's method
// does not settle: the shackles turn over while the plate finds its tilt, and their slings go slack
// and taut in turn. The globally convergent method finds the balance an independent solve
// (bench/near_slack_plates.py, scipy on the plate's energy) finds from the same start.
TEST_F(SceneStatics, APlateWhoseShacklesTurnOverBalances) {
  auto s = scene(kPlateWithShacklesNearlyFree);
  node<RigidBody>(*s, "Plate")->set_z(0.2);
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  EXPECT_EQ(s->solve_activity_desc, "Solved statics");
  EXPECT_TRUE(s->verify_equilibrium());
  const std::vector<double> tensions = {48.4698, 35.0452, 1.3600,   38.9229, 21.8564,
                                        1.0689,  91.8236, 220.3261, 1.3845};
  const std::vector<double> found = plate_balance(*s);
  for (size_t i = 0; i < tensions.size(); ++i) EXPECT_NEAR(found[i], tensions[i], 1e-3) << i;
  EXPECT_NEAR(found[9], -0.131664, 1e-5);   // x
  EXPECT_NEAR(found[10], 0.227177, 1e-5);   // y
  EXPECT_NEAR(found[11], -0.091839, 1e-5);  // z
  EXPECT_NEAR(found[12], 0.940357, 1e-4);   // rx [deg]
  EXPECT_NEAR(found[13], 0.440271, 1e-4);   // ry [deg]
}

// Two weights on a rope over a sheave, one twice the other: no balance within the reach of the
// budgets (the light one would have to rise 1,000 m to the sheave). The message says what was tried
// and what to check; the bodies stay where they were. A solve handed a balance's stiffness (a load
// case of a run) goes the same ways.
const char* const kUnequalWeights = R"(
s.new_point('Top')
s.new_circle('Top/sheave', parent='Top', axis=(0, 1, 0), radius=0.5)
s.new_rigidbody('Heavy', mass=2, position=(-0.5, 0, -1000), fixed=(True, True, False, True, True, True))
s.new_point('Heavy/eye', parent='Heavy')
s.new_rigidbody('Light', mass=1, position=(0.5, 0, -1000), fixed=(True, True, False, True, True, True))
s.new_point('Light/eye', parent='Light')
s.new_cable('Rope', connections=('Heavy/eye', 'Top/sheave', 'Light/eye'), length=2000, EA=1e5)
)";

TEST_F(SceneStatics, ASolveThatFindsNoBalanceSaysWhatItTried) {
  const std::string softened =
      ". Tried: Newton's method from the start, again from the start with the cables softened and "
      "stiffened in stages (did not converge in 200 iterations: largest unbalance ";
  const std::string check =
      "), and from where each stopped, steps that each lower the rig's energy, or near a balance "
      "its unbalance, within a region of trust. Check that every body hangs from what can hold "
      "it, start the bodies about where they hang, give a sling that hangs nearly slack a little "
      "less length, or fix a degree of freedom that nothing holds";
  const std::function<void(Scene&)> set_ups[] = {
      [](Scene&) {},
      [](Scene& sc) { sc.starting_stiffness = solver::stiffness_of_scene(sc); },
  };
  for (const auto& set_up : set_ups) {
    auto s = scene(kUnequalWeights);
    set_up(*s);
    std::vector<std::string> progress;
    EXPECT_FALSE(s->_solve_statics_with_optional_control(
        {}, [&](const std::string& text) { progress.push_back(text); }));
    const std::string& text = s->solve_activity_desc;
    EXPECT_TRUE(
        text.starts_with("Statics did not converge in 215 iterations: largest unbalance ") &&
        text.find(softened) != std::string::npos && text.ends_with(check))
        << text;
    EXPECT_EQ(node<RigidBody>(*s, "Heavy")->gz(), -1000.0);
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const std::string& t) {
      return t.starts_with("Going on globally: Solving statics: iteration 215, ");
    }));
  }
}

// A load case from the base balance, solved with the base balance's stiffness as its first (as the
// timeline's runs solve), finds the balance a solve that works out its own finds; a stiffness of
// other unknowns is not taken.
TEST_F(SceneStatics, TheBaseBalancesStiffnessStartsASolveOfTheSameUnknowns) {
  auto s = scene(testing::solver_families::rows({.padeyes = 4}));
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  const auto base = s->state();
  const auto stiffness = solver::stiffness_of_scene(*s);
  auto body = node<RigidBody>(*s, "Body");
  auto sling = node<Cable>(*s, "Sling0");
  const double mass = body->mass(), length = sling->length();
  const std::function<void()> cases[] = {
      [&] { body->set_mass(mass + 5.0); },
      [&] { body->set_cog(Vector3(0.2, -0.1, 0)); },
      [&] { sling->set_length(length + 0.03); },
  };
  const auto solved = [&](const std::function<void()>& change,
                          std::shared_ptr<const solver::StartingStiffness> first) {
    body->set_mass(mass);
    body->set_cog(Vector3(0, 0, 0));
    sling->set_length(length);
    s->set_state(*base);
    change();
    s->starting_stiffness = std::move(first);
    EXPECT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    s->starting_stiffness.reset();
    std::vector<double> out{body->gx(), body->gy(), body->gz()};
    for (const auto& c : s->nodes_of_type<Cable>()) out.push_back(c->tension());
    return out;
  };
  size_t other_path = 0;  // solves that took it: their last bits differ
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const std::vector<double> own = solved(cases[k], nullptr);
    const std::vector<double> handed = solved(cases[k], stiffness);
    ASSERT_EQ(handed.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i)
      EXPECT_NEAR(handed[i], own[i], 1e-7 * (1.0 + std::abs(own[i]))) << i;
    other_path += handed != own;
  }
  EXPECT_EQ(other_path, std::size(cases));
  // The hanging body's stiffness has one unknown of its own: not this rig's first.
  const auto other = solver::stiffness_of_scene(*scene(kHangingBody));
  EXPECT_EQ(solved(cases[0], other), solved(cases[0], nullptr));
}

// The solver keeps what compiling a scene takes of its nodes between solves: a node that enters
// or leaves is in the next solve.
TEST_F(SceneStatics, ANodeThatEntersOrLeavesTakesPartInTheNextSolve) {
  auto s = scene(kHangingBody);
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  auto wire = node<Cable>(*s, "Wire");
  EXPECT_NEAR(wire->tension(), 98.1, 1e-6);
  s->new_force("Push", {.parent = "Hook", .force = {0, 0, -10}});
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  EXPECT_NEAR(wire->tension(), 108.1, 1e-6);
  s->new_rigidbody("Extra", {.mass = 2, .parent = "Body"});
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  EXPECT_NEAR(wire->tension(), 108.1 + 2 * kG, 1e-6);
  s->delete_node("Push");
  s->delete_node("Extra");
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  EXPECT_NEAR(wire->tension(), 98.1, 1e-6);
}

// A body on one or two slings from one hook swings far (the one-leg lift 67 degrees, dropping 5 m)
// and settles within ten iterations: its swing steps do not leave the stiff slings overstretched
// for the next iteration to pull back.
TEST_F(SceneStatics, ABodyOnOneOrTwoSlingsSettlesWithinTenIterations) {
  for (int legs : {1, 2}) {
    SCOPED_TRACE(std::to_string(legs) + " legs");
    auto s = scene(testing::solver_families::legs(legs));
    int iterations = -1;  // the first progress text comes before the first iteration
    ASSERT_TRUE(s->_solve_statics_with_optional_control({}, [&](const std::string&) {
      ++iterations;
    })) << s->solve_activity_desc;
    EXPECT_LE(iterations, 10);
    EXPECT_TRUE(s->verify_equilibrium());
  }
}

}  // namespace
}  // namespace velm
