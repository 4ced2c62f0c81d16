// The schematic 2D model of a rigging string. Its items (Shackle2D, Cable2D) are the records of
// hang_line_records.h, which the node modules write back into.
#pragma once

#include "velm_rigging/strings/hang_line_records.h"

namespace velm_rigging {

namespace hang_line_model {
// Registers the modules the rigging-string model builds on (idempotent). The items themselves are
// not known to model scripts.
void register_module();
}  // namespace hang_line_model

}  // namespace velm_rigging
