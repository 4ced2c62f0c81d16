#include "velm/gui/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

namespace velm::gui {

namespace {

constexpr const char* kFilterName = "velm_wheel_guard";

bool has_focus(const QWidget* field) {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == field || field->isAncestorOf(focus));
}

// A wheel field takes the focus from a click or Tab only: Qt gives a widget whose policy includes
// the wheel the focus before the wheel event reaches it, and the field would then take the turn.
void strip_wheel_focus(QWidget* widget) {
  if (is_wheel_field(widget) && widget->focusPolicy() == Qt::WheelFocus)
    widget->setFocusPolicy(Qt::StrongFocus);
}

// Hands the turn to the widgets that hold the field, from its parent outwards, until one takes it,
// as Qt passes on a turn that a widget ignores; a window or a widget that keeps its mouse events
// ends the way.
void pass_to_holders(QWidget* field, const QWheelEvent& event) {
  QPointF at = field->mapToParent(event.position());
  for (QPointer<QWidget> w = field->parentWidget(); w; w = w->parentWidget()) {
    QWheelEvent turn(at, event.globalPosition(), event.pixelDelta(), event.angleDelta(),
                     event.buttons(), event.modifiers(), event.phase(), event.inverted(),
                     event.source(), event.pointingDevice());
    turn.setTimestamp(event.timestamp());
    turn.setAccepted(true);
    const bool handled = QCoreApplication::sendEvent(w, &turn);
    if ((handled && turn.isAccepted()) || !w || w->isWindow() ||
        w->testAttribute(Qt::WA_NoMousePropagation))
      return;
    at = w->mapToParent(at);
  }
}

class WheelGuard : public QObject {
 public:
  explicit WheelGuard(QObject* parent) : QObject(parent) { setObjectName(kFilterName); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Polish) {
      strip_wheel_focus(widget);
      return false;
    }
    if (event->type() != QEvent::Wheel || !is_wheel_field(widget) || has_focus(widget))
      return false;
    pass_to_holders(widget, *static_cast<QWheelEvent*>(event));
    // The field itself never sees the turn.
    event->accept();
    return true;
  }
};

}  // namespace

bool is_wheel_field(const QWidget* widget) {
  return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

void keep_wheel_off_unfocused_fields() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || app->findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly)) return;
  app->installEventFilter(new WheelGuard(app));
  for (QWidget* widget : QApplication::allWidgets()) strip_wheel_focus(widget);
}

}  // namespace velm::gui
