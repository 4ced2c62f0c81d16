// Tests for velm/gui/embedded_renderer.cpp: the camera, the display list its refresh operations
// build, and painting that reads no node.
#include "velm/gui/embedded_renderer.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRect>

#include "tests/support/test_support.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"

namespace velm::gui {
namespace {

void refresh(QtEmbeddedSceneRenderer& v) {
  refresh_scene_view(v);
}

std::vector<std::string> shown_names(const QtEmbeddedSceneRenderer& v) {
  std::vector<std::string> out;
  for (const auto& item : v.display_list())
    if (item.on_screen && item.visible) out.push_back(item.name);
  return out;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene->run_code(R"(
s.new_frame('F')
s.new_rigidbody('B', mass=1.0, cog=(0.0, 0.0, 1.0), position=(0.0, 0.0, 2.0))
s.new_point('P', parent='B', position=(1.0, 0.0, 0.0))
s.new_point('Q', position=(0.0, 0.0, 8.0))
s.new_circle('C', parent='Q', axis=(0.0, 1.0, 0.0), radius=0.5)
s.new_cable('W', endA='Q', endB='P', EA=1000.0)
)");
  }
  std::shared_ptr<Scene> scene = std::make_shared<Scene>();
  QWidget target;
};

TEST_F(RendererTest, TheDefaultCameraLooksAlongYWithZUpSoRightIsX) {
  QtEmbeddedSceneRenderer v(scene, &target);
  Camera& cam = v.renderer.GetActiveCamera();
  EXPECT_EQ(cam.GetViewPlaneNormal(), Vector3(0.0, -1.0, 0.0));
  EXPECT_EQ(cam.GetViewUp(), Vector3(0.0, 0.0, 1.0));
  EXPECT_EQ(cam.GetViewUp().cross(cam.GetViewPlaneNormal()), Vector3(1.0, 0.0, 0.0));
  // The setters keep up and normal unit vectors at right angles.
  cam.SetViewPlaneNormal({0.0, 0.0, 2.0});
  cam.SetViewUp({0.0, 1.0, 1.0});
  EXPECT_NEAR(cam.GetViewUp().dot(cam.GetViewPlaneNormal()), 0.0, 1e-15);
  EXPECT_NEAR((cam.GetViewUp() - Vector3(0.0, 1.0, 0.0)).norm(), 0.0, 1e-15);
  EXPECT_NEAR((cam.right() - Vector3(1.0, 0.0, 0.0)).norm(), 0.0, 1e-15);
}

TEST_F(RendererTest, OrbitingTurnsTheCameraAndCallsTheCallbackAtEachChange) {
  QtEmbeddedSceneRenderer v(scene, &target);
  int calls = 0;
  v.Style.callbackCameraDirectionChanged = [&] { ++calls; };
  v.orbit(225.0, 0.0);  // 90 degrees about the vertical
  v.orbit(0.0, 10.0);
  EXPECT_EQ(calls, 2);
  const Camera& cam = v.renderer.GetActiveCamera();
  EXPECT_NEAR(cam.GetViewUp().norm(), 1.0, 1e-12);
  EXPECT_NEAR(cam.GetViewUp().dot(cam.GetViewPlaneNormal()), 0.0, 1e-12);
  v.pan(10.0, 0.0);
  v.zoom(1.0);
  EXPECT_EQ(calls, 2);  // panning and zooming keep the direction
}

TEST_F(RendererTest, OneItemPerVisibleNodeFollowingThePainterAndDeletions) {
  QtEmbeddedSceneRenderer v(scene, &target);
  refresh(v);
  EXPECT_EQ(shown_names(v), (std::vector<std::string>{"F", "B", "P", "Q", "C", "W"}));
  const auto& body = v.display_list()[1];
  ASSERT_TRUE(body.cog.has_value());
  EXPECT_EQ(*body.cog, Vector3(0.0, 0.0, 3.0));
  EXPECT_EQ(v.display_list()[5].lines.at(0).front(), Vector3(0.0, 0.0, 8.0));

  // The rigging painter draws no frames; a point that hides itself is not drawn either.
  v.settings.painter_settings = PAINTERS().at("Rigging");
  scene->node("P")->set__visible(false);
  refresh(v);
  EXPECT_EQ(shown_names(v), (std::vector<std::string>{"B", "Q", "C", "W"}));

  // A deleted node's item goes at the next refresh (the cable goes with its end).
  scene->delete_node("P");
  refresh(v);
  EXPECT_EQ(shown_names(v), (std::vector<std::string>{"B", "Q", "C"}));
  EXPECT_EQ(v.display_list().size(), 4u);
}

TEST_F(RendererTest, PaintingReadsOnlyTheDisplayList) {
  QtEmbeddedSceneRenderer v(scene, &target);
  refresh(v);
  v.zoom_all();
  v.settings.label_scale = 0.0;
  // The scene is cleared and its nodes are freed; a repaint before the next refresh draws what
  // the list holds (the sanitizer build would catch a read of a freed node).
  scene->clear();
  QImage image(320, 240, QImage::Format_ARGB32);
  QPainter painter(&image);
  v.paint(painter, image.size());
  painter.end();
  EXPECT_EQ(v.display_list().size(), 6u);
  refresh(v);
  EXPECT_TRUE(v.display_list().empty());
}

TEST_F(RendererTest, ShutdownReleasesTheViewAndIsHarmlessTwice) {
  QtEmbeddedSceneRenderer v(scene, &target);
  ASSERT_NE(v.view_widget(), nullptr);
  EXPECT_EQ(v.view_widget()->parent(), &target);
  v.shutdown_qt();
  EXPECT_EQ(v.view_widget(), nullptr);
  EXPECT_TRUE(target.findChildren<QWidget*>().isEmpty());
  v.shutdown_qt();
  refresh(v);  // nothing to repaint
}

// The view as it stands, grabbed from its widget, and the box of what is drawn on it.
struct Shot {
  QSize size;
  QRect drawn;
};

Shot shoot(QWidget& window, QtEmbeddedSceneRenderer& v) {
  QApplication::processEvents();  // lays the window out
  const QImage image = v.view_widget()->grab().toImage();
  const QRgb background = QColor(250, 250, 252).rgb();
  QRect drawn;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != background) drawn |= QRect(x, y, 1, 1);
  EXPECT_EQ(image.size(), window.size());
  return {image.size(), drawn};
}

// The drawing lies inside the view and fills most of it along the side that limits it, centred.
void expect_framed(const Shot& shot, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(shot.drawn.isEmpty());
  const QRect view(QPoint(0, 0), shot.size);
  EXPECT_TRUE(view.adjusted(1, 1, -1, -1).contains(shot.drawn))
      << shot.drawn.x() << "," << shot.drawn.y() << " " << shot.drawn.width() << "x"
      << shot.drawn.height() << " in " << shot.size.width() << "x" << shot.size.height();
  const double fill = std::max(double(shot.drawn.width()) / shot.size.width(),
                               double(shot.drawn.height()) / shot.size.height());
  EXPECT_GT(fill, 0.8);
  EXPECT_LT(fill, 0.95);
  const QPointF off = QRectF(shot.drawn).center() - QRectF(view).center();
  EXPECT_LT(std::abs(off.x()), 3.0);
  EXPECT_LT(std::abs(off.y()), 3.0);
}

class FramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 6 m across and 10 m high as the default camera sees it: in a tall view the width limits the
    // framing, in a wide one the height. D, 12 m deep, leaves the box in global axes half empty, so
    // a turned view shows its middle well off the box's.
    scene->run_code(R"(
s.new_point('A', position=(0.0, 0.0, 0.0))
s.new_point('B', position=(6.0, 4.0, 10.0))
s.new_point('C', position=(1.0, -1.0, 7.0))
s.new_point('D', position=(0.0, 12.0, 1.0))
s.new_cable('W', endA='A', endB='B', EA=1000.0)
)");
    v.settings.show_sea = false;
    v.settings.show_origin = false;
    v.settings.label_scale = 0.0;
    refresh(v);
  }
  std::shared_ptr<Scene> scene = std::make_shared<Scene>();
  QWidget window;
  QtEmbeddedSceneRenderer v{scene, &window};
};

TEST_F(FramingTest, ZoomAllBeforeTheViewIsShownFramesItInItsRealSizeAndKeepsThatOnResize) {
  // As a window does: the view is filled and framed while it is built, shown afterwards.
  v.zoom_all();
  window.resize(300, 600);
  window.show();
  expect_framed(shoot(window, v), "shown tall");
  for (const QSize size : {QSize(900, 300), QSize(200, 700), QSize(500, 500)}) {
    window.resize(size);
    expect_framed(shoot(window, v), "resized");
  }
}

TEST_F(FramingTest, ZoomAllCentresWhatATurnedViewShows) {
  window.resize(400, 400);
  window.show();
  v.orbit(100.0, -60.0);
  v.zoom_all();
  expect_framed(shoot(window, v), "turned");
  window.resize(700, 250);
  expect_framed(shoot(window, v), "turned, resized");
}

TEST_F(FramingTest, ACameraMovedAfterZoomAllKeepsItsScaleOnResize) {
  const std::vector<std::pair<std::string, std::function<void()>>> moves = {
      {"zoom", [&] { v.zoom(2.0); }},
      {"pan", [&] { v.pan(30.0, 10.0); }},
      {"orbit", [&] { v.orbit(20.0, 0.0); }},
      {"set", [&] { v.renderer.GetActiveCamera().SetScale(7.0); }},
  };
  window.resize(400, 400);
  window.show();
  for (const auto& [what, move] : moves) {
    SCOPED_TRACE(what);
    window.resize(400, 400);
    shoot(window, v);
    v.zoom_all();
    move();
    const Camera before = v.renderer.GetActiveCamera();
    window.resize(800, 200);
    shoot(window, v);
    const Camera& after = v.renderer.GetActiveCamera();
    EXPECT_EQ(after.GetScale(), before.GetScale());
    EXPECT_EQ(after.GetFocalPoint(), before.GetFocalPoint());
  }
}

}  // namespace
}  // namespace velm::gui
