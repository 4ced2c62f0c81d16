// Pieces of model-script text that the equipment nodes write: numbers in fixed point, lines joined
// without a trailing line break, and a body's placement as a script can restore it.
#pragma once

#include <string>
#include <vector>

#include "velm/core/text.h"
#include "velm/scene/frame.h"
#include "velm/scene/script_text.h"

namespace velm_rigging::internal {

// "1.500": fixed point with three decimals, rounded as the system rounds.
inline std::string fixed3(double v) {
  return velm::pyformat("{:.3f}", velm::Value(v));
}

// "(1.000,0.000,-2.500)": three numbers as fixed3, separated by a comma without a space.
inline std::string fixed3_tuple(const velm::Vector3& v) {
  return velm::py_vector(v, fixed3, ",");
}

inline std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Where a script puts a frame: the parent it can name and the placement in that parent's axes.
// They differ from the frame's own parent and placement only while a geometric contact holds the
// frame, whose internal frames a script does not name.
struct ExportedPlacement {
  velm::NodePtr parent;
  velm::Vector3 position;
  velm::Vector3 rotation;
};

inline ExportedPlacement exported_placement(const velm::Frame& frame) {
  const velm::NodePtr exported = frame.parent_for_export();
  if (exported == frame.parent()) return {exported, frame.position(), frame.rotation()};
  const velm::Placement p =
      velm::placement_in(velm::global_pose_of(exported.get()), velm::global_pose_of(&frame));
  return {exported, p.position, p.rotation};
}

}  // namespace velm_rigging::internal
