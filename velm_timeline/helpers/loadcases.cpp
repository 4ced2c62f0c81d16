// The single-variation run and the combined run of load cases.
#include "velm_timeline/helpers/loadcases.h"

#include <any>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/solver/stages.h"
#include "velm_timeline/helpers/case_runner.h"
#include "velm_timeline/internal/loadcase_io.h"
#include "velm_timeline/timeline.h"

namespace velm_timeline {

using internal::SolveEnd;
using internal::TimeLineAccess;
using velm::Value;

namespace {

// base + delta for a numeric base value.
Value varied(const TimeProperty& p, const Value& base, double delta) {
  if (!base.is_number())
    throw velm::TypeError("Can not vary non-numeric property " + p.name() + " of " +
                          p.node()->name());
  return Value(base.as_real() + delta);
}

void give_feedback(const velm::Scene::FeedbackFunc& feedback, const std::string& text) {
  if (feedback) feedback(text);
}

bool stop_asked(const velm::Scene::StopFunc& stop) {
  return stop && stop();
}

// Runs `body`; when it fails, runs `undo` (whose own failure is dropped) and passes the first on.
template <class Undo, class Body>
void undo_on_failure(const Undo& undo, const Body& body) {
  try {
    body();
  } catch (...) {
    try {
      undo();
    } catch (...) {
    }
    throw;
  }
}

// The base value of `p` back, the base-case state assigned, solved.
void restore_basecase(velm::Scene& scene, const TimeLine& t, const TimeProperty& p) {
  internal::write_assignments(scene, {{&p, p.base_value()}});
  scene.set_state(TimeLineAccess::base_state(t));
  internal::solve_basecase(scene, "The base case");
}

// The base value of each property, in order.
std::vector<Value> base_values(const TimeLine& t) {
  std::vector<Value> out;
  out.reserve(t.properties().size());
  for (const auto& p : t.properties()) out.push_back(p->base_value());
  return out;
}

// The values of the new load cases, one per property, as the combined run defines them.
std::vector<Value> loadcase_values(const TimeLine& t, const std::vector<double>& deltas,
                                   const std::vector<size_t>& copy_from) {
  std::vector<Value> out;
  out.reserve(t.properties().size());
  for (size_t p = 0; p < t.properties().size(); ++p) {
    const TimeProperty& prop = *t.properties()[p];
    const Value& base = prop.base_value();
    if (p < deltas.size()) {
      out.push_back(varied(prop, base, deltas[p]));
      continue;
    }
    const Value* value = &base;
    for (auto i = copy_from.rbegin(); i != copy_from.rend(); ++i)
      if (prop.values()[*i] != base) {
        value = &prop.values()[*i];
        break;
      }
    out.push_back(*value);
  }
  return out;
}

// A new load case: its name, and the load case of the arguments whose values it takes (its values
// are built again when it runs, so that a run of many thousand load cases holds each only once, in
// the timeline's tables).
struct Combined {
  std::string name;
  size_t source;
};

size_t hash_of(const std::vector<Value>& values) {
  size_t h = values.size();
  for (const Value& v : values) h = h * 1000003u ^ velm::hash_value(v);
  return h;
}

// The smallest stage of a continuation, as a part of the whole way: a leg that finds no balance
// in stages this small has none the scene follows to. Where slings go slack or nearly so in the
// last part of the way, a lift balances there only in small stages (docs/timeline.md, "The runs",
// gives the rigs). Only a leg that finds no balance in larger stages goes down to it.
constexpr double kSmallestStage = 1.0 / 128.0;

// The values `from` and `to` (one per property) at the part `part` (0 to 1) of the way between
// them: each real between the two; every other value (an enum, a list, None) is `to`'s from the
// first stage on. The whole way gives `to` itself.
std::vector<Value> between(const std::vector<Value>& from, const std::vector<Value>& to,
                           double part) {
  if (part >= 1.0) return to;
  std::vector<Value> out;
  out.reserve(to.size());
  for (size_t p = 0; p < to.size(); ++p) {
    if (from[p].is_real() && to[p].is_real()) {
      const double a = from[p].as_real();
      out.emplace_back(a + part * (to[p].as_real() - a));
    } else {
      out.push_back(to[p]);
    }
  }
  return out;
}

// One leg of a path: from the balance where the leg starts, the scene solved with the values that
// `write(part)` writes, in stages up to the whole way (part 1).
SolveEnd solve_leg(velm::Scene& scene, const velm::SceneState& start, const StageWrite& write,
                   const velm::Scene::StopFunc& stop) {
  using velm::solver::StageEnd;
  std::shared_ptr<velm::SceneState> reached;  // the balance of the last stage solved
  const velm::solver::WayEnd leg = velm::solver::in_stages(kSmallestStage, [&](double part) {
    scene.set_state(reached ? *reached : start);
    write(part);
    const SolveEnd end = internal::solve(scene, stop);
    if (end == SolveEnd::Converged && part < 1.0) reached = scene.state();
    return end == SolveEnd::Converged ? StageEnd::Reached
           : end == SolveEnd::Stopped ? StageEnd::Stopped
                                      : StageEnd::NotReached;
  });
  return leg.end == StageEnd::Reached   ? SolveEnd::Converged
         : leg.end == StageEnd::Stopped ? SolveEnd::Stopped
                                        : SolveEnd::NotConverged;
}

// The legs of a path one after another, each from the balance the one before reached.
SolveEnd solve_path(velm::Scene& scene, const velm::SceneState& start, const StagePath& path,
                    const velm::Scene::StopFunc& stop) {
  std::shared_ptr<velm::SceneState> reached;
  for (size_t leg = 0; leg < path.size(); ++leg) {
    const SolveEnd end = solve_leg(scene, reached ? *reached : start, path[leg], stop);
    if (end != SolveEnd::Converged) return end;
    if (leg + 1 < path.size()) reached = scene.state();
  }
  return SolveEnd::Converged;
}

// The second tries of a load case that found no balance from `start`, each solve working out its
// own first stiffness: each path in turn (a stage that finds no balance halved, from the last
// balance, down to the smallest), then the whole load case from `start` with a softened start
// (the solver's restart with the whole budget). The scene's handed stiffness is its own again
// afterwards.
SolveEnd solve_again(velm::Scene& scene, const velm::SceneState& start,
                     const std::vector<StagePath>& paths, const StageWrite& write,
                     const velm::Scene::StopFunc& stop) {
  const std::shared_ptr<const velm::solver::StartingStiffness> handed = scene.starting_stiffness;
  scene.starting_stiffness.reset();
  SolveEnd end = SolveEnd::NotConverged;
  undo_on_failure([&] { scene.starting_stiffness = handed; },
                  [&] {
                    for (const StagePath& path : paths) {
                      end = solve_path(scene, start, path, stop);
                      if (end != SolveEnd::NotConverged) return;
                    }
                    scene.softened_start = true;
                    undo_on_failure([&] { scene.softened_start = false; },
                                    [&] {
                                      scene.set_state(start);
                                      write(1.0);
                                      end = internal::solve(scene, stop);
                                    });
                    scene.softened_start = false;
                  });
  scene.starting_stiffness = handed;
  return end;
}

// The paths of a load case's continuation from the base values `base` to its values `values`, of
// which the first `n_deltas` are its deltas and the rest are taken over from other load cases (a
// grommet's friction). All values together; where both parts change something, also the deltas
// first and the rest after them, then the other way round: where slings go slack on the way, the
// balance that one order follows to may lie beyond reach of the other's.
std::vector<StagePath> paths_of(velm::Scene& scene, const TimeLine& t,
                                const std::vector<Value>& base, const std::vector<Value>& values,
                                size_t n_deltas) {
  const auto leg = [&scene, &t](std::vector<Value> from, std::vector<Value> to) -> StageWrite {
    return [&scene, &t, from = std::move(from), to = std::move(to)](double part) {
      internal::write_assignments(scene, TimeLineAccess::assignments(t, between(from, to, part)));
    };
  };
  std::vector<StagePath> paths{{leg(base, values)}};
  std::vector<Value> deltas_only = base;  // the deltas applied, the rest at its base values
  std::vector<Value> rest_only = values;  // the rest taken over, the deltas at their base values
  bool deltas_change = false, rest_changes = false;
  for (size_t p = 0; p < values.size(); ++p) {
    const bool changed = !internal::identical(base[p], values[p]);
    if (p < n_deltas) {
      deltas_only[p] = values[p];
      rest_only[p] = base[p];
      deltas_change = deltas_change || changed;
    } else {
      rest_changes = rest_changes || changed;
    }
  }
  if (deltas_change && rest_changes) {
    paths.push_back({leg(base, deltas_only), leg(deltas_only, values)});
    paths.push_back({leg(base, rest_only), leg(rest_only, values)});
  }
  return paths;
}

// The values of load case j of `args`, as the combined run defines them.
std::vector<Value> values_of(const TimeLine& t, const LoadCasesArgs& args, size_t j) {
  static const std::vector<size_t> none;
  return loadcase_values(
      t, args.deltas[j],
      j < args.copy_values_from_indices.size() ? args.copy_values_from_indices[j] : none);
}

// The new load cases of `args`, every one built, and so checked, before the first one runs (the
// timeline's load cases before them end at `first`). Load cases with equal values become one, at
// the first one's place, their names joined in order.
std::vector<Combined> merged_loadcases(const TimeLine& t, const LoadCasesArgs& args, size_t first) {
  const size_t n_props = t.properties().size();
  if (args.loadcase_names.size() != args.deltas.size())
    throw velm::ValueError(
        "Every load case needs a name: " + std::to_string(args.loadcase_names.size()) +
        " names for " + std::to_string(args.deltas.size()) + " load cases");
  std::vector<Combined> merged;
  std::unordered_multimap<size_t, size_t> index;  // hash of the values -> place in merged
  for (size_t j = 0; j < args.deltas.size(); ++j) {
    const std::string& name = args.loadcase_names[j];
    if (args.deltas[j].size() > n_props)
      throw velm::ValueError("Load case " + name + " has " + std::to_string(args.deltas[j].size()) +
                             " deltas for " + std::to_string(n_props) + " properties");
    if (j < args.copy_values_from_indices.size())
      for (size_t i : args.copy_values_from_indices[j])
        if (i >= first) throw velm::IndexError("load case index out of range");
    const std::vector<Value> values = values_of(t, args, j);
    const size_t h = hash_of(values);
    bool equal = false;
    for (auto [it, end] = index.equal_range(h); it != end && !equal; ++it)
      if (values_of(t, args, merged[it->second].source) == values) {
        merged[it->second].name += args.combination_chars + name;
        equal = true;
      }
    if (equal) continue;
    index.emplace(h, merged.size());
    merged.push_back({name, j});
  }
  return merged;
}

// What the runs wrote to each scene their cases run on: a load case writes only the values in
// which it differs from the one before it there (the case's memory of its scene, kept from run
// to run on kept copies while the timeline's properties stay).
struct Written {
  std::vector<std::shared_ptr<TimeProperty>> properties;
  internal::WrittenValues values;
};
internal::WrittenValues& written_on(const CaseContext& context, const TimeLine& t) {
  std::any& memory = *context.memory;
  auto* w = std::any_cast<std::shared_ptr<Written>>(&memory);
  if (!w || !*w || (*w)->properties != t.properties()) {
    memory = std::make_shared<Written>(Written{t.properties(), internal::WrittenValues(t)});
    w = std::any_cast<std::shared_ptr<Written>>(&memory);
  }
  return (*w)->values;
}

// Load case k of `count`, `c` with its `values`, on the scene `on`: written, solved (where it finds
// no balance, by continuation from the base balance where `args` asks for it), recorded where it
// balances; otherwise the values before written back.
CaseOutcome run_loadcase(velm::Scene& on, const TimeLine& t, const LoadCasesArgs& args,
                         const Combined& c, std::vector<Value> values, size_t k, size_t count,
                         const CaseContext& context) {
  context.feedback("Running loadcase " + std::to_string(k + 1) + " of " + std::to_string(count) +
                   ": " + c.name);
  internal::WrittenValues& held = written_on(context, t);
  // The values before, to go back to when this load case's solve is stopped.
  std::vector<Value> before = held.read(on);
  const auto back = [&] {
    held.forget();
    internal::write_assignments(on, TimeLineAccess::assignments(t, before));
  };
  held.write(on, values, before);
  SolveEnd end = SolveEnd::Stopped;
  undo_on_failure(back, [&] {
    on.softened_start = args.softened_start;
    try {
      end = internal::solve(on, context.stop);
    } catch (...) {
      on.softened_start = false;
      throw;
    }
    on.softened_start = false;
    if (end != SolveEnd::NotConverged || !args.continuation) return;
    // The retries write every value: the next load case here writes every one too.
    held.forget();
    const std::vector<Value> base = base_values(t);
    const StageWrite write = [&](double part) {
      internal::write_assignments(on, TimeLineAccess::assignments(t, between(base, values, part)));
    };
    end = solve_again(on, TimeLineAccess::base_state(t),
                      paths_of(on, t, base, values, args.deltas[c.source].size()), write,
                      context.stop);
  });
  // The values move into the tables: a run of many load cases holds each only once.
  if (end == SolveEnd::Converged)
    return {.end = CaseEnd::Recorded, .name = c.name, .values = std::move(values)};
  back();
  if (end == SolveEnd::Stopped) return {.end = CaseEnd::Stopped};
  // No balance: the load case is not stored, and the run goes on with the next one.
  return {.end = CaseEnd::NotConverged, .name = c.name};
}

}  // namespace

bool solve_by_continuation(velm::Scene& scene, const velm::SceneState& start,
                           const std::vector<StagePath>& paths, const StageWrite& write,
                           const velm::Scene::StopFunc& stop) {
  return solve_again(scene, start, paths, write, stop) == SolveEnd::Converged;
}

std::vector<std::vector<double>> run_variation_matrix(velm::Scene& scene,
                                                      const VariationMatrixArgs& args) {
  // The new timeline is complete (and every variation checked) before it becomes `t`.
  auto t = TimeLine::create(scene);
  for (const Request& r : args.request) t->add_stored_result(r.node, r.name);
  for (const Variation& v : args.variations) {
    auto p = t->add_property(v.node, v.name);
    varied(*p, p->base_value(), v.delta);
  }
  scene.set_t(Value(t));

  std::vector<double> base;
  for (const auto& r : t->stored_results()) base.push_back(r->get_basecase_value());
  std::vector<std::vector<double>> rows;
  const size_t n = args.variations.size();
  for (size_t k = 0; k < n; ++k) {
    if (stop_asked(args.terminate_func)) break;
    const Variation& v = args.variations[k];
    const TimeProperty& p = *t->properties()[k];
    const std::string counted = std::to_string(k + 1) + " of " + std::to_string(n);
    const std::string desc = v.node->name() + " " + v.name + " " + velm::repr_real(v.delta);
    give_feedback(args.feedback_func, "Running variation " + counted + ": " + desc);
    const std::string what = "Variation " + counted + " (" + desc + ")";
    internal::write_assignments(scene, {{&p, varied(p, p.base_value(), v.delta)}});
    SolveEnd end = SolveEnd::Stopped;
    std::vector<double> row;
    undo_on_failure(
        [&] { restore_basecase(scene, *t, p); },
        [&] {
          end = internal::solve(scene, args.terminate_func);
          if (end == SolveEnd::NotConverged && args.continuation) {
            const StageWrite write = [&](double part) {
              internal::write_assignments(scene, {{&p, varied(p, p.base_value(), part * v.delta)}});
            };
            end = solve_again(scene, TimeLineAccess::base_state(*t), {{write}}, write,
                              args.terminate_func);
          }
          if (end == SolveEnd::Stopped) return;
          // No balance: nothing is read, and no change is known.
          if (end == SolveEnd::NotConverged) {
            t->add_loadcase_without_equilibrium({what, scene.solve_activity_desc});
            row.assign(base.size(), std::nan(""));
            return;
          }
          row = TimeLineAccess::read_results(*t);
          for (size_t r = 0; r < row.size(); ++r) row[r] -= base[r];
        });
    restore_basecase(scene, *t, p);
    if (end == SolveEnd::Stopped) break;
    rows.push_back(std::move(row));
  }
  return rows;
}

size_t create_merge_and_run_loadcases(velm::Scene& scene, const LoadCasesArgs& args) {
  const auto t = timeline_of(scene);
  if (!t) throw velm::ValueError("The scene has no timeline to run load cases on");
  const size_t first = t->loadcase_count();
  const std::vector<Combined> merged = merged_loadcases(*t, args, first);
  // The tables have their room before the run: appending on the calling thread then moves nothing
  // that the cases, built on other threads, read of the load cases they copy.
  TimeLineAccess::reserve(*t, merged.size());
  run_cases(*t, TimeLineAccess::base_state(*t),
            {.count = merged.size(),
             .run =
                 [&](velm::Scene& on, size_t k, const CaseContext& context) {
                   const Combined& c = merged[k];
                   return run_loadcase(on, *t, args, c, values_of(*t, args, c.source), k,
                                       merged.size(), context);
                 },
             .terminate_func = args.terminate_func,
             .feedback_func = args.feedback_func,
             .kept = args.kept});
  return first;
}

}  // namespace velm_timeline
