// Benchmark of the demo lift's whole report, as `velm report examples/demo_lift.velm --sections
// examples/demo_lift.sections` makes it: the model, the rigging analysis over its load cases (the
// grommet's friction load cases and the combined ones), the chapter and the PDF, in one thread.
// Goal (Release): under 5 s on one core. Counters: the load cases on the working copy's timeline
// after the analysis run, the friction load cases among them, and the solves of one report.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "velm/bridge/scene_statics.h"
#include "velm/core/text_file.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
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

// The demo's scene, and its report with the stored sections.
std::shared_ptr<velm_reporting::Report> demo_report() {
  const fs::path examples = fs::path(VELM_SOURCE_DIR) / "examples";
  auto scene = std::make_shared<velm::Scene>();
  scene->resource_provider()->set_model_dir(examples);
  scene->run_code(
      velm::read_text_file((examples / "demo_lift.velm").string(), velm::kMaxScriptBytes));
  auto report = velm_reporting::Report::create(scene, "demo_lift");
  report->set_feedback_sink({});
  report->load_sections(
      velm::read_text_file((examples / "demo_lift.sections").string(), velm::kMaxScriptBytes));
  return report;
}

void BM_DemoLiftReport(benchmark::State& state) {
  if (!QCoreApplication::instance()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "report_demo_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
  velm_rigging::load_package();
  velm::set_scene_statics(&kCountingStatics);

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

  const std::string pdf = (fs::temp_directory_path() / "report_demo_bench.pdf").string();
  const long solves_before = solves;
  int pages = 0;
  for (auto _ : state) {
    const auto report = demo_report();
    velm_reporting::PdfReport pdf_report;
    const auto result = report->produce(pdf_report);
    if (!result.failed_sections.empty()) {
      state.SkipWithError("a section failed");
      break;
    }
    pages = velm_reporting::write_pdf(pdf_report, pdf, report->title);
  }
  fs::remove(pdf);
  state.counters["loadcases"] = static_cast<double>(loadcases);
  state.counters["friction_loadcases"] = static_cast<double>(friction_loadcases);
  state.counters["solves"] =
      static_cast<double>(solves - solves_before) / static_cast<double>(state.iterations());
  state.counters["pages"] = pages;
}
BENCHMARK(BM_DemoLiftReport)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
