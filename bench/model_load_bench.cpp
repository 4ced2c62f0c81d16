// Benchmarks of loading models as `velm run` loads them, the model script run into a new scene:
// 1,000, 4,000 and 16,000 slings, each given its own analysis record, and the large model of the
// studio's benchmarks (bench/large_model.h: 1,500 copies of the demo lift, 27,000 listed nodes).
// Goal: loading takes time linear in the items, 16,000 slings no more than 20 times 1,000 (g++
// Release, with the machine's load).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/large_model.h"
#include "velm/core/value.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/package.h"

namespace {

// Slings 10 m long hanging side by side, each between a pin of its own above and one below, each
// given a record of its own as a saved model gives them.
std::string slings_model(int count) {
  std::string text;
  char line[512];
  for (int i = 0; i < count; ++i) {
    const double x = 2.0 * i;
    std::snprintf(line, sizeof line,
                  "s.new_point('P%d top', position=(%.1f, 0.0, 10.0))\n"
                  "s.new_circle('C%d top', parent='P%d top', axis=(0.0, 1.0, 0.0), radius=0.1)\n"
                  "s.new_point('P%d bottom', position=(%.1f, 0.0, 0.0))\n"
                  "s.new_circle('C%d bottom', parent='P%d bottom', axis=(0.0, 1.0, 0.0), "
                  "radius=0.1)\n",
                  i, x, i, i, i, x, i, i);
    text += line;
    std::snprintf(line, sizeof line,
                  "RopeLoop(s, 'Sling %d', connections=('C%d top', 'C%d bottom'),\n"
                  "         data=RopeLoopUserProperties(type='Sling', poslist_ID='%d', "
                  "diameter=48, length=10.0, eyeA_length=1.2, eyeB_length=1.2, "
                  "spliceA_length=1.0, spliceB_length=1.0),\n"
                  "         analysis_data=RopeLoopAnalysisData(length_tolerance_str='2.0d'))\n",
                  i, i, i, i + 1);
    text += line;
  }
  return text;
}

// Runs `text` into a new scene that finds resources in `folder`, as `velm run` of a file there
// does; the scene is made and dropped outside the time measured.
void load(benchmark::State& state, const std::string& text, const std::filesystem::path& folder) {
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_shared<velm::Scene>();
    scene->resource_provider()->set_model_dir(folder);
    state.ResumeTiming();
    velm::run_script(text, velm::Value(scene));
    state.PauseTiming();
    state.counters["nodes"] = static_cast<double>(scene->_nodes().size());
    scene.reset();
    state.ResumeTiming();
  }
}

void BM_LoadSlingsWithRecords(benchmark::State& state) {
  velm_rigging::load_package();
  const int count = static_cast<int>(state.range(0));
  load(state, slings_model(count), std::filesystem::temp_directory_path());
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LoadSlingsWithRecords)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_LoadLargeModel(benchmark::State& state) {
  velm_rigging::load_package();  // before the model is made: making it runs the demo lift
  const std::filesystem::path& file = velm::bench::large_model_file();
  load(state, velm::bench::read_file(file), file.parent_path());
}
BENCHMARK(BM_LoadLargeModel)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
