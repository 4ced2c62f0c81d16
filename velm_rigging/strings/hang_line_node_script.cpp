// The end connections of a rigging string and the model-script text that re-creates it.

#include <algorithm>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/managed_placement.h"
#include "velm_rigging/records/script_text.h"
#include "velm_rigging/strings/hang_line_node.h"

namespace velm_rigging {

using velm::NodePtr;
using velm::NodeRef;

// --- end connections

std::vector<std::shared_ptr<velm::Circle>> RiggingString::upper_connections() const {
  check_alive();
  return model->upper_circle_nodes();
}

void RiggingString::set_upper_connections(const std::vector<NodeRef>& value) {
  set_connections(true, value);
}

std::vector<std::shared_ptr<velm::Circle>> RiggingString::lower_connections() const {
  check_alive();
  return model->lower_circle_nodes();
}

void RiggingString::set_lower_connections(const std::vector<NodeRef>& value) {
  set_connections(false, value);
}

void RiggingString::set_connections(bool upper, const std::vector<NodeRef>& value) {
  check_alive();
  // Every entry is resolved and checked before the model changes.
  std::vector<NodePtr> nodes;
  for (const NodeRef& r : value) nodes.push_back(scene()._node_from_node_or_str(r));
  const auto other = upper ? lower_connections() : upper_connections();
  for (auto it = nodes.begin(); it != nodes.end(); ++it) {
    const NodePtr& n = *it;
    velm::check(std::dynamic_pointer_cast<velm::Circle>(n) != nullptr,
                upper ? "Upper connections shall be Circle nodes"
                      : "lower connections shall be Circle nodes");
    velm::check(std::find(other.begin(), other.end(), n) == other.end(),
                "Connection " + n->name() +
                    (upper ? " is already a lower connection - can not use twice"
                           : " is already an upper connection - can not use twice"));
    // The private scene holds one copy of each end circle under its name: a circle given twice
    // would make the next rebuild fail.
    if (std::find(nodes.begin(), it, n) != it)
      throw velm::ValueError("Connection " + n->name() + " is given twice - can not use twice");
  }
  if (upper)
    model->set_upper_circle_nodes(nodes);
  else
    model->set_lower_circle_nodes(nodes);
}

// --- model-script text

namespace {

// ("a","b",): names between double quotes, each followed by a comma.
std::string name_tuple(const std::vector<std::string>& names) {
  std::string out = "(";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + velm::quoted(names[i], '"');
  return out + ",)";
}

// The YAML text between triple double quotes: a backslash or a double quote in it must neither
// end the text nor change it.
std::string triple_quoted_body(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

template <class Nodes>
std::vector<std::string> names_of(const Nodes& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n->name());
  return out;
}

}  // namespace

std::string RiggingString::give_python_code() const {
  check_alive();
  const std::vector<std::string> upper = names_of(upper_connections());
  const std::vector<std::string> lower = names_of(lower_connections());
  std::vector<std::string> managed = names_of(_nodes);
  // A sequence of one empty name: the constructor then renames nothing.
  if (managed.empty()) managed.emplace_back();

  const std::optional<std::string> yml = model->to_yml();
  if (!yml) throw velm::ValueError("Can not write the model of " + name() + " as YAML");

  std::vector<std::string> lines{"model_yml = \"\"\"",
                                 triple_quoted_body(*yml),
                                 "\"\"\"",
                                 "r = RiggingString(s, name = " + velm::quoted(name(), '"') + ",",
                                 "    upper = " + name_tuple(upper) + ",",
                                 "    lower = " + name_tuple(lower) + ",",
                                 "    model_yml = model_yml,"};
  // Settings at their constructor defaults are left out.
  if (!_full_representation) lines.push_back("    full_representation = False,");
  if (!model->shackle_shackle_parent_fixed)
    lines.push_back("    shackle_shackle_parent_fixed = False,");
  if (!model->shackle_shackle_child_fixed)
    lines.push_back("    shackle_shackle_child_fixed = False,");
  lines.push_back("    use_node_names = " + name_tuple(managed) + ")");
  // The managed nodes that the solver moves (free shackles, the angles of the contacts) where it
  // left them, not where the rebuild puts them.
  for (std::string& line : managed_placement_lines(*this, "r")) lines.push_back(std::move(line));
  return internal::join_lines(lines);
}

}  // namespace velm_rigging
