// A fixture for the edit window's tests of what the user does in it: the example rigging string
// (a grommet over C1 and the bow of a GP55, a sling from its pin to C2), linearised, in a window
// whose worker is scripted: it counts its solves and holds each until `release` or the stop flag.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/velm_rigging/strings/hang_line_node_fixture.h"
#include "velm/core/channels.h"
#include "velm_rigging/gui/editors/hang_line_edit_window.h"

namespace velm_rigging_gui {

// The linearised values of the example rigging string, as a solved window would leave them.
inline void set_example_linearised(velm_rigging::Model2D& m) {
  m._linear_L0 = 39.8634787;
  m._linear_k = 3819.4789717;
  m._linear_weight = 9.3374772;
}

class ScriptedEditWindowTest : public velm_rigging::testing::RiggingStringTest {
 protected:
  void SetUp() override {
    RiggingStringTest::SetUp();
    s->set_g(9.80665);
    rig_ = velm_rigging::RiggingString::create(*s, "rig", {"C1"}, {"C2"},
                                               {.model_yml = example_yml()});
    set_example_linearised(*rig_->model);
    HangLineEditWindow::solve_func_override() = [this](velm::Scene&,
                                                       const std::function<void(std::string)>&,
                                                       const std::function<bool()>& stop) {
      solver_calls++;
      while (!release && !stop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return true;
    };
    HangLineEditWindow::linearize_func_override() =
        [](velm_rigging::Model2D&, const std::function<bool()>&, const velm_rigging::ViewHeights&) {
          return std::optional<bool>(true);
        };
    w = std::make_unique<HangLineEditWindow>(nullptr, rig_);
  }
  void TearDown() override {
    if (w) w->ok();
    w.reset();
    HangLineEditWindow::solve_func_override() = nullptr;
    HangLineEditWindow::linearize_func_override() = nullptr;
    RiggingStringTest::TearDown();
  }

  // The worker has been started `n` times in all (it counts once it runs).
  bool solves_started(int n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (solver_calls < n && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return solver_calls == n;
  }

  // Lets the GUI thread handle its events until the window's solve has ended and been handled.
  bool solve_handled() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (w->busy_solving && std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !w->busy_solving;
  }

  velm_rigging::Model2D& model() { return *rig_->model; }
  std::shared_ptr<velm_rigging::Shackle2D> shackle() { return model().shackles.at(0); }
  std::shared_ptr<velm_rigging::Cable2D> grommet() { return model().cables.at(0); }
  std::shared_ptr<velm_rigging::Cable2D> sling() { return model().cables.at(1); }
  ViewPoint& item(const std::shared_ptr<velm_rigging::Point>& p) { return point_item(p); }
  template <class T>
  T& item(const std::weak_ptr<velm_rigging::ViewItem>& visual) {
    T* t = item_of<T>(visual);
    EXPECT_NE(t, nullptr);
    return *t;
  }

  std::shared_ptr<velm_rigging::RiggingString> rig_;
  std::unique_ptr<HangLineEditWindow> w;
  std::atomic<int> solver_calls{0};
  std::atomic<bool> release{false};
  velm::ChannelCapture capture;
};

}  // namespace velm_rigging_gui
