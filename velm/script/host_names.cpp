/*
 * Registers the host's script names, which are the FrictionType enumeration alone.
 */
#include "velm/script/host_names.h"

#include "velm/core/friction_type.h"

namespace velm {

void register_host_script_names() {
  register_friction_type();
}

}  // namespace velm
