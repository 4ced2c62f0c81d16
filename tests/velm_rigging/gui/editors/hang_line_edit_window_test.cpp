// Tests for velm_rigging/gui/editors/hang_line_edit_window: the rigging-string edit window, its
// size rule, its messages, its ways out and its background solve (scripted through the worker's
// two replaceable calls, and once with the real solver).
#include "velm_rigging/gui/editors/hang_line_edit_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/gui_support.h"
#include "tests/velm_rigging/gui/editors/scripted_edit_window.h"
#include "tests/velm_rigging/strings/hang_line_node_fixture.h"
#include "velm/core/channels.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging_gui {
namespace {

using velm_rigging::Model2D;

// What stopping a running worker writes.
const std::vector<std::string> kStopLines{"Setting terminate flag for running solver",
                                          "Wait to join thread"};

// Processes events until `done` holds (at most a few seconds, so a fault fails instead of hanging).
template <class F>
bool process_until(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class EditWindowTest : public velm_rigging::testing::RiggingStringTest {
 protected:
  void SetUp() override {
    RiggingStringTest::SetUp();
    // Gravity is set to the standard value before the rig is created, so every window in these
    // tests solves the example rig under the same load; the rig hangs from C1 down to C2 and is
    // built from the example YAML.
    s->set_g(9.80665);
    // The rig is created in SetUp and shared by every test; the helpers below change its model in
    // place and hand back the same pointer.
    rig_ = velm_rigging::RiggingString::create(*s, "rig", {"C1"}, {"C2"},
                                               {.model_yml = example_yml()});
    // A scripted worker: progress texts, then it waits for `release` or the stop flag.
    HangLineEditWindow::solve_func_override() =
        [this](velm::Scene&, const std::function<void(std::string)>& feedback,
               const std::function<bool()>& stop) {
          // Counts every start of the worker, including ones that are later stopped. The tests
          // compare this count to tell a started solve from a refused one.
          solver_calls++;
          // Throws before any progress is reported, which stands for a solver that fails outright.
          if (solve_throws) throw std::runtime_error("scripted");
          // The window turns each comma into a line break, so this text appears in infoSolver as
          // "iteration 1\n error 0.5".
          feedback("iteration 1, error 0.5");
          // With hold false the worker returns at once. Otherwise it waits until the test sets
          // release or the window raises its stop flag, which lets a test keep a solve running for
          // as long as it needs.
          while (hold && !release && !stop())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // A false result stands for a solve that did not converge;
          // EveryFailedSolveEndsInTheFailureMessage expects the failure message for it.
          return solve_result;
        };
    HangLineEditWindow::linearize_func_override() = [this](Model2D& m, const std::function<bool()>&,
                                                           const velm_rigging::ViewHeights&) {
      // The linear properties are written only when the result holds true. A false or empty result
      // leaves the model as it was and is passed straight back to the window.
      if (linearize_result.value_or(false)) set_linear(m);
      return linearize_result;
    };
  }
  void TearDown() override {
    // The overrides are static and capture this fixture, so they are cleared before it is
    // destroyed; a later window would otherwise call into a dead object.
    HangLineEditWindow::solve_func_override() = nullptr;
    HangLineEditWindow::linearize_func_override() = nullptr;
    RiggingStringTest::TearDown();
  }

  static void set_linear(Model2D& m) {
    set_example_linearised(m);
    // This text becomes the second line of lbInfo, under the computed properties.
    m._linearization_info = "info text";
  }
  std::shared_ptr<velm_rigging::RiggingString> linearised() {
    // The values are written into the rig's own model, so a window opened on the returned rig
    // finds it fully linearised and starts no solve.
    set_linear(*rig_->model);
    return rig_;
  }
  std::shared_ptr<velm_rigging::RiggingString> unlinearised() {
    // Clearing the derived properties makes the next window start a solve from its constructor.
    rig_->model->clear_autoderived_properties();
    return rig_;
  }

  std::shared_ptr<velm_rigging::RiggingString> rig_;
  // These three are atomics because the worker thread reads or changes them while the test thread
  // does the same.
  std::atomic<int> solver_calls{0};
  std::atomic<bool> hold{true};
  std::atomic<bool> release{false};
  // These plain fields are only set before a window is constructed, and so before any worker reads
  // them.
  bool solve_throws = false;
  bool solve_result = true;
  std::optional<bool> linearize_result = true;
  // Collects console lines. Tests clear it just before the step whose output they check.
  velm::ChannelCapture capture;
};

TEST(EditWindowLayout, SizeRuleEnlargesUpToTheCapsAndNeverShrinks) {
  struct Case {
    QSize screen, hint, expected;
  };
  // The expected sizes fit each side = max(hint, min(cap, 90% of screen)) with caps of 1400 by
  // 800. For example, on 1366x768 with hint 806x772, the width becomes min(1400, 1229) = 1229 and
  // the height stays at 772, because 691 is smaller than the hint.
  for (const Case& c :
       {Case{{1920, 1080}, {806, 772}, {1400, 800}}, Case{{1366, 768}, {806, 772}, {1229, 772}},
        Case{{1366, 768}, {1300, 600}, {1300, 691}}, Case{{1920, 1080}, {1400, 800}, {1400, 800}},
        Case{{1920, 1080}, {1500, 900}, {1500, 900}}}) {
    EXPECT_EQ(edit_window_size(c.screen, c.hint), c.expected)
        << c.screen.width() << " " << c.hint.width();
  }
  // Both parts are truncated, so they sum to one less than the input. For 1000: 0.382 × 1000 gives
  // 381 and 0.618 × 1000 gives 618, a total of 999.
  EXPECT_EQ(golden_split(1000), std::make_pair(381, 618));
  EXPECT_EQ(golden_split(1390), std::make_pair(530, 859));
}

TEST(EditWindowModule, RegisteringLoadsTheIconsTheWindowNames) {
  // The ":/" paths are Qt resource paths, so they exist only after registration has loaded the
  // resources.
  hang_line_edit_window::register_module();
  for (const char* icon :
       {":/icons/sling.png", ":/icons/icons/shackle_bowup.svg", ":/icons/icons/ropeloop2.svg",
        ":/icons/icons/remove.svg", ":/icons/icons/remove_all.svg", ":/icons/icons/one_more.svg"}) {
    EXPECT_TRUE(QFile::exists(icon)) << icon;
  }
}

TEST_F(EditWindowTest, LinearisedModelOpensWithResultShownAndNoSolve) {
  // The model is linearised before the window exists, so the constructor has nothing to solve.
  HangLineEditWindow w(nullptr, linearised());
  EXPECT_EQ(w.windowTitle(), "Define rigging string components");
  EXPECT_TRUE(w.ui.pbOK->isEnabled());
  EXPECT_FALSE(w._solver_thread.joinable());
  EXPECT_EQ(solver_calls, 0);
  // The line reports L0, k and mass from the example linearisation, followed by the info text
  // stored by set_linear.
  EXPECT_EQ(w.ui.lbInfo->text().toStdString(),
            "Linearized properties: L0 = 39.863m;  k=3819.5kN/m;  mass=0.952t\ninfo text");
  EXPECT_EQ(w.ui.lbInfo->styleSheet(), "");
  EXPECT_FALSE(w.ui.pbTerminateSolve->isEnabled());  // nothing runs
  EXPECT_FALSE(w.ui.gbRopeLoop->isVisibleTo(&w));
  EXPECT_FALSE(w.ui.gbShackle->isVisibleTo(&w));

  const auto kinds = velm_rigging::Shackle::data()->kinds();
  // The combo box has exactly one entry per kind in the shackle catalogue, in catalogue order.
  ASSERT_EQ(w.ui.cbShackleType->count(), static_cast<int>(kinds.size()));
  EXPECT_EQ(w.ui.cbShackleType->itemText(0).toStdString(), w.make_shackle_name(kinds.front()));
  // rfind with position 0 is a prefix test: a shackle name starts with its kind followed by " : ".
  EXPECT_EQ(w.make_shackle_name("GP55").rfind("GP55 : ", 0), 0u);

  QCoreApplication::processEvents();  // the splits' timer
  const auto sizes = w.ui.splitter_2->sizes();
  // After the timer has run, the two panes of splitter_2 are the same size.
  EXPECT_EQ(sizes[0], sizes[1]);
  w.cancel();
}

TEST_F(EditWindowTest, UpdateGuiTurnsEveryCommaIntoALineBreak) {
  HangLineEditWindow w(nullptr, linearised());
  for (const auto& [in, out] : std::vector<std::pair<QString, QString>>{
           {"a,b,c", "a\nb\nc"}, {" a, b", " a\n b"}, {"plain", "plain"}, {"", ""}}) {
    w.update_gui(in);
    EXPECT_EQ(w.ui.infoSolver->text(), out);
  }
  w.cancel();
}

TEST_F(EditWindowTest, ModelNotFullyLinearisedStartsASolveBeforeTheConstructorReturns) {
  // A model with only L0 set counts as not linearised, so both variants must start a solve.
  for (const bool only_l0 : {false, true}) {
    unlinearised();
    if (only_l0) rig_->model->_linear_L0 = 40.0;
    // Release is reset each round because the previous round set it to end its solve.
    release = false;
    HangLineEditWindow w(nullptr, rig_);
    EXPECT_FALSE(w.ui.pbOK->isEnabled());
    EXPECT_TRUE(w.busy_solving);
    EXPECT_TRUE(w.ui.pbTerminateSolve->isEnabled());
    release = true;
    // The worker's end is handled through the event loop, so busy_solving clears only while events
    // are processed.
    ASSERT_TRUE(process_until([&] { return !w.busy_solving; }));
    EXPECT_TRUE(w.ui.pbOK->isEnabled());
    EXPECT_EQ(w.ui.infoSolver->text(), "Ready");
    // The busy background of the solver strip is removed once the end has been handled.
    EXPECT_EQ(w.ui.widgetSolver->styleSheet(), "");
    EXPECT_FALSE(w.ui.pbTerminateSolve->isEnabled());
    w.ok();
  }
}

TEST_F(EditWindowTest, StoppingARunningSolveJoinsItAndLeavesTheStripAsItWas) {
  HangLineEditWindow w(nullptr, unlinearised());
  // The progress text reaches the label only through processed events, so the test waits for it.
  ASSERT_TRUE(process_until([&] { return w.ui.infoSolver->text() == "iteration 1\n error 0.5"; }));
  w.show();
  QCoreApplication::processEvents();
  w.set_equal_splits();
  velm::testing::save_screenshot(w, "hang_line_edit_window_solving");
  capture.clear();
  w.stop_background_solve();
  // A stop of a running worker writes exactly these two lines, in this order.
  EXPECT_EQ(capture.console_lines(), kStopLines);
  EXPECT_FALSE(w.busy_solving);
  EXPECT_TRUE(w.isEnabled());
  EXPECT_FALSE(w.ui.pbTerminateSolve->isEnabled());
  // OK stays disabled because the stopped solve never linearised the model.
  EXPECT_FALSE(w.ui.pbOK->isEnabled());
  QCoreApplication::processEvents();
  EXPECT_EQ(w.ui.infoSolver->text(), "iteration 1\n error 0.5");  // no "Done" was handled
  // The strip keeps its busy colour, because no end of the solve was handled.
  EXPECT_EQ(w.ui.widgetSolver->styleSheet(), "background-color: rgb(255, 244, 215);");

  capture.clear();
  w.stop_background_solve();  // nothing runs
  // A stop with no worker running is a no-op and writes nothing.
  EXPECT_TRUE(capture.console_lines().empty());
  w.cancel();
}

TEST_F(EditWindowTest, StoppingAfterTheWorkerEndedHandlesItsDoneFirstAndWritesNothing) {
  // With hold false the worker returns at once, and its end is posted to the window.
  hold = false;
  HangLineEditWindow w(nullptr, unlinearised());
  while (w._solver_thread_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  capture.clear();
  w.stop_background_solve();
  EXPECT_TRUE(capture.console_lines().empty());
  // The stop handled the queued end first, so the linearised result is in place and OK is enabled.
  EXPECT_TRUE(w.ui.pbOK->isEnabled());
  EXPECT_TRUE(w.ui.lbInfo->text().startsWith("Linearized properties: L0 = 39.863m"));

  // A second start while one runs stops and joins the first before the next exists.
  hold = true;
  w.start_background_solve();
  capture.clear();
  w.start_background_solve();
  // The two lines are those of stopping the first held worker.
  EXPECT_EQ(capture.console_lines().size(), 2u);
  // Three calls in total: one from the constructor and one from each explicit start.
  EXPECT_TRUE(process_until([&] { return solver_calls == 3; }));
  w.cancel();
}

TEST_F(EditWindowTest, EveryFailedSolveEndsInTheFailureMessage) {
  struct Case {
    bool throws;
    bool solved;
    std::optional<bool> linearised;
  };
  // The cases are: a throwing solve, a solve that fails, a linearisation that fails, and a
  // linearisation that returns nothing.
  for (const Case& c : {Case{true, true, true}, Case{false, false, true}, Case{false, true, false},
                        Case{false, true, std::nullopt}}) {
    hold = false;
    solve_throws = c.throws;
    solve_result = c.solved;
    linearize_result = c.linearised;
    HangLineEditWindow w(nullptr, unlinearised());
    ASSERT_TRUE(process_until([&] { return !w.busy_solving; }));
    EXPECT_EQ(w.ui.lbInfo->text(), "Deriving linearized properties failed");
    // The failure text is shown without the error colour.
    EXPECT_EQ(w.ui.lbInfo->styleSheet(), "");
    EXPECT_FALSE(w.ui.pbOK->isEnabled());
    w.cancel();
  }
}

TEST_F(EditWindowTest, AFailureWhileTheEndIsHandledStillClearsBusy) {
  hold = false;
  // This override replaces the fixture's one for this test only; TearDown clears it.
  HangLineEditWindow::linearize_func_override() = [](Model2D&, const std::function<bool()>&,
                                                     const velm_rigging::ViewHeights&) {
    return std::optional<bool>(true);  // claims success but stores nothing
  };
  HangLineEditWindow w(nullptr, unlinearised());
  ASSERT_TRUE(process_until([&] { return !w.busy_solving; }));
  EXPECT_EQ(w.ui.lbInfo->text(), "Error in post-processing");
  EXPECT_FALSE(w.ui.pbOK->isEnabled());
  // The failure cuts the end handling short, so the terminate button is never disabled, yet
  // busy_solving is cleared.
  EXPECT_TRUE(w.ui.pbTerminateSolve->isEnabled());  // the steps after the failing one are skipped
  w.cancel();
}

TEST_F(EditWindowTest, LooseGeometryAndPanelErrorsStartNoSolve) {
  HangLineEditWindow w(nullptr, linearised());
  // A held solve is running when the loose item is added, so the check below must stop it.
  w.start_background_solve();
  ASSERT_TRUE(process_until([&] { return solver_calls == 1; }));
  // A new shackle joined to nothing makes the geometry loose.
  rig_->model->shackles.push_back(velm_rigging::Shackle2D::create(rig_->model));  // loose
  capture.clear();
  w.try_autostart_solving();
  EXPECT_FALSE(w.ui.pbOK->isEnabled());
  EXPECT_EQ(w.ui.lbInfo->text(), "Model has loose geometry");
  EXPECT_EQ(w.ui.lbInfo->styleSheet(), "color: rgb(255, 0, 127)");
  EXPECT_EQ(capture.console_lines(), kStopLines);
  EXPECT_FALSE(w.busy_solving);
  // No new solve was started; the count is still that of the first one.
  EXPECT_EQ(solver_calls, 1);
  EXPECT_TRUE(rig_->model->has_loose_geometry());  // kept

  // "Recalculate" deletes the loose item and starts a solve; pbOK keeps its state.
  w.ui.pbOK->setEnabled(true);
  // Recalculate removes the loose shackle and then starts a solve without touching OK.
  w.update_node_model();
  EXPECT_FALSE(rig_->model->has_loose_geometry());
  EXPECT_TRUE(w.busy_solving);
  EXPECT_TRUE(w.ui.pbOK->isEnabled());
  w.cancel();
}

TEST_F(EditWindowTest, AnEditInTheViewStopsTheSolveBeforeTheModelChanges) {
  HangLineEditWindow w(nullptr, linearised());
  ViewPoint* connected = nullptr;
  for (ViewPoint* p : w.rv->vpoints) {
    // The last view point that is joined in the model and belongs to a cable is kept for the
    // disconnect below.
    if (rig_->model->is_connected(p->point) && p->point->parent.cable()) connected = p;
  }
  ASSERT_NE(connected, nullptr);
  w.start_background_solve();
  ASSERT_TRUE(process_until([&] { return solver_calls == 1; }));
  bool connected_at_stop = false;
  const auto stop = w.rv->before_model_change;
  // The hook is wrapped so the test can record, at the moment of the stop, whether the point is
  // still joined. This proves the solve is stopped before the model changes.
  w.rv->before_model_change = [&] {
    stop();
    connected_at_stop = rig_->model->is_connected(connected->point);
  };
  capture.clear();
  w.rv->disconnect_point(connected);
  const auto lines = capture.console_lines();
  // The stop lines only need to appear as a run somewhere in the output; the disconnect may write
  // other lines too.
  EXPECT_NE(std::search(lines.begin(), lines.end(), kStopLines.begin(), kStopLines.end()),
            lines.end());
  EXPECT_FALSE(w.busy_solving);
  EXPECT_TRUE(connected_at_stop);
  w.cancel();
}

// Cancel and every other reject (Escape) restore the model; OK and the title bar's close keep the
// edits, the close with its own result, which the opener takes as OK.
TEST_F(EditWindowTest, CancelAndEveryRejectRestoreOkAndTheCloseButtonKeep) {
  const velm::Value before = linearised()->model->to_dict();
  // The panel is shared by every window and node panel, so its hidden states are recorded once and
  // compared after each way out.
  const RopeLoopEditWidget& shared = RopeLoopEditWidget::Instance();
  const bool routing_hidden = shared.ui.widgetRouting->isHidden();
  const bool marks_hidden = shared.ui.frameSlings->isHidden();
  enum Way { kOk, kCancel, kClose, kEscape };
  for (const Way way : {kOk, kCancel, kClose, kEscape}) {
    // Each way starts from the same model, and the rig's managed nodes are rebuilt to match the
    // restored items.
    rig_->model->from_dict(before);
    rig_->update_node(true);  // managed nodes of the items now in the model
    auto w = std::make_unique<HangLineEditWindow>(nullptr, rig_);
    w->show();
    w->start_background_solve();  // running while the window is left
    // The edit made while the window is open; keeping or restoring it tells which way out kept the
    // edits.
    rig_->model->shackles.front()->kind = "GP75";
    const velm::Value edited = rig_->model->to_dict();
    capture.clear();
    switch (way) {
      case kOk:
        w->ok();
        break;
      case kCancel:
        w->cancel();
        break;
      case kClose:
        w->close();
        break;
      case kEscape:
        QTest::keyClick(w.get(), Qt::Key_Escape);
        break;
    }
    const bool kept = way == kOk || way == kClose;
    // OK gives 1, Cancel and Escape give 0, and the title-bar close gives its own KeptByClose
    // result.
    EXPECT_EQ(w->result(), way == kOk      ? 1
                           : way == kClose ? HangLineEditWindow::KeptByClose
                                           : 0)
        << way;
    EXPECT_FALSE(w->isVisible()) << way;
    EXPECT_EQ(rig_->model->to_dict(), kept ? edited : before) << way;
    // The rig's managed slings and grommets write into the items of the model it holds.
    for (const velm::NodePtr& n : rig_->managed_nodes()) {
      const auto loop = std::dynamic_pointer_cast<velm_rigging::RopeLoop>(n);
      if (!loop) continue;
      const auto& cables = rig_->model->cables;
      // Each rope loop node must refer to a cable object that is in the model now; a restore that
      // replaced the cables must not leave it pointing at the old ones.
      EXPECT_NE(std::find(cables.begin(), cables.end(), loop->_model_reference.lock()),
                cables.end())
          << way;
    }
    EXPECT_FALSE(w->busy_solving);
    const auto lines = capture.console_lines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "closing qt interactor of hang line edit window"), 1)
        << way;
    EXPECT_EQ(lines.back(), "closing qt interactor of hang line edit window");
    // Destroying the window must leave the shared panel alive and without a parent.
    w.reset();
    ASSERT_TRUE(RopeLoopEditWidget::Instance()._widget);  // the shared panel survives
    EXPECT_EQ(RopeLoopEditWidget::Instance()._widget->parent(), nullptr);
    // The routing table and the sling marks, hidden while the window held the panel, are as
    // they were before, for the node panel that shows the widget next.
    EXPECT_EQ(shared.ui.widgetRouting->isHidden(), routing_hidden) << way;
    EXPECT_EQ(shared.ui.frameSlings->isHidden(), marks_hidden) << way;
  }
}

// A title-bar close of a model that no rig can be built from keeps nothing of it: the window asks,
// naming what is loose or why a rebuild fails; going back keeps the window and the edits, and
// discarding them restores the model as Cancel does.
TEST_F(EditWindowTest, ATitleBarCloseOfAModelNoRigIsBuiltFromAsksAndKeepsNothing) {
  // Each case starts from this linearised model; the restore below brings it back.
  const velm::Value before = linearised()->model->to_dict();
  struct Case {
    const char* name;
    std::function<void(Model2D&)> edit;
    std::string why;
  };
  const std::vector<Case> cases{
      {"the sling's lower end off C2",
       [](Model2D& m) { m.disconnect(m.cables.at(1)->points.back()); },
       "Sling 1 (equipment ID 1) is loose: it is connected at one point only"},
      {"the grommet off the shackle's top", [](Model2D& m) { m.disconnect(m.shackles.at(0)->top); },
       "Shackle 1 GP55 (equipment ID 1) is loose: its top is free\n"
       "Grommet 1 (equipment ID 1) is loose: it is connected at one point only"},
      {"a new shackle and a new grommet",
       [](Model2D& m) {
         m.shackles.push_back(velm_rigging::Shackle2D::create(m.shared_from_this()));
         m.shackles.back()->poslist_ID = "7";
         m.cables.push_back(velm_rigging::Cable2D::create(m.shared_from_this()));
       },
       "Shackle 2 GP800 (equipment ID 7) is loose: it is connected to nothing\n"
       "Grommet 2 (equipment ID 1) is loose: it is connected to nothing"},
      {"the shackle between the circles, no sling or grommet",
       [](Model2D& m) {
         m.delete_item(m.cables.at(1));
         m.delete_item(m.cables.at(0));
         m.connect(m.shackles.at(0)->top, m.upper_circles.at(0)->point);
         m.connect(m.shackles.at(0)->bottom, m.lower_circles.at(0)->point);
       },
       "The rigging string can not be built: ValueError: A (string of) shackles can not be created "
       "between two "
       "endpoints - there needs to be a sling or grommet somewhere in between"},
      {"every item deleted",
       [](Model2D& m) {
         m.delete_item(m.cables.at(1));
         m.delete_item(m.cables.at(0));
         m.delete_item(m.shackles.at(0));
       },
       "The model holds no shackle, sling or grommet"},
      {"the sling's lower end moved from C2 to C1",
       [](Model2D& m) {
         m.disconnect(m.cables.at(1)->points.back());
         m.connect(m.cables.at(1)->points.back(), m.upper_circles.at(0)->point);
       },
       "Nothing in the model joins an upper circle to a lower circle"},
      {"a shackle of a kind the catalogue lacks",
       [](Model2D& m) { m.shackles.at(0)->kind = "GP85"; },
       // The close question lays the failure's hint out as every error display does.
       "The rigging string can not be built: ValueError: No data available for a Shackle of kind "
       "GP85. Available values printed above\nhint: the kinds next in size are 'GP75' and 'GP125'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The model is restored together with its items, and the managed nodes are then rebuilt, so
    // each case begins with the same nodes.
    rig_->restore_model(before, rig_->model_items());
    rig_->update_node(true);
    const std::vector<velm::NodePtr> nodes = rig_->managed_nodes();
    auto w = std::make_unique<HangLineEditWindow>(nullptr, rig_);
    w->show();
    c.edit(*rig_->model);
    // The edit bypasses the window, so the check that an edit in the window would trigger is run
    // by hand.
    w->try_autostart_solving();  // as after an edit in the window
    const velm::Value edited = rig_->model->to_dict();
    std::vector<std::string> asked;
    auto answer = HangLineEditWindow::CloseAnswer::BackToWindow;
    // Replaces the question dialog. It records each reason asked and gives the answer set in the
    // test.
    w->ask_on_close = [&](const std::string& why) {
      asked.push_back(why);
      return answer;
    };
    capture.clear();

    // BackToWindow refuses the close. The window, the edits and the 3D view all stay.
    EXPECT_FALSE(w->close());
    EXPECT_EQ(asked, std::vector<std::string>{c.why});
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(rig_->model->to_dict(), edited);
    const std::string closing = "closing qt interactor of hang line edit window";
    const auto closings = [&] {
      const auto lines = capture.console_lines();
      return std::count(lines.begin(), lines.end(), closing);
    };
    EXPECT_EQ(closings(), 0);  // the 3D view is still there

    answer = HangLineEditWindow::CloseAnswer::Discard;
    // Discard accepts the close. A second question is asked, the result is Rejected, and the model
    // and its node pointers are restored.
    EXPECT_TRUE(w->close());
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_EQ(rig_->model->to_dict(), before);
    EXPECT_EQ(rig_->managed_nodes(), nodes);
    EXPECT_EQ(closings(), 1);
  }
}

TEST_F(EditWindowTest, ARestoreThatFailsKeepsTheWindowOpen) {
  HangLineEditWindow w(nullptr, linearised());
  w.show();
  // A bare string is not a model dictionary, so restoring from it fails.
  w.node_model_backup = velm::Value(std::string("damaged"));
  w.cancel();
  // A failed restore keeps the window open and shows the error colour; ok then closes it.
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.ui.lbInfo->styleSheet(), "color: rgb(255, 0, 127)");
  w.ok();
}

TEST_F(EditWindowTest, RealSolverSolvesAndLinearisesTheExampleRig) {
  // Both overrides are cleared, so the window runs the real solve and linearisation.
  HangLineEditWindow::solve_func_override() = nullptr;
  HangLineEditWindow::linearize_func_override() = nullptr;
  HangLineEditWindow w(nullptr, unlinearised());
  ASSERT_TRUE(process_until([&] { return !w.busy_solving; }));
  EXPECT_TRUE(w.ui.lbInfo->text().startsWith("Linearized properties: L0 = "))
      << w.ui.lbInfo->text().toStdString();
  EXPECT_TRUE(w.ui.pbOK->isEnabled());
  // "Recalculate" solves the rebuilt scene from the balance the first solve kept: the same values.
  const QString first = w.ui.lbInfo->text();
  // Recalculate rebuilds the scene and solves again; the shown result must match the first text
  // exactly.
  w.update_node_model();
  ASSERT_TRUE(process_until([&] { return !w.busy_solving; }));
  EXPECT_EQ(w.ui.lbInfo->text(), first);
  // As it opens on a full-HD screen and on a small one: sized by its rule from the size it has
  // with the sling panel shown, then shown, and its timer lays out the splitters.
  w.ui.gbRopeLoop->show();
  w.adjustSize();
  const QSize hint = w.size();
  w.ui.gbRopeLoop->hide();
  for (const auto& [screen, name] :
       {std::pair{QSize(1920, 1080), "hang_line_edit_window"},
        std::pair{QSize(1280, 720), "hang_line_edit_window-1280x720"}}) {
    // Each screen size gets its size from the same rule the layout test checks.
    w.resize(edit_window_size(screen, hint));
    w.show();
    QCoreApplication::processEvents();
    w.set_equal_splits();
    QCoreApplication::processEvents();
    velm::testing::save_screenshot(w, name);
  }
  w.ok();
}

TEST_F(EditWindowTest, AnErrorOfTheShownSlingPanelStopsAndStartsNoSolve) {
  HangLineEditWindow w(nullptr, linearised());
  w.show();
  RopeLoopEditWidget& shared = RopeLoopEditWidget::Instance();
  // Loads the first cable's item into the shared panel, so the diameter entry below has something
  // to edit.
  shared.set_data(*rig_->model->cables.front()->item, nullptr, 0.4, 0.0);
  const auto handler = shared.changed_event;
  // The handler is restored right after, so the window still reacts to later changes.
  shared.changed_event = nullptr;  // the entry only, not the window's reaction to it
  shared.ui.leDiameter->setText("abc");
  Q_EMIT shared.ui.leDiameter->editingFinished();
  shared.changed_event = handler;
  // The invalid diameter leaves the panel reporting errors.
  ASSERT_TRUE(shared.has_errors());

  // Shown: the errors count. (A window that gave the widget back hid it.)
  w.ui.gbRopeLoop->show();
  shared._widget->show();
  w.start_background_solve();
  ASSERT_TRUE(process_until([&] { return solver_calls == 1; }));
  capture.clear();
  // Errors in a shown panel stop the held solve and block a new one.
  w.try_autostart_solving();
  EXPECT_EQ(w.ui.lbInfo->text(), "Sling / grommet definition has errors");
  EXPECT_EQ(w.ui.lbInfo->styleSheet(), "color: rgb(255, 0, 127)");
  EXPECT_FALSE(w.ui.pbOK->isEnabled());
  EXPECT_EQ(capture.console_lines(), kStopLines);
  EXPECT_FALSE(w.busy_solving);
  EXPECT_EQ(solver_calls, 1);

  // Hidden: they do not.
  w.ui.gbRopeLoop->hide();
  w.try_autostart_solving();
  // With the panel hidden its errors are ignored, so a solve starts.
  EXPECT_TRUE(w.busy_solving);
  EXPECT_TRUE(process_until([&] { return solver_calls == 2; }));
  w.cancel();
  // The panel is shared, so its errors are cleared here; otherwise they would reach later tests.
  shared.set_data(velm_rigging::RopeLoopUserProperties(), nullptr, 0.0, 0.0);
  EXPECT_FALSE(shared.has_errors());
}

TEST_F(EditWindowTest, APrivateSceneThatCanNotBeBuiltIsShownAndStartsNoSolve) {
  // A shackle kind that is no text: the private scene refuses it.
  const std::string message = "TypeError: The kind of a shackle must be a text, got int 3";
  for (const bool linearised_before : {true, false}) {
    SCOPED_TRACE(linearised_before);
    if (linearised_before)
      linearised();
    else
      unlinearised();
    // An int kind cannot be turned into the private scene, so the window reports the type error
    // instead of solving.
    rig_->model->shackles.front()->kind = velm::Value(3);
    HangLineEditWindow w(nullptr, rig_);
    EXPECT_EQ(w.ui.lbInfo->text().toStdString(), message);
    EXPECT_EQ(w.ui.lbInfo->styleSheet(), "color: rgb(255, 0, 127)");
    // A model that was linearised before keeps its result, so OK stays enabled.
    EXPECT_EQ(w.ui.pbOK->isEnabled(), linearised_before);
    EXPECT_FALSE(w.busy_solving);
    w.show();
    EXPECT_TRUE(w.isVisible());
    w.cancel();
  }
  // No solve was started in either state.
  EXPECT_EQ(solver_calls, 0);

  // In "Recalculate": the message, and no solve.
  rig_->model->shackles.front()->kind = "GP55";
  HangLineEditWindow w(nullptr, linearised());
  // The bad kind is set after the window opened cleanly, so the failure comes from Recalculate.
  rig_->model->shackles.front()->kind = velm::Value(3);
  w.update_node_model();
  EXPECT_EQ(w.ui.lbInfo->text().toStdString(), message);
  EXPECT_EQ(w.ui.lbInfo->styleSheet(), "color: rgb(255, 0, 127)");
  EXPECT_FALSE(w.busy_solving);
  EXPECT_EQ(solver_calls, 0);
  // The kind is set back so the cancel and later tests use a valid model.
  rig_->model->shackles.front()->kind = "GP55";
  w.cancel();
}

// A view item that counts the reads made off the thread that made it (the GUI thread).
class GuiThreadItem : public velm_rigging::ViewItem {
 public:
  // The wrapped item answers every read; the wrapper only records which thread made it.
  GuiThreadItem(std::shared_ptr<velm_rigging::ViewItem> item, std::atomic<int>& off_thread_reads)
      : item_(std::move(item)), off_thread_reads_(off_thread_reads) {}
  QPointF pos() const override {
    count();
    return item_->pos();
  }
  bool isUnderMouse() const override {
    count();
    return item_->isUnderMouse();
  }

 private:
  void count() const {
    // Any read from a thread other than the one that built this wrapper is counted.
    if (std::this_thread::get_id() != gui_thread_) ++off_thread_reads_;
  }
  std::shared_ptr<velm_rigging::ViewItem> item_;
  std::atomic<int>& off_thread_reads_;
  // Initialised when the wrapper is built; the test builds every wrapper on the GUI thread.
  std::thread::id gui_thread_ = std::this_thread::get_id();
};

TEST_F(EditWindowTest, TheWorkerReadsNoViewItem) {
  HangLineEditWindow::solve_func_override() = nullptr;
  HangLineEditWindow::linearize_func_override() = nullptr;
  HangLineEditWindow w(nullptr, linearised());
  // Every model item's view item, wrapped.
  std::atomic<int> off_thread_reads{0};
  std::vector<std::shared_ptr<GuiThreadItem>> wrapped;
  // The view items are held through weak pointers, so the vector keeps each wrapper alive once it
  // is stored in place of the original.
  const auto wrap = [&](std::weak_ptr<velm_rigging::ViewItem>& visual) {
    if (const auto item = visual.lock()) {
      wrapped.push_back(std::make_shared<GuiThreadItem>(item, off_thread_reads));
      visual = wrapped.back();
    }
  };
  Model2D& m = *rig_->model;
  // Covers circles with their points, shackles with their top and bottom, cables with their
  // points, and connections.
  for (const auto& c : m.circles()) {
    wrap(c->visual);
    wrap(c->point->visual);
  }
  for (const auto& sh : m.shackles)
    for (auto* visual : {&sh->visual, &sh->top->visual, &sh->bottom->visual}) wrap(*visual);
  for (const auto& cable : m.cables) {
    wrap(cable->visual);
    for (const auto& p : cable->points) wrap(p->visual);
  }
  for (const auto& c : m.connections) wrap(c->visual);
  // Guards against wrapping too few items for the check to mean anything.
  ASSERT_GE(wrapped.size(), 10u);

  // The items do count a read off the GUI thread.
  std::thread([&] { wrapped.front()->pos(); }).join();
  ASSERT_EQ(off_thread_reads, 1);
  off_thread_reads = 0;

  // A solve and linearisation of the example rig with the real solver reads none of them.
  w.start_background_solve();
  ASSERT_TRUE(process_until([&] { return !w.busy_solving; }));
  EXPECT_TRUE(w.ui.pbOK->isEnabled());
  // The real solve and linearisation ran on the worker without reading any wrapped view item.
  EXPECT_EQ(off_thread_reads, 0);
  w.ok();
}

}  // namespace
}  // namespace velm_rigging_gui
