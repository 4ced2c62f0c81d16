// Tests of the timeline on solved scenes: a managed loop cable whose friction settings move between
// load cases, and the four-leg lift example with a lengthened leg.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"
#include "tests/velm_timeline/gauge_node.h"
#include "velm/bridge/scene_statics.h"
#include "velm/scene/cable.h"
#include "velm/script/interpreter.h"
#include "velm_timeline/helpers/loadcases.h"
#include "velm_timeline/timeline.h"

namespace velm_timeline {
namespace {

using velm::FrictionType;
using velm::OptionalReals;
using velm::Value;

class SolvedScenes : public velm::testing::ChannelTest {
 protected:
  void SetUp() override { velm::solver::install_scene_statics(); }
  // Runs examples/<file> on the scene and solves it.
  void run_example(const char* file) {
    // The path is taken from the source tree, not the working directory, so the test finds the
    // example wherever it is run from.
    std::ifstream in(std::filesystem::path(VELM_SOURCE_DIR) / "examples" / file);
    std::stringstream text;
    text << in.rdbuf();
    velm::run_script(text.str(), Value(s));
    // Since this ASSERT sits in a void helper, a failed solve returns only from run_example. The
    // calling test carries on, with the failure already recorded.
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  }
  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
};

// FrictionCase holds one type and one factor per friction point. The loop A, B, C, A gives three
// points, and index 1 is 'B/pin', as the error message below shows.
struct FrictionCase {
  std::vector<FrictionType> types;
  OptionalReals factors;
};

TEST_F(SolvedScenes, FrictionOfAManagedLoopMovesInOneUpdate) {
  velm::run_script(R"(
s.new_point('A')
s.new_circle('A/pin', parent='A', axis=(0, 1, 0), radius=0.3)
s.new_point('B', position=(4, 0, 0))
s.new_circle('B/pin', parent='B', axis=(0, 1, 0), radius=0.3)
s.new_point('C', position=(2, 0, -3))
s.new_circle('C/pin', parent='C', axis=(0, 1, 0), radius=0.3)
s.new_cable('Grommet', connections=('A/pin', 'B/pin', 'C/pin', 'A/pin'), EA=5e4)
)",
                   Value(s));
  auto cable = std::dynamic_pointer_cast<velm::Cable>(s->node("Grommet"));
  cable->set_length(cable->length() * 0.999);  // tight over the pins
  auto manager = velm::testing::Gauge::create(*s, "Manager");
  // With a manager set, changes to the cable must be made under a ClaimManagement of that manager,
  // as the blocks below do.
  cable->set_manager(manager);

  auto t = TimeLine::create(*s);
  s->set_t(Value(t));
  // Six properties are added, one per entry of both vectors. Each takes the current state (No
  // friction, factor 0) as its base value, which is what `base` expects.
  for (int i = 0; i < 3; ++i)
    for (const char* vector : {"friction_force_factor", "friction_type"})
      t->add_property(cable, std::string(vector) + "[" + std::to_string(i) + "]")
          ->set_base_case_from_actual();
  t->add_stored_result(cable, "tension");
  const FrictionCase base{{FrictionType::No, FrictionType::No, FrictionType::No}, {0.0, 0.0, 0.0}};
  const FrictionCase cases[] = {
      {{FrictionType::Pinned, FrictionType::Force, FrictionType::Force}, {std::nullopt, 0.1, 0.1}},
      {{FrictionType::Force, FrictionType::Pinned, FrictionType::Force}, {0.1, std::nullopt, -0.1}},
  };
  // Each case changes both vectors in a single update_connections call, then solves and records a
  // load case. The timeline then holds the base case plus cases 1 and 2, with one tension result
  // each.
  for (const FrictionCase& c : cases) {
    {
      velm::ClaimManagement claim(*s, manager);
      cable->update_connections({.friction_type = c.types, .friction_force_factor = c.factors});
    }
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    t->add_variation("friction");
  }
  {
    // Entry by entry, going back to the first case would pass through such a state.
    velm::ClaimManagement claim(*s, manager);
    // At this point cases[1] is active, and entry 1 is Pinned with factor None. Making it Force
    // alone leaves a None factor and no Pinned point in the loop, and both errors are reported.
    EXPECT_VELM_ERROR(
        velm::set_property(*cable, "friction_type[1]", velm::to_value(FrictionType::Force)),
        "ValueError",
        "Invalid route for cable 'Grommet':\n- friction force factor at friction point 1 ('B/pin') "
        "can only be None for Pinned or No friction\n- a loop with Force friction needs a Pinned "
        "connection");
  }
  const auto now = [&] {
    return FrictionCase{cable->friction_type(), cable->friction_force_factor()};
  };
  const auto expect_case = [](const FrictionCase& got, const FrictionCase& want, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(got.types, want.types);
    EXPECT_EQ(got.factors, want.factors);
  };

  // No claim is held here: the timeline claims each node's manager.
  ASSERT_EQ(s->current_manager(), nullptr);
  // activate_basecase writes all six base values back, so the cable returns to No friction with
  // factor 0.
  t->activate_basecase();
  expect_case(now(), base, "base case");

  std::vector<FrictionCase> seen;
  // Each call records the full friction state, so the checks below see whether the entries of a
  // case arrived together or were mixed.
  const auto feedback = [&](const std::string&) { seen.push_back(now()); };
  EXPECT_EQ(create_merge_and_run_loadcases(*s, {.deltas = {{}, {}},
                                                .loadcase_names = {"Copy 1", "Copy 2"},
                                                .copy_values_from_indices = {{1}, {2}},
                                                .feedback_func = feedback}),
            3u);
  // The first call sees the base case and the second sees case 1's values. The copy of case 2 is
  // seen only through now() afterwards.
  ASSERT_EQ(seen.size(), 2u);
  expect_case(seen[0], base, "before the first copy");
  expect_case(seen[1], cases[0], "after the first copy");
  expect_case(now(), cases[1], "after the second copy");
  const auto tension = t->get_stored_result(cable, "tension")->results();
  ASSERT_EQ(tension.size(), 5u);
  // The copies were solved again, so tension[3] and tension[4] must match the tensions first
  // recorded for cases 1 and 2, to a relative 1e-9.
  EXPECT_NEAR(tension[3], tension[1], 1e-9 * tension[1]);
  EXPECT_NEAR(tension[4], tension[2], 1e-9 * tension[2]);
  EXPECT_EQ(s->current_manager(), nullptr);
}

TEST_F(SolvedScenes, FourLegLiftReturnsToItsBaseCase) {
  run_example("four_leg_lift.velm");

  auto t = TimeLine::create(*s);
  s->set_t(Value(t));
  std::vector<std::shared_ptr<velm::Cable>> legs;
  for (const char* name : {"Leg 1", "Leg 2", "Leg 3", "Leg 4"}) {
    legs.push_back(std::dynamic_pointer_cast<velm::Cable>(s->node(name)));
    t->add_stored_result(legs.back(), "tension");
  }
  // With one delta of 0.05 on this property, the single load case lengthens Leg 1 from 7.0 to
  // 7.05.
  t->add_property(legs[0], "length");
  EXPECT_EQ(create_merge_and_run_loadcases(
                *s, {.deltas = {{0.05}}, .loadcase_names = {"Leg 1 lengthened"}}),
            1u);
  EXPECT_NEAR(legs[0]->length(), 7.05, 1e-12);
  const auto leg1 = t->get_stored_result(legs[0], "tension");
  EXPECT_EQ(leg1->unit(), "[kN]");
  // In each leg's results, index 0 is the base case and index 1 is the lengthened case.
  EXPECT_LT(leg1->results()[1], leg1->results()[0]);  // the longer leg carries less

  t->activate_basecase();
  // The base value is written back exactly, and the check that the scene is in equilibrium shows
  // the base state came back with it.
  EXPECT_EQ(legs[0]->length(), 7.0);
  EXPECT_TRUE(s->verify_equilibrium());
  for (const auto& leg : legs) {
    const double base = t->get_stored_result(leg, "tension")->get_basecase_value();
    EXPECT_NEAR(leg->tension(), base, 1e-9 * base) << leg->name();
  }
}

}  // namespace
}  // namespace velm_timeline
