// The section's checks of its settings and of the scene: stale friction settings, cranes that are
// all free to slew, and groups of rope loops whose members differ. None stops the report; they
// prune settings and give warnings.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/near_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm_reporting/elements.h"
#include "velm_rigging/analysis/tackle_study.h"

namespace velm_rigging {

using velm::Value;

namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A warning built from fixed texts (markup-safe as written) and data (escaped for the report,
// as typed for the feedback).
struct WarningText {
  std::string markup;
  std::string plain;
  WarningText& fixed(const std::string& text) {
    markup += text;
    plain += text;
    return *this;
  }
  WarningText& data(const std::string& text) {
    markup += velm_reporting::escape(text);
    plain += text;
    return *this;
  }
};

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// The keys of the friction settings that name no node of the scene, in their order.
std::vector<Value> keys_of_missing_nodes(const Value& grip_setup, const velm::Scene& scene) {
  std::vector<Value> out;
  if (!grip_setup.is_dict()) return out;
  const std::vector<std::string> names = scene.node_names();
  for (const auto& [key, value] : grip_setup.as_dict().items)
    if (!key.is_str() || std::find(names.begin(), names.end(), key.as_str()) == names.end())
      out.push_back(key);
  return out;
}

}  // namespace

void TackleStudySection::give_warning(const std::string& markup, const std::string& plain) {
  add_warning(replace_all(markup, "\n", "<br>"));
  feedback(plain);
}

void TackleStudySection::validate_references() {
  std::vector<std::string> errors;
  try {
    validate_grip_setup();
  } catch (const velm::ValueError& e) {
    errors.push_back(e.message());
  }
  if (!errors.empty()) throw velm::ValueError(joined(errors, "\n\n"));
}

void TackleStudySection::validate_grip_setup() {
  const std::shared_ptr<velm::Scene> scene = velm_report()->_scene;
  if (GripSetup_.is_none()) return;
  // The keys are taken before the loop: entries are removed while going over them.
  std::vector<std::string> obsolete;
  for (const Value& key : keys_of_missing_nodes(GripSetup_, *scene)) {
    if (!GripSetup_.as_dict().find(key)->is_none()) obsolete.push_back("- Node: " + velm::str(key));
    GripSetup_.as_dict().erase(key);
  }
  if (!obsolete.empty())
    throw velm::ValueError(
        "The following nodes, which had friction settings, are not longer present in the scene. "
        "Settings have been removed:\n" +
        joined(obsolete, "\n"));
}

std::vector<std::string> TackleStudySection::_grip_setup_missing_node_lines() const {
  const std::shared_ptr<velm::Scene> scene = velm_report()->_scene;
  std::vector<std::string> loops;
  for (const auto& loop : scene->nodes_of_type<RopeLoop>()) loops.push_back(loop->name());
  std::vector<std::string> out;
  for (const Value& key : keys_of_missing_nodes(GripSetup_, *scene)) {
    // An entry of None holds no setting: nothing of the user's is lost with it.
    if (GripSetup_.as_dict().find(key)->is_none()) continue;
    std::string line = "WARNING: GripSetup[" + velm::repr(key) + "] names no node of the scene";
    if (const auto nearest =
            velm::closest_name(key.is_str() ? key.as_str() : velm::repr(key), loops))
      line += " (the nearest sling or grommet is " + velm::repr_str(*nearest) + ")";
    out.push_back(line + ": its friction setting is not used.");
  }
  return out;
}

bool TackleStudySection::check_autoslew() {
  const std::shared_ptr<velm::Scene> scene = velm_report()->_scene;
  // The crane class is looked up now, so that the section does not tie itself to the crane module.
  const velm::ClassInfo* crane_class = velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("Crane");
  const std::vector<velm::NodePtr> cranes = scene->nodes_where(crane_class);
  if (cranes.empty()) return false;
  const auto free_to_slew = std::count_if(cranes.begin(), cranes.end(), [](const auto& crane) {
    return velm::truthy(velm::get_property(*crane, "auto_slew"));
  });
  if (free_to_slew != static_cast<std::ptrdiff_t>(cranes.size())) return false;
  const std::string text =
      "WARNING: All cranes are free to slew. This may result in unexpected equilibrium "
      "conditions. Please check the crane settings or verify used equilibrium conditions after "
      "running report.";
  give_warning(text, text);
  return true;
}

std::vector<std::vector<std::shared_ptr<RopeLoop>>>
TackleStudySection::_check_and_give_rope_loop_groups(
    const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes) {
  // The groups, in the order their ids first occur.
  std::vector<std::string> ids;
  std::vector<std::vector<std::shared_ptr<RopeLoop>>> groups;
  for (const auto& node : wire_nodes) {
    const std::string& id = node->analysis_data->group_id;
    if (id.empty()) continue;
    const auto at = std::find(ids.begin(), ids.end(), id);
    if (at == ids.end()) {
      ids.push_back(id);
      groups.push_back({node});
    } else {
      groups[static_cast<size_t>(at - ids.begin())].push_back(node);
    }
  }

  for (const auto& group : groups) {
    if (group.size() < 2) continue;
    const RopeLoop& first = *group.front();
    for (const auto& member : group) {
      if (!member->analysis_data->equals(*first.analysis_data)) {
        WarningText w;
        w.fixed("WARNING: Group ")
            .data(first.analysis_data->group_id)
            .fixed(" contains items with different analysis settings properties\n\n")
            .data(first.analysis_data->repr())
            .fixed("\nis not the same as\n")
            .data(member->analysis_data->repr());
        give_warning(w.markup, w.plain);
      }
      if (member->item_description() != first.item_description()) {
        WarningText w;
        w.fixed("WARNING: Group ")
            .data(first.analysis_data->group_id)
            .fixed(" contains different items:\n\n")
            .data(member->item_description())
            .fixed("\nis not the same as\n")
            .data(first.item_description());
        give_warning(w.markup, w.plain);
      }
    }
  }
  return groups;
}

}  // namespace velm_rigging
