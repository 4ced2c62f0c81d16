/*
 * Tests a symmetric sparse matrix for positive definiteness and counts its eigenvalues below a
 * value, on one pattern set up once. The constructor copies the pattern's lower triangle and
 * records where each of its entries lies among the pattern's values. fill copies a matrix stored
 * in that same layout and adds a shift to the diagonal; LLT or LDLT then factorises it.
 */
#include "velm/solver/internal/sparse_cholesky.h"

namespace velm::solver::internal {

SparseCholeskyTest::SparseCholeskyTest(const Eigen::SparseMatrix<double>& pattern) {
  const int n = static_cast<int>(pattern.rows());
  std::vector<Eigen::Triplet<double>> entries;
  for (int j = 0; j < n; ++j)
    for (Eigen::SparseMatrix<double>::InnerIterator it(pattern, j); it; ++it)
      if (it.row() >= j) entries.emplace_back(static_cast<int>(it.row()), j, 0.0);
  lower_.resize(n, n);
  lower_.setFromTriplets(entries.begin(), entries.end());
  lower_.makeCompressed();
  from_.reserve(lower_.nonZeros());
  diagonal_.resize(n);
  for (int j = 0; j < n; ++j) {
    Eigen::SparseMatrix<double>::InnerIterator in(pattern, j);
    for (Eigen::SparseMatrix<double>::InnerIterator it(lower_, j); it; ++it) {
      while (in.row() != it.row()) ++in;
      if (it.row() == j) diagonal_[j] = static_cast<int>(from_.size());
      from_.push_back(static_cast<int>(&in.valueRef() - pattern.valuePtr()));
    }
  }
  llt_.analyzePattern(lower_);
}

void SparseCholeskyTest::fill(const Eigen::SparseMatrix<double>& S, double shift) {
  double* v = lower_.valuePtr();
  const double* s = S.valuePtr();
  for (size_t p = 0; p < from_.size(); ++p) v[p] = s[from_[p]];
  for (int d : diagonal_) v[d] += shift;
}

bool SparseCholeskyTest::operator()(const Eigen::SparseMatrix<double>& S, double shift) {
  fill(S, shift);
  llt_.factorize(lower_);
  return llt_.info() == Eigen::Success;
}

int SparseCholeskyTest::count_below(const Eigen::SparseMatrix<double>& S, double theta) {
  fill(S, -theta);
  if (!ldlt_analysed_) {
    ldlt_.analyzePattern(lower_);
    ldlt_analysed_ = true;
  }
  ldlt_.factorize(lower_);
  if (ldlt_.info() != Eigen::Success) return -1;
  const Eigen::VectorXd D = ldlt_.vectorD();
  if (!D.allFinite()) return -1;
  // D is that of S − θI, so by Sylvester's law of inertia its negative entries count the
  // eigenvalues of S below θ.
  return static_cast<int>((D.array() < 0.0).count());
}

}  // namespace velm::solver::internal
