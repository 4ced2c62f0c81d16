// Cable geometry over points and circles. See docs/cable_geometry.md for the conventions.
//
// Each free span is found on its own: its ends depend only on the two passes it joins. A span that
// touches a circle leaves or arrives where it is square to the circle's radius (it may run out of
// the circle's plane, as a rope does off a sheave at a fleet angle), on the side that the pass's
// direction flag gives. Between two circles the two contact points depend on each other; they are
// found by alternating the closed-form tangent from a point, accelerated by secant steps on the one
// remaining angle, and by a scan around the rim where that does not end in a true tangent. The wrap
// at a circle is the arc from where the cable arrives to where it leaves,
// turning in the pass's direction. All of it is the rope's centre line: over a circle it runs at
// the circle's radius plus half the rope's diameter.
#include "velm/solver/cable_geometry.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/solver/internal/geometry_memory.h"

namespace velm::solver {

using Eigen::Vector3d;
using internal::GeometryMemory;

RouteRefused::RouteRefused(Reason reason_, std::optional<size_t> connection_, std::string said_)
    : ValueError(
          "Cable geometry: " +
          (connection_ ? "connection " + std::to_string(*connection_) + " " : std::string()) +
          said_),
      reason(reason_),
      connection(connection_),
      said(std::move(said_)) {}

RoutePass point_pass(const Vector3d& position) {
  RoutePass pass;
  pass.kind = RoutePass::Kind::Point;
  pass.centre = position;
  return pass;
}

RoutePass circle_pass(const Vector3d& centre, const Vector3d& axis, double radius, bool reversed,
                      double offset) {
  RoutePass pass;
  pass.kind = RoutePass::Kind::Circle;
  pass.centre = centre;
  pass.axis = axis.normalized();
  pass.radius = radius;
  pass.reversed = reversed;
  pass.offset = offset;
  return pass;
}

Vector3d CableGeometry::PassArc::at(double angle) const {
  return centre + radius * (std::cos(angle) * e1 + std::sin(angle) * e2);
}

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Positions, radii and offsets beyond velm::kMaxCoordinate [m] are refused.
using velm::kMaxCoordinate;
// Contact points between two circles: iterations, and the angle [rad] at which they agree.
constexpr int kMaxSpanIterations = 100;
constexpr double kSpanAngleTolerance = 1e-13;
// A wrap this close [rad] to none or a full turn is decided by where the neighbours lie.
constexpr double kWrapTolerance = 1e-7;
constexpr int kMaxCircleResolution = 100000;
// Lengths below this share of the size of what is measured (coordinates, radii, offsets,
// diameter; at least 1 m) are none.
constexpr double kTinyShare = 1e-12;

// [0, 2 pi)
double wrap_2pi(double a) {
  a = std::fmod(a, kTwoPi);
  if (a < 0) a += kTwoPi;
  if (a >= kTwoPi) a = 0.0;
  return a;
}

// (-pi, pi]
double wrap_pi(double a) {
  a = wrap_2pi(a);
  return a > kPi ? a - kTwoPi : a;
}

// A pass prepared for the tangent construction.
struct Wheel {
  bool is_circle = false;
  Vector3d c = Vector3d::Zero();    // the point, or the circle's centre moved by the offset [m]
  Vector3d n = Vector3d::UnitY();   // unit axis
  Vector3d e1 = Vector3d::UnitX();  // in-plane reference direction; e1 x e2 = n
  Vector3d e2 = Vector3d::UnitZ();
  double r = 0.0;      // [m]
  double sigma = 1.0;  // +1: turns right-handed about n; -1: reversed

  Vector3d at(double phi) const {
    return is_circle ? Vector3d(c + r * (std::cos(phi) * e1 + std::sin(phi) * e2)) : c;
  }
};

// Where on the circle the cable touches when it runs straight from point p onto it (arriving) or
// from it to p (leaving), as an angle from e1 towards e2. The span is square to the radius there.
// A point within the rim (seen along the axis) has no tangent: the cable then touches at the rim
// point nearest to it, which is where the tangent point goes as the point approaches the rim. A
// point on the axis gives no direction at all: the reference direction is taken. `proper` tells
// whether the angle is a true tangent point.
double touch_angle(const Wheel& w, const Vector3d& p, bool leaving, double tiny,
                   bool* proper = nullptr) {
  const Vector3d q = p - w.c;
  const double x = q.dot(w.e1);
  const double y = q.dot(w.e2);
  const double rho = std::hypot(x, y);
  const double phi_q = rho > tiny ? std::atan2(y, x) : 0.0;
  double alpha;
  if (w.r <= 0.0)
    alpha = kPi / 2;  // the limit of a vanishing radius: the cable turns about the centre
  else if (rho > w.r)
    alpha = std::acos(w.r / rho);
  else
    alpha = 0.0;
  if (proper) *proper = rho > std::max(w.r, tiny);
  return leaving ? phi_q - w.sigma * alpha : phi_q + w.sigma * alpha;
}

// The two ends of a free span from wheel a to wheel b, and their angles on the circles.
struct SpanEnds {
  Vector3d from, to;
  double from_angle = 0.0;
  double to_angle = 0.0;
};

SpanEnds span_leaving_at(const Wheel& a, const Wheel& b, double from_angle, double tiny) {
  const Vector3d from = a.at(from_angle);
  const double to_angle = touch_angle(b, from, false, tiny);
  return {from, b.at(to_angle), from_angle, to_angle};
}

// What a span that leaves circle a at angle tha for its tangent point on b looks like: either how
// far it is from square to a's radius (the cosine of the angle between them), or why there is no
// such span (b has no tangent from there, or the span would leave a against its turning direction).
struct Probe {
  enum class Kind { Span, NoTangent, Backwards } kind = Kind::NoTangent;
  double cosine = 0.0;
  bool valid() const { return kind == Kind::Span; }
  bool positive() const { return cosine > 0.0; }
};

Probe probe_leave_angle(const Wheel& a, const Wheel& b, double tha, double tiny) {
  bool proper = false;
  const Vector3d from = a.at(tha);
  const Vector3d to = b.at(touch_angle(b, from, false, tiny, &proper));
  const Vector3d d = to - from;
  const double length = d.norm();
  if (!proper || length <= tiny) return {};
  const Vector3d radial = (from - a.c) / a.r;
  if (d.dot(a.sigma * a.n.cross(radial)) <= 0.0) return {Probe::Kind::Backwards};
  return {Probe::Kind::Span, d.dot(radial) / length};
}

// The slow and sure way to the span between two circles: scan a's rim for the leave angles at which
// the span to b's tangent point is square to a's radius, refine each by bisection, and take the
// shortest span. None when there is no such span. Where the scan passes between angles that give a
// span and angles that give none, or between two reasons for none, it looks closer: a root may lie
// in a narrow band there.
class LeaveAngleScan {
 public:
  LeaveAngleScan(const Wheel& a, const Wheel& b, double tiny) : a_(a), b_(b), tiny_(tiny) {}

  std::optional<double> run() {
    constexpr int kSamples = 96;
    double lo = 0.0;
    Probe p_lo = probe(lo);
    for (int i = 1; i <= kSamples; ++i) {
      const double hi = kTwoPi * i / kSamples;
      const Probe p_hi = probe(hi);
      search(lo, p_lo, hi, p_hi, 20);
      lo = hi;
      p_lo = p_hi;
    }
    return best_angle_;
  }

 private:
  Probe probe(double angle) const { return probe_leave_angle(a_, b_, angle, tiny_); }

  void search(double lo, const Probe& p_lo, double hi, const Probe& p_hi, int depth) {
    if (p_lo.valid() && p_hi.valid()) {
      if (p_lo.positive() != p_hi.positive()) refine(lo, hi, p_hi.positive());
      return;
    }
    if (p_lo.kind == p_hi.kind || depth == 0) return;
    const double mid = 0.5 * (lo + hi);
    const Probe p_mid = probe(mid);
    search(lo, p_lo, mid, p_mid, depth - 1);
    search(mid, p_mid, hi, p_hi, depth - 1);
  }

  void refine(double lo, double hi, bool rising) {
    for (int k = 0; k < 60 && hi - lo > 1e-15; ++k) {
      const double mid = 0.5 * (lo + hi);
      const Probe p = probe(mid);
      if (!p.valid()) return;
      (p.positive() == rising ? hi : lo) = mid;
    }
    const double angle = 0.5 * (lo + hi);
    const Probe p = probe(angle);
    if (!p.valid() || std::abs(p.cosine) > 1e-9) return;
    const SpanEnds s = span_leaving_at(a_, b_, angle, tiny_);
    const double length = (s.to - s.from).norm();
    if (!best_angle_ || length < best_length_) {
      best_angle_ = angle;
      best_length_ = length;
    }
  }

  const Wheel& a_;
  const Wheel& b_;
  double tiny_;
  std::optional<double> best_angle_;
  double best_length_ = 0.0;
};

// How far a's centre lies from b's axis.
double off_axis(const Wheel& a, const Wheel& b) {
  const Vector3d d = a.c - b.c;
  return (d - d.dot(b.n) * b.n).norm();
}

// Whether a's whole rim lies within b's rim, seen along b's axis (to within `tiny`): no point on it
// has a tangent to b, so the scan would find none (circles on one axis, of one radius, among them).
bool rim_within(const Wheel& a, const Wheel& b, double tiny) {
  return off_axis(a, b) + a.r <= b.r + tiny;
}

// Whether each circle lies wholly outside the other's rim, seen along the other's axis: then the
// span between them, on the sides their passes give, is one, and the rounds find it from anywhere
// near. Elsewhere (circles that overlap as seen along an axis) there may be several, and which one
// the rounds find depends on where they start.
bool clear_of_each_other(const Wheel& a, const Wheel& b) {
  return off_axis(a, b) > a.r + b.r && off_axis(b, a) > a.r + b.r;
}

// Whether two circles stand where they stood when the memory's scan found no tangent between them.
bool same_circles(const GeometryMemory::Span& memory, const RoutePass& from, const RoutePass& to) {
  auto same = [](const RoutePass& was, const RoutePass& is, double tolerance) {
    return was.radius == is.radius && was.offset == is.offset && was.reversed == is.reversed &&
           (was.centre - is.centre).norm() <= tolerance &&
           (was.axis.normalized() - is.axis.normalized()).norm() <= GeometryMemory::kSameGeometry;
  };
  const double size = std::max({1.0, from.radius, to.radius, (from.centre - to.centre).norm()});
  const double tolerance = GeometryMemory::kSameGeometry * size;
  return same(memory.from, from, tolerance) && same(memory.to, to, tolerance);
}

// The span between two circles. `memory` (where given) holds what the evaluation before found for
// it, for the circles of the passes `from` and `to`, and takes what this one finds.
SpanEnds circle_to_circle(const Wheel& a, const Wheel& b, double tiny,
                          GeometryMemory::Span* memory = nullptr, const RoutePass* from = nullptr,
                          const RoutePass* to = nullptr) {
  using Kind = GeometryMemory::Span::Kind;
  const Kind known = memory ? memory->kind : Kind::Nothing;
  // One round: from b's contact angle th, the tangent point on a, and from there the tangent point
  // on b again; both agree when th comes back unchanged. What the round with the smallest residual
  // found is kept, so that the span's ends are not worked out again.
  struct Round {
    double tha = 0.0, thb = 0.0;
    Vector3d on_a = Vector3d::Zero();
    bool proper_a = false, proper_b = false;
  };
  Round last, best;
  auto residual = [&](double th) {
    last.tha = touch_angle(a, b.at(th), true, tiny, &last.proper_a);
    last.on_a = a.at(last.tha);
    last.thb = touch_angle(b, last.on_a, false, tiny, &last.proper_b);
    return wrap_pi(last.thb - th);
  };
  auto converged = [&](double h) {
    return std::abs(h) <= kSpanAngleTolerance || std::abs(h) * b.r <= tiny;
  };

  // Secant steps on the residual from b's contact angle `th`, each at most an eighth of a turn: the
  // smallest residual met (its round in `best`).
  auto rounds = [&](double th) {
    double h = residual(th);
    double best_h = std::abs(h);
    best = last;
    double th_prev = th;
    double h_prev = h;
    th += h;  // one plain round
    for (int i = 0; i < kMaxSpanIterations && !converged(best_h); ++i) {
      h = residual(th);
      if (std::abs(h) < best_h) {
        best_h = std::abs(h);
        best = last;
      }
      if (converged(h)) break;
      double step = h;
      const double dh = h - h_prev;
      if (dh != 0.0) {
        const double secant = -h * (th - th_prev) / dh;
        if (std::isfinite(secant)) step = std::clamp(secant, -kPi / 4, kPi / 4);
      }
      th_prev = th;
      h_prev = h;
      th += step;
    }
    return best_h;
  };
  // Whether the rounds from `th` end at a true tangent; `best` holds the contact angles they end
  // at.
  auto tangent_from = [&](double th) {
    return converged(rounds(th)) && best.proper_a && best.proper_b;
  };

  // From where the span touched b the last time, where the circles are clear of each other (the
  // span is then the one a start anew finds); else (and where that leads to no tangent, so that the
  // rim points kept below do not depend on the memory) from the tangent as seen from a's centre,
  // exact when a has no radius.
  const bool found =
      (known == Kind::Tangent && clear_of_each_other(a, b) && tangent_from(memory->angle)) ||
      tangent_from(touch_angle(b, a.c, false, tiny));
  if (found) {
    if (memory) *memory = {Kind::Tangent, best.thb, {}, {}};
    return {best.on_a, b.at(best.thb), best.tha, best.thb};
  }
  // No true tangent found this way: look for one all around a's rim; where there is none (the
  // circles overlap as seen along an axis) keep the rim points the iteration ended at.
  if (a.r > tiny && !rim_within(a, b, tiny) &&
      !(known == Kind::NoTangent && same_circles(*memory, *from, *to))) {
    if (memory) memory->kind = Kind::Nothing;
    if (const std::optional<double> angle = LeaveAngleScan(a, b, tiny).run())
      return span_leaving_at(a, b, *angle, tiny);
    if (memory) *memory = {Kind::NoTangent, 0.0, *from, *to};
  } else if (memory && known != Kind::NoTangent) {
    memory->kind = Kind::Nothing;
  }
  return {best.on_a, b.at(best.thb), best.tha, best.thb};
}

SpanEnds solve_span(const Wheel& a, const Wheel& b, double tiny,
                    GeometryMemory::Span* memory = nullptr, const RoutePass* from = nullptr,
                    const RoutePass* to = nullptr) {
  if (a.is_circle && b.is_circle) return circle_to_circle(a, b, tiny, memory, from, to);
  SpanEnds s;
  if (a.is_circle) s.from_angle = touch_angle(a, b.c, true, tiny);
  if (b.is_circle) s.to_angle = touch_angle(b, a.c, false, tiny);
  s.from = a.at(s.from_angle);
  s.to = b.at(s.to_angle);
  return s;
}

using Reason = RouteRefused::Reason;

[[noreturn]] void refuse_input(Reason reason, size_t i, const std::string& what) {
  throw RouteRefused(reason, i, what);
}

[[noreturn]] void refuse_route(Reason reason, const std::string& what) {
  throw RouteRefused(reason, std::nullopt, what);
}

// Refuses a route it can not measure; else gives the size of what is measured (coordinates, radii,
// offsets, diameter; at least 1 m).
double check_route(const CableRoute& route, int circle_resolution) {
  const size_t n = route.passes.size();
  if (n < 2) refuse_route(Reason::TooFewConnections, "a cable needs at least two connections");
  if (!std::isfinite(route.length))
    refuse_route(Reason::LengthNotFinite, "the unstretched length is not a finite number");
  if (!std::isfinite(route.diameter) || route.diameter < 0.0)
    refuse_route(Reason::BadDiameter, "the diameter must be a finite number of 0 or more, got " +
                                          repr_real(route.diameter));
  if (route.diameter > kMaxCoordinate)
    refuse_route(Reason::DiameterTooLarge,
                 "the diameter is too large, got " + repr_real(route.diameter));
  if (circle_resolution < 1 || circle_resolution > kMaxCircleResolution)
    throw ValueError("Cable geometry: circle resolution must lie between 1 and " +
                     std::to_string(kMaxCircleResolution) + ", got " +
                     std::to_string(circle_resolution));
  double scale = std::max(1.0, route.diameter);
  for (size_t i = 0; i < n; ++i) {
    const RoutePass& p = route.passes[i];
    if (!p.centre.allFinite())
      refuse_input(Reason::PositionNotFinite, i, "has a position that is not finite");
    const double far = p.centre.cwiseAbs().maxCoeff();
    if (far > kMaxCoordinate) refuse_input(Reason::TooFarAway, i, "lies too far away");
    scale = std::max({scale, far, p.radius, std::abs(p.offset)});
    if (p.kind != RoutePass::Kind::Circle) continue;
    if (!p.axis.allFinite() || !std::isfinite(p.radius) || !std::isfinite(p.offset) ||
        !std::isfinite(p.max_winding_angle) || !p.reference_direction.allFinite())
      refuse_input(Reason::ValueNotFinite, i, "has a value that is not finite");
    if (p.radius < 0.0) refuse_input(Reason::NegativeRadius, i, "has a negative radius");
    if (p.radius > kMaxCoordinate || std::abs(p.offset) > kMaxCoordinate)
      refuse_input(Reason::RadiusOrOffsetTooLarge, i, "has a radius or offset that is too large");
    if (p.axis.norm() < 1e-12) refuse_input(Reason::NoAxis, i, "is a circle without axis");
  }
  return scale;
}

// The wheel of a pass for a rope of diameter `diameter` [m]: over a circle its centre line runs at
// the radius plus half the diameter.
Wheel make_wheel(const RoutePass& p, double diameter) {
  Wheel w;
  w.c = p.centre;
  if (p.kind != RoutePass::Kind::Circle) return w;
  w.is_circle = true;
  w.n = p.axis.normalized();
  w.r = p.radius + 0.5 * diameter;
  w.sigma = p.reversed ? -1.0 : 1.0;
  w.c = p.centre + (p.reversed ? p.offset : -p.offset) * w.n;
  // The reference direction in the circle's plane; any square direction when it lies along the
  // axis.
  for (int i = 0; i < 4; ++i) {
    const Vector3d d = i == 0 ? p.reference_direction : Vector3d(Vector3d::Unit(i - 1));
    const Vector3d in_plane = d - d.dot(w.n) * w.n;
    if (in_plane.norm() > 1e-6 * std::max(1.0, d.norm())) {
      w.e1 = in_plane.normalized();
      break;
    }
  }
  w.e2 = w.n.cross(w.e1);
  return w;
}

// The wrap [rad] at an intermediate circle from the arrive to the leave angle. Where these (nearly)
// coincide the cable either runs straight past the circle (no wrap) or comes back the way it came
// around the whole circle (a full turn); the neighbours tell which.
double circle_wrap(const Wheel& w, double arrive_angle, double leave_angle, const Vector3d& from,
                   const Vector3d& arrive, const Vector3d& leave, const Vector3d& to, double tiny) {
  const double raw = wrap_2pi(w.sigma * (leave_angle - arrive_angle));
  if (raw > kWrapTolerance && raw < kTwoPi - kWrapTolerance) return raw;
  const Vector3d back = from - arrive;
  const Vector3d ahead = to - leave;
  if (back.norm() > tiny && ahead.norm() > tiny) return back.dot(ahead) < 0.0 ? 0.0 : kTwoPi;
  return raw < kPi ? 0.0 : kTwoPi;
}

// The angle [rad] by which the cable changes direction at a point.
double deflection(const Vector3d& from, const Vector3d& at, const Vector3d& to, double tiny) {
  const Vector3d in = at - from;
  const Vector3d out = to - at;
  if (in.norm() <= tiny || out.norm() <= tiny) return 0.0;
  const double c = std::clamp(in.normalized().dot(out.normalized()), -1.0, 1.0);
  return std::acos(c);
}

// Appends the points inside an arc, at most 2 pi / circle_resolution apart, to the drawing.
void add_arc_points(CableGeometry& g, const CableGeometry::PassArc& arc, int span,
                    int circle_resolution) {
  if (arc.sweep == 0.0) return;
  const double turns = std::abs(arc.sweep) / kTwoPi;
  const int pieces = std::max(1, static_cast<int>(std::ceil(turns * circle_resolution - 1e-9)));
  for (int p = 1; p < pieces; ++p) {
    g.drawing_points.push_back(arc.at(arc.start_angle + arc.sweep * p / pieces));
    g.drawing_span.push_back(span);
  }
}

}  // namespace

CableGeometry compute_cable_geometry(const CableRoute& route, int circle_resolution) {
  CableGeometry g;
  compute_cable_geometry(route, circle_resolution, g);
  return g;
}

namespace {

// What one geometry works out on the way, kept per thread so that a solver evaluating a cable again
// and again allocates nothing anew.
struct GeometryWorkspace {
  std::vector<Wheel> wheels;
  std::vector<Vector3d> arrive, leave;
  std::vector<double> arrive_angle, leave_angle, span_length, wrap;
};

// Sizes a list whose every entry is written next, without a call where it has that size already.
template <class List>
void size_to(List& list, size_t n) {
  if (list.size() != n) list.resize(n);
}

using internal::GeometryDetail;

// The per-pass entries of `g` sized for n entries (their storage kept), each to be set by set_pass.
inline void size_passes(CableGeometry& g, size_t n) {
  if (g.arcs.size() == n && g.angles_at_connections.size() == n &&
      g.exceeds_max_winding.size() == n && g.arrive_points.size() == n &&
      g.leave_points.size() == n)
    return;
  size_to(g.arcs, n);
  size_to(g.angles_at_connections, n);
  size_to(g.exceeds_max_winding, n);
  size_to(g.arrive_points, n);
  size_to(g.leave_points, n);
}

// Entry i of `g`: the pass of wheel `w` (route pass `p`), the cable arriving at `arrive` (at angle
// `arrive_angle` on a circle) and leaving at `leave`, wrapped by `wrap` [rad] in between.
void set_pass(CableGeometry& g, size_t i, const Wheel& w, const RoutePass& p, double arrive_angle,
              double wrap, const Vector3d& arrive, const Vector3d& leave, GeometryDetail detail) {
  CableGeometry::PassArc& arc = g.arcs[i];
  arc.centre = w.c;
  arc.radius = w.is_circle ? w.r : 0.0;
  arc.sweep = w.is_circle ? w.sigma * wrap : 0.0;
  const double degrees = wrap * 180.0 / kPi;
  g.angles_at_connections[i] = degrees;
  g.arrive_points[i] = arrive;
  g.leave_points[i] = leave;
  if (detail != GeometryDetail::All) return;
  arc.e1 = w.e1;
  arc.e2 = w.e2;
  arc.start_angle = w.is_circle ? arrive_angle : 0.0;
  g.exceeds_max_winding[i] = w.is_circle && degrees > p.max_winding_angle;
}

// An open cable of one free span (a sling from a hook to a shackle's bow): what the general case
// works out for it, in the same arithmetic, without its per-pass lists. The solver works out such
// spans thousands of times per solve.
void open_span_geometry(const CableRoute& route, double tiny, CableGeometry& g,
                        GeometryMemory* memory, GeometryDetail detail) {
  const RoutePass& from = route.passes[0];
  const RoutePass& to = route.passes[1];
  const Wheel a = make_wheel(from, route.diameter);
  const Wheel b = make_wheel(to, route.diameter);
  if (memory) memory->spans.resize(1);
  const SpanEnds s = solve_span(a, b, tiny, memory ? &memory->spans[0] : nullptr, &from, &to);
  const double span_length = (s.to - s.from).norm();
  // Each end touches only the span, without wrap.
  size_passes(g, 2);
  set_pass(g, 0, a, from, s.from_angle, 0.0, s.from, s.from, detail);
  set_pass(g, 1, b, to, s.to_angle, 0.0, s.to, s.to, detail);
  const double arc_length = g.arcs[0].radius * std::abs(g.arcs[0].sweep);
  size_to(g.segment_lengths, 2);
  g.segment_lengths[0] = arc_length;
  g.segment_lengths[1] = span_length;
  g.path_length = 0.0;
  g.path_length += arc_length + span_length;
  g.stretch = g.path_length - route.length;
  // (sized for either detail, so that a geometry worked out in full next keeps its storage)
  size_to(g.drawing_points, 2);
  size_to(g.drawing_span, 2);
  if (detail != GeometryDetail::All) return;
  g.drawing_points[0] = s.from;
  g.drawing_points[1] = s.to;
  g.drawing_span[0] = g.drawing_span[1] = 0;
}

}  // namespace

Vector3d tangent_point(const RoutePass& pass, double diameter, const Vector3d& from, bool leaving) {
  if (pass.kind != RoutePass::Kind::Circle) return pass.centre;
  const Wheel w = make_wheel(pass, diameter);
  const double scale = std::max({1.0, diameter, pass.centre.cwiseAbs().maxCoeff(), pass.radius,
                                 std::abs(pass.offset), from.cwiseAbs().maxCoeff()});
  return w.at(touch_angle(w, from, leaving, kTinyShare * scale));
}

void compute_cable_geometry(const CableRoute& route, int circle_resolution, CableGeometry& g) {
  internal::compute_cable_geometry(route, circle_resolution, g, nullptr);
}

void internal::compute_cable_geometry(const CableRoute& route, int circle_resolution,
                                      CableGeometry& g, GeometryMemory* memory,
                                      GeometryDetail detail) {
  const double scale = check_route(route, circle_resolution);
  const size_t n = route.passes.size();
  // Distinct passes: a loop's last entry is its first pass again.
  const size_t m = route.is_loop ? n - 1 : n;
  const size_t spans = route.is_loop ? m : n - 1;
  const double tiny = kTinyShare * scale;  // lengths below this are none [m]

  if (!route.is_loop && n == 2) return open_span_geometry(route, tiny, g, memory, detail);

  thread_local GeometryWorkspace ws;
  std::vector<Wheel>& wheels = ws.wheels;
  wheels.clear();
  for (size_t k = 0; k < m; ++k) wheels.push_back(make_wheel(route.passes[k], route.diameter));

  // Contact points: span k runs from wheel k to wheel k + 1 (on a loop the last span closes it).
  std::vector<Vector3d>& arrive = ws.arrive;
  std::vector<Vector3d>& leave = ws.leave;
  arrive.assign(m, Vector3d::Zero());
  leave.assign(m, Vector3d::Zero());
  std::vector<double>& arrive_angle = ws.arrive_angle;
  std::vector<double>& leave_angle = ws.leave_angle;
  std::vector<double>& span_length = ws.span_length;
  arrive_angle.assign(m, 0.0);
  leave_angle.assign(m, 0.0);
  span_length.assign(spans, 0.0);
  if (memory) memory->spans.resize(spans);
  for (size_t k = 0; k < spans; ++k) {
    const size_t j = (k + 1) % m;
    const SpanEnds s = solve_span(wheels[k], wheels[j], tiny, memory ? &memory->spans[k] : nullptr,
                                  &route.passes[k], &route.passes[j]);
    leave[k] = s.from;
    leave_angle[k] = s.from_angle;
    arrive[j] = s.to;
    arrive_angle[j] = s.to_angle;
    span_length[k] = (s.to - s.from).norm();
  }
  if (!route.is_loop) {
    // An end touches only its one span.
    arrive[0] = leave[0];
    arrive_angle[0] = leave_angle[0];
    leave[m - 1] = arrive[m - 1];
    leave_angle[m - 1] = arrive_angle[m - 1];
  }

  // Wraps [rad]; turning angles at intermediate points.
  std::vector<double>& wrap = ws.wrap;
  wrap.assign(m, 0.0);
  for (size_t k = 0; k < m; ++k) {
    const bool is_end = !route.is_loop && (k == 0 || k == m - 1);
    if (is_end) continue;
    const size_t prev = (k + m - 1) % m;
    const size_t next = (k + 1) % m;
    if (!wheels[k].is_circle) {
      wrap[k] = deflection(leave[prev], wheels[k].c, arrive[next], tiny);
    } else if (m == 1) {
      wrap[k] = kTwoPi;  // a loop around a single circle lies all around it
    } else {
      wrap[k] = circle_wrap(wheels[k], arrive_angle[k], leave_angle[k], leave[prev], arrive[k],
                            leave[k], arrive[next], tiny);
    }
  }

  size_passes(g, n);
  g.segment_lengths.clear();
  for (size_t i = 0; i < n; ++i) {
    const size_t k = i % m;
    set_pass(g, i, wheels[k], route.passes[k], arrive_angle[k], wrap[k], arrive[k], leave[k],
             detail);
  }

  // Free spans and arcs: entry 2k the wrap at pass k, entry 2k + 1 the span after it.
  g.segment_lengths.reserve(2 * spans);
  g.path_length = 0.0;
  for (size_t k = 0; k < spans; ++k) {
    const double arc_length = g.arcs[k].radius * std::abs(g.arcs[k].sweep);
    g.segment_lengths.push_back(arc_length);
    g.segment_lengths.push_back(span_length[k]);
    g.path_length += arc_length + span_length[k];
  }
  g.stretch = g.path_length - route.length;
  if (detail != GeometryDetail::All) return;

  // Drawing: from the start along each span, then around the circle it arrives at. The leave point
  // of a pass starts the next span, so a caller can show the tension change over the connection.
  g.drawing_points.clear();
  g.drawing_span.clear();
  g.drawing_points.push_back(g.leave_points[0]);
  g.drawing_span.push_back(0);
  for (size_t k = 0; k < spans; ++k) {
    const int span = static_cast<int>(k);
    const size_t i = k + 1;  // entry arrived at
    g.drawing_points.push_back(g.arrive_points[i]);
    g.drawing_span.push_back(span);
    if (i == n - 1) break;  // the end of an open cable, or back at the start of a loop
    add_arc_points(g, g.arcs[i], span, circle_resolution);
    g.drawing_points.push_back(g.leave_points[i]);
    g.drawing_span.push_back(span + 1);
  }
  if (route.is_loop && g.arcs[0].sweep != 0.0) {
    // The closing wrap around the first connection, back to where the drawing started.
    const int last = static_cast<int>(spans) - 1;
    add_arc_points(g, g.arcs[0], last, circle_resolution);
    g.drawing_points.push_back(g.leave_points[0]);
    g.drawing_span.push_back(last);
  }
}

namespace {

// A stepped span's touch angles changed by more than this [rad] are not worked out to the first
// order: a step of a stiffness column changes them by about 1e-6.
constexpr double kMaxStepAngle = 1e-3;
// Conditions met to this share of the span's length times the radius are met.
constexpr double kSquareShare = 1e-7;
// Wraps this close to none or a full turn [rad] are worked out anew, where circle_wrap decides.
constexpr double kStepWrapMargin = 1e-3;

struct StepWorkspace {
  std::vector<Wheel> wheels;
  std::vector<Vector3d> arrive, leave;
  std::vector<double> d_arrive, d_leave, span_length, wrap;
};

}  // namespace

bool internal::prepare_geometry_step(const CableRoute& route, const CableGeometry& base,
                                     const std::vector<char>& moved, GeometryStep& out) {
  const size_t n = route.passes.size();
  if (n < 2) return false;
  const size_t m = route.is_loop ? n - 1 : n;
  const size_t spans = route.is_loop ? m : n - 1;
  if (m < 2 || moved.size() < m || base.arcs.size() != n || base.arrive_points.size() != n ||
      base.leave_points.size() != n || base.angles_at_connections.size() != n ||
      base.segment_lengths.size() != 2 * spans)
    return false;
  out.is_loop = route.is_loop;
  size_to(out.passes, m);
  size_to(out.spans, spans);
  double scale = std::max(1.0, route.diameter);
  for (size_t k = 0; k < m; ++k) {
    const Wheel w = make_wheel(route.passes[k], route.diameter);
    GeometryStep::Pass& p = out.passes[k];
    p.circle = w.is_circle;
    p.moved = moved[k];
    p.c = w.c;
    p.n = w.n;
    p.r = w.r;
    p.sigma = w.sigma;
    p.wrap = 0.0;
    scale = std::max({scale, w.c.cwiseAbs().maxCoeff(), w.r});
    if (w.is_circle && !(w.r > 0.0)) return false;
    const bool is_end = !route.is_loop && (k == 0 || k == m - 1);
    if (is_end || !w.is_circle) continue;
    p.wrap = base.angles_at_connections[k] * kPi / 180.0;
    if (!(p.wrap > kStepWrapMargin && p.wrap < kTwoPi - kStepWrapMargin)) return false;
  }
  out.tiny = kTinyShare * scale;
  for (size_t k = 0; k < spans; ++k) {
    GeometryStep::Span& sp = out.spans[k];
    const GeometryStep::Pass* end[2] = {&out.passes[k], &out.passes[(k + 1) % m]};
    sp.P[0] = base.leave_points[k];
    sp.P[1] = base.arrive_points[(k + 1) % m];
    const Vector3d d = sp.P[1] - sp.P[0];
    const double L = d.norm();
    if (!(L > out.tiny)) return false;
    for (int e = 0; e < 2; ++e) {
      const GeometryStep::Pass& p = *end[e];
      if (!p.circle) continue;
      sp.rho[e] = sp.P[e] - p.c;
      sp.t[e] = p.n.cross(sp.rho[e]);
      if (!(std::abs(d.dot(sp.rho[e])) <= kSquareShare * L * p.r &&
            std::abs(sp.rho[e].norm() - p.r) <= kSquareShare * p.r))
        return false;
    }
    // The conditions d·ρ = 0 at each circle change with its own angle by d·t and with the other's
    // by ±t·ρ; their inverse, where the span is no more than nearly free to slide.
    const bool ca = end[0]->circle, cb = end[1]->circle;
    double(&inv)[2][2] = sp.inverse;
    inv[0][0] = inv[0][1] = inv[1][0] = inv[1][1] = 0.0;
    if (ca && cb) {
      const double Aaa = d.dot(sp.t[0]), Aab = sp.t[1].dot(sp.rho[0]),
                   Aba = -sp.t[0].dot(sp.rho[1]), Abb = d.dot(sp.t[1]);
      const double det = Aaa * Abb - Aab * Aba;
      if (!(std::abs(det) > 1e-6 * (L * end[0]->r) * (L * end[1]->r))) return false;
      inv[0][0] = Abb / det;
      inv[0][1] = -Aab / det;
      inv[1][0] = -Aba / det;
      inv[1][1] = Aaa / det;
    } else if (ca) {
      const double Aaa = d.dot(sp.t[0]);
      if (!(std::abs(Aaa) > 1e-3 * L * end[0]->r)) return false;
      inv[0][0] = 1.0 / Aaa;
    } else if (cb) {
      const double Abb = d.dot(sp.t[1]);
      if (!(std::abs(Abb) > 1e-3 * L * end[1]->r)) return false;
      inv[1][1] = 1.0 / Abb;
    }
  }
  return true;
}

bool internal::step_cable_geometry(const GeometryStep& prepared, const RigidStep& step,
                                   double length, CableGeometry& g) {
  const size_t m = prepared.passes.size();
  const size_t spans = prepared.spans.size();
  const size_t n = prepared.is_loop ? m + 1 : m;
  thread_local StepWorkspace ws;
  size_to(ws.wheels, m);
  size_to(ws.arrive, m);
  size_to(ws.leave, m);
  size_to(ws.d_arrive, m);
  size_to(ws.d_leave, m);
  size_to(ws.span_length, spans);
  size_to(ws.wrap, m);
  for (size_t k = 0; k < spans; ++k) {
    const GeometryStep::Span& sp = prepared.spans[k];
    const size_t pass[2] = {k, (k + 1) % m};
    // Per end: the touch point and the radius to it where the step takes them, held on the circle.
    Vector3d P[2], rho[2], t[2];
    double G[2] = {0.0, 0.0};
    for (int e = 0; e < 2; ++e) {
      const GeometryStep::Pass& p = prepared.passes[pass[e]];
      P[e] = p.moved ? step.point(sp.P[e]) : sp.P[e];
      if (!p.circle) continue;
      rho[e] = p.moved ? step.direction(sp.rho[e]) : sp.rho[e];
      t[e] = p.moved ? step.direction(sp.t[e]) : sp.t[e];
    }
    // One Newton step on the end conditions d·ρ = 0 from there.
    const Vector3d d = P[1] - P[0];
    for (int e = 0; e < 2; ++e)
      if (prepared.passes[pass[e]].circle) G[e] = d.dot(rho[e]);
    const double da = -(sp.inverse[0][0] * G[0] + sp.inverse[0][1] * G[1]);
    const double db = -(sp.inverse[1][0] * G[0] + sp.inverse[1][1] * G[1]);
    if (!(std::abs(da) <= kMaxStepAngle && std::abs(db) <= kMaxStepAngle)) return false;
    // The touch points slid round the circles, to the second order of the angle.
    if (prepared.passes[pass[0]].circle) P[0] += t[0] * da - rho[0] * (0.5 * da * da);
    if (prepared.passes[pass[1]].circle) P[1] += t[1] * db - rho[1] * (0.5 * db * db);
    ws.leave[pass[0]] = P[0];
    ws.d_leave[pass[0]] = da;
    ws.arrive[pass[1]] = P[1];
    ws.d_arrive[pass[1]] = db;
    ws.span_length[k] = (P[1] - P[0]).norm();
  }
  for (size_t k = 0; k < m; ++k) {
    const GeometryStep::Pass& p = prepared.passes[k];
    Wheel& w = ws.wheels[k];
    w.is_circle = p.circle;
    w.c = p.moved ? step.point(p.c) : p.c;
    w.r = p.r;
    w.sigma = p.sigma;
  }
  if (!prepared.is_loop) {
    ws.arrive[0] = ws.leave[0];
    ws.leave[m - 1] = ws.arrive[m - 1];
  }
  for (size_t k = 0; k < m; ++k) {
    const GeometryStep::Pass& p = prepared.passes[k];
    const bool is_end = !prepared.is_loop && (k == 0 || k == m - 1);
    double& wrap = ws.wrap[k];
    if (is_end)
      wrap = 0.0;
    else if (!p.circle)
      wrap = deflection(ws.leave[(k + m - 1) % m], ws.wheels[k].c, ws.arrive[(k + 1) % m],
                        prepared.tiny);
    else
      wrap = p.wrap + p.sigma * (ws.d_leave[k] - ws.d_arrive[k]);
  }

  size_passes(g, n);
  const RoutePass unused;  // (set_pass reads a route pass for GeometryDetail::All only)
  for (size_t i = 0; i < n; ++i) {
    const size_t k = i % m;
    set_pass(g, i, ws.wheels[k], unused, 0.0, ws.wrap[k], ws.arrive[k], ws.leave[k],
             GeometryDetail::Solve);
  }
  size_to(g.segment_lengths, 2 * spans);
  g.path_length = 0.0;
  for (size_t k = 0; k < spans; ++k) {
    const double arc_length = g.arcs[k].radius * std::abs(g.arcs[k].sweep);
    g.segment_lengths[2 * k] = arc_length;
    g.segment_lengths[2 * k + 1] = ws.span_length[k];
    g.path_length += arc_length + ws.span_length[k];
  }
  g.stretch = g.path_length - length;
  return true;
}

namespace {

// A point's deflection whose sine is below this has no change worked out in closed form: it has a
// kink where the cable runs straight past or turns right back.
constexpr double kLeastDeflectionSine = 1e-3;

}  // namespace

void internal::geometry_change(const GeometryStep& prepared, const RigidMotion& motion,
                               GeometryChange& out) {
  const size_t m = prepared.passes.size();
  const size_t spans = prepared.spans.size();
  size_to(out.arrive, m);
  size_to(out.leave, m);
  size_to(out.arrive_angle, m);
  size_to(out.leave_angle, m);
  size_to(out.wrap, m);
  size_to(out.span_length, spans);
  for (size_t k = 0; k < m; ++k) {
    // (a point's touch points move with it, without slide; an open cable's ends are set below)
    const GeometryStep::Pass& p = prepared.passes[k];
    out.arrive[k] = out.leave[k] = p.moved ? motion.point(p.c) : Motion(Motion::Zero());
    out.arrive_angle[k].setZero();
    out.leave_angle[k].setZero();
  }
  for (size_t k = 0; k < spans; ++k) {
    const GeometryStep::Span& sp = prepared.spans[k];
    const size_t pass[2] = {k, (k + 1) % m};
    // Per end: the touch point held on its pass as the body moves it, and the radius to it turned
    // with it.
    Motion held[2], turned[2];
    for (int e = 0; e < 2; ++e) {
      const GeometryStep::Pass& p = prepared.passes[pass[e]];
      held[e] = p.moved ? motion.point(sp.P[e]) : Motion(Motion::Zero());
      turned[e] = p.moved && p.circle ? motion.direction(sp.rho[e]) : Motion(Motion::Zero());
    }
    // The end conditions d·ρ = 0 change by B + A·dθ: their slide dθ = −A⁻¹·B.
    const Eigen::Vector3d d = sp.P[1] - sp.P[0];
    const Motion apart = held[1] - held[0];
    Rate B[2];
    for (int e = 0; e < 2; ++e)
      B[e] = prepared.passes[pass[e]].circle
                 ? Rate(sp.rho[e].transpose() * apart + d.transpose() * turned[e])
                 : Rate(Rate::Zero());
    const Rate da = -(sp.inverse[0][0] * B[0] + sp.inverse[0][1] * B[1]);
    const Rate db = -(sp.inverse[1][0] * B[0] + sp.inverse[1][1] * B[1]);
    Motion moved[2] = {held[0], held[1]};
    if (prepared.passes[pass[0]].circle) moved[0] += sp.t[0] * da;
    if (prepared.passes[pass[1]].circle) moved[1] += sp.t[1] * db;
    out.leave[pass[0]] = moved[0];
    out.leave_angle[pass[0]] = da;
    out.arrive[pass[1]] = moved[1];
    out.arrive_angle[pass[1]] = db;
    out.span_length[k] = (d / d.norm()).transpose() * (moved[1] - moved[0]);
  }
  if (!prepared.is_loop) {
    // An end touches only its one span.
    out.arrive[0] = out.leave[0];
    out.arrive_angle[0] = out.leave_angle[0];
    out.leave[m - 1] = out.arrive[m - 1];
    out.leave_angle[m - 1] = out.arrive_angle[m - 1];
  }
  // Wraps: at a circle by the slide of its two touch points; at a point the change of the angle
  // between the directions the cable arrives and leaves in.
  for (size_t k = 0; k < m; ++k) {
    const GeometryStep::Pass& p = prepared.passes[k];
    Rate& wrap = out.wrap[k];
    wrap.setZero();
    if (!prepared.is_loop && (k == 0 || k == m - 1)) continue;
    if (p.circle) {
      wrap = p.sigma * (out.leave_angle[k] - out.arrive_angle[k]);
      continue;
    }
    const size_t before = (k + m - 1) % m, after = k;
    const Eigen::Vector3d in = p.c - prepared.spans[before].P[0];
    const Eigen::Vector3d leaving = prepared.spans[after].P[1] - p.c;
    const Eigen::Vector3d ui = in.normalized(), uo = leaving.normalized();
    const double sine = ui.cross(uo).norm();
    if (!(sine >= kLeastDeflectionSine)) {
      wrap.setConstant(std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    // φ = acos(ui·uo): dφ = −(dui·uo + ui·duo)/sin φ, du = (I − u·uᵀ)·dv/|v|
    const Motion d_in = out.arrive[k] - out.leave[before];
    const Motion d_out = out.arrive[(k + 1) % m] - out.leave[k];
    const Eigen::Vector3d across_in = (uo - uo.dot(ui) * ui) / in.norm();
    const Eigen::Vector3d across_out = (ui - ui.dot(uo) * uo) / leaving.norm();
    wrap = -(across_in.transpose() * d_in + across_out.transpose() * d_out) / sine;
  }
}

bool internal::tangent_point_change(const GeometryStep::Pass& p, const Vector3d& touch,
                                    const Vector3d& from, const Motion& d_from,
                                    const RigidMotion& motion, Motion& out) {
  if (!p.circle) {
    out = p.moved ? motion.point(p.c) : Motion(Motion::Zero());
    return true;
  }
  // The condition (t − x)·ρ = 0 at the touch point t, ρ = t − c, as the touch point slides round
  // the rim by dθ (along τ = n × ρ) and is held on the circle as the body moves it.
  const Vector3d rho = touch - p.c, tau = p.n.cross(rho), line = touch - from;
  const double L = line.norm();
  if (!(L > 0.0) || !(std::abs(line.dot(rho)) <= kSquareShare * L * p.r)) return false;
  const double slide = line.dot(tau);
  if (!(std::abs(slide) > 1e-3 * L * p.r)) return false;
  const Motion held = p.moved ? motion.point(touch) : Motion(Motion::Zero());
  const Motion turned = p.moved ? motion.direction(rho) : Motion(Motion::Zero());
  const Rate dtheta = -(rho.transpose() * (held - d_from) + line.transpose() * turned) / slide;
  out = held + tau * dtheta;
  return true;
}

namespace {

// Follows the path from its start: each free span, then the wrap at the pass it arrives at. `visit`
// is given the entry arrived at, the distance [m] along the path where the span starts, and where
// the wrap starts; it returns true to stop. The wrap at the last entry of an open cable is none;
// on a loop it is the wrap around the first connection.
template <class Visit>
void walk(const CableGeometry& g, Visit visit) {
  double s = 0.0;
  for (size_t i = 1; i < g.arrive_points.size(); ++i) {
    const double span_start = s;
    s += (g.arrive_points[i] - g.leave_points[i - 1]).norm();
    if (visit(i, span_start, s)) return;
    s += g.arcs[i].radius * std::abs(g.arcs[i].sweep);
  }
}

// The path length summed in walking order, so that positions found by walking end exactly on it.
double walked_length(const CableGeometry& g) {
  double total = 0.0;
  walk(g, [&](size_t i, double, double arc_start) {
    total = arc_start + g.arcs[i].radius * std::abs(g.arcs[i].sweep);
    return false;
  });
  return total;
}

void check_belongs(const CableRoute& route, const CableGeometry& g) {
  const size_t n = route.passes.size();
  if (n < 2 || g.arcs.size() != n || g.arrive_points.size() != n || g.leave_points.size() != n)
    throw ValueError("Cable geometry: the geometry does not belong to this route");
}

}  // namespace

Vector3d point_along_cable(const CableRoute& route, const CableGeometry& g, double fraction) {
  check_belongs(route, g);
  if (!(fraction >= 0.0 && fraction <= 1.0))
    throw ValueError("Cable geometry: a fraction along the cable lies between 0 and 1, got " +
                     repr_real(fraction));
  const double target = fraction * walked_length(g);
  std::optional<Vector3d> found;
  walk(g, [&](size_t i, double span_start, double arc_start) {
    const Vector3d& a = g.leave_points[i - 1];
    const Vector3d& b = g.arrive_points[i];
    if (target <= arc_start) {
      const double length = arc_start - span_start;
      const double t = length > 0.0 ? std::clamp((target - span_start) / length, 0.0, 1.0) : 0.0;
      found = a + t * (b - a);
      return true;
    }
    const CableGeometry::PassArc& arc = g.arcs[i];
    const double arc_length = arc.radius * std::abs(arc.sweep);
    if (arc_length > 0.0 && target <= arc_start + arc_length) {
      found = arc.at(arc.start_angle + arc.sweep * (target - arc_start) / arc_length);
      return true;
    }
    return false;
  });
  // Beyond the last piece only by rounding: the end of the path.
  return found ? *found : g.leave_points.back();
}

StickyData zero_friction_sticky_data(const CableRoute& route, const CableGeometry& g) {
  check_belongs(route, g);
  const size_t n = route.passes.size();
  StickyData d;
  d.pin_position_cable.assign(n, std::nullopt);
  d.pin_position_circle.assign(n, std::nullopt);
  const double length = walked_length(g);
  walk(g, [&](size_t i, double, double arc_start) {
    if (!route.is_loop && i == n - 1) return true;  // the end: no friction point
    const CableGeometry::PassArc& arc = g.arcs[i];
    // The middle of the wrap; on a loop the wrap at the first connection closes the path, and its
    // middle is counted from the start (a pass without wrap sits at the start itself).
    const double middle = arc_start + 0.5 * arc.radius * std::abs(arc.sweep);
    double fraction = 0.0;
    if (length > 0.0) {
      const double along = route.is_loop ? std::fmod(middle, length) : middle;
      fraction = std::clamp(along / length, 0.0, 1.0);
    }
    d.pin_position_cable[i] = fraction;
    if (route.passes[i % (route.is_loop ? n - 1 : n)].kind == RoutePass::Kind::Circle)
      d.pin_position_circle[i] = wrap_2pi(arc.start_angle + 0.5 * arc.sweep) / kTwoPi;
    return false;
  });
  if (route.is_loop) {
    d.pin_position_cable[0] = d.pin_position_cable[n - 1];
    d.pin_position_circle[0] = d.pin_position_circle[n - 1];
  }
  return d;
}

std::vector<double> pin_places_along_cable(
    const CableRoute& route, const CableGeometry& g,
    const std::vector<std::optional<double>>& pin_position_circle) {
  check_belongs(route, g);
  const size_t n = route.passes.size();
  std::vector<double> places(n, 0.0);
  const double length = walked_length(g);
  walk(g, [&](size_t i, double, double arc_start) {
    const CableGeometry::PassArc& arc = g.arcs[i];
    // On a loop the last entry stands for the first pass, whose place on its circle it takes.
    const size_t pass = route.is_loop && i == n - 1 ? 0 : i;
    double share = 0.5;
    if (pass < pin_position_circle.size() && pin_position_circle[pass])
      share = pin_share_of_wrap(
          (*pin_position_circle[pass] * kTwoPi - arc.start_angle) * (arc.sweep < 0.0 ? -1.0 : 1.0),
          std::abs(arc.sweep), kTwoPi);
    const double at = arc_start + share * arc.radius * std::abs(arc.sweep);
    if (length > 0.0)
      places[i] = std::clamp((route.is_loop ? std::fmod(at, length) : at) / length, 0.0, 1.0);
    return false;
  });
  if (route.is_loop) places[0] = places[n - 1];
  return places;
}

}  // namespace velm::solver
