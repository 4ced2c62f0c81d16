// The rigging-analysis report section: its 22 stored settings, the checks it makes on them and on
// the scene, and the code check that gives every sling, grommet and shackle of the analysed scene
// its allowed load (by DNV-ST-N001 or by the IMCA coefficient of utilisation).
//
//   auto section = std::make_shared<TackleStudySection>(report);   // the defaults
//   section->code = TackleStudySection::IMCA;
//   section->as_dict();                              // the stored form, 22 keys in a fixed order
//   section->apply_codecheck_limits_on_scene(*scene);  // _local_factors on rope loops and shackles
//
// Model scripts and stored reports name the class "TackleStudySection"; its constructor takes the
// report (`velm_report`) and the settings by position or by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "velm/core/num.h"
#include "velm/core/object.h"
#include "velm/core/value.h"
#include "velm/scene/scene.h"
#include "velm_reporting/report.h"
#include "velm_reporting/section.h"
#include "velm_rigging/reports/tackle_study_chapter.h"
#include "velm_rigging/mixins.h"
#include "velm_rigging/rope_loop.h"
#include "velm_rigging/shackle.h"
#include "velm_timeline/timeline.h"

namespace velm_rigging {

// A sequence of numbers that remembers whether it was given as a tuple or as a list, so that the
// stored form gives back what was stored.
struct NumSequence {
  std::vector<velm::Num> values;
  bool is_list = false;
  bool operator==(const NumSequence&) const = default;
};

// The readable name of a node: its label.
std::string give_name(const velm::Node& node);
// The readable name of a property of a node in texts and tables: "<label> <property>", with
// "length_ultimate" shown as "length". ValueError "Undocumented property <property> for <node>"
// when the scene documents no such property.
std::string human_desc(const velm::Node& node, const std::string& prop);
// The sort key of slings, grommets and shackles: an equipment id that reads as an integer below 10
// (blanks, a sign, digits with "_" between them, as int() reads them) becomes "0" and that number
// ("3" and " 03 " give "03"); any other id stays as it is.
std::string get_poslist_ID(const HasPoslist& node);

class TackleStudySection : public velm_reporting::Section {
 public:
  static constexpr const char* DNV = "DNV";
  static constexpr const char* IMCA = "IMCA";

  // A section with the default settings.
  explicit TackleStudySection(const std::shared_ptr<velm_reporting::Report>& velm_report);

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // --- the stored settings, in the order of the stored form
  bool AutoSkew = true;  // skew covered by length variations; the run then sets SKEW to 1.0
  bool smart = true;     // governing load cases from the signs of single variations
  bool DoFriction = true;
  bool DoCoGVariation = true;
  double FrictionMergeAngle = 25.0;  // [deg]
  // 0 keeps every load case on the working copy's timeline, 1 only the governing ones, 2 the
  // governing and the combined ones.
  int64_t ReportedLoadcases = 2;
  bool ReportLoadcaseConstruction = false;
  bool ReportLimits = true;
  std::string code = DNV;
  velm::Num WCF = 1;                            // weight contingency factor
  velm::Num COGIF = 1;                          // CoG inaccuracy factor
  velm::Num DAF = 1;                            // dynamic amplification factor
  velm::Num SKEW = 1;                           // skew load factor
  velm::Num YAW = 1;                            // yaw effect factor
  NumSequence z_p_values{{3.33, 2.25}, false};  // IMCA coefficients of utilisation
  NumSequence z_p_dia_mm{{37.0, 97.0}, false};  // their rope diameters [mm], increasing
  std::string lifted_object_mass_node_name;
  NumSequence cog_deltas{{0, 0, 0}, false};  // half-widths of the CoG envelope in x, y, z [m]
  velm::Num hook_height_difference_m = 1.0;
  velm::Num hook_height_difference_deg = 3.0;
  std::string ignore_bending_tag;  // bends over connections with this tag are left out

  // The friction settings per rope loop: a dict (rope-loop name -> setting) or None. The section
  // owns the mapping: the checks prune it in place, as_dict() writes a copy.
  const velm::Value& GripSetup() const { return GripSetup_; }
  // TypeError "GripSetup should be dict or None, got ..." for anything else.
  void set_GripSetup(velm::Value value);

  // The scene the last run analysed (null before a run); not stored.
  std::shared_ptr<velm::Scene> working_copy;

  // --- the section
  std::string name() const override { return "Rigging analysis"; }
  velm::Value as_dict() const override;
  // Runs the analysis on a working copy of the report's scene, writes the chapter into
  // `pdf_report` and returns the working copy with its timeline trimmed to the load cases kept.
  // A ValueError of the run becomes an error heading (and _errored); a stop adds nothing.
  std::shared_ptr<velm::Scene> produce_pdf(
      velm_reporting::PdfReport& pdf_report,
      const std::shared_ptr<velm::Scene>& previous_section_results) override;

  // --- checks
  // Runs the reference checks; ValueError with their messages joined by a blank line.
  void validate_references();
  // Removes the entries of GripSetup whose node is gone; ValueError listing those that held a
  // setting.
  void validate_grip_setup();
  // Checks nothing: the group checks are made when the groups are formed.
  void validate_rope_loop_groups() const {}
  // Warns when every crane of the scene is free to slew; true when it warned.
  bool check_autoslew();
  // The groups of rope loops that share a non-empty group id, in the order their ids first occur,
  // members in the order given; warns about members that differ from the first one.
  std::vector<std::vector<std::shared_ptr<RopeLoop>>> _check_and_give_rope_loop_groups(
      const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes);

  // --- code check
  // The IMCA coefficient of utilisation of a rope diameter [mm], interpolated in the z_p tables
  // and held at their ends. AssertionError for tables that are not increasing, differ in length or
  // are empty.
  double z_p(double diameter_mm) const;
  // Puts the allowed loads on every rope loop and shackle of `s`: `_local_factors` on both and
  // the limit "load" on each shackle. ValueError "Unknown code: X" for another code; nothing is
  // changed when it fails.
  void apply_codecheck_limits_on_scene(velm::Scene& s) const;

  // --- the chapter's pieces (each adds its elements to `pdf_report` in order)
  // The factors applied on top of the governing loads: those not covered by variations.
  AppliedFactors applied_factors(bool dual_crane) const;
  // "Friction definitions": how each item's friction was taken into account; nothing when no item
  // has a friction point. ValueError when custom factors do not fit an item's bends.
  void _report_friction(velm_reporting::PdfReport& pdf_report,
                        const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes) const;
  // "Rigging length variations": the length variation of each item, and the groups.
  void _report_rigging_length_variations(
      velm_reporting::PdfReport& pdf_report,
      const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
      const std::vector<std::vector<std::shared_ptr<RopeLoop>>>& rope_loop_groups) const;
  // The range of every stored result of the timeline over its load cases.
  void _add_min_max_values(velm_reporting::PdfReport& pdf_report,
                           const velm_timeline::TimeLine& t) const;
  // Lists the items with local friction; false, adding nothing, when there are none.
  bool _all_local_friction_message(velm_reporting::PdfReport& pdf_report,
                                   const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes) const;
  // "Lift points": load and angle ranges of every lift point of `s`; nothing without lift points.
  void _add_anchorpads(velm::Scene& s, velm_reporting::PdfReport& pdf_report,
                       const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes) const;
  // "Results": the governing rope-loop tensions and shackle loads against their base case (with
  // load cases) or the equilibrium values; leaves `s` in its base case.
  void _report_results(velm_reporting::PdfReport& pdf_report, velm::Scene& s,
                       bool loadcases_present) const;
  // One check page per rope loop; fills `UCsummary`.
  void _report_rope_loops(velm_reporting::PdfReport& pdf_report, velm::Scene& s,
                          const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
                          bool loadcases_present, bool dual_crane, const AppliedFactors& factors,
                          UCsummary& UCsummary) const;
  // "Shackles": the check of every shackle; fills `UCsummary`. Nothing without shackles.
  void _report_shackles(velm_reporting::PdfReport& pdf_report, velm::Scene& s,
                        const std::vector<std::shared_ptr<Shackle>>& shackle_nodes,
                        const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
                        const AppliedFactors& factors, UCsummary& UCsummary) const;
  // The verdict and the table of every unity check, in the place of the summary placeholder.
  // ValueError "Missing UC for <name>" for an item that was not checked.
  void _report_summary(velm_reporting::PdfReport& pdf_report, const velm::Scene& s,
                       const UCsummary& UCsummary) const;
  // Takes the load cases that ReportedLoadcases does not keep off the timeline of `s`.
  void _trim_loadcases(velm::Scene& s, bool loadcases_present, size_t i_start_loadcases) const;

 private:
  // Appends a warning; `markup` has its data escaped already, `plain` is what feedback shows.
  void give_warning(const std::string& markup, const std::string& plain);

  velm::Value GripSetup_;
};

namespace tackle_study {
// Registers the modules the section uses, then the class "TackleStudySection" and the module
// velm_rigging.reports.tackle_study for model scripts (idempotent).
void register_module();
}  // namespace tackle_study

}  // namespace velm_rigging

template <>
struct velm::Convert<velm_rigging::NumSequence> {
  static velm::Value to(const velm_rigging::NumSequence& v);
  // TypeError naming the setting for anything but a tuple or list of numbers.
  static velm_rigging::NumSequence from(const velm::Value& v, const std::string& what);
};
