// Benchmarks of the package's node panels in the studio's dock: selecting a grommet, which shows
// and fills its connections, data and loop-mode panels, and selecting a rigging string of 8
// grommets and 9 shackles, which shows and fills its panel.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

#include "velm/core/channels.h"
#include "velm/gui/gui.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm_rigging/gui/package_gui.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/strings/hang_line_node.h"

namespace {

using velm_rigging::Cable2D;
using velm_rigging::Model2D;
using velm_rigging::RiggingString;
using velm_rigging::Shackle2D;

// A new scene with the package and its GUI loaded and the shackle catalogue read.
std::shared_ptr<velm::Scene> package_scene() {
  velm_rigging_gui::load_package_gui();
  auto scene = std::make_shared<velm::Scene>();
  velm_rigging::Shackle::_read_shackle_data(scene.get());
  return scene;
}

// Selects the node from an empty selection, `state`'s iterations long (the deselection is not
// timed); false when the dock did not show `panels` panels.
bool time_selection(benchmark::State& state, velm::gui::Gui& gui, const velm::NodePtr& node,
                    size_t panels) {
  for (auto _ : state) {
    state.PauseTiming();
    gui.select_node(nullptr);
    state.ResumeTiming();
    gui.select_node(node);
  }
  return gui.shown_panels().size() == panels && gui.error_label()->text().isEmpty();
}

// A grommet over four pins: EditConnections, RopeLoopEditor and LoopModeEditor filled. Goal: at
// most 10 ms.
void BM_SelectGrommet(benchmark::State& state) {
  const auto scene = package_scene();
  // Four pins on a frame in a vertical plane, each a circle on a point.
  const auto frame = scene->new_frame("F");
  const std::pair<const char*, velm::Vector3> pins[] = {
      {"A", {0, 0, 0}}, {"S", {5, 0, 5}}, {"B", {10, 0, 0}}, {"T", {5, 0, -5}}};
  for (const auto& [name, position] : pins) {
    const auto point =
        scene->new_point(std::string("P") + name, {.parent = frame, .position = position});
    scene->new_circle(std::string("C") + name, {.parent = point, .axis = {0, 1, 0}, .radius = 0.1});
  }
  scene->run_code("RopeLoop(s, 'G1', connections=('CA', 'CS', 'CB', 'CT'))");
  velm::gui::Gui gui(scene);
  if (!time_selection(state, gui, scene->node("G1"), 3))
    state.SkipWithError("the grommet's three panels were not shown");
}
BENCHMARK(BM_SelectGrommet)->Unit(benchmark::kMillisecond);

// A rig hanging from C1 to C2: nine GP55 shackles in a chain, the first on C1 and the last on C2,
// joined by eight grommets, in full representation. Goal: at most 10 ms.
void BM_SelectRiggingString(benchmark::State& state) {
  const auto scene = package_scene();
  const auto circle = [&](const std::string& name, const velm::Vector3& position) {
    const auto p = scene->new_point(name + "_point", {.position = position});
    return scene->new_circle(name, {.parent = p, .axis = velm::Vector3::UnitY(), .radius = 0.2});
  };
  const auto c1 = circle("C1", {0, 0, 60});
  const auto c2 = circle("C2", {0, 0, 5});
  const auto model = Model2D::create(c1, c2);
  std::shared_ptr<velm_rigging::Point> above = model->upper_circles[0]->point;
  for (int i = 0; i < 9; ++i) {
    const auto shackle = Shackle2D::create(model);
    shackle->kind = "GP55";
    model->shackles.push_back(shackle);
    model->connect(shackle->top, above);
    above = shackle->bottom;
    if (i == 8) break;
    const auto grommet = Cable2D::create(model);
    model->cables.push_back(grommet);
    model->connect(grommet->points.front(), above);
    above = grommet->points.back();
  }
  model->connect(above, model->lower_circles[0]->point);
  // Reading the model notes each field on the console; the notes go nowhere here.
  const velm::ChannelSink previous = velm::set_channel_sink({});
  const auto rig =
      RiggingString::create(*scene, "rig", {"C1"}, {"C2"}, {.model_yml = *model->to_yml()});
  velm::set_channel_sink(previous);
  if (rig->model->shackles.size() != 9 || rig->model->cables.size() != 8) {
    state.SkipWithError("the rig is not 9 shackles and 8 grommets");
    return;
  }
  velm::gui::Gui gui(scene);
  if (!time_selection(state, gui, rig, 1))
    state.SkipWithError("the rigging string's panel was not shown");
}
BENCHMARK(BM_SelectRiggingString)->Unit(benchmark::kMillisecond);

}  // namespace
