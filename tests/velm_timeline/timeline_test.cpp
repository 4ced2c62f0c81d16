// Tests for velm_timeline/timeline.cpp: the tables of a timeline, its base case, the removal of
// load cases, its checks and what scripts see of it.
#include "velm_timeline/timeline.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_support.h"
#include "tests/velm_timeline/gauge_node.h"
#include "velm/bridge/scene_statics.h"
#include "velm/scene/frame.h"
#include "velm/script/interpreter.h"

namespace velm_timeline {
namespace {

using velm::Value;
using velm::testing::Gauge;

// Each test gets a fresh scene with a Gauge node F and a timeline stored in s.t. SetUp installs
// the statics solver before the test body runs.
class Timeline : public velm::testing::ChannelTest {
 protected:
  Timeline() : F(Gauge::create(*s, "F")), t(TimeLine::create(*s)) { s->set_t(Value(t)); }
  void SetUp() override { velm::solver::install_scene_statics(); }

  // The first label sequence holds the load case names, starting with "Base case".
  std::vector<std::string> labels() const { return t->label_sequences().front()->values(); }
  // Load cases with a = 2, 5, 3 (y = 4, 13, 7).
  void three_loadcases() {
    t->add_property(F, "a");
    t->add_stored_result(F, "y");
    // Each variation appends one load case after the base case, at indices 1 to 3. The base case
    // keeps a = 1 and y = 1, as the later checks show.
    for (double a : {2.0, 5.0, 3.0}) {
      F->set_a(a);
      t->add_variation("a = " + velm::repr_real(a));
    }
  }

  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
  std::shared_ptr<Gauge> F;
  std::shared_ptr<TimeLine> t;
};

TEST_F(Timeline, ANewTimelineHoldsOnlyTheBaseCase) {
  EXPECT_EQ(timeline_of(*s), t);
  EXPECT_EQ(labels(), std::vector<std::string>{"Base case"});
  EXPECT_EQ(t->loadcase_count(), 1u);
  // With only the base case there is no range. Once load cases exist, range spans them without the
  // base case, e.g. (1, 3) for three load cases.
  EXPECT_FALSE(t->range());
  EXPECT_TRUE(t->properties().empty());
  EXPECT_TRUE(t->stored_results().empty());
  // Nothing else than a timeline in `t` is none.
  s->set_t(Value(3));
  EXPECT_EQ(timeline_of(*s), nullptr);
  s->set_t(Value());
  EXPECT_EQ(timeline_of(*s), nullptr);
}

TEST_F(Timeline, PropertiesKeepTheirNameAndBaseValue) {
  // The false argument clears is_base_case_variation. The name keeps the index while property()
  // drops it, and lookups go by the full name only.
  const auto p = t->add_property(F, "v[1]", false);
  EXPECT_EQ(p->node(), F);
  EXPECT_EQ(p->property(), "v");
  EXPECT_EQ(p->name(), "v[1]");
  EXPECT_FALSE(p->is_base_case_variation());
  EXPECT_EQ(p->base_value(), Value(0.0));
  EXPECT_EQ(t->get_timeproperty(F, "v[1]"), p);
  EXPECT_EQ(t->get_timeproperty(F, "v[0]"), nullptr);
  EXPECT_EQ(t->get_timeproperty(F, "v"), nullptr);

  F->set_v({0.0, 0.7});
  t->add_variation("L1");
  // Added later: the load cases there are hold its value when added.
  F->set_a(4.0);
  // One load case already exists, so both entries of a get the current 4.0.
  // set_base_case_from_actual then changes entry 0 only, giving {5.0, 4.0}.
  const auto a = t->add_property(F, "a");
  EXPECT_EQ(a->values(), (std::vector<Value>{4.0, 4.0}));
  EXPECT_EQ(p->values(), (std::vector<Value>{0.0, 0.7}));
  F->set_a(5.0);
  a->set_base_case_from_actual();
  EXPECT_EQ(a->values(), (std::vector<Value>{5.0, 4.0}));
}

TEST_F(Timeline, RefusedPropertiesAndResults) {
  t->add_property(F, "a");
  auto other_scene = std::make_shared<velm::Scene>();
  auto G = Gauge::create(*other_scene, "G");
  auto H = Gauge::create(*s, "H");
  s->delete_node(H);
  EXPECT_VELM_ERROR(t->add_property(F, "a"), "ValueError",
                    "Property a of F is already on the timeline");
  EXPECT_VELM_ERROR(t->add_property(G, "a"), "ValueError",
                    "Node G is not in the scene of this timeline");
  EXPECT_VELM_ERROR(t->add_property(H, "a"), "ValueError", "Node 'H' has been deleted");
  EXPECT_VELM_ERROR(t->add_property(nullptr, "a"), "TypeError", "A node is needed, got None");
  // v holds two entries, so index 2 is out of range.
  EXPECT_VELM_ERROR(t->add_property(F, "v[2]"), "IndexError", "list index out of range");
  EXPECT_VELM_ERROR(t->add_stored_result(F, "name"), "ValueError",
                    "Stored result name of F is not a number: 'F'");
  EXPECT_VELM_ERROR(t->get_stored_result(F, "y"), "ValueError", "No stored result y of F");
  EXPECT_EQ(t->properties().size(), 1u);
  EXPECT_TRUE(t->stored_results().empty());

  // Truth values are recorded as reals; a result is added only before the first load case.
  EXPECT_EQ(t->add_stored_result(F, "visible")->results(), std::vector<double>{1.0});
  t->add_variation("L1");
  EXPECT_VELM_ERROR(t->add_stored_result(F, "y"), "ValueError",
                    "Stored result y of F can not be added to a timeline that holds load cases");
}

TEST_F(Timeline, StoredResultsGiveTheirExtremes) {
  three_loadcases();
  const auto y = t->get_stored_result(F, "y");
  EXPECT_EQ(y->node(), F);
  EXPECT_EQ(y->property(), "y");
  EXPECT_EQ(y->unit(), "");  // undocumented
  EXPECT_EQ(y->results(), (std::vector<double>{1.0, 4.0, 13.0, 7.0}));
  EXPECT_EQ(y->get_basecase_value(), 1.0);
  // Extremes include the base case: minval 1.0 is the base value, and argmax 2 points at 13.0.
  EXPECT_EQ(y->maxval(), 13.0);
  EXPECT_EQ(y->minval(), 1.0);
  EXPECT_EQ(y->argmax(), 2u);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "a = 2.0", "a = 5.0", "a = 3.0"}));
  EXPECT_EQ(t->range(), std::make_pair(size_t{1}, size_t{3}));

  // The first of equal maxima; a NaN (a failed evaluation) is never hidden.
  F->set_a(5.0);
  t->add_variation("again 5");
  // A second 13.0 at index 4 leaves argmax at 2, the first of the equal maxima.
  EXPECT_EQ(y->argmax(), 2u);
  F->set_a(NAN);
  t->add_variation("nan");
  F->set_a(9.0);
  t->add_variation("9");
  // The NaN at index 5 makes both extremes NaN, and argmax and maxtime point at it even though 9.0
  // comes later.
  EXPECT_TRUE(std::isnan(y->maxval()));
  EXPECT_TRUE(std::isnan(y->minval()));
  EXPECT_EQ(y->argmax(), 5u);
  EXPECT_EQ(y->maxtime(), 5u);
}

TEST_F(Timeline, RemoveBetweenDropsLoadCasesFromEveryTable) {
  three_loadcases();
  // The range is half-open: (2, 3) drops only index 2 ("a = 5.0") from labels, results and
  // property values, and (2, 2) drops nothing.
  t->remove_between(2, 3);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "a = 2.0", "a = 3.0"}));
  EXPECT_EQ(t->get_stored_result(F, "y")->results(), (std::vector<double>{1.0, 4.0, 7.0}));
  EXPECT_EQ(t->properties()[0]->values(), (std::vector<Value>{1.0, 2.0, 3.0}));
  t->remove_between(2, 2);  // nothing
  EXPECT_EQ(t->loadcase_count(), 3u);

  EXPECT_VELM_ERROR(t->remove_between(0, 1), "ValueError", "The base case can not be removed");
  // After the first removal three load cases remain, so index 3 is out of range for both removal
  // and label access.
  EXPECT_VELM_ERROR(t->remove_between(3, 4), "IndexError", "load case index out of range");
  EXPECT_VELM_ERROR(t->remove_between(1, 4), "IndexError", "load case index out of range");
  auto& names = *t->label_sequences().front();
  EXPECT_VELM_ERROR(names.get_value(3), "IndexError", "load case index out of range");
  EXPECT_VELM_ERROR(names.set_value(3, "x"), "IndexError", "load case index out of range");
  names.set_value(2, "Merged LCs 1");
  EXPECT_EQ(names.get_value(2), "Merged LCs 1");

  // (1, 3) removes every load case except the base case, which leaves no range.
  t->remove_between(1, 3);
  EXPECT_FALSE(t->range());
  EXPECT_EQ(labels(), std::vector<std::string>{"Base case"});
}

TEST_F(Timeline, ActivateBasecaseWritesBaseValuesAndTheBaseState) {
  // A solve that changes nothing, so the state assigned is what stays.
  s->gui_solve_func = [](velm::Scene&, const velm::Scene::StopFunc&,
                         const velm::Scene::FeedbackFunc&) { return true; };
  auto body = s->new_frame("Body", {.fixed = velm::kAllFree});
  // This timeline is created after Body exists, and its base state puts Body at (0, 0, 0), which
  // activate_basecase restores below.
  t = TimeLine::create(*s);
  s->set_t(Value(t));
  three_loadcases();
  body->core_set_position({1, 0, 0});
  t->activate_basecase();
  EXPECT_EQ(F->a(), 1.0);
  EXPECT_EQ(body->position(), velm::Vector3(0, 0, 0));
  EXPECT_EQ(t->loadcase_count(), 4u);  // records nothing

  // set_base_case_from_actual takes the state again, with the value.
  F->set_a(6.0);
  body->core_set_position({2, 0, 0});
  // This takes a = 6.0 and Body at (2, 0, 0) as the new base. The later activation restores both,
  // overriding the (3, 0, 0) and 1.0 set in between.
  t->properties()[0]->set_base_case_from_actual();
  F->set_a(1.0);
  body->core_set_position({3, 0, 0});
  t->activate_basecase();
  EXPECT_EQ(F->a(), 6.0);
  EXPECT_EQ(body->position(), velm::Vector3(2, 0, 0));
}

TEST_F(Timeline, ScriptsReadAndChangeTheTimeline) {
  three_loadcases();
  const auto eval = [&](const char* text) { return velm::eval_expression(text, Value(s)); };
  // Scripts reach the same timeline through s.t, and range comes back as a tuple.
  EXPECT_EQ(velm::repr(eval("s.t.range()")), "(1, 3)");
  EXPECT_EQ(velm::repr(eval("s.t.label_sequences[0].values")),
            "['Base case', 'a = 2.0', 'a = 5.0', 'a = 3.0']");
  EXPECT_EQ(velm::repr(eval("s.t.get_stored_result(s['F'], 'y').results")),
            "[1.0, 4.0, 13.0, 7.0]");
  EXPECT_EQ(eval("s.t.stored_results[0].argmax()"), Value(2));
  EXPECT_EQ(velm::repr(eval("s.t.properties[0].values")), "[1.0, 2.0, 5.0, 3.0]");
  // A missing property gives None in scripts, not an error.
  EXPECT_EQ(eval("s.t.get_timeproperty('F', 'b')"), Value());
  EXPECT_EQ(velm::repr(eval("s.t.add_property('F', 'b', is_base_case_variation=False)")),
            "<TimeProperty 'b' of 'F'>");
  velm::run_script("s.t.label_sequences[0].set_value(1, 'First')\ns.t.remove_between(2, 3)",
                   Value(s));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Base case", "First", "a = 3.0"}));
  // A negative index is refused rather than counted from the end.
  EXPECT_VELM_ERROR(eval("s.t.remove_between(-1, 2)"), "IndexError",
                    "load case index out of range");
}

TEST_F(Timeline, ACopyOfTheSceneHasNoTimeline) {
  s->new_point("P");
  three_loadcases();
  // The copied scene's t is None, while the original scene keeps its timeline.
  EXPECT_EQ(s->copy()->t(), Value());
  EXPECT_EQ(timeline_of(*s), t);
}

}  // namespace
}  // namespace velm_timeline
