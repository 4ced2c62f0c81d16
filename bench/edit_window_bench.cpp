// Benchmarks of velm_rigging/gui/editors/hang_line_edit_window: one background solve of the
// example rig (a grommet over C1 and a GP55's bow, a sling from the pin to C2), from the automatic
// restart after an edit to the handled end of the solve; on the demo lift, the layout from the 3D
// camera and a drop in the 2D view until its solve has been handled.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "tests/support/example_rigging_string.h"
#include "velm/core/channels.h"
#include "velm/scene/scene.h"
#include "velm_rigging/gui/editors/hang_line_edit_launcher.h"
#include "velm_rigging/gui/editors/hang_line_edit_window.h"
#include "velm_rigging/gui/hang_line_gui.h"
#include "velm_rigging/gui/package_gui.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/package.h"

namespace {

using velm_rigging::RiggingString;

// try_autostart_solving() until the handled "Done". Goal: at most 50 ms.
void BM_AutostartToDone(benchmark::State& state) {
  const velm::ChannelSink previous = velm::set_channel_sink({});
  const auto scene = std::make_shared<velm::Scene>();
  velm_rigging_gui::hang_line_edit_window::register_module();
  velm_rigging::Shackle::_read_shackle_data(scene.get());
  const auto example = velm::testing::example_rigging_string(*scene);
  const auto rig =
      RiggingString::create(*scene, "rig", {"C1"}, {"C2"}, {.model_yml = *example.model->to_yml()});
  {
    velm_rigging_gui::HangLineEditWindow w(nullptr, rig);
    w.stop_background_solve();
    for (auto _ : state) {
      w.try_autostart_solving();
      while (w.busy_solving) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!w.ui.pbOK->isEnabled()) state.SkipWithError("the solve failed");
    w.ok();
  }
  velm::set_channel_sink(previous);
}
BENCHMARK(BM_AutostartToDone)->Unit(benchmark::kMillisecond);

// The demo lift in an edit window whose first background solve has ended.
struct DemoWindow {
  DemoWindow() : demo(velm_rigging_gui::build_rigging_string_demo()) {
    velm_rigging_gui::load_package_gui();
    window = std::make_unique<velm_rigging_gui::HangLineEditWindow>(nullptr, demo.rig);
    window->stop_background_solve();
  }
  ~DemoWindow() { window->ok(); }
  velm_rigging_gui::RiggingStringDemo demo;
  std::unique_ptr<velm_rigging_gui::HangLineEditWindow> window;
};

// The 2D view laid out again from the 3D camera, as after each step of a camera drag. Goal: at
// most 10 ms.
void BM_UpdateViewFromCamera(benchmark::State& state) {
  const velm::ChannelSink previous = velm::set_channel_sink({});
  {
    DemoWindow demo;
    for (auto _ : state) demo.window->update_2dviewto3dview();
  }
  velm::set_channel_sink(previous);
}
BENCHMARK(BM_UpdateViewFromCamera)->Unit(benchmark::kMillisecond);

// A drop that connects the free end of a grommet (the view's connect, its onUserChanged and the
// restarted solve) until the handled end of that solve, whatever its outcome. Goal: at most 50 ms.
void BM_DropToDone(benchmark::State& state) {
  const velm::ChannelSink previous = velm::set_channel_sink({});
  {
    DemoWindow demo;
    velm_rigging_gui::HangLineEditWindow& w = *demo.window;
    const auto& model = *demo.demo.rig->model;
    // Grommet 0 hangs from both sheaves; its end at the second sheave is let go and dropped back.
    // The items are looked up each time: a rebuild may give the model new circle items.
    const auto end = [&] { return model.cables.front()->points.back(); };
    const auto sheave = [&] { return model.upper_circles[1]->point; };
    try {
      for (auto _ : state) {
        state.PauseTiming();
        w.rv->disconnect_point(&velm_rigging_gui::point_item(end()));
        w.stop_background_solve();
        velm_rigging_gui::ViewPoint& end_item = velm_rigging_gui::point_item(end());
        velm_rigging_gui::ViewPoint& sheave_item = velm_rigging_gui::point_item(sheave());
        state.ResumeTiming();
        w.rv->connect_points(&end_item, &sheave_item);
        while (w.busy_solving) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      }
      if (!model.are_connected(end(), sheave())) state.SkipWithError("the drop connected nothing");
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
    }
  }
  velm::set_channel_sink(previous);
}
BENCHMARK(BM_DropToDone)->Unit(benchmark::kMillisecond);

}  // namespace
