// Benchmarks of whole reports as `velm report MODEL --sections examples/demo_lift.sections` makes
// them: the model, the rigging analysis over its load cases (the grommets' friction load cases and
// the combined ones, on as many threads as the argument says: VELM_THREADS), the chapter and the
// PDF.
// - the demo lift (examples/demo_lift.velm). Goals (Release): under 5 s on one core; on 8 threads
//   at least twice as fast as on one. Counters: the load cases on the working copy's timeline after
//   the analysis run, the friction load cases among them, and the solves of one report (all
//   threads).
// - four grommets on eight padeyes (tests/apps/four_grommets.velm, 768 friction load cases). Goal:
//   under 1 s on 8 threads.
// - full mode on a ring of 11 slings (tests/support/ring_lift.h, the CoG varied in x and y: 8192
//   combined load cases). Goal: under 2 s on 8 threads.
// - large lifts in smart mode (tests/support/grid_lift.h: a module on a grid of 8, 16, 32 or 64
//   padeyes, one grommet and slings to one hook) with the demo's settings, on 1 or 8 threads.
//   Goals: every size completes; the 16-padeye report under 30 s on one thread and under 10 s on 8;
//   the time from 8 to 64 padeyes grows no faster than requests x single variations. Counters: the
//   requests, the single variations, the passes and load cases of the direction check, the load
//   cases without equilibrium (a section with some fails; its PDF is written all the same), the
//   solves of one report, and the stiffnesses and evaluations the solver works out a solve (its
//   own solves: a load case solved by continuation is several).
// A first report in its process is measured apart (BM_FirstDemoLiftReport, run alone): it pays for
// what a process sets up once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "tests/support/grid_lift.h"
#include "tests/support/ring_lift.h"
#include "velm/bridge/scene_statics.h"
#include "velm/core/text_file.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm/solver/statics.h"
#include "velm_reporting/pdf/write_pdf.h"
#include "velm_reporting/section.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/package.h"
#include "velm_timeline/timeline.h"

namespace {

namespace fs = std::filesystem;

std::atomic<long> solves{0};

bool counting_solve(velm::Scene& scene, const velm::Scene::StopFunc& stop,
                    const velm::Scene::FeedbackFunc& feedback) {
  ++solves;
  return velm::solver::solve_scene(scene, stop, feedback);
}

const velm::SceneStatics kCountingStatics{&counting_solve, &velm::solver::scene_in_equilibrium};

const fs::path kExamples = fs::path(VELM_SOURCE_DIR) / "examples";

// A model's report with the demo's stored sections.
std::shared_ptr<velm_reporting::Report> report_of(const fs::path& model) {
  auto scene = std::make_shared<velm::Scene>();
  scene->resource_provider()->set_model_dir(model.parent_path());
  scene->run_code(velm::read_text_file(model.string(), velm::kMaxScriptBytes));
  auto report = velm_reporting::Report::create(scene, model.stem().string());
  report->set_feedback_sink({});
  report->load_sections(
      velm::read_text_file((kExamples / "demo_lift.sections").string(), velm::kMaxScriptBytes));
  return report;
}

std::shared_ptr<velm_reporting::Report> demo_report() {
  return report_of(kExamples / "demo_lift.velm");
}

// The process as the command sets it up, and the load cases on `threads` threads.
void set_up(int64_t threads) {
  if (!QCoreApplication::instance()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "report_demo_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
  velm_rigging::load_package();
  velm::set_scene_statics(&kCountingStatics);
  ::setenv("VELM_THREADS", std::to_string(threads).c_str(), 1);
}

// Produces the report and writes its PDF; the number of pages, or none when a section failed.
std::optional<int> produce(const std::shared_ptr<velm_reporting::Report>& report,
                           const std::string& pdf) {
  velm_reporting::PdfReport pdf_report;
  const auto result = report->produce(pdf_report);
  if (!result.failed_sections.empty()) return std::nullopt;
  return velm_reporting::write_pdf(pdf_report, pdf, report->title);
}

// The first report of its process (run alone: --benchmark_filter=BM_FirstDemoLiftReport).
void BM_FirstDemoLiftReport(benchmark::State& state) {
  set_up(1);
  const velm::bench::ScratchFolder folder("report_demo_bench_");
  const std::string pdf = folder.file("first.pdf");
  for (auto _ : state)
    if (!produce(demo_report(), pdf)) state.SkipWithError("a section failed");
}
BENCHMARK(BM_FirstDemoLiftReport)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_DemoLiftReport(benchmark::State& state) {
  set_up(state.range(0));

  // The load cases of one analysis run, counted outside the timing.
  size_t loadcases = 0, friction_loadcases = 0;
  {
    const auto report = demo_report();
    const auto section =
        std::dynamic_pointer_cast<velm_rigging::TackleStudySection>(report->sections().front());
    const auto result = section->_run_analysis();
    if (!result) {
      state.SkipWithError("the analysis stopped");
      return;
    }
    const auto& labels = velm_timeline::timeline_of(*result->working_copy)->label_sequences();
    for (const std::string& name : labels.front()->values())
      if (name.find(" friction LC") != std::string::npos) ++friction_loadcases;
    loadcases = labels.front()->values().size() - 1;
  }

  const velm::bench::ScratchFolder folder("report_demo_bench_");
  const std::string pdf = folder.file("demo_lift.pdf");
  const long solves_before = solves;
  int pages = 0;
  for (auto _ : state) {
    const std::optional<int> written = produce(demo_report(), pdf);
    if (!written) {
      state.SkipWithError("a section failed");
      break;
    }
    pages = *written;
  }
  state.counters["loadcases"] = static_cast<double>(loadcases);
  state.counters["friction_loadcases"] = static_cast<double>(friction_loadcases);
  state.counters["solves"] =
      static_cast<double>(solves - solves_before) / static_cast<double>(state.iterations());
  state.counters["pages"] = pages;
}
BENCHMARK(BM_DemoLiftReport)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->UseRealTime();

// Every one of its friction load cases finds a stable balance, so that its section completes: the
// PDF holds the whole chapter.
void BM_FourGrommetsReport(benchmark::State& state) {
  set_up(state.range(0));
  const fs::path model = fs::path(VELM_SOURCE_DIR) / "tests/apps/four_grommets.velm";
  const velm::bench::ScratchFolder folder("report_demo_bench_");
  const std::string pdf = folder.file("four_grommets.pdf");
  for (auto _ : state) {
    const auto report = report_of(model);
    velm_reporting::PdfReport pdf_report;
    report->produce(pdf_report);
    velm_reporting::write_pdf(pdf_report, pdf, report->title);
  }
}
BENCHMARK(BM_FourGrommetsReport)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FullModeRingOf11Slings(benchmark::State& state) {
  set_up(state.range(0));
  size_t loadcases = 0;
  for (auto _ : state) {
    auto s = std::make_shared<velm::Scene>();
    s->run_code(velm::testing::ring_lift(11));
    const auto report = velm_reporting::Report::create(s, "Ring");
    report->set_feedback_sink({});
    const auto section = std::make_shared<velm_rigging::TackleStudySection>(report);
    section->smart = false;
    section->lifted_object_mass_node_name = "Box";
    section->cog_deltas = {{0.5, 0.3, 0.0}, false};
    const auto result = section->_run_analysis();
    if (!result) {
      state.SkipWithError("the analysis stopped");
      break;
    }
    loadcases = velm_timeline::timeline_of(*result->working_copy)->loadcase_count() - 1;
  }
  state.counters["loadcases"] = static_cast<double>(loadcases);
}
BENCHMARK(BM_FullModeRingOf11Slings)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->UseRealTime();

// The number that follows `start` in the first feedback line holding it, or 0.
double number_after(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines)
    if (const size_t at = line.find(start); at != std::string::npos)
      return std::stod(line.substr(at + start.size()));
  return 0;
}

void BM_GridLiftReport(benchmark::State& state) {
  set_up(state.range(1));
  // What a process sets up once is paid for by a report of its own: these run once each.
  const velm::bench::ScratchFolder folder("report_demo_bench_");
  static const bool warm = produce(demo_report(), folder.file("warm.pdf")).has_value();
  if (!warm) state.SkipWithError("the demo's report failed");
  const std::string script = velm::testing::grid_lift(static_cast<int>(state.range(0)));
  const std::string pdf = folder.file("grid_lift.pdf");
  const long solves_before = solves;
  const velm::solver::SolveWork work_before = velm::solver::solve_work();
  std::vector<std::string> lines;
  size_t requests = 0, without_equilibrium = 0;
  for (auto _ : state) {
    auto scene = std::make_shared<velm::Scene>();
    scene->run_code(script);
    auto report = velm_reporting::Report::create(scene, "grid_lift");
    lines.clear();
    report->set_feedback_sink([&lines](const std::string& text) {
      if (!text.starts_with("Running")) lines.push_back(text);
    });
    report->load_sections(
        velm::read_text_file((kExamples / "demo_lift.sections").string(), velm::kMaxScriptBytes));
    // A section that fails for load cases without equilibrium writes its PDF all the same.
    velm_reporting::PdfReport pdf_report;
    report->produce(pdf_report);
    velm_reporting::write_pdf(pdf_report, pdf, report->title);
    const auto section =
        std::dynamic_pointer_cast<velm_rigging::TackleStudySection>(report->sections().front());
    if (!section->working_copy || !velm_timeline::timeline_of(*section->working_copy)) {
      state.SkipWithError("the analysis did not run");
      break;
    }
    const auto t = velm_timeline::timeline_of(*section->working_copy);
    requests = t->stored_results().size();
    without_equilibrium = t->loadcases_without_equilibrium().size();
  }
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["variations"] = number_after(lines, "Created ");
  state.counters["check_passes"] = number_after(lines, "Checked the directions in ");
  state.counters["check_loadcases"] = number_after(lines, " passes of ");
  state.counters["without_equilibrium"] = static_cast<double>(without_equilibrium);
  state.counters["solves"] =
      static_cast<double>(solves - solves_before) / static_cast<double>(state.iterations());
  const velm::solver::SolveWork work = velm::solver::solve_work();
  const double solver_solves = static_cast<double>(work.solves - work_before.solves);
  state.counters["stiffnesses_a_solve"] =
      static_cast<double>(work.stiffnesses - work_before.stiffnesses) / solver_solves;
  state.counters["evaluations_a_solve"] =
      static_cast<double>(work.evaluations - work_before.evaluations) / solver_solves;
}
BENCHMARK(BM_GridLiftReport)
    ->ArgsProduct({{8, 16, 32, 64}, {1, 8}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
