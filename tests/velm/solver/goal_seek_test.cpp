// Tests for velm/solver/goal_seek.cpp.
#include "velm/solver/goal_seek.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_support.h"
#include "velm/solver/statics.h"

namespace velm::solver {
namespace {

// A 10 t body hanging 10 m below a fixed point on a cable of EA 1e5; the unknown is the cable's
// length, the value the body's height.
struct HangingBody {
  SolveModel m;
  SolveState s;
  int solves = 0;
  HangingBody() {
    SolveFrame body;
    body.name = "Body";
    body.position = {0, 0, -10};
    body.fixed = {true, true, false, true, true, true};
    body.mass = 10.0;
    const int b = add_frame(m, body);
    SolvePoint top, hook;
    hook.frame = b;
    const int t = add_point(m, top), h = add_point(m, hook);
    SolveCable c;
    c.passes = {SolvePass::over_point(t), SolvePass::over_point(h)};
    c.length = 10.0;
    c.EA = 1e5;
    m.cables.push_back(c);
    s = initial_state(m);
  }
  GoalSeek problem() {
    GoalSeek g;
    g.read = [this] { return m.cables[0].length; };
    g.write = [this](double L) { m.cables[0].length = L; };
    g.solve = [this] {
      ++solves;
      return solve(m, s).status == SolveStatus::Converged;
    };
    g.evaluate = [this] { return s.position[0].z(); };
    return g;
  }
};

TEST(GoalSeek, CableLengthSoThatTheBodyReachesAHeight) {
  HangingBody h;
  const GoalSeek g = h.problem();
  EXPECT_TRUE(goal_seek(g, -12.0, 0.01));
  EXPECT_NEAR(h.s.position[0].z(), -12.0, g.tolerance);
  // hand calculation: 12 m of stretched cable under 98.1 kN
  EXPECT_NEAR(h.m.cables[0].length, 12.0 / (1.0 + 98.1 / 1e5), 1e-6);
  EXPECT_LE(h.solves, 6);
}

TEST(GoalSeek, StepsBackFromWhereTheSolveFails) {
  // A first step so long that the solve fails there (the body hangs on nothing within the
  // iteration limit of one step) is halved back towards where it solved.
  HangingBody h;
  GoalSeek g = h.problem();
  g.solve = [&h] {
    SolveOptions o;
    o.max_iterations = 8;
    o.max_translation_step = 0.5;
    return solve(h.m, h.s, o).status == SolveStatus::Converged;
  };
  EXPECT_TRUE(goal_seek(g, -10.5, 40.0));
  EXPECT_NEAR(h.s.position[0].z(), -10.5, g.tolerance);
}

TEST(GoalSeek, UnreachableTargetLeavesTheBestValueFound) {
  // Above the point it hangs from: the secant steps ask for negative lengths, which the model
  // refuses; the body ends as high as any length tried put it, solved there.
  HangingBody h;
  GoalSeek g = h.problem();
  double highest = -1e9;
  const auto evaluate = g.evaluate;
  g.evaluate = [&] {
    highest = std::max(highest, evaluate());
    return evaluate();
  };
  EXPECT_FALSE(goal_seek(g, 5.0, 0.1));
  EXPECT_EQ(h.s.position[0].z(), highest);
  EXPECT_GT(h.m.cables[0].length, 0.0);
  EXPECT_TRUE(in_equilibrium(h.m, h.s));
}

TEST(GoalSeek, RefusesAZeroStep) {
  HangingBody h;
  EXPECT_VELM_ERROR(goal_seek(h.problem(), -12.0, 0.0), "ValueError",
                    "Goal seek needs a first step that is a number other than 0");
}

}  // namespace
}  // namespace velm::solver
