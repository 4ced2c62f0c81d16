#include "velm/solver/solve_model.h"

#include <cmath>
#include <string>

#include "velm/core/errors.h"
#include "velm/solver/internal/rotation.h"

namespace velm::solver {

int add_frame(SolveModel& m, SolveFrame f) {
  m.frames.push_back(std::move(f));
  return static_cast<int>(m.frames.size()) - 1;
}

int add_point(SolveModel& m, SolvePoint p) {
  m.points.push_back(std::move(p));
  return static_cast<int>(m.points.size()) - 1;
}

int add_circle(SolveModel& m, SolveCircle c) {
  m.circles.push_back(std::move(c));
  return static_cast<int>(m.circles.size()) - 1;
}

ContactFrames add_geometric_contact(SolveModel& m, int parent_circle, int child_circle,
                                    const ContactSettings& s) {
  using internal::rotation_between;
  using internal::rotvec_from_rotation;
  const SolveCircle pc = m.circles.at(parent_circle);
  const SolveCircle cc = m.circles.at(child_circle);
  const SolvePoint pp = m.points.at(pc.point);
  const SolvePoint cp = m.points.at(cc.point);
  if (cp.frame == kWorld) throw ValueError("Contact child circle must be on a body");
  const Eigen::Vector3d Y = Eigen::Vector3d::UnitY();

  // At the parent circle's centre, y along its axis.
  SolveFrame on_parent;
  on_parent.name = s.name + "/_axis_on_parent";
  on_parent.parent = pp.frame;
  on_parent.position = pp.position;
  on_parent.rotation =
      rotvec_from_rotation(rotation_between(Y, pc.axis.normalized())) / internal::kDeg;

  // Turned about the parent's axis; then out to where the child circle's centre lies, the swivel
  // about the line between the centres, the quarter turn of a child that crosses the parent, and
  // the child's own rotation about its axis.
  SolveFrame hole;
  hole.name = s.name;
  hole.steps.push_back(
      {JointStep::Kind::Turn, 1, s.rotation_on_parent, !s.fixed_to_parent, "rotation_on_parent"});
  SolveFrame on_child;
  on_child.name = s.name;
  const double d = s.inside ? std::abs(pc.radius - cc.radius) : -(pc.radius + cc.radius);
  on_child.steps = {{JointStep::Kind::Shift, 0, d, false, ""},
                    {JointStep::Kind::Turn, 0, s.swivel, !s.swivel_fixed, "swivel"},
                    {JointStep::Kind::Turn, 0, s.inside ? 0.0 : 90.0, false, ""},
                    {JointStep::Kind::Turn, 1, s.child_rotation, !s.child_fixed, "child_rotation"}};

  ContactFrames out;
  out.axis_on_parent = add_frame(m, std::move(on_parent));
  hole.parent = out.axis_on_parent;
  out.pin_hole_connection = add_frame(m, std::move(hole));
  on_child.parent = out.pin_hole_connection;
  out.axis_on_child = add_frame(m, std::move(on_child));

  // The child body, fully fixed, its circle's centre at the origin and its axis along y.
  SolveFrame& body = m.frames[cp.frame];
  const Eigen::Matrix3d R = rotation_between(cc.axis.normalized(), Y);
  body.parent = out.axis_on_child;
  body.rotation = rotvec_from_rotation(R) / internal::kDeg;
  body.position = -(R * cp.position);
  body.fixed = all_fixed();
  body.steps.clear();
  return out;
}

namespace {

bool finite(const Eigen::Vector3d& v) {
  return v.allFinite();
}

}  // namespace

void validate(const SolveModel& m) {
  const int nf = static_cast<int>(m.frames.size());
  const int np = static_cast<int>(m.points.size());
  const int nc = static_cast<int>(m.circles.size());
  if (!std::isfinite(m.g)) throw ValueError("Gravity must be a finite number");
  for (int i = 0; i < nf; ++i) {
    const SolveFrame& f = m.frames[i];
    if (f.parent < kWorld || f.parent >= nf)
      throw ValueError("Frame " + f.name + " has an unknown parent");
    if (!finite(f.position) || !finite(f.rotation) || !finite(f.cog) || !std::isfinite(f.mass))
      throw ValueError("Frame " + f.name +
                       " has a position, rotation, mass or cog that is not finite");
    if (f.mass < 0.0) throw ValueError("Frame " + f.name + " has a negative mass");
    for (const JointStep& s : f.steps)
      if (s.axis < 0 || s.axis > 2 || !std::isfinite(s.value))
        throw ValueError("Frame " + f.name + " has an invalid joint step");
    // A chain of parents longer than the number of frames is a cycle.
    int p = f.parent, depth = 0;
    while (p != kWorld) {
      if (++depth > nf) throw ValueError("Frame " + f.name + " is its own ancestor");
      p = m.frames[p].parent;
    }
  }
  for (const SolvePoint& p : m.points) {
    if (p.frame < kWorld || p.frame >= nf) throw ValueError("Point on an unknown frame");
    if (!finite(p.position)) throw ValueError("Point position is not finite");
  }
  for (const SolveCircle& c : m.circles) {
    if (c.point < 0 || c.point >= np) throw ValueError("Circle on an unknown point");
    if (!finite(c.axis) || c.axis.norm() == 0.0) throw ValueError("Circle axis must not be zero");
    if (!(c.radius >= 0.0) || !std::isfinite(c.radius))
      throw ValueError("Circle radius must be zero or more");
  }
  for (const SolveForce& f : m.forces) {
    if (f.point < 0 || f.point >= np) throw ValueError("Force on an unknown point");
    if (!finite(f.force) || !finite(f.moment)) throw ValueError("Force is not finite");
  }
  for (const SolveCable& c : m.cables) {
    // (the cable's name joined to a text only for a fault: a solve validates its model every time)
    const auto fault = [&c](const std::string& what) {
      return ValueError("Cable " + c.name + what);
    };
    const int n = static_cast<int>(c.passes.size());
    if (n < 2 || (c.is_loop && n < 3)) throw fault(" needs at least two connections");
    for (const SolvePass& p : c.passes) {
      const int limit = p.kind == SolvePass::Kind::Point ? np : nc;
      if (p.index < 0 || p.index >= limit) throw fault(" runs over an unknown node");
      if (!std::isfinite(p.offset)) throw fault(" has an offset that is not finite");
    }
    if (c.is_loop && (c.passes.front().kind != c.passes.back().kind ||
                      c.passes.front().index != c.passes.back().index))
      throw fault(" is a loop but does not end where it starts");
    if (!(c.length > 0.0) || !std::isfinite(c.length))
      throw fault(" needs a length greater than 0");
    if (!(c.EA >= 0.0) || !std::isfinite(c.EA)) throw fault(" needs an EA of 0 or more");
    if (!(c.mass_per_length >= 0.0) || !std::isfinite(c.mass_per_length))
      throw fault(" needs a mass per length of 0 or more");
    if (!(c.diameter >= 0.0) || !std::isfinite(c.diameter))
      throw fault(" needs a diameter of 0 or more");
    // The friction rules (factors, pin positions, what holds a loop) are the cable's, checked
    // where its friction is set (Cable::check_friction_vector_properties); here only that every
    // friction point has its entry.
    const int nfr = c.is_loop ? n - 1 : n - 2;
    if (!c.friction.empty() && static_cast<int>(c.friction.size()) != nfr)
      throw fault(" has " + std::to_string(c.friction.size()) + " friction entries, expected " +
                  std::to_string(nfr));
  }
}

}  // namespace velm::solver
