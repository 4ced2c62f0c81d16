/*
 * Implements the shared behaviour of the package-node bases. A dissolving container first releases
 * its managed nodes (dissolve_some), then marks itself dissolved, then either leaves the scene or
 * dissolves as a frame. A sub-scene owner reports only the loaded nodes still alive. Footprints
 * are checked, stored and written back as a model-script line, and read-only containers refuse
 * mass writes.
 */
#include "velm/scene/bases.h"

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_text.h"

namespace velm {

// --- HasContainer

void HasContainer::dissolve_some() {
  check_alive();
  const NodePtr me = self();
  // Only nodes that are still alive and still managed by this node lose their manager; the others
  // keep whatever manager they have now.
  for (const NodePtr& n : _nodes)
    if (n && n->is_alive() && n->manager() == me) n->set_manager(nullptr);
  _nodes.clear();
}

void HasContainer::dissolve() {
  _verify_change_allowed("dissolve");
  dissolve_some();
  mark_dissolved();
  scene().delete_node(self());
}

// --- HasParentCore

std::vector<NodePtr> HasParentCore::depends_on() const {
  if (NodePtr p = parent()) return {p};
  return {};
}

bool HasParentCore::_is_valid_parent(const Node& parent) const {
  return dynamic_cast<const Frame*>(&parent) != nullptr;
}

// --- HasSubScene

std::vector<NodePtr> HasSubScene::imported_nodes() const {
  check_alive();
  std::vector<NodePtr> out;
  for (const NodePtr& n : imported_)
    if (n->is_alive()) out.push_back(n);
  return out;
}

void HasSubScene::dissolve() {
  check_alive();
  const NodePtr me = self();
  // imported_nodes already leaves out deleted nodes, so only live ones are released.
  for (const NodePtr& n : imported_nodes())
    if (n->manager() == me) n->set_manager(nullptr);
  imported_.clear();
}

// --- RigidBodyContainer

std::vector<Vector3> RigidBodyContainer::footprint() const {
  check_alive();
  return footprint_;
}

void RigidBodyContainer::set_footprint(const std::vector<Vector3>& footprint) {
  // Every point is checked before the setter runs, so one non-finite point leaves the old
  // footprint as it was.
  for (const Vector3& p : footprint) check_finite(p, "footprint of " + repr_str(name()));
  node_setter_manageable(*this, "footprint", [&] { footprint_ = footprint; });
}

std::string RigidBodyContainer::add_footprint_python_code() const {
  check_alive();
  if (footprint_.empty()) return {};
  std::string points;
  for (const Vector3& p : footprint_) points += (points.empty() ? "" : ", ") + py_vector(p);
  // A trailing comma keeps a single point a one-element tuple: "(p,)" rather than "(p)".
  if (footprint_.size() == 1) points += ",";
  return py_node(name()) + ".footprint = (" + points + ")";
}

void RigidBodyContainer::dissolve() {
  _verify_change_allowed("dissolve");
  dissolve_some();
  mark_dissolved();
  Frame::dissolve();
}

// --- RigidBodyContainerMassReadOnly

namespace {
// Throws AttributeError naming the property, the class and the node.
[[noreturn]] void read_only(const Node& node, const char* property) {
  throw AttributeError(std::string(property) + " of " + node.class_name() + " " +
                       repr_str(node.name()) + " is read-only");
}
}  // namespace

void RigidBodyContainerMassReadOnly::set_mass(double) {
  read_only(*this, "mass");
}

void RigidBodyContainerMassReadOnly::set_cog(const Vector3&) {
  read_only(*this, "cog");
}

void RigidBodyContainerMassReadOnly::set_inertia_radii(const Vector3&) {
  read_only(*this, "inertia_radii");
}

}  // namespace velm
