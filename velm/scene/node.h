// Node: the root of every scene node (the host's VELMNodeBase), with names, the tree of parents,
// management, observers and the node protocol that package nodes override.
//
// A scene owns its nodes by std::shared_ptr (NodePtr); anyone else holding a node keeps a NodePtr
// too. A deleted node is dead: every later use raises a ValueError that names it.
//
// Every node kind derives virtually from Node, so package nodes can combine host kinds and mix-ins
// (class Shackle : public RigidBodyContainerMassReadOnly, public HasPoslist) and still be one node.
// A node is made by Scene::construct (host kinds through the scene's factories), never on its own.
//
// Management: a node with a manager changes only inside ClaimManagement(scene, manager) or when
// its manager allows the change (is_property_change_allowed). Setters guard themselves with
// node_setter_manageable; setters whose change concerns others use node_setter_observable:
//
//   void Circle::set_radius(double r) {
//     node_setter_manageable(*this, "radius", [&] {
//       node_setter_observable(*this, [&] { radius_ = r; });
//     });
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "velm/core/object.h"
#include "velm/core/ordered_map.h"
#include "velm/core/settings.h"
#include "velm/scene/vectors.h"

namespace velm {

class Scene;
class Node;
using NodePtr = std::shared_ptr<Node>;

// Colour a node gets when it is made.
inline constexpr Color kDefaultNodeColor{200, 200, 200};

class Node : public Object {
 public:
  ~Node() override;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  static const ClassInfo& static_class_info();
  bool is_node() const override { return true; }
  // "<Frame 'name'>"; never fails, also for a dead node.
  std::string repr() const override;
  // Script access: a dead node refuses every attribute.
  Value get_attr(const std::string& name) override;
  void set_attr(const std::string& name, const Value& value) override;

  // --- identity
  // The name as last set; readable on a dead node so messages can name it.
  const std::string& name() const { return name_; }
  // Renames the node: a printable, non-empty text that no other node of the scene has. The nodes
  // it manages, directly or through nodes it manages, whose names start with its name and
  // MANAGED_NODE_IDENTIFIER follow it ("Sh/bow" becomes "Shackle 1/bow"), down every level; all
  // are renamed or, when one name is taken, none.
  void set_name(const std::string& name);
  // The last "/"-separated part of the name (the default label).
  std::string short_name() const;
  bool is_alive() const { return !dead_; }
  // Raises ValueError "Node 'name' has been deleted" for a dead node.
  void check_alive() const;
  Scene& scene() const;
  NodePtr self() const;
  // True once dissolve() has turned a package node into a plain node that is about to leave.
  bool is_dissolved() const { return dissolved_; }

  // --- tree
  virtual NodePtr parent() const;
  // Sets the parent and keeps the position and rotation in parent axes, so the node moves with its
  // new parent. Guarded by management; refuses parents of the wrong kind and cycles.
  virtual void set_parent(const NodePtr& parent);
  // Ancestors, nearest first.
  std::vector<NodePtr> parents() const;
  // Sets the parent without checks: the host's own path (construction, loading, dissolving,
  // managers placing what they manage).
  void core_set_parent(const NodePtr& parent);

  // --- management
  NodePtr manager() const;
  // Makes the node managed (or releases it with null); no claim needed.
  void set_manager(const NodePtr& manager);
  // Returns when the caller may change the node, raises ValueError otherwise. `property` names
  // the property being changed, for the manager's is_property_change_allowed.
  void _verify_change_allowed(const std::string& property = {}) const;

  // --- observers: told after observable changes of this node
  std::vector<NodePtr> observers() const;
  void set_observers(const std::vector<NodePtr>& observers);
  void add_observer(const NodePtr& observer);
  void remove_observer(const NodePtr& observer);
  bool has_observer(const NodePtr& observer) const;
  // Runs `change`, then tells the observers once, after the outermost observable change ends
  // without failure.
  void run_observable(const std::function<void()>& change);

  // --- flags and metadata (no claim needed)
  bool visible() const;
  void set_visible(bool v);
  bool _visible() const;
  void set__visible(bool v);
  bool _always_show_in_tree() const;
  void set__always_show_in_tree(bool v);
  void add_tag(const std::string& tag);
  bool has_tag(const std::string& tag) const;
  const std::vector<std::string>& tags() const;
  // Property name -> allowed value, saved after the node when not empty.
  const OrderedMap<Value>& limits() const;
  void set_limits(OrderedMap<Value> limits);
  void set_limit(const std::string& property, const Value& value);

  // --- the node protocol, with the host's defaults
  // Model-script text that re-creates the node, run with `s` bound to the scene.
  virtual std::string give_python_code() const;
  // Nodes this node refers to and needs to exist; deleting one of them deletes this node.
  virtual std::vector<NodePtr> depends_on() const;
  // Further nodes this node needs that depends_on() does not list (a hoist: the node its crane tip
  // hangs from). Saving writes them first and deleting one deletes this node, as for depends_on().
  virtual std::vector<NodePtr> _extra_dependencies() const;
  // Whether this node stays when `dependency`, one of the nodes it depends on, is deleted; the node
  // then holds the reference as lost. The default goes with its dependencies.
  virtual bool _stays_when_deleted(const Node& dependency) const;
  // Turns the node into plain nodes; the default refuses.
  virtual void dissolve();
  virtual std::vector<std::string> warnings() const;
  virtual std::string label() const;
  virtual Color color() const;
  virtual void set_color(const Color& color);
  // Deletion hook, run before any node of the deletion is marked dead.
  virtual void _delete_vfc();
  // Called after an observable change of a node this node observes.
  virtual void on_observed_node_changed(const NodePtr& changed);
  virtual std::string item_description() const;
  virtual Vector3 get_annotation_position(const Value& position3d, const Value& position1f) const;
  // Asked when a node managed by this node is changed outside this node's claim.
  virtual bool is_property_change_allowed(const Node& node, const std::string& property) const;
  // Panel class names the GUI shows for this node when it is managed; none for no panels.
  virtual std::optional<std::vector<std::string>> _editor_widget_types_when_managed() const;
  // Node class names whose registered panels the GUI does not show for this node.
  virtual std::vector<std::string> _suppressed_node_editors() const;
  // Called after the node was renamed.
  virtual void _on_name_changed();
  // Re-parents the node keeping where it is in the world (the default keeps parent axes values).
  virtual void change_parent_to(const NodePtr& new_parent);
  // The parent written into model scripts: the nearest ancestor that a script can name.
  virtual NodePtr parent_for_export() const;
  virtual bool _no_name_editor() const { return false; }

 protected:
  Node();

  // Whether `parent` (never null) may be this node's parent; the default allows none.
  virtual bool _is_valid_parent(const Node& parent) const;
  // Text for a refused parent, e.g. "a Frame or None".
  virtual std::string _valid_parent_description() const { return "None"; }
  // Called when the node dies: drop the references to other nodes that this class holds.
  virtual void _release_references() {}
  // Marks geometry that depends on this node stale (cable paths and the like).
  void geometry_changed() const;
  // Turns a dissolved package node into a plain node until it is deleted.
  void mark_dissolved() { dissolved_ = true; }

 private:
  friend class Scene;
  friend class HasSubScene;

  Scene* scene_ = nullptr;  // valid while the node is alive; the scene kills its nodes first
  std::string name_;
  uint64_t serial_ = 0;  // creation order within the scene
  bool dead_ = false;
  bool dissolved_ = false;
  NodePtr parent_;
  std::weak_ptr<Node> manager_;
  std::vector<std::weak_ptr<Node>> observers_;
  int observable_depth_ = 0;
  Color color_ = kDefaultNodeColor;
  bool visible_ = true;
  bool hidden_ = false;  // _visible == false
  bool always_show_in_tree_ = false;
  std::vector<std::string> tags_;
  OrderedMap<Value> limits_;
};

// The root of the node classes under the name package nodes know it by.
using VELMNodeBase = Node;

// A node given by itself or by its name; a scene resolves it (Scene::_node_from_node_or_str).
class NodeRef {
 public:
  NodeRef() = default;
  NodeRef(std::nullptr_t) {}
  NodeRef(NodePtr node) : node_(std::move(node)) {}
  template <class T>
  requires std::is_base_of_v<Node, T> NodeRef(std::shared_ptr<T> node) : node_(std::move(node)) {}
  NodeRef(std::string name) : name_(std::move(name)) {}
  NodeRef(const char* name) : name_(std::string(name)) {}

  bool is_none() const { return !node_ && !name_; }
  const NodePtr& node() const { return node_; }
  const std::optional<std::string>& name() const { return name_; }

 private:
  NodePtr node_;
  std::optional<std::string> name_;
};

// While it lives, changes count as made by `manager`. Nests; undone on every way out. A null
// manager claims nothing.
class ClaimManagement {
 public:
  ClaimManagement(Scene& scene, NodePtr manager);
  ~ClaimManagement();
  ClaimManagement(const ClaimManagement&) = delete;
  ClaimManagement& operator=(const ClaimManagement&) = delete;

 private:
  Scene& scene_;
  NodePtr previous_;
  bool active_ = false;
};

// Runs a setter body after the management check for `property`.
template <class F>
void node_setter_manageable(const Node& node, const std::string& property, F&& set) {
  node._verify_change_allowed(property);
  set();
}

// Runs a setter body, then tells the node's observers (once, after the outermost such setter).
template <class F>
void node_setter_observable(Node& node, F&& set) {
  node.run_observable(std::function<void()>(std::forward<F>(set)));
}

// The node as T, or a TypeError naming `what`.
template <class T>
std::shared_ptr<T> node_as(const NodePtr& node, const std::string& what) {
  auto out = std::dynamic_pointer_cast<T>(node);
  if (!out)
    throw TypeError(what + " should be a " + T::static_class_info().name() + ", got " +
                    (node ? node->repr() : std::string("None")));
  return out;
}

}  // namespace velm
