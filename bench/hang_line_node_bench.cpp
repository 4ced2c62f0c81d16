// Benchmarks of velm_rigging/strings/hang_line_node: the rebuild of the example rig's full
// representation that the panel runs after the edit window closes, and the model script that
// saving a scene writes for each rig.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tests/support/example_rigging_string.h"
#include "velm/core/channels.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/package.h"
#include "velm_rigging/strings/hang_line_node.h"

namespace {

using velm_rigging::RiggingString;

// The example rig in full representation: a grommet over C1 and a GP55's bow, a sling from the
// pin to C2.
std::shared_ptr<RiggingString> example_rig(velm::Scene& scene) {
  velm_rigging::load_package();
  velm_rigging::Shackle::_read_shackle_data(&scene);
  const auto example = velm::testing::example_rigging_string(scene);
  return RiggingString::create(scene, "rig", {"C1"}, {"C2"},
                               {.model_yml = *example.model->to_yml()});
}

// update_node() in the full representation: the private scene rebuilt and filled, the managed
// nodes replaced by a new copy. Goal: at most 5 ms.
void BM_UpdateNodeFull(benchmark::State& state) {
  const auto scene = std::make_shared<velm::Scene>();
  // Reading the model notes each field on the console; the notes go nowhere here.
  const velm::ChannelSink previous = velm::set_channel_sink({});
  const auto rig = example_rig(*scene);
  for (auto _ : state) rig->update_node();
  velm::set_channel_sink(previous);
  if (rig->managed_nodes().size() != 3) state.SkipWithError("the rig was not rebuilt whole");
}
BENCHMARK(BM_UpdateNodeFull)->Unit(benchmark::kMillisecond);

// give_python_code(): the model's YAML text and the constructor call. Goal: at most 0.5 ms.
void BM_SaveRig(benchmark::State& state) {
  const auto scene = std::make_shared<velm::Scene>();
  const velm::ChannelSink previous = velm::set_channel_sink({});
  const auto rig = example_rig(*scene);
  velm::set_channel_sink(previous);
  for (auto _ : state) benchmark::DoNotOptimize(rig->give_python_code());
}
BENCHMARK(BM_SaveRig)->Unit(benchmark::kMicrosecond);

}  // namespace
