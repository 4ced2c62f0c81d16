// The demo lift of the rigging-string edit window: a fixed body with eight padeyes, a hoist with
// the example hook model and the rigging string "system5" between the hook's two sheaves and the
// padeyes, its model loaded from a stored text in the older YAML form (which holds loose items,
// removed by the load, and the linearised values). Header-only, so that the window's launcher and
// the tests of the model's private scene build the same lift.
#pragma once

#include <array>
#include <memory>

#include "velm/core/errors.h"
#include "velm/scene/frame.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/anchorpad.h"
#include "velm_rigging/nodes/hoist.h"
#include "velm_rigging/package.h"
#include "velm_rigging/strings/hang_line_node.h"

namespace velm_rigging {

// Eight grommets, fifteen shackles of which six are loose, and the linearised values of the
// string as it was stored.
inline const char* const kRiggingStringDemoModel = R"yml(
    cables:
    - EA: -1
      MBL_total: -1
      diameter: 20
      eyeA_length: -1
      eyeB_length: -1
      kgm: -1
      label: '#41 Remarks'
      length: 20
      length_definition: Ultimate length
      n_points: 5
      routing:
      - false
      - true
      - false
      spliceA_length: -1
      spliceB_length: -1
      tackle_study_data:
        consequence: 1.3
        lifting: 1.2
        material: 1.5
        termination: 1.0
        wear_and_application: 1
      type: Grommet
      wire_type: Steel IWRC
    - EA: -1
      MBL_total: -1
      diameter: 20
      eyeA_length: -1
      eyeB_length: -1
      kgm: -1
      label: '#41 Remarks'
      length: 20
      length_definition: Ultimate length
      n_points: 5
      routing:
      - true
      - true
      - true
      spliceA_length: -1
      spliceB_length: -1
      tackle_study_data:
        consequence: 1.3
        lifting: 1.2
        material: 1.5
        termination: 1.0
        wear_and_application: 1
      type: Grommet
      wire_type: Steel IWRC
    - EA: -1
      MBL_total: -1
      diameter: 20
      eyeA_length: -1
      eyeB_length: -1
      kgm: -1
      label: '#41 Remarks'
      length: 20
      length_definition: Ultimate length
      n_points: 5
      routing:
      - true
      - true
      - true
      spliceA_length: -1
      spliceB_length: -1
      tackle_study_data:
        consequence: 1.3
        lifting: 1.2
        material: 1.5
        termination: 1.0
        wear_and_application: 1
      type: Grommet
      wire_type: Steel IWRC
    - EA: -1
      MBL_total: -1
      diameter: 20
      eyeA_length: -1
      eyeB_length: -1
      kgm: -1
      label: '#41 Remarks'
      length: 10.0
      length_definition: Ultimate length
      n_points: 4
      routing:
      - true
      - true
      - true
      spliceA_length: -1
      spliceB_length: -1
      tackle_study_data:
        consequence: 1.3
        lifting: 1.2
        material: 1.5
        termination: 1.0
        wear_and_application: 1
      type: Grommet
      wire_type: Steel IWRC
    - EA: -1
      MBL_total: -1
      diameter: 20
      eyeA_length: -1
      eyeB_length: -1
      kgm: -1
      label: '#41 Remarks'
      length: 20
      length_definition: Ultimate length
      n_points: 5
      routing:
      - true
      - false
      - false
      spliceA_length: -1
      spliceB_length: -1
      tackle_study_data:
        consequence: 1.3
        lifting: 1.2
        material: 1.5
        termination: 1.0
        wear_and_application: 1
      type: Grommet
      wire_type: Steel IWRC
    - EA: -1
      MBL_total: -1
      diameter: 20
      eyeA_length: -1
      eyeB_length: -1
      kgm: -1
      label: '#41 Remarks'
      length: 20
      length_definition: Ultimate length
      n_points: 5
      routing:
      - true
      - false
      - true
      spliceA_length: -1
      spliceB_length: -1
      tackle_study_data:
        consequence: 1.3
        lifting: 1.2
        material: 1.5
        termination: 1.0
        wear_and_application: 1
      type: Grommet
      wire_type: Steel IWRC
    - EA: -1
      MBL_total: -1
      diameter: 20
      eyeA_length: -1
      eyeB_length: -1
      kgm: -1
      label: '#41 Remarks'
      length: 20
      length_definition: Ultimate length
      n_points: 5
      routing:
      - false
      - true
      - false
      spliceA_length: -1
      spliceB_length: -1
      tackle_study_data:
        consequence: 1.3
        lifting: 1.2
        material: 1.5
        termination: 1.0
        wear_and_application: 1
      type: Grommet
      wire_type: Steel IWRC
    - EA: -1
      MBL_total: -1
      diameter: 20
      eyeA_length: -1
      eyeB_length: -1
      kgm: -1
      label: '#41 Remarks'
      length: 20
      length_definition: Ultimate length
      n_points: 5
      routing:
      - true
      - true
      - false
      spliceA_length: -1
      spliceB_length: -1
      tackle_study_data:
        consequence: 1.3
        lifting: 1.2
        material: 1.5
        termination: 1.0
        wear_and_application: 1
      type: Grommet
      wire_type: Steel IWRC
    connections:
    - do_reverse_optimum: false
      from:
        i_cable: 0
        i_point: 4
        kind: cable
      to:
        i_circle: 1
        kind: circle
    - do_reverse_optimum: false
      from:
        i_cable: 0
        i_point: 0
        kind: cable
      to:
        i_circle: 0
        kind: circle
    - do_reverse_optimum: false
      from:
        i_cable: 0
        i_point: 2
        kind: cable
      to:
        i_shackle: 0
        kind: shackle
        location: top
    - do_reverse_optimum: false
      from:
        i_cable: 1
        i_point: 2
        kind: cable
      to:
        i_shackle: 0
        kind: shackle
        location: bottom
    - do_reverse_optimum: false
      from:
        i_cable: 1
        i_point: 0
        kind: cable
      to:
        i_shackle: 1
        kind: shackle
        location: top
    - do_reverse_optimum: false
      from:
        i_cable: 1
        i_point: 4
        kind: cable
      to:
        i_shackle: 2
        kind: shackle
        location: top
    - do_reverse_optimum: false
      from:
        i_cable: 2
        i_point: 2
        kind: cable
      to:
        i_shackle: 1
        kind: shackle
        location: bottom
    - do_reverse_optimum: false
      from:
        i_cable: 2
        i_point: 0
        kind: cable
      to:
        i_shackle: 3
        kind: shackle
        location: top
    - do_reverse_optimum: false
      from:
        i_cable: 2
        i_point: 4
        kind: cable
      to:
        i_shackle: 4
        kind: shackle
        location: top
    - do_reverse_optimum: false
      from:
        i_cable: 3
        i_point: 2
        kind: cable
      to:
        i_shackle: 2
        kind: shackle
        location: bottom
    - do_reverse_optimum: false
      from:
        i_cable: 3
        i_point: 0
        kind: cable
      to:
        i_shackle: 5
        kind: shackle
        location: top
    - do_reverse_optimum: false
      from:
        i_cable: 4
        i_point: 2
        kind: cable
      to:
        i_shackle: 3
        kind: shackle
        location: bottom
    - do_reverse_optimum: false
      from:
        i_cable: 5
        i_point: 2
        kind: cable
      to:
        i_shackle: 4
        kind: shackle
        location: bottom
    - do_reverse_optimum: false
      from:
        i_cable: 5
        i_point: 4
        kind: cable
      to:
        i_circle: 9
        kind: circle
    - do_reverse_optimum: false
      from:
        i_cable: 6
        i_point: 2
        kind: cable
      to:
        i_shackle: 5
        kind: shackle
        location: bottom
    - do_reverse_optimum: false
      from:
        i_cable: 7
        i_point: 0
        kind: cable
      to:
        i_circle: 6
        kind: circle
    - do_reverse_optimum: false
      from:
        i_cable: 7
        i_point: 4
        kind: cable
      to:
        i_circle: 5
        kind: circle
    - do_reverse_optimum: false
      from:
        i_cable: 7
        i_point: 2
        kind: cable
      to:
        i_shackle: 6
        kind: shackle
        location: bottom
    - do_reverse_optimum: false
      from:
        i_cable: 4
        i_point: 0
        kind: cable
      to:
        i_shackle: 7
        kind: shackle
        location: top
    - do_reverse_optimum: false
      from:
        i_circle: 2
        kind: circle
      to:
        i_shackle: 7
        kind: shackle
        location: bottom
    - do_reverse_optimum: false
      from:
        i_cable: 4
        i_point: 4
        kind: cable
      to:
        i_shackle: 9
        kind: shackle
        location: top
    - do_reverse_optimum: false
      from:
        i_circle: 3
        kind: circle
      to:
        i_shackle: 9
        kind: shackle
        location: bottom
    - do_reverse_optimum: false
      from:
        i_cable: 6
        i_point: 0
        kind: cable
      to:
        i_shackle: 12
        kind: shackle
        location: top
    - do_reverse_optimum: false
      from:
        i_circle: 8
        kind: circle
      to:
        i_shackle: 12
        kind: shackle
        location: bottom
    - do_reverse_optimum: false
      from:
        i_cable: 6
        i_point: 4
        kind: cable
      to:
        i_shackle: 14
        kind: shackle
        location: top
    - do_reverse_optimum: false
      from:
        i_cable: 5
        i_point: 0
        kind: cable
      to:
        i_circle: 4
        kind: circle
    linear_L0: 39.863478753470694
    linear_info: Not linearized yet
    linear_k: 3819.4789717790713
    linear_weight: 9.337477268819569
    shackles:
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
    - kind: GP800
      label: test
      orientation: 0
      poslist: ''
)yml";

// The lift as a caller needs it: the scene that holds every node, and the rigging string "system5"
// inside it, so that the string is at hand without a lookup by name.
struct RiggingStringDemo {
  std::shared_ptr<velm::Scene> scene;
  // Made in the scene above; its model is already loaded when the demo is returned.
  std::shared_ptr<RiggingString> rig;
};

// Builds a new scene on each call, in a fixed order: package, environment, base body and hoist
// frame, padeyes, hoist (solved to hang), then the string and its stored model. The string comes
// last because its ends name the padeyes' and the hook's sheaves' circles, which must already
// exist; the solve comes before it so the string is made with the hook where it hangs.
inline RiggingStringDemo build_rigging_string_demo() {
  // One padeye of the demo: its node name and where it sits on "Body".
  struct DemoPad {
    const char* name;
    velm::Vector3 position;  // in the axes of "Body" [m]
  };
  // Four padeyes at x = -17.366 and four at x = -2.375, all at the same height; their names are
  // what the string's ends refer to as "<name>/circle".
  const std::array<DemoPad, 8> pads{{
      {"AnchorPad", {-17.366, -1.892, -0.397}},
      {"AnchorPad2", {-17.366, 0.6, -0.397}},
      {"AnchorPad3", {-17.366, 2.599, -0.397}},
      {"AnchorPad4", {-17.366, 5.1, -0.397}},
      {"AnchorPad5", {-2.375, 0.6, -0.397}},
      {"AnchorPad6", {-2.375, 4.96, -0.397}},
      {"AnchorPad7", {-2.375, 7.6, -0.397}},
      {"AnchorPad8", {-2.375, 9.6, -0.397}},
  }};

  // Comes before the scene and any node of this package (AnchorPad, Hoist, RiggingString) is made.
  load_package();
  auto scene = std::make_shared<velm::Scene>();
  velm::Scene& s = *scene;
  // Standard gravity, still water at level 0, and water and air densities in the same units (water
  // 1.025, air 0.00126).
  s.set_g(9.80665);
  s.set_waterlevel(0.0);
  s.set_rho_air(0.00126);
  s.set_rho_water(1.025);
  // No wind and no current, each with direction 0.
  s.set_wind_direction(0.0);
  s.set_wind_velocity(0.0);
  s.set_current_direction(0.0);
  s.set_current_velocity(0.0);
  s.solver_settings()->set_mobility(99);

  // A massless body fixed in all degrees of freedom: the base that carries the eight padeyes.
  s.new_rigidbody("Body", {.mass = 0,
                           .cog = {0, 0, 0},
                           .position = {0, 0, 0},
                           .rotation = {0, 0, 0},
                           .fixed = velm::kAllFixed});
  // Also fixed in all degrees, and placed 120.5 above the base; load_hook below is given "Frame",
  // so the hoist's hook hangs under this point.
  s.new_frame(
      "Frame",
      {.position = {-10.129, 1.737, 120.5}, .rotation = {0, 0, 0}, .fixed = velm::kAllFixed});

  // Each padeye is made the same way; only its name and position differ.
  for (const DemoPad& p : pads) {
    const auto pad = AnchorPad::create(s, p.name);
    pad->set_mass(-0.0);
    pad->set_cog({0.0, 0.0, 0.0});
    // With "Body" as parent, the positions of the table are in the body's axes, and the padeyes
    // stay with the fixed body.
    pad->set_parent(s.node("Body"));
    pad->set_position(p.position);
    pad->set_rotation({0.0, 0.0, 0.0});
    pad->set_fixed(velm::kAllFixed);
    // The footprint is set on the node found again by name, seen as a RigidBodyContainer: two
    // points 0.5 apart along x.
    std::dynamic_pointer_cast<velm::RigidBodyContainer>(s.node(p.name))
        ->set_footprint({{0.0, 0.0, 0.0}, {0.5, 0.0, 0.0}});
    // The padeye's shape: offsets 0.5 and 0.3, width and diameter 0.1; the string's ends use the
    // circle each padeye node carries.
    pad->set_offset_h(0.5);
    pad->set_offset_v(0.3);
    pad->set_width(0.1);
    pad->set_diameter(0.1);
    // Every pad of the demo is a padeye.
    pad->set_anchorpad_type(AnchorPadType::PADEYE);
  }

  // The hoist whose hook model carries the two sheaves that the string starts from.
  const auto hoist = Hoist::create(s, "Hoist");
  // The hook comes from a resource file and is hung from "Frame".
  hoist->load_hook("res: hoist_example.hoist.velm", "Frame");
  // A fixed wire length, so the height at which the hook hangs is set by this length once the
  // scene is solved.
  hoist->set_wire_length(49.579);
  // The hook model's block lies where its file put it until the scene is solved: let it hang on its
  // wire under "Frame" first, so that the string runs down from the hook to the padeyes.
  velm::check(s.solve_statics(), "The demo's hook did not come to hang on its wire");

  // Two start circles on the hook's sheaves and eight end circles on the padeyes, in this order:
  // AnchorPad to AnchorPad3, then AnchorPad8 back down to AnchorPad4. The stored model's
  // connections name circles by index (i_circle 0 to 9) and ten are listed here, so reordering
  // this list changes which circle each of those indices names.
  const auto rig = RiggingString::create(
      s, "system5", {"Hoist/Block2p/prong1_sheave", "Hoist/Block2p/prong3_sheave"},
      {"AnchorPad/circle", "AnchorPad2/circle", "AnchorPad3/circle", "AnchorPad8/circle",
       "AnchorPad7/circle", "AnchorPad6/circle", "AnchorPad5/circle", "AnchorPad4/circle"});
  // The stored text is read after the string exists with its ends; its loose shackles are removed
  // by the load, and its linearised values come in as they were stored.
  rig->load_model(kRiggingStringDemoModel);
  // The scene and the string are returned together; the string is a node of that scene.
  return {scene, rig};
}

}  // namespace velm_rigging
