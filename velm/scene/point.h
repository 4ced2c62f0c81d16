// Point and Circle: where cables connect. A point sits on a frame (or in the world); a circle sits
// on a point, with an axis in the axes of the point's frame and a radius.
//
//   auto p = s->new_point("P", {.parent = frame, .position = {1, 0, 0}});
//   auto c = s->new_circle("C", {.parent = p, .axis = {0, 0, 2}, .radius = 0.3});
//   c->global_axis();   // unit vector
//
// Changes of a point's position or parent and of a circle's radius, axis or parent tell their
// observers (cables, sling nodes and geometric contacts follow them).
#pragma once

#include "velm/scene/frame.h"

namespace velm {

class Point : public virtual Node {
 public:
  Point() = default;
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }

  Vector3 position() const;  // [m], axes of the parent frame
  void set_position(const Vector3& position);
  double x() const { return position()[0]; }
  double y() const { return position()[1]; }
  double z() const { return position()[2]; }
  void set_x(double v);
  void set_y(double v);
  void set_z(double v);
  Vector3 global_position() const;
  void set_global_position(const Vector3& position);
  double gz() const { return global_position()[2]; }

  void set_parent(const NodePtr& parent) override;

  struct Results {
    // Everything that acts on the point, the pull of the cables over its circles included, global
    // axes [kN, kNm].
    Vector6 applied_force = Vector6::Zero();
  };
  Results results;
  Vector6 applied_force() const;
  // Norm of the force part of applied_force [kN].
  double force() const;

  void core_set_position(const Vector3& position);

  std::string give_python_code() const override;
  void change_parent_to(const NodePtr& new_parent) override;
  Vector3 get_annotation_position(const Value& position3d, const Value& position1f) const override;

 protected:
  bool _is_valid_parent(const Node& parent) const override;
  std::string _valid_parent_description() const override { return "a Frame or None"; }

 private:
  Vector3 position_ = Vector3::Zero();
};

class Circle : public virtual Node {
 public:
  Circle() = default;
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }

  std::shared_ptr<Point> point() const;
  double radius() const;  // [m]
  void set_radius(double radius);
  Vector3 axis() const;  // axes of the point's frame
  void set_axis(const Vector3& axis);
  // Unit axis in global axes.
  Vector3 global_axis() const;
  Vector3 global_position() const;  // the centre [m]
  bool is_roundbar() const;
  void set_is_roundbar(bool v);
  // The direction from which positions on the circle count as a fraction of a turn: the x axis of
  // the point's frame projected on the circle's plane, or its y axis where x is along the axis.
  Vector3 reference_direction() const;

  void set_parent(const NodePtr& parent) override;
  void core_set_radius(double radius);

  std::string give_python_code() const override;
  Vector3 get_annotation_position(const Value& position3d, const Value& position1f) const override;

 protected:
  bool _is_valid_parent(const Node& parent) const override;
  std::string _valid_parent_description() const override { return "a Point"; }

 private:
  double radius_ = 1.0;
  Vector3 axis_ = Vector3::UnitY();
  bool roundbar_ = false;
};

// Checks a radius and an axis for a circle named `name`; ValueError otherwise.
void check_circle_radius(double radius, const std::string& name);
void check_circle_axis(const Vector3& axis, const std::string& name);

}  // namespace velm
