// Tests for the independent blocks of a solve model (velm/solver/statics_blocks.cpp) and their
// solve.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velm/solver/internal/blocks.h"
#include "velm/solver/statics.h"

namespace velm::solver {
namespace {

using Eigen::Vector3d;

SolveFrame frame(std::string name, Vector3d position, Fixity fixed, double mass = 0.0,
                 int parent = kWorld) {
  SolveFrame f;
  f.name = std::move(name);
  f.position = position;
  f.fixed = fixed;
  f.mass = mass;
  f.parent = parent;
  return f;
}

// A cable from point `a` to point `b`.
void tie(SolveModel& m, int a, int b, double length, double EA = 1e5) {
  SolveCable c;
  c.name = "Cable" + std::to_string(m.cables.size());
  c.passes = {SolvePass::over_point(a), SolvePass::over_point(b)};
  c.length = length;
  c.EA = EA;
  m.cables.push_back(c);
}

// A body of `mass` t at x on four slings from one hook point at (x, 0, 20) on `hook_frame`, or on
// one sling where `legs` is 1: nothing holds the four-leg body's turn about the hook's vertical.
int lift(SolveModel& m, const std::string& name, double x, double mass, int legs = 4,
         int hook_frame = kWorld) {
  const int body = add_frame(m, frame(name, {x, 0.3, 12.0}, all_free(), mass));
  m.frames[body].cog = {0.1, 0.05, 0.0};
  const int hook = add_point(m, {hook_frame, {x, 0.0, 20.0}});
  const double xs[] = {2, 2, -2, -2}, ys[] = {1.5, -1.5, -1.5, 1.5};
  for (int i = 0; i < legs; ++i) {
    const Vector3d at = legs == 1 ? Vector3d(0, 0, 1) : Vector3d(xs[i], ys[i], 1.0);
    tie(m, hook, add_point(m, {body, at}), (Vector3d(0, 0, 7) - at).norm() - 0.05);
  }
  return body;
}

TEST(IndependentBlocks, GroupTheFramesThatMoveTogether) {
  struct Row {
    const char* name;
    std::function<void(SolveModel&)> build;
    std::vector<std::vector<int>> frames;  // per block; none: solved as one
    std::vector<int> cables;               // per block
  };
  const std::vector<Row> rows = {
      {"two lifts",
       [](SolveModel& m) { lift(m, "A", 0, 10), lift(m, "B", 10, 10); },
       {{0}, {1}},
       {4, 4}},
      {"joined by a cable",
       [](SolveModel& m) {
         lift(m, "A", 0, 10), lift(m, "B", 10, 10);
         tie(m, add_point(m, {0, {0, 0, 0}}), add_point(m, {1, {0, 0, 0}}), 9.0);
       },
       {},
       {}},
      {"a frame on a moving body moves with it",
       [](SolveModel& m) {
         lift(m, "A", 0, 10);
         const int pad = add_frame(m, frame("A/pad", {1, 0, 0}, all_fixed(), 0.0, 0));
         lift(m, "B", 10, 10);
         tie(m, add_point(m, {pad, {0, 0, 0}}), add_point(m, {kWorld, {0, 0, 30}}), 15.0);
       },
       {{0, 1}, {2}},
       {5, 4}},
      {"two lifts under one fixed crane keep the crane in each",
       [](SolveModel& m) {
         const int crane = add_frame(m, frame("Crane", {0, 0, 0}, all_fixed()));
         const int jib = add_frame(m, frame("Jib", {0, 0, 1}, all_fixed(), 0.0, crane));
         lift(m, "A", 0, 10, 4, jib), lift(m, "B", 10, 10, 4, jib);
         // a cable between two fixed points moves nothing
         tie(m, add_point(m, {crane, {0, 0, 0}}), add_point(m, {kWorld, {0, 0, 40}}), 39.0);
       },
       {{0, 1, 2}, {0, 1, 3}},
       {4, 4}},
      {"a free frame below a free body",
       [](SolveModel& m) {
         lift(m, "A", 0, 10, 1);
         add_frame(m, frame("Swivel", {0, 0, -1}, {true, true, true, true, true, false}, 1.0, 0));
         lift(m, "B", 10, 10, 1);
       },
       {{0, 1}, {2}},
       {1, 1}},
      {"nothing free",
       [](SolveModel& m) {
         add_frame(m, frame("Fixed", {0, 0, 0}, all_fixed()));
       },
       {},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SolveModel m;
    row.build(m);
    validate(m);
    const std::vector<internal::Block> blocks = internal::independent_blocks(m);
    ASSERT_EQ(blocks.size(), row.frames.size());
    for (size_t b = 0; b < blocks.size(); ++b) {
      EXPECT_EQ(blocks[b].frames, row.frames[b]) << "block " << b;
      EXPECT_EQ(blocks[b].model.cables.size(), static_cast<size_t>(row.cables[b])) << "block " << b;
      validate(blocks[b].model);
      for (size_t k = 0; k < blocks[b].frames.size(); ++k)
        EXPECT_EQ(blocks[b].model.frames[k].name, m.frames[blocks[b].frames[k]].name);
    }
  }
}

TEST(IndependentBlocks, EachLiftSolvesAsItDoesAlone) {
  // Three lifts, one on a single sling, one with a force node; in one model each gives to the bit
  // what it gives alone, and the outcome counts the iterations of the longest.
  auto build = [](SolveModel& m, int which) {
    if (which < 0 || which == 0) lift(m, "A", 0, 10);
    if (which < 0 || which == 1) lift(m, "B", 10, 25, 1);
    if (which < 0 || which == 2) {
      const int c = lift(m, "C", 20, 5);
      SolveForce f;
      f.point = add_point(m, {c, {1, 0, 0}});
      f.force = {3, 0, -20};
      m.forces.push_back(f);
    }
  };
  SolveModel all;
  build(all, -1);
  SolveState together = initial_state(all);
  const SolveOutcome out = solve(all, together);
  ASSERT_EQ(out.status, SolveStatus::Converged) << out.message;
  EXPECT_TRUE(in_equilibrium(all, together));
  int most = 0;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    SolveModel one;
    build(one, k);
    SolveState alone = initial_state(one);
    const SolveOutcome o = solve(one, alone);
    ASSERT_EQ(o.status, SolveStatus::Converged) << o.message;
    most = std::max(most, o.iterations);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(together.position[k][i], alone.position[0][i]);
      EXPECT_EQ(together.rotation[k][i], alone.rotation[0][i]);
    }
  }
  EXPECT_EQ(out.iterations, most);
}

// The iterations each block of `m` took, from its progress texts (each block's start at 0).
std::vector<int> iterations_of_each_block(const SolveModel& m, SolveState& s) {
  std::vector<int> each;
  SolveControl control;
  control.feedback = [&](const std::string& text) {
    const int it = std::stoi(text.substr(text.find("iteration ") + 10));
    if (it == 0) each.push_back(0);
    each.back() = it;
  };
  EXPECT_EQ(solve(m, s, {}, control).status, SolveStatus::Converged);
  return each;
}

// Lifts 20 m apart along a row 200 km long (a few of ten thousand): each settles in the iterations
// the same lift takes at the origin, and the row balances. (At 178 km one did not balance at all,
// and left the whole row unsolved.)
TEST(IndependentBlocks, LiftsAlongAFarRowEachSettleAsAtTheOrigin) {
  SolveModel alone;
  lift(alone, "A", 0, 10);
  SolveState s = initial_state(alone);
  const std::vector<int> at_origin = iterations_of_each_block(alone, s);
  ASSERT_EQ(at_origin.size(), 1u);
  SolveModel row;
  const std::vector<int> places = {0, 1, 2, 50, 4450, 8900, 9999};
  for (int k : places) lift(row, "Lift" + std::to_string(k), 20.0 * k, 10);
  s = initial_state(row);
  EXPECT_EQ(iterations_of_each_block(row, s), std::vector<int>(places.size(), at_origin[0]));
  EXPECT_TRUE(in_equilibrium(row, s));
}

TEST(IndependentBlocks, OneLiftWithoutBalanceLeavesEveryLiftWhereItWas) {
  SolveModel m;
  lift(m, "A", 0, 10);
  add_frame(m, frame("Loose", {10, 0, 0}, all_free(), 1.0));  // nothing holds it
  const SolveState start = initial_state(m);
  SolveState s = start;
  const SolveOutcome out = solve(m, s);
  EXPECT_EQ(out.status, SolveStatus::NotConverged);
  EXPECT_NE(out.message.find("Loose"), std::string::npos) << out.message;
  EXPECT_EQ(s.position, start.position);
  EXPECT_EQ(s.rotation, start.rotation);

  int polled = 0;
  SolveControl stop;
  stop.do_terminate = [&] { return ++polled > 1; };  // stops within the first lift's solve
  s = start;
  EXPECT_EQ(solve(m, s, {}, stop).status, SolveStatus::Stopped);
  EXPECT_EQ(s.position, start.position);
}

// The base balance's stiffness is kept per block, and each block's solve starts from its own: a
// load case solved with it finds a balance as a solve that works out its own does; one of another
// model's blocks is not taken.
TEST(IndependentBlocks, EachBlockStartsFromItsOwnPartOfTheBaseStiffness) {
  SolveModel m;
  lift(m, "A", 0, 10);
  lift(m, "B", 10, 25);
  SolveState base = initial_state(m);
  ASSERT_EQ(solve(m, base).status, SolveStatus::Converged);
  const auto kept = std::make_shared<const StartingStiffness>(stiffness_at(m, base));
  ASSERT_EQ(kept->blocks.size(), 2u);
  EXPECT_EQ(kept->blocks[1].unknowns.front(), "B x");
  EXPECT_EQ(kept->blocks[1].K.rows(), 6);

  SolveModel one;
  lift(one, "A", 0, 10);
  const auto other =
      std::make_shared<const StartingStiffness>(stiffness_at(one, initial_state(one)));

  m.frames[0].mass += 2.0;  // the load case
  m.frames[1].cog.x() += 0.2;
  auto solved = [&](std::shared_ptr<const StartingStiffness> first) {
    SolveControl control;
    control.starting_stiffness = std::move(first);
    SolveState s = base;
    EXPECT_EQ(solve(m, s, {}, control).status, SolveStatus::Converged);
    return s;
  };
  const SolveState own = solved(nullptr), handed = solved(kept);
  // A body on four slings from one point turns freely about the vertical: its height is the
  // balance's, its heading the path's.
  EXPECT_TRUE(in_equilibrium(m, handed));
  bool other_path = false;
  for (int f = 0; f < 2; ++f) {
    EXPECT_NEAR(handed.position[f].z(), own.position[f].z(), 1e-8);
    other_path = other_path || handed.position[f] != own.position[f];
  }
  EXPECT_TRUE(other_path);  // it was taken: the last bits differ
  const SolveState not_taken = solved(other);
  EXPECT_EQ(not_taken.position, own.position);
  EXPECT_EQ(not_taken.rotation, own.rotation);
}

}  // namespace
}  // namespace velm::solver
