// Whether a symmetric matrix is positive definite, where its entries can be nonzero only within a
// known pattern: the stability check of the static solver asks it of the scaled stiffness, shifted
// by its threshold, at every balance. A Cholesky factorisation on the pattern, ordered once by
// minimum degree, costs about as much as the matrix has entries where each unknown meets few
// others, where a dense one costs their number's cube. It decides as a dense Cholesky does: every
// pivot positive. Private to velm/solver.
//
//   SparseCholeskyTest positive(pattern);   // once per pattern: the order of elimination
//   if (positive(S, shift)) ...             // S + shift·I, S symmetric and stored on that pattern
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <vector>

namespace velm::solver::internal {

class SparseCholeskyTest {
 public:
  // `pattern`: where the matrices asked about may be nonzero (compressed, symmetric, the diagonal
  // among them); its values are not read.
  explicit SparseCholeskyTest(const Eigen::SparseMatrix<double>& pattern);

  int size() const { return static_cast<int>(lower_.rows()); }
  // Whether S + shift·I is positive definite (S symmetric, stored on the pattern given; its lower
  // triangle is read): its Cholesky factorisation has no pivot at or below 0.
  bool operator()(const Eigen::SparseMatrix<double>& S, double shift = 0.0);
  // The solution of (S + shift·I) x = b for the matrix last found positive definite.
  Eigen::VectorXd solve(const Eigen::VectorXd& b) const { return llt_.solve(b); }
  // How many eigenvalues of S lie below theta: the negative pivots of the LDLᵀ factorisation of
  // S − theta·I, by Sylvester's law of inertia; -1 where that factorisation meets a zero pivot.
  int count_below(const Eigen::SparseMatrix<double>& S, double theta);

 private:
  Eigen::SparseMatrix<double> lower_;  // the pattern's lower triangle, diagonal included
  std::vector<int> from_;              // per value of lower_: the index of its value in S
  std::vector<int> diagonal_;          // per column: the index of its diagonal among lower_'s
  Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> llt_;
  bool ldlt_analysed_ = false;
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> ldlt_;
  void fill(const Eigen::SparseMatrix<double>& S, double shift);
};

}  // namespace velm::solver::internal
