// Time per geometry update of a cable: what the routing search and every solver iteration pay for
// each cable.
#include <benchmark/benchmark.h>

#include "velm/solver/cable_geometry.h"

namespace {

using Eigen::Vector3d;
using velm::solver::CableRoute;
using velm::solver::circle_pass;
using velm::solver::point_pass;
using velm::solver::RoutePass;

// A cable from a padeye over three sheaves, the middle one turned against the others, to a hook.
CableRoute three_circle_cable() {
  CableRoute r;
  r.passes = {point_pass({0, 0, 0}), circle_pass({2, 0, 10}, {0, 1, 0}, 0.6, false),
              circle_pass({8, 1, 12}, {1, 0.2, 0}, 0.8, true),
              circle_pass({14, 0, 9}, {0, 1, 0.1}, 0.6, false), point_pass({16, 0, 0})};
  r.length = 40.0;
  return r;
}

// A grommet laid around four sheaves.
CableRoute loop_over_four_sheaves() {
  CableRoute r;
  const Vector3d y(0, 1, 0);
  r.passes = {circle_pass({0, 0, 0}, y, 0.5, false), circle_pass({6, 0, 0}, y, 0.5, false),
              circle_pass({6, 0.3, 5}, y, 0.7, false),
              circle_pass({0, 0, 5}, {0.1, 1, 0}, 0.7, false)};
  r.passes.push_back(r.passes.front());
  r.is_loop = true;
  r.length = 24.0;
  return r;
}

void BM_ThreeCircleCable(benchmark::State& state) {
  const CableRoute route = three_circle_cable();
  for (auto _ : state) benchmark::DoNotOptimize(velm::solver::compute_cable_geometry(route));
}
BENCHMARK(BM_ThreeCircleCable);

void BM_LoopOverFourSheaves(benchmark::State& state) {
  const CableRoute route = loop_over_four_sheaves();
  for (auto _ : state) benchmark::DoNotOptimize(velm::solver::compute_cable_geometry(route));
}
BENCHMARK(BM_LoopOverFourSheaves);

}  // namespace
