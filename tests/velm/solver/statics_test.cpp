// Tests for velm/solver/statics.cpp on the flat solve model.
#include "velm/solver/statics.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tests/support/test_support.h"
#include "velm/solver/internal/statics_system.h"

namespace velm::solver {
namespace {

using Eigen::Vector3d;

constexpr double kG = 9.81;

SolveFrame frame(std::string name, Vector3d position = Vector3d::Zero(), Fixity fixed = all_fixed(),
                 double mass = 0.0, Vector3d cog = Vector3d::Zero()) {
  SolveFrame f;
  f.name = std::move(name);
  f.position = position;
  f.fixed = fixed;
  f.mass = mass;
  f.cog = cog;
  return f;
}
SolvePoint point(int frame, Vector3d position = Vector3d::Zero()) {
  SolvePoint p;
  p.frame = frame;
  p.position = position;
  return p;
}
SolveCable cable(std::vector<SolvePass> passes, double length, double EA,
                 double mass_per_length = 0.0, std::string name = "") {
  SolveCable c;
  c.name = std::move(name);
  c.passes = std::move(passes);
  c.length = length;
  c.EA = EA;
  c.mass_per_length = mass_per_length;
  return c;
}
SolveControl stop_when(std::function<bool()> f) {
  SolveControl c;
  c.do_terminate = std::move(f);
  return c;
}

// A body of `mass` t hanging from a fixed point at the origin on one cable of length L and EA.
struct HangingBody {
  SolveModel m;
  int body = 0, top = 0, hook = 0;
  HangingBody(double mass, double L, double EA, double start_z) {
    body = add_frame(m, frame("Body", {0, 0, start_z}, all_free(), mass));
    top = add_point(m, point(kWorld));
    hook = add_point(m, point(body));
    m.cables.push_back(
        cable({SolvePass::over_point(top), SolvePass::over_point(hook)}, L, EA, 0.0, "Wire"));
  }
};

SolveOutcome solve_ok(const SolveModel& m, SolveState& s) {
  const SolveOutcome out = solve(m, s);
  EXPECT_EQ(out.status, SolveStatus::Converged) << out.message;
  return out;
}

TEST(Statics, BodyHangingFromOneCable) {
  HangingBody h(10.0, 10.0, 1e5, -10.0);
  SolveState s = initial_state(h.m);
  solve_ok(h.m, s);
  const SolveResults r = evaluate_results(h.m, s);
  EXPECT_NEAR(r.cables[0].tension, 98.1, 98.1e-6);
  EXPECT_NEAR(r.cables[0].stretch, 0.00981, 0.00981e-6);
  EXPECT_NEAR(s.position[h.body].z(), -10.00981, 1e-9);
  EXPECT_TRUE(in_equilibrium(h.m, s));
}

TEST(Statics, SlackCableLetsTheBodyFallUntilItCarries) {
  HangingBody h(10.0, 10.0, 1e5, -3.0);  // starts 7 m above where the cable becomes taut
  SolveState s = initial_state(h.m);
  solve_ok(h.m, s);
  EXPECT_NEAR(s.position[h.body].z(), -10.00981, 1e-9);
}

// A balance counts within the asked tolerance on a rig of loads up to 40 kN, and within that times
// its loads / 40 kN on a heavier one: a body hung on a wire of 1e4 kN/m, moved down from its
// balance by dz, is out of balance by 1e4 dz kN.
TEST(Statics, ABalanceIsJudgedByAToleranceThatGrowsWithTheLoads) {
  const struct {
    double mass;  // [t]
    double dz;    // [m]
    bool balanced;
  } cases[] = {
      {1.0, 0.0, true},       // 9.81 kN: 1e-6 kN
      {1.0, 1e-8, false},     // 1e-4 kN out
      {1000.0, 0.0, true},    // 9,810 kN: 2.45e-4 kN
      {1000.0, 1e-8, true},   // 1e-4 kN out
      {1000.0, 1e-7, false},  // 1e-3 kN out
  };
  for (const auto& c : cases) {
    HangingBody h(c.mass, 10.0, 1e5, -10.0);
    SolveState s = initial_state(h.m);
    solve_ok(h.m, s);
    s.position[h.body].z() -= c.dz;
    EXPECT_EQ(in_equilibrium(h.m, s), c.balanced) << c.mass << " t, " << c.dz << " m";
  }
}

// A chain of 24 bodies of 10 t (144 unknowns, enough for the sparse factorisation), each hanging
// on four vertical slings from the one above and starting a little turned and too low: each sling
// ends up carrying a quarter of the weight below it, and every body level.
TEST(Statics, ALongChainCarriesOnEachSlingAQuarterOfTheWeightBelowIt) {
  constexpr int kBodies = 24;
  SolveModel m;
  const double xs[] = {2, 2, -2, -2}, ys[] = {1.5, -1.5, -1.5, 1.5};
  std::vector<int> above, bodies;
  for (int i = 0; i < 4; ++i) above.push_back(add_point(m, point(kWorld, {xs[i], ys[i], -0.5})));
  for (int k = 1; k <= kBodies; ++k) {
    SolveFrame f = frame("Body" + std::to_string(k), {0.0, 0.0, -6.0 * k}, all_free(), 10.0);
    f.rotation = Vector3d(1.0, -0.5, 0.0);
    bodies.push_back(add_frame(m, f));
    for (int i = 0; i < 4; ++i) {
      const int top = add_point(m, point(bodies.back(), {xs[i], ys[i], 0.5}));
      m.cables.push_back(
          cable({SolvePass::over_point(above[i]), SolvePass::over_point(top)}, 4.99, 1e5));
      above[i] = add_point(m, point(bodies.back(), {xs[i], ys[i], -0.5}));
    }
  }
  SolveState s = initial_state(m);
  // Newton's few iterations: a factorisation that lost part of the stiffness would take many.
  EXPECT_LE(solve_ok(m, s).iterations, 6);
  EXPECT_TRUE(in_equilibrium(m, s));
  const SolveResults r = evaluate_results(m, s);
  for (int k = 0; k < kBodies; ++k) {
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(r.cables[4 * k + i].tension, (kBodies - k) * 10.0 * kG / 4.0, 1e-5)
          << "body " << k + 1 << ", sling " << i;
    EXPECT_NEAR(s.rotation[bodies[k]].norm(), 0.0, 1e-6) << "body " << k + 1;
  }
}

// Sixteen bodies of 10 t in a chain on soft slings: the bottom one sinks by 16 m, the stretch of
// every sling above it. A shift may travel the translation step once per cable between it and what
// holds it (each body's unknowns count the slings above it), so that Newton's method goes there in
// one or two iterations (with 2 m an iteration it took six).
TEST(Statics, AChainOnSoftSlingsStretchesInAFewIterations) {
  constexpr int kBodies = 16;
  constexpr double kEA = 1000.0, kLength = 4.99;
  SolveModel m;
  const double xs[] = {2, 2, -2, -2}, ys[] = {1.5, -1.5, -1.5, 1.5};
  std::vector<int> above;
  for (int i = 0; i < 4; ++i) above.push_back(add_point(m, point(kWorld, {xs[i], ys[i], -0.5})));
  for (int k = 1; k <= kBodies; ++k) {
    const int body =
        add_frame(m, frame("Body" + std::to_string(k), {0.0, 0.0, -6.0 * k}, all_free(), 10.0));
    for (int i = 0; i < 4; ++i) {
      const int top = add_point(m, point(body, {xs[i], ys[i], 0.5}));
      m.cables.push_back(
          cable({SolvePass::over_point(above[i]), SolvePass::over_point(top)}, kLength, kEA));
      above[i] = add_point(m, point(body, {xs[i], ys[i], -0.5}));
    }
  }
  SolveState s = initial_state(m);
  const internal::System sys(m, s);
  for (const internal::Dof& dof : sys.dofs) EXPECT_EQ(dof.links, dof.frame + 1) << dof.name;

  EXPECT_LE(solve_ok(m, s).iterations, 2);
  const SolveResults r = evaluate_results(m, s);
  double depth = kBodies;  // below the fixed points: the bodies' heights and the slings' lengths
  for (int k = 0; k < kBodies; ++k) {
    EXPECT_NEAR(r.cables[4 * k].tension, (kBodies - k) * 10.0 * kG / 4.0, 1e-6);
    depth += kLength * (1.0 + r.cables[4 * k].tension / kEA);
  }
  EXPECT_GT(depth - 6.0 * kBodies, 16.0);
  EXPECT_NEAR(r.frames[kBodies - 1].global_position.z(), -depth, 1e-6);
}

// Four cables of 10 m and EA 1e8 from one hook to the corners of a 10 t body, 45° from vertical.
struct FourLegs {
  SolveModel m;
  int body = 0;
  explicit FourLegs(const Vector3d& cog) {
    const double a = 5.0;
    body = add_frame(m, frame("Body", {0, 0, -std::sqrt(50.0)}, all_free(), 10.0, cog));
    const int hook = add_point(m, point(kWorld));
    for (auto [sx, sy] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}) {
      const int corner = add_point(m, point(body, {sx * a, sy * a, 0.0}));
      m.cables.push_back(
          cable({SolvePass::over_point(hook), SolvePass::over_point(corner)}, 10.0, 1e8));
    }
  }
};

TEST(Statics, FourLegsShareTheLoadEqually) {
  FourLegs f(Vector3d::Zero());
  SolveState s = initial_state(f.m);
  solve_ok(f.m, s);
  const SolveResults r = evaluate_results(f.m, s);
  const double T = 98.1 / (4.0 * std::cos(std::numbers::pi / 4.0));
  for (const CableResult& c : r.cables) EXPECT_NEAR(c.tension, T, 1e-4 * T);
}

TEST(Statics, FourLegsWithTheCogAsideTiltAndShareAsTheElasticSolutionSays) {
  // Hand solution (rigid body on four elastic cables, solved independently): the body swings about
  // the hook until its centre of gravity is under it; the near legs carry more.
  FourLegs f(Vector3d(1.0, 0.0, 0.0));
  SolveState s = initial_state(f.m);
  solve_ok(f.m, s);
  const SolveResults r = evaluate_results(f.m, s);
  const double near = 41.210230996569, far = 27.473483559248;
  EXPECT_NEAR(r.cables[0].tension, near, 1e-6 * near);
  EXPECT_NEAR(r.cables[1].tension, near, 1e-6 * near);
  EXPECT_NEAR(r.cables[2].tension, far, 1e-6 * far);
  EXPECT_NEAR(r.cables[3].tension, far, 1e-6 * far);
  // tilt_x: asin of the body's x axis on global z
  const double tilt_x =
      std::asin(r.frames[f.body].global_rotation(2, 0)) * 180.0 / std::numbers::pi;
  EXPECT_NEAR(tilt_x, -8.049472431745, 1e-6 * 8.05);
  const Vector3d cog =
      r.frames[f.body].global_position + r.frames[f.body].global_rotation * Vector3d(1, 0, 0);
  // under the hook, within what the residual tolerance (1e-6 kN·m on 98.1 kN) leaves open
  EXPECT_NEAR(cog.x(), 0.0, 1e-7);
  EXPECT_NEAR(cog.y(), 0.0, 1e-7);
}

// A 40 t body on four slings from one hook, its centre of gravity aside, with the hook at `at`.
SolveModel four_leg_lift(const Vector3d& at) {
  SolveModel m;
  const int body =
      add_frame(m, frame("Body", at + Vector3d(0, 0, -8), all_free(), 40.0, {0.6, 0.3, 1.2}));
  const int hook = add_point(m, point(kWorld, at));
  for (const Vector3d& corner : {Vector3d(4, 3, 3), {4, -3, 3}, {-4, -3, 3}, {-4, 3, 3}})
    m.cables.push_back(cable(
        {SolvePass::over_point(hook), SolvePass::over_point(add_point(m, point(body, corner)))},
        7.0, 1.5e5));
  return m;
}

// Site coordinates are often hundreds of kilometres: the same lift far from the origin balances as
// at the origin, with the same tensions, the body as high under its hook and its centre of gravity
// under it, in as many iterations. (At 178 km it ended "Statics did not converge in 200
// iterations: largest unbalance 1.29e-06 kN·m": its slings' lengths, from the coordinates of their
// ends, were known only to 3e-11 m.) Nothing holds its heading about the hook's vertical.
TEST(Statics, ALiftBalancesAlikeFarFromTheOrigin) {
  const SolveModel home = four_leg_lift(Vector3d::Zero());
  SolveState at_home = initial_state(home);
  const SolveOutcome there = solve_ok(home, at_home);
  const SolveResults expected = evaluate_results(home, at_home);
  auto cog = [](const SolveResults& r) {
    return Vector3d(r.frames[0].global_position +
                    r.frames[0].global_rotation * Vector3d(0.6, 0.3, 1.2));
  };
  for (const Vector3d& at : {Vector3d(1e3, 0, 0), Vector3d(1e5, 0, 0), Vector3d(1.78e5, 0, 0),
                             Vector3d(1e6, 0, 0), Vector3d(-7.3e5, 4.1e5, 0.0)}) {
    SCOPED_TRACE("hook at " + std::to_string(at.x()) + ", " + std::to_string(at.y()));
    const SolveModel m = four_leg_lift(at);
    SolveState s = initial_state(m);
    const SolveOutcome out = solve_ok(m, s);
    EXPECT_EQ(out.iterations, there.iterations);
    EXPECT_TRUE(in_equilibrium(m, s));
    const SolveResults r = evaluate_results(m, s);
    for (size_t i = 0; i < r.cables.size(); ++i)
      EXPECT_NEAR(r.cables[i].tension, expected.cables[i].tension,
                  1e-6 * expected.cables[i].tension);
    EXPECT_NEAR(s.position[0].z(), at_home.position[0].z(), 1e-9);
    EXPECT_LT((cog(r) - at - cog(expected)).norm(), 1e-6);
  }
}

TEST(Statics, BodiesInSeriesOnStiffCables) {
  // Two bodies hung in series, each on two stiff cables (EA 1e8) of unequal lengths from the one
  // above, started twisted and out of place: cables go slack and taut on the way. The two points in
  // the world carry the weight of both (4 t).
  SolveModel m;
  int left = add_point(m, point(kWorld)), right = add_point(m, point(kWorld, {1, 0, 0}));
  const double mass[] = {3, 1}, L1[] = {2.1, 2.4}, L2[] = {2.4, 2.1};
  for (int b = 0; b < 2; ++b) {
    SolveFrame f =
        frame("B" + std::to_string(b), {-0.2 + 0.2 * b, 0.15 * (2 * b - 1), -3.0 * (b + 1)},
              all_free(), mass[b], {0.1, -0.1, -0.3});
    f.rotation = {10.0 * (2 * b - 1), -15.0, 5.0 * b};
    const int body = add_frame(m, f);
    const int a1 = add_point(m, point(body, {-0.5, 0, 0.5})),
              a2 = add_point(m, point(body, {0.5, 0, 0.5}));
    m.cables.push_back(cable({SolvePass::over_point(left), SolvePass::over_point(a1)}, L1[b], 1e8));
    m.cables.push_back(
        cable({SolvePass::over_point(right), SolvePass::over_point(a2)}, L2[b], 1e8));
    left = add_point(m, point(body, {0, -0.5, -0.5}));
    right = add_point(m, point(body, {0, 0.5, -0.5}));
  }
  SolveState s = initial_state(m);
  solve_ok(m, s);
  const SolveResults r = evaluate_results(m, s);
  EXPECT_NEAR(r.points[0].applied_force[2] + r.points[1].applied_force[2], -4.0 * kG, 1e-5);
  EXPECT_TRUE(in_equilibrium(m, s));
}

TEST(Statics, ConnectionAndAppliedForces) {
  // A fixed frame carries a 2 t body of its own and a 10 t load on a cable below it.
  SolveModel m;
  const int top = add_frame(m, frame("Frame", Vector3d::Zero(), all_fixed(), 2.0, {1.0, 0.0, 0.0}));
  const int load = add_frame(m, frame("Load", {0, 0, -5}, all_free(), 10.0));
  const int a = add_point(m, point(top));
  const int b = add_point(m, point(load));
  m.cables.push_back(cable({SolvePass::over_point(a), SolvePass::over_point(b)}, 5.0, 1e6));
  SolveState s = initial_state(m);
  solve_ok(m, s);
  const SolveResults r = evaluate_results(m, s);
  // The frame passes both weights to the world; the free load passes nothing.
  EXPECT_NEAR(r.frames[top].connection_force[2], -12.0 * kG, 1e-6);  // within the solver tolerance
  EXPECT_NEAR(r.frames[top].connection_force[4], 2.0 * kG, 1e-6);    // its own cog 1 m along x
  EXPECT_NEAR(r.frames[top].applied_force[2], -12.0 * kG, 1e-6);
  EXPECT_NEAR(r.frames[load].connection_force.norm(), 0.0, 1e-6);
  // The point on the frame feels the pull of the cable.
  EXPECT_NEAR(r.points[a].applied_force[2], -10.0 * kG, 1e-6);
  EXPECT_NEAR(r.points[a].force, 10.0 * kG, 1e-6);
  EXPECT_NEAR(r.points[b].applied_force[2], 10.0 * kG, 1e-6);
}

TEST(Statics, CableWeightGoesHalfToEachEnd) {
  // A cable of 2 t over 10 m between a fixed point and a fixed frame: 1 t reaches the frame.
  SolveModel m;
  const int end = add_frame(m, frame("Frame", {10, 0, 0}));
  const int a = add_point(m, point(kWorld));
  const int b = add_point(m, point(end));
  m.cables.push_back(
      cable({SolvePass::over_point(a), SolvePass::over_point(b)}, 9.0, 1e4, 2.0 / 9.0));
  SolveState s = initial_state(m);
  const SolveResults r = evaluate_results(m, s);
  const double T = 1e4 * (10.0 - 9.0) / 9.0;
  EXPECT_NEAR(r.frames[end].connection_force[0], -T, 1e-9);
  EXPECT_NEAR(r.frames[end].connection_force[2], -1.0 * kG, 1e-9);
}

TEST(Statics, FrameFreeOnlyVerticallyUnderAForce) {
  // A frame that may only move up and down, hung on a cable and pulled down by a force node.
  SolveModel m;
  const int lower =
      add_frame(m, frame("lower_frame", {0, 0, -15}, {true, true, false, true, true, true}));
  const int top = add_point(m, point(kWorld, {0.3, 0, 0}));
  const int p = add_point(m, point(lower));
  m.forces.push_back({p, {0, 0, -327.0}, Vector3d::Zero()});
  m.cables.push_back(cable({SolvePass::over_point(top), SolvePass::over_point(p)}, 15.0, 2e5));
  SolveState s = initial_state(m);
  solve_ok(m, s);
  const SolveResults r = evaluate_results(m, s);
  // Only the vertical part of the tension balances the force.
  const Vector3d d = Vector3d(0.3, 0, 0) - r.frames[lower].global_position;
  EXPECT_NEAR(r.cables[0].tension * d.z() / d.norm(), 327.0, 1e-6);
  EXPECT_NEAR(r.frames[lower].connection_force[2], 0.0, 1e-6);
  EXPECT_NEAR(r.frames[lower].connection_force[0], r.cables[0].tension * 0.3 / d.norm(), 1e-6);
}

TEST(Statics, StopAtOnceLeavesTheStateAsItWas) {
  HangingBody h(10.0, 10.0, 1e5, -10.0);
  SolveState s = initial_state(h.m);
  int polls = 0;
  const SolveOutcome out = solve(h.m, s, {}, stop_when([&] { return ++polls > 0; }));
  EXPECT_EQ(out.status, SolveStatus::Stopped);
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(s.position[h.body], Vector3d(0, 0, -10));
}

TEST(Statics, ABalanceReachedWithTheLastIterationCounts) {
  // The iteration limit ends an attempt that is out of balance, never one that is balanced: with a
  // budget of exactly the iterations a solve takes, it converges where it does without a limit.
  // The body starts 10 m below where it hangs: the step limit of 2 m takes several iterations.
  HangingBody h(10.0, 10.0, 1e5, -20.0);
  SolveState unlimited = initial_state(h.m);
  const SolveOutcome free = solve_ok(h.m, unlimited);
  ASSERT_GE(free.iterations, 2);
  for (const int budget : {free.iterations, free.iterations - 1}) {
    SCOPED_TRACE(budget);
    SolveState s = initial_state(h.m);
    SolveOptions o;
    o.max_iterations = budget;
    const SolveOutcome out = solve(h.m, s, o);
    if (budget == free.iterations) {
      EXPECT_EQ(out.status, SolveStatus::Converged) << out.message;
      EXPECT_LE(out.max_unbalance, o.tolerance);
      EXPECT_EQ(s.position[h.body], unlimited.position[h.body]);
    } else {
      // out of balance at the limit: the globally convergent method goes on from there, with a
      // budget of its own, to the same balance
      EXPECT_EQ(out.status, SolveStatus::Converged) << out.message;
      EXPECT_GT(out.iterations, budget);
      EXPECT_LT((s.position[h.body] - unlimited.position[h.body]).norm(), 1e-9);
    }
  }
}

// A body on a cable turned by a moment about the vertical that nothing holds: no balance. The
// energy of the loads (the moment does no work it counts) is least where the body hangs; from there
// Powell's dogleg on the unbalance finds no step that lowers it, and the message says it stopped at
// a least unbalance that is no balance, then what was tried.
TEST(Statics, AMomentThatNothingHoldsStopsAtALeastUnbalance) {
  HangingBody h(1.0, 10.0, 1e5, -9.0);
  h.m.frames[h.body].fixed = {true, true, false, true, true, false};
  SolveForce twist;
  twist.point = h.hook;
  twist.moment = {0, 0, 1};
  h.m.forces.push_back(twist);
  SolveState s = initial_state(h.m);
  const SolveOutcome out = solve(h.m, s);
  EXPECT_EQ(out.status, SolveStatus::NotConverged);
  EXPECT_EQ(out.worst_dof, "Body rz");
  EXPECT_TRUE(
      out.message.starts_with("Statics stopped at a least unbalance, which is no balance: "
                              "largest unbalance 1 kN·m at Body rz. Tried: Newton's method "
                              "from the start"))
      << out.message;
  EXPECT_EQ(s.position[h.body], Vector3d(0, 0, -9));  // nothing written back
}

// What the solver works out at a state, for checks by other means: at its balance the generalized
// forces vanish and the energy is least along each unknown (a hanging body, its weight's height and
// its cable's strain energy).
TEST(Statics, TheEvaluationOfAStateIsTheEnergyAndTheForcesOfItsUnknowns) {
  HangingBody h(10.0, 10.0, 1e5, -10.0);
  SolveState s = initial_state(h.m);
  solve_ok(h.m, s);
  const StateEvaluation at = evaluate_state(h.m, s);
  ASSERT_EQ(at.unknowns.size(), 6u);
  EXPECT_EQ(at.unknowns[2], "Body z");
  EXPECT_NEAR(at.values[2], -10.00981, 1e-9);
  EXPECT_LT(at.forces.lpNorm<Eigen::Infinity>(), 1e-6);
  // E = m g z + EA/(2 L0) (L - L0)^2
  EXPECT_NEAR(at.energy, 98.1 * -10.00981 + 0.5 * 1e4 * 0.00981 * 0.00981, 1e-9);
  for (const double dz : {-1e-3, 1e-3}) {
    SolveState moved = s;
    Eigen::VectorXd values = at.values;
    values[2] += dz;
    set_unknowns(h.m, moved, values);
    EXPECT_EQ(moved.position[h.body].z(), values[2]);
    EXPECT_GT(evaluate_state(h.m, moved).energy, at.energy);
  }
}

TEST(Statics, UnsupportedBodyFailsClearly) {
  SolveModel m;
  add_frame(m, frame("Loose", Vector3d::Zero(), all_free(), 1.0));
  SolveState s = initial_state(m);
  SolveOptions o;
  o.max_iterations = 30;
  const SolveOutcome out = solve(m, s, o);
  EXPECT_EQ(out.status, SolveStatus::NotConverged);
  EXPECT_LE(out.iterations, 30);
  EXPECT_EQ(out.worst_dof, "Loose z");
  EXPECT_NEAR(out.max_unbalance, kG, 1e-12);
  EXPECT_EQ(
      out.message.rfind(
          "Statics did not converge in 30 iterations: largest unbalance 9.81 kN at Loose z", 0),
      0u)
      << out.message;
  EXPECT_EQ(s.position[0], Vector3d::Zero());  // nothing written back
}

TEST(Statics, ForcesBeyondTheComputableRangeNeverPassAsABalance) {
  // Loads whose size overflows (or that overflow themselves) would scale the tolerance to infinity
  // and pass any unbalance; they fail instead, and nothing is written back.
  struct Case {
    const char* name;
    double mass;  // [t]
  };
  for (const Case& c : {Case{"weight's terms overflow", 1e200}, Case{"weight overflows", 1e308}}) {
    SCOPED_TRACE(c.name);
    SolveModel m;
    add_frame(m, frame("Loose", Vector3d::Zero(), all_free(), c.mass));
    SolveState s = initial_state(m);
    EXPECT_FALSE(in_equilibrium(m, s));
    const SolveOutcome out = solve(m, s);
    EXPECT_EQ(out.status, SolveStatus::NotConverged);
    EXPECT_EQ(out.message,
              "Statics did not converge: forces beyond the range that can be computed");
    EXPECT_EQ(s.position[0], Vector3d::Zero());
  }
}

TEST(Statics, InvertedPendulumFallsToTheStableBalance) {
  // A body on a hinge (free only about y) with its cog straight above the hinge: balanced, but only
  // the hanging balance is an answer.
  SolveModel m;
  const int body = add_frame(
      m, frame("Arm", Vector3d::Zero(), {true, true, true, true, false, true}, 1.0, {0, 0, 2}));
  SolveState s = initial_state(m);
  solve_ok(m, s);
  const SolveResults r = evaluate_results(m, s);
  const Vector3d cog = r.frames[body].global_rotation * Vector3d(0, 0, 2);
  EXPECT_NEAR(cog.z(), -2.0, 1e-9);
}

TEST(Statics, FeedbackReportsEachIteration) {
  HangingBody h(10.0, 10.0, 1e5, -10.0);
  SolveState s = initial_state(h.m);
  std::vector<std::string> lines;
  SolveControl control;
  control.feedback = [&](const std::string& t) { lines.push_back(t); };
  const SolveOutcome out = solve(h.m, s, {}, control);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.size(), static_cast<size_t>(out.iterations + 1));
  EXPECT_EQ(lines[0], "Solving statics: iteration 0, largest unbalance 98.1 kN at Body z");
}

// A body of `mass` t on rotations fixed, free to move, hanging from a point at its origin.
int hanging_body(SolveModel& m, const std::string& name, const Vector3d& at, double mass,
                 int& hook) {
  const int body = add_frame(m, frame(name, at, {false, false, false, true, true, true}, mass));
  hook = add_point(m, point(body));
  return body;
}

TEST(Statics, CableOverASheave) {
  // A fixed sheave of radius 0.5 at the origin (axis y). Without friction: from a fixed point level
  // with its top, over it (a quarter turn) and down to a 10 t body; both sides carry the weight and
  // the sheave takes their vector sum. With Force friction 0.1 over a half turn (from a fixed point
  // straight below its left side, over it, down to the body), the tension after the sheave in route
  // order is 1.1/0.9 times the tension before it.
  for (bool friction : {false, true}) {
    SCOPED_TRACE(friction ? "friction" : "frictionless");
    SolveModel m;
    const int axle = add_point(m, point(kWorld));
    const int sheave = add_circle(m, {axle, Vector3d::UnitY(), 0.5});
    const int start =
        add_point(m, point(kWorld, friction ? Vector3d(-0.5, 0, -10) : Vector3d(-5, 0, 0.5)));
    int hook = 0;
    hanging_body(m, "Body", {0.5, 0, -10}, 10.0, hook);
    SolveCable c = cable(
        {SolvePass::over_point(start), SolvePass::over_circle(sheave), SolvePass::over_point(hook)},
        friction ? 20.5 : 15.5, 1e6);
    if (friction)
      c.friction = {SolveFriction{FrictionType::Force, 0.1, std::nullopt, std::nullopt}};
    m.cables.push_back(c);
    SolveState s = initial_state(m);
    solve_ok(m, s);
    const SolveResults r = evaluate_results(m, s);
    const CableResult& cr = r.cables[0];
    ASSERT_EQ(cr.span_tensions.size(), 2u);
    EXPECT_NEAR(cr.geometry.angles_at_connections[1], friction ? 180.0 : 90.0, 1e-6);
    EXPECT_NEAR(cr.span_tensions[1], 10.0 * kG, 1e-6);
    if (friction) {
      EXPECT_NEAR(cr.span_tensions[1] / cr.span_tensions[0], 1.1 / 0.9, 1e-9);
      EXPECT_NEAR(cr.friction_forces[0], cr.span_tensions[1] - cr.span_tensions[0], 1e-9);
      // the difference shows as a moment about the sheave's axle
      EXPECT_NEAR(r.points[axle].applied_force[4], 0.5 * cr.friction_forces[0], 1e-6);
    } else {
      EXPECT_NEAR(cr.span_tensions[0], cr.span_tensions[1], 1e-9);
      const Vector3d reaction = 10.0 * kG * Vector3d(-1, 0, -1);
      EXPECT_LT((r.points[axle].applied_force.head<3>() - reaction).norm(), 1e-6);
      EXPECT_NEAR(r.points[axle].force, 10.0 * kG * std::sqrt(2.0), 1e-6);
    }
  }
}

TEST(Statics, GrommetHeldAtOnePinWithFrictionElsewhere) {
  // A loop over two fixed pins A, B (radius 0.3, 4 m apart) and a pin C on a hanging 20 t body:
  // held (Pinned) at A, Force friction 0.1 at B and -0.05 at C. Hand rules: the ratios over B and
  // C, the factor found at A reproduces the ratio across A, and the unstretched pieces (span
  // lengths L/(1 + T/EA); on a wrap with growing tension from T to r·T the mean of 1/(1 + T(s)/EA),
  // which is 1 − ln((1 + a·r)/(1 + a))/ln r with a = T/EA) add up to the loop's length.
  SolveModel m;
  const int a = add_circle(m, {add_point(m, point(kWorld, {-2, 0, 0})), Vector3d::UnitY(), 0.3});
  const int b = add_circle(m, {add_point(m, point(kWorld, {2, 0, 0})), Vector3d::UnitY(), 0.3});
  int hook = 0;
  const int body = hanging_body(m, "Body", {0, 0, -5}, 20.0, hook);
  const int c = add_circle(m, {hook, Vector3d::UnitY(), 0.3});
  const double EA = 5e4, L0 = 4.0 + 2.0 * std::sqrt(29.0) + 0.3 * 2.0 * std::numbers::pi;
  SolveCable loop = cable({SolvePass::over_circle(a), SolvePass::over_circle(b),
                           SolvePass::over_circle(c), SolvePass::over_circle(a)},
                          L0, EA);
  loop.is_loop = true;
  loop.friction = {SolveFriction{FrictionType::Pinned, 0.0, std::nullopt, std::nullopt},
                   SolveFriction{FrictionType::Force, 0.1, std::nullopt, std::nullopt},
                   SolveFriction{FrictionType::Force, -0.05, std::nullopt, std::nullopt}};
  m.cables.push_back(loop);
  SolveState s = initial_state(m);
  solve_ok(m, s);
  const SolveResults r = evaluate_results(m, s);
  const CableResult& cr = r.cables[0];
  const std::vector<double>& T = cr.span_tensions;
  const std::vector<double>& wrap = cr.geometry.angles_at_connections;
  ASSERT_EQ(T.size(), 3u);
  EXPECT_NEAR(wrap[0] + wrap[1] + wrap[2], 360.0, 1e-9);  // round the outside
  auto ratio = [](double F, double deg) { return std::pow((1 + F) / (1 - F), deg / 180.0); };
  EXPECT_NEAR(T[1] / T[0], ratio(0.1, wrap[1]), 1e-12);
  EXPECT_NEAR(T[2] / T[1], ratio(-0.05, wrap[2]), 1e-12);
  ASSERT_TRUE(cr.calculated_friction_factor);
  EXPECT_NEAR(ratio(*cr.calculated_friction_factor, wrap[0]), T[0] / T[2], 1e-12);
  // the length of the loop
  const std::vector<double>& seg = cr.geometry.segment_lengths;
  ASSERT_EQ(seg.size(), 6u);
  auto mean_compliance = [&](double t, double r) {
    const double x = t / EA;
    return r == 1.0 ? 1.0 / (1.0 + x) : 1.0 - std::log((1.0 + x * r) / (1.0 + x)) / std::log(r);
  };
  const double unstretched =
      seg[0] * (0.5 / (1 + T[2] / EA) + 0.5 / (1 + T[0] / EA)) +                          // at A
      seg[1] / (1 + T[0] / EA) + seg[2] * mean_compliance(T[0], ratio(0.1, wrap[1])) +    // at B
      seg[3] / (1 + T[1] / EA) + seg[4] * mean_compliance(T[1], ratio(-0.05, wrap[2])) +  // at C
      seg[5] / (1 + T[2] / EA);
  EXPECT_NEAR(unstretched, L0, 1e-12 * L0);
  // and the body hangs on it
  EXPECT_NEAR(r.frames[body].connection_force.head<3>().norm(), 0.0, 1e-6);
}
// A shackle: a body with its pin circle at the origin and its bow circle above it (axes along y), a
// third of the inside length up for its cog.
struct Shackle {
  int body = 0, pin_point = 0, bow_point = 0, pin = 0, bow = 0;
  static constexpr double r_pin = 0.05, r_bow = 0.06, inside = 0.5, mass = 0.5;
  static constexpr double z_bow = r_pin + inside + r_bow;
  Shackle(SolveModel& m, const std::string& name) {
    body =
        add_frame(m, frame(name, Vector3d::Zero(), all_free(), mass, {0, 0, r_pin + inside / 3}));
    pin_point = add_point(m, point(body));
    bow_point = add_point(m, point(body, {0, 0, z_bow}));
    pin = add_circle(m, {pin_point, Vector3d::UnitY(), r_pin});
    bow = add_circle(m, {bow_point, Vector3d::UnitY(), r_bow});
  }
};

ContactSettings contact(bool inside, double rotation_on_parent, double child_rotation,
                        bool fixed_to_parent, bool child_fixed, bool swivel_fixed = true) {
  ContactSettings s;
  s.swivel_fixed = swivel_fixed;
  s.inside = inside;
  s.rotation_on_parent = rotation_on_parent;
  s.child_rotation = child_rotation;
  s.fixed_to_parent = fixed_to_parent;
  s.child_fixed = child_fixed;
  return s;
}

TEST(Statics, ShackleOnAContactHangsInLineWithItsLoads) {
  // Hung by its bow from a fixed circle of radius 0.3 (bow inside it, 0.24 between the centres),
  // swung out to start with, a load of (30, 0, -100) kN on its pin. With its own rotation fixed the
  // shackle stays radial and swings until its loads pass through the circle's centre: along
  // d_cog·W + d_pin·F, each load weighted by its distance from that centre. With it free, the bow
  // centre lies on the resultant W + F through the circle's centre, and the shackle turns until its
  // loads pass through the bow centre (hand solution).
  struct Row {
    const char* name;
    bool child_fixed;
    Vector3d bow, pin;
  };
  const Row rows[] = {
      {"child fixed",
       true,
       {0.06672304224654463, 0, -0.2305385773213798},
       {0.2363107746231789, 0, -0.8164907946798868}},
      {"child free",
       false,
       {0.06598826654162451, 0, -0.2307499700516373},
       {0.23632174212356144, 0, -0.8164858380810571}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SolveModel m;
    const int top = add_circle(m, {add_point(m, point(kWorld)), Vector3d::UnitY(), 0.3});
    Shackle sh(m, "Shackle");
    add_geometric_contact(m, top, sh.bow, contact(true, 60.0, 270.0, false, row.child_fixed));
    m.forces.push_back({sh.pin_point, {30.0, 0.0, -100.0}, Vector3d::Zero()});
    SolveState s = initial_state(m);
    solve_ok(m, s);
    const SolveResults r = evaluate_results(m, s);
    EXPECT_LT((r.points[sh.bow_point].global_position - row.bow).norm(), 1e-7);
    EXPECT_LT((r.points[sh.pin_point].global_position - row.pin).norm(), 1e-7);
  }
}

TEST(Statics, ChainOfShacklesHangsStraight) {
  // Shackle A hangs by its bow from a fixed circle of radius 0.3; shackle B's bow is linked through
  // A's pin (axes crossed). Started swung and twisted, the chain hangs straight below the circle's
  // centre: A's bow 0.24 down, A's pin 0.61 below that, B's bow r_pin + r_bow below A's pin. A free
  // swivel that nothing turns (B hanging straight from the start) stays where it was.
  struct Row {
    const char* name;
    double rotation_on_parent, child_rotation;  // of the contact between the shackles
    bool fixed, swivel_fixed;
  };
  const Row rows[] = {{"free, started twisted", -75.0, 110.0, false, false},
                      {"free, started straight", -90.0, 90.0, false, false},
                      {"fixed", -90.0, 90.0, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SolveModel m;
    const int top = add_circle(m, {add_point(m, point(kWorld)), Vector3d::UnitY(), 0.3});
    Shackle a(m, "A"), b(m, "B");
    add_geometric_contact(m, top, a.bow, contact(true, 70.0, 270.0, false, true));
    const ContactFrames ab =
        add_geometric_contact(m, a.pin, b.bow,
                              contact(false, row.rotation_on_parent, row.child_rotation, row.fixed,
                                      row.fixed, row.swivel_fixed));
    SolveState s = initial_state(m);
    solve_ok(m, s);
    const SolveResults r = evaluate_results(m, s);
    const double z_a_bow = -0.24, z_a_pin = z_a_bow - Shackle::z_bow;
    const double z_b_bow = z_a_pin - Shackle::r_pin - Shackle::r_bow,
                 z_b_pin = z_b_bow - Shackle::z_bow;
    // within what the moment tolerance (1e-6 kN·m on a 0.5 t shackle) leaves open
    EXPECT_LT((r.points[a.bow_point].global_position - Vector3d(0, 0, z_a_bow)).norm(), 1e-6);
    EXPECT_LT((r.points[a.pin_point].global_position - Vector3d(0, 0, z_a_pin)).norm(), 1e-6);
    EXPECT_LT((r.points[b.bow_point].global_position - Vector3d(0, 0, z_b_bow)).norm(), 1e-6);
    EXPECT_LT((r.points[b.pin_point].global_position - Vector3d(0, 0, z_b_pin)).norm(), 1e-6);
    if (row.rotation_on_parent == -90.0) {
      EXPECT_NEAR(s.steps[ab.axis_on_child][1], 0.0, 1e-6);  // the swivel
      // B's bow crosses A's pin
      EXPECT_NEAR(
          r.frames[a.body].global_rotation.col(1).dot(r.frames[b.body].global_rotation.col(1)), 0.0,
          1e-6);
    }
  }
}

// A sling's eye on a shackle's bow bears on the bow all round: its pull runs through the pass's
// centre (the bow's, moved along its axis by the pass's offset), and the far end of its span, a
// point, is pulled back along the same line. Evaluated where the sling stands, not solved: the two
// pulls are the span's tension, equal and opposite on one line, so the bow takes no moment about
// its axis and the sling's loads sum to nothing.
TEST(Statics, ASlingPullsItsEyeThroughTheBowsCentreAndItsFarEndOnTheSameLine) {
  struct Row {
    const char* name;
    bool eye_first;
    bool reversed;
    double offset, diameter;
  };
  const Row rows[] = {{"eye at the sling's end", false, false, 0.0, 0.0},
                      {"eye at the sling's start, rope diameter", true, false, 0.0, 0.04},
                      {"pass reversed and offset", false, true, 0.03, 0.04}};
  const Vector3d bow_at(0.2, 0.1, 0.0), axis = Vector3d(0.1, 1.0, 0.2).normalized();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SolveModel m;
    const int bow_point = add_point(m, point(kWorld, bow_at));
    const int bow = add_circle(m, {bow_point, axis, 0.06});
    const int hook = add_point(m, point(kWorld, {1.0, -0.5, 6.0}));
    const SolvePass eye = SolvePass::over_circle(bow, row.reversed, row.offset);
    const SolvePass far = SolvePass::over_point(hook);
    m.cables.push_back(cable(row.eye_first ? std::vector{eye, far} : std::vector{far, eye}, 5.9,
                             1e5, 0.0, "Sling"));
    m.cables.back().diameter = row.diameter;
    const SolveResults r = evaluate_results(m, initial_state(m));
    const double T = r.cables[0].span_tensions[0];
    ASSERT_GT(T, 100.0);
    const Vector3d on_bow = r.points[bow_point].applied_force.head<3>();
    const Vector3d on_hook = r.points[hook].applied_force.head<3>();
    const Vector3d centre = bow_at + (row.reversed ? 1.0 : -1.0) * row.offset * axis;
    const Vector3d hook_at = r.points[hook].global_position;
    EXPECT_NEAR(on_hook.norm(), T, 1e-9 * T);
    EXPECT_LT((on_bow + on_hook).norm(), 1e-9 * T);
    // along the line from the pass's centre to the hook, acting at that centre
    EXPECT_LT(on_hook.cross(hook_at - centre).norm(), 1e-9 * T);
    EXPECT_LT(
        (r.points[bow_point].applied_force.tail<3>() - (centre - bow_at).cross(on_bow)).norm(),
        1e-9 * T);
    EXPECT_NEAR(r.points[bow_point].applied_force.tail<3>().dot(axis), 0.0, 1e-9 * T);
  }
}

// A sling in a basket under a trunnion, its eyes on two shackles' bows: each span pulls from its
// bow's centre along the line that touches the trunnion, and the trunnion is pulled back where
// that line touches it, on the side the sling wraps it. So the frictionless trunnion takes the
// tension times its radius from each span, the two cancelling about its centre, the bows take no
// moment, and the sling's loads sum to nothing. Evaluated where the sling stands, with the bows at
// different heights and turned out of the trunnion's plane.
TEST(Statics, ABasketSlingLeavesAFrictionlessTrunnionWithoutMoment) {
  for (const double diameter : {0.0, 0.05}) {
    SCOPED_TRACE("rope diameter " + std::to_string(diameter));
    SolveModel m;
    const Vector3d y = Vector3d::UnitY();
    const int trunnion_point = add_point(m, point(kWorld));
    const int trunnion = add_circle(m, {trunnion_point, y, 0.4});
    const int bow_a_point = add_point(m, point(kWorld, {-1.0, 0.0, 3.0}));
    const int bow_c_point = add_point(m, point(kWorld, {1.4, 0.0, 2.6}));
    const int bow_a = add_circle(m, {bow_a_point, Vector3d(0.3, 1.0, 0.0).normalized(), 0.06});
    const int bow_c = add_circle(m, {bow_c_point, Vector3d(0.0, 1.0, 0.4).normalized(), 0.06});
    m.cables.push_back(cable({SolvePass::over_circle(bow_a), SolvePass::over_circle(trunnion, true),
                              SolvePass::over_circle(bow_c)},
                             6.8, 1e5, 0.0, "Basket"));
    m.cables.back().diameter = diameter;
    const SolveResults r = evaluate_results(m, initial_state(m));
    const CableResult& c = r.cables[0];
    ASSERT_GT(c.geometry.angles_at_connections[1], 120.0);  // under the trunnion
    const double T = c.span_tensions[0];
    ASSERT_GT(T, 100.0);
    Vector3d force = Vector3d::Zero(), moment = Vector3d::Zero();
    for (const int p : {trunnion_point, bow_a_point, bow_c_point}) {
      const PointResult& pr = r.points[p];
      force += pr.applied_force.head<3>();
      moment += pr.applied_force.tail<3>() + pr.global_position.cross(pr.applied_force.head<3>());
    }
    EXPECT_LT(force.norm(), 1e-9 * T);
    EXPECT_LT(moment.norm(), 1e-9 * T);
    EXPECT_LT(r.points[bow_a_point].applied_force.tail<3>().norm(), 1e-9 * T);
    EXPECT_LT(r.points[bow_c_point].applied_force.tail<3>().norm(), 1e-9 * T);
    EXPECT_NEAR(r.points[trunnion_point].applied_force.tail<3>().dot(y), 0.0, 1e-9 * T);
    EXPECT_GT(r.points[trunnion_point].force, 1.9 * T);
  }
}

// A shackle whose pin sits in a lug's hole, its bow on a sling to a hook straight above the hole,
// hangs plumb whichever way it starts: the bow's centre and the pin's under the hook. (Pulled at
// the rim, the sling turned the bow by its tension times the bow's radius, and the shackle hung
// askew.)
TEST(Statics, AShackleOnASymmetricLugHangsPlumbUnderItsSling) {
  for (const double start : {-80.0, -100.0}) {
    SCOPED_TRACE("started at " + std::to_string(start) + " deg");
    SolveModel m;
    const int lug = add_circle(m, {add_point(m, point(kWorld)), Vector3d::UnitY(), 0.07});
    Shackle sh(m, "Shackle");
    add_geometric_contact(m, lug, sh.pin, contact(true, start, 90.0, false, false));
    const int hook = add_point(m, point(kWorld, {0, 0, 5}));
    m.cables.push_back(cable({SolvePass::over_point(hook), SolvePass::over_circle(sh.bow)}, 4.35,
                             1e5, 0.0, "Sling"));
    m.cables.back().diameter = 0.04;
    SolveState s = initial_state(m);
    solve_ok(m, s);
    const SolveResults r = evaluate_results(m, s);
    EXPECT_GT(r.cables[0].tension, 100.0);
    const Vector3d bow = r.points[sh.bow_point].global_position;
    const Vector3d pin = r.points[sh.pin_point].global_position;
    // within what the moment tolerance (1e-6 kN·m) leaves open
    EXPECT_NEAR(bow.x(), 0.0, 1e-7);
    EXPECT_NEAR(pin.x(), 0.0, 1e-7);
    EXPECT_GT(bow.z(), pin.z());
  }
}

TEST(Statics, InvalidModelsAreRefused) {
  struct Row {
    const char* name;
    std::function<void(SolveModel&)> spoil;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"cycle", [](SolveModel& m) { m.frames[0].parent = 0; }, "Frame Body is its own ancestor"},
      {"length", [](SolveModel& m) { m.cables[0].length = 0.0; },
       "Cable Wire needs a length greater than 0"},
      {"EA", [](SolveModel& m) { m.cables[0].EA = -1.0; }, "Cable Wire needs an EA of 0 or more"},
      {"mass", [](SolveModel& m) { m.frames[0].mass = -1.0; }, "Frame Body has a negative mass"},
      {"node", [](SolveModel& m) { m.cables[0].passes[1].index = 7; },
       "Cable Wire runs over an unknown node"},
      {"friction size", [](SolveModel& m) { m.cables[0].friction = {SolveFriction{}}; },
       "Cable Wire has 1 friction entries, expected 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HangingBody h(1.0, 10.0, 1e5, -10.0);
    row.spoil(h.m);
    SolveState s = initial_state(h.m);
    EXPECT_VELM_ERROR(solve(h.m, s), "ValueError", row.message);
  }
}

TEST(Statics, EachStiffnessColumnIsTheDifferenceOfTwoFullEvaluations) {
  // A body on a wire, tilted; a shackle on a contact in a padeye of the body with a sling from its
  // bow to a fixed point; a slider on the body, free along its x by a joint step, on a cable; each
  // cable ends on a circle (a straight span between two points has its column in closed form). The
  // difference stiffness works out anew only what each unknown moves (only the origins for a
  // shift), which must give the column of two full evaluations to the bit.
  SolveModel m;
  const int body =
      add_frame(m, frame("Body", {0.3, -0.2, -10.0}, all_free(), 20.0, {0.5, 0.2, 0.1}));
  m.frames[body].rotation = {4.0, -7.0, 12.0};
  const int top = add_point(m, point(kWorld));
  const int lug =
      add_circle(m, {add_point(m, point(body, {0.0, 0.0, 1.0})), Vector3d::UnitX(), 0.2});
  m.cables.push_back(
      cable({SolvePass::over_point(top), SolvePass::over_circle(lug)}, 9.0, 1e5, 0.0, "Wire"));
  const int hole =
      add_circle(m, {add_point(m, point(body, {2.0, 0.5, 0.5})), Vector3d::UnitY(), 0.1});
  Shackle sh(m, "Shackle");
  add_geometric_contact(m, hole, sh.pin, contact(true, -80.0, 95.0, false, false, false));
  m.cables.push_back(cable({SolvePass::over_point(add_point(m, point(kWorld, {3.0, 1.0, 2.0}))),
                            SolvePass::over_circle(sh.bow)},
                           11.0, 5e4, 0.01, "Sling"));
  SolveFrame slider = frame("Slider", {-1.0, 0.0, 0.0}, all_fixed(), 1.0);
  slider.parent = body;
  slider.steps.push_back({JointStep::Kind::Shift, 0, 0.2, true, "slide"});
  const int slider_frame = add_frame(m, slider);
  m.cables.push_back(cable({SolvePass::over_point(add_point(m, point(kWorld, {-4.0, 0.0, -8.0}))),
                            SolvePass::over_circle(add_circle(
                                m, {add_point(m, point(slider_frame)), Vector3d::UnitY(), 0.1}))},
                           2.0, 1e4, 0.0, "Tie"));

  // A second rig: a grommet over two fixed pins and a pin on a hanging body, held at one pin,
  // with friction at the others.
  SolveModel loop_rig;
  {
    SolveModel& g = loop_rig;
    const int a = add_circle(g, {add_point(g, point(kWorld, {-2, 0, 0})), Vector3d::UnitY(), 0.3});
    const int b = add_circle(g, {add_point(g, point(kWorld, {2, 0, 0})), Vector3d::UnitY(), 0.3});
    const int hanging = add_frame(g, frame("Hanging", {0.2, 0, -5}, all_free(), 20.0, {0.1, 0, 0}));
    const int c = add_circle(g, {add_point(g, point(hanging)), Vector3d::UnitY(), 0.3});
    SolveCable loop = cable({SolvePass::over_circle(a), SolvePass::over_circle(b),
                             SolvePass::over_circle(c), SolvePass::over_circle(a)},
                            15.0, 5e4);
    loop.is_loop = true;
    loop.friction = {SolveFriction{FrictionType::Pinned, 0.0, std::nullopt, std::nullopt},
                     SolveFriction{FrictionType::Force, 0.1, std::nullopt, std::nullopt},
                     SolveFriction{FrictionType::Force, -0.05, std::nullopt, std::nullopt}};
    g.cables.push_back(loop);
  }

  // A third: a body with nine shackles in a row of padeyes, each on a sling, so many that a
  // column sums the body's children from the base's sums. A wire over a point on the body to the
  // fifth bow changes the body's own loads with that shackle; a strop between the second and the
  // seventh bows loads two of its children, with others between them left as they were.
  SolveModel row_rig;
  {
    SolveModel& r = row_rig;
    const int b = add_frame(r, frame("Row", {0.1, 0.2, -10.0}, all_free(), 30.0, {0.3, 0.1, 0}));
    r.frames[b].rotation = {2.0, -3.0, 5.0};
    std::vector<int> bows;
    for (int i = 0; i < 9; ++i) {
      const double x = -4.0 + i;
      const int hole =
          add_circle(r, {add_point(r, point(b, {x, 0.0, 1.0})), Vector3d::UnitY(), 0.1});
      Shackle sh(r, "S" + std::to_string(i));
      add_geometric_contact(r, hole, sh.pin, contact(true, -90.0 + 3 * i, 90.0, false, false));
      bows.push_back(sh.bow);
      r.cables.push_back(
          cable({SolvePass::over_point(add_point(r, point(kWorld, {1.2 * x, 0.3, 0.0}))),
                 SolvePass::over_circle(sh.bow)},
                8.2, 1e5));
    }
    r.cables.push_back(cable({SolvePass::over_point(add_point(r, point(kWorld, {0.5, 0, 0}))),
                              SolvePass::over_point(add_point(r, point(b, {0.5, 0.0, 1.5}))),
                              SolvePass::over_circle(bows[4])},
                             9.5, 2e4));
    r.cables.push_back(
        cable({SolvePass::over_circle(bows[1]), SolvePass::over_circle(bows[6])}, 4.9, 3e4));
  }

  for (const SolveModel* rig : {&m, &loop_rig, &row_rig}) {
    const SolveState s0 = initial_state(*rig);
    internal::System sys(*rig, s0);
    ASSERT_EQ(sys.n(), rig == &m ? 6 + 3 + 1 : rig == &loop_rig ? 6 : 6 + 9 * 2);
    internal::Config base, moved;
    sys.evaluate(s0, base);
    internal::ColumnWork work;
    sys.begin_columns(base, work);
    for (int j = 0; j < sys.n(); ++j) {
      SCOPED_TRACE(sys.dofs[j].name);
      SolveState s = s0;
      const double h = sys.step_size(s, j);
      sys.set(s, j, sys.get(s, j) + h);
      const std::vector<int>& rows = sys.dof_rows[j];
      std::vector<double> col(rows.size());
      sys.column(s, j, h, base, work, nullptr, col.data());
      sys.evaluate(s, moved);
      const Eigen::VectorXd expected = -(moved.Q - base.Q) / h;
      // its rows as two full evaluations give them, every other entry nothing
      for (int k = 0; k < sys.n(); ++k) {
        const auto at = std::find(rows.begin(), rows.end(), k);
        EXPECT_EQ(at == rows.end() ? 0.0 : col[at - rows.begin()], expected[k]) << sys.dofs[k].name;
      }
    }
  }
}

}  // namespace
}  // namespace velm::solver
