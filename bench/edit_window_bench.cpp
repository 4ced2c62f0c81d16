// Benchmarks of velm_rigging/gui/editors/hang_line_edit_window: one background solve of the
// example rig (a grommet over C1 and a GP55's bow, a sling from the pin to C2), from the automatic
// restart after an edit to the handled end of the solve.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "tests/support/example_rigging_string.h"
#include "velm/core/channels.h"
#include "velm/scene/scene.h"
#include "velm_rigging/gui/editors/hang_line_edit_window.h"
#include "velm_rigging/package.h"
#include "velm_rigging/shackle.h"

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
      while (w.busy_solving) QCoreApplication::processEvents();
    }
    if (!w.ui.pbOK->isEnabled()) state.SkipWithError("the solve failed");
    w.ok();
  }
  velm::set_channel_sink(previous);
}
BENCHMARK(BM_AutostartToDone)->Unit(benchmark::kMillisecond);

}  // namespace
