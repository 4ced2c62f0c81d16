// Tests for velm_rigging/gui/hang_line_gui: the 2D schematic's items, their drawing and press
// handling, the event routing of the view, synchronisation with the model and the selection.
#include "velm_rigging/gui/hang_line_gui.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QSvgRenderer>

#include "tests/support/gui_support.h"
#include "tests/velm_rigging/gui/rigging_view_fixture.h"

namespace velm_rigging_gui {
namespace {

using velm_rigging::ShackleOrientation;

// A fresh view holds no items and leaves onUserChanged, onDeleteKeyPressed and before_model_change
// empty, while the three mouse hooks come with defaults. give_next_color wraps its index around
// the palette both ways: with n entries, index n gives entry 0 and index -1 gives entry n - 1.
TEST_F(RiggingViewTest, ANewViewIsEmptyWithDefaultHooksAndColoursWrapAround) {
  EXPECT_TRUE(view->scene->items().isEmpty());
  EXPECT_FALSE(view->onUserChanged);
  EXPECT_FALSE(view->onDeleteKeyPressed);
  EXPECT_FALSE(view->before_model_change);
  EXPECT_TRUE(view->left_clicked && view->right_clicked && view->mouse_released);
  const auto& palette = velm::PALETTE();
  // The palette size is cast to a signed 64-bit value because give_next_color is also called with
  // -1 below.
  const auto n = static_cast<int64_t>(palette.size());
  EXPECT_EQ(view->give_next_color(n), palette.front());
  EXPECT_EQ(view->give_next_color(-1), palette.back());
  EXPECT_EQ(view->give_next_color(0), palette.front());
}

// An item that would take keys if the scene handed them on.
class KeyItem : public QGraphicsRectItem {
 public:
  // ItemIsFocusable lets the scene make this item its focus item, so any key the scene passed on
  // would end up in keyPressEvent.
  KeyItem() : QGraphicsRectItem(0, 0, 10, 10) { setFlag(ItemIsFocusable); }
  // Counts the key presses that reached the item; the test expects it to stay at zero.
  int keys = 0;

 protected:
  void keyPressEvent(QKeyEvent*) override { ++keys; }
};

// Three presses go to the scene. Each one writes the console line, whatever the key and whether a
// hook is set. Only the Delete pressed after the hook is set calls it.
TEST_F(RiggingViewTest, EveryKeyIsWrittenOnlyDeleteReachesItsHookAndNoItemGetsAKey) {
  auto* target = new KeyItem;
  view->scene->addItem(target);
  // Activates the scene so that it can hold a focus item, which the ASSERT below checks before any
  // key is sent.
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(view->scene.get(), &activate);
  view->scene->setFocus();
  view->scene->setFocusItem(target);
  ASSERT_EQ(view->scene->focusItem(), target);
  // Sends a key press straight to the scene, with no widget in between.
  auto press = [&](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(view->scene.get(), &event);
  };
  press(Qt::Key_Delete);  // no hook set: only the line
  int deletes = 0;
  view->onDeleteKeyPressed = [&] { ++deletes; };
  press(Qt::Key_A);
  press(Qt::Key_Delete);
  EXPECT_EQ(deletes, 1);
  // One line per press: the Delete with no hook and the A key are written as well.
  EXPECT_EQ(console_lines(), std::vector<std::string>(3, "Key release event"));
  EXPECT_EQ(target->keys, 0);
}

TEST_F(RiggingViewTest, PressesReachTheHooksByButtonAndReleasesByItemKind) {
  auto shackle = add_shackle();
  // With its origin at (100, 200), the shackle's icon covers the point (65, 150) that the first
  // click aims at.
  shackle->_suggested_position = QPointF(100, 200);
  auto cable = add_cable();
  view->sync_from_model();
  model->connect(cable->points.back(), shackle->top);
  view->sync_from_model();
  // Lays out the items first, so that the clicks below land where the layout has put them.
  view->update_positions();
  // The cable's last point joined to the shackle's top gives a single connection line.
  ASSERT_EQ(view->vconnections.size(), 1u);

  // Default hooks: the lines with the item's text form.
  click(QPointF(65, 150));
  // The default left hook names the item by its text form and adds a hint line. The default
  // release hook then adds its own hint line.
  EXPECT_EQ(console_lines(),
            (std::vector<std::string>{
                "Left-click on ViewShackle at (100, 200)",
                "Left-click event can be assigned to RiggingView.left_clicked(item, event)",
                "mouse-release can be assigned to RiggingView.mouse_released(event) - for example "
                "to refit the scene"}));

  // Hooks replaced after the items exist: every item calls the new ones.
  std::vector<std::string> calls;
  // Each hook records its call with the item's text form, so the order of calls can be compared as
  // a list.
  view->left_clicked = [&](QGraphicsItem* item, QGraphicsSceneMouseEvent*) {
    calls.push_back("left " + text_form(item).toStdString());
  };
  view->right_clicked = [&](QGraphicsItem* item, QGraphicsSceneMouseEvent*) {
    calls.push_back("right " + text_form(item).toStdString());
  };
  view->mouse_released = [&](QGraphicsSceneMouseEvent*) { calls.push_back("released"); };
  // A point 60% along the cable's path. The ASSERT makes sure it is the cable that takes the press
  // there, not a point marker on top of it.
  const QPointF on_cable = of(cable).path().pointAtPercent(0.6);
  ASSERT_EQ(view->scene->itemAt(on_cable, QTransform()), &of(cable));
  click(on_cable, Qt::RightButton);
  click(on_cable, Qt::MiddleButton);  // no press hook, yet the cable gets the release
  // The circle's label item takes a left press at the centre of its own box.
  click(view->vcircles[0]->sceneBoundingRect().center());
  // The sequence is: right press then release on the cable; a release alone for the middle button;
  // a left press on the circle then its release. The cable item itself stays at the scene origin.
  EXPECT_EQ(calls, (std::vector<std::string>{"right ViewCable at (0, 0)", "released", "released",
                                             "left " + text_form(view->vcircles[0]).toStdString(),
                                             "released"}));
  calls.clear();
  // A connection line takes the press but not the release hook.
  auto& line = *view->vconnections[0];
  at(cable->points.back()).setPos(100, 100);  // a line that no marker covers
  // Rebuilds the line's path from its end points' current positions, so the midpoint below
  // reflects the moved end.
  line.update_path();
  const QPointF mid = line.path().pointAtPercent(0.5);
  ASSERT_EQ(view->scene->itemAt(mid, QTransform()), &line);
  click(mid);
  // The connection line gets the left press, but no "released" entry follows it.
  EXPECT_EQ(calls, std::vector<std::string>{"left ViewConnection at (0, 0)"});
  calls.clear();
  // A click where no item lies calls no hook at all, not even the release hook.
  click(QPointF(500, 500));  // empty space
  EXPECT_TRUE(calls.empty());
}

TEST_F(RiggingViewTest, PointItemsBySizeStyleAndGuardedMove) {
  auto shackle = add_shackle();
  auto cable = add_cable();
  view->sync_from_model();
  // Every point item gets z value 9999, the same as a shackle item and below a circle label.
  for (auto* p : view->vpoints) EXPECT_EQ(p->zValue(), 9999);
  ViewPoint& u = at(model->upper_circles[0]->point);
  // An upper circle's centre is a 40-wide marker centred on the point's origin. It uses the
  // circle's pen at width 1 and is fixed in place; a shackle's points use 20-wide markers.
  EXPECT_EQ(u.rect(), QRectF(-20, -20, 40, 40));
  EXPECT_EQ(u.pen(), QPen(Qt::black, 1));
  EXPECT_TRUE(u.positionFixed);
  EXPECT_EQ(at(model->upper_circles[1]->point).pen(), QPen(qcolor(velm::GREEN), 1));
  EXPECT_EQ(at(shackle->top).rect(), QRectF(-10, -10, 20, 20));
  EXPECT_EQ(at(shackle->top).pos(), QPointF(0, 0));
  EXPECT_EQ(at(cable->points[2]).pos(), QPointF(60, 60));  // its suggested position
  EXPECT_FALSE(at(cable->points[2]).positionFixed);

  // Without a circle item the centre keeps the point item's own pen.
  auto fresh = velm_rigging::Circle2D::create(model->upper_circles[0]->node);
  // Built directly, with no circle item for its point, the centre marker keeps the default black
  // pen of width 2 but still gets the centre's size.
  ViewPoint centre(fresh->point, view.get());
  EXPECT_EQ(centre.pen(), QPen(Qt::black, 2));
  EXPECT_EQ(centre.rect(), QRectF(-20, -20, 40, 40));

  ViewPoint& p = at(cable->points[1]);
  // The move is guarded: for this point at the origin, a request for (1.5, 0.4) is refused, while
  // one for (1, -1) is carried out.
  p.update_position(QPointF(1.5, 0.4));
  EXPECT_EQ(p.pos(), QPointF(0, 0));
  p.update_position(QPointF(1, -1));
  EXPECT_EQ(p.pos(), QPointF(1, -1));
}

TEST_F(RiggingViewTest, CablePointsRelaxAndInvalidCablesDrawInMagenta) {
  auto cable = add_cable();
  cable->points.insert(cable->points.begin() + 1, std::make_shared<velm_rigging::Point>());
  cable->points[1]->parent = velm_rigging::PointParent(std::weak_ptr<Cable2D>(cable));
  // A colour index equal to the palette size wraps to the first entry, both on the item and on the
  // model's cable.
  cable->i_color = static_cast<int64_t>(velm::PALETTE().size());
  view->sync_from_model();
  const std::vector<QPointF> start{{0, 0}, {3, 0}, {12, 0}, {30, 0}};
  for (size_t i = 0; i < 4; ++i) at(cable->points[i]).setPos(start[i]);
  ViewCable& item = of(cable);
  EXPECT_EQ(item.color, velm::PALETTE().front());
  EXPECT_EQ(cable->color, velm::PALETTE().front());
  for (size_t i = 1; i < 4; ++i)
    EXPECT_EQ(at(cable->points[i]).brush(), QBrush(qcolor(item.color)));

  // The ends held: one pass uses the already moved left neighbour.
  model->connections.push_back(std::make_shared<velm_rigging::Connection2D>(
      cable->points[0], model->upper_circles[0]->point));
  // Each inner point goes to the midpoint of its neighbours, in order. Point 1 goes to (0 + 12) /
  // 2 = 6, then point 2 to (6 + 30) / 2 = 18 using the new 6. The last point stays at 30.
  item.update_positions();
  EXPECT_EQ(at(cable->points[1]).pos(), QPointF(6, 0));
  EXPECT_EQ(at(cable->points[2]).pos(), QPointF(18, 0));
  model->connections.push_back(std::make_shared<velm_rigging::Connection2D>(
      cable->points[3], model->lower_circles[0]->point));
  // A second pass from 6 and 18 gives (0 + 18) / 2 = 9, then (9 + 30) / 2 = 19.5.
  item.update_positions();
  EXPECT_EQ(at(cable->points[1]).pos(), QPointF(9, 0));
  EXPECT_EQ(at(cable->points[2]).pos(), QPointF(19.5, 0));

  // Valid now: palette colour; one end let go: magenta at the current width.
  item.update_path();
  // With both ends connected the cable is drawn in its palette colour at the unselected width 2,
  // with one path element per point.
  EXPECT_EQ(item.pen(), QPen(qcolor(item.color), 2));
  EXPECT_EQ(item.path().elementCount(), 4);
  model->connections.pop_back();
  // Selecting the item redraws it after one end was let go. It now uses the magenta of an invalid
  // cable at the selected width 8, while the model's colour stays unchanged.
  view->set_selected(&item);
  EXPECT_EQ(item.pen(), QPen(QColor(254, 0, 254), 8));
  EXPECT_EQ(cable->color, velm::PALETTE().front());
}

TEST_F(RiggingViewTest, ConnectionLinesAreDottedGreyAndMayHaveNoLength) {
  auto cable = add_cable();
  view->sync_from_model();
  model->connections.push_back(
      std::make_shared<velm_rigging::Connection2D>(cable->points[0], cable->points[2]));
  view->sync_from_model();
  at(cable->points[0]).setPos(5, 5);
  at(cable->points[2]).setPos(5, 5);
  ViewConnection& line = *view->vconnections.at(0);
  // Connection lines use a dark grey dotted pen of width 2.
  EXPECT_EQ(line.pen(), QPen(QBrush(Qt::darkGray), 2, Qt::DotLine));
  line.update_path();
  // Both ends on the same spot give a path of length zero.
  EXPECT_EQ(line.path().length(), 0);
}

TEST_F(RiggingViewTest, ShacklesPlaceTheirPointsAndWhatHangsOnThem) {
  auto shackle = add_shackle();
  shackle->_suggested_position = QPointF(100, 200);
  auto below = add_shackle();
  auto a = add_cable();
  auto b = add_cable();
  view->sync_from_model();
  ViewShackle& item = of(shackle);
  EXPECT_EQ(item.zValue(), 9999);
  // With its origin at (100, 200), the icon spans x 50.4 to 80.8 and y 125.6 to 171.2, so the
  // origin lies outside the item's own box.
  EXPECT_EQ(item.sceneBoundingRect(), QRectF(QPointF(50.4, 125.6), QPointF(80.8, 171.2)));
  model->connections.push_back(
      std::make_shared<velm_rigging::Connection2D>(a->points[0], shackle->bottom));
  model->connections.push_back(
      std::make_shared<velm_rigging::Connection2D>(b->points[0], shackle->top));

  // The bottom point goes 40 below the origin and the top point 30 above. The cable ends joined to
  // them go 10 further out: to y 250 and y 160.
  item.update_positions();
  EXPECT_EQ(at(shackle->bottom).pos(), QPointF(100, 240));
  EXPECT_EQ(at(shackle->top).pos(), QPointF(100, 170));
  EXPECT_EQ(at(a->points[0]).pos(), QPointF(100, 250));
  EXPECT_EQ(at(b->points[0]).pos(), QPointF(100, 160));
  item.setPos(101, 200.5);
  // A plain call after the move to (101, 200.5) leaves the points where they were, and old_pos
  // keeps (100, 200). Passing true makes them follow: 200.5 + 40 = 240.5.
  item.update_positions();
  EXPECT_EQ(at(shackle->bottom).pos(), QPointF(100, 240));
  EXPECT_EQ(item.old_pos, QPointF(100, 200));
  item.update_positions(true);
  EXPECT_EQ(at(shackle->bottom).pos(), QPointF(101, 240.5));
  EXPECT_EQ(at(shackle->top).pos(), QPointF(101, 170.5));
  item.setPos(100, 200);
  item.update_positions(true);
  item.setPos(102, 200);
  // From (100, 200), the move to (102, 200) is followed by a plain call, unlike the earlier move
  // to (101, 200.5).
  item.update_positions();
  EXPECT_EQ(at(shackle->bottom).pos(), QPointF(102, 240));

  model->connections.push_back(
      std::make_shared<velm_rigging::Connection2D>(shackle->bottom, below->top));
  item.update_positions(true);
  EXPECT_EQ(of(below).pos(), QPointF(0, 0));  // only the one given moves
  // Passed as the shackle to move, the one below goes to the upper shackle's x, with its origin
  // half the upper icon's height below: 200 + 45.6 / 2.
  item.update_positions(true, below);
  EXPECT_EQ(of(below).pos(), QPointF(102, 200 + item.boundingRect().height() / 2));
  EXPECT_EQ(console_lines(),
            std::vector<std::string>{"Moving connected shackle to bottom of this shackle"});

  // Dragged: the item's origin jumps to the cursor and the layout places its points.
  mouse(QEvent::GraphicsSceneMousePress, item.sceneBoundingRect().center(), Qt::LeftButton);
  mouse(QEvent::GraphicsSceneMouseMove, QPointF(300, 300), Qt::LeftButton);
  EXPECT_EQ(item.pos(), QPointF(300, 300));
  EXPECT_EQ(at(shackle->bottom).pos(), QPointF(300, 340));
  EXPECT_EQ(at(a->points[0]).pos(), QPointF(300, 350));
}

TEST_F(RiggingViewTest, ShackleIconsFollowStateAndADoubleClickTurnsTheShackle) {
  auto shackle = add_shackle();
  shackle->_suggested_position = QPointF(100, 200);
  view->sync_from_model();
  ViewShackle& item = of(shackle);
  // Each repaintNeeded of the renderer counts one loading of an icon.
  QSignalSpy loads(item.renderer(), &QSvgRenderer::repaintNeeded);
  int changes = 0, stops = 0;
  view->onUserChanged = [&] { ++changes; };
  view->before_model_change = [&] { ++stops; };

  // Connected at its top only: disabled icons; each double click flips and tells the owner.
  model->connections.push_back(
      std::make_shared<velm_rigging::Connection2D>(shackle->top, model->upper_circles[0]->point));
  // The double click lands on the icon. Each flip calls before_model_change and onUserChanged once
  // each, and the icon shows the disabled form because only the top is connected.
  mouse(QEvent::GraphicsSceneMouseDoubleClick, QPointF(65, 150), Qt::LeftButton);
  EXPECT_EQ(shackle->orientation, ShackleOrientation::bowDown);
  EXPECT_EQ(item._current_url, ":/icons/icons/shackle_bowdown_disabled.svg");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(stops, 1);
  mouse(QEvent::GraphicsSceneMouseDoubleClick, QPointF(65, 150), Qt::LeftButton);
  EXPECT_EQ(shackle->orientation, ShackleOrientation::bowUp);
  EXPECT_EQ(item._current_url, ":/icons/icons/shackle_bowup_disabled.svg");

  // Valid and bow down: the full icon, loaded once.
  shackle->orientation = ShackleOrientation::bowDown;
  model->connections.push_back(std::make_shared<velm_rigging::Connection2D>(
      shackle->bottom, model->lower_circles[0]->point));
  loads.clear();
  // Calling update_pixmap again with an unchanged icon address loads nothing.
  item.update_pixmap();
  EXPECT_EQ(item._current_url, ":/icons/icons/shackle_bowdown.svg");
  EXPECT_EQ(loads.count(), 1);
  item.update_pixmap();
  EXPECT_EQ(loads.count(), 1);
}

TEST_F(RiggingViewTest, CirclesPlaceTheirLabelAndHangWhatIsConnected) {
  auto top_hung = add_shackle();
  auto bottom_hung = add_shackle();
  auto near = add_cable();
  auto far = add_cable();
  view->sync_from_model();
  ViewCircle& label = *view->vcircles[0];
  ViewPoint& centre = *label.visual();
  // The label's width sets how far left of the centre the label is placed.
  const double width = label.sceneBoundingRect().width();
  centre.setPos(0, 10);
  label.update_positions();
  // At x 0 the label lies to the left, ending at the centre. At x 0.5 it starts at the centre and
  // runs to the right.
  EXPECT_EQ(label.pos(), QPointF(-width, 10));
  EXPECT_EQ(label.zValue(), 999999);
  centre.setPos(0.5, 10);
  label.update_positions();
  EXPECT_EQ(label.pos(), QPointF(0.5, 10));

  for (const auto& p : {top_hung->top, bottom_hung->bottom, near->points[0], far->points[0]})
    model->connections.push_back(std::make_shared<velm_rigging::Connection2D>(p, centre.point));
  at(near->points[0]).setPos(1.5, 10);  // 1.5 from the centre: stays
  at(far->points[0]).setPos(2.5, 10);
  label.update_positions();
  // A shackle hung by its top goes to 40 below the centre and one hung by its bottom to 50 above.
  // Both take the centre's x and are fixed in place.
  EXPECT_EQ(of(top_hung).pos(), QPointF(0.5, 50));
  EXPECT_EQ(of(bottom_hung).pos(), QPointF(0.5, -40));
  EXPECT_TRUE(of(top_hung).positionFixed && of(bottom_hung).positionFixed);
  EXPECT_EQ(at(near->points[0]).pos(), QPointF(1.5, 10));
  // A point 2.5 from the centre snaps onto it, while one 1.5 away is left alone.
  EXPECT_EQ(at(far->points[0]).pos(), QPointF(0.5, 10));
  EXPECT_FALSE(of(near).path().isEmpty());  // redrawn

  // Without a centre item: no marker, nothing done.
  auto lone = velm_rigging::Circle2D::create(model->lower_circles[0]->node);
  // The centre's handle is lent to the point only for construction, then dropped, so visual()
  // finds nothing.
  lone->point->visual = centre.handle;
  ViewCircle orphan(lone, view.get());
  lone->point->visual.reset();
  EXPECT_EQ(orphan.visual(), nullptr);
  orphan.update_positions();
  EXPECT_EQ(orphan.pos(), QPointF(0, 0));
}

TEST_F(RiggingViewTest, SyncKeepsOneItemPerElementAndRetiresTheRest) {
  view->sync_from_model();  // only the three circles and their centres
  EXPECT_EQ(view->vcircles.size(), 3u);
  EXPECT_EQ(view->vpoints.size(), 3u);
  // The three circle labels and their three centre markers.
  EXPECT_EQ(view->scene->items().size(), 6);
  auto cable = add_cable();
  auto shackle = add_shackle();
  // Elements shown in another view get items here as well.
  RiggingView other(model);
  other.sync_from_model();
  // The other view's sync takes over the shackle item, and this view's next sync points it back
  // here.
  ASSERT_EQ(of(shackle).rv, &other);
  view->sync_from_model();
  EXPECT_EQ(of(shackle).rv, view.get());
  EXPECT_EQ(at(cable->points[0]).rv, view.get());
  EXPECT_EQ(view->vcables.size(), 1u);
  // The three centres, the shackle's two points and the cable's three points.
  EXPECT_EQ(view->vpoints.size(), 8u);
  model->connect(shackle->top, model->upper_circles[0]->point);
  model->connect(shackle->bottom, cable->points[0]);
  view->sync_from_model();
  EXPECT_EQ(view->scene->items().size(), 15);  // 3 labels, 1 cable, 1 shackle, 8 points, 2 lines

  QSignalSpy loads(of(shackle).renderer(), &QSvgRenderer::repaintNeeded);
  const auto before = view->scene->items();
  view->sync_from_model();
  // A sync with no change in the model keeps the same item list and loads no icon.
  EXPECT_EQ(view->scene->items(), before);
  EXPECT_EQ(loads.count(), 0);
}

TEST_F(RiggingViewTest, ADeletedShackleTakesItsItemsAndExpiresTheirVisuals) {
  auto shackle = add_shackle();
  shackle->_suggested_position = QPointF(100, 200);
  auto cable = add_cable();
  view->sync_from_model();
  model->connect(shackle->bottom, cable->points[0]);
  model->connect(shackle->top, model->upper_circles[0]->point);
  view->sync_from_model();
  view->update_positions();
  ViewShackle* item = &of(shackle);

  // Deleted while its item holds the mouse grab of a press.
  mouse(QEvent::GraphicsSceneMousePress, item->sceneBoundingRect().center(), Qt::LeftButton);
  // The press makes the shackle item the mouse grabber. The release after the deletion must still
  // go through.
  ASSERT_EQ(view->scene->mouseGrabberItem(), item);
  EXPECT_TRUE(item->handle->isUnderMouse());  // the grab answers, with or without a cursor
  EXPECT_FALSE(at(cable->points[1]).handle->isUnderMouse());
  // Kept because the deletion removes these connections from the model, and their visual handles
  // are checked afterwards.
  const auto connections = model->connections;
  model->delete_item(shackle);
  view->sync_from_model();
  mouse(QEvent::GraphicsSceneMouseRelease, QPointF(65, 150), Qt::LeftButton);
  EXPECT_FALSE(view->contains(item));
  EXPECT_EQ(item->scene(), nullptr);
  EXPECT_TRUE(view->vshackles.empty());
  EXPECT_TRUE(view->vconnections.empty());
  // Only the centres and the cable's points remain.
  EXPECT_EQ(view->vpoints.size(), 3u + cable->points.size());
  // The model's weak handles to every removed item have all expired.
  for (const auto& w : {shackle->visual, shackle->top->visual, shackle->bottom->visual,
                        connections[0]->visual, connections[1]->visual})
    EXPECT_TRUE(w.expired());
  EXPECT_TRUE(view->contains(&of(cable)));
}

TEST_F(RiggingViewTest, SelectionMarksOneCableOrShackle) {
  view->set_selected(nullptr);  // empty view: nothing happens
  auto a = add_cable();
  auto b = add_cable();
  auto shackle = add_shackle();
  view->sync_from_model();
  // Selecting the second cable takes the mark off the first, whose width drops back from 8 to 2.
  view->set_selected(&of(a));
  view->set_selected(&of(b));
  EXPECT_EQ(of(a).linewidth, 2);
  EXPECT_EQ(of(b).linewidth, 8);
  // A shackle is marked through Qt's own selection, and selecting it unmarks the cable.
  view->set_selected(&of(shackle));
  EXPECT_EQ(of(b).linewidth, 2);
  EXPECT_TRUE(of(shackle).isSelected());
  // Selecting nothing, a point or a circle label clears both the cable's width and the shackle's
  // selection.
  for (QGraphicsItem* other :
       std::vector<QGraphicsItem*>{nullptr, view->vpoints[0], view->vcircles[0]}) {
    view->set_selected(&of(a));
    view->set_selected(&of(shackle));
    view->set_selected(other);
    EXPECT_EQ(of(a).linewidth, 2);
    EXPECT_FALSE(of(shackle).isSelected());
  }
}

TEST_F(RiggingViewTest, Screenshot) {
  auto shackle = add_shackle();
  shackle->_suggested_position = QPointF(0, 80);
  auto valid = add_cable();
  auto loose = add_cable();
  loose->i_color = 1;
  // The loose cable's ends are placed apart from the rest of the rig, so that it stays separate in
  // the picture.
  loose->points[0]->_suggested_position = QPointF(150, 150);
  loose->points[2]->_suggested_position = QPointF(200, 250);
  view->sync_from_model();
  model->connect(shackle->top, model->upper_circles[0]->point);
  model->connect(shackle->bottom, valid->points[0]);
  model->connect(valid->points.back(), model->lower_circles[0]->point);
  view->sync_from_model();
  view->update_positions();
  view->set_selected(&of(valid));
  QGraphicsView widget(view->scene.get());
  widget.setRenderHint(QPainter::Antialiasing);
  widget.resize(500, 500);
  // A margin of 20 on each side of every item's bounds goes into the fitted view.
  widget.fitInView(view->scene->itemsBoundingRect().adjusted(-20, -20, 20, 20),
                   Qt::KeepAspectRatio);
  velm::testing::save_screenshot(widget, "rigging_view_items");
  // Every kind of item is there as it should look, and shown whole: the three circles, the
  // connected shackle with its valid icon, the connections, the valid cable in its colour drawn
  // selected, and the loose cable in the colour of what is not valid.
  EXPECT_EQ(view->vcircles.size(), 3u);
  EXPECT_EQ(view->vconnections.size(), 3u);
  for (QGraphicsItem* item : std::vector<QGraphicsItem*>{
           &of(shackle), &at(shackle->top), &at(shackle->bottom), &of(valid), &of(loose)})
    EXPECT_TRUE(view->contains(item)) << text_form(item).toStdString();
  // With both ends connected and bow up, the shackle shows its full icon.
  EXPECT_EQ(of(shackle)._current_url, ":/icons/icons/shackle_bowup.svg");
  EXPECT_EQ(of(valid).pen(), QPen(qcolor(of(valid).color), 8));
  // The loose cable is magenta at width 2, since it is not selected.
  EXPECT_EQ(of(loose).pen(), QPen(QColor(254, 0, 254), 2));
  // No item is cut off at the edge of the widget.
  EXPECT_EQ(items_cut_off(widget), std::vector<std::string>{});
}

}  // namespace
}  // namespace velm_rigging_gui
