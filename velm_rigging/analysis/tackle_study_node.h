// TackleStudy: the scene's rigging-analysis node (one per scene). It names hoist 1 of a dual-crane
// lift and the node whose tilt is the tilt of the lifted object, says whether the dual-crane
// handling is enforced and about which axis the tilt counts, and levels the lift by the wire length
// of hoist 1. It is neither drawn nor selectable and is saved as model-script text.
//
//   auto ra = velm_rigging::TackleStudy::create(*scene);    // "Rigging Analysis"
//   ra->set_hoist1(hoist);
//   ra->set_lifted_object_tilt_node(beam);
//   ra->level_hoist_1();                 // secant on the trim ("y"); the minimiser for no axis
//   ra->dual_crane_tilt_deg();           // [deg], or heel² + trim² [deg²] for another axis
//   ra->dual_crane_tilt_angle_deg();     // [deg] always: √(heel² + trim²) for another axis
//
// Deleting the hoist or the tilt node leaves the analysis node in place: the reference then reads
// as none but is kept as lost, so that levelling and the analysis run can say what went, until
// the attribute is assigned again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velm/scene/bases.h"
#include "velm_reporting/section.h"
#include "velm_rigging/nodes/hoist.h"

namespace velm_rigging {

// Connections of a rope loop tagged with this get no bending reduction in the code check.
inline constexpr const char* SKIP_BENDING_REDUCTION_DEFAULT_TAG = "SKIP_BENDING_REDUCTION";

// A lift within this tilt of level counts as levelled [deg]: the levelling searches the whole
// reach of the wire only where its first search ends farther from level, and the analysis run
// warns of a lift that it leaves farther.
inline constexpr double kLevelledTiltDeg = 0.1;
// The least wire length that hoist 1 is given [m]: neither the levelling nor the trials of the
// hook height difference try a shorter one.
inline constexpr double kLeastWireLength = 0.1;

// The wire lengths of hoist 1 that a levelling searched without finding a level, and why the
// search ends where it ends.
struct LevellingReach {
  enum class End {
    LeastWire,        // kLeastWireLength
    NoBalance,        // a wire a little longer (shorter) finds no balance
    HookCarriesNone,  // hook 1 carries none of the lift: a longer wire changes nothing
    TrialLimit,       // the count of trials the search allows in either direction
  };
  double shortest = 0.0;  // [m]
  End shortest_end = End::LeastWire;
  double longest = 0.0;  // [m]
  End longest_end = End::LeastWire;
  // Hook 1 carries none of the lift at any wire length of the reach: the lifted object hangs
  // where it hangs, whatever hoist 1 does (its slings are too long for those of the other hook).
  bool hook_carries_none = false;
};

class TackleStudy : public velm::NodeSingleton, public velm::HasNotVisibleOrSelectable {
 public:
  TackleStudy() = default;
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  static std::shared_ptr<TackleStudy> create(velm::Scene& scene,
                                             const std::string& name = "Rigging Analysis");

  // --- attributes, assigned without further checks than kind, life and scene
  // The hoist whose wire length levels a dual-crane lift; none when unset or deleted.
  std::shared_ptr<Hoist> hoist1() const;
  void set_hoist1(const std::shared_ptr<Hoist>& hoist);
  // The node whose heel and trim are the tilt of the lifted object; none when unset or deleted.
  velm::NodePtr lifted_object_tilt_node() const;
  void set_lifted_object_tilt_node(const velm::NodePtr& node);
  bool enforce_dual_crane = false;
  // "x"/"X": the heel, "y"/"Y": the trim, any other text or none: heel² + trim². None also
  // selects the minimiser in the levelling.
  std::optional<std::string> dual_crane_tilt_axis = "y";

  // ValueError naming the references whose nodes were deleted since they were assigned.
  void check_references() const;

  // The tilt measure of the lifted object [deg, or deg² for the combined measure]. ValueError
  // "Lifted object needs to be assigned in order to measure the tilt" without a tilt node.
  double dual_crane_tilt_deg() const;
  // The tilt of the lifted object as an angle [deg]: the heel or the trim for axis x or y, else
  // √(heel² + trim²). What limits in degrees are compared with and what is printed as the tilt.
  double dual_crane_tilt_angle_deg() const;
  // The axis is x or y (either case): the measure is the heel or the trim itself; any other text,
  // and None, is the combined measure.
  bool tilt_is_about_one_axis() const;

  // Varies the wire length of hoist 1, solving the scene for each trial, until the tilt measure is
  // zero (secant from the present length and 0.01 m more) or, without axis, smallest. Leaves the
  // hoist and the scene at the last trial. A search that would try a wire shorter than
  // kLeastWireLength, or meets a trial without balance, stops at its trial nearest to level.
  // Where that is farther than kLevelledTiltDeg from level, the levelling searches every wire
  // length from kLeastWireLength up to where hook 1 carries none of the lift (or a longer wire
  // finds no balance), through any stretch where the tilt does not change, for a change of sign of
  // the tilt, closes on it, and otherwise ends at its trial nearest to level within that reach,
  // which it returns; none where it levelled the lift. ValueError "Terminated by user" when
  // `terminate` answers true after a trial's solve.
  std::optional<LevellingReach> level_hoist_1(velm_reporting::FeedbackFunc feedback = {},
                                              velm_reporting::TerminateFunc terminate = {});

  // --- node protocol
  bool _no_name_editor() const override { return true; }
  // hoist1 and the tilt node, where set.
  std::vector<velm::NodePtr> depends_on() const override;
  // The analysis node outlives its hoist and its tilt node.
  bool _stays_when_deleted(const velm::Node& dependency) const override;
  std::string give_python_code() const override;

 protected:
  void _release_references() override;

 private:
  // A reference that reads as none once its node is deleted, and remembers that it was lost.
  struct Reference {
    velm::NodePtr node;
    velm::NodePtr get() const { return node && node->is_alive() ? node : nullptr; }
    bool lost() const { return node && !node->is_alive(); }
  };
  // The node checked to be alive and of this scene.
  void check_assignable(const velm::NodePtr& node) const;

  Reference hoist1_;
  Reference lifted_object_tilt_node_;
};

namespace tackle_study_node {
// Registers the modules the analysis node needs, then TackleStudy for model scripts
// (idempotent).
void register_module();
}  // namespace tackle_study_node

}  // namespace velm_rigging
