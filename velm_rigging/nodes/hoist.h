// Hoist: one crane hoist. It loads a hook model (a model file whose name ends with "hoist.velm")
// into the scene under its own name, manages the model's nodes, finds the nodes that matter to it
// by the last part of their names, hangs the model's crane tip from a target node (for a crane's
// hoist: the crane's hook frame), and sets and reads the hook elevation, the crane-wire length, the
// swivel and the hook load.
//
//   auto h = velm_rigging::Hoist::create(*scene, "Main hoist");
//   h->set_parent(crane);                                      // what the hoist belongs to
//   h->load_hook("res: hoist_example.hoist.velm", "Crane/hook");  // the tip hangs from the frame
//   h->set_wire_length(25.0);                                  // every crane wire [m]
//   scene->solve_statics();
//   h->set_elevation(12.0);   // goal seek: the hook at global z 12 m, solved
//   h->hookload_t();          // [t]
//
// Roles of the hook model's nodes, by the last "/"-separated part of the name, upper-cased:
// "ELEVATION" (needed; its global z is the hook elevation), "CRANE-TIP" (needed; hangs from the
// target), beginning with "CRANE-WIRE" (at least one; cables, the first is the reference wire),
// "SWIVEL" (its rz and fixed_rz), "REMAIN1" and "REMAIN2" (the remaining hook distance). Points
// whose name in the model holds "PRONG" or "HORN" carry the hook load. Circles whose label begins
// with "_" are left out of the node tree.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velm/scene/bases.h"
#include "velm/scene/point.h"

namespace velm {
class Cable;
}

namespace velm_rigging {

class Hoist : public velm::NodePurePython, public velm::HasSubScene, public velm::HasParentCore {
 public:
  Hoist() = default;
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // Trial lowering of the hook that measures the wire's stretch per metre of travel [m].
  static constexpr double DZ = 0.01;

  // A new hoist without hook model; `hooks` lists the hook models the scene's resources offer.
  static std::shared_ptr<Hoist> create(velm::Scene& scene, const std::string& name);

  // --- hook model
  // The hook-model resources found when the hoist was made, in the resource lookup's order.
  std::vector<std::string> hooks;
  // Fills `hooks` (resources ending with "hoist.velm" under the resource folders, not the model's
  // own folder).
  void _load_hoists_list();
  // The resource of the loaded hook model, as given to load_hook; none before the first load.
  const std::optional<std::string>& path() const;
  bool initialized() const;
  // ValueError "Hoist not initialized" while no hook model is loaded.
  void assert_initialized() const;
  // Loads a hook model and hangs its crane tip from `target` (none: from `parent`). All or nothing:
  // a target that no node is, a file that does not load or a model that lacks a role raises and
  // leaves the hoist, its hook model and its fields as they were. Never changes `parent`.
  void load_hook(const std::string& hook_resource, const velm::NodeRef& target = {});
  // load_hook with the first entry of `hooks`; IndexError when there is none.
  void load_first_available_hook(const velm::NodeRef& target = {});

  // --- the role fields of the loaded hook model (none, or empty, before a load)
  const velm::NodePtr& _elevation_node() const { return elevation_node_; }
  const velm::NodePtr& _crane_tip_node() const { return crane_tip_node_; }
  const std::vector<velm::NodePtr>& _crane_wire_nodes() const { return crane_wire_nodes_; }
  const velm::NodePtr& _swivel_node() const { return swivel_node_; }
  const velm::NodePtr& _remain1() const { return remain1_; }
  const velm::NodePtr& _remain2() const { return remain2_; }

  // --- parent: the node the hoist belongs to and depends on (for a crane's hoist: the crane).
  // Written before a load it is only stored; written while a hook model is loaded it also moves the
  // crane tip to it. A node of the hoist's own hook model is refused.
  void set_parent(const velm::NodePtr& parent) override;
  void change_parent_to(const velm::NodePtr& new_parent) override;

  // --- working properties (the getters of elevation and wire_length need a loaded hook model; the
  // setters of elevation, elevation_quick and wire_length raise IndexError without one)
  // Global z of the elevation node [m].
  double elevation() const;
  // Goal seek of the hook to `value` [m] by the lengths of the crane wires, solved. When the seek
  // does not get there, or fails, the wire lengths, the scene's state and its solver results are
  // put back; not getting there raises ValueError.
  void set_elevation(double value);
  double elevation_quick() const { return elevation(); }
  // One linear step of the crane-wire lengths towards the elevation `value` [m]; nothing is solved.
  void set_elevation_quick(double value);
  // Length of the first crane wire [m].
  double wire_length() const;
  // Gives every crane wire the length [m].
  void set_wire_length(double value);
  bool has_swivel() const;
  // The swivel node's fixed_rz; true without swivel.
  bool swivel_fixed() const;
  // False without swivel is an AssertionError; true without swivel changes nothing.
  void set_swivel_fixed(bool value);
  // The swivel node's rz [deg]; the integer -404 without swivel.
  velm::Num swivel() const;
  void set_swivel(double value);
  // The points of the hook model whose name in the model, upper-cased, holds "PRONG" or "HORN":
  // the hoist's own name, whatever it is now, does not count.
  std::vector<std::shared_ptr<velm::Point>> hookload_points() const;
  // Norm of the summed applied force of the hook-load points [kN]; 0 without them.
  double hookload_kN() const;
  double hookload_t() const;  // [t]
  // Distance between the two markers [m]; -1 after a warning when one is missing.
  double remaining_distance() const;
  // Global z of the first marker minus that of the second [m]; none after a warning when one is
  // missing.
  std::optional<double> remaining_height() const;

  // --- node protocol
  std::vector<velm::NodePtr> _extra_dependencies() const override;
  // Releases the hook model's nodes into the scene (named as they are, the crane tip where it
  // hangs) and deletes the hoist.
  void dissolve() override;
  std::string give_python_code() const override;
  std::vector<std::string> _suppressed_node_editors() const override { return {"HasSubScene"}; }

 protected:
  void _release_references() override;

 private:
  // The length of the first crane wire that one linear step towards the elevation `value` gives
  // (elevation_quick without writing it) [m].
  double quick_step(double value);
  // The crane wires as cables; IndexError "list index out of range" without any.
  std::vector<std::shared_ptr<velm::Cable>> wire_cables() const;
  // Whether `node` goes when the hoist or its hook model goes: it is one of them, lies on one,
  // is managed by one or depends on one.
  bool lies_on_own_model(const velm::NodePtr& node) const;

  std::optional<std::string> path_;
  velm::NodePtr elevation_node_;
  velm::NodePtr crane_tip_node_;
  std::vector<velm::NodePtr> crane_wire_nodes_;
  velm::NodePtr swivel_node_;
  velm::NodePtr remain1_;
  velm::NodePtr remain2_;
};

namespace hoist {
// Registers Hoist for model scripts and documents its properties (idempotent).
void register_module();
}  // namespace hoist

}  // namespace velm_rigging
