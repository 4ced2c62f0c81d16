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

// The pattern as the solver stores it: symmetric, the diagonal included.
SparseMatrix pattern_of(const std::vector<std::vector<int>>& cols) {
  const int n = static_cast<int>(cols.size());
  std::vector<Eigen::Triplet<double>> entries;
  for (int j = 0; j < n; ++j) {
    entries.emplace_back(j, j, 0.0);
    for (int i : cols[j]) {
      entries.emplace_back(i, j, 0.0);
      entries.emplace_back(j, i, 0.0);
    }
  }
  SparseMatrix P(n, n);
  P.setFromTriplets(entries.begin(), entries.end());
  P.makeCompressed();
  return P;
}

// `M` stored on `pattern`.
SparseMatrix on_pattern(const SparseMatrix& pattern, const MatrixXd& M) {
  SparseMatrix K = pattern;
  for (int j = 0; j < K.outerSize(); ++j)
    for (SparseMatrix::InnerIterator it(K, j); it; ++it) it.valueRef() = M(it.row(), j);
  return K;
}

// Random entries within the pattern, nearly symmetric and positive definite as a stiffness is, the
// body's unknowns a hundred times stiffer than the others.
MatrixXd matrix_on(const std::vector<std::vector<int>>& cols) {
  const int n = static_cast<int>(cols.size());
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  MatrixXd within = MatrixXd::Zero(n, n);
  for (int j = 0; j < n; ++j)
    for (int i : cols[j])
      if (i < j) within(i, j) = within(j, i) = u(rng);
  for (int j = 0; j < n; ++j) within(j, j) = within.col(j).cwiseAbs().sum() + 1.0;
  for (int j = 0; j < n; ++j)
    for (int i : cols[j])
      within(i, j) *= (1.0 + 0.01 * u(rng)) * (i < 6 ? 100.0 : 1.0) * (j < 6 ? 100.0 : 1.0);
  return within;
}

TEST(PatternLu, SolvesWithinItsPattern) {
  const std::vector<std::pair<std::string, std::vector<std::vector<int>>>> cases = {
      {"arrowhead", arrowhead(32)}, {"chain", chain(8)}};
  for (const auto& [name, cols] : cases) {
    SCOPED_TRACE(name);
    const SparseMatrix pattern = pattern_of(cols);
    const MatrixXd within = matrix_on(cols);
    const int n = static_cast<int>(cols.size());
    const VectorXd add = VectorXd::LinSpaced(n, 0.5, 2.0);
    const VectorXd r = VectorXd::LinSpaced(n, -3.0, 5.0);
    PatternLu lu(pattern);
    ASSERT_TRUE(lu.fits());
    ASSERT_TRUE(lu.factorise(on_pattern(pattern, within), add));
    const VectorXd x = lu.solve(r);
    MatrixXd M = within;
    M.diagonal() += add;
    const VectorXd expected = M.fullPivLu().solve(r);
    EXPECT_LT((x - expected).norm(), 1e-12 * expected.norm());
    EXPECT_LT(PatternLu::relative_residual(on_pattern(pattern, within), add, r, x), 1e-14);
    // A second matrix on the same pattern, in a copy that shares the order: nothing of the first
    // one stays, and the first copy keeps its own factors.
    PatternLu second = lu;
    ASSERT_TRUE(second.factorise(on_pattern(pattern, 2.0 * within), add));
    M = 2.0 * within;
    M.diagonal() += add;
    EXPECT_LT((second.solve(r) - M.fullPivLu().solve(r)).norm(), 1e-12 * expected.norm());
    EXPECT_EQ(lu.solve(r), x);
  }
}

// A body's six unknowns and 64 shackles' pairs (134 unknowns): symmetric matrices whose least
// eigenvalue is set, clearly positive, clearly negative and nearly zero either side (an indifferent
// direction, as a body's turn about its hook's vertical), are positive definite where a dense
// Cholesky factorisation says so; and the signs of the pivots count the eigenvalues below a
// threshold.
TEST(PatternLu, DecidesDefinitenessAndInertiaAsTheDenseFactorisations) {
  const std::vector<std::vector<int>> cols = arrowhead(64);
  const SparseMatrix pattern = pattern_of(cols);
  const int n = static_cast<int>(cols.size());
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  MatrixXd A = MatrixXd::Zero(n, n);
  for (int j = 0; j < n; ++j)
    for (int k : cols[j]) A(k, j) = A(j, k) = u(random);
  const VectorXd eigenvalues = Eigen::SelfAdjointEigenSolver<MatrixXd>(A).eigenvalues();
  PatternLu lu(pattern);
  for (double lowest : {1.0, 1e-3, 1e-6, -1e-6, -1e-3, -1.0}) {
    SCOPED_TRACE(lowest);
    const double shift = lowest - eigenvalues[0];
    const MatrixXd S = A + shift * MatrixXd::Identity(n, n);
    const bool dense = Eigen::LLT<MatrixXd>(S).info() == Eigen::Success;
    EXPECT_EQ(dense, lowest > 0.0);
    EXPECT_EQ(lu.factorise(on_pattern(pattern, A), VectorXd::Constant(n, shift),
                           PatternLu::Mode::Definite),
              dense);
  }
  for (double theta : {eigenvalues[0] - 1.0, 0.5 * (eigenvalues[3] + eigenvalues[4]), 0.0}) {
    SCOPED_TRACE(theta);
    ASSERT_TRUE(lu.factorise(on_pattern(pattern, A), VectorXd::Constant(n, -theta),
                             PatternLu::Mode::Inertia));
    EXPECT_EQ(lu.negative_pivots(), (eigenvalues.array() < theta).count());
  }
  // A zero pivot is not positive, as in the dense factorisation.
  EXPECT_FALSE(lu.factorise(on_pattern(pattern, MatrixXd::Zero(n, n)), VectorXd::Zero(n),
                            PatternLu::Mode::Definite));
}

TEST(PatternLu, RefusesPivotsThatNeedRowsExchanged) {
  // [[0, 1], [1, 0]] and a pivot of 1e-3 against an entry of 1 below it (both diagonals 1e-3 and
  // 1): the LU with partial pivoting has to take these.
  const SparseMatrix pattern = pattern_of({{0, 1}, {0, 1}});
  MatrixXd K(2, 2);
  K << 0.0, 1.0, 1.0, 0.0;
  PatternLu lu(pattern);
  EXPECT_FALSE(lu.factorise(on_pattern(pattern, K), VectorXd::Zero(2)));
  K << 1e-3, 1.0, 1.0, 1.0;
  EXPECT_FALSE(lu.factorise(on_pattern(pattern, K), VectorXd::Zero(2)));
  // A residual that shows a wrong solution.
  K << 2.0, 1.0, 1.0, 2.0;
  ASSERT_TRUE(lu.factorise(on_pattern(pattern, K), VectorXd::Zero(2)));
  EXPECT_GT(PatternLu::relative_residual(on_pattern(pattern, K), VectorXd::Zero(2),
                                         VectorXd::Ones(2), VectorXd::Ones(2)),
            0.1);
  EXPECT_LT(PatternLu::relative_residual(on_pattern(pattern, K), VectorXd::Zero(2),
                                         VectorXd::Constant(2, 3.0), VectorXd::Ones(2)),
            1e-16);
}

}  // namespace
}  // namespace velm::solver::internal
