// Bases of package nodes. Each derives virtually from Node, so a package node combines them with
// the host's kinds and with its own mix-ins and is still one node:
//
//   class RopeLoop : public NodePurePython, public HasContainer, public HasPoslist { ... };
//   class Shackle : public RigidBodyContainerMassReadOnly, public HasPoslist { ... };
//   class Hoist : public NodePurePython, public HasSubScene, public HasParentCore { ... };
//
// Its ClassInfo lists the same bases, so scripts and nodes_where see the same class tree:
//
//   ClassBuilder<Shackle>("Shackle", {&RigidBodyContainerMassReadOnly::static_class_info(),
//                                     &HasPoslist::static_class_info()})
//
// Where two bases override the same protocol function, the package node overrides it too (the
// compiler insists) and says which behaviour it wants.
#pragma once

#include <functional>

#include "velm/scene/frame.h"

namespace velm {

// A node without a place of its own in the world (no kinematics), entered into the scene under its
// name by Scene::construct.
class NodePurePython : public virtual Node {
 public:
  static const ClassInfo& static_class_info();
};

// A node that manages other nodes: they are listed in _nodes, carry it as their manager, change
// only inside its claim and go when it goes.
class HasContainer : public virtual Node {
 public:
  static const ClassInfo& static_class_info();

  // The managed nodes; the scene drops nodes from it when they are deleted.
  std::vector<NodePtr> _nodes;

  // Releases the managed nodes into the scene as ordinary nodes.
  void dissolve_some();
  // Releases the managed nodes, then the node leaves the scene as a plain node.
  void dissolve() override;

 protected:
  void _release_references() override { _nodes.clear(); }
};

// A node meant to exist once in a scene; a second one is not refused (callers report it).
class NodeSingleton : public virtual Node {
 public:
  static const ClassInfo& static_class_info();
};

// A node that is neither drawn nor selectable in the GUI.
class HasNotVisibleOrSelectable : public virtual Node {
 public:
  static const ClassInfo& static_class_info();
};

// A node without kinematics that still has a frame (or none) as its parent, and depends on it.
class HasParentCore : public virtual Node {
 public:
  static const ClassInfo& static_class_info();
  std::vector<NodePtr> depends_on() const override;

 protected:
  bool _is_valid_parent(const Node& parent) const override;
  std::string _valid_parent_description() const override { return "a Frame or None"; }
};

// A node that loads a model file into its scene: the file's nodes are named
// "<owner>/<name in file>", managed by the owner and kept in file order; names inside the file
// resolve within the file.
class HasSubScene : public virtual Node {
 public:
  static const ClassInfo& static_class_info();

  // Sees the nodes of a loaded file, in file order and named as in the file, before the scene
  // changes; an error it raises refuses the file.
  using SubSceneCheck = std::function<void(const std::vector<NodePtr>& file_nodes)>;

  // Loads a model file given as a resource. The file runs first into a scene of its own; only when
  // that worked and `check` (when given) accepted its nodes are the nodes of an earlier load
  // deleted and the new ones moved in. A failure changes nothing. A failure in the file says the
  // file and its line ("... (line 3 of 'res: a.hoist.velm')"). ValueError for a file that is being
  // loaded already, directly or through others ("'res: a.hoist.velm' loads 'res: b.hoist.velm',
  // which loads 'res: a.hoist.velm': a model file can not load itself"), and for files nested
  // more than 16 deep.
  void load_subscene(const std::string& resource, const SubSceneCheck& check = {});
  // The nodes of the last load, in file order (nodes deleted since are left out).
  std::vector<NodePtr> imported_nodes() const;
  // Releases the loaded nodes: they stay in the scene as ordinary nodes. The owner stays.
  void dissolve() override;

 protected:
  void _release_references() override { imported_.clear(); }

 private:
  std::vector<NodePtr> imported_;
};

// A rigid body that manages the nodes it is built of (a shackle, a lift point).
class RigidBodyContainer : public RigidBody, public HasContainer {
 public:
  RigidBodyContainer() = default;
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }

  // Points in the body's axes that outline where it stands [m].
  std::vector<Vector3> footprint() const;
  void set_footprint(const std::vector<Vector3>& footprint);
  // The model-script line that restores the footprint, or the empty text when there is none.
  std::string add_footprint_python_code() const;

  // Releases the managed nodes, then dissolves as a frame: the nodes on it move to its parent and
  // stay where they are.
  void dissolve() override;

 protected:
  void _release_references() override { HasContainer::_release_references(); }

 private:
  std::vector<Vector3> footprint_;
};

// A rigid-body container whose mass, cog and inertia radii follow from what it is (a shackle's
// kind): users' writes are refused; the class itself writes them through the base setters
// (RigidBodyContainer::set_mass(...)).
class RigidBodyContainerMassReadOnly : public RigidBodyContainer {
 public:
  RigidBodyContainerMassReadOnly() = default;
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }

  void set_mass(double mass) override;
  void set_cog(const Vector3& cog) override;
  void set_inertia_radii(const Vector3& radii) override;
};

}  // namespace velm
