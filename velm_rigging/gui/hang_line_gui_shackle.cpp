// ViewShackle: the icon of one shackle, which places the shackle's points.
#include <QGraphicsSceneMouseEvent>
#include <QSvgRenderer>

#include "velm/core/channels.h"
#include "velm_rigging/gui/hang_line_gui.h"

namespace velm_rigging_gui {
namespace {

// The item starts on this icon and _current_url records it, so update_pixmap reloads only when the
// icon must differ.
const QString BOWUP_DISABLED = QStringLiteral(":/icons/icons/shackle_bowup_disabled.svg");

// Moves the items of the cable points connected to `point` to `cable_offset` from the point's item,
// and connecting_shackle's item, when it hangs there, half this item's icon height up or down.
void place_connected(ViewShackle& self, const std::shared_ptr<velm_rigging::Point>& point,
                     QPointF cable_offset, double shackle_direction,
                     const std::shared_ptr<velm_rigging::Shackle2D>& connecting_shackle,
                     const char* line) {
  // The point item's position is read once, so update_positions must place the bottom and top
  // items before calling this.
  const QPointF at = point_item(point).pos();
  for (const auto& p : self.rv->model->points_connected_to(point)) {
    if (p->parent.cable() != nullptr) {
      point_item(p).setPos(at + cable_offset);
    } else if (connecting_shackle != nullptr && p->parent.shackle() == connecting_shackle) {
      velm::detail(line);
      QPointF target = self.pos();
      target.setY(target.y() + shackle_direction * self.boundingRect().height() / 2);
      if (auto* item = item_of<ViewShackle>(connecting_shackle->visual)) item->setPos(target);
    }
  }
}

}  // namespace

ViewShackle::ViewShackle(std::shared_ptr<velm_rigging::Shackle2D> shackle_, RiggingView* rv_,
                         QGraphicsItem* parent)
    : QGraphicsSvgItem(BOWUP_DISABLED, parent) {
  _current_url = BOWUP_DISABLED;
  positionFixed = false;
  setFlag(ItemIsSelectable, true);
  // The view box is read from the icon loaded by the base constructor, before any scaling is
  // applied.
  const QRectF box = renderer()->viewBoxF();
  setScale(0.38);
  // The negated full view-box size, as the layout's offsets were measured with.
  setTransformOriginPoint(-box.width(), -box.height());
  // The item is drawn behind the other items; sync_from_model lifts the shackles it creates to
  // 9999 afterwards.
  setZValue(-9999);
  // The suggested position is read from shackle_ here, before the pointer is moved into the
  // member.
  if (shackle_->_suggested_position) setPos(*shackle_->_suggested_position);
  shackle = std::move(shackle_);
  handle = std::make_shared<ItemHandle>(this);
  shackle->visual = handle;
  rv = rv_;
  old_pos.reset();
}

void ViewShackle::update_pixmap() {
  const bool bow_up = shackle->orientation == velm_rigging::ShackleOrientation::bowUp;
  QString url;
  if (shackle->is_valid())
    url = bow_up ? QStringLiteral(":/icons/icons/shackle_bowup.svg")
                 : QStringLiteral(":/icons/icons/shackle_bowdown.svg");
  else
    url = bow_up ? BOWUP_DISABLED : QStringLiteral(":/icons/icons/shackle_bowdown_disabled.svg");
  if (url == _current_url) return;
  renderer()->load(url);
  _current_url = url;
  update();
}

void ViewShackle::update_positions(
    bool force_update, const std::shared_ptr<velm_rigging::Shackle2D>& connecting_shackle) {
  update_pixmap();
  const QPointF p = pos();
  // old_pos is empty on the first call, so the points are always placed once. After that, moves
  // shorter than 2 are skipped unless forced. With p = (100, 100): bottom at (100, 140), top at
  // (100, 70), cable points on the bottom at (100, 150).
  if (!force_update && old_pos && (p - *old_pos).manhattanLength() < 2) return;
  point_item(shackle->bottom).setPos(p + QPointF(0, 40));
  point_item(shackle->top).setPos(p + QPointF(0, -30));
  old_pos = p;
  place_connected(*this, shackle->bottom, QPointF(0, 10), +1, connecting_shackle,
                  "Moving connected shackle to bottom of this shackle");
  place_connected(*this, shackle->top, QPointF(0, -10), -1, connecting_shackle,
                  "Moving connected shackle on top of this shackle");
}

void ViewShackle::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  press_to_hooks(this, *rv, event);
}

void ViewShackle::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  // The shackle follows the cursor's scene position; the view then re-places every dependent item.
  setPos(event->scenePos());
  rv->update_positions();
}

void ViewShackle::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (rv->mouse_released) rv->mouse_released(event);
}

void ViewShackle::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*) {
  // Listeners are told before the orientation flips, so they still see the old state.
  rv->notify_before_model_change();
  shackle->orientation = shackle->orientation == velm_rigging::ShackleOrientation::bowUp
                             ? velm_rigging::ShackleOrientation::bowDown
                             : velm_rigging::ShackleOrientation::bowUp;
  // The icon is refreshed before the change is reported, so listeners see the new bow direction
  // drawn.
  update_pixmap();
  rv->on_user_changed_event();
}

}  // namespace velm_rigging_gui
