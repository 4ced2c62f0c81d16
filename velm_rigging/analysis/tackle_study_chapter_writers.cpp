// The descriptive pieces of the rigging-analysis chapter: the friction definitions, the rigging
// length variations, the ranges of the stored results, the items with local friction and the lift
// points.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm_rigging/analysis/grip_setup.h"
#include "velm_rigging/analysis/internal/chapter_text.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/nodes/anchorpad.h"

namespace velm_rigging {

using internal::fixed;
using velm::Value;
using namespace velm_reporting;  // the elements of the chapter

namespace {

// --- friction

// The four friction settings the report tells apart.
enum class FrictionSetting { LocalDefault, LocalCustom, GlobalDefault, GlobalCustom };

// An item's setting: its kind and its value (None when the mapping holds none).
struct ItemFriction {
  GripSetupType kind;
  Value value;
};

ItemFriction classify(const RopeLoop& item, const Value& configuration) {
  const GripSetup setup = get_grip_setup(item, configuration);
  return {setup.kind, setup.setting ? *setup.setting : Value()};
}

FrictionSetting setting_of(const ItemFriction& f) {
  if (f.kind == GripSetupType::Local)
    return f.value.as_real() < 0 ? FrictionSetting::LocalDefault : FrictionSetting::LocalCustom;
  return f.value.is_none() ? FrictionSetting::GlobalDefault : FrictionSetting::GlobalCustom;
}

// A list of custom factors that all hold one number can be told in one sentence.
bool is_one_factor(const Value& factors) {
  if (!factors.is_sequence() || factors.items().empty()) return false;
  for (const Value& f : factors.items())
    if (!f.is_number() || f != factors.items().front()) return false;
  return true;
}

// The friction cell of an item with custom global factors: one line per bend.
std::string custom_factor_lines(const RopeLoop& item, const Value& factors) {
  const std::vector<velm::NodePtr> connections = item.connections();
  const velm::ValueList& list = factors.items();
  std::vector<velm::NodePtr> bends;
  if (item.is_sling()) {
    if (list.size() + 2 != connections.size())
      throw velm::ValueError(
          "Friction definition does not match number of intermediate connections for node " +
          item.name() + " / " + item.item_description());
    bends.assign(connections.begin() + 1, connections.end() - 1);
  } else {
    if (list.size() != connections.size())
      throw velm::ValueError("Friction definition does not match number of connections for node " +
                             item.name() + " / " + item.item_description());
    bends = connections;
  }
  std::string out = "using factors:\n";
  for (size_t i = 0; i < bends.size(); ++i)
    out += (i ? "\n" : "") + bends[i]->name() + ": " + velm::pyformat("{:.2f}", list[i]);
  return out;
}

// --- length variations

// True when the whole text reads as a real number (blanks around it allowed).
bool reads_as_real(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  double x = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
  return ec != std::errc::invalid_argument && end == text.data() + text.size();
}

// The remark on an item's tolerance: empty for metres, else " = " and how it was given.
std::string tolerance_remark(const RopeLoop& item) {
  const Value form = item.analysis_data->length_tolerance_human_readable(
      item.length_ultimate(), item.derived_wire_properties()->dia.value());
  if (!form.is_str()) return "";
  return reads_as_real(form.as_str()) ? "" : " = " + form.as_str();
}

}  // namespace

// --- friction definitions

void TackleStudySection::_report_friction(
    PdfReport& pdf_report, const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes) const {
  bool any_friction_point = false;
  for (const auto& item : wire_nodes)
    if (!item->friction_type().empty()) any_friction_point = true;
  if (!any_friction_point) return;

  static const std::string kPlaceholder = "FRICTION_DEFINITION_PLACEHOLDER";
  pdf_report.add(Heading("Friction definitions", 3));
  // Without friction variations no setting below was applied: saying how would mislead.
  if (!DoFriction) {
    pdf_report.add(Text("Friction is not included in this analysis (DoFriction is off)."));
    return;
  }
  pdf_report.add(kPlaceholder);

  bool slings = false, grommets = false;
  for (const auto& item : wire_nodes) (item->is_sling() ? slings : grommets) = true;
  bool present[4] = {false, false, false, false};  // by FrictionSetting
  auto flag = [&present](FrictionSetting setting) { present[static_cast<int>(setting)] = true; };

  const Value& configuration = GripSetup();
  if (configuration.is_none()) {
    flag(FrictionSetting::GlobalDefault);
    pdf_report.add(Text("Global default friction is used for all items in this model.<br>"));
  } else {
    std::vector<ItemFriction> settings;
    for (const auto& item : wire_nodes) settings.push_back(classify(*item, configuration));
    bool shared = true;
    for (const ItemFriction& f : settings)
      if (f.kind != settings.front().kind || f.value != settings.front().value) shared = false;
    // One sentence can name one factor only.
    if (shared && setting_of(settings.front()) == FrictionSetting::GlobalCustom)
      shared = is_one_factor(settings.front().value);

    if (shared) {
      const ItemFriction& f = settings.front();
      std::string text;
      switch (setting_of(f)) {
        case FrictionSetting::LocalCustom:
          text =
              "For all slings and grommets the calculated load in the item is multiplied a "
              "factor " +
              velm::pyformat("{:.3f}", f.value) + " to get the load including friction.<br>";
          break;
        case FrictionSetting::LocalDefault:
          text =
              "For all slings and grommets a 45%/55% load distribution per bend is considered.<br>";
          break;
        case FrictionSetting::GlobalDefault:
          text =
              "Friction is added to each bend in a sling or grommet. The applied friction per "
              "bend is equivalent to a 45%/55% load distribution for a 180 degrees turn. <br>";
          break;
        case FrictionSetting::GlobalCustom:
          text =
              "Friction is added to each bend in a sling or grommet. The amount of friction is "
              "user-defined to be a factor of " +
              velm::pyformat("{:.2f}", f.value.items().front()) +
              " for each bend. A value of 0.1 is equivalent to a 45%/55% load distribution for "
              "a 180 degrees turn. <br>";
          break;
      }
      flag(setting_of(f));
      pdf_report.add(Text(text));
    } else {
      std::vector<Row> rows{{"Item", "Method", "Friction"}};
      for (size_t i = 0; i < wire_nodes.size(); ++i) {
        const RopeLoop& item = *wire_nodes[i];
        const ItemFriction& f = settings[i];
        const FrictionSetting setting = setting_of(f);
        flag(setting);
        std::string method = f.kind == GripSetupType::Local ? "Local" : "Global";
        std::string friction;
        switch (setting) {
          case FrictionSetting::LocalDefault:
          case FrictionSetting::GlobalDefault:
            friction = "default";
            break;
          case FrictionSetting::LocalCustom:
            friction = "using factor " + velm::pyformat("{:.2f}", f.value);
            break;
          case FrictionSetting::GlobalCustom:
            friction = custom_factor_lines(item, f.value);
            break;
        }
        rows.push_back({wire_nodes.size() == 1 ? std::string("All items") : item.label(),
                        std::move(method), std::move(friction)});
      }
      pdf_report.add(Text("The following friction definitions are used:<br>"));
      pdf_report.add(Table(std::move(rows)));

      std::string legend = "<br>";
      if (present[static_cast<int>(FrictionSetting::LocalCustom)])
        legend +=
            "Local friction using a custom factor: The calculated load in the item is multiplied "
            "by this factor to get the load including friction.<br>";
      if (present[static_cast<int>(FrictionSetting::LocalDefault)])
        legend +=
            "Local friction using default: For these items 45%/55% load distribution per bend is "
            "added to the governing tension.<br>";
      if (present[static_cast<int>(FrictionSetting::GlobalDefault)])
        legend +=
            "Global default: Friction is added to each bend in this item. The applied friction is "
            "equivalent to a 45%/55% load distribution for a 180 degrees turn. <br>";
      if (present[static_cast<int>(FrictionSetting::GlobalCustom)])
        legend +=
            "Global cutom: Friction is added to each bend in this item. The amount of friction is "
            "user-defined for each bend. A value of 0.1 is equivalent to a 45%/55% load "
            "distribution for a 180 degrees turn. <br>";
      pdf_report.add(Text(legend));
    }
  }

  // The summary above the definitions, now that it is known which kinds occur.
  const bool global = present[static_cast<int>(FrictionSetting::GlobalDefault)] ||
                      present[static_cast<int>(FrictionSetting::GlobalCustom)];
  const bool local = present[static_cast<int>(FrictionSetting::LocalDefault)] ||
                     present[static_cast<int>(FrictionSetting::LocalCustom)];
  std::string summary =
      "Friction is considered at every location where a cable bends over a solid surface";
  if (slings) summary += " except when it is the eye of a sling";
  summary += ".<br>";
  static const std::string kGlobalEffect =
      "This means that the effects of friction on the whole model are included in the results. "
      "As such friction can affect tilt and loads in other parts of the model.<br>"
      "Final loads cases are constructed including the worst case combination of friction "
      "directions at the locations where friction is considered.<br>";
  static const std::string kLocalEffect =
      "This means that the effects of friction are only considered in the loads of the slings "
      "and or grommets themselves. For example a shackle attached to a grommet does not 'see' "
      "the friction.<br>";
  if (global && !local)
    summary +=
        "Complete model equilibrium is solved with global friction applied. " + kGlobalEffect;
  if (local && !global) summary += "Friction is applied as a local effect. " + kLocalEffect;
  if (local && global)
    summary +=
        "Friction is applied as a local effect and as a global effect.<br>"
        "Local friction is applied to the slings and grommets themselves. " +
        kLocalEffect + "Global friction is applied to the whole model. " + kGlobalEffect;
  if (grommets)
    summary +=
        "For grommets the friction at the contact points is determined such that the sum of the "
        "friction over the circumference adds up to zero.<br>";
  summary += "<br>";
  pdf_report.replace(kPlaceholder, Text(summary));
}

// --- rigging length variations

void TackleStudySection::_report_rigging_length_variations(
    PdfReport& pdf_report, const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
    const std::vector<std::vector<std::shared_ptr<RopeLoop>>>& rope_loop_groups) const {
  pdf_report.add(Heading("Rigging length variations", 3));
  pdf_report.add(
      Text("The skew-load is incorporated using length variations based on the ultimate-length "
           "of the slings and grommets."));

  const bool groups = !rope_loop_groups.empty();
  std::vector<Row> rows;
  if (groups)
    rows.push_back(
        {"Item", "Group", "Ultimate length in Base case [m]", "Maximum variation [m]", " "});
  else
    rows.push_back({"Item", "Ultimate length in Base case [m]", "Applied variation [m]", " "});
  for (const auto& item : wire_nodes) {
    // What the run varies: an item it does not vary shows 0 and why.
    const std::string not_varied = length_not_varied_reason(*item);
    std::string remark = not_varied.empty() ? tolerance_remark(*item) : not_varied;
    Row row{item->label()};
    if (groups) row.emplace_back(item->analysis_data->group_id);
    row.emplace_back(fixed(item->length_ultimate(), 3) + "m");
    row.emplace_back("+/- " + fixed(applied_length_variation(*item), 3) + "m");
    row.emplace_back(std::move(remark));
    rows.push_back(std::move(row));
  }
  pdf_report.add(Table(std::move(rows)));
  if (!groups) return;

  pdf_report.add(
      Text("<br>The following groups have been defined. For items within the same group the "
           "difference between the largest and smallest length variation is limited to the "
           "defined maximum variation.<br><br>"));
  std::vector<Row> group_rows{{"Group", "Members", "Maximum difference [m]"}};
  for (const auto& group : rope_loop_groups) {
    std::string members;
    for (size_t i = 0; i < group.size(); ++i) members += (i ? ", " : "") + group[i]->label();
    group_rows.push_back({group.front()->analysis_data->group_id, members,
                          velm::Num(group.front()->get_rigging_length_variation_delta())});
  }
  pdf_report.add(Table(std::move(group_rows)));
}

// --- result ranges and local friction

namespace {

// A value that smart mode takes from the load cases it ran, not from a search for it, as its table
// prints it: the number in the table's format, marked.
std::string from_loadcases_run(double value, const std::string& float_formatter) {
  return format_cell_number(velm::Num(value), float_formatter) + " *";
}

// The note under the result-range table on the values marked *: the smallest values that no load
// case sought, the angles of lift points near slack, and the differences taken with either.
std::string marked_values_note(bool minima, bool angles) {
  std::string note =
      "<br><i>* Taken from the loadcases that were run. The loadcases are searched for the largest "
      "value of each property and for the smallest loads and angles of the lift points";
  if (minima)
    note +=
        "; a minimum marked * is the smallest of the loadcases run, and a combination of the "
        "variations that was not run may give a smaller one";
  if (angles)
    note +=
        "; the angles of a lift point marked * are those of the loadcases run where it "
        "carries load, and it carries no more than " +
        fixed(100 * tackle_study_chapter::kNearSlackPart, 0) +
        " % of its largest load in some of them: near where it goes slack the direction of "
        "its load swings fast with the load, and a combination of the variations that was not "
        "run may give angles further out";
  return note + ". A difference marked * is taken with a value marked *.</i>";
}

// Per load case whether a lift point is slack, and whether it is near slack in any load case.
std::pair<std::vector<bool>, bool> slack_and_near(const velm_timeline::TimeLine& t,
                                                  const AnchorPad& pad) {
  const std::vector<bool> near =
      tackle_study_chapter::lift_point_slack(t, pad, tackle_study_chapter::kNearSlackPart);
  return {tackle_study_chapter::lift_point_slack(t, pad),
          std::any_of(near.begin(), near.end(), [](bool b) { return b; })};
}

}  // namespace

void TackleStudySection::_add_min_max_values(PdfReport& pdf_report,
                                             const velm_timeline::TimeLine& t) const {
  const std::string format = "{:.3f}";
  std::vector<Row> rows{{"Item and propery", "Minimum", "Maximum", "Difference"}};
  // Smart mode searches for the largest value of every result and for the smallest of those the
  // lift-point table prints: any other smallest value is the smallest of the load cases it ran,
  // which a combination it did not run may undercut. So are the differences with them.
  std::vector<Request> stored;
  for (const auto& result : t.stored_results())
    stored.push_back({result->node(), result->property()});
  std::vector<bool> searched(stored.size(), !smart);
  for (const size_t r : _requests_with_minimum(stored)) searched[r] = true;
  bool minimum_marked = false, angle_marked = false;
  // The angles of a lift point take only the load cases where it carries load, as in the lift
  // point table: where it is slack, the direction of no load is noise. Near slack its direction
  // swings fast with the load, and smart mode does not search it to its goal there: the angles of
  // a lift point that is near slack in some load case run are marked too, for their extremes may
  // lie near where it goes slack.
  std::map<const AnchorPad*, std::pair<std::vector<bool>, bool>> slack_of;
  for (size_t r = 0; r < stored.size(); ++r) {
    const auto& result = t.stored_results()[r];
    std::string item = result->node()->label() + " : " + result->property() + result->unit();
    double min = 0.0, max = 0.0;
    bool near_slack = false;
    const auto* pad = dynamic_cast<const AnchorPad*>(result->node().get());
    if (pad && tackle_study_chapter::is_lift_point_angle(result->property())) {
      auto found = slack_of.find(pad);
      if (found == slack_of.end()) found = slack_of.emplace(pad, slack_and_near(t, *pad)).first;
      const auto& [slack, near] = found->second;
      if (std::all_of(slack.begin(), slack.end(), [](bool b) { return b; })) {
        rows.push_back({std::move(item), "slack", "slack", "slack"});
        continue;
      }
      std::tie(min, max) = tackle_study_chapter::range_where_loaded(result->results(), slack);
      near_slack = smart && near;
    } else {
      min = result->minval();
      max = result->maxval();
    }
    if (searched[r] && !near_slack) {
      rows.push_back({std::move(item), velm::Num(min), velm::Num(max), velm::Num(max - min)});
      continue;
    }
    minimum_marked = minimum_marked || !searched[r];
    angle_marked = angle_marked || near_slack;
    const auto cell = [&format](double value, bool marked) {
      return marked ? Cell(from_loadcases_run(value, format)) : Cell(velm::Num(value));
    };
    rows.push_back({std::move(item), cell(min, !searched[r] || near_slack), cell(max, near_slack),
                    Cell(from_loadcases_run(max - min, format))});
  }
  pdf_report.add(
      Text("<br><br>The following table shows the minimum and maximum values for each of the "
           "evaluated properties over all of the loadcases.<br><br>"));
  pdf_report.add(Table(std::move(rows), {}, format));
  if (minimum_marked || angle_marked)
    pdf_report.add(Text(marked_values_note(minimum_marked, angle_marked)));
}

bool TackleStudySection::_all_local_friction_message(
    PdfReport& pdf_report, const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes) const {
  std::vector<std::string> local;
  for (const auto& item : wire_nodes)
    if (get_grip_setup(*item, GripSetup()).kind == GripSetupType::Local)
      local.push_back(item->poslist_ID());
  if (local.empty()) return false;
  pdf_report.add(Text("<br>Local friction factors are applied on the following items: "));
  pdf_report.add(List(std::move(local)));
  return true;
}

// --- lift points

void TackleStudySection::_add_anchorpads(
    velm::Scene& s, PdfReport& pdf_report,
    const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes) const {
  const auto pads = s.nodes_of_type<AnchorPad>();
  if (pads.empty()) return;
  const auto t = velm_timeline::timeline_of(s);
  if (!t) throw velm::ValueError("The analysed scene has no timeline");

  pdf_report.add(PageBreak(0.5));
  pdf_report.add(Heading("Lift points", 2));
  pdf_report.add(
      Text("<br>The governing static results from VELM, multiplied with the applicable global "
           "factors, can be used as basis for lift point design.<br><br>"));
  pdf_report.add(
      Text("<br>A list of applicable global factors is presented in the General/Global effects "
           "section of this report. The effects of factors denoted as a '*' are already included "
           "in the unfactored loads presented above by means of variation loadcases.<br>"));
  if (_all_local_friction_message(pdf_report, wire_nodes)) {
    pdf_report.add(Text("<br>"));
    pdf_report.add(
        Text("<b>The effects of local friction do not extend to the anchorpads (or anything "
             "else) connected to these items. If friction in one of the items listed above could "
             "negatively affect the load on a lift point then this has to be accounted for "
             "manually.</b><br><br>"));
  }
  pdf_report.add(Text("Unfactored loads and angles:<br><br>"));
  pdf_report.add(Table({{"Lift point", "Force", "Offload range [kN]", "Offlead [deg]",
                         "Sideload [kN]", "Sidelead [deg]"}},
                       {2, 1, 2, 2, 2, 2}));

  std::vector<Row> rows{{" ", "[kN]", "min", "max", "min", "max", "min", "max", "min", "max"}};
  bool trunnions = false;
  for (const auto& pad : pads) {
    // The angles of a lift point take only the load cases where it carries load: where it is
    // slack, the direction of no load is noise. Its loads take every load case.
    const auto force = t->get_stored_result(pad, "force");
    const std::vector<bool> slack = tackle_study_chapter::lift_point_slack(*t, *pad);
    const auto n_slack = static_cast<size_t>(std::count(slack.begin(), slack.end(), true));
    std::string label = pad->label();
    if (n_slack > 0) label += "\n" + tackle_study_chapter::slack_text(n_slack, slack.size());
    Row row{label, velm::Num(force->maxval())};
    const std::pair<const char*, bool> ranges[] = {{"offload", false},
                                                   {"offlead", true},
                                                   {"sideload_to_left", false},
                                                   {"sidelead_to_left", true}};
    for (const auto& [property, angle] : ranges) {
      const auto result = t->get_stored_result(pad, property);
      if (!angle) {
        row.emplace_back(velm::Num(result->minval()));
        row.emplace_back(velm::Num(result->maxval()));
      } else if (n_slack == slack.size()) {
        row.insert(row.end(), 2, "slack");
      } else {
        const auto [lo, hi] = tackle_study_chapter::range_where_loaded(result->results(), slack);
        row.emplace_back(velm::Num(lo));
        row.emplace_back(velm::Num(hi));
      }
    }
    rows.push_back(std::move(row));
    if (pad->anchorpad_type() == AnchorPadType::TRUNNION) trunnions = true;
  }
  pdf_report.add(
      Table(std::move(rows), {0.2, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, "{:.1f}"));
  pdf_report.add(
      Text("<br><i>Note that the values on a single row of the table may come from different "
           "load-cases meaning that they do not necessarily occur simultaneously.</i><br><i>A "
           "positive sideload or sidelead means the rigging points towards the local "
           "y-direction. A positive offlead or offload means a the rigging runs in local "
           "x-direction. In that case the local y direction is towards the left when looking "
           "from the anchorpad along the rigging.</i>"));
  if (!trunnions) return;

  pdf_report.add(Text("<br>"));
  pdf_report.add(
      Text("<br>For trunnions pairs the load may differ between the two sides.<br><br>"));
  std::vector<Row> trunnion_rows{
      {"Lift point", "Max difference (left > right) [kN]", "Max difference (right > left) [kN]"}};
  // Smart mode searches for the largest difference only: the other way is taken from the load
  // cases it ran.
  for (const auto& pad : pads) {
    if (pad->anchorpad_type() != AnchorPadType::TRUNNION) continue;
    const auto difference = t->get_stored_result(pad, "trunnion_load_difference");
    const double right = -difference->minval();
    trunnion_rows.push_back(
        {pad->label(), velm::Num(difference->maxval()),
         smart ? Cell(from_loadcases_run(right, "{:.1f}")) : Cell(velm::Num(right))});
  }
  pdf_report.add(Table(std::move(trunnion_rows), {}, "{:.1f}"));
  if (smart)
    pdf_report.add(
        Text("<br><i>* Taken from the loadcases that were run. The loadcases are searched for the "
             "largest difference with the left side greater; the largest with the right side "
             "greater is that of the loadcases run, and a combination of the variations that was "
             "not run may give a larger one.</i>"));
}

}  // namespace velm_rigging
