#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "velm/solver/internal/pattern_lu.h"

namespace velm::solver::internal {

namespace {

// A pivot is taken while it is at least this share of every entry below it, each scaled by the
// square roots of its row's and column's diagonals: the entries then grow by at most 1 + 1/this
// per step, and a positive definite matrix (unit diagonal once scaled, every other entry below 1)
// never needs more.
constexpr double kPivotThreshold = 0.1;

// The order of least fill: repeatedly the unknown with the fewest neighbours left (the lowest
// index among equals), whose neighbours then all become neighbours of one another. Also, per
// unknown eliminated, the neighbours it had left (what its elimination reaches), into `reach`.
std::vector<int> minimum_degree(const std::vector<std::vector<int>>& column_rows,
                                std::vector<std::vector<int>>& reach) {
  const int n = static_cast<int>(column_rows.size());
  const int words = (n + 63) / 64;
  std::vector<uint64_t> adj(static_cast<size_t>(n) * words, 0);
  auto row = [&](int v) { return adj.data() + static_cast<size_t>(v) * words; };
  auto bit = [](int v) { return uint64_t{1} << (v % 64); };
  for (int j = 0; j < n; ++j)
    for (int i : column_rows[j])
      if (i != j) {
        row(i)[j / 64] |= bit(j);
        row(j)[i / 64] |= bit(i);
      }
  auto degree = [&](int v) {
    int d = 0;
    for (int w = 0; w < words; ++w) d += __builtin_popcountll(row(v)[w]);
    return d;
  };
  std::vector<int> degrees(n), order;
  for (int v = 0; v < n; ++v) degrees[v] = degree(v);
  std::vector<char> done(n, 0);
  order.reserve(n);
  reach.assign(n, {});
  for (int step = 0; step < n; ++step) {
    int best = -1;
    for (int v = 0; v < n; ++v)
      if (!done[v] && (best < 0 || degrees[v] < degrees[best])) best = v;
    order.push_back(best);
    done[best] = 1;
    std::vector<int>& neighbours = reach[best];
    const uint64_t* of_best = row(best);
    for (int w = 0; w < words; ++w)
      for (uint64_t bits = of_best[w]; bits; bits &= bits - 1)
        neighbours.push_back(w * 64 + __builtin_ctzll(bits));
    for (int u : neighbours) {
      uint64_t* of_u = row(u);
      for (int w = 0; w < words; ++w) of_u[w] |= of_best[w];
      of_u[u / 64] &= ~bit(u);
      of_u[best / 64] &= ~bit(best);
      degrees[u] = degree(u);
    }
  }
  return order;
}

}  // namespace

PatternLu::PatternLu(const std::vector<std::vector<int>>& column_rows) : rows_(column_rows) {
  const int n = static_cast<int>(rows_.size());
  for (int j = 0; j < n; ++j)
    if (std::find(rows_[j].begin(), rows_[j].end(), j) == rows_[j].end()) rows_[j].push_back(j);
  std::vector<std::vector<int>> reach;
  order_ = minimum_degree(rows_, reach);
  position_.resize(n);
  for (int p = 0; p < n; ++p) position_[order_[p]] = p;
  reach_.resize(n);
  for (int p = 0; p < n; ++p) {
    reach_[p] = std::move(reach[order_[p]]);
    for (int& u : reach_[p]) u = position_[u];
    std::sort(reach_[p].begin(), reach_[p].end());
  }
  lu_.resize(n, n);
  scale_.resize(n);
}

bool PatternLu::factorise(const Eigen::MatrixXd& K, const Eigen::VectorXd& add) {
  const int n = size();
  // Only the diagonal and the reach of each step are ever read: clear those, then fill in the
  // pattern.
  for (int k = 0; k < n; ++k) {
    lu_(k, k) = 0.0;
    for (int i : reach_[k]) lu_(i, k) = lu_(k, i) = 0.0;
  }
  for (int j = 0; j < n; ++j)
    for (int i : rows_[j]) lu_(position_[i], position_[j]) = K(i, j) + (i == j ? add[j] : 0.0);
  for (int k = 0; k < n; ++k) {
    const double d = std::abs(lu_(k, k));
    scale_[k] = d > 0.0 && std::isfinite(d) ? 1.0 / std::sqrt(d) : 1.0;
  }

  for (int k = 0; k < n; ++k) {
    const double pivot = lu_(k, k);
    const double scaled = std::abs(pivot) * scale_[k];
    if (!(scaled > 0.0) || !std::isfinite(scaled)) return false;
    const std::vector<int>& reach = reach_[k];
    for (int i : reach)
      if (std::abs(lu_(i, k)) * scale_[i] * kPivotThreshold > scaled) return false;
    const double inverse = 1.0 / pivot;
    double* l = &lu_(0, k);
    for (int i : reach) l[i] *= inverse;
    for (int j : reach) {
      const double u = lu_(k, j);
      if (u == 0.0) continue;
      double* col = &lu_(0, j);
      for (int i : reach) col[i] -= l[i] * u;
    }
  }
  return true;
}

Eigen::VectorXd PatternLu::solve(const Eigen::VectorXd& r) const {
  const int n = size();
  Eigen::VectorXd y(n);
  for (int p = 0; p < n; ++p) y[p] = r[order_[p]];
  // forward: L y = r, column by column
  for (int k = 0; k < n; ++k) {
    const double v = y[k];
    if (v == 0.0) continue;
    for (int i : reach_[k]) y[i] -= lu_(i, k) * v;
  }
  // backward: U z = y, row by row
  for (int k = n - 1; k >= 0; --k) {
    double v = y[k];
    for (int j : reach_[k]) v -= lu_(k, j) * y[j];
    y[k] = v / lu_(k, k);
  }
  Eigen::VectorXd x(n);
  for (int p = 0; p < n; ++p) x[order_[p]] = y[p];
  return x;
}

double PatternLu::relative_residual(const Eigen::MatrixXd& K, const Eigen::VectorXd& add,
                                    const Eigen::VectorXd& r, const Eigen::VectorXd& x) const {
  const int n = size();
  Eigen::VectorXd res = r, size = r.cwiseAbs();
  for (int j = 0; j < n; ++j)
    for (int i : rows_[j]) {
      const double term = (K(i, j) + (i == j ? add[j] : 0.0)) * x[j];
      res[i] -= term;
      size[i] += std::abs(term);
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
