// RiggingString: the scene node of one rigging string. It owns the string's schematic model
// (Model2D) and stands in the user's scene through the nodes it manages: the full representation
// (a copy of every shackle, geometric contact, sling and grommet of the model's private scene) or
// the simple one (one equivalent cable, or two half cables with the string's weight lumped between
// them). It rebuilds them when the model or its settings change and saves itself as one
// constructor call that re-creates it with the same managed-node names.
//
//   auto rig = RiggingString::create(*s, "rig", {"C1"}, {"C2"});   // the default grommet
//   rig->model->...;                    // edit the schematic in place (the edit window does)
//   rig->update_node();                 // rebuild the managed nodes from it
//   rig->set_full_representation(false);  // linearises, or falls back to the full form
//
// In scripts: RiggingString(s, name = "rig", upper = ("C1",), lower = ("C2",), model_yml = text).
//
// Sources: hang_line_node.cpp (construction, what scripts see, registration),
// hang_line_node_representations.cpp (the two representations, rebuilds and the node protocol) and
// hang_line_node_script.cpp (the end connections and the model-script text).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velm/scene/bases.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

// What a new RiggingString is given besides its scene, name and end circles.
struct RiggingStringArgs {
  // The YAML form of the model; none: the default model (one grommet).
  std::optional<std::string> model_yml{};
  bool full_representation = true;
  bool shackle_shackle_parent_fixed = true;
  bool shackle_shackle_child_fixed = true;
  // The names the managed nodes are to carry, in the order of the managed-node list. Entries are
  // paired with the nodes by position: each paired entry must be a text, an entry beyond the last
  // node is left out.
  std::optional<velm::ValueList> use_node_names{};
};

class RiggingString : public velm::NodePurePython, public velm::HasContainer {
 public:
  RiggingString() = default;
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // Makes the node, its model and the managed nodes of its first representation. Every argument is
  // checked before the node joins the scene; a failure after that removes the node and all it made
  // again. A simple representation whose end circles do not allow it is built full, with a
  // RuntimeWarning.
  static std::shared_ptr<RiggingString> create(velm::Scene& scene, const std::string& name,
                                               const std::vector<velm::NodeRef>& upper,
                                               const std::vector<velm::NodeRef>& lower,
                                               RiggingStringArgs args = {});

  // The node's name followed by MANAGED_NODE_IDENTIFIER: the start of every managed node's name.
  // It follows the node's name: a renamed string renames every node it manages, also those its
  // contacts hold, and builds later ones under the new name.
  std::string name_prefix() const;

  // --- fields
  // The schematic, owned by the node and edited in place by the edit window.
  std::shared_ptr<Model2D> model;
  // Which representation stands: true full, false simple.
  bool _full_representation = true;

  // --- representations and updates
  bool full_representation() const;
  // Builds the asked representation, then keeps the flag. A failed switch to the simple one
  // rebuilds the full one and raises ValueError "Going to simple representation failed on <name>
  // because <reason> - full representation restored".
  void set_full_representation(const velm::Value& value);
  // The managed nodes of the current representation, as a new list.
  std::vector<velm::NodePtr> managed_nodes() const;
  // Reads the model from its YAML text and rebuilds, keeping the linearised values the text holds.
  // A rebuild that fails puts the model back as it was before the text, so that it agrees with
  // the managed nodes it still has, and passes the error on.
  void load_model(const std::string& yammel);
  // The model's shackles and cables in the order of its lists: the items that a dictionary taken
  // with them (Model2D::to_dict) describes, place by place.
  struct ModelItems {
    std::vector<std::shared_ptr<Shackle2D>> shackles;
    std::vector<std::shared_ptr<Cable2D>> cables;
  };
  ModelItems model_items() const;
  // Puts the model back as the dictionary has it (Model2D::from_dict: all or nothing), `items`
  // being the items it was taken from. The managed nodes built from those items refer to the
  // items that take their places, so that their edits reach the model the node holds.
  void restore_model(const velm::Value& dict, const ModelItems& items);
  // Releases and deletes the managed nodes.
  void _remove_managed_nodes();
  bool shackle_shackle_parent_fixed() const;
  // Stores the flag on the model and rebuilds (keeping the linearised values) when it changed.
  void set_shackle_shackle_parent_fixed(const velm::Value& value);
  bool shackle_shackle_child_fixed() const;
  void set_shackle_shackle_child_fixed(const velm::Value& value);
  // Why the simple representation can not be attached to the end circles; none when it can.
  std::optional<std::string> linearization_boundary_conditions_errors() const;
  // Rebuilds the active representation; without the flag the linearised values are derived anew.
  void update_node(bool do_not_recalculate_autoderived_properties = false);
  // Rebuilds the private scene, then replaces the managed nodes by a full copy of it.
  void _go_full_representation();
  // Linearises when a linearised value is missing, then replaces the managed nodes by the
  // equivalent cable. ValueError "Can not determine linearized properties" (the old nodes stay)
  // when that fails or gives no positive stiffness.
  void _go_simple_representation();

  // --- end connections: the model's circle lists are their only record. The setters check every
  // entry before anything changes and rebuild nothing (update_node does).
  std::vector<std::shared_ptr<velm::Circle>> upper_connections() const;
  void set_upper_connections(const std::vector<velm::NodeRef>& value);
  std::vector<std::shared_ptr<velm::Circle>> lower_connections() const;
  void set_lower_connections(const std::vector<velm::NodeRef>& value);

  // --- node protocol
  // Only "poslist_ID", "offsets" and "reversed" of a managed node may change, as far as this
  // node's own manager allows.
  bool is_property_change_allowed(const velm::Node& node,
                                  const std::string& property_name) const override;
  // The end circles, upper before lower.
  std::vector<velm::NodePtr> depends_on() const override;
  // "RiggingString:500 Invalid linearization, <reason>" in the simple representation.
  std::vector<std::string> warnings() const override;
  // The constructor call that re-creates the node, its model, settings and managed-node names.
  // ValueError "Can not write the model of rig as YAML" when the model has no YAML form.
  std::string give_python_code() const override;

  // The constructor's steps once the node is in the scene, on checked arguments (create runs it
  // inside Scene::construct).
  void build(velm::Scene& scene, const std::vector<std::shared_ptr<velm::Circle>>& upper,
             const std::vector<std::shared_ptr<velm::Circle>>& lower,
             const RiggingStringArgs& args);

 private:
  // Gives the managed nodes the wanted names, by position, through temporary names.
  void rename_managed_nodes(const velm::ValueList& use_node_names);
  // Makes this node the manager of every created node without one and keeps the list.
  void take_managed_nodes(std::vector<velm::NodePtr> created);
  void set_connections(bool upper, const std::vector<velm::NodeRef>& value);
  void set_fixity(bool parent, const velm::Value& value);
};

namespace hang_line_node {
// Registers the modules the node builds on (the model and the shackle), then "RiggingString"
// (idempotent).
void register_module();
}  // namespace hang_line_node

}  // namespace velm_rigging
