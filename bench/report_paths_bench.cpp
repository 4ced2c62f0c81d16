// The four-grommet report (tests/apps/four_grommets.velm with examples/demo_lift.sections) made
// the two ways a user makes it, on one thread (VELM_THREADS=1) and on eight:
// - BM_ReportCommand: `velm report MODEL --sections FILE --out FILE.pdf`, run in-process: the
//   model, the analysis and the PDF.
// - BM_ReportInStudio: Produce PDF in the studio's report editor on the model as the studio opened
//   it (shown, with its progress dialog): the same analysis, solves of the user's scene and PDF.
//   Opening the model is not timed; each run starts from the model as the file holds it.
// Goal (Release): the studio within 15 % of the command, by the medians of 5 repetitions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <sstream>
#include <string>

#include "apps/velm-studio/studio.h"
#include "apps/velm/cli.h"
#include "bench/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path kModel = fs::path(VELM_SOURCE_DIR) / "tests/apps/four_grommets.velm";
const fs::path kSections = fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.sections";

void use_threads(int64_t threads) {
  ::setenv("VELM_THREADS", std::to_string(threads).c_str(), 1);
}

// One report per timing, on one thread and on eight, five times each.
void report_runs(benchmark::internal::Benchmark* b) {
  b->Arg(1)
      ->Arg(8)
      ->Unit(benchmark::kSecond)
      ->UseRealTime()
      ->Iterations(1)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

void BM_ReportCommand(benchmark::State& state) {
  use_threads(state.range(0));
  const velm::bench::ScratchFolder folder("report_paths_bench_");
  const std::string pdf = folder.file("command.pdf");
  for (auto _ : state) {
    std::ostringstream out, err;
    // Every friction load case of the four grommets finds a balance: the command exits 0.
    const int code = velm::velm_main(
        {"report", kModel.string(), "--sections", kSections.string(), "--out", pdf}, out, err);
    if (code != 0 || out.str().rfind("Wrote ", 0) != 0) {
      state.SkipWithError(("the report failed: " + err.str()).c_str());
      break;
    }
  }
}
BENCHMARK(BM_ReportCommand)->Apply(report_runs);

void BM_ReportInStudio(benchmark::State& state) {
  use_threads(state.range(0));
  const velm::bench::ScratchFolder folder("report_paths_bench_");
  const std::string pdf = folder.file("studio.pdf");
  velm::studio::Studio studio;
  studio.ask_to_save = [](const std::string&) {
    return velm::studio::Studio::UnsavedAnswer::Discard;
  };
  studio.gui().show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    if (!studio.open_file(kModel.string())) {
      state.SkipWithError("the model did not open");
      break;
    }
    velm_reporting::gui::ReportEditor& editor = studio.edit_report();
    editor.open_sections(kSections.string());
    QCoreApplication::processEvents();
    state.ResumeTiming();
    editor.produce_pdf(pdf);
    if (editor.status_line()->text().indexOf("Wrote ") != 0) {
      state.SkipWithError(
          ("no PDF written: " + editor.status_line()->text().toStdString()).c_str());
      break;
    }
  }
}
BENCHMARK(BM_ReportInStudio)->Apply(report_runs);

}  // namespace
