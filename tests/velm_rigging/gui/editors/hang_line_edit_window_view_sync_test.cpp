// Tests for velm_rigging/gui/editors/hang_line_edit_window_view_sync.cpp: the layout maths of the
// 2D view from the 3D camera, and the edit window laying its view out from the private scene, from
// the kept positions during a solve, and not at all where no layout follows.
#include "velm_rigging/gui/editors/hang_line_edit_window_view_sync.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <limits>

#include "tests/velm_rigging/gui/editors/scripted_edit_window.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging_gui {
namespace {

using velm::Vector3;

// The default camera: looking along +y, z up, so right is +x.
const Vector3 kUpZ{0, 0, 1};
const Vector3 kNormalMinusY{0, -1, 0};

LayoutPoint counted(const Vector3& p) {
  return {.position = p, .counts_for_centre = true, .round_bar_axis = std::nullopt};
}
LayoutPoint round_bar(const Vector3& p, const Vector3& axis) {
  return {.position = p, .counts_for_centre = false, .round_bar_axis = axis};
}

TEST(CameraLayout, TheSliderSetsTheBoxDiagonalAndTheBoxIsCentredOnTheOrigin) {
  const std::vector<LayoutPoint> items{counted({0, 0, 0}), counted({0, 0, -29}),
                                       counted({0.3, 0, -10})};
  struct Case {
    int position;
    double f, diagonal;
  };
  for (const Case& c : {Case{1, 10.0, 5000}, Case{75, 2.6, 1300}, Case{100, 0.1, 50}}) {
    SCOPED_TRACE(c.position);
    EXPECT_DOUBLE_EQ(spacing_factor(c.position), c.f);
    const CameraLayout l = layout_from_camera(items, kUpZ, kNormalMinusY, c.f);
    ASSERT_TRUE(l.placed);
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    for (const QPointF& p : *l.placed) {
      xmin = std::min(xmin, p.x());
      xmax = std::max(xmax, p.x());
      ymin = std::min(ymin, p.y());
      ymax = std::max(ymax, p.y());
    }
    EXPECT_NEAR(std::hypot(xmax - xmin, ymax - ymin), c.diagonal, 1e-9 * c.diagonal);
    EXPECT_NEAR(xmin + xmax, 0.0, 1e-9 * c.diagonal);
    EXPECT_NEAR(ymin + ymax, 0.0, 1e-9 * c.diagonal);
  }
}

TEST(CameraLayout, ItemsAreProjectedOnTheCamerasRightAndUp) {
  // Up y, normal z: right is x. A larger y is higher on the screen, a larger x further right.
  const CameraLayout l = layout_from_camera(
      {counted({0, 1, 0}), counted({0, 2, 0}), counted({1, 0, 0}), counted({2, 0, 0})}, {0, 1, 0},
      {0, 0, 1}, 2.6);
  EXPECT_EQ(l.pos2d.at(2), QPointF(1, 0));
  EXPECT_EQ(l.pos2d.at(1), QPointF(0, 2));
  ASSERT_TRUE(l.placed);
  const auto& at = *l.placed;
  EXPECT_LT(at[1].y(), at[0].y());
  EXPECT_EQ(at[1].x(), at[0].x());
  EXPECT_GT(at[3].x(), at[2].x());
  EXPECT_EQ(at[3].y(), at[2].y());
}

TEST(CameraLayout, RoundBarsAreProjectedFromTheirAxisAndDoNotMoveTheCentre) {
  // Two circles, a round bar at (2, 5, -1) along y and a shackle without a private node.
  const CameraLayout l = layout_from_camera(
      {counted({0, 0, 0}), counted({0, 0, -10}), round_bar({2, 5, -1}, {0, 1, 0}), {}}, kUpZ,
      kNormalMinusY, 2.6);
  EXPECT_EQ(l.positions.at(2), Vector3(2, 0, -1));
  EXPECT_EQ(l.pos2d.at(2), QPointF(2, -1));
  EXPECT_FALSE(l.positions.at(3));
  EXPECT_EQ(l.pos2d.at(3), QPointF(0, -5));  // the projection of (0, 0, -5)
  EXPECT_EQ(round_bar_foot({1, 2, 3}, {0, 0, 1}), Vector3(1, 2, 0));
}

TEST(CameraLayout, NoPlacementWhereNoFiniteScaleOrNoCentreFollows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<LayoutPoint> items;
    bool placed;
  };
  const std::vector<Case> cases{
      {"one line of sight", {counted({0, 0, 0}), counted({0, 7, 0}), {}}, false},
      {"centre needed, only round bars", {round_bar({1, 0, 0}, {0, 1, 0}), {}}, false},
      {"a position that is not finite", {counted({nan, 0, 0}), counted({0, 0, 1})}, false},
      {"only round bars, centre not needed",
       {round_bar({1, 0, 0}, {0, 1, 0}), round_bar({3, 0, 0}, {0, 1, 0})},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layout_from_camera(c.items, kUpZ, kNormalMinusY, 2.6).placed.has_value(), c.placed);
  }
}

class ViewSyncTest : public ScriptedEditWindowTest {
 protected:
  velm::gui::Camera& camera() { return w->v->renderer.GetActiveCamera(); }
  void turn_camera(const Vector3& up, const Vector3& normal) {
    camera().SetViewPlaneNormal(normal);
    camera().SetViewUp(up);
    w->v->Style.callbackCameraDirectionChanged();
  }
  ViewPoint& marker(size_t i) { return *w->rv->vcircles.at(i)->visual(); }
  // The circle markers and the shackle, where they are now.
  std::vector<QPointF> placed() {
    return {marker(0).pos(), marker(1).pos(), w->rv->vshackles.at(0)->pos()};
  }
  static Vector3 vec(const std::optional<std::array<double, 3>>& a) {
    EXPECT_TRUE(a);
    return a ? Vector3((*a)[0], (*a)[1], (*a)[2]) : Vector3::Zero();
  }
};

TEST_F(ViewSyncTest, ACameraChangeLaysTheViewOutFromThePrivateScene) {
  turn_camera(kUpZ, kNormalMinusY);
  const auto& c1 = model().private_upper_circles.at(0);
  EXPECT_EQ(vec(w->rv->vcircles[0]->_global_position), c1->global_position());
  EXPECT_EQ(vec(w->rv->vcircles[0]->_global_axis), c1->global_axis());
  EXPECT_EQ(vec(w->rv->vcircles[1]->_global_position),
            model().private_lower_circles.at(0)->global_position());
  const auto node = shackle()->node.lock();
  ASSERT_TRUE(node);
  EXPECT_EQ(vec(w->rv->vshackles[0]->_global_position), node->to_glob_position(node->cog()));
  EXPECT_LT(marker(0).y(), marker(1).y());  // the upper circle is above

  // Unchanged camera, slider and scene: the same places.
  const auto first = placed();
  w->v->Style.callbackCameraDirectionChanged();
  EXPECT_EQ(placed(), first);

  // Upside down: the upper circle is below.
  turn_camera({0, 0, -1}, {0, 1, 0});
  EXPECT_GT(marker(0).y(), marker(1).y());
  EXPECT_EQ(w->ui.lbInfo->styleSheet().toStdString(), "");
}

TEST_F(ViewSyncTest, TheLayoutReadsTheSlidersPositionNotWhatTheSignalPasses) {
  turn_camera(kUpZ, kNormalMinusY);
  const double f0 = spacing_factor(w->ui.hsScale->sliderPosition());
  const double d0 = std::abs(marker(1).y() - marker(0).y());
  const auto before = placed();

  QTest::keyClick(w->ui.hsScale, Qt::Key_PageUp);  // no re-layout yet
  EXPECT_EQ(placed(), before);
  const double f1 = spacing_factor(w->ui.hsScale->sliderPosition());
  ASSERT_NE(f1, f0);
  w->v->Style.callbackCameraDirectionChanged();
  EXPECT_NEAR(std::abs(marker(1).y() - marker(0).y()), d0 * f1 / f0, 1e-9 * d0);

  // A drag re-lays at once; its argument is not used.
  w->ui.hsScale->setValue(1);
  Q_EMIT w->ui.hsScale->sliderMoved(100);
  EXPECT_NEAR(std::abs(marker(1).y() - marker(0).y()), d0 * 10.0 / f0, 1e-9 * d0);
}

TEST_F(ViewSyncTest, DuringASolveTheLayoutUsesTheKeptPositionsAndReadsNoPrivateNode) {
  turn_camera(kUpZ, kNormalMinusY);
  const auto before = placed();
  w->start_background_solve();
  ASSERT_TRUE(w->busy_solving);
  // What the worker would rebuild: a read of it would fail or place elsewhere.
  model().private_upper_circles.at(0)->set_name("C1_rebuilt");
  shackle()->node.reset();

  w->v->Style.callbackCameraDirectionChanged();
  EXPECT_EQ(placed(), before);
  turn_camera({0, 0, -1}, {0, 1, 0});  // the camera still counts
  EXPECT_GT(marker(0).y(), marker(1).y());
  EXPECT_EQ(w->ui.lbInfo->styleSheet().toStdString(), "");
  w->stop_background_solve();
}

TEST_F(ViewSyncTest, DegenerateLayoutsMoveNothing) {
  const Vector3 c1 = model().private_upper_circles.at(0)->global_position();
  const Vector3 c2 = model().private_lower_circles.at(0)->global_position();
  ASSERT_EQ(c1.head<2>(), c2.head<2>());  // one vertical line
  const auto before = placed();
  shackle()->node.reset();  // placed at the centre, on that line too

  // Seen from straight above, all three are one point.
  turn_camera({0, 1, 0}, {0, 0, 1});
  EXPECT_EQ(placed(), before);

  // Both circles round bars: nothing defines the centre the loose shackle needs.
  for (const char* name : {"C1", "C2"}) {
    std::dynamic_pointer_cast<velm::Circle>(s->node(name))->set_is_roundbar(true);
  }
  turn_camera(kUpZ, kNormalMinusY);
  EXPECT_EQ(placed(), before);
  EXPECT_EQ(w->ui.lbInfo->styleSheet().toStdString(), "");
}

TEST_F(ViewSyncTest, ALayoutErrorFromTheSliderShowsItsMessageAndMovesNothing) {
  const auto other = velm_rigging::Shackle::create(*s, "Elsewhere", "GP55");
  struct Case {
    const char* message;
    std::function<void()> spoil;
  };
  const std::vector<Case> cases{
      {"ValueError: No node with name 'C1'",
       [&] { model().private_upper_circles.at(0)->set_name("C1_renamed"); }},
      {"AssertionError: Shackle node not in private scene", [&] { shackle()->node = other; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    w->update_node_model();  // a rebuilt private scene
    w->stop_background_solve();
    w->show_info("");
    const auto before = placed();
    c.spoil();
    Q_EMIT w->ui.hsScale->sliderMoved(10);
    EXPECT_EQ(w->ui.lbInfo->text().toStdString(), c.message);
    EXPECT_EQ(w->ui.lbInfo->styleSheet().toStdString(), "color: rgb(255, 0, 127)");
    EXPECT_EQ(placed(), before);
  }
}

}  // namespace
}  // namespace velm_rigging_gui
