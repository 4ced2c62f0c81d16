#include "velm_rigging/package.h"

#include "velm_rigging/gear_specs.h"

namespace velm_rigging {

void load_package() {
  // Modules register themselves here in their load order as they are added.
  gear_specs::register_module();
}

}  // namespace velm_rigging
