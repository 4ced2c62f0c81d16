// Benchmarks of the rigging-analysis run: the whole run (working copy, base case, requests, single
// variations and the combined load cases on the copy's timeline) on the four-sling lift, in smart
// mode (8 governing load cases, merged to 2) and in full mode (16 combinations). Goals (Release):
// each mode under 0.3 s.
//
// And the memory a run keeps per stored load case: full mode on a lift of ten slings (twelve single
// variations, 4096 combinations), the heap counted by this program's own operator new. Goal: a
// run of 262,144 load cases within 1 GB, so under 4 kB per stored load case, and its peak alike.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tests/support/four_sling_lift.h"
#include "tests/support/ring_lift.h"
#include "velm/scene/scene.h"
#include "velm_reporting/section.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/package.h"
#include "velm_timeline/timeline.h"

// --- the heap, counted

namespace {
std::atomic<size_t> g_heap_in_use{0};  // [bytes]
std::atomic<size_t> g_heap_peak{0};    // [bytes]

void* counted_allocation(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  const size_t now = g_heap_in_use += malloc_usable_size(p);
  for (size_t peak = g_heap_peak; now > peak && !g_heap_peak.compare_exchange_weak(peak, now);) {
  }
  return p;
}
void counted_free(void* p) noexcept {
  if (!p) return;
  g_heap_in_use -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(size_t n) {
  return counted_allocation(n);
}
void* operator new[](size_t n) {
  return counted_allocation(n);
}
void operator delete(void* p) noexcept {
  counted_free(p);
}
void operator delete[](void* p) noexcept {
  counted_free(p);
}
void operator delete(void* p, size_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, size_t) noexcept {
  counted_free(p);
}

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

void BM_MemoryPerStoredLoadcase(benchmark::State& state) {
  velm_rigging::load_package();
  auto s = std::make_shared<velm::Scene>();
  s->set_resource_provider(std::make_shared<velm::ResourceProvider>(
      std::vector<std::filesystem::path>{VELM_DEFAULT_RESOURCE_DIR}));
  s->run_code(velm::testing::ring_lift(10));
  const auto report = velm_reporting::Report::create(s, "Lift");
  report->set_feedback_sink({});
  const auto section = std::make_shared<velm_rigging::TackleStudySection>(report);
  section->smart = false;
  section->lifted_object_mass_node_name = "Box";
  section->cog_deltas = {{0.5, 0.3, 0.0}, false};
  double kept = 0, peak = 0, loadcases = 0;
  for (auto _ : state) {
    const size_t before = g_heap_in_use;
    g_heap_peak = before;
    auto result = section->_run_analysis();
    if (!result) {
      state.SkipWithError("the run stopped");
      break;
    }
    const auto t = velm_timeline::timeline_of(*result->working_copy);
    loadcases = static_cast<double>(t->loadcase_count() - 1);
    kept = static_cast<double>(g_heap_in_use - before) / loadcases;
    peak = static_cast<double>(g_heap_peak - before) / loadcases;
    // The working copy, and its load cases, go with the section's next run.
    section->working_copy.reset();
    result.reset();
  }
  state.counters["loadcases"] = loadcases;
  state.counters["kept_bytes_per_loadcase"] = kept;
  state.counters["peak_bytes_per_loadcase"] = peak;
}
BENCHMARK(BM_MemoryPerStoredLoadcase)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
