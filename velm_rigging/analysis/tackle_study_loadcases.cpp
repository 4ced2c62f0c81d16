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
#include <string_view>
#include <unordered_map>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm_reporting/elements.h"
#include "velm_rigging/analysis/governing_search.h"
#include "velm_rigging/analysis/grip_setup.h"
#include "velm_rigging/analysis/grip_sweep.h"
#include "velm_rigging/analysis/internal/tackle_study_run.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/analysis/tackle_study_rules.h"
#include "velm_rigging/nodes/anchorpad.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/records/constants.h"
#include "velm_timeline/helpers/case_runner.h"
#include "velm_timeline/helpers/loadcases.h"
#include "velm_timeline/timeline.h"

namespace velm_rigging {

using velm::Value;

namespace {

// Beyond this many single variations the full-factorial columns (2^n) no longer fit in memory.
constexpr size_t kMaxFullFactorialVariations = 20;
// More load cases than this are announced before the run: they take minutes to hours.
constexpr size_t kManyLoadcases = 10000;
// The name of a load case of the direction check follows that of the column it ran for, with its
// number among the check's load cases; the check removes them again.
constexpr const char* kCheckName = " check ";

// The lift-point values whose smallest value the lift-point table prints too.
constexpr const char* kWithMinimum[] = {"offload", "offlead", "sideload_to_left",
                                        "sidelead_to_left"};

using Directions = GoverningSearch::Directions;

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

// The directions of each combined load case of `run` that has no balance, by its name on the list
// after the first `listed`: a merged one's names joined by " & ", the first of them its own (a name
// may hold " & " too).
void name_unsolved_directions(const velm_timeline::TimeLine& t,
                              const std::vector<SingleVariation>& single_variations,
                              const velm_timeline::LoadCasesArgs& run, size_t listed,
                              AnalysisResults& results) {
  const std::vector<velm_timeline::UnsolvedLoadcase>& unsolved = t.loadcases_without_equilibrium();
  if (unsolved.size() <= listed) return;
  std::unordered_map<std::string_view, size_t> index;
  for (size_t j = 0; j < run.loadcase_names.size(); ++j) index.emplace(run.loadcase_names[j], j);
  for (size_t u = listed; u < unsolved.size(); ++u) {
    const std::string& name = unsolved[u].name;
    for (size_t at = 0;; at += 3) {
      at = name.find(" & ", at);
      const auto known = index.find(std::string_view(name).substr(0, at));
      if (known != index.end()) {
        const size_t j = known->second;
        results.unsolved_directions[name] = TackleStudySection::_directions_text(
            t, single_variations, run.deltas[j], run.copy_values_from_indices[j]);
        break;
      }
      if (at == std::string::npos) break;
    }
  }
}

// A column's name: its request's, " minimum" after that of a smallest value.
std::string column_name(const std::vector<Request>& requests, const GoverningColumn& column) {
  const Request& r = requests[column.request];
  return human_desc(*r.node, r.property) + (column.sense < 0 ? " minimum" : "");
}

// The loads that say where a lift point is slack (GoverningSearch::SlackLoad), one per request,
// added to the search's setup as it first asks for them.
class SlackLoads {
 public:
  SlackLoads(const velm_timeline::TimeLine& t, const std::vector<Request>& requests,
             const std::vector<GoverningColumn>& columns,
             std::vector<GoverningSearch::SlackLoad>& loads)
      : t_(t), requests_(requests), columns_(columns), loads_(loads) {}

  // The request of a node's property; none where the run records none.
  std::optional<size_t> request_of(const velm::NodePtr& node, const std::string& property) const {
    for (size_t r = 0; r < requests_.size(); ++r)
      if (requests_[r].node == node && requests_[r].property == property) return r;
    return std::nullopt;
  }

  // The slack load of `request`: its largest recorded value, the column of its largest value, and
  // for a sling or grommet the largest tension at which it only hangs on its lift points (read in
  // the base case, as the chapter reads it) and the requests of their angles, which say whether
  // it hangs on them.
  size_t of(size_t request) {
    if (const auto known = index_.find(request); known != index_.end()) return known->second;
    GoverningSearch::SlackLoad load;
    load.request = request;
    for (const double v : t_.stored_results()[request]->results())
      load.largest_recorded = std::max(load.largest_recorded, v);
    for (size_t f = 0; f < columns_.size(); ++f)
      if (columns_[f].request == request && columns_[f].sense > 0) load.column = f;
    if (const auto loop = std::dynamic_pointer_cast<RopeLoop>(requests_[request].node)) {
      load.hanging_tension = tackle_study_chapter::hanging_tension(*loop);
      load.lift_point_angles = lift_point_angles(*loop);
    }
    index_.emplace(request, loads_.size());
    loads_.push_back(load);
    return index_.at(request);
  }

 private:
  // The requests of the offlead and the sidelead of each lift point the loop lies on, in pairs;
  // none where a lift point has not both.
  std::vector<size_t> lift_point_angles(const RopeLoop& loop) const {
    std::vector<size_t> angles;
    for (const auto& pad : tackle_study_chapter::lift_points_of(loop)) {
      const auto offlead = request_of(pad, "offlead");
      const auto sidelead = request_of(pad, "sidelead_to_left");
      if (!offlead || !sidelead) return {};  // whether it hangs is not known
      angles.insert(angles.end(), {*offlead, *sidelead});
    }
    return angles;
  }

  const velm_timeline::TimeLine& t_;
  const std::vector<Request>& requests_;
  const std::vector<GoverningColumn>& columns_;
  std::vector<GoverningSearch::SlackLoad>& loads_;
  std::map<size_t, size_t> index_;  // request -> slack load
};

// An angle of a lift point counts only where the lift point is not slack, by the chapter's rule:
// the loads that say so are the tensions of the slings and grommets on it (and its own load where
// that counts), each against its largest, a sling or grommet also by the weight its lift points
// hold up through it where it hangs on them (read from their angles). An angle whose slack the
// search can not judge is searched as any other value.
void judge_angle_by_slack(GoverningSearch::ColumnSetup& cs, const std::vector<Request>& requests,
                          const velm_timeline::TimeLine& t, SlackLoads& slack) {
  const Request& r = requests[cs.request];
  const auto pad = std::dynamic_pointer_cast<AnchorPad>(r.node);
  if (cs.kind != GoverningSearch::Kind::LiftPoint || !pad ||
      !tackle_study_chapter::is_lift_point_angle(r.property))
    return;
  cs.kind = GoverningSearch::Kind::Other;
  const tackle_study_chapter::LiftPointSlackRule rule =
      tackle_study_chapter::lift_point_slack_rule(t, *pad);
  std::vector<size_t> loops;
  for (const auto& loop : rule.loops)
    if (const auto at = slack.request_of(loop, "tension")) loops.push_back(slack.of(*at));
  if (loops.size() < rule.loops.size()) return;
  std::optional<size_t> own;
  if (rule.own_load) {
    const auto at = slack.request_of(pad, "force");
    if (!at) return;
    own = slack.of(*at);
  }
  cs.kind = GoverningSearch::Kind::LiftAngle;
  cs.slack_loops = std::move(loops);
  cs.slack_own = own;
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

  // A variation without balance from the base balance is solved again, as the load cases are.
  ChangeMatrix deltaTs = velm_timeline::run_variation_matrix(s, {.variations = scaled,
                                                                 .request = request,
                                                                 .terminate_func = terminate_func(),
                                                                 .feedback_func = feedback_func(),
                                                                 .continuation = true});
  if (need_to_terminate()) return std::nullopt;

  SignMatrix signs;
  for (const auto& row : deltaTs) {
    std::vector<int> sign_row;
    for (double change : row) sign_row.push_back(direction_of_change(change));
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
                                           const std::vector<Request>& requests, size_t n_minima,
                                           size_t n_single_variations) const {
  size_t friction = 0;
  for (const auto& grommet : wire_nodes) {
    if (!_has_friction_loadcases(*grommet)) continue;
    // Settings the friction load cases refuse are reported when they run.
    try {
      friction += count_friction_loadcases(grommet->main, _grommet_max_friction(*grommet),
                                           FrictionMergeAngle);
    } catch (const velm::Error&) {
    }
  }
  size_t count = friction;
  if (smart) {
    // The minima are all of lift points; the loads of lift points escape, and their angles last.
    GoverningSearch::Size size{requests.size() + n_minima, 0, n_single_variations, friction};
    for (const Request& r : requests) {
      const GoverningSearch::Kind kind = _column_kind(r, 1);
      size.items += kind == GoverningSearch::Kind::Item;
      size.escaping += kind == GoverningSearch::Kind::Item ||
                       (kind == GoverningSearch::Kind::LiftPoint &&
                        !tackle_study_chapter::is_lift_point_angle(r.property));
    }
    for (const size_t r : _requests_with_minimum(requests))
      size.escaping += !tackle_study_chapter::is_lift_point_angle(requests[r].property);
    for (const Request& r : requests)
      size.angles += _column_kind(r, 1) == GoverningSearch::Kind::LiftAngle;
    for (const size_t r : _requests_with_minimum(requests))
      size.angles += _column_kind(requests[r], -1) == GoverningSearch::Kind::LiftAngle;
    count += n_single_variations + size.columns + GoverningSearch::bound(size);
  } else if (n_single_variations <= kMaxFullFactorialVariations) {
    count += size_t{1} << n_single_variations;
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
  std::vector<std::shared_ptr<RopeLoop>> grommets;
  std::vector<FrictionLoop> loops;
  for (const auto& grommet : wire_nodes) {
    if (!_has_friction_loadcases(*grommet)) continue;
    grommets.push_back(grommet);
    loops.push_back({grommet->main, 0.1});
  }
  if (grommets.empty()) return sets;
  // The grommets' friction load cases run together, stored one grommet after another.
  const auto before = velm_timeline::timeline_of(s);
  const size_t first = before && before->range() ? before->range()->second + 1 : 1;
  if (before) before->activate_basecase();
  size_t failed = 0;
  std::optional<std::vector<std::vector<std::vector<double>>>> cases;
  try {
    // A grommet whose settings are refused: those before it run first, as they would in turn.
    std::exception_ptr refused;
    for (size_t g = 0; g < grommets.size() && !refused; ++g) {
      try {
        loops[g].max_friction_factor = _grommet_max_friction(*grommets[g]);
      } catch (const velm::Error&) {
        refused = std::current_exception();
        failed = g;
        loops.resize(g);
      }
    }
    const auto begin = [&](size_t g) {
      feedback("Making friction loadcases for Grommet: " + grommets[g]->name());
    };
    const size_t refused_at = failed;
    if (!loops.empty())
      cases = make_friction_loadcases_of_loops(s, loops, 1e-06, FrictionMergeAngle, feedback_func(),
                                               terminate_func(), begin, &failed);
    if (refused && (loops.empty() || cases)) {
      failed = refused_at;
      begin(refused_at);
      std::rethrow_exception(refused);
    }
  } catch (const velm::Error& e) {
    throw velm::ValueError("Error while making friction loadcases for " +
                           grommets[failed]->label() + " (" + grommets[failed]->name() +
                           ") :\n\n " + e.message() +
                           "\n\nPlease check the friction configuration for this item");
  }
  if (!cases) return std::nullopt;

  size_t next = first;
  for (size_t g = 0; g < grommets.size(); ++g) {
    if ((*cases)[g].empty()) continue;
    std::vector<size_t> indices((*cases)[g].size());
    std::iota(indices.begin(), indices.end(), next);
    next += indices.size();
    sets.emplace_back(grommets[g], std::move(indices));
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
  for (const auto& [grommet, indices] : grommet_frictionsets)
    out.push_back(first_of_the_most(values, indices, sense));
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
    const std::vector<GoverningColumn>& minima, const std::vector<GoverningColumn>& maxima) {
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
      const bool found = r < maxima.size() && maxima[r].request == r && maxima[r].friction;
      lc_columns.push_back({r, found ? *maxima[r].friction : friction_of_request[r]});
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
        m.friction ? *m.friction
                   : _governing_friction_case(timeline(s), m.request, -1, grommet_frictionsets));
  }
  return out;
}

std::optional<std::vector<std::vector<double>>> TackleStudySection::_check_loadcases(
    velm::Scene& s, const std::vector<std::vector<double>>& deltas,
    const std::vector<std::string>& names,
    const std::vector<std::vector<size_t>>& copy_values_from_indices, size_t& left_out,
    velm_timeline::KeptCopies* kept) {
  velm_timeline::TimeLine& t = timeline(s);
  const size_t listed = t.loadcases_without_equilibrium().size();
  std::map<std::string, size_t> index_of;
  for (size_t j = 0; j < names.size(); ++j)
    velm::check(index_of.emplace(names[j], j).second,
                "The check's load cases need names of their own.");
  std::vector<std::vector<double>> values(deltas.size());

  // Each that balances (from the base balance, else by continuation or from a softened start)
  // gives the values of every request to the names merged into it. Those without a balance are
  // taken off the timeline's list and counted: their values are unknown and govern nothing. The
  // report prints none of them, so they do not fail it.
  const size_t first = t.loadcase_count();
  velm_timeline::create_merge_and_run_loadcases(
      s, {.deltas = deltas,
          .loadcase_names = names,
          .copy_values_from_indices = copy_values_from_indices,
          .terminate_func = terminate_func(),
          .feedback_func = feedback_func(),
          .combination_chars = " & ",
          .continuation = true,
          .kept = kept});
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
  left_out += t.take_loadcases_without_equilibrium(listed).size();
  if (need_to_terminate()) return std::nullopt;
  for (auto& row : values)
    if (row.empty()) row.assign(t.stored_results().size(), std::nan(""));
  return values;
}

std::string TackleStudySection::_directions_text(
    const velm_timeline::TimeLine& t, const std::vector<SingleVariation>& single_variations,
    const std::vector<double>& deltas, const std::vector<size_t>& friction) {
  std::string out;
  for (size_t k = 0; k < single_variations.size(); ++k) {
    const SingleVariation& v = single_variations[k];
    const double part = k < deltas.size() && v.delta != 0 ? deltas[k] / v.delta : 0.0;
    const char* sign = part > 0 ? " +" : part < 0 ? " -" : " 0";
    out += (k > 0 ? ", " : "") + human_desc(*v.node, v.property) + sign;
  }
  const velm_timeline::LabelSequence& labels = *t.label_sequences().front();
  for (size_t i = 0; i < friction.size(); ++i)
    out += (i > 0 ? ", " : out.empty() ? "" : "; ") + labels.get_value(friction[i]);
  return out;
}

GoverningSearch::Kind TackleStudySection::_column_kind(const Request& r, int sense) {
  const velm::Node* node = r.node.get();
  if (dynamic_cast<const AnchorPad*>(node)) return GoverningSearch::Kind::LiftPoint;
  if (sense > 0 && ((dynamic_cast<const RopeLoop*>(node) && r.property == "tension") ||
                    (dynamic_cast<const Shackle*>(node) && r.property == "load")))
    return GoverningSearch::Kind::Item;
  return GoverningSearch::Kind::Other;
}

std::optional<DirectionCheck> TackleStudySection::_settle_governing_signs(
    velm::Scene& s, const std::vector<SingleVariation>& single_variations,
    const std::vector<Request>& requests, std::vector<GoverningColumn> columns,
    const RopeLoopGroups& rope_loop_groups, const GrommetFrictionSets& grommet_frictionsets) {
  DirectionCheck check;
  if (single_variations.empty() || columns.empty()) {
    check.columns = std::move(columns);
    return check;
  }
  check_timeline(s, single_variations, requests);
  feedback("Checking the directions of the single variations in the governing loadcases");
  GoverningSearch::Setup setup =
      _search_setup(s, single_variations.size(), requests, columns, grommet_frictionsets);
  const std::vector<GoverningSearch::ColumnSetup> given = setup.columns;
  // The search runs many small runs of trials: they share their copies of the scene and threads.
  velm_timeline::KeptCopies kept(timeline(s));
  const GoverningSearch::Runner runner = [&](const std::vector<GoverningSearch::Trial>& trials) {
    return _run_trials(s, single_variations, requests, columns, rope_loop_groups, kept, trials);
  };
  GoverningSearch search(std::move(setup), runner);
  if (!search.measure_slack_borders() || !search.descend()) return std::nullopt;
  if (!search.turn_friction()) return std::nullopt;
  if (!search.escape() || !search.settle_friction() || !search.escape_angles()) return std::nullopt;
  kept.enter_last();
  check.passes = search.passes();
  check.loadcases = search.loadcases();
  check.left_out = search.left_out();
  feedback("Checked the directions in " + std::to_string(check.passes) + " passes of " +
           std::to_string(check.loadcases) + " loadcases");
  if (check.left_out > 0)
    _warn_left_out(timeline(s), single_variations, requests, columns, rope_loop_groups, search);

  const std::vector<GoverningSearch::Governing> found = search.governing();
  for (size_t c = 0; c < columns.size(); ++c) {
    columns[c].signs = signs_of(found[c].directions);
    if (found[c].friction != given[c].friction) columns[c].friction = found[c].friction;
  }
  check.columns = std::move(columns);
  return check;
}

GoverningSearch::Setup TackleStudySection::_search_setup(
    velm::Scene& s, size_t variations, const std::vector<Request>& requests,
    const std::vector<GoverningColumn>& columns, const GrommetFrictionSets& grommet_frictionsets) {
  const velm_timeline::TimeLine& t = timeline(s);
  GoverningSearch::Setup setup;
  setup.variations = variations;
  if (DoFriction)
    for (const auto& [grommet, indices] : grommet_frictionsets)
      setup.friction_cases.push_back(indices);
  for (const GoverningColumn& column : columns) {
    velm::check(column.request < requests.size() && column.signs.size() == variations,
                "A column should match a request and the single variations.");
    const Request& r = requests[column.request];
    GoverningSearch::ColumnSetup cs;
    cs.request = column.request;
    cs.sense = column.sense;
    cs.start = directions_of(column.signs);
    cs.friction = _governing_friction_case(t, column.request, column.sense, grommet_frictionsets);
    cs.kind = _column_kind(r, column.sense);
    if (cs.kind == GoverningSearch::Kind::Item) cs.capacity = _failure_load(r, s.g());
    setup.columns.push_back(std::move(cs));
  }
  // The slack loads read the slings' and grommets' geometry in the base case, as the chapter does
  // (the copy may stand in another balance here, on a rig with grommets' friction load cases); its
  // free nodes are put back where they stood, its settings stay the base case's (each load case
  // run sets its own).
  const std::shared_ptr<velm::SceneState> now = s.state();
  timeline(s).activate_basecase();
  SlackLoads slack(t, requests, columns, setup.slack_loads);
  // Which slings and grommets carry load is the regime of a load case.
  for (size_t r = 0; r < requests.size(); ++r)
    if (std::dynamic_pointer_cast<RopeLoop>(requests[r].node) && requests[r].property == "tension")
      setup.carrying.push_back(slack.of(r));
  for (GoverningSearch::ColumnSetup& cs : setup.columns)
    judge_angle_by_slack(cs, requests, t, slack);
  s.set_state(*now);
  // The runs' threads; a GUI's solves run in turn on its own thread (velm_timeline::run_cases).
  setup.threads = s.gui_solve_func ? 1 : velm_timeline::loadcase_threads();
  return setup;
}

double TackleStudySection::_failure_load(const Request& r, double g) const {
  if (const auto* loop = dynamic_cast<const RopeLoop*>(r.node.get())) {
    if (const auto wire = loop->derived_wire_properties()) return g * wire->MBL_wire.value();
  } else if (const auto* shackle = dynamic_cast<const Shackle*>(r.node.get())) {
    return g * shackle_factors(shackle->shackle_data_dict()).allowable();
  }
  return 0.0;
}

std::optional<std::vector<std::vector<double>>> TackleStudySection::_run_trials(
    velm::Scene& s, const std::vector<SingleVariation>& single_variations,
    const std::vector<Request>& requests, const std::vector<GoverningColumn>& columns,
    const RopeLoopGroups& rope_loop_groups, velm_timeline::KeptCopies& kept,
    const std::vector<GoverningSearch::Trial>& trials) {
  std::vector<std::vector<double>> deltas;
  std::vector<std::string> names;
  std::vector<std::vector<size_t>> copies;
  for (const GoverningSearch::Trial& trial : trials) {
    deltas.push_back(_group_limited_deltas(single_variations, signs_of(trial.directions),
                                           rope_loop_groups, false));
    names.push_back(column_name(requests, columns[trial.column]) + kCheckName +
                    (trial.ahead ? "ahead " : "") + std::to_string(trial.number));
    copies.push_back(trial.friction);
  }
  // The search counts the trials without balance that it asked for.
  size_t unsolved = 0;
  return _check_loadcases(s, deltas, names, copies, unsolved, &kept);
}

void TackleStudySection::_warn_left_out(const velm_timeline::TimeLine& t,
                                        const std::vector<SingleVariation>& single_variations,
                                        const std::vector<Request>& requests,
                                        const std::vector<GoverningColumn>& columns,
                                        const RopeLoopGroups& rope_loop_groups,
                                        const GoverningSearch& search) {
  // Each named by the column that asked for it first, with its directions.
  std::string text = "WARNING: " + std::to_string(search.left_out()) + " of the " +
                     std::to_string(search.loadcases()) +
                     " trial load cases of the direction check have no equilibrium, also by "
                     "continuation and from a softened start: the check leaves them out:";
  for (const GoverningSearch::LeftOut& trial : search.left_out_cases())
    text += "\n- " + column_name(requests, columns[trial.column]) + " (" +
            _directions_text(t, single_variations,
                             _group_limited_deltas(single_variations, signs_of(trial.directions),
                                                   rope_loop_groups, false),
                             trial.friction) +
            ")";
  give_warning(velm_reporting::escape(text), text);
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
      _loadcase_count(wire_nodes, requests, with_minimum.size(), single_variations.size());
  announce(counted);

  std::optional<SignMatrix> load_case_signs = _sign_matrix(s, requests, single_variations, results);
  if (!load_case_signs) return false;

  // --- friction load cases of grommets
  const std::optional<GrommetFrictionSets> grommet_frictionsets =
      _make_grommet_frictionsets(s, wire_nodes);
  if (!grommet_frictionsets) return false;

  // --- the governing directions, checked in the load cases they make: the largest value of
  // every request, and the smallest of those that have one, from the directions reversed
  std::vector<GoverningColumn> minima, maxima;
  if (smart && !_check_directions(s, single_variations, requests, with_minimum, rope_loop_groups,
                                  *grommet_frictionsets, *load_case_signs, minima, maxima, results))
    return false;

  // --- the combined load cases, merged and run
  CombinedLoadcases combined =
      get_combined_loadcases(s, single_variations, requests, *load_case_signs, rope_loop_groups,
                             *grommet_frictionsets, minima, maxima);
  if (!smart) {
    const size_t columns = load_case_signs->empty() ? 1 : load_case_signs->front().size();
    announce(counted - std::min(counted, columns) + combined.deltas.size());
  }
  results.loadcase_names = combined.loadcase_names;
  results.rope_loop_groups = rope_loop_groups;
  if (!_run_combined(s, single_variations, std::move(combined), results)) return false;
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

std::optional<SignMatrix> TackleStudySection::_sign_matrix(
    velm::Scene& s, const std::vector<Request>& requests,
    const std::vector<SingleVariation>& single_variations, AnalysisResults& results) {
  if (!smart) {
    results.pass1_signs = _full_factorial_signs(s, requests, single_variations);
    return results.pass1_signs;
  }
  feedback("Making and running single variation loadcases");
  if (need_to_terminate()) return std::nullopt;
  auto signs = get_loadcase_signs(s, single_variations, requests, 0.1);
  if (!signs) return std::nullopt;
  results.pass1_signs = signs->first;
  results.pass1_deltas = std::move(signs->second);
  return std::move(signs->first);
}

bool TackleStudySection::_check_directions(
    velm::Scene& s, const std::vector<SingleVariation>& single_variations,
    const std::vector<Request>& requests, const std::vector<size_t>& with_minimum,
    const RopeLoopGroups& rope_loop_groups, const GrommetFrictionSets& grommet_frictionsets,
    SignMatrix& load_case_signs, std::vector<GoverningColumn>& minima,
    std::vector<GoverningColumn>& maxima, AnalysisResults& results) {
  std::vector<GoverningColumn> columns;
  const auto column = [&](size_t r, int sense) {
    GoverningColumn c{r, sense, {}, std::nullopt};
    for (const auto& row : load_case_signs) c.signs.push_back(sense * row[r]);
    return c;
  };
  for (size_t r = 0; r < requests.size(); ++r) columns.push_back(column(r, 1));
  for (size_t r : with_minimum) columns.push_back(column(r, -1));
  std::optional<DirectionCheck> check = _settle_governing_signs(
      s, single_variations, requests, std::move(columns), rope_loop_groups, grommet_frictionsets);
  if (!check) return false;
  for (size_t r = 0; r < requests.size(); ++r)
    for (size_t k = 0; k < single_variations.size(); ++k)
      load_case_signs[k][r] = check->columns[r].signs[k];
  const auto maxima_end = check->columns.begin() + static_cast<std::ptrdiff_t>(requests.size());
  maxima.assign(check->columns.begin(), maxima_end);
  minima.assign(maxima_end, check->columns.end());
  results.pass1_signs = load_case_signs;
  results.direction_check_passes = check->passes;
  results.direction_check_loadcases = check->loadcases;
  results.direction_check_left_out = check->left_out;
  return true;
}

bool TackleStudySection::_run_combined(velm::Scene& s,
                                       const std::vector<SingleVariation>& single_variations,
                                       CombinedLoadcases combined, AnalysisResults& results) {
  velm::log_info("velm_rigging.reports.tackle_study", "Running combined loadcases");
  const size_t listed = timeline(s).loadcases_without_equilibrium().size();
  const velm_timeline::LoadCasesArgs run{
      .deltas = std::move(combined.deltas),
      .loadcase_names = std::move(combined.loadcase_names),
      .copy_values_from_indices = std::move(combined.grommet_friction_LCs),
      .terminate_func = terminate_func(),
      .feedback_func = feedback_func(),
      .combination_chars = " & ",
      .continuation = true};
  results.i_start_loadcases = velm_timeline::create_merge_and_run_loadcases(s, run);
  if (need_to_terminate()) return false;
  name_unsolved_directions(timeline(s), single_variations, run, listed, results);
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
