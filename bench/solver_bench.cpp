// Speed of the static solver on scenes of host nodes, built from model scripts: the time of one
// solve from the state the script left, and the Newton iterations it takes ("iterations").
//
//   one body on four cables; a two-hook lift of one body on eight cables through eight shackles
//   joined to its padeyes by geometric contacts; a loop over four sheaves with friction.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/solve_repeatedly.h"
#include "tests/support/solver_families.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"

namespace {

using velm::bench::solve_repeatedly;

// A 40 t body under one hook on four slings, its centre of gravity off the middle.
std::string four_legs() {
  std::string t =
      "s.new_point('Hook', position=(0, 0, 30))\n"
      "s.new_rigidbody('Body', mass=40, cog=(0.6, 0.3, 1.2), position=(0, 0, 22), fixed=False)\n";
  const char* corners[] = {"(4, 3, 3)", "(4, -3, 3)", "(-4, -3, 3)", "(-4, 3, 3)"};
  for (int i = 0; i < 4; ++i) {
    const std::string p = "'Body/p" + std::to_string(i) + "'";
    t += "s.new_point(" + p + ", parent='Body', position=" + corners[i] + ")\n";
    t += "s.new_cable('Leg" + std::to_string(i) + "', endA='Hook', endB=" + p +
         ", length=7, EA=150000)\n";
  }
  return t;
}

// A grommet over two fixed sheaves and two sheaves on a hanging 30 t block, held at one sheave with
// Force friction at the others.
std::string loop_over_four_sheaves() {
  return "s.new_point('Top1', position=(-1.5, 0, 10))\n"
         "s.new_circle('Top1/sheave', parent='Top1', axis=(0, 1, 0), radius=0.6)\n"
         "s.new_point('Top2', position=(1.5, 0, 10))\n"
         "s.new_circle('Top2/sheave', parent='Top2', axis=(0, 1, 0), radius=0.6)\n"
         "s.new_rigidbody('Block', mass=30, position=(0, 0, 0), "
         "fixed=(False, False, False, True, True, True))\n"
         "s.new_point('Block/right', parent='Block', position=(1.5, 0, 0))\n"
         "s.new_circle('Block/right/sheave', parent='Block/right', axis=(0, 1, 0), radius=0.6)\n"
         "s.new_point('Block/left', parent='Block', position=(-1.5, 0, 0))\n"
         "s.new_circle('Block/left/sheave', parent='Block/left', axis=(0, 1, 0), radius=0.6)\n"
         "s.new_cable('Grommet', connections=('Top1/sheave', 'Top2/sheave', 'Block/right/sheave', "
         "'Block/left/sheave', 'Top1/sheave'), length=27.5, EA=200000)\n"
         "s['Grommet'].update_connections(friction_type=[FrictionType.Pinned, FrictionType.Force, "
         "FrictionType.Force, FrictionType.Force], friction_force_factor=[None, 0.1, 0.1, -0.1])\n";
}

void BM_OneBodyOnFourCables(benchmark::State& state) {
  solve_repeatedly(state, four_legs());
}
BENCHMARK(BM_OneBodyOnFourCables)->Unit(benchmark::kMillisecond);

void BM_TwoHookLiftThroughShackles(benchmark::State& state) {
  // Eight padeyes in four columns of two, the shackles' slings to the nearer hook.
  solve_repeatedly(state, velm::testing::solver_families::rows({}));
}
BENCHMARK(BM_TwoHookLiftThroughShackles)->Unit(benchmark::kMillisecond);

void BM_LoopOverFourSheavesWithFriction(benchmark::State& state) {
  solve_repeatedly(state, loop_over_four_sheaves());
}
BENCHMARK(BM_LoopOverFourSheavesWithFriction)->Unit(benchmark::kMillisecond);

}  // namespace
