// Tests for velm_rigging/gui/hang_line_gui_layout.cpp: the layout pass of the 2D schematic.
#include <gtest/gtest.h>

#include <QGraphicsView>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/gui_support.h"
#include "tests/velm_rigging/gui/rigging_view_fixture.h"

namespace velm_rigging_gui {
namespace {

// The circle centres far apart and away from what the tests place near the origin.
const std::vector<QPointF> kFarCentres{{-1000, -1000}, {-800, -1000}, {-1000, 1000}};

// The item moved back by `d` would still collide with `other`: the pair was pushed no further than
// it had to be (d is one step of the item, or, where both moved, one step of each).
bool collides_one_step_back(QGraphicsItem& item, const QGraphicsItem& other, QPointF d) {
  const QPointF kept = item.pos();
  item.setPos(kept - d);
  const bool collides = item.collidesWithItem(&other);
  item.setPos(kept);
  return collides;
}

using Lines = std::vector<std::string>;

// The lines written to the GUI log.
Lines error_lines(const std::vector<velm::CapturedLog>& logs) {
  Lines lines;
  for (const auto& log : logs)
    if (log.level == velm::LogLevel::Error) lines.push_back(log.text);
  return lines;
}

TEST_F(RiggingViewTest, APointKeepsQtsShapeOfItsEllipseAndPenAsTheyChange) {
  auto cable = add_cable();
  view->sync_from_model();
  ViewPoint& p = at(cable->points[0]);
  // The same region as Qt's own ellipse item draws (a grid off the round numbers, so that no
  // sample lies on the outline).
  auto same_region = [&p] {
    QGraphicsEllipseItem qt(p.rect());
    qt.setPen(p.pen());
    const QPainterPath expected = qt.shape();
    const QPainterPath shape = p.shape();
    for (double x = -25.123; x < 25; x += 0.25)
      for (double y = -25.123; y < 25; y += 0.25)
        if (expected.contains(QPointF(x, y)) != shape.contains(QPointF(x, y))) return false;
    return true;
  };
  EXPECT_TRUE(same_region());
  p.setPen(QPen(Qt::black, 6));
  EXPECT_TRUE(same_region());
  p.setRect(-20, -20, 40, 40);
  EXPECT_TRUE(same_region());
}

TEST_F(RiggingViewTest, CircleCentresOnOneSpotArePushedApartSymmetrically) {
  view->update_positions();  // no items yet: nothing to do
  EXPECT_TRUE(view->scene->items().isEmpty());
  view->sync_from_model();
  ViewPoint& u = *view->vcircles[0]->visual();
  ViewPoint& bar = *view->vcircles[1]->visual();
  place_centres({{0, 0}, {0, 0}, {0, 500}});
  view->update_positions();

  // The first to the left, the second to the right, one unit each per step, until they are free.
  const double k = bar.pos().x();
  EXPECT_GT(k, 0);
  EXPECT_EQ(k, std::round(k));
  EXPECT_EQ(u.pos(), QPointF(-k, 0));
  EXPECT_EQ(bar.pos(), QPointF(k, 0));
  EXPECT_FALSE(u.collidesWithItem(&bar));
  EXPECT_TRUE(collides_one_step_back(bar, u, QPointF(2, 0)));
  view->update_positions();
  EXPECT_EQ(u.pos(), QPointF(-k, 0));
  EXPECT_EQ(bar.pos(), QPointF(k, 0));

  // Three on one spot: passes repeat until no pair collides.
  place_centres({{7, 7}, {7, 7}, {7, 7}});
  view->update_positions();
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = i + 1; j < 3; ++j)
      EXPECT_FALSE(view->vcircles[i]->visual()->collidesWithItem(view->vcircles[j]->visual()))
          << i << " " << j;
}

TEST_F(RiggingViewTest, CirclesWhoseLabelsWouldOverlapArePushedUpAndDown) {
  view->sync_from_model();
  ViewCircle& u = *view->vcircles[0];
  ViewCircle& bar = *view->vcircles[1];
  u.setText("a name as long as a sheave's");  // reaches past the other centre
  const double h = u.sceneBoundingRect().height();
  ASSERT_GT(u.sceneBoundingRect().width(), 100);

  // Both labels run to the right, 10 units apart in height: the upper goes up, the lower down, a
  // unit each per step, until the labels lie one above the other; nothing moves sideways.
  place_centres({{100, 0}, {200, 10}, {0, 1000}});
  view->update_positions();
  const double k = u.visual()->pos().y();
  EXPECT_EQ(u.visual()->pos(), QPointF(100, k));
  EXPECT_EQ(bar.visual()->pos(), QPointF(200, 10 - k));
  EXPECT_LT(k, 0);
  EXPECT_FALSE(u.sceneBoundingRect().intersects(bar.sceneBoundingRect()));
  EXPECT_LE(bar.pos().y() - u.pos().y(), h + 2);  // no further than they had to go
  EXPECT_EQ(u.pos(), u.visual()->pos());          // the labels beside their centres
  EXPECT_EQ(bar.pos(), bar.visual()->pos());

  // Labels on either side of the line x = 0 never meet: nothing moves.
  place_centres({{-30, 0}, {30, 0}, {0, 1000}});
  view->update_positions();
  EXPECT_EQ(u.visual()->pos(), QPointF(-30, 0));
  EXPECT_EQ(bar.visual()->pos(), QPointF(30, 0));
}

TEST_F(RiggingViewTest, ShacklesAreHungFixedAndPushedOffCentresAndFreeOnes) {
  auto below_u = add_shackle();  // hung by its top: its icon lies on the centre marker
  auto above_bar = add_shackle();
  auto free_one = add_shackle();
  view->sync_from_model();
  model->connect(below_u->top, model->upper_circles[0]->point);
  model->connect(above_bar->bottom, model->upper_circles[1]->point);
  view->sync_from_model();
  place_centres({{0, 0}, {300, 0}, {-300, 300}});
  of(free_one).setPos(303, -50);  // on the shackle that Bar holds up
  of(free_one).positionFixed = true;
  view->update_positions();

  // Off the centre marker straight down; the marker stays.
  ViewShackle& down = of(below_u);
  ViewPoint& u = *view->vcircles[0]->visual();
  EXPECT_EQ(u.pos(), QPointF(0, 0));
  EXPECT_EQ(down.pos().x(), 0);
  EXPECT_GT(down.pos().y(), 40);
  EXPECT_FALSE(down.collidesWithItem(&u));
  EXPECT_TRUE(collides_one_step_back(down, u, QPointF(0, 1)));
  EXPECT_EQ(at(below_u->top).pos(), down.pos() + QPointF(0, -30));  // its points follow

  // The hung shackle keeps its place; only the free one moves, away from it.
  EXPECT_EQ(of(above_bar).pos(), QPointF(300, -50));
  EXPECT_EQ(of(free_one).pos().y(), -50);
  EXPECT_GT(of(free_one).pos().x(), 303);
  EXPECT_FALSE(of(free_one).collidesWithItem(&of(above_bar)));
  EXPECT_TRUE(collides_one_step_back(of(free_one), of(above_bar), QPointF(1, 0)));

  EXPECT_TRUE(down.positionFixed);
  EXPECT_TRUE(of(above_bar).positionFixed);
  EXPECT_FALSE(of(free_one).positionFixed);
}

TEST_F(RiggingViewTest, HungShacklesOverlappingBothMoveAndFreeOnesOnOneSpotSplit) {
  auto held_up = add_shackle();
  auto hanging = add_shackle();
  auto first = add_shackle();
  auto second = add_shackle();
  view->sync_from_model();
  model->connect(held_up->bottom, model->upper_circles[0]->point);
  model->connect(hanging->top, model->upper_circles[1]->point);
  view->sync_from_model();
  // U holds one up at (0, -50), Bar hangs the other at (10, -50): the icons overlap.
  place_centres({{0, 0}, {10, -90}, {-300, 300}});
  of(first).setPos(500, 500);
  of(second).setPos(500, 500);
  view->update_positions();

  EXPECT_LT(of(held_up).pos().x(), 0);
  EXPECT_GT(of(hanging).pos().x(), 10);
  EXPECT_EQ(of(held_up).pos().y(), -50);
  EXPECT_FALSE(of(held_up).collidesWithItem(&of(hanging)));

  // The first in vshackles to the left, the second to the right, by whole steps.
  const double k = 500 - of(first).pos().x();
  EXPECT_GT(k, 0);
  EXPECT_EQ(k, std::round(k));
  EXPECT_EQ(of(first).pos(), QPointF(500 - k, 500));
  EXPECT_EQ(of(second).pos(), QPointF(500 + k, 500));
  EXPECT_FALSE(of(first).collidesWithItem(&of(second)));
  EXPECT_TRUE(collides_one_step_back(of(second), of(first), QPointF(2, 0)));
}

TEST_F(RiggingViewTest, FreeCablePointsArePushedOffAllButCableLines) {
  auto x = add_cable();
  auto y = add_cable();
  auto on_line = add_cable();
  auto dragged = add_cable();
  auto on_cable = add_cable();
  auto on_point = add_cable();
  auto shackle = add_shackle();
  view->sync_from_model();
  // A connection line from (100, 100) to (300, 100), between two cable ends.
  model->connect(x->points[0], y->points[0]);
  view->sync_from_model();
  place_centres(kFarCentres);
  place(x, {{100, 100}, {100, 300}, {100, 500}});
  place(y, {{300, 100}, {300, 300}, {300, 500}});
  place(on_line, {{200, 100}, {200, 300}, {200, 500}});
  place(dragged, {{150, 100}, {150, 400}, {150, 700}});
  at(dragged->points[0]).positionFixed = true;
  place(on_cable, {{100, 200}, {250, 200}, {400, 200}});  // its first end on x's line only
  // Its first end 0.005 below the free shackle's top point.
  of(shackle).setPos(600, 400);
  place(on_point, {{600, 370.005}, {700, 370}, {800, 370}});
  view->update_positions();

  // Off the connection line, straight away from the scene origin.
  const QPointF moved = at(on_line->points[0]).pos();
  EXPECT_GT(moved.y(), 100);
  EXPECT_NEAR(moved.x() * 100 - moved.y() * 200, 0, 1e-9);
  EXPECT_FALSE(at(on_line->points[0]).collidesWithItem(view->vconnections[0]));
  // Dragged by the user, connected, or on a cable line only: left where they are.
  EXPECT_EQ(at(dragged->points[0]).pos(), QPointF(150, 100));
  EXPECT_EQ(at(x->points[0]).pos(), QPointF(100, 100));
  EXPECT_EQ(at(on_cable->points[0]).pos(), QPointF(100, 200));
  // Closer than 0.01 to what it overlaps: to the left, by whole steps, until free.
  const QPointF left = at(on_point->points[0]).pos();
  EXPECT_EQ(left.y(), 370.005);
  EXPECT_EQ(left.x(), std::round(left.x()));
  EXPECT_LT(left.x(), 600);
  EXPECT_FALSE(at(on_point->points[0]).collidesWithItem(&at(shackle->top)));
  EXPECT_TRUE(collides_one_step_back(at(on_point->points[0]), at(shackle->top), QPointF(-1, 0)));
}

TEST_F(RiggingViewTest, APushThatCannotComeFreeIsGivenUpWithALogLine) {
  auto a = add_shackle();
  auto b = add_shackle();
  view->sync_from_model();
  // So far out that a unit step does not change the position: each shackle gives up on the other.
  place_centres(kFarCentres);
  of(a).setPos(1e17, 0);
  of(b).setPos(1e17, 0);
  view->update_positions();
  EXPECT_EQ(of(a).pos(), QPointF(1e17, 0));
  EXPECT_EQ(error_lines(logs()),
            Lines(2,
                  "2D view layout: ViewShackle at (1e+17, 0) and ViewShackle at (1e+17, 0) "
                  "still overlap after 10000 steps"));

  // Centres: the passes end with the first pair given up.
  of(a).setPos(0, 0);
  of(b).setPos(300, 0);
  place_centres({{1e17, 0}, {1e17, 0}, {-1000, 1000}});
  view->update_positions();
  EXPECT_EQ(error_lines(logs()).size(), 3u);

  // A centre that is not a number ends the passes over the centres at once, one line told; the
  // rest of the pass runs.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  place_centres({{nan, 0}, {500, 500}, {500, 500}});
  view->update_positions();
  const Lines lines = error_lines(logs());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3],
            "2D view layout: ViewPoint at (nan, 0) or ViewPoint at (500, 500) has no finite "
            "position; not pushed apart");
  EXPECT_EQ(view->vcircles[1]->visual()->pos(), QPointF(500, 500));
  EXPECT_EQ(view->vcircles[2]->visual()->pos(), QPointF(500, 500));
  EXPECT_EQ(at(a->top).pos(), QPointF(0, -30));
}

TEST_F(RiggingViewTest, ScreenshotOfALaidOutRig) {
  circle("L2", {4, 0, 5}, false);
  auto rig = Model2D::create({scene->node("U"), scene->node("Bar")},
                             std::vector<velm::NodePtr>{scene->node("L"), scene->node("L2")});
  RiggingView rv(rig);
  std::vector<std::shared_ptr<Shackle2D>> shackles;
  std::vector<std::shared_ptr<Cable2D>> slings;
  for (int i = 0; i < 3; ++i) {
    shackles.push_back(Shackle2D::create(rig));
    rig->shackles.push_back(shackles.back());
    slings.push_back(Cable2D::create(rig));
    slings.back()->i_color = i;
    rig->cables.push_back(slings.back());
  }
  shackles[2]->_suggested_position = QPointF(-60, 220);
  rv.sync_from_model();
  // Two shackles on the upper circles, a sling from each down to a lower circle, the third
  // shackle below the first and a sling from it to the second lower circle.
  rig->connect(shackles[0]->top, rig->upper_circles[0]->point);
  rig->connect(shackles[1]->top, rig->upper_circles[1]->point);
  rig->connect(slings[0]->points[0], shackles[0]->bottom);
  rig->connect(slings[0]->points.back(), rig->lower_circles[0]->point);
  rig->connect(slings[1]->points[0], shackles[1]->bottom);
  rig->connect(slings[1]->points.back(), rig->lower_circles[1]->point);
  rig->connect(shackles[2]->top, shackles[0]->bottom);
  rig->connect(slings[2]->points[0], shackles[2]->bottom);
  rig->connect(slings[2]->points.back(), rig->lower_circles[1]->point);
  rv.sync_from_model();
  const std::vector<QPointF> centres{{-150, 0}, {150, 0}, {-150, 400}, {150, 400}};
  for (size_t i = 0; i < centres.size(); ++i) rv.vcircles[i]->visual()->setPos(centres[i]);
  rv.update_positions();
  rv.update_positions();  // the connection lines show the moves of the first pass

  QGraphicsView widget(rv.scene.get());
  widget.setRenderHint(QPainter::Antialiasing);
  widget.resize(600, 600);
  widget.fitInView(rv.scene->itemsBoundingRect().adjusted(-20, -20, 20, 20), Qt::KeepAspectRatio);
  velm::testing::save_screenshot(widget, "rigging_view");
  // The rig reads from top to bottom as it hangs: along each chain every point lies below the one
  // it hangs from (a circle's centre, a shackle's top and bottom, a sling's points down from its
  // shackle), and each sling ends on its lower circle's centre.
  const auto centre = [&](size_t i) { return rv.vcircles.at(i)->visual()->scenePos(); };
  const auto chain = [&](std::vector<double> ys, const std::shared_ptr<Shackle2D>& shackle,
                         const std::shared_ptr<Cable2D>& sling) {
    ys.push_back(at(shackle->top).y());
    ys.push_back(at(shackle->bottom).y());
    for (const auto& p : sling->points) ys.push_back(at(p).y());
    return ys;
  };
  const std::vector<double> chains[] = {
      chain({centre(0).y()}, shackles[0], slings[0]),
      chain({centre(1).y()}, shackles[1], slings[1]),
      chain({at(shackles[0]->bottom).y()}, shackles[2], slings[2])};
  for (const std::vector<double>& ys : chains) {
    std::string text;
    for (double y : ys) text += std::to_string(y) + " ";
    EXPECT_TRUE(std::adjacent_find(ys.begin(), ys.end(), std::greater_equal<>()) == ys.end())
        << text;
  }
  EXPECT_EQ(at(slings[0]->points.back()).pos(), centre(2));
  EXPECT_EQ(at(slings[1]->points.back()).pos(), centre(3));
  EXPECT_EQ(at(slings[2]->points.back()).pos(), centre(3));
  EXPECT_EQ(items_cut_off(widget), std::vector<std::string>{});
}

}  // namespace
}  // namespace velm_rigging_gui
