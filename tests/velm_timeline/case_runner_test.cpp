// Tests for velm_timeline/helpers/case_runner.cpp through the combined run on the four-leg lift:
// every load case from the base balance, whatever ran before it and on however many threads; the
// order of the tables and of the progress texts; stops and failures; the thread count's setting.
#include "velm_timeline/helpers/case_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"
#include "velm/bridge/scene_statics.h"
#include "velm/scene/bases.h"
#include "velm/scene/cable.h"
#include "velm/script/interpreter.h"
#include "velm_timeline/helpers/loadcases.h"
#include "velm_timeline/internal/thread_starts.h"
#include "velm_timeline/timeline.h"

namespace velm_timeline {
namespace {

using velm::Value;

// The four-leg lift, solved, with the length of Leg 1 and of Leg 3 on a new timeline and the four
// tensions recorded.
class CaseRunner : public velm::testing::ChannelTest {
 protected:
  void SetUp() override {
    velm::solver::install_scene_statics();
    std::ifstream in(std::filesystem::path(VELM_SOURCE_DIR) / "examples/four_leg_lift.velm");
    std::stringstream text;
    text << in.rdbuf();
    velm::run_script(text.str(), Value(s));
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    auto t = TimeLine::create(*s);
    s->set_t(Value(t));
    for (const char* name : {"Leg 1", "Leg 2", "Leg 3", "Leg 4"})
      t->add_stored_result(s->node(name), "tension");
    t->add_property(s->node("Leg 1"), "length");
    t->add_property(s->node("Leg 3"), "length");
  }

  TimeLine& t() { return *timeline_of(*s); }
  std::vector<std::string> labels() { return t().label_sequences().front()->values(); }
  // The tensions of load case i.
  std::vector<double> tensions(size_t i) {
    std::vector<double> out;
    for (const auto& r : t().stored_results()) out.push_back(r->results()[i]);
    return out;
  }
  size_t run(const std::vector<std::vector<double>>& deltas, velm::Scene::StopFunc stop = {},
             KeptCopies* kept = nullptr) {
    std::vector<std::string> names;
    for (size_t j = 0; j < deltas.size(); ++j) names.push_back("L" + std::to_string(j + 1));
    return create_merge_and_run_loadcases(
        *s, {.deltas = deltas,
             .loadcase_names = names,
             .terminate_func = std::move(stop),
             .feedback_func = [this](const std::string& text) { feedback.push_back(text); },
             .kept = kept});
  }
  // The tensions of each load case run alone on one thread (the thread count is left at one).
  std::vector<std::vector<double>> each_alone(const std::vector<std::vector<double>>& deltas) {
    threads.set("1");
    std::vector<std::vector<double>> out;
    for (const auto& d : deltas) {
      const size_t i = run({d});
      out.push_back(tensions(i));
      t().remove_between(i, i + 1);
    }
    return out;
  }
  double length(const char* leg) {
    return std::dynamic_pointer_cast<velm::Cable>(s->node(leg))->length();
  }

  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
  std::vector<std::string> feedback;
  velm::testing::ScopedEnvironment threads{"VELM_THREADS"};
};

// Twelve load cases: enough for three threads of their own (four load cases each).
const std::vector<std::vector<double>> kDeltas = {
    {0.05, 0.0},    {-0.03, 0.02}, {0.0, 0.04},  {0.02, -0.05}, {-0.01, 0.01}, {0.03, 0.03},
    {-0.02, -0.02}, {0.04, -0.01}, {-0.04, 0.0}, {0.01, 0.05},  {0.0, -0.03},  {0.015, 0.025}};

TEST_F(CaseRunner, EveryLoadCaseStartsFromTheBaseBalanceOnAnyNumberOfThreads) {
  // Each load case alone, on one thread: the tensions it has to the last bit.
  const std::vector<std::vector<double>> alone = each_alone(kDeltas);
  for (const char* n : {"1", "2", "3", "8"}) {
    SCOPED_TRACE(std::string("threads ") + n);
    threads.set(n);
    feedback.clear();
    const size_t first = run(kDeltas);
    for (size_t j = 0; j < kDeltas.size(); ++j) EXPECT_EQ(tensions(first + j), alone[j]) << j;
    // In their order, the progress texts too; the scene in the last load case, solved.
    ASSERT_EQ(feedback.size(), kDeltas.size());
    for (size_t j = 0; j < kDeltas.size(); ++j)
      EXPECT_TRUE(feedback[j].starts_with("Running loadcase " + std::to_string(j + 1) + " of 12"))
          << feedback[j];
    EXPECT_EQ(labels().back(), "L12");
    EXPECT_NEAR(length("Leg 1"), 7.0 + 0.015, 1e-12);
    EXPECT_TRUE(s->verify_equilibrium());
    EXPECT_EQ(
        std::dynamic_pointer_cast<velm::Cable>(s->node("Leg 1"))->tension(),
        t().get_stored_result(s->node("Leg 1"), "tension")->results()[first + kDeltas.size() - 1]);
    t().remove_between(first, first + kDeltas.size());
  }
}

// A search's many small runs share their copies and threads: each load case as from the base
// balance, the scene left as it was until the last load case is entered, and a run after one whose
// load case failed runs on the copies left.
TEST_F(CaseRunner, RunsThatKeepTheirCopiesGiveEachLoadCaseAsAlone) {
  const std::vector<std::vector<double>> alone = each_alone(kDeltas);
  t().activate_basecase();
  for (const char* n : {"1", "3"}) {
    SCOPED_TRACE(std::string("threads ") + n);
    threads.set(n);
    KeptCopies kept(t());
    size_t j = 0;
    for (size_t size : {1, 2, 3, 1, 5}) {
      if (size == 3) {
        EXPECT_THROW(run({{-100.0, 0.0}}, {}, &kept), velm::ValueError);
      }
      const size_t first = run({kDeltas.begin() + static_cast<ptrdiff_t>(j),
                                kDeltas.begin() + static_cast<ptrdiff_t>(j + size)},
                               {}, &kept);
      for (size_t i = 0; i < size; ++i) EXPECT_EQ(tensions(first + i), alone[j + i]) << j + i;
      t().remove_between(first, t().loadcase_count());
      j += size;
    }
    if (std::string(n) != "1") {
      EXPECT_NEAR(length("Leg 1"), 7.0, 1e-12);
    }
    kept.enter_last();
    EXPECT_NEAR(length("Leg 1"), 7.0 + kDeltas[j - 1][0], 1e-12);
    EXPECT_NEAR(length("Leg 3"), 7.0 + kDeltas[j - 1][1], 1e-12);
    EXPECT_TRUE(s->verify_equilibrium());
    t().activate_basecase();
  }
}

TEST_F(CaseRunner, AStopKeepsTheLoadCasesBeforeItInOrder) {
  for (const char* n : {"1", "3"}) {
    SCOPED_TRACE(std::string("threads ") + n);
    threads.set(n);
    // Asked before each load case is recorded: true once two are.
    const size_t first = run(kDeltas, [this] { return t().loadcase_count() >= 3; });
    EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "L1", "L2"}));
    EXPECT_NEAR(length("Leg 3"), 7.0 + 0.02, 1e-12);  // in L2
    t().remove_between(first, t().loadcase_count());
  }
}

TEST_F(CaseRunner, AFailingLoadCaseEndsTheRunAfterTheOnesBeforeIt) {
  for (const char* n : {"1", "3"}) {
    SCOPED_TRACE(std::string("threads ") + n);
    threads.set(n);
    // A length of -93 m is refused when load case 2 writes it.
    std::vector<std::vector<double>> deltas = kDeltas;
    deltas[1] = {-100.0, 0.0};
    EXPECT_THROW(run(deltas), velm::ValueError);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "L1"}));
    t().remove_between(1, 2);
  }
}

// A progress display on the calling thread stays live through a long load case: the texts of the
// case it waits for reach it while that case runs, and all of them in the order of the cases.
TEST_F(CaseRunner, TheNextLoadCasesProgressReachesTheCallerWhileItRuns) {
  threads.set("2");
  std::atomic<bool> seen{false};
  bool seen_while_running = false;
  std::vector<std::string> texts;
  const bool done = run_cases(t(), *s->state(),
                              {.count = 8,
                               .run =
                                   [&](velm::Scene&, size_t k, const CaseContext& context) {
                                     context.feedback("case " + std::to_string(k + 1) + " starts");
                                     // The first case ends when its text has arrived (or, failing,
                                     // after 10 s).
                                     for (int i = 0; k == 0 && !seen && i < 1000; ++i)
                                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     if (k == 0) seen_while_running = seen;
                                     context.feedback("case " + std::to_string(k + 1) + " ends");
                                     return CaseOutcome{};
                                   },
                               .feedback_func =
                                   [&](const std::string& text) {
                                     if (text == "case 1 starts") seen = true;
                                     texts.push_back(text);
                                   }});
  EXPECT_TRUE(done);
  EXPECT_TRUE(seen_while_running);
  ASSERT_EQ(texts.size(), 16u);
  for (size_t j = 0; j < texts.size(); ++j)
    EXPECT_EQ(texts[j], "case " + std::to_string(j / 2 + 1) + (j % 2 ? " ends" : " starts"));
}

// A node whose saved text does not run again: the scene saves, but no copy can be made from it.
class Unrepeatable : public velm::NodePurePython {
 public:
  static const velm::ClassInfo& static_class_info() {
    static const velm::ClassInfo info =
        velm::ClassBuilder<Unrepeatable>("Unrepeatable",
                                         {&velm::NodePurePython::static_class_info()})
            .build();
    return info;
  }
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  std::string give_python_code() const override { return "s.no_such_method()"; }
};

// Where the copies for the threads can not be made from the scene's saved text (the first one
// fails once the workers have started), the load cases run in turn on the scene itself, with the
// results they have on one thread, and the log says why.
TEST_F(CaseRunner, LoadCasesRunInTurnWhereNoCopyCanBeMade) {
  s->construct<Unrepeatable>("Odd", [](Unrepeatable&) {});
  threads.set("1");
  const size_t alone = run(kDeltas);
  std::vector<std::vector<double>> expected;
  for (size_t j = 0; j < kDeltas.size(); ++j) expected.push_back(tensions(alone + j));
  t().remove_between(alone, alone + kDeltas.size());
  threads.set("3");
  const size_t first = run(kDeltas);
  ASSERT_EQ(labels().size(), 1 + kDeltas.size());
  for (size_t j = 0; j < kDeltas.size(); ++j) EXPECT_EQ(tensions(first + j), expected[j]) << j;
  size_t said = 0;
  for (const velm::CapturedLog& log : logs())
    said += log.text.starts_with("Load cases run on one thread: the scene can not be copied (");
  EXPECT_EQ(said, 1u);
}

// A system with fewer threads to give than asked for (a limit on processes, or on memory): the
// load cases run on the threads it made, and with none on the scene itself, with the same
// results; a warning says so, and why.
TEST_F(CaseRunner, LoadCasesRunOnTheThreadsTheSystemCouldMake) {
  threads.set("1");
  const size_t alone = run(kDeltas);
  std::vector<std::vector<double>> expected;
  for (size_t j = 0; j < kDeltas.size(); ++j) expected.push_back(tensions(alone + j));
  t().remove_between(alone, alone + kDeltas.size());

  struct Row {
    size_t starts;  // threads the system makes, of the three that the run starts
    const char* said;
  };
  const Row rows[] = {
      {2,
       "Load cases run on 2 of 3 threads: the system could make no more (Resource temporarily "
       "unavailable)"},
      {1,
       "Load cases run on 1 of 3 threads: the system could make no more (Resource temporarily "
       "unavailable)"},
      {0,
       "Load cases run in turn on one thread: the system could make no thread for them (Resource "
       "temporarily unavailable)"},
  };
  threads.set("3");
  size_t warned = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.said);
    internal::limit_thread_starts(row.starts);
    const size_t first = run(kDeltas);
    internal::limit_thread_starts(std::nullopt);
    ASSERT_EQ(labels().size(), 1 + kDeltas.size());
    for (size_t j = 0; j < kDeltas.size(); ++j) EXPECT_EQ(tensions(first + j), expected[j]) << j;
    const std::vector<std::string> warnings = take_warnings();
    ASSERT_EQ(warnings.size(), ++warned);
    EXPECT_EQ(warnings.back(), row.said);
    t().remove_between(first, first + kDeltas.size());
  }
}

TEST_F(CaseRunner, TheThreadCountIsReadAtEachRun) {
  threads.unset();
  EXPECT_EQ(loadcase_threads(), std::max(1u, std::thread::hardware_concurrency()));
  threads.set("3");
  EXPECT_EQ(loadcase_threads(), 3u);
  for (const char* bad : {"0", "-1", "two", "2x", " 2", "1025", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    threads.set(bad);
    EXPECT_VELM_ERROR(loadcase_threads(), "ValueError",
                      "VELM_THREADS is '" + std::string(bad) +
                          "': give the number of threads that run load cases, a whole number "
                          "from 1 to 1024");
    // Nothing runs, nothing changes.
    const velm::Error e = velm::testing::expect_error([&] { run(kDeltas); });
    EXPECT_TRUE(e.message().starts_with("VELM_THREADS is '" + std::string(bad) + "'"))
        << e.message();
    EXPECT_EQ(labels().size(), 1u);
  }
}

}  // namespace
}  // namespace velm_timeline
