/*
 * Implements GeometricContact. Every setting change, and every change of a node the contact
 * observes, runs place(), which rebuilds the three internal frames and the child body's placement
 * from the two circles and the stored angles and flags. Public setters check the value and write
 * it through node_setter_manageable, while core_set_angles writes directly for the solver and
 * skips those checks. Deleting the contact frees the body at its world pose and stops observing
 * the circles and their points. Renaming the contact renames the three frames after checking all
 * their new names.
 */
#include "velm/scene/contact.h"

#include <Eigen/Geometry>
#include <cmath>
#include <numbers>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_text.h"

namespace velm {

namespace {
// Indexed in the same order as the frames array in _on_name_changed; each suffix is appended to
// the contact's name.
const char* const kFrameSuffixes[3] = {"/_axis_on_parent", "/_pin_hole_connection",
                                       "/_axis_on_child"};
}  // namespace

// True only for the three internal frames, compared by address with those of the contact that
// manages the node. The child body is also managed by the contact but gives false, as does a dead
// node or a node whose manager is not a GeometricContact.
bool is_contact_frame(const Node& node) {
  if (!node.is_alive()) return false;
  const auto contact = std::dynamic_pointer_cast<GeometricContact>(node.manager());
  if (!contact) return false;
  return &node == contact->_axis_on_parent().get() ||
         &node == contact->_pin_hole_connection().get() || &node == contact->_axis_on_child().get();
}

// Null when the parent is not a Circle; unlike the other getters, it does not check that the
// contact is alive.
std::shared_ptr<Circle> GeometricContact::parent_circle() const {
  return std::dynamic_pointer_cast<Circle>(parent());
}

std::shared_ptr<Circle> GeometricContact::child() const {
  check_alive();
  return child_;
}

std::shared_ptr<Frame> GeometricContact::child_body() const {
  check_alive();
  return body_;
}

std::shared_ptr<Frame> GeometricContact::_axis_on_parent() const {
  check_alive();
  return axis_on_parent_;
}

std::shared_ptr<Frame> GeometricContact::_pin_hole_connection() const {
  check_alive();
  return pin_hole_connection_;
}

std::shared_ptr<Frame> GeometricContact::_axis_on_child() const {
  check_alive();
  return axis_on_child_;
}

// Defers to the contact's own manager. With no manager the answer is false, so nothing the contact
// manages can be changed directly.
bool GeometricContact::is_property_change_allowed(const Node& node,
                                                  const std::string& property) const {
  const NodePtr m = manager();
  return m && m->is_property_change_allowed(node, property);
}

// Runs the assignment and then place() inside one node_setter_manageable call, so the frames and
// body follow every setting change.
template <class F>
void GeometricContact::change(const char* property, F&& set) {
  node_setter_manageable(*this, property, [&] {
    set();
    place();
  });
}

bool GeometricContact::inside() const {
  check_alive();
  return inside_;
}
void GeometricContact::set_inside(bool v) {
  change("inside", [&] { inside_ = v; });
}

double GeometricContact::swivel() const {
  check_alive();
  return swivel_;
}
void GeometricContact::set_swivel(double v) {
  // A non-finite angle is refused before change runs, so the stored value stays as it was.
  check_finite(v, "swivel of " + repr_str(name()));
  change("swivel", [&] { swivel_ = v; });
}

bool GeometricContact::swivel_fixed() const {
  check_alive();
  return swivel_fixed_;
}
void GeometricContact::set_swivel_fixed(bool v) {
  change("swivel_fixed", [&] { swivel_fixed_ = v; });
}

double GeometricContact::rotation_on_parent() const {
  check_alive();
  return rotation_on_parent_;
}
void GeometricContact::set_rotation_on_parent(double v) {
  check_finite(v, "rotation_on_parent of " + repr_str(name()));
  change("rotation_on_parent", [&] { rotation_on_parent_ = v; });
}

bool GeometricContact::fixed_to_parent() const {
  check_alive();
  return fixed_to_parent_;
}
void GeometricContact::set_fixed_to_parent(bool v) {
  change("fixed_to_parent", [&] { fixed_to_parent_ = v; });
}

double GeometricContact::child_rotation() const {
  check_alive();
  return child_rotation_;
}
void GeometricContact::set_child_rotation(double v) {
  check_finite(v, "child_rotation of " + repr_str(name()));
  change("child_rotation", [&] { child_rotation_ = v; });
}

bool GeometricContact::child_fixed() const {
  check_alive();
  return child_fixed_;
}
void GeometricContact::set_child_fixed(bool v) {
  change("child_fixed", [&] { child_fixed_ = v; });
}

// Writes all three angles without a finite, manageability or fixity check; core_set_free_angles is
// the path that respects the fixity flags.
void GeometricContact::core_set_angles(double rotation_on_parent, double swivel,
                                       double child_rotation) {
  check_alive();
  rotation_on_parent_ = rotation_on_parent;
  swivel_ = swivel;
  child_rotation_ = child_rotation;
  place();
}

// Example: with fixed_to_parent false, swivel_fixed true and child_fixed false, the input (30, 10,
// 45) sets rotation_on_parent to 30 and child_rotation to 45 and keeps the old swivel.
void GeometricContact::core_set_free_angles(double rotation_on_parent, double swivel,
                                            double child_rotation) {
  core_set_angles(fixed_to_parent() ? this->rotation_on_parent() : rotation_on_parent,
                  swivel_fixed() ? this->swivel() : swivel,
                  child_fixed() ? this->child_rotation() : child_rotation);
}

void GeometricContact::place() {
  const auto parent = parent_circle();
  const auto parent_point = parent->point();
  const double rp = parent->radius();
  const double rc = child_->radius();

  // On the parent circle's frame, at its centre, y along its axis.
  const NodePtr carrier = parent_point->parent();
  // The parent point's own parent carries the frame, and the point's position is local to that
  // carrier, so the frame sits at the circle's centre.
  if (axis_on_parent_->parent() != carrier) axis_on_parent_->core_set_parent(carrier);
  axis_on_parent_->core_set_position(parent_point->position());
  axis_on_parent_->core_set_rotation(
      rotvec_deg_from_matrix(rotation_from_to(Vector3::UnitY(), parent->axis())));
  axis_on_parent_->core_set_fixed(kAllFixed);

  // Turned about the parent circle's axis.
  pin_hole_connection_->core_set_position(Vector3::Zero());
  // The fifth flag (ry) is free unless fixed_to_parent, matching the one angle this frame turns
  // by.
  pin_hole_connection_->core_set_rotation({0.0, rotation_on_parent_, 0.0});
  pin_hole_connection_->core_set_fixed({true, true, true, true, fixed_to_parent_, true});

  // At the child circle's centre: inside the parent circle, or crossing it.
  const double shift = inside_ ? std::abs(rp - rc) : -(rp + rc);
  // Eigen's AngleAxisd takes radians, so kDeg converts the stored degrees.
  constexpr double kDeg = std::numbers::pi / 180.0;
  const auto about = [](double deg, const Vector3& axis) {
    return Eigen::AngleAxisd(deg * kDeg, axis).toRotationMatrix();
  };
  // Read right to left on the child's axes: first child_rotation about y, then 90 deg about x for
  // crossing bars, then swivel about x.
  const Matrix3 turn = about(swivel_, Vector3::UnitX()) *
                       about(inside_ ? 0.0 : 90.0, Vector3::UnitX()) *
                       about(child_rotation_, Vector3::UnitY());
  axis_on_child_->core_set_position({shift, 0.0, 0.0});
  axis_on_child_->core_set_rotation(rotvec_deg_from_matrix(turn));
  // rx is free unless swivel_fixed and ry is free unless child_fixed; the translations and rz stay
  // fixed.
  axis_on_child_->core_set_fixed({true, true, true, swivel_fixed_, child_fixed_, true});

  // The body with the child circle's centre at the origin and its axis along y.
  const Matrix3 Rb = rotation_from_to(child_->axis(), Vector3::UnitY());
  if (body_->parent() != axis_on_child_) body_->core_set_parent(axis_on_child_);
  body_->core_set_rotation(rotvec_deg_from_matrix(Rb));
  body_->core_set_position(-(Rb * child_->point()->position()));
  body_->core_set_fixed(kAllFixed);
}

// Always throws, because the parent circle is fixed when the contact is made.
void GeometricContact::set_parent(const NodePtr&) {
  check_alive();
  throw ValueError("The parent circle of GeometricContact " + repr_str(name()) +
                   " is set when the contact is made");
}

std::vector<NodePtr> GeometricContact::depends_on() const {
  check_alive();
  return {parent(), child_};
}

// Writes only the contact's own settings; neither the internal frames nor the body's placement
// appear in the script.
std::string GeometricContact::give_python_code() const {
  check_alive();
  ScriptCall call("s.new_geometriccontact");
  call.arg(py_text(name()));
  call.kw("parent", py_text(parent()->name()));
  call.kw("child", py_text(child_->name()));
  call.kw("inside", py_bool(inside_));
  call.kw("swivel", py_real(swivel_));
  call.kw("rotation_on_parent", py_real(rotation_on_parent_));
  call.kw("child_rotation", py_real(child_rotation_));
  call.kw("swivel_fixed", py_bool(swivel_fixed_));
  call.kw("fixed_to_parent", py_bool(fixed_to_parent_));
  call.kw("child_fixed", py_bool(child_fixed_));
  return call.str();
}

// The pose is read before the body leaves its parent, since the body would move otherwise. The
// manager check skips a body this contact no longer manages.
void GeometricContact::_delete_vfc() {
  // The body stays where it is, free, in the world.
  if (body_ && body_->is_alive() && body_->manager().get() == this) {
    const GlobalPose pose = global_pose_of(body_.get());
    body_->core_set_parent(nullptr);
    body_->core_set_position(pose.p);
    body_->core_set_rotation(rotvec_deg_from_matrix(pose.R));
    body_->core_set_fixed(kAllFree);
    body_->set_manager(nullptr);
  }
  // Observers are removed from both circles and from their points, each only while that node is
  // alive.
  const NodePtr me = self();
  for (const NodePtr& n : std::vector<NodePtr>{parent(), child_})
    if (n && n->is_alive()) n->remove_observer(me);
  if (auto p = parent_circle(); p && p->is_alive() && p->point()) p->point()->remove_observer(me);
  if (child_ && child_->is_alive() && child_->point()) child_->point()->remove_observer(me);
}

void GeometricContact::on_observed_node_changed(const NodePtr&) {
  place();
}

void GeometricContact::_on_name_changed() {
  const std::shared_ptr<Frame> frames[3] = {axis_on_parent_, pin_hole_connection_, axis_on_child_};
  // All three names must be free before the first changes.
  for (int i = 0; i < 3; ++i) {
    // A frame that already has its wanted name skips the availability check.
    const std::string wanted = name() + kFrameSuffixes[i];
    if (frames[i]->name() != wanted) scene().assert_name_available(wanted);
  }
  ClaimManagement claim(scene(), self());
  for (int i = 0; i < 3; ++i) frames[i]->set_name(name() + kFrameSuffixes[i]);
}

// Drops the contact's hold on the child circle, the body and the frames; the parent link is not
// touched here.
void GeometricContact::_release_references() {
  child_.reset();
  body_.reset();
  axis_on_parent_.reset();
  pin_hole_connection_.reset();
  axis_on_child_.reset();
}

}  // namespace velm
