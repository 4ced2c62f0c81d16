// Benchmarks of velm-studio on a large model: 1,500 copies of examples/demo_lift.velm side by side
// (27,000 nodes that the scene tree lists, more in the scene), opened in the shown main window
// (offscreen), one console statement that changes one sling's length there, as the console's line
// runs it with its event, and the repaint after a solve's Stop.
// Goals: opening under 10 s, the statement under 1 s (g++ Release, with the machine's load).
//
// `studio_large_model_bench --write_model=FILE` writes the model to FILE and ends, for a trial in
// the studio itself.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "apps/velm-studio/studio.h"
#include "bench/large_model.h"
#include "velm/scene/scene.h"
#include "velm_rigging/gui/package_gui.h"

namespace {

using velm::bench::large_model;
using velm::bench::large_model_file;
using velm::bench::prefixed;

// The studio with the model open in its shown window, painted.
std::unique_ptr<velm::studio::Studio> studio_with_large_model(benchmark::State& state) {
  auto studio = std::make_unique<velm::studio::Studio>();
  studio->gui().resize(1600, 1000);
  studio->gui().show();
  QCoreApplication::processEvents();
  if (!studio->open_file(large_model_file().string()))
    state.SkipWithError(studio->gui().error_label()->text().toStdString().c_str());
  QCoreApplication::processEvents();
  return studio;
}

void count_nodes(benchmark::State& state, velm::studio::Studio& studio) {
  size_t listed = 0;
  for (const velm::NodePtr& node : studio.scene()._nodes()) listed += !node->manager();
  state.counters["listed_nodes"] = static_cast<double>(listed);
  state.counters["nodes"] = static_cast<double>(studio.scene()._nodes().size());
}

// File > Open of the model in the shown window, painted. Goal: under 10 s.
void BM_OpenLargeModel(benchmark::State& state) {
  large_model_file();
  auto studio = std::make_unique<velm::studio::Studio>();
  studio->gui().resize(1600, 1000);
  studio->gui().show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    if (!studio->open_file(large_model_file().string()))
      state.SkipWithError(studio->gui().error_label()->text().toStdString().c_str());
    QCoreApplication::processEvents();
  }
  count_nodes(state, *studio);
}
BENCHMARK(BM_OpenLargeModel)->Unit(benchmark::kSecond)->Iterations(2);

// One statement typed into the console's line and entered, with the sling it changes shown in the
// dock, painted: the console runs it with MODEL_STRUCTURE_CHANGED. Goal: under 1 s.
void BM_ConsoleStatementLargeModel(benchmark::State& state) {
  auto studio = studio_with_large_model(state);
  velm::gui::Gui& gui = studio->gui();
  const std::string sling = prefixed(750, "Sling 2");
  gui.select_node(studio->scene().node(sling));
  QCoreApplication::processEvents();
  int i = 0;
  for (auto _ : state) {
    gui.console_input()->setText(
        QString::fromStdString("s['" + sling + "'].length = " + (++i % 2 ? "12.5" : "10.0")));
    Q_EMIT gui.console_input()->returnPressed();
    QCoreApplication::processEvents();
  }
  if (!gui.error_label()->text().isEmpty())
    state.SkipWithError(gui.error_label()->text().toStdString().c_str());
  count_nodes(state, *studio);
}
BENCHMARK(BM_ConsoleStatementLargeModel)->Unit(benchmark::kMillisecond)->Iterations(25);

// One paint of the 3D view as the window shows it after opening (the whole model fitted in).
void BM_PaintViewLargeModel(benchmark::State& state) {
  auto studio = studio_with_large_model(state);
  velm::gui::QtEmbeddedSceneRenderer& view = studio->gui().view();
  const QSize size = view.view_widget()->size();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    view.paint(painter, size);
  }
  size_t triangles = 0, line_points = 0;
  for (const velm::gui::DisplayItem& item : view.display_list()) {
    triangles += item.triangles.size();
    for (const auto& line : item.lines) line_points += line.size();
  }
  state.counters["items"] = static_cast<double>(view.display_list().size());
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["line_points"] = static_cast<double>(line_points);
  state.counters["width"] = size.width();
  state.counters["height"] = size.height();
}
BENCHMARK(BM_PaintViewLargeModel)->Unit(benchmark::kMillisecond)->Iterations(3);

// Model > Solve statics, its Stop pressed as soon as the progress dialog polls: the time from the
// press until the window has repainted.
void BM_RepaintAfterStopLargeModel(benchmark::State& state) {
  auto studio = studio_with_large_model(state);
  for (auto _ : state) {
    QElapsedTimer since_stop;
    QTimer press;
    press.setInterval(1);
    QObject::connect(&press, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
      if (!dialog || dialog->objectName() != "solve_progress") return;
      press.stop();
      since_stop.start();
      dialog->cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    press.start();
    studio->solve_statics();
    QCoreApplication::processEvents();
    if (!since_stop.isValid()) {
      state.SkipWithError("the solve ended before its Stop was pressed");
      break;
    }
    state.SetIterationTime(double(since_stop.nsecsElapsed()) * 1e-9);
    state.counters["solve_until_stop_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() -
        double(since_stop.nsecsElapsed()) * 1e-9;
  }
  count_nodes(state, *studio);
}
BENCHMARK(BM_RepaintAfterStopLargeModel)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  velm_rigging_gui::load_package_gui();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--write_model=", 0) == 0) {
      std::ofstream(arg.substr(14)) << large_model();
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
