// Benchmarks of velm/gui: a refresh of the 3D view plus one offscreen paint, for the four-leg lift
// example and for a scene of 1,000 nodes, and one statement that changes the structure of that
// scene with everything that follows it (tree, view, pickers, the dock's panel).
// Goals: 5 ms and 30 ms for the refresh and paint, 50 ms for the statement.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "velm/gui/embedded_renderer.h"
#include "velm/gui/gui.h"
#include "velm/scene/cable.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/script/host_names.h"

namespace {

using velm::Scene;
using velm::gui::QtEmbeddedSceneRenderer;

std::shared_ptr<Scene> four_leg_lift() {
  std::ifstream in(std::string(VELM_SOURCE_DIR) + "/examples/four_leg_lift.velm");
  std::stringstream text;
  text << in.rdbuf();
  auto s = std::make_shared<Scene>();
  s->run_code(text.str());
  return s;
}

// 200 bodies, each with two points, a circle and a cable to the next: 1,000 nodes less one cable,
// plus one fixed point.
std::shared_ptr<Scene> rig_of_1000_nodes() {
  auto s = std::make_shared<Scene>();
  std::shared_ptr<velm::Point> previous = s->new_point("Anchor");
  for (int i = 0; i < 200; ++i) {
    const std::string name = "Body" + std::to_string(i);
    auto body = s->new_rigidbody(name, {.mass = 1.0, .position = {double(i), 0, 0}});
    auto a = s->new_point(name + "/a", {.parent = body});
    auto b = s->new_point(name + "/b", {.parent = body, .position = {0.5, 0, 0}});
    s->new_circle(name + "/c", {.parent = b, .radius = 0.1});
    s->new_cable(name + "/cable", {.connections = {previous, a}, .length = 0.5, .EA = 1e4});
    previous = b;
  }
  return s;
}

void refresh_and_paint(benchmark::State& state, const std::shared_ptr<Scene>& scene) {
  QWidget target;
  QtEmbeddedSceneRenderer v(scene, &target);
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    velm::gui::refresh_scene_view(v);
    QPainter painter(&image);
    v.paint(painter, image.size());
  }
  state.counters["nodes"] = static_cast<double>(scene->_nodes().size());
}

void BM_RefreshAndPaint_FourLegLift(benchmark::State& state) {
  refresh_and_paint(state, four_leg_lift());
}
BENCHMARK(BM_RefreshAndPaint_FourLegLift)->Unit(benchmark::kMillisecond);

void BM_RefreshAndPaint_1000Nodes(benchmark::State& state) {
  refresh_and_paint(state, rig_of_1000_nodes());
}
BENCHMARK(BM_RefreshAndPaint_1000Nodes)->Unit(benchmark::kMillisecond);

void BM_StructureStatement_1000Nodes(benchmark::State& state) {
  const auto scene = rig_of_1000_nodes();
  velm::gui::Gui gui(scene);
  gui.resize(1280, 800);
  // A cable is shown: its connections panel and its picker are refilled too.
  gui.select_node(scene->node("Body100/cable"));
  int i = 0;
  for (auto _ : state) {
    gui.run_code("s['Body100/a'].x = " + std::to_string(0.001 * (++i % 2)),
                 velm::gui::guiEventType::MODEL_STRUCTURE_CHANGED);
  }
}
BENCHMARK(BM_StructureStatement_1000Nodes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  velm::register_host_script_names();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
