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
#include "velm/core/out_of_memory.h"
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

// What the timeline reads of a scene: its properties and its stored results, on that scene's
// nodes.
struct ReadNodes {
  std::vector<internal::PropertyReader> properties;
  std::vector<internal::PropertyReader> results;
};

ReadNodes read_nodes(const TimeLine& t, const velm::Scene& scene) {
  ReadNodes out;
  for (const auto& p : t.properties())
    out.properties.emplace_back(on_scene(scene, p->node()), p->name());
  for (const auto& r : t.stored_results())
    out.results.emplace_back(on_scene(scene, r->node()), r->property());
  return out;
}

// What a case left on its scene, read there (on the thread that ran it).
struct CaseRecord {
  CaseOutcome outcome;
  std::vector<double> results;
  std::string activity;                     // the solver's text, for a case without balance
  std::shared_ptr<velm::SceneState> state;  // the balance of a recorded case, on a copy
};

CaseRecord read_case(const ReadNodes& nodes, const velm::Scene& scene, CaseOutcome outcome,
                     bool keep_state) {
  CaseRecord r{std::move(outcome), {}, {}, nullptr};
  if (r.outcome.end == CaseEnd::NotConverged) r.activity = scene.solve_activity_desc;
  if (r.outcome.end != CaseEnd::Recorded) return r;
  // One reading: a node's results that several requests share are worked out once.
  const velm::ResultsReading reading(scene);
  if (!r.outcome.values) {
    std::vector<Value> values;
    values.reserve(nodes.properties.size());
    for (const internal::PropertyReader& p : nodes.properties) values.push_back(p.value());
    r.outcome.values = std::move(values);
  }
  r.results.reserve(nodes.results.size());
  for (const internal::PropertyReader& result : nodes.results) r.results.push_back(result.result());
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
  std::any memory;
  const CaseContext context{args.terminate_func,
                            [&](const std::string& text) {
                              if (args.feedback_func) args.feedback_func(text);
                            },
                            &memory};
  for (size_t k = 0; k < args.count; ++k) {
    if (stop_asked(args.terminate_func)) return false;
    scene.set_state(base);
    CaseRecord r = read_case(nodes, scene, args.run(scene, k, context), false);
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

bool same_state(const velm::SceneState& a, const velm::SceneState& b) {
  const auto same_frame = [](const velm::SceneState::FrameEntry& x,
                             const velm::SceneState::FrameEntry& y) {
    return x.name == y.name && x.position == y.position && x.rotation == y.rotation;
  };
  const auto same_contact = [](const velm::SceneState::ContactEntry& x,
                               const velm::SceneState::ContactEntry& y) {
    return x.name == y.name && x.rotation_on_parent == y.rotation_on_parent &&
           x.swivel == y.swivel && x.child_rotation == y.child_rotation;
  };
  return std::equal(a.frames.begin(), a.frames.end(), b.frames.begin(), b.frames.end(),
                    same_frame) &&
         std::equal(a.contacts.begin(), a.contacts.end(), b.contacts.begin(), b.contacts.end(),
                    same_contact);
}

bool same_values(const std::vector<Value>& a, const std::vector<Value>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Value& x, const Value& y) { return internal::identical(x, y); });
}

}  // namespace

// Threads that run cases on copies of a timeline's scene, a copy and a thread each: for one run,
// or kept (KeptCopies) for the runs that follow while the scene changes only through their cases.
// The copies are made once, the first here and each other by its own thread from the one saved
// text, so that they cost about one copy's time; the base balance's stiffness, every case's first,
// is worked out on the first copy, once per base case. Between runs the threads wait for the next.
class CaseCrew {
 public:
  explicit CaseCrew(TimeLine& t) : t_(t) {}
  ~CaseCrew() { end(); }
  CaseCrew(const CaseCrew&) = delete;
  CaseCrew& operator=(const CaseCrew&) = delete;

  enum class Made { Copies, NotCopied, NoThread };

  // Makes the copies and starts their threads, `workers` of them, at the first call. NotCopied when
  // the scene can not be copied (a node that does not save itself), NoThread when the system made
  // no thread at all: the cases then run in turn on the scene itself.
  Made make(size_t workers) {
    if (made_) return *made_;
    made_ = make_copies(workers);
    return *made_;
  }

  // Runs the cases on the copies; false when stopped. `enter`: the scene is then left in the last
  // case recorded (its values and balance, solved); otherwise that case is kept for enter_last().
  bool run(const velm::SceneState& base, const CaseRunArgs& args, bool enter) {
    Job job(base, args);
    job.stiffness = stiffness_for(base, args);
    // Whatever ends the run, the threads are done with the job before it goes.
    struct Finish {
      CaseCrew& crew;
      Job& job;
      ~Finish() { crew.retire(job); }
    } finish{*this, job};
    {
      std::lock_guard lock(mutex_);
      job_ = &job;
      ++generation_;
    }
    wake_.notify_all();
    bool stopped = false;
    size_t shown = 0;  // the progress texts of case k passed on
    for (size_t k = 0; k < args.count;) {
      if (stop_asked(args.terminate_func)) {
        stopped = true;
        break;
      }
      // The next case's progress texts are passed on as they come, so that a progress display
      // on this thread stays live through a long case; those of later cases wait their turn.
      Slot slot;
      std::vector<std::string> texts;
      std::exception_ptr copy_error;
      {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, kStopPoll, [&] {
          return job.slots[k].ready || job.slots[k].feedback.size() > shown || able_ == 0 ||
                 copy_error_;
        });
        std::vector<std::string>& given = job.slots[k].feedback;
        texts.assign(std::make_move_iterator(given.begin() + static_cast<ptrdiff_t>(shown)),
                     std::make_move_iterator(given.end()));
        shown = given.size();
        if (job.slots[k].ready) slot = std::move(job.slots[k]);
        copy_error = copy_error_;
      }
      if (copy_error) std::rethrow_exception(copy_error);
      for (const std::string& text : texts)
        if (args.feedback_func) args.feedback_func(text);
      if (!slot.ready) {
        // No thread left to take cases (each failed to make its copy): the first copy's, made
        // here, takes the next one here.
        if (no_worker_left()) {
          if (const size_t j = job.next.fetch_add(1); j < args.count)
            run_case(copies_.front(), job, j, [&job, &args] {
              return job.halt.load(std::memory_order_relaxed) || stop_asked(args.terminate_func);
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
      if (const std::optional<size_t> index = record(t_, slot.record, k, args)) {
        last_values_ = t_.properties().empty() ? std::vector<Value>{} : values_at(*index);
        last_state_ = slot.record.state;
      }
      ++k;
    }
    retire(job);
    if (enter) enter_last();
    return !stopped;
  }

  // After a run on the scene itself: the scene is in its last case.
  void forget_last() { last_state_.reset(); }

  // Puts the scene in the last case the runs recorded: its values, the balance its copy found,
  // solved there. Nothing when none was recorded.
  void enter_last() {
    if (!last_state_) return;
    const std::shared_ptr<velm::SceneState> state = std::move(last_state_);
    last_state_.reset();
    velm::Scene& scene = t_.scene();
    internal::write_assignments(scene, TimeLineAccess::assignments(t_, last_values_));
    scene.set_state(*state);
    internal::solve(scene, {});
  }

 private:
  struct Copy {
    std::shared_ptr<velm::Scene> scene;
    ReadNodes nodes;
    std::any memory;  // what the cases keep on this copy (CaseContext::memory)
  };
  // A run: its cases, handed out by `next`, and what they left, in `slots`.
  struct Job {
    Job(const velm::SceneState& b, const CaseRunArgs& a) : base(b), args(a), slots(a.count) {}
    const velm::SceneState& base;
    const CaseRunArgs& args;
    std::vector<Slot> slots;
    std::shared_ptr<const velm::solver::StartingStiffness> stiffness;
    std::atomic<size_t> next{0};
    std::atomic<bool> halt{false};
  };

  Made make_copies(size_t workers) {
    try {
      text_ = t_.scene().give_python_code();
    } catch (const velm::Error& e) {
      return not_copied(e);
    }
    copies_.resize(workers);
    // Room for every thread first: a thread made must never be dropped while it runs.
    threads_.reserve(workers);
    for (size_t w = 1; w < workers; ++w)
      if (!start_worker(w)) break;
    try {
      copies_.front() = make_copy();
    } catch (const velm::Error& e) {
      end();
      copies_.clear();
      // A copy that ran out of memory is not a scene that can not be copied (whose cases run in
      // turn on the scene itself): the run fails with it.
      if (velm::is_out_of_memory(e)) throw;
      return not_copied(e);
    }
    if (!start_worker(0) && threads_.empty()) {
      end();
      copies_.clear();
      velm::warn(velm::WarningCategory::RuntimeWarning,
                 "Load cases run in turn on one thread: the system could make no thread for "
                 "them (" +
                     no_thread_ + ")");
      return Made::NoThread;
    }
    if (threads_.size() < copies_.size())
      velm::warn(velm::WarningCategory::RuntimeWarning,
                 "Load cases run on " + std::to_string(threads_.size()) + " of " +
                     std::to_string(copies_.size()) + " threads: the system could make no more (" +
                     no_thread_ + ")");
    return Made::Copies;
  }

  static Made not_copied(const velm::Error& e) {
    velm::log_info("velm_timeline", "Load cases run on one thread: the scene can not be copied (" +
                                        e.message() + ")");
    return Made::NotCopied;
  }

  // A copy of the scene from its saved text. What re-creating the scene says (a node that warns
  // about settings its saved text gives it) was said when the user made it.
  Copy make_copy() const {
    const velm::ChannelSilence silence;
    auto copy = std::make_shared<velm::Scene>();
    copy->set_resource_provider(t_.scene().resource_provider());
    copy->run_code(text_);
    return {copy, read_nodes(t_, *copy), {}};
  }

  // The stiffness of the base balance, worked out on the first copy put in the base case, again
  // only for another base case than the last run's. The threads wait between runs meanwhile.
  std::shared_ptr<const velm::solver::StartingStiffness> stiffness_for(const velm::SceneState& base,
                                                                       const CaseRunArgs& args) {
    std::vector<Value> values = base_values(t_, args);
    if (stiffness_ && same_state(*stiffness_base_, base) && same_values(stiffness_values_, values))
      return stiffness_;
    Copy& first = copies_.front();
    first.memory.reset();  // its values are written here, not by its cases
    stiffness_ = base_stiffness(t_, *first.scene, base, args);
    stiffness_base_ = std::make_shared<velm::SceneState>(base);
    stiffness_values_ = std::move(values);
    return stiffness_;
  }

  std::vector<Value> values_at(size_t index) const {
    std::vector<Value> values;
    for (const auto& p : t_.properties()) values.push_back(p->values()[index]);
    return values;
  }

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

  // Works on copy `w`: a thread but the first makes its copy first (should that fail where the
  // first copy did not, it takes no case: the others run them; should memory run out, the run
  // fails with that), then takes the cases of each run as long as there are cases left, and waits
  // for the next run.
  void work(size_t w) {
    Copy& c = copies_[w];
    if (w > 0) {
      try {
        c = make_copy();
      } catch (...) {
        {
          std::lock_guard lock(mutex_);
          --able_;
          if (velm::is_out_of_memory(std::current_exception()) && !copy_error_)
            copy_error_ = std::current_exception();
        }
        ready_.notify_all();
        return;
      }
    }
    uint64_t done = 0;
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return ended_ || (job_ && generation_ != done); });
        if (ended_) return;
        done = generation_;
        job = job_;
        ++busy_;
      }
      c.scene->starting_stiffness = job->stiffness;
      const velm::Scene::StopFunc halted = [job] {
        return job->halt.load(std::memory_order_relaxed);
      };
      bool failed = false;
      while (!failed && !job->halt.load(std::memory_order_relaxed)) {
        const size_t k = job->next.fetch_add(1);
        if (k >= job->args.count) break;
        failed = !run_case(c, *job, k, halted);
      }
      {
        std::lock_guard lock(mutex_);
        --busy_;
        // A thread whose case raised takes no more: its copy is in no known state.
        if (failed) --able_;
      }
      ready_.notify_all();
      if (failed) return;
    }
  }

  // Runs case k of the job on copy c into its slot; false where it failed.
  bool run_case(Copy& c, Job& job, size_t k, const velm::Scene::StopFunc& halted) {
    CaseRecord record;
    std::exception_ptr error;
    try {
      c.scene->set_state(job.base);
      const CaseContext context{halted,
                                [this, &job, k](const std::string& text) {
                                  {
                                    std::lock_guard lock(mutex_);
                                    job.slots[k].feedback.push_back(text);
                                  }
                                  ready_.notify_all();
                                },
                                &c.memory};
      record = read_case(c.nodes, *c.scene, job.args.run(*c.scene, k, context), true);
    } catch (...) {
      error = std::current_exception();
      c.memory.reset();
    }
    const bool failed = error != nullptr;
    {
      std::lock_guard lock(mutex_);
      job.slots[k].record = std::move(record);
      job.slots[k].error = error;
      job.slots[k].ready = true;
    }
    ready_.notify_all();
    return !failed;
  }

  // The threads leave the job's cases and are done with it.
  void retire(Job& job) {
    job.halt = true;
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return busy_ == 0; });
    if (job_ == &job) job_ = nullptr;
  }

  void end() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wake_.notify_all();
    for (std::thread& th : threads_)
      if (th.joinable()) th.join();
    threads_.clear();
  }

  TimeLine& t_;
  std::optional<Made> made_;
  std::string text_;  // the scene's saved text, which every copy is made from
  std::vector<Copy> copies_;
  // The stiffness of the base case last run from, with that case.
  std::shared_ptr<const velm::solver::StartingStiffness> stiffness_;
  std::shared_ptr<const velm::SceneState> stiffness_base_;
  std::vector<Value> stiffness_values_;
  // The last case recorded, for enter_last().
  std::vector<Value> last_values_;
  std::shared_ptr<velm::SceneState> last_state_;
  std::vector<std::thread> threads_;
  std::string no_thread_;  // why a thread could not be made
  // A copy that a thread could not make for want of memory: every run fails with it (under
  // mutex_).
  std::exception_ptr copy_error_;
  std::mutex mutex_;
  std::condition_variable wake_;   // a run for the threads, or their end
  std::condition_variable ready_;  // a case done, a thread idle or gone
  Job* job_ = nullptr;             // the run the threads work on (under mutex_)
  uint64_t generation_ = 0;        // runs handed to the threads (under mutex_)
  size_t busy_ = 0;                // threads working on a run (under mutex_)
  // Threads started but those that could not make their copy or whose case raised (under
  // mutex_): none left, the cases run here.
  size_t able_ = 0;
  bool ended_ = false;  // (under mutex_)
};

KeptCopies::KeptCopies(TimeLine& t) : t_(t) {}

KeptCopies::~KeptCopies() = default;

void KeptCopies::enter_last() {
  if (crew_) crew_->enter_last();
}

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
  // A GUI's solve function is the GUI's own, for its thread and its scene: its solves stay there.
  if (t.scene().gui_solve_func) return run_in_turn(t, base, args);
  if (KeptCopies* kept = args.kept) {
    velm::check(&kept->t_ == &t, "Kept copies serve the runs of their own timeline.");
    const size_t threads = loadcase_threads();
    if (!kept->crew_) kept->crew_ = std::make_unique<CaseCrew>(t);
    if (threads <= 1 || kept->crew_->make(threads) != CaseCrew::Made::Copies) {
      kept->crew_->forget_last();
      return run_in_turn(t, base, args);
    }
    return kept->crew_->run(base, args, false);
  }
  const size_t workers = std::min(loadcase_threads(), args.count / kCasesPerThread);
  if (workers <= 1) return run_in_turn(t, base, args);
  CaseCrew crew(t);
  if (crew.make(workers) != CaseCrew::Made::Copies) return run_in_turn(t, base, args);
  return crew.run(base, args, true);
}

}  // namespace velm_timeline
