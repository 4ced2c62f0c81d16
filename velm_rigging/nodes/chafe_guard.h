// ChafeGuard: a saddle of two circles side by side, `width` apart, on a rigid-body container, over
// which a grommet or sling is laid so that it does not chafe on the structure below. The container
// gives the saddle its mass, placement, fixity and visual; the guard manages two hidden points,
// the two circles on them and the visual, and keeps the circles named after itself.
//
// In its own axes the circles lie side by side along y (point1 at +width/2, point2 at -width/2),
// their axes along x; `elevation` is the container's own z above its parent.
//
//   auto cg = velm_rigging::ChafeGuard::create(*scene, "GP", {.width = 2.0, .parent = "Beam"});
//   cg->set_radius(0.3);   // both circles
//   cg->circle1->name();   // "GP/GP_circle1"
#pragma once

#include <memory>
#include <string>

#include "velm/scene/bases.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/scene/visual.h"

namespace velm_rigging {

// The settings a chafe guard is made with.
struct ChafeGuardArgs {
  double mass = 0.0;       // [t]
  double width = 1.4;      // centre to centre [m]
  double radius = 0.25;    // of both circles [m]
  double elevation = 1.5;  // the container's z relative to its parent [m]
  double x = 0.0;          // the container's x relative to its parent [m]
  velm::NodeRef parent{};  // a frame, its name, or none
  std::string visual = "res: missing.glb";
};

class ChafeGuard : public velm::RigidBodyContainer {
 public:
  ChafeGuard() = default;
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // A new chafe guard named `name` in `scene`. When a step fails, nothing of it stays in the
  // scene and the name is free again.
  static std::shared_ptr<ChafeGuard> create(velm::Scene& scene, const std::string& name,
                                            const ChafeGuardArgs& args = {});

  // Each reads and writes the managed nodes (or the container) directly; nothing is kept twice.
  double width() const;  // 2 * point1.y [m]
  void set_width(double width);
  double radius() const;  // of circle1 [m]
  void set_radius(double radius);
  double elevation() const;  // the container's z [m]
  void set_elevation(double elevation);
  std::string path() const;  // the visual's resource
  void set_path(const std::string& path);

  // Gives both circles the names that follow from the guard's current name.
  void _rename_circles();
  void _on_name_changed() override;

  std::string give_python_code() const override;

  std::shared_ptr<velm::Point> point1;
  std::shared_ptr<velm::Point> point2;
  std::shared_ptr<velm::Circle> circle1;
  std::shared_ptr<velm::Circle> circle2;
  std::shared_ptr<velm::Visual> visual;

 protected:
  void _release_references() override;
};

namespace chafe_guard {
// Registers ChafeGuard for model scripts and documents its properties (idempotent).
void register_module();
}  // namespace chafe_guard

}  // namespace velm_rigging
