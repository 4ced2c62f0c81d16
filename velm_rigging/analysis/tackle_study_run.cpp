// The analysis run of the rigging-analysis section: the working copy and its friction-free base
// case, the checks of the copy, the dual-crane hook height, and the requests and single variations
// that the load cases record and vary.
#include "velm_rigging/analysis/internal/tackle_study_run.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <tuple>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/frame.h"
#include "velm_reporting/elements.h"
#include "velm_rigging/analysis/grip_setup.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/analysis/tackle_study_node.h"
#include "velm_rigging/analysis/tackle_study_rules.h"
#include "velm_rigging/nodes/anchorpad.h"
#include "velm_rigging/nodes/hoist.h"

namespace velm_rigging {

using velm::Value;

namespace internal {

std::vector<velm::NodePtr> nodes_of_class(const velm::Scene& s, const std::string& class_name) {
  // An unregistered class has no nodes: the run works before that module is loaded.
  const velm::ClassInfo* const* kind = velm::VELM_ADDITIONAL_RUNTIME_MODULES().find(class_name);
  if (kind == nullptr || *kind == nullptr) return {};
  return s.nodes_of_type(**kind);
}

std::vector<double> custom_friction_factors(const velm::Node& node, const Value& setting) {
  std::vector<double> factors;
  for (const Value& v : setting.items()) {
    if (!v.is_number())
      throw velm::ValueError("Custom global friction factors of " + node.name() +
                             " should be numbers, got " + velm::repr(setting));
    factors.push_back(v.as_real());
  }
  return factors;
}

}  // namespace internal

namespace {

// The hook height difference of a two-crane lift (_dual_crane_hook_height).
// A lift tilted by no more than this is level as it stands: it is not levelled [deg].
constexpr double kLevelAsItStandsDeg = 0.001;
// The trials of the tilt that stands for the hook height difference end within this of it [deg].
constexpr double kTiltSoughtWithinDeg = 0.001;
// A change of wire from the level no larger than this gives no slope to scale the next trial by
// [m]: that trial changes the wire by kFirstWireChange.
constexpr double kNoWireChange = 0.001;
constexpr double kFirstWireChange = 0.1;  // [m]
// A tilt this small is none: it scales no change of wire, which then goes as far as it may [deg].
constexpr double kNoTiltDeg = 1e-9;

// A lifted object without mass passes every check with the loads of the rigging alone: the lifted
// object of the CoG variation and the analysis node's tilt node, where it is a body, must weigh
// something.
void check_lifted_objects_have_mass(const velm::NodePtr& lifted_object,
                                    const TackleStudy& analysis_node) {
  for (const velm::NodePtr& node : {lifted_object, analysis_node.lifted_object_tilt_node()}) {
    const auto body = std::dynamic_pointer_cast<velm::RigidBody>(node);
    if (body && !(body->mass() > 0))
      throw velm::ValueError("Lifted object '" + body->name() + "' has no mass");
  }
}

// Slings and grommets, or shackles, of the scene, in the order of their equipment ids (equal ids
// keep the scene's order).
template <class T>
std::vector<std::shared_ptr<T>> sorted_by_poslist_id(const std::vector<velm::NodePtr>& nodes) {
  std::vector<std::pair<std::string, std::shared_ptr<T>>> keyed;
  for (const auto& node : nodes) {
    auto typed = std::dynamic_pointer_cast<T>(node);
    if (typed) keyed.emplace_back(get_poslist_ID(*typed), typed);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::shared_ptr<T>> out;
  for (auto& [key, node] : keyed) out.push_back(std::move(node));
  return out;
}

// "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i)
    out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return out;
}

// One line per equipment ID that two or more items share, in the order the IDs first appear:
// "\nEquipment ID '2' is shared by 'Sling 2' and 'Shackle 13'" (quoted, so a blank ID shows).
std::string shared_ids_text(const std::vector<PoslistEntry>& entries) {
  std::vector<std::pair<std::string, std::vector<std::string>>> items_of;  // id, item names
  for (const PoslistEntry& e : entries) {
    auto at = std::find_if(items_of.begin(), items_of.end(),
                           [&](const auto& held) { return held.first == e.id; });
    if (at == items_of.end()) at = items_of.insert(items_of.end(), {e.id, {}});
    at->second.push_back(velm::repr_str(e.node->name()));
  }
  std::string text;
  for (const auto& [id, names] : items_of) {
    if (names.size() < 2) continue;
    text += (text.empty() ? "\n" : "") + std::string("\nEquipment ID ") + velm::repr_str(id) +
            " is shared by " + listed(names);
  }
  return text;
}

// The hint of a lifted object that the scene lacks: the body that may have been meant and the
// bodies there are (those no other node manages; the first kBodiesNamed of many).
std::string lifted_object_hint(const velm::Scene& s, const std::string& name) {
  constexpr size_t kBodiesNamed = 12;
  std::vector<std::string> bodies;
  for (const auto& body : s.nodes_of_type<velm::RigidBody>())
    if (!body->manager()) bodies.push_back(body->name());
  std::string hint = velm::did_you_mean(name, bodies);
  hint += (hint.empty() ? "" : " ") + std::string(
                                          "Set lifted_object_mass_node_name to the lifted "
                                          "object (a RigidBody node); a sections file "
                                          "sets it. The bodies of the scene: ");
  for (size_t i = 0; i < std::min(bodies.size(), kBodiesNamed); ++i)
    hint += (i ? ", " : "") + velm::repr_str(bodies[i]);
  if (bodies.empty()) hint += "none";
  if (bodies.size() > kBodiesNamed)
    hint += " and " + std::to_string(bodies.size() - kBodiesNamed) + " more";
  return velm::hint_line(hint);
}

std::string text_of(double v) {
  return velm::repr_real(v);
}
std::string text_of(const velm::Num& v) {
  return v.repr();
}

// The tilt of the lift as the report prints it, and the axis it is measured about: "1.39 degrees
// about x (dual_crane_tilt_axis 'x')", "1.39 degrees, heel and trim combined
// (dual_crane_tilt_axis None)".
std::string tilt_text(double degrees, const std::optional<std::string>& axis) {
  const std::string setting =
      "dual_crane_tilt_axis " + (axis ? velm::repr_str(*axis) : std::string("None"));
  std::string upper = axis.value_or("");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string about = upper == "X"   ? " about x ("
                            : upper == "Y" ? " about y ("
                                           : ", heel and trim combined (";
  return velm::pyformat("{:.2f}", Value(degrees)) + " degrees" + about + setting + ")";
}

// The axis about which hoist 1 tilts the lift, 'x' (the heel) or 'y' (the trim): square to the
// line from its hook to that of the other hoist that carries most, in the world's axes as the heel
// and the trim are. None where the scene has no other hoist.
std::optional<std::string> axis_hoist1_tilts_about(const velm::Scene& s, const Hoist& hoist1) {
  std::shared_ptr<Hoist> other;
  for (const auto& node : internal::nodes_of_class(s, "Hoist")) {
    const auto hoist = std::dynamic_pointer_cast<Hoist>(node);
    if (hoist.get() == &hoist1) continue;
    if (!other || hoist->hookload_kN() > other->hookload_kN()) other = hoist;
  }
  if (!other) return std::nullopt;
  const auto at = [](const Hoist& hoist, size_t axis) {
    return velm::get_property(*hoist._elevation_node(), "global_position").items()[axis].as_real();
  };
  const double along_x = std::abs(at(hoist1, 0) - at(*other, 0));
  const double along_y = std::abs(at(hoist1, 1) - at(*other, 1));
  return along_x >= along_y ? "y" : "x";
}

// Where the wire lengths the levelling searched end, as the report says it: "0.100 m (the least it
// is given)".
std::string reach_end_text(double length, LevellingReach::End why, bool shortest) {
  const char* where = "";
  switch (why) {
    case LevellingReach::End::LeastWire:
      where = "the least it is given";
      break;
    case LevellingReach::End::NoBalance:
      where = shortest ? "below which no balance was found" : "beyond which no balance was found";
      break;
    case LevellingReach::End::HookCarriesNone:
      where = "where hook 1 carries none of the lift";
      break;
    case LevellingReach::End::TrialLimit:
      where = "as far as the search goes";
      break;
  }
  return velm::pyformat("{:.3f}", Value(length)) + " m (" + where + ")";
}

// Where the analysis node measures the tilt about another axis than the one hoist 1 tilts the
// lift about, the axis to set: "the hooks stand apart along x, so hoist 1 tilts the lift about y
// alone (the trim)", then `between` ("" or ", while ..."), then ": set dual_crane_tilt_axis =
// 'y'". None where it measures that axis, or the scene has no other hoist.
std::optional<std::string> axis_advice(const velm::Scene& s, const TackleStudy& analysis_node,
                                       const Hoist& hoist1, const std::string& between = "") {
  const std::optional<std::string> axis = axis_hoist1_tilts_about(s, hoist1);
  std::string measured = analysis_node.dual_crane_tilt_axis.value_or("");
  for (char& c : measured) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!axis || measured == *axis) return std::nullopt;
  return "the hooks stand apart along " + std::string(*axis == "y" ? "x" : "y") +
         ", so hoist 1 tilts the lift about " + *axis + " alone (the " +
         (*axis == "y" ? "trim" : "heel") + ")" + between + ": set dual_crane_tilt_axis = '" +
         *axis + "'";
}

// What to change where hoist 1 can not level the lift, after "hint: " or in a warning's line:
// where hook 1 carries none of the lift at any wire, its slings; the axis it tilts the lift about,
// where the tilt is measured about another or as heel and trim combined; where the levelling
// ended at the least wire, what moves the level into the reach; else the rigging or the hoist.
std::string levelling_advice(const velm::Scene& s, const TackleStudy& analysis_node,
                             const Hoist& hoist1, const std::optional<LevellingReach>& reach,
                             double wire_length) {
  if (reach && reach->hook_carries_none)
    return "hook 1 carries none of the lift at any wire length from " +
           velm::pyformat("{:.3f}", Value(reach->shortest)) + " m to " +
           velm::pyformat("{:.3f}", Value(reach->longest)) +
           " m: its slings are too long for those of the other hook; shorten the slings under "
           "hook 1 or lengthen those under hook 2, or name the other hoist as hoist1";
  if (std::optional<std::string> advice = axis_advice(s, analysis_node, hoist1)) return *advice;
  if (reach && reach->shortest_end == LevellingReach::End::LeastWire &&
      wire_length == reach->shortest)
    return "hoist 1 would need a wire shorter than " + velm::repr_real(kLeastWireLength) +
           " m to level it: shorten the slings under hook 1 or lengthen those under hook 2 (or "
           "raise the crane tip of hoist 1), or name the other hoist as hoist1";
  return "no wire length of hoist 1 that the levelling could try brings the lift level: give "
         "the slings under the two hooks lengths (or the crane tips heights) at which it hangs "
         "level, or name the other hoist as hoist1";
}

}  // namespace

double applied_length_variation(const RopeLoop& loop) {
  const double tolerance = loop.get_rigging_length_variation_delta();
  return is_length_varied(tolerance) ? tolerance : 0.0;
}

std::string length_not_varied_reason(const RopeLoop& loop) {
  if (is_length_varied(loop.get_rigging_length_variation_delta())) return "";
  return "not varied: tolerance " + velm::repr_str(loop.analysis_data->length_tolerance_str) +
         " ≤ " + velm::repr_real(kSmallestLengthVariation) + " m";
}

std::vector<std::string> AnalysisResults::keys() const {
  std::vector<std::string> out{"dual_crane"};
  const std::pair<const char*, const std::optional<double>*> dual[] = {
      {"dual_crane_initial_tilt", &dual_crane_initial_tilt},
      {"dual_crane_final_tilt", &dual_crane_final_tilt},
      {"dual_crane_initial_hook_elevation", &dual_crane_initial_hook_elevation},
      {"dual_crane_final_hook_elevation", &dual_crane_final_hook_elevation},
      {"dual_crane_initial_hoist_length", &dual_crane_initial_hoist_length},
      {"dual_crane_final_hoist_length", &dual_crane_final_hoist_length},
      {"hoist_length_delta", &hoist_length_delta},
      {"dual_crane_final_tilt_opposite", &dual_crane_final_tilt_opposite},
      {"dual_crane_final_hoist_length_opposite", &dual_crane_final_hoist_length_opposite},
      {"dual_crane_final_hook_elevation_opposite", &dual_crane_final_hook_elevation_opposite},
  };
  for (const auto& [key, value] : dual)
    if (value->has_value()) out.emplace_back(key);
  for (const char* key : {"equipment_list", "total_mass", "requests",
                          "single_variations_human_desc", "single_variations", "pass1_signs"})
    out.emplace_back(key);
  if (pass1_deltas) out.emplace_back("pass1_deltas");
  for (const char* key : {"loadcase_names", "rope_loop_groups", "i_start_loadcases",
                          "merged_loadcases", "loadcases_present", "single_variations_present"})
    out.emplace_back(key);
  return out;
}

void TackleStudySection::_set_all_friction_forces_to_zero_basecase(
    const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes) {
  for (const auto& node : wire_nodes) {
    const size_t n = node->friction_force_factor().size();
    node->set_friction_force_factor(velm::OptionalReals(n, 0.0));
  }
}

std::optional<RunResult> TackleStudySection::_run_analysis() {
  const std::shared_ptr<velm::Scene> scene = velm_report()->_scene;

  feedback("Making copy of Scene to work in");
  if (need_to_terminate()) return std::nullopt;
  // The copy cannot know what the analysis node of the user's scene lost: it is checked there.
  for (const auto& node : internal::nodes_of_class(*scene, "TackleStudy"))
    std::dynamic_pointer_cast<TackleStudy>(node)->check_references();

  const std::shared_ptr<velm::Scene> s = scene->copy();
  for (const auto& rigging_string : internal::nodes_of_class(*s, "RiggingString")) {
    feedback("dissolving rigging system " + rigging_string->name());
    s->dissolve(rigging_string);
  }
  const std::vector<std::shared_ptr<RopeLoop>> wire_nodes =
      sorted_by_poslist_id<RopeLoop>(internal::nodes_of_class(*s, "RopeLoop"));

  // The friction factors that the variations change start from zero.
  feedback("Removing all friction forces for the base-case");
  _set_all_friction_forces_to_zero_basecase(wire_nodes);
  feedback("Solving the base-case");
  s->_solve_statics_with_optional_control(terminate_func());
  working_copy = s;
  // A stopped solve leaves no equilibrium: that is a stop, not an unbalanced scene.
  if (need_to_terminate()) return std::nullopt;

  // --- checks of the copy
  // The solver's own words say why: what is out of balance, and where.
  if (!s->verify_equilibrium())
    throw velm::ValueError("Initial state is not in equilibrium: " + s->solve_activity_desc);
  check_autoslew();
  const std::vector<velm::NodePtr> analysis_nodes = internal::nodes_of_class(*s, "TackleStudy");
  if (analysis_nodes.size() != 1) {
    std::string hint = "add it with TackleStudy(s)";
    if (!analysis_nodes.empty()) {
      hint = "the scene has ";
      for (size_t i = 0; i < analysis_nodes.size(); ++i)
        hint += (i == 0                           ? ""
                 : i + 1 == analysis_nodes.size() ? " and "
                                                  : ", ") +
                velm::repr_str(analysis_nodes[i]->name());
      hint += ": keep one of them in the model script";
    }
    throw velm::ValueError(
        "Exactly one rigging-analysis node needs to be present in the scene, found " +
        std::to_string(analysis_nodes.size()) + velm::hint_line(hint));
  }
  feedback("Getting poslist");
  const std::vector<std::string> ids = get_poslist_IDs(*s);
  if (std::set<std::string>(ids.begin(), ids.end()).size() < ids.size()) {
    std::string text = "Equipment list:";
    for (const std::string& id : ids) text += "\n - " + id;
    throw velm::ValueError(
        text + "\n\nAll items should have unique descriptions" +
        shared_ids_text(get_poslist_data(*s)) +
        velm::hint_line("give each item its own poslist_ID in the model script "
                        "where it is made: s['name'].poslist_ID = 'its own ID'"));
  }
  const auto analysis_node = std::dynamic_pointer_cast<TackleStudy>(analysis_nodes.front());

  velm::NodePtr lifted_object;
  if (DoCoGVariation) {
    if (!s->node_exists(lifted_object_mass_node_name))
      throw velm::ValueError(
          "COG variation is enabled but the node selected to vary the CoG on does not exist: " +
          lifted_object_mass_node_name + lifted_object_hint(*s, lifted_object_mass_node_name));
    lifted_object = s->node(lifted_object_mass_node_name);
    if (!std::dynamic_pointer_cast<velm::RigidBody>(lifted_object))
      throw velm::ValueError("COG variation is enabled but lifted object '" +
                             lifted_object->name() + "' does not have a CoG as it is a '" +
                             lifted_object->class_name() +
                             "'.\nPlease specify a lifted object with a CoG (read: A RigidBody "
                             "node) or disable COG variation");
  }
  check_lifted_objects_have_mass(lifted_object, *analysis_node);
  AnalysisResults results;
  _warn_factors_not_applied(results);
  if (need_to_terminate()) return std::nullopt;
  if (AutoSkew) SKEW = 1.0;
  const bool dual_crane = analysis_node->hoist1() && analysis_node->enforce_dual_crane;
  _check_factors_finite(*s, dual_crane);

  if (dual_crane) {
    results.dual_crane = true;
    if (!_dual_crane_hook_height(*s, *analysis_node, results) || need_to_terminate())
      return std::nullopt;
  } else {
    _warn_not_dual_crane(*s, *analysis_node, results);
  }
  // In the base case: for two cranes, levelled.
  _warn_held_grommets_moved(*s, wire_nodes, results);
  if (need_to_terminate()) return std::nullopt;

  for (const auto& node : wire_nodes) velm::check(node->manager() == nullptr);
  const RopeLoopGroups rope_loop_groups = _check_and_give_rope_loop_groups(wire_nodes);
  const std::vector<std::shared_ptr<velm::Node>> shackle_nodes = [&] {
    std::vector<velm::NodePtr> out;
    for (const auto& node :
         sorted_by_poslist_id<HasPoslist>(internal::nodes_of_class(*s, "Shackle")))
      out.push_back(std::dynamic_pointer_cast<velm::Node>(node));
    return out;
  }();
  for (const auto& node : shackle_nodes) feedback("Found shackle " + node->name());
  s->_solve_statics_with_optional_control(terminate_func());
  if (need_to_terminate()) return std::nullopt;

  results.equipment_list = poslist_summary(*s);
  results.total_mass = poslist_total_mass(*s);

  // --- requests and single variations
  const std::vector<Request> requests =
      _make_requests(*s, wire_nodes, shackle_nodes, *analysis_node);
  const std::vector<SingleVariation> single_variations =
      _make_single_variations(wire_nodes, *analysis_node, lifted_object, results);
  for (const Request& r : requests) results.requests.push_back(human_desc(*r.node, r.property));
  for (const SingleVariation& v : single_variations)
    results.single_variations_human_desc.push_back(human_desc(*v.node, v.property));
  results.single_variations = single_variations;

  if (!_run_loadcases(*s, wire_nodes, requests, single_variations, rope_loop_groups, results))
    return std::nullopt;
  return RunResult{std::move(results), s, analysis_node};
}

bool TackleStudySection::_dual_crane_hook_height(velm::Scene& s, TackleStudy& analysis_node,
                                                 AnalysisResults& results) {
  const std::shared_ptr<Hoist> hoist = analysis_node.hoist1();
  if (!hoist)
    throw velm::ValueError("The rigging-analysis node has no hoist1 for a dual-crane lift");
  const auto solve = [&] { s._solve_statics_with_optional_control(terminate_func()); };
  const double difference_m = hook_height_difference_m.value();
  const double difference_deg = hook_height_difference_deg.value();

  feedback("Performing dual-crane analysis");
  if (analysis_node.dual_crane_tilt_axis && !analysis_node.tilt_is_about_one_axis()) {
    // Any text but x or y is the combined measure, as None is: said, since a user who wrote 'z' or
    // 'xy' may have meant an axis.
    const std::string text = "WARNING: dual_crane_tilt_axis is " +
                             velm::repr_str(*analysis_node.dual_crane_tilt_axis) +
                             ", neither 'x' nor 'y' (in either case): the tilt of the lift is "
                             "measured as heel and trim combined, as for None; set 'y' for the "
                             "trim or 'x' for the heel.";
    give_warning(velm_reporting::escape(text), text);
    results.verdict_warnings.push_back(text);
  }
  // Limits and texts are in degrees: the tilt as an angle, not the squared measure that the
  // levelling of a combined axis minimises.
  std::optional<LevellingReach> reach;  // where the levelling searched the wire's whole reach
  if (std::abs(analysis_node.dual_crane_tilt_angle_deg()) > kLevelAsItStandsDeg) {
    feedback("Solving for zero tilt (hoist1)...");
    reach = analysis_node.level_hoist_1(feedback_func(), terminate_func());
  }
  feedback("....done");

  // The level state is the base case of every load case.
  const std::shared_ptr<velm::SceneState> level_state = s.state();
  const double initial_tilt = analysis_node.dual_crane_tilt_angle_deg();
  const double initial_elevation = hoist->elevation();
  const double initial_length = hoist->wire_length();
  const bool levelled = std::abs(initial_tilt) <= kLevelledTiltDeg;
  // The tilt and the wire length the levelling reached: "a tilt of -10.15 degrees about y
  // (dual_crane_tilt_axis 'y') at a wire length of 0.100 m".
  const std::string reached = "the levelling reached a tilt of " +
                              tilt_text(initial_tilt, analysis_node.dual_crane_tilt_axis) +
                              " at a wire length of " +
                              velm::pyformat("{:.3f}", Value(initial_length)) + " m";
  feedback("Initial tilt is " + text_of(initial_tilt) + " degrees");
  if (!levelled) {
    feedback("WARNING: Initial tilt due to hook height difference is " + text_of(initial_tilt) +
             " degrees. This is not expected to be the case for a dual crane lift. Please check "
             "the hook height difference and use the solver to minimize the tilt. The initial "
             "tilt should be zero.");
    // The load cases start from this tilt: a lift that the levelling left tilted is said where
    // the user reads it, not only in the progress, and below the summary's verdict; with the
    // wire lengths searched and what to change.
    const std::string searched =
        reach ? ", the nearest to level of every wire length from " +
                    reach_end_text(reach->shortest, reach->shortest_end, true) + " to " +
                    reach_end_text(reach->longest, reach->longest_end, false)
              : "";
    const std::string text = "WARNING: The lift can not be levelled by hoist 1 (" + hoist->name() +
                             "): " + reached + searched + ", which the load cases start from; " +
                             levelling_advice(s, analysis_node, *hoist, reach, initial_length) +
                             ".";
    give_warning(velm_reporting::escape(text), text);
    results.verdict_warnings.push_back(text);
  }

  // A step below may fail deep inside the hoist (a wire of no length, an elevation out of reach):
  // the failure says which step, from which wire length and tilt, and what to change, with the
  // hoist's words after. Of a lift the levelling left tilted it says that the lift can not be
  // levelled; of a level one, where the step asks for a wire of no length, how much wire the hook
  // height difference takes; a level lift's other failures pass unchanged. `asked` is the wire
  // length the step asks for, where it sets one.
  std::string governing = "hook_height_difference_m";  // the setting that gives the change
  const auto step = [&](const std::string& what, const std::optional<double>& asked,
                        const std::function<void()>& work) {
    try {
      work();
    } catch (const velm::Error& e) {
      if (need_to_terminate()) throw;
      if (!levelled)
        throw velm::ValueError(
            "The lift can not be levelled by hoist 1 (" + hoist->name() + "): " + reached +
            ", from which " + what + " failed: " + e.message() +
            velm::hint_line(levelling_advice(s, analysis_node, *hoist, reach, initial_length)));
      if (!asked || *asked > 0) throw;
      throw velm::ValueError(
          "The hook height difference can not be applied by hoist 1 (" + hoist->name() +
          "): the lift is level at a wire length of " +
          velm::pyformat("{:.3f}", Value(initial_length)) + " m, from which " + what +
          " failed: " + e.message() + velm::hint_line("hoist 1 has ") +
          velm::pyformat("{:.3f}", Value(initial_length)) +
          " m of wire at the level and this step takes " +
          velm::pyformat("{:.3f}", Value(initial_length - *asked)) +
          " m from it: give it more wire at the level (shorter slings under hook 1, longer ones "
          "under hook 2 or a higher crane tip of hoist 1), name the other hoist as hoist1, or "
          "lower " +
          governing + ", which sets the hook height difference");
    }
  };

  // The level state, or where no level was found the wire the levelling kept, is the base case the
  // working copy is left in, also where a step below fails: a scene saved after a failed analysis
  // is the lift as the load cases would have started from it.
  const auto back_to_level = [&] {
    s.set_state(*level_state);
    hoist->set_wire_length(initial_length);
    solve();
  };
  results.hook1_carries_none = reach && reach->hook_carries_none;
  double final_length = initial_length;
  double final_tilt = initial_tilt;
  try {
    // Lower hoist 1 by the hook height difference.
    feedback("Determining wire length to lower hoist 1 " + hoist->name() + " by " +
             text_of(hook_height_difference_m) + " m");
    step("lowering hoist 1 by " + text_of(hook_height_difference_m) + " m", std::nullopt,
         [&] { hoist->set_elevation(initial_elevation - difference_m); });
    final_length = hoist->wire_length();
    final_tilt = analysis_node.dual_crane_tilt_angle_deg();
    feedback("Tilt is now " + text_of(final_tilt) + " degrees");

    if (std::abs(final_tilt) > difference_deg) {
      feedback("Hook applying hook height difference of f" + text_of(hook_height_difference_m) +
               " m resulted in a tilt of " + text_of(final_tilt) + " degrees. This is governing.");
    } else {
      // The tilt governs: linear corrections of the wire-length change around the level state.
      governing = "hook_height_difference_deg";
      feedback("Solving hoist length for " + text_of(hook_height_difference_deg) + " degrees tilt");
      const velm::Num largest_num = hook_height_difference_m.is_int()
                                        ? velm::Num(10 * hook_height_difference_m.as_int())
                                        : velm::Num(10 * difference_m);
      const double largest = largest_num.value();
      constexpr int kMaxTrials = 100;
      for (int trial = 1;; ++trial) {
        if (trial > kMaxTrials)
          throw velm::ValueError("Could not reach the requested tilt of " +
                                 text_of(hook_height_difference_deg) + " degrees within " +
                                 std::to_string(kMaxTrials) + " trials");
        const double delta = final_length - initial_length;
        double change = kFirstWireChange;
        if (std::abs(delta) > kNoWireChange)
          change = std::abs(final_tilt) < kNoTiltDeg
                       ? std::copysign(largest, delta)
                       : delta * difference_deg / std::abs(final_tilt);
        if (std::abs(change) > largest) change = std::copysign(largest, change);
        if (initial_length + change < kLeastWireLength) change = kLeastWireLength - initial_length;
        final_length = initial_length + change;
        step(
            "the trial of a wire length of " + velm::pyformat("{:.3f}", Value(final_length)) + " m",
            final_length, [&] {
              hoist->set_wire_length(final_length);
              solve();
            });
        final_tilt = analysis_node.dual_crane_tilt_angle_deg();
        feedback("found " + text_of(final_tilt) + " degrees");
        if (need_to_terminate()) return false;
        if (std::abs(std::abs(final_tilt) - difference_deg) < kTiltSoughtWithinDeg) break;
        if (std::abs(final_tilt) < difference_deg && std::abs(change) >= largest) {
          // Where hook 1 carries none of the lift, its slings are what to change; measured about
          // the axis hoist 1 does not tilt the lift about, the tilt hardly moves: the hint names
          // both axes and the tilt reached as the chapter rounds it.
          const std::optional<std::string> advice =
              results.hook1_carries_none
                  ? levelling_advice(s, analysis_node, *hoist, reach, initial_length)
                  : axis_advice(
                        s, analysis_node, *hoist,
                        ", while the tilt measured is " +
                            tilt_text(std::abs(final_tilt), analysis_node.dual_crane_tilt_axis) +
                            " at the largest change of wire, " + text_of(largest_num) + " m");
          throw velm::ValueError(
              "Could not reach the requested tilt of " + text_of(hook_height_difference_deg) +
              " degrees\nA tilt of " + text_of(std::abs(final_tilt)) +
              " degrees is reached with a hook height difference of " + text_of(largest_num) +
              "m\n(10x the specified hook height difference in meters). Please double-check the "
              "model and/or adjust one of dual crane tilt settings." +
              (advice ? velm::hint_line(*advice) : ""));
        }
      }
    }

    results.dual_crane_initial_tilt = initial_tilt;
    results.dual_crane_final_tilt = final_tilt;
    results.dual_crane_initial_hook_elevation = initial_elevation;
    results.dual_crane_final_hook_elevation = hoist->elevation();
    results.dual_crane_initial_hoist_length = initial_length;
    results.dual_crane_final_hoist_length = final_length;
    results.hoist_length_delta = final_length - initial_length;

    // The same change the other way.
    const double opposite_length = 2 * initial_length - final_length;
    feedback("Solving for opposite tilt, setting hoist-wire length to " + text_of(opposite_length));
    step("the opposite hook height difference, a wire length of " +
             velm::pyformat("{:.3f}", Value(opposite_length)) + " m,",
         opposite_length, [&] {
           hoist->set_wire_length(opposite_length);
           solve();
         });
    results.dual_crane_final_tilt_opposite = analysis_node.dual_crane_tilt_angle_deg();
    results.dual_crane_final_hoist_length_opposite = opposite_length;
    results.dual_crane_final_hook_elevation_opposite = hoist->elevation();
  } catch (const velm::Error&) {
    if (!need_to_terminate()) {
      try {
        back_to_level();
      } catch (const velm::Error&) {
        // The step's failure is the one to report; the copy stays where that left it.
      }
    }
    throw;
  }

  back_to_level();
  return true;
}

namespace {

// "WARNING: The settings give YAW = 1.05, which applies only <where> and is not used: <why>."
// ("which apply ... and are not used" for more than one).
std::string not_used_text(const std::vector<std::string>& settings, const std::string& where,
                          const std::string& why) {
  const bool one = settings.size() == 1;
  return "WARNING: The settings give " + listed(settings) +
         (one ? ", which applies only " : ", which apply only ") + where +
         (one ? " and is not used: " : " and are not used: ") + why + ".";
}

}  // namespace

void TackleStudySection::_warn_not_dual_crane(const velm::Scene& s,
                                              const TackleStudy& analysis_node,
                                              AnalysisResults& results) {
  const auto warn = [&](const std::string& text) {
    give_warning(velm_reporting::escape(text), text);
    results.verdict_warnings.push_back(text);
  };
  const std::string not_run =
      "the two-crane analysis does not run (no levelling, no hook height difference, no YAW); ";
  // The hoists whose hooks carry the lift in the base case: a hook whose load is no more than 1 %
  // of the largest only holds some gear.
  std::vector<std::string> loaded;
  double largest = 0.0;
  const std::vector<velm::NodePtr> hoists = internal::nodes_of_class(s, "Hoist");
  for (const auto& node : hoists)
    largest = std::max(largest, std::dynamic_pointer_cast<Hoist>(node)->hookload_kN());
  for (const auto& node : hoists)
    if (const double load = std::dynamic_pointer_cast<Hoist>(node)->hookload_kN();
        load > 0 && !tackle_study_chapter::is_slack(load, largest))
      loaded.push_back(node->name());

  // What the user has to set for the two-crane analysis, where the analysis node or two loaded
  // hoists speak of a two-crane lift; none for a lift that no two hoists carry and whose node
  // asks for nothing.
  std::string how;
  if (const std::shared_ptr<Hoist> hoist1 = analysis_node.hoist1()) {
    how = "set enforce_dual_crane = True for a two-crane analysis.";
    warn("WARNING: The rigging-analysis node names hoist1 (" + hoist1->name() +
         ") but enforce_dual_crane is False: " + not_run + how);
  } else if (analysis_node.enforce_dual_crane) {
    how = "set hoist1 to the first hoist for a two-crane analysis.";
    warn("WARNING: enforce_dual_crane is True but the rigging-analysis node names no hoist1: " +
         not_run + how);
  } else if (loaded.size() >= 2) {
    how = "set hoist1 to the first hoist and enforce_dual_crane = True for a two-crane analysis.";
    std::string names;
    for (size_t i = 0; i < loaded.size(); ++i) names += (i ? ", " : "") + loaded[i];
    warn("WARNING: " + std::to_string(loaded.size()) + " hoists carry the lift (" + names +
         ") but " + not_run + how);
  }

  // The settings that only the two-crane analysis applies.
  std::vector<std::string> unused;
  if (YAW.value() != 1.0) unused.push_back("YAW = " + text_of(YAW));
  if (hook_height_difference_m.value() != 1.0)
    unused.push_back("hook_height_difference_m = " + text_of(hook_height_difference_m));
  if (hook_height_difference_deg.value() != 3.0)
    unused.push_back("hook_height_difference_deg = " + text_of(hook_height_difference_deg));
  if (unused.empty()) return;
  if (how.empty())
    warn(not_used_text(unused, "to a two-crane lift", "no two hoists carry this lift"));
  else
    warn("WARNING: The settings give " + listed(unused) +
         ", which only the two-crane analysis applies, and it does not run: " + how);
}

void TackleStudySection::_warn_factors_not_applied(AnalysisResults& results) {
  const auto warn = [&](const std::string& text) {
    give_warning(velm_reporting::escape(text), text);
    results.verdict_warnings.push_back(text);
  };
  if (AutoSkew && SKEW.value() != 1.0)
    warn(not_used_text({"SKEW = " + text_of(SKEW)}, "with AutoSkew off",
                       "the length variations cover the skew load"));
  if (DoCoGVariation && COGIF.value() != 1.0)
    warn(not_used_text({"COGIF = " + text_of(COGIF)}, "with DoCoGVariation off",
                       "the centre-of-gravity variations cover its inaccuracy"));
}

void TackleStudySection::_warn_held_grommets_moved(
    const velm::Scene& s, const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
    AnalysisResults& results) {
  for (const auto& node : wire_nodes) {
    if (!node->_is_grommet_in_linemode()) continue;
    const std::vector<velm::FrictionType> types = node->friction_type();
    if (types.size() < 3 || std::find(types.begin() + 1, types.end() - 1,
                                      velm::FrictionType::Pinned) == types.end() - 1)
      continue;
    // Where it hangs sliding, in the balance of the base case: a copy with its pins released.
    feedback("Checking where the pins of " + node->name() + " hold it against it sliding");
    const std::shared_ptr<velm::Scene> sliding = s.copy();
    const auto grommet = std::dynamic_pointer_cast<RopeLoop>(sliding->node(node->name()));
    grommet->update_connections(
        {.friction_type = std::vector(types.size(), velm::FrictionType::No)});
    if (!sliding->_solve_statics_with_optional_control(terminate_func())) {
      if (need_to_terminate()) return;
      const std::string text = "WARNING: Grommet " + node->label() + " (" +
                               velm::repr_str(node->name()) +
                               ") is held at pins between its ends, and no balance of it sliding "
                               "was found: whether its pins hold it where it hangs sliding is not "
                               "checked.";
      give_warning(velm_reporting::escape(text), text);
      results.verdict_warnings.push_back(text);
      continue;
    }
    // The passes that its pins hold elsewhere than it hangs sliding, measured from its own places,
    // whatever geometry they were taken from: where holding them so moves the load in a part of
    // it by more than kHeldLoadMove, as the two solves show it, the grommet is warned of, in the
    // words the grommet itself gives it.
    const std::vector<RopeLoop::MovedPass> moved = grommet->passes_moved_by_pins(types);
    if (moved.empty()) continue;
    const std::vector<double>& held = node->main->results.span_tensions;
    const std::vector<double>& free = grommet->main->results.span_tensions;
    double load_moved = 0.0;
    for (size_t k = 0; k < held.size() && k < free.size(); ++k)
      load_moved = std::max(load_moved, std::abs(held[k] - free[k]));
    if (held.size() != free.size()) load_moved = std::numeric_limits<double>::infinity();
    const double reference = RopeLoop::kHeldLoadMove *
                             std::max(node->held_load_reference(), grommet->held_load_reference());
    if (!(load_moved > reference)) continue;
    for (const RopeLoop::MovedPass& pass : moved) {
      const std::string text = "WARNING: " + node->moved_pass_warning(pass);
      give_warning(velm_reporting::escape(text), text);
      results.verdict_warnings.push_back(text);
    }
  }
}

void TackleStudySection::_check_factors_finite(const velm::Scene& s, bool dual_crane) const {
  // The factors that multiply the governing loads, as applied_factors gives them.
  const AppliedFactors applied = applied_factors(dual_crane);
  const double product = DAF.value() * WCF.value() * applied.COGIF * applied.SKL * applied.YAW;
  if (!std::isfinite(product)) {
    // Those that raise the loads: each is at least 1.
    std::vector<std::string> factors;
    for (const auto& [name, factor, applies] :
         {std::tuple<const char*, const velm::Num*, bool>{"DAF", &DAF, true},
          {"WCF", &WCF, true},
          {"COGIF", &COGIF, !DoCoGVariation},
          {"SKEW", &SKEW, !AutoSkew},
          {"YAW", &YAW, dual_crane}})
      if (applies && factor->value() != 1.0)
        factors.push_back(std::string(name) + " = " + text_of(*factor));
    throw velm::ValueError("The load factors " + listed(factors) +
                           " multiply to a number that is not finite: no load can be checked "
                           "with them");
  }
  for (const auto& node : internal::nodes_of_class(s, "Shackle"))
    shackle_factors(std::dynamic_pointer_cast<Shackle>(node)->shackle_data_dict());
}

std::vector<Request> TackleStudySection::_make_requests(
    velm::Scene& s, const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
    const std::vector<velm::NodePtr>& shackle_nodes, const TackleStudy& analysis_node) {
  std::vector<Request> requests;
  for (const auto& node : wire_nodes) requests.push_back({node, "tension"});
  for (const auto& node : shackle_nodes) requests.push_back({node, "load"});
  for (const auto& node : internal::nodes_of_class(s, "Hoist"))
    requests.push_back({node, "hookload_t"});
  const velm::ClassInfo* const* anchor_pad =
      velm::VELM_ADDITIONAL_RUNTIME_MODULES().find("AnchorPad");
  if (anchor_pad != nullptr && *anchor_pad != nullptr) {
    for (const auto& node : s.nodes_where(*anchor_pad)) {
      for (const char* prop :
           {"force", "offlead", "offload", "sidelead_to_left", "sideload_to_left"})
        requests.push_back({node, prop});
      const auto pad = std::dynamic_pointer_cast<AnchorPad>(node);
      if (pad && pad->anchorpad_type() == AnchorPadType::TRUNNION)
        requests.push_back({node, "trunnion_load_difference"});
    }
  }
  if (const velm::NodePtr tilt_node = analysis_node.lifted_object_tilt_node()) {
    feedback("Adding tilt of lifted object (" + tilt_node->name() + ") to requests");
    for (const char* prop : {"tilt_x", "tilt_x_opposite", "tilt_y", "tilt_y_opposite"})
      requests.push_back({tilt_node, prop});
  }
  if (ReportLimits) {
    // A limit of a value requested already (a shackle's load, whose limit the code check sets and
    // a saved analysed scene keeps) is reported with that request: nothing is wrong, nothing said.
    for (const auto& node : s._nodes()) {
      for (const std::string& key : node->limits().keys()) {
        const Request request{node, key};
        if (std::find(requests.begin(), requests.end(), request) == requests.end())
          requests.push_back(request);
      }
    }
  }
  return requests;
}

std::vector<SingleVariation> TackleStudySection::_make_single_variations(
    const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes, const TackleStudy& analysis_node,
    const velm::NodePtr& lifted_object, AnalysisResults& results) {
  std::vector<SingleVariation> variations;

  // Length tolerances.
  if (AutoSkew) {
    for (const auto& node : wire_nodes) {
      const double delta = node->get_rigging_length_variation_delta();
      if (is_length_varied(delta)) {
        variations.push_back({node, "length_ultimate", delta});
        continue;
      }
      // The tolerance as given and in metres: a negative one is not taken as its size.
      const std::string text = "Not performing length variation on " + node->label() +
                               ": length tolerance " +
                               velm::repr_str(node->analysis_data->length_tolerance_str) + " (" +
                               velm::pyformat("{:.3f}", Value(delta)) + " m) is not above " +
                               velm::repr_real(kSmallestLengthVariation) + " m";
      give_warning(velm_reporting::escape(text), text);
      results.verdict_warnings.push_back(text);
    }
  }

  // Global friction factors, at the friction points that may slide.
  if (DoFriction) {
    for (const auto& node : wire_nodes) {
      if (node->is_non_sticky_loop()) continue;  // those get friction load cases
      const auto setup = get_grip_setup(*node, GripSetup_);
      if (setup.kind != GripSetupType::Global) continue;
      const size_t n = node->friction_type().size();
      if (n == 0) continue;
      std::vector<double> factors(n, 0.1);
      if (setup.setting != nullptr && !setup.setting->is_none()) {
        if (setup.setting->items().size() != n)
          throw velm::ValueError("Custom global friction factors should be a list of " +
                                 std::to_string(n) + " values for " + node->name() + ", got " +
                                 velm::repr(*setup.setting) + " with length " +
                                 std::to_string(setup.setting->items().size()));
        factors = internal::custom_friction_factors(*node, *setup.setting);
      }
      std::vector<velm::FrictionType> types = node->friction_type();
      for (auto& type : types)
        if (type != velm::FrictionType::Pinned) type = velm::FrictionType::Force;
      node->update_connections({.friction_type = types});
      const std::vector<velm::FrictionType> now = node->friction_type();
      for (size_t i = 0; i < n; ++i)
        if (now[i] != velm::FrictionType::Pinned)
          variations.push_back(
              {node, "friction_force_factor[" + std::to_string(i) + "]", factors[i]});
    }
  }

  // The CoG envelope of the lifted object.
  if (DoCoGVariation && lifted_object) {
    feedback("Adding cog variation of lifted object object (" + lifted_object->name() + ")");
    lifted_object->set_manager(nullptr);
    if (cog_deltas.values.size() != 3)
      throw velm::ValueError("cog_deltas should hold 3 values, got " +
                             velm::repr(velm::Convert<NumSequence>::to(cog_deltas)));
    const char* props[] = {"cogx", "cogy", "cogz"};
    // A half-width is varied both ways; by its size, so that a load case's "+" is towards +x.
    for (size_t k = 0; k < 3; ++k)
      if (cog_deltas.values[k].value() != 0)
        variations.push_back({lifted_object, props[k], std::abs(cog_deltas.values[k].value())});
  }

  if (results.dual_crane && analysis_node.hoist1() && results.hoist_length_delta)
    variations.push_back({analysis_node.hoist1(), "wire_length", *results.hoist_length_delta});
  feedback("Created " + std::to_string(variations.size()) + " single variations");
  return variations;
}

}  // namespace velm_rigging
