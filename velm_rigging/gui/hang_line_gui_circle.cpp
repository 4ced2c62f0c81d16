// ViewCircle: the label of one end circle, which hangs what is connected to the circle's centre.
#include <QFont>
#include <QPen>

#include "velm_rigging/gui/hang_line_gui.h"

namespace velm_rigging_gui {

ViewCircle::ViewCircle(std::shared_ptr<velm_rigging::Circle2D> circle_, RiggingView* rv_)
    : QGraphicsSimpleTextItem(nullptr) {
  circle = std::move(circle_);
  // Throws AttributeError when the centre point has no item yet. The centre's pen is green for a
  // round bar and black otherwise.
  ViewPoint& centre = point_item(circle->point);
  if (circle->is_roundbar())
    centre.setPen(QPen(QColor(velm::GREEN[0], velm::GREEN[1], velm::GREEN[2]), 1));
  else
    centre.setPen(QPen(Qt::black, 1));
  handle = std::make_shared<ItemHandle>(this);
  circle->visual = handle;
  rv = rv_;
  // A fixed centre is treated as placed: free-point relaxation skips it, and in shackles_apart a
  // free shackle gives way to it.
  centre.positionFixed = true;
  QFont label_font = font();
  label_font.setPixelSize(LABEL_PIXEL_SIZE);
  setFont(label_font);
  setText(QString::fromStdString(circle->node->name()));
}

ViewPoint* ViewCircle::visual() const {
  return item_of<ViewPoint>(circle->point->visual);
}

void ViewCircle::update_positions() {
  ViewPoint* centre = visual();
  if (centre == nullptr) return;
  setPos(label_rect_at(centre->pos()).topLeft());
  // Keeps the label drawn above the other items.
  setZValue(999999);
  // A connected cable point snaps onto the centre and its line is redrawn. A shackle connected by
  // its top hangs 40 below the centre; one connected by its bottom sits 50 above it. Example:
  // centre (100, 200) with a top connected puts the shackle at (100, 240).
  for (const auto& q : rv->model->points_connected_to(circle->point)) {
    if (auto cable = q->parent.cable()) {
      point_item(q).update_position(centre->pos());
      if (auto* cable_item = item_of<ViewCable>(cable->visual)) cable_item->update_path();
    } else if (auto shackle = q->parent.shackle()) {
      const QPointF offset = q == shackle->top ? QPointF(0, 40) : QPointF(0, -50);
      if (auto* shackle_item = item_of<ViewShackle>(shackle->visual)) {
        shackle_item->setPos(centre->pos() + offset);
        // Marks the shackle as hung by a circle. RiggingView::update_positions clears this flag
        // before calling the circles.
        shackle_item->positionFixed = true;
        shackle_item->update_positions();
      }
    }
  }
}

QRectF ViewCircle::label_rect_at(const QPointF& centre) const {
  // The size the label has where it stands now.
  const QSizeF size = sceneBoundingRect().size();
  // Right of the centre when x > 0; otherwise the label ends at the centre. Example: centre (-30,
  // 10) with width 60 gives top-left (-90, 10). A centre at x = 0 also goes left.
  const QPointF top_left = centre.x() > 0 ? centre : QPointF(centre.x() - size.width(), centre.y());
  return {top_left, size};
}

void ViewCircle::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  press_to_hooks(this, *rv, event);
}

void ViewCircle::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (rv->mouse_released) rv->mouse_released(event);
}

}  // namespace velm_rigging_gui
