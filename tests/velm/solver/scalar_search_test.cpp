// Tests for velm/solver/scalar_search.cpp.
#include "velm/solver/scalar_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace velm::solver {
namespace {

// Records every point a search evaluates.
struct Recorder {
  std::vector<double> xs;
  ScalarFunction wrap(double (*g)(double)) {
    return [this, g](double x) {
      xs.push_back(x);
      return g(x);
    };
  }
};

TEST(Secant, FindsTheRootFromTheTwoStartValues) {
  Recorder r;
  const double x = secant(r.wrap([](double x) { return x * x - 2.0; }), 1.0, 1.01);
  ASSERT_GE(r.xs.size(), 3u);
  EXPECT_EQ(r.xs[0], 1.0);
  EXPECT_EQ(r.xs[1], 1.01);
  EXPECT_EQ(x, r.xs.back());  // the state of the last evaluation is the answer
  EXPECT_NEAR(x, std::sqrt(2.0), 1e-8);
  EXPECT_LE(r.xs.size(), 50u);
}

TEST(Secant, StopsAtAnExactZeroAndOnEqualValues) {
  Recorder zero;
  EXPECT_EQ(secant(zero.wrap([](double x) { return x - 1.0; }), 1.0, 2.0), 1.0);
  EXPECT_EQ(zero.xs, std::vector<double>{1.0});

  Recorder flat;
  EXPECT_EQ(secant(flat.wrap([](double) { return 3.0; }), 0.0, 0.01), 0.01);
  EXPECT_EQ(flat.xs.size(), 2u);
}

TEST(Secant, GivesUpAfterFiftyEvaluations) {
  // No root: the secant steps wander but the count stops them.
  Recorder r;
  secant(r.wrap([](double x) { return x * x + 1.0; }), 0.3, 0.31);
  EXPECT_LE(r.xs.size(), 50u);
  EXPECT_GT(r.xs.size(), 2u);
}

TEST(MinimizeScalar, EndsWithAnEvaluationAtTheMinimum) {
  Recorder r;
  const double x = minimize_scalar(r.wrap([](double x) { return (x - 3.0) * (x - 3.0); }), 0.0);
  EXPECT_NEAR(r.xs.back(), 3.0, 1e-6);
  EXPECT_EQ(x, r.xs.back());
  EXPECT_LE(r.xs.size(), 20u * 2 + 3 + 100 + 1);
}

TEST(MinimizeScalar, BracketsBothWaysAndAtTheStart) {
  for (const double x0 : {10.0, 3.0, -4.0}) {
    SCOPED_TRACE(x0);
    Recorder r;
    minimize_scalar(r.wrap([](double x) { return std::cosh(x - 2.5); }), x0);
    EXPECT_NEAR(r.xs.back(), 2.5, 1e-6);
  }
}

TEST(MinimizeScalar, ErrorsOfTheFunctionPassOn) {
  int calls = 0;
  EXPECT_THROW(minimize_scalar(
                   [&](double) -> double {
                     if (++calls == 3) throw std::runtime_error("stop");
                     return 1.0;
                   },
                   0.0),
               std::runtime_error);
  EXPECT_EQ(calls, 3);
}

TEST(BracketedRoot, ClosesOnTheRootBetweenTheEndsItIsGiven) {
  // x² - 2, and a tilt that does not change up to 15 and falls steeply after it, as a lift's
  // does where hook 2's slings hang slack: the root stays within the ends.
  struct Row {
    const char* what;
    double (*g)(double);
    double a, b, root;
  };
  const Row rows[] = {
      {"smooth", [](double x) { return x * x - 2.0; }, 1.0, 2.0, std::sqrt(2.0)},
      {"flat, then steep", [](double x) { return x < 15.0 ? 74.0 : 74.0 - 4.0 * (x - 15.0); }, 10.0,
       40.0, 33.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Recorder r;
    const double x = bracketed_root(r.wrap(row.g), row.a, row.g(row.a), row.b, row.g(row.b));
    EXPECT_NEAR(x, row.root, 1e-8);
    EXPECT_LE(r.xs.size(), 48u);
    for (const double at : r.xs) {
      EXPECT_GT(at, row.a);
      EXPECT_LT(at, row.b);
    }
    // The best point evaluated is the answer.
    for (const double at : r.xs) EXPECT_GE(std::abs(row.g(at)), std::abs(row.g(x)));
  }
}

TEST(BracketedRoot, StopsAtAValueSmallEnoughAndWithoutABracket) {
  Recorder small;
  const double x =
      bracketed_root(small.wrap([](double x) { return x - 1.0; }), 0.0, -1.0, 3.0, 2.0, 1e-3);
  EXPECT_NEAR(x, 1.0, 1e-3);
  EXPECT_EQ(x, small.xs.back());
  EXPECT_LE(small.xs.size(), 2u);

  // Ends of one sign, or an end at zero: no evaluation, the nearer end.
  Recorder none;
  EXPECT_EQ(bracketed_root(none.wrap([](double x) { return x; }), 1.0, 1.0, 2.0, 2.0), 1.0);
  EXPECT_EQ(bracketed_root(none.wrap([](double x) { return x; }), 0.0, 0.0, 2.0, 2.0), 0.0);
  EXPECT_TRUE(none.xs.empty());
}

TEST(MinimizeBetween, FindsTheMinimumWithinTheEndsWithoutAnEvaluationMore) {
  Recorder r;
  const double x =
      minimize_between(r.wrap([](double x) { return (x - 3.0) * (x - 3.0); }), 5.0, 0.0);
  EXPECT_NEAR(x, 3.0, 1e-6);
  EXPECT_LE(r.xs.size(), 100u);
  for (const double at : r.xs) {
    EXPECT_GE(at, 0.0);
    EXPECT_LE(at, 5.0);
  }
  // The best point is one of the search's own, evaluated once: no evaluation there once more
  // (minimize_scalar makes that one, which leaves its caller's state at the best point).
  EXPECT_EQ(std::count(r.xs.begin(), r.xs.end(), x), 1);
  std::vector<double> sorted = r.xs;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());

  Recorder once_more;
  const double best =
      minimize_scalar(once_more.wrap([](double x) { return (x - 3.0) * (x - 3.0); }), 0.0);
  ASSERT_FALSE(once_more.xs.empty());
  EXPECT_EQ(once_more.xs.back(), best);
  EXPECT_EQ(std::count(once_more.xs.begin(), once_more.xs.end(), best), 2);
}

}  // namespace
}  // namespace velm::solver
