// The checking pieces of the rigging-analysis chapter: the results table, a check page per sling
// and grommet, the shackle check, the summary of unity checks and the load cases kept on the
// working copy's timeline.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/core/units.h"
#include "velm_rigging/analysis/grip_setup.h"
#include "velm_rigging/analysis/internal/chapter_text.h"
#include "velm_rigging/analysis/poslist.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/nodes/anchorpad.h"
#include "velm_rigging/nodes/crossyoke.h"

namespace velm_rigging {

using internal::comment;
using internal::fixed;
using tackle_study_chapter::find_result;
using velm::Value;
using namespace velm_reporting;  // the elements of the chapter

namespace {

// A rope loop's forces in t, by the force of a tonne, not by the scene's gravity.
std::string in_tonnes(double kN) {
  // Converts by dividing by kStandardGravity and prints two decimals, so a force equal to twice
  // kStandardGravity kN reads "2.00 t" whatever g the scene uses.
  return fixed(kN / velm::kStandardGravity, 2) + " t";
}
// A one-cell table: the verdict, centred.
Table verdict_table(Cell cell, std::vector<double> widths = {}) {
  // A single cell, with no header row and no vertical header, in the "C" style. An empty widths
  // vector is passed through as it stands.
  return Table({{std::move(cell)}}, std::move(widths), "{:.3f}", /*no_header=*/true,
               /*v_header=*/false, "C");
}

// Gives the scene's timeline as a reference. It throws ValueError when the scene has none, so
// callers need not test for null.
const velm_timeline::TimeLine& timeline(const velm::Scene& s) {
  const auto t = velm_timeline::timeline_of(s);
  if (!t) throw velm::ValueError("The analysed scene has no timeline");
  return *t;
}

const std::string& loadcase_name(const velm_timeline::TimeLine& t, size_t index) {
  // The load case's name is the label at that index in the first label sequence. The timeline must
  // hold at least one label sequence.
  return t.label_sequences().front()->get_value(index);
}

// Refuses a check whose factored load or unity check overflowed, naming the item, the governing
// load (its text with unit) and the factors that multiply it: a check with inf would read "inf"
// or pass.
void refuse_not_finite_check(const TackleStudySection& section, const std::string& item,
                             const std::string& governing, const AppliedFactors& factors,
                             double friction, double factored, double allowed, double uc) {
  // The text of the factor product always begins with the governing load, DAF and WCF, since those
  // two factors always multiply the load in factored_load.
  std::string product =
      governing + " x DAF = " + section.DAF.repr() + " x WCF = " + section.WCF.repr();
  // Friction sits here with the three optional factors. Each is appended only when it differs from
  // 1.0. For example, COGIF 1.1 with the rest at 1.0 adds just " x COGIF = 1.1".
  const std::pair<const char*, double> optional[] = {{"COGIF", factors.COGIF},
                                                     {"SKL", factors.SKL},
                                                     {"YAW", factors.YAW},
                                                     {"local friction factor", friction}};
  for (const auto& [name, value] : optional)
    if (value != 1.0) product += std::string(" x ") + name + " = " + velm::repr_real(value);
  // The factored load is checked before the unity check. An overflow in it is then reported with
  // the factors that caused it, rather than as an infinite unity check divided out of it.
  tackle_study_settings::refuse_not_finite(factored,
                                           "The factored load of " + item + " (" + product + ")");
  tackle_study_settings::refuse_not_finite(uc, "The unity check of " + item + " (factored load " +
                                                   velm::repr_real(factored) + " / allowed load " +
                                                   velm::repr_real(allowed) + ")");
}

}  // namespace

// Collects the factors that no variation load case already carries. With CoG variation on, COGIF
// keeps AppliedFactors' default. The same holds for SKEW with AutoSkew on. YAW applies only to a
// dual-crane lift. optional_factors gathers the matching " x NAME" labels for the report's product
// texts.
AppliedFactors TackleStudySection::applied_factors(bool dual_crane) const {
  AppliedFactors f;
  if (!DoCoGVariation) {
    f.COGIF = COGIF.value();
    f.optional_factors += " x COGIF";
  }
  if (!AutoSkew) {
    f.SKL = SKEW.value();
    f.optional_factors += " x SKL";
  }
  if (dual_crane) {
    f.YAW = YAW.value();
    f.optional_factors += " x YAW";
  }
  return f;
}

// Multiplies all factors into one product. For example, 100 kN with DAF 1.1 and WCF 1.05,
// everything else at 1.0, gives 115.5 kN. Shackles call it without friction.
double TackleStudySection::factored_load(double governing, const AppliedFactors& factors,
                                         double friction) const {
  return governing * DAF.value() * factors.COGIF * WCF.value() * factors.SKL * factors.YAW *
         friction;
}

// --- results

void TackleStudySection::_report_results(PdfReport& pdf_report, velm::Scene& s,
                                         bool loadcases_present) const {
  const auto t = velm_timeline::timeline_of(s);
  if (!t) throw velm::ValueError("The analysed scene has no timeline");
  // The results section opens on its own page before its heading.
  pdf_report.add(PageBreak(0.5));
  pdf_report.add(Heading("Results", 2));

  // With load cases, each row compares the base case with the maximum. Without them, only the
  // equilibrium values are listed.
  if (loadcases_present) {
    std::vector<Row> rows{
        {"Item", "Basecase value", "Maximum value", "Maximum in loadcase", "Max / Basecase"}};
    // Only sling and grommet tension and shackle load are tabulated. Other stored results, such as
    // lift-point ones, appear in the min/max table only.
    for (const auto& result : t->stored_results()) {
      const velm::Node& node = *result->node();
      const bool tension = dynamic_cast<const RopeLoop*>(&node) && result->property() == "tension";
      const bool load = dynamic_cast<const Shackle*>(&node) && result->property() == "load";
      if (!tension && !load) continue;
      // The first stored value is the base case. maxval and argmax give the governing value and
      // the index of its load case.
      const double base = result->results().front();
      const double max = result->maxval();
      rows.push_back({human_desc(node, result->property()), fixed(base, 2), fixed(max, 2),
                      loadcase_name(*t, result->argmax()),
                      tackle_study_chapter::ratio_text(base, max)});
    }
    // The explanatory texts and the table appear only when at least one rope-loop or shackle row
    // was found beyond the header.
    if (rows.size() > 1) {
      pdf_report.add(
          Text("<br><br>Static equilibrium of the whole system was solved for each of the "
               "loadcases. In each solved loadcase the loads are calculated. The governing loads "
               "over all these load-cases can now be used to determine if the capacity of the "
               "rigging items is sufficient.<br>"));
      pdf_report.add(
          Text("<br>This table shows the maximum rigging loads, the base-case rigging loads and "
               "the factor between them. The value of this max/basecase factor can be compared to "
               "the product of the global safety factors that are included using variations as "
               "well as friction. This is for information only. All further calculations are "
               "based on the maximum value.<br><br>"));
      pdf_report.add(Table(std::move(rows), {2, 1, 1, 3, 1}));
    }
    // The range table of every stored result is added even when the comparison table above was
    // left out.
    _add_min_max_values(pdf_report, *t);
    pdf_report.add(
        Text("<br><br>Note that the weight and stiffness of rigging items are defined relative to "
             "the length, this means total stiffness and total weight are affected by length "
             "changes. If a sling is longer then it is also heavier and has a lower EA/L."));
  } else {
    pdf_report.add(
        Text("<br><br>The following table shows the values of the relevant properties when the "
             "system is in equilibrium.<br><br>"));
    // Without load cases, every stored result is listed with its single equilibrium value,
    // whatever its node type.
    std::vector<Row> rows{{"Item", "Value"}};
    for (const auto& result : t->stored_results())
      rows.push_back(
          {human_desc(*result->node(), result->property()), fixed(result->results().front(), 2)});
    pdf_report.add(Table(std::move(rows), {2, 1}));
  }
  // The pages that follow read the nodes in their base case.
  t->activate_basecase();
}

// --- sling and grommet pages

void TackleStudySection::_report_rope_loops(
    PdfReport& pdf_report, velm::Scene& s, const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
    bool loadcases_present, bool dual_crane, const AppliedFactors& factors,
    UCsummary& UCsummary) const {
  // Each rope loop gets a page of its own: properties, partial safety factors, the load build-up
  // and a verdict.
  const velm_timeline::TimeLine& t = timeline(s);
  for (const auto& node : wire_nodes) {
    const std::string ID = node->poslist_ID();
    const RopeLoopUserProperties& data = *node->_data();
    const std::optional<ResolvedWireProperties> wire = node->derived_wire_properties();
    // The wire properties and the local factors are both dereferenced below. An item lacking
    // either stops the report instead of producing a page with gaps.
    if (!wire || !node->_local_factors)
      throw velm::ValueError("Can not resolve the wire properties of " + node->label());
    const RopeLoopLocalFactors& f = *node->_local_factors;
    const RopeLoopAnalysisData& analysis = *node->analysis_data;

    pdf_report.add(PageBreak());
    pdf_report.add(Heading("Item: " + velm_reporting::escape(ID), 2));

    // A negative user value marks a property that was estimated rather than given. For example, a
    // diameter of -1 adds " (estimated)" after the resolved diameter.
    auto mark = [](const velm::Num& user_value) {
      return user_value.value() < 0 ? std::string(" (estimated)") : std::string();
    };
    // The MBL's mark is computed once because both the item MBL row and the MBL wire row depend on
    // the same user value.
    const std::string mbl_mark = mark(data.MBL_total);
    std::vector<Row> properties{
        {"Length", fixed(data.length.value(), 3) + "m (" + data.length_definition + ")"},
        {"Item MBL", fixed(wire->MBL_total.value(), 1) + "t " + mbl_mark},
        {"Type", canonical_wire_type(data.wire_type) + " " + data.type},
        {"Diameter", fixed(wire->dia.value(), 2) + "mm " + mark(data.diameter)},
        {"Weight", fixed(wire->kgm.value(), 1) + " kg/m ; total: " +
                       fixed(node->derived_total_properties().mass.value() * 1000, 0) + " kg " +
                       mark(data.kgm)},
        {"EA", fixed(wire->EA.value(), 0) + " kN " + mark(data.EA)},
    };
    // The wire MBL row is shown only when it differs from the item MBL, so a plain loop does not
    // repeat the same number.
    if (wire->MBL_total.value() != wire->MBL_wire.value())
      properties.push_back({"MBL wire", fixed(wire->MBL_wire.value(), 1) + " t " + mbl_mark});
    pdf_report.add(Table(std::move(properties), {0.2, 0.55}, "{:.3f}", /*no_header=*/true,
                         /*v_header=*/true));
    pdf_report.add(Text("<br>"));

    // Partial safety factors of the code.
    const Cell bending_desc = f.bending_desc.style
                                  ? Cell(StyledText(f.bending_desc.text, *f.bending_desc.style))
                                  : Cell(f.bending_desc.text);
    std::vector<Row> partial{{"factor", "value", ""}};
    // The DNV table shows the product of all partial factors. The other branch, headed IMCA, shows
    // z_p and the reduction factor gamma_r that the allowed load divides by.
    if (code == DNV) {
      partial.push_back({"- lifting", fixed(analysis.lifting.value(), 2), ""});
      partial.push_back({"- consequence", fixed(analysis.consequence.value(), 2), ""});
      partial.push_back({"- material", fixed(analysis.material.value(), 2), ""});
      // An absent combination factor prints as 0.00 rather than failing.
      partial.push_back({"combination", fixed(f.combination.value_or(0.0), 2),
                         comment("lifting x consequence x material >= 2.3")});
      partial.push_back({"- termination", fixed(analysis.termination.value(), 2), ""});
      partial.push_back({"- bending", fixed(f.bending, 2), bending_desc});
      partial.push_back(
          {"reduction", fixed(f.reduction, 2), comment("max of bending and termination")});
      partial.push_back(
          {"wear and application", fixed(analysis.wear_and_application.value(), 2), ""});
      partial.push_back({"PRODUCT", fixed(f.partial_factors_product, 2), ""});
      pdf_report.add(Heading("Partial safety factors", 3));
    } else {
      partial.push_back(
          {"z_p", fixed(f.z_p.value_or(0.0), 2),
           "Coefficient of utilization for dia " + fixed(wire->dia.value(), 0) + "mm"});
      partial.push_back({"- bending", fixed(f.bending, 2), bending_desc});
      partial.push_back({"- termination", fixed(analysis.termination.value(), 2), ""});
      partial.push_back({"gamma_r", fixed(f.reduction, 2),
                         "Reduction factor, maximum of bending and termination"});
      pdf_report.add(Heading("Partial safety factors (IMCA)", 3));
    }
    pdf_report.add(Table(std::move(partial), {0.2, 0.15, 0.4}, "{:f}"));
    pdf_report.add(Text("<br>"));
    pdf_report.add(Heading("Load and conclusion", 3));

    // The tension must have been stored on the timeline for every reported loop. A missing result
    // stops the report.
    const auto result = find_result(t, *node, "tension");
    if (!result) throw velm::ValueError("Could not find stored result for tension in " + ID);
    // The base case value, the governing maximum and its load case all come from the same stored
    // tension result.
    const double base = result->get_basecase_value();  // [kN]
    const double governing = result->maxval();         // [kN]
    const std::string governing_name = loadcase_name(t, result->argmax());

    // Local friction is a factor on the governing tension; global friction is in the tension, and
    // is named only where the governing load case has friction in it.
    double friction = 1.0;
    std::string inclusion = "includes: ";
    std::string friction_text;
    // Under local grip setup, the friction factor multiplies the governing tension, and it is
    // named in the product text only when it is not 1.0. Under global setup, friction is already
    // in the solved tension and only the inclusion note mentions it.
    if (get_grip_setup(*node, GripSetup()).kind == GripSetupType::Local) {
      friction = get_local_friction_factor(*node, GripSetup());
      if (friction != 1.0) friction_text = " x local friction factor";
    } else if (tackle_study_chapter::loadcase_has_friction(t, result->argmax())) {
      inclusion = "includes: friction";
    }

    // factored_load multiplies the governing tension by DAF and WCF, by any optional factors that
    // AppliedFactors sets, and by the local friction factor.
    const double factored = factored_load(governing, factors, friction);  // [kN]
    const double allowed = f.Fallowed;                                    // [kN]
    // A zero allowed load is refused before the division, with a hint at MBL and the safety
    // factors.
    if (allowed == 0)
      throw velm::ValueError("Allowed load of " + ID +
                             " is zero; check its MBL and safety factors");
    // For example, 500 kN factored against 625 kN allowed gives a unity check of 0.8.
    const double uc = factored / allowed;
    refuse_not_finite_check(*this, ID, fixed(governing, 1) + " kN", factors, friction, factored,
                            allowed, uc);
    // The summary looks entries up by node. Without load cases the governing case is recorded as
    // "Statics".
    UCsummary[node] = {uc, loadcases_present ? governing_name : std::string("Statics")};

    // The inclusion note is built from pieces. When friction is absent, the first piece arrives as
    // "includes: , COG inaccuracy".
    if (DoCoGVariation) inclusion += ", COG inaccuracy";
    if (AutoSkew) inclusion += ", skew load effects";
    if (dual_crane) inclusion += ", dual crane tilt load effects";
    // Strips the stray ", " after the 12-character "includes: , " prefix. For example, "includes:
    // , skew load effects" becomes "includes: skew load effects".
    if (inclusion.rfind("includes: , ", 0) == 0) inclusion = "includes: " + inclusion.substr(12);
    // When nothing was included, the comment cell stays empty rather than reading "includes: ".
    if (inclusion == "includes: ") inclusion.clear();
    // The load case name goes on a new line inside the comment cell, and only when load cases
    // exist.
    const std::string loadcase_text = loadcases_present ? "\nLoadcase: " + governing_name : "";

    std::vector<Row> load{
        {"Cable load in base-case", in_tonnes(base), comment("load in cable")},
        {"Cable load in governing variation", in_tonnes(governing),
         comment(inclusion + loadcase_text)},
    };
    // The friction row appears only for a factor above 1.0, although factored already contains the
    // factor whatever its value.
    if (friction > 1.0) load.push_back({"Friction factor", fixed(friction, 2), ""});
    load.push_back({"Factored load", in_tonnes(factored),
                    comment("static load x DAF x WCF" + factors.optional_factors + friction_text)});
    // The wire MBL is quoted in whole tonnes inside the allowed-load explanations.
    const std::string mbl_wire = fixed(wire->MBL_wire.value(), 0);
    // The DNV text divides by the partial-factor product. The other code divides by z_p times
    // gamma_r.
    if (code == DNV)
      load.push_back({"Allowed load", in_tonnes(allowed),
                      comment("Cable MBL (" + mbl_wire + "t) / partial safety factors (=" +
                              fixed(f.partial_factors_product, 2) + ")")});
    else
      load.push_back(
          {"Allowed load", in_tonnes(allowed),
           comment("Rope MBL (" + mbl_wire + "t) x g / ( z_p [" + fixed(f.z_p.value_or(0.0), 2) +
                   "] x  gamma_r [" + fixed(f.reduction, 2) + "])")});
    load.push_back({"Unity Check", tackle_study_chapter::uc_text(uc) + " [-]",
                    comment(" = Factored load / Allowed load")});
    pdf_report.add(Table(std::move(load), {0.2, 0.15, 0.4}, "{:f}", /*no_header=*/true));
    pdf_report.add(Text("<br>"));
    // An item that goes slack may let the lift hang from the others: the reader is told.
    const std::vector<bool> slack = tackle_study_chapter::loop_slack(t, *node);
    // The slack note appears only when at least one load case leaves this loop slack. It is given
    // the slack count and the number of load cases.
    if (const auto n = static_cast<size_t>(std::count(slack.begin(), slack.end(), true)))
      pdf_report.add(Text(tackle_study_chapter::slack_text(n, slack.size()) + "<br><br>"));
    // The verdict is built from the item's ID and its unity check.
    pdf_report.add(verdict_table(tackle_study_chapter::item_verdict(ID, uc)));
  }
}

// --- shackles

void TackleStudySection::_report_shackles(
    PdfReport& pdf_report, velm::Scene& s,
    const std::vector<std::shared_ptr<Shackle>>& shackle_nodes,
    const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes, const AppliedFactors& factors,
    UCsummary& UCsummary) const {
  // Without shackles, the section, its heading and its page break are all left out.
  if (shackle_nodes.empty()) return;
  const velm_timeline::TimeLine& t = timeline(s);
  pdf_report.add(PageBreak());
  pdf_report.add(Heading("Shackles", 2));
  pdf_report.add(
      Text("<br>The allowable load on a shackle is the lowest of the following [16.5.2.5]<br>"));
  pdf_report.add(List({"WLL x DAF", "Shackle MBL/3", "Documented proof load value for shackle"}));
  pdf_report.add(
      Text("<br>The following load factors are applied on top of governing model variation to "
           "determine the design load of the shackles: DAF x WCF" +
           factors.optional_factors + ". All other factors have been included by variations."));
  // Returns true when any rope loop uses local friction, after listing those loops. The bold note
  // then warns that the shackle loads exclude that friction.
  if (_all_local_friction_message(pdf_report, wire_nodes)) {
    pdf_report.add(Text("<br>"));
    pdf_report.add(
        Text("<b>The effects of local friction do not extend to the shackles connected to these "
             "items (if any). If friction in one of the items listed above could negatively "
             "affect the load in a shackle then this has to be accounted for manually.</b><br>"));
  }

  std::vector<Row> rows{{"Item", "Kind", "WLL x DAF [t]", "MBL/3 [t]", "Governing\nLoad [t]",
                         "Factored\nLoad [t]", "UC", "Loadcase"}};
  // Becomes false once any single shackle's unity check fails.
  bool all_fine = true;
  for (const auto& shackle : shackle_nodes) {
    const ShackleKindProperties info = shackle->shackle_data_dict();
    // The capacity figures of the shackle's kind, in tonnes. allowable() gives the lowest of the
    // limits listed above.
    const ShackleLocalFactors allowed = shackle_factors(info);  // [t]
    const auto result = find_result(t, *shackle, "load");
    if (!result)
      throw velm::ValueError("Could not find stored result for load in " + shackle->name());
    // The stored load in kN is turned into tonnes with the scene's own g. For example, 98.1 kN
    // with g = 9.81 gives 10 t. This differs from in_tonnes, which uses standard gravity.
    const double governing = result->maxval() / s.g();  // [t]
    // The governing load case's name is found through maxtime here, not argmax as for rope loops.
    const std::string governing_name = loadcase_name(t, result->maxtime());
    // Called without friction, so local friction of the connected loops never enters a shackle's
    // factored load.
    const double factored = factored_load(governing, factors);
    const double allowable = allowed.allowable();
    // A zero allowable is refused before dividing, naming the shackle's kind so its WLL and MBL
    // can be checked.
    if (allowable == 0)
      throw velm::ValueError("Allowable load of shackle " + shackle->name() +
                             " is zero; check WLL and MBL of kind " + info.kind);
    const double uc = factored / allowable;
    // Friction 1.0 is passed so the product text names no friction factor for shackles.
    refuse_not_finite_check(*this, "shackle " + shackle->poslist_ID(), fixed(governing, 2) + " t",
                            factors, 1.0, factored, allowable, uc);
    UCsummary[shackle] = {uc, governing_name};
    // A failing check that the table's two decimals would show as 1.00 gets the decimals that
    // show it fails.
    const std::string uc_text = tackle_study_chapter::uc_text(uc);
    // uc_text is used only when it is longer than the two-decimal form. Otherwise a number cell is
    // used, which the table formats with "{:.2f}".
    const Cell uc_cell = uc_text.size() > fixed(uc, 2).size() ? Cell(uc_text) : Cell(velm::Num(uc));
    rows.push_back({shackle->poslist_ID(), info.kind, velm::Num(allowed.WLLDAF),
                    velm::Num(allowed.MBL3), velm::Num(governing), velm::Num(factored), uc_cell,
                    governing_name});
    if (!tackle_study_chapter::uc_ok(uc)) all_fine = false;
  }
  pdf_report.add(Text("<br>"));
  pdf_report.add(Table(std::move(rows), {}, "{:.2f}"));
  pdf_report.add(Text("<br>"));
  // A single verdict covers all shackles. The failing verdict gets a 0.3 column width.
  if (all_fine)
    pdf_report.add(verdict_table(StyledText("All shackles OK", "good")));
  else
    pdf_report.add(verdict_table(StyledText("Shackles overloaded", "error"), {0.3}));
  pdf_report.add(Text("<br>"));
}

void TackleStudySection::_warn_of_user_catalogues(
    const std::vector<std::shared_ptr<Shackle>>& shackle_nodes) {
  // Without a loaded catalogue or without shackles to check, no warning is given.
  const std::shared_ptr<const ShackleCatalogue> catalogue = Shackle::data();
  if (!catalogue || shackle_nodes.empty()) return;
  // What reading the catalogue warned of (a near kind, a file not read, titles that name nothing
  // known, an MBL not above the WLL) stands where the user reads the verdict, not only on
  // standard error.
  for (const std::string& note : catalogue->notes()) {
    // Each catalogue note is passed to give_warning both escaped for the report and as raw text.
    const std::string text = "WARNING: " + note;
    give_warning(escape(text), text);
  }
  // The files in the order first met, each with its kinds in the order of the shackles.
  std::vector<std::pair<const ShackleRowSource*, std::vector<std::string>>> files;
  // Each kind is reported once. It is recorded in the set even when the checks below skip it.
  std::set<std::string> kinds;
  for (const auto& shackle : shackle_nodes) {
    const std::string& kind = shackle->kind();
    const ShackleRowSource* source = catalogue->source(kind);
    // Skips repeated kinds, kinds the catalogue gives no source for, and kinds whose source is
    // marked project.
    if (!kinds.insert(kind).second || !source || source->project) continue;
    std::string text = kind + " (its row " + std::to_string(source->row);
    // Lists the rows this kind's row replaces. The first reads ", in place of row N of 'file'" and
    // each later one " and row M of 'file'".
    const std::vector<ShackleRowSource>& replaced = catalogue->replaced(kind);
    // Counts the distinct non-project files that give this kind, starting with the governing row's
    // own file.
    std::set<std::string> user_files{source->file};
    for (size_t i = 0; i < replaced.size(); ++i) {
      text += (i ? " and row " : ", in place of row ") + std::to_string(replaced[i].row) + " of " +
              velm::repr_str(replaced[i].file);
      if (!replaced[i].project) user_files.insert(replaced[i].file);
    }
    // Several of the model's files give the kind: the one read last governs, and the user is told
    // by what rule, which a path renamed or added changes.
    if (user_files.size() > 1)
      text +=
          "; of the model's catalogues that give the kind, the one whose path sorts last "
          "governs";
    // A linear search on the file path keeps the groups in the order their files were first met.
    auto file = std::find_if(files.begin(), files.end(),
                             [&](const auto& f) { return f.first->file == source->file; });
    // A file not yet met starts a new group at the end, holding its source for the warning's
    // header.
    if (file == files.end()) file = files.insert(files.end(), {source, {}});
    // Closes the parenthesis opened with the row number.
    file->second.push_back(text + ")");
  }
  for (const auto& [source, texts] : files) {
    // The header says whether the file sits in the model's folder or is linked from it under
    // another name. It uses "a kind" or "kinds" to match the count.
    std::string text =
        "WARNING: The shackle catalogue " + velm::repr_str(source->file) +
        (source->link.empty()
             ? ", from the model's folder,"
             : ", linked from the model's folder as " + velm::repr_str(source->link) + ",") +
        " gives " + (texts.size() == 1 ? "a kind" : "kinds") + " of the shackles checked: ";
    // The kinds of one file are joined with "; " into one warning.
    for (size_t i = 0; i < texts.size(); ++i) text += (i ? "; " : "") + texts[i];
    text += ".";
    give_warning(escape(text), text);
  }
}

// --- summary and the kept load cases

void TackleStudySection::_report_summary(PdfReport& pdf_report, const velm::Scene& s,
                                         const UCsummary& UCsummary,
                                         const std::string& not_completed,
                                         const std::vector<std::string>& warnings) const {
  std::vector<Row> rows{{"ID", "Item", "UC", "Loadcase"}};
  bool all_fine = true;
  // Every poslist entry must have a unity check from the rope-loop or shackle pages. Cross yokes
  // are the only exception, and any other missing entry stops the report.
  for (const PoslistEntry& entry : get_poslist_data(s, true)) {
    const velm::NodePtr node = entry.node;
    Cell uc_cell;
    std::string loadcase;
    if (const auto found = UCsummary.find(node); found != UCsummary.end()) {
      uc_cell = tackle_study_chapter::summary_uc_cell(found->second.uc);
      if (!tackle_study_chapter::uc_ok(found->second.uc)) all_fine = false;
      loadcase = found->second.loadcase;
    } else if (std::dynamic_pointer_cast<CrossYoke>(node)) {
      uc_cell = StyledText("checked separately", "comment");
      loadcase = "n/a";
    } else {
      throw velm::ValueError("Missing UC for " + node->name());
    }
    // The poslist's extra text, when present, follows the item's description.
    std::string item = entry.node->item_description();
    if (!entry.text.empty()) item += " " + entry.text;
    rows.push_back({entry.id, comment(std::move(item)), std::move(uc_cell), std::move(loadcase)});
  }
  // An analysis that did not complete has no verdict on the rig: its loads may be too low.
  const std::string verdict =
      !not_completed.empty() ? tackle_study_chapter::not_completed_text(not_completed) + "<br><br>"
      : all_fine             ? "All analyzed items have a unity check ≤ 1.0 : OK<br><br>"
                 : "Some items have a unity check > 1.0. <b>The system does not meet the "
                   "requirements of DNV-ST-N001</b><br><br>";
  // The summary elements are assembled in order: verdict, warnings, slack items and finally the
  // table.
  std::vector<velm_reporting::Element> summary;
  summary.emplace_back(Text(verdict));
  // What the run warned of that changes what the verdict covers (a two-crane lift analysed as
  // one on a single hook, a length not varied, a setting not used).
  if (!warnings.empty()) {
    std::string lines;
    // Warnings are escaped for the report text, one per line.
    for (const std::string& warning : warnings) lines += escape(warning) + "<br>";
    summary.emplace_back(Text(lines + "<br>"));
  }
  // An item that carries nothing passes every check, and the rig is not the one that was meant.
  if (const auto t = velm_timeline::timeline_of(s)) {
    // Rope loops are gathered from the poslist so that any loop slack in every load case can be
    // named.
    std::vector<std::shared_ptr<RopeLoop>> items;
    for (const PoslistEntry& entry : get_poslist_data(s, true))
      if (auto item = std::dynamic_pointer_cast<RopeLoop>(entry.node)) items.push_back(item);
    std::string slack;
    for (const auto& item : tackle_study_chapter::slack_in_every_loadcase(*t, items))
      slack += escape(tackle_study_chapter::slack_item_warning(item->name())) + "<br>";
    // A slack block is added only when at least one loop is slack in every load case.
    if (!slack.empty()) summary.emplace_back(Text(slack + "<br>"));
  }
  summary.emplace_back(Table(std::move(rows), {1, 5, 1, 2}));
  // The summary is built last but lands where the placeholder was put earlier, since it needs
  // every unity check first.
  pdf_report.replace("SUMMARY_AND_CONCLUSIONS_PLACEHOLDER", std::move(summary));
}

void TackleStudySection::_trim_loadcases(velm::Scene& s, bool loadcases_present,
                                         size_t i_start_loadcases) const {
  // Trimming applies only when a positive limit is set and load cases were run.
  if (ReportedLoadcases <= 0 || !loadcases_present) return;
  const auto t = velm_timeline::timeline_of(s);
  // A timeline without a range has no load cases to remove.
  if (!t || !t->range()) return;
  // The load case index where each stored result peaks is collected into a set, so each index
  // appears once.
  std::set<size_t> governing;
  for (const auto& result : t->stored_results()) governing.insert(result->argmax());
  // The removal list comes from the limit, the governing indices, the end of the range and the
  // first load case index. Each load case is removed as its own one-step span.
  for (const size_t i : tackle_study_chapter::loadcases_to_remove(
           ReportedLoadcases, governing, t->range()->second, i_start_loadcases))
    t->remove_between(i, i + 1);
}

}  // namespace velm_rigging
