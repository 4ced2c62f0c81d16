/*
 * Implements Point and Circle. Getters check that the node is alive before reading. Setters first
 * validate the value, then run through node_setter_manageable (keyed by property name) and
 * node_setter_observable, and finally call a core_set_* step that stores the value and calls
 * geometry_changed. Global positions and axes are derived from global_pose_of. give_python_code
 * writes a script call that recreates the node.
 */
#include "velm/scene/point.h"

#include <cmath>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_text.h"

namespace velm {

// --- Point

Vector3 Point::position() const {
  check_alive();
  return position_;
}

void Point::set_position(const Vector3& position) {
  // The finiteness check runs before either wrapper, so a NaN or infinite position never reaches
  // the manager or the observers.
  check_finite(position, "position of " + repr_str(name()));
  node_setter_manageable(*this, "position", [&] {
    node_setter_observable(*this, [&] { core_set_position(position); });
  });
}

void Point::set_x(double v) {
  // Replaces one component of the current position and goes through set_position, so the
  // single-axis setters get the same checks and notifications as set_position.
  set_position(with_component(position(), 0, v));
}

void Point::set_y(double v) {
  set_position(with_component(position(), 1, v));
}

void Point::set_z(double v) {
  set_position(with_component(position(), 2, v));
}

// Stores the position without the manageable or observable wrappers. It is meant for callers that
// already run inside them, as change_parent_to does.
void Point::core_set_position(const Vector3& position) {
  check_alive();
  position_ = position;
  geometry_changed();
}

Vector3 Point::global_position() const {
  check_alive();
  return global_pose_of(this).p;
}

void Point::set_global_position(const Vector3& position) {
  check_finite(position, "global position of " + repr_str(name()));
  // Converts the global position into the axes of the parent's pose and sets that as the local
  // position.
  set_position(
      placement_in(global_pose_of(parent().get()), {Matrix3::Identity(), position}).position);
}

void Point::set_parent(const NodePtr& parent) {
  node_setter_observable(*this, [&] { Node::set_parent(parent); });
}

bool Point::_is_valid_parent(const Node& parent) const {
  return dynamic_cast<const Frame*>(&parent) != nullptr;
}

Vector6 Point::applied_force() const {
  check_alive();
  return results.applied_force;
}

double Point::force() const {
  // The norm of the first three components only, so the moment part is ignored: (3, 4, 0, …) gives
  // 5.
  return applied_force().head<3>().norm();
}

std::string Point::give_python_code() const {
  check_alive();
  ScriptCall call("s.new_point");
  call.arg(py_text(name()));
  // The parent keyword is left out when parent_for_export gives no node.
  if (const NodePtr p = parent_for_export()) call.kw("parent", py_text(p->name()));
  call.kw("position", py_vector(position()));
  return call.str();
}

void Point::change_parent_to(const NodePtr& new_parent) {
  // The global position is taken before the parent changes, so the point stays in the same place
  // in the world under its new parent.
  const Vector3 global = global_position();
  node_setter_observable(*this, [&] {
    set_parent(new_parent);
    core_set_position(
        placement_in(global_pose_of(new_parent.get()), {Matrix3::Identity(), global}).position);
  });
}

Vector3 Point::get_annotation_position(const Value&, const Value&) const {
  return global_position();
}

// --- Circle

void check_circle_radius(double radius, const std::string& name) {
  // NaN fails isfinite, and a radius of 0 is allowed.
  if (!std::isfinite(radius) || radius < 0)
    throw ValueError("radius of " + repr_str(name) + " should be 0 or larger, got " +
                     repr_real(radius));
}

void check_circle_axis(const Vector3& axis, const std::string& name) {
  check_finite(axis, "axis of " + repr_str(name));
  if (axis.norm() < 1e-12)
    throw ValueError("axis of " + repr_str(name) + " can not be a zero vector");
}

std::shared_ptr<Point> Circle::point() const {
  return std::dynamic_pointer_cast<Point>(parent());
}

double Circle::radius() const {
  check_alive();
  return radius_;
}

void Circle::set_radius(double radius) {
  check_alive();
  check_circle_radius(radius, name());
  node_setter_manageable(*this, "radius", [&] {
    // The old radius is saved so that it can be restored if an observer refuses the new one.
    const double before = radius_;
    try {
      node_setter_observable(*this, [&] { core_set_radius(radius); });
    } catch (...) {
      // An observer refused the new radius (a sling whose eye no longer fits around the pin): the
      // circle keeps its radius, and the observers are told again so that they return to it too.
      // Otherwise the scene would save a radius that its own script refuses on loading.
      try {
        node_setter_observable(*this, [&] { core_set_radius(before); });
      } catch (...) {
        // They held the old radius before; the first failure is the one to report.
      }
      throw;
    }
  });
}

void Circle::core_set_radius(double radius) {
  check_alive();
  radius_ = radius;
  geometry_changed();
}

Vector3 Circle::axis() const {
  check_alive();
  return axis_;
}

void Circle::set_axis(const Vector3& axis) {
  check_alive();
  check_circle_axis(axis, name());
  node_setter_manageable(*this, "axis", [&] {
    node_setter_observable(*this, [&] {
      axis_ = axis;
      geometry_changed();
    });
  });
}

Vector3 Circle::global_axis() const {
  check_alive();
  // Normalizing makes a stored axis such as {0, 0, 2} come out as a unit vector.
  return (global_pose_of(this).R * axis_).normalized();
}

Vector3 Circle::global_position() const {
  check_alive();
  return global_pose_of(this).p;
}

bool Circle::is_roundbar() const {
  check_alive();
  return roundbar_;
}

void Circle::set_is_roundbar(bool v) {
  node_setter_manageable(*this, "is_roundbar", [&] { roundbar_ = v; });
}

Vector3 Circle::reference_direction() const {
  const Matrix3 R = global_pose_of(this).R;
  const Vector3 a = global_axis();
  // Tries the frame's x column first, then y. The first one whose part off the axis is longer than
  // 1e-9 is used.
  for (int i = 0; i < 2; ++i) {
    const Vector3 d = R.col(i);
    const Vector3 projected = d - a * a.dot(d);
    if (projected.norm() > 1e-9) return projected.normalized();
  }
  return R.col(2);  // not reached: x and y can not both lie along the axis
}

void Circle::set_parent(const NodePtr& parent) {
  // A circle cannot leave its point: a None parent is refused here, before the observers are
  // involved.
  if (!parent)
    throw ValueError("The parent of Circle " + repr_str(name()) + " should be a Point, got None");
  node_setter_observable(*this, [&] { Node::set_parent(parent); });
}

bool Circle::_is_valid_parent(const Node& parent) const {
  return dynamic_cast<const Point*>(&parent) != nullptr;
}

std::string Circle::give_python_code() const {
  check_alive();
  ScriptCall call("s.new_circle");
  call.arg(py_text(name()));
  call.kw("parent", py_text(parent()->name()));
  call.kw("axis", py_vector(axis()));
  call.kw("radius", py_real(radius()));
  std::string out = call.str();
  // The roundbar flag is written as a separate assignment line, and only when it is true.
  if (is_roundbar()) out += "\n" + py_node(name()) + ".is_roundbar = True";
  return out;
}

Vector3 Circle::get_annotation_position(const Value&, const Value&) const {
  return global_position();
}

}  // namespace velm
