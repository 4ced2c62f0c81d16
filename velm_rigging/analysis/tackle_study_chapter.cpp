// The rigging-analysis chapter: produce_pdf runs the analysis and writes the chapter in its fixed
// order; this file also writes its opening (introduction, equipment list, the place of the summary,
// the general definitions) and the analysis part (global effects, CoG envelope, two-hook lift,
// load-case construction, merged load cases).
#include <algorithm>
#include <cmath>
#include <new>
#include <sstream>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm_rigging/analysis/internal/chapter_text.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/analysis/tackle_study_node.h"
#include "velm_rigging/nodes/hoist.h"
#include "velm_timeline/helpers/case_runner.h"

namespace velm_rigging {

using internal::comment;
using internal::fixed;
using velm::Value;
using namespace velm_reporting;  // the elements of the chapter

namespace {

// Name under which produce_pdf logs the start of the section report.
constexpr const char* kLogger = "velm_rigging.reports.tackle_study";
// Marks the place of the summary, written ahead of the analysis it sums up; if the chapter fails
// after the marker was added, produce_pdf swaps it for the not-completed text.
constexpr const char* kSummaryPlaceholder = "SUMMARY_AND_CONCLUSIONS_PLACEHOLDER";
// Right after the chapter's title: where a chapter that did not complete says so.
constexpr const char* kStatusPlaceholder = "ANALYSIS_STATUS_PLACEHOLDER";
// The line breaks and indents between the parts of some texts; they show as one blank.
const std::string kIndent12 = "\n" + std::string(12, ' ');
// Comes at the very end of the step explanation in the loadcase-construction text, just before the
// sign table.
const std::string kIndent20 = "\n" + std::string(20, ' ');
// Separates the paragraphs of the two-step loadcase-construction explanation.
const std::string kIndent24 = "\n" + std::string(24, ' ');

// Turns each newline into an HTML break so that a multi-line error message keeps its lines when it
// is shown as a heading; every other character is copied as it is, so "a\nb" becomes "a<br>b".
std::string line_breaks(const std::string& markup) {
  std::string out;
  for (const char c : markup) out += c == '\n' ? std::string("<br>") : std::string(1, c);
  return out;
}

// The parts of a text between runs of white space.
std::vector<std::string> words(const std::string& text) {
  // Extraction with >> skips any run of spaces, tabs or newlines, so " Sling  A length " gives
  // three words, and an empty or blank text gives none.
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}
// Returns an empty string when the text has no words, so callers building report text need no
// check of their own.
std::string first_word(const std::string& text) {
  const auto w = words(text);
  return w.empty() ? std::string() : w.front();
}
// Same contract as first_word but from the end: "Sling A length" gives "length", and a blank text
// gives an empty string.
std::string last_word(const std::string& text) {
  const auto w = words(text);
  return w.empty() ? std::string() : w.back();
}
// Needs at least two words: "Sling A length" gives "A", while a single-word text gives an empty
// string.
std::string second_word(const std::string& text) {
  const auto w = words(text);
  return w.size() < 2 ? std::string() : w[1];
}

// The nodes of a kind sorted by their equipment ids ("09" before "10"); equal ids keep the scene's
// order.
template <class T>
std::vector<std::shared_ptr<T>> sorted_by_id(const velm::Scene& s) {
  // A copy of the scene's node list is sorted, so the scene itself is not reordered.
  std::vector<std::shared_ptr<T>> nodes = s.nodes_of_type<T>();
  std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
    return get_poslist_ID(*a) < get_poslist_ID(*b);
  });
  return nodes;
}

// Unwraps a result the analysis may leave unset. An empty value throws ValueError naming the key:
// key "hoist_length_delta" gives "The analysis gave no hoist_length_delta".
double required(const std::optional<double>& value, const char* key) {
  if (!value) throw velm::ValueError(std::string("The analysis gave no ") + key);
  return *value;
}

}  // namespace

// --- the opening of the chapter

namespace {

// Only the DNV code gets the DNV wording, and any other code value gets the custom-method text.
// Both branches put the status placeholder right after the level-1 heading, where produce_pdf
// later removes it or writes why the chapter did not complete.
void report_introduction(PdfReport& pdf, const std::string& code) {
  if (code == TackleStudySection::DNV) {
    pdf.add(Heading("Rigging analysis following DNV-ST-N001", 1));
    pdf.add(kStatusPlaceholder);
    pdf.add(
        Text("This report presents an analysis of the rigging system using the methods described "
             "in DNV-ST-N001.<br>" +
             kIndent12));
  } else {
    pdf.add(Heading("Rigging analysis", 1));
    pdf.add(kStatusPlaceholder);
    pdf.add(
        Text("This report presents an analysis of the rigging system using a custom method. This "
             "the method is a combination of DNV-ST-N001" +
             kIndent12 +
             "for global analysis and a custom defined coefficient of utilization for calculation "
             "of the working load limits of slings and grommets.<br>" +
             kIndent12));
  }
}

// The table's first row is built from the first four header entries. Each description goes through
// comment(), and each mass is written as a number cell.
void report_equipment(PdfReport& pdf, const PoslistSummary& equipment, double total_mass) {
  pdf.add(Heading("Equipment list", 2));
  pdf.add(Text("<br>"));
  std::vector<Row> rows{
      {equipment.header[0], equipment.header[1], equipment.header[2], equipment.header[3]}};
  for (const PoslistRow& row : equipment.rows)
    rows.push_back({row.id, row.item, comment(row.description), velm::Num(row.mass)});
  // The column widths are fractions that add up to the full width: 0.1 + 0.1 + 0.65 + 0.15 = 1.0.
  pdf.add(Table(std::move(rows), {0.1, 0.1, 0.65, 0.15}));
  pdf.add(Text("<br>"));
  // The total line is written only for a positive total mass, so a zero total leaves it out.
  if (total_mass > 0)
    pdf.add(Text("Total mass of rigging equipment listed above: " +
                 velm::pyformat("{:.3}", Value(total_mass)) + "t<br>"));
  pdf.add(PageBreak(0.5));
}

// Opens the level-2 Analysis heading; the sections written after it use level-3 headings under it.
void report_general(PdfReport& pdf) {
  pdf.add(Heading("Analysis", 2));
  pdf.add(Heading("General", 3));
  pdf.add(Text("Throughout this report, the following applies:<br>"));
  pdf.add(
      List({"All rigging loads are cable loads. This means the load in a single leg of a "
            "(double) grommet or sling",
            "Tilts are reported in degrees", "All forces are in kN unless noted otherwise",
            "All moments are in kN.m"}));
}

}  // namespace

// Writes, in this order: the introduction, the equipment list, the summary heading with its
// placeholder, a page break, and the general definitions. The order puts the summary's place
// before the analysis.
void TackleStudySection::_report_opening(PdfReport& pdf_report,
                                         const AnalysisResults& results) const {
  report_introduction(pdf_report, code);
  report_equipment(pdf_report, results.equipment_list, results.total_mass);
  pdf_report.add(Heading("Summary and Conclusions", 2));
  pdf_report.add(kSummaryPlaceholder);
  pdf_report.add(Text("<br><br>"));
  pdf_report.add(PageBreak(0.5));
  report_general(pdf_report);
}

// --- the analysis part

void TackleStudySection::_report_global_effects(PdfReport& pdf_report, const velm::Scene& s,
                                                bool dual_crane) const {
  // Writes one row per factor: the name, then the value, then a comment that cites the standard's
  // clause.
  pdf_report.add(Heading("Global effects", 3));
  pdf_report.add(
      Text("The following load factors, variations and environmental constants are "
           "applicable:<br><br>"));
  // Rebuilds each factor as a plain Num that holds only its value.
  auto real = [](const velm::Num& n) { return velm::Num(n.value()); };
  std::vector<Row> rows{{"WCF", real(WCF), comment("Weight contingency factor [5.6.2.2]")}};
  // When the CoG variation is on, the table shows "calculated" in place of COGIF, because the
  // envelope written by _report_cog_envelope covers the inaccuracy.
  if (DoCoGVariation)
    rows.push_back({"CoG IF", "calculated",
                    comment("CoG inaccuracy factor [5.6.2.3] is covered by CoG position "
                            "variations")});
  else
    rows.push_back({"CoG IF", real(COGIF), comment("CoG inaccuracy factor [5.6.2.3]")});
  // The same choice applies to skew: with AutoSkew on, rigging length variations stand in for the
  // SKEW factor.
  if (AutoSkew)
    rows.push_back({"SKL", "calculated",
                    comment("Skew load is covered by rigging length variations [16.2.6]")});
  else
    rows.push_back({"SKL", real(SKEW), comment("Skew load factor [16.2.6]")});
  // The tilt, hook-difference and yaw rows appear only for a two-hook lift.
  if (dual_crane) {
    rows.push_back({"Tilt", "calculated",
                    comment("Tilt factor is covered by a hook-height variation [16.2.4]")});
    // The comparison is exact, so any value other than exactly 1.0 m is listed as non-standard;
    // the degree check below does the same against 3.0.
    if (hook_height_difference_m.value() != 1.0)
      rows.push_back({"Hook elevation difference",
                      fixed(hook_height_difference_m.value(), 2) + " m",
                      comment("Non-standard (1.0) value [16.2.4.2]")});
    if (hook_height_difference_deg.value() != 3.0)
      rows.push_back({"Hook elevation difference",
                      fixed(hook_height_difference_deg.value(), 2) + " deg",
                      comment("Non-standard (3.0) value [16.2.4.2]")});
    rows.push_back({"Yaw", real(YAW), comment("Yaw effect factor [16.2.4.5]")});
  }
  rows.push_back({"DAF", real(DAF), comment("Dynamic Amplification factor [16.2.5]")});
  rows.push_back({"g", velm::repr_real(s.g()), comment("Gravitational constant [m/s2]")});
  // The table uses "{:.2f}" formatting for its numbers, has no header row, and treats its first
  // column as the row labels.
  pdf_report.add(Table(std::move(rows), {0.1, 0.1, 0.5}, "{:.2f}", /*no_header=*/true,
                       /*v_header=*/true));
}

// Reads the mass and CoG of the node named in lifted_object_mass_node_name, then writes one row
// per axis with the base position and the half-width of the variation.
void TackleStudySection::_report_cog_envelope(PdfReport& pdf_report, const velm::Scene& s) const {
  pdf_report.add(Heading("CoG variations to cover inaccuracy factor", 3));
  const velm::NodePtr object = s.node(lifted_object_mass_node_name);
  const double mass = velm::get_property(*object, "mass").as_real();
  const Value cog = velm::get_property(*object, "cog");
  pdf_report.add(Text("CoG position variations are applied on " + escape(object->name()) +
                      " with a mass of " + fixed(mass, 3) +
                      "t to cover CoG inaccuracy. The following envelope is used: <br><br>"));
  std::vector<Row> rows{{" ", "Base-case", "Variation"}};
  const char* axes[] = {"X", "Y", "Z"};
  // If cog_deltas has fewer than three values, the missing axes show zero. For example, deltas
  // {0.5, -0.2} give X +/- 0.500m, Y +/- 0.200m and Z +/- 0.000m.
  for (size_t i = 0; i < 3; ++i) {
    // The half-width by its size: a negative one is varied both ways alike (the settings warn).
    const double delta =
        i < cog_deltas.values.size() ? std::abs(cog_deltas.values[i].value()) : 0.0;
    rows.push_back({std::string("CoG position ") + axes[i] + " [m]",
                    fixed(cog.items().at(i).as_real(), 3) + "m", "+/- " + fixed(delta, 3) + "m"});
  }
  pdf_report.add(Table(std::move(rows)));
  pdf_report.add(Text("<br><br>"));
}

void TackleStudySection::_report_dual_crane(PdfReport& pdf_report, const AnalysisResults& results,
                                            const TackleStudy& analysis_node) const {
  pdf_report.add(Heading("2 Hook lift", 3));
  // "Standard" means both hook differences are at exactly 1.0 m and 3.0 degrees, the same test
  // that _report_global_effects uses; this only changes the wording of the opening sentence.
  const bool standard =
      hook_height_difference_m.value() == 1.0 && hook_height_difference_deg.value() == 3.0;
  pdf_report.add(Text(standard ? "In accordance with [16.2.4] the tilt effect due to a hook "
                                 "elevation difference of"
                               : "In a modified version of [16.2.4] (different values) the tilt "
                                 "effect due to a hook elevation difference of"));
  pdf_report.add(List({fixed(hook_height_difference_m.value(), 2) + " m",
                       fixed(hook_height_difference_deg.value(), 2) + " degrees"}));
  pdf_report.add(Text(
      kIndent12 + "(whichever is more onerous) is incorporated in the analysis.<br>" + kIndent12 +
      "<br>" + kIndent12 + "The governing condition found is:<br><br>" + kIndent12));

  const double initial_elevation =
      required(results.dual_crane_initial_hook_elevation, "dual_crane_initial_hook_elevation");
  const double final_elevation =
      required(results.dual_crane_final_hook_elevation, "dual_crane_final_hook_elevation");
  // A positive difference means the hook ended lower. For example, an initial elevation of 45.00
  // and a final one of 44.00 give 1.00, which is a lowering.
  const double elevation_difference = initial_elevation - final_elevation;  // > 0: lowered
  const auto hoist = analysis_node.hoist1();
  // If there is no hoist 1, the thrown ValueError ends the chapter through produce_pdf's catch,
  // which marks the chapter as not completed.
  if (!hoist) throw velm::ValueError("The analysis node names no hoist 1");
  const std::string hook = hoist->label();
  pdf_report.add(List(
      {"Elevation change on " + hook + " = " + fixed(elevation_difference, 2) + "m resulting in",
       "Tilt = " + fixed(required(results.dual_crane_final_tilt, "dual_crane_final_tilt"), 2) +
           " degrees"}));
  // Adds an explanatory note when hoist 1 takes no load, because otherwise the reported tilt would
  // look unrelated to the elevation change.
  if (results.hook1_carries_none)
    pdf_report.add(Text("<br>" + hook +
                        " carries none of the lift at any wire length: the change of its "
                        "elevation moved nothing, and the tilt is that of the lift hanging from "
                        "the other hook alone."));
  pdf_report.add(Text(
      "<br>The modelled hoist wire length change required to reach this is " +
      fixed(required(results.hoist_length_delta, "hoist_length_delta"), 2) + "m.<br>" + kIndent12 +
      "This variation of the hoist wire length is added to the variation matrix. This variation "
      "in hoist wire length is evaluated in both directions, so effectively raising as well as "
      "lowering the hook.<br>" +
      kIndent12 +
      "Note that this value depends on the number of falls in the crane model and may be "
      "different from the actual crane, this does not influence the conclusions of this "
      "analysis.<br><br>" +
      kIndent12));

  // The third column holds the final values found by the analysis and the fourth the opposite
  // direction. The headers are named after the sign of the found change, so lowering gives "lower"
  // then "raise", and raising gives the reverse.
  const bool lowered = elevation_difference > 0;
  std::vector<Row> rows{{" ", "Base-case", lowered ? "Variation (lower)" : "Variation (raise)",
                         lowered ? "Variation (raise)" : "Variation (lower)"}};
  // Every cell of a row is required: one unset value throws, and the thrown message names that
  // value's key.
  auto row = [&](std::string label, const std::optional<double>& a, const char* ka,
                 const std::optional<double>& b, const char* kb, const std::optional<double>& c,
                 const char* kc) {
    rows.push_back({std::move(label), velm::Num(required(a, ka)), velm::Num(required(b, kb)),
                    velm::Num(required(c, kc))});
  };
  row("Hoist wire length for '" + hook + "' in model [m]", results.dual_crane_initial_hoist_length,
      "dual_crane_initial_hoist_length", results.dual_crane_final_hoist_length,
      "dual_crane_final_hoist_length", results.dual_crane_final_hoist_length_opposite,
      "dual_crane_final_hoist_length_opposite");
  row("Resulting '" + hook + "' elevation [m]", results.dual_crane_initial_hook_elevation,
      "dual_crane_initial_hook_elevation", results.dual_crane_final_hook_elevation,
      "dual_crane_final_hook_elevation", results.dual_crane_final_hook_elevation_opposite,
      "dual_crane_final_hook_elevation_opposite");
  row("Resulting Tilt [deg]", results.dual_crane_initial_tilt, "dual_crane_initial_tilt",
      results.dual_crane_final_tilt, "dual_crane_final_tilt",
      results.dual_crane_final_tilt_opposite, "dual_crane_final_tilt_opposite");
  // The widths are relative, so the label column is twice as wide as each value column.
  pdf_report.add(Table(std::move(rows), {2, 1, 1, 1}, "{:.2f}", /*no_header=*/false,
                       /*v_header=*/true));
}

// Has three branches. A smart analysis with both loadcases and single variations gets the full
// two-step explanation and a sign table. A smart analysis with loadcases only gets one sentence,
// worded by whether friction was used. Everything else gets a sentence that depends on whether
// loadcases exist. The note about omitted loadcase details follows whenever loadcases exist.
void TackleStudySection::_report_loadcase_construction(PdfReport& pdf_report,
                                                       const AnalysisResults& results) const {
  const bool P = results.loadcases_present;
  const bool V = results.single_variations_present;
  pdf_report.add(Heading("Loadcase construction", 3));
  if (smart && P && V) {
    pdf_report.add(Text("To reduce the number of loadcases it is assumed that:<br>"));
    pdf_report.add(List(
        {"The direction (positive/negative) of the effect of a variation on a tension does not "
         "change due to other variations. For example if making sling A shorter increases the "
         "load on sling B, then it will also increase the load on sling B if sling C has a "
         "different length or the CoG is at a different position. Note that this assumption is "
         "only made for the direction of the effect, not the magnitude of it.",
         "If shortening a sling increases a load, then increasing its length will reduce a load."},
        /*numbered=*/true));
    pdf_report.add(Text(
        "<p>These assumptions hold true under normal circumstances. They make it possible to "
        "reduce the number of loadcases to be evaluated.<br><br> Relevant loadcases can now be "
        "constructed using two steps:</p>" +
        kIndent24 +
        "<p><b>Step 1: Identify the positive and negative variations for all evaluated "
        "properties</b><br>For each of the investigated properties (loads, tilts, angles) and "
        "for each single variation determine the change that has the most positive effect. For "
        "example the CoG position or the sling length variation that results in the largest "
        "load.</p>" +
        kIndent24 +
        "<p><b>Step 2: Combine</b><br>Apply all the most positive single changes at the same "
        "time. This is the governing loadcase for this property.</p>" +
        kIndent24 +
        "<br>The following table lists the results of step 1. The changes are given "
        "horizontally, their effects vertically. The table header lists the single variations. "
        "The effects of that variation on the investigated properties are given in that column. "
        "A '+' means an increase, a '-' a decrease.<br><br>" +
        kIndent20));

    const auto& variations = results.single_variations_human_desc;
    const auto& requests = results.requests;
    const auto& signs = results.pass1_signs;
    // A cell counts as an increase only when its stored sign is positive. Zero, negative and
    // out-of-range indexes all read as a decrease, so a short pass1_signs table prints "-" rather
    // than failing.
    auto sign = [&signs](size_t variation, size_t request) {
      return variation < signs.size() && request < signs[variation].size() &&
             signs[variation][request] > 0;
    };
    // The reading aid: the first column read downwards, for the first four requests.
    const std::string first = variations.empty() ? std::string() : variations.front();
    std::string aid = "Reading the first column downwards, an increase of the " +
                      escape(last_word(first)) + " of '" + escape(first_word(first)) +
                      "' results in ";
    // At most four requests are described in words: six requests give four phrases and then
    // "etc.".
    for (size_t i = 0; i < std::min<size_t>(requests.size(), 4); ++i)
      aid += std::string(sign(0, i) ? "an increase " : "a decrease ") + "of the " +
             escape(last_word(requests[i])) + " of " + escape(first_word(requests[i])) + ", ";
    aid += "etc. <br><br>";
    pdf_report.add(Text(aid));

    std::vector<Row> rows;
    // Each variation's header shows its first and second words on two lines.
    Row header{"Change of >\n--------------\nEffect on"};
    for (const std::string& v : variations)
      header.emplace_back(first_word(v) + "\n" + second_word(v));
    rows.push_back(std::move(header));
    for (size_t i = 0; i < requests.size(); ++i) {
      Row row{requests[i]};
      // The table is indexed with the variation first, so column j of row i reads signs[j][i].
      for (size_t j = 0; j < variations.size(); ++j) row.emplace_back(sign(j, i) ? "+" : "-");
      rows.push_back(std::move(row));
    }
    // The request column has width 3 and each variation has width 1; five variations give {3, 1,
    // 1, 1, 1, 1}.
    std::vector<double> widths{3};
    widths.insert(widths.end(), variations.size(), 1);
    pdf_report.add(Table(std::move(rows), std::move(widths)));
    pdf_report.add(
        Text("<br><br>Step 2 is to construct the actual load-cases by combining the variations."));
  } else if (smart && P) {
    pdf_report.add(Text(results.friction_in_loadcases
                            ? "Loadcases were constructed by adding friction to the static "
                              "equilibrium."
                            : "Loadcases were constructed from the static equilibrium."));
  } else {
    pdf_report.add(Text(P ? "The load-cases are constructed by combining the variations."
                          : "This analysis contains only a single loadcase. All variations are "
                            "accounted for using factors."));
  }
  if (P)
    pdf_report.add(
        Text("<br><br>The details of the final loadcases are omitted from this report due to "
             "size restrictions. They can be supplied separately.<br><br>"));
}

void TackleStudySection::_report_merged_loadcases(PdfReport& pdf_report,
                                                  const AnalysisResults& results) const {
  // Adds nothing at all, not even the heading, when no loadcases were merged.
  if (results.merged_loadcases.empty()) return;
  pdf_report.add(Heading("Marged loadcases", 3));
  pdf_report.add(
      Text("<br>The following loadcases for individual items were identical and have been "
           "merged:<br>"));
  std::vector<Row> rows{{"Merged loadcase", "created by merging equal loadcases"}};
  for (const auto& [name, names] : results.merged_loadcases) {
    std::string joined;
    // Joins the merged names with commas, so {"LC1", "LC2"} becomes "LC1, LC2".
    for (size_t i = 0; i < names.size(); ++i) joined += (i ? ", " : "") + names[i];
    rows.push_back({name, joined});
  }
  pdf_report.add(Table(std::move(rows), {1, 5}));
}

// --- the whole chapter

namespace {

// Looks for a Placeholder element with exactly this text. On a failure, produce_pdf uses it so
// that it replaces only the markers that were actually written before the error.
bool has_placeholder(const PdfReport& pdf, const std::string& text) {
  return std::any_of(pdf.elements().begin(), pdf.elements().end(), [&](const Element& e) {
    const auto* p = std::get_if<Placeholder>(&e);
    return p && p->text() == text;
  });
}

// A velm::Error gives its own message, an allocation failure gives a fixed text that needs no
// further allocation, and any other exception gives what().
std::string message_of(const std::exception& e) {
  if (const auto* error = dynamic_cast<const velm::Error*>(&e)) return error->message();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
  return e.what();
}

// "N load cases have no equilibrium:", then each on a line of its own, with its directions where
// it is a combined load case.
std::string without_equilibrium_text(const std::vector<velm_timeline::UnsolvedLoadcase>& unsolved,
                                     const AnalysisResults& results) {
  // Picks the singular or plural form by count. For example, two cases where only LC3 has known
  // directions "X+" give "2 load cases have no equilibrium:\n- LC3 (X+)\n- LC7".
  const size_t n = unsolved.size();
  std::string text =
      std::to_string(n) + (n == 1 ? " load case has" : " load cases have") + " no equilibrium:";
  for (const auto& loadcase : unsolved) {
    text += "\n- " + loadcase.name;
    if (const auto known = results.unsolved_directions.find(loadcase.name);
        known != results.unsolved_directions.end())
      text += " (" + known->second + ")";
  }
  return text;
}

}  // namespace

// Starts on a new page and lists each unsolved load case with the solver's message, in the order
// the timeline gave them.
void TackleStudySection::_report_loadcases_without_equilibrium(
    PdfReport& pdf_report, const std::vector<velm_timeline::UnsolvedLoadcase>& loadcases) const {
  pdf_report.add(PageBreak(0.5));
  pdf_report.add(Heading("Load cases without equilibrium", 2));
  pdf_report.add(
      Text("<br>The solver found no stable equilibrium in these load cases. Their results are "
           "not used, so the loads below may miss what governs:<br><br>"));
  std::vector<Row> rows{{"Load case", "Solver's message"}};
  for (const auto& loadcase : loadcases) rows.push_back({loadcase.name, loadcase.message});
  pdf_report.add(Table(std::move(rows), {3, 2}));
}

// Runs in this order: check the settings, collect and give the warnings, require slings or
// grommets, solve statics if needed, run the analysis, write the chapter's sections, then settle
// the status placeholder. A stop or a failed run returns working_copy without writing a chapter.
std::shared_ptr<velm::Scene> TackleStudySection::produce_pdf(
    PdfReport& pdf_report, const std::shared_ptr<velm::Scene>& /*previous_section_results*/) {
  feedback("Checking settings");
  velm::log_info(kLogger, "Starting rigging analysis section report");
  // Settings are checked before anything is logged as work or any solve starts.
  check_settings();
  // Said in its own words before any work, not as the failure of the first load cases.
  velm_timeline::loadcase_threads();
  // Settings that change what the verdict covers, which the summary repeats below it.
  std::vector<std::string> verdict_warnings = settings_beyond_usual_ranges();
  // Each warning is given at once and also kept, so the summary can repeat it below the verdict.
  for (const std::string& text : verdict_warnings) give_warning(escape(text), text);
  // A friction setting of a missing node, with the nearest name, stands where the user reads the
  // verdict and is given as every warning is (standard error, the Warnings page).
  for (std::string& line : _grip_setup_missing_node_lines()) {
    give_warning(escape(line), line);
    verdict_warnings.push_back(std::move(line));
  }
  // Problems with references do not stop production: their ValueError becomes a warning.
  try {
    validate_references();
  } catch (const velm::ValueError& e) {
    give_warning(escape(e.message()), "WARNING: " + e.message());
  }

  const std::shared_ptr<velm::Scene> scene = velm_report()->_scene;
  // Without any RopeLoop there is nothing to analyse, so production throws before any solving.
  if (scene->nodes_of_type<RopeLoop>().empty()) {
    feedback("ERROR: No slings or grommets found");
    throw velm::ValueError("No slings or grommets found");
  }
  feedback("Running analysis");
  // Statics are solved first only if the scene is not already in equilibrium, passing the
  // termination function so the user can still stop it.
  if (!scene->verify_equilibrium()) {
    feedback("not in equilibrium - solving statics before stating");
    scene->_solve_statics_with_optional_control(terminate_func());
  }

  // A stop ends the production with nothing added: there is no complete run to write a chapter
  // from. The section has not done its work, so it counts as failed.
  const auto stopped = [this] {
    feedback("Terminated by user");
    fail("Terminated by user");
    return working_copy;
  };
  std::optional<RunResult> run;
  try {
    run = _run_analysis();
  } catch (const velm::ValueError& e) {
    // A step that saw the stop ends with an error ("Terminated by user" of the levelling).
    if (need_to_terminate()) return stopped();
    feedback("ERROR: " + e.message());
    try {
      // Logging is wrapped so that a failure to log cannot replace the run's own error.
      velm::VELM_GUI_LOGGER().log_exception();
    } catch (...) {  // the log must not hide the failure of the run
    }
    // The error message, with its newlines kept as breaks, becomes the only chapter content that
    // is added.
    pdf_report.add(Heading(line_breaks(escape(e.message()))));
    fail(e.message());
    return working_copy;
  }
  // An empty run, or a stop requested after the run, also ends as a stop.
  if (!run || need_to_terminate()) return stopped();
  const AnalysisResults& results = run->results;
  velm::Scene& s = *run->working_copy;
  // Code-check limits go onto the working scene before any node is listed or reported.
  apply_codecheck_limits_on_scene(s);
  const auto wire_nodes = sorted_by_id<RopeLoop>(s);
  const auto shackle_nodes = sorted_by_id<Shackle>(s);
  const auto t = velm_timeline::timeline_of(s);
  const std::vector<velm_timeline::UnsolvedLoadcase> unsolved =
      t ? t->loadcases_without_equilibrium() : std::vector<velm_timeline::UnsolvedLoadcase>{};
  const std::string not_completed =
      unsolved.empty() ? "" : without_equilibrium_text(unsolved, results);

  // The sections are written in the chapter's fixed order. Any exception from here on keeps what
  // was already written but marks it as not completed, in the catch below.
  try {
    _report_opening(pdf_report, results);
    _report_global_effects(pdf_report, s, results.dual_crane);
    if (DoCoGVariation) _report_cog_envelope(pdf_report, s);
    // Computed before the rope loop and shackle sections, which both use it.
    const AppliedFactors factors = applied_factors(results.dual_crane);
    if (results.dual_crane) _report_dual_crane(pdf_report, results, *run->analysis_node);
    _report_friction(pdf_report, wire_nodes);
    if (AutoSkew)
      _report_rigging_length_variations(pdf_report, wire_nodes, results.rope_loop_groups);
    if (ReportLoadcaseConstruction) _report_loadcase_construction(pdf_report, results);
    _report_merged_loadcases(pdf_report, results);
    if (!unsolved.empty()) _report_loadcases_without_equilibrium(pdf_report, unsolved);

    _report_results(pdf_report, s, results.loadcases_present);
    // Filled in by the rope loop and shackle sections, then read by the summary.
    UCsummary UCsummary;
    _report_rope_loops(pdf_report, s, wire_nodes, results.loadcases_present, results.dual_crane,
                       factors, UCsummary);
    if (t)
      for (const auto& item : tackle_study_chapter::slack_in_every_loadcase(*t, wire_nodes)) {
        const std::string text = tackle_study_chapter::slack_item_warning(item->name());
        give_warning(escape(text), text);
      }
    _report_shackles(pdf_report, s, shackle_nodes, wire_nodes, factors, UCsummary);
    _warn_of_user_catalogues(shackle_nodes);
    _add_anchorpads(s, pdf_report, wire_nodes);
    // The analysis's own verdict warnings follow the settings warnings collected before the run.
    verdict_warnings.insert(verdict_warnings.end(), results.verdict_warnings.begin(),
                            results.verdict_warnings.end());
    _report_summary(pdf_report, s, UCsummary, not_completed, verdict_warnings);
    // Trimming the loadcases comes last, after every section that reads them has been written.
    _trim_loadcases(s, results.loadcases_present, results.i_start_loadcases);
  } catch (const std::exception& e) {
    // What was written stays, but it must not read as complete: the place after the title and
    // the place of the summary say why it is not.
    const Text failed(tackle_study_chapter::not_completed_text(message_of(e)));
    for (const char* place : {kStatusPlaceholder, kSummaryPlaceholder})
      if (has_placeholder(pdf_report, place)) pdf_report.replace(place, failed);
    throw;
  }
  // When every load case was solved, the status placeholder is replaced by nothing. Otherwise it
  // shows the unsolved list, and the section fails while still returning the run's working copy.
  if (not_completed.empty()) {
    pdf_report.replace(kStatusPlaceholder, std::vector<Element>{});
  } else {
    pdf_report.replace(kStatusPlaceholder,
                       Text(tackle_study_chapter::not_completed_text(not_completed)));
    fail(not_completed);
  }
  return run->working_copy;
}

}  // namespace velm_rigging
