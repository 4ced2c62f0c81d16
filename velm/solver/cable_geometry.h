// Cable geometry over points and circles: the path of a cable for given node positions, without
// solving anything. The scene's Cable builds a CableRoute from its connections (global positions
// and axes) and keeps the CableGeometry computed from it until a position, radius or the route
// changes.
//
//   CableRoute route;                       // one RoutePass per entry of the cable's connections
//   route.passes = {point_a, sheave, point_b};
//   route.length = 9.9;                     // unstretched [m]
//   CableGeometry g = compute_cable_geometry(route);
//   g.stretch;                              // path length - unstretched length [m]
#pragma once

#include <Eigen/Core>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/settings.h"

namespace velm::solver {

// One pass of the cable over a connection.
struct RoutePass {
  enum class Kind { Point, Circle };
  Kind kind = Kind::Point;
  Eigen::Vector3d centre =
      Eigen::Vector3d::Zero();  // global position of the point, or the circle's centre [m]
  Eigen::Vector3d axis = Eigen::Vector3d::UnitY();  // unit global axis of a circle
  double radius = 0.0;                              // [m], circles only
  bool reversed = false;                            // false: turns right-handed about the axis
  double offset = 0.0;  // shift along the axis [m]: +axis when reversed, -axis otherwise
  double max_winding_angle = DEFAULT_WINDING_ANGLE;  // [deg]
  // Reference direction of a circle for positions on it as a fraction of a turn (the parent frame's
  // x axis projected on the circle's plane, or y where x is parallel to the axis); unit, global.
  Eigen::Vector3d reference_direction = Eigen::Vector3d::UnitX();
};

// A pass over a point, and over a circle (axis normalised here).
RoutePass point_pass(const Eigen::Vector3d& position);
RoutePass circle_pass(const Eigen::Vector3d& centre, const Eigen::Vector3d& axis, double radius,
                      bool reversed = false, double offset = 0.0);

// The route of a cable: one pass per entry of its connections. On a loop the last entry repeats the
// first connection and stands for the first pass (its own flag, offset and winding angle are
// ignored).
struct CableRoute {
  std::vector<RoutePass> passes;
  bool is_loop = false;
  double length = 0.0;  // unstretched length [m]
  // The rope's diameter [m]: its centre line runs over a circle at the circle's radius plus half
  // the diameter, as a rope lies on a pin. Points are passed through their position.
  double diameter = 0.0;
};

// Results for the current positions. Filled by compute_cable_geometry.
struct CableGeometry {
  double path_length = 0.0;  // [m]
  double stretch = 0.0;      // path_length - length [m]
  // Alternating free spans and arcs: entry 1 is the first free span after end A (on a loop: after
  // the first connection), the last entry the last free span before end B.
  std::vector<double> segment_lengths;
  std::vector<double> angles_at_connections;  // wrap angle per pass [deg]
  std::vector<bool> exceeds_max_winding;      // per pass: the wrap exceeds its max_winding_angle
  // Where the cable arrives at and leaves each pass (equal for a point) [m, global].
  std::vector<Eigen::Vector3d> arrive_points;
  std::vector<Eigen::Vector3d> leave_points;
  // Points along the path for drawing [m, global], and for each point the index of the free span it
  // lies on or after (so a caller can attach span tensions).
  std::vector<Eigen::Vector3d> drawing_points;
  std::vector<int> drawing_span;

  // The wrap at each pass (one per entry, a loop's last entry as its first), for positions along
  // the cable. The arc lies on the circle of `radius` (the centre line's: the circle's radius plus
  // half the cable's diameter) about `centre` (shifted by the pass's offset)
  // in the plane of `e1` and `e2` (e1 x e2 = the circle's axis, e1 its reference direction); it
  // starts at `start_angle` [rad] from e1 towards e2 and turns through `sweep` [rad]: positive
  // right-handed about the axis, negative when the pass is reversed. A point, and a circle without
  // wrap, have sweep 0.
  struct PassArc {
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    Eigen::Vector3d e1 = Eigen::Vector3d::UnitX();
    Eigen::Vector3d e2 = Eigen::Vector3d::UnitY();
    double radius = 0.0;
    double start_angle = 0.0;
    double sweep = 0.0;
    Eigen::Vector3d at(double angle) const;
  };
  std::vector<PassArc> arcs;
};

// Points per full turn of a drawn arc.
constexpr int kDefaultCircleResolution = 36;

// A route refused as one the geometry can not measure: a ValueError whose message says why
// ("Cable geometry: connection 1 lies too far away"). The route knows no names; the reason, the
// pass it names and what it says of it are kept apart, so that a caller that knows the cable and
// its connections can name them and say what to change (Cable in velm/scene).
class RouteRefused : public ValueError {
 public:
  enum class Reason {
    TooFewConnections,       // of the route
    LengthNotFinite,         // of the route
    BadDiameter,             // of the route: not finite, or negative
    DiameterTooLarge,        // of the route
    PositionNotFinite,       // of a pass
    TooFarAway,              // a pass beyond kMaxCoordinate along an axis
    ValueNotFinite,          // of a circle: its axis, radius, offset, winding or reference
    NegativeRadius,          // of a circle
    RadiusOrOffsetTooLarge,  // of a circle
    NoAxis,                  // a circle whose axis has no length
  };
  RouteRefused(Reason reason, std::optional<size_t> connection, std::string said);
  Reason reason;
  std::optional<size_t> connection;  // the pass it names, where it names one
  std::string said;                  // what it says of it, or of the route ("lies too far away")
  // The cable of the solve model (SolveModel::cables) whose route it is, where the solver met it.
  std::optional<size_t> cable;
};

// The geometry for the route's positions. RouteRefused for a route it can not measure (fewer than
// two entries, values that are not finite, a negative radius or diameter, a circle without axis,
// coordinates beyond 1e9 m); ValueError for a circle_resolution outside 1 ... 100000.
CableGeometry compute_cable_geometry(const CableRoute& route,
                                     int circle_resolution = kDefaultCircleResolution);
// The same into `g`, whose storage it reuses.
void compute_cable_geometry(const CableRoute& route, int circle_resolution, CableGeometry& g);

// The point at a fraction of the path length from the start (on a loop: where it leaves its first
// connection).
Eigen::Vector3d point_along_cable(const CableRoute& route, const CableGeometry& g, double fraction);

// Where a straight line from `from` touches pass `pass` as a free span of the geometry does: on a
// circle (the circle of the rope's centre line, for a rope of `diameter` [m], moved by the pass's
// offset) square to the radius, on the side the pass's direction flag gives, for a span that
// arrives at the pass from `from` or, when `leaving`, leaves it towards `from`; from within the rim
// (seen along the axis) the rim point nearest to it. A point pass is touched at its position.
Eigen::Vector3d tangent_point(const RoutePass& pass, double diameter, const Eigen::Vector3d& from,
                              bool leaving);

// Pin positions at which sticky friction would hold the present geometry: per pass, along the cable
// as a fraction of its length and on the circle as a fraction of a turn; none where it does not
// apply.
struct StickyData {
  std::vector<std::optional<double>> pin_position_cable;
  std::vector<std::optional<double>> pin_position_circle;
};
StickyData zero_friction_sticky_data(const CableRoute& route, const CableGeometry& g);

// Where a pin holds a wrap, as a share of it from where the cable arrives: the pin lies
// `from_arrival` on from the arrival in the direction the cable travels (any angle: taken once
// round), on a wrap of `wrap`, both in a unit of which a full turn is `turn`. A pin beside the
// wrap holds it at the wrap's nearer end; without wrap, at its middle. The static solver holds a
// Pinned pass there.
inline double pin_share_of_wrap(double from_arrival, double wrap, double turn) {
  if (!(wrap > 0.0)) return 0.5;
  double delta = std::fmod(from_arrival, turn);
  if (delta < 0.0) delta += turn;
  if (delta <= wrap) return delta / wrap;
  return (delta - wrap) < (turn - delta) ? 1.0 : 0.0;
}

// Where pins at the places `pin_position_circle` (per pass, fractions of a turn as
// zero_friction_sticky_data gives them; none, or no entry, for the middle of the wrap) hold the
// present geometry, as the static solver holds a Pinned pass (pin_share_of_wrap): per pass, the
// place along the cable as a fraction of its path length from the start; on a loop from where it
// leaves its first connection, the first entry (as the last) at the wrap that closes it. A pass
// over a point is held at the point.
std::vector<double> pin_places_along_cable(
    const CableRoute& route, const CableGeometry& g,
    const std::vector<std::optional<double>>& pin_position_circle);

}  // namespace velm::solver
