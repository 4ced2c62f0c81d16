// ViewCable and ViewConnection: the lines of slings, grommets and connections.
#include <QPainterPath>
#include <QPen>

#include "velm_rigging/gui/hang_line_gui.h"

namespace velm_rigging_gui {
// Hands the cable a handle as its `visual` and takes the palette colour at the cable's i_color,
// writing it back to cable->color so the element keeps the colour its line is drawn in.
ViewCable::ViewCable(std::shared_ptr<velm_rigging::Cable2D> cable_, RiggingView* rv_,
                     QGraphicsItem* parent)
    : QGraphicsPathItem(parent) {
  setPos(0, 0);
  cable = std::move(cable_);
  handle = std::make_shared<ItemHandle>(this);
  cable->visual = handle;
  rv = rv_;
  linewidth = 2;
  color = rv->give_next_color(cable->i_color);
  cable->color = color;
}

void ViewCable::update_positions() {
  const auto& points = cable->points;
  // Only interior points move, so a cable of fewer than three points is left as it is. One pass
  // from first to last: each midpoint uses its successor's old position. Example: x = 0, 5, 5, 30
  // gives 2.5, then (2.5 + 30) / 2 = 16.25.
  for (size_t i = 1; i + 1 < points.size(); ++i) {
    if (rv->model->is_connected(points[i])) continue;
    ViewPoint& item = point_item(points[i]);
    if (item.positionFixed) continue;
    item.setPos(0.5 * (point_item(points[i - 1]).pos() + point_item(points[i + 1]).pos()));
  }
}

void ViewCable::update_path() {
  QPainterPath path;
  const QColor pen_color =
      cable->is_valid() ? QColor(color[0], color[1], color[2]) : QColor(254, 0, 254);
  setPen(QPen(pen_color, linewidth));
  bool first = true;
  // Each point of the cable must already have an item, since point_item throws AttributeError
  // otherwise.
  for (const auto& point : cable->points) {
    const QPointF p = point_item(point).pos();
    if (first)
      path.moveTo(p);
    else
      path.lineTo(p);
    first = false;
  }
  setPath(path);
}

void ViewCable::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  press_to_hooks(this, *rv, event);
}

void ViewCable::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (rv->mouse_released) rv->mouse_released(event);
}

ViewConnection::ViewConnection(std::shared_ptr<velm_rigging::Connection2D> connection_,
                               RiggingView* rv_, QGraphicsItem* parent)
    : QGraphicsPathItem(parent) {
  setPos(0, 0);
  setPen(QPen(QBrush(Qt::darkGray), 2, Qt::DotLine));
  connection = std::move(connection_);
  handle = std::make_shared<ItemHandle>(this);
  connection->visual = handle;
  rv = rv_;
}

void ViewConnection::update_path() {
  QPainterPath path;
  // Both end points need items here, as in ViewCable::update_path.
  path.moveTo(point_item(connection->points[0]).pos());
  path.lineTo(point_item(connection->points[1]).pos());
  setPath(path);
}

void ViewConnection::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  press_to_hooks(this, *rv, event);
}

}  // namespace velm_rigging_gui
