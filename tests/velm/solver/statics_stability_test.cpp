// Tests for the stability check of a balance (velm/solver/statics.cpp, internal/stability.h): its
// verdicts on stiffness matrices, decided on a dense and on a sparse Cholesky factorisation alike.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <optional>
#include <vector>

#include "velm/solver/internal/stability.h"

namespace velm::solver {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

MatrixXd matrix(int n, std::vector<double> rows) {
  MatrixXd K(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) K(i, j) = rows[static_cast<size_t>(i * n + j)];
  return K;
}

TEST(StabilityCheck, VerdictsAgreeOnDenseAndSparseFactorisations) {
  struct Row {
    const char* name;
    MatrixXd K;
    VectorXd reg;
    std::optional<int> falls;  // none: stable; -1: along an eigenvector; else the unknown pushed
  };
  const VectorXd reg3 = VectorXd::Constant(3, 1e-3);
  const std::vector<Row> rows = {
      {"stiff and symmetric", matrix(3, {4, 1, 0, 1, 3, 1, 0, 1, 2}), reg3, std::nullopt},
      {"indifferent in one direction (a body's turn about its hook)",
       matrix(3, {4, 1, 0, 1, 3, 0, 0, 0, 0}), reg3, std::nullopt},
      {"standing on its support", matrix(3, {4, 1, 0, 1, -3, 1, 0, 1, 2}), reg3, 1},
      {"a negative direction that no unknown shows alone", matrix(3, {1, 2, 0, 2, 1, 0, 0, 0, 1}),
       reg3, -1},
      // A light shackle turned on its pin under a heavy body: it falls on alone, and the body it
      // hangs on hardly follows.
      {"a shackle falling over on its pin", matrix(2, {1e5, 30, -30, -0.2}),
       VectorXd::Constant(2, 1e-3), 1},
      // A 50 t module on four grommets over a hook's two prongs, friction on one grommet (the
      // stiffness of one of its friction load cases): turned alone about y it meets a small
      // negative stiffness, but swinging with its shift along x and z it is pushed back, and every
      // eigenvalue has a positive real part.
      {"a module turned alone with friction on its grommets",
       matrix(6, {48.33,  15.1,     593.7,   -161.5,   7.017,   -5.696,   //
                  -93.98, 5719,     -215.6,  -6.378e4, -500.5,  -2573,    //
                  -588.7, 170.7,    1.361e5, -75.9,    -8530,   33.44,    //
                  1068,   -6.409e4, 760.9,   7.206e5,  5744,    2.906e4,  //
                  4.812,  843.5,    6064,    -9402,    -0.5155, -369.5,   //
                  42.93,  -2582,    58.4,    2.903e4,  229.9,   1309}),
       (VectorXd(6) << 0.00634, 0.00635, 0.00648, 0.0351, 0.0344, 0.0344).finished(), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int n = static_cast<int>(row.K.rows());
    std::vector<std::vector<int>> full(n);
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) full[j].push_back(k);
    internal::SparseCholeskyTest sparse(full);
    MatrixXd work;
    const std::optional<VectorXd> dense = internal::unstable_direction(row.K, row.reg, work);
    const std::optional<VectorXd> on_pattern =
        internal::unstable_direction(row.K, row.reg, work, &sparse);
    ASSERT_EQ(dense.has_value(), row.falls.has_value());
    ASSERT_EQ(on_pattern.has_value(), dense.has_value());
    if (!dense) continue;
    EXPECT_EQ(*on_pattern, *dense);
    if (*row.falls >= 0) {
      EXPECT_EQ(*dense, VectorXd(VectorXd::Unit(n, *row.falls)));
    } else {
      // along an eigenvector of a negative eigenvalue: the loads push further along it
      const VectorXd pushed = row.K * *dense;
      EXPECT_LT(pushed.dot(*dense), 0.0);
    }
  }
}

}  // namespace
}  // namespace velm::solver
