// What the solver's benchmarks share: a scene built from a model script, and one solve of it from
// the state the script left, again and again, with the Newton iterations it takes ("iterations")
// and the pages of memory each solve after the first takes from the system afresh ("fresh_pages":
// the minor page faults of the thread that solves, per solve).
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <string>

#include "velm/bridge/scene_statics.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"

namespace velm::bench {

inline std::shared_ptr<Scene> scene_from(const std::string& script) {
  velm::solver::install_scene_statics();
  auto s = std::make_shared<Scene>();
  velm::run_script(script, Value(s));
  return s;
}

// The minor page faults of the calling thread so far.
inline long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

inline void solve_repeatedly(benchmark::State& state, const std::string& script) {
  const auto s = scene_from(script);
  const auto start = s->state();
  // A first solve sets up what the thread keeps; the steady solves are measured.
  s->set_state(*start);
  s->solve_statics();
  int iterations = 0;
  const long faults_before = minor_faults();
  for (auto _ : state) {
    s->set_state(*start);
    iterations = -1;
    const bool ok =
        s->_solve_statics_with_optional_control({}, [&](const std::string&) { ++iterations; });
    if (!ok) {
      state.SkipWithError(s->solve_activity_desc.c_str());
      break;
    }
  }
  state.counters["iterations"] = iterations;
  state.counters["fresh_pages"] =
      static_cast<double>(minor_faults() - faults_before) /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

}  // namespace velm::bench
