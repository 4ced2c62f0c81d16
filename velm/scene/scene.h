// Scene: owns the nodes of one model, in creation order, and offers their factories, names,
// queries, removal, management claims, settings, resources, save, load and copy.
//
//   auto s = std::make_shared<Scene>();
//   auto body = s->new_rigidbody("Body", {.mass = 10, .fixed = kAllFree});
//   auto p = s->new_point("Body/p", {.parent = body, .position = {1, 0, 0}});
//   s->new_circle("Body/c", {.parent = p, .axis = {0, 1, 0}, .radius = 0.5});
//   std::string script = s->give_python_code();    // runs top to bottom with `s` bound to a scene
//   std::shared_ptr<Scene> c = s->copy();          // save, then run into a new scene
//
// In scripts the scene is `s`: s.new_frame('F', position=(0, 0, 1)), s['F'].x = 2, s.delete('F').
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velm/core/text_file.h"
#include "velm/core/units.h"
#include "velm/scene/node.h"
#include "velm/scene/resources.h"

namespace velm::solver {
struct StartingStiffness;
struct SceneStructure;
}  // namespace velm::solver

namespace velm {

class Frame;
class RigidBody;
class Point;
class Circle;
class Cable;
class GeometricContact;
class Visual;
class Force;

// The logger of a solve that does not converge: its info line says why (solve_activity_desc).
inline constexpr std::string_view kSolverLogger = "velm.solver";

// Arguments of the factories; each field has the default the scripts' keyword has.
struct FrameArgs {
  NodeRef parent{};
  Vector3 position = Vector3::Zero();  // [m], parent axes
  Vector3 rotation = Vector3::Zero();  // rotation vector [deg], parent axes
  Fixity fixed = kAllFixed;
};
struct RigidBodyArgs {
  double mass = 0.0;                        // [t]
  Vector3 cog = Vector3::Zero();            // [m], body axes
  Vector3 inertia_radii = Vector3::Zero();  // [m]
  NodeRef parent{};
  Vector3 position = Vector3::Zero();
  Vector3 rotation = Vector3::Zero();
  Fixity fixed = kAllFixed;
};
struct PointArgs {
  NodeRef parent{};
  Vector3 position = Vector3::Zero();
};
struct CircleArgs {
  NodeRef parent{};  // a point, required
  Vector3 axis = Vector3::UnitY();
  double radius = 1.0;  // [m]
};
struct CableArgs {
  std::vector<NodeRef> connections{};  // or endA, sheaves..., endB
  NodeRef endA{};
  NodeRef endB{};
  std::vector<NodeRef> sheaves{};
  std::optional<double> length{};  // unstretched [m]; none: the current path length
  double EA = 0.0;                 // [kN]
  double diameter = 0.0;           // [m]
  double mass_per_length = 0.0;    // [t/m]
};
struct VisualArgs {
  NodeRef parent{};
  std::string path{};  // a resource, "res: cube.obj"
  Vector3 offset = Vector3::Zero();
  Vector3 rotation = Vector3::Zero();
  Vector3 scale = Vector3::Ones();
};
struct ForceArgs {
  NodeRef parent{};                 // a point, required
  Vector3 force = Vector3::Zero();  // [kN], global axes
};
struct GeometricContactArgs {
  NodeRef parent{};  // the parent circle
  NodeRef child{};   // the child circle, on the body that the contact places
  bool inside = false;
  double swivel = 0.0;              // [deg]
  double rotation_on_parent = 0.0;  // [deg]
  double child_rotation = 0.0;      // [deg]
  bool swivel_fixed = true;
  bool fixed_to_parent = false;
  bool child_fixed = false;
};

// Settings of the static solver, kept and saved with the scene.
class SolverSettings : public Object {
 public:
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }
  static constexpr double kDefaultMobility = 100.0;
  double mobility() const { return mobility_; }
  void set_mobility(double v);

 private:
  double mobility_ = kDefaultMobility;
};

// A snapshot of the degrees of freedom of a scene (Scene::state).
class SceneState : public Object {
 public:
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }

  struct FrameEntry {
    std::string name;
    Vector3 position;
    Vector3 rotation;
  };
  struct ContactEntry {
    std::string name;
    double rotation_on_parent, swivel, child_rotation;
  };
  std::vector<FrameEntry> frames;
  std::vector<ContactEntry> contacts;
};

class Scene : public Object {
 public:
  Scene();
  ~Scene() override;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }
  std::string repr() const override { return "<Scene>"; }
  // s['name']: the node of that name.
  Value get_item(const Value& key) override;

  // --- nodes and names
  // All nodes in creation order.
  const std::vector<NodePtr>& _nodes() const { return nodes_; }
  std::vector<std::string> node_names() const;
  std::vector<std::string> item_names() const override { return node_names(); }
  bool node_exists(const std::string& name) const;
  // The node of that name; ValueError when there is none.
  NodePtr node(const std::string& name) const;
  NodePtr _node_from_node_or_str(const NodeRef& ref) const;
  NodePtr _node_from_node_or_str_or_None(const NodeRef& ref) const;
  // A node or name given as a script value (None allowed when `allow_none`).
  NodePtr node_from_value(const Value& v, bool allow_none = false) const;
  // A valid name that no node has.
  bool name_available(const std::string& name) const;
  void assert_name_available(const std::string& name) const;
  // The text itself when it is available, else the text followed by the smallest number from 2
  // that makes it available.
  std::string available_name_like(const std::string& like) const;

  // --- factories of the host's node kinds (name first; a name in use fails)
  std::shared_ptr<Frame> new_frame(const std::string& name, const FrameArgs& args = {});
  std::shared_ptr<RigidBody> new_rigidbody(const std::string& name, const RigidBodyArgs& args = {});
  std::shared_ptr<Point> new_point(const std::string& name, const PointArgs& args = {});
  std::shared_ptr<Circle> new_circle(const std::string& name, const CircleArgs& args);
  std::shared_ptr<Cable> new_cable(const std::string& name, const CableArgs& args);
  std::shared_ptr<Visual> new_visual(const std::string& name, const VisualArgs& args);
  std::shared_ptr<Force> new_force(const std::string& name, const ForceArgs& args);
  std::shared_ptr<GeometricContact> new_geometriccontact(const std::string& name,
                                                         const GeometricContactArgs& args);

  // Makes a node of class T (default-constructible) under `name` and runs `build` on it. When
  // `build` fails, the node and every node made meanwhile leave the scene again (without the
  // delete protocol) and the failure passes on. This is how package nodes are made:
  //   auto sh = scene.construct<Shackle>(name, [&](Shackle& n) { n.pin_point = ...; });
  template <class T>
  std::shared_ptr<T> construct(const std::string& name, const std::function<void(T&)>& build = {});

  // --- queries
  // Nodes of the class (or a class derived from it; null: any) that are fully fixed to `fixed_to`
  // (null: no condition), in scene order; `fixed_to` itself is not included.
  std::vector<NodePtr> nodes_where(const ClassInfo* kind, const NodePtr& fixed_to = nullptr) const;
  std::vector<NodePtr> nodes_of_type(const ClassInfo& kind) const;
  template <class T>
  std::vector<std::shared_ptr<T>> nodes_of_type() const;
  // Nodes whose parent is `parent` (or, recursive, one of its descendants), in scene order. Found
  // from the index of children the scene keeps, not by a pass over every node.
  std::vector<NodePtr> nodes_with_parent(const NodePtr& parent, bool recursive = false) const;
  // The nearest node that is each node or one of its ancestors (of the required class when
  // given), or null.
  NodePtr common_ancestor_of_nodes(const std::vector<NodePtr>& nodes,
                                   const ClassInfo* required_type = nullptr) const;
  // Whether every node from `node` up to `other` (excluded) is fully fixed and `other` is an
  // ancestor of `node`; a null `other` means the world.
  bool node_is_fully_fixed_to(const NodePtr& node, const NodePtr& other) const;
  bool node_is_fully_fixed_to_world(const NodePtr& node) const;

  // --- removal
  // Deletes a node with the nodes on it, the nodes managed by it and the nodes that depend on it.
  void delete_node(const NodeRef& node);
  // Releases and deletes the listed nodes, in any order; nodes already gone are skipped.
  void _unmanage_and_delete(const std::vector<NodePtr>& nodes);
  // Deletes every node.
  void clear();
  // Asks the node to turn itself into plain nodes (Node::dissolve).
  void dissolve(const NodeRef& node);

  // --- management
  NodePtr current_manager() const { return current_manager_; }
  void set_current_manager(const NodePtr& manager) { current_manager_ = manager; }

  // --- settings, saved with the scene
  double g() const { return g_; }  // gravity [m/s2]
  void set_g(double g);
  double waterlevel() const { return waterlevel_; }  // [m]
  void set_waterlevel(double v);
  double rho_water() const { return rho_water_; }  // [t/m3]
  void set_rho_water(double v);
  double rho_air() const { return rho_air_; }  // [t/m3]
  void set_rho_air(double v);
  double wind_direction() const { return wind_direction_; }  // [deg]
  void set_wind_direction(double v);
  double wind_velocity() const { return wind_velocity_; }  // [m/s]
  void set_wind_velocity(double v);
  double current_direction() const { return current_direction_; }  // [deg]
  void set_current_direction(double v);
  double current_velocity() const { return current_velocity_; }  // [m/s]
  void set_current_velocity(double v);
  const std::shared_ptr<SolverSettings>& solver_settings() const { return solver_settings_; }
  // Puts every setting above back to what a new scene has, and drops the timeline: what a GUI does
  // with clear() before it runs another model into the same scene.
  void reset_settings();

  // The timeline of the scene, none until one is made. Kept as a value so that the core does not
  // depend on the timeline.
  const Value& t() const { return t_; }
  void set_t(Value t) { t_ = std::move(t); }

  // --- resources (shared with copies and, when given, with private scenes)
  const std::shared_ptr<ResourceProvider>& resource_provider() const { return resource_provider_; }
  void set_resource_provider(std::shared_ptr<ResourceProvider> provider);
  std::vector<std::string> get_resource_list(const std::string& pattern,
                                             bool include_current_dir = true,
                                             bool include_subdirs = true) const;
  std::filesystem::path get_resource_path(const std::string& resource) const;
  // The files the scene's model reads or names, which no output may replace: every file its
  // resources found (definition files, catalogues, hook models) and the mesh of each visual that
  // exists.
  std::vector<ResourceFile> files_in_use() const;
  // The same, as an output's refusal names them ("the model's resource res: a.crane.csv").
  std::vector<NamedFile> named_files_in_use() const;

  // --- documentation of node properties (null when undocumented); "x[2]" documents "x"
  const NodePropertyInfo* give_documentation(const Node& node, const std::string& property) const;

  // --- save, load, copy
  // The model script of the whole scene: settings, then every node in an order that runs.
  std::string give_python_code() const;
  // Whether give_python_code() gives `code`; the script is written only up to its first
  // difference from `code` (throws as give_python_code does when it gets that far).
  bool has_python_code(std::string_view code) const;
  // Saves, then runs the text into a new scene that shares the resource provider and takes this
  // scene's state: every free frame and contact where it is here, managed ones included, so that a
  // solved scene copies solved.
  std::shared_ptr<Scene> copy() const;
  // Runs model-script statements with `s` bound to this scene.
  void run_code(const std::string& code);
  // Snapshot of the free degrees of freedom, and its restore (through the host's own path).
  std::shared_ptr<SceneState> state() const;
  void set_state(const SceneState& state);
  // The part of state() that `manager` manages, directly or through nodes it manages, in scene
  // order: what its model-script text writes so that a save keeps where those nodes are.
  std::shared_ptr<SceneState> managed_state(const Node& manager) const;
  // The part of state() that `nodes` hold, in their order (a manager that keeps its own nodes
  // reads theirs without a walk over the scene).
  std::shared_ptr<SceneState> state_of(const std::vector<NodePtr>& nodes) const;

  // --- statics (scene_solve.cpp): solve_statics and verify_equilibrium reach the solver through
  // the SceneStatics that the bridge installs (see set_scene_statics below)
  using StopFunc = std::function<bool()>;
  using FeedbackFunc = std::function<void(const std::string&)>;
  // A GUI's solve function: (scene, stop, feedback) -> converged. Empty by default; when set, both
  // solve calls go through it.
  using GuiSolveFunc = std::function<bool(Scene&, const StopFunc&, const FeedbackFunc&)>;
  GuiSolveFunc gui_solve_func;
  // A text a GUI shows while solving; after a solve, how it ended.
  std::string solve_activity_desc;
  // While set, solves whose unknowns are its own start with this stiffness of a balance in place of
  // working out their first one (load cases run from their base balance set it; see
  // velm/solver/statics.h).
  std::shared_ptr<const solver::StartingStiffness> starting_stiffness;
  // While set, solves start with their cables softened (the solver's restart) in place of the
  // straight attempt: a load case that found no balance is tried again so.
  bool softened_start = false;
  // The bridge's (velm/bridge/scene_statics.h): what compiling the scene for the solver takes of
  // its nodes alone, kept while membership_revision() stays.
  mutable std::shared_ptr<const solver::SceneStructure> solve_structure;
  // Solves the static equilibrium; true when it converged, false when it did not or was stopped.
  // Positions and results change only when it converged.
  bool solve_statics();
  // As solve_statics, polling `do_terminate_func` between iterations (true stops) and reporting
  // progress to `feedback_func`.
  bool _solve_statics_with_optional_control(const StopFunc& do_terminate_func = {},
                                            const FeedbackFunc& feedback_func = {});
  // Whether the scene is in static equilibrium as it stands.
  bool verify_equilibrium() const;
  // Varies one scalar, written to every model-script target in `change` ("s['W'].length"), by
  // secant steps with a solve per step until the model-script expression `evaluate`
  // ("s['Hook'].gz") equals `target`; true when it got there.
  bool goal_seek(const std::string& evaluate, double target, const std::vector<std::string>& change,
                 double delta);

  // --- revisions: counters that tell caches whether something changed
  // Bumped by every change of a position, rotation, parent, radius or axis.
  uint64_t geometry_revision() const { return geometry_revision_; }
  void bump_geometry_revision() { ++geometry_revision_; }
  // Bumped by every change of the nodes, names, parents, managers or routes.
  uint64_t structure_revision() const { return structure_revision_; }
  void bump_structure() { ++structure_revision_; }
  // Bumped whenever a node enters or leaves the scene (and so the structure too).
  uint64_t membership_revision() const { return membership_revision_; }
  // Non-zero while a ResultsReading of the scene lives, a number no earlier reading of any scene
  // had (a node copied from another scene may hold what it kept for that scene's reading): nothing
  // changes the scene then, so that a node may keep what it works out from its results for the
  // reads that follow in the same reading.
  uint64_t results_reading() const { return results_reading_; }

  // The shared pointer of this scene (scenes are always made by std::make_shared).
  std::shared_ptr<Scene> self() const;

 private:
  friend class Node;
  friend class HasSubScene;

  // Hands the model script to `put` piece by piece, in order, until `put` says false (then false).
  bool write_python_code(const std::function<bool(std::string_view)>& put) const;
  // Validates the name and enters a made node under it.
  void enter(const NodePtr& node, const std::string& name);
  // Removes nodes and marks them dead, without hooks.
  void kill(const std::vector<NodePtr>& nodes);
  // Removes the nodes made since (and with) the given serial number, without hooks.
  void rollback_since(uint64_t serial);
  // Gives each listed node its new name, all at once or, when one name is refused, none.
  void rename_all(const std::vector<std::pair<NodePtr, std::string>>& renames);
  void check_name(const std::string& name) const;
  // The index of children: a node enters its parent's list when it enters the scene or gets a
  // parent, and leaves it when it loses that parent or the scene.
  void link_child(Node& child);
  void unlink_child(Node& child);
  // The nodes that go with the roots: on them, managed by them, depending on them.
  std::vector<NodePtr> deletion_closure(const std::vector<NodePtr>& roots) const;
  // What management makes of the nodes: the nodes each living manager manages directly, and the
  // nodes that a save may write (those that no node manages, and those of geometric contacts, one
  // of which is the body a contact places), each in scene order. Found again, in one pass over the
  // nodes, when the structure changed since.
  struct ManagementIndex {
    uint64_t revision = 0;
    std::unordered_map<const Node*, std::vector<Node*>> managed;
    std::vector<Node*> writable;
  };
  const ManagementIndex& management_index() const;
  // Deletes the roots and what goes with them in one deletion (delete_node of each).
  void delete_roots(std::vector<NodePtr> roots);

  std::vector<NodePtr> nodes_;
  std::unordered_map<std::string, NodePtr> by_name_;
  // The nodes of the scene whose parent is the key, in scene order (their serials ascending). A
  // node that left the scene keeps its list while a node of the scene still has it as its parent.
  std::unordered_map<const Node*, std::vector<Node*>> children_;
  mutable std::optional<ManagementIndex> management_index_;
  NodePtr current_manager_;
  struct DeletionContext {
    std::vector<NodePtr> roots;
  };
  DeletionContext* deletion_ = nullptr;  // the deletion in progress, if any
  uint64_t last_serial_ = 0;
  uint64_t geometry_revision_ = 0;
  uint64_t structure_revision_ = 0;
  uint64_t membership_revision_ = 0;
  friend class ResultsReading;
  mutable uint64_t results_reading_ = 0;

  static constexpr double kDefaultWaterlevel = 0.0;
  static constexpr double kDefaultRhoWater = 1.025;
  static constexpr double kDefaultRhoAir = 0.00126;
  double g_ = kStandardGravity;
  double waterlevel_ = kDefaultWaterlevel;
  double rho_water_ = kDefaultRhoWater;
  double rho_air_ = kDefaultRhoAir;
  double wind_direction_ = 0.0;
  double wind_velocity_ = 0.0;
  double current_direction_ = 0.0;
  double current_velocity_ = 0.0;
  std::shared_ptr<SolverSettings> solver_settings_;
  Value t_;
  std::shared_ptr<ResourceProvider> resource_provider_;
  // The model files whose scripts run into this scene through sub-scene loads, the outermost
  // first, each as it was asked for and as its file (canonical); empty for a scene of its own.
  // A load into the scene refuses a file that is among them: it would load itself for ever.
  std::vector<ResourceFile> files_loading_;
};

// A name for a node that is copied from a private scene into a target scene: prefix + X, where
// prefix + X is free in the target and X is free in the private scene or is the current name.
std::string get_two_scene_available_name_like(const std::string& current_name,
                                              const std::vector<std::string>& target_scene_names,
                                              const std::string& prefix,
                                              const std::vector<std::string>& private_scene_names);

// A reading of results: while it lives, the caller only reads the scene (a solved load case's
// results, one after the other), and nodes may keep what several of those reads share. Nested
// readings are one reading.
class ResultsReading {
 public:
  explicit ResultsReading(const Scene& scene) : scene_(scene), outer_(scene.results_reading_ != 0) {
    if (!outer_) scene_.results_reading_ = ++last_;
  }
  ~ResultsReading() {
    if (!outer_) scene_.results_reading_ = 0;
  }
  ResultsReading(const ResultsReading&) = delete;
  ResultsReading& operator=(const ResultsReading&) = delete;

 private:
  static inline std::atomic<uint64_t> last_{0};  // the number of the last reading of any scene
  const Scene& scene_;
  bool outer_;
};

// The static solver as scenes reach it. The bridge, which compiles a scene into a solve model and
// writes the results back, installs it (velm::solver::install_scene_statics() in
// velm/bridge/scene_statics.h), so that the scene library never links the bridge; a GUI's
// gui_solve_func still goes first.
struct SceneStatics {
  // Solves the statics of the scene, as _solve_statics_with_optional_control without a GUI.
  bool (*solve)(Scene& scene, const Scene::StopFunc& stop, const Scene::FeedbackFunc& feedback);
  // Whether the scene as it stands is in static equilibrium.
  bool (*in_equilibrium)(const Scene& scene);
};
// Sets the static solver of every scene; `statics` lives as long as the program. A solve before it
// is set is a slip in the program's start and raises std::logic_error.
void set_scene_statics(const SceneStatics* statics);

// Registers the scene module for scripts: the node kinds, their bases, Scene, FrictionType and the
// documentation of the host's node properties (idempotent).
void register_scene_module();

// --- template definitions

template <class T>
std::shared_ptr<T> Scene::construct(const std::string& name, const std::function<void(T&)>& build) {
  static_assert(std::is_base_of_v<Node, T>);
  assert_name_available(name);
  auto node = std::make_shared<T>();
  enter(node, name);
  if (build) {
    try {
      build(*node);
    } catch (...) {
      rollback_since(node->serial_);
      throw;
    }
  }
  return node;
}

template <class T>
std::vector<std::shared_ptr<T>> Scene::nodes_of_type() const {
  std::vector<std::shared_ptr<T>> out;
  for (const auto& n : nodes_)
    if (auto t = std::dynamic_pointer_cast<T>(n)) out.push_back(t);
  return out;
}

}  // namespace velm
