// Tests for velm_rigging/gui/editors/hang_line_edit_launcher: the demo lift and its stored model,
// and the launcher that runs the edit window in the process's application.
#include "velm_rigging/gui/editors/hang_line_edit_launcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsView>
#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/gui_support.h"
#include "tests/support/test_support.h"
#include "velm/gui/embedded_renderer.h"
#include "velm/scene/scene.h"
#include "velm_rigging/gui/editors/hang_line_edit_window.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging_gui {
namespace {

class DemoTest : public velm::testing::ChannelTest {};

TEST_F(DemoTest, TheStoredModelLosesItsLooseItemsAndKeepsItsLinearisedValues) {
  const RiggingStringDemo demo = build_rigging_string_demo();
  const velm_rigging::Model2D& m = *demo.rig->model;
  EXPECT_EQ(m.shackles.size(), 9u);
  EXPECT_EQ(m.cables.size(), 8u);
  EXPECT_EQ(m.connections.size(), 24u);
  EXPECT_FALSE(m.has_loose_geometry());

  // Upper circles first, then the lower ones in the order given: pad 8 is circle 5, pad 4 circle 9.
  std::vector<std::string> circles;
  for (const auto& c : m.circles()) circles.push_back(c->node->name());
  EXPECT_EQ(circles,
            (std::vector<std::string>{"Hoist/Block2p/prong1_sheave", "Hoist/Block2p/prong3_sheave",
                                      "AnchorPad/circle", "AnchorPad2/circle", "AnchorPad3/circle",
                                      "AnchorPad8/circle", "AnchorPad7/circle", "AnchorPad6/circle",
                                      "AnchorPad5/circle", "AnchorPad4/circle"}));
  for (const auto& c : m.circles()) {
    EXPECT_EQ(m.connections_with_point(c->point).empty(), c->node->name() == "AnchorPad6/circle")
        << c->node->name();
  }
  EXPECT_EQ(m._linear_L0, velm::Num(39.863478753470694));
  EXPECT_EQ(m._linear_k, velm::Num(3819.4789717790713));
  EXPECT_EQ(m._linear_weight, velm::Num(9.337477268819569));
  EXPECT_EQ(m.cables[3]->item->length, velm::Num(10.0));
  EXPECT_EQ(m.cables[3]->item->poslist_ID, "41 Remarks");  // the older label, "#" stripped
  EXPECT_EQ(m.cables[0]->routing, (std::vector<bool>{false, true, false}));
  take_warnings();
}

// The visible edit window, or none.
HangLineEditWindow* visible_edit_window() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* w = qobject_cast<HangLineEditWindow*>(top); w && w->isVisible()) return w;
  }
  return nullptr;
}

// The launcher runs the window in the test program's application. A timer looks for the window
// until it is up; the inspection then queues behind what the window posted while it was built (its
// first split) and ends the window with OK. A guard far beyond any wait ends a loop that no window
// came to or that the close did not end.
TEST_F(DemoTest, LauncherOpensTheDemoInTheRunningApplicationAndReturnsWhenTheWindowCloses) {
  const RiggingStringDemo demo = build_rigging_string_demo();
  const auto managed_before = demo.rig->managed_nodes();
  QCoreApplication* const app = QCoreApplication::instance();
  ASSERT_NE(app, nullptr);

  bool inspected = false;
  bool loop_needed_a_push = false;
  const auto inspect = [&](HangLineEditWindow* w) {
    inspected = true;
    EXPECT_EQ(QCoreApplication::instance(), app);
    EXPECT_EQ(w->parent(), nullptr);
    EXPECT_TRUE(w->ui.pbOK->isEnabled());
    EXPECT_FALSE(w->_solver_thread.joinable());
    EXPECT_FALSE(w->ui.pbTerminateSolve->isEnabled());  // nothing to terminate
    EXPECT_TRUE(w->ui.lbInfo->text().startsWith(
        "Linearized properties: L0 = 39.863m;  k=3819.5kN/m;  mass=0.952t"))
        << w->ui.lbInfo->text().toStdString();
    velm::testing::save_screenshot(*w, "hang_line_edit_window_demo");
    demo.rig->model->shackles.front()->kind = "GP85";  // an edit the window keeps on OK
    w->ok();
  };
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (HangLineEditWindow* w = visible_edit_window()) {
      look.stop();
      QMetaObject::invokeMethod(
          w, [&inspect, w] { inspect(w); }, Qt::QueuedConnection);
    }
  });
  // Timers of this test's own: one left pending would fire in a later test, on this frame.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    loop_needed_a_push = true;
    QCoreApplication::quit();
  });
  look.start();
  guard.start(std::chrono::minutes(2));
  edit_rigging_string(demo.rig);

  EXPECT_TRUE(inspected);
  EXPECT_FALSE(loop_needed_a_push);
  EXPECT_EQ(QCoreApplication::instance(), app);
  for (QWidget* top : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<HangLineEditWindow*>(top), nullptr);  // the window went with the call
  // Nothing rebuilt: the same managed nodes, the scene's first shackle still of its old kind.
  EXPECT_EQ(demo.rig->managed_nodes(), managed_before);
  EXPECT_EQ(demo.rig->model->shackles.front()->kind, velm::Value("GP85"));
  int shackles = 0;
  for (const auto& n : managed_before) {
    if (const auto s = std::dynamic_pointer_cast<velm_rigging::Shackle>(n)) {
      EXPECT_EQ(s->kind(), "GP800");
      ++shackles;
    }
  }
  EXPECT_EQ(shackles, 9);
  take_warnings();
}

TEST_F(DemoTest, TheDemoWindowShowsTheEditedShackleOrGrommetBesideTheView) {
  const RiggingStringDemo demo = build_rigging_string_demo();
  HangLineEditWindow w(nullptr, demo.rig);
  w.show();
  QCoreApplication::processEvents();  // the splits' timer
  const auto& m = *demo.rig->model;

  w.set_editing(m.shackles[3]);
  EXPECT_TRUE(w.ui.gbShackle->isVisible());
  EXPECT_FALSE(w.ui.gbRopeLoop->isVisible());
  EXPECT_TRUE(w.ui.cbShackleType->currentText().startsWith("GP800 : "));
  velm::testing::save_screenshot(w, "hang_line_edit_window_shackle");

  w.set_editing(m.cables[3]);
  EXPECT_TRUE(w.ui.gbRopeLoop->isVisible());
  EXPECT_TRUE(w.ropeloop_widget->_widget->isVisible());
  EXPECT_FALSE(w.ui.gbShackle->isVisible());
  velm::testing::save_screenshot(w, "hang_line_edit_window_sling");
  w.ok();
  take_warnings();
}

// The circle labels of the 2D view as the screen shows them, in view pixels (unrounded: two that
// only touch do not overlap).
std::vector<QRectF> label_rects_on_screen(const HangLineEditWindow& w) {
  std::vector<QRectF> rects;
  for (const ViewCircle* c : w.rv->vcircles)
    rects.push_back(w.view->viewportTransform().mapRect(c->sceneBoundingRect()));
  return rects;
}

TEST_F(DemoTest, TheLabelsReadAtNinePointsAndStayApartAfterTheCameraTurns) {
  const RiggingStringDemo demo = build_rigging_string_demo();
  HangLineEditWindow w(nullptr, demo.rig);
  // As the window opens on a full-HD screen, its splits laid out.
  w.resize(edit_window_size(QSize(1920, 1080), w.size()));
  w.show();
  QCoreApplication::processEvents();
  w.set_equal_splits();
  QCoreApplication::processEvents();
  ASSERT_EQ(w.rv->vcircles.size(), 10u);

  const QRectF viewport = w.view->viewport()->rect();
  const auto check_labels = [&](const std::string& when) {
    SCOPED_TRACE(when);
    const std::vector<QRectF> rects = label_rects_on_screen(w);
    for (size_t i = 0; i < rects.size(); ++i) {
      const std::string name = w.rv->vcircles[i]->text().toStdString();
      // A line of 9 pt text (12 px) is 13 to 16 px high.
      EXPECT_GE(rects[i].height(), 13) << name;
      EXPECT_LE(rects[i].height(), 20) << name;
      EXPECT_TRUE(viewport.contains(rects[i])) << name;
      for (size_t j = i + 1; j < rects.size(); ++j) {
        EXPECT_FALSE(rects[i].intersects(rects[j]))
            << name << " and " << w.rv->vcircles[j]->text().toStdString();
      }
    }
  };
  check_labels("as opened");

  // From the side, from the front and at a slant: the pads line up or bunch in the picture.
  struct Turn {
    const char* name;
    velm::Vector3 normal, up;
  };
  for (const Turn& t : {Turn{"side", {1, 0, 0}, {0, 0, 1}}, Turn{"front", {0, 1, 0}, {0, 0, 1}},
                        Turn{"slant", {0.3, 0.3, 0.9}, {0, 0, 1}}}) {
    velm::gui::Camera& camera = w.v->renderer.GetActiveCamera();
    camera.SetViewPlaneNormal(t.normal);
    camera.SetViewUp(t.up);
    w.v->Style.callbackCameraDirectionChanged();
    check_labels(t.name);
  }
  velm::testing::save_screenshot(w, "hang_line_edit_window_demo_turned");
  w.ok();
  take_warnings();
}

}  // namespace
}  // namespace velm_rigging_gui
