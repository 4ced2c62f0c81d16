// The load cases of the analysis run: the sign matrix of the single variations (measured in smart
// mode, every +/- combination in full mode), the friction load cases of grommets, the combined
// load cases with their group limits and friction choices, and their merged run on the working
// copy's timeline.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm_reporting/elements.h"
#include "velm_rigging/constants.h"
#include "velm_rigging/helpers/grip_setup.h"
#include "velm_rigging/helpers/grip_sweep.h"
#include "velm_rigging/reports/internal/tackle_study_run.h"
#include "velm_rigging/reports/tackle_study.h"
#include "velm_timeline/helpers/loadcases.h"
#include "velm_timeline/timeline.h"

namespace velm_rigging {

using velm::Value;

namespace {

// Beyond this many single variations the full-factorial columns (2^n) no longer fit in memory.
constexpr size_t kMaxFullFactorialVariations = 20;
// More load cases than this are announced before the run: they take minutes to hours.
constexpr size_t kManyLoadcases = 10000;

// Drops an index suffix from a property name: "length[2]" gives "length". A name without '[' comes
// back whole, since find returns npos and substr then takes everything.
std::string cut_at_index(const std::string& name) {
  return name.substr(0, name.find('['));
}

// The working copy's timeline. The check fails when the scene holds none, so callers can rely on
// getting a reference.
velm_timeline::TimeLine& timeline(velm::Scene& s) {
  const auto t = velm_timeline::timeline_of(s);
  velm::check(t != nullptr, "The working copy has no timeline");
  return *t;
}

}  // namespace

// Smart-mode signs: each delta is first multiplied by `scale`, the variation matrix is run, and
// only the sign of each measured change is kept, with the raw changes returned alongside.
// get_combined_loadcases reads the matrix as one row per variation and one column per request.
// None when a stop was asked for during the run.
std::optional<std::pair<SignMatrix, ChangeMatrix>> TackleStudySection::get_loadcase_signs(
    velm::Scene& s, const std::vector<SingleVariation>& variations,
    const std::vector<Request>& requests, double scale) {
  std::vector<velm_timeline::Variation> scaled;
  for (const SingleVariation& v : variations)
    scaled.push_back({v.node, v.property, v.delta * scale});
  for (const auto& v : scaled)
    feedback("Variation: " + v.node->name() + " " + v.name + " : " + velm::repr_real(v.delta) +
             " (scaled)");
  std::vector<velm_timeline::Request> request;
  for (const Request& r : requests) request.push_back({r.node, r.property});

  // The terminate and feedback callbacks go along so that a long run can be stopped and can report
  // progress.
  ChangeMatrix deltaTs = velm_timeline::run_variation_matrix(s, {.variations = scaled,
                                                                 .request = request,
                                                                 .terminate_func = terminate_func(),
                                                                 .feedback_func = feedback_func()});
  // Checked after the run, so a stop requested during it discards whatever the run returned.
  if (need_to_terminate()) return std::nullopt;

  SignMatrix signs;
  for (const auto& row : deltaTs) {
    std::vector<int> sign_row;
    // A zero change counts as positive: changes -0.3, 0 and 0.2 give -1, 1 and 1.
    for (double change : row) sign_row.push_back(change < 0 ? -1 : 1);
    signs.push_back(std::move(sign_row));
  }
  return std::make_pair(std::move(signs), std::move(deltaTs));
}

// Full-mode signs: one row per variation and one column for each of the 2^n +/- combinations.
// Before building the matrix it solves statics and refuses non-numeric requests. It then puts a
// new timeline on the scene, with the requests as stored results and the variations as properties
// in input order, based on their current values. The combined load cases later check that layout,
// and the friction load cases are appended to this timeline.
SignMatrix TackleStudySection::_full_factorial_signs(
    velm::Scene& s, const std::vector<Request>& requests,
    const std::vector<SingleVariation>& variations) {
  const size_t n = variations.size();
  if (n > kMaxFullFactorialVariations)
    throw velm::ValueError("Can not run every combination of " + std::to_string(n) +
                           " single variations (at most " +
                           std::to_string(kMaxFullFactorialVariations) + ")");
  // Every request must read as a number before anything of the factorial is built.
  s.solve_statics();
  for (const Request& r : requests) {
    const Value value = velm::get_property(*r.node, r.property);
    // Booleans pass as numbers too. Any other type stops the run before the scene's timeline is
    // replaced.
    if (!value.is_number() && !value.is_bool())
      throw velm::ValueError("Property " + r.property +
                             " is not a numeric property, can not execute variation matrix");
  }
  const auto t = velm_timeline::TimeLine::create(s);
  s.set_t(Value(t));
  for (const Request& r : requests) t->add_stored_result(r.node, r.property);
  for (const SingleVariation& v : variations)
    t->add_property(v.node, v.property, true)->set_base_case_from_actual();

  feedback("Adding all possible variations +/- combinations for " + std::to_string(n) +
           " variables");
  // At most 2^20 = 1,048,576 columns, given the limit checked above.
  const size_t combinations = size_t{1} << n;
  feedback(std::to_string(combinations) + " variations to be run");

  // Combination c as n binary digits d1 .. dn (d1 the most significant): variation 1 reads d2,
  // variation 2 reads d1, variation k from 3 on reads dk; a 1 is the negative direction.
  SignMatrix signs(n, std::vector<int>(combinations));
  // Worked for n = 3: variation 1 reads bit 1 of c, variation 2 reads bit 2 and variation 3 reads
  // bit 0. So c = 1 gives (+1, +1, -1) and c = 4 gives (+1, -1, +1). With n = 0 the matrix has no
  // rows.
  for (size_t k = 1; k <= n; ++k) {
    size_t digit = k;
    // Swaps the digits of the first two variations. With a single variation it reads d1, the only
    // digit.
    if (n >= 2 && k <= 2) digit = 3 - k;
    for (size_t c = 0; c < combinations; ++c) signs[k - 1][c] = ((c >> (n - digit)) & 1) ? -1 : 1;
  }
  return signs;
}

// An estimate used only for the warning before the run. Smart mode runs one case per variation
// plus one per request. Full mode runs 2^n, counted as zero past the full-factorial limit, where
// that mode refuses to run. Each grommet with friction load cases adds their count, and a grommet
// whose count throws adds nothing.
size_t TackleStudySection::_loadcase_count(const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
                                           size_t n_requests, size_t n_single_variations) const {
  size_t count = 0;
  if (smart)
    count = n_single_variations + n_requests;
  else if (n_single_variations <= kMaxFullFactorialVariations)
    count = size_t{1} << n_single_variations;
  for (const auto& grommet : wire_nodes) {
    if (!_has_friction_loadcases(*grommet)) continue;
    // Settings the friction load cases refuse are reported when they run.
    try {
      count += count_friction_loadcases(grommet->main, _grommet_max_friction(*grommet),
                                        FrictionMergeAngle);
    } catch (const velm::Error&) {
    }
  }
  return count;
}

// Friction load cases are made only with DoFriction on, and only for non-sticky loops of type
// GROMMET whose grip setup is of the Global kind.
bool TackleStudySection::_has_friction_loadcases(const RopeLoop& grommet) const {
  return DoFriction && grommet.type() == GROMMET && grommet.is_non_sticky_loop() &&
         get_grip_setup(grommet, GripSetup_).kind == GripSetupType::Global;
}

// The friction limit handed to the friction load cases. It is 0.1 when the grip setup has no
// setting or a none setting. Otherwise it is the custom factors rewritten to the grommet's cable,
// with each empty factor taken as 0.1.
MaxFrictionFactor TackleStudySection::_grommet_max_friction(const RopeLoop& grommet) const {
  const auto setup = get_grip_setup(grommet, GripSetup_);
  if (setup.setting == nullptr || setup.setting->is_none()) return 0.1;
  const std::vector<double> factors = internal::custom_friction_factors(grommet, *setup.setting);
  std::vector<double> per_pass;
  for (const auto& f : grommet._rewrite_friction_factors_to_cable(
           velm::OptionalReals(factors.begin(), factors.end())))
    per_pass.push_back(f.value_or(0.1));
  return per_pass;
}

// Makes each qualifying grommet's friction load cases on the working copy's timeline and records
// which timeline indices they took. Creation errors come back as a ValueError naming the grommet.
// Returns None when the making reported a stop, which ends the whole run.
std::optional<GrommetFrictionSets> TackleStudySection::_make_grommet_frictionsets(
    velm::Scene& s, const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes) {
  GrommetFrictionSets sets;
  for (const auto& grommet : wire_nodes) {
    if (!_has_friction_loadcases(*grommet)) continue;

    feedback("Making friction loadcases for Grommet: " + grommet->name());
    const auto before = velm_timeline::timeline_of(s);
    // New cases are appended, so the grommet's first index is one past the current last load case,
    // or 1 with no timeline or an empty range. Example: a range ending at 12 before and at 18
    // after gives indices 13 to 18.
    const size_t first = before && before->range() ? before->range()->second + 1 : 1;
    if (before) before->activate_basecase();

    std::optional<std::vector<std::vector<double>>> cases;
    try {
      cases = make_friction_loadcases(s, grommet->main, _grommet_max_friction(*grommet), 1e-06,
                                      FrictionMergeAngle, feedback_func(), terminate_func());
    } catch (const velm::Error& e) {
      throw velm::ValueError("Error while making friction loadcases for " + grommet->label() +
                             " (" + grommet->name() + ") :\n\n " + e.message() +
                             "\n\nPlease check the friction configuration for this item");
    }
    if (!cases) return std::nullopt;

    const auto range = timeline(s).range();
    // A grommet that added no cases gets no set, so every stored set has at least one index, which
    // get_combined_loadcases relies on.
    if (!range || first > range->second) continue;
    std::vector<size_t> indices(range->second - first + 1);
    std::iota(indices.begin(), indices.end(), first);
    sets.emplace_back(grommet, std::move(indices));
  }
  return sets;
}

// Builds one combined load case per column of signs: each variation's delta times its sign, length
// variations held within each rope-loop group's tolerance, and, per grommet, the friction load
// case chosen for that case's request. Smart mode names the cases after the requests; full mode
// names them LC1, LC2 and so on.
CombinedLoadcases TackleStudySection::get_combined_loadcases(
    velm::Scene& s, const std::vector<SingleVariation>& single_variations,
    const std::vector<Request>& requests, const SignMatrix& load_case_signs,
    const RopeLoopGroups& rope_loop_groups, const GrommetFrictionSets& grommet_frictionsets) {
  velm::check(load_case_signs.size() == single_variations.size(),
              "First dimension of load_case_signs matrix should match single variations.");
  // An empty sign matrix gives no columns, so full mode then makes no load cases.
  const size_t columns = load_case_signs.empty() ? 0 : load_case_signs.front().size();
  for (const auto& row : load_case_signs) {
    if (smart)
      velm::check(row.size() == requests.size(),
                  "Second dimension of load_case_signs matrix should match requests.");
    else
      velm::check(row.size() == columns,
                  "Rows of load_case_signs matrix should have equal length.");
  }

  // Smart mode: the governing load case of each request; full mode: one per combination.
  std::vector<std::string> lc_names;
  if (smart) {
    for (const Request& r : requests) lc_names.push_back(human_desc(*r.node, r.property));
  } else {
    for (size_t i = 1; i <= columns; ++i) lc_names.push_back("LC" + std::to_string(i));
  }

  const velm_timeline::TimeLine& t = timeline(s);
  CombinedLoadcases out;
  for (size_t i = 0; i < lc_names.size(); ++i) {
    std::vector<SingleVariation> lc_variations = single_variations;
    for (size_t k = 0; k < lc_variations.size(); ++k)
      lc_variations[k].delta = load_case_signs[k][i] * single_variations[k].delta;

    // Within a group, the length variations may spread no more than the first member's
    // tolerance.
    for (bool changed = true; changed;) {
      changed = false;
      for (const auto& group : rope_loop_groups) {
        std::vector<size_t> inds;
        for (const auto& member : group) {
          const auto at = std::find_if(lc_variations.begin(), lc_variations.end(),
                                       [&](const SingleVariation& v) {
                                         return v.node == member && v.property == "length_ultimate";
                                       });
          // Each member must have a length_ultimate variation. The search stops at the first
          // member that has none, and the group is then only warned about, once per pass.
          if (at == lc_variations.end()) break;
          inds.push_back(static_cast<size_t>(at - lc_variations.begin()));
        }
        if (inds.size() < group.size()) {
          const std::string& id = group.front()->analysis_data->group_id;
          const std::string tail = " contains nodes without length variations";
          give_warning("Group " + velm_reporting::escape(id) + tail, "Group " + id + tail);
          continue;
        }
        const double max_delta = group.front()->get_rigging_length_variation_delta();
        double lo = lc_variations[inds.front()].delta, hi = lo;
        for (size_t ind : inds) {
          lo = std::min(lo, lc_variations[ind].delta);
          hi = std::max(hi, lc_variations[ind].delta);
        }
        const double max_variation = hi - lo;
        // The 1e-9 margin keeps a spread equal to the tolerance, as scaling leaves it, from
        // counting as too wide.
        if (!(max_variation > max_delta + 1e-9)) continue;
        changed = true;
        // Zero deltas count on neither side.
        const auto n_pos = std::count_if(inds.begin(), inds.end(),
                                         [&](size_t k) { return lc_variations[k].delta > 0; });
        const auto n_neg = std::count_if(inds.begin(), inds.end(),
                                         [&](size_t k) { return lc_variations[k].delta < 0; });
        bool zeroed = false;
        for (size_t k : inds) {
          double& value = lc_variations[k].delta;
          if ((n_pos > n_neg && value < 0) || (n_neg > n_pos && value > 0)) {
            value = 0;
            zeroed = true;
          }
        }
        // Equal counts, or all on one side: scale the group down to the tolerance.
        if (!zeroed)
          for (size_t k : inds) lc_variations[k].delta *= max_delta / max_variation;
      }
    }

    // The timeline must hold the variations as its first properties, the requests as its
    // stored results.
    const auto& properties = t.properties();
    // Only the first min(properties, variations) entries are compared, each against the variation
    // at the same position, using the property name without its index.
    for (size_t k = 0; k < std::min(properties.size(), lc_variations.size()); ++k) {
      velm::check(properties[k]->node() == lc_variations[k].node);
      velm::check(properties[k]->property() == cut_at_index(lc_variations[k].property));
    }
    // In full mode the load cases do not belong to requests: load case i takes request i modulo
    // their number.
    const bool has_request = !requests.empty();
    // Smart mode has one case per request, so the index is i itself. In full mode with 3 requests,
    // LC5 (i = 4) uses request 1.
    const size_t request_index = has_request ? i % requests.size() : 0;
    if (has_request) {
      velm::check(request_index < t.stored_results().size());
      const auto& stored = *t.stored_results()[request_index];
      velm::check(stored.node() == requests[request_index].node &&
                  stored.property() == requests[request_index].property);
    }

    // Per grommet, the friction load case that gives the largest value of the request.
    std::vector<size_t> grommet_friction_cases;
    // Without DoFriction or without requests, the list of friction choices stays empty for this
    // load case.
    if (DoFriction && has_request) {
      const std::vector<double>& values = t.stored_results()[request_index]->results();
      for (const auto& [grommet, indices] : grommet_frictionsets) {
        // The largest stored result among the grommet's indices wins, the first on a tie since the
        // comparison is strict: values 4, 7 and 7 at indices 13, 14 and 15 choose 14.
        size_t best = indices.front();
        for (size_t index : indices) {
          velm::check(index < values.size());
          if (values[index] > values[best]) best = index;
        }
        grommet_friction_cases.push_back(best);
      }
    }

    // The outputs stay parallel: entry i of deltas, names and friction choices all describe load
    // case i.
    std::vector<double> deltas;
    for (const SingleVariation& v : lc_variations) deltas.push_back(v.delta);
    out.deltas.push_back(std::move(deltas));
    out.loadcase_names.push_back(lc_names[i]);
    out.grommet_friction_LCs.push_back(std::move(grommet_friction_cases));
  }
  return out;
}

// Runs the whole analysis on the working copy: sign matrix, friction load cases, combined load
// cases merged and run, then the merged names and the result flags. Returns false whenever a stop
// is asked for, with results filled only up to that point.
bool TackleStudySection::_run_loadcases(velm::Scene& s,
                                        const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
                                        const std::vector<Request>& requests,
                                        const std::vector<SingleVariation>& single_variations,
                                        const RopeLoopGroups& rope_loop_groups,
                                        AnalysisResults& results) {
  // A run that grows past what a user would wait for says so before it starts.
  if (const size_t count = _loadcase_count(wire_nodes, requests.size(), single_variations.size());
      count > kManyLoadcases) {
    const std::string text = "this analysis runs " + std::to_string(count) + " load cases";
    give_warning(velm_reporting::escape(text), text);
  }

  // --- the sign matrix
  SignMatrix load_case_signs;
  if (smart) {
    feedback("Making and running single variation loadcases");
    if (need_to_terminate()) return false;
    // The single variations run at a tenth of their size. Only the signs of the changes are kept,
    // and the combined cases apply the full deltas.
    auto signs = get_loadcase_signs(s, single_variations, requests, 0.1);
    if (!signs) return false;
    // Copied, not moved, because the combined load cases still need the signs after the results
    // take them.
    load_case_signs = signs->first;
    results.pass1_signs = std::move(signs->first);
    results.pass1_deltas = std::move(signs->second);
  } else {
    // This replaces the scene's timeline, so the friction load cases below are appended to the new
    // one, and the combined cases find the variations as its first properties.
    load_case_signs = _full_factorial_signs(s, requests, single_variations);
    results.pass1_signs = load_case_signs;
  }

  // --- friction load cases of grommets
  const std::optional<GrommetFrictionSets> grommet_frictionsets =
      _make_grommet_frictionsets(s, wire_nodes);
  // None from the friction step means a stop was asked for.
  if (!grommet_frictionsets) return false;

  // --- the combined load cases, merged and run
  CombinedLoadcases combined = get_combined_loadcases(
      s, single_variations, requests, load_case_signs, rope_loop_groups, *grommet_frictionsets);
  results.loadcase_names = combined.loadcase_names;
  results.rope_loop_groups = rope_loop_groups;
  velm::log_info("velm_rigging.reports.tackle_study", "Running combined loadcases");
  // Returns the index of the first combined load case. Each case copies values from its chosen
  // friction cases, and merged cases are named by joining with " & ", which
  // _rename_merged_loadcases splits again.
  results.i_start_loadcases = velm_timeline::create_merge_and_run_loadcases(
      s, {.deltas = std::move(combined.deltas),
          .loadcase_names = std::move(combined.loadcase_names),
          .copy_values_from_indices = std::move(combined.grommet_friction_LCs),
          .terminate_func = terminate_func(),
          .feedback_func = feedback_func(),
          .combination_chars = " & "});
  if (need_to_terminate()) return false;
  results.merged_loadcases = _rename_merged_loadcases(s, results.i_start_loadcases);

  // --- the copy in its base case
  velm_timeline::TimeLine& t = timeline(s);
  t.activate_basecase();
  // Load cases count as present only when names were made and the timeline has a range.
  results.loadcases_present = !results.loadcase_names.empty() && t.range().has_value();
  results.single_variations_present = !results.single_variations_human_desc.empty();
  // friction_in_loadcases keeps any earlier true value and becomes true when any new load case has
  // friction.
  for (size_t i = results.i_start_loadcases; i < t.loadcase_count(); ++i)
    results.friction_in_loadcases =
        results.friction_in_loadcases || tackle_study_chapter::loadcase_has_friction(t, i);
  return true;
}

// Gives every merged load case from `i_start_loadcases` on a short name "Merged LCs n", numbered
// from 1 in timeline order, and returns each new name with its original parts, read from the first
// label sequence. Example: "LC1 & LC4" becomes "Merged LCs 1" with parts LC1 and LC4.
std::vector<std::pair<std::string, std::vector<std::string>>>
TackleStudySection::_rename_merged_loadcases(velm::Scene& s, size_t i_start_loadcases) {
  std::vector<std::pair<std::string, std::vector<std::string>>> merged;
  const velm_timeline::TimeLine& t = timeline(s);
  velm_timeline::LabelSequence& names = *t.label_sequences().front();
  // Up to the last load case, inclusive.
  for (size_t i = i_start_loadcases; t.range() && i <= t.range()->second; ++i) {
    const std::string name = names.get_value(i);
    if (name.find(" & ") == std::string::npos) continue;
    const std::string new_name = "Merged LCs " + std::to_string(merged.size() + 1);
    names.set_value(i, new_name);
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
      const size_t at = name.find(" & ", from);
      // When no separator is left, at is npos and substr takes the rest of the name.
      parts.push_back(name.substr(from, at - from));
      if (at == std::string::npos) break;
      // 3 is the length of " & ".
      from = at + 3;
    }
    merged.emplace_back(new_name, std::move(parts));
  }
  return merged;
}

}  // namespace velm_rigging
