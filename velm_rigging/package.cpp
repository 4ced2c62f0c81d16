#include "velm_rigging/package.h"

#include <utility>

#include "velm/bridge/scene_statics.h"
#include "velm/core/script_names.h"
#include "velm_rigging/analysis/grip_setup.h"
#include "velm_rigging/analysis/grip_sweep.h"
#include "velm_rigging/analysis/poslist.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/analysis/tackle_study_node.h"
#include "velm_rigging/nodes/anchorpad.h"
#include "velm_rigging/nodes/chafe_guard.h"
#include "velm_rigging/nodes/crane/crane.h"
#include "velm_rigging/nodes/crossyoke.h"
#include "velm_rigging/nodes/hoist.h"
#include "velm_rigging/nodes/prop_catalog.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/records/gear_specs.h"
#include "velm_rigging/records/loop_sketch.h"
#include "velm_rigging/records/mixins.h"
#include "velm_rigging/records/rope_loop_analysis_data.h"
#include "velm_rigging/strings/hang_line_model.h"
#include "velm_rigging/strings/hang_line_node.h"

namespace velm_rigging {

void load_package() {
  // Scenes of the package solve through the host's bridge.
  velm::solver::install_scene_statics();
  // Modules register themselves here in their load order as they are added.
  gear_specs::register_module();
  loop_sketch::register_module();
  mixins::register_module();
  rope_loop_analysis_data::register_module();
  rope_loop::register_module();
  grip_setup::register_module();
  poslist::register_module();
  shackle::register_module();
  // The rigging-string model builds on the rope loop and the shackle.
  hang_line_model::register_module();
  hang_line_node::register_module();
  anchorpad::register_module();
  chafe_guard::register_module();
  crane::register_module();
  hoist::register_module();
  crossyoke::register_module();
  tackle_study_node::register_module();
  grip_sweep::register_module();
  tackle_study::register_module();

  // The package root offers the node classes, GROMMET and the equipment list by name.
  constexpr const char* kRoot = "velm_rigging";
  for (const auto& [module, name] : {std::pair{"velm_rigging.rope_loop", "RopeLoop"},
                                     {"velm_rigging.shackle", "Shackle"},
                                     {"velm_rigging.anchorpad", "AnchorPad"},
                                     {"velm_rigging.chafe_guard", "ChafeGuard"},
                                     {"velm_rigging.crane", "Crane"},
                                     {"velm_rigging.hoist", "Hoist"},
                                     {"velm_rigging.crossyoke", "CrossYoke"},
                                     {"velm_rigging.tackle_study_node", "TackleStudy"},
                                     {"velm_rigging.strings.hang_line_node", "RiggingString"},
                                     {"velm_rigging.constants", "GROMMET"},
                                     {"velm_rigging.helpers.poslist", "get_poslist_data"}})
    velm::expose(kRoot, name, velm::script_modules().at(module).at(name));

  // The property documentation replaces what the node modules filed, so it comes last.
  prop_catalog::register_module();
}

}  // namespace velm_rigging
