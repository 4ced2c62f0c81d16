// Benchmark of velm_rigging/gui/gui_grip_setup.cpp: one rebuild of the friction dialog's rows
// (fill_table, with the disposal of the rows it replaced) for 40 rope loops, 20 grommets and 20
// slings over four pins each, every one with custom factors per connection, the fullest cells.
// Each keystroke in a box of the dialog rebuilds the rows. Goal: 20 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>

#include "velm/core/value.h"
#include "velm_rigging/gui/gui_grip_setup.h"
#include "velm_rigging/package.h"

namespace {

using velm::Value;

std::shared_ptr<velm::Scene> scene_of_40_rope_loops(Value& config) {
  auto s = std::make_shared<velm::Scene>();
  // Four pins on a frame, each a circle on a point.
  auto frame = s->new_frame("F");
  const std::pair<const char*, velm::Vector3> pins[] = {
      {"A", {0, 0, 0}}, {"S", {5, 0, 5}}, {"B", {10, 0, 0}}, {"T", {5, 0, -5}}};
  for (const auto& [name, position] : pins) {
    auto point = s->new_point(std::string("P") + name, {.parent = frame, .position = position});
    s->new_circle(std::string("C") + name, {.parent = point, .axis = {0, 1, 0}, .radius = 0.1});
  }
  config = Value::dict();
  for (int i = 0; i < 20; ++i) {
    const std::string id = std::to_string(i);
    s->run_code("RopeLoop(s, 'G" + id + "', connections=('CA', 'CS', 'CB', 'CT'))\n" +
                "RopeLoop(s, 'S" + id +
                "', connections=('CA', 'CS', 'CT', 'CB'), data=RopeLoopUserProperties("
                "type='Sling', eyeA_length=1, eyeB_length=1, spliceA_length=1, "
                "spliceB_length=1))");
    config.as_dict().set(Value("G" + id), Value::list({0.1, 0.2, 0.1, 0.2}));
    config.as_dict().set(Value("S" + id), Value::list({0.1, 0.2}));
  }
  return s;
}

void BM_FillTable_40RopeLoops(benchmark::State& state) {
  velm_rigging::load_package();
  Value config;
  auto scene = scene_of_40_rope_loops(config);
  velm_rigging_gui::GripSetupDialog dialog(nullptr, scene, config);
  for (auto _ : state) {
    dialog.fill_table();
    // What the event loop does after the keystroke: the layouts of the new rows, and the disposal
    // of the old ones.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["rows"] = dialog.table->rowCount();
}
BENCHMARK(BM_FillTable_40RopeLoops)->Unit(benchmark::kMillisecond);

}  // namespace
