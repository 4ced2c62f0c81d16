// AnchorPad: one lift point on a lifted object, a padeye (a plate with one hole) or a double
// trunnion (one side on each side of the plate). The pad is a rigid-body container that manages a
// point and a circle at the hole (or the first trunnion side), a plate visual and, for a trunnion,
// a second point and circle; slings, grommets and shackles connect to its circles.
//
// After a solve it reports the load of what is connected to it in its own axes (x along the plate,
// y across it, z up) and the angles of that load from its vertical.
//
//   auto pad = velm_rigging::AnchorPad::create(*scene, "P");
//   pad->set_anchorpad_type(velm_rigging::AnchorPadType::TRUNNION);   // builds P/point2, P/circle2
//   pad->set_width(0.4);                                              // sides at y = -0.2, 0.2
//   ... solve ...
//   pad->offlead();   // [deg] from vertical, in the plane of the plate
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "velm/scene/bases.h"
#include "velm/scene/point.h"
#include "velm/scene/visual.h"

namespace velm_rigging {

// TRUNNION: two sides, with a second point and circle; PADEYE: one hole, the type of a new pad.
enum class AnchorPadType { TRUNNION = 1, PADEYE = 2 };

}  // namespace velm_rigging

namespace velm {
template <>
struct EnumTraits<velm_rigging::AnchorPadType> {
  static const ClassInfo& info();
};
}  // namespace velm

namespace velm_rigging {

class AnchorPad : public velm::RigidBodyContainer {
 public:
  AnchorPad() = default;
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // A new padeye named `name` in `scene`. When a step fails, nothing of it stays in the scene.
  static std::shared_ptr<AnchorPad> create(velm::Scene& scene, const std::string& name);

  // --- settings; each setter checks, stores and brings the managed nodes in step. ValueError,
  // before anything changes, for a diameter not above 0, a width below 0 and any size beyond 1e9 m.
  AnchorPadType anchorpad_type() const;
  void set_anchorpad_type(AnchorPadType type);
  double diameter() const;  // of the padeye hole or of the trunnion [m]
  void set_diameter(double diameter);
  double offset_h() const;  // of the centre from the origin, along local x [m]
  void set_offset_h(double offset);
  double offset_v() const;  // of the centre from the origin, along local z [m]
  void set_offset_v(double offset);
  double width() const;  // centre distance of the two trunnion sides, along local y [m]
  void set_width(double width);

  // --- load results, from the host's state after a solve; kept only within one reading of the
  // scene's results (velm::ResultsReading), where the load and its angles share one evaluation
  // The load of what is connected to the pad, its own weight taken out, in local axes [kN].
  velm::Vector3 Flp() const;
  double force() const;      // [kN]
  double offload() const;    // local x component [kN]
  double offlead() const;    // from vertical in the plane of the plate [deg]
  double _sideload() const;  // local y component, signed [kN]
  double _sidelead() const;  // from vertical across the plate, signed [deg]
  double sidelead() const { return std::abs(_sidelead()); }
  double sidelead_to_left() const { return _sidelead(); }
  double sidelead_to_right() const { return -_sidelead(); }
  double sideload() const { return std::abs(_sideload()); }
  double sideload_to_left() const { return _sideload(); }
  double sideload_to_right() const { return -_sideload(); }
  // Load on side 1 (y = -width/2) minus load on side 2 [kN]; 0 for a padeye.
  double trunnion_load_difference() const;

  std::string give_python_code() const override;

  // The managed nodes; point2 and circle2 exist while the type is TRUNNION.
  std::shared_ptr<velm::Point> point;
  std::shared_ptr<velm::Circle> circle;
  std::shared_ptr<velm::Visual> visual;
  std::shared_ptr<velm::Point> point2;
  std::shared_ptr<velm::Circle> circle2;

 protected:
  void _release_references() override;

 private:
  // Brings the managed nodes in step with the five settings, under the pad's claim.
  void _update_managed_nodes();
  // Stores a checked setting and updates; on failure the previous setting and shape return.
  template <class T>
  void change_setting(T& setting, T value);

  AnchorPadType _type = AnchorPadType::PADEYE;
  double _diameter = 0.1;  // [m]
  double _offset_h = 0.5;  // [m]
  double _offset_v = 0.3;  // [m]
  double _width = 0.1;     // [m]
  // Flp as worked out in the scene's results reading of that number.
  mutable uint64_t _flp_reading = 0;
  mutable velm::Vector3 _flp = velm::Vector3::Zero();
};

namespace anchorpad {
// Registers AnchorPadType and AnchorPad for model scripts and documents the pad's properties
// (idempotent).
void register_module();
}  // namespace anchorpad

}  // namespace velm_rigging
