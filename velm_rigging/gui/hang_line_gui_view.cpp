// RiggingView: hooks, event routing, colours, selection and item lifetime.
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <algorithm>

#include "velm/core/channels.h"
#include "velm_rigging/gui/forms/icons_rc.h"
#include "velm_rigging/gui/hang_line_gui.h"

namespace velm_rigging_gui {

QPointF ItemHandle::pos() const {
  return item_->pos();
}

bool ItemHandle::isUnderMouse() const {
  if (item_->scene() != nullptr && item_->scene()->mouseGrabberItem() == item_) return true;
  return item_->isUnderMouse();
}

QString text_form(const QGraphicsItem* item) {
  if (item == nullptr) return QStringLiteral("None");
  const char* kind = "QGraphicsItem";
  switch (item->type()) {
    case ViewPoint::Type:
      kind = "ViewPoint";
      break;
    case ViewCable::Type:
      kind = "ViewCable";
      break;
    case ViewConnection::Type:
      kind = "ViewConnection";
      break;
    case ViewShackle::Type:
      kind = "ViewShackle";
      break;
    case ViewCircle::Type:
      kind = "ViewCircle";
      break;
    default:
      break;
  }
  // The item's position: no item of the view has a parent, so it is the scene position of the
  // item's origin (the shackle icon's scaling moves its drawing, not its origin).
  const QPointF p = item->pos();
  return QStringLiteral("%1 at (%2, %3)")
      .arg(QLatin1String(kind), QString::number(p.x()), QString::number(p.y()));
}

void press_to_hooks(QGraphicsItem* item, RiggingView& rv, QGraphicsSceneMouseEvent* event) {
  // The event stays accepted and the base handler is not run: the item takes the mouse, and Qt's
  // own selection on click does not happen.
  if (event->button() == Qt::RightButton && rv.right_clicked) rv.right_clicked(item, event);
  if (event->button() == Qt::LeftButton && rv.left_clicked) rv.left_clicked(item, event);
}

void RiggingScene::keyPressEvent(QKeyEvent* event) {
  rv_->SceneKeyPressEvent(event);
}

void RiggingScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  rv_->SceneMouseReleaseEvent(event);
}

RiggingView::RiggingView(std::shared_ptr<velm_rigging::Model2D> model_)
    : scene(std::make_unique<RiggingScene>(this)), model(std::move(model_)) {
  icons_rc::register_module();
  left_clicked = [](QGraphicsItem* item, QGraphicsSceneMouseEvent*) {
    velm::detail("Left-click on " + text_form(item).toStdString());
    velm::detail("Left-click event can be assigned to RiggingView.left_clicked(item, event)");
  };
  right_clicked = [](QGraphicsItem* item, QGraphicsSceneMouseEvent*) {
    velm::detail("Right-click on " + text_form(item).toStdString());
    velm::detail("Right-click event can be assigned to RiggingView.right_clicked(item, event)");
  };
  mouse_released = [](QGraphicsSceneMouseEvent*) {
    velm::detail(
        "mouse-release can be assigned to RiggingView.mouse_released(event) - for example to "
        "refit the scene");
  };
}

RiggingView::~RiggingView() {
  // The scene deletes the items it shows; items keep no pointer that their destructors follow.
  scene->clear();
}

void RiggingView::SceneMouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  scene->standard_mouse_release(event);
}

void RiggingView::SceneKeyPressEvent(QKeyEvent* event) {
  velm::detail("Key release event");
  if (event->key() == Qt::Key_Delete) {
    if (onDeleteKeyPressed) onDeleteKeyPressed();
    return;
  }
  // Every other key goes on to the view and the window that holds it (Escape cancels a dialog).
  event->ignore();
}

void RiggingView::on_user_changed_event() {
  if (onUserChanged) onUserChanged();
}

void RiggingView::notify_before_model_change() {
  if (before_model_change) before_model_change();
}

velm::Color RiggingView::give_next_color(int64_t i_color) const {
  const auto& palette = velm::PALETTE();
  const auto n = static_cast<int64_t>(palette.size());
  const int64_t i = ((i_color % n) + n) % n;
  return palette[static_cast<size_t>(i)];
}

void RiggingView::set_selected(QGraphicsItem* item) {
  for (auto* cable : vcables) cable->linewidth = 2;
  for (auto* shackle : vshackles) shackle->setSelected(false);
  if (auto* cable = qgraphicsitem_cast<ViewCable*>(item)) cable->linewidth = 8;
  if (auto* shackle = qgraphicsitem_cast<ViewShackle*>(item)) shackle->setSelected(true);
  for (auto* cable : vcables) cable->update_path();
}

bool RiggingView::contains(const QGraphicsItem* item) const {
  auto in = [item](const auto& list) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  return item != nullptr &&
         (in(vcables) || in(vpoints) || in(vshackles) || in(vcircles) || in(vconnections));
}

void RiggingView::retire(QGraphicsItem* item, ViewItemBase& base) {
  scene->removeItem(item);
  base.handle.reset();
  retired_.emplace_back(item);
}

}  // namespace velm_rigging_gui
