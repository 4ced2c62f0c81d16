// What the solver's benchmarks share: a scene built from a model script, and one solve of it from
// the state the script left, again and again, with the Newton iterations it takes ("iterations").
#pragma once

#include <benchmark/benchmark.h>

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

inline void solve_repeatedly(benchmark::State& state, const std::string& script) {
  const auto s = scene_from(script);
  const auto start = s->state();
  int iterations = 0;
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
}

}  // namespace velm::bench
