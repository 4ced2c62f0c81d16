// Benchmarks of velm/scene: building, saving, copying and deleting scenes of a few hundred to a few
// thousand nodes (a rig of bodies, each with two points, a circle and a cable to the next).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "velm/scene/cable.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"

namespace {

using velm::Scene;

std::shared_ptr<Scene> rig(int bodies) {
  auto s = std::make_shared<Scene>();
  std::shared_ptr<velm::Point> previous;
  for (int i = 0; i < bodies; ++i) {
    const std::string name = "Body" + std::to_string(i);
    auto body = s->new_rigidbody(name, {.mass = 1.0, .position = {double(i), 0, 0}});
    auto a = s->new_point(name + "/a", {.parent = body});
    auto b = s->new_point(name + "/b", {.parent = body, .position = {0.5, 0, 0}});
    s->new_circle(name + "/c", {.parent = b, .radius = 0.1});
    if (previous)
      s->new_cable(name + "/cable", {.connections = {previous, a}, .length = 0.5, .EA = 1e4});
    previous = b;
  }
  return s;
}

void BM_Build(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rig(static_cast<int>(state.range(0))));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 5);
}
BENCHMARK(BM_Build)->Arg(100)->Arg(1000);

void BM_Save(benchmark::State& state) {
  const auto s = rig(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s->give_python_code());
  state.SetItemsProcessed(state.iterations() * state.range(0) * 5);
}
BENCHMARK(BM_Save)->Arg(100)->Arg(1000);

void BM_Copy(benchmark::State& state) {
  const auto s = rig(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s->copy());
  state.SetItemsProcessed(state.iterations() * state.range(0) * 5);
}
BENCHMARK(BM_Copy)->Arg(100)->Arg(1000);

// Deleting the first body takes its points, circle and the cable that hangs on it.
void BM_DeleteOneBody(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto s = rig(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    s->delete_node("Body0");
  }
}
BENCHMARK(BM_DeleteOneBody)->Arg(100)->Arg(1000);

// Deleting the frame that carries every body takes the whole rig.
void BM_DeleteTheWholeRig(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto s = rig(static_cast<int>(state.range(0)));
    auto root = s->new_frame("Root");
    for (const auto& body : s->nodes_of_type<velm::RigidBody>()) body->set_parent(root);
    state.ResumeTiming();
    s->delete_node(root);
  }
}
BENCHMARK(BM_DeleteTheWholeRig)->Arg(100)->Arg(1000);

}  // namespace
