// The load cases of the analysis run: the sign matrix of the single variations (measured in smart
// mode, every +/- combination in full mode), the friction load cases of grommets, the combined
// load cases with their group limits and friction choices, and their merged run on the working
// copy's timeline.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <string>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm_reporting/elements.h"
#include "velm_rigging/analysis/grip_setup.h"
#include "velm_rigging/analysis/grip_sweep.h"
#include "velm_rigging/analysis/internal/tackle_study_run.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/nodes/anchorpad.h"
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
// The name of a load case of the direction check follows that of the column it ran for, with its
// number among the check's load cases; the check removes them again.
constexpr const char* kCheckName = " check ";
// The passes of the direction check: each costs at most one load case per column and variation,
// and most columns are settled by the first.
constexpr size_t kCheckPasses = 3;
// The direction check runs its load cases in batches of at most this many, so that the timeline
// holds no more of them at a time (a 64-padeye rig asks for tens of thousands).
constexpr size_t kCheckBatch = 2048;
// After its passes the direction check turns a lift point's angles from at most this many rounds of
// further starts among the best load cases they met, while its load cases stay within its bound.
constexpr size_t kExtraStarts = 8;

// The most load cases the direction check runs: each column's passes, every variation turned and
// the load case it turns from.
size_t check_bound(size_t columns, size_t single_variations) {
  return columns * (single_variations + 1) * kCheckPasses;
}
// The lift-point values whose smallest value the lift-point table prints too.
constexpr const char* kWithMinimum[] = {"offload", "offlead", "sideload_to_left",
                                        "sidelead_to_left"};

// The directions of a load case as a key: a bit per single variation, set for -1.
using Directions = std::vector<bool>;

Directions directions_of(const std::vector<int>& signs) {
  Directions d(signs.size());
  for (size_t k = 0; k < signs.size(); ++k) d[k] = signs[k] < 0;
  return d;
}

std::vector<int> signs_of(const Directions& d) {
  std::vector<int> signs(d.size());
  for (size_t k = 0; k < d.size(); ++k) signs[k] = d[k] ? -1 : 1;
  return signs;
}

// The directions with variation k turned round.
Directions turned(Directions d, size_t k) {
  d[k] = !d[k];
  return d;
}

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
                                           size_t n_columns, size_t n_single_variations) const {
  size_t count = 0;
  if (smart) {
    count = n_single_variations + n_columns;
    if (n_single_variations > 0) count += check_bound(n_columns, n_single_variations);
  } else if (n_single_variations <= kMaxFullFactorialVariations) {
    count = size_t{1} << n_single_variations;
  }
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

std::vector<size_t> TackleStudySection::_requests_with_minimum(
    const std::vector<Request>& requests) const {
  std::vector<size_t> out;
  for (size_t r = 0; r < requests.size(); ++r) {
    if (!std::dynamic_pointer_cast<AnchorPad>(requests[r].node)) continue;
    if (std::find(std::begin(kWithMinimum), std::end(kWithMinimum), requests[r].property) !=
        std::end(kWithMinimum))
      out.push_back(r);
  }
  return out;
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

std::vector<size_t> TackleStudySection::_governing_friction_case(
    const velm_timeline::TimeLine& t, size_t request, int sense,
    const GrommetFrictionSets& grommet_frictionsets) {
  std::vector<size_t> out;
  if (!DoFriction) return out;
  const std::vector<double>& values = t.stored_results()[request]->results();
  for (const auto& [grommet, indices] : grommet_frictionsets) {
    size_t best = indices.front();
    for (size_t index : indices) {
      velm::check(index < values.size());
      if (sense * values[index] > sense * values[best]) best = index;
    }
    out.push_back(best);
  }
  return out;
}

std::vector<std::vector<size_t>> TackleStudySection::_governing_friction_cases(
    velm::Scene& s, const std::vector<Request>& requests,
    const GrommetFrictionSets& grommet_frictionsets) {
  const velm_timeline::TimeLine& t = timeline(s);
  std::vector<std::vector<size_t>> out;
  for (size_t r = 0; r < requests.size(); ++r)
    out.push_back(_governing_friction_case(t, r, 1, grommet_frictionsets));
  return out;
}

CombinedLoadcases TackleStudySection::get_combined_loadcases(
    velm::Scene& s, const std::vector<SingleVariation>& single_variations,
    const std::vector<Request>& requests, const SignMatrix& load_case_signs,
    const RopeLoopGroups& rope_loop_groups, const GrommetFrictionSets& grommet_frictionsets,
    const std::vector<GoverningColumn>& minima) {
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
  velm::check(smart || minima.empty(), "Full mode runs every combination: it has no minima.");
  for (const GoverningColumn& m : minima)
    velm::check(m.request < requests.size() && m.signs.size() == single_variations.size(),
                "A minimum's column should match a request and the single variations.");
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
  // The smallest value of a request: its own friction cases, those that give it the least.
  for (const GoverningColumn& m : minima) {
    const Request& r = requests[m.request];
    out.deltas.push_back(_group_limited_deltas(single_variations, m.signs, rope_loop_groups, true));
    out.loadcase_names.push_back(human_desc(*r.node, r.property) + " minimum");
    out.grommet_friction_LCs.push_back(
        _governing_friction_case(timeline(s), m.request, -1, grommet_frictionsets));
  }
  return out;
}

std::optional<std::vector<std::vector<double>>> TackleStudySection::_check_loadcases(
    velm::Scene& s, const std::vector<std::vector<double>>& deltas,
    const std::vector<std::string>& names,
    const std::vector<std::vector<size_t>>& copy_values_from_indices) {
  velm_timeline::TimeLine& t = timeline(s);
  const size_t first = t.loadcase_count();
  std::map<std::string, size_t> index_of;
  for (size_t j = 0; j < names.size(); ++j)
    velm::check(index_of.emplace(names[j], j).second,
                "The check's load cases need names of their own.");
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
    // The names merged into this one, joined by " & ": a name may hold " & " itself (a node's
    // name), so the parts are joined again until they make a name of the check.
    const std::string name = labels.get_value(i);
    for (size_t from = 0; from < name.size();) {
      for (size_t at = from;; at += 3) {
        at = std::min(name.find(" & ", at), name.size());
        const auto known = index_of.find(name.substr(from, at - from));
        if (known != index_of.end()) {
          values.at(known->second) = row;
          from = at + 3;
          break;
        }
        velm::check(at < name.size(),
                    "A merged load case of the check has a name it did not give.");
      }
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

std::optional<DirectionCheck> TackleStudySection::_settle_governing_signs(
    velm::Scene& s, const std::vector<SingleVariation>& single_variations,
    const std::vector<Request>& requests, std::vector<GoverningColumn> columns,
    const RopeLoopGroups& rope_loop_groups, const GrommetFrictionSets& grommet_frictionsets) {
  DirectionCheck check;
  const size_t n = single_variations.size();
  if (n == 0 || columns.empty()) {
    check.columns = std::move(columns);
    return check;
  }
  check_timeline(s, single_variations, requests);
  const velm_timeline::TimeLine& t = timeline(s);
  feedback("Checking the directions of the single variations in the governing loadcases");

  // What a column knows: its friction cases (those of its value at the base case), its value (the
  // request times its sense) in the load cases it met, the load case its pass turns from, the
  // best one met, and where the turns of its last pass lead.
  struct Column {
    std::vector<size_t> friction;
    std::map<Directions, double> seen;
    std::map<Directions, double> load;  // a lift point's angle: the lift point's load there [kN]
    Directions centre;
    std::vector<Directions> turned_from;  // the load cases its passes turned from
    Directions best;
    double best_value = -std::numeric_limits<double>::infinity();
    std::optional<Directions> together;  // every turn of its last pass that raised it, at once
  };
  std::vector<Column> cols(columns.size());
  // The columns of each choice of friction cases: a load case run for one of them is a load case
  // of every other.
  std::map<std::vector<size_t>, std::vector<size_t>> by_friction;
  for (size_t c = 0; c < columns.size(); ++c) {
    velm::check(columns[c].request < requests.size() && columns[c].signs.size() == n,
                "A column should match a request and the single variations.");
    cols[c].friction =
        _governing_friction_case(t, columns[c].request, columns[c].sense, grommet_frictionsets);
    cols[c].centre = cols[c].best = directions_of(columns[c].signs);
    by_friction[cols[c].friction].push_back(c);
  }
  const auto value = [&](size_t c, const Directions& d) { return cols[c].seen.at(d); };

  // The angle of a lift point's load is noise where the lift point carries next to nothing: such a
  // load case gives that angle its least value, so that the check seeks the loaded ones. Slack is
  // what it is in the chapter, no more than 1 % of the lift point's largest load: at first that of
  // the load case of its largest load as measured (run first), or the timeline's where that is
  // larger; then the largest met in any load case of the check, as the chapter takes the largest
  // of the load cases it reports. The limit rises as the check meets larger loads: a load case
  // judged loaded under a lower one is judged again, so that no angle governs from a load the
  // chapter calls slack.
  struct Slack {
    size_t force;                                            // the request of the lift point's load
    size_t force_column;                                     // the column of its largest value
    double largest = 0;                                      // [kN]
    double limit = std::numeric_limits<double>::infinity();  // [kN], until that load case ran
  };
  std::vector<std::optional<Slack>> slack(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    const Request& r = requests[columns[c].request];
    if (!std::dynamic_pointer_cast<AnchorPad>(r.node) ||
        (r.property != "offlead" && r.property != "sidelead_to_left"))
      continue;
    for (size_t f = 0; f < columns.size(); ++f) {
      const Request& other = requests[columns[f].request];
      if (other.node == r.node && other.property == "force" && columns[f].sense > 0)
        slack[c] = Slack{columns[f].request, f};
    }
  }
  // A column's value in a load case; a load case without equilibrium governs nothing (it stays
  // listed among the load cases without one).
  const auto value_in = [&](size_t c, const std::vector<double>& row) {
    const double v = columns[c].sense * row[columns[c].request];
    if (std::isnan(v) || (slack[c] && row[slack[c]->force] <= slack[c]->limit))
      return -std::numeric_limits<double>::infinity();
    return v;
  };
  // What column c met in the load case d, with row its requests' values there.
  const auto meet = [&](size_t c, const Directions& d, const std::vector<double>& row) {
    const double v = value_in(c, row);
    cols[c].seen[d] = v;
    if (slack[c]) cols[c].load[d] = row[slack[c]->force];
    return v;
  };
  // Raises the slack limits to 1 % of the largest loads of `rows`, and judges again what the
  // columns of a raised limit met: a load case now slack governs nothing, and the best of what
  // the column met takes its place.
  const auto raise_limits = [&](const std::vector<std::vector<double>>& rows) {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (!slack[c] || std::isinf(slack[c]->limit)) continue;
      for (const auto& row : rows)
        if (row[slack[c]->force] > slack[c]->largest) slack[c]->largest = row[slack[c]->force];
      const double limit = tackle_study_chapter::kSlackPart * slack[c]->largest;
      if (!(limit > slack[c]->limit)) continue;
      slack[c]->limit = limit;
      Column& col = cols[c];
      bool best_slack = false;
      for (auto& [d, v] : col.seen) {
        const auto at = col.load.find(d);
        if (at == col.load.end() || at->second > limit) continue;
        v = -std::numeric_limits<double>::infinity();
        best_slack = best_slack || d == col.best;
      }
      if (!best_slack) continue;
      col.best_value = -std::numeric_limits<double>::infinity();
      for (const auto& [d, v] : col.seen)
        if (v > col.best_value + kNoChange) {
          col.best = d;
          col.best_value = v;
        }
    }
  };

  // A column's name: its request's, " minimum" after that of a smallest value.
  const auto column_name = [&](size_t c) {
    const Request& r = requests[columns[c].request];
    return human_desc(*r.node, r.property) + (columns[c].sense < 0 ? " minimum" : "");
  };
  // Runs the load cases that columns ask for and have not met, each once however many ask, in
  // batches on every core. Every load case gives the value of every request: each column of its
  // friction cases keeps it where it is the best that column met.
  const auto run = [&](const std::vector<std::pair<size_t, Directions>>& asked) {
    using Case = std::pair<Directions, std::vector<size_t>>;
    std::map<Case, std::vector<size_t>> todo;  // the load case -> the columns that ask for it
    for (const auto& [c, d] : asked)
      if (!cols[c].seen.contains(d)) todo[{d, cols[c].friction}].push_back(c);
    std::vector<std::map<Case, std::vector<size_t>>::const_iterator> order;
    for (auto it = todo.cbegin(); it != todo.cend(); ++it) order.push_back(it);
    for (size_t from = 0; from < order.size(); from += kCheckBatch) {
      const size_t to = std::min(order.size(), from + kCheckBatch);
      std::vector<std::vector<double>> deltas;
      std::vector<std::string> names;
      std::vector<std::vector<size_t>> copies;
      for (size_t j = from; j < to; ++j) {
        const Case& c = order[j]->first;
        deltas.push_back(
            _group_limited_deltas(single_variations, signs_of(c.first), rope_loop_groups, false));
        names.push_back(column_name(order[j]->second.front()) + kCheckName +
                        std::to_string(check.loadcases + j - from + 1));
        copies.push_back(c.second);
      }
      const auto got = _check_loadcases(s, deltas, names, copies);
      if (!got) return false;
      raise_limits(*got);
      for (size_t j = from; j < to; ++j) {
        const auto& [d, friction] = order[j]->first;
        const std::vector<double>& row = (*got)[j - from];
        for (size_t c : order[j]->second) meet(c, d, row);
        for (size_t c : by_friction.at(friction)) {
          if (!(value_in(c, row) > cols[c].best_value + kNoChange)) continue;
          cols[c].best = d;
          cols[c].best_value = meet(c, d, row);
        }
      }
      check.loadcases += to - from;
    }
    return true;
  };

  // Each pass turns every variation round, one at a time, in the load case of each column that
  // moved: from the measured directions, then from the best load case met. A column whose load
  // case nothing raised is settled: it needs no further pass, unless a load case run for another
  // column raises it. A lift point's angle is not: near its slack border it peaks in load cases
  // one turn apart from others where the lift point is slack, a landscape of many local bests,
  // so that its next pass turns from the best load case it met that no pass turned from yet
  // (and of another value than those).
  const auto restart = [&](size_t c) -> std::optional<Directions> {
    const Column& col = cols[c];
    std::optional<Directions> from;
    double from_value = -std::numeric_limits<double>::infinity();
    for (const auto& [d, met] : col.seen) {
      const double v = met;
      if (!(v > from_value)) continue;
      const bool other = std::none_of(
          col.turned_from.begin(), col.turned_from.end(),
          [&](const Directions& done) { return std::abs(value(c, done) - v) <= kNoChange; });
      if (!other) continue;
      from = d;
      from_value = v;
    }
    return from;
  };
  std::vector<size_t> all(columns.size());
  std::iota(all.begin(), all.end(), 0);
  std::vector<size_t> moving = all;
  std::vector<std::pair<size_t, Directions>> loads;
  for (const auto& pad : slack)
    if (pad) loads.emplace_back(pad->force_column, cols[pad->force_column].centre);
  if (!run(loads)) return std::nullopt;
  for (auto& pad : slack) {
    if (!pad) continue;
    const std::vector<double>& base = t.stored_results()[pad->force]->results();
    double largest = *std::max_element(base.begin(), base.end());
    const double measured = value(pad->force_column, cols[pad->force_column].centre);
    if (measured > largest) largest = measured;
    pad->largest = largest;
    pad->limit = tackle_study_chapter::kSlackPart * largest;
  }
  for (size_t pass = 1; pass <= kCheckPasses; ++pass) {
    // The load case each column turns from: the measured directions; after the first pass the
    // best met, all the turns that raised it together among them.
    std::vector<std::pair<size_t, Directions>> asked;
    for (size_t c : pass == 1 ? all : moving)
      if (pass == 1 || cols[c].together)
        asked.emplace_back(c, pass == 1 ? cols[c].centre : *cols[c].together);
    if (!run(asked)) return std::nullopt;
    if (pass > 1) {
      moving.clear();
      for (size_t c : all) {
        Column& col = cols[c];
        col.together.reset();
        const bool turned_from_best = std::find(col.turned_from.begin(), col.turned_from.end(),
                                                col.best) != col.turned_from.end();
        if (!turned_from_best && col.best_value > value(c, col.centre) + kNoChange) {
          col.centre = col.best;
          moving.push_back(c);
        } else if (const auto from = slack[c] ? restart(c) : std::nullopt) {
          col.centre = *from;
          moving.push_back(c);
        }
      }
    }
    if (moving.empty()) break;
    check.passes = pass;
    feedback("Checking the directions, pass " + std::to_string(pass) + " of at most " +
             std::to_string(kCheckPasses) + ": " + std::to_string(moving.size()) +
             " governing loadcases");

    // Each variation turned round in it, one at a time. A zero change in the scaled single runs
    // proves nothing: a sling slack at the base case may carry load here.
    asked.clear();
    for (size_t c : moving) {
      cols[c].turned_from.push_back(cols[c].centre);
      for (size_t k = 0; k < n; ++k) asked.emplace_back(c, turned(cols[c].centre, k));
    }
    if (!run(asked)) return std::nullopt;
    for (size_t c : moving) {
      Column& col = cols[c];
      const double from = value(c, col.centre);
      Directions together = col.centre;
      for (size_t k = 0; k < n; ++k)
        if (value(c, turned(col.centre, k)) > from + kNoChange) together[k] = !together[k];
      if (together != col.centre) col.together = std::move(together);
    }
  }
  // A lift point's angle near its slack border peaks in an isolated load case that one search may
  // miss on one side of the rig and reach on its mirror image. The angles turn round from further
  // starts, each the best load case their column met that no search turned from yet, round after
  // round, while the check's load cases stay within what its passes may cost at most. A round
  // gives every angle column its start or none, so that mirror images are searched alike.
  const size_t bound = check_bound(columns.size(), n);
  for (size_t round = 0; round < kExtraStarts; ++round) {
    std::vector<std::pair<size_t, Directions>> starts;
    for (size_t c = 0; c < columns.size(); ++c)
      if (const auto from = slack[c] ? restart(c) : std::nullopt) starts.emplace_back(c, *from);
    if (starts.empty() || check.loadcases + starts.size() * n > bound) break;
    std::vector<std::pair<size_t, Directions>> asked;
    for (const auto& [c, from] : starts) {
      cols[c].turned_from.push_back(from);
      for (size_t k = 0; k < n; ++k) asked.emplace_back(c, turned(from, k));
    }
    if (!run(asked)) return std::nullopt;
  }
  feedback("Checked the directions in " + std::to_string(check.passes) + " passes of " +
           std::to_string(check.loadcases) + " loadcases");

  for (size_t c = 0; c < columns.size(); ++c) columns[c].signs = signs_of(cols[c].best);
  check.columns = std::move(columns);
  return check;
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
  // Smart mode counts what its direction check may run: at most, not exactly.
  bool announced = false;
  const auto announce = [&](size_t count) {
    if (announced || count <= kManyLoadcases) return;
    announced = true;
    const std::string text = std::string("this analysis runs ") + (smart ? "up to " : "") +
                             std::to_string(count) + " load cases";
    give_warning(velm_reporting::escape(text), text);
  };
  // Smart mode governs the smallest value of some requests too (what the lift-point table prints).
  const std::vector<size_t> with_minimum =
      smart ? _requests_with_minimum(requests) : std::vector<size_t>{};
  const size_t counted =
      _loadcase_count(wire_nodes, requests.size() + with_minimum.size(), single_variations.size());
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

  // --- the governing directions, checked in the load cases they make: the largest value of
  // every request, and the smallest of those that have one, from the directions reversed
  std::vector<GoverningColumn> minima;
  if (smart) {
    std::vector<GoverningColumn> columns;
    const auto column = [&](size_t r, int sense) {
      GoverningColumn c{r, sense, {}};
      for (const auto& row : load_case_signs) c.signs.push_back(sense * row[r]);
      return c;
    };
    for (size_t r = 0; r < requests.size(); ++r) columns.push_back(column(r, 1));
    for (size_t r : with_minimum) columns.push_back(column(r, -1));
    std::optional<DirectionCheck> check =
        _settle_governing_signs(s, single_variations, requests, std::move(columns),
                                rope_loop_groups, *grommet_frictionsets);
    if (!check) return false;
    for (size_t r = 0; r < requests.size(); ++r)
      for (size_t k = 0; k < single_variations.size(); ++k)
        load_case_signs[k][r] = check->columns[r].signs[k];
    minima.assign(check->columns.begin() + static_cast<std::ptrdiff_t>(requests.size()),
                  check->columns.end());
    results.pass1_signs = load_case_signs;
    results.direction_check_passes = check->passes;
    results.direction_check_loadcases = check->loadcases;
  }

  // --- the combined load cases, merged and run
  CombinedLoadcases combined =
      get_combined_loadcases(s, single_variations, requests, load_case_signs, rope_loop_groups,
                             *grommet_frictionsets, minima);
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
