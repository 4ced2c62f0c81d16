// Benchmarks of the hoist: loading the example hook model, and the elevation goal seek on it.
#include <benchmark/benchmark.h>

#include <memory>

#include "velm/scene/scene.h"
#include "velm_rigging/nodes/hoist.h"
#include "velm_rigging/package.h"

namespace {

using velm::Scene;
using velm_rigging::Hoist;

constexpr const char* kExample = "res: hoist_example.hoist.velm";

// Each load replaces the previous hook model: read, run, classify, delete the old set, move in.
void BM_LoadHook(benchmark::State& state) {
  velm_rigging::load_package();
  auto s = std::make_shared<Scene>();
  s->new_frame("Tip", {.position = {0, 0, 20}});
  auto h = Hoist::create(*s, "H");
  for (auto _ : state) h->load_hook(kExample, "Tip");
}
BENCHMARK(BM_LoadHook)->Unit(benchmark::kMillisecond);

// The example hung from a fixed frame and solved; each write raises or lowers the hook by 1 m.
void BM_Elevation(benchmark::State& state) {
  velm_rigging::load_package();
  auto s = std::make_shared<Scene>();
  s->new_frame("Tip", {.position = {0, 0, 20}});
  auto h = Hoist::create(*s, "H");
  h->load_hook(kExample, "Tip");
  if (!s->solve_statics()) state.SkipWithError("the example does not solve");
  double step = 1.0;
  for (auto _ : state) {
    h->set_elevation(h->elevation() + step);
    step = -step;
  }
}
BENCHMARK(BM_Elevation)->Unit(benchmark::kMillisecond);

}  // namespace
