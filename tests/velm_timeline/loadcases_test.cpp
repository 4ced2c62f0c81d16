// Tests for velm_timeline/helpers/loadcases.cpp and the writing of load cases: the single-variation
// run, the combined run with its copies and merges, stops, and failures that change nothing.
#include "velm_timeline/helpers/loadcases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/support/test_support.h"
#include "tests/velm_timeline/gauge_node.h"
#include "velm/bridge/scene_statics.h"
#include "velm/core/text.h"
#include "velm_timeline/internal/loadcase_io.h"
#include "velm_timeline/timeline.h"

namespace velm_timeline {
namespace {

using velm::testing::Gauge;

class LoadCases : public velm::testing::ChannelTest {
 protected:
  LoadCases() : F(Gauge::create(*s, "F")) {}
  void SetUp() override { velm::solver::install_scene_statics(); }

  TimeLine& t() { return *timeline_of(*s); }
  std::vector<double> results(const std::string& name) {
    return t().get_stored_result(F, name)->results();
  }
  std::vector<std::string> labels() { return t().label_sequences().front()->values(); }

  // The single variations of a and b, with y and z requested.
  std::vector<std::vector<double>> run_matrix(velm::Scene::StopFunc stop = {}) {
    return run_variation_matrix(*s, {.variations = {{F, "a", 0.5}, {F, "b", -1.0}},
                                     .request = {{F, "y"}, {F, "z"}},
                                     .terminate_func = std::move(stop),
                                     .feedback_func = feedback()});
  }
  // A, B and C on the timeline of run_matrix: A and B are equal.
  size_t run_combined(velm::Scene::StopFunc stop = {}) {
    return create_merge_and_run_loadcases(*s, {.deltas = {{0.5, -1.0}, {0.5, -1.0}, {1.0, 0.5}},
                                               .loadcase_names = {"A", "B", "C"},
                                               .terminate_func = std::move(stop),
                                               .feedback_func = feedback()});
  }
  velm::Scene::FeedbackFunc feedback() {
    return [this](const std::string& text) { feedback_texts.push_back(text); };
  }
  // A new timeline recording y and holding a and b, as the solve functions below see them.
  std::shared_ptr<TimeLine> timeline_of_a_and_b() {
    const auto t = TimeLine::create(*s);
    s->set_t(velm::Value(t));
    t->add_stored_result(F, "y");
    t->add_property(F, "a");
    t->add_property(F, "b");
    return t;
  }
  // What a solve function that finds no balance answers.
  static bool no_balance(velm::Scene& scene) {
    scene.solve_activity_desc = "No equilibrium found";
    return false;
  }

  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
  std::shared_ptr<Gauge> F;
  std::vector<std::string> feedback_texts;
};

void expect_rows(const std::vector<std::vector<double>>& got,
                 const std::vector<std::vector<double>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << "row " << i;
    for (size_t j = 0; j < got[i].size(); ++j)
      EXPECT_NEAR(got[i][j], want[i][j], 1e-12) << "row " << i << ", entry " << j;
  }
}

TEST_F(LoadCases, VariationMatrixMeasuresEachVariationAloneFromTheBaseCase) {
  expect_rows(run_matrix(), {{1.5, 1.0}, {1.0, -1.0}});
  ASSERT_EQ(t().properties().size(), 2u);
  EXPECT_EQ(t().properties()[0]->name(), "a");
  EXPECT_EQ(t().properties()[1]->name(), "b");
  EXPECT_EQ(results("y"), std::vector<double>{1.0});
  EXPECT_EQ(results("z"), std::vector<double>{2.0});
  EXPECT_FALSE(t().range());
  EXPECT_EQ(F->a(), 1.0);
  EXPECT_EQ(F->b(), 2.0);
  EXPECT_EQ(feedback_texts, (std::vector<std::string>{"Running variation 1 of 2: F a 0.5",
                                                      "Running variation 2 of 2: F b -1.0"}));
}

TEST_F(LoadCases, VariationMatrixReplacesTheTimelineOnlyOnceItsInputIsChecked) {
  run_matrix();
  const auto before = timeline_of(*s);
  F->set_v({0.0, 0.0});
  t().add_property(F, "v");
  EXPECT_VELM_ERROR(
      run_variation_matrix(*s, {.variations = {{F, "a", 0.5}, {F, "v", 0.1}}, .request = {}}),
      "TypeError", "Can not vary non-numeric property v of F");
  EXPECT_VELM_ERROR(
      run_variation_matrix(*s, {.variations = {{F, "a", 0.5}, {F, "a", 0.1}}, .request = {}}),
      "ValueError", "Property a of F is already on the timeline");
  EXPECT_EQ(timeline_of(*s), before);
  EXPECT_EQ(F->a(), 1.0);
  // No variation: an empty matrix and a new timeline with the stored results.
  EXPECT_TRUE(run_variation_matrix(*s, {.variations = {}, .request = {{F, "z"}}}).empty());
  EXPECT_NE(timeline_of(*s), before);
  EXPECT_EQ(t().stored_results().size(), 1u);
}

TEST_F(LoadCases, CombinedRunMergesEqualLoadCasesAndRecordsEach) {
  run_matrix();
  feedback_texts.clear();
  EXPECT_EQ(run_combined(), 1u);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "A & B", "C"}));
  ASSERT_EQ(t().range(), std::make_pair(size_t{1}, size_t{2}));
  const auto y = t().get_stored_result(F, "y");
  const auto z = t().get_stored_result(F, "z");
  ASSERT_EQ(y->results().size(), 3u);
  ASSERT_EQ(z->results().size(), 3u);
  const std::vector<double> want_y{1.0, 3.5, 3.5}, want_z{2.0, 1.5, 5.0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(y->results()[i], want_y[i], 1e-12);
    EXPECT_NEAR(z->results()[i], want_z[i], 1e-12);
  }
  EXPECT_EQ(y->argmax(), 1u);
  EXPECT_EQ(y->maxtime(), 1u);
  EXPECT_NEAR(z->maxval(), 5.0, 1e-12);
  EXPECT_NEAR(z->minval(), 1.5, 1e-12);
  EXPECT_EQ(feedback_texts, (std::vector<std::string>{"Running loadcase 1 of 2: A & B",
                                                      "Running loadcase 2 of 2: C"}));
  // The scene stays in the last load case run.
  EXPECT_NEAR(F->a(), 2.0, 1e-12);
  EXPECT_NEAR(F->b(), 2.5, 1e-12);
}

TEST_F(LoadCases, CombinedRunCopiesTheLastDifferingValueOfTheListedLoadCases) {
  run_matrix();
  run_combined();
  t().activate_basecase();
  t().add_property(F, "v[0]");
  F->set_v({0.3, 0.0});
  EXPECT_EQ(t().add_variation("F1"), 3u);
  EXPECT_NEAR(results("y")[3], 1.3, 1e-12);
  t().activate_basecase();
  EXPECT_EQ(F->v()[0], 0.0);
  // Load cases 1 and 2 hold v[0]'s base value: copying them changes nothing.
  EXPECT_EQ(create_merge_and_run_loadcases(*s, {.deltas = {{0.5, 0.0}, {0.5, 0.0}},
                                                .loadcase_names = {"P", "Q"},
                                                .copy_values_from_indices = {{3, 1}, {}}}),
            4u);
  EXPECT_EQ(labels()[4], "P");
  EXPECT_EQ(labels()[5], "Q");
  EXPECT_NEAR(results("y")[4], 2.8, 1e-12);
  EXPECT_NEAR(results("y")[5], 2.5, 1e-12);

  // Values compare as the script language compares them: -0.0 == 0.0.
  EXPECT_EQ(create_merge_and_run_loadcases(
                *s, {.deltas = {{0.0, 0.0}, {-0.0, 0.0}}, .loadcase_names = {"X", "Y"}}),
            6u);
  EXPECT_EQ(labels().size(), 7u);
  EXPECT_EQ(labels()[6], "X & Y");
  // Nothing to run: the index the first new load case would have had.
  EXPECT_EQ(create_merge_and_run_loadcases(*s, {.deltas = {}, .loadcase_names = {}}), 7u);
}

TEST_F(LoadCases, MergingUsesTheCombinationTextAndNeverMergesNaN) {
  run_matrix();
  t().add_property(F, "v[1]");
  create_merge_and_run_loadcases(
      *s, {.deltas = {{0.5}, {0.5, 0.0, NAN}, {0.5, 0.0}, {0.5, 0.0, NAN}, {0.0, 0.0, 0.0}},
           .loadcase_names = {"A", "B", "C", "D", "E"},
           .combination_chars = "+"});
  EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "A+C", "B", "D", "E"}));
}

TEST_F(LoadCases, StopEndsARunWithCompleteLoadCases) {
  run_matrix();
  // Asked before each load case: true once the first has run.
  EXPECT_EQ(run_combined([this] { return t().range().has_value(); }), 1u);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "A & B"}));
  EXPECT_EQ(t().range(), std::make_pair(size_t{1}, size_t{1}));
  EXPECT_EQ(results("z").size(), 2u);

  t().activate_basecase();
  // A variation run stopped once its first variation is done: a written and put back.
  std::vector<std::string> log;
  F->write_log = &log;
  expect_rows(run_matrix([&] { return std::count(log.begin(), log.end(), "F.a") == 2; }),
              {{1.5, 1.0}});
  EXPECT_EQ(F->a(), 1.0);
  EXPECT_EQ(F->b(), 2.0);
}

TEST_F(LoadCases, ALoadCaseWhoseSolveIsStoppedIsNotRecorded) {
  // A solve function that asks the stop callable, as the solver does between its iterations.
  s->gui_solve_func = [](velm::Scene&, const velm::Scene::StopFunc& stop,
                         const velm::Scene::FeedbackFunc&) { return !(stop && stop()); };
  int polls = 0;
  const auto fourth_poll = [&] { return ++polls >= 4; };
  // polls: before variation 1, its solve, before variation 2, its solve (stopped)
  expect_rows(run_matrix(fourth_poll), {{1.5, 1.0}});
  EXPECT_EQ(F->b(), 2.0);

  // polls: before A & B, its solve, before C, its solve (stopped): C is not appended and the
  // values of A & B are written back.
  polls = 0;
  run_combined(fourth_poll);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "A & B"}));
  EXPECT_NEAR(F->a(), 1.5, 1e-12);
  EXPECT_NEAR(F->b(), 1.0, 1e-12);
}

TEST_F(LoadCases, ALoadCaseWithoutEquilibriumIsListedAndNeverRead) {
  // A solve function that finds no balance where a = 1.5 and b = 1.0 (variation 1, load case A &
  // B).
  s->gui_solve_func = [this](velm::Scene& scene, const velm::Scene::StopFunc&,
                             const velm::Scene::FeedbackFunc&) {
    if (F->a() != 1.5 || F->b() != 2.0) return true;
    scene.solve_activity_desc = "No equilibrium found";
    return false;
  };
  // The variation gives no change (NaN), the other is measured.
  const auto rows = run_matrix();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(std::isnan(rows[0][0]) && std::isnan(rows[0][1]));
  expect_rows({rows[1]}, {{1.0, -1.0}});
  EXPECT_EQ(
      t().loadcases_without_equilibrium(),
      (std::vector<UnsolvedLoadcase>{{"Variation 1 of 2 (F a 0.5)", "No equilibrium found"}}));

  // Load case A & B is not stored: C follows the base case.
  create_merge_and_run_loadcases(
      *s, {.deltas = {{0.5, 0.0}, {0.5, 0.0}, {1.0, 0.5}}, .loadcase_names = {"A", "B", "C"}});
  EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "C"}));
  EXPECT_EQ(results("y"), (std::vector<double>{1.0, 3.5}));
  EXPECT_EQ(t().loadcases_without_equilibrium().back(),
            (UnsolvedLoadcase{"A & B", "No equilibrium found"}));
  EXPECT_EQ(t().loadcases_without_equilibrium().size(), 2u);
  EXPECT_TRUE(take_warnings().empty());

  // The base case has nobody to list it: it warns.
  s->gui_solve_func = [](velm::Scene& scene, const velm::Scene::StopFunc&,
                         const velm::Scene::FeedbackFunc&) {
    scene.solve_activity_desc = "No equilibrium found";
    return false;
  };
  t().activate_basecase();
  EXPECT_EQ(take_warnings(),
            std::vector<std::string>{"The base case did not converge (No equilibrium found): its "
                                     "results are no equilibrium"});
}

// A solve function whose balance follows `a` in small steps, as a rig's does where slings go
// slack and taut: from where the frame Body stands it finds the balance (Body at x = a) only
// within 0.3 of it, and from a softened start within 60.
TEST_F(LoadCases, ALoadCaseWithoutBalanceFromTheBaseIsSolvedByContinuationThenSoftened) {
  const auto body = s->new_frame("Body", {.position = {1.0, 0.0, 0.0}, .fixed = velm::kAllFree});
  std::vector<std::string> solves;  // "a v[0]", "softened" after a softened start
  s->gui_solve_func = [&](velm::Scene& scene, const velm::Scene::StopFunc& stop,
                          const velm::Scene::FeedbackFunc&) {
    if (stop && stop()) return false;
    solves.push_back(velm::repr_real(F->a()) + " " + velm::repr_real(F->v()[0]) +
                     (scene.softened_start ? " softened" : ""));
    if (std::abs(F->a() - body->x()) > (scene.softened_start ? 60.0 : 0.3))
      return no_balance(scene);
    body->set_position({F->a(), 0.0, 0.0});
    return true;
  };
  const auto t = timeline_of_a_and_b();
  t->add_property(F, "v");
  // Load case 1 holds v = [0.5, 0.0], which the load cases below take over.
  F->set_v({0.5, 0.0});
  t->add_variation("V");
  t->activate_basecase();
  solves.clear();

  // A: a from 1 to 2 in stages, halved where a stage finds no balance, each from the balance
  // before; v, no real, is the load case's from the first stage on. B: a to 6, in stages of a
  // thirty-second. E: a to 26, in stages of a hundred-and-twenty-eighth. D: a to 41, in no stage
  // of a hundred-and-twenty-eighth or more (all together, a first and v after it, v first and a
  // after it), from a softened start. C: a to 71, in neither.
  const auto run = [&](std::vector<std::vector<double>> deltas, std::vector<std::string> names,
                       bool continuation, velm::Scene::StopFunc stop = {}) {
    const size_t n = deltas.size();
    solves.clear();
    return create_merge_and_run_loadcases(
        *s, {.deltas = std::move(deltas),
             .loadcase_names = std::move(names),
             .copy_values_from_indices = std::vector<std::vector<size_t>>(n, {1}),
             .terminate_func = std::move(stop),
             .continuation = continuation});
  };
  run({{1.0}}, {"A"}, true);
  EXPECT_EQ(solves, (std::vector<std::string>{"2.0 0.5", "1.5 0.5", "1.25 0.5", "1.5 0.5",
                                              "1.75 0.5", "2.0 0.5"}));
  run({{5.0}}, {"B"}, true);
  // from the base balance, then 1/2 to 1/16 of the way fail, then 32 stages
  EXPECT_EQ(solves.size(), 1u + 4u + 32u);
  EXPECT_EQ(solves[5], "1.15625 0.5");
  EXPECT_EQ(solves.back(), "6.0 0.5");
  run({{25.0}}, {"E"}, true);
  // from the base balance, then 1/2 to 1/64 of the way fail, then 128 stages
  ASSERT_EQ(solves.size(), 1u + 6u + 128u);
  EXPECT_EQ(solves[7], "1.1953125 0.5");
  EXPECT_EQ(solves.back(), "26.0 0.5");
  run({{40.0}, {70.0}}, {"D", "C"}, true);
  // From the base, then 1/2 to 1/128 of the way fail; a first, v at its base, fails alike; v
  // first balances (a does not move) and a after it fails alike.
  EXPECT_EQ(solves[7], "1.3125 0.5");
  EXPECT_EQ(solves[8], "21.0 0.0");
  EXPECT_EQ(solves[14], "1.3125 0.0");
  EXPECT_EQ(solves[15], "1.0 0.5");
  EXPECT_EQ(solves[17], "21.0 0.5");
  EXPECT_EQ(solves[24], "41.0 0.5 softened");
  EXPECT_EQ(solves.back(), "71.0 0.5 softened");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "V", "A", "B", "E", "D"}));
  EXPECT_NEAR(results("y")[2], 3 * 2.0 - 2.0 + 0.5, 1e-12);
  EXPECT_NEAR(results("y")[3], 3 * 6.0 - 2.0 + 0.5, 1e-12);
  EXPECT_NEAR(results("y")[4], 3 * 26.0 - 2.0 + 0.5, 1e-12);
  EXPECT_NEAR(results("y")[5], 3 * 41.0 - 2.0 + 0.5, 1e-12);
  EXPECT_EQ(t->loadcases_without_equilibrium(),
            (std::vector<UnsolvedLoadcase>{{"C", "No equilibrium found"}}));
  EXPECT_FALSE(s->softened_start);

  // Without continuation a load case without balance from the base balance is listed at once; a
  // stop during the retries ends the run, the load case not recorded nor listed.
  run({{1.0}}, {"A2"}, false);
  EXPECT_EQ(solves, std::vector<std::string>{"2.0 0.5"});
  EXPECT_EQ(t->loadcases_without_equilibrium().back().name, "A2");
  run({{1.0}}, {"A3"}, true, [&] { return solves.size() >= 3; });
  EXPECT_EQ(solves.size(), 3u);
  EXPECT_EQ(labels().back(), "D");
  EXPECT_EQ(t->loadcases_without_equilibrium().back().name, "A2");
}

// A solve function whose balance moves the frame Body to x = a and y = b, found only where a
// solve moves one of the two, by no more than 0.3, and where a grommet's friction (b) turns only
// while a is at its base value (`b_first`) or only once a is at its full value (else).
TEST_F(LoadCases, ALoadCaseTakenOverFromAnotherTriesItsDeltasFirstThenTheOtherWay) {
  const auto body = s->new_frame("Body", {.position = {1.0, 2.0, 0.0}, .fixed = velm::kAllFree});
  bool b_first = false;
  std::vector<std::string> solves;  // "a b" of each solve
  s->gui_solve_func = [&](velm::Scene& scene, const velm::Scene::StopFunc&,
                          const velm::Scene::FeedbackFunc&) {
    solves.push_back(velm::repr_real(F->a()) + " " + velm::repr_real(F->b()));
    const double da = F->a() - body->x(), db = F->b() - body->y();
    const bool found = (da == 0.0 || db == 0.0) && std::abs(da) <= 0.3 && std::abs(db) <= 0.3 &&
                       (db == 0.0 || (b_first ? F->a() == 1.0 : F->a() == 1.5));
    if (!found) return no_balance(scene);
    body->set_position({F->a(), F->b(), 0.0});
    return true;
  };
  const auto t = timeline_of_a_and_b();
  // Load case 1 holds b = 2.5, which the load cases below take over; a is their delta.
  F->set_b(2.5);
  body->set_position({1.0, 2.5, 0.0});
  t->add_variation("Friction");
  t->activate_basecase();
  body->set_position({1.0, 2.0, 0.0});
  const auto run = [&](const std::string& name) {
    solves.clear();
    create_merge_and_run_loadcases(*s, {.deltas = {{0.5}},
                                        .loadcase_names = {name},
                                        .copy_values_from_indices = {{1}},
                                        .continuation = true});
  };
  // a first (in halves), then b (in halves): after the together path's 8 solves.
  run("A then B");
  ASSERT_EQ(solves.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(solves.begin() + 8, solves.end()),
            (std::vector<std::string>{"1.25 2.0", "1.5 2.0", "1.5 2.25", "1.5 2.5"}));
  // b first: after a first, which balances only as far as b.
  b_first = true;
  body->set_position({1.0, 2.0, 0.0});
  run("B then A");
  ASSERT_GE(solves.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(solves.end() - 4, solves.end()),
            (std::vector<std::string>{"1.0 2.25", "1.0 2.5", "1.25 2.5", "1.5 2.5"}));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "Friction", "A then B", "B then A"}));
  EXPECT_TRUE(t->loadcases_without_equilibrium().empty());
  EXPECT_NEAR(results("y")[2], 3 * 1.5 - 2.5, 1e-12);
  EXPECT_NEAR(results("y")[3], 3 * 1.5 - 2.5, 1e-12);
}

// The single variations are solved again as a combined load case is: a variation that finds no
// balance from the base balance balances in stages (the solve function of the test above, with a
// within 0.3 of where Body stands).
TEST_F(LoadCases, AVariationWithoutBalanceFromTheBaseIsSolvedByContinuation) {
  const auto body = s->new_frame("Body", {.position = {1.0, 0.0, 0.0}, .fixed = velm::kAllFree});
  std::vector<std::string> solves;
  s->gui_solve_func = [&](velm::Scene& scene, const velm::Scene::StopFunc&,
                          const velm::Scene::FeedbackFunc&) {
    solves.push_back(velm::repr_real(F->a()));
    if (std::abs(F->a() - body->x()) > 0.3) return no_balance(scene);
    body->set_position({F->a(), 0.0, 0.0});
    return true;
  };
  const auto matrix = [&](bool continuation) {
    solves.clear();
    return run_variation_matrix(
        *s, {.variations = {{F, "a", 0.5}}, .request = {{F, "y"}}, .continuation = continuation});
  };
  const auto rows = matrix(false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(std::isnan(rows[0][0]));
  EXPECT_EQ(t().loadcases_without_equilibrium().size(), 1u);
  // From the base balance, then in halves; the base case again.
  expect_rows(matrix(true), {{1.5}});
  EXPECT_EQ(solves, (std::vector<std::string>{"1.5", "1.25", "1.5", "1.0"}));
  EXPECT_TRUE(t().loadcases_without_equilibrium().empty());
  EXPECT_EQ(F->a(), 1.0);
  EXPECT_EQ(body->x(), 1.0);
}

TEST_F(LoadCases, BadInputOfTheCombinedRunChangesNothing) {
  run_matrix();
  run_combined();
  t().activate_basecase();
  t().add_property(F, "v");
  struct Case {
    const char* name;
    LoadCasesArgs args;
    const char* kind;
    const char* message;
  };
  const Case cases[] = {
      {"names",
       {.deltas = {{0.5}}, .loadcase_names = {}},
       "ValueError",
       "Every load case needs a name: 0 names for 1 load cases"},
      {"too many deltas",
       {.deltas = {{0.5, 0.5, 0.5, 0.5}}, .loadcase_names = {"L"}},
       "ValueError",
       "Load case L has 4 deltas for 3 properties"},
      {"copied index",
       {.deltas = {{0.5}, {0.5}},
        .loadcase_names = {"L", "M"},
        .copy_values_from_indices = {{}, {3}}},
       "IndexError",
       "load case index out of range"},
      {"non-numeric",
       {.deltas = {{0.5}, {0.5, 0.0, 0.1}}, .loadcase_names = {"L", "M"}},
       "TypeError",
       "Can not vary non-numeric property v of F"},
      // b = 2 + 200 is refused by the node after a was written: a is put back.
      {"refused write",
       {.deltas = {{0.5, 200.0}}, .loadcase_names = {"L"}},
       "ValueError",
       "b should be below 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_VELM_ERROR(create_merge_and_run_loadcases(*s, c.args), c.kind, c.message);
    EXPECT_EQ(labels().size(), 3u);
    EXPECT_EQ(F->a(), 1.0);
    EXPECT_EQ(F->b(), 2.0);
  }
  EXPECT_VELM_ERROR(create_merge_and_run_loadcases(*std::make_shared<velm::Scene>(),
                                                   {.deltas = {}, .loadcase_names = {}}),
                    "ValueError", "The scene has no timeline to run load cases on");
}

TEST_F(LoadCases, ValuesAreWrittenNodeByNodeWithOneWritePerVector) {
  auto G = Gauge::create(*s, "G");
  std::vector<std::string> log;
  F->write_log = G->write_log = &log;
  auto t = TimeLine::create(*s);
  s->set_t(velm::Value(t));
  for (auto [node, name] : std::vector<std::pair<velm::NodePtr, std::string>>{
           {G, "v[1]"}, {F, "a"}, {G, "a"}, {F, "v[0]"}, {G, "v[0]"}, {F, "b"}})
    t->add_property(node, name);
  create_merge_and_run_loadcases(
      *s, {.deltas = {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}}, .loadcase_names = {"L"}});
  // The base case (where the run takes its first stiffness), then the load case.
  const std::vector<std::string> one_write_each{"G.v", "G.a", "F.a", "F.v", "F.b"};
  std::vector<std::string> twice = one_write_each;
  twice.insert(twice.end(), one_write_each.begin(), one_write_each.end());
  EXPECT_EQ(log, twice);
  EXPECT_EQ(G->v(), (std::vector<double>{0.5, 0.1}));
  EXPECT_EQ(F->v(), (std::vector<double>{0.4, 0.0}));
  EXPECT_NEAR(G->a(), 1.3, 1e-12);
  EXPECT_NEAR(F->b(), 2.6, 1e-12);
}

// An entry of a vector is written as setting it by name sets it, for every form of index the host
// takes.
TEST_F(LoadCases, AnEntryIsWrittenAsSettingItByNameSetsIt) {
  auto G = Gauge::create(*s, "G");
  auto t = TimeLine::create(*s);
  s->set_t(velm::Value(t));
  F->set_v({4.0, 5.0});
  const std::vector<std::string> names{"v[0]", "v[1]", "v[-1]", "v[-2]", "v[+1]", "v[ 1]", "v[01]"};
  for (const std::string& name : names) t->add_property(F, name);
  for (size_t p = 0; p < names.size(); ++p) {
    SCOPED_TRACE(names[p]);
    F->set_v({4.0, 5.0});
    G->set_v({4.0, 5.0});
    internal::write_assignments(*s, {{t->properties()[p].get(), velm::Value(9.5)}});
    velm::set_property(*G, names[p], velm::Value(9.5));
    EXPECT_EQ(F->v(), G->v());
    EXPECT_NE(F->v(), (std::vector<double>{4.0, 5.0}));
  }
}

// A property read through its getter found once reads as a read by name: the same value, or the
// same failure, for every form of name the host takes or refuses, and after the node changed.
TEST_F(LoadCases, AReaderReadsAsTheNameDoes) {
  F->set_v({4.0, 5.0});
  const std::string names[] = {"a",     "y",     "v",    "v[0]",    "v[1]", "v[-1]", "v[-2]",
                               "v[+1]", "v[ 1]", "v[2]", "v[-3]",   "v[x]", "v[1",   "[1]",
                               "v[]",   "v[1]]", "nope", "nope[0]", "a[0]", "v[01]", "v[1 ]"};
  const auto outcome = [](const std::function<velm::Value()>& read) {
    try {
      return velm::repr(read());
    } catch (const velm::Error& e) {
      return e.kind() + ": " + e.message();
    }
  };
  const auto compare = [&] {
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const internal::PropertyReader reader(F, name);
      const std::string by_name = outcome([&] { return internal::read_value(F, name); });
      EXPECT_EQ(outcome([&] { return reader.value(); }), by_name);
      const auto number = [](const std::function<double()>& read) {
        try {
          return velm::repr(velm::Value(read()));
        } catch (const velm::Error& e) {
          return e.kind() + ": " + e.message();
        }
      };
      EXPECT_EQ(number([&] { return reader.result(); }),
                number([&] { return internal::read_result(F, name); }));
    }
  };
  compare();
  // A reader made before the values changed reads the new ones.
  const internal::PropertyReader v1(F, "v[1]"), a(F, "a");
  F->set_v({6.0, 7.0});
  F->set_a(2.5);
  EXPECT_EQ(v1.value().as_real(), 7.0);
  EXPECT_EQ(a.value().as_real(), 2.5);
  compare();
  s->delete_node("F");
  EXPECT_VELM_ERROR(a.value(), "ValueError", "Node 'F' has been deleted");
  EXPECT_VELM_ERROR(v1.value(), "ValueError", "Node 'F' has been deleted");
}

}  // namespace
}  // namespace velm_timeline
