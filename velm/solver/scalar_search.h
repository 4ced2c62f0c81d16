// Scalar searches of one unknown for the package's own levelling: a secant root search, a
// bracketing minimiser, and a root search and a minimiser within a given bracket. Each evaluation
// of `f` usually sets a value on a scene and solves it, so the searches count evaluations and stop
// early rather than late. Neither reports that it did not converge: callers read the state that the
// last evaluation left behind.
//
//   double x = secant([&](double L) { set_wire_length(L); solve(); return tilt(); }, L0, L0 +
//   0.01); double m = minimize_scalar([&](double L) { ...; return tilt_squared(); }, L0);
#pragma once

#include <functional>

namespace velm::solver {

using ScalarFunction = std::function<double(double)>;

// Secant steps from x0 and x1. Stops when a step is 1e-8 or less, when f is exactly 0, when two
// successive values are equal (or a step is not a number) and after 50 evaluations. Returns the
// last point evaluated. Errors of `f` pass on.
double secant(const ScalarFunction& f, double x0, double x1);

// Minimum of f near x0: brackets it with steps of 0.1 that double, at most 20 each way, then runs
// Brent's method on the bracket to about 1e-6 within 100 evaluations, and evaluates f once more
// at the best point, which it returns. Errors of `f` pass on.
double minimize_scalar(const ScalarFunction& f, double x0);

// Root of f between a and b, where the caller found f(a) = fa and f(b) = fb of opposite signs:
// TOMS 748 (Alefeld, Potra and Shi) until the bracket is 1e-8 or less wide, |f| is `small` or
// less, or after 50 evaluations. Returns the point evaluated (a and b included) with the smallest
// |f|. Errors of `f` pass on.
double bracketed_root(const ScalarFunction& f, double a, double fa, double b, double fb,
                      double small = 0.0);

// Minimum of f between lo and hi: Brent's method to about 1e-6 within 100 evaluations. Returns
// the best point without evaluating f there once more: the caller's state is that of the last
// evaluation, wherever it was.
double minimize_between(const ScalarFunction& f, double lo, double hi);

}  // namespace velm::solver
