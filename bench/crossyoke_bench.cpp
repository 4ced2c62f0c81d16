// Time to build a lifting beam: what a user waits for when a beam loads its definition file and
// gets its movable trunnions (also each time a saved model that holds one is opened).
// Goals (Release): loading resources/example.crossyoke.csv and adding three trunnions under 5 ms;
// running examples/crane_hoist_beam.velm with its first solve under 100 ms.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "velm/core/channels.h"
#include "velm/scene/scene.h"
#include "velm/script/host_names.h"
#include "velm_rigging/nodes/crossyoke.h"
#include "velm_rigging/package.h"

namespace {

// The beam writes each padeye row to the console; kept out of the benchmark's report.
void quiet_console() {
  velm::ChannelSink sink = velm::default_channel_sink();
  sink.on_console = [](const std::string&) {};
  velm::set_channel_sink(sink);
}

void BM_LoadExampleBeamWithThreeTrunnions(benchmark::State& state) {
  velm_rigging::load_package();
  quiet_console();
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_shared<velm::Scene>();
    auto beam = scene->construct<velm_rigging::CrossYoke>("beam");
    state.ResumeTiming();
    beam->set_path("res: example.crossyoke.csv");
    beam->add_trunnion("T1", "S1");
    beam->add_trunnion("T2", "S2");
    beam->add_trunnion("T3", "S3");
  }
}
BENCHMARK(BM_LoadExampleBeamWithThreeTrunnions)->Unit(benchmark::kMillisecond);

// A reload rebuilds the fixed equipment and removes the movable trunnions: the same again.
void BM_ReloadExampleBeamWithThreeTrunnions(benchmark::State& state) {
  velm_rigging::load_package();
  quiet_console();
  auto scene = std::make_shared<velm::Scene>();
  auto beam = scene->construct<velm_rigging::CrossYoke>("beam");
  for (auto _ : state) {
    beam->set_path("res: example.crossyoke.csv");
    beam->add_trunnion("T1", "S1");
    beam->add_trunnion("T2", "S2");
    beam->add_trunnion("T3", "S3");
  }
}
BENCHMARK(BM_ReloadExampleBeamWithThreeTrunnions)->Unit(benchmark::kMillisecond);

// The crane, hoist and beam example as `velm run … --solve` runs it: a new scene, the script, the
// first solve.
void BM_RunCraneHoistBeamExampleAndSolve(benchmark::State& state) {
  velm_rigging::load_package();
  velm::register_host_script_names();
  quiet_console();
  std::ifstream in(std::string(VELM_SOURCE_DIR) + "/examples/crane_hoist_beam.velm");
  std::stringstream text;
  text << in.rdbuf();
  for (auto _ : state) {
    auto scene = std::make_shared<velm::Scene>();
    scene->run_code(text.str());
    if (!scene->solve_statics()) state.SkipWithError("the example did not solve");
  }
}
BENCHMARK(BM_RunCraneHoistBeamExampleAndSolve)->Unit(benchmark::kMillisecond);

}  // namespace
