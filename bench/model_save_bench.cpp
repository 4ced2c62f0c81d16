// Benchmarks of writing a model's script (Scene::give_python_code, what `velm run --save`, the
// studio's Save and a copy of the scene write) on the rack yard (bench/rack_yard.h): 70, 140, 280
// and 560 rack lifts, each with a hoist loading its hook model, a lifting beam from its definition
// file, a module with a visual and four shackles. Goal: the write takes time linear in the model,
// each doubling of the lifts at most 2.2 times the CPU (g++ Release, with the machine's load).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/rack_yard.h"
#include "velm/core/channels.h"
#include "velm/core/value.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/package.h"

namespace {

void BM_WriteRackYard(benchmark::State& state) {
  velm_rigging::load_package();
  const int lifts = static_cast<int>(state.range(0));
  auto scene = std::make_shared<velm::Scene>();
  scene->resource_provider()->set_model_dir(velm::bench::rack_yard_folder());
  velm_rigging::Shackle::use_catalogue_of(*scene);
  {
    // The lifting beams print their lift points as they read them.
    const velm::ChannelSilence quiet;
    velm::run_script(velm::bench::rack_yard(lifts), velm::Value(scene));
  }
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string script = scene->give_python_code();
    bytes = script.size();
    benchmark::DoNotOptimize(script.data());
  }
  state.counters["nodes"] = static_cast<double>(scene->_nodes().size());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteRackYard)
    ->Arg(70)
    ->Arg(140)
    ->Arg(280)
    ->Arg(560)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
