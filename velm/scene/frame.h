// Frame and RigidBody: the nodes with a position and a rotation (six degrees of freedom) on which
// points, visuals and other frames sit.
//
// A frame's position [m] and rotation (rotation vector [deg]) are in its parent's axes; without a
// parent they are global. Fixity flags say which degrees of freedom the solver may not change.
//
//   auto f = s->new_frame("F", {.rotation = {0, 90, 0}});
//   f->to_glob_position({1, 0, 0});   // (0, 0, -1)
//   f->tilt_x();                      // -90 [deg]
//
// Solver results live in `results` (zero until a solve); the static solver (velm/solver) writes
// them after it has converged. The solver, the scene's state and loading move frames through the
// core_set_* functions, which skip the management check.
#pragma once

#include <unordered_map>

#include "velm/scene/node.h"

namespace velm {

class ScriptCall;

class Frame : public virtual Node {
 public:
  Frame() = default;
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }

  // --- local placement
  Vector3 position() const;
  void set_position(const Vector3& position);
  Vector3 rotation() const;
  void set_rotation(const Vector3& rotation);
  double x() const { return position()[0]; }
  double y() const { return position()[1]; }
  double z() const { return position()[2]; }
  double rx() const { return rotation()[0]; }
  double ry() const { return rotation()[1]; }
  double rz() const { return rotation()[2]; }
  void set_x(double v) { set_position(with_component(position(), 0, v)); }
  void set_y(double v) { set_position(with_component(position(), 1, v)); }
  void set_z(double v) { set_position(with_component(position(), 2, v)); }
  void set_rx(double v) { set_rotation(with_component(rotation(), 0, v)); }
  void set_ry(double v) { set_rotation(with_component(rotation(), 1, v)); }
  void set_rz(double v) { set_rotation(with_component(rotation(), 2, v)); }

  Fixity fixed() const;
  void set_fixed(const Fixity& fixed);
  bool fixed_dof(int i) const { return fixed()[static_cast<size_t>(i)]; }
  void set_fixed_dof(int i, bool v);
  bool is_fully_fixed() const;

  // --- global placement
  Matrix3 global_rotation_matrix() const;
  Vector3 global_position() const;
  void set_global_position(const Vector3& position);
  Vector3 global_rotation() const;
  void set_global_rotation(const Vector3& rotation);
  double gx() const { return global_position()[0]; }
  double gy() const { return global_position()[1]; }
  double gz() const { return global_position()[2]; }

  // --- conversions between this frame's axes and global axes
  Vector3 to_glob_position(const Vector3& local) const;
  Vector3 to_loc_position(const Vector3& global) const;
  Vector3 to_glob_direction(const Vector3& local) const;
  Vector3 to_loc_direction(const Vector3& global) const;

  // --- orientation readings [deg]
  double tilt_x() const;  // asin(x-axis . global z)
  double tilt_y() const;  // asin(y-axis . global z)
  double tilt_x_opposite() const { return -tilt_x(); }
  double tilt_y_opposite() const { return -tilt_y(); }
  double heel() const { return tilt_y(); }   // rotation about global x
  double trim() const { return -tilt_x(); }  // rotation about global y

  // --- solver results
  struct Results {
    // Force and moment the frame passes to its parent (or the world), global axes [kN, kNm].
    Vector6 connection_force = Vector6::Zero();
  };
  Results results;
  Vector6 connection_force() const;
  double connection_force_z() const { return connection_force()[2]; }

  // --- the host's own path (solver, state, loading, managers' placements): no management check
  void core_set_position(const Vector3& position);
  void core_set_rotation(const Vector3& rotation);
  void core_set_fixed(const Fixity& fixed);
  // The free degrees of freedom take these values, the fixed ones keep theirs: what a snapshot of
  // the scene's state restores.
  void core_set_free_placement(const Vector3& position, const Vector3& rotation);

  // --- protocol
  std::string give_python_code() const override;
  void dissolve() override;
  void change_parent_to(const NodePtr& new_parent) override;
  NodePtr parent_for_export() const override;
  Vector3 get_annotation_position(const Value& position3d, const Value& position1f) const override;

 protected:
  bool _is_valid_parent(const Node& parent) const override;
  std::string _valid_parent_description() const override { return "a Frame or None"; }
  // Adds the keywords parent, position, rotation and fixed of a factory call in a model script,
  // the placement relative to parent_for_export().
  void add_placement_arguments(ScriptCall& call) const;

 private:
  Vector3 position_ = Vector3::Zero();
  Vector3 rotation_ = Vector3::Zero();
  Fixity fixed_ = kAllFixed;
};

class RigidBody : public Frame {
 public:
  RigidBody() = default;
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }

  double mass() const;  // [t]
  virtual void set_mass(double mass);
  Vector3 cog() const;  // [m], body axes
  virtual void set_cog(const Vector3& cog);
  double cogx() const { return cog()[0]; }
  double cogy() const { return cog()[1]; }
  double cogz() const { return cog()[2]; }
  void set_cogx(double v);
  void set_cogy(double v);
  void set_cogz(double v);
  Vector3 inertia_radii() const;  // [m]
  virtual void set_inertia_radii(const Vector3& radii);

  struct BodyResults {
    // Everything that acts on the body, its points and circles included and -mass * g along global
    // z, global axes [kN, kNm].
    Vector6 applied_force = Vector6::Zero();
  };
  BodyResults body_results;
  Vector6 applied_force() const;

  std::string give_python_code() const override;

 protected:
  // Adds the keywords mass, cog and inertia_radii of a factory call in a model script.
  void add_body_arguments(ScriptCall& call) const;

 private:
  double mass_ = 0.0;
  Vector3 cog_ = Vector3::Zero();
  Vector3 inertia_radii_ = Vector3::Zero();
};

// The global rotation and position of a node that has a placement (a Frame or a Point, none for the
// world), for geometry code that walks the tree.
struct GlobalPose {
  Matrix3 R = Matrix3::Identity();
  Vector3 p = Vector3::Zero();
};
GlobalPose global_pose_of(const Node* node);
// The same, for code that reads the poses of many nodes of an unchanging tree (a view's refresh):
// each node's pose is worked out once, from its parent's, and kept in `known`, which holds for as
// long as no node of the tree moves, turns or changes its parent.
using GlobalPoses = std::unordered_map<const Node*, GlobalPose>;
GlobalPose global_pose_of(const Node* node, GlobalPoses& known);

// A placement expressed in the axes of `base`: position [m] and rotation vector [deg].
struct Placement {
  Vector3 position;
  Vector3 rotation;
};
Placement placement_in(const GlobalPose& base, const GlobalPose& own);

}  // namespace velm
