// Pieces of model-script text that the equipment nodes write: numbers in their fixed formats as
// far as these read back exactly, lines joined without a trailing line break, and a body's
// placement as a script can restore it.
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "velm/core/text.h"
#include "velm/scene/frame.h"
#include "velm/scene/script_text.h"

namespace velm_rigging::internal {

// The text the format `spec` gives `v` when that text reads back as `v` itself, else the shortest
// text that does (repr): a save keeps its format for ordinary values and never rounds a value
// away, so that a saved model runs back to the model that was saved.
inline std::string exact(std::string_view spec, double v) {
  std::string text = velm::pyformat(spec, velm::Value(v));
  double back = 0.0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, back);
  const bool same_value =
      std::isnan(v) ? std::isnan(back) : back == v && std::signbit(back) == std::signbit(v);
  if (ec == std::errc() && end == last && same_value) return text;
  return velm::repr_real(v);
}

// "1.500": fixed point with three decimals as the system rounds them, when that reads back as the
// value; the shortest exact text otherwise ("0.0655", "9e-05").
inline std::string fixed3(double v) {
  return exact("{:.3f}", v);
}

// Whether `v` is what a new node holds, +0.0: a line that only restores such a value can be left
// out of a script, a -0.0 or a value below any format's precision can not.
inline bool is_plain_zero(double v) {
  return v == 0.0 && !std::signbit(v);
}
inline bool is_plain_zero(const velm::Vector3& v) {
  return is_plain_zero(v.x()) && is_plain_zero(v.y()) && is_plain_zero(v.z());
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
