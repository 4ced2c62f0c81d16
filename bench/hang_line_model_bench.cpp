// Benchmarks of velm_rigging/strings/hang_line_model: making a rigging-string model with its
// private scene, the connect and disconnect that the 2D editor runs while the user drags a point,
// the model's YAML text written and read back, as saving and opening a scene do for each rigging
// string, the rebuild of the private scene that the edit window runs on every edit, the
// linearisation it runs after every background solve and the full representation that a rigging
// string builds in the user's scene.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/example_rigging_string.h"
#include "velm/core/channels.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/package.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace {

using velm_rigging::Model2D;

// Two upper circles and one lower circle in a user's scene.
struct Circles {
  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
  std::vector<velm::NodePtr> upper, lower;

  Circles() {
    const auto add = [this](const std::string& name, const velm::Vector3& position) {
      const auto p = scene->new_point(name + "_point", {.position = position});
      return scene->new_circle(name, {.parent = p, .radius = 0.5});
    };
    upper = {add("U1", {-2, 0, 20}), add("U2", {2, 0, 20})};
    lower = {add("L", {0, 0, 5})};
  }
};

// Goal: at most 0.2 ms.
void BM_CreateModel(benchmark::State& state) {
  const Circles circles;
  for (auto _ : state) benchmark::DoNotOptimize(Model2D::create(circles.upper, circles.lower));
}
BENCHMARK(BM_CreateModel)->Unit(benchmark::kMicrosecond);

// A cable whose ends hang from the upper and the lower circle: its middle point goes onto a
// shackle's top and off again, each time re-laid (three points, five, three). Goal: at most 10 us.
void BM_ConnectDisconnect(benchmark::State& state) {
  const Circles circles;
  const auto model = Model2D::create(circles.upper, circles.lower);
  const auto shackle = velm_rigging::Shackle2D::create(model);
  const auto cable = velm_rigging::Cable2D::create(model);
  model->shackles.push_back(shackle);
  model->cables.push_back(cable);
  model->connect(cable->points.front(), model->upper_circles[0]->point);
  model->connect(cable->points.back(), model->lower_circles[0]->point);
  const auto middle = cable->points[1];
  // The editor's console notes go nowhere here.
  const velm::ChannelSink previous = velm::set_channel_sink({});
  for (auto _ : state) {
    cable->connect_point(middle, shackle->top);
    model->disconnect(middle);
  }
  velm::set_channel_sink(previous);
  if (cable->points.size() != 3) state.SkipWithError("the cable was not re-laid to three points");
}
BENCHMARK(BM_ConnectDisconnect)->Unit(benchmark::kMicrosecond);

// The example string: a grommet from the upper circle to a GP55 shackle's top, a sling from its
// bottom to the lower circle; to_yml then from_yml. Goal: at most 0.5 ms, so that saving a scene
// of twenty rigging strings stays near 10 ms.
void BM_YamlRoundTrip(benchmark::State& state) {
  const Circles circles;
  const auto model = Model2D::create(circles.upper, circles.lower);
  const auto shackle = velm_rigging::Shackle2D::create(model);
  shackle->kind = "GP55";
  const auto grommet = velm_rigging::Cable2D::create(model);
  const auto sling = velm_rigging::Cable2D::create(model);
  sling->item->type = velm_rigging::SLING;
  model->shackles.push_back(shackle);
  model->cables = {grommet, sling};
  model->connect(grommet->points.front(), model->upper_circles[0]->point);
  model->connect(grommet->points.back(), shackle->top);
  model->connect(sling->points.front(), shackle->bottom);
  model->connect(sling->points.back(), model->lower_circles[0]->point);
  // Reading notes each field on the console; the notes go nowhere here.
  const velm::ChannelSink previous = velm::set_channel_sink({});
  for (auto _ : state) {
    const auto text = model->to_yml();
    model->from_yml(*text);
  }
  velm::set_channel_sink(previous);
  if (model->connections.size() != 4) state.SkipWithError("the model did not read back whole");
}
BENCHMARK(BM_YamlRoundTrip)->Unit(benchmark::kMicrosecond);

// A new scene with the package loaded and the shackle catalogue read, for the example string.
std::shared_ptr<velm::Scene> catalogue_scene() {
  velm_rigging::load_package();
  const auto scene = std::make_shared<velm::Scene>();
  velm_rigging::Shackle::_read_shackle_data(scene.get());
  return scene;
}

// The example string's private scene rebuilt and filled, its routing stored by the first filling
// as in the edit window. Goal: at most 2 ms, as the edit window refills on every edit.
void BM_UpdatePrivateScene(benchmark::State& state) {
  const auto scene = catalogue_scene();
  const auto example = velm::testing::example_rigging_string(*scene);
  const velm::ChannelSink previous = velm::set_channel_sink({});
  example.model->update_private_scene();
  for (auto _ : state) example.model->update_private_scene();
  velm::set_channel_sink(previous);
  if (example.model->_rigging_nodes.size() != 3) state.SkipWithError("the string was not filled");
}
BENCHMARK(BM_UpdatePrivateScene)->Unit(benchmark::kMicrosecond);

// The example string linearised: the private scene rebuilt and solved under two loads, as the edit
// window does after every background solve while the user waits. Goal: at most 20 ms.
void BM_DeriveLinearizedProperties(benchmark::State& state) {
  const auto scene = catalogue_scene();
  const auto example = velm::testing::example_rigging_string(*scene);
  const velm::ChannelSink previous = velm::set_channel_sink({});
  bool linearized = true;
  for (auto _ : state)
    linearized =
        example.model->derive_linearized_properties() == std::optional<bool>(true) && linearized;
  velm::set_channel_sink(previous);
  if (!linearized) state.SkipWithError("the string was not linearised");
}
BENCHMARK(BM_DeriveLinearizedProperties)->Unit(benchmark::kMillisecond);

// The example string's private scene rebuilt with its length kept and copied into the user's
// scene, as a rigging string updates its full representation. The copy is taken out again between
// the runs, untimed. Goal: at most 3 ms.
void BM_FullRepresentation(benchmark::State& state) {
  const auto scene = catalogue_scene();
  const auto example = velm::testing::example_rigging_string(*scene);
  const velm::ChannelSink previous = velm::set_channel_sink({});
  example.model->update_private_scene();
  size_t copied = 0;
  for (auto _ : state) {
    example.model->update_private_scene(true);
    const auto created = example.model->create_full_representation_in_scene(*scene, "rig/");
    copied = created.size();
    state.PauseTiming();
    scene->_unmanage_and_delete(created);
    state.ResumeTiming();
  }
  velm::set_channel_sink(previous);
  if (copied != 3) state.SkipWithError("the string was not copied");
}
BENCHMARK(BM_FullRepresentation)->Unit(benchmark::kMicrosecond);

}  // namespace
