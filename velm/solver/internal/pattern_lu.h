// An LU factorisation of a square matrix whose entries can be nonzero only where a known pattern
// says, for the damped stiffness of the static solver: an unknown's column has entries only in the
// rows of the frames it moves, of those its cables pass and of those they hang from. A shackle's
// unknowns on a body's padeye meet only each other and the body's, so eliminated first they fill
// nothing but the body's rows: the work grows with the entries, not with the cube of the unknowns.
// Private to velm/solver.
//
//   PatternLu lu(column_rows);           // once per pattern: the order of elimination
//   if (lu.factorise(K, add)) x = lu.solve(r);   // (K + diag(add)) x = r
#pragma once

#include <Eigen/Core>
#include <vector>

namespace velm::solver::internal {

class PatternLu {
 public:
  // `column_rows[j]`: the rows where column j may hold a nonzero (the diagonal always may). The
  // unknowns are eliminated in an order of least fill (minimum degree on the symmetric pattern).
  explicit PatternLu(const std::vector<std::vector<int>>& column_rows);

  int size() const { return static_cast<int>(order_.size()); }
  // Factorises K + diag(add), reading K only within the pattern, without exchanging rows: false
  // where a pivot is small against an entry below it (scaled by the square roots of their rows'
  // diagonals), where an exchange would fill beyond the pattern, or where it is singular; a dense
  // LU with partial pivoting then takes over.
  bool factorise(const Eigen::MatrixXd& K, const Eigen::VectorXd& add);
  // The solution of the matrix last factorised for `r`.
  Eigen::VectorXd solve(const Eigen::VectorXd& r) const;
  // Largest residual of `x` for (K + diag(add)) x = r, within the pattern, against the size of its
  // terms: about the rounding (1e-16) for a sound factorisation.
  double relative_residual(const Eigen::MatrixXd& K, const Eigen::VectorXd& add,
                           const Eigen::VectorXd& r, const Eigen::VectorXd& x) const;

 private:
  std::vector<int> order_;              // elimination position -> unknown
  std::vector<int> position_;           // unknown -> elimination position
  std::vector<std::vector<int>> rows_;  // per column: its pattern rows, the diagonal among them
  // Per elimination position k: the later positions its elimination reaches (the rows of L's
  // column k, and the columns of U's row k: the pattern is taken symmetric), in order.
  std::vector<std::vector<int>> reach_;
  Eigen::MatrixXd lu_;     // L (unit, below) and U in elimination order; only the reach is used
  Eigen::VectorXd scale_;  // per position: 1 / sqrt(|diagonal|), for the pivot test
};

}  // namespace velm::solver::internal
