#include "velm_rigging/package.h"

namespace velm_rigging {

void load_package() {
  // Modules register themselves here in their load order as they are added.
}

}  // namespace velm_rigging
