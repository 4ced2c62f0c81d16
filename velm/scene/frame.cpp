/*
 * Computes world poses by walking parent links up to the world, turns them back into local
 * placements, and implements Frame and RigidBody on top. Each global query recomputes the whole
 * chain; global_pose_of with a GlobalPoses map stores every pose it visits, so repeated queries
 * share the work. Public setters check their input and write through node_setter_manageable, while
 * the core_set_* methods write directly, and the placement ones call geometry_changed.
 * Re-parenting, dissolving and script export keep a frame's world pose by converting it with
 * placement_in into the new parent's axes.
 */
#include "velm/scene/frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/contact.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_text.h"

namespace velm {

namespace {
constexpr double kRadToDeg = 180.0 / std::numbers::pi;

// Clamps first, since rounding can push a rotation-matrix entry just past 1, where std::asin
// returns NaN.
double asin_deg(double s) {
  return std::asin(std::clamp(s, -1.0, 1.0)) * kRadToDeg;
}
}  // namespace

// Own's pose in base's axes: position R_b^T (p_o - p_b) and rotation R_b^T R_o. Example: base at
// (1,0,0) turned 90 deg about z and own at (1,2,0) give an offset (0,2,0), which becomes (2,0,0).
Placement placement_in(const GlobalPose& base, const GlobalPose& own) {
  return {base.R.transpose() * (own.p - base.p),
          rotvec_deg_from_matrix(base.R.transpose() * own.R)};
}

namespace {
// A frame's pose from its parent's; a frame's own members start here, without asking what they
// are.
GlobalPose frame_pose(const Frame& f) {
  // A null parent gives the default pose, the world.
  const GlobalPose parent = global_pose_of(f.parent().get());
  return {parent.R * rotation_matrix_from_rotvec_deg(f.rotation()),
          parent.p + parent.R * f.position()};
}
}  // namespace

// Frames add both position and rotation, Points add only their position and keep the parent's
// rotation, and any other node passes its parent's pose on unchanged.
GlobalPose global_pose_of(const Node* node) {
  if (!node) return {};
  if (const auto* f = dynamic_cast<const Frame*>(node)) return frame_pose(*f);
  if (const auto* p = dynamic_cast<const Point*>(node)) {
    const GlobalPose parent = global_pose_of(p->parent().get());
    return {parent.R, parent.p + parent.R * p->position()};
  }
  return global_pose_of(node->parent().get());
}

GlobalPose global_pose_of(const Node* node, GlobalPoses& known) {
  if (!node) return {};
  // A pose stored earlier is returned even if the node has moved since it was stored.
  if (const auto found = known.find(node); found != known.end()) return found->second;
  // As above, step for step, so that the pose is the one global_pose_of(node) gives.
  GlobalPose pose;
  if (const auto* f = dynamic_cast<const Frame*>(node)) {
    const GlobalPose parent = global_pose_of(f->parent().get(), known);
    pose = {parent.R * rotation_matrix_from_rotvec_deg(f->rotation()),
            parent.p + parent.R * f->position()};
  } else if (const auto* p = dynamic_cast<const Point*>(node)) {
    const GlobalPose parent = global_pose_of(p->parent().get(), known);
    pose = {parent.R, parent.p + parent.R * p->position()};
  } else {
    pose = global_pose_of(node->parent().get(), known);
  }
  // The recursion has already stored every ancestor, so later siblings reuse the parent's entry.
  known.emplace(node, pose);
  return pose;
}

// --- local placement

Vector3 Frame::position() const {
  check_alive();
  return position_;
}

Vector3 Frame::rotation() const {
  check_alive();
  return rotation_;
}

void Frame::set_position(const Vector3& position) {
  check_finite(position, "position of " + repr_str(name()));
  node_setter_manageable(*this, "position", [&] { core_set_position(position); });
}

void Frame::set_rotation(const Vector3& rotation) {
  check_finite(rotation, "rotation of " + repr_str(name()));
  node_setter_manageable(*this, "rotation", [&] { core_set_rotation(rotation); });
}

Fixity Frame::fixed() const {
  check_alive();
  return fixed_;
}

void Frame::set_fixed(const Fixity& fixed) {
  node_setter_manageable(*this, "fixed", [&] { core_set_fixed(fixed); });
}

// Reads the whole fixity, changes one entry through at(), and writes it back through set_fixed, so
// the same manageability path applies. Entries 0-2 are translations and 3-5 are rotations, as
// core_set_free_placement reads them.
void Frame::set_fixed_dof(int i, bool v) {
  Fixity f = fixed();
  f.at(static_cast<size_t>(i)) = v;
  set_fixed(f);
}

bool Frame::is_fully_fixed() const {
  return fixed() == kAllFixed;
}

// Writes without a finite or manageability check and then calls geometry_changed; both the public
// setters and the contact's place() end here.
void Frame::core_set_position(const Vector3& position) {
  check_alive();
  position_ = position;
  geometry_changed();
}

void Frame::core_set_rotation(const Vector3& rotation) {
  check_alive();
  rotation_ = rotation;
  geometry_changed();
}

// Only free components are taken from the arguments. Example: fixed
// {true,false,false,false,false,true} keeps position x and rotation z and takes the other four.
// Rotation components are taken one by one from the rotation vector.
void Frame::core_set_free_placement(const Vector3& position, const Vector3& rotation) {
  const Fixity fixed = this->fixed();
  Vector3 p = position_, r = rotation_;
  for (int i = 0; i < 3; ++i) {
    if (!fixed[static_cast<size_t>(i)]) p[i] = position[i];
    if (!fixed[static_cast<size_t>(i) + 3]) r[i] = rotation[i];
  }
  core_set_position(p);
  core_set_rotation(r);
}

// No geometry_changed call, because fixity moves nothing.
void Frame::core_set_fixed(const Fixity& fixed) {
  check_alive();
  fixed_ = fixed;
}

// --- global placement

Matrix3 Frame::global_rotation_matrix() const {
  check_alive();
  // No cache: each call walks the whole parent chain again.
  return frame_pose(*this).R;
}

Vector3 Frame::global_position() const {
  check_alive();
  return frame_pose(*this).p;
}

Vector3 Frame::global_rotation() const {
  return rotvec_deg_from_matrix(global_rotation_matrix());
}

void Frame::set_global_position(const Vector3& position) {
  check_finite(position, "global position of " + repr_str(name()));
  node_setter_manageable(*this, "global_position", [&] {
    // Only the position part of placement_in is kept, so the local rotation is unchanged and the
    // rotation passed in has no effect.
    core_set_position(
        placement_in(global_pose_of(parent().get()), {Matrix3::Identity(), position}).position);
  });
}

void Frame::set_global_rotation(const Vector3& rotation) {
  check_finite(rotation, "global rotation of " + repr_str(name()));
  node_setter_manageable(*this, "global_rotation", [&] {
    const GlobalPose base = global_pose_of(parent().get());
    // The local rotation is R_parent^T R_global, so the global rotation comes out as asked and the
    // position stays.
    core_set_rotation(
        rotvec_deg_from_matrix(base.R.transpose() * rotation_matrix_from_rotvec_deg(rotation)));
  });
}

Vector3 Frame::to_glob_position(const Vector3& local) const {
  const GlobalPose pose = frame_pose(*this);
  return pose.p + pose.R * local;
}

Vector3 Frame::to_loc_position(const Vector3& global) const {
  const GlobalPose pose = frame_pose(*this);
  return pose.R.transpose() * (global - pose.p);
}

// Directions turn but do not shift, so only the rotation applies.
Vector3 Frame::to_glob_direction(const Vector3& local) const {
  return global_rotation_matrix() * local;
}

Vector3 Frame::to_loc_direction(const Vector3& global) const {
  return global_rotation_matrix().transpose() * global;
}

// R(2,0) is the global z component of the frame's x axis, so the result is that axis's angle out
// of the global xy plane; an x axis along (cos 30, 0, sin 30) gives 30.
double Frame::tilt_x() const {
  return asin_deg(global_rotation_matrix()(2, 0));
}

// The same for the frame's y axis, read from R(2,1).
double Frame::tilt_y() const {
  return asin_deg(global_rotation_matrix()(2, 1));
}

Vector6 Frame::connection_force() const {
  check_alive();
  return results.connection_force;
}

// --- protocol

bool Frame::_is_valid_parent(const Node& parent) const {
  // Only a Frame may carry a frame.
  return dynamic_cast<const Frame*>(&parent) != nullptr;
}

// Walks past every contact frame up the chain, e.g. from _axis_on_child through
// _pin_hole_connection and _axis_on_parent to the frame carrying the parent circle. Null when the
// chain reaches the world.
NodePtr Frame::parent_for_export() const {
  NodePtr p = parent();
  while (p && is_contact_frame(*p)) p = p->parent();
  return p;
}

void Frame::add_placement_arguments(ScriptCall& call) const {
  const NodePtr exported = parent_for_export();
  Placement placement{position(), rotation()};
  if (exported != parent()) {
    // The real parent is a contact's frame, which the script re-creates only later: write the
    // placement relative to the parent the script can name.
    placement = placement_in(global_pose_of(exported.get()), frame_pose(*this));
  }
  // A frame on the world gets no parent argument.
  if (exported) call.kw("parent", py_text(exported->name()));
  call.kw("position", py_vector(placement.position));
  call.kw("rotation", py_vector(placement.rotation));
  call.kw("fixed", py_fixity(fixed()));
}

std::string Frame::give_python_code() const {
  check_alive();
  ScriptCall call("s.new_frame");
  call.arg(py_text(name()));
  add_placement_arguments(call);
  return call.str();
}

void Frame::dissolve() {
  // Each child's placement is computed from its world pose before that child moves, and base is
  // taken once from the frame's parent, which the moves do not change. Points keep only a
  // position, and other node types take their pose from their parent, so they only change parent.
  _verify_change_allowed("dissolve");
  // The nodes on this frame move to its parent and stay where they are in the world.
  const NodePtr up = parent();
  const GlobalPose base = global_pose_of(up.get());
  for (const NodePtr& child : scene().nodes_with_parent(self())) {
    const Placement placement = placement_in(base, global_pose_of(child.get()));
    if (auto f = std::dynamic_pointer_cast<Frame>(child)) {
      f->core_set_parent(up);
      f->core_set_position(placement.position);
      f->core_set_rotation(placement.rotation);
    } else if (auto p = std::dynamic_pointer_cast<Point>(child)) {
      p->core_set_parent(up);
      p->core_set_position(placement.position);
    } else {
      child->core_set_parent(up);
    }
  }
  scene().delete_node(self());
}

void Frame::change_parent_to(const NodePtr& new_parent) {
  // The world pose is read before set_parent, and the local placement is written only after
  // set_parent returns, so the frame stays where it is in the world.
  const GlobalPose own = frame_pose(*this);
  set_parent(new_parent);
  const Placement placement = placement_in(global_pose_of(new_parent.get()), own);
  core_set_position(placement.position);
  core_set_rotation(placement.rotation);
}

// Both arguments are unused; the annotation sits at the frame's origin.
Vector3 Frame::get_annotation_position(const Value&, const Value&) const {
  return global_position();
}

// --- RigidBody

double RigidBody::mass() const {
  check_alive();
  return mass_;
}

void RigidBody::set_mass(double mass) {
  // A body weighs nothing or something: a negative mass would pull it up.
  assert1f_positive_or_zero(Num(mass), "mass of " + repr_str(name()));
  node_setter_manageable(*this, "mass", [&] { mass_ = mass; });
}

Vector3 RigidBody::cog() const {
  check_alive();
  return cog_;
}

void RigidBody::set_cog(const Vector3& cog) {
  check_finite(cog, "cog of " + repr_str(name()));
  node_setter_manageable(*this, "cog", [&] { cog_ = cog; });
}

// Reads the whole cog and changes one component, so set_cog's finite check and manageability
// apply.
void RigidBody::set_cogx(double v) {
  set_cog(with_component(cog(), 0, v));
}

void RigidBody::set_cogy(double v) {
  set_cog(with_component(cog(), 1, v));
}

void RigidBody::set_cogz(double v) {
  set_cog(with_component(cog(), 2, v));
}

Vector3 RigidBody::inertia_radii() const {
  check_alive();
  return inertia_radii_;
}

void RigidBody::set_inertia_radii(const Vector3& radii) {
  check_finite(radii, "inertia radii of " + repr_str(name()));
  // Any negative radius is refused, after the finite check.
  if (radii.minCoeff() < 0)
    throw ValueError("inertia radii of " + repr_str(name()) + " should be 0 or larger, got " +
                     py_vector(radii));
  node_setter_manageable(*this, "inertia_radii", [&] { inertia_radii_ = radii; });
}

Vector6 RigidBody::applied_force() const {
  check_alive();
  return body_results.applied_force;
}

void RigidBody::add_body_arguments(ScriptCall& call) const {
  call.kw("mass", py_real(mass()));
  call.kw("cog", py_vector(cog()));
  call.kw("inertia_radii", py_vector(inertia_radii()));
}

// Body arguments come before the placement ones, and the placement is written the same way as for
// a plain frame.
std::string RigidBody::give_python_code() const {
  check_alive();
  ScriptCall call("s.new_rigidbody");
  call.arg(py_text(name()));
  add_body_arguments(call);
  add_placement_arguments(call);
  return call.str();
}

}  // namespace velm
