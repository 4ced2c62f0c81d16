// FrictionType: how a cable behaves at a connection.
//   No: the cable slides freely (same tension on both sides);
//   Force: a signed friction factor F sets the tension ratio over the wrap;
//   Pinned: the cable does not slide there (sticky friction).
// Its members equal only themselves; repr(FrictionType::Pinned) is "FrictionType.Pinned".
#pragma once

#include "velm/core/object.h"

namespace velm {

enum class FrictionType { No = 0, Force = 1, Pinned = 2 };

template <>
struct EnumTraits<FrictionType> {
  static const ClassInfo& info();
};

// Makes FrictionType known to scripts (idempotent).
void register_friction_type();

}  // namespace velm
