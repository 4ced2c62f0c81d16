// An LU factorisation of a square matrix whose entries can be nonzero only where a known, symmetric
// pattern says: the damped stiffness of the static solver, whose unknown's column has entries only
// in the rows of the frames it moves, of those its cables pass and of those they hang from. The
// unknowns are eliminated in an order of least fill (approximate minimum degree), without rows
// exchanged, and the factors are stored on their own pattern: a shackle's unknowns on a body's
// padeye meet only each other and the body's, so eliminated first they fill nothing but the body's
// rows, and the work and the memory grow with the entries, not with the square or the cube of the
// unknowns. Private to velm/solver.
//
//   PatternLu lu(pattern);                       // once per pattern: order and the factors'
//   pattern if (lu.factorise(K, add)) x = lu.solve(r);   // (K + diag(add)) x = r, K on that
//   pattern
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <memory>
#include <vector>

namespace velm::solver::internal {

// A copy of a sparse matrix is made by assignment to one already made (`SparseMatrix S; S = K;`),
// not by the copy constructor: Eigen's copy constructor assigns in its body, so that where memory
// runs out part-way the outer index it has taken is never freed, while a matrix whose assignment
// failed frees all it holds.
using SparseMatrix = Eigen::SparseMatrix<double>;

class PatternLu {
 public:
  // `pattern`: a square matrix whose stored entries are where the matrices to be factorised may be
  // nonzero (compressed, symmetric, the diagonal among them); their values are not read. Copies
  // share the order and the factors' pattern, each with factors of its own.
  explicit PatternLu(const SparseMatrix& pattern);

  int size() const;
  // Whether the factors' bookkeeping keeps within kMaxUpdates: where it does not (a pattern that
  // fills to nearly dense), factorise refuses every matrix.
  bool fits() const;
  // What a factorisation is for, and so when it stops.
  enum class Mode {
    // A solve: false where a pivot is small against an entry below it (scaled by the square roots
    // of their rows' diagonals) or singular; an LU with partial pivoting then takes over.
    Solve,
    // Whether a symmetric matrix is positive definite, as a Cholesky factorisation decides: false
    // at the first pivot at or below 0 (its pivots are those of its LDLᵀ factorisation).
    Definite,
    // The signs of a symmetric matrix's pivots (Sylvester's law of inertia): false only where a
    // pivot is 0 or not finite.
    Inertia,
  };
  // Factorises K + diag(add), K stored on the pattern given (the same arrays of rows and columns),
  // without exchanging rows.
  bool factorise(const SparseMatrix& K, const Eigen::VectorXd& add, Mode mode = Mode::Solve);
  // Of the matrix last factorised: how many of its pivots are negative.
  int negative_pivots() const;
  // The solution of the matrix last factorised for `r`.
  Eigen::VectorXd solve(const Eigen::VectorXd& r) const;
  // Largest residual of `x` for (K + diag(add)) x = r against the size of its terms: about the
  // rounding (1e-16) for a sound factorisation.
  static double relative_residual(const SparseMatrix& K, const Eigen::VectorXd& add,
                                  const Eigen::VectorXd& r, const Eigen::VectorXd& x);

  // The most updates of factor entries a pattern may need (about 64 MB of bookkeeping).
  static constexpr size_t kMaxUpdates = size_t{1} << 24;

 private:
  struct Symbolic;
  std::shared_ptr<const Symbolic> symbolic_;
  // The factors in elimination order: per position its diagonal (U's), then L's entries below each
  // position (unit diagonal), then U's entries right of it, each in the order of its reach.
  Eigen::VectorXd values_;
  Eigen::VectorXd scale_;  // per position: 1 / sqrt(|diagonal|), for the pivot test
};

}  // namespace velm::solver::internal
