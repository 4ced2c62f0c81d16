// Speed of the static solver on scenes of host nodes, built from model scripts: the time of one
// solve from the state the script left, and the Newton iterations it takes ("iterations").
//
//   one body on four cables; a two-hook lift of one body on eight cables through eight shackles
//   joined to its padeyes by geometric contacts; a loop over four sheaves with friction.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "velm/bridge/scene_statics.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"

namespace {

using velm::Scene;
using velm::Value;

std::shared_ptr<Scene> scene_from(const std::string& script) {
  velm::solver::install_scene_statics();
  auto s = std::make_shared<Scene>();
  velm::run_script(script, Value(s));
  return s;
}

std::string num(double v) {
  return velm::repr_real(v);
}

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

// A 100 t body under two hooks: eight padeyes, a shackle in each (its pin in the padeye hole,
// standing bow up), a sling from each bow to the nearer hook.
std::string two_hook_lift() {
  std::string t =
      "s.new_point('Hook1', position=(-6, 0, 30))\n"
      "s.new_point('Hook2', position=(6, 0, 30))\n"
      "s.new_rigidbody('Body', mass=100, cog=(0.5, 0.2, 1), position=(0, 0, 20), fixed=False)\n";
  int k = 0;
  for (double x : {-8.0, -4.0, 4.0, 8.0})
    for (double y : {-3.0, 3.0}) {
      const std::string n = std::to_string(k++);
      const std::string pad = "Body/pad" + n, sh = "Shackle" + n;
      t += "s.new_point('" + pad + "', parent='Body', position=(" + num(x) + ", " + num(y) +
           ", 2))\n";
      t += "s.new_circle('" + pad + "/hole', parent='" + pad + "', axis=(0, 1, 0), radius=0.06)\n";
      t += "s.new_rigidbody('" + sh + "', mass=0.2, cog=(0, 0, 0.15), fixed=False)\n";
      t += "s.new_point('" + sh + "/pin_point', parent='" + sh + "')\n";
      t += "s.new_circle('" + sh + "/pin', parent='" + sh +
           "/pin_point', axis=(0, 1, 0), radius=0.045)\n";
      t += "s.new_point('" + sh + "/bow_point', parent='" + sh + "', position=(0, 0, 0.5))\n";
      t += "s.new_circle('" + sh + "/bow', parent='" + sh +
           "/bow_point', axis=(0, 1, 0), radius=0.05)\n";
      t += "s.new_geometriccontact('GC" + n + "', parent='" + pad + "/hole', child='" + sh +
           "/pin', inside=True, rotation_on_parent=-90, child_rotation=90)\n";
      // The sling, a little shorter than the way from the hook to the bow.
      const double hx = x < 0 ? -6.0 : 6.0;
      const double L = std::sqrt((x - hx) * (x - hx) + y * y + 7.485 * 7.485) - 0.05;
      t += "s.new_cable('Sling" + n + "', endA='" + (x < 0 ? "Hook1" : "Hook2") + "', endB='" + sh +
           "/bow', length=" + num(L) + ", EA=100000)\n";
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

// Solves the scene from its starting state again and again.
void solve_repeatedly(benchmark::State& state, const std::string& script) {
  const auto s = scene_from(script);
  const auto start = s->state();
  int iterations = 0;
  for (auto _ : state) {
    s->set_state(*start);
    iterations = -1;
    const bool ok =
        s->_solve_statics_with_optional_control({}, [&](const std::string&) { ++iterations; });
    if (!ok) state.SkipWithError(s->solve_activity_desc.c_str());
  }
  state.counters["iterations"] = iterations;
}

void BM_OneBodyOnFourCables(benchmark::State& state) {
  solve_repeatedly(state, four_legs());
}
BENCHMARK(BM_OneBodyOnFourCables)->Unit(benchmark::kMillisecond);

void BM_TwoHookLiftThroughShackles(benchmark::State& state) {
  solve_repeatedly(state, two_hook_lift());
}
BENCHMARK(BM_TwoHookLiftThroughShackles)->Unit(benchmark::kMillisecond);

void BM_LoopOverFourSheavesWithFriction(benchmark::State& state) {
  solve_repeatedly(state, loop_over_four_sheaves());
}
BENCHMARK(BM_LoopOverFourSheavesWithFriction)->Unit(benchmark::kMillisecond);

}  // namespace
