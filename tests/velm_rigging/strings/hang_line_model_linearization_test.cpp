// Tests for velm_rigging/strings/hang_line_model_linearization.cpp: the loads and texts of the
// linearisation, the line through two scripted solves and what a stop, a failed or a raising solve
// leaves, a real solve of a grommet against its hand calculation, and the private scene's own solve
// function put back around the solves with the target scene's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/velm_rigging/strings/hang_line_model_fixture.h"
#include "velm/scene/visual.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using velm::Scene;

class LinearizationTest : public testing::ModelTest {
 protected:
  // A default grommet between "U" and "L": every breaking load is below 100 t.
  std::shared_ptr<Model2D> grommet_model() {
    auto m = simple_model();
    m->set_default_model();
    return m;
  }

  bool said(const std::string& line) const {
    const auto lines = console_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// A solve function that plays the solver: each call puts the lower frame at the next depth and
// makes the upper frame carry the load and 2 kN of own weight.
struct ScriptedSolve {
  struct Step {
    double depth = 10.0;  // of the lower frame below the upper one [m]
    bool converged = true;
    bool raises = false;
  };
  explicit ScriptedSolve(std::vector<Step> script) : steps(std::move(script)) {}
  std::vector<Step> steps;
  int calls = 0;
  std::vector<velm::Fixity> lower_fixity;  // as each call found it
  std::function<void()> during;            // runs inside each call, before it returns

  Scene::GuiSolveFunc func() {
    return [this](Scene& s, const Scene::StopFunc&, const Scene::FeedbackFunc&) {
      const Step step = steps.at(static_cast<size_t>(calls++));
      const auto lower = std::dynamic_pointer_cast<velm::Frame>(s.node("lower_frame"));
      lower_fixity.push_back(lower->fixed());
      if (during) during();
      if (step.raises) throw velm::ValueError("singular");
      lower->core_set_position({0.0, 0.0, -step.depth});
      const double load = -std::dynamic_pointer_cast<velm::Force>(s.node("force"))->fz();
      std::dynamic_pointer_cast<velm::Frame>(s.node("upper_frame"))->results.connection_force[2] =
          -(load + 2.0);
      return step.converged;
    };
  }
};

TEST_F(LinearizationTest, LoadsAndTextsFromTheHighestBreakingLoad) {
  struct Case {
    const char* name;
    std::vector<const char*> shackle_kinds;
    std::optional<velm::Num> grommet_mbl;  // a grommet of this MBL_total [t]
    std::string mbl_text, low, high;
  };
  const std::vector<Case> cases{
      {"all below 100 t", {"GP12.5"}, std::nullopt, "100", "327.0", "654.0"},
      {"a GP55", {"GP12.5", "GP55"}, std::nullopt, "330.0", "1079.1", "2158.2"},
      {"a grommet of 150 t", {"GP12.5"}, velm::Num(150), "150.0", "490.5", "981.0"},
      {"a grommet of 100 t comes before the least 100",
       {},
       velm::Num(100),
       "100.0",
       "327.0",
       "654.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = grommet_model();
    for (const char* kind : c.shackle_kinds) {
      m->shackles.push_back(Shackle2D::create(m));
      m->shackles.back()->kind = kind;
    }
    if (c.grommet_mbl) m->cables.front()->item->MBL_total = *c.grommet_mbl;
    // Stopped at once: the texts are set, nothing is solved.
    EXPECT_EQ(m->derive_linearized_properties([] { return true; }), std::optional<bool>(false));
    EXPECT_TRUE(said("Using (1/3)th of " + c.mbl_text + " mT to linearize model"));
    EXPECT_EQ(m->_linearization_info, "Model linearized using using " + c.low + "kN and " + c.high +
                                          "kN , based in (1/3)th of the highest MBL (" +
                                          c.mbl_text + " mT)");
  }
}

TEST_F(LinearizationTest, UnknownShackleKindFailsBeforeAnyText) {
  const auto m = grommet_model();
  m->shackles.push_back(Shackle2D::create(m));
  m->shackles.back()->kind = "GP7";
  const size_t lines_before = console_lines().size();
  const velm::Error e = velm::testing::expect_error([&] { m->derive_linearized_properties(); });
  EXPECT_EQ(e.kind(), "ValueError");
  EXPECT_EQ(m->_linearization_info, "Not linearized yet");
  EXPECT_EQ(console_lines().size(), lines_before);
}

TEST_F(LinearizationTest, LineThroughTwoScriptedSolves) {
  const auto m = grommet_model();
  ScriptedSolve solve{{{10.0}, {10.1}}};
  m->private_scene->gui_solve_func = solve.func();
  EXPECT_EQ(m->derive_linearized_properties(), std::optional<bool>(true));
  ASSERT_TRUE(m->_linear_k && m->_linear_L0 && m->_linear_weight);
  EXPECT_NEAR(m->_linear_k->value(), 3270.0, 3270.0 * 1e-9);
  EXPECT_NEAR(m->_linear_L0->value(), 9.9, 9.9 * 1e-12);
  EXPECT_DOUBLE_EQ(m->_linear_weight->value(), 2.0);
  EXPECT_EQ(solve.calls, 2);
}

TEST_F(LinearizationTest, StopsFailuresAndWhatTheyLeave) {
  struct Case {
    const char* name;
    std::vector<ScriptedSolve::Step> steps;
    bool stop_at_once = false;
    bool stop_in_first_solve = false;
    std::optional<bool> result;  // when it returns
    std::string error;           // when it raises instead
    int calls;
  };
  const std::vector<Case> cases{
      {"stopped at once", {}, true, false, false, "", 0},
      {"stopped during the first solve", {{10.0, false}}, false, true, false, "", 1},
      {"the first solve raises",
       {{10.0, true, true}},
       false,
       false,
       std::nullopt,
       "Error solving statics when deriving linearized properties - Is the model sensible?",
       1},
      {"no equilibrium in the first solve",
       {{10.0, false}, {10.1}},
       false,
       false,
       std::nullopt,
       "",
       1},
      {"no equilibrium in the second solve",
       {{10.0}, {10.1, false}},
       false,
       false,
       std::nullopt,
       "",
       2},
      {"equal depths",
       {{10.0}, {10.0}},
       false,
       false,
       std::nullopt,
       "Linearization failed - check model",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = grommet_model();
    ScriptedSolve solve{c.steps};
    bool stop = c.stop_at_once;
    if (c.stop_in_first_solve) solve.during = [&stop] { stop = true; };
    m->private_scene->gui_solve_func = solve.func();
    const auto run = [&] { return m->derive_linearized_properties([&stop] { return stop; }); };
    if (c.error.empty()) {
      EXPECT_EQ(run(), c.result);
    } else {
      EXPECT_VELM_ERROR(run(), "ValueError", c.error);
    }
    EXPECT_EQ(solve.calls, c.calls);
    // The scene was rebuilt and the text set in every case; nothing was stored.
    EXPECT_EQ(m->_rigging_nodes.size(), 1u);
    EXPECT_NE(m->_linearization_info, "Not linearized yet");
    EXPECT_FALSE(m->_linear_L0 || m->_linear_k || m->_linear_weight);
  }
}

TEST_F(LinearizationTest, LowerFrameFreedSidewaysWhenItReachedTheUpperOne) {
  const auto m = grommet_model();
  ScriptedSolve solve{{{-0.5}, {1.0}}};
  m->private_scene->gui_solve_func = solve.func();
  EXPECT_EQ(m->derive_linearized_properties(), std::optional<bool>(true));
  ASSERT_EQ(solve.lower_fixity.size(), 2u);
  EXPECT_EQ(solve.lower_fixity[0], (velm::Fixity{true, true, false, true, true, true}));
  EXPECT_EQ(solve.lower_fixity[1], (velm::Fixity{false, false, false, true, true, true}));
}

TEST_F(LinearizationTest, StoppedOnAWorkerThreadByAFlagOfTheCallingThread) {
  const auto m = grommet_model();
  std::atomic<bool> stop{false}, solving{false}, stop_seen{false};
  // A solve that runs until it is told to stop (bounded, so a broken stop fails the test) and
  // records whether it was: it returns false either way, so the result alone cannot tell.
  m->private_scene->gui_solve_func = [&](Scene&, const Scene::StopFunc& should_stop,
                                         const Scene::FeedbackFunc&) {
    solving = true;
    for (int i = 0; i < 10000 && !should_stop(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop_seen = should_stop();
    return false;
  };
  std::optional<bool> result = true;
  std::thread worker(
      [&] { result = m->derive_linearized_properties([&] { return stop.load(); }); });
  while (!solving) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  worker.join();
  EXPECT_TRUE(stop_seen);
  EXPECT_EQ(result, std::optional<bool>(false));
}

// A default grommet hangs between two circles of radius 0.5 m with parallel axes: the equivalent
// cable is the grommet's own stiffness, its length the centre distance at which the grommet's
// centre line (at radius + diameter / 2) is just taut, (40.0628 - 2 pi 0.51) / 2, and its weight.
TEST_F(LinearizationTest, RealSolveOfAGrommetMatchesTheHandCalculation) {
  const auto m = grommet_model();
  EXPECT_EQ(m->derive_linearized_properties(), std::optional<bool>(true));
  const auto grommet = std::dynamic_pointer_cast<RopeLoop>(m->_rigging_nodes.at(0));
  ASSERT_TRUE(grommet);
  EXPECT_NEAR(grommet->k_total(), 2730.15, 0.01);
  EXPECT_NEAR(grommet->main->length(), 40.0628, 1e-4);
  EXPECT_NEAR(m->_linear_k->value(), 2730.15, 2730.15 * 0.01);
  EXPECT_NEAR(m->_linear_L0->value(), 18.4292, 0.001);
  EXPECT_NEAR(grommet->mass() * 9.81, 0.6591, 1e-4);
  EXPECT_NEAR(m->_linear_weight->value(), 0.6591, 0.6591 * 0.01);
}

TEST_F(LinearizationTest, PrivateSolveFunctionPutBackOnEveryWayOut) {
  struct Case {
    const char* name;
    bool target_has_func;
    bool target_raises;
    bool linearize;  // else one solve of the private model
  };
  const std::vector<Case> cases{
      {"linearised with the target's function", true, false, true},
      {"linearised, the target's function raises", true, true, true},
      {"linearised, a target without a function", false, false, true},
      {"solved with the target's function", true, false, false},
      {"solved, the target's function raises", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = grommet_model();
    ScriptedSolve own{{{10.0}, {10.1}, {10.0}}};
    ScriptedSolve targets{{{10.0, true, c.target_raises}, {10.1}}};
    m->private_scene->gui_solve_func = own.func();
    Scene target;
    if (c.target_has_func) target.gui_solve_func = targets.func();

    const auto call = [&] {
      if (c.linearize)
        EXPECT_EQ(m->solve_derived_properties_using_target_scene_solve_func(target),
                  std::optional<bool>(true));
      else
        EXPECT_TRUE(m->solve_private_model_using_target_scene_solve_func(target));
    };
    if (c.target_raises) {
      const velm::Error e = velm::testing::expect_error(call);
      EXPECT_EQ(e.kind(), "ValueError");
    } else {
      call();
    }
    const int own_calls = own.calls;
    EXPECT_EQ(own_calls, c.target_has_func ? 0 : 2);
    // The private scene solves with its own function again.
    m->private_scene->solve_statics();
    EXPECT_EQ(own.calls, own_calls + 1);
  }
}

}  // namespace
}  // namespace velm_rigging
