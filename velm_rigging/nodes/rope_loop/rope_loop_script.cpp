// RopeLoop: the model-script text that saves a sling or grommet and re-creates it. Every name and
// text goes through repr or quoted, so a quote or a line break in a name or a remark can never
// break the script or add a statement to it.

#include <algorithm>

#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/script_text.h"
#include "velm_rigging/nodes/managed_placement.h"
#include "velm_rigging/nodes/rope_loop/internal/rope_loop.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/records/script_text.h"

namespace velm_rigging {

using velm::NodePtr;
using velm::Value;

namespace {

// A vector as the tuple a script reads.
template <class T>
Value tuple_of(const std::vector<T>& v) {
  return Value::tuple(velm::to_value(v).items());
}

}  // namespace

std::string RopeLoop::give_python_code() const {
  check_alive();
  std::vector<std::string> lines{"# Create Sling/Grommet",
                                 "user_data = " + velm::repr(Value(data()))};
  std::vector<std::string> names;
  for (const NodePtr& c : _connections) names.push_back(velm::quoted(c->name(), '"'));
  const std::string mode =
      type() == GROMMET && _mode == RopeLoopMode::LINE ? ", mode=RopeLoopMode.LINE" : "";
  lines.push_back("sg = RopeLoop(s, " + velm::quoted(name(), '"') +
                  ", connections=" + velm::py_tuple(names, ",") + ", data=user_data" + mode + ",");
  const auto keyword = [&lines](const std::string& key, const Value& value) {
    lines.push_back("    " + key + " = " + velm::repr(value) + ",");
  };

  const auto flags = reversed();
  if (std::find(flags.begin(), flags.end(), true) != flags.end())
    keyword("reversed", tuple_of(flags));
  const auto winding = max_winding_angles();
  if (std::any_of(winding.begin(), winding.end(),
                  [](double w) { return w != velm::DEFAULT_WINDING_ANGLE; }))
    keyword("max_winding_angles", tuple_of(winding));
  keyword("offsets", tuple_of(offsets()));
  if (internal::friction_in_use(friction_type())) {
    keyword("friction_type", tuple_of(friction_type()));
    keyword("friction_force_factor", tuple_of(friction_force_factor()));
    keyword("pin_position_cable", tuple_of(pin_position_cable()));
    keyword("pin_position_circle", tuple_of(pin_position_circle()));
  }
  // No record at all re-creates as the default one.
  if (analysis_data && !(*analysis_data == RopeLoopAnalysisData()))
    keyword("analysis_data", Value(analysis_data.get()));
  keyword("sling_model", velm::to_value(_slingmodel));
  lines.push_back(")");
  // A sling of separate cables: the solver moves its splice bodies, which the constructor lays
  // out on the line between the pins; they go back where they stand.
  if (is_discrete_sling())
    for (std::string& line : managed_placement_lines(*scene().state_of(_nodes), "sg"))
      lines.push_back(std::move(line));
  return internal::join_lines(lines);
}

}  // namespace velm_rigging
