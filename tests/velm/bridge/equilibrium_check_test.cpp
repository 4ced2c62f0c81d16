// An independent check of solved scenes: after a solve, the loads on every free body and on what
// hangs below it are summed from the cable geometry (contact points, span directions), the span
// tensions, the weights and the applied forces, and must balance in every free degree of freedom,
// a contact's free angles among them; every cable's tensions must follow from its stretch, its EA
// and its friction. A small push in each free degree of freedom must meet loads that push it back.
// Nothing here uses the solver's own unbalance or rotation code, so a fault there shows as an
// unbalance here.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>

#include "tests/support/solver_families.h"
#include "tests/support/test_support.h"
#include "velm/bridge/scene_statics.h"
#include "velm/scene/cable.h"
#include "velm/scene/contact.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/scene/visual.h"
#include "velm/script/interpreter.h"

namespace velm {
namespace {

// Largest unbalanced generalized force, relative to the largest load on the body (and for a turn,
// times the largest lever).
constexpr double kBalanceTolerance = 1e-6;
// The solver's own tolerance of a generalized force [kN, kN·m].
constexpr double kSolveTolerance = 1e-6;
// Tensions are computed from the same geometry, so they agree to rounding.
constexpr double kTensionTolerance = 1e-9;

// The frame whose pose carries the node: the node itself or its nearest frame ancestor; none for
// the world.
std::shared_ptr<Frame> carrier(NodePtr n) {
  for (; n; n = n->parent())
    if (auto f = std::dynamic_pointer_cast<Frame>(n)) return f;
  return nullptr;
}

Vector3 position_of(const NodePtr& n) {
  if (auto p = std::dynamic_pointer_cast<Point>(n)) return p->global_position();
  return std::dynamic_pointer_cast<Circle>(n)->global_position();
}

struct Load {
  Vector3 at;
  Vector3 force;
};

// The tension of each span: the solve's results, or, at a state the solver has not seen (a pushed
// one), what the stretch of each straight span gives (the families have no friction).
enum class Tensions { Results, FromStretch };

std::vector<double> span_tensions(const Cable& c, Tensions source) {
  if (source == Tensions::Results) return c.results.span_tensions;
  const double L = c.length(), EA = c.EA();
  const double strain = (c.geometry().path_length - L) / L;
  return std::vector<double>(c.connections().size() - 1, std::max(0.0, EA * strain));
}

// Where the line from `from` touches the circle of a pass's arc (its centre line's) in the arc's
// plane: of the two tangent points, the one nearer `near`, the geometry's own contact point.
Vector3 touching(const solver::CableGeometry::PassArc& arc, const Vector3& from,
                 const Vector3& near) {
  const Vector3 q = from - arc.centre;
  const double x = q.dot(arc.e1), y = q.dot(arc.e2);
  const double spread = std::acos(std::min(1.0, arc.radius / std::hypot(x, y)));
  Vector3 best = near;
  for (const double side : {-1.0, 1.0}) {
    const double a = std::atan2(y, x) + side * spread;
    const Vector3 at = arc.centre + arc.radius * (std::cos(a) * arc.e1 + std::sin(a) * arc.e2);
    if (side < 0 || (at - near).norm() < (best - near).norm()) best = at;
  }
  return best;
}

// Every load on the frames that carry it: weights at the cogs, applied forces at their points, and
// each free span pulling its two passes towards each other with its tension, along the line between
// its contact points. An open cable's end on a circle (a sling's eye round a bow) pulls through the
// pass's centre, and the far pass is pulled back on the same line: at a point, at the other end's
// centre, or where the line touches an intermediate circle.
std::map<const Frame*, std::vector<Load>> loads_by_frame(const Scene& s,
                                                         Tensions source = Tensions::Results) {
  std::map<const Frame*, std::vector<Load>> loads;
  auto add = [&](const NodePtr& n, const Load& load) {
    if (auto f = carrier(n)) loads[f.get()].push_back(load);
  };
  for (const auto& b : s.nodes_of_type<RigidBody>())
    add(b, {b->to_glob_position(b->cog()), Vector3(0, 0, -b->mass() * s.g())});
  for (const auto& f : s.nodes_of_type<Force>()) add(f, {position_of(f->parent()), f->force()});
  for (const auto& c : s.nodes_of_type<Cable>()) {
    const solver::CableGeometry& g = c->geometry();
    const std::vector<NodePtr> passes = c->connections();
    const std::vector<double> tension = span_tensions(*c, source);
    EXPECT_EQ(tension.size(), passes.size() - 1) << c->name();
    auto circle = [&](size_t pass) { return std::dynamic_pointer_cast<Circle>(passes[pass]); };
    auto eye = [&](size_t pass) {
      return !c->_isloop() && (pass == 0 || pass + 1 == passes.size()) && circle(pass);
    };
    for (size_t k = 0; k < tension.size() && k + 1 < passes.size(); ++k) {
      const Vector3 from = g.leave_points[k], to = g.arrive_points[k + 1];
      EXPECT_NEAR((to - from).norm(), g.segment_lengths[2 * k + 1], 1e-9) << c->name() << k;
      Vector3 a = eye(k) ? g.arcs[k].centre : from, b = eye(k + 1) ? g.arcs[k + 1].centre : to;
      if (eye(k) && !eye(k + 1) && circle(k + 1)) b = touching(g.arcs[k + 1], a, to);
      if (eye(k + 1) && !eye(k) && circle(k)) a = touching(g.arcs[k], b, from);
      const Vector3 pull = tension[k] * (b - a).normalized();
      add(passes[k], {a, pull});
      add(passes[k + 1], {b, -pull});
    }
  }
  return loads;
}

// The loads on `frame` and on every frame below it.
std::vector<Load> loads_below(const std::map<const Frame*, std::vector<Load>>& loads,
                              const Frame& frame) {
  std::vector<Load> out;
  for (const auto& [f, list] : loads)
    for (const Node* n = f; n; n = n->parent().get())
      if (n == &frame) {
        out.insert(out.end(), list.begin(), list.end());
        break;
      }
  return out;
}

// One free degree of freedom as the loads see it: a shift along `axis`, or a turn about `axis`
// through `origin`; its generalized force relative to the largest load (times the largest lever
// for a turn).
struct Motion {
  bool turn;
  Vector3 axis, origin;
};

double generalized_force(const std::vector<Load>& loads, const Motion& m, double* relative) {
  Vector3 force = Vector3::Zero(), moment = Vector3::Zero();
  double largest = 0.0, lever = 1.0;
  for (const Load& l : loads) {
    force += l.force;
    moment += (l.at - m.origin).cross(l.force);
    largest = std::max(largest, l.force.norm());
    lever = std::max(lever, (l.at - m.origin).norm());
  }
  const double q = m.turn ? moment.dot(m.axis) : force.dot(m.axis);
  *relative = std::abs(q) / (m.turn ? largest * lever : largest);
  return q;
}

// The rotation of a rotation vector in degrees, by Eigen's own axis-angle.
Matrix3 rotation_of(const Vector3& rotvec_deg) {
  const double deg = rotvec_deg.norm();
  if (deg == 0.0) return Matrix3::Identity();
  return Eigen::AngleAxisd(deg * std::numbers::pi / 180.0, rotvec_deg / deg).toRotationMatrix();
}

// The global angular velocity per radian of rotation-vector component i at `rotvec_deg`, by central
// differences of the rotation matrix.
Vector3 turn_of_component(const Vector3& rotvec_deg, int i) {
  const double h = 1e-4;  // [deg]
  Vector3 step = Vector3::Zero();
  step[i] = h;
  const Matrix3 dR = (rotation_of(rotvec_deg + step) - rotation_of(rotvec_deg - step)) / (2 * h);
  const Matrix3 w = dR * rotation_of(rotvec_deg).transpose() * (180.0 / std::numbers::pi);
  return Vector3(w(2, 1) - w(1, 2), w(0, 2) - w(2, 0), w(1, 0) - w(0, 1)) / 2.0;
}

// Every free degree of freedom of the scene: each free frame's own (the scenes hang their free
// frames from the world) and each contact's free angles, with the frame whose loads it moves.
// `push` moves it by `amount` [m or deg] first.
struct FreeDof {
  std::string name;
  std::shared_ptr<Frame> moved;
  std::function<Motion()> motion;
  std::function<void(double amount)> push;
};

std::vector<FreeDof> free_dofs(const Scene& s) {
  std::vector<FreeDof> out;
  for (const auto& frame : s.nodes_of_type<Frame>()) {
    if (frame->is_fully_fixed() || is_contact_frame(*frame)) continue;
    EXPECT_EQ(frame->parent(), nullptr) << frame->name();
    EXPECT_LT((rotation_of(frame->rotation()) - frame->global_rotation_matrix()).norm(), 1e-12);
    for (int i = 0; i < 6; ++i) {
      if (frame->fixed_dof(i)) continue;
      Frame* f = frame.get();
      out.push_back(
          {frame->name() + " dof " + std::to_string(i), frame,
           [f, i] {
             if (i < 3) return Motion{false, Vector3::Unit(i), Vector3::Zero()};
             return Motion{true, turn_of_component(f->rotation(), i - 3), f->global_position()};
           },
           [f, i](double amount) {
             if (i < 3)
               f->set_position(f->position() + amount * Vector3::Unit(i));
             else
               f->set_rotation(f->rotation() + amount * Vector3::Unit(i - 3));
           }});
    }
  }
  for (const auto& gc : s.nodes_of_type<GeometricContact>()) {
    GeometricContact* c = gc.get();
    auto push = [c](int which) {
      return [c, which](double a) {
        c->core_set_angles(c->rotation_on_parent() + (which == 0 ? a : 0.0),
                           c->swivel() + (which == 1 ? a : 0.0),
                           c->child_rotation() + (which == 2 ? a : 0.0));
      };
    };
    // A turn of the pin about the hole's axis, of the child about its swivel (the line from the
    // hole's centre to the pin's), and of the child about the pin's axis.
    if (!c->fixed_to_parent())
      out.push_back({gc->name() + " rotation_on_parent", c->_pin_hole_connection(),
                     [c] {
                       return Motion{true, c->parent_circle()->global_axis(),
                                     c->parent_circle()->global_position()};
                     },
                     push(0)});
    if (!c->swivel_fixed())
      out.push_back({gc->name() + " swivel", c->_axis_on_child(),
                     [c] {
                       return Motion{true,
                                     c->_pin_hole_connection()->global_rotation_matrix().col(0),
                                     c->child()->global_position()};
                     },
                     push(1)});
    if (!c->child_fixed())
      out.push_back(
          {gc->name() + " child_rotation", c->_axis_on_child(),
           [c] {
             return Motion{true, c->child()->global_axis(), c->child()->global_position()};
           },
           push(2)});
  }
  return out;
}

// Checks every free degree of freedom for balance; returns the largest relative unbalance.
double check_balance(const Scene& s, double tolerance = kBalanceTolerance) {
  const auto loads = loads_by_frame(s);
  double worst = 0.0;
  for (const FreeDof& d : free_dofs(s)) {
    const std::vector<Load> below = loads_below(loads, *d.moved);
    if (below.empty()) {
      ADD_FAILURE() << "nothing acts on " << d.name;
      continue;
    }
    double unbalance;
    const double q = generalized_force(below, d.motion(), &unbalance);
    // The solver balances each generalized force to its tolerance [kN, kN·m]: below that, the own
    // loads of a light part (a shackle on a sling of a few kN) may leave more than `tolerance` of
    // them.
    if (std::abs(q) > kSolveTolerance) {
      EXPECT_LT(unbalance, tolerance) << d.name;
    }
    worst = std::max(worst, unbalance);
  }
  return worst;
}

// A small push in each free degree of freedom on its own, either way, is met by loads that push it
// back (their generalized force opposes the push), the tensions following the stretch.
void check_stable(Scene& s) {
  const auto solved = s.state();
  for (const FreeDof& d : free_dofs(s)) {
    const bool turn = d.motion().turn;
    for (double amount : {-1.0, 1.0}) {
      d.push(amount * (turn ? 0.05 : 1e-3));  // [deg or m]
      double relative;
      const double q = generalized_force(
          loads_below(loads_by_frame(s, Tensions::FromStretch), *d.moved), d.motion(), &relative);
      EXPECT_LT(q * amount, 0.0) << d.name << " pushed " << amount;
      s.set_state(*solved);
    }
  }
}

double ratio(double factor, double wrap_deg) {
  return std::pow((1 + factor) / (1 - factor), wrap_deg / 180.0);
}

// Unstretched length of a wrap of stretched length `s` over which the tension grows from `before`
// to before * growth evenly in the log along the wrap (Simpson's rule).
double unstretched_wrap(double s, double before, double growth, double EA) {
  const int n = 64;
  double sum = 0.0;
  for (int j = 0; j <= n; ++j) {
    const double w = (j == 0 || j == n) ? 1.0 : (j % 2 ? 4.0 : 2.0);
    sum += w / (1.0 + before * std::pow(growth, double(j) / n) / EA);
  }
  return s * sum / (3.0 * n);
}

// Checks the tensions of every cable against its stretch, EA and friction.
void check_tensions(const Scene& s) {
  for (const auto& c : s.nodes_of_type<Cable>()) {
    SCOPED_TRACE(c->name());
    const solver::CableGeometry& g = c->geometry();
    const std::vector<double>& T = c->results.span_tensions;
    const size_t spans = T.size();
    ASSERT_EQ(g.segment_lengths.size(), 2 * spans);
    double path = 0.0;
    for (double l : g.segment_lengths) path += l;
    EXPECT_NEAR(path, g.path_length, 1e-12 * path);
    const double L = c->length(), EA = c->EA();
    auto near = [](double a, double b) {
      return std::abs(a - b) <= kTensionTolerance * std::max(std::abs(b), 1.0);
    };

    const std::vector<FrictionType> type = c->friction_type();
    if (std::all_of(type.begin(), type.end(),
                    [](FrictionType t) { return t == FrictionType::No; })) {
      const double expected = std::max(0.0, EA * (path - L) / L);
      for (size_t k = 0; k < spans; ++k) EXPECT_PRED2(near, T[k], expected) << "span " << k;
      continue;
    }
    // Friction point j sits at pass j on a loop (between the last span and span 0 at j = 0), at
    // pass j + 1 on an open cable.
    const bool loop = c->_isloop();
    const OptionalReals factor = c->friction_force_factor();
    const std::vector<double> wrap = c->angles_at_connections();
    ASSERT_EQ(type.size(), loop ? spans : spans - 1);
    double unstretched = 0.0;
    int pins = 0;
    for (size_t j = 0; j < type.size(); ++j) {
      const size_t pass = loop ? j : j + 1;
      const double before = T[(pass + spans - 1) % spans], after = T[pass % spans];
      const double s_wrap = g.segment_lengths[2 * (pass % spans)];
      switch (type[j]) {
        case FrictionType::No:
          EXPECT_PRED2(near, after, before) << "pass " << pass;
          unstretched += s_wrap / (1 + after / EA);
          break;
        case FrictionType::Force:
          EXPECT_PRED2(near, after, before * ratio(*factor[j], wrap[pass])) << "pass " << pass;
          unstretched += unstretched_wrap(s_wrap, before, after / before, EA);
          break;
        case FrictionType::Pinned:
          // The factor that would hold the tensions found across the pin.
          ++pins;
          ASSERT_TRUE(c->calculated_friction_factor());
          EXPECT_PRED2(near, before * ratio(*c->calculated_friction_factor(), wrap[pass]), after);
          // The wrap sticks on either side of its middle with the tension of the span there.
          unstretched += 0.5 * s_wrap / (1 + before / EA) + 0.5 * s_wrap / (1 + after / EA);
          EXPECT_FALSE(c->pin_position_cable()[j].has_value() && !(loop && j == 0));
          EXPECT_FALSE(c->pin_position_circle()[j].has_value());
          break;
      }
    }
    // One pin at most on a loop, none on an open cable: the cable is one piece of length L.
    ASSERT_LE(pins, loop ? 1 : 0);
    for (size_t k = 0; k < spans; ++k)
      unstretched += g.segment_lengths[2 * k + 1] / (1 + T[k] / EA);
    EXPECT_NEAR(unstretched, L, kTensionTolerance * L);
  }
}

// ---- scenes, their numbers drawn from a seeded generator

class Draw {
 public:
  explicit Draw(unsigned seed) : rng_(seed) {}
  double operator()(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng_); }

 private:
  std::mt19937 rng_;
};

// A cable from `a` to `b` a little shorter than the present distance, so it starts taut.
void sling(Scene& s, const std::string& name, const NodeRef& a, const NodeRef& b, Draw& d) {
  auto c = s.new_cable(name, {.endA = a, .endB = b, .EA = std::pow(10.0, d(4.0, 6.0))});
  c->set_length(c->length() * d(0.997, 1.0));
}

// A body of random mass with its cog off its centre, hung from `legs` fixed points above it, its
// lifting points spread around its top.
std::shared_ptr<RigidBody> body_on_legs(Scene& s, const std::string& name, int legs, Draw& d,
                                        const Vector3& position = Vector3::Zero(),
                                        const Fixity& fixed = kAllFree) {
  auto body = s.new_rigidbody(name, {.mass = d(5, 30),
                                     .cog = {d(-1, 1), d(-0.6, 0.6), d(-0.8, -0.2)},
                                     .position = position,
                                     .fixed = fixed});
  const double radius = d(1.5, 3.0);
  for (int i = 0; i < legs; ++i) {
    const double angle = 2 * std::numbers::pi * (i + d(-0.1, 0.1)) / legs;
    const std::string id = name + "/p" + std::to_string(i);
    auto p = s.new_point(
        id,
        {.parent = body, .position = {radius * std::cos(angle), radius * std::sin(angle), 0.3}});
    auto top = s.new_point(
        id + "/top", {.position = p->global_position() + Vector3(d(-2, 2), d(-2, 2), d(6, 10))});
    sling(s, id + "/sling", top, p, d);
  }
  return body;
}

void legs_2(Scene& s, Draw& d) {
  body_on_legs(s, "Body", 2, d);
}
void legs_3(Scene& s, Draw& d) {
  body_on_legs(s, "Body", 3, d);
}
void legs_4(Scene& s, Draw& d) {
  body_on_legs(s, "Body", 4, d);
}

// A body on one cable from a fixed end, over a fixed sheave, to its hook; the fixed end lies a
// little out of the sheave's plane.
void over_sheave(Scene& s, Draw& d) {
  const double r = d(0.3, 1.0);
  s.new_point("Axle");
  s.new_circle("Sheave", {.parent = "Axle", .axis = {d(-0.2, 0.2), 1, d(-0.1, 0.1)}, .radius = r});
  s.new_point("Start", {.position = {-d(3, 6), d(-0.3, 0.3), d(-1, 1)}});
  auto body = s.new_rigidbody("Body", {.mass = d(5, 30),
                                       .cog = {d(-0.5, 0.5), d(-0.5, 0.5), d(-1, -0.2)},
                                       .position = {r, 0, -d(6, 10)},
                                       .fixed = kAllFree});
  s.new_point("Hook", {.parent = body, .position = {0, 0, 0.5}});
  auto c = s.new_cable(
      "Wire", {.connections = {"Start", "Sheave", "Hook"}, .EA = std::pow(10.0, d(4.0, 6.0))});
  c->set_length(c->length() * d(0.997, 1.0));
}

// A body on three legs, and a second one hanging from it on two, pushed sideways.
void chain(Scene& s, Draw& d) {
  body_on_legs(s, "Upper", 3, d);
  auto lower = s.new_rigidbody("Lower", {.mass = d(2, 10),
                                         .cog = {d(-0.5, 0.5), d(-0.3, 0.3), d(-0.6, -0.1)},
                                         .position = {0, 0, -d(3, 5)},
                                         .fixed = kAllFree});
  const double a = d(0.8, 1.5), b = d(0.8, 1.5);
  for (int side : {-1, 1}) {
    const std::string id = std::to_string(side + 1);
    s.new_point("Upper/under" + id, {.parent = "Upper", .position = {side * a, 0, -0.5}});
    s.new_point("Lower/top" + id, {.parent = lower, .position = {side * b, d(-0.2, 0.2), 0.3}});
    sling(s, "Link" + id, "Upper/under" + id, "Lower/top" + id, d);
  }
  s.new_force("Lower/top2/push", {.parent = "Lower/top2", .force = {d(-5, 5), d(-5, 5), 0}});
}

// A loop over two fixed pins and a pin on a body that may move and turn in the pins' plane.
std::shared_ptr<Cable> grommet(Scene& s, Draw& d) {
  const double span = d(3, 5);
  s.new_point("A");
  s.new_circle("A/pin", {.parent = "A", .radius = d(0.2, 0.5)});
  s.new_point("B", {.position = {span, 0, d(-0.5, 0.5)}});
  s.new_circle("B/pin", {.parent = "B", .radius = d(0.2, 0.5)});
  auto body = s.new_rigidbody("Body", {.mass = d(5, 30),
                                       .cog = {d(-0.5, 0.5), 0, d(-1, 0)},
                                       .position = {span / 2 + d(-0.5, 0.5), 0, -d(4, 6)},
                                       .fixed = {false, true, false, true, false, true}});
  s.new_point("C", {.parent = body, .position = {0, 0, 0.5}});
  s.new_circle("C/pin", {.parent = "C", .radius = d(0.2, 0.5)});
  auto c = s.new_cable("Grommet", {.connections = {"A/pin", "B/pin", "C/pin", "A/pin"},
                                   .EA = std::pow(10.0, d(4.0, 5.5))});
  c->set_length(c->length() * d(0.997, 1.0));
  return c;
}

void frictionless_grommet(Scene& s, Draw& d) {
  grommet(s, d);
}

void grommet_with_friction(Scene& s, Draw& d) {
  grommet(s, d)->update_connections(
      {.friction_type = std::vector{FrictionType::Pinned, FrictionType::Force, FrictionType::Force},
       .friction_force_factor = OptionalReals{std::nullopt, d(-0.2, 0.2), d(-0.2, 0.2)}});
}

// A body on three legs that may not move along x nor turn about y, started turned, and pushed.
void partly_fixed(Scene& s, Draw& d) {
  auto body =
      body_on_legs(s, "Body", 3, d, Vector3::Zero(), {true, false, false, false, true, false});
  body->set_rotation({d(-10, 10), 0, d(-10, 10)});
  s.new_force("Body/p0/push", {.parent = "Body/p0", .force = {d(-20, 20), d(-20, 20), d(-20, 0)}});
}

// A body in the bight of a cable between two fixed points, over a sheave of its own whose axis is
// tilted and whose pass is offset, so the spans leave its plane; free in all six degrees of
// freedom.
void bight(Scene& s, Draw& d, bool friction) {
  const double r = d(0.3, 1.0);
  s.new_point("Top1", {.position = {-d(2, 4), d(-0.5, 0.5), d(6, 9)}});
  s.new_point("Top2", {.position = {d(2, 4), d(-0.5, 0.5), d(6, 9)}});
  auto body = s.new_rigidbody(
      "Body",
      {.mass = d(5, 30), .cog = {d(-0.5, 0.5), d(-0.5, 0.5), d(-1, -0.2)}, .fixed = kAllFree});
  s.new_point("Body/axle", {.parent = body, .position = {0, 0, 0.5}});
  s.new_circle("Body/sheave",
               {.parent = "Body/axle", .axis = {d(-0.2, 0.2), 1, d(-0.2, 0.2)}, .radius = r});
  auto c = s.new_cable(
      "Wire", {.connections = {"Top1", "Body/sheave", "Top2"}, .EA = std::pow(10.0, d(4.0, 6.0))});
  c->update_connections({.reversed = std::vector<bool>{false, true, false},
                         .offsets = std::vector<double>{0, d(0, 0.2), 0}});
  if (friction)
    c->update_connections({.friction_type = std::vector{FrictionType::Force},
                           .friction_force_factor = OptionalReals{d(-0.2, 0.2)}});
  c->set_length(c->length() * d(0.997, 1.0));
}

void bight_frictionless(Scene& s, Draw& d) {
  bight(s, d, false);
}
void bight_with_friction(Scene& s, Draw& d) {
  bight(s, d, true);
}

// The generated rigs the solver's speed is measured on, as their model scripts build them.
void run(Scene& s, const std::string& script) {
  run_script(script, Value(std::static_pointer_cast<Scene>(s.shared_from_this())));
}
void chain_of_eight(Scene& s, Draw&) {
  run(s, testing::solver_families::chain(8));
}
void one_leg(Scene& s, Draw&) {
  run(s, testing::solver_families::legs(1));
}
void two_legs(Scene& s, Draw&) {
  run(s, testing::solver_families::legs(2));
}
void sixty_four_legs(Scene& s, Draw&) {
  run(s, testing::solver_families::legs(64));
}

struct Case {
  const char* name;
  std::function<void(Scene&, Draw&)> build;
};

const Case kCases[] = {
    {"body on two legs", legs_2},
    {"body on three legs", legs_3},
    {"body on four legs", legs_4},
    {"body over a sheave", over_sheave},
    {"two bodies in a chain", chain},
    {"frictionless grommet", frictionless_grommet},
    {"grommet with friction", grommet_with_friction},
    {"body with fixed degrees of freedom", partly_fixed},
    {"body in a bight over its own sheave", bight_frictionless},
    {"body in a bight over its own sheave, with friction", bight_with_friction},
    {"chain of eight bodies on four slings each", chain_of_eight},
    {"body on one leg from a hook", one_leg},
    {"body on two legs from a hook", two_legs},
    {"body on sixty-four legs from a hook", sixty_four_legs},
};

class EquilibriumCheck : public testing::ChannelTest {
 protected:
  void SetUp() override { solver::install_scene_statics(); }
};

TEST_F(EquilibriumCheck, SolvedScenesBalanceAndTheirCablesFollowTheirStretch) {
  for (const Case& c : kCases) {
    double worst = 0.0;
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      auto s = std::make_shared<Scene>();
      Draw draw(seed);
      c.build(*s, draw);
      ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
      worst = std::max(worst, check_balance(*s));
      check_tensions(*s);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty(c.name, text);
  }
}

// ---- the generated families, with the centre of gravity of their bodies moved

// A rig of the families and the moves of its centre of gravity [m] it is solved with.
struct Family {
  std::string name;
  std::string script;
  std::vector<Vector3> moves;
};

// Every rig up to 64 slings, with its centre of gravity where the family puts it and moved by
// 0.3 m either way along x and y.
std::vector<Family> families() {
  namespace fam = testing::solver_families;
  const std::vector<Vector3> all = {
      Vector3::Zero(), {0.3, 0, 0}, {-0.3, 0, 0}, {0, 0.3, 0}, {0, -0.3, 0}};
  std::vector<Family> out;
  for (int n : {1, 2, 4, 8, 16}) out.push_back({"chain " + std::to_string(n), fam::chain(n), all});
  for (int n : {1, 2, 3, 4, 8, 16, 32, 64})
    out.push_back({"legs " + std::to_string(n), fam::legs(n), all});
  for (int n : {4, 8, 16, 32, 64})
    out.push_back({"rows " + std::to_string(n), fam::rows({.padeyes = n}), all});
  for (int n : {4, 8, 16, 32, 64})
    out.push_back({"rows " + std::to_string(n) + " with the inner padeyes at 2.67",
                   fam::rows({.padeyes = n, .inner_x = 2.67}), all});
  out.push_back({"16 padeyes along x", fam::rows({.padeyes = 16, .spread_along_x = true}), all});
  return out;
}

// Whether a solve from the balance a scene holds ends where it started, to the bit: its first
// iteration finds it balanced and its own stiffness there finds it stable. A solve may judge the
// balance it reaches by the stiffness of the step that reached it; this is the judgement by the
// balance's own.
void expect_kept_by_its_own_stiffness(Scene& s) {
  const auto solved = s.state();
  ASSERT_TRUE(s.solve_statics()) << s.solve_activity_desc;
  const auto again = s.state();
  ASSERT_EQ(again->frames.size(), solved->frames.size());
  ASSERT_EQ(again->contacts.size(), solved->contacts.size());
  for (size_t f = 0; f < solved->frames.size(); ++f) {
    EXPECT_EQ(again->frames[f].position, solved->frames[f].position) << solved->frames[f].name;
    EXPECT_EQ(again->frames[f].rotation, solved->frames[f].rotation) << solved->frames[f].name;
  }
  for (size_t k = 0; k < solved->contacts.size(); ++k) {
    const SceneState::ContactEntry &a = again->contacts[k], &b = solved->contacts[k];
    EXPECT_EQ(a.rotation_on_parent, b.rotation_on_parent) << b.name;
    EXPECT_EQ(a.swivel, b.swivel) << b.name;
    EXPECT_EQ(a.child_rotation, b.child_rotation) << b.name;
  }
}

// Every rig converges, balances by the independent check to 1e-8 of its loads, is restored from a
// small push in each free direction, and is a balance by its own stiffness. One test per family,
// so that they run side by side.
class EveryFamily : public EquilibriumCheck, public ::testing::WithParamInterface<size_t> {};

TEST_P(EveryFamily, SolvesToAStableBalance) {
  const Family f = families().at(GetParam());
  for (const Vector3& move : f.moves) {
    SCOPED_TRACE(f.name + ", centre of gravity moved by (" + std::to_string(move.x()) + ", " +
                 std::to_string(move.y()) + ")");
    auto s = std::make_shared<Scene>();
    run(*s, f.script);
    for (const auto& body : s->nodes_of_type<RigidBody>())
      if (body->name().starts_with("Body")) body->set_cog(body->cog() + move);
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    check_balance(*s, 1e-8);
    check_stable(*s);
    expect_kept_by_its_own_stiffness(*s);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, EveryFamily, ::testing::Range<size_t>(0, families().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           const std::string family = families().at(info.param).name;
                           std::string name;
                           for (const char c : family)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

// A solve of a rig that once ended at a balance a push does not come back from either ends at one
// that passes the checks, or fails with a reason and writes nothing.
TEST_F(EquilibriumCheck, ARigNotYetSolvedFailsRatherThanEndAtAnUnstableBalance) {
  auto s = std::make_shared<Scene>();
  run(*s, testing::solver_families::rows({.padeyes = 16, .spread_along_x = true, .cog_dy = 0.3}));
  const auto body = std::dynamic_pointer_cast<RigidBody>(s->node("Body"));
  const Vector3 at = body->position();
  if (s->solve_statics()) {
    check_balance(*s, 1e-8);
    check_stable(*s);
  } else {
    EXPECT_TRUE(s->solve_activity_desc.starts_with("Statics ")) << s->solve_activity_desc;
    EXPECT_EQ(body->position(), at);  // nothing written
  }
}

// A shackle whose sling is slack falls about its pin and hangs bow down under it; with the sling
// taut it stands bow up, its bow towards the hook.
TEST_F(EquilibriumCheck, AShackleOnASlackSlingHangsBowDown) {
  for (const double slack : {0.0, 1.5}) {
    SCOPED_TRACE("sling made longer by " + std::to_string(slack) + " m");
    auto s = std::make_shared<Scene>();
    run(*s, testing::solver_families::rows({.padeyes = 4}));
    auto sling = std::dynamic_pointer_cast<Cable>(s->node("Sling1"));
    sling->set_length(sling->length() + slack);
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    check_balance(*s, 1e-8);
    const auto pin = std::dynamic_pointer_cast<Circle>(s->node("Shackle1/pin"));
    const Vector3 bow =
        std::dynamic_pointer_cast<Circle>(s->node("Shackle1/bow"))->global_position();
    const Vector3 from_pin = (bow - pin->global_position()).normalized();
    if (slack > 0.0) {
      // Straight down, as far as the pin's axis (across the body, which may roll) lets it.
      const Vector3 axis = pin->global_axis();
      const Vector3 down = (Vector3(0, 0, -1) + axis * axis.z()).normalized();
      EXPECT_EQ(sling->results.tension, 0.0);
      EXPECT_NEAR(from_pin.dot(down), 1.0, 1e-9);
    } else {
      const Vector3 hook = std::dynamic_pointer_cast<Point>(s->node("Hook1"))->global_position();
      EXPECT_GT(sling->results.tension, 100.0);
      EXPECT_GT(from_pin.dot((hook - pin->global_position()).normalized()), 0.98);
    }
  }
}

}  // namespace
}  // namespace velm
