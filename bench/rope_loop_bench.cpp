// Benchmarks of velm_rigging/nodes/rope_loop/rope_loop: making slings and grommets, the refresh of
// their managed nodes that every change of their data or routing runs, the routing search and the
// drawing of a mean sling.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace {

using velm_rigging::RopeLoop;
using velm_rigging::SlingModel;

// A scene with three pins in a vertical plane.
std::shared_ptr<velm::Scene> pins() {
  velm_rigging::rope_loop::register_module();
  auto s = std::make_shared<velm::Scene>();
  const double x[] = {0, 5, 10}, z[] = {0, 5, 0};
  const char* names[] = {"A", "S", "B"};
  for (int i = 0; i < 3; ++i) {
    auto p = s->new_point(std::string("P") + names[i], {.position = {x[i], 0, z[i]}});
    s->new_circle(std::string("C") + names[i], {.parent = p, .radius = 0.1});
  }
  return s;
}

std::shared_ptr<velm_rigging::RopeLoopUserProperties> sling_data() {
  auto data = std::make_shared<velm_rigging::RopeLoopUserProperties>();
  data->type = velm_rigging::SLING;
  data->eyeA_length = data->eyeB_length = data->spliceA_length = data->spliceB_length = 1;
  return data;
}

// range(0): 0 grommet, 1 mean sling, 2 lumped sling.
std::shared_ptr<RopeLoop> make(velm::Scene& s, const std::string& name, int64_t kind) {
  velm_rigging::RopeLoopArgs args;
  if (kind > 0) args.data = sling_data();
  if (kind == 2) args.sling_model = SlingModel::LUMPED;
  return RopeLoop::create(s, name, {"CA", "CS", "CB"}, std::move(args));
}

void BM_Create(benchmark::State& state) {
  auto s = pins();
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(make(*s, "R" + std::to_string(i++), state.range(0)));
}
BENCHMARK(BM_Create)->Arg(0)->Arg(1)->Arg(2);

void BM_SetLength(benchmark::State& state) {
  auto s = pins();
  auto r = make(*s, "R", state.range(0));
  double length = 20;
  for (auto _ : state) {
    length = length == 20 ? 21 : 20;
    r->set_length(length);
  }
}
BENCHMARK(BM_SetLength)->Arg(0)->Arg(1)->Arg(2);

void BM_UpdateConnections(benchmark::State& state) {
  auto s = pins();
  auto r = make(*s, "R", state.range(0));
  bool flag = false;
  for (auto _ : state) {
    flag = !flag;
    r->update_connections({.reversed = std::vector<bool>{false, flag, false}});
  }
}
BENCHMARK(BM_UpdateConnections)->Arg(0)->Arg(1)->Arg(2);

// The whole routing search. range(0): 0 grommet, 1 mean sling, 3 grommet in line mode (every
// pass gets a side: 2^3 flags times 2 sides).
void BM_OptimumRouting(benchmark::State& state) {
  auto s = pins();
  std::shared_ptr<RopeLoop> r;
  if (state.range(0) == 3)
    r = RopeLoop::create(*s, "R", {"CA", "CS", "CB"}, {.mode = velm_rigging::RopeLoopMode::LINE});
  else
    r = make(*s, "R", state.range(0));
  for (auto _ : state) r->set_optimum_connection_directions();
}
BENCHMARK(BM_OptimumRouting)->Arg(0)->Arg(1)->Arg(3);

// What the host asks each time it draws a mean sling.
void BM_MeanSlingDrawing(benchmark::State& state) {
  auto s = pins();
  auto r = make(*s, "R", 1);
  for (auto _ : state) benchmark::DoNotOptimize(r->override_mean_drawing_data(10, 36));
}
BENCHMARK(BM_MeanSlingDrawing);

}  // namespace

BENCHMARK_MAIN();
