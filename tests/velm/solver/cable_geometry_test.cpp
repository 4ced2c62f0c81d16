// Tests for velm/solver/cable_geometry.cpp.
#include "velm/solver/cable_geometry.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <numbers>
#include <random>

#include "tests/support/test_support.h"
#include "velm/core/text.h"
#include "velm/solver/internal/geometry_memory.h"

namespace velm::solver {
namespace {

using Eigen::Vector3d;
constexpr double kPi = std::numbers::pi;

CableRoute make_route(std::vector<RoutePass> passes, double length = 0.0, bool loop = false) {
  CableRoute r;
  r.passes = std::move(passes);
  r.length = length;
  r.is_loop = loop;
  return r;
}

void expect_near(const Vector3d& a, const Vector3d& b, double tol = 1e-9) {
  EXPECT_LT((a - b).norm(), tol) << "got (" << a.transpose() << "), expected (" << b.transpose()
                                 << ")";
}

double sum(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}

// The span from `from` to `to` is square to the radius at a contact point `at` on circle `pass`,
// and runs onward in the pass's direction (arriving: it comes in along the turn; leaving: it goes
// out).
void expect_tangent(const RoutePass& pass, const Vector3d& at, const Vector3d& other,
                    bool leaving) {
  const Vector3d n = pass.axis.normalized();
  const Vector3d c = pass.centre + (pass.reversed ? pass.offset : -pass.offset) * n;
  const Vector3d radius = at - c;
  EXPECT_NEAR(radius.norm(), pass.radius, 1e-9);
  EXPECT_NEAR(radius.dot(n), 0.0, 1e-9);
  const Vector3d span = (leaving ? other - at : at - other).normalized();
  EXPECT_NEAR(span.dot(radius.normalized()), 0.0, 1e-9) << "span not square to the radius";
  const double sense = (pass.reversed ? -1.0 : 1.0) * radius.cross(span).dot(n);
  EXPECT_GT(sense, 0.0) << "cable turns the wrong way";
}

TEST(CableGeometry, StraightCableBetweenTwoPoints) {
  const CableRoute r = make_route({point_pass({0, 0, 0}), point_pass({10, 0, 0})}, 9.9);
  const CableGeometry g = compute_cable_geometry(r);
  EXPECT_NEAR(g.path_length, 10.0, 1e-12);
  EXPECT_NEAR(g.stretch, 0.1, 1e-12);
  EXPECT_EQ(g.segment_lengths, (std::vector<double>{0.0, 10.0}));
  EXPECT_EQ(g.angles_at_connections, (std::vector<double>{0.0, 0.0}));
  expect_near(point_along_cable(r, g, 0.0), {0, 0, 0});
  expect_near(point_along_cable(r, g, 0.5), {5, 0, 0});
  expect_near(point_along_cable(r, g, 1.0), {10, 0, 0});
  const StickyData sticky = zero_friction_sticky_data(r, g);
  EXPECT_EQ(sticky.pin_position_cable, (std::vector<std::optional<double>>(2)));
  EXPECT_EQ(sticky.pin_position_circle, (std::vector<std::optional<double>>(2)));
}

// From (0,0,0) over a circle of radius 1 at (5,0,5), axis y, to (10,0,0): two tangents of 7 m and
// the arc. Not reversed turns right-handed about +y, which is over the top.
TEST(CableGeometry, OverOneCircleOnEitherSide) {
  struct Row {
    const char* name;
    bool reversed;
    double path_length;
    double wrap;
    Vector3d arrive, leave, middle;
    double circle_fraction;
  };
  const Row rows[] = {
      {"over the top",
       false,
       15.854590436003225,
       106.26020470831197,
       {4.2, 0, 5.6},
       {5.8, 0, 5.6},
       {5, 0, 6},
       0.75},
      // Crosses below the circle and wraps it the long way, over the top.
      {"round the other way",
       true,
       18.996183089593018,
       286.26020470831196,
       {5.6, 0, 4.2},
       {4.4, 0, 4.2},
       {5, 0, 6},
       0.75},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RoutePass c = circle_pass({5, 0, 5}, {0, 1, 0}, 1.0, row.reversed);
    c.max_winding_angle = 270.0;
    const CableRoute r = make_route({point_pass({0, 0, 0}), c, point_pass({10, 0, 0})}, 15.0);
    const CableGeometry g = compute_cable_geometry(r);
    EXPECT_NEAR(g.path_length, row.path_length, 1e-12);
    EXPECT_NEAR(g.stretch, row.path_length - 15.0, 1e-12);
    ASSERT_EQ(g.segment_lengths.size(), 4u);
    EXPECT_EQ(g.segment_lengths[0], 0.0);
    EXPECT_NEAR(g.segment_lengths[1], 7.0, 1e-12);
    EXPECT_NEAR(g.segment_lengths[2], row.wrap * kPi / 180.0, 1e-12);
    EXPECT_NEAR(g.segment_lengths[3], 7.0, 1e-12);
    EXPECT_NEAR(g.angles_at_connections[0], 0.0, 1e-12);
    EXPECT_NEAR(g.angles_at_connections[1], row.wrap, 1e-10);
    EXPECT_NEAR(g.angles_at_connections[2], 0.0, 1e-12);
    EXPECT_EQ(g.exceeds_max_winding, (std::vector<bool>{false, row.reversed, false}));
    expect_near(g.arrive_points[1], row.arrive);
    expect_near(g.leave_points[1], row.leave);
    expect_near(point_along_cable(r, g, 7.0 / row.path_length), row.arrive);
    expect_near(point_along_cable(r, g, 0.5), row.middle);
    expect_near(point_along_cable(r, g, 1.0), {10, 0, 0});
    const StickyData sticky = zero_friction_sticky_data(r, g);
    EXPECT_FALSE(sticky.pin_position_cable[0]);
    EXPECT_NEAR(sticky.pin_position_cable[1].value(), 0.5, 1e-12);
    EXPECT_FALSE(sticky.pin_position_cable[2]);
    EXPECT_FALSE(sticky.pin_position_circle[0]);
    EXPECT_NEAR(sticky.pin_position_circle[1].value(), row.circle_fraction, 1e-12);
    EXPECT_FALSE(sticky.pin_position_circle[2]);
  }
}

TEST(CableGeometry, LoopOverTwoCirclesOnTheSameSide) {
  const RoutePass c1 = circle_pass({0, 0, 0}, {0, 1, 0}, 0.5);
  const RoutePass c2 = circle_pass({4, 0, 0}, {0, 1, 0}, 0.5);
  const CableRoute r = make_route({c1, c2, c1}, 11.0, true);
  const CableGeometry g = compute_cable_geometry(r);
  const double half_turn = 0.5 * kPi;
  EXPECT_NEAR(g.path_length, 8.0 + kPi, 1e-12);
  ASSERT_EQ(g.segment_lengths.size(), 4u);
  const double expected[] = {half_turn, 4.0, half_turn, 4.0};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.segment_lengths[i], expected[i], 1e-12);
  ASSERT_EQ(g.angles_at_connections.size(), 3u);
  for (double a : g.angles_at_connections) EXPECT_NEAR(a, 180.0, 1e-10);
  // The loop starts where it leaves c1 and ends there.
  expect_near(point_along_cable(r, g, 0.0), g.leave_points[0]);
  expect_near(point_along_cable(r, g, 1.0), g.leave_points[0]);
  expect_near(g.leave_points[2], g.leave_points[0]);
  // Pins at the middle of each half turn: c2's after the first span, c1's closes the loop.
  const StickyData sticky = zero_friction_sticky_data(r, g);
  const double L = 8.0 + kPi;
  EXPECT_NEAR(sticky.pin_position_cable[1].value(), (4.0 + kPi / 4) / L, 1e-12);
  EXPECT_NEAR(sticky.pin_position_cable[0].value(), (L - kPi / 4) / L, 1e-12);
  EXPECT_EQ(sticky.pin_position_cable[2], sticky.pin_position_cable[0]);
  EXPECT_EQ(sticky.pin_position_circle[2], sticky.pin_position_circle[0]);
  // The middles of the two half turns are the two far ends of the circles.
  expect_near(point_along_cable(r, g, sticky.pin_position_cable[1].value()), {4.5, 0, 0});
  expect_near(point_along_cable(r, g, sticky.pin_position_cable[0].value()), {-0.5, 0, 0});
}

// What a solve reads of a geometry (see internal::GeometryDetail) is, to the bit, `full`'s.
void expect_solve_part_equal(const CableGeometry& g, const CableGeometry& full) {
  EXPECT_EQ(g.path_length, full.path_length);
  EXPECT_EQ(g.stretch, full.stretch);
  EXPECT_EQ(g.segment_lengths, full.segment_lengths);
  EXPECT_EQ(g.angles_at_connections, full.angles_at_connections);
  EXPECT_EQ(g.arrive_points, full.arrive_points);
  EXPECT_EQ(g.leave_points, full.leave_points);
  ASSERT_EQ(g.arcs.size(), full.arcs.size());
  for (size_t i = 0; i < g.arcs.size(); ++i) {
    EXPECT_EQ(g.arcs[i].centre, full.arcs[i].centre);
    EXPECT_EQ(g.arcs[i].radius, full.arcs[i].radius);
    EXPECT_EQ(g.arcs[i].sweep, full.arcs[i].sweep);
  }
}

// The rest of a geometry, its drawing, arc planes and winding flags, is `full`'s.
void expect_drawing_equal(const CableGeometry& g, const CableGeometry& full) {
  EXPECT_EQ(g.exceeds_max_winding, full.exceeds_max_winding);
  EXPECT_EQ(g.drawing_points, full.drawing_points);
  EXPECT_EQ(g.drawing_span, full.drawing_span);
  ASSERT_EQ(g.arcs.size(), full.arcs.size());
  for (size_t i = 0; i < g.arcs.size(); ++i) {
    EXPECT_EQ(g.arcs[i].e1, full.arcs[i].e1);
    EXPECT_EQ(g.arcs[i].e2, full.arcs[i].e2);
    EXPECT_EQ(g.arcs[i].start_angle, full.arcs[i].start_angle);
  }
}

// A geometry worked out into the storage of another keeps nothing of it: a loop over circles, then
// a straight cable, then the loop again, each as a fresh one gives it.
TEST(CableGeometry, WorkedOutIntoUsedStorageEqualsAFreshOne) {
  const RoutePass c1 = circle_pass({0, 0, 0}, {0, 1, 0}, 0.5);
  const RoutePass c2 = circle_pass({4, 0, 0}, {0, 1, 0}, 0.5, true, 0.1);
  const CableRoute routes[] = {make_route({c1, c2, c1}, 11.0, true),
                               make_route({point_pass({0, 0, 0}), point_pass({3, 4, 0})}, 4.9),
                               make_route({c1, c2, c1}, 11.0, true)};
  CableGeometry g;
  for (const CableRoute& r : routes) {
    compute_cable_geometry(r, kDefaultCircleResolution, g);
    const CableGeometry fresh = compute_cable_geometry(r);
    expect_solve_part_equal(g, fresh);
    expect_drawing_equal(g, fresh);
  }
}

// A solve's evaluations work out only what the solve reads of a geometry: that part comes out as
// in a geometry worked out in full, to the bit, and a geometry worked out in full after it into the
// same storage is all a fresh one (its drawing, arc planes and winding flags written anew).
TEST(CableGeometry, WhatASolveReadsIsWorkedOutAsInFull) {
  const RoutePass bow = circle_pass({3, 0, -4}, {0.2, 1, 0}, 0.3, false, 0.05);
  const RoutePass pin = circle_pass({0, 0, 0}, {0, 1, 0.1}, 0.2, true);
  const RoutePass hook = point_pass({0.5, 0.1, 1});
  const CableRoute routes[] = {
      make_route({hook, bow}, 4.9),                    // a sling from a point to a bow
      make_route({bow, pin}, 4.9),                     // from circle to circle
      make_route({hook, point_pass({3, 4, 0})}, 4.9),  // a straight span
      make_route({hook, pin, bow}, 7.0),               // over a circle in between
      make_route({pin, bow, point_pass({1, 0, -6}), pin}, 14.0, true),  // a loop
  };
  for (size_t k = 0; k < std::size(routes); ++k) {
    SCOPED_TRACE(::testing::Message() << "route " << k);
    const CableRoute& r = routes[k];
    const CableGeometry full = compute_cable_geometry(r, 1);
    // (the storage of another route's geometry first)
    CableGeometry g = compute_cable_geometry(routes[(k + 1) % std::size(routes)], 1);
    internal::compute_cable_geometry(r, 1, g, nullptr, internal::GeometryDetail::Solve);
    expect_solve_part_equal(g, full);
    internal::compute_cable_geometry(r, 1, g, nullptr);
    expect_solve_part_equal(g, full);
    expect_drawing_equal(g, full);
  }
}

// A rope's centre line runs over a circle at its radius plus half the rope's diameter: a 0.2 m
// rope lies as a rope of no diameter over circles 0.1 m larger, and passes points unchanged.
TEST(CableGeometry, TheCentreLineLiesHalfTheDiameterOutsideEachCircle) {
  const Vector3d y(0, 1, 0);
  const double d = 0.2;
  // Loop over two circles of 0.5 m, 4 m apart: two spans of 4 m and a full turn at 0.6 m.
  CableRoute loop = make_route({circle_pass({0, 0, 0}, y, 0.5), circle_pass({4, 0, 0}, y, 0.5),
                                circle_pass({0, 0, 0}, y, 0.5)},
                               11.0, true);
  loop.diameter = d;
  const CableGeometry g = compute_cable_geometry(loop);
  const double L = 8.0 + 2 * kPi * 0.6;
  EXPECT_NEAR(g.path_length, L, 1e-12);
  EXPECT_NEAR(g.stretch, L - 11.0, 1e-12);
  const StickyData sticky = zero_friction_sticky_data(loop, g);
  expect_near(point_along_cable(loop, g, sticky.pin_position_cable[1].value()), {4.6, 0, 0});
  expect_near(point_along_cable(loop, g, sticky.pin_position_cable[0].value()), {-0.6, 0, 0});
  EXPECT_NEAR(sticky.pin_position_cable[1].value(), (4.0 + 0.3 * kPi) / L, 1e-12);

  // Every result of a route with the diameter equals that of the route over the larger circles.
  struct Row {
    const char* name;
    std::vector<RoutePass> passes;
    bool loop;
  };
  const std::vector<Row> rows = {
      {"over a circle",
       {point_pass({0, 0, 0}), circle_pass({5, 0, 5}, y, 1), point_pass({10, 0, 0})},
       false},
      {"reversed, offset, a circle of radius 0",
       {point_pass({0, 0, 0}), circle_pass({5, 0, 5}, y, 1, true, 0.3),
        circle_pass({8, 0, 1}, {1, 1, 0}, 0), point_pass({10, 0, 0})},
       false},
      {"circle ends",
       {circle_pass({0, 0, 0}, y, 0.5), circle_pass({6, 1, -3}, {0, 0, 1}, 0.4, true)},
       false},
      {"line-mode loop",
       {circle_pass({0, 0, 0}, y, 0.5), circle_pass({5, 0, 5}, y, 1, false, 0.5),
        circle_pass({10, 0, 0}, y, 0.5, true), circle_pass({5, 0, 5}, y, 1, true, 0.5),
        circle_pass({0, 0, 0}, y, 0.5, true)},
       true},
      {"points only", {point_pass({0, 0, 0}), point_pass({3, 0, 4}), point_pass({6, 1, 0})}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CableRoute rope = make_route(row.passes, 20.0, row.loop);
    rope.diameter = d;
    CableRoute wide = make_route(row.passes, 20.0, row.loop);
    for (RoutePass& p : wide.passes)
      if (p.kind == RoutePass::Kind::Circle) p.radius += 0.5 * d;
    const CableGeometry a = compute_cable_geometry(rope, 72);
    const CableGeometry b = compute_cable_geometry(wide, 72);
    EXPECT_NEAR(a.path_length, b.path_length, 1e-12);
    ASSERT_EQ(a.segment_lengths.size(), b.segment_lengths.size());
    for (size_t i = 0; i < a.segment_lengths.size(); ++i)
      EXPECT_NEAR(a.segment_lengths[i], b.segment_lengths[i], 1e-12);
    for (size_t i = 0; i < rope.passes.size(); ++i) {
      EXPECT_NEAR(a.angles_at_connections[i], b.angles_at_connections[i], 1e-9);
      expect_near(a.arrive_points[i], b.arrive_points[i], 1e-12);
      expect_near(a.leave_points[i], b.leave_points[i], 1e-12);
      EXPECT_NEAR(a.arcs[i].radius, b.arcs[i].radius, 1e-15);
    }
    ASSERT_EQ(a.drawing_points.size(), b.drawing_points.size());
    for (size_t i = 0; i < a.drawing_points.size(); ++i)
      expect_near(a.drawing_points[i], b.drawing_points[i], 1e-12);
    const StickyData sa = zero_friction_sticky_data(rope, a);
    const StickyData sb = zero_friction_sticky_data(wide, b);
    for (size_t i = 0; i < rope.passes.size(); ++i) {
      EXPECT_NEAR(sa.pin_position_cable[i].value_or(-1), sb.pin_position_cable[i].value_or(-1),
                  1e-12);
      EXPECT_NEAR(sa.pin_position_circle[i].value_or(-1), sb.pin_position_circle[i].value_or(-1),
                  1e-12);
    }
    expect_near(point_along_cable(rope, a, 0.37), point_along_cable(wide, b, 0.37), 1e-12);
  }
}

// A line-mode loop: out from A over B to C and back over B to A, the return pass of B reversed and
// offset to the other side of B's plane.
TEST(CableGeometry, LineModeLoopPassesTheMiddleCircleTwiceSideBySide) {
  const Vector3d y(0, 1, 0);
  auto route = [&](double offset) {
    return make_route(
        {circle_pass({0, 0, 0}, y, 0.5, false), circle_pass({5, 0, 5}, y, 1.0, false, offset),
         circle_pass({10, 0, 0}, y, 0.5, true), circle_pass({5, 0, 5}, y, 1.0, true, offset),
         circle_pass({0, 0, 0}, y, 0.5, true)},
        0.0, true);
  };
  const CableRoute flat = route(0.0);
  const CableRoute offset = route(1.0);
  const CableGeometry g0 = compute_cable_geometry(flat);
  const CableGeometry g1 = compute_cable_geometry(offset);

  // Same sense at both ends of a span: outer tangent; opposite: crossing tangent. In plane the
  // spans are sqrt(50 - 0.25) and sqrt(50 - 2.25); 1 m out of plane adds 1 to their squares.
  const double outer = std::sqrt(49.75), crossing = std::sqrt(47.75);
  const std::vector<double> spans0 = {g0.segment_lengths[1], g0.segment_lengths[3],
                                      g0.segment_lengths[5], g0.segment_lengths[7]};
  EXPECT_NEAR(spans0[0], outer, 1e-10);
  EXPECT_NEAR(spans0[1], crossing, 1e-10);
  EXPECT_NEAR(spans0[2], outer, 1e-10);
  EXPECT_NEAR(spans0[3], crossing, 1e-10);
  EXPECT_NEAR(g1.path_length - g0.path_length,
              2 * (std::sqrt(50.75) - outer) + 2 * (std::sqrt(48.75) - crossing), 1e-10);
  for (size_t i = 0; i < 5; ++i)
    EXPECT_NEAR(g1.angles_at_connections[i], g0.angles_at_connections[i], 1e-9) << i;

  // The two passes over B touch it 1 m to either side of its plane, in the same places otherwise.
  for (size_t i : {1u, 3u}) {
    const double side = i == 1 ? -1.0 : 1.0;
    using Points = std::vector<Vector3d> CableGeometry::*;
    for (Points points : {&CableGeometry::arrive_points, &CableGeometry::leave_points}) {
      const Vector3d moved = (g1.*points)[i] - (g0.*points)[i];
      expect_near(moved, side * y);
    }
  }
  for (size_t i = 1; i < 5; ++i) {
    expect_tangent(offset.passes[i % 4], g1.arrive_points[i], g1.leave_points[i - 1], false);
    expect_tangent(offset.passes[i - 1], g1.leave_points[i - 1], g1.arrive_points[i], true);
  }
  EXPECT_EQ(g1.angles_at_connections[4], g1.angles_at_connections[0]);
}

// A sheave turned 90 degrees against the next: the span between them leaves the plane of both.
TEST(CableGeometry, SpansAreTangentBetweenCirclesInOtherPlanes) {
  for (int flags = 0; flags < 4; ++flags) {
    SCOPED_TRACE(flags);
    const CableRoute r =
        make_route({point_pass({-5, 0, -3}), circle_pass({0, 0, 0}, {0, 1, 0}, 1.0, flags & 1),
                    circle_pass({6, 0.5, 2}, {1, 0, 0}, 0.8, flags & 2), point_pass({10, 3, -4})},
                   0.0);
    const CableGeometry g = compute_cable_geometry(r);
    for (size_t i = 1; i < 4; ++i) {
      if (r.passes[i].kind == RoutePass::Kind::Circle) {
        expect_tangent(r.passes[i], g.arrive_points[i], g.leave_points[i - 1], false);
      }
      if (r.passes[i - 1].kind == RoutePass::Kind::Circle) {
        expect_tangent(r.passes[i - 1], g.leave_points[i - 1], g.arrive_points[i], true);
      }
    }
    EXPECT_NEAR(sum(g.segment_lengths), g.path_length, 1e-12);
  }
}

TEST(CableGeometry, SegmentLengthsRunFromTheFirstToTheLastFreeSpan) {
  const Vector3d y(0, 1, 0);
  const CableRoute r = make_route({point_pass({0, 0, 0}), circle_pass({4, 0, 3}, y, 0.5),
                                   circle_pass({8, 0, 3}, y, 0.5), point_pass({12, 0, 0})});
  const CableGeometry g = compute_cable_geometry(r);
  ASSERT_EQ(g.segment_lengths.size(), 6u);
  EXPECT_NEAR(g.segment_lengths[1], std::sqrt(25.0 - 0.25), 1e-12);  // after end A
  EXPECT_NEAR(g.segment_lengths[3], 4.0, 1e-12);                     // between the circles
  EXPECT_NEAR(g.segment_lengths[5], std::sqrt(25.0 - 0.25), 1e-12);  // before end B
  EXPECT_NEAR(sum(g.segment_lengths), g.path_length, 1e-12);
}

// The drawing follows the path: from the start to the end, arcs in steps of at most a turn divided
// by the resolution, and every point tagged with the free span it lies on or after.
TEST(CableGeometry, DrawingPointsFollowThePath) {
  const Vector3d y(0, 1, 0);
  const CableRoute r = make_route({point_pass({0, 0, 0}), circle_pass({5, 0, 5}, y, 1.0),
                                   circle_pass({10, 0, 0}, y, 1.0, true), point_pass({15, 0, 5})});
  for (int resolution : {4, 36, 3600}) {
    SCOPED_TRACE(resolution);
    const CableGeometry g = compute_cable_geometry(r, resolution);
    ASSERT_EQ(g.drawing_points.size(), g.drawing_span.size());
    expect_near(g.drawing_points.front(), {0, 0, 0});
    expect_near(g.drawing_points.back(), {15, 0, 5});
    double polyline = 0.0;
    for (size_t i = 1; i < g.drawing_points.size(); ++i) {
      polyline += (g.drawing_points[i] - g.drawing_points[i - 1]).norm();
      EXPECT_LE(g.drawing_span[i - 1], g.drawing_span[i]);
    }
    EXPECT_EQ(g.drawing_span.front(), 0);
    EXPECT_EQ(g.drawing_span.back(), 2);
    const double chord_factor = std::sin(kPi / resolution) / (kPi / resolution);
    EXPECT_LE(polyline, g.path_length + 1e-12);
    EXPECT_GE(polyline, g.path_length * chord_factor - 1e-12);
  }
  // Where the cable leaves the first circle the drawing moves on to span 1.
  const CableGeometry g = compute_cable_geometry(r, 36);
  for (size_t i = 0; i < g.drawing_points.size(); ++i)
    if ((g.drawing_points[i] - g.leave_points[1]).norm() < 1e-12) {
      EXPECT_EQ(g.drawing_span[i], 1);
    }
}

TEST(CableGeometry, LoopDrawingClosesAroundTheFirstConnection) {
  const RoutePass c1 = circle_pass({0, 0, 0}, {0, 1, 0}, 0.5);
  const CableRoute r = make_route({c1, circle_pass({4, 0, 0}, {0, 1, 0}, 0.5), c1}, 0.0, true);
  const CableGeometry g = compute_cable_geometry(r, 36);
  expect_near(g.drawing_points.front(), g.drawing_points.back());
  EXPECT_EQ(g.drawing_span.back(), 1);
  double polyline = 0.0;
  for (size_t i = 1; i < g.drawing_points.size(); ++i)
    polyline += (g.drawing_points[i] - g.drawing_points[i - 1]).norm();
  EXPECT_NEAR(polyline, 8.0 + 2 * 18 * std::sin(kPi / 36), 1e-12);
}

// Configurations without a proper tangent still give a finite, connected path.
TEST(CableGeometry, DegenerateConfigurations) {
  const Vector3d y(0, 1, 0);
  struct Row {
    const char* name;
    CableRoute route;
    double path_length;          // < 0: not checked
    std::vector<double> angles;  // empty: not checked
  };
  const RoutePass c = circle_pass({5, 0, 5}, y, 1.0);
  const std::vector<Row> rows = {
      {"zero radius turns about the centre",
       make_route({point_pass({0, 0, 0}), circle_pass({5, 0, 5}, y, 0.0), point_pass({10, 0, 0})}),
       2 * std::sqrt(50.0),
       {0, 90, 0}},
      {"zero radius, the other way",
       make_route(
           {point_pass({0, 0, 0}), circle_pass({5, 0, 5}, y, 0.0, true), point_pass({10, 0, 0})}),
       2 * std::sqrt(50.0),
       {0, 270, 0}},
      {"straight past a circle it touches",
       make_route({point_pass({0, 0, 1}), circle_pass({5, 0, 0}, y, 1.0), point_pass({10, 0, 1})}),
       10.0,
       {0, 0, 0}},
      {"a loop around a single circle", make_route({c, c}, 0.0, true), 2 * kPi, {360, 360}},
      {"a loop over three points",
       make_route({point_pass({0, 0, 0}), point_pass({3, 0, 0}), point_pass({0, 4, 0}),
                   point_pass({0, 0, 0})},
                  0.0, true),
       12.0,
       {}},
      {"end point inside the circle",
       make_route({point_pass({5, 0, 5.2}), c, point_pass({10, 0, 0})}),
       -1,
       {}},
      {"end point on the circle's axis",
       make_route({point_pass({5, 3, 5}), c, point_pass({10, 0, 0})}),
       -1,
       {}},
      {"the same circle twice",
       make_route({point_pass({0, 0, 0}), c, c, point_pass({10, 0, 0})}),
       -1,
       {}},
      {"the same circle twice, crossing",
       make_route({point_pass({0, 0, 0}), c, circle_pass({5, 0, 5}, y, 1.0, true),
                   point_pass({10, 0, 0})}),
       -1,
       {}},
      {"overlapping circles, crossing",
       make_route({point_pass({0, 0, 0}), c, circle_pass({6, 0, 5}, y, 1.0, true),
                   point_pass({10, 0, 0})}),
       -1,
       {}},
      {"concentric circles in crossed planes",
       make_route({point_pass({0, 0, 0}), c, circle_pass({5, 0, 5}, {1, 0, 0}, 0.5),
                   point_pass({10, 0, 0})}),
       -1,
       {}},
      {"circle as both ends", make_route({c, circle_pass({10, 0, 0}, y, 2.0)}), -1, {}},
      {"two points in one place",
       make_route({point_pass({1, 2, 3}), point_pass({1, 2, 3})}),
       0.0,
       {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CableGeometry g = compute_cable_geometry(row.route);
    ASSERT_TRUE(std::isfinite(g.path_length));
    if (row.path_length >= 0) {
      EXPECT_NEAR(g.path_length, row.path_length, 1e-9);
    }
    if (!row.angles.empty()) {
      ASSERT_EQ(g.angles_at_connections.size(), row.angles.size());
      for (size_t i = 0; i < row.angles.size(); ++i)
        EXPECT_NEAR(g.angles_at_connections[i], row.angles[i], 1e-9) << i;
    }
    for (const Vector3d& p : g.drawing_points) EXPECT_TRUE(p.allFinite());
    EXPECT_NEAR(sum(g.segment_lengths), g.path_length, 1e-9);
    expect_near(point_along_cable(row.route, g, 1.0), g.leave_points.back());
  }
}

TEST(CableGeometry, PointsAlongALoopOfPointsTurnAtTheCorners) {
  const CableRoute r = make_route(
      {point_pass({0, 0, 0}), point_pass({3, 0, 0}), point_pass({0, 4, 0}), point_pass({0, 0, 0})},
      0.0, true);
  const CableGeometry g = compute_cable_geometry(r);
  // Exterior angles of the 3-4-5 triangle add up to a full turn.
  EXPECT_NEAR(sum(g.angles_at_connections) - g.angles_at_connections.back(), 360.0, 1e-9);
  EXPECT_NEAR(g.angles_at_connections[1], 180.0 - std::acos(3.0 / 5.0) * 180.0 / kPi, 1e-9);
  expect_near(point_along_cable(r, g, 0.25), {3, 0, 0});
  expect_near(point_along_cable(r, g, 0.5), {1.2, 2.4, 0});
  const StickyData sticky = zero_friction_sticky_data(r, g);
  EXPECT_NEAR(sticky.pin_position_cable[1].value(), 0.25, 1e-12);
  EXPECT_NEAR(sticky.pin_position_cable[0].value(), 0.0, 1e-12);
  EXPECT_FALSE(sticky.pin_position_circle[1]);
}

TEST(CableGeometry, RefusesInputItCannotMeasure) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const Vector3d y(0, 1, 0);
  using Reason = RouteRefused::Reason;
  struct Row {
    const char* name;
    CableRoute route;
    const char* message;
    Reason reason;  // what the refusal carries, for its callers to say what to change
  };
  const std::vector<Row> rows = {
      {"one connection", make_route({point_pass({0, 0, 0})}),
       "Cable geometry: a cable needs at least two connections", Reason::TooFewConnections},
      {"nan position", make_route({point_pass({0, nan, 0}), point_pass({1, 0, 0})}),
       "Cable geometry: connection 0 has a position that is not finite", Reason::PositionNotFinite},
      {"inf radius", make_route({point_pass({0, 0, 0}), circle_pass({1, 0, 0}, y, inf)}),
       "Cable geometry: connection 1 has a value that is not finite", Reason::ValueNotFinite},
      {"nan offset", make_route({point_pass({0, 0, 0}), circle_pass({1, 0, 0}, y, 1, false, nan)}),
       "Cable geometry: connection 1 has a value that is not finite", Reason::ValueNotFinite},
      {"negative radius", make_route({point_pass({0, 0, 0}), circle_pass({1, 0, 0}, y, -1)}),
       "Cable geometry: connection 1 has a negative radius", Reason::NegativeRadius},
      {"far away", make_route({point_pass({0, 0, 0}), point_pass({1e10, 0, 0})}),
       "Cable geometry: connection 1 lies too far away", Reason::TooFarAway},
      {"nan length", make_route({point_pass({0, 0, 0}), point_pass({1, 0, 0})}, nan),
       "Cable geometry: the unstretched length is not a finite number", Reason::LengthNotFinite},
  };
  auto with_diameter = [](double d) {
    CableRoute r = make_route({point_pass({0, 0, 0}), point_pass({1, 0, 0})});
    r.diameter = d;
    return r;
  };
  for (double d : {-0.1, nan, inf}) {
    SCOPED_TRACE(d);
    EXPECT_VELM_ERROR(
        compute_cable_geometry(with_diameter(d)), "ValueError",
        "Cable geometry: the diameter must be a finite number of 0 or more, got " + repr_real(d));
  }
  EXPECT_VELM_ERROR(compute_cable_geometry(with_diameter(2e9)), "ValueError",
                    "Cable geometry: the diameter is too large, got 2000000000.0");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_VELM_ERROR(compute_cable_geometry(row.route), "ValueError", row.message);
    try {
      compute_cable_geometry(row.route);
    } catch (const RouteRefused& refused) {
      EXPECT_EQ(refused.reason, row.reason);
      EXPECT_FALSE(refused.cable);  // no solve met it
    }
  }
  CableRoute no_axis = make_route({point_pass({0, 0, 0}), circle_pass({1, 0, 0}, y, 1)});
  no_axis.passes[1].axis = Vector3d::Zero();
  EXPECT_VELM_ERROR(compute_cable_geometry(no_axis), "ValueError",
                    "Cable geometry: connection 1 is a circle without axis");
  const CableRoute ok = make_route({point_pass({0, 0, 0}), point_pass({1, 0, 0})});
  EXPECT_VELM_ERROR(compute_cable_geometry(ok, 0), "ValueError",
                    "Cable geometry: circle resolution must lie between 1 and 100000, got 0");
  const CableGeometry g = compute_cable_geometry(ok);
  EXPECT_VELM_ERROR(point_along_cable(ok, g, 1.5), "ValueError",
                    "Cable geometry: a fraction along the cable lies between 0 and 1, got 1.5");
  EXPECT_VELM_ERROR(point_along_cable(ok, g, nan), "ValueError",
                    "Cable geometry: a fraction along the cable lies between 0 and 1, got nan");
  const CableRoute other =
      make_route({point_pass({0, 0, 0}), point_pass({1, 0, 0}), point_pass({2, 0, 0})});
  EXPECT_VELM_ERROR(point_along_cable(other, g, 0.5), "ValueError",
                    "Cable geometry: the geometry does not belong to this route");
}

// Random cables over three circles of any size, orientation, side and offset, ends anywhere (also
// inside a circle or on its axis): the geometry is finite and connected.
TEST(CableGeometry, RandomThreeCircleCablesAreFinite) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> coord(-10.0, 10.0);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> radius(0.0, 4.0);
  std::uniform_int_distribution<int> pick(0, 9);
  const Vector3d axes[] = {Vector3d::UnitX(), Vector3d::UnitY(), Vector3d::UnitZ()};
  auto finite = [](const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
  };
  for (int trial = 0; trial < 10000; ++trial) {
    std::vector<RoutePass> passes;
    const bool loop = trial % 5 == 4;
    if (!loop) passes.push_back(point_pass({coord(rng), coord(rng), coord(rng)}));
    for (int k = 0; k < 3; ++k) {
      Vector3d axis =
          pick(rng) < 4 ? axes[pick(rng) % 3] : Vector3d(unit(rng), unit(rng), unit(rng));
      if (axis.norm() < 1e-3) axis = Vector3d::UnitZ();
      const int kind = pick(rng);
      const double r = kind == 0 ? 0.0 : kind == 1 ? 1e-9 : radius(rng);
      Vector3d c(coord(rng), coord(rng), coord(rng));
      if (k > 0 && pick(rng) == 0) c = passes.back().centre;  // on top of the previous one
      passes.push_back(circle_pass(c, axis, r, pick(rng) < 5, pick(rng) < 3 ? unit(rng) : 0.0));
      passes.back().reference_direction = Vector3d(unit(rng), unit(rng), unit(rng));
    }
    if (!loop) {
      Vector3d end(coord(rng), coord(rng), coord(rng));
      if (pick(rng) == 0) end = passes.back().centre;  // in a circle's centre
      passes.push_back(point_pass(end));
    } else {
      passes.push_back(passes.front());
    }
    const CableRoute r = make_route(passes, 5.0, loop);
    SCOPED_TRACE(trial);
    const CableGeometry g = compute_cable_geometry(r, 12);
    ASSERT_TRUE(std::isfinite(g.path_length) && std::isfinite(g.stretch));
    ASSERT_TRUE(finite(g.segment_lengths) && finite(g.angles_at_connections));
    for (double a : g.angles_at_connections) ASSERT_TRUE(a >= 0.0 && a <= 360.0);
    ASSERT_NEAR(sum(g.segment_lengths), g.path_length, 1e-9 * (1 + g.path_length));
    const Vector3d start = g.leave_points.front();
    const Vector3d end = g.leave_points.back();
    ASSERT_GE(g.path_length, (end - start).norm() - 1e-9);
    for (const Vector3d& p : g.drawing_points) ASSERT_TRUE(p.allFinite());
    for (double f : {0.0, 0.3, 1.0}) ASSERT_TRUE(point_along_cable(r, g, f).allFinite());
    expect_near(point_along_cable(r, g, 0.0), start, 1e-9);
    expect_near(point_along_cable(r, g, 1.0), end, 1e-9);
    if (!loop) {
      if (passes.front().kind == RoutePass::Kind::Point) expect_near(start, passes.front().centre);
      expect_near(end, passes.back().centre);
    }
    const StickyData sticky = zero_friction_sticky_data(r, g);
    for (const auto* v : {&sticky.pin_position_cable, &sticky.pin_position_circle})
      for (const std::optional<double>& x : *v)
        if (x) {
          ASSERT_TRUE(*x >= 0.0 && *x <= 1.0);
        }
  }
}

// Circles in any orientation, each wholly outside the other's rim as seen along its axis: the span
// between them is a true tangent to both, on the chosen sides.
TEST(CableGeometry, RandomCirclesSeeingEachOtherGiveTrueTangents) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> radius(0.0, 1.5);
  auto clear_of = [](const RoutePass& p, const RoutePass& other) {
    const Vector3d q = other.centre - p.centre;
    return (q - q.dot(p.axis) * p.axis).norm() > p.radius + other.radius + 0.05;
  };
  int checked = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::vector<RoutePass> passes;
    for (int k = 0; k < 3; ++k) {
      const Vector3d c = Vector3d(4.0 * k, 0, 0) + Vector3d(unit(rng), unit(rng), unit(rng));
      const Vector3d axis(unit(rng), unit(rng), unit(rng));
      passes.push_back(circle_pass(c, axis.norm() < 1e-2 ? Vector3d::UnitZ() : axis, radius(rng),
                                   unit(rng) < 0));
    }
    const CableRoute r = make_route(passes);
    const CableGeometry g = compute_cable_geometry(r);
    SCOPED_TRACE(trial);
    for (size_t i = 1; i < passes.size(); ++i) {
      if (!clear_of(passes[i - 1], passes[i]) || !clear_of(passes[i], passes[i - 1])) continue;
      ++checked;
      expect_tangent(passes[i - 1], g.leave_points[i - 1], g.arrive_points[i], true);
      expect_tangent(passes[i], g.arrive_points[i], g.leave_points[i - 1], false);
    }
  }
  EXPECT_GT(checked, 3000);
}

// What a solver's evaluations keep from one to the next changes nothing but the work: routes over
// circles in any orientation (crossing, overlapping as seen along an axis, on one axis), moved as a
// solve moves them (steps of a stiffness column, Newton steps, a jump back), give with one memory
// what each gives alone, within 1e-12 of the route's size.
TEST(CableGeometry, WhatTheMemoryKeepsChangesNothingButTheWork) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> radius(0.0, 1.5);
  const double moves[] = {1e-7, 1e-7, 1e-2, 1e-7, 0.3, 1e-7, -0.3, 1e-7};
  for (int trial = 0; trial < 600; ++trial) {
    std::vector<RoutePass> passes;
    for (int k = 0; k < 3; ++k) {
      const Vector3d c = Vector3d(2.0 * k, 0, 0) + Vector3d(unit(rng), unit(rng), unit(rng));
      const Vector3d axis(unit(rng), unit(rng), unit(rng));
      passes.push_back(circle_pass(c, axis.norm() < 1e-2 ? Vector3d::UnitZ() : axis, radius(rng),
                                   unit(rng) < 0));
    }
    if (trial % 10 == 0) {  // two circles on one axis, of one radius: no tangent between them
      passes[1] = passes[0];
      passes[1].centre += 2.0 * passes[0].axis;
    }
    CableRoute r = make_route(passes);
    internal::GeometryMemory memory;
    CableGeometry kept;
    const Vector3d turn_axis = Vector3d(unit(rng), unit(rng), unit(rng)).normalized();
    for (double move : moves) {
      SCOPED_TRACE(::testing::Message() << "trial " << trial << ", move " << move);
      // The middle circle shifts and turns as a body would under it.
      r.passes[1].centre += move * Vector3d(1.0, -0.5, 0.25);
      r.passes[1].axis = Eigen::AngleAxisd(move, turn_axis) * r.passes[1].axis;
      internal::compute_cable_geometry(r, 1, kept, &memory);
      const CableGeometry fresh = compute_cable_geometry(r, 1);
      ASSERT_EQ(kept.leave_points.size(), fresh.leave_points.size());
      const double tol = 1e-12 * 10.0;
      EXPECT_NEAR(kept.path_length, fresh.path_length, tol);
      for (size_t i = 0; i < fresh.leave_points.size(); ++i) {
        expect_near(kept.leave_points[i], fresh.leave_points[i], tol);
        expect_near(kept.arrive_points[i], fresh.arrive_points[i], tol);
      }
    }
  }
}

// A small rigid step of some of a route's passes, worked out from the geometry before it
// (internal::step_cable_geometry), against the geometry worked out anew where the step takes them:
// loops and open cables over circles and a point, passes reversed and offset, a rope diameter,
// shifts and turns of a stiffness column's size and a hundred times it.
TEST(CableGeometry, AStepOfSomePassesIsWorkedOutFromTheGeometryBefore) {
  struct Case {
    const char* name;
    CableRoute route;
    std::vector<char> moved;
  };
  const Vector3d y = Vector3d::UnitY();
  CableRoute grommet =
      make_route({circle_pass({-2, 0, 0}, y, 0.3), circle_pass({2, 0.2, 0}, y, 0.3),
                  circle_pass({1.5, 0, -5}, Vector3d(0.2, 1, 0), 0.25, false, 0.02),
                  circle_pass({-1.5, 0.1, -5}, y, 0.3), circle_pass({-2, 0, 0}, y, 0.3)},
                 17.0, true);
  grommet.diameter = 0.03;
  CableRoute over_pin = make_route(
      {circle_pass({-3, -2, -11}, Vector3d(1, 0.3, 0), 0.06), circle_pass({0, 0, 0}, y, 0.15, true),
       circle_pass({3, -2, -11}, Vector3d(-0.4, 1, 0.1), 0.06)},
      23.0);
  over_pin.diameter = 0.032;
  const CableRoute over_point =
      make_route({circle_pass({-3, 0, 0}, Vector3d(0, 1, 0.2), 0.2), point_pass({0, 0.3, -4}),
                  circle_pass({3, 0.5, 0}, Vector3d(0.1, 1, 0), 0.2, true, 0.03)},
                 10.0);
  const CableRoute two_eyes = make_route(
      {circle_pass({0, 0, 0}, Vector3d(1, 0.2, 0), 0.1), circle_pass({1, 2, -6}, y, 0.07, true)},
      6.0);
  const std::vector<Case> cases = {
      {"a grommet over two pins and two bows, the bows moved", grommet, {0, 0, 1, 1}},
      {"a grommet, a pin and a bow moved", grommet, {1, 0, 1, 0}},
      {"bow, hook pin, bow: the bows moved", over_pin, {1, 0, 1}},
      {"bow, hook pin, bow: the pin moved", over_pin, {0, 1, 0}},
      {"circle, point, circle: the point moved", over_point, {0, 1, 0}},
      {"circle, point, circle: the circles moved", over_point, {1, 0, 1}},
      {"two eyes, one moved", two_eyes, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CableGeometry before = compute_cable_geometry(c.route, 1);
    internal::GeometryStep prepared;
    ASSERT_TRUE(internal::prepare_geometry_step(c.route, before, c.moved, prepared));
    for (const double size : {1e-7, 1e-5}) {
      for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(::testing::Message() << "step " << size << ", direction " << k);
        internal::RigidStep step;
        step.turn = k >= 3;
        step.c0 = Vector3d(0.3, -0.2, -4.0);
        const Vector3d axis = Vector3d(k == 0 || k == 3, k == 1 || k == 4, k == 2 || k == 5) +
                              Vector3d(0.1, -0.2, 0.3);
        if (step.turn)
          step.R = Eigen::AngleAxisd(size, axis.normalized()).toRotationMatrix();
        else
          step.shift = size * axis;
        CableRoute moved = c.route;
        for (size_t i = 0; i < moved.passes.size(); ++i) {
          if (!c.moved[i % c.moved.size()]) continue;
          RoutePass& p = moved.passes[i];
          p.centre = step.point(p.centre);
          p.axis = step.direction(p.axis);
          p.reference_direction = step.direction(p.reference_direction);
        }
        const CableGeometry fresh = compute_cable_geometry(moved, 1);
        CableGeometry stepped;
        ASSERT_TRUE(internal::step_cable_geometry(prepared, step, c.route.length, stepped));
        // (to the second order of the step: a column's difference quotient reads its first)
        const double tol = size == 1e-7 ? 1e-12 : 1e-9;
        EXPECT_NEAR(stepped.path_length, fresh.path_length, tol);
        EXPECT_NEAR(stepped.stretch, fresh.stretch, tol);
        ASSERT_EQ(stepped.segment_lengths.size(), fresh.segment_lengths.size());
        for (size_t i = 0; i < fresh.segment_lengths.size(); ++i)
          EXPECT_NEAR(stepped.segment_lengths[i], fresh.segment_lengths[i], tol) << "segment " << i;
        for (size_t i = 0; i < fresh.leave_points.size(); ++i) {
          SCOPED_TRACE(::testing::Message() << "pass " << i);
          expect_near(stepped.leave_points[i], fresh.leave_points[i], tol);
          expect_near(stepped.arrive_points[i], fresh.arrive_points[i], tol);
          expect_near(stepped.arcs[i].centre, fresh.arcs[i].centre, tol);
          EXPECT_NEAR(stepped.arcs[i].sweep, fresh.arcs[i].sweep, tol);
          EXPECT_NEAR(stepped.angles_at_connections[i], fresh.angles_at_connections[i],
                      tol * 180.0);
        }
      }
    }
  }
}

// Where the geometry before the step is no ground for it, stepping is refused: a wrap of nearly
// none (three circles on one tangent), two circles on one axis (no tangent between them); and a
// step too large for the first order.
TEST(CableGeometry, AStepIsRefusedWhereTheGeometryBeforeIsNoGroundForIt) {
  const Vector3d y = Vector3d::UnitY();
  const CableRoute straight =
      make_route({circle_pass({0, 0, 0}, y, 0.3), circle_pass({5, 0, 0}, y, 0.3),
                  circle_pass({10, 0, 0}, y, 0.3)},
                 10.0);
  const CableRoute one_axis =
      make_route({circle_pass({0, 0, 0}, y, 0.3), circle_pass({0, 2, 0}, y, 0.3)}, 2.0);
  internal::GeometryStep prepared;
  EXPECT_FALSE(internal::prepare_geometry_step(straight, compute_cable_geometry(straight, 1),
                                               {0, 1, 0}, prepared))
      << "a wrap of nearly none";
  EXPECT_FALSE(internal::prepare_geometry_step(one_axis, compute_cable_geometry(one_axis, 1),
                                               {0, 1}, prepared))
      << "two circles on one axis";
  const CableRoute sheave = make_route(
      {point_pass({-3, 0, 0}), circle_pass({0, 0, -2}, y, 0.4), point_pass({3, 0, 0})}, 7.0);
  ASSERT_TRUE(internal::prepare_geometry_step(sheave, compute_cable_geometry(sheave, 1), {0, 1, 0},
                                              prepared));
  internal::RigidStep small, large;
  small.shift = Vector3d(1e-7, 0, 2e-7);
  large.shift = Vector3d(0.05, 0, 0.1);
  CableGeometry stepped;
  EXPECT_TRUE(internal::step_cable_geometry(prepared, small, sheave.length, stepped));
  EXPECT_FALSE(internal::step_cable_geometry(prepared, large, sheave.length, stepped))
      << "a step too large";
}

}  // namespace
}  // namespace velm::solver
