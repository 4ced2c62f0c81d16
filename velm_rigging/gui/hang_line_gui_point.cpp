// ViewPoint: the marker of one connection point.
#include <QBrush>
#include <QPen>
#include <cmath>

#include "velm/core/errors.h"
#include "velm_rigging/gui/hang_line_gui.h"

namespace velm_rigging_gui {

ViewPoint::ViewPoint(std::shared_ptr<velm_rigging::Point> point_, RiggingView* rv_,
                     QGraphicsItem* parent)
    : QGraphicsEllipseItem(parent), point(std::move(point_)) {
  // The handle is stored on the model point so that item_of<ViewPoint>(point->visual) finds this
  // item again; point_item relies on that link.
  handle = std::make_shared<ItemHandle>(this);
  point->visual = handle;
  rv = rv_;
  positionFixed = false;
  setZValue(9999);
  // A point on a circle gets a ring 40*SCALE across with a black pen of width 2, any other a disc
  // 20*SCALE across; both are centred on the item's origin.
  if (point->parent.circle() != nullptr) {
    setPen(QPen(Qt::black, 2));
    setRect(-20 * SCALE, -20 * SCALE, 40 * SCALE, 40 * SCALE);
  } else {
    setRect(-10 * SCALE, -10 * SCALE, 20 * SCALE, 20 * SCALE);
  }
  _drag_onto = nullptr;
  // The suggested position is taken only when both coordinates are finite; otherwise the item
  // keeps its default position.
  if (point->_suggested_position && std::isfinite(point->_suggested_position->x()) &&
      std::isfinite(point->_suggested_position->y()))
    setPos(*point->_suggested_position);
}

ViewPoint& point_item(const std::shared_ptr<velm_rigging::Point>& point) {
  auto* item = point ? item_of<ViewPoint>(point->visual) : nullptr;
  if (item == nullptr) throw velm::AttributeError("The point has no item in the view");
  return *item;
}

void ViewPoint::update_position(const QPointF& new_position) {
  // Moves shorter than 2 in Manhattan length are dropped: from (0, 0) to (1, 0.5) gives 1.5, so
  // the item stays put.
  if ((new_position - pos()).manhattanLength() < 2) return;
  setPos(new_position);
}

QPainterPath ViewPoint::shape() const {
  // The base shape is rebuilt only when the rect or the pen has changed since it was cached.
  if (!shape_cache_ || shape_cache_->rect != rect() || shape_cache_->pen != pen())
    shape_cache_ = ShapeCache{rect(), pen(), QGraphicsEllipseItem::shape()};
  return shape_cache_->shape;
}

void ViewPoint::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  press_to_hooks(this, *rv, event);
}

}  // namespace velm_rigging_gui
