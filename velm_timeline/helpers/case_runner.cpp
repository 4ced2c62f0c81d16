// Running independent load cases on per-thread copies of a scene, recorded in their order.
#include "velm_timeline/helpers/case_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "velm/bridge/scene_statics.h"
#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm_timeline/internal/loadcase_io.h"
#include "velm_timeline/internal/thread_starts.h"

namespace velm_timeline {

using internal::TimeLineAccess;
using velm::Value;

namespace {

// More threads than this is a typing error rather than a machine.
constexpr size_t kMostThreads = 1024;
// A copy of the scene costs about as much as two load cases of a lift: a thread gets a copy of its
// own only for this many load cases or more.
constexpr size_t kCasesPerThread = 4;
// While it waits for the next case, the calling thread asks the stop callable this often, so that
// Stop ends a run of long solves at once.
constexpr std::chrono::milliseconds kStopPoll{10};

bool stop_asked(const velm::Scene::StopFunc& stop) {
  return stop && stop();
}

// The nodes of a scene that the timeline reads: its properties' and its stored results'.
struct ReadNodes {
  std::vector<velm::NodePtr> properties;
  std::vector<velm::NodePtr> results;
};

ReadNodes read_nodes(const TimeLine& t, const velm::Scene& scene) {
  ReadNodes out;
  for (const auto& p : t.properties()) out.properties.push_back(on_scene(scene, p->node()));
  for (const auto& r : t.stored_results()) out.results.push_back(on_scene(scene, r->node()));
  return out;
}

// What a case left on its scene, read there (on the thread that ran it).
struct CaseRecord {
  CaseOutcome outcome;
  std::vector<double> results;
  std::string activity;                     // the solver's text, for a case without balance
  std::shared_ptr<velm::SceneState> state;  // the balance of a recorded case, on a copy
};

CaseRecord read_case(const TimeLine& t, const ReadNodes& nodes, const velm::Scene& scene,
                     CaseOutcome outcome, bool keep_state) {
  CaseRecord r{std::move(outcome), {}, {}, nullptr};
  if (r.outcome.end == CaseEnd::NotConverged) r.activity = scene.solve_activity_desc;
  if (r.outcome.end != CaseEnd::Recorded) return r;
  if (!r.outcome.values) {
    std::vector<Value> values;
    values.reserve(nodes.properties.size());
    for (size_t p = 0; p < nodes.properties.size(); ++p)
      values.push_back(internal::read_value(nodes.properties[p], t.properties()[p]->name()));
    r.outcome.values = std::move(values);
  }
  r.results.reserve(nodes.results.size());
  for (size_t i = 0; i < nodes.results.size(); ++i)
    r.results.push_back(internal::read_result(nodes.results[i], t.stored_results()[i]->property()));
  if (keep_state) r.state = scene.state();
  return r;
}

// Finishes a case and puts it on the timeline (or its list). Returns the index of a recorded case.
std::optional<size_t> record(TimeLine& t, CaseRecord& r, size_t k, const CaseRunArgs& args) {
  if (args.finish) args.finish(k, r.outcome);
  if (r.outcome.end == CaseEnd::Recorded)
    return TimeLineAccess::append(t, r.outcome.name, std::move(*r.outcome.values), r.results);
  if (r.outcome.end == CaseEnd::NotConverged)
    t.add_loadcase_without_equilibrium({r.outcome.name, r.activity});
  return std::nullopt;
}

// The values of the timeline's properties in the base case of the run.
std::vector<Value> base_values(const TimeLine& t, const CaseRunArgs& args) {
  if (args.base_values) return *args.base_values;
  std::vector<Value> values;
  for (const auto& p : t.properties()) values.push_back(p->base_value());
  return values;
}

// Puts `scene` in the base case (the base values, the base state) and gives its stiffness there:
// the first stiffness of every case, worked out once.
std::shared_ptr<const velm::solver::StartingStiffness> base_stiffness(const TimeLine& t,
                                                                      velm::Scene& scene,
                                                                      const velm::SceneState& base,
                                                                      const CaseRunArgs& args) {
  internal::write_assignments(scene, TimeLineAccess::assignments(t, base_values(t, args)));
  scene.set_state(base);
  return velm::solver::stiffness_of_scene(scene);
}

// The scene's solves start from `stiffness` while this lives.
class StartingStiffness {
 public:
  StartingStiffness(velm::Scene& scene,
                    std::shared_ptr<const velm::solver::StartingStiffness> stiffness)
      : scene_(scene) {
    scene_.starting_stiffness = std::move(stiffness);
  }
  ~StartingStiffness() { scene_.starting_stiffness.reset(); }
  StartingStiffness(const StartingStiffness&) = delete;
  StartingStiffness& operator=(const StartingStiffness&) = delete;

 private:
  velm::Scene& scene_;
};

bool run_in_turn(TimeLine& t, const velm::SceneState& base, const CaseRunArgs& args) {
  velm::Scene& scene = t.scene();
  const ReadNodes nodes = read_nodes(t, scene);
  const StartingStiffness start(scene, base_stiffness(t, scene, base, args));
  const CaseContext context{args.terminate_func, [&](const std::string& text) {
                              if (args.feedback_func) args.feedback_func(text);
                            }};
  for (size_t k = 0; k < args.count; ++k) {
    if (stop_asked(args.terminate_func)) return false;
    scene.set_state(base);
    CaseRecord r = read_case(t, nodes, scene, args.run(scene, k, context), false);
    if (r.outcome.end == CaseEnd::Stopped) return false;
    record(t, r, k, args);
  }
  return true;
}

// One case as its worker hands it over: its progress texts as they come, then what it left.
struct Slot {
  bool ready = false;
  CaseRecord record;
  std::vector<std::string> feedback;
  std::exception_ptr error;
};

class ParallelRun {
 public:
  ParallelRun(TimeLine& t, const velm::SceneState& base, const CaseRunArgs& args)
      : t_(t), base_(base), args_(args), slots_(args.count) {}

  ~ParallelRun() { join(); }

  // Starts the workers but the first, each making its own copy of the scene from the one saved
  // text on its thread, and makes the first copy here, which the first worker runs on: a run's
  // copies cost about one copy's time. False when the scene can not be copied (a node that does
  // not save itself): the workers are ended and the cases run in turn on the scene itself.
  bool copy_scene(size_t workers) {
    try {
      text_ = t_.scene().give_python_code();
    } catch (const velm::Error& e) {
      return not_copied(e);
    }
    base_assignments_ = TimeLineAccess::assignments(t_, base_values(t_, args_));
    copies_.resize(workers);
    // Room for every thread first: a thread made must never be dropped while it runs.
    threads_.reserve(workers);
    for (size_t w = 1; w < workers; ++w)
      if (!start_worker(w)) break;
    try {
      copies_.front() = make_copy();
    } catch (const velm::Error& e) {
      join();
      copies_.clear();
      return not_copied(e);
    }
    return true;
  }

  bool run() {
    // The first copy in the base case; its stiffness there is every copy's first, and the
    // workers that wait for it start.
    const auto stiffness = base_stiffness(t_, *copies_.front().scene, base_, args_);
    copies_.front().scene->starting_stiffness = stiffness;
    {
      std::lock_guard lock(mutex_);
      stiffness_ = stiffness;
    }
    ready_.notify_all();
    if (!start_worker(0) && threads_.empty()) {
      // Not one thread to be had: the cases run here, in turn, on the scene itself.
      join();
      velm::warn(velm::WarningCategory::RuntimeWarning,
                 "Load cases run in turn on one thread: the system could make no thread for "
                 "them (" +
                     no_thread_ + ")");
      return run_in_turn(t_, base_, args_);
    }
    if (threads_.size() < copies_.size())
      velm::warn(velm::WarningCategory::RuntimeWarning,
                 "Load cases run on " + std::to_string(threads_.size()) + " of " +
                     std::to_string(copies_.size()) + " threads: the system could make no more (" +
                     no_thread_ + ")");
    std::optional<size_t> last;
    std::shared_ptr<velm::SceneState> last_state;
    bool stopped = false;
    size_t shown = 0;  // the progress texts of case k passed on
    for (size_t k = 0; k < args_.count;) {
      if (stop_asked(args_.terminate_func)) {
        stopped = true;
        break;
      }
      // The next case's progress texts are passed on as they come, so that a progress display
      // on this thread stays live through a long case; those of later cases wait their turn.
      Slot slot;
      std::vector<std::string> texts;
      {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, kStopPoll, [&] {
          return slots_[k].ready || slots_[k].feedback.size() > shown || able_ == 0;
        });
        std::vector<std::string>& given = slots_[k].feedback;
        texts.assign(std::make_move_iterator(given.begin() + static_cast<ptrdiff_t>(shown)),
                     std::make_move_iterator(given.end()));
        shown = given.size();
        if (slots_[k].ready) slot = std::move(slots_[k]);
      }
      for (const std::string& text : texts)
        if (args_.feedback_func) args_.feedback_func(text);
      if (!slot.ready) {
        // No worker left to take cases (each failed to make its copy): the first copy's, made
        // here, takes the next one here.
        if (no_worker_left()) {
          if (const size_t j = next_.fetch_add(1); j < args_.count)
            run_case(copies_.front(), j, [this] {
              return halt_.load(std::memory_order_relaxed) || stop_asked(args_.terminate_func);
            });
        }
        continue;
      }
      shown = 0;
      if (slot.error) std::rethrow_exception(slot.error);
      if (slot.record.outcome.end == CaseEnd::Stopped) {
        stopped = true;
        break;
      }
      if (const std::optional<size_t> index = record(t_, slot.record, k, args_)) {
        last = index;
        last_state = slot.record.state;
      }
      ++k;
    }
    join();
    if (last) enter(*last, *last_state);
    return !stopped;
  }

 private:
  struct Copy {
    std::shared_ptr<velm::Scene> scene;
    ReadNodes nodes;
  };

  bool no_worker_left() {
    std::lock_guard lock(mutex_);
    return able_ == 0;
  }

  // Starts the thread that works on copy `w`; false, keeping the system's reason, when there is
  // none to be had (the cases then run on the threads that are).
  bool start_worker(size_t w) {
    {
      std::lock_guard lock(mutex_);
      ++able_;
    }
    try {
      threads_.push_back(internal::start_thread([this, w] { work(w); }));
      return true;
    } catch (const std::system_error& e) {
      no_thread_ = e.what();
      std::lock_guard lock(mutex_);
      --able_;
      return false;
    }
  }

  static bool not_copied(const velm::Error& e) {
    velm::log_info("velm_timeline", "Load cases run on one thread: the scene can not be copied (" +
                                        e.message() + ")");
    return false;
  }

  // A copy of the scene from its saved text. What re-creating the scene says (a node that warns
  // about settings its saved text gives it) was said when the user made it.
  Copy make_copy() const {
    const velm::ChannelSilence silence;
    auto copy = std::make_shared<velm::Scene>();
    copy->set_resource_provider(t_.scene().resource_provider());
    copy->run_code(text_);
    return {copy, read_nodes(t_, *copy)};
  }

  // Runs cases on copy `w` as long as there are cases left; a worker but the first makes its copy
  // and puts it in the base case first. Should that fail where the first copy did not, the worker
  // takes no case: the others run them.
  void work(size_t w) {
    Copy& c = copies_[w];
    if (w > 0) {
      try {
        c = make_copy();
        internal::write_assignments(*c.scene, base_assignments_);
      } catch (...) {
        {
          std::lock_guard lock(mutex_);
          --able_;
        }
        ready_.notify_all();
        return;
      }
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stiffness_ || halt_.load(); });
      c.scene->starting_stiffness = stiffness_;
    }
    const velm::Scene::StopFunc halted = [this] { return halt_.load(std::memory_order_relaxed); };
    for (;;) {
      if (halt_.load(std::memory_order_relaxed)) return;
      const size_t k = next_.fetch_add(1);
      if (k >= args_.count) return;
      if (!run_case(c, k, halted)) return;
    }
  }

  // Runs case k on copy c into its slot; false where it failed.
  bool run_case(Copy& c, size_t k, const velm::Scene::StopFunc& halted) {
    CaseRecord record;
    std::exception_ptr error;
    try {
      c.scene->set_state(base_);
      const CaseContext context{halted, [this, k](const std::string& text) {
                                  {
                                    std::lock_guard lock(mutex_);
                                    slots_[k].feedback.push_back(text);
                                  }
                                  ready_.notify_all();
                                }};
      record = read_case(t_, c.nodes, *c.scene, args_.run(*c.scene, k, context), true);
    } catch (...) {
      error = std::current_exception();
    }
    const bool failed = error != nullptr;
    {
      std::lock_guard lock(mutex_);
      slots_[k].record = std::move(record);
      slots_[k].error = error;
      slots_[k].ready = true;
    }
    ready_.notify_all();
    return !failed;
  }

  void join() {
    {
      std::lock_guard lock(mutex_);
      halt_ = true;
    }
    ready_.notify_all();
    for (std::thread& th : threads_)
      if (th.joinable()) th.join();
    threads_.clear();
  }

  // The scene in the load case at `index`: its values, the balance its copy found, solved there.
  void enter(size_t index, const velm::SceneState& state) {
    velm::Scene& scene = t_.scene();
    std::vector<Value> values;
    for (const auto& p : t_.properties()) values.push_back(p->values()[index]);
    internal::write_assignments(scene, TimeLineAccess::assignments(t_, values));
    scene.set_state(state);
    internal::solve(scene, {});
  }

  TimeLine& t_;
  const velm::SceneState& base_;
  const CaseRunArgs& args_;
  std::string text_;  // the scene's saved text, which every copy is made from
  std::vector<Copy> copies_;
  // The base balance's stiffness, once worked out on the first copy (under mutex_).
  std::shared_ptr<const velm::solver::StartingStiffness> stiffness_;
  std::vector<internal::Assignment> base_assignments_;
  std::vector<std::thread> threads_;
  std::string no_thread_;  // why a thread could not be made
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Slot> slots_;
  std::atomic<size_t> next_{0};
  // Workers started but those that could not make their copy (under mutex_): none left, the cases
  // run here.
  size_t able_ = 0;
  std::atomic<bool> halt_{false};
};

}  // namespace

size_t loadcase_threads() {
  const char* given = std::getenv("VELM_THREADS");
  if (!given || !*given) return std::max(1u, std::thread::hardware_concurrency());
  const std::string text = given;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || text.find_first_not_of("0123456789") != std::string::npos || n < 1 ||
      n > static_cast<long>(kMostThreads))
    throw velm::ValueError("VELM_THREADS is " + velm::repr_str(text) +
                           ": give the number of threads that run load cases, a whole number "
                           "from 1 to " +
                           std::to_string(kMostThreads));
  return static_cast<size_t>(n);
}

velm::NodePtr on_scene(const velm::Scene& scene, const velm::NodePtr& node) {
  return internal::on_scene(scene, node);
}

bool run_cases(TimeLine& t, const velm::SceneState& base, const CaseRunArgs& args) {
  const size_t workers = std::min(loadcase_threads(), args.count / kCasesPerThread);
  // A GUI's solve function is the GUI's own, for its thread and its scene: its solves stay there.
  if (workers <= 1 || t.scene().gui_solve_func) return run_in_turn(t, base, args);
  ParallelRun run(t, base, args);
  if (!run.copy_scene(workers)) return run_in_turn(t, base, args);
  return run.run();
}

}  // namespace velm_timeline
