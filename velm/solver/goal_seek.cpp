#include "velm/solver/goal_seek.h"

#include <cmath>
#include <exception>
#include <optional>

#include "velm/core/errors.h"

namespace velm::solver {

bool goal_seek(const GoalSeek& g, double target, double delta) {
  if (!std::isfinite(delta) || delta == 0.0)
    throw ValueError("Goal seek needs a first step that is a number other than 0");
  if (!std::isfinite(target)) throw ValueError("Goal seek needs a target that is a number");

  // Solves at x and measures how far the value is from the target; none when the solve fails or the
  // model refuses x (a secant step may well ask for a negative length).
  std::exception_ptr refused;  // why a value was refused, when none was taken
  bool taken = false;
  auto miss_at = [&](double x, bool write) -> std::optional<double> {
    try {
      if (write) {
        g.write(x);
        taken = true;
      }
      if (!g.solve()) return std::nullopt;
    } catch (const Error&) {
      if (!write) throw;
      refused = std::current_exception();
      return std::nullopt;
    }
    const double f = g.evaluate() - target;
    if (!std::isfinite(f)) return std::nullopt;
    return f;
  };

  std::optional<double> best_x, best_f;
  auto remember = [&](double x, double f) {
    if (!best_f || std::abs(f) < std::abs(*best_f)) {
      best_x = x;
      best_f = f;
    }
  };

  // The last point that solved, and the next one to try.
  double x = g.read();
  std::optional<double> f = miss_at(x, false);
  std::optional<double> xa, fa;
  double next = x + delta;
  if (f) {
    remember(x, *f);
    if (std::abs(*f) <= g.tolerance) return true;
    xa = x;
    fa = f;
  }
  for (int step = 1; step < g.max_steps; ++step) {
    x = next;
    f = miss_at(x, true);
    if (!f) {
      // no equilibrium there: try halfway back towards the last point that solved
      next = xa ? *xa + 0.5 * (x - *xa) : x + delta;
      continue;
    }
    remember(x, *f);
    if (std::abs(*f) <= g.tolerance) return true;
    if (!xa) {
      xa = x;
      fa = f;
      next = x + delta;
      continue;
    }
    // secant step through the last two points
    if (*f == *fa) break;
    next = x - *f * (x - *xa) / (*f - *fa);
    xa = x;
    fa = f;
    if (!std::isfinite(next)) break;
  }
  // Not a single value could be written: that is no search that failed but a target that cannot
  // be changed (a wrong text, a node managed by another).
  if (!taken && refused) std::rethrow_exception(refused);
  if (best_x && *best_x != x) {
    g.write(*best_x);
    g.solve();
  }
  return false;
}

}  // namespace velm::solver
