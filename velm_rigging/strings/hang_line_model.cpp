/*
 * Registers, in order, the gear_specs and rope_loop_analysis_data modules the model uses.
 */
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging::hang_line_model {

void register_module() {
  gear_specs::register_module();
  rope_loop_analysis_data::register_module();
}

}  // namespace velm_rigging::hang_line_model
