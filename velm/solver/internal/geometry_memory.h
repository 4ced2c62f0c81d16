// What the solver's evaluations of a cable's geometry keep from one to the next (velm/solver's
// cable_geometry.cpp works it out). Private to velm/solver.
#pragma once

#include <Eigen/Core>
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

// A small rigid step of a body: a point x goes to x + shift, or, where it turns, to c0 + R·(x −
// c0).
struct RigidStep {
  bool turn = false;
  Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
  Eigen::Vector3d shift = Eigen::Vector3d::Zero();
  Eigen::Vector3d c0 = Eigen::Vector3d::Zero();
  Eigen::Vector3d point(const Eigen::Vector3d& x) const {
    return turn ? Eigen::Vector3d(c0 + R * (x - c0)) : Eigen::Vector3d(x + shift);
  }
  Eigen::Vector3d direction(const Eigen::Vector3d& v) const {
    return turn ? Eigen::Vector3d(R * v) : v;
  }
};
// What stepping a route's geometry reads of it before the step, worked out once for all the
// steps of a body's columns (prepare_geometry_step): per distinct pass, where it stands and its
// wrap; per span, its touch points and how its end conditions (square to the radius at each circle
// it touches) change with their angles.
struct GeometryStep {
  struct Pass {
    bool circle = false, moved = false;
    Eigen::Vector3d c =
        Eigen::Vector3d::Zero();  // the point, or the circle's centre moved by the offset
    Eigen::Vector3d n = Eigen::Vector3d::UnitY();
    double r = 0.0, sigma = 1.0;
    double wrap = 0.0;  // [rad]
  };
  struct Span {
    Eigen::Vector3d P[2], rho[2], t[2];  // per end: touch point, radius to it, its slide per angle
    double inverse[2][2] = {{0.0, 0.0}, {0.0, 0.0}};  // of the conditions' change with the angles
  };
  std::vector<Pass> passes;
  std::vector<Span> spans;
  bool is_loop = false;
  double tiny = 0.0;
};
// Sets up `out` for `route` and `base`, its geometry as compute_cable_geometry found it, with the
// passes marked in `moved` (per distinct pass) to be stepped. False where stepping does not hold:
// a span that is no true tangent at a circle or nearly free to slide on it, a wrap near none or a
// full turn.
bool prepare_geometry_step(const CableRoute& route, const CableGeometry& base,
                           const std::vector<char>& moved, GeometryStep& out);
// The geometry (what GeometryDetail::Solve works out) after the prepared passes are taken by
// `step`: each span's touch angles moved by one Newton step on its end conditions from where the
// step takes the old touch points, the wraps by the change of their angles, to the first order of
// the step (a stiffness column's, about 1e-7 of the rig's size). `length` is the unstretched
// length. False, with `g` left unspecified, where the step is too large for that.
bool step_cable_geometry(const GeometryStep& prepared, const RigidStep& step, double length,
                         CableGeometry& g);

// The motion of a body per unit of each of its six unknowns, to the first order: shifts along its
// parent's axes (Rp), turns about the columns of its left Jacobian (J) about its origin before its
// joint steps (c0). A point x that moves with it moves by [Rp | −skew(x − c0)·J], a direction v
// turns by [0 | −skew(v)·J].
using Motion = Eigen::Matrix<double, 3, 6>;  // a point's or a direction's change per unknown
using Rate = Eigen::Matrix<double, 1, 6>;    // a number's change per unknown
struct RigidMotion {
  Eigen::Matrix3d Rp = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d J = Eigen::Matrix3d::Identity();
  Eigen::Vector3d c0 = Eigen::Vector3d::Zero();
  Motion point(const Eigen::Vector3d& x) const {
    Motion m;
    m.leftCols<3>() = Rp;
    m.rightCols<3>() = -turned(x - c0);
    return m;
  }
  Motion direction(const Eigen::Vector3d& v) const {
    Motion m;
    m.leftCols<3>().setZero();
    m.rightCols<3>() = -turned(v);
    return m;
  }
  // skew(v)·J, column by column
  Eigen::Matrix3d turned(const Eigen::Vector3d& v) const {
    Eigen::Matrix3d out;
    for (int i = 0; i < 3; ++i) out.col(i) = v.cross(J.col(i));
    return out;
  }
};
// The change of a prepared geometry (what step_cable_geometry works out) per unit of each of the
// six unknowns of the body that takes the prepared passes, in closed form: per distinct pass, its
// touch points' motion and their angles' slide round the rim [rad] (the implicit derivative of each
// span's end conditions), each wrap's change [rad]; per span, its length's change. A point's
// deflection whose sine is below 1e-3 (nearly straight or turned right back, where it has a kink)
// has a wrap change of NaN: no closed form holds there.
struct GeometryChange {
  std::vector<Motion> arrive, leave;
  std::vector<Rate> arrive_angle, leave_angle;
  std::vector<Rate> wrap;
  std::vector<Rate> span_length;
};
void geometry_change(const GeometryStep& prepared, const RigidMotion& motion, GeometryChange& out);
// The change of tangent_point(pass, diameter, from, leaving), `touch`, as `from` moves by `d_from`
// and the prepared pass `p` with the body where it is marked moved (a point: its own motion). False
// where `touch` is no true tangent from `from` or nearly free to slide (the point nearly on the rim
// seen along the axis).
bool tangent_point_change(const GeometryStep::Pass& p, const Eigen::Vector3d& touch,
                          const Eigen::Vector3d& from, const Motion& d_from,
                          const RigidMotion& motion, Motion& out);

}  // namespace velm::solver::internal
