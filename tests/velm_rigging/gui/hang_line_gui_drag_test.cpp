// Tests for velm_rigging/gui/hang_line_gui_drag.cpp: editing the rig's topology by dragging
// points off their connections and dropping them onto shackle points and circle centres.
#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "tests/velm_rigging/gui/rigging_view_fixture.h"

namespace velm_rigging_gui {
namespace {

using Lines = std::vector<std::string>;

// The fill that marks the current drop target, built from the three channels of BLUE_LIGHT.
const QBrush kHighlight(QColor(velm::BLUE_LIGHT[0], velm::BLUE_LIGHT[1], velm::BLUE_LIGHT[2]));

// The fixture counts three notices from the view: releases passed on, user edits, and calls made
// before each model change.
class RiggingViewDragTest : public RiggingViewTest {
 protected:
  // The click callbacks are cleared, and the three counters replace the release, edit and
  // before-change hooks.
  void SetUp() override {
    RiggingViewTest::SetUp();
    view->left_clicked = nullptr;
    view->right_clicked = nullptr;
    view->mouse_released = [this](QGraphicsSceneMouseEvent*) { ++released; };
    view->onUserChanged = [this] { ++changed; };
    view->before_model_change = [this] { ++stops; };
  }

  // Brings the view in step, puts the centres at U (0, 0), Bar (300, 0), L (150, 600) and lays
  // the view out.
  void lay_out() {
    // The view is synced first so the circle items exist, then the centres are placed, then the
    // layout runs from them.
    view->sync_from_model();
    place_centres({{0, 0}, {300, 0}, {150, 600}});
    view->update_positions();
  }
  // Starts again with the circles alone.
  void clear_model() {
    // Shackles, cables and connections are cleared and the view resynced, so each row of a looped
    // test starts again from the circles alone.
    model->shackles.clear();
    model->cables.clear();
    model->connections.clear();
    view->sync_from_model();
  }
  std::shared_ptr<Shackle2D> shackle_at(QPointF p) {
    auto shackle = add_shackle();
    // The suggested position is where the layout puts the shackle; the tests below find it there
    // after lay_out.
    shackle->_suggested_position = p;
    return shackle;
  }
  // A sling whose first end starts at p.
  std::shared_ptr<Cable2D> sling_from(QPointF p) {
    auto cable = add_cable();
    cable->points[0]->_suggested_position = p;
    return cable;
  }
  // The console lines written since the last call.
  Lines new_lines() {
    const Lines all = console_lines();
    // The slice starts at the count seen before. With 5 lines seen and 7 now, it returns the last
    // 2 and sets seen_ to 7.
    Lines fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  int released = 0;
  int changed = 0;
  int stops = 0;

 private:
  size_t seen_ = 0;
};

// Dragging a circle's centre moves the circle, its label and everything connected to it, without
// changing the connections.
TEST_F(RiggingViewDragTest, DraggingACircleCentreMovesTheCircleAndWhatItHolds) {
  auto held_up = add_shackle();
  auto sling = add_cable();
  view->sync_from_model();
  model->connect(held_up->bottom, model->upper_circles[0]->point);
  model->connect(sling->points[0], model->upper_circles[0]->point);
  lay_out();
  // The connections are copied now so they can be compared after the drag.
  const auto connections = model->connections;
  ViewCircle& label = *view->vcircles[0];
  ViewPoint& centre = *label.visual();

  drag(centre, {15, 5}, {{-50, 20}});
  EXPECT_EQ(centre.pos(), QPointF(-50, 20));
  // The label ends up on the centre's left side, one label width before it.
  EXPECT_EQ(label.pos(), QPointF(-50 - label.sceneBoundingRect().width(), 20));
  EXPECT_EQ(at(sling->points[0]).pos(), QPointF(-50, 20));
  // The shackle's bottom point lies 40 below its position, so a shackle at y -30 has its bottom at
  // y 10, 10 above the centre at y 20.
  EXPECT_EQ(of(held_up).pos(), QPointF(-50, -30));
  EXPECT_EQ(model->connections, connections);
  for (auto* p : view->vpoints) EXPECT_NE(p->brush(), kHighlight);
  // Moving a centre highlights no point and is passed on as one release. It is neither an edit nor
  // a model change.
  EXPECT_EQ(released, 1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(stops, 0);
}

// On the first move of a connected shackle point, the connection goes and the shackle steps 30
// away from it: up for the bottom point, down for the top.
TEST_F(RiggingViewDragTest, TheFirstMoveOfAConnectedShacklePointLetsGoAndStepsTheShackleAway) {
  struct Row {
    const char* name;
    bool bottom;
    QPointF step;  // of the shackle
  };
  for (const Row& row : {Row{"bottom", true, {0, -30}}, Row{"top", false, {0, 30}}}) {
    SCOPED_TRACE(row.name);
    clear_model();
    auto shackle = shackle_at({100, 200});
    auto sling = add_cable();
    view->sync_from_model();
    const auto& point = row.bottom ? shackle->bottom : shackle->top;
    model->connect(sling->points[0], point);
    lay_out();
    new_lines();
    released = 0;
    ViewPoint& dragged = at(point);
    // Pressed on the side away from the sling's end, which lies over it.
    const QPointF press = dragged.pos() + QPointF(0, row.bottom ? -7 : 7);

    // With false, the drag leaves the button held, and the test sends the release itself below.
    drag(dragged, press, {{500, 300}}, Qt::LeftButton, false);
    EXPECT_EQ(new_lines(), (Lines{"removing connection", "Disconnected!"}));
    EXPECT_EQ(of(shackle).pos(), QPointF(100, 200) + row.step);
    EXPECT_TRUE(model->connections.empty());

    // Released over nothing: back onto its shackle, which keeps its step.
    mouse(QEvent::GraphicsSceneMouseRelease, {500, 300}, Qt::LeftButton);
    EXPECT_EQ(of(shackle).pos(), QPointF(100, 200) + row.step);
    // Back on its shackle, a bottom point sits 40 below the shackle's position and a top point 30
    // above it.
    EXPECT_EQ(dragged.pos(), of(shackle).pos() + QPointF(0, row.bottom ? 40 : -30));
    EXPECT_TRUE(dragged.positionFixed);
    EXPECT_EQ(released, 1);
  }
}

// Only the shackle point under the cursor is the drop target and highlighted. Leaving it turns it
// white again, and empty space leaves no target.
TEST_F(RiggingViewDragTest, TheDropTargetFollowsTheCursorAndSlingPointsAreNone) {
  auto a = shackle_at({100, 200});
  auto b = shackle_at({300, 200});
  auto sling = sling_from({500, 500});
  auto other = sling_from({700, 500});
  lay_out();
  ViewPoint& dragged = at(sling->points[0]);
  ViewPoint& on_a = at(a->top);
  ViewPoint& on_b = at(b->top);
  const QBrush white(Qt::white);

  drag(dragged, {500, 500}, {on_a.pos()}, Qt::LeftButton, false);
  EXPECT_EQ(dragged._drag_onto, &on_a);
  EXPECT_EQ(on_a.brush(), kHighlight);
  mouse(QEvent::GraphicsSceneMouseMove, on_b.pos(), Qt::LeftButton);
  EXPECT_EQ(on_a.brush(), white);
  EXPECT_EQ(on_b.brush(), kHighlight);
  mouse(QEvent::GraphicsSceneMouseMove, {500, 800}, Qt::LeftButton);
  EXPECT_EQ(dragged._drag_onto, nullptr);
  EXPECT_EQ(on_b.brush(), white);
  mouse(QEvent::GraphicsSceneMouseMove, on_b.pos(), Qt::LeftButton);
  EXPECT_EQ(dragged._drag_onto, &on_b);
  EXPECT_EQ(on_b.brush(), kHighlight);

  // Over another sling's end: no target; released there, it stays, unconnected.
  const QPointF end = at(other->points[0]).pos();
  const QBrush sling_fill = at(other->points[0]).brush();
  mouse(QEvent::GraphicsSceneMouseMove, end, Qt::LeftButton);
  EXPECT_EQ(dragged._drag_onto, nullptr);
  EXPECT_EQ(at(other->points[0]).brush(), sling_fill);
  mouse(QEvent::GraphicsSceneMouseRelease, end, Qt::LeftButton);
  // Released with no target, the point stays where it was dropped.
  EXPECT_EQ(dragged.pos(), end);
  EXPECT_TRUE(model->connections.empty());
  EXPECT_EQ(released, 1);
  EXPECT_EQ(changed, 0);
}

TEST_F(RiggingViewDragTest, ASlingEndDroppedOntoAShackleOrACircleIsConnectedThere) {
  auto shackle = shackle_at({100, 200});
  auto to_shackle = sling_from({500, 500});
  auto to_circle = sling_from({500, 300});
  lay_out();
  new_lines();

  // Dropped at (100, 240), near the shackle's bottom point, the sling end connects and is laid 10
  // below that point. The drop counts as one edit and is not passed on as a release.
  drag(at(to_shackle->points[0]), {500, 500}, {{100, 240}});
  EXPECT_TRUE(model->are_connected(to_shackle->points[0], shackle->bottom));
  EXPECT_EQ(at(to_shackle->points[0]).pos(), QPointF(100, 250));  // 10 below the shackle's point
  EXPECT_EQ(new_lines(), Lines{"Dragged onto ViewPoint at (100, 240)"});
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(released, 0);

  // Pressed and released again where it lies: already connected, nothing changes.
  const auto connections = model->connections;
  // A press and release in place still finds the point it lies on, but the connection already
  // exists, so nothing changes.
  drag(at(to_shackle->points[0]), {100, 250}, {});
  EXPECT_EQ(new_lines(), (Lines{"Dragged onto ViewPoint at (100, 240)", "Already connected"}));
  EXPECT_EQ(model->connections, connections);
  EXPECT_EQ(changed, 1);

  // Dropped beside U's centre: the layout puts it on the centre.
  drag(at(to_circle->points[0]), {500, 300}, {{5, 5}});
  EXPECT_TRUE(model->are_connected(to_circle->points[0], model->upper_circles[0]->point));
  EXPECT_EQ(at(to_circle->points[0]).pos(), QPointF(0, 0));
  EXPECT_EQ(changed, 2);
}

// Only a top onto another shackle's bottom, or a bottom onto another's top, connects. The dragged
// shackle then moves 60 above or below the other, which sits at (400, 200).
TEST_F(RiggingViewDragTest, AShacklePointDroppedOntoAShacklePointConnectsOnlyTopToBottom) {
  struct Row {
    const char* name;
    bool dragged_top;
    bool onto_other;  // else onto the dragged shackle's other point
    bool onto_top;
    std::string line;
    std::optional<QPointF> placed;  // the dragged shackle, when connected
  };
  const std::vector<Row> rows{
      {"top onto top", true, true, true, "Cannot connect top to top or bottom to bottom", {}},
      {"bottom onto bottom",
       false,
       true,
       false,
       "Cannot connect top to top or bottom to bottom",
       {}},
      {"top onto its own bottom", true, false, false, "Cannot connect a shackle to itself", {}},
      {"bottom onto top", false, true, true, "Moving connected shackle on top of this shackle",
       QPointF(400, 140)},
      {"top onto bottom", true, true, false, "Moving connected shackle to bottom of this shackle",
       QPointF(400, 260)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clear_model();
    auto a = shackle_at({100, 200});
    auto b = shackle_at({400, 200});
    lay_out();
    // The counters and console lines are reset for each row.
    changed = stops = 0;
    new_lines();
    ViewPoint& dragged = at(row.dragged_top ? a->top : a->bottom);
    const auto& onto_shackle = row.onto_other ? b : a;
    ViewPoint& target = at(row.onto_top ? onto_shackle->top : onto_shackle->bottom);
    drag(dragged, dragged.pos(), {target.pos()}, Qt::LeftButton, false);
    ASSERT_EQ(dragged._drag_onto, &target);
    // Witnesses of a resynchronisation and a layout pass.
    auto late = add_cable();
    view->vcircles[0]->setPos(999, 999);

    mouse(QEvent::GraphicsSceneMouseRelease, target.pos(), Qt::LeftButton);
    EXPECT_EQ(new_lines(), (Lines{"Dragged onto " + text_form(&target).toStdString(), row.line}));
    if (row.placed) {
      EXPECT_TRUE(model->are_connected(dragged.point, target.point));
      EXPECT_EQ(of(a).pos(), *row.placed);
      EXPECT_NE(item_of<ViewCable>(late->visual), nullptr);
      EXPECT_EQ(changed, 1);
      EXPECT_EQ(stops, 1);
    } else {
      EXPECT_TRUE(model->connections.empty());
      // A refused drop puts the dragged point back on its own shackle.
      EXPECT_EQ(dragged.pos(), of(a).pos() + QPointF(0, row.dragged_top ? -30 : 40));
      EXPECT_EQ(item_of<ViewCable>(late->visual), nullptr);
      EXPECT_EQ(view->vcircles[0]->pos(), QPointF(999, 999));
      EXPECT_EQ(changed, 0);
      EXPECT_EQ(stops, 0);
    }
  }
}

// A target is sought whatever the button, but only a left release connects. A right release is not
// even passed on, while the middle release is passed on once; neither connects nor logs.
TEST_F(RiggingViewDragTest, OnlyALeftReleaseDropsAndARightReleaseDoesNothing) {
  auto shackle = shackle_at({100, 200});
  auto sling = sling_from({500, 500});
  lay_out();
  ViewPoint& dragged = at(sling->points[0]);
  ViewPoint& target = at(shackle->bottom);

  drag(dragged, {500, 500}, {target.pos()}, Qt::RightButton);
  EXPECT_EQ(dragged._drag_onto, &target);  // a move seeks a target whatever the button
  EXPECT_EQ(released, 0);
  drag(dragged, target.pos(), {target.pos() + QPointF(3, 0)}, Qt::MiddleButton);
  EXPECT_EQ(dragged._drag_onto, &target);
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(model->connections.empty());
  EXPECT_TRUE(console_lines().empty());
  EXPECT_EQ(changed, 0);
}

// A sling point dragged off its connection must survive pruning while it is grabbed.
TEST_F(RiggingViewDragTest, ADraggedSlingPointIsNotPrunedWhileItHoldsTheMouse) {
  auto shackle = shackle_at({150, 250});
  auto sling = add_cable();
  view->sync_from_model();
  model->connect(sling->points[0], model->upper_circles[0]->point);
  model->connect(sling->points[2], model->lower_circles[0]->point);
  model->connect(sling->points[1], shackle->bottom);
  lay_out();
  ASSERT_EQ(sling->points.size(), 5u);
  const auto middle = sling->points[2];
  ViewPoint& dragged = at(middle);

  // Through a graphics view, as the user drags; the offscreen platform has no cursor.
  QGraphicsView widget(view->scene.get());
  widget.resize(800, 800);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  QTest::mousePress(widget.viewport(), Qt::LeftButton, {}, widget.mapFromScene(dragged.pos()));
  // The press must make the dragged point the mouse grabber, or the moves below would reach other
  // items.
  ASSERT_EQ(view->scene->mouseGrabberItem(), &dragged);
  const QPoint away = widget.mapFromScene(QPointF(600, 300));
  QTest::mouseMove(widget.viewport(), away);
  EXPECT_FALSE(model->is_connected(middle));
  // The sling shrinks from 5 points to 3, yet the held middle point remains, now at index 1, and
  // stays in the view where the cursor is.
  EXPECT_EQ(sling->points.size(), 3u);
  EXPECT_EQ(sling->points[1], middle);
  EXPECT_TRUE(view->contains(&dragged));
  EXPECT_EQ(dragged.pos(), widget.mapToScene(away));
  QTest::mouseRelease(widget.viewport(), Qt::LeftButton, {}, away);
  EXPECT_EQ(released, 1);
}

// After the drop target's shackle is deleted from the model, the next release must ignore that
// target. This holds whether or not the view has been resynced.
TEST_F(RiggingViewDragTest, AReleaseForgetsADropTargetThatHasLeftTheModel) {
  for (const bool synchronised : {true, false}) {
    SCOPED_TRACE(synchronised ? "view in step" : "view not yet in step");
    clear_model();
    auto shackle = shackle_at({100, 200});
    auto sling = sling_from({500, 500});
    lay_out();
    ViewPoint& dragged = at(sling->points[0]);
    drag(dragged, {500, 500}, {{100, 240}});
    ASSERT_TRUE(model->are_connected(sling->points[0], shackle->bottom));
    ASSERT_EQ(dragged._drag_onto, &at(shackle->bottom));
    model->delete_item(shackle);
    if (synchronised) view->sync_from_model();
    const auto points = model->points();
    new_lines();
    released = 0;

    // The press and release in place connect nothing, add or remove no point, clear the stale
    // target, log nothing and are passed on as a release.
    drag(dragged, dragged.pos(), {});
    EXPECT_TRUE(model->connections.empty());
    EXPECT_EQ(model->points(), points);
    EXPECT_EQ(dragged._drag_onto, nullptr);
    EXPECT_TRUE(new_lines().empty());
    EXPECT_EQ(released, 1);
  }
}

// The owner hears of each model change before it and of each edit after it.
TEST_F(RiggingViewDragTest, TheOwnerIsToldBeforeEachModelChangeAndAfterEachEdit) {
  auto shackle = shackle_at({100, 200});
  auto sling = add_cable();
  view->sync_from_model();
  model->connect(sling->points[0], shackle->bottom);
  lay_out();
  Lines events;
  auto count = [&] { return std::to_string(model->connections.size()); };
  view->before_model_change = [&] { events.push_back("stop " + count()); };
  view->onUserChanged = [&] { events.push_back("changed " + count()); };

  ViewPoint& dragged = at(sling->points[0]);
  drag(dragged, dragged.pos(), {{500, 500}, {5, 5}});
  // Leaving the shackle gives stop with 1 connection, then changed with 0. Dropping at (5, 5) onto
  // U's centre gives stop with 0, then changed with 1.
  EXPECT_EQ(events, (Lines{"stop 1", "changed 0", "stop 0", "changed 1"}));
  EXPECT_TRUE(model->are_connected(sling->points[0], model->upper_circles[0]->point));
}

// An exception from the owner's callback is caught and logged once as an error, naming the 2D view
// and the message, while the connection already made stays.
TEST_F(RiggingViewDragTest, AFailureInADropIsLoggedAndDoesNotReachQt) {
  auto shackle = shackle_at({100, 200});
  auto sling = sling_from({500, 500});
  lay_out();
  view->onUserChanged = [] { throw velm::ValueError("the owner failed"); };
  drag(at(sling->points[0]), {500, 500}, {{100, 240}});
  EXPECT_TRUE(model->are_connected(sling->points[0], shackle->bottom));  // what was done stays
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_EQ(logs()[0].level, velm::LogLevel::Error);
  EXPECT_NE(logs()[0].text.find("2D view"), std::string::npos);
  EXPECT_NE(logs()[0].text.find("the owner failed"), std::string::npos);
}

}  // namespace
}  // namespace velm_rigging_gui
