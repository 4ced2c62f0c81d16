/*
 * Describes FrictionType to scripts as an enumeration of three members; its ClassInfo is made on
 * the first call and shared by later ones.
 */
#include "velm/core/friction_type.h"

#include "velm/core/script_names.h"

namespace velm {

const ClassInfo& EnumTraits<FrictionType>::info() {
  static const ClassInfo& info =
      make_enum_info("FrictionType", {{"No", 0}, {"Force", 1}, {"Pinned", 2}});
  return info;
}

void register_friction_type() {
  script_builtins().set("FrictionType", class_value(EnumTraits<FrictionType>::info()));
}

}  // namespace velm
