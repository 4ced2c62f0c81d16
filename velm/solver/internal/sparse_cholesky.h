// Whether a symmetric matrix is positive definite, where its entries can be nonzero only within a
// known pattern: the stability check of the static solver asks it of the scaled stiffness, shifted
// by its threshold, at every balance. A Cholesky factorisation on the pattern, ordered once by
// minimum degree, costs about as much as the matrix has entries where each unknown meets few
// others, where a dense one costs their number's cube. It decides as a dense Cholesky does: every
// pivot positive. Private to velm/solver.
//
//   SparseCholeskyTest positive(column_rows);   // once per pattern: the order of elimination
//   if (positive(S)) ...                        // S symmetric, read within the pattern
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <vector>

namespace velm::solver::internal {

class SparseCholeskyTest {
 public:
  // `column_rows[j]`: the rows where column j may hold a nonzero (the diagonal always may); the
  // matrix is symmetric, so row j of the pattern is taken as its column j as well.
  explicit SparseCholeskyTest(const std::vector<std::vector<int>>& column_rows);

  int size() const { return static_cast<int>(lower_.rows()); }
  // Whether the symmetric matrix S (its lower triangle read, within the pattern) is positive
  // definite: its Cholesky factorisation has no pivot at or below 0.
  bool operator()(const Eigen::MatrixXd& S);

 private:
  Eigen::SparseMatrix<double> lower_;  // the pattern's lower triangle, diagonal included
  Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> llt_;
};

}  // namespace velm::solver::internal
