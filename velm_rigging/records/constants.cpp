/*
 * Exposes the package constants to scripts as the module "velm_rigging.constants". Each single
 * text goes in under its own name, and the two arrays of texts are first turned into script
 * tuples. The std::call_once guard makes the body run at most once per process, however many
 * modules call register_module.
 */
#include "velm_rigging/records/constants.h"

#include <mutex>

#include "velm/core/script_names.h"
#include "velm/core/value.h"

namespace velm_rigging::constants {

namespace {

// Copies each text into a value list in array order, so scripts see WIRE_TYPE_DEFINITIONS as a
// three-item tuple with the same order as the C++ array.
template <size_t N>
velm::Value text_tuple(const std::array<const char*, N>& texts) {
  velm::ValueList items;
  for (const char* t : texts) items.emplace_back(t);
  return velm::Value::tuple(std::move(items));
}

}  // namespace

void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* module = "velm_rigging.constants";
    velm::expose(module, "SLING", SLING);
    velm::expose(module, "GROMMET", GROMMET);
    velm::expose(module, "STEEL_IWRC", STEEL_IWRC);
    velm::expose(module, "CABLE_LAID", CABLE_LAID);
    velm::expose(module, "HMPE", HMPE);
    velm::expose(module, "WIRE_TYPE_DEFINITIONS", text_tuple(WIRE_TYPE_DEFINITIONS));
    velm::expose(module, "ULTIMATE_LENGTH", ULTIMATE_LENGTH);
    velm::expose(module, "NOMINAL_LENGTH", NOMINAL_LENGTH);
    velm::expose(module, "CIRCUMFERENCE_LENGTH", CIRCUMFERENCE_LENGTH);
    velm::expose(module, "CUSTOM", CUSTOM);
    velm::expose(module, "RIGGING_LENGTH_DEFINITIONS", text_tuple(RIGGING_LENGTH_DEFINITIONS));
  });
}

}  // namespace velm_rigging::constants
