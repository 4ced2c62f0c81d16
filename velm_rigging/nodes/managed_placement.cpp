// The lines that put the free nodes a package node manages where they stand, and the two methods
// those lines call.
#include "velm_rigging/nodes/managed_placement.h"

#include <algorithm>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/contact.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_binding.h"
#include "velm/scene/script_text.h"

namespace velm_rigging {

namespace {

// The node `ref` names, when `owner` manages it, directly or through nodes it manages.
velm::NodePtr managed_node(const velm::Node& owner, const velm::NodeRef& ref) {
  // A deleted owner is refused before its scene is read.
  owner.check_alive();
  // The reference may be a node or its name, and it is resolved in the owner's scene.
  const velm::NodePtr node = owner.scene()._node_from_node_or_str(ref);
  // The walk starts at the node's manager, so the owner itself is never returned. For a frame
  // managed by a hoist that a crane manages, with the crane as owner, the walk meets the hoist,
  // then the crane, and returns the frame.
  for (velm::NodePtr m = node->manager(); m; m = m->manager())
    if (m.get() == &owner) return node;
  // Reached when the chain of managers ends without meeting the owner.
  throw velm::ValueError(owner.class_name() + " " + velm::repr_str(owner.name()) +
                         " does not manage " + velm::repr_str(node->name()));
}

}  // namespace

std::vector<std::string> managed_placement_lines(const velm::Node& owner, const std::string& var,
                                                 const std::vector<velm::NodePtr>& written) {
  // Reads the owner's managed state from its scene and writes the lines with the overload below.
  return managed_placement_lines(*owner.scene().managed_state(owner), var, written);
}

std::vector<std::string> managed_placement_lines(const velm::SceneState& state,
                                                 const std::string& var,
                                                 const std::vector<velm::NodePtr>& written) {
  // Nodes in `written` are matched by name, and a null entry matches nothing.
  const auto is_written = [&](const std::string& name) {
    return std::any_of(written.begin(), written.end(),
                       [&](const velm::NodePtr& n) { return n && n->name() == name; });
  };
  std::vector<std::string> lines;
  // Every frame line comes before every contact line, and each group follows the order in which
  // the state lists its entries.
  for (const auto& f : state.frames)
    if (!is_written(f.name))
      lines.push_back(var + ".place_managed_frame(" + velm::py_text(f.name) +
                      ", position = " + velm::py_vector(f.position) +
                      ", rotation = " + velm::py_vector(f.rotation) + ")");
  for (const auto& c : state.contacts)
    if (!is_written(c.name))
      lines.push_back(var + ".place_managed_contact(" + velm::py_text(c.name) +
                      ", rotation_on_parent = " + velm::py_real(c.rotation_on_parent) +
                      ", swivel = " + velm::py_real(c.swivel) +
                      ", child_rotation = " + velm::py_real(c.child_rotation) + ")");
  return lines;
}

void place_managed_frame(velm::Node& owner, const velm::NodeRef& node,
                         const velm::Vector3& position, const velm::Vector3& rotation) {
  const auto frame = velm::node_as<velm::Frame>(managed_node(owner, node), "node");
  // A contact's own frame is refused before any value is checked, and the message sends the caller
  // to the contact.
  if (velm::is_contact_frame(*frame))
    throw velm::ValueError(velm::repr_str(frame->name()) +
                           " is placed by its geometric contact: place the contact");
  // Both vectors are checked before the placement is set, so a value that is not finite leaves the
  // frame as it was.
  velm::check_finite(position, "position of " + velm::repr_str(frame->name()));
  velm::check_finite(rotation, "rotation of " + velm::repr_str(frame->name()));
  frame->core_set_free_placement(position, rotation);
}

void place_managed_contact(velm::Node& owner, const velm::NodeRef& node, double rotation_on_parent,
                           double swivel, double child_rotation) {
  const auto contact = velm::node_as<velm::GeometricContact>(managed_node(owner, node), "node");
  const std::string of = " of " + velm::repr_str(contact->name());
  // As with frames, all three angles are checked before any is set. Each message names the angle
  // and the contact.
  velm::check_finite(rotation_on_parent, "rotation_on_parent" + of);
  velm::check_finite(swivel, "swivel" + of);
  velm::check_finite(child_rotation, "child_rotation" + of);
  contact->core_set_free_angles(rotation_on_parent, swivel, child_rotation);
}

velm::ParamList place_managed_frame_params() {
  // These are the keys that place_managed_frame_call reads from the bound arguments.
  return {"node", "position", "rotation"};
}

velm::Value place_managed_frame_call(velm::Node& owner, const velm::BoundArgs& a) {
  // The node argument may be a node or a name, and conversion errors name the argument "node".
  place_managed_frame(owner, velm::node_ref_from_value(a["node"], "node"),
                      a.get<velm::Vector3>("position"), a.get<velm::Vector3>("rotation"));
  // The script call answers None.
  return {};
}

velm::ParamList place_managed_contact_params() {
  // These are the keys that place_managed_contact_call reads.
  return {"node", "rotation_on_parent", "swivel", "child_rotation"};
}

velm::Value place_managed_contact_call(velm::Node& owner, const velm::BoundArgs& a) {
  place_managed_contact(owner, velm::node_ref_from_value(a["node"], "node"),
                        a.get<double>("rotation_on_parent"), a.get<double>("swivel"),
                        a.get<double>("child_rotation"));
  // The script call answers None.
  return {};
}

}  // namespace velm_rigging
