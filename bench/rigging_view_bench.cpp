// Benchmarks of velm_rigging/gui/hang_line_gui: bringing the 2D schematic in step with a rigging
// string of 20 shackles and 20 slings, as the edit window does when it opens and after each edit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm_rigging/gui/hang_line_gui.h"

namespace {

using velm_rigging::Cable2D;
using velm_rigging::Model2D;
using velm_rigging::Shackle2D;

// Two upper circles, one lower circle; a chain of 20 shackles, each with a sling from its bottom
// to the next shackle's top, the first hung from an upper circle.
struct Rig {
  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
  std::shared_ptr<Model2D> model;

  Rig() {
    const auto add = [this](const std::string& name, const velm::Vector3& position) {
      const auto p = scene->new_point(name + "_point", {.position = position});
      return scene->new_circle(name, {.parent = p, .radius = 0.5});
    };
    model = Model2D::create({add("U1", {-2, 0, 20}), add("U2", {2, 0, 20})}, add("L", {0, 0, 5}));
    std::shared_ptr<velm_rigging::Point> above = model->upper_circles[0]->point;
    for (int i = 0; i < 20; ++i) {
      auto shackle = Shackle2D::create(model);
      model->shackles.push_back(shackle);
      model->connections.push_back(
          std::make_shared<velm_rigging::Connection2D>(shackle->top, above));
      auto cable = Cable2D::create(model);
      cable->i_color = i;
      model->cables.push_back(cable);
      model->connections.push_back(
          std::make_shared<velm_rigging::Connection2D>(cable->points[0], shackle->bottom));
      above = cable->points.back();
    }
  }
};

// A new view's first synchronisation. Goal: at most 5 ms.
void BM_SyncFirst(benchmark::State& state) {
  const Rig rig;
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<velm_rigging_gui::RiggingView>(rig.model);
    state.ResumeTiming();
    view->sync_from_model();
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SyncFirst)->Unit(benchmark::kMillisecond);

// A synchronisation with the model unchanged. Goal: at most 0.5 ms.
void BM_SyncUnchanged(benchmark::State& state) {
  const Rig rig;
  velm_rigging_gui::RiggingView view(rig.model);
  view.sync_from_model();
  for (auto _ : state) view.sync_from_model();
}
BENCHMARK(BM_SyncUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
