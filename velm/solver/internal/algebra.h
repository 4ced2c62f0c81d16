// The linear algebra of the static solver's iteration (velm/solver/statics.cpp) on its stiffness:
// the stiffness stored on the pattern of the unknowns' couplings, the factorisation of the damped
// step, the corrections within the stiff directions, the tests of positiveness and stability, and
// the steps where the stiffness is not positive. A small system is worked dense, where that is
// faster (below kSparseFrom unknowns); a larger one on the pattern, so that every step costs about
// what the pattern and its factors hold, never the cube or the square of the unknowns. Private to
// velm/solver.
//
//   Couplings couplings(sys.dof_rows);        // once per pattern: the pattern and its analyses
//   Stiffness K(couplings);                   // values on the pattern, filled column by column
//   StepFactorisation f(couplings);
//   VectorXd dq = f.solve(K, add, r);         // (K + diag(add)) dq = r
//   if (!unstable_direction(K, reg)) ...      // a stable balance
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <memory>
#include <optional>
#include <vector>

#include "velm/solver/internal/pattern_lu.h"

namespace velm::solver::internal {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// From this many unknowns the solve works on the pattern of the unknowns' couplings; below it
// dense, where the dense factorisations and eigensolves cost less than the sparse ones' bookkeeping
// (measured on the generated rigs: docs/solver.md, "What the iteration's rules rest on").
inline constexpr int kSparseFrom = 32;

// Where the entries of a stiffness can be nonzero: an unknown's column in the rows of the unknowns
// whose forces it changes, taken symmetric, the diagonal included; where each entry's mirror and
// each diagonal entry stand among the values; and the analyses of the pattern that the sparse
// algebra shares (orders of elimination, made when first needed). One per pattern: see
// couplings_for.
class Couplings {
 public:
  // `column_rows[j]`: the rows where column j may be nonzero, ascending. `sparse`: whether the
  // algebra works on the pattern (by default from kSparseFrom unknowns); never where the pattern
  // fills to nearly dense, so that its factors would not fit (PatternLu::fits).
  explicit Couplings(const std::vector<std::vector<int>>& column_rows);
  Couplings(const std::vector<std::vector<int>>& column_rows, bool sparse);
  ~Couplings();
  Couplings(const Couplings&) = delete;
  Couplings& operator=(const Couplings&) = delete;

  int size() const { return static_cast<int>(pattern_.rows()); }
  bool sparse() const { return sparse_; }
  const SparseMatrix& pattern() const { return pattern_; }  // its values are 0
  int diagonal(int j) const { return diagonal_[j]; }        // the index of (j, j) among the values
  int mirror(int p) const { return mirror_[p]; }            // of (j, i), for the value p of (i, j)
  // Per column: the index among the values of each of its rows as given.
  const std::vector<int>& slots(int j) const { return slots_[j]; }

  // Analyses of the pattern, each made when first asked for.
  struct Analyses;
  Analyses& analyses() const;

 private:
  bool sparse_;
  SparseMatrix pattern_;
  std::vector<int> diagonal_, mirror_;
  std::vector<std::vector<int>> slots_;
  mutable std::unique_ptr<Analyses> analyses_;
};

// The couplings of unknowns whose columns have these rows: the last ones made on this thread where
// they are of the same rows and nothing holds them still (a rig solved again: its load cases, its
// independent lifts of one make, the restart's stages), else made anew. Their analyses are the
// pattern's alone, so that either gives the same steps to the bit.
std::shared_ptr<const Couplings> couplings_for(const std::vector<std::vector<int>>& column_rows);

// A stiffness: K on its couplings, and a symmetric term of low rank Σ c_k u_k u_kᵀ, none but where
// its negative directions were turned positive [kN/m, kN/rad, ... per unknown].
struct Stiffness {
  explicit Stiffness(const Couplings& couplings);
  // K copied by assignment (pattern_lu.h).
  Stiffness(const Stiffness& other);
  Stiffness& operator=(const Stiffness&) = default;
  const Couplings* couplings;
  SparseMatrix K;  // on couplings->pattern()
  MatrixXd U;      // n × rank; empty where there is no such term
  VectorXd c;      // rank

  int size() const { return static_cast<int>(K.rows()); }
  bool sparse() const { return couplings->sparse(); }
  // The diagonal entry of unknown j, the low-rank term's added term by term.
  double diagonal(int j) const;
  // The whole matrix, dense: K, then each term of the low-rank one added in turn.
  MatrixXd dense() const;
  // The same into `M`, whose storage is kept where it has the size.
  void dense(MatrixXd& M) const;
  // The same into `M` of that size, whose entries off the couplings' pattern are 0 already.
  void write_dense(MatrixXd& M) const;
};

// The scaling that brings the diagonal of the stiffness to ±1 (or to the regularisation where it is
// 0): d_j = 1 / sqrt(|K_jj| + reg_j).
VectorXd diagonal_scaling(const Stiffness& K, const VectorXd& reg);

// True when the symmetric part of the scaled stiffness has no direction clearly below zero (dense:
// no pivot of its LDLᵀ factorisation below -1e-3; on the pattern: no eigenvalue at or below -1e-3,
// by a Cholesky factorisation shifted by it): no direction in which the loads would push the state
// further away.
bool stiffness_positive(const Stiffness& K, const VectorXd& reg);

// The direction in which a balance of stiffness K (regularisation `reg` on its diagonal) falls
// over: an unknown that falls on when pushed, also where the others follow it, or the scaled
// stiffness's most negative real eigenvalue's (below -1e-3); none where it is stable.
std::optional<VectorXd> unstable_direction(const Stiffness& K, const VectorXd& reg);
// The same on a dense matrix, as the dense algebra decides it (the oracle of the sparse one).
std::optional<VectorXd> unstable_direction(const MatrixXd& K, const VectorXd& reg);

// A step that goes downhill where the stiffness is not positive: the Newton step with every
// eigenvalue of the symmetric, scaled stiffness taken positive (and at least 1e-6).
VectorXd downhill_step(const Stiffness& K, const VectorXd& reg, const VectorXd& Q);

// The stiffness with each negative eigenvalue of its scaled, symmetric part turned positive (the
// unsymmetric part kept), as `turned`'s low-rank term: its Newton step goes downhill along the
// directions the loads do not hold and is Newton's own along the others.
void turn_positive(const Stiffness& K, const VectorXd& reg, Stiffness& turned);

// Newton steps restricted to the stiff directions of a stiffness, which restore what stiff members
// stretched and leave the soft directions alone. Dense: within the eigenvectors of the scaled,
// symmetric stiffness whose eigenvalue is above 1e-4 of the largest. On the pattern: filtered by
// λ / (λ² + τ²) over that part's spectrum, τ a share of its largest eigenvalue (1/λ where |λ| ≫ τ,
// nothing where |λ| ≪ τ), which one factorisation of a matrix twice its size on the pattern gives,
// with no eigenvectors. The filter also keeps Newton's step along a direction of clearly negative
// stiffness, which the dense projection leaves out; a correction is kept only where it lowers the
// unbalance, so either leads to the same balance.
class StiffProjection {
 public:
  StiffProjection(const Stiffness& K, const VectorXd& reg);
  ~StiffProjection();
  VectorXd solve(const VectorXd& Q) const;

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// Solves the damped stiffness K + diag(add) for the forces r: dense, a LU with partial pivoting; on
// the pattern, the LU on the pattern where its pivots hold and its residual shows it sound, else a
// sparse LU with partial pivoting; a low-rank term through the Sherman–Morrison–Woodbury formula.
// Not finite where the matrix is singular. The factorisation is kept while the matrix is the same
// to the bit (the corrections after a full Newton step solve the matrix of that step), and for the
// dampings of one stiffness on a small pattern those of the last four (a search for the least
// damping within the step limits tries dampings that the search before it on the same stiffness
// tried).
class StepFactorisation {
 public:
  explicit StepFactorisation(const Couplings& couplings);
  ~StepFactorisation();
  VectorXd solve(const Stiffness& K, const VectorXd& add, const VectorXd& r);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// Whether the solution dq of (K + diag(add)) dq = r keeps within the limits |dq_j| <= lim_j, where
// a bound decides it without a factorisation. Measured in their limits (x_j = dq_j / lim_j) and
// each row divided by its diagonal term, the equations read x + E x = b; where the rest of each row
// weighs q = ‖E‖∞ < 1 against its diagonal, ‖x − b‖∞ <= q / (1 − q) ‖b‖∞. A large damping makes the
// diagonal outweigh the rows so. Nothing is decided where the bound leaves it open by less than a
// margin far above the error of a factorised solution, nor where the stiffness has a low-rank term
// or is worked out dense.
class LimitsBound {
 public:
  // `lim`: each unknown's limit (nothing is decided where one is not positive).
  LimitsBound(const Stiffness& K, const VectorXd& lim);
  std::optional<bool> within(const VectorXd& add, const VectorXd& r) const;

 private:
  const Stiffness* K_;
  VectorXd lim_, off_;  // the limits, and the rest of each row measured in them
  bool usable_ = true;
};

}  // namespace velm::solver::internal
