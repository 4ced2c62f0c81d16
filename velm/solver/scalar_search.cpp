#include "velm/solver/scalar_search.h"

#include <algorithm>
#include <boost/math/tools/minima.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <utility>

namespace velm::solver {

namespace {

constexpr double kSecantStep = 1e-8;  // |Δx| that ends the secant search and the bracketed one
constexpr int kSecantEvaluations = 50;
constexpr double kFirstBracketStep = 0.1;
constexpr int kBracketSteps = 20;  // per direction
constexpr double kMinimumTolerance = 1e-6;
constexpr std::uintmax_t kBrentEvaluations = 100;

// A bracket a < b < c with f(b) no larger than f(a) and f(c), or an interval whose end is the best
// point found when the function keeps falling.
struct Bracket {
  double lo;
  double hi;
};

// Walks downhill from x0 with doubling steps until the function rises again.
Bracket bracket_minimum(const ScalarFunction& f, double x0) {
  const double f0 = f(x0);
  // Which way is downhill: up first, down when up does not fall.
  double dir = 1.0;
  double x1 = x0 + kFirstBracketStep;
  double f1 = f(x1);
  if (!(f1 < f0)) {
    const double xm = x0 - kFirstBracketStep;
    const double fm = f(xm);
    if (!(fm < f0)) return {xm, x1};  // x0 is lowest of the three
    dir = -1.0;
    x1 = xm;
    f1 = fm;
  }
  double prev = x0;
  double step = kFirstBracketStep;
  for (int i = 1; i < kBracketSteps; ++i) {
    step *= 2.0;
    const double x2 = x1 + dir * step;
    const double f2 = f(x2);
    if (!(f2 < f1)) return {std::min(prev, x2), std::max(prev, x2)};
    prev = x1;
    x1 = x2;
    f1 = f2;
  }
  // Still falling after every step: search up to the last point.
  return {std::min(prev, x1), std::max(prev, x1)};
}

// Bits of relative precision for Brent that give about kMinimumTolerance at the bracket's scale.
int brent_bits(const Bracket& b) {
  const double scale = std::max({1.0, std::abs(b.lo), std::abs(b.hi)});
  return 1 + static_cast<int>(std::ceil(std::log2(scale / kMinimumTolerance)));
}

}  // namespace

double secant(const ScalarFunction& f, double x0, double x1) {
  double f0 = f(x0);
  if (f0 == 0.0) return x0;
  double f1 = f(x1);
  int evaluations = 2;
  while (f1 != 0.0 && f1 != f0 && evaluations < kSecantEvaluations) {
    const double x2 = x1 - f1 * (x1 - x0) / (f1 - f0);
    // x1 is as close as the search gets: no solve for a step this small
    if (!std::isfinite(x2) || std::abs(x2 - x1) <= kSecantStep) break;
    x0 = std::exchange(x1, x2);
    f0 = std::exchange(f1, f(x2));
    ++evaluations;
  }
  return x1;
}

double minimize_scalar(const ScalarFunction& f, double x0) {
  const Bracket b = bracket_minimum(f, x0);
  const double best = minimize_between(f, b.lo, b.hi);
  // The last evaluation leaves the caller's state at the best point.
  f(best);
  return best;
}

double bracketed_root(const ScalarFunction& f, double a, double fa, double b, double fb,
                      double small) {
  double best = std::abs(fa) <= std::abs(fb) ? a : b;
  double best_f = std::min(std::abs(fa), std::abs(fb));
  if (best_f <= small || !((fa < 0) != (fb < 0)) || std::isnan(fa) || std::isnan(fb)) return best;
  const auto g = [&](double x) {
    const double fx = f(x);
    if (std::abs(fx) < best_f) {
      best = x;
      best_f = std::abs(fx);
    }
    return fx;
  };
  const auto narrow_enough = [&](double lo, double hi) {
    return std::abs(hi - lo) <= kSecantStep || best_f <= small;
  };
  // The two ends are the caller's: the count is of the evaluations here, as the secant counts.
  std::uintmax_t evaluations = kSecantEvaluations - 2;
  if (a > b) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  boost::math::tools::toms748_solve(g, a, b, fa, fb, narrow_enough, evaluations);
  return best;
}

double minimize_between(const ScalarFunction& f, double lo, double hi) {
  const Bracket b{std::min(lo, hi), std::max(lo, hi)};
  std::uintmax_t evaluations = kBrentEvaluations;
  const auto [best, value] =
      boost::math::tools::brent_find_minima(f, b.lo, b.hi, brent_bits(b), evaluations);
  static_cast<void>(value);
  return best;
}

}  // namespace velm::solver
