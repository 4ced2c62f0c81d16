#include "velm_rigging/analysis/grip_setup.h"

#include <cmath>
#include <cstdint>

#include "velm/core/errors.h"
#include "velm/core/script_names.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

const velm::ClassInfo& velm::EnumTraits<velm_rigging::GripSetupType>::info() {
  static const velm::ClassInfo& info =
      velm::make_enum_info("GripSetupType", {{"Local", 1}, {"Global", 2}});
  return info;
}

namespace velm_rigging {

namespace {

using velm::Value;

// Automatic local friction: 1.1 per bend (a 45/55 load split).
constexpr double kAutomaticFactorPerBend = 1.1;

// V is Value or const Value, so that a caller that may change the mapping gets the stored setting
// itself.
template <class V>
BasicGripSetup<V> classify(const velm::Node& node, V& configuration) {
  if (configuration.is_none()) return {};
  if (!configuration.is_dict())
    throw velm::TypeError("Friction settings should be a dict or None, got " +
                          configuration.type_name());
  V* setting = configuration.as_dict().find(Value(node.name()));
  if (setting == nullptr || setting->is_none()) return {};
  if (setting->is_sequence()) return {GripSetupType::Global, setting};
  return {GripSetupType::Local, setting};
}

// floor(a / 2) for any sign of a.
int64_t floor_half(int64_t a) {
  return a >= 0 ? a / 2 : -((1 - a) / 2);
}

}  // namespace

bool is_valid_local_friction_factor(double factor) {
  return std::isfinite(factor) && factor >= kMinLocalFrictionFactor;
}

bool is_valid_custom_friction_factor(double factor) {
  return factor > -kMaxCustomFrictionFactor && factor < kMaxCustomFrictionFactor;
}

GripSetup get_grip_setup(const velm::Node& node, const Value& configuration) {
  return classify(node, configuration);
}

MutableGripSetup get_grip_setup(const velm::Node& node, Value& configuration) {
  return classify(node, configuration);
}

double get_local_friction_factor(const velm::Node& node, const Value& configuration) {
  const GripSetup setup = get_grip_setup(node, configuration);
  velm::check(setup.kind == GripSetupType::Local);
  // A sling or grommet counts the passes of its managed main cable; it is a loop when it is a
  // grommet.
  const auto* rope_loop = dynamic_cast<const RopeLoop*>(&node);
  const velm::Cable* cable =
      rope_loop ? rope_loop->main.get() : dynamic_cast<const velm::Cable*>(&node);
  velm::check(cable != nullptr);
  const auto n = static_cast<int64_t>(cable->connections().size());
  const bool loop = rope_loop ? rope_loop->_isloop() : cable->_isloop();

  const Value& setting = *setup.setting;
  if (!setting.is_number())
    throw velm::TypeError("Friction setting of " + velm::repr_str(node.name()) +
                          " should be a number or a list of numbers, got " + setting.type_name());
  const double factor = setting.as_real();
  if (factor < 0) {
    // One bend per pair of passes on a loop, one per intermediate connection otherwise.
    const int64_t bends = loop ? floor_half(n - 1) : n - 2;
    return std::pow(kAutomaticFactorPerBend, static_cast<double>(bends));
  }
  // A nan or infinite factor would poison every load it multiplies.
  if (!std::isfinite(factor))
    throw velm::ValueError("Local friction factor of " + velm::repr_str(node.name()) +
                           " should be a finite number, got " + velm::repr(setting));
  return factor;
}

namespace grip_setup {

namespace {

std::shared_ptr<velm::Node> node_argument(const velm::BoundArgs& a) {
  return velm::node_as<velm::Node>(a.get<std::shared_ptr<velm::Node>>("node"), "node");
}

}  // namespace

void register_module() {
  // The lookups tell rope loops from host cables, so the rope-loop module comes first.
  rope_loop::register_module();

  constexpr const char* kModule = "velm_rigging.helpers.grip_setup";
  const velm::ClassInfo& type_info = velm::EnumTraits<GripSetupType>::info();
  velm::expose(kModule, "GripSetupType", velm::class_value(type_info));
  velm::expose(kModule, "get_grip_setup",
               velm::make_function(
                   "get_grip_setup", {"node", "configuration"}, [](const velm::BoundArgs& a) {
                     const Value& configuration = a["configuration"];
                     const GripSetup setup = get_grip_setup(*node_argument(a), configuration);
                     return Value::tuple(
                         {velm::to_value(setup.kind), setup.setting ? *setup.setting : Value()});
                   }));
  velm::expose(
      kModule, "get_local_friction_factor",
      velm::make_function(
          "get_local_friction_factor", {"node", "configuration"}, [](const velm::BoundArgs& a) {
            return Value(get_local_friction_factor(*node_argument(a), a["configuration"]));
          }));
}

}  // namespace grip_setup

}  // namespace velm_rigging
