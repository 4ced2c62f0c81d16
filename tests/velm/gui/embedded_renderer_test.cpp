// Tests for velm/gui/embedded_renderer.cpp: the camera, the display list its refresh operations
// build, painting that reads no node, visuals and surfaces, what a click hits, and the labels.
#include "velm/gui/embedded_renderer.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/test_support.h"
#include "velm/gui/mesh.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"
#include "velm/scene/visual.h"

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

// The box in global axes of an item's surfaces.
std::pair<Vector3, Vector3> bounds(const DisplayItem& item) {
  Vector3 lo = Vector3::Constant(1e300), hi = -lo;
  for (const auto& t : item.surface())
    for (const auto& p : t) {
      lo = lo.cwiseMin(p);
      hi = hi.cwiseMax(p);
    }
  return {lo, hi};
}

const DisplayItem& item_named(const QtEmbeddedSceneRenderer& v, const std::string& name) {
  for (const auto& item : v.display_list())
    if (item.name == name) return item;
  throw std::runtime_error("no item " + name);
}

class VisualTest : public testing::ChannelTest {
 protected:
  std::shared_ptr<Scene> scene = std::make_shared<Scene>();
  QWidget target;
  QtEmbeddedSceneRenderer v{scene, &target};
};

TEST_F(VisualTest, AVisualIsItsMeshScaledTurnedAndOffsetInItsBodysAxes) {
  scene->run_code(R"(
s.new_rigidbody('B', mass=1.0, position=(1.0, 2.0, 3.0), rotation=(0.0, 0.0, 90.0))
s.new_visual('B/box', parent='B', path='res: cube.obj', offset=(1.0, 0.0, 0.0),
             rotation=(0.0, 90.0, 0.0), scale=(2.0, 4.0, 6.0))
)");
  refresh(v);
  const DisplayItem& box = item_named(v, "B/box");
  EXPECT_EQ(box.surface_size(), 12u);
  // Scaled: 2 x 4 x 6; turned about y: 6 x 4 x 2; offset along x: x from -2 to 4; turned with the
  // body about z and moved to it.
  const auto [lo, hi] = bounds(box);
  EXPECT_NEAR((lo - Vector3(-1.0, 0.0, 2.0)).norm(), 0.0, 1e-12);
  EXPECT_NEAR((hi - Vector3(3.0, 6.0, 4.0)).norm(), 0.0, 1e-12);
  EXPECT_NEAR((*box.anchor - Vector3(1.0, 3.0, 3.0)).norm(), 0.0, 1e-12);
  // Its body is what a click on it selects.
  EXPECT_EQ(box.owner.lock(), scene->node("B"));
}

// Every visual of one resource shows the one mesh read from its file, placed its own way, and every
// circle one unit disc: the items hold that mesh, no triangles of their own, and a refresh reads no
// file again while it stays as it is.
TEST_F(VisualTest, VisualsOfOneResourceShareTheOneMeshReadFromItsFileAndCirclesOneDisc) {
  scene->run_code(R"(
s.new_frame('F', position=(1.0, 0.0, 0.0))
s.new_frame('G', position=(0.0, 5.0, 0.0), rotation=(0.0, 0.0, 90.0))
s.new_visual('F/a', parent='F', path='res: cube.obj')
s.new_visual('F/b', parent='F', path='res: cube.obj', scale=(2.0, 1.0, 1.0))
s.new_visual('G/c', parent='G', path='res: cube.obj', offset=(1.0, 0.0, 0.0))
s.new_visual('G/shackle', parent='G', path='res: shackle.obj')
s.new_point('P', position=(0.0, 0.0, 2.0))
s.new_circle('P/small', parent='P', axis=(0.0, 1.0, 0.0), radius=0.5)
s.new_circle('P/large', parent='P', axis=(0.0, 0.0, 1.0), radius=2.0)
)");
  refresh(v);
  const auto mesh_of = [&](const char* name) -> const Mesh* {
    const DisplayItem& item = item_named(v, name);
    return item.placed_mesh ? item.placed_mesh->mesh.get() : nullptr;
  };
  const Mesh* cube = mesh_of("F/a");
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(mesh_of("F/b"), cube);
  EXPECT_EQ(mesh_of("G/c"), cube);
  const Mesh* shackle = mesh_of("G/shackle");
  ASSERT_NE(shackle, nullptr);
  EXPECT_NE(shackle, cube);
  // Each placed its own way: the unit cube, offset 1 along G's x, which is global y.
  EXPECT_EQ(item_named(v, "F/b").surface_size(), cube->triangles.size());
  const auto [lo, hi] = bounds(item_named(v, "G/c"));
  EXPECT_NEAR((lo - Vector3(-0.5, 5.5, -0.5)).norm(), 0.0, 1e-12);
  EXPECT_NEAR((hi - Vector3(0.5, 6.5, 0.5)).norm(), 0.0, 1e-12);
  const Mesh* disc = mesh_of("P/small");
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(mesh_of("P/large"), disc);
  const auto [disc_lo, disc_hi] = bounds(item_named(v, "P/large"));
  EXPECT_NEAR((disc_lo - Vector3(-2.0, -2.0, 2.0)).norm(), 0.0, 1e-12);
  EXPECT_NEAR((disc_hi - Vector3(2.0, 2.0, 2.0)).norm(), 0.0, 1e-12);

  scene->run_code("s['G'].x = 3.0\ns['F/b'].scale = (1.0, 1.0, 3.0)");
  refresh(v);
  EXPECT_EQ(mesh_of("F/a"), cube);
  EXPECT_EQ(mesh_of("F/b"), cube);
  EXPECT_EQ(mesh_of("G/c"), cube);
  EXPECT_EQ(mesh_of("G/shackle"), shackle);
  EXPECT_NEAR(bounds(item_named(v, "G/c")).first.x(), 2.5, 1e-12);
}

TEST_F(VisualTest, AMeshThatCannotBeReadIsLeftOutSaidOnceAndAChangedFileIsReadAgain) {
  const auto dir = velm::testing::new_scratch_folder("velm_renderer_meshes_");
  const auto write = [&](const std::string& text) {
    const auto file = dir / "shape.obj";
    std::ofstream(file) << text;
    // A second write within the clock's resolution still counts as a change.
    static auto when = std::filesystem::file_time_type::clock::now();
    when += std::chrono::seconds(1);
    std::filesystem::last_write_time(file, when);
  };
  write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  scene->resource_provider()->set_model_dir(dir);
  scene->run_code(R"(
s.new_frame('F')
s.new_visual('F/shape', parent='F', path='res: shape.obj')
s.new_visual('F/gone', parent='F', path='res: missing.glb')
)");
  refresh(v);
  refresh(v);
  EXPECT_EQ(item_named(v, "F/shape").surface_size(), 1u);
  EXPECT_FALSE(item_named(v, "F/gone").has_surface());
  int said = 0;
  for (const auto& log : logs()) said += log.text.find("F/gone is not drawn") != std::string::npos;
  EXPECT_EQ(said, 1);

  write("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 4 3\n");
  refresh(v);
  EXPECT_EQ(item_named(v, "F/shape").surface_size(), 2u);
  write("v 0 0 0\nf 1 2 3\n");  // broken: nothing is drawn, and the view goes on
  refresh(v);
  EXPECT_FALSE(item_named(v, "F/shape").has_surface());
  EXPECT_FALSE(item_named(v, "F").axes_origin->hasNaN());
  std::filesystem::remove_all(dir);
}

// After each change a refresh shows what a view made anew shows: a visual's triangles follow its
// body, its own placement and its mesh, a circle's disc and rim its point, axis and radius, and
// every position is the one the scene gives, to the last bit.
TEST_F(VisualTest, ARefreshAfterAChangeShowsWhatANewViewShows) {
  scene->run_code(R"(
s.new_rigidbody('B', mass=1.0, position=(1.0, 2.0, 3.0))
s.new_frame('F', position=(0.0, 0.0, 5.0))
s.new_frame('G', parent='F', position=(0.3, 0.1, 0.7), rotation=(10.0, 20.0, 30.0))
s.new_visual('B/box', parent='B', path='res: cube.obj')
s.new_point('Q', parent='G', position=(0.1, 0.2, 0.3))
s.new_circle('C', parent='Q', axis=(0.0, 1.0, 0.0), radius=0.5)
)");
  refresh(v);
  const std::vector<std::string> changes = {
      "s['B'].x = 4.0",
      "s['B'].rotation = (0.0, 30.0, 0.0)",
      "s['B/box'].offset = (1.0, 0.0, 0.0)",
      "s['B/box'].rotation = (90.0, 0.0, 0.0)",
      "s['B/box'].scale = (2.0, 1.0, 1.0)",
      "s['B/box'].parent = 'F'",
      "s['F'].z = 7.0",
      "s['B/box'].path = 'res: cube.obj'",  // the same: nothing changes
      "s['B/box'].path = 'res: missing.obj'",
      "s['B/box'].path = 'res: cube.obj'",
      "s['C'].radius = 2.0",
      "s['C'].axis = (1.0, 0.0, 1.0)",
      "s['Q'].x = 0.4",
      "s['G'].rotation = (0.0, 0.0, 45.0)",
      "s['F'].rotation = (5.0, 0.0, 0.0)",
      "s['Q'].parent = 'B'",
  };
  for (const std::string& change : changes) {
    scene->run_code(change);
    refresh(v);
    QWidget other;
    QtEmbeddedSceneRenderer anew(scene, &other);
    refresh(anew);
    for (const char* name : {"B/box", "C", "Q", "G", "B"}) {
      EXPECT_EQ(item_named(v, name).surface(), item_named(anew, name).surface())
          << change << ": " << name;
      EXPECT_EQ(item_named(v, name).lines, item_named(anew, name).lines) << change << ": " << name;
      EXPECT_EQ(item_named(v, name).anchor, item_named(anew, name).anchor)
          << change << ": " << name;
    }
    const auto circle = std::dynamic_pointer_cast<Circle>(scene->node("C"));
    EXPECT_EQ(*item_named(v, "C").anchor, circle->global_position()) << change;
    EXPECT_EQ(item_named(v, "Q").dots.at(0),
              std::dynamic_pointer_cast<Point>(scene->node("Q"))->global_position())
        << change;
    for (const char* name : {"G", "B"}) {
      const auto frame = std::dynamic_pointer_cast<Frame>(scene->node(name));
      EXPECT_EQ(*item_named(v, name).axes_origin, frame->global_position()) << change;
      EXPECT_EQ(item_named(v, name).axes, frame->global_rotation_matrix()) << change;
    }
  }
}

TEST(SelectableNode, IsTheNodeTheTreeListsForWhatIsDrawn) {
  auto scene = std::make_shared<Scene>();
  scene->run_code(R"(
s.new_rigidbody('Body', mass=1.0)
s.new_visual('Body/visual', parent='Body', path='res: cube.obj')
s.new_frame('Owner')
s.new_point('Owner/part', parent='Owner')
s.new_point('Owner/part/inner')
s.new_point('Owner/listed')
s.new_point('Owner/listed part', parent='Owner')
s.new_point('Body/listed', parent='Body')
s.new_visual('Owner/visual', path='res: cube.obj')
)");
  const auto node = [&](const std::string& name) { return scene->node(name); };
  node("Owner/part")->set_manager(node("Owner"));
  node("Owner/part/inner")->set_manager(node("Owner/part"));
  for (const char* listed : {"Owner/listed", "Owner/listed part", "Body/listed"}) {
    node(listed)->set_manager(node("Owner"));
    node(listed)->set__always_show_in_tree(true);
  }
  node("Owner/visual")->set_manager(node("Owner"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Body", "Body"},
      {"Body/visual", "Body"},        // a visual of its own shows its body
      {"Owner/part", "Owner"},        // a managed node its manager
      {"Owner/part/inner", "Owner"},  // up to the first one listed
      // A listed managed node: a part of its manager (below it) stands for it, as a shackle's
      // circles do; one kept elsewhere stands for itself, as a sling of a rigging string does.
      {"Owner/listed part", "Owner"},
      {"Owner/listed", "Owner/listed"},
      {"Body/listed", "Body/listed"},
      {"Owner/visual", "Owner"},
  };
  for (const auto& [name, selects] : cases)
    EXPECT_EQ(selectable_node(node(name))->name(), selects) << name;
  EXPECT_EQ(selectable_node(nullptr), nullptr);
}

// A view of a 2 x 2 x 2 m box at the origin and a disc of radius 2 m through its middle, facing
// the default camera; each pixel shows the surface nearest the viewer there.
class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene->run_code(R"(
s.new_frame('Box')
s.new_visual('Box/visual', parent='Box', path='res: cube.obj', scale=(2.0, 2.0, 2.0))
s.new_point('Q', position=(0.0, 0.0, 0.0))
s.new_circle('C', parent='Q', axis=(0.0, 1.0, 0.0), radius=2.0)
)");
    v.settings.show_sea = false;
    v.settings.show_origin = false;
    v.settings.label_scale = 0.0;
    window.resize(400, 400);
    window.show();
    refresh(v);
    v.renderer.GetActiveCamera().SetScale(50.0);  // 100 px for the box, 200 for the disc
    QApplication::processEvents();
  }
  QRgb pixel(const Vector3& p) {
    const QImage image = v.view_widget()->grab().toImage();
    return image.pixel(v.view_position(p).toPoint());
  }
  static bool blue(QRgb c) { return qBlue(c) > qRed(c) + 60; }
  static bool grey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); }

  std::shared_ptr<Scene> scene = std::make_shared<Scene>();
  QWidget window;
  QtEmbeddedSceneRenderer v{scene, &window};
};

TEST_F(SurfaceTest, EachPixelShowsTheNearestSurfaceWhateverTheOrderOfTheNodes) {
  // Clear of the frame's axes at the middle.
  const Vector3 middle(-0.4, 0.0, -0.4), beside(1.5, 0.0, -0.4);
  // The box's front face lies before the disc's middle; beside the box the disc shows.
  EXPECT_TRUE(grey(pixel(middle)));
  EXPECT_TRUE(blue(pixel(beside)));
  EXPECT_EQ(v.node_at(v.view_position(middle)), scene->node("Box"));
  EXPECT_EQ(v.node_at(v.view_position(beside)), scene->node("C"));
  // Before the box, the disc covers it; behind, the box covers the disc's middle.
  for (const auto& [y, in_front] : {std::pair{-1.5, true}, {1.5, false}}) {
    scene->run_code("s['Q'].y = " + std::to_string(y));
    refresh(v);
    EXPECT_EQ(blue(pixel(middle)), in_front) << y;
    EXPECT_EQ(v.node_at(v.view_position(middle)), scene->node(in_front ? "C" : "Box")) << y;
  }
}

// A surface smaller than a pixel shows in the pixel whose centre it holds, and in none when it
// holds no centre.
TEST_F(SurfaceTest, ASurfaceSmallerThanAPixelShowsWhereItHoldsAPixelsCentre) {
  const QPointF away = v.view_position(Vector3(3.0, 0.0, 3.0));
  const QPointF centre(std::floor(away.x()) + 0.5, std::floor(away.y()) + 0.5);
  const double px = 1.0 / v.renderer.GetActiveCamera().GetScale();  // [m]
  // At the centre, and off it by a quarter of a pixel each way (the box is half a pixel wide); off
  // by half a pixel in x, in y or both, it lies between the centres.
  const std::vector<std::tuple<double, double, bool>> cases = {
      {0.0, 0.0, true},   {0.2, 0.0, true},   {-0.2, 0.2, true},
      {0.0, -0.2, true},  {0.5, 0.0, false},  {0.0, 0.5, false},
      {-0.5, 0.0, false}, {0.0, -0.5, false}, {0.5, 0.5, false},
  };
  scene->run_code("s.new_visual('Tiny', path='res: cube.obj', scale=(" + std::to_string(px / 2) +
                  ", " + std::to_string(px / 2) + ", " + std::to_string(px / 2) + "))");
  for (const auto& [dx, dy, shown] : cases) {
    const QPointF at = centre + QPointF(dx, dy);
    const Vector3 offset(3.0 + (at.x() - away.x()) * px, 0.0, 3.0 - (at.y() - away.y()) * px);
    scene->run_code("s['Tiny'].offset = (" + std::to_string(offset.x()) + ", 0.0, " +
                    std::to_string(offset.z()) + ")");
    refresh(v);
    QApplication::processEvents();
    const QImage image = v.view_widget()->grab().toImage();
    const QRgb seen = image.pixel(int(std::floor(centre.x())), int(std::floor(centre.y())));
    EXPECT_EQ(grey(seen) && seen != QColor(250, 250, 252).rgb(), shown) << dx << ", " << dy;
  }
}

TEST_F(SurfaceTest, ALineOrDotNearTheMouseIsHitBeforeTheSurfaceUnderIt) {
  scene->run_code("s['Q'].y = 1.5");  // the disc behind the box; its rim around it
  scene->run_code("s.new_point('P', position=(0.5, -2.0, 0.5))");
  refresh(v);
  const QPointF rim = v.view_position(Vector3(2.0, 0.0, 0.0));
  const QPointF dot = v.view_position(Vector3(0.5, -2.0, 0.5));
  EXPECT_EQ(v.node_at(rim + QPointF(4.0, 0.0)), scene->node("C"));
  EXPECT_EQ(v.node_at(rim + QPointF(7.0, 0.0)), nullptr);
  EXPECT_EQ(v.node_at(dot + QPointF(3.0, 3.0)), scene->node("P"));
  EXPECT_EQ(v.node_at(dot + QPointF(8.0, 8.0)), scene->node("Box"));
  // The view shows what the last refresh found: a node deleted since is not handed out.
  scene->delete_node("P");
  EXPECT_EQ(v.node_at(dot), nullptr);
}

TEST(Labels, NameTheSelectedAndTopLevelNodesWithoutOverlappingAndHideManagedOnes) {
  auto scene = std::make_shared<Scene>();
  std::string code = "s.new_frame('Frame')\ns.new_point('Frame/inner', parent='Frame')\n";
  for (char c = 'A'; c <= 'H'; ++c) code += std::string("s.new_point('") + c + "')\n";
  code += "s.new_point('A/_main')\n";
  scene->run_code(code);
  scene->node("A/_main")->set_manager(scene->node("A"));
  QWidget window;
  window.resize(400, 300);
  window.show();
  QtEmbeddedSceneRenderer v(scene, &window);
  v.settings.show_origin = false;
  refresh(v);
  v.zoom_all();
  const auto shown = [&] {
    QApplication::processEvents();
    v.view_widget()->grab();
    std::vector<std::string> texts;
    const auto& labels = v.shown_labels();
    for (size_t i = 0; i < labels.size(); ++i) {
      texts.push_back(labels[i].text);
      for (size_t j = 0; j < i; ++j)
        EXPECT_FALSE(labels[i].rect.intersects(labels[j].rect)) << labels[i].text << labels[j].text;
    }
    return texts;
  };
  // Nine top-level nodes at one point: as many as find room around it, each once.
  std::vector<std::string> texts = shown();
  EXPECT_GE(texts.size(), 4u);
  for (const auto& text : texts) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << text;
    EXPECT_TRUE(text != "Frame/inner" && text != "A/_main") << text;
  }
  // The selection comes first, also a node below the top or a managed one.
  for (const std::string name : {"Frame/inner", "A/_main", "H"}) {
    v.set_selected(scene->node(name));
    texts = shown();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), name);
  }
  // A label is as wide as its text in the font it is drawn in, also after the font grows.
  for (const double scale : {1.0, 2.5}) {
    v.settings.label_scale = scale;
    v.set_selected(scene->node("H"));
    shown();
    QFont font = v.view_widget()->font();
    font.setPointSizeF(9.0 * scale);
    EXPECT_DOUBLE_EQ(v.shown_labels().front().rect.width(),
                     QFontMetricsF(font).horizontalAdvance("H") + 4.0)
        << scale;
  }
  // Hidden labels: none.
  v.settings.label_scale = 0.0;
  EXPECT_TRUE(shown().empty());
}

}  // namespace
}  // namespace velm::gui
