// Load cases on every core: independent load cases of a timeline run on per-thread copies of its
// scene, each from the base balance, and are recorded on the timeline in their order.
//
//   velm_timeline::run_cases(*t, *base_state, {
//       .count = cases.size(),
//       .run = [&](velm::Scene& on, size_t k, const velm_timeline::CaseContext& ctx) {
//         ctx.feedback("Running case " + std::to_string(k + 1));
//         write the case's values to on_scene(on, node) ...;
//         if (!on._solve_statics_with_optional_control(ctx.stop)) return {...NotConverged...};
//         return velm_timeline::CaseOutcome{.end = velm_timeline::CaseEnd::Recorded, .name = ...};
//       },
//       .terminate_func = stop, .feedback_func = feedback});
//
// Every case starts from the same state (the base balance: the base values and state, with
// whatever values the case writes; its first stiffness the one there, worked out once), never
// from another case, so its results do not depend on the order, the thread that runs it or
// the number of threads (VELM_THREADS).
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velm/core/value.h"
#include "velm/scene/node.h"
#include "velm/scene/scene.h"
#include "velm_timeline/timeline.h"

namespace velm_timeline {

// The number of threads that run load cases: the environment variable VELM_THREADS, read at each
// run, else every core the machine has. ValueError for a value that is not a whole number from 1
// to 1024.
size_t loadcase_threads();

// The node of `scene` that stands for `node`: the node itself on its own scene, the node of the
// same name on a copy.
velm::NodePtr on_scene(const velm::Scene& scene, const velm::NodePtr& node);

enum class CaseEnd {
  Recorded,      // a balance: appended to the timeline
  Skipped,       // nothing to record
  NotConverged,  // no stable balance: listed in loadcases_without_equilibrium, not recorded
  Stopped,       // the stop callable answered true: the run ends before this case
};

struct CaseOutcome {
  CaseEnd end = CaseEnd::Skipped;
  // Recorded: the load case's name; NotConverged: the load case as the list names it.
  std::string name{};
  // Recorded: the values of the timeline's properties that the case stores, one per property;
  // none: the values the nodes have after the case.
  std::optional<std::vector<velm::Value>> values{};
  // What the case hands to `finish`.
  std::any detail{};
};

// What a case is given besides its scene: the stop callable for its solves (safe on any thread),
// its progress texts, which reach the run's feedback callable in the order of the cases, and what
// the run's cases keep on their scene from one case to the next (empty at a run's first case on a
// scene; kept from run to run on a kept copy, see KeptCopies). A case that raises leaves it empty.
struct CaseContext {
  velm::Scene::StopFunc stop;
  velm::Scene::FeedbackFunc feedback;
  std::any* memory = nullptr;
};

class CaseCrew;

class KeptCopies;

struct CaseRunArgs {
  size_t count = 0;
  // Runs case k on `scene`, the timeline's scene or a copy of it, in the base-case state. Called on
  // any thread; it must reach nodes through on_scene and change nothing but `scene`.
  std::function<CaseOutcome(velm::Scene& scene, size_t k, const CaseContext& context)> run;
  // Called on the calling thread for every case that ran (all but those stopped), in order, before
  // it is recorded: what depends on the cases before it (a count, a name, a progress text that
  // holds one) is done here. It may set the outcome's name; an error it raises ends the run.
  std::function<void(size_t k, CaseOutcome& outcome)> finish{};
  velm::Scene::StopFunc terminate_func{};
  velm::Scene::FeedbackFunc feedback_func{};
  // The values of the timeline's properties in the base case the cases start from, one per
  // property; none: their base values.
  std::optional<std::vector<velm::Value>> base_values{};
  // Copies and threads kept from run to run (see KeptCopies); none: this run's own.
  KeptCopies* kept = nullptr;
};

// Keeps, while it lives, the copies of a timeline's scene that its load cases run on, and their
// threads, from one run of cases to the next, for a caller that runs many small runs in a row (a
// search): a run then makes no copy and starts no thread, and it runs on every thread however few
// cases it has. Runs given it (CaseRunArgs::kept) that run on copies leave the scene as it was;
// enter_last() puts it in the last load case they recorded, as a run without it does. (Runs on the
// scene itself, with one thread or a scene that can not be copied, leave it in their last case.)
// While it lives the scene must change only through the timeline's properties and base-case state.
//
//   velm_timeline::KeptCopies kept(*t);
//   for (...) velm_timeline::run_cases(*t, base, {.count = ..., .run = ..., .kept = &kept});
//   kept.enter_last();
class KeptCopies {
 public:
  explicit KeptCopies(TimeLine& t);
  ~KeptCopies();
  KeptCopies(const KeptCopies&) = delete;
  KeptCopies& operator=(const KeptCopies&) = delete;
  // The scene in the last load case the runs recorded (its values and balance, solved); nothing
  // when they ran on the scene itself or recorded none.
  void enter_last();

 private:
  friend bool run_cases(TimeLine& t, const velm::SceneState& base, const CaseRunArgs& args);
  TimeLine& t_;
  std::unique_ptr<CaseCrew> crew_;
};

// Runs the cases 0 .. count - 1: each on a scene assigned `base` first, then finished; a recorded
// case is appended
// to `t` with its values and the stored results that its scene gives, a case without balance
// joins t's loadcases_without_equilibrium under its name, in the order of the cases whatever
// thread ran them. Returns false when the stop callable answered true (polled before each case is
// recorded, and by the solves through the context): the cases recorded are those before the
// first one not finished. A case that raises ends the run with its error once the cases before it
// are recorded.
//
// With more than one thread (loadcase_threads) and at least 4 cases per thread, the cases run on
// copies of t's scene, one per thread (as many as have 4 cases each), made when the run starts; the
// scene is then left in the last case recorded (its values and balance, solved). With kept copies,
// on those, one per thread, whatever the number of cases (see KeptCopies). With one, a scene
// that can not be copied (a node that does not save itself) or one whose solves go through a GUI's
// solve function, they run on the scene itself, which stays in the last case run. Where the system
// makes fewer threads than that, the cases run on those it made, and with none on the scene itself
// in turn; a RuntimeWarning says so and why. Only the calling thread calls the stop and feedback
// callables.
bool run_cases(TimeLine& t, const velm::SceneState& base, const CaseRunArgs& args);

}  // namespace velm_timeline
