// Benchmarks of the rigging-analysis run: the whole run (working copy, base case, requests, single
// variations and the combined load cases on the copy's timeline) on the four-sling lift, in smart
// mode (8 governing load cases, merged to 2) and in full mode (16 combinations). Goals (Release):
// each mode under 0.3 s.
//
// Smart mode against every combination on three rigs with length tolerances that leave slings slack
// in the governing load cases (eight and twelve slings on padeyes, tests/velm_rigging/analysis, the
// CoG varied in x and y; the demo lift with its settings): the time of smart mode's run, on every
// core. Counters: the load cases each mode ran (smart mode's single-variation runs, direction
// check and combined load cases), and the largest difference of smart mode from every combination,
// value by value in per cent, of the rigging loads (goal: under 1) and of the lift-point table
// (goal: under 5).
//
// And the memory a run keeps per stored load case: full mode on a lift of ten slings (twelve single
// variations, 4096 combinations), the heap counted by this program's own operator new. Goal: a
// run of 262,144 load cases within 1 GB, so under 4 kB per stored load case, and its peak alike.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/four_sling_lift.h"
#include "tests/support/ring_lift.h"
#include "velm/core/text_file.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_reporting/report.h"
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

// What the chapter prints of a finished run: the largest load of every sling, grommet and
// shackle, and the lift-point table (the load and angle ranges of every lift point; NaN for
// "slack").
struct Printed {
  std::vector<double> rigging;
  std::vector<double> lift_points;
};

Printed printed_values(velm_rigging::TackleStudySection& section, velm_rigging::RunResult& run) {
  Printed out;
  for (const auto& result : velm_timeline::timeline_of(*run.working_copy)->stored_results()) {
    const velm::Node* node = result->node().get();
    if ((dynamic_cast<const velm_rigging::RopeLoop*>(node) && result->property() == "tension") ||
        (dynamic_cast<const velm_rigging::Shackle*>(node) && result->property() == "load"))
      out.rigging.push_back(result->maxval());
  }
  velm_reporting::PdfReport pdf;
  section._add_anchorpads(*run.working_copy, pdf, {});
  for (const auto& element : pdf.elements()) {
    const auto* table = std::get_if<velm_reporting::Table>(&element);
    if (!table || table->rows().size() < 2 || table->rows()[0].size() != 10) continue;
    for (size_t i = 1; i < table->rows().size(); ++i)
      for (size_t j = 1; j < 10; ++j) {
        const auto* number = std::get_if<velm::Num>(&table->rows()[i][j]);
        out.lift_points.push_back(number ? number->value() : std::nan(""));
      }
  }
  return out;
}

// The largest difference of `a` from `b`, value by value, in per cent of `b`.
double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double out = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (!std::isnan(a[i]) && !std::isnan(b[i]) && b[i] != 0)
      out = std::max(out, 100 * std::abs(a[i] - b[i]) / std::abs(b[i]));
  return out;
}

void BM_SmartAgainstFullMode(benchmark::State& state) {
  velm_rigging::load_package();
  const char* models[] = {"tests/velm_rigging/analysis/eight_slings_on_padeyes.velm",
                          "tests/velm_rigging/analysis/twelve_slings_on_padeyes.velm",
                          "examples/demo_lift.velm"};
  const std::filesystem::path model =
      std::filesystem::path(VELM_SOURCE_DIR) / models[state.range(0)];
  auto s = std::make_shared<velm::Scene>();
  s->resource_provider()->set_model_dir(model.parent_path());
  s->run_code(velm::read_text_file(model.string(), velm::kMaxScriptBytes));
  const auto report = velm_reporting::Report::create(s, "Lift");
  report->set_feedback_sink({});
  const auto section = std::make_shared<velm_rigging::TackleStudySection>(report);
  section->lifted_object_mass_node_name = state.range(0) == 2 ? "Module" : "Box";
  section->cog_deltas = {{0.5, 0.3, 0.0}, false};
  // The load cases a run solved: single-variation runs, direction check, the rest.
  const auto loadcases = [](const velm_rigging::RunResult& run) {
    const auto& r = run.results;
    const size_t single = r.pass1_deltas ? r.single_variations.size() : 0;
    return static_cast<double>(single + r.direction_check_loadcases +
                               velm_timeline::timeline_of(*run.working_copy)->loadcase_count() - 1);
  };

  Printed smart;
  double smart_loadcases = 0;
  for (auto _ : state) {
    section->smart = true;
    auto run = section->_run_analysis();
    if (!run) {
      state.SkipWithError("the run stopped");
      return;
    }
    state.PauseTiming();
    smart = printed_values(*section, *run);
    smart_loadcases = loadcases(*run);
    state.ResumeTiming();
  }
  section->smart = false;
  auto full = section->_run_analysis();
  if (!full) {
    state.SkipWithError("the run stopped");
    return;
  }
  const Printed every = printed_values(*section, *full);
  state.counters["smart_loadcases"] = smart_loadcases;
  state.counters["full_loadcases"] = loadcases(*full);
  state.counters["rigging_off_pct"] = largest_difference(smart.rigging, every.rigging);
  state.counters["lift_points_off_pct"] = largest_difference(smart.lift_points, every.lift_points);
}
BENCHMARK(BM_SmartAgainstFullMode)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
