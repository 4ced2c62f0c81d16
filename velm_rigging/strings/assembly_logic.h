// The choice of the upper and the lower circles of a new rig among a set of circles of a scene
// (sheaves, pins and round bars). No Qt: it belongs to velm_rigging.
//
//   auto split = upper_and_lower_from_circles({c1, c2, c3});
//   if (split) RiggingString::create(*s, "rig", refs(split->upper), refs(split->lower));
//
// In scripts: from velm_rigging.gui.assembly_logic import upper_and_lower_from_circles; the result
// is the pair (upper, lower) of lists, or (None, None).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "velm/scene/point.h"

namespace velm_rigging {

struct UpperAndLower {
  std::vector<std::shared_ptr<velm::Circle>> upper;
  std::vector<std::shared_ptr<velm::Circle>> lower;
};

// Splits by elevation: above the mean elevation is upper, the rest lower (each side in ascending
// elevation); when one side stays empty, the lower half by count (the upper side takes an odd
// one). None when a side is still empty (one circle). ZeroDivisionError "division by zero" for no
// circles.
std::optional<UpperAndLower> upper_and_lower_from_circles_sameparent(
    const std::vector<std::shared_ptr<velm::Circle>>& circles);

// Cuts the circles along the ancestors of the lowest one, so that the lower and the upper circles
// hang from different common frames; of several cuts the one whose circles lie least deep below
// their common frame wins (the first on equal depth). A side of round bars only makes no cut.
// Without any cut, the elevation split. Each side keeps the order of the input. IndexError "list
// index out of range" for no circles.
std::optional<UpperAndLower> upper_and_lower_from_circles(
    const std::vector<std::shared_ptr<velm::Circle>>& circles);

namespace assembly_logic {
// Offers both functions to scripts as velm_rigging.gui.assembly_logic (idempotent).
void register_module();
}  // namespace assembly_logic

}  // namespace velm_rigging
