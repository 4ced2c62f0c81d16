// The timeline's combined run: 200 load cases over 30 properties with 40 stored results, on a scene
// of the tests' Gauge nodes (no degrees of freedom), so that what is measured is the timeline's own
// work: building, merging, writing and recording. Goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/velm_timeline/gauge_node.h"
#include "velm/bridge/scene_statics.h"
#include "velm_timeline/helpers/loadcases.h"
#include "velm_timeline/timeline.h"

namespace {

using velm::testing::Gauge;

constexpr int kGauges = 20;        // y and z of each: 40 stored results
constexpr int kVariedGauges = 15;  // a and b of each: 30 properties
constexpr int kLoadCases = 200;

void BM_CreateMergeAndRunLoadcases(benchmark::State& state) {
  velm::solver::install_scene_statics();
  auto s = std::make_shared<velm::Scene>();
  std::vector<std::shared_ptr<Gauge>> gauges;
  for (int i = 0; i < kGauges; ++i) gauges.push_back(Gauge::create(*s, "G" + std::to_string(i)));

  velm_timeline::LoadCasesArgs args;
  for (int j = 0; j < kLoadCases; ++j) {
    std::vector<double> deltas;
    for (int p = 0; p < 2 * kVariedGauges; ++p) deltas.push_back(0.001 * ((j * 31 + p) % 97));
    deltas[0] = 0.001 * j;  // every load case differs: none merge
    args.deltas.push_back(std::move(deltas));
    args.loadcase_names.push_back("LC" + std::to_string(j + 1));
  }

  for (auto _ : state) {
    state.PauseTiming();
    auto t = velm_timeline::TimeLine::create(*s);
    s->set_t(velm::Value(t));
    for (const auto& g : gauges) {
      t->add_stored_result(g, "y");
      t->add_stored_result(g, "z");
    }
    for (int i = 0; i < kVariedGauges; ++i) {
      t->add_property(gauges[i], "a");
      t->add_property(gauges[i], "b");
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(velm_timeline::create_merge_and_run_loadcases(*s, args));
    state.PauseTiming();
    t->activate_basecase();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateMergeAndRunLoadcases)->Unit(benchmark::kMillisecond);

}  // namespace
