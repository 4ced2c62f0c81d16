#include <Eigen/Dense>
#include <Eigen/SparseLU>
#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "velm/solver/internal/algebra.h"

namespace velm::solver::internal {

namespace {

// ---------------------------------------------------------------------------------------------------
// Tuning numbers, each with its reason.

// An equilibrium is unstable where the scaled stiffness (1 on its diagonal) has a real eigenvalue
// below this: clearly negative, not the rounding of a neutral direction.
constexpr double kUnstableEigenvalue = -1e-3;
// An equilibrium is also unstable where an unknown pushed alone is turned or moved on by the loads:
// its own stiffness is negative and larger than its regularisation (the scaled diagonal is -1 for a
// clearly negative stiffness, and near 0 for one lost in rounding). Where the stiffness is not
// symmetric (a sling leaving the plane of a shackle's bow) its eigenvalues may all have positive
// real parts while a shackle pushed about its pin alone falls on.
constexpr double kUnstableDiagonal = -0.5;
// An eigenvalue is real when its imaginary part is below this share of its real part's size
// (taken as at least 1): dense, of an eigensolve of the whole matrix; on the pattern, of a Ritz
// value of a few dozen Arnoldi steps, which the rounding of the steps leaves less exact.
constexpr double kRealEigenvalue = 1e-9;
constexpr double kRealRitzValue = 1e-6;
// While moving away from an unstable balance the stiffness counts as positive where no pivot of
// the scaled, symmetric stiffness is below this (on the pattern: no eigenvalue).
constexpr double kPositivePivot = -1e-3;
// The downhill step takes every eigenvalue of the scaled, symmetric stiffness at least this large,
// so a direction the loads do not hold takes a bounded step.
constexpr double kDownhillEigenvalue = 1e-6;
// Dense: a direction of the scaled stiffness is stiff (corrections restore it) when its eigenvalue
// is above this share of the largest.
constexpr double kStiffEigenvalue = 1e-4;
// On the pattern: the corrections are filtered by λ / (λ² + τ²), τ this share of the largest
// eigenvalue. Measured on the generated rigs (the rows family, the load cases): 1e-3 settles in
// about as many iterations as the dense projection, 3e-3 left one rig of the family unsettled.
constexpr double kStiffFilter = 1e-3;
// A solution on the pattern is taken where its residual is within this share of the size of its
// terms (a sound factorisation leaves about the rounding, 1e-16); otherwise the LU with partial
// pivoting solves.
constexpr double kSoundResidual = 1e-12;
// Lanczos steps for the extreme eigenvalues of the scaled, symmetric stiffness (which need not be
// exact: the filter's τ and the shifts below the spectrum).
constexpr int kLanczosSteps = 16;
// Eigenpairs of the scaled, symmetric stiffness below a threshold (rare: a stiffness that is not
// positive while escaping or where Newton's step fails): subspace iterations at most, and the
// residual at which an eigenpair counts as found.
constexpr int kSubspaceRounds = 400;
constexpr double kEigenResidual = 1e-12;
// Arnoldi steps for the most negative real eigenvalue of the scaled stiffness at a balance the
// other tests could not judge.
constexpr int kArnoldiSteps = 60;
constexpr double kRitzResidual = 1e-8;

bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
// The same for the n numbers from `a` and from `b` (the first compared apart: lists that differ
// mostly differ there, a damping's diagonal or another stiffness's first entry).
bool same_bits(const double* a, const double* b, size_t n) {
  return n == 0 ||
         (same_bits(a[0], b[0]) && std::memcmp(a + 1, b + 1, (n - 1) * sizeof(double)) == 0);
}

// Start vector k of the iterations below: pseudo-random, so that it is no eigenvector of a
// symmetric rig's stiffness and those of one block are independent, and fixed (splitmix64 from k),
// so that results do not vary from run to run.
VectorXd start_vector(int n, int k = 0) {
  uint64_t state = 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(k + 1);
  VectorXd v(n);
  for (int i = 0; i < n; ++i) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    v[i] = static_cast<double>(z >> 11) * 0x1.0p-53 - 0.5;
  }
  return v.normalized();
}

// ---------------------------------------------------------------------------------------------------
// Dense algebra, below kSparseFrom unknowns (and the oracle of the sparse one)

MatrixXd scaled_symmetric(const MatrixXd& K, const VectorXd& d) {
  return d.asDiagonal() * (0.5 * (K + K.transpose())) * d.asDiagonal();
}

VectorXd dense_scaling(const MatrixXd& K, const VectorXd& reg) {
  VectorXd d(K.rows());
  for (int j = 0; j < K.rows(); ++j) d[j] = 1.0 / std::sqrt(std::abs(K(j, j)) + reg[j]);
  return d;
}

// Whether unknown j, whose own stiffness is negative, still falls on when the other unknowns follow
// it (each moved to where its own forces balance again): the stiffness it meets then, K_jj less
// what the others give back (K_jo K_oo⁻¹ K_oj, on the regularised stiffness), scaled as its
// diagonal, is below kUnstableDiagonal. A shackle turned on its pin moves the body it hangs on by
// next to nothing, and falls on either way; a module hung by grommets over a hook's prongs, turned
// alone about its origin with friction on the grommets, meets a small negative stiffness, but taken
// along by its swing it is pushed back, and the eigenvalues judge it.
bool falls_with_the_others(const MatrixXd& K, const VectorXd& reg, int j, double dj) {
  const int n = static_cast<int>(K.rows());
  if (n == 1) return true;
  std::vector<int> others;
  for (int k = 0; k < n; ++k)
    if (k != j) others.push_back(k);
  MatrixXd Koo = K(others, others);
  Koo.diagonal() += reg(others);
  const VectorXd follow = Eigen::PartialPivLU<MatrixXd>(Koo).solve(VectorXd(K(others, j)));
  if (!follow.allFinite()) return true;
  const double with_others = K(j, j) - K(j, others).dot(follow);
  return with_others * dj * dj < kUnstableDiagonal;
}

bool dense_positive(const MatrixXd& K, const VectorXd& reg) {
  Eigen::LDLT<MatrixXd> ldlt(scaled_symmetric(K, dense_scaling(K, reg)));
  return ldlt.info() == Eigen::Success && ldlt.vectorD().minCoeff() > kPositivePivot;
}

VectorXd dense_downhill(const MatrixXd& K, const VectorXd& reg, const VectorXd& Q) {
  const VectorXd d = dense_scaling(K, reg);
  Eigen::SelfAdjointEigenSolver<MatrixXd> es(scaled_symmetric(K, d));
  const VectorXd l = es.eigenvalues().cwiseAbs().cwiseMax(kDownhillEigenvalue);
  const VectorXd y =
      es.eigenvectors() * (es.eigenvectors().transpose() * d.cwiseProduct(Q)).cwiseQuotient(l);
  return d.cwiseProduct(y);
}

// ---------------------------------------------------------------------------------------------------
// Sparse algebra, on the pattern of the couplings

// The symmetric part of the scaled stiffness K (without its low-rank term), on K's pattern.
SparseMatrix scaled_symmetric(const Stiffness& K, const VectorXd& d) {
  const Couplings& c = *K.couplings;
  SparseMatrix S;
  S = K.K;
  const double* k = K.K.valuePtr();
  double* s = S.valuePtr();
  for (int j = 0; j < S.outerSize(); ++j)
    for (SparseMatrix::InnerIterator it(S, j); it; ++it) {
      const int p = static_cast<int>(&it.valueRef() - s);
      s[p] = d[it.row()] * (0.5 * (k[p] + k[c.mirror(p)])) * d[j];
    }
  return S;
}

// The smallest and the largest eigenvalue of a symmetric operator of size n, estimated by Lanczos
// steps with full reorthogonalisation (extreme Ritz values lie within the spectrum and near its
// ends).
struct Extremes {
  double lowest = 0.0, highest = 0.0;
  double magnitude() const { return std::max(std::abs(lowest), std::abs(highest)); }
};
Extremes extreme_eigenvalues(int n, const std::function<VectorXd(const VectorXd&)>& times) {
  const int m = std::min(n, kLanczosSteps);
  MatrixXd V(n, m);
  VectorXd alpha = VectorXd::Zero(m), beta = VectorXd::Zero(m);
  V.col(0) = start_vector(n);
  int steps = 0;
  for (int j = 0; j < m; ++j) {
    VectorXd w = times(V.col(j));
    alpha[j] = V.col(j).dot(w);
    steps = j + 1;
    for (int pass = 0; pass < 2; ++pass)
      w -= V.leftCols(j + 1) * (V.leftCols(j + 1).transpose() * w);
    if (j + 1 == m) break;
    beta[j] = w.norm();
    if (!(beta[j] > 1e-12 * std::max(1.0, std::abs(alpha[j])))) break;
    V.col(j + 1) = w / beta[j];
  }
  MatrixXd T = MatrixXd::Zero(steps, steps);
  for (int j = 0; j < steps; ++j) {
    T(j, j) = alpha[j];
    if (j + 1 < steps) T(j, j + 1) = T(j + 1, j) = beta[j];
  }
  Eigen::SelfAdjointEigenSolver<MatrixXd> es(T, Eigen::EigenvaluesOnly);
  return {es.eigenvalues()[0], es.eigenvalues()[steps - 1]};
}

Extremes extreme_eigenvalues(const SparseMatrix& S) {
  return extreme_eigenvalues(static_cast<int>(S.rows()),
                             [&](const VectorXd& x) { return VectorXd(S * x); });
}

// K + diag(add) solved on the couplings' pattern: the LU on the pattern where its pivots hold and
// its residual shows it sound, else a sparse LU with partial pivoting.
class PatternSolver {
 public:
  explicit PatternSolver(const Couplings& couplings);

  // Factorises M + diag(add), M on the couplings' pattern; false where it is singular.
  bool factorise(const SparseMatrix& M, const VectorXd& add) {
    std::copy(M.valuePtr(), M.valuePtr() + M.nonZeros(), M_.valuePtr());
    add_ = add;
    pivoted_ = false;
    on_pattern_ = lu_.factorise(M_, add_);
    as_factorised_ = true;
    return on_pattern_ || factorise_pivoting();
  }
  // Whether the matrix last factorised is M + diag(add) (M on the couplings' pattern), to the bit,
  // and solves as it did when it was factorised: not once a solve found the LU on the pattern
  // unsound and the fallback singular (every later solve then gives no solution, where a new
  // factorisation would try the LU on the pattern again).
  bool holds(const SparseMatrix& M, const VectorXd& add) const {
    return as_factorised_ && add.size() == add_.size() &&
           same_bits(add.data(), add_.data(), add.size()) && holds(M);
  }
  // Whether it was M's, whatever was added to the diagonal.
  bool holds(const SparseMatrix& M) const {
    return same_bits(M.valuePtr(), M_.valuePtr(), M.nonZeros());
  }
  // Whether M's diagonal is that of the matrix last factorised (a cheap sign of the same M).
  bool holds_diagonal(const SparseMatrix& M) const {
    for (int j = 0; j < M.cols(); ++j) {
      const int p = couplings_->diagonal(j);
      if (!same_bits(M.valuePtr()[p], M_.valuePtr()[p])) return false;
    }
    return true;
  }
  // The solution for r; not finite where the matrix is singular.
  VectorXd solve(const VectorXd& r) {
    if (on_pattern_) {
      VectorXd x = lu_.solve(r);
      if (PatternLu::relative_residual(M_, add_, r, x) <= kSoundResidual) return x;
      if (!pivoted_ && !factorise_pivoting()) as_factorised_ = false;
    }
    // Neither factorisation holds: no solution, however often asked.
    if (!pivoted_) return VectorXd::Constant(r.size(), std::numeric_limits<double>::quiet_NaN());
    return pivoting_->solve(r);
  }

 private:
  bool factorise_pivoting() {
    if (!pivoting_) {
      pivoting_ = std::make_unique<Pivoting>();
      pivoting_->analyzePattern(M_);
    }
    SparseMatrix damped;
    damped = M_;
    const Couplings& c = *couplings_;
    for (int j = 0; j < damped.cols(); ++j) damped.valuePtr()[c.diagonal(j)] += add_[j];
    pivoting_->factorize(damped);
    pivoted_ = pivoting_->info() == Eigen::Success;
    if (!pivoted_) on_pattern_ = false;
    return pivoted_;
  }

  using Pivoting = Eigen::SparseLU<SparseMatrix, Eigen::COLAMDOrdering<int>>;
  const Couplings* couplings_;
  PatternLu lu_;
  bool on_pattern_ = false;  // lu_ holds the factors
  bool pivoted_ = false;     // pivoting_ holds them
  bool as_factorised_ = false;
  SparseMatrix M_;  // the matrix factorised, on the couplings' pattern
  VectorXd add_;
  std::unique_ptr<Pivoting> pivoting_;
};

// The solution of (A + Z G Zᵀ) x = b for a factorised A, Z of few columns and G invertible
// (Sherman–Morrison–Woodbury): A⁻¹b − A⁻¹Z (G⁻¹ + Zᵀ A⁻¹ Z)⁻¹ Zᵀ A⁻¹ b.
class LowRankUpdate {
 public:
  LowRankUpdate() = default;
  LowRankUpdate(const std::function<VectorXd(const VectorXd&)>& solve, const MatrixXd& Z,
                const MatrixXd& G_inverse)
      : Z_(Z) {
    Y_.resize(Z.rows(), Z.cols());
    for (int k = 0; k < Z.cols(); ++k) Y_.col(k) = solve(Z.col(k));
    lu_.compute(G_inverse + Z.transpose() * Y_);
  }
  bool empty() const { return Z_.cols() == 0; }
  // `x` = A⁻¹b on entry, the solution on return.
  void apply(VectorXd& x) const {
    if (empty()) return;
    x -= Y_ * lu_.solve(VectorXd(Z_.transpose() * x));
  }

 private:
  MatrixXd Z_, Y_;
  Eigen::PartialPivLU<MatrixXd> lu_;
};

// The eigenpairs of the symmetric matrix S (on the couplings' pattern) below `theta`: how many, by
// the signs of the pivots of S − θI (Sylvester's law of inertia); which, by subspace iteration on
// (S − σI)⁻¹, σ below the spectrum so that the Cholesky factorisation holds. Values ascending.
struct Eigenpairs {
  VectorXd values;
  MatrixXd vectors;
};
Eigenpairs eigenpairs_below(const Couplings& couplings, const SparseMatrix& S, double theta);

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Couplings

struct Couplings::Analyses {
  explicit Analyses(const SparseMatrix& pattern) : lu(pattern), symmetric(lu) {}
  PatternLu lu;         // the order of elimination and the factors' pattern, for copies
  PatternLu symmetric;  // the factors of the symmetric matrices asked about below
  // The corrections' doubled matrix [τI, S; S, −τI] (S on the pattern), made when first needed:
  // its pattern, where each of its values comes from (the index of one of S's, or kPlusTau,
  // kMinusTau) and its order of elimination.
  struct Doubled {
    static constexpr int kPlusTau = -1, kMinusTau = -2;
    SparseMatrix pattern;
    std::vector<int> from;
    std::optional<PatternLu> lu;
  };
  std::unique_ptr<Doubled> doubled;
  const Doubled& doubled_of(const SparseMatrix& S);
};

const Couplings::Analyses::Doubled& Couplings::Analyses::doubled_of(const SparseMatrix& S) {
  if (doubled) return *doubled;
  doubled = std::make_unique<Doubled>();
  const int n = static_cast<int>(S.rows());
  // the value indices of S, carried through the triplets as their values
  std::vector<Eigen::Triplet<double>> entries;
  entries.reserve(2 * S.nonZeros() + 2 * n);
  for (int j = 0; j < n; ++j) {
    entries.emplace_back(j, j, Doubled::kPlusTau);
    entries.emplace_back(n + j, n + j, Doubled::kMinusTau);
    for (int p = S.outerIndexPtr()[j]; p < S.outerIndexPtr()[j + 1]; ++p) {
      const int i = S.innerIndexPtr()[p];
      entries.emplace_back(n + i, j, p);
      entries.emplace_back(j, n + i, p);
    }
  }
  SparseMatrix& P = doubled->pattern;
  P.resize(2 * n, 2 * n);
  P.setFromTriplets(entries.begin(), entries.end());
  P.makeCompressed();
  doubled->from.assign(P.valuePtr(), P.valuePtr() + P.nonZeros());
  P.coeffs().setZero();
  doubled->lu.emplace(P);
  return *doubled;
}

namespace {

// Whether S + shift·I (S symmetric, on the couplings' pattern) is positive definite: its pivots on
// the pattern, those of its LDLᵀ factorisation, all positive, as a Cholesky factorisation decides.
// Where it is, its factors stay for solves (`symmetric_solve`).
bool positive_definite(const Couplings& c, const SparseMatrix& S, double shift) {
  return c.analyses().symmetric.factorise(S, VectorXd::Constant(c.size(), shift),
                                          PatternLu::Mode::Definite);
}
VectorXd symmetric_solve(const Couplings& c, const VectorXd& b) {
  return c.analyses().symmetric.solve(b);
}
// How many eigenvalues of S lie below theta: the negative pivots of S − theta·I (Sylvester's law
// of inertia); -1 where a pivot is 0.
int count_below(const Couplings& c, const SparseMatrix& S, double theta) {
  PatternLu& lu = c.analyses().symmetric;
  if (!lu.factorise(S, VectorXd::Constant(c.size(), -theta), PatternLu::Mode::Inertia)) return -1;
  return lu.negative_pivots();
}

}  // namespace

Couplings::Couplings(const std::vector<std::vector<int>>& column_rows)
    : Couplings(column_rows, static_cast<int>(column_rows.size()) >= kSparseFrom) {}

Couplings::Couplings(const std::vector<std::vector<int>>& column_rows, bool sparse)
    : sparse_(sparse) {
  const int n = static_cast<int>(column_rows.size());
  // Per column its rows as given, those of the columns that name it (the mirror) and the
  // diagonal, sorted and each once.
  std::vector<int> outer(n + 1, 0);
  for (int j = 0; j < n; ++j) {
    outer[j + 1] += static_cast<int>(column_rows[j].size()) + 1;
    for (int i : column_rows[j]) ++outer[i + 1];
  }
  for (int j = 0; j < n; ++j) outer[j + 1] += outer[j];
  std::vector<int> rows(outer[n]), fill(outer.begin(), outer.end() - 1);
  for (int j = 0; j < n; ++j) {
    rows[fill[j]++] = j;
    for (int i : column_rows[j]) {
      rows[fill[j]++] = i;
      rows[fill[i]++] = j;
    }
  }
  std::vector<int> compressed(n + 1, 0);
  int nnz = 0;
  for (int j = 0; j < n; ++j) {
    auto b = rows.begin() + outer[j], e = rows.begin() + outer[j + 1];
    std::sort(b, e);
    e = std::unique(b, e);
    nnz = static_cast<int>(std::copy(b, e, rows.begin() + nnz) - rows.begin());
    compressed[j + 1] = nnz;
  }
  std::vector<double> zeros(nnz, 0.0);
  pattern_ =
      Eigen::Map<const SparseMatrix>(n, n, nnz, compressed.data(), rows.data(), zeros.data());
  // Where each entry stands among the values: the diagonal, the mirror (the pattern being
  // symmetric, the rows of column i name the columns j that hold row i in ascending order, as
  // they come up), and each given row.
  diagonal_.resize(n);
  mirror_.resize(nnz);
  slots_.resize(n);
  std::vector<int> cursor(compressed.begin(), compressed.end() - 1);
  for (int j = 0; j < n; ++j) {
    for (int p = compressed[j]; p < compressed[j + 1]; ++p) {
      const int i = rows[p];
      if (i == j) diagonal_[j] = p;
      mirror_[p] = cursor[i]++;
    }
    slots_[j].reserve(column_rows[j].size());
    int p = compressed[j];
    for (int i : column_rows[j]) {
      while (rows[p] != i) ++p;
      slots_[j].push_back(p);
    }
  }
  // A pattern that fills to nearly dense (a cable passing a great many moving frames) is worked
  // out dense: its factors on the pattern would not fit, and every factorisation would refuse.
  if (sparse_ && !analyses().lu.fits()) sparse_ = false;
}

Couplings::~Couplings() = default;

Couplings::Analyses& Couplings::analyses() const {
  if (!analyses_) analyses_ = std::make_unique<Analyses>(pattern_);
  return *analyses_;
}

std::shared_ptr<const Couplings> couplings_for(const std::vector<std::vector<int>>& column_rows) {
  struct Last {
    std::vector<std::vector<int>> rows;
    std::shared_ptr<const Couplings> couplings;
  };
  thread_local Last last;
  if (last.couplings && last.couplings.use_count() == 1 && last.rows == column_rows)
    return last.couplings;
  auto made = std::make_shared<const Couplings>(column_rows);
  if (!last.couplings || last.couplings.use_count() == 1) last = {column_rows, made};
  return made;
}

// ---------------------------------------------------------------------------------------------------
// Stiffness

Stiffness::Stiffness(const Couplings& c) : couplings(&c), U(c.size(), 0) {
  K = c.pattern();
}

Stiffness::Stiffness(const Stiffness& other) : couplings(other.couplings), U(other.U), c(other.c) {
  K = other.K;
}

double Stiffness::diagonal(int j) const {
  double v = K.valuePtr()[couplings->diagonal(j)];
  for (int k = 0; k < U.cols(); ++k) v += (c[k] * U(j, k)) * U(j, k);
  return v;
}

MatrixXd Stiffness::dense() const {
  MatrixXd M;
  dense(M);
  return M;
}

void Stiffness::dense(MatrixXd& M) const {
  M.setZero(K.rows(), K.cols());
  write_dense(M);
}

void Stiffness::write_dense(MatrixXd& M) const {
  for (int j = 0; j < K.outerSize(); ++j)
    for (SparseMatrix::InnerIterator it(K, j); it; ++it) M(it.row(), it.col()) = it.value();
  for (int k = 0; k < U.cols(); ++k) M.noalias() += (c[k] * U.col(k)) * U.col(k).transpose();
}

VectorXd diagonal_scaling(const Stiffness& K, const VectorXd& reg) {
  VectorXd d(K.size());
  for (int j = 0; j < K.size(); ++j) d[j] = 1.0 / std::sqrt(std::abs(K.diagonal(j)) + reg[j]);
  return d;
}

// ---------------------------------------------------------------------------------------------------
// Positiveness and stability

bool stiffness_positive(const Stiffness& K, const VectorXd& reg) {
  if (!K.sparse()) return dense_positive(K.dense(), reg);
  const SparseMatrix S = scaled_symmetric(K, diagonal_scaling(K, reg));
  return positive_definite(*K.couplings, S, -kPositivePivot);
}

std::optional<VectorXd> unstable_direction(const MatrixXd& K, const VectorXd& reg) {
  const int n = static_cast<int>(K.rows());
  if (n == 0) return std::nullopt;
  const VectorXd d = dense_scaling(K, reg);
  // Every eigenvalue's real part lies at or above the least eigenvalue of the symmetric part: where
  // that part less the threshold factorises, none lies below the threshold, and the eigensolve (a
  // full nonsymmetric one, with eigenvectors) is spared.
  MatrixXd shifted = scaled_symmetric(K, d);
  shifted.diagonal().array() -= kUnstableEigenvalue;
  if (Eigen::LLT<Eigen::Ref<MatrixXd>>(shifted).info() == Eigen::Success) return std::nullopt;
  // An unknown that falls on when pushed alone, also where the others follow it: the solver moves
  // it on.
  int pushed = -1;
  for (int j = 0; j < n; ++j) {
    const double own = K(j, j) * d[j] * d[j];
    if (own < kUnstableDiagonal &&
        (pushed < 0 || own < K(pushed, pushed) * d[pushed] * d[pushed]) &&
        falls_with_the_others(K, reg, j, d[j]))
      pushed = j;
  }
  if (pushed >= 0) return VectorXd(VectorXd::Unit(n, pushed));
  const MatrixXd S = d.asDiagonal() * K * d.asDiagonal();
  Eigen::EigenSolver<MatrixXd> es(S);
  if (es.info() != Eigen::Success) return std::nullopt;
  int worst = -1;
  double lowest = kUnstableEigenvalue;
  for (int i = 0; i < n; ++i) {
    const std::complex<double> l = es.eigenvalues()[i];
    if (std::abs(l.imag()) > kRealEigenvalue * std::max(1.0, std::abs(l.real()))) continue;
    if (l.real() < lowest) {
      lowest = l.real();
      worst = i;
    }
  }
  if (worst < 0) return std::nullopt;
  VectorXd v = es.eigenvectors().col(worst).real();
  return VectorXd(d.asDiagonal() * v);
}

namespace {

// falls_with_the_others on the pattern: K_oo⁻¹ K_oj from the regularised stiffness with row and
// column j taken out (a 1 on their diagonal), factorised on the pattern.
bool sparse_falls_with_the_others(const Stiffness& K, const VectorXd& reg, int j, double dj) {
  const Couplings& c = *K.couplings;
  const int n = K.size();
  if (n == 1) return true;
  SparseMatrix M;
  M = K.K;
  double* m = M.valuePtr();
  VectorXd kj = VectorXd::Zero(n);  // K_oj, 0 at j
  for (SparseMatrix::InnerIterator it(M, j); it; ++it) {
    const int p = static_cast<int>(&it.valueRef() - m);
    if (it.row() != j) kj[it.row()] = it.value();
    m[p] = 0.0;
    m[c.mirror(p)] = 0.0;
  }
  VectorXd add = reg;
  add[j] = 1.0;
  PatternSolver solver(c);
  if (!solver.factorise(M, add)) return true;
  const VectorXd follow = solver.solve(kj);
  if (!follow.allFinite()) return true;
  double give_back = 0.0;
  for (SparseMatrix::InnerIterator it(K.K, j); it; ++it) {
    const int p = static_cast<int>(&it.valueRef() - K.K.valuePtr());
    if (it.row() != j) give_back += K.K.valuePtr()[c.mirror(p)] * follow[it.row()];
  }
  const double with_others = K.K.valuePtr()[c.diagonal(j)] - give_back;
  return with_others * dj * dj < kUnstableDiagonal;
}

// The most negative real eigenvalue below kUnstableEigenvalue of the scaled stiffness S = dKd, and
// its eigenvector (d times it): Arnoldi steps on (S − σI)⁻¹, σ below the least eigenvalue of S's
// symmetric part (so below every eigenvalue's real part: the eigenvalues nearest σ, those of the
// least real part, come out first).
std::optional<VectorXd> most_negative_real_direction(const Stiffness& K, const VectorXd& d,
                                                     const SparseMatrix& symmetric) {
  const Couplings& c = *K.couplings;
  const int n = K.size();
  const Extremes ends = extreme_eigenvalues(symmetric);
  double sigma = ends.lowest - std::max(0.1, std::abs(ends.lowest));
  for (int tries = 0; tries < 60 && !positive_definite(c, symmetric, -sigma); ++tries)
    sigma -= std::max(1.0, std::abs(sigma));
  SparseMatrix S;
  S = K.K;
  for (int j = 0; j < S.outerSize(); ++j)
    for (SparseMatrix::InnerIterator it(S, j); it; ++it) it.valueRef() *= d[it.row()] * d[j];
  PatternSolver solver(c);
  if (!solver.factorise(S, VectorXd::Constant(n, -sigma))) return std::nullopt;

  const int m = std::min(n, kArnoldiSteps);
  MatrixXd V = MatrixXd::Zero(n, m + 1), H = MatrixXd::Zero(m + 1, m);
  V.col(0) = start_vector(n);
  int steps = m;
  for (int j = 0; j < m; ++j) {
    VectorXd w = solver.solve(V.col(j));
    if (!w.allFinite()) return std::nullopt;
    for (int pass = 0; pass < 2; ++pass) {
      const VectorXd h = V.leftCols(j + 1).transpose() * w;
      w -= V.leftCols(j + 1) * h;
      H.col(j).head(j + 1) += h;
    }
    H(j + 1, j) = w.norm();
    if (!(H(j + 1, j) > 1e-14 * H.col(j).head(j + 1).norm())) {
      steps = j + 1;
      break;
    }
    V.col(j + 1) = w / H(j + 1, j);
  }
  Eigen::EigenSolver<MatrixXd> es(H.topLeftCorner(steps, steps));
  if (es.info() != Eigen::Success) return std::nullopt;
  std::optional<VectorXd> worst;
  double lowest = kUnstableEigenvalue;
  for (int i = 0; i < steps; ++i) {
    const std::complex<double> mu = es.eigenvalues()[i];
    if (std::abs(mu) == 0.0) continue;
    const std::complex<double> l = sigma + 1.0 / mu;
    if (std::abs(l.imag()) > kRealRitzValue * std::max(1.0, std::abs(l.real()))) continue;
    if (!(l.real() < lowest)) continue;
    const VectorXd x = (V.leftCols(steps) * es.eigenvectors().col(i).real()).normalized();
    if ((S * x - l.real() * x).norm() > kRitzResidual * std::max(1.0, std::abs(l.real()))) continue;
    lowest = l.real();
    worst = d.cwiseProduct(x);
  }
  return worst;
}

}  // namespace

std::optional<VectorXd> unstable_direction(const Stiffness& K, const VectorXd& reg) {
  if (!K.sparse()) return unstable_direction(K.dense(), reg);
  const int n = K.size();
  if (n == 0) return std::nullopt;
  const VectorXd d = diagonal_scaling(K, reg);
  // As dense: the Cholesky factorisation of the shifted symmetric part first, on the pattern.
  const SparseMatrix S = scaled_symmetric(K, d);
  if (positive_definite(*K.couplings, S, -kUnstableEigenvalue)) return std::nullopt;
  const double* k = K.K.valuePtr();
  auto own = [&](int j) { return k[K.couplings->diagonal(j)] * d[j] * d[j]; };
  int pushed = -1;
  for (int j = 0; j < n; ++j)
    if (own(j) < kUnstableDiagonal && (pushed < 0 || own(j) < own(pushed)) &&
        sparse_falls_with_the_others(K, reg, j, d[j]))
      pushed = j;
  if (pushed >= 0) return VectorXd(VectorXd::Unit(n, pushed));
  return most_negative_real_direction(K, d, S);
}

// ---------------------------------------------------------------------------------------------------
// Where the stiffness is not positive

namespace {

Eigenpairs eigenpairs_below(const Couplings& couplings, const SparseMatrix& S, double theta) {
  const int n = static_cast<int>(S.rows());
  Eigenpairs out{VectorXd(0), MatrixXd(n, 0)};
  const int k = count_below(couplings, S, theta);
  if (k <= 0) return out;
  const int p = std::min(n, 2 * k + 16);
  if (2 * p >= n) {
    // A block of half the unknowns or more: one round costs what a whole eigensolve does.
    Eigen::SelfAdjointEigenSolver<MatrixXd> es{MatrixXd(S)};
    int below = 0;
    while (below < n && es.eigenvalues()[below] < theta) ++below;
    return {es.eigenvalues().head(below), es.eigenvectors().leftCols(below)};
  }
  // A shift below the spectrum, where S − σI is positive definite.
  const Extremes ends = extreme_eigenvalues(S);
  double sigma = ends.lowest - std::max(1e-2, 0.1 * ends.magnitude());
  for (int tries = 0; tries < 60 && !positive_definite(couplings, S, -sigma); ++tries)
    sigma -= std::max(1.0, std::abs(sigma));
  MatrixXd X(n, p);
  for (int i = 0; i < p; ++i) X.col(i) = start_vector(n, i + 1);
  for (int round = 0; round < kSubspaceRounds; ++round) {
    MatrixXd Y(n, p);
    for (int i = 0; i < p; ++i) Y.col(i) = symmetric_solve(couplings, X.col(i));
    if (!Y.allFinite()) break;
    const Eigen::HouseholderQR<MatrixXd> qr(Y);
    const MatrixXd Q = qr.householderQ() * MatrixXd::Identity(n, p);
    const MatrixXd SQ = S * Q;
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(Q.transpose() * SQ);
    X = Q * es.eigenvectors();
    const MatrixXd residual =
        SQ * es.eigenvectors().leftCols(k) - X.leftCols(k) * es.eigenvalues().head(k).asDiagonal();
    out.values = es.eigenvalues().head(k);
    out.vectors = X.leftCols(k);
    if (residual.colwise().norm().maxCoeff() <= kEigenResidual) break;
  }
  // Only those below the threshold (the count's rounding may take one more or less).
  int below = 0;
  while (below < out.values.size() && out.values[below] < theta) ++below;
  out.values.conservativeResize(below);
  out.vectors.conservativeResize(n, below);
  return out;
}

}  // namespace

VectorXd downhill_step(const Stiffness& K, const VectorXd& reg, const VectorXd& Q) {
  if (!K.sparse()) return dense_downhill(K.dense(), reg, Q);
  const VectorXd d = diagonal_scaling(K, reg);
  const SparseMatrix S = scaled_symmetric(K, d);
  const VectorXd b = d.cwiseProduct(Q);
  // The eigenpairs below the floor taken apart, the rest by a solve of S on their complement.
  const Eigenpairs low = eigenpairs_below(*K.couplings, S, kDownhillEigenvalue);
  const VectorXd along = low.vectors.transpose() * b;
  VectorXd y =
      low.vectors * along.cwiseQuotient(low.values.cwiseAbs().cwiseMax(kDownhillEigenvalue));
  PatternSolver solver(*K.couplings);
  if (solver.factorise(S, VectorXd::Zero(K.size()))) {
    VectorXd z = solver.solve(b - low.vectors * along);
    z -= low.vectors * (low.vectors.transpose() * z);
    y += z;
  }
  return d.cwiseProduct(y);
}

void turn_positive(const Stiffness& K, const VectorXd& reg, Stiffness& turned) {
  const VectorXd d = diagonal_scaling(K, reg);
  turned.K = K.K;
  turned.U.resize(K.size(), 0);
  turned.c.resize(0);
  VectorXd values;
  MatrixXd vectors;
  if (!K.sparse()) {
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(scaled_symmetric(K.dense(), d));
    int negative = 0;
    while (negative < es.eigenvalues().size() && es.eigenvalues()[negative] < 0.0) ++negative;
    values = es.eigenvalues().head(negative);
    vectors = es.eigenvectors().leftCols(negative);
  } else {
    Eigenpairs low = eigenpairs_below(*K.couplings, scaled_symmetric(K, d), 0.0);
    values = std::move(low.values);
    vectors = std::move(low.vectors);
  }
  turned.U.resize(K.size(), values.size());
  turned.c.resize(values.size());
  for (int i = 0; i < values.size(); ++i) {
    turned.U.col(i) = vectors.col(i).cwiseQuotient(d);
    turned.c[i] = -2.0 * values[i];
  }
}

// ---------------------------------------------------------------------------------------------------
// Corrections within the stiff directions

struct StiffProjection::Work {
  VectorXd d;
  // dense: the kept eigenvectors and the inverses of their eigenvalues
  MatrixXd V;
  VectorXd inv;
  // on the pattern: the factorised doubled matrix [τI, S; S, −τI] and its low-rank term
  bool sparse = false;
  std::optional<PatternLu> lu;
  LowRankUpdate low_rank;
  bool failed = false;
};

StiffProjection::StiffProjection(const Stiffness& K, const VectorXd& reg)
    : work_(std::make_unique<Work>()) {
  Work& w = *work_;
  w.d = diagonal_scaling(K, reg);
  const int n = K.size();
  if (!K.sparse()) {
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(scaled_symmetric(K.dense(), w.d));
    const VectorXd& l = es.eigenvalues();
    const double top = l.size() ? l.cwiseAbs().maxCoeff() : 0.0;
    std::vector<int> keep;
    for (int i = 0; i < l.size(); ++i)
      if (l[i] > kStiffEigenvalue * top) keep.push_back(i);
    w.V.resize(n, static_cast<int>(keep.size()));
    w.inv.resize(static_cast<int>(keep.size()));
    for (size_t k = 0; k < keep.size(); ++k) {
      w.V.col(static_cast<int>(k)) = es.eigenvectors().col(keep[k]);
      w.inv[static_cast<int>(k)] = 1.0 / l[keep[k]];
    }
    return;
  }
  // S = D sym(K) D + W C Wᵀ, W = D U: the filter λ / (λ² + τ²) of S is the lower half of the
  // solution of [τI, S; S, −τI] [u; y] = [b; 0], a quasi-definite matrix, whose LDLᵀ
  // factorisation holds in any order of elimination.
  w.sparse = true;
  const SparseMatrix S = scaled_symmetric(K, w.d);
  const MatrixXd W = K.U.cols() ? MatrixXd(w.d.asDiagonal() * K.U) : MatrixXd(n, 0);
  const Extremes ends =
      W.cols()
          ? extreme_eigenvalues(n,
                                [&](const VectorXd& x) {
                                  return VectorXd(S * x + W * K.c.cwiseProduct(W.transpose() * x));
                                })
          : extreme_eigenvalues(S);
  const double tau = std::max(kStiffFilter * ends.magnitude(), std::numeric_limits<double>::min());
  using Doubled = Couplings::Analyses::Doubled;
  const Doubled& doubled = K.couplings->analyses().doubled_of(S);
  SparseMatrix M;
  M = doubled.pattern;
  double* m = M.valuePtr();
  for (size_t p = 0; p < doubled.from.size(); ++p) {
    const int from = doubled.from[p];
    m[p] = from == Doubled::kPlusTau ? tau : from == Doubled::kMinusTau ? -tau : S.valuePtr()[from];
  }
  w.lu.emplace(*doubled.lu);
  if (!w.lu->factorise(M, VectorXd::Zero(2 * n), PatternLu::Mode::Inertia)) {
    w.failed = true;
    return;
  }
  if (W.cols()) {
    const int r = static_cast<int>(W.cols());
    MatrixXd Z = MatrixXd::Zero(2 * n, 2 * r), G_inverse = MatrixXd::Zero(2 * r, 2 * r);
    Z.topLeftCorner(n, r) = W;
    Z.bottomRightCorner(n, r) = W;
    G_inverse.topRightCorner(r, r) = K.c.cwiseInverse().asDiagonal();
    G_inverse.bottomLeftCorner(r, r) = K.c.cwiseInverse().asDiagonal();
    w.low_rank = LowRankUpdate([&](const VectorXd& b) { return w.lu->solve(b); }, Z, G_inverse);
  }
}

StiffProjection::~StiffProjection() = default;

VectorXd StiffProjection::solve(const VectorXd& Q) const {
  const Work& w = *work_;
  const int n = static_cast<int>(w.d.size());
  if (!w.sparse) {
    const VectorXd y = w.V * (w.V.transpose() * w.d.cwiseProduct(Q)).cwiseProduct(w.inv);
    return w.d.cwiseProduct(y);
  }
  if (w.failed) return VectorXd::Constant(n, std::numeric_limits<double>::quiet_NaN());
  VectorXd rhs = VectorXd::Zero(2 * n);
  rhs.head(n) = w.d.cwiseProduct(Q);
  VectorXd z = w.lu->solve(rhs);
  w.low_rank.apply(z);
  return w.d.cwiseProduct(z.tail(n));
}

// ---------------------------------------------------------------------------------------------------
// The step's factorisation

// The factors of one damped stiffness.
struct StepFactors {
  // dense: the factors, and K's values and the diagonal added that made the matrix factorised
  Eigen::PartialPivLU<MatrixXd> lu;
  std::vector<double> values, add;
  // on the pattern: K's values and the diagonal added, and the low-rank term
  std::optional<PatternSolver> solver;
  VectorXd c;
  MatrixXd U;
  LowRankUpdate low_rank;
  bool factorised = false;
};

struct StepFactorisation::Work {
  explicit Work(const Couplings& c) : couplings(&c) {}
  const Couplings* couplings;
  // The factors of the last matrices asked for, the latest first: the step of one damping serves
  // the Newton step and the corrections after it, and a search for the least damping within the
  // step limits asks again for powers it or the search before it on the same stiffness tried.
  // More than one are kept only for dampings of one stiffness (a rig that needs no search keeps
  // one), and only on a pattern of up to kKeptUpTo entries: larger factors, worked out into fresh
  // memory in each solve, cost more time than the factorisations they save (docs/solver.md, "What
  // the iteration's rules rest on").
  static constexpr size_t kKept = 4;
  static constexpr Eigen::Index kKeptUpTo = 16384;
  std::vector<std::unique_ptr<StepFactors>> kept;
  // Dense: the matrix asked for, written where it is not found among the kept factors; every
  // entry off the couplings' pattern is 0 while `next_clean` (no low-rank term was added since it
  // was zeroed), so that only the pattern's entries are written anew.
  MatrixXd next;
  bool next_clean = false;
  // The factors of the matrix asked for: kept ones moved to the front where `same` finds them,
  // otherwise the front one's to be worked out anew (false), the least recently used one's unless
  // `same_stiffness` finds one that looks of the same stiffness and fewer than kKept are kept.
  template <class Same, class SameStiffness>
  std::pair<StepFactors*, bool> find(const Same& same, const SameStiffness& same_stiffness) {
    auto at = std::find_if(kept.begin(), kept.end(), [&](const auto& f) { return same(*f); });
    const bool found = at != kept.end();
    if (!found) {
      if (kept.empty() || (kept.size() < kKept && couplings->pattern().nonZeros() <= kKeptUpTo &&
                           std::any_of(kept.begin(), kept.end(),
                                       [&](const auto& f) { return same_stiffness(*f); })))
        kept.push_back(std::make_unique<StepFactors>());
      at = kept.end() - 1;
    }
    std::rotate(kept.begin(), at, at + 1);
    return {kept.front().get(), found};
  }
};

StepFactorisation::StepFactorisation(const Couplings& couplings)
    : work_(std::make_unique<Work>(couplings)) {}

StepFactorisation::~StepFactorisation() = default;

VectorXd StepFactorisation::solve(const Stiffness& K, const VectorXd& add, const VectorXd& r) {
  Work& w = *work_;
  const int n = K.size();
  auto same = [](const auto& a, const auto& b) {
    return static_cast<size_t>(a.size()) == static_cast<size_t>(b.size()) &&
           same_bits(a.data(), b.data(), static_cast<size_t>(a.size()));
  };
  if (!K.sparse()) {
    // The matrix K + diag(add) is made of K's values, its low-rank term and `add` alone, so that
    // the same of those, to the bit, is the same matrix. (The dampings of one stiffness differ
    // in `add` first.)
    const double* v = K.K.valuePtr();
    const size_t nnz = static_cast<size_t>(K.K.nonZeros());
    auto same_low_rank = [&](const StepFactors& f) { return same(K.c, f.c) && same(K.U, f.U); };
    auto [f, found] = w.find(
        [&](const StepFactors& f) {
          return f.factorised && same(add, f.add) && f.values.size() == nnz &&
                 same_bits(v, f.values.data(), nnz) && same_low_rank(f);
        },
        [&](const StepFactors& f) {  // the same but on the diagonal
          if (!f.factorised || f.values.size() != nnz || !same_low_rank(f)) return false;
          const int* outer = K.K.outerIndexPtr();
          for (int j = 0; j < n; ++j) {
            const int d = w.couplings->diagonal(j);
            for (int p = outer[j]; p < outer[j + 1]; ++p)
              if (p != d && !same_bits(v[p], f.values[p])) return false;
          }
          return true;
        });
    if (!found) {
      MatrixXd& M = w.next;
      if (!w.next_clean || M.rows() != n) M.setZero(n, n);
      K.write_dense(M);
      w.next_clean = K.U.cols() == 0;
      M.diagonal() += add;
      f->lu.compute(M);
      f->values.assign(v, v + nnz);
      f->add.assign(add.data(), add.data() + n);
      if (!same(K.c, f->c)) f->c = K.c;
      if (!same(K.U, f->U)) f->U = K.U;
      f->factorised = true;
    }
    return f->lu.solve(r);
  }
  auto [f, found] = w.find(
      [&](const StepFactors& f) {
        return f.solver && f.solver->holds(K.K, add) && same(K.c, f.c) && same(K.U, f.U);
      },
      [&](const StepFactors& f) { return f.solver && f.solver->holds_diagonal(K.K); });
  if (!found) {
    f->c = K.c;
    f->U = K.U;
    if (!f->solver) f->solver.emplace(*w.couplings);
    f->factorised = f->solver->factorise(K.K, add);
    f->low_rank = LowRankUpdate();
    if (f->factorised && K.U.cols()) {
      PatternSolver& solver = *f->solver;
      f->low_rank = LowRankUpdate([&](const VectorXd& b) { return solver.solve(b); }, K.U,
                                  MatrixXd(K.c.cwiseInverse().asDiagonal()));
    }
  }
  if (!f->factorised) return VectorXd::Constant(n, std::numeric_limits<double>::quiet_NaN());
  VectorXd x = f->solver->solve(r);
  f->low_rank.apply(x);
  return x;
}

// ---------------------------------------------------------------------------------------------------
// Step limits decided by a bound

namespace {

// A bound decides only where q is below this, and where the limit lies this share beyond it.
constexpr double kBoundedRows = 0.9;
constexpr double kBoundMargin = 1e-6;

}  // namespace

LimitsBound::LimitsBound(const Stiffness& K, const VectorXd& lim) : K_(&K), lim_(lim) {
  for (int j = 0; j < lim.size(); ++j)
    if (!(lim[j] > 0.0) || !std::isfinite(lim[j])) usable_ = false;
  usable_ = usable_ && K.sparse() && K.U.cols() == 0 && lim.size() == K.size();
  if (!usable_) return;
  off_ = VectorXd::Zero(K.size());
  for (int i = 0; i < K.size(); ++i)
    for (SparseMatrix::InnerIterator it(K.K, i); it; ++it)
      if (it.row() != i) off_[it.row()] += std::abs(it.value()) * lim[i];
}

std::optional<bool> LimitsBound::within(const VectorXd& add, const VectorXd& r) const {
  if (!usable_) return std::nullopt;
  const Stiffness& K = *K_;
  const double* k = K.K.valuePtr();
  double q = 0.0, b = 0.0;
  for (int j = 0; j < K.size(); ++j) {
    const double diagonal = std::abs(k[K.couplings->diagonal(j)] + add[j]) * lim_[j];
    const double qj = off_[j] / diagonal, bj = std::abs(r[j]) / diagonal;
    if (!std::isfinite(qj) || !std::isfinite(bj)) return std::nullopt;
    q = std::max(q, qj);
    b = std::max(b, bj);
  }
  if (!(q < kBoundedRows)) return std::nullopt;
  const double spread = q / (1.0 - q) * b;
  if (b + spread <= 1.0 - kBoundMargin) return true;
  if (b - spread >= 1.0 + kBoundMargin) return false;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------

namespace {

PatternSolver::PatternSolver(const Couplings& couplings)
    : couplings_(&couplings), lu_(couplings.analyses().lu) {
  M_ = couplings.pattern();
}

}  // namespace

}  // namespace velm::solver::internal
