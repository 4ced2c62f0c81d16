// Benchmark of the crane: reloading the example definition into a crane with a hoist at main.
#include <benchmark/benchmark.h>

#include <memory>

#include "velm/scene/scene.h"
#include "velm_rigging/nodes/crane/crane.h"
#include "velm_rigging/package.h"

namespace {

using velm::Scene;
using velm_rigging::Crane;

constexpr const char* kExample = "res: example.crane.csv";

// Each reload reads and checks the file, sets the property nodes aside, makes them anew, places
// the frames, rebuilds the hook frames (the hoist's tip waits on the crane meanwhile) and the
// beauty lines, and deletes the previous set.
void BM_ReloadCraneWithHoist(benchmark::State& state) {
  velm_rigging::load_package();
  auto s = std::make_shared<Scene>();
  auto crane = Crane::create(*s, "crane");
  crane->set_path(kExample);
  crane->add_hoist_at("main");
  for (auto _ : state) crane->set_path(kExample);
}
BENCHMARK(BM_ReloadCraneWithHoist)->Unit(benchmark::kMillisecond);

}  // namespace
