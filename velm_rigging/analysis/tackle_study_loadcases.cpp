// The load cases of the analysis run: the sign matrix of the single variations (measured in smart
// mode, every +/- combination in full mode), the friction load cases of grommets, the combined
// load cases with their group limits and friction choices, and their merged run on the working
// copy's timeline.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <string>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm_reporting/elements.h"
#include "velm_rigging/analysis/grip_setup.h"
#include "velm_rigging/analysis/grip_sweep.h"
#include "velm_rigging/analysis/internal/tackle_study_run.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/records/constants.h"
#include "velm_timeline/helpers/loadcases.h"
#include "velm_timeline/timeline.h"

namespace velm_rigging {

using velm::Value;

namespace {

// Beyond this many single variations the full-factorial columns (2^n) no longer fit in memory.
constexpr size_t kMaxFullFactorialVariations = 20;
// More load cases than this are announced before the run: they take minutes to hours.
constexpr size_t kManyLoadcases = 10000;
// A change of a request no larger than this, in the request's unit, is no change: ten times the
// solver's tolerance on the forces of a balance.
constexpr double kNoChange = 1e-5;
// The name of a load case of the sign check, followed by its number; the check removes them again.
constexpr const char* kCheckName = "Check ";

std::string cut_at_index(const std::string& name) {
  return name.substr(0, name.find('['));
}

velm_timeline::TimeLine& timeline(velm::Scene& s) {
  const auto t = velm_timeline::timeline_of(s);
  velm::check(t != nullptr, "The working copy has no timeline");
  return *t;
}

// The timeline must hold the variations as its first properties, the requests as its stored
// results.
void check_timeline(velm::Scene& s, const std::vector<SingleVariation>& single_variations,
                    const std::vector<Request>& requests) {
  const velm_timeline::TimeLine& t = timeline(s);
  const auto& properties = t.properties();
  for (size_t k = 0; k < std::min(properties.size(), single_variations.size()); ++k) {
    velm::check(properties[k]->node() == single_variations[k].node);
    velm::check(properties[k]->property() == cut_at_index(single_variations[k].property));
  }
  velm::check(requests.size() <= t.stored_results().size());
  for (size_t r = 0; r < requests.size(); ++r) {
    const auto& stored = *t.stored_results()[r];
    velm::check(stored.node() == requests[r].node && stored.property() == requests[r].property);
  }
}

}  // namespace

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

  ChangeMatrix deltaTs = velm_timeline::run_variation_matrix(s, {.variations = scaled,
                                                                 .request = request,
                                                                 .terminate_func = terminate_func(),
                                                                 .feedback_func = feedback_func()});
  if (need_to_terminate()) return std::nullopt;

  SignMatrix signs;
  for (const auto& row : deltaTs) {
    std::vector<int> sign_row;
    for (double change : row) sign_row.push_back(change < 0 ? -1 : 1);
    signs.push_back(std::move(sign_row));
  }
  return std::make_pair(std::move(signs), std::move(deltaTs));
}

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
  const size_t combinations = size_t{1} << n;
  feedback(std::to_string(combinations) + " variations to be run");

  // Combination c as n binary digits d1 .. dn (d1 the most significant): variation 1 reads d2,
  // variation 2 reads d1, variation k from 3 on reads dk; a 1 is the negative direction.
  SignMatrix signs(n, std::vector<int>(combinations));
  for (size_t k = 1; k <= n; ++k) {
    size_t digit = k;
    if (n >= 2 && k <= 2) digit = 3 - k;
    for (size_t c = 0; c < combinations; ++c) signs[k - 1][c] = ((c >> (n - digit)) & 1) ? -1 : 1;
  }
  return signs;
}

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

bool TackleStudySection::_has_friction_loadcases(const RopeLoop& grommet) const {
  return DoFriction && grommet.type() == GROMMET && grommet.is_non_sticky_loop() &&
         get_grip_setup(grommet, GripSetup_).kind == GripSetupType::Global;
}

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

std::optional<GrommetFrictionSets> TackleStudySection::_make_grommet_frictionsets(
    velm::Scene& s, const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes) {
  GrommetFrictionSets sets;
  for (const auto& grommet : wire_nodes) {
    if (!_has_friction_loadcases(*grommet)) continue;

    feedback("Making friction loadcases for Grommet: " + grommet->name());
    const auto before = velm_timeline::timeline_of(s);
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
    if (!range || first > range->second) continue;
    std::vector<size_t> indices(range->second - first + 1);
    std::iota(indices.begin(), indices.end(), first);
    sets.emplace_back(grommet, std::move(indices));
  }
  return sets;
}

std::vector<double> TackleStudySection::_group_limited_deltas(
    const std::vector<SingleVariation>& single_variations, const std::vector<int>& signs,
    const RopeLoopGroups& rope_loop_groups, bool warn) {
  std::vector<SingleVariation> lc_variations = single_variations;
  for (size_t k = 0; k < lc_variations.size(); ++k)
    lc_variations[k].delta = signs[k] * single_variations[k].delta;

  // Within a group, the length variations may spread no more than the first member's tolerance.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& group : rope_loop_groups) {
      std::vector<size_t> inds;
      for (const auto& member : group) {
        const auto at =
            std::find_if(lc_variations.begin(), lc_variations.end(), [&](const SingleVariation& v) {
              return v.node == member && v.property == "length_ultimate";
            });
        if (at == lc_variations.end()) break;
        inds.push_back(static_cast<size_t>(at - lc_variations.begin()));
      }
      if (inds.size() < group.size()) {
        if (warn) {
          const std::string& id = group.front()->analysis_data->group_id;
          const std::string tail = " contains nodes without length variations";
          give_warning("Group " + velm_reporting::escape(id) + tail, "Group " + id + tail);
        }
        continue;
      }
      const double max_delta = group.front()->get_rigging_length_variation_delta();
      double lo = lc_variations[inds.front()].delta, hi = lo;
      for (size_t ind : inds) {
        lo = std::min(lo, lc_variations[ind].delta);
        hi = std::max(hi, lc_variations[ind].delta);
      }
      const double max_variation = hi - lo;
      if (!(max_variation > max_delta + 1e-9)) continue;
      changed = true;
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

  std::vector<double> deltas;
  for (const SingleVariation& v : lc_variations) deltas.push_back(v.delta);
  return deltas;
}

std::vector<std::vector<size_t>> TackleStudySection::_governing_friction_cases(
    velm::Scene& s, const std::vector<Request>& requests,
    const GrommetFrictionSets& grommet_frictionsets) {
  const velm_timeline::TimeLine& t = timeline(s);
  std::vector<std::vector<size_t>> out(requests.size());
  if (!DoFriction) return out;
  for (size_t r = 0; r < requests.size(); ++r) {
    const std::vector<double>& values = t.stored_results()[r]->results();
    for (const auto& [grommet, indices] : grommet_frictionsets) {
      size_t best = indices.front();
      for (size_t index : indices) {
        velm::check(index < values.size());
        if (values[index] > values[best]) best = index;
      }
      out[r].push_back(best);
    }
  }
  return out;
}

CombinedLoadcases TackleStudySection::get_combined_loadcases(
    velm::Scene& s, const std::vector<SingleVariation>& single_variations,
    const std::vector<Request>& requests, const SignMatrix& load_case_signs,
    const RopeLoopGroups& rope_loop_groups, const GrommetFrictionSets& grommet_frictionsets) {
  velm::check(load_case_signs.size() == single_variations.size(),
              "First dimension of load_case_signs matrix should match single variations.");
  const size_t columns = load_case_signs.empty() ? 0 : load_case_signs.front().size();
  for (const auto& row : load_case_signs) {
    if (smart)
      velm::check(row.size() == requests.size(),
                  "Second dimension of load_case_signs matrix should match requests.");
    else
      velm::check(row.size() == columns,
                  "Rows of load_case_signs matrix should have equal length.");
  }
  check_timeline(s, single_variations, requests);
  const std::vector<std::vector<size_t>> friction_of_request =
      _governing_friction_cases(s, requests, grommet_frictionsets);

  // Smart mode: the governing load case of each request, in its friction cases. Full mode: every
  // combination in each friction choice that governs some request, so that the governing load
  // case of every request is among them.
  struct Column {
    size_t signs;
    std::vector<size_t> friction;
  };
  std::vector<Column> lc_columns;
  std::vector<std::string> lc_names;
  if (smart) {
    for (size_t r = 0; r < requests.size(); ++r) {
      lc_columns.push_back({r, friction_of_request[r]});
      lc_names.push_back(human_desc(*requests[r].node, requests[r].property));
    }
  } else {
    std::vector<std::vector<size_t>> choices;
    for (const auto& f : friction_of_request)
      if (std::find(choices.begin(), choices.end(), f) == choices.end()) choices.push_back(f);
    if (choices.empty()) choices.emplace_back();
    for (size_t c = 0; c < columns; ++c)
      for (const auto& f : choices) {
        lc_columns.push_back({c, f});
        lc_names.push_back("LC" + std::to_string(lc_columns.size()));
      }
  }

  CombinedLoadcases out;
  for (size_t i = 0; i < lc_columns.size(); ++i) {
    std::vector<int> signs;
    for (const auto& row : load_case_signs) signs.push_back(row[lc_columns[i].signs]);
    out.deltas.push_back(_group_limited_deltas(single_variations, signs, rope_loop_groups, true));
    out.loadcase_names.push_back(lc_names[i]);
    out.grommet_friction_LCs.push_back(lc_columns[i].friction);
  }
  return out;
}

std::optional<std::vector<std::vector<double>>> TackleStudySection::_check_loadcases(
    velm::Scene& s, const std::vector<std::vector<double>>& deltas,
    const std::vector<std::vector<size_t>>& copy_values_from_indices) {
  velm_timeline::TimeLine& t = timeline(s);
  const size_t first = t.loadcase_count();
  std::vector<std::string> names;
  for (size_t j = 0; j < deltas.size(); ++j) names.push_back(kCheckName + std::to_string(j));
  velm_timeline::create_merge_and_run_loadcases(
      s, {.deltas = deltas,
          .loadcase_names = names,
          .copy_values_from_indices = copy_values_from_indices,
          .terminate_func = terminate_func(),
          .feedback_func = feedback_func(),
          .combination_chars = " & "});

  // Each load case run gives the values of every request to the checks merged under its name.
  std::vector<std::vector<double>> values(deltas.size());
  const size_t end = t.loadcase_count();
  const velm_timeline::LabelSequence& labels = *t.label_sequences().front();
  for (size_t i = first; i < end; ++i) {
    std::vector<double> row;
    for (const auto& stored : t.stored_results()) row.push_back(stored->results()[i]);
    const std::string name = labels.get_value(i);
    const size_t prefix = std::string(kCheckName).size();
    for (size_t from = 0; from < name.size();) {
      const size_t at = std::min(name.find(" & ", from), name.size());
      values.at(std::stoul(name.substr(from + prefix, at - from - prefix))) = row;
      from = at + 3;
    }
  }
  for (size_t i = end; i-- > first;) t.remove_between(i, i + 1);
  if (need_to_terminate()) return std::nullopt;
  // A load case of the check without equilibrium stays listed among the load cases without one
  // (the section fails on them); its values are unknown and govern nothing.
  for (auto& row : values)
    if (row.empty()) row.assign(t.stored_results().size(), std::nan(""));
  return values;
}

std::optional<SignMatrix> TackleStudySection::_settle_governing_signs(
    velm::Scene& s, const std::vector<SingleVariation>& single_variations,
    const std::vector<Request>& requests, const SignMatrix& load_case_signs,
    const ChangeMatrix& changes, const RopeLoopGroups& rope_loop_groups,
    const GrommetFrictionSets& grommet_frictionsets) {
  const size_t n = single_variations.size();
  const size_t n_requests = requests.size();
  if (n == 0 || n_requests == 0) return load_case_signs;
  check_timeline(s, single_variations, requests);
  const std::vector<std::vector<size_t>> friction =
      _governing_friction_cases(s, requests, grommet_frictionsets);
  feedback("Checking the directions of the single variations in the governing loadcases");

  // A load case of the check: a direction per variation and the friction cases taken over. The
  // value of every request is kept for each one run.
  using Case = std::pair<std::vector<int>, std::vector<size_t>>;
  std::map<Case, std::vector<double>> values;
  const auto run = [&](const std::vector<Case>& wanted) {
    std::vector<Case> todo;
    std::set<Case> listed;
    for (const Case& c : wanted)
      if (!values.contains(c) && listed.insert(c).second) todo.push_back(c);
    if (todo.empty()) return true;
    std::vector<std::vector<double>> deltas;
    std::vector<std::vector<size_t>> copies;
    for (const Case& c : todo) {
      deltas.push_back(_group_limited_deltas(single_variations, c.first, rope_loop_groups, false));
      copies.push_back(c.second);
    }
    const auto got = _check_loadcases(s, deltas, copies);
    if (!got) return false;
    for (size_t j = 0; j < todo.size(); ++j) values[todo[j]] = (*got)[j];
    return true;
  };

  // Per request: the directions of its governing load case, and the variations that take both.
  std::vector<std::vector<int>> governing(n_requests, std::vector<int>(n));
  std::vector<std::vector<bool>> both(n_requests, std::vector<bool>(n, false));
  const auto take_both = [&](size_t r, size_t k) {
    both[r][k] = true;
    feedback("Both directions of " +
             human_desc(*single_variations[k].node, single_variations[k].property) + " for " +
             human_desc(*requests[r].node, requests[r].property));
  };
  for (size_t r = 0; r < n_requests; ++r)
    for (size_t k = 0; k < n; ++k) {
      governing[r][k] = load_case_signs[k][r];
      if (std::abs(changes[k][r]) <= kNoChange) take_both(r, k);
    }
  // Every direction of the variations that take both, the others as governing has them.
  const auto candidates = [&](size_t r) {
    std::vector<size_t> free;
    for (size_t k = 0; k < n; ++k)
      if (both[r][k]) free.push_back(k);
    if (free.size() > kMaxFullFactorialVariations)
      throw velm::ValueError("Can not run every combination of " + std::to_string(free.size()) +
                             " single variations (at most " +
                             std::to_string(kMaxFullFactorialVariations) + ") for " +
                             human_desc(*requests[r].node, requests[r].property));
    std::vector<Case> out;
    for (size_t c = 0; c < (size_t{1} << free.size()); ++c) {
      std::vector<int> directions = governing[r];
      for (size_t j = 0; j < free.size(); ++j) directions[free[j]] = ((c >> j) & 1) ? -1 : 1;
      out.push_back({std::move(directions), friction[r]});
    }
    return out;
  };

  for (bool changed = true; changed;) {
    // The governing load case of each request among its candidates.
    std::vector<std::vector<Case>> of_request;
    std::vector<Case> wanted;
    for (size_t r = 0; r < n_requests; ++r) {
      of_request.push_back(candidates(r));
      wanted.insert(wanted.end(), of_request.back().begin(), of_request.back().end());
    }
    if (!run(wanted)) return std::nullopt;
    for (size_t r = 0; r < n_requests; ++r) {
      const Case* best = &of_request[r].front();
      for (const Case& c : of_request[r])
        if (std::isnan(values[*best][r]) || values[c][r] > values[*best][r]) best = &c;
      governing[r] = best->first;
    }

    // Each other variation turned round in it: an effect that changed its sign under the other
    // variations, or that has none there, takes both directions from now on.
    const auto turned = [&](size_t r, size_t k) {
      std::vector<int> directions = governing[r];
      directions[k] = -directions[k];
      return Case{std::move(directions), friction[r]};
    };
    wanted.clear();
    for (size_t r = 0; r < n_requests; ++r)
      for (size_t k = 0; k < n; ++k)
        if (!both[r][k]) wanted.push_back(turned(r, k));
    if (!run(wanted)) return std::nullopt;
    changed = false;
    for (size_t r = 0; r < n_requests; ++r) {
      const double reached = values[{governing[r], friction[r]}][r];
      for (size_t k = 0; k < n; ++k)
        if (!both[r][k] && values[turned(r, k)][r] > reached - kNoChange) {
          take_both(r, k);
          changed = true;
        }
    }
  }

  SignMatrix settled(n, std::vector<int>(n_requests));
  for (size_t r = 0; r < n_requests; ++r)
    for (size_t k = 0; k < n; ++k) settled[k][r] = governing[r][k];
  return settled;
}

bool TackleStudySection::_run_loadcases(velm::Scene& s,
                                        const std::vector<std::shared_ptr<RopeLoop>>& wire_nodes,
                                        const std::vector<Request>& requests,
                                        const std::vector<SingleVariation>& single_variations,
                                        const RopeLoopGroups& rope_loop_groups,
                                        AnalysisResults& results) {
  // A run that grows past what a user would wait for says so before it starts. Full mode runs its
  // combinations once per friction choice that governs a request, known only once the friction
  // load cases ran: a run that only then proves long is announced before its combined load cases.
  bool announced = false;
  const auto announce = [&](size_t count) {
    if (announced || count <= kManyLoadcases) return;
    announced = true;
    const std::string text = "this analysis runs " + std::to_string(count) + " load cases";
    give_warning(velm_reporting::escape(text), text);
  };
  const size_t counted = _loadcase_count(wire_nodes, requests.size(), single_variations.size());
  announce(counted);

  // --- the sign matrix
  SignMatrix load_case_signs;
  if (smart) {
    feedback("Making and running single variation loadcases");
    if (need_to_terminate()) return false;
    auto signs = get_loadcase_signs(s, single_variations, requests, 0.1);
    if (!signs) return false;
    load_case_signs = signs->first;
    results.pass1_signs = std::move(signs->first);
    results.pass1_deltas = std::move(signs->second);
  } else {
    load_case_signs = _full_factorial_signs(s, requests, single_variations);
    results.pass1_signs = load_case_signs;
  }

  // --- friction load cases of grommets
  const std::optional<GrommetFrictionSets> grommet_frictionsets =
      _make_grommet_frictionsets(s, wire_nodes);
  if (!grommet_frictionsets) return false;

  // --- the governing directions, checked in the load cases they make
  if (smart) {
    const std::optional<SignMatrix> settled =
        _settle_governing_signs(s, single_variations, requests, load_case_signs,
                                *results.pass1_deltas, rope_loop_groups, *grommet_frictionsets);
    if (!settled) return false;
    load_case_signs = *settled;
    results.pass1_signs = load_case_signs;
  }

  // --- the combined load cases, merged and run
  CombinedLoadcases combined = get_combined_loadcases(
      s, single_variations, requests, load_case_signs, rope_loop_groups, *grommet_frictionsets);
  if (!smart) {
    const size_t columns = load_case_signs.empty() ? 1 : load_case_signs.front().size();
    announce(counted - std::min(counted, columns) + combined.deltas.size());
  }
  results.loadcase_names = combined.loadcase_names;
  results.rope_loop_groups = rope_loop_groups;
  velm::log_info("velm_rigging.reports.tackle_study", "Running combined loadcases");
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
  results.loadcases_present = !results.loadcase_names.empty() && t.range().has_value();
  results.single_variations_present = !results.single_variations_human_desc.empty();
  for (size_t i = results.i_start_loadcases; i < t.loadcase_count(); ++i)
    results.friction_in_loadcases =
        results.friction_in_loadcases || tackle_study_chapter::loadcase_has_friction(t, i);
  return true;
}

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
      parts.push_back(name.substr(from, at - from));
      if (at == std::string::npos) break;
      from = at + 3;
    }
    merged.emplace_back(new_name, std::move(parts));
  }
  return merged;
}

}  // namespace velm_rigging
