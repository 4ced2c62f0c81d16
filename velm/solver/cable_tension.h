// Tension along one cable for a given path: linear elastic (T = EA·(L − L0)/L0), slack-free (no
// compression), with friction per connection. `No` keeps the tension over a connection, `Force`
// with factor F multiplies it by ((1+F)/(1−F))^(θ/180) over the wrap θ [deg] in route order
// (growing exponentially along the wrap), and `Pinned` holds the cable at a pin: the unstretched
// length is divided there, and each part between pins (a chain) finds its own tension level from
// its own length.
//
//   TensionInput in;                        // lengths of the path, from the cable geometry
//   in.spans = {5.0, 5.0};  in.arcs = {0, 1.57, 0};  in.wraps = {0, 180, 0};
//   in.length = 11.5;  in.EA = 1e5;
//   TensionResult t = cable_tensions(in, friction);
//   t.span_tensions[1] / t.span_tensions[0];   // ratio over the middle connection
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velm/solver/solve_model.h"

namespace velm::solver {

// The path of a cable, laid out per pass and per span. Open cable with m passes: spans 0 … m−2,
// span k runs from pass k to pass k+1. Loop with n connections (n + 1 passes, the last repeating
// the first): spans 0 … n−1, span n−1 arriving back at pass 0; arcs and wraps have n entries (pass
// n is pass 0).
struct TensionInput {
  bool is_loop = false;
  double length = 0.0;        // unstretched [m]
  double EA = 0.0;            // [kN]
  std::vector<double> spans;  // free span lengths [m]
  std::vector<double> arcs;   // arc length on each pass [m]
  std::vector<double> wraps;  // wrap angle on each pass [deg]
  // Per pass: where a pin lies on the wrap, as a fraction from arrival (0) to leaving (1). Read
  // only at Pinned connections; empty means the middle of every wrap.
  std::vector<double> pin_split;
  // Let the elastic law run on into compression instead of going slack. The solver uses this only
  // to foresee where a slack cable that a step tightens will carry.
  bool allow_compression = false;
};

struct TensionResult {
  std::vector<double> span_tensions;  // per span [kN]
  std::vector<double> arc_in;         // per pass: tension arriving [kN]
  std::vector<double> arc_out;        // per pass: tension leaving [kN]
  // Unstretched lengths [m] per span and per arc; they sum to the cable's length unless it is
  // slack, where they are the path's own lengths.
  std::vector<double> unstretched_spans;
  std::vector<double> unstretched_arcs;
  std::vector<double> friction_forces;  // per friction point: tension after − tension before [kN]
  // The factor the first Pinned connection needs: the F whose ratio over that wrap equals the
  // tension ratio found across it (0 for a zero wrap or no tension); none without a Pinned
  // connection.
  std::optional<double> calculated_friction_factor;
  double max_tension = 0.0;  // largest span tension [kN]
  // Elastic energy stored in the cable [kN·m]: the integral of T²/(2·EA) over its unstretched
  // length.
  double strain_energy = 0.0;
};

// `friction` is empty (No everywhere) or has one entry per friction point (passes − 1 on a loop,
// entry 0 at the first connection; passes − 2 on an open cable, entry 0 at its second pass). Every
// Pinned entry needs a pin_position_cable, except the only one of a loop. Raises ValueError for a
// loop with friction that no pin holds, or pins whose positions leave no length between them.
TensionResult cable_tensions(const TensionInput& in, const std::vector<SolveFriction>& friction);
// The same into `out`, whose storage it reuses.
void cable_tensions(const TensionInput& in, const std::vector<SolveFriction>& friction,
                    TensionResult& out);

// Where a cable's pin positions along it give its chains no lengths: the text cable_tensions
// raises, and the two friction points between which (-1 for the start or the end of an open cable;
// both -1 for pins out of route order).
struct PinPositionProblem {
  std::string text;
  int first = -1;
  int second = -1;
};
// The problem of the pin positions along a cable with these friction entries (one per friction
// point, as cable_tensions takes them), none where they divide it into chains.
std::optional<PinPositionProblem> pin_position_problem(bool is_loop,
                                                       const std::vector<SolveFriction>& friction);

// The tension ratio of Force friction with factor F over a wrap θ [deg].
double friction_ratio(double F, double wrap_deg);
// The factor F whose ratio over the wrap θ [deg] is `ratio` (0 when θ is 0 or the ratio undefined).
double friction_factor_for_ratio(double ratio, double wrap_deg);

}  // namespace velm::solver
