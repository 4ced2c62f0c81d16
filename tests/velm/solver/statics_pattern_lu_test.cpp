// Tests for velm/solver/statics_pattern_lu.cpp.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>
#include <string>
#include <vector>

#include "velm/solver/internal/pattern_lu.h"

namespace velm::solver::internal {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// A body's six unknowns (0 … 5) coupled with everything, and `pairs` shackles of two unknowns each
// coupled with each other and the body only: the pattern of padeyes with shackles on one body.
std::vector<std::vector<int>> arrowhead(int pairs) {
  const int n = 6 + 2 * pairs;
  std::vector<std::vector<int>> cols(n);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < n; ++i) cols[j].push_back(i);
  for (int p = 0; p < pairs; ++p)
    for (int j : {6 + 2 * p, 7 + 2 * p}) cols[j] = {0, 1, 2, 3, 4, 5, 6 + 2 * p, 7 + 2 * p};
  return cols;
}

// `bodies` bodies of six unknowns in a chain, each coupled with its neighbours.
std::vector<std::vector<int>> chain(int bodies) {
  std::vector<std::vector<int>> cols(6 * bodies);
  for (int b = 0; b < bodies; ++b)
    for (int j = 6 * b; j < 6 * b + 6; ++j)
      for (int i = std::max(0, 6 * b - 6); i < std::min(6 * bodies, 6 * b + 12); ++i)
        cols[j].push_back(i);
  return cols;
}

// Random entries within the pattern, nearly symmetric and positive definite as a stiffness is, the
// body's unknowns a hundred times stiffer than the others; rubbish outside the pattern, which must
// not be read.
MatrixXd matrix_on(const std::vector<std::vector<int>>& cols, MatrixXd& within) {
  const int n = static_cast<int>(cols.size());
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  within = MatrixXd::Zero(n, n);
  for (int j = 0; j < n; ++j)
    for (int i : cols[j])
      if (i < j) within(i, j) = within(j, i) = u(rng);
  for (int j = 0; j < n; ++j) within(j, j) = within.col(j).cwiseAbs().sum() + 1.0;
  for (int j = 0; j < n; ++j)
    for (int i : cols[j])
      within(i, j) *= (1.0 + 0.01 * u(rng)) * (i < 6 ? 100.0 : 1.0) * (j < 6 ? 100.0 : 1.0);
  MatrixXd K = within;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (within(i, j) == 0.0) K(i, j) = 1e30;
  return K;
}

TEST(PatternLu, SolvesWithinItsPattern) {
  const std::vector<std::pair<std::string, std::vector<std::vector<int>>>> cases = {
      {"arrowhead", arrowhead(32)}, {"chain", chain(8)}};
  for (const auto& [name, cols] : cases) {
    SCOPED_TRACE(name);
    MatrixXd within;
    const MatrixXd K = matrix_on(cols, within);
    const int n = static_cast<int>(cols.size());
    const VectorXd add = VectorXd::LinSpaced(n, 0.5, 2.0);
    const VectorXd r = VectorXd::LinSpaced(n, -3.0, 5.0);
    PatternLu lu(cols);
    ASSERT_TRUE(lu.factorise(K, add));
    const VectorXd x = lu.solve(r);
    MatrixXd M = within;
    M.diagonal() += add;
    const VectorXd expected = M.fullPivLu().solve(r);
    EXPECT_LT((x - expected).norm(), 1e-12 * expected.norm());
    EXPECT_LT(lu.relative_residual(K, add, r, x), 1e-14);
    // A second matrix on the same pattern: nothing of the first one stays.
    const MatrixXd K2 = 2.0 * within;
    ASSERT_TRUE(lu.factorise(K2, add));
    M = 2.0 * within;
    M.diagonal() += add;
    EXPECT_LT((lu.solve(r) - M.fullPivLu().solve(r)).norm(), 1e-12 * expected.norm());
  }
}

TEST(PatternLu, RefusesPivotsThatNeedRowsExchanged) {
  // [[0, 1], [1, 0]] and a pivot of 1e-3 against an entry of 1 below it (both diagonals 1e-3 and
  // 1): the dense LU has to take these.
  const std::vector<std::vector<int>> cols = {{0, 1}, {0, 1}};
  MatrixXd K(2, 2);
  K << 0.0, 1.0, 1.0, 0.0;
  PatternLu lu(cols);
  EXPECT_FALSE(lu.factorise(K, VectorXd::Zero(2)));
  K << 1e-3, 1.0, 1.0, 1.0;
  EXPECT_FALSE(lu.factorise(K, VectorXd::Zero(2)));
  // A residual that shows a wrong solution.
  K << 2.0, 1.0, 1.0, 2.0;
  ASSERT_TRUE(lu.factorise(K, VectorXd::Zero(2)));
  EXPECT_GT(lu.relative_residual(K, VectorXd::Zero(2), VectorXd::Ones(2), VectorXd::Ones(2)), 0.1);
  EXPECT_LT(
      lu.relative_residual(K, VectorXd::Zero(2), VectorXd::Constant(2, 3.0), VectorXd::Ones(2)),
      1e-16);
}

}  // namespace
}  // namespace velm::solver::internal
