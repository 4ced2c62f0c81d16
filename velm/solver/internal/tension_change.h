// The change of a cable's tensions with its path, to the first order, per unit of each of the six
// unknowns of a body (the columns of its stiffness in closed form, statics_system.cpp). Private to
// velm/solver.
//
//   PathChange d;     // per span and pass: how its lengths, wraps and pins' splits change
//   TensionChange t;  // (input, friction: what its tensions were worked out from)
//   tension_change(input, friction, cable_tensions(input, friction), d, t);
//   t.span_tensions[k];  // [kN per unit of each unknown]
#pragma once

#include <vector>

#include "velm/solver/cable_tension.h"
#include "velm/solver/internal/geometry_memory.h"

namespace velm::solver::internal {

// Laid out as TensionInput is: per span, per pass that carries an arc.
struct PathChange {
  std::vector<Rate> spans;  // [m]
  std::vector<Rate> arcs;   // [m]
  std::vector<Rate> wraps;  // [deg]; read only where Force friction sets a ratio over the wrap
  // Read only at Pinned connections, where TensionInput::pin_split has entries.
  std::vector<Rate> pin_split;
};

// Laid out as TensionResult is.
struct TensionChange {
  std::vector<Rate> span_tensions;      // [kN]
  std::vector<Rate> unstretched_spans;  // [m]
  std::vector<Rate> unstretched_arcs;   // [m]
};

// The change of `base` = cable_tensions(in, friction) as its path changes by `d`: each chain's
// start tension by the implicit derivative of its root (its unstretched pieces add up to its
// length), the friction ratios by their wraps, the pins' stuck parts by their splits. A slack chain
// stays slack. `in` and `friction` are those a cable's tensions were worked out from without
// failing.
void tension_change(const TensionInput& in, const std::vector<SolveFriction>& friction,
                    const TensionResult& base, const PathChange& d, TensionChange& out);

}  // namespace velm::solver::internal
