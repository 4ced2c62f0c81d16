// The scene's solving calls. They reach the static solver through the SceneStatics that the bridge
// installs (velm/bridge/scene_statics.h), so that the scene library does not link the bridge;
// goal_seek varies model-script targets around them.
#include <atomic>
#include <stdexcept>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm/solver/goal_seek.h"

namespace velm {

namespace {

// Set while the program starts, before any worker thread solves; read by every solve.
std::atomic<const SceneStatics*> scene_statics{nullptr};

const SceneStatics& installed_statics() {
  const SceneStatics* statics = scene_statics.load(std::memory_order_acquire);
  if (!statics)
    throw std::logic_error(
        "no static solver is installed: the program calls velm::solver::install_scene_statics() "
        "(velm/bridge/scene_statics.h) before it solves");
  return *statics;
}

}  // namespace

void set_scene_statics(const SceneStatics* statics) {
  scene_statics.store(statics, std::memory_order_release);
}

bool Scene::solve_statics() {
  return _solve_statics_with_optional_control();
}

bool Scene::_solve_statics_with_optional_control(const StopFunc& do_terminate_func,
                                                 const FeedbackFunc& feedback_func) {
  if (gui_solve_func) return gui_solve_func(*this, do_terminate_func, feedback_func);
  return installed_statics().solve(*this, do_terminate_func, feedback_func);
}

bool Scene::verify_equilibrium() const {
  return installed_statics().in_equilibrium(*this);
}

bool Scene::goal_seek(const std::string& evaluate, double target,
                      const std::vector<std::string>& change, double delta) {
  if (change.empty()) throw ValueError("goal_seek needs at least one property to change");
  const Value s = Value(self());
  auto number = [&](const std::string& expression) {
    const Value v = eval_expression(expression, s);
    if (!v.is_number())
      throw TypeError("goal_seek: " + repr_str(expression) + " should give a number, got " +
                      velm::repr(v));
    return v.as_real();
  };
  // The texts are read once first, so that a wrong one fails before anything changes.
  number(evaluate);
  for (const std::string& t : change) number(t);

  solver::GoalSeek g;
  g.read = [&] { return number(change.front()); };
  g.write = [&](double x) {
    for (const std::string& t : change) assign_target(t, Value(x), s);
  };
  // Each value tried is solved from the balance of the one before, as far as it goes.
  g.solve = [this] { return solve_statics(); };
  g.evaluate = [&] { return number(evaluate); };
  return solver::goal_seek(g, target, delta);
}

}  // namespace velm
