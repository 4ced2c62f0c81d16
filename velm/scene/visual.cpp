/*
 * Gives Visual and Force their checked properties and their model-script lines. Each setter
 * validates its input and then stores it through node_setter_manageable under the property's name.
 * give_python_code reads the same getters back, so the written call re-creates the node.
 */
#include "velm/scene/visual.h"

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/point.h"
#include "velm/scene/resources.h"
#include "velm/scene/script_text.h"

namespace velm {

// --- Visual

std::string Visual::path() const {
  check_alive();
  return path_;
}

void Visual::set_path(const std::string& path) {
  check_alive();
  // A path that resource_relative_path refuses stops the setter here, before path_ changes.
  resource_relative_path(path);
  node_setter_manageable(*this, "path", [&] { path_ = path; });
}

Vector3 Visual::offset() const {
  check_alive();
  return offset_;
}

void Visual::set_offset(const Vector3& offset) {
  // check_finite runs first, so a non-finite entry leaves the stored offset unchanged.
  check_finite(offset, "offset of " + repr_str(name()));
  node_setter_manageable(*this, "offset", [&] { offset_ = offset; });
}

Vector3 Visual::rotation() const {
  check_alive();
  return rotation_;
}

void Visual::set_rotation(const Vector3& rotation) {
  check_finite(rotation, "rotation of " + repr_str(name()));
  node_setter_manageable(*this, "rotation", [&] { rotation_ = rotation; });
}

Vector3 Visual::scale() const {
  check_alive();
  return scale_;
}

void Visual::set_scale(const Vector3& scale) {
  check_finite(scale, "scale of " + repr_str(name()));
  node_setter_manageable(*this, "scale", [&] { scale_ = scale; });
}

bool Visual::_is_valid_parent(const Node& parent) const {
  return dynamic_cast<const Frame*>(&parent) != nullptr;
}

std::string Visual::give_python_code() const {
  check_alive();
  ScriptCall call("s.new_visual");
  call.arg(py_text(name()));
  // A visual without a parent gets no parent keyword, since None is a valid parent for it.
  if (const NodePtr p = parent_for_export()) call.kw("parent", py_text(p->name()));
  call.kw("path", py_text(path()));
  call.kw("offset", py_vector(offset()));
  call.kw("rotation", py_vector(rotation()));
  call.kw("scale", py_vector(scale()));
  return call.str();
}

// --- Force

Vector3 Force::force() const {
  check_alive();
  return force_;
}

void Force::set_force(const Vector3& force) {
  check_finite(force, "force of " + repr_str(name()));
  node_setter_manageable(*this, "force", [&] { force_ = force; });
}

void Force::set_fz(double v) {
  // Only z changes, and it goes through set_force so the finite check applies: a force of (1, 2,
  // 3) with v = 5 becomes (1, 2, 5).
  set_force(with_component(force(), 2, v));
}

void Force::set_parent(const NodePtr& parent) {
  // None is refused here with its own message. Any other parent goes on to Node::set_parent.
  if (!parent)
    throw ValueError("The parent of Force " + repr_str(name()) + " should be a Point, got None");
  Node::set_parent(parent);
}

bool Force::_is_valid_parent(const Node& parent) const {
  return dynamic_cast<const Point*>(&parent) != nullptr;
}

std::string Force::give_python_code() const {
  check_alive();
  ScriptCall call("s.new_force");
  call.arg(py_text(name()));
  // The parent is written directly, since set_parent refuses None for a force.
  call.kw("parent", py_text(parent()->name()));
  call.kw("force", py_vector(force()));
  return call.str();
}

}  // namespace velm
