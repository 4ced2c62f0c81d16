// Visual and Force. A visual shows a mesh resource on a frame ("res: cube.obj"), offset, rotated
// and scaled in the frame's axes (the mesh is scaled along its own axes, turned, then moved by the
// offset); a force pushes on a point with a constant force in global axes.
//
//   s->new_visual("V", {.parent = body, .path = "res: cube.obj", .scale = {2, 1, 1}});
//   s->new_force("F", {.parent = point, .force = {0, 0, -10}});
#pragma once

#include "velm/scene/frame.h"

namespace velm {

class Visual : public virtual Node {
 public:
  Visual() = default;
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }

  // A resource name; absolute paths and ".." are refused, a missing file is not.
  std::string path() const;
  void set_path(const std::string& path);
  Vector3 offset() const;  // [m], parent axes
  void set_offset(const Vector3& offset);
  Vector3 rotation() const;  // rotation vector [deg]
  void set_rotation(const Vector3& rotation);
  Vector3 scale() const;
  void set_scale(const Vector3& scale);

  std::string give_python_code() const override;

 protected:
  bool _is_valid_parent(const Node& parent) const override;
  std::string _valid_parent_description() const override { return "a Frame or None"; }

 private:
  std::string path_;
  Vector3 offset_ = Vector3::Zero();
  Vector3 rotation_ = Vector3::Zero();
  Vector3 scale_ = Vector3::Ones();
};

class Force : public virtual Node {
 public:
  Force() = default;
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }

  Vector3 force() const;  // [kN], global axes
  void set_force(const Vector3& force);
  double fx() const { return force()[0]; }
  double fy() const { return force()[1]; }
  double fz() const { return force()[2]; }
  void set_fz(double v);

  void set_parent(const NodePtr& parent) override;
  std::string give_python_code() const override;

 protected:
  bool _is_valid_parent(const Node& parent) const override;
  std::string _valid_parent_description() const override { return "a Point"; }

 private:
  Vector3 force_ = Vector3::Zero();
};

}  // namespace velm
