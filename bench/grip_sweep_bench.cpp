// Benchmarks of the rigging analysis node and the friction load cases: every friction case of a
// grommet in line mode, and the levelling of a dual-crane lift.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tests/support/levelling_lift.h"
#include "velm/scene/scene.h"
#include "velm_rigging/analysis/grip_sweep.h"
#include "velm_rigging/analysis/tackle_study_node.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/package.h"

namespace {

using velm::Scene;

// A free 50 t body hanging from two fixed pins by a grommet in line mode that zigzags over the
// two fixed pins and two pins of the body: out and back, six friction points, 6 · 2^5 = 192 cases.
std::shared_ptr<Scene> grommet_lift() {
  auto s = std::make_shared<Scene>();
  s->run_code(
      "s.new_frame('Top', position=(0.0, 0.0, 10.0), fixed=True)\n"
      "s.new_point('T1', parent='Top')\n"
      "s.new_point('T2', parent='Top', position=(4.0, 0.0, 0.0))\n"
      "s.new_circle('C1', parent='T1', axis=(0.0, 1.0, 0.0), radius=0.3)\n"
      "s.new_circle('C2', parent='T2', axis=(0.0, 1.0, 0.0), radius=0.3)\n"
      "s.new_rigidbody('Body', mass=50.0, cog=(2.0, 0.0, -1.0), fixed=False)\n"
      "s.new_point('B1', parent='Body', position=(1.0, 0.0, 0.0))\n"
      "s.new_point('B2', parent='Body', position=(3.0, 0.0, 0.0))\n"
      "s.new_circle('D1', parent='B1', axis=(0.0, 1.0, 0.0), radius=0.3)\n"
      "s.new_circle('D2', parent='B2', axis=(0.0, 1.0, 0.0), radius=0.3)\n"
      "RopeLoop(s, 'Grommet', connections=('C1', 'D1', 'C2', 'D2'), mode=RopeLoopMode.LINE)\n");
  // The grommet 1 % shorter than its way out and back.
  auto grommet = std::dynamic_pointer_cast<velm_rigging::RopeLoop>(s->node("Grommet"));
  const auto& main = grommet->main;
  const double path = main->length() + main->stretch();
  grommet->set_length(grommet->length().value() * 0.99 * path / main->length());
  return s;
}

void BM_FrictionLoadcasesOfALineGrommet(benchmark::State& state) {
  velm_rigging::load_package();
  const std::shared_ptr<Scene> base = grommet_lift();
  if (!base->solve_statics()) state.SkipWithError("the lift does not solve");
  const std::string script = base->give_python_code();
  size_t cases = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_shared<Scene>();
    s->run_code(script);
    s->solve_statics();
    const velm::NodePtr cable = s->node("Grommet/_grommet");
    state.ResumeTiming();
    const auto result = velm_rigging::make_friction_loadcases(*s, cable, 0.1);
    cases = result ? result->size() : 0;
  }
  state.counters["cases"] = static_cast<double>(cases);
}
BENCHMARK(BM_FrictionLoadcasesOfALineGrommet)->Unit(benchmark::kMillisecond);

// Two example hoists on fixed frames 10 m apart hold a 10 t beam by one cable each, the lift
// points above its centre of gravity; the second wire is 0.5 m longer. Each levelling starts from
// a first wire of 10 m and secant-searches the trim to zero.
void BM_LevelHoist1(benchmark::State& state) {
  velm_rigging::load_package();
  auto s = std::make_shared<Scene>();
  s->run_code(std::string(velm::testing::kLevellingLift) +
              "ra.hoist1 = s['H1']\n"
              "ra.lifted_object_tilt_node = s['Beam']\n");
  if (!s->solve_statics()) state.SkipWithError("the lift does not solve");
  auto ra = std::dynamic_pointer_cast<velm_rigging::TackleStudy>(s->node("Rigging Analysis"));
  auto h1 = std::dynamic_pointer_cast<velm_rigging::Hoist>(s->node("H1"));
  for (auto _ : state) {
    state.PauseTiming();
    h1->set_wire_length(10.0);
    s->solve_statics();
    state.ResumeTiming();
    ra->level_hoist_1();
  }
}
BENCHMARK(BM_LevelHoist1)->Unit(benchmark::kMillisecond);

}  // namespace
