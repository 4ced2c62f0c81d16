// Crane: one crane, a super element built from a definition file whose name ends with "crane.csv".
// Four managed frames carry its motions: the slew frame (slew about the crane's z axis), the boom
// base at the boom hinge (luffing), the boom (extension along its x axis) and the jib at the jib
// hinge (jib angle). The visuals and weights of the file hang on those frames; each hook location
// of the tables BoomPoints and JibPoints gets a managed hook frame, and the rows of BeautyLines
// become drawing-only outline lines.
//
//   auto crane = velm_rigging::Crane::create(*scene, "crane");
//   crane->set_path("res: example.crane.csv");   // loads the definition, all or nothing
//   crane->set_slew(90);                          // [deg], positive turns +x towards +y
//   crane->set_radius(17.0);                      // luffs so that hook "main" is 17 m out
//   auto hoist = crane->add_hoist_at("main");     // a Hoist hanging from
//   crane/hoist_locations/main
//
// Signs: a positive boom angle raises the boom (the boom base turns by minus the angle about y), a
// positive jib angle turns the jib tip down. Crane tables are in metres.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velm/core/num.h"
#include "velm/scene/frame.h"
#include "velm_base_extensions/super_elements_common.h"
#include "velm_rigging/nodes/internal/property_docs.h"

namespace velm_rigging {

class Crane : public velm_base_extensions::SuperElementFrameBased {
 public:
  Crane() = default;
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // A crane without definition file: the four frames at their parents' origins, unrotated, empty
  // tables, boom angle 30, extension 0, jib angle 0.
  static std::shared_ptr<Crane> create(velm::Scene& scene, const std::string& name);

  // --- what a crane definition file may hold
  const std::string& csv_extension() const override;  // "crane.csv"
  const std::vector<std::string>& data_table_names() const override;
  const velm::OrderedMap<std::vector<std::string>>& data_table_columns() const override;
  const velm::OrderedMap<velm_base_extensions::SEPKind>& su_property_tables() const override;
  const velm::OrderedMap<std::string>& expected_settings() const override;
  const velm::OrderedMap<std::string>& optional_settings() const override;

  // --- the frames the crane manages
  std::shared_ptr<velm::Frame> slew_frame;  // "<name>/slew_frame", on the crane
  std::shared_ptr<velm::Frame> boom_base;   // "<name>/boom_base_frame", at the boom hinge
  std::shared_ptr<velm::Frame> boom;        // "<name>/boom_frame", moved by the extension
  std::shared_ptr<velm::Frame> jib;         // "<name>/jib_frame", at the jib hinge
  std::vector<velm::NodePtr> frame_nodes;   // the four above, in that order
  std::vector<velm::NodePtr> hoist_frames;  // one per hook location, BoomPoints rows first
  // Per accepted beauty-line row: its first point, its second point, its cable.
  std::vector<velm::NodePtr> _beauty_lines;

  // --- posture
  double slew() const;  // [deg], the slew frame's rz
  void set_slew(const velm::Num& value);
  // True when the slew brake is off: the slew frame's rotation about z is free.
  bool auto_slew() const;
  void set_auto_slew(bool value);
  const velm::Num& boom_angle() const { return _boom_angle; }  // [deg]
  void set_boom_angle(const velm::Num& value);
  const velm::Num& boom_extension() const { return _boom_extension; }  // [m]
  void set_boom_extension(const velm::Num& value);
  const velm::Num& jib_angle() const { return _jib_angle; }  // [deg]
  void set_jib_angle(const velm::Num& value);
  bool has_jib() const;             // the file gives jib_hinge_x
  bool has_extending_boom() const;  // the file gives extension_max
  // Places the four frames by the hinge settings and the stored posture; the slew angle, the brake
  // and the jib's rotation stay as they are.
  void _position_frames();

  // --- hook locations
  // Hook-point name -> position in the boom frame's axes, computed at each call; a JibPoints row
  // takes the jib's current pose and replaces a BoomPoints entry of the same name in its place.
  // The cells of a BoomPoints row are kept as they stand (30 stays an integer).
  using HookPoint = std::array<velm::Num, 3>;
  std::vector<std::pair<std::string, HookPoint>> hookpoints() const;
  std::vector<std::string> hoist_names() const;
  // ValueError "No hoist with that name: ..." for a name hookpoints() lacks.
  HookPoint _get_hoist_position(const std::string& hoist_name) const;
  // Distance of the hook point from the slew axis (the crane's z axis) [m].
  double get_radius(const std::string& hoist_name = "main") const;
  // Luffs the boom so that the hook point lies `value` [m] from the slew axis.
  void set_radius(double value, const std::string& hoist_name = "main");
  // A new Hoist named after the location (a free name), its parent the crane, its hook model the
  // first the resources offer, its crane tip on the location's hook frame. Leaves no hoist behind
  // when it fails.
  velm::NodePtr add_hoist_at(const std::string& location);

  // --- what a load rebuilds; onCSVloaded checks what each step would refuse before the first
  // changes anything, so a refused file leaves the crane as it was
  void _set_SEP_parents();
  void _update_hook_frames();
  void _update_beauty_lines();
  void onCSVloaded() override;
  std::vector<velm::NodePtr> _created_nodes() const override;

  std::string give_python_code() const override;

 protected:
  void _release_references() override;

 private:
  // What a step of a load will do, worked out (and checked) before any step changes anything.
  struct CheckedSettings {
    velm::Vector3 boom_hinge;                // [m], in the slew frame's axes
    std::optional<velm::Vector3> jib_hinge;  // [m], in the boom frame's axes; none: no jib
  };
  struct HookFramePlan {
    std::string name;  // the hook frame's full name
    bool on_jib;       // on the jib frame, else on the boom frame
    velm::Vector3 position;
  };
  struct BeautyLinePlan {
    std::string warning;         // a row that is skipped with this warning, when not empty
    std::string label1, label2;  // the parents as written in the row
    velm::NodePtr parent1, parent2;
    velm::Vector3 position1, position2;
  };
  CheckedSettings checked_settings() const;
  std::vector<HookFramePlan> plan_hook_frames() const;
  std::vector<BeautyLinePlan> plan_beauty_lines() const;
  void position_frames(const CheckedSettings& settings);
  template <class Place>
  void change_posture(const char* property, const velm::Num& value, velm::Num* field, Place place);
  void build_hook_frames(const std::vector<HookFramePlan>& plan);
  void build_beauty_lines(const std::vector<BeautyLinePlan>& plan);

  velm::Num _boom_angle = 30;
  velm::Num _jib_angle = 0;
  velm::Num _boom_extension = 0;
};

namespace crane {
// The documentation of Crane's properties, in their order; the property catalogue files the same
// rows.
std::span<const internal::PropertyDoc> property_docs();
// Registers Crane for model scripts and documents its properties (idempotent).
void register_module();
}  // namespace crane

}  // namespace velm_rigging
