// Benchmarks of velm_rigging/gui/hang_line_gui: bringing the 2D schematic in step with a rigging
// string of 20 shackles and 20 slings, as the edit window does when it opens and after each edit,
// laying it out, and the user's drags and drops on it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsSceneMouseEvent>
#include <memory>

#include "velm/core/channels.h"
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

// A mouse event of the scene, as a graphics view sends it.
void mouse(velm_rigging_gui::RiggingView& view, QEvent::Type type, QPointF at) {
  QGraphicsSceneMouseEvent event(type);
  event.setScenePos(at);
  event.setScreenPos(at.toPoint());
  event.setButtonDownScenePos(Qt::LeftButton, at);
  event.setButton(Qt::LeftButton);
  event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
  QCoreApplication::sendEvent(view.scene.get(), &event);
}

// The rig in a view, laid out until it has settled, as the user finds it.
struct LaidOut {
  Rig rig;
  velm_rigging_gui::RiggingView view{rig.model};
  // The last sling's free end.
  std::shared_ptr<velm_rigging::Point> end = rig.model->cables.back()->points.back();

  LaidOut() {
    view.mouse_released = nullptr;
    view.left_clicked = nullptr;
    view.sync_from_model();
    for (int i = 0; i < 5; ++i) view.update_positions();
  }
  velm_rigging_gui::ViewPoint& end_item() { return velm_rigging_gui::point_item(end); }
};

// One layout pass of the settled view. Goal: at most 2 ms.
void BM_LayoutPass(benchmark::State& state) {
  LaidOut laid_out;
  for (auto _ : state) laid_out.view.update_positions();
}
BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMillisecond);

// One move event of a dragged sling end over empty space: the hit test and the layout pass.
// Goal: at most 5 ms.
void BM_DragMove(benchmark::State& state) {
  LaidOut laid_out;
  const QPointF start = laid_out.end_item().pos();
  mouse(laid_out.view, QEvent::GraphicsSceneMousePress, start);
  bool out = false;
  for (auto _ : state) {
    out = !out;
    mouse(laid_out.view, QEvent::GraphicsSceneMouseMove, start + QPointF(out ? 400 : 395, 0));
  }
}
BENCHMARK(BM_DragMove)->Unit(benchmark::kMillisecond);

// A drop of the free sling end onto the free upper circle's centre: the connection, the
// resynchronisation and the layout pass. Goal: at most 10 ms.
void BM_DropConnect(benchmark::State& state) {
  LaidOut laid_out;
  auto& model = *laid_out.rig.model;
  const auto centre = model.upper_circles[1]->point;
  velm::ChannelCapture quiet;  // the drop's and the model's console lines
  for (auto _ : state) {
    state.PauseTiming();
    quiet.clear();
    const QPointF target = velm_rigging_gui::point_item(centre).pos();
    mouse(laid_out.view, QEvent::GraphicsSceneMousePress, laid_out.end_item().pos());
    mouse(laid_out.view, QEvent::GraphicsSceneMouseMove, target + QPointF(5, 5));
    state.ResumeTiming();
    mouse(laid_out.view, QEvent::GraphicsSceneMouseRelease, target + QPointF(5, 5));
    state.PauseTiming();
    if (!model.are_connected(laid_out.end, centre))
      state.SkipWithError("the drop connected nothing");
    model.disconnect(laid_out.end);
    laid_out.view.sync_from_model();
    laid_out.end_item().setPos(600, 600);
    laid_out.view.update_positions();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DropConnect)->Unit(benchmark::kMillisecond);

}  // namespace
