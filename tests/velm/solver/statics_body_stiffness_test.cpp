// Tests for the columns of a body's six unknowns worked out in closed form from its cables
// (System::body_columns), against the difference columns (System::column) as the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "velm/solver/internal/rotation.h"
#include "velm/solver/internal/statics_system.h"
#include "velm/solver/statics.h"

namespace velm::solver::body_stiffness_test {
namespace {

using Eigen::Vector3d;
using internal::System;

SolveFrame body(std::string name, Vector3d position, Vector3d rotation, double mass, Vector3d cog,
                int parent = kWorld) {
  SolveFrame f;
  f.name = std::move(name);
  f.position = position;
  f.rotation = rotation;
  f.fixed = all_free();
  f.mass = mass;
  f.cog = cog;
  f.parent = parent;
  return f;
}
int point_on(SolveModel& m, int frame, Vector3d at) {
  return add_point(m, {frame, at});
}
int circle_on(SolveModel& m, int frame, Vector3d at, Vector3d axis, double radius) {
  return add_circle(m, {point_on(m, frame, at), axis, radius});
}
SolveCable cable(std::vector<SolvePass> passes, double length, double EA,
                 double mass_per_length = 0.0, double diameter = 0.0) {
  SolveCable c;
  c.name = "cable " + std::to_string(passes.size());
  c.passes = std::move(passes);
  c.length = length;
  c.EA = EA;
  c.mass_per_length = mass_per_length;
  c.diameter = diameter;
  return c;
}
SolvePass at(int point) {
  return SolvePass::over_point(point);
}
SolvePass over(int circle, bool reversed = false, double offset = 0.0) {
  return SolvePass::over_circle(circle, reversed, offset);
}
// A span from `from` to `to` a little stretched (or slack by `slack` [m]).
double length_between(const SolveModel& m, const SolveState& s, int from, int to,
                      double slack = -0.02) {
  const SolveResults r = evaluate_results(m, s);
  return (r.points[to].global_position - r.points[from].global_position).norm() + slack;
}

// A 20 t body turned far (its rotation vector 2.4 rad long) on four slings between points, one of
// them slack, each weighing 0.02 t/m, and a force node with a moment on it.
SolveModel four_points(const Vector3d& offset = Vector3d::Zero()) {
  SolveModel m;
  const int b = add_frame(m, body("Body", offset + Vector3d(0.3, -0.2, -8.0), {40.0, -70.0, 120.0},
                                  20.0, {0.5, 0.2, 0.1}));
  const SolveState s0 = initial_state(m);
  const Vector3d corners[] = {{2, 1.5, 1}, {2, -1.5, 1}, {-2, -1.5, 1}, {-2, 1.5, 1}};
  std::vector<std::pair<int, int>> ends;
  for (int i = 0; i < 4; ++i)
    ends.emplace_back(point_on(m, kWorld, offset + 1.3 * corners[i] + Vector3d(0, 0, 1)),
                      point_on(m, b, corners[i]));
  for (int i = 0; i < 4; ++i) {
    const auto [top, low] = ends[i];
    m.cables.push_back(cable({at(top), at(low)},
                             length_between(m, s0, top, low, i == 3 ? 0.3 : -0.02), 1e5, 0.02));
  }
  m.forces.push_back({point_on(m, b, {1, 0, -1}), {3, -2, 5}, {1, 2, -0.5}});
  return m;
}

// Slings from points to eyes on circles of the body (reversed, offset, a rope diameter, weighing
// 0.01 t/m), the eye first or last; a heavy one from an eye on a fixed circle to a point of the
// body, and a heavy, soft one from a point to a large ring of the body.
SolveModel eyes_on_circles() {
  SolveModel m;
  const int b = add_frame(m, body("Body", {0.0, 0.0, -7.0}, {5.0, -8.0, 12.0}, 15.0, {0.2, 0, 0}));
  const int bow1 = circle_on(m, b, {2, 1, 1}, Vector3d(0.1, 1, 0.2), 0.06);
  const int bow2 = circle_on(m, b, {-2, 1, 1}, Vector3d(1, 0.3, 0), 0.08);
  const int bow3 = circle_on(m, b, {0, -1.5, 1}, Vector3d(0, 0.2, 1), 0.05);
  const int hook1 = point_on(m, kWorld, {1.0, 0.5, 0});
  const int hook2 = point_on(m, kWorld, {-1.5, 0.5, 0.3});
  const int hook3 = point_on(m, kWorld, {0.2, -1.0, -0.2});
  const int ring = circle_on(m, kWorld, {0.5, 0, 0.5}, Vector3d(0, 1, 0.1), 0.2);
  const int low = point_on(m, b, {0.5, 0.2, 1});
  m.cables.push_back(cable({at(hook1), over(bow1)}, 5.7, 1e5, 0.01, 0.04));
  m.cables.push_back(cable({over(bow2, true, 0.03), at(hook2)}, 5.9, 8e4, 0.01, 0.04));
  m.cables.push_back(cable({at(hook3), over(bow3, false, 0.02)}, 5.5, 9e4, 0.01, 0.0));
  m.cables.push_back(cable({over(ring, true, 0.01), at(low)}, 5.3, 7e4, 0.4, 0.03));
  // a heavy, soft chain on a large ring of the body: its weight's half slides round the ring
  const int large = circle_on(m, b, {0, 1.5, 1}, Vector3d(1, 0, 0.3), 0.5);
  m.cables.push_back(cable({at(point_on(m, kWorld, {0.3, 1.5, 0})), over(large)}, 5.9, 5e3, 0.4));
  return m;
}

// Slings between two eyes on circles, a hook's and a shackle bow's of the body, turned (its
// rotation vector 0.2 rad long): the bow's eye first or last, reversed, offset, with and without
// a rope diameter and weight, bows square to the span and leaning out of its plane, and a hook
// frame that hangs from the world on its own.
SolveModel two_eyes(const Vector3d& offset = Vector3d::Zero()) {
  SolveModel m;
  const int b = add_frame(m, body("Body", offset + Vector3d(0.2, -0.1, -6.0), {4.0, -6.0, 9.0},
                                  15.0, {0.3, -0.1, 0.1}));
  SolveFrame hook_frame;
  hook_frame.name = "Hook";
  hook_frame.position = offset + Vector3d(0.1, 0.2, 0.4);
  const int hf = add_frame(m, hook_frame);
  const int bow1 = circle_on(m, b, {2, 1, 1}, Vector3d(0.1, 1, 0.2), 0.06);
  const int bow2 = circle_on(m, b, {-2, 1.2, 1}, Vector3d(1, 0.3, 0), 0.08);
  const int bow3 = circle_on(m, b, {0.3, -1.5, 1}, Vector3d(0, 0.2, 1), 0.05);
  const int bow4 = circle_on(m, b, {-1.5, -1, 1}, Vector3d(0.7, -0.7, 0.1), 0.07);
  const int hook1 = circle_on(m, kWorld, offset + Vector3d(1.0, 0.5, 0), Vector3d(1, 0, 0), 0.12);
  const int hook2 =
      circle_on(m, kWorld, offset + Vector3d(-1.5, 0.6, 0.3), Vector3d(0, 1, 0.1), 0.1);
  const int hook3 = circle_on(m, hf, {0.2, -1.0, -0.2}, Vector3d(0.3, 1, 0), 0.15);
  const int hook4 = circle_on(m, hf, {-0.8, -0.6, 0.0}, Vector3d(1, 1, 0.2), 0.09);
  const SolveResults r0 = evaluate_results(m, initial_state(m));
  auto span = [&](int c1, int c2, double slack) {
    return (r0.points[m.circles[c2].point].global_position -
            r0.points[m.circles[c1].point].global_position)
               .norm() +
           slack;
  };
  m.cables.push_back(cable({over(hook1), over(bow1)}, span(hook1, bow1, -0.1), 1e5, 0.01, 0.04));
  m.cables.push_back(cable({over(bow2, true, 0.03), over(hook2, false, 0.02)},
                           span(bow2, hook2, -0.08), 8e4, 0.01, 0.04));
  m.cables.push_back(
      cable({over(hook3, true), over(bow3, false, 0.02)}, span(hook3, bow3, -0.1), 9e4, 0.0, 0.0));
  m.cables.push_back(
      cable({over(bow4), over(hook4, true, 0.01)}, span(bow4, hook4, -0.12), 7e4, 0.4, 0.03));
  return m;
}

// The cable last added made taut by `stretch` [m] (slack where negative) at the model's first
// state.
void make_taut(SolveModel& m, double stretch) {
  m.cables.back().length = 1.0;  // (any length measures the path)
  const SolveResults r = evaluate_results(m, initial_state(m));
  m.cables.back().length = r.cables.back().geometry.path_length - stretch;
}

// A cable over a sheave of the body (a wrap), a sling between an eye on a fixed circle and one on
// the body's circle, a sling from a point to an eye on a lug; and what no closed form covers, taken
// by differences: a sling whose far end lies within the rim of its eye's circle seen along its
// axis. The body is turned a little (its rotation vector 0.0065 rad long).
SolveModel wraps_and_two_eyes() {
  SolveModel m;
  const int b = add_frame(m, body("Body", {0.2, 0.1, -6.0}, {0.2, -0.3, 0.1}, 12.0, {0.1, 0.3, 0}));
  const int sheave = circle_on(m, b, {0, 0, 1}, Vector3d::UnitY(), 0.4);
  m.cables.push_back(cable(
      {at(point_on(m, kWorld, {-3, 0, 0})), over(sheave), at(point_on(m, kWorld, {3, 0.2, 0}))},
      12.5, 1e5, 0.01, 0.03));
  const int bow = circle_on(m, b, {2, 1, 0.5}, Vector3d(0.2, 1, 0), 0.07);
  const int pin = circle_on(m, kWorld, {2.5, 1, 0}, Vector3d(1, 0, 0.1), 0.1);
  m.cables.push_back(cable({over(pin), over(bow, true, 0.02)}, 5.4, 6e4, 0.0, 0.04));
  const int lug = circle_on(m, b, {-2, 0, 0.5}, Vector3d(0, 0, 1), 0.1);
  m.cables.push_back(cable({at(point_on(m, kWorld, {-2.3, 0.1, 0})), over(lug)}, 5.5, 5e4));
  // a point next to the axis of the eye's circle, above it
  const int lug2 = circle_on(m, b, {-2, -0.5, 0.5}, Vector3d(0, 0, 1), 0.1);
  m.cables.push_back(cable({at(point_on(m, kWorld, {-1.82, -0.41, 0})), over(lug2)}, 5.5, 5e4));
  make_taut(m, 0.01);
  return m;
}

// A grommet over two fixed pins and two pins of the body (not turned), held at a fixed pin and at
// one of the body's, with friction at the others.
SolveModel grommet_with_friction() {
  SolveModel m;
  const int a = circle_on(m, kWorld, {-2, 0, 0}, Vector3d::UnitY(), 0.3);
  const int b = circle_on(m, kWorld, {2, 0, 0}, Vector3d::UnitY(), 0.3);
  const int f = add_frame(m, body("Hanging", {0.2, 0, -5}, {0, 0, 0}, 20.0, {0.1, 0, 0}));
  const int c = circle_on(m, f, {1.5, 0, 0}, Vector3d::UnitY(), 0.3);
  const int d = circle_on(m, f, {-1.5, 0, 0}, Vector3d(0.1, 1, 0), 0.3);
  SolveCable loop = cable({over(a), over(b), over(c), over(d), over(a)}, 17.0, 5e4, 0.01, 0.03);
  loop.is_loop = true;
  loop.friction = {SolveFriction{FrictionType::Pinned, 0.0, 0.0, std::nullopt},
                   SolveFriction{FrictionType::Force, 0.1, std::nullopt, std::nullopt},
                   SolveFriction{FrictionType::Force, -0.05, std::nullopt, std::nullopt},
                   SolveFriction{FrictionType::Pinned, 0.0, 0.75, 0.3}};
  m.cables.push_back(loop);
  return m;
}

// A grommet out over a fixed pin and back round its other side (each pass beside the other), its
// turns in two shackle bows of a turned body; with a rope diameter and weight. Slack by 5 cm where
// `slack`.
SolveModel grommet_out_and_back(const Vector3d& offset = Vector3d::Zero(), bool slack = false) {
  SolveModel m;
  const int b = add_frame(m, body("Module", offset + Vector3d(0.2, -0.1, -6.0), {4.0, -6.0, 9.0},
                                  15.0, {0.3, -0.1, 0.1}));
  const int bow1 = circle_on(m, b, {-1.5, 0.2, 1}, Vector3d(0.1, 1, 0.05), 0.06);
  const int bow2 = circle_on(m, b, {1.5, -0.2, 1}, Vector3d(0.05, 1, -0.1), 0.07);
  const int pin =
      circle_on(m, kWorld, offset + Vector3d(0.1, 0.05, 0.5), Vector3d(0, 1, 0.05), 0.15);
  SolveCable loop = cable(
      {over(bow1), over(pin, false, 0.016), over(bow2, true), over(pin, true, 0.016), over(bow1)},
      20.0, 6e4, 0.02, 0.032);
  loop.is_loop = true;
  m.cables.push_back(loop);
  make_taut(m, slack ? -0.05 : 0.02);
  return m;
}

// A basket: a heavy sling from an eye on a shackle's bow of the body over a fixed trunnion to an
// eye on another bow, Force friction on the trunnion (its eyes pulled through their centres towards
// where the line from there touches the trunnion); and a wire from a fixed point over a point of
// the body (it turns there, Force friction on the turn) to a fixed point.
SolveModel basket_and_turn() {
  SolveModel m;
  const int b = add_frame(m, body("Body", {0.1, 0.2, -6.0}, {-5.0, 3.0, 7.0}, 12.0, {0.1, 0.2, 0}));
  const int bow1 = circle_on(m, b, {-1.8, 0.3, 1}, Vector3d(0.1, 1, 0.1), 0.06);
  const int bow2 = circle_on(m, b, {1.7, -0.2, 1}, Vector3d(0.0, 1, -0.1), 0.08);
  const int trunnion = circle_on(m, kWorld, {0.2, 0.1, 0.2}, Vector3d(0.05, 1, 0), 0.25);
  SolveCable basket = cable({over(bow1, true, 0.01), over(trunnion, false, 0.02), over(bow2)}, 10.0,
                            3e4, 0.3, 0.04);
  basket.friction = {SolveFriction{FrictionType::Force, 0.15, std::nullopt, std::nullopt}};
  m.cables.push_back(basket);
  make_taut(m, 0.03);
  SolveCable turn =
      cable({at(point_on(m, kWorld, {-0.5, -2.0, 0.5})), at(point_on(m, b, {0.2, -1.2, 1.0})),
             at(point_on(m, kWorld, {0.8, -2.4, 0.3}))},
            10.0, 3e4, 0.01);
  turn.friction = {SolveFriction{FrictionType::Force, -0.2, std::nullopt, std::nullopt}};
  m.cables.push_back(turn);
  make_taut(m, 0.01);
  return m;
}

// The share of the last cable's path from its start (a loop's: from its pin at its first
// connection) to where its pin at pass `pin` divides that pass's wrap, at the model's first state.
double share_to_pin(const SolveModel& m, int pin) {
  const SolveState s0 = initial_state(m);
  const System sys(m, s0);
  internal::Config c;
  sys.evaluate(s0, c);
  const internal::CableWork& w = c.cables.back();
  const std::vector<double>& split = w.input.pin_split;
  double along = m.cables.back().is_loop ? (1.0 - split[0]) * w.input.arcs[0] : 0.0;
  for (int p = 1; p < pin; ++p) along += w.input.arcs[p];
  for (int k = 0; k < pin; ++k) along += w.input.spans[k];
  along += split[pin] * w.input.arcs[pin];
  return along / w.geometry.path_length;
}

// A sling from a fixed point under a sheave of the body to a fixed point, held at a pin at a place
// of its own on the sheave (so that the pin's split of the wrap moves as the cable slides round
// it), each side as stretched; and a heavy grommet over two fixed pins and two pins of the body
// held at one of each, the chain from the first pin to the second slack (so that the shares of its
// weight change with its path).
SolveModel pins_on_wraps() {
  SolveModel m;
  const int b = add_frame(m, body("Body", {0.2, 0.1, -6.0}, {3.0, 2.0, -4.0}, 14.0, {0.1, 0.3, 0}));
  const int sheave = circle_on(m, b, {0.3, 0, 1}, Vector3d(0.1, 1, 0), 0.4);
  SolveCable held = cable(
      {at(point_on(m, kWorld, {-3, 0, 0})), over(sheave), at(point_on(m, kWorld, {3, 0.2, 0}))},
      12.0, 1e5, 0.01, 0.03);
  held.friction = {SolveFriction{FrictionType::Pinned, 0.0, 0.5, 0.3}};
  m.cables.push_back(held);
  make_taut(m, 0.02);
  m.cables.back().friction[0].pin_position_cable = share_to_pin(m, 1);
  const int a = circle_on(m, kWorld, {-2, 0, 0}, Vector3d::UnitY(), 0.3);
  const int c = circle_on(m, kWorld, {2, 0, 0}, Vector3d::UnitY(), 0.3);
  const int d = circle_on(m, b, {1.5, 0, 0}, Vector3d::UnitY(), 0.3);
  const int e = circle_on(m, b, {-1.5, 0, 0}, Vector3d(0.1, 1, 0), 0.3);
  SolveCable loop = cable({over(a), over(c), over(d), over(e), over(a)}, 17.0, 5e4, 0.2, 0.03);
  loop.is_loop = true;
  loop.friction = {SolveFriction{FrictionType::Pinned, 0.0, 0.0, std::nullopt},
                   SolveFriction{FrictionType::Force, 0.1, std::nullopt, std::nullopt},
                   SolveFriction{FrictionType::Pinned, 0.0, 0.5, 0.12},
                   SolveFriction{FrictionType::No, 0.0, std::nullopt, std::nullopt}};
  m.cables.push_back(loop);
  make_taut(m, 0.02);
  m.cables.back().friction[2].pin_position_cable = share_to_pin(m, 2) + 0.003;
  return m;
}

// A body with nine shackles in padeyes on geometric contacts (so many children that a difference
// column sums them from the base's sums), each on a sling from its bow to a fixed point; a strop
// between two bows (all of it moves with the body), and a wire over a point of the body to a bow.
SolveModel shackles_on_contacts() {
  SolveModel m;
  const int b = add_frame(m, body("Row", {0.1, 0.2, -10.0}, {2.0, -3.0, 5.0}, 30.0, {0.3, 0.1, 0}));
  std::vector<int> bows;
  for (int i = 0; i < 9; ++i) {
    const double x = -4.0 + i;
    const int hole = circle_on(m, b, {x, 0.0, 1.0}, Vector3d::UnitY(), 0.1);
    const int sh = add_frame(
        m, body("S" + std::to_string(i), Vector3d::Zero(), Vector3d::Zero(), 0.5, {0, 0, 0.2}));
    const int pin = circle_on(m, sh, Vector3d::Zero(), Vector3d::UnitY(), 0.05);
    const int bow = circle_on(m, sh, {0, 0, 0.66}, Vector3d::UnitY(), 0.06);
    ContactSettings cs;
    cs.inside = true;
    cs.rotation_on_parent = -90.0 + 3 * i;
    cs.child_rotation = 90.0;
    add_geometric_contact(m, hole, pin, cs);
    bows.push_back(bow);
    m.cables.push_back(
        cable({at(point_on(m, kWorld, {1.2 * x, 0.3, 0.0})), over(bow)}, 8.2, 1e5, 0.0, 0.03));
  }
  m.cables.push_back(cable(
      {at(point_on(m, kWorld, {0.5, 0, 0})), at(point_on(m, b, {0.5, 0, 1.5})), over(bows[4])}, 9.5,
      2e4));
  m.cables.push_back(cable({over(bows[1]), over(bows[6])}, 4.9, 3e4, 0.01));
  return m;
}

// A body hanging below another (both free in all six), on slings to it and to the world, with a
// frame below it free to turn and to slide by joint steps, on a cable of its own.
SolveModel body_below_a_body() {
  SolveModel m;
  const int upper = add_frame(m, body("Upper", {0, 0, -5}, {3, 2, 1}, 10.0, {0.1, 0, 0}));
  const int lower =
      add_frame(m, body("Lower", {0.3, 0.1, -4}, {-4, 6, 10}, 8.0, {0, 0.2, 0.1}, upper));
  SolveFrame slider;
  slider.name = "Slider";
  slider.parent = lower;
  slider.position = {1, 0, 0};
  slider.mass = 1.0;
  slider.steps.push_back({JointStep::Kind::Turn, 2, 15.0, true, "turn"});
  slider.steps.push_back({JointStep::Kind::Shift, 0, 0.2, true, "slide"});
  const int s = add_frame(m, slider);
  const SolveState s0 = initial_state(m);
  for (const Vector3d& c :
       {Vector3d(1.5, 1, 0.5), Vector3d(-1.5, 1, 0.5), Vector3d(0, -1.5, 0.5)}) {
    const int top = point_on(m, kWorld, 1.2 * c + Vector3d(0, 0, 4));
    const int on_upper = point_on(m, upper, c);
    m.cables.push_back(cable({at(top), at(on_upper)}, length_between(m, s0, top, on_upper), 1e5));
    const int below = point_on(m, upper, c - Vector3d(0, 0, 1));
    const int on_lower = point_on(m, lower, 0.8 * c);
    m.cables.push_back(
        cable({at(below), at(on_lower)}, length_between(m, s0, below, on_lower), 5e4, 0.01));
  }
  m.cables.push_back(
      cable({at(point_on(m, kWorld, {3, 0, -6})), over(circle_on(m, s, {0, 0, 0}, {0, 1, 0}, 0.1))},
            3.0, 1e4));
  return m;
}

// The change of the left Jacobian with each component of the rotation vector against its central
// difference quotient, on every branch: none, the series near none, and the closed form.
TEST(BodyStiffness, TheLeftJacobiansChangeIsItsDifferenceQuotient) {
  const Vector3d vectors[] = {Vector3d::Zero(), Vector3d(2e-3, -1e-3, 4e-3),
                              Vector3d(0.3, -0.2, 0.5), Vector3d(1.5, -2.0, 0.7)};
  constexpr double kStep = 1e-4;
  for (const Vector3d& v : vectors) {
    SCOPED_TRACE("rotation vector " + std::to_string(v.norm()) + " rad long");
    for (int k = 0; k < 3; ++k) {
      const Vector3d e = kStep * Vector3d::Unit(k);
      const Eigen::Matrix3d quotient =
          (internal::left_jacobian(v + e) - internal::left_jacobian(v - e)) / (2 * kStep);
      EXPECT_LT((internal::left_jacobian_derivative(v, k) - quotient).cwiseAbs().maxCoeff(), 1e-8)
          << "component " << k;
    }
  }
}

// The difference stiffness's law for the step of a solve: every taut cable runs on into
// compression, and the slack sling marked (one a step tightens) is taken as just taut at its
// present length.
System::Law tightening_law(const System& sys, const SolveState& s, int marked) {
  internal::Config c;
  sys.evaluate(s, c);
  System::Law law;
  for (const internal::CableWork& w : c.cables) {
    law.compress.push_back(w.tension.max_tension > 0.0);
    law.length.push_back(std::nan(""));
  }
  law.compress[marked] = 1;
  law.length[marked] = c.cables[marked].geometry.path_length;
  return law;
}

struct Rig {
  const char* name;
  std::function<SolveModel()> make;
  int marked = -1;  // the slack sling the law takes as just taut, where one is
  // The same rig far from the origin, whose closed-form columns are compared with the difference
  // columns at the origin (there a difference step of 1e-7 of a coordinate is 3e-4 m).
  std::function<SolveModel()> far{};
  // The cables whose columns no closed form covers, taken by differences.
  int by_differences = 0;
};

// Every body's six columns in closed form against the mean of its difference columns a step h
// forward and back, per entry to this share of the column's largest entry and this many roundings
// of the forces of its row over the step (eps·Qscale/h: a force's terms, as large as Qscale, are
// worked out to a few eps of it, and a difference quotient divides that by h). The mean's error of
// the step is of the order h² (the forward columns' alone, of the order h, is up to 1.3e-5 of a
// column's largest entry on the grommet out and back); what is left is the tangents between two
// circles, found to 1e-13 rad, which the two-eye columns show at up to 1e-6 of it, and the rounding
// of large forces in a small column (a grommet's turn about z, 19 kN·m/rad: up to 83 roundings,
// 2.7e-6 of it). Measured: where beyond 64 roundings, within 1e-6 of the largest entry.
constexpr double kColumnTolerance = 2e-6;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon(), kRoundings = 64;

TEST(BodyStiffness, ClosedFormColumnsAreTheDifferenceColumns) {
  const std::vector<Rig> rigs = {
      {"four slings between points, turned far, with a force node", [] { return four_points(); }},
      {"eyes on circles: sides, offsets, rope diameter", eyes_on_circles},
      {"wraps, two eyes on circles, a point within the rim", wraps_and_two_eyes, -1, {}, 1},
      {"two eyes on circles: sides, offsets, rope diameter, a hook frame",
       [] { return two_eyes(); }},
      {"two eyes on circles far from the origin", [] { return two_eyes(); }, -1,
       [] {
         return two_eyes({3000.0, -2000.0, 0.0});
       }},
      {"grommet with Pinned and Force friction", grommet_with_friction},
      {"grommet out and back over a pin, turned in two bows",
       [] { return grommet_out_and_back(); }},
      {"grommet out and back far from the origin", [] { return grommet_out_and_back(); }, -1,
       [] {
         return grommet_out_and_back({3000.0, -2000.0, 0.0});
       }},
      {"slack grommet taken as just taut",
       [] { return grommet_out_and_back(Vector3d::Zero(), true); },
       0,
       {},
       0},
      {"basket over a trunnion, a turn over a point, Force friction", basket_and_turn},
      {"pins on wraps: a pin's place on the circle, a slack chain", pins_on_wraps},
      {"shackles on contacts", shackles_on_contacts},
      {"a body below a body, joint steps below it", body_below_a_body},
      {"slack sling taken as just taut", [] { return four_points(); }, 3},
      {"far from the origin", [] { return four_points(); }, -1,
       [] {
         return four_points({3000.0, -2000.0, 0.0});
       }},
  };
  for (const Rig& rig : rigs) {
    SCOPED_TRACE(rig.name);
    const SolveModel m = rig.make(), far = rig.far ? rig.far() : SolveModel{};
    const SolveModel& closed_on = rig.far ? far : m;
    SolveState s0 = initial_state(m);
    const SolveState s_closed = initial_state(closed_on);
    const System sys(m, s0), sys_closed(closed_on, s_closed);
    System::Law law;
    if (rig.marked >= 0) law = tightening_law(sys, s0, rig.marked);
    const System::Law* by = rig.marked >= 0 ? &law : nullptr;
    internal::Config base, base_closed;
    sys.evaluate(s0, base, by);
    sys_closed.evaluate(s_closed, base_closed, by);
    internal::ColumnWork work, work_closed;
    sys.begin_columns(base, work);
    sys_closed.begin_columns(base_closed, work_closed);
    int bodies = 0;
    for (int j = 0; j < sys.n(); ++j) {
      if (sys.dofs[j].slot != 0 || sys.rigid_first[sys.dofs[j].frame] != j) continue;
      ++bodies;
      const std::vector<int>& rows = sys.dof_rows[j];
      double h[6];
      std::vector<std::vector<double>> closed(6, std::vector<double>(rows.size()));
      double* out[6];
      for (int k = 0; k < 6; ++k) {
        h[k] = sys.step_size(s0, j + k);
        out[k] = closed[k].data();
      }
      sys_closed.body_columns(s_closed, j, h, base_closed, work_closed, by, out);
      for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(sys.dofs[j + k].name);
        // The difference columns a step h forward and back, and their mean.
        std::vector<double> forward(rows.size()), back(rows.size());
        const double v = sys.get(s0, j + k);
        sys.set(s0, j + k, v + h[k]);
        sys.column(s0, j + k, h[k], base, work, by, forward.data());
        sys.set(s0, j + k, v - h[k]);
        sys.column(s0, j + k, -h[k], base, work, by, back.data());
        sys.set(s0, j + k, v);
        double largest = 0.0;
        for (double e : forward) largest = std::max(largest, std::abs(e));
        ASSERT_GT(largest, 0.0);
        for (size_t a = 0; a < rows.size(); ++a) {
          const double central = 0.5 * (forward[a] + back[a]);
          const double rounding = kEpsilon * base.Qscale[rows[a]] / h[k];
          EXPECT_NEAR(closed[k][a], central, kColumnTolerance * largest + kRoundings * rounding)
              << "row " << sys.dofs[rows[a]].name;
        }
      }
    }
    EXPECT_GT(bodies, 0);
    EXPECT_EQ(work_closed.cables_by_differences, rig.by_differences);
  }
}

}  // namespace
}  // namespace velm::solver::body_stiffness_test
