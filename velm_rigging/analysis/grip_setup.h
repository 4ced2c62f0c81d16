// Friction settings of slings and grommets: how the rigging analysis takes friction over pins and
// sheaves into account, per item.
//
// The settings are a mapping from rope-loop name to a setting (a velm::Value dict; None means no
// settings at all):
//   no entry, or None       global friction with the default amount        (Global, None)
//   a list or tuple         global friction with one factor per friction point (Global, the list)
//   a number below 0        local friction, automatic factor 1.1 per bend  (Local, the number)
//   a number of 0 or more   local friction with that factor                (Local, the number)
//
//   Value settings = Value::dict({{"Sling 1", -1}, {"Grommet", 1.3}});
//   get_grip_setup(*sling, settings).kind;          // GripSetupType::Local
//   get_local_friction_factor(*cable, settings);    // 1.1 ** N for N bends
#pragma once

#include "velm/core/object.h"
#include "velm/core/value.h"
#include "velm/scene/node.h"

namespace velm_rigging {

enum class GripSetupType { Local = 1, Global = 2 };

// The bounds of the factors a setting gives, which the section's checks (a sections file read, a
// setting set, a run), the run and the friction dialog keep alike:
// - A local factor of its own multiplies the item's load: finite and at least
//   kMinLocalFrictionFactor, or it would lower the load it is there to raise. A negative number
//   asks for the automatic factor instead.
// - A custom global factor is the friction force factor at its friction point: the run applies it
//   in either direction (a variation by plus and minus, a line-mode grommet's return passes
//   negated, a friction load case at plus or minus its maximum), and a cable takes force friction
//   only strictly between -kMaxCustomFrictionFactor and kMaxCustomFrictionFactor.
inline constexpr double kMinLocalFrictionFactor = 1.0;
inline constexpr double kMaxCustomFrictionFactor = 1.0;  // the bound itself is not a factor
bool is_valid_local_friction_factor(double factor);
bool is_valid_custom_friction_factor(double factor);

// The kind of an item's friction setting and the setting itself as the mapping stores it (null
// when there is none), so a caller that owns the mapping can complete a list in place.
template <class V>
struct BasicGripSetup {
  GripSetupType kind = GripSetupType::Global;
  V* setting = nullptr;
};
using GripSetup = BasicGripSetup<const velm::Value>;
using MutableGripSetup = BasicGripSetup<velm::Value>;

// Classifies the setting stored under the node's name. `configuration` is a dict or None;
// TypeError for anything else. A local setting is handed out unchecked.
GripSetup get_grip_setup(const velm::Node& node, const velm::Value& configuration);
MutableGripSetup get_grip_setup(const velm::Node& node, velm::Value& configuration);

// The local friction factor of a host cable or a rope loop whose setting is local: for a negative
// setting the automatic factor 1.1 ** N, N = floor((n - 1) / 2) bends on a loop (a grommet) and
// n - 2 on an open cable (a sling) of n connections (a rope loop: of its managed main cable);
// otherwise the setting itself. AssertionError (no message) when the setting is not local or the
// node is neither; TypeError for a setting that is not a number, ValueError for a factor that is
// nan or infinite.
double get_local_friction_factor(const velm::Node& node, const velm::Value& configuration);

namespace grip_setup {
// Loads the rope-loop module, then exposes GripSetupType, get_grip_setup and
// get_local_friction_factor to model scripts as the module velm_rigging.helpers.grip_setup
// (idempotent); tackle_study::register_module adds set_grip_setup_to_local to it.
void register_module();
}  // namespace grip_setup

}  // namespace velm_rigging

template <>
struct velm::EnumTraits<velm_rigging::GripSetupType> {
  static const velm::ClassInfo& info();
};
