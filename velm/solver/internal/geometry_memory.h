// What the solver's evaluations of a cable's geometry keep from one to the next (velm/solver's
// cable_geometry.cpp works it out). Private to velm/solver.
#pragma once

#include <vector>

#include "velm/solver/cable_geometry.h"

namespace velm::solver::internal {

// What the geometry of one cable keeps from one evaluation to the next while a solver moves it by
// small steps (stiffness columns, Newton steps), per free span between two circles: where the
// tangent touched the second circle the last time, so that it is found again from there in a round
// or two (only where the circles are clear of each other as seen along their axes, where that is
// the tangent a start anew finds); or the two circles for which the scan around the rim found no
// tangent at all, so that the scan is not run again while they stay where they were within
// kSameGeometry of their size. Empty at first; sized by compute_cable_geometry. A memory belongs to
// one cable of one solve and one thread.
struct GeometryMemory {
  struct Span {
    enum class Kind { Nothing, Tangent, NoTangent } kind = Kind::Nothing;
    double angle = 0.0;  // Tangent: the contact angle on the second circle [rad]
    RoutePass from, to;  // NoTangent: the two circles
  };
  std::vector<Span> spans;
  // Circles that moved less than this share of their size (radius, and the distance between them;
  // at least 1 m) [m], and their axes less than this [rad], are where they were for the scan's
  // verdict: a stiffness column moves them by about 1e-7 of it.
  static constexpr double kSameGeometry = 1e-5;
};
// What of a geometry an evaluation works out: all of it, or what a solve reads of it (the path
// and segment lengths, the stretch, the wraps, the arrive and leave points and the arcs' centres,
// radii and sweeps), without the drawing, the arcs' planes and start angles and the winding
// flags, which keep what they held.
enum class GeometryDetail { All, Solve };
// compute_cable_geometry, starting each span between two circles from what `memory` kept of it
// (where given), and keeping there what this evaluation found.
void compute_cable_geometry(const CableRoute& route, int circle_resolution, CableGeometry& g,
                            GeometryMemory* memory, GeometryDetail detail = GeometryDetail::All);

}  // namespace velm::solver::internal
