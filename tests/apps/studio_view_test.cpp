// Tests for the studio's 3D view as the main window shows it (apps/velm-studio/studio.cpp with
// velm/gui/gui.cpp and embedded_renderer.cpp): the demo lift drawn shaded, selection from the tree
// and by a click (a shackle's circles select the shackle), the framing after opening and solving
// and by View > Fit, the wheel's zoom toward the cursor, labels that do not overlap, the tree's
// kind column. Also the screenshots docs/screenshots/velm-studio-demo-*.png and
// velm-studio-shackle-*.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "apps/velm-studio/studio.h"
#include "tests/apps/studio_picture.h"
#include "tests/support/gui_support.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm_rigging/gui/editors/shackle_editor.h"

namespace velm::studio {
namespace {

namespace fs = std::filesystem;

using gui::DisplayItem;
using gui::QtEmbeddedSceneRenderer;

const fs::path kDemo = fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.velm";

class StudioViewTest : public ::testing::Test {
 protected:
  // The demo lift solved, in a shown main window of that size.
  void open_demo(QSize window_size = QSize(1280, 720)) {
    studio.gui().resize(window_size);
    studio.gui().show();
    QApplication::processEvents();
    ASSERT_TRUE(studio.open_file(kDemo.string()));
    ASSERT_TRUE(studio.solve_statics());
    QApplication::processEvents();
  }
  QtEmbeddedSceneRenderer& view() { return studio.gui().view(); }
  QWidget& canvas() { return *view().view_widget(); }
  QImage grab() {
    QApplication::processEvents();
    return canvas().grab().toImage();
  }
  const DisplayItem& item(const std::string& name) {
    for (const auto& i : view().display_list())
      if (i.name == name) return i;
    throw std::runtime_error("no display item " + name);
  }
  QPoint at(const Vector3& p) { return view().view_position(p).toPoint(); }
  void click(const QPoint& pos) {
    QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::NoModifier, pos);
    QApplication::processEvents();
  }
  std::string selected() {
    const NodePtr node = studio.gui().selected_node();
    return node ? node->name() : "";
  }
  std::string tree_selected() {
    const auto items = studio.gui().tree()->selectedItems();
    return items.isEmpty() ? "" : items.front()->text(0).toStdString();
  }
  std::vector<std::string> label_texts() {
    grab();  // the labels are placed as the view paints
    std::vector<std::string> texts;
    for (const auto& l : view().shown_labels()) texts.push_back(l.text);
    return texts;
  }
  Vector3 global(const std::string& name) {
    return std::dynamic_pointer_cast<Frame>(studio.scene().node(name))->global_position();
  }
  // The box in the view of an item's surfaces.
  QRectF projected_box(const std::string& name) {
    QRectF box;
    for (const auto& t : item(name).surface())
      for (const auto& p : t) box |= QRectF(view().view_position(p), QSizeF(0.01, 0.01));
    return box;
  }
  // A point of the view where a click selects `node`, inside the projected box of `surface`.
  std::optional<QPoint> point_selecting(const std::string& node, const std::string& surface) {
    const QRect box = projected_box(surface).toAlignedRect();
    for (int y = box.top(); y <= box.bottom(); y += 2)
      for (int x = box.left(); x <= box.right(); x += 2)
        if (view().node_at(QPoint(x, y)) == studio.scene().node(node)) return QPoint(x, y);
    return std::nullopt;
  }

  Studio studio;
};

bool is_grey(QRgb c) {
  return std::abs(qRed(c) - qGreen(c)) <= 2 && std::abs(qGreen(c) - qBlue(c)) <= 2 &&
         qRed(c) > 40 && qRed(c) < 240;
}

TEST_F(StudioViewTest, TheModuleShacklesPlatesAndSheavesAreDrawnShadedFromTheirMeshes) {
  open_demo();
  // The 10 x 6 x 4 m box and the shackles' own mesh, placed by their bodies.
  EXPECT_EQ(item("Module/visual").surface_size(), 12u);
  EXPECT_GT(item("Shackle 11/visual").surface_size(), 100u);
  EXPECT_EQ(item("Padeye A/visual").surface_size(), 12u);
  EXPECT_FALSE(item("Hook/prong 1").surface().empty());

  // Inside the module's projected box, away from the cables and marks drawn over it, the view shows
  // the module's grey, in more than one shade (its faces turn different ways to the light).
  view().settings.label_scale = 0.0;
  const QRectF box = projected_box("Module/visual");
  const QPointF marks = view().view_position(global("Module"));  // its axes and centre of gravity
  const QImage image = grab();
  int grey = 0, samples = 0;
  std::vector<QRgb> shades;
  for (double fx = 0.3; fx <= 0.7; fx += 0.1)
    for (double fy = 0.35; fy <= 0.85; fy += 0.1) {
      const QPoint p = (box.topLeft() + QPointF(fx * box.width(), fy * box.height())).toPoint();
      if (view().node_at(p) != studio.scene().node("Module") || QLineF(p, marks).length() < 40)
        continue;
      ++samples;
      const QRgb c = image.pixel(p);
      if (is_grey(c)) ++grey;
      if (std::find(shades.begin(), shades.end(), c) == shades.end()) shades.push_back(c);
    }
  EXPECT_GT(samples, 10);
  EXPECT_EQ(grey, samples);
  EXPECT_GE(shades.size(), 2u);
}

TEST_F(StudioViewTest, AClickSelectsTheCableBodyOrShackleDrawnThereAndShowsItsPanel) {
  open_demo();
  // Close enough to the shackle that its mesh shows beside the circles drawn over it.
  auto& camera = view().renderer.GetActiveCamera();
  camera.SetFocalPoint(global("Shackle 14"));
  camera.SetScale(camera.GetScale() * 8);
  const auto on_shackle = point_selecting("Shackle 14", "Shackle 14/visual");
  ASSERT_TRUE(on_shackle.has_value());
  EXPECT_TRUE(is_grey(grab().pixel(*on_shackle)));
  click(*on_shackle);
  EXPECT_EQ(selected(), "Shackle 14");
  EXPECT_EQ(tree_selected(), "Shackle 14");
  EXPECT_FALSE(studio.gui().shown_panels().empty());

  studio.open_file(kDemo.string());
  struct Case {
    std::string what;
    QPoint where;
    std::string selects;
    bool has_panels;
  };
  const std::vector<Case> cases = {
      // A sling's managed cable selects the sling, as the tree lists it.
      {"a cable's midpoint", at(*item("Sling 2/_main").anchor), "Sling 2", true},
      {"the grommet", at(*item("Grommet 1/_grommet").anchor), "Grommet 1", true},
      // The module's face selects the body, not its visual.
      {"the module", at(global("Module")) + QPoint(0, 40), "Module", false},
      {"nothing", QPoint(3, 3), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    studio.gui().select_node(studio.scene().node("Hook"));
    click(c.where);
    EXPECT_EQ(selected(), c.selects);
    EXPECT_EQ(tree_selected(), c.selects);
    EXPECT_EQ(!studio.gui().shown_panels().empty(), c.has_panels);
  }
  // A drag turns the view and selects nothing.
  studio.gui().select_node(studio.scene().node("Hook"));
  const QPoint from = at(*item("Sling 2/_main").anchor);
  QTest::mousePress(&canvas(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(&canvas(), from + QPoint(40, 0));
  QTest::mouseRelease(&canvas(), Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
  EXPECT_EQ(selected(), "Hook");
}

// The distance [px] from a point to the nearest line or dot that the view draws of any item but
// one.
double distance_to_others(QtEmbeddedSceneRenderer& v, const std::string& but, const QPointF& p) {
  double nearest = std::numeric_limits<double>::infinity();
  for (const auto& other : v.display_list()) {
    if (!other.on_screen || !other.visible || other.name == but) continue;
    for (const auto& line : other.lines)
      for (size_t i = 1; i < line.size(); ++i) {
        const QPointF a = v.view_position(line[i - 1]), b = v.view_position(line[i]);
        const QPointF ab = b - a;
        const double len2 = QPointF::dotProduct(ab, ab);
        const double t =
            len2 > 0.0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
        nearest = std::min(nearest, QLineF(p, a + t * ab).length());
      }
    for (const auto& dot : other.dots)
      nearest = std::min(nearest, QLineF(p, v.view_position(dot)).length());
  }
  return nearest;
}

// The studio as it opens on a screen of that size.
class StudioOnScreenTest : public StudioViewTest, public ::testing::WithParamInterface<QSize> {};

TEST_P(StudioOnScreenTest, AClickOnAShacklesCirclesSelectsTheShackleWhosePanelShowsItsKind) {
  const QSize screen = GetParam();
  studio.gui().fit_to_screen(QRect(QPoint(0, 0), screen));
  open_demo(studio.gui().size());
  auto& camera = view().renderer.GetActiveCamera();
  camera.SetFocalPoint(global("Shackle 12"));
  camera.SetScale(camera.GetScale() * 16);
  grab();
  // (The pin lies in the padeye's hole, its rim on the padeye's circle.)
  for (const char* circle : {"Shackle 12/inside", "Shackle 12/bow"}) {
    SCOPED_TRACE(circle);
    studio.gui().select_node(studio.scene().node("Hook"));
    // A point of the circle's rim that no other line passes near: a click there hits the circle.
    QPointF on_rim;
    double clear = 0.0;
    for (const Vector3& p : item(circle).lines.at(0)) {
      const double d = distance_to_others(view(), circle, view().view_position(p));
      if (d > clear) clear = d, on_rim = view().view_position(p);
    }
    ASSERT_GT(clear, 6.0);
    click(on_rim.toPoint());
    EXPECT_EQ(selected(), "Shackle 12");
    EXPECT_EQ(tree_selected(), "Shackle 12");
    ASSERT_EQ(studio.gui().shown_panels().size(), 1u);
  }
  // The kind box is narrower than its text, and shows the start of it: the kind.
  auto* panel = dynamic_cast<velm_rigging_gui::EditShackle*>(studio.gui().shown_panels()[0]);
  ASSERT_NE(panel, nullptr);
  QApplication::processEvents();
  QLineEdit* kind = panel->ui.comboBox->lineEdit();
  EXPECT_TRUE(kind->text().startsWith("GP55 : "));
  EXPECT_GT(kind->fontMetrics().horizontalAdvance(kind->text()), kind->width());
  EXPECT_EQ(kind->cursorPosition(), 0);
  EXPECT_EQ(testing::not_shown_whole(studio.gui(), {panel->ui.comboBox, panel->ui.lbInfo}),
            std::vector<std::string>{});
  const std::string name = "velm-studio-shackle-" + std::to_string(screen.width()) + "x" +
                           std::to_string(screen.height());
  EXPECT_TRUE(fs::exists(testing::save_window_screenshot(studio.gui(), name)));
}

INSTANTIATE_TEST_SUITE_P(Screens, StudioOnScreenTest,
                         ::testing::Values(QSize(1920, 1080), QSize(1280, 720)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                           return std::to_string(info.param.width()) + "x" +
                                  std::to_string(info.param.height());
                         });

// The pixels of the highlight colour that the view shows.
std::vector<QPoint> highlighted(const QImage& image) {
  std::vector<QPoint> out;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == qRgb(255, 190, 0)) out.emplace_back(x, y);
  return out;
}

TEST_F(StudioViewTest, ANodeSelectedInTheTreeIsHighlightedInTheView) {
  open_demo();
  studio.gui().select_node(nullptr);
  EXPECT_TRUE(highlighted(grab()).empty());

  QTreeWidget* tree = studio.gui().tree();
  const auto found = tree->findItems("Sling 3", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  tree->setCurrentItem(found.front());
  ASSERT_EQ(selected(), "Sling 3");
  const std::vector<QPoint> lit = highlighted(grab());
  ASSERT_FALSE(lit.empty());
  // All of it along the sling.
  QRectF sling;
  for (const auto& p : item("Sling 3/_main").lines.at(0))
    sling |= QRectF(view().view_position(p), QSizeF(0.01, 0.01));
  sling.adjust(-8, -8, 8, 8);
  for (const QPoint& p : lit) EXPECT_TRUE(sling.contains(p)) << p.x() << "," << p.y();
}

// The points of the drawing that lie outside the view.
int out_of_view(QtEmbeddedSceneRenderer& v) {
  const QRectF inside(QPointF(0, 0), QSizeF(v.view_widget()->size()));
  int outside = 0;
  for (const auto& item : v.display_list()) {
    if (!item.on_screen || !item.visible) continue;
    for (const auto& t : item.surface())
      for (const auto& p : t) outside += !inside.contains(v.view_position(p));
    for (const auto& line : item.lines)
      for (const auto& p : line) outside += !inside.contains(v.view_position(p));
  }
  return outside;
}

// Every point of the drawing lies inside the view.
void expect_all_in_view(QtEmbeddedSceneRenderer& v, const std::string& when) {
  SCOPED_TRACE(when);
  EXPECT_EQ(out_of_view(v), 0);
}

TEST_F(StudioViewTest, OpeningAndSolvingFrameTheViewAgain) {
  open_demo();
  expect_all_in_view(view(), "opened and solved");
  auto& camera = view().renderer.GetActiveCamera();
  // The user zooms in on a corner; the solve moves the module down by a metre.
  camera.SetScale(camera.GetScale() * 4);
  view().pan(300, 200);
  studio.gui().run_code("s['Module'].z = s['Module'].z - 1.0");
  ASSERT_TRUE(studio.solve_statics());
  expect_all_in_view(view(), "solved again");
  camera.SetScale(camera.GetScale() * 4);
  ASSERT_TRUE(studio.open_file(kDemo.string()));
  expect_all_in_view(view(), "opened again");
}

TEST_F(StudioViewTest, TheWheelZoomsTowardTheCursorAndViewFitFramesTheModelAgain) {
  open_demo();
  // The hook's point, well away from the middle of the view, under the cursor.
  const Vector3 hook = global("Hook");
  const QPointF cursor = view().view_position(hook);
  ASSERT_GT(QLineF(cursor, QRectF(canvas().rect()).center()).length(), 100.0);
  const double scale = view().renderer.GetActiveCamera().GetScale();
  const auto wheel = [&](int angle) {
    QWheelEvent turn(cursor, canvas().mapToGlobal(cursor), QPoint(), QPoint(0, angle), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas(), &turn);
  };
  for (const int angle : {120, 120, 240, -120}) {
    SCOPED_TRACE(angle);
    wheel(angle);
    EXPECT_LT(QLineF(view().view_position(hook), cursor).length(), 1e-6);
  }
  EXPECT_NEAR(view().renderer.GetActiveCamera().GetScale(), scale * std::pow(1.15, 3), 1e-9);

  // Zoomed in on the hook and turned, much of the model is out of view; View > Fit shows it all.
  view().orbit(80.0, 20.0);
  ASSERT_GT(out_of_view(view()), 0);
  QAction* fit = nullptr;
  for (QAction* menu : studio.gui().menuBar()->actions())
    if (menu->text() == "&View")
      for (QAction* a : menu->menu()->actions())
        if (a->text() == "&Fit") fit = a;
  ASSERT_NE(fit, nullptr);
  fit->trigger();
  expect_all_in_view(view(), "fitted");
}

TEST_F(StudioViewTest, LabelsNameTheSelectedHoveredAndTopLevelNodesWithoutOverlapping) {
  for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
    SCOPED_TRACE(size.width());
    open_demo(size);
    studio.gui().select_node(studio.scene().node("Sling 2"));
    const std::vector<std::string> texts = label_texts();
    const auto& labels = view().shown_labels();
    for (size_t i = 0; i < labels.size(); ++i)
      for (size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(labels[i].rect.intersects(labels[j].rect))
            << labels[i].text << " and " << labels[j].text;
    // The selection first; top-level nodes; no managed internals, no nodes below the top.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Sling 2");
    for (const char* top : {"Hook", "Module"})
      EXPECT_NE(std::find(texts.begin(), texts.end(), top), texts.end()) << top;
    for (const auto& text : texts) {
      const NodePtr node = studio.scene().node(text);
      EXPECT_TRUE(node == studio.gui().selected_node() || !node->parent()) << text;
      EXPECT_FALSE(node->manager()) << text;
    }
  }
  // A managed internal shows its own name when it is selected itself, and a node below the top
  // shows its name while the mouse rests on it.
  studio.gui().select_node(studio.scene().node("Sling 2/_main"));
  EXPECT_EQ(label_texts().front(), "Sling 2/_main");
  const auto plate = point_selecting("Padeye C", "Padeye C/visual");
  ASSERT_TRUE(plate.has_value());
  QTest::mouseMove(&canvas(), *plate);
  const auto texts = label_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Padeye C"), texts.end());
}

TEST_F(StudioViewTest, TheTreesKindColumnShowsEachKindWhole) {
  // Each example with a kind that the column was too narrow for.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"demo_lift.velm", "TackleStudy"},
      {"demo_lift.velm", "Circle"},
      {"crane_hoist_beam.velm", "Crane"},
  };
  studio.gui().resize(1280, 720);
  studio.gui().show();
  for (const auto& [example, long_kind] : cases) {
    SCOPED_TRACE(example);
    ASSERT_TRUE(studio.open_file((fs::path(VELM_SOURCE_DIR) / "examples" / example).string()));
    QApplication::processEvents();
    QTreeWidget* tree = studio.gui().tree();
    const QFontMetrics metrics(tree->font());
    bool listed = false;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      const QString kind = (*it)->text(1);
      listed |= kind.toStdString() == long_kind;
      const int right = tree->columnViewportPosition(1) + metrics.horizontalAdvance(kind);
      EXPECT_LE(right, tree->viewport()->width()) << kind.toStdString();
    }
    EXPECT_TRUE(listed) << long_kind;
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
  }
}

TEST_F(StudioViewTest, Screenshots) {
  // Looked at in docs/screenshots: the demo lift solved, sling 2 selected, at two screen sizes.
  for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
    open_demo(size);
    studio.gui().select_node(studio.scene().node("Sling 2"));
    QApplication::processEvents();
    const std::string name =
        "velm-studio-demo-" + std::to_string(size.width()) + "x" + std::to_string(size.height());
    const std::string path = testing::save_window_screenshot(studio.gui(), name);
    EXPECT_EQ(testing::shown_title(studio.gui()), "velm-studio - " + kDemo.string() + "*");
    testing::expect_studio_picture(studio.gui(), path, "Sling 2", testing::kTitleBarHeight);
  }
}

}  // namespace
}  // namespace velm::studio
