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

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velm/core/num.h"
#include "velm/core/object.h"
#include "velm/core/value.h"
#include "velm/scene/scene.h"
#include "velm_reporting/report.h"
#include "velm_reporting/section.h"
#include "velm_rigging/analysis/governing_search.h"
#include "velm_rigging/analysis/grip_sweep.h"
#include "velm_rigging/analysis/poslist.h"
#include "velm_rigging/analysis/tackle_study_rules.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/records/mixins.h"
#include "velm_timeline/timeline.h"

namespace velm_timeline {
class KeptCopies;
}

namespace velm_rigging {

class TackleStudy;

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

// A node property whose value every load case records.
struct Request {
  velm::NodePtr node;
  std::string property;
  bool operator==(const Request&) const = default;
};

// A node property that the load cases change by `delta` in either direction; the name may carry
// an index ("friction_force_factor[2]").
struct SingleVariation {
  velm::NodePtr node;
  std::string property;
  double delta = 0.0;
  bool operator==(const SingleVariation&) const = default;
};

// One row per single variation: +1 or -1 per request (smart mode) or per combination.
using SignMatrix = std::vector<std::vector<int>>;
// One row per single variation: the change of each request that the variation alone caused.
using ChangeMatrix = std::vector<std::vector<double>>;
// Groups of rope loops that share a non-empty group id, members in order.
using RopeLoopGroups = std::vector<std::vector<std::shared_ptr<RopeLoop>>>;
// Per grommet that got friction load cases, in order: their timeline indices, ascending.
using GrommetFrictionSets = std::vector<std::pair<std::shared_ptr<RopeLoop>, std::vector<size_t>>>;

// A load case of smart mode that governs one value of a request: its largest (sense +1) or its
// smallest (sense -1), and the direction of each single variation in it.
struct GoverningColumn {
  size_t request = 0;
  int sense = 1;
  std::vector<int> signs;  // +1 or -1 per single variation
  // Per grommet of the friction sets, the friction load case taken where the search found the one
  // that governs; none: the one that governs the value at the base case.
  std::optional<std::vector<size_t>> friction;
  bool operator==(const GoverningColumn&) const = default;
};

// What the direction check of smart mode settled: the columns it was given, with the directions
// that govern, and what it took.
struct DirectionCheck {
  std::vector<GoverningColumn> columns;
  size_t passes = 0;     // passes that ran load cases
  size_t loadcases = 0;  // load cases run, each counted once however many columns asked for it
  size_t left_out = 0;   // of those, the ones without a balance, also from a softened start
};

// The load cases that the combined run merges and runs, one entry per load case in each list.
struct CombinedLoadcases {
  std::vector<std::vector<double>> deltas;  // the value of each single variation, in order
  std::vector<std::string> loadcase_names;
  std::vector<std::vector<double>> pair_corrections;  // always empty
  // Per load case the friction load case chosen for each grommet of the friction sets, in their
  // order; empty lists when friction is off or there are no friction sets.
  std::vector<std::vector<size_t>> grommet_friction_LCs;
};

// What the analysis run found, keyed as the report chapter reads it. The dual-crane values are
// present only when the dual-crane handling ran, pass1_deltas only in smart mode.
struct AnalysisResults {
  bool dual_crane = false;
  std::optional<double> dual_crane_initial_tilt;                   // [deg]
  std::optional<double> dual_crane_final_tilt;                     // [deg]
  std::optional<double> dual_crane_initial_hook_elevation;         // [m]
  std::optional<double> dual_crane_final_hook_elevation;           // [m]
  std::optional<double> dual_crane_initial_hoist_length;           // [m]
  std::optional<double> dual_crane_final_hoist_length;             // [m]
  std::optional<double> hoist_length_delta;                        // final minus initial length [m]
  std::optional<double> dual_crane_final_tilt_opposite;            // [deg]
  std::optional<double> dual_crane_final_hoist_length_opposite;    // [m]
  std::optional<double> dual_crane_final_hook_elevation_opposite;  // [m]
  PoslistSummary equipment_list;
  double total_mass = 0.0;            // [t]
  std::vector<std::string> requests;  // human_desc of each request
  std::vector<std::string> single_variations_human_desc;
  std::vector<SingleVariation> single_variations;
  // Smart mode: the directions of each request's governing load case, as measured and then
  // settled in that load case; full mode: every combination.
  SignMatrix pass1_signs;
  std::optional<ChangeMatrix> pass1_deltas;  // the changes the sign runs measured
  std::vector<std::string> loadcase_names;
  RopeLoopGroups rope_loop_groups;
  size_t i_start_loadcases = 0;
  // (new name, the names merged under it), in timeline order.
  std::vector<std::pair<std::string, std::vector<std::string>>> merged_loadcases;
  bool loadcases_present = false;
  bool single_variations_present = false;
  // Some combined load case has friction in it (what the chapter may say of its construction);
  // not a key of the results.
  bool friction_in_loadcases = false;
  // Smart mode: the passes and the load cases of the direction check, and those it left out for
  // want of a balance; not keys of the results.
  size_t direction_check_passes = 0;
  size_t direction_check_loadcases = 0;
  size_t direction_check_left_out = 0;
  // The combined load cases without balance, also by continuation and from a softened start,
  // by their names as the timeline lists them: their directions, as _directions_text gives them;
  // not a key of the results.
  std::map<std::string, std::string> unsolved_directions;
  // The run's warnings that change what the summary's verdict covers (a two-crane lift analysed
  // as a one-hook lift, a lift left tilted by its levelling, a length or factor that is not
  // varied or applied as set), as plain texts, which the summary repeats below its verdict; not
  // a key of the results.
  std::vector<std::string> verdict_warnings;
  // Hook 1 carries none of the lift at any wire length the levelling tried: the hook height
  // difference moved nothing (what the "2 Hook lift" chapter says); not a key of the results.
  bool hook1_carries_none = false;

  // The keys present, in the order the run sets them.
  std::vector<std::string> keys() const;
};

// What a finished analysis run gives: its results, the working copy (its timeline `t` holding
// the load cases, in its base case) and the copy's analysis node.
struct RunResult {
  AnalysisResults results;
  std::shared_ptr<velm::Scene> working_copy;
  std::shared_ptr<TackleStudy> analysis_node;
};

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

  // ValueError naming the first setting whose value is not valid, and that value (the rules of
  // tackle_study_settings below). Setting by name, the constructor and produce_pdf check.
  void check_settings() const;
  // A warning for each setting whose value lies outside its usual range (the ranges of
  // tackle_study_settings::usual_ranges, which docs/model-scripts.md gives), naming the setting:
  // "WARNING: The settings give DAF = 5, outside its usual range of 1 to 2.5.".
  std::vector<std::string> settings_beyond_usual_ranges() const;

  // The friction settings per rope loop: a dict (rope-loop name -> setting) or None. The section
  // owns the mapping: the checks prune it in place, as_dict() writes a copy.
  const velm::Value& GripSetup() const { return GripSetup_; }
  // TypeError "GripSetup should be dict or None, got ..." for anything else; ValueError for a
  // setting that tackle_study_settings::check_GripSetup refuses (with the report's scene, which
  // the custom factors of a grommet are checked against). Nothing changes then.
  void set_GripSetup(velm::Value value);

  // The scene the last run analysed (null before a run); not stored.
  std::shared_ptr<velm::Scene> working_copy;

  // --- the section
  std::string name() const override { return "Rigging analysis"; }
  velm::Value as_dict() const override;
  // Runs the analysis on a working copy of the report's scene, writes the chapter into
  // `pdf_report` and returns the working copy with its timeline trimmed to the load cases kept.
  // A ValueError of the run becomes an error heading (and _errored); a stop adds nothing and sets
  // _errored. Load cases without equilibrium are listed, and the chapter says it did not complete
  // (_errored); so does a chapter that fails part-way, before its error passes on.
  std::shared_ptr<velm::Scene> produce_pdf(
      velm_reporting::PdfReport& pdf_report,
      const std::shared_ptr<velm::Scene>& previous_section_results) override;

  // --- checks
  // Runs the reference checks; ValueError with their messages joined by a blank line.
  void validate_references();
  // Removes the entries of GripSetup whose node is gone; ValueError listing those that held a
  // setting.
  void validate_grip_setup();
  // A line per entry of GripSetup that holds a setting for a node the scene lacks, naming the
  // entry and the nearest name of a sling or grommet of the scene: "WARNING: GripSetup['Slng 1']
  // names no node of the scene (the nearest sling or grommet is 'Sling 1'): its friction setting
  // is not used.". The summary repeats them below its verdict.
  std::vector<std::string> _grip_setup_missing_node_lines() const;
  // Checks nothing: the group checks are made when the groups are formed.
  void validate_rope_loop_groups() const {}
  // Warns when every crane of the scene is free to slew; true when it warned.
  bool check_autoslew();
  // The groups of rope loops that share a non-empty group id, in the order their ids first occur,
  // members in the order given; warns about members that differ from the first one.
  std::vector<std::vector<std::shared_ptr<RopeLoop>>> _check_and_give_rope_loop_groups(
      const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes);

  // --- the analysis run (tackle_study_run.cpp)
  // Runs the analysis on a new working copy of the report's scene: friction-free base case,
  // checks, dual-crane hook height, requests and single variations, the load cases and their
  // combined run. None when the user asked to stop; failures raise (ValueError for bad input).
  // `working_copy` holds the copy from the base-case solve on, also when a later step fails.
  std::optional<RunResult> _run_analysis();
  // Every friction factor of the given rope loops becomes 0.0; nothing else changes.
  void _set_all_friction_forces_to_zero_basecase(
      const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes);
  // The dual-crane hook height on the working copy `s`: levels the lift by hoist 1, finds the
  // governing change of its wire length, measures the mirrored change and puts the copy back in
  // the level state. Fills the ten dual-crane results; false when the user asked to stop.
  bool _dual_crane_hook_height(velm::Scene& s, TackleStudy& analysis_node,
                               AnalysisResults& results);
  // Where the dual-crane hook height does not run on the working copy `s` (solved in its base
  // case) while the analysis node or the settings speak of a two-crane lift, or two hoists carry
  // it: a warning of one line each that names the setting, also kept in `results` for the summary.
  void _warn_not_dual_crane(const velm::Scene& s, const TackleStudy& analysis_node,
                            AnalysisResults& results);
  // SKEW or COGIF set other than 1 while AutoSkew or DoCoGVariation covers that effect by
  // variations: a warning of one line each that names the setting, also kept in `results`.
  // Called before the run sets SKEW to 1.0.
  void _warn_factors_not_applied(AnalysisResults& results);
  // Held grommets in LINE mode pinned between their ends, whose pins hold the way back at the
  // mirror of the way out: each solved sliding on a copy of the working copy `s` (solved in its
  // base case, levelled for two cranes), and, where holding it moves the load in one of its parts
  // by more than RopeLoop::kHeldLoadMove of held_load_reference(), a warning of one line for each
  // pass that the pins hold elsewhere than where it hangs sliding (measured against its own
  // places), in the grommet's own words (RopeLoop::moved_pass_warning), or that no balance of it
  // sliding was found, also kept in `results`.
  void _warn_held_grommets_moved(const velm::Scene& s,
                                 const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
                                 AnalysisResults& results);
  // Refuses, before any load case runs, a load factor or a shackle's WLL x DAF or MBL / 3 of `s`
  // that is not finite: a check with it would read "inf" or pass on a load that overflowed.
  // ValueError naming the settings or the shackle's kind and its catalogue values.
  void _check_factors_finite(const velm::Scene& s, bool dual_crane) const;
  // The requests of the working copy, in the run's order.
  std::vector<Request> _make_requests(velm::Scene& s,
                                      const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
                                      const std::vector<velm::NodePtr>& shackle_nodes,
                                      const TackleStudy& analysis_node);
  // The single variations: length tolerances, global friction factors (switching those friction
  // points to Force), the CoG envelope of `lifted_object` (when CoG variation is on) and, in a
  // dual-crane run, the wire length of hoist 1. A rope loop whose tolerance is not varied
  // (is_length_varied) gets a warning, also kept in `results` for the summary.
  std::vector<SingleVariation> _make_single_variations(
      const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes, const TackleStudy& analysis_node,
      const velm::NodePtr& lifted_object, AnalysisResults& results);

  // --- load cases (tackle_study_loadcases.cpp)
  // Runs each variation alone, scaled, on a new timeline of `s` and gives the direction in which
  // it drives each request, with the measured changes. None when the user asked to stop.
  std::optional<std::pair<SignMatrix, ChangeMatrix>> get_loadcase_signs(
      velm::Scene& s, const std::vector<SingleVariation>& variations,
      const std::vector<Request>& requests, double scale = 1.0);
  // Full-factorial mode: a new timeline of `s` with the requests recorded and the variations as
  // base-case properties, and every +/- combination of the variations as a column.
  SignMatrix _full_factorial_signs(velm::Scene& s, const std::vector<Request>& requests,
                                   const std::vector<SingleVariation>& variations);
  // Whether the grommet gets friction load cases of its own: friction on, a non-sticky grommet
  // with global friction.
  bool _has_friction_loadcases(const RopeLoop& grommet) const;
  // The largest friction factors of such a grommet: 0.1, or its custom factors per pass of its
  // main cable.
  MaxFrictionFactor _grommet_max_friction(const RopeLoop& grommet) const;
  // How many load cases the run will solve at most: the single-variation runs and the combined
  // load cases (smart mode: one per column, and the bound of the direction check's search; full
  // mode: every combination) and the friction load cases of the grommets. `n_minima`: the smallest
  // values that smart mode governs too (of lift points).
  size_t _loadcase_count(const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
                         const std::vector<Request>& requests, size_t n_minima,
                         size_t n_single_variations) const;
  // The requests whose smallest value the lift-point table prints besides its largest, so that
  // smart mode governs both: the offload, offlead, sideload and sidelead of every lift point.
  std::vector<size_t> _requests_with_minimum(const std::vector<Request>& requests) const;
  // The friction load cases of every non-sticky grommet with global friction, added to the
  // timeline of `s`. None when the user asked to stop.
  std::optional<GrommetFrictionSets> _make_grommet_frictionsets(
      velm::Scene& s, const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes);
  // What the search spends its effort on for a column of a request's largest (`sense` +1) or
  // smallest value: items are the largest loads of slings, grommets and shackles.
  static GoverningSearch::Kind _column_kind(const Request& r, int sense);
  // Smart mode: the directions (and, for lift points, the friction load cases) of each column's
  // load case, found by the search of governing_search.h in trial load cases that run on the
  // timeline of `s` and are removed again; at most GoverningSearch::bound of them. A trial without
  // a balance from the base balance is solved again by continuation and from a softened start,
  // and where it still has none it is left out with a warning that counts them and names each
  // with its directions. None when the user asked to stop.
  std::optional<DirectionCheck> _settle_governing_signs(
      velm::Scene& s, const std::vector<SingleVariation>& single_variations,
      const std::vector<Request>& requests, std::vector<GoverningColumn> columns,
      const RopeLoopGroups& rope_loop_groups, const GrommetFrictionSets& grommet_frictionsets);
  // What the search is given of the columns: each one's start, the friction load cases that
  // govern it at the base case, its kind (an item with its failure load), the loads that say
  // where a lift point is slack, the slings and grommets whose carrying is a load case's regime,
  // and the threads.
  GoverningSearch::Setup _search_setup(velm::Scene& s, size_t variations,
                                       const std::vector<Request>& requests,
                                       const std::vector<GoverningColumn>& columns,
                                       const GrommetFrictionSets& grommet_frictionsets);
  // The load at which an item's verdict fails, near enough to put the items in order: a sling's
  // or grommet's MBL, a shackle's allowed load [kN]; 0 where it is not known.
  double _failure_load(const Request& r, double g) const;
  // Runs the search's trials on the timeline of `s`, each named by the column that asked for it
  // first: the value of every request in each (see _check_loadcases).
  std::optional<std::vector<std::vector<double>>> _run_trials(
      velm::Scene& s, const std::vector<SingleVariation>& single_variations,
      const std::vector<Request>& requests, const std::vector<GoverningColumn>& columns,
      const RopeLoopGroups& rope_loop_groups, velm_timeline::KeptCopies& kept,
      const std::vector<GoverningSearch::Trial>& trials);
  // The warning of the search's trials without balance, each with its directions.
  void _warn_left_out(const velm_timeline::TimeLine& t,
                      const std::vector<SingleVariation>& single_variations,
                      const std::vector<Request>& requests,
                      const std::vector<GoverningColumn>& columns,
                      const RopeLoopGroups& rope_loop_groups, const GoverningSearch& search);
  // Runs load cases of the given deltas, names (each its own) and friction cases on the timeline
  // of `s` and gives the value of every request in each; removes them again. One without a balance
  // from the base balance is solved again by continuation and from a softened start; one that has
  // none then either gives a row of NaN and is counted in `left_out`, and is not listed among the
  // timeline's load cases without equilibrium. None when the user asked to stop. `kept`: the copies
  // of the scene the runs of a search share (velm_timeline/helpers/case_runner.h).
  std::optional<std::vector<std::vector<double>>> _check_loadcases(
      velm::Scene& s, const std::vector<std::vector<double>>& deltas,
      const std::vector<std::string>& names,
      const std::vector<std::vector<size_t>>& copy_values_from_indices, size_t& left_out,
      velm_timeline::KeptCopies* kept = nullptr);
  // The directions of a load case, by the value of each single variation in it ("<variation> +",
  // "-", or "0" where a group's limit leaves it out), then the names of its friction load cases:
  // "2 length +, 4 length -, Module cogx +; Grommet 1/_grommet friction LC2".
  static std::string _directions_text(const velm_timeline::TimeLine& t,
                                      const std::vector<SingleVariation>& single_variations,
                                      const std::vector<double>& deltas,
                                      const std::vector<size_t>& friction);
  // The value of each single variation in a load case of the given directions, the length
  // variations of each group limited to the group's tolerance (with a warning, when `warn`, for a
  // group with members that are not varied).
  std::vector<double> _group_limited_deltas(const std::vector<SingleVariation>& single_variations,
                                            const std::vector<int>& signs,
                                            const RopeLoopGroups& rope_loop_groups, bool warn);
  // Per request and grommet of the friction sets, the friction load case that gives the request
  // its largest value (the first of equal ones); empty lists when friction is off.
  std::vector<std::vector<size_t>> _governing_friction_cases(
      velm::Scene& s, const std::vector<Request>& requests,
      const GrommetFrictionSets& grommet_frictionsets);
  // The same for one value of a request: its largest (`sense` +1) or its smallest (-1).
  std::vector<size_t> _governing_friction_case(const velm_timeline::TimeLine& t, size_t request,
                                               int sense,
                                               const GrommetFrictionSets& grommet_frictionsets);
  // The combined load cases of the signs, with the length variations of each group limited to its
  // tolerance and the governing friction load case per grommet: smart mode one per request (a
  // column each), then one per column of `minima` (named "<request> minimum"); full mode one per
  // combination (column) and friction choice that governs some request. Smart mode takes the
  // friction load cases of a request's largest value from `maxima` (by request) where the search
  // found them, and those of a minimum from its column.
  CombinedLoadcases get_combined_loadcases(velm::Scene& s,
                                           const std::vector<SingleVariation>& single_variations,
                                           const std::vector<Request>& requests,
                                           const SignMatrix& load_case_signs,
                                           const RopeLoopGroups& rope_loop_groups,
                                           const GrommetFrictionSets& grommet_frictionsets,
                                           const std::vector<GoverningColumn>& minima = {},
                                           const std::vector<GoverningColumn>& maxima = {});
  // Builds, merges and runs the load cases on the timeline of `s` and completes the results.
  // False when the user asked to stop.
  bool _run_loadcases(velm::Scene& s, const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
                      const std::vector<Request>& requests,
                      const std::vector<SingleVariation>& single_variations,
                      const RopeLoopGroups& rope_loop_groups, AnalysisResults& results);
  // The sign matrix, also kept in `results`: smart mode's measured single variations, full
  // mode's every combination. None when the user asked to stop.
  std::optional<SignMatrix> _sign_matrix(velm::Scene& s, const std::vector<Request>& requests,
                                         const std::vector<SingleVariation>& single_variations,
                                         AnalysisResults& results);
  // Smart mode: the search's directions of every request's largest value into `load_case_signs`
  // and `maxima`, those of the smallest of `with_minimum` into `minima`, and its counts into
  // `results`. False when the user asked to stop.
  bool _check_directions(velm::Scene& s, const std::vector<SingleVariation>& single_variations,
                         const std::vector<Request>& requests,
                         const std::vector<size_t>& with_minimum,
                         const RopeLoopGroups& rope_loop_groups,
                         const GrommetFrictionSets& grommet_frictionsets,
                         SignMatrix& load_case_signs, std::vector<GoverningColumn>& minima,
                         std::vector<GoverningColumn>& maxima, AnalysisResults& results);
  // Merges and runs the combined load cases on the timeline of `s`, and names the directions of
  // those without balance in `results`. False when the user asked to stop.
  bool _run_combined(velm::Scene& s, const std::vector<SingleVariation>& single_variations,
                     CombinedLoadcases combined, AnalysisResults& results);
  // Names each merged load case from `i_start_loadcases` to the last "Merged LCs <k>"; gives
  // (new name, the names merged) per merged load case.
  std::vector<std::pair<std::string, std::vector<std::string>>> _rename_merged_loadcases(
      velm::Scene& s, size_t i_start_loadcases);

  // --- code check
  // The IMCA coefficient of utilisation of a rope diameter [mm], interpolated in the z_p tables
  // and held at their ends. AssertionError for tables that are not increasing, differ in length or
  // are empty.
  double z_p(double diameter_mm) const;
  // Puts the allowed loads on every rope loop and shackle of `s`: `_local_factors` on both and
  // the limit "load" on each shackle. ValueError "Unknown code: X" for another code; nothing is
  // changed when it fails.
  void apply_codecheck_limits_on_scene(velm::Scene& s) const;
  // The allowed loads of a shackle of kind `info` under this section's DAF.
  ShackleLocalFactors shackle_factors(const ShackleKindProperties& info) const;

  // --- the chapter's pieces (each adds its elements to `pdf_report` in order)
  // The factors applied on top of the governing loads: those not covered by variations.
  AppliedFactors applied_factors(bool dual_crane) const;
  // A governing load times DAF, WCF, the applied factors and a local friction factor.
  double factored_load(double governing, const AppliedFactors& factors,
                       double friction = 1.0) const;
  // Title and introduction, equipment list, the place of the summary and the general definitions.
  void _report_opening(velm_reporting::PdfReport& pdf_report, const AnalysisResults& results) const;
  // "Global effects": the table of the factors, variations and constants that apply.
  void _report_global_effects(velm_reporting::PdfReport& pdf_report, const velm::Scene& s,
                              bool dual_crane) const;
  // The CoG envelope of the lifted object of `s`.
  void _report_cog_envelope(velm_reporting::PdfReport& pdf_report, const velm::Scene& s) const;
  // "2 Hook lift": the governing hook-height change of hoist 1 and its hoist table.
  void _report_dual_crane(velm_reporting::PdfReport& pdf_report, const AnalysisResults& results,
                          const TackleStudy& analysis_node) const;
  // "Loadcase construction": how the load cases were built, with the sign table in smart mode.
  void _report_loadcase_construction(velm_reporting::PdfReport& pdf_report,
                                     const AnalysisResults& results) const;
  // "Marged loadcases": the load cases merged into one; nothing when none were.
  void _report_merged_loadcases(velm_reporting::PdfReport& pdf_report,
                                const AnalysisResults& results) const;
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
  // Warns, for the Warnings page, of what reading the catalogue warned of, and of each catalogue
  // file from the model's folder or below it (or linked from there) that gives the kind of a
  // shackle checked: the file, each such kind with its row, the rows it replaced and, where
  // several of the model's files give it, the rule by which this one governs. Nothing without
  // shackles; only the notes where every kind checked is the project's.
  void _warn_of_user_catalogues(const std::vector<std::shared_ptr<Shackle>>& shackle_nodes);
  // The verdict and the table of every unity check, in the place of the summary placeholder.
  // `not_completed` non-empty: the verdict is "This analysis did not complete: " and that reason.
  // Below the verdict: `warnings` (plain texts of the run that change what the verdict means),
  // then the items slack in every load case. ValueError "Missing UC for <name>" for an item that
  // was not checked.
  void _report_summary(velm_reporting::PdfReport& pdf_report, const velm::Scene& s,
                       const UCsummary& UCsummary, const std::string& not_completed = {},
                       const std::vector<std::string>& warnings = {}) const;
  // "Load cases without equilibrium": each load case the solver found no stable balance for, with
  // its message.
  void _report_loadcases_without_equilibrium(
      velm_reporting::PdfReport& pdf_report,
      const std::vector<velm_timeline::UnsolvedLoadcase>& loadcases) const;
  // Takes the load cases that ReportedLoadcases does not keep off the timeline of `s`.
  void _trim_loadcases(velm::Scene& s, bool loadcases_present, size_t i_start_loadcases) const;

 private:
  // Appends a warning; `markup` has its data escaped already, `plain` is what feedback shows.
  void give_warning(const std::string& markup, const std::string& plain);
  // The report's scene, which settings that name nodes are checked against; none when the report
  // is gone.
  std::shared_ptr<velm::Scene> report_scene() const;

  velm::Value GripSetup_;
};

// A rope loop's length is varied by its length tolerance only where the tolerance comes to more
// than this; a tolerance of this or less (zero and negative ones included) gives no variation.
inline constexpr double kSmallestLengthVariation = 1e-06;  // [m]
// Whether the run varies a length by this tolerance [m].
inline bool is_length_varied(double tolerance_m) {
  return tolerance_m > kSmallestLengthVariation;
}
// The variation the run applies to the length of `loop`: its length tolerance in metres where it
// is varied, else 0.
double applied_length_variation(const RopeLoop& loop);
// Why the run does not vary the length of `loop` ("not varied: tolerance '-0.05' ≤ 1e-06 m");
// empty where it varies it.
std::string length_not_varied_reason(const RopeLoop& loop);

// Switches every sling and grommet of the section's scene to local friction with the automatic
// factor: the section's GripSetup becomes a new mapping of each rope loop's name to -1; settings
// of other names are dropped.
void set_grip_setup_to_local(TackleStudySection& tackle_study_section);

// What each setting may hold. Each check raises a ValueError "<setting> must be <what>, got
// <value>" ("WCF must be a finite number of at least 1, got 0").
namespace tackle_study_settings {
// WCF, COGIF, DAF, SKEW and YAW: finite and at least 1.
void check_load_factor(const std::string& name, const velm::Num& value);
// FrictionMergeAngle and hook_height_difference_deg: 0 to 180 degrees.
void check_angle(const std::string& name, double degrees);
void check_angle(const std::string& name, const velm::Num& degrees);
// hook_height_difference_m: finite.
void check_length(const std::string& name, const velm::Num& metres);
// One or more finite positive numbers.
void check_z_p_values(const NumSequence& values);
// With code IMCA, each at least 1: a coefficient of utilisation below 1 would allow a rope more
// than its breaking load ("z_p_values must be finite numbers of at least 1 with code 'IMCA', got
// (0.5, 2.25)"). Checked when either setting is set, when the section is made and when it runs.
void check_z_p_values_for_code(const std::string& code, const NumSequence& values);
// One or more finite diameters of 0 or more, each larger than the one before.
void check_z_p_dia_mm(const NumSequence& diameters);
// One z_p value per diameter.
void check_z_p_table(const NumSequence& values, const NumSequence& diameters);
// Three finite numbers.
void check_cog_deltas(const NumSequence& deltas);
// 0, 1 or 2.
void check_ReportedLoadcases(int64_t code);
// "DNV" or "IMCA".
void check_code(const std::string& code);
// The bounds are those of grip_setup.h (is_valid_local_friction_factor,
// is_valid_custom_friction_factor), which the friction dialog keeps too.
// A local friction factor of its own (a number of 0 or more) multiplies the item's load to allow
// for friction: it is finite and at least 1 ("GripSetup['Sling 2'] must be ..."). A negative
// number (the automatic factor), None and a list of global factors pass.
void check_local_friction_factor(const std::string& item, const velm::Value& setting);
// Custom global friction factors (a list or tuple in GripSetup): each a number larger than -1 and
// smaller than 1, and, for `loop` (the rope loop of that name, or none) with friction points, one
// per friction point ("GripSetup['G1'] must be 4 friction factors larger than -1 and smaller than
// 1, one per connection of the grommet, got [-1, 0.1, 0.1, 0.1]"). Anything but a list or tuple
// passes.
void check_custom_friction_factors(const std::string& item, const velm::Value& setting,
                                   const RopeLoop* loop);
// The usual range of a number setting, which docs/model-scripts.md gives in its table of the
// settings: a value outside it is warned of (TackleStudySection::settings_beyond_usual_ranges),
// not refused. For a sequence (cog_deltas, z_p_values, z_p_dia_mm) the range holds for each value.
struct UsualRange {
  const char* setting;
  double low;
  double high;
  const char* unit;  // " m", " mm", " degrees" or ""
};
const std::vector<UsualRange>& usual_ranges();
// GripSetup: a local friction factor of its own (1 to 2) and custom global factors (-0.5 to 0.5).
inline constexpr UsualRange kUsualLocalFrictionFactor{"a local friction factor", 1.0, 2.0, ""};
inline constexpr UsualRange kUsualGlobalFrictionFactor{"a custom global friction factor", -0.5, 0.5,
                                                       ""};
// ValueError "<what> is not finite" for a number a check would print or compare: a check with
// inf or nan reads "inf" or passes a load that overflowed.
void refuse_not_finite(double value, const std::string& what);
// One friction setting as the run can take it: None, a number (check_local_friction_factor) or a
// list or tuple (check_custom_friction_factors); anything else is refused ("GripSetup['A'] must
// be None, a number or a list of numbers, got '0.1'").
void check_grip_setting(const std::string& item, const velm::Value& setting, const RopeLoop* loop);
// Every entry of the friction settings (a dict or None) by check_grip_setting, with the rope loop
// of its name in the scene, when given (names of other nodes, or of none, are checked without one:
// the run removes settings of nodes that are gone).
void check_GripSetup(const velm::Value& grip_setup, const velm::Scene* scene = nullptr);
}  // namespace tackle_study_settings

namespace tackle_study {
// Registers the modules the section uses, adds set_grip_setup_to_local to the friction lookups
// module velm_rigging.helpers.grip_setup, then registers the class "TackleStudySection" and the
// module velm_rigging.reports.tackle_study for model scripts (idempotent).
void register_module();
}  // namespace tackle_study

}  // namespace velm_rigging

template <>
struct velm::Convert<velm_rigging::NumSequence> {
  static velm::Value to(const velm_rigging::NumSequence& v);
  // TypeError naming the setting for anything but a tuple or list of numbers.
  static velm_rigging::NumSequence from(const velm::Value& v, const std::string& what);
};
