#include <algorithm>

#include "velm/solver/internal/sparse_cholesky.h"

namespace velm::solver::internal {

SparseCholeskyTest::SparseCholeskyTest(const std::vector<std::vector<int>>& column_rows) {
  const int n = static_cast<int>(column_rows.size());
  std::vector<Eigen::Triplet<double>> entries;
  for (int j = 0; j < n; ++j) {
    entries.emplace_back(j, j, 1.0);
    for (int k : column_rows[j])
      if (k != j) entries.emplace_back(std::max(j, k), std::min(j, k), 1.0);
  }
  lower_.resize(n, n);
  lower_.setFromTriplets(entries.begin(), entries.end());
  lower_.makeCompressed();
  llt_.analyzePattern(lower_);
}

bool SparseCholeskyTest::operator()(const Eigen::MatrixXd& S) {
  for (int j = 0; j < lower_.outerSize(); ++j)
    for (Eigen::SparseMatrix<double>::InnerIterator it(lower_, j); it; ++it)
      it.valueRef() = S(it.row(), j);
  llt_.factorize(lower_);
  return llt_.info() == Eigen::Success;
}

}  // namespace velm::solver::internal
