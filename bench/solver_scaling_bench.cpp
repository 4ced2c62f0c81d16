// How the static solver scales, on generated rigs built from model scripts: the time of one solve
// from the state the script left and its Newton iterations ("iterations"), 200 load cases
// solved in turn on one scene, 200 small changes of them, and how many rigs of the rows family
// converge.
//
//   chain N: N bodies, each hanging on four slings from the one above (6N unknowns);
//   legs n: one body on n slings from one hook;
//   rows n: a 100 t body under two hooks 12 m apart, n padeyes in columns at x = ±4 and ±8 (or
//   ±2.67 and ±8), spread over y = −3 … 3, each with a shackle on a contact and a sling from its
//   bow to the hook on its side; and 16 padeyes spread evenly along x at y = ±3;
//   independent lifts and beams n: n four-leg lifts, each on its own hook, or n beams on two slings
//   each, side by side in one scene; and 10,000 lifts 20 m apart, the last 200 km from the origin.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/solve_repeatedly.h"
#include "tests/support/solver_families.h"
#include "velm/bridge/scene_statics.h"
#include "velm/scene/frame.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"

namespace {

using velm::Scene;
using velm::Value;
namespace fam = velm::testing::solver_families;

using velm::bench::scene_from;
using velm::bench::solve_repeatedly;

void BM_Chain(benchmark::State& state) {
  solve_repeatedly(state, fam::chain(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Chain)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond);

void BM_Legs(benchmark::State& state) {
  solve_repeatedly(state, fam::legs(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Legs)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(
    benchmark::kMillisecond);

void BM_Rows(benchmark::State& state) {
  solve_repeatedly(state, fam::rows({.padeyes = static_cast<int>(state.range(0))}));
}
BENCHMARK(BM_Rows)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(
    benchmark::kMillisecond);

void BM_RowsInnerAt267(benchmark::State& state) {
  solve_repeatedly(state,
                   fam::rows({.padeyes = static_cast<int>(state.range(0)), .inner_x = 2.67}));
}
BENCHMARK(BM_RowsInnerAt267)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_SpreadAlongX(benchmark::State& state) {
  solve_repeatedly(state, fam::rows({.padeyes = 16, .spread_along_x = true}));
}
BENCHMARK(BM_SpreadAlongX)->Unit(benchmark::kMillisecond);

// Independent lifts in one scene: the time of a solve and the time per lift
// ("per_lift", seconds), and the largest memory the process has held so far ("max_rss_MB": run
// one size per process to read it for that size).
template <class Script>
void solve_independent(benchmark::State& state, const Script& script) {
  const int n = static_cast<int>(state.range(0));
  solve_repeatedly(state, script(n));
  state.counters["per_lift"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// n four-leg lifts, each on its own hook.
void BM_IndependentLifts(benchmark::State& state) {
  solve_independent(state, [](int n) { return fam::independent_lifts(n); });
}
BENCHMARK(BM_IndependentLifts)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// n four-leg lifts 20 m apart along x (the last 200 km from the origin at n = 10,000): the
// Newton iterations of each lift, fewest and most ("lift_iterations_min", "_max"), against those of
// the same lift alone at the origin ("at_origin").
void BM_IndependentLiftsAlongARow(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto s = scene_from(fam::independent_lifts(n, 20.0));
  const auto start = s->state();
  // Each block's progress texts start at iteration 0 and count on.
  auto iterations_of_each = [](Scene& scene) {
    std::vector<int> each;
    const bool ok = scene._solve_statics_with_optional_control({}, [&](const std::string& text) {
      const int it = std::stoi(text.substr(text.find("iteration ") + 10));
      if (it == 0) each.push_back(0);
      each.back() = it;
    });
    return ok ? each : std::vector<int>{};
  };
  std::vector<int> each;
  for (auto _ : state) {
    s->set_state(*start);
    each = iterations_of_each(*s);
    if (each.empty()) {
      state.SkipWithError(s->solve_activity_desc.c_str());
      return;
    }
  }
  const auto alone = scene_from(fam::independent_lifts(1));
  const std::vector<int> at_origin = iterations_of_each(*alone);
  state.counters["lift_iterations_min"] = *std::min_element(each.begin(), each.end());
  state.counters["lift_iterations_max"] = *std::max_element(each.begin(), each.end());
  state.counters["at_origin"] = at_origin.empty() ? -1 : at_origin.front();
  state.counters["per_lift"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IndependentLiftsAlongARow)->Arg(10000)->Unit(benchmark::kMillisecond);

// n beams, each on two slings.
void BM_IndependentBeams(benchmark::State& state) {
  solve_independent(state, fam::independent_beams);
}
BENCHMARK(BM_IndependentBeams)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// 200 load cases solved in turn on scene `s` from `start`, each from where the one before left it:
// load case k gives the body its mass and centre of gravity `load_case(k)`. Counts the Newton
// iterations per load case ("iterations", failed ones included) and the load cases that fail
// ("failed").
template <class LoadCaseOf>
void solve_load_cases(benchmark::State& state, Scene& s, const velm::SceneState& start,
                      const LoadCaseOf& load_case) {
  const auto body = std::dynamic_pointer_cast<velm::RigidBody>(s.node("Body"));
  int failed = 0, iterations = 0;
  for (auto _ : state) {
    s.set_state(start);
    failed = 0;
    iterations = 0;
    for (int k = 0; k < 200; ++k) {
      const fam::LoadCase lc = load_case(k);
      body->set_mass(lc.mass);
      body->set_cog(lc.cog);
      // The first progress text comes before the first iteration.
      --iterations;
      if (!s._solve_statics_with_optional_control({}, [&](const std::string&) { ++iterations; }))
        ++failed;
    }
  }
  state.counters["failed"] = failed;
  state.counters["iterations"] = iterations / 200.0;
}

// 200 load cases on rows 32: mass and centre of gravity varied, solved in turn on one scene.
void BM_LoadCasesRows32(benchmark::State& state) {
  const auto s = scene_from(fam::rows({.padeyes = 32}));
  solve_load_cases(state, *s, *s->state(), fam::load_case);
}
BENCHMARK(BM_LoadCasesRows32)->Unit(benchmark::kMillisecond);

// 200 small changes on rows 32, from its balance: the mass by up to ±1 t and the centre of gravity
// by up to ±5 cm round 100 t and (0.5, 0.2, 1).
void BM_SmallChangesRows32(benchmark::State& state) {
  const auto s = scene_from(fam::rows({.padeyes = 32}));
  if (!s->solve_statics()) {
    state.SkipWithError(s->solve_activity_desc.c_str());
    return;
  }
  solve_load_cases(state, *s, *s->state(), [](int k) {
    return fam::LoadCase{
        100.0 + std::sin(0.37 * k),
        velm::Vector3(0.5 + 0.05 * std::sin(0.91 * k), 0.2 + 0.05 * std::cos(1.13 * k), 1.0)};
  });
}
BENCHMARK(BM_SmallChangesRows32)->Unit(benchmark::kMillisecond);

// Robustness over the rows family: every rig of rows 4 … 64 with the inner padeyes at x = ±4 and
// ±2.67, and the 16 padeyes along x, each with its centre of gravity where the family puts it and
// moved by 0.3 m either way along x and y (55 rigs), solved once each from the state its script
// left; the rigs that converge ("solved") and the Newton iterations of all of them ("iterations").
void BM_RowsFamilySolved(benchmark::State& state) {
  std::vector<fam::Rows> rigs;
  const double moves[][2] = {{0, 0}, {0.3, 0}, {-0.3, 0}, {0, 0.3}, {0, -0.3}};
  for (int n : {4, 8, 16, 32, 64})
    for (double inner : {4.0, 2.67})
      for (const auto& m : moves)
        rigs.push_back({.padeyes = n, .inner_x = inner, .cog_dx = m[0], .cog_dy = m[1]});
  for (const auto& m : moves)
    rigs.push_back({.padeyes = 16, .spread_along_x = true, .cog_dx = m[0], .cog_dy = m[1]});
  int solved = 0, iterations = 0;
  for (auto _ : state) {
    solved = 0;
    iterations = 0;
    for (const fam::Rows& r : rigs) {
      const auto s = scene_from(fam::rows(r));
      --iterations;  // the first progress text comes before the first iteration
      solved +=
          s->_solve_statics_with_optional_control({}, [&](const std::string&) { ++iterations; });
    }
  }
  state.counters["solved"] = solved;
  state.counters["rigs"] = static_cast<double>(rigs.size());
  state.counters["iterations"] = iterations;
}
BENCHMARK(BM_RowsFamilySolved)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
