#include <Eigen/OrderingMethods>
#include <algorithm>
#include <cmath>
#include <limits>

#include "velm/solver/internal/pattern_lu.h"

namespace velm::solver::internal {

namespace {

// A pivot is taken while it is at least this share of every entry below it, each scaled by the
// square roots of its row's and column's diagonals: the entries then grow by at most 1 + 1/this
// per step, and a positive definite matrix (unit diagonal once scaled, every other entry below 1)
// never needs more.
constexpr double kPivotThreshold = 0.1;

}  // namespace

// The order of elimination and what follows from it alone: per position the later positions its
// elimination reaches (the rows of L's column and the columns of U's row: the pattern is
// symmetric), where each entry of the input goes among the factors' values, and per position where
// each product of its column and row is subtracted.
struct PatternLu::Symbolic {
  int n = 0;
  std::vector<int> order;     // position -> unknown
  std::vector<int> start;     // per position: its first entry in `reach`; n + 1 of them
  std::vector<int> reach;     // later positions, ascending within each position
  std::vector<int> load;      // per stored entry of the pattern: its index among the values
  std::vector<int> targets;   // per position, |reach|² value indices, row by row of the products
  std::vector<size_t> first;  // per position: its first entry in `targets`; n + 1 of them
  bool fits = true;

  int lower(int e) const { return n + e; }  // L's entry e (below its position)
  int upper(int e) const { return n + static_cast<int>(reach.size()) + e; }  // U's entry e
  // The index of L(i, j) (i > j), U(i, j) (i < j) or the diagonal, positions i and j.
  int entry(int i, int j) const {
    if (i == j) return i;
    const int from = std::min(i, j), to = std::max(i, j);
    const auto b = reach.begin() + start[from], e = reach.begin() + start[from + 1];
    const int at = static_cast<int>(std::lower_bound(b, e, to) - reach.begin());
    return i > j ? lower(at) : upper(at);
  }
};

PatternLu::PatternLu(const SparseMatrix& pattern) {
  auto sym = std::make_shared<Symbolic>();
  const int n = static_cast<int>(pattern.rows());
  sym->n = n;
  // Approximate minimum degree on the pattern (symmetric already).
  Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> perm;
  Eigen::AMDOrdering<int> amd;
  amd(pattern, perm);
  sym->order.assign(perm.indices().data(), perm.indices().data() + n);
  std::vector<int> position(n);
  for (int p = 0; p < n; ++p) position[sym->order[p]] = p;

  // The pattern of L, column by column in elimination order: the entries below the position in
  // the permuted matrix and those of its children in the elimination tree.
  std::vector<std::vector<int>> below(n), children(n);
  std::vector<int> mark(n, -1);
  for (int k = 0; k < n; ++k) {
    std::vector<int>& rows = below[k];
    auto take = [&](int i) {
      if (i > k && mark[i] != k) {
        mark[i] = k;
        rows.push_back(i);
      }
    };
    for (SparseMatrix::InnerIterator it(pattern, sym->order[k]); it; ++it) take(position[it.row()]);
    for (int c : children[k])
      for (int i : below[c]) take(i);
    std::sort(rows.begin(), rows.end());
    if (!rows.empty()) children[rows.front()].push_back(k);
  }
  sym->start.resize(n + 1);
  size_t products = 0;
  for (int k = 0; k < n; ++k) {
    sym->start[k] = static_cast<int>(sym->reach.size());
    sym->reach.insert(sym->reach.end(), below[k].begin(), below[k].end());
    products += below[k].size() * below[k].size();
    std::vector<int>().swap(below[k]);
  }
  sym->start[n] = static_cast<int>(sym->reach.size());
  sym->fits = products <= kMaxUpdates;

  // Where each input entry goes, and where each step's products are subtracted.
  sym->load.resize(pattern.nonZeros());
  for (int j = 0; j < n; ++j)
    for (SparseMatrix::InnerIterator it(pattern, j); it; ++it)
      sym->load[&it.valueRef() - pattern.valuePtr()] = sym->entry(position[it.row()], position[j]);
  if (sym->fits) {
    // Row i of the products of step k: the reach of k beyond i lies within i's own (the entries
    // that k's elimination reaches meet one another), so that it is found there by the place of
    // each of its positions, scattered once per row.
    sym->first.resize(n + 1);
    sym->targets.resize(products);
    std::vector<int> place(n, -1);
    size_t at = 0;
    for (int k = 0; k < n; ++k) {
      sym->first[k] = at;
      const int b = sym->start[k], e = sym->start[k + 1], m = e - b;
      int* products_of_k = sym->targets.data() + at;
      for (int a = 0; a < m; ++a) {
        const int i = sym->reach[b + a];
        for (int f = sym->start[i]; f < sym->start[i + 1]; ++f) place[sym->reach[f]] = f;
        products_of_k[static_cast<size_t>(a) * m + a] = i;  // the diagonal
        // for j beyond i (reach ascends): U(i, j) and its mirror L(j, i), entry f of i's reach
        for (int c = a + 1; c < m; ++c) {
          const int f = place[sym->reach[b + c]];
          products_of_k[static_cast<size_t>(a) * m + c] = sym->upper(f);
          products_of_k[static_cast<size_t>(c) * m + a] = sym->lower(f);
        }
      }
      at += static_cast<size_t>(m) * m;
    }
    sym->first[n] = at;
  }
  symbolic_ = std::move(sym);
}

int PatternLu::size() const {
  return symbolic_->n;
}

bool PatternLu::fits() const {
  return symbolic_->fits;
}

bool PatternLu::factorise(const SparseMatrix& K, const Eigen::VectorXd& add, Mode mode) {
  const Symbolic& s = *symbolic_;
  if (!s.fits) return false;
  const int n = s.n;
  values_.setZero(n + 2 * static_cast<Eigen::Index>(s.reach.size()));
  scale_.resize(n);
  const double* k = K.valuePtr();
  for (size_t p = 0; p < s.load.size(); ++p) values_[s.load[p]] = k[p];
  for (int p = 0; p < n; ++p) values_[p] += add[s.order[p]];
  double* v = values_.data();
  for (int p = 0; p < n; ++p) {
    const double d = std::abs(v[p]);
    scale_[p] = d > 0.0 && std::isfinite(d) ? 1.0 / std::sqrt(d) : 1.0;
  }

  for (int p = 0; p < n; ++p) {
    const double pivot = v[p];
    const double scaled = std::abs(pivot) * scale_[p];
    if (!(scaled > 0.0) || !std::isfinite(scaled)) return false;
    if (mode == Mode::Definite && !(pivot > 0.0)) return false;
    const int b = s.start[p], e = s.start[p + 1], m = e - b;
    double* l = v + s.lower(b);
    const double* u = v + s.upper(b);
    if (mode == Mode::Solve)
      for (int a = 0; a < m; ++a)
        if (std::abs(l[a]) * scale_[s.reach[b + a]] * kPivotThreshold > scaled) return false;
    const double inverse = 1.0 / pivot;
    for (int a = 0; a < m; ++a) l[a] *= inverse;
    const int* target = s.targets.data() + s.first[p];
    for (int a = 0; a < m; ++a) {
      const double la = l[a];
      if (la == 0.0) continue;
      const int* row = target + static_cast<size_t>(a) * m;
      for (int c = 0; c < m; ++c) v[row[c]] -= la * u[c];
    }
  }
  return true;
}

int PatternLu::negative_pivots() const {
  return static_cast<int>((values_.head(symbolic_->n).array() < 0.0).count());
}

Eigen::VectorXd PatternLu::solve(const Eigen::VectorXd& r) const {
  const Symbolic& s = *symbolic_;
  const int n = s.n;
  const double* v = values_.data();
  Eigen::VectorXd y(n);
  for (int p = 0; p < n; ++p) y[p] = r[s.order[p]];
  // forward: L y = r, column by column
  for (int p = 0; p < n; ++p) {
    const double yp = y[p];
    if (yp == 0.0) continue;
    for (int e = s.start[p]; e < s.start[p + 1]; ++e) y[s.reach[e]] -= v[s.lower(e)] * yp;
  }
  // backward: U z = y, row by row
  for (int p = n - 1; p >= 0; --p) {
    double yp = y[p];
    for (int e = s.start[p]; e < s.start[p + 1]; ++e) yp -= v[s.upper(e)] * y[s.reach[e]];
    y[p] = yp / v[p];
  }
  Eigen::VectorXd x(n);
  for (int p = 0; p < n; ++p) x[s.order[p]] = y[p];
  return x;
}

double PatternLu::relative_residual(const SparseMatrix& K, const Eigen::VectorXd& add,
                                    const Eigen::VectorXd& r, const Eigen::VectorXd& x) {
  const int n = static_cast<int>(K.rows());
  Eigen::VectorXd res = r, size = r.cwiseAbs();
  for (int j = 0; j < n; ++j) {
    const double diagonal_term = add[j] * x[j];
    res[j] -= diagonal_term;
    size[j] += std::abs(diagonal_term);
    for (SparseMatrix::InnerIterator it(K, j); it; ++it) {
      const double term = it.value() * x[j];
      res[it.row()] -= term;
      size[it.row()] += std::abs(term);
    }
  }
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(res[i]) || !std::isfinite(size[i]))
      return std::numeric_limits<double>::infinity();
    if (res[i] != 0.0) worst = std::max(worst, std::abs(res[i]) / size[i]);
  }
  return worst;
}

}  // namespace velm::solver::internal
