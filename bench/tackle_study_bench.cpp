// Benchmarks of the rigging-analysis run: the whole run (working copy, base case, requests, single
// variations and the combined load cases on the copy's timeline) on the four-sling lift, in smart
// mode (8 governing load cases, merged to 2) and in full mode (16 combinations).
// Goals (Release): each mode under 0.3 s.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/four_sling_lift.h"
#include "velm/scene/scene.h"
#include "velm_reporting/section.h"
#include "velm_rigging/package.h"
#include "velm_rigging/reports/tackle_study.h"

namespace {

void BM_RunAnalysisOfTheFourSlingLift(benchmark::State& state) {
  velm_rigging::load_package();
  auto s = std::make_shared<velm::Scene>();
  s->set_resource_provider(std::make_shared<velm::ResourceProvider>(
      std::vector<std::filesystem::path>{VELM_DEFAULT_RESOURCE_DIR}));
  s->run_code(velm::testing::four_sling_lift());
  const auto report = velm_reporting::Report::create(s, "Lift");
  report->set_feedback_sink({});
  const auto section = std::make_shared<velm_rigging::TackleStudySection>(report);
  section->DoCoGVariation = false;
  section->smart = state.range(0) == 1;
  size_t loadcases = 0;
  for (auto _ : state) {
    const auto result = section->_run_analysis();
    if (!result) {
      state.SkipWithError("the run stopped");
      break;
    }
    loadcases = result->results.loadcase_names.size();
  }
  state.SetLabel(section->smart ? "smart" : "full");
  state.counters["loadcases"] = static_cast<double>(loadcases);
}
BENCHMARK(BM_RunAnalysisOfTheFourSlingLift)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
