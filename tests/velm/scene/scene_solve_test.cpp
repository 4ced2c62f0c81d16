// Tests for velm/scene/scene_solve.cpp: the scene's solving calls reach the static solver that is
// installed, and refuse clearly when none is. This program does not link the bridge.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "velm/scene/scene.h"

namespace velm {
namespace {

class SceneSolve : public testing::ChannelTest {
 protected:
  void TearDown() override {
    set_scene_statics(nullptr);
    ChannelTest::TearDown();
  }
  std::shared_ptr<Scene> s = std::make_shared<Scene>();
};

// What the stand-in solver below was asked.
int solves = 0;
int checks = 0;

constexpr SceneStatics kStandIn{
    [](Scene&, const Scene::StopFunc& stop, const Scene::FeedbackFunc& feedback) {
      ++solves;
      if (feedback) feedback("step 1");
      return !(stop && stop());
    },
    [](const Scene&) {
      ++checks;
      return true;
    }};

TEST_F(SceneSolve, WithoutAnInstalledSolverEachCallRefuses) {
  const std::string message =
      "no static solver is installed: the program calls velm::solver::install_scene_statics() "
      "(velm/bridge/scene_statics.h) before it solves";
  EXPECT_EQ(testing::logic_error_message([&] { s->solve_statics(); }), message);
  EXPECT_EQ(testing::logic_error_message([&] { s->verify_equilibrium(); }), message);
  EXPECT_EQ(testing::logic_error_message([&] { s->goal_seek("s.g", 9.8, {"s.g"}, 0.1); }), message);
}

TEST_F(SceneSolve, TheCallsGoToTheInstalledSolverAfterTheGuiFunction) {
  set_scene_statics(&kStandIn);
  solves = checks = 0;
  std::string fed;
  EXPECT_TRUE(s->solve_statics());
  EXPECT_FALSE(s->_solve_statics_with_optional_control([] { return true; },
                                                       [&](const std::string& t) { fed = t; }));
  EXPECT_EQ(fed, "step 1");
  EXPECT_TRUE(s->verify_equilibrium());
  EXPECT_EQ(solves, 2);
  EXPECT_EQ(checks, 1);

  // A GUI's solve function takes both solve calls; the installed solver is not asked.
  int gui_solves = 0;
  s->gui_solve_func = [&](Scene&, const Scene::StopFunc&, const Scene::FeedbackFunc&) {
    ++gui_solves;
    return true;
  };
  EXPECT_TRUE(s->solve_statics());
  EXPECT_TRUE(s->_solve_statics_with_optional_control());
  EXPECT_EQ(gui_solves, 2);
  EXPECT_EQ(solves, 2);
}

}  // namespace
}  // namespace velm
