// Editing the rig's topology with the mouse: a point of a sling, grommet or shackle dragged off its
// connections and dropped onto a shackle point or a circle centre (ViewPoint's move and release
// handlers, RiggingView::connect_points and RiggingView::disconnect_point).
#include <QBrush>
#include <QGraphicsSceneMouseEvent>
#include <algorithm>

#include "velm/core/channels.h"
#include "velm/core/settings.h"
#include "velm_rigging/gui/hang_line_gui.h"

namespace velm_rigging_gui {
namespace {

// Runs an event handler's work; a failure is logged, never handed to Qt's event loop.
template <class Work>
void guarded(Work work) {
  try {
    work();
  } catch (...) {
    velm::VELM_GUI_LOGGER().log_exception("2D view");
  }
}

// The item of the shackle that owns the point; null when the point is no shackle's or the shackle
// has no item.
ViewShackle* shackle_item_of(const velm_rigging::Point& point) {
  auto shackle = point.parent.shackle();
  return shackle ? item_of<ViewShackle>(shackle->visual) : nullptr;
}

bool in_model(const velm_rigging::Model2D& model, const std::shared_ptr<velm_rigging::Point>& p) {
  const auto points = model.points();
  return std::find(points.begin(), points.end(), p) != points.end();
}

}  // namespace

void ViewPoint::_clean_drag_onto() {
  if (_drag_onto == nullptr) return;
  _drag_onto->setBrush(QBrush(Qt::white));
  _drag_onto = nullptr;
}

void ViewPoint::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  guarded([&] { drag_to(event); });
}

void ViewPoint::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  guarded([&] { drop(event); });
}

void ViewPoint::drag_to(QGraphicsSceneMouseEvent* event) {
  positionFixed = true;
  update_position(event->scenePos());

  // A circle's centre moves its circle and never connects.
  if (auto circle = point->parent.circle()) {
    if (auto* circle_item = item_of<ViewCircle>(circle->visual)) circle_item->update_positions();
    rv->update_positions();
    return;
  }
  if (point->parent.cable() != nullptr || point->parent.shackle() != nullptr)
    rv->disconnect_point(this);
  // The resynchronisation took this point out of the model: nothing more to drag.
  if (scene() == nullptr) return;

  QList<QGraphicsItem*> under_cursor = scene()->items(event->scenePos());
  under_cursor.removeAll(this);
  rv->update_positions();

  // The topmost shackle point or circle centre under the cursor becomes the drop target.
  for (QGraphicsItem* item : under_cursor) {
    auto* target = qgraphicsitem_cast<ViewPoint*>(item);
    if (target == nullptr) continue;
    if (target == _drag_onto) return;
    if (target->point->parent.cable() != nullptr) continue;
    _clean_drag_onto();
    _drag_onto = target;
    target->setBrush(QBrush(QColor(velm::BLUE_LIGHT[0], velm::BLUE_LIGHT[1], velm::BLUE_LIGHT[2])));
    return;
  }
  _clean_drag_onto();
}

void ViewPoint::drop(QGraphicsSceneMouseEvent* event) {
  if (event->button() == Qt::RightButton) return;
  if (event->button() != Qt::LeftButton) {
    if (rv->mouse_released) rv->mouse_released(event);
    return;
  }
  // The target stays recorded after a drop; one that has left the view or the model since (its
  // shackle deleted) is forgotten, or the drop would connect to a point outside the model.
  if (_drag_onto != nullptr &&
      (!rv->contains(_drag_onto) || !in_model(*rv->model, _drag_onto->point)))
    _clean_drag_onto();

  if (_drag_onto != nullptr) {
    velm::detail("Dragged onto " + text_form(_drag_onto).toStdString());
    if (rv->model->are_connected(point, _drag_onto->point)) {
      velm::console("Already connected");
      return;
    }
    rv->connect_points(this, _drag_onto);
    return;
  }
  // Released over nothing: a shackle's point goes back onto its shackle.
  if (auto* shackle_item = shackle_item_of(*point)) shackle_item->update_positions(true);
  if (rv->mouse_released) rv->mouse_released(event);
}

void RiggingView::connect_points(ViewPoint* point1, ViewPoint* point2) {
  const auto& dragged = point1->point;
  const auto& onto = point2->point;
  const auto cable1 = dragged->parent.cable();
  const auto shackle1 = dragged->parent.shackle();
  const auto shackle2 = onto->parent.shackle();
  const auto circle2 = onto->parent.circle();

  if (cable1 && (shackle2 || circle2)) {
    notify_before_model_change();
    model->connect(dragged, onto);
    // The shackle puts the cable's point beside its own point.
    if (auto* item = shackle_item_of(*onto)) item->update_positions(true);
  } else if (shackle1 && shackle2) {
    // Refused drops put the dragged point back onto its shackle and change nothing else.
    auto refuse = [&](const char* line) {
      velm::console(line);
      if (auto* item = item_of<ViewShackle>(shackle1->visual)) item->update_positions(true);
    };
    // Joined to itself, a shackle would count as valid while holding nothing.
    if (shackle1 == shackle2) return refuse("Cannot connect a shackle to itself");
    if ((dragged == shackle1->top) == (onto == shackle2->top))
      return refuse("Cannot connect top to top or bottom to bottom");
    notify_before_model_change();
    model->connect(dragged, onto);
    // The target shackle hangs the dragged one below it or sets it on top.
    if (auto* item = item_of<ViewShackle>(shackle2->visual)) item->update_positions(true, shackle1);
  } else if (shackle1 && circle2) {
    notify_before_model_change();
    model->connect(dragged, onto);
    if (auto* item = item_of<ViewCircle>(circle2->visual)) item->update_positions();
  }
  sync_from_model();
  update_positions();
  on_user_changed_event();
}

void RiggingView::disconnect_point(ViewPoint* point) {
  const auto& p = point->point;
  if (!model->is_connected(p)) return;
  velm::detail("removing connection");
  notify_before_model_change();
  model->disconnect(p);
  // The shackle steps away from what hung below it, or from what it hung from.
  if (auto shackle = p->parent.shackle()) {
    if (auto* item = item_of<ViewShackle>(shackle->visual))
      item->moveBy(0, p == shackle->bottom ? -30 : 30);
  }
  sync_from_model();
  update_positions();
  on_user_changed_event();
}

}  // namespace velm_rigging_gui
