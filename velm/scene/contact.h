// GeometricContact: joins a child circle to a parent circle, a pin in a hole (inside) or two round
// bars crossing (not inside), by placing the child circle's body through three internal frames
// that the contact manages and that are not saved:
//
//   _axis_on_parent       on the frame that carries the parent circle's point, at the circle's
//                         centre, its y axis along the parent circle's axis
//   _pin_hole_connection  on _axis_on_parent, turned about y by rotation_on_parent
//   _axis_on_child        on _pin_hole_connection, shifted along +x by |r_parent - r_child| when
//                         inside or along -x by r_parent + r_child when not, turned about x by
//                         swivel, then about x by 90 deg when not inside, then about y by
//                         child_rotation
//
// The child circle's body becomes a fully fixed child of _axis_on_child with the child circle's
// centre at its origin and axis along its y axis, and the contact manages it. The frames are named
// "<contact>/_axis_on_parent" and so on, so a prefix added to the contact's name is added to
// theirs. Deleting the contact leaves the body free at its global pose.
//
// Degrees of freedom of a contact are its three angles: rotation_on_parent (free unless
// fixed_to_parent), swivel (free unless swivel_fixed) and child_rotation (free unless child_fixed).
// The internal frames carry matching fixity flags (ry of _pin_hole_connection; rx and ry of
// _axis_on_child) for fixity queries; the solver changes the angles through core_set_angles, which
// places the frames again.
#pragma once

#include "velm/scene/frame.h"
#include "velm/scene/point.h"

namespace velm {

class GeometricContact : public virtual Node {
 public:
  GeometricContact() = default;
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }

  // The parent circle is the contact's parent.
  std::shared_ptr<Circle> parent_circle() const;
  std::shared_ptr<Circle> child() const;
  // The frame (usually a body) that the contact places.
  std::shared_ptr<Frame> child_body() const;

  bool inside() const;
  void set_inside(bool v);
  double swivel() const;  // [deg]
  void set_swivel(double v);
  bool swivel_fixed() const;
  void set_swivel_fixed(bool v);
  double rotation_on_parent() const;  // [deg]
  void set_rotation_on_parent(double v);
  bool fixed_to_parent() const;
  void set_fixed_to_parent(bool v);
  double child_rotation() const;  // [deg]
  void set_child_rotation(double v);
  bool child_fixed() const;
  void set_child_fixed(bool v);

  std::shared_ptr<Frame> _axis_on_parent() const;
  std::shared_ptr<Frame> _pin_hole_connection() const;
  std::shared_ptr<Frame> _axis_on_child() const;

  // The host's own path (solver, state): sets the three angles and places the frames again.
  void core_set_angles(double rotation_on_parent, double swivel, double child_rotation);
  // The free angles take these values, the fixed ones keep theirs: what a snapshot of the scene's
  // state restores.
  void core_set_free_angles(double rotation_on_parent, double swivel, double child_rotation);

  void set_parent(const NodePtr& parent) override;
  // A contact that another node manages (a rigging string's) holds its body for that node: the
  // manager answers for what the contact manages, as it does for its own managed nodes. A contact
  // of its own allows nothing.
  bool is_property_change_allowed(const Node& node, const std::string& property) const override;
  std::vector<NodePtr> depends_on() const override;
  std::string give_python_code() const override;
  void _delete_vfc() override;
  void on_observed_node_changed(const NodePtr& changed) override;
  void _on_name_changed() override;

 protected:
  void _release_references() override;

 private:
  friend class Scene;
  // Places the internal frames and the child body from the current settings and circles.
  void place();
  template <class F>
  void change(const char* property, F&& set);

  std::shared_ptr<Circle> child_;
  std::shared_ptr<Frame> body_;
  std::shared_ptr<Frame> axis_on_parent_;
  std::shared_ptr<Frame> pin_hole_connection_;
  std::shared_ptr<Frame> axis_on_child_;
  bool inside_ = false;
  double swivel_ = 0.0;
  bool swivel_fixed_ = true;
  double rotation_on_parent_ = 0.0;
  bool fixed_to_parent_ = false;
  double child_rotation_ = 0.0;
  bool child_fixed_ = false;
};

// Whether the node is one of the internal frames of a geometric contact.
bool is_contact_frame(const Node& node);

}  // namespace velm
