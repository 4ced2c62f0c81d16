// Tests for the static solver's algebra on the pattern of the unknowns' couplings
// (velm/solver/statics_algebra.cpp, internal/algebra.h): the stability check, the step's
// factorisation, the steps where the stiffness is not positive and the corrections within the stiff
// directions, each against the dense algebra, which small systems use and which is its oracle.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "velm/solver/internal/algebra.h"

namespace velm::solver::internal {
namespace {

MatrixXd matrix(int n, std::vector<double> rows) {
  MatrixXd K(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) K(i, j) = rows[static_cast<size_t>(i * n + j)];
  return K;
}

// Every unknown meeting every other.
std::vector<std::vector<int>> full(int n) {
  std::vector<std::vector<int>> rows(n);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k) rows[j].push_back(k);
  return rows;
}

// A body's six unknowns, each meeting every other, and `shackles` pairs of unknowns hung on it,
// each pair meeting itself and the body's: the pattern of padeyes with shackles on one body.
std::vector<std::vector<int>> body_with_shackles(int shackles) {
  const int n = 6 + 2 * shackles;
  std::vector<std::vector<int>> rows(n);
  for (int j = 0; j < n; ++j) {
    const int pair = j < 6 ? -1 : (j - 6) / 2;
    for (int k = 0; k < n; ++k)
      if (j < 6 || k < 6 || (k - 6) / 2 == pair) rows[j].push_back(k);
  }
  return rows;
}

// `bodies` bodies of six unknowns in a chain, each meeting its neighbours.
std::vector<std::vector<int>> chain(int bodies) {
  std::vector<std::vector<int>> rows(6 * bodies);
  for (int b = 0; b < bodies; ++b)
    for (int j = 6 * b; j < 6 * b + 6; ++j)
      for (int i = std::max(0, 6 * b - 6); i < std::min(6 * bodies, 6 * b + 12); ++i)
        rows[j].push_back(i);
  return rows;
}

// K on the couplings' pattern (its entries beyond the pattern are not taken).
Stiffness on(const Couplings& c, const MatrixXd& K) {
  Stiffness s(c);
  for (int j = 0; j < s.K.outerSize(); ++j)
    for (SparseMatrix::InnerIterator it(s.K, j); it; ++it) it.valueRef() = K(it.row(), j);
  return s;
}

// A stiffness on `rows`: symmetric, random within the pattern, its diagonal from 1 to 100 (a body's
// unknowns stiffer than a shackle's), the least eigenvalue of its scaled symmetric part about
// `lowest`, and an unsymmetric part of `skew` of its entries (friction).
MatrixXd stiffness_on(const std::vector<std::vector<int>>& rows, double lowest, double skew = 0.0,
                      unsigned seed = 7) {
  const int n = static_cast<int>(rows.size());
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  MatrixXd A = MatrixXd::Zero(n, n);
  for (int j = 0; j < n; ++j)
    for (int k : rows[j])
      if (k < j) A(k, j) = A(j, k) = 0.3 * u(random);
  const double least = Eigen::SelfAdjointEigenSolver<MatrixXd>(A).eigenvalues()[0];
  A.diagonal().array() += lowest - least;
  MatrixXd K = A;
  for (int j = 0; j < n; ++j)
    for (int k : rows[j])
      if (k != j) K(k, j) += skew * u(random) * std::abs(A(k, j));
  const VectorXd scale = VectorXd::LinSpaced(n, 1.0, 10.0);
  return scale.asDiagonal() * K * scale.asDiagonal();
}

void expect_parallel(const VectorXd& a, const VectorXd& b, double tolerance) {
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NEAR(std::abs(a.normalized().dot(b.normalized())), 1.0, tolerance);
}

TEST(SparseAlgebra, StabilityVerdictsAgreeWithTheDenseOracle) {
  struct Row {
    std::string name;
    std::vector<std::vector<int>> rows;
    MatrixXd K;
    double reg;
    std::optional<int> falls;  // none: stable; -1: along an eigenvector; else the unknown pushed
  };
  std::vector<Row> table = {
      {"stiff and symmetric", full(3), matrix(3, {4, 1, 0, 1, 3, 1, 0, 1, 2}), 1e-3, std::nullopt},
      {"indifferent in one direction (a body's turn about its hook)", full(3),
       matrix(3, {4, 1, 0, 1, 3, 0, 0, 0, 0}), 1e-3, std::nullopt},
      {"standing on its support", full(3), matrix(3, {4, 1, 0, 1, -3, 1, 0, 1, 2}), 1e-3, 1},
      {"a negative direction that no unknown shows alone", full(3),
       matrix(3, {1, 2, 0, 2, 1, 0, 0, 0, 1}), 1e-3, -1},
      // A light shackle turned on its pin under a heavy body: it falls on alone, and the body it
      // hangs on hardly follows.
      {"a shackle falling over on its pin", full(2), matrix(2, {1e5, 30, -30, -0.2}), 1e-3, 1},
      // A 50 t module on four grommets over a hook's two prongs, friction on one grommet (the
      // stiffness of one of its friction load cases): turned alone about y it meets a small
      // negative stiffness, but swinging with its shift along x and z it is pushed back, and every
      // eigenvalue has a positive real part.
      {"a module turned alone with friction on its grommets", full(6),
       matrix(6, {48.33,  15.1,     593.7,   -161.5,   7.017,   -5.696,   //
                  -93.98, 5719,     -215.6,  -6.378e4, -500.5,  -2573,    //
                  -588.7, 170.7,    1.361e5, -75.9,    -8530,   33.44,    //
                  1068,   -6.409e4, 760.9,   7.206e5,  5744,    2.906e4,  //
                  4.812,  843.5,    6064,    -9402,    -0.5155, -369.5,   //
                  42.93,  -2582,    58.4,    2.903e4,  229.9,   1309}),
       0.0344, std::nullopt},
      {"a body with 64 shackles, stable", body_with_shackles(64),
       stiffness_on(body_with_shackles(64), 0.05, 0.2), 1e-9, std::nullopt},
      {"a chain of 40 bodies, stable", chain(40), stiffness_on(chain(40), 0.02, 0.1), 1e-9,
       std::nullopt},
  };
  {
    // One of 64 shackles turned bow up on a slack sling: it falls on, alone or with the rest.
    MatrixXd K = stiffness_on(body_with_shackles(64), 0.05, 0.2);
    K(40, 40) = -K(40, 40);
    table.push_back(
        {"a body with 64 shackles, one falling over", body_with_shackles(64), K, 1e-9, 40});
  }
  {
    // A direction that falls over spread over the body and one shackle, no unknown showing it
    // alone, the stiffness unsymmetric: the most negative real eigenvalue's eigenvector, found on
    // the pattern by Arnoldi steps.
    const std::vector<std::vector<int>> rows = body_with_shackles(64);
    MatrixXd K = stiffness_on(rows, 0.3, 0.05);
    VectorXd w = VectorXd::Zero(K.rows());
    for (int j : {0, 1, 2, 3, 4, 5, 20, 21}) w[j] = 1.0 + 0.1 * j;
    w.normalize();
    const VectorXd v = K.diagonal().cwiseSqrt().cwiseProduct(w);
    K -= v * v.transpose();
    table.push_back(
        {"a body with 64 shackles falling along a direction of several", rows, K, 1e-9, -1});
  }
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    const int n = static_cast<int>(row.K.rows());
    const VectorXd reg = VectorXd::Constant(n, row.reg);
    const Couplings couplings(row.rows, true);
    const std::optional<VectorXd> dense = unstable_direction(row.K, reg);
    const std::optional<VectorXd> sparse = unstable_direction(on(couplings, row.K), reg);
    ASSERT_EQ(dense.has_value(), row.falls.has_value());
    ASSERT_EQ(sparse.has_value(), dense.has_value());
    if (!dense) continue;
    if (*row.falls >= 0) {
      EXPECT_EQ(*dense, VectorXd(VectorXd::Unit(n, *row.falls)));
      EXPECT_EQ(*sparse, *dense);
    } else {
      // along an eigenvector of a negative eigenvalue: the loads push further along it
      expect_parallel(*sparse, *dense, 1e-8);
      EXPECT_LT((row.K * *sparse).dot(*sparse), 0.0);
    }
  }
}

TEST(SparseAlgebra, StepsAgreeWithTheDenseOracle) {
  struct Row {
    std::string name;
    std::vector<std::vector<int>> rows;
    MatrixXd K;
    int rank = 0;  // of a low-rank term (a stiffness with its negative directions turned)
  };
  std::vector<Row> table = {
      {"a body with 64 shackles", body_with_shackles(64),
       stiffness_on(body_with_shackles(64), 0.05, 0.2)},
      {"a chain of 40 bodies", chain(40), stiffness_on(chain(40), 0.02, 0.1)},
      {"indefinite", body_with_shackles(30), stiffness_on(body_with_shackles(30), -0.2, 0.3)},
      {"turned on three directions", body_with_shackles(30),
       stiffness_on(body_with_shackles(30), 0.05, 0.1), 3},
  };
  {
    // A shackle's pair that meets only the other's unknown: the pattern's LU, which exchanges no
    // rows, refuses it, and the LU with partial pivoting solves.
    MatrixXd K = stiffness_on(body_with_shackles(30), 0.05, 0.1);
    K(20, 20) = K(21, 21) = 0.0;
    table.push_back({"rows to exchange", body_with_shackles(30), K});
  }
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    const int n = static_cast<int>(row.K.rows());
    const Couplings couplings(row.rows, true);
    Stiffness K = on(couplings, row.K);
    if (row.rank) {
      std::mt19937 random(3);
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      K.U = MatrixXd::NullaryExpr(n, row.rank, [&] { return u(random); });
      K.c = VectorXd::LinSpaced(row.rank, 0.5, 2.0);
    }
    const VectorXd add = VectorXd::LinSpaced(n, 1e-6, 1e-3);
    MatrixXd M = K.dense();
    M.diagonal() += add;
    const Eigen::FullPivLU<MatrixXd> oracle(M);
    StepFactorisation step(couplings);
    for (const VectorXd& r :
         {VectorXd(VectorXd::LinSpaced(n, -3.0, 5.0)), VectorXd(VectorXd::Ones(n))}) {
      const VectorXd expected = oracle.solve(r), x = step.solve(K, add, r);
      EXPECT_LT((x - expected).norm(), 1e-10 * expected.norm());
    }
  }
}

// A step's factorisation keeps the factors of the last few matrices: whatever order the matrices
// come in (the dampings of a search, asked again, a stiffness changed at one entry on or off its
// diagonal, one with a low-rank term), each solution is the one a new factorisation gives, to the
// bit.
TEST(SparseAlgebra, KeptFactorsSolveAsNewOnes) {
  for (const bool sparse : {true, false}) {
    SCOPED_TRACE(sparse ? "on the pattern" : "dense");
    const std::vector<std::vector<int>> rows = body_with_shackles(20);
    const int n = static_cast<int>(rows.size());
    const Couplings couplings(rows, sparse);
    const MatrixXd dense = stiffness_on(rows, -0.1, 0.2);
    // the stiffness, and the same changed at its diagonal, off it, and with a low-rank term
    std::vector<Stiffness> stiffnesses(4, on(couplings, dense));
    stiffnesses[1].K.valuePtr()[couplings.diagonal(9)] *= 1.5;
    stiffnesses[2].K.valuePtr()[couplings.diagonal(9) - 1] *= 1.5;
    int entry = 0;
    stiffnesses[3].U = MatrixXd::NullaryExpr(n, 2, [&] { return std::sin(++entry); });
    stiffnesses[3].c = VectorXd::LinSpaced(2, 0.5, 2.0);
    const VectorXd r = VectorXd::LinSpaced(n, -3.0, 5.0), D = dense.diagonal().cwiseAbs();
    StepFactorisation kept(couplings);
    // (damping, stiffness): revisits after one, four and six other matrices
    const std::vector<std::pair<double, int>> asked = {
        {0, 0},    {1, 0},    {0, 0}, {0.25, 0}, {4, 0},    {16, 0}, {64, 0},   {0, 0},
        {0.25, 1}, {0.25, 0}, {1, 0}, {256, 0},  {1024, 1}, {2, 0},  {0.25, 0}, {0, 1},
        {0, 0},    {0, 3},    {0, 2}, {0, 3},    {0.25, 2}, {0, 0},  {0.25, 3}, {0.25, 0}};
    for (const auto& [mu, which] : asked) {
      SCOPED_TRACE(::testing::Message() << "damping " << mu << ", stiffness " << which);
      const Stiffness& Kx = stiffnesses[static_cast<size_t>(which)];
      const VectorXd add = VectorXd::Constant(n, 1e-9) + mu * D;
      StepFactorisation anew(couplings);
      const VectorXd expected = anew.solve(Kx, add, r), x = kept.solve(Kx, add, r);
      ASSERT_TRUE(expected.allFinite());
      EXPECT_TRUE(std::equal(x.data(), x.data() + n, expected.data(),
                             [](double a, double b) { return a == b; }));
    }
  }
}

// The bound on a step's limits decides only as the solution itself does: a table of stiffnesses,
// dampings and forces, each verdict against the dense solution's; with large dampings it decides
// both ways, near the limit and with small ones it leaves the step to its factorisation.
TEST(SparseAlgebra, StepLimitsDecidedByABoundAgreeWithTheSolution) {
  const std::vector<std::vector<int>> rows = body_with_shackles(30);
  const int n = static_cast<int>(rows.size());
  const Couplings couplings(rows, true);
  const MatrixXd dense = stiffness_on(rows, -0.2, 0.3);
  const Stiffness K = on(couplings, dense);
  VectorXd lim = VectorXd::LinSpaced(n, 0.5, 2.0);
  const VectorXd D = dense.diagonal().cwiseAbs();
  const LimitsBound bound(K, lim);
  int decided_within = 0, decided_beyond = 0, open = 0;
  for (double mu : {1e-3, 1e-1, 1.0, 10.0, 1e2, 1e3, 1e4}) {
    const VectorXd add = VectorXd::Constant(n, 1e-9) + mu * D;
    MatrixXd M = dense;
    M.diagonal() += add;
    for (const VectorXd& r1 : {VectorXd(VectorXd::LinSpaced(n, -1.0, 1.0)),
                               VectorXd(VectorXd::Unit(n, 0)), VectorXd(VectorXd::Unit(n, 10))})
      // forces whose diagonal terms alone would reach the limits at 1
      for (double size : {1e-6, 0.5, 0.8, 0.9, 0.95, 0.99, 1.01, 1.05, 1.1, 1.25, 2.0, 1e6}) {
        const double at_limit =
            1.0 / r1.cwiseAbs().cwiseQuotient(M.diagonal().cwiseAbs().cwiseProduct(lim)).maxCoeff();
        const VectorXd r = size * at_limit * r1;
        const VectorXd x = M.partialPivLu().solve(r);
        const bool within = (x.cwiseAbs().array() <= lim.array()).all();
        const std::optional<bool> verdict = bound.within(add, r);
        SCOPED_TRACE(::testing::Message() << "damping " << mu << ", forces at " << size);
        if (!verdict) {
          ++open;
          continue;
        }
        EXPECT_EQ(*verdict, within);
        ++(*verdict ? decided_within : decided_beyond);
      }
  }
  EXPECT_GT(decided_within, 0);
  EXPECT_GT(decided_beyond, 0);
  EXPECT_GT(open, 0);
  // Two unknowns coupled by a: x0 = b0 / (1 − a²) for forces on the first alone, beyond b0 itself.
  struct Case {
    double a, r0;
    std::optional<bool> verdict;
  };
  for (const Case& c : {Case{0.5, 0.2, true}, Case{0.5, 0.9, std::nullopt} /* x0 = 1.2 */,
                        Case{0.1, 0.95, std::nullopt}, Case{0.1, 2.0, false}}) {
    const Couplings two(full(2), true);
    const Stiffness pair = on(two, matrix(2, {1.0, c.a, c.a, 1.0}));
    EXPECT_EQ(
        LimitsBound(pair, VectorXd::Ones(2)).within(VectorXd::Zero(2), Eigen::Vector2d(c.r0, 0)),
        c.verdict)
        << "a " << c.a << ", r0 " << c.r0;
  }
  // Not at all where an unknown has no limit, or the stiffness a low-rank term.
  const VectorXd add = VectorXd::Constant(n, 1e4) + 1e4 * D, r = VectorXd::Ones(n);
  ASSERT_TRUE(bound.within(add, r).has_value());
  lim[3] = 0.0;
  EXPECT_FALSE(LimitsBound(K, lim).within(add, r).has_value());
  Stiffness turned = on(couplings, dense);
  turned.U = MatrixXd::Ones(n, 1);
  turned.c = VectorXd::Ones(1);
  EXPECT_FALSE(LimitsBound(turned, VectorXd::Ones(n)).within(add, r).has_value());
}

// 400 unknowns each meeting every other (a cable passing a great many moving frames): too much fill
// for factors on the pattern, which would refuse every matrix, so the algebra works dense.
TEST(SparseAlgebra, APatternTooFullForItsFactorsIsWorkedOutDense) {
  const Couplings couplings(full(400), true);
  EXPECT_FALSE(couplings.sparse());
  const MatrixXd identity = MatrixXd::Identity(400, 400);
  const VectorXd reg = VectorXd::Constant(400, 1e-9);
  EXPECT_TRUE(stiffness_positive(on(couplings, identity), reg));
  MatrixXd falling = identity;
  falling(7, 7) = -1.0;
  const std::optional<VectorXd> direction = unstable_direction(on(couplings, falling), reg);
  ASSERT_TRUE(direction.has_value());
  EXPECT_EQ(*direction, VectorXd(VectorXd::Unit(400, 7)));
}

// Where the stiffness is not positive: the test of it, the stiffness with its negative directions
// turned positive and the step downhill, against the dense eigensolves.
TEST(SparseAlgebra, StepsWhereTheStiffnessIsNotPositiveAgreeWithTheDenseOracle) {
  struct Row {
    std::string name;
    std::vector<std::vector<int>> rows;
    double lowest;  // of the scaled, symmetric part, about
  };
  const std::vector<Row> table = {
      {"positive", body_with_shackles(40), 0.1},
      {"one direction negative", chain(20), -0.1},
      {"several directions negative", body_with_shackles(40), -0.3},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    const MatrixXd dense = stiffness_on(row.rows, row.lowest, 0.1);
    const int n = static_cast<int>(dense.rows());
    const VectorXd reg = VectorXd::Constant(n, 1e-9);
    const Couplings sparse_couplings(row.rows, true), dense_couplings(row.rows, false);
    const Stiffness on_pattern = on(sparse_couplings, dense), whole = on(dense_couplings, dense);
    EXPECT_EQ(stiffness_positive(on_pattern, reg), row.lowest > 0.0);
    EXPECT_EQ(stiffness_positive(whole, reg), row.lowest > 0.0);

    Stiffness turned_on_pattern(sparse_couplings), turned_whole(dense_couplings);
    turn_positive(on_pattern, reg, turned_on_pattern);
    turn_positive(whole, reg, turned_whole);
    EXPECT_EQ(turned_on_pattern.c.size(), turned_whole.c.size());
    EXPECT_EQ(row.lowest > 0.0, turned_whole.c.size() == 0);
    EXPECT_LT((turned_on_pattern.dense() - turned_whole.dense()).norm(), 1e-8 * dense.norm());

    const VectorXd Q = VectorXd::LinSpaced(n, -1.0, 2.0);
    const VectorXd expected = downhill_step(whole, reg, Q);
    EXPECT_LT((downhill_step(on_pattern, reg, Q) - expected).norm(), 1e-8 * expected.norm());
  }
}

// The corrections within the stiff directions, on the pattern: the spectral filter λ / (λ² + τ²) of
// the scaled, symmetric stiffness, τ a thousandth of its largest eigenvalue, as a dense eigensolve
// gives it; a force along a stiff direction is met by Newton's step, one along a soft direction
// moves next to nothing.
TEST(SparseAlgebra, CorrectionsRestoreTheStiffDirectionsAndLeaveTheSoftOnes) {
  const std::vector<std::vector<int>> rows = body_with_shackles(40);
  MatrixXd K = stiffness_on(rows, 1e-7, 0.0);
  const int n = static_cast<int>(K.rows());
  const VectorXd reg = VectorXd::Constant(n, 1e-12);
  const Couplings couplings(rows, true);
  const Stiffness on_pattern = on(couplings, K);
  const StiffProjection projection(on_pattern, reg);

  const VectorXd d = diagonal_scaling(on_pattern, reg);
  const MatrixXd S = d.asDiagonal() * K * d.asDiagonal();
  Eigen::SelfAdjointEigenSolver<MatrixXd> es(S);
  const double tau = 1e-3 * es.eigenvalues().cwiseAbs().maxCoeff();
  const VectorXd filter =
      es.eigenvalues().unaryExpr([&](double l) { return l / (l * l + tau * tau); });
  auto expected = [&](const VectorXd& Q) {
    return VectorXd(d.asDiagonal() * es.eigenvectors() * filter.asDiagonal() *
                    es.eigenvectors().transpose() * d.asDiagonal() * Q);
  };
  const VectorXd Q = VectorXd::LinSpaced(n, -1.0, 2.0);
  EXPECT_LT((projection.solve(Q) - expected(Q)).norm(), 1e-6 * expected(Q).norm());

  // along the stiffest direction: Newton's step; along the softest (1e-7): nothing
  const VectorXd stiff = d.cwiseInverse().asDiagonal() * es.eigenvectors().col(n - 1);
  const VectorXd newton = K.fullPivLu().solve(stiff);
  EXPECT_LT((projection.solve(stiff) - newton).norm(), 1e-5 * newton.norm());
  const VectorXd soft = d.cwiseInverse().asDiagonal() * es.eigenvectors().col(0);
  EXPECT_LT(projection.solve(soft).norm(), 1e-6 * K.fullPivLu().solve(soft).norm());
}

}  // namespace
}  // namespace velm::solver::internal
