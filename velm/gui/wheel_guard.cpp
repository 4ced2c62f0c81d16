#include "velm/gui/wheel_guard.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace velm::gui {

namespace {

constexpr const char* kFilterName = "velm_wheel_guard";
// The property of a widget that the user gave the focus (true while it has it from the user).
constexpr const char* kUserFocus = "velm_user_focus";
// The property of the widget that had its window's focus when the window was closed.
constexpr const char* kLeftFocused = "velm_left_focused";

// Whether the field has the focus, given by the user: on it or on a widget inside it.
bool has_user_focus(const QWidget* field) {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == field || field->isAncestorOf(focus)) &&
         focus->property(kUserFocus).toBool();
}

// The keys that step the value of a combo box or spin box.
bool steps_value(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return false;
  }
}

// A window left and entered again, a popup or the menu bar that came and went: the focus returns to
// where it was, given as it was given.
bool focus_comes_back(Qt::FocusReason reason) {
  return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
         reason == Qt::MenuBarFocusReason;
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

// A window of the user's: not a popup (a menu, a combo box's list), a tooltip or a splash screen.
bool is_users_window(const QWidget& widget) {
  if (!widget.isWindow()) return false;
  const Qt::WindowType type = widget.windowType();
  return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
         type != Qt::Desktop;
}

// The widgets of the window's focus chain that belong to it (not to a window inside it), in order,
// that Tab can reach once it shows.
std::vector<QWidget*> focus_chain(QWidget& window) {
  std::vector<QWidget*> chain;
  for (QWidget* w = window.nextInFocusChain(); w && w != &window; w = w->nextInFocusChain())
    if (w->window() == &window && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
        w->isVisibleTo(&window))
      chain.push_back(w);
  return chain;
}

// The window closes: the widget that has its focus gets it back when the window opens again,
// unless the program gives the focus to another one first.
void window_closes(QWidget& window) {
  if (QWidget* focus = window.focusWidget()) focus->setProperty(kLeftFocused, true);
}

// The window opens: no field keeps the focus the user gave it in an earlier opening, and the
// focus goes to no value field (see the header).
void window_opens(QWidget& window) {
  bool left_focused = false;
  QWidget* focus = window.focusWidget();
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (w->window() != &window) continue;
    if (w->property(kUserFocus).isValid()) w->setProperty(kUserFocus, false);
    if (w->property(kLeftFocused).isValid()) {
      left_focused = left_focused || w == focus;
      w->setProperty(kLeftFocused, QVariant());
    }
  }
  // A focus the program gave: its choice (a file dialog's name field).
  if (focus && !left_focused) return;
  const std::vector<QWidget*> chain = focus_chain(window);
  // Without a focus, the window's activation focuses the first widget of its chain.
  QWidget* would_focus = focus ? focus : chain.empty() ? nullptr : chain.front();
  if (!would_focus || !is_value_field(would_focus)) return;
  // A field closed with its text selected would still show it marked.
  if (focus) {
    auto* line = qobject_cast<QLineEdit*>(focus);
    if (!line) line = focus->findChild<QLineEdit*>();
    if (line) line->deselect();
  }
  const auto other =
      std::find_if(chain.begin(), chain.end(), [](const QWidget* w) { return !is_value_field(w); });
  // Without one the window itself holds the focus: its keys (Escape, Enter) still work, and Qt
  // does not hand the focus on to its first field when it is activated.
  (other != chain.end() ? *other : &window)->setFocus(Qt::OtherFocusReason);
}

class WheelGuard : public QObject {
 public:
  explicit WheelGuard(QObject* parent) : QObject(parent) { setObjectName(kFilterName); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::Polish:
        strip_wheel_focus(widget);
        return false;
      case QEvent::Show:
      case QEvent::Hide:
        // Shown and hidden by the program; a window the user brings back from an icon shows as
        // it was.
        if (!event->spontaneous() && is_users_window(*widget)) {
          if (event->type() == QEvent::Show)
            window_opens(*widget);
          else
            window_closes(*widget);
        }
        return false;
      case QEvent::KeyPress: {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab)
          note_tab_key();
        else
          tab_key_ = false;
        if (!is_wheel_field(widget) || !steps_value(key) || has_user_focus(widget)) return false;
        // Dropped: the field keeps its value.
        event->accept();
        return true;
      }
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
        // The Tab key's press has been handled.
        tab_key_ = false;
        return false;
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        note_focus(*widget, *static_cast<QFocusEvent*>(event));
        return false;
      case QEvent::Wheel:
        if (!is_wheel_field(widget) || has_user_focus(widget)) return false;
        pass_to_holders(widget, *static_cast<QWheelEvent*>(event));
        // The field itself never sees the turn.
        event->accept();
        return true;
      default:
        return false;
    }
  }

 private:
  // Qt moves the focus with the reason of Tab also where no key was pressed (the focused widget
  // was hidden or disabled), and a view that Tab reached hands it on to the field of its current
  // cell with no reason of the user's: while a Tab key is being handled, where the focus lands is
  // the user's choice.
  void note_tab_key() {
    if (tab_key_) return;
    tab_key_ = true;
    // Its release ends it, and so does the next turn of the event loop, should none come.
    QTimer::singleShot(0, this, [this] { tab_key_ = false; });
  }

  void note_focus(QWidget& widget, const QFocusEvent& focus) {
    const Qt::FocusReason reason = focus.reason();
    if (focus_comes_back(reason)) return;
    // A popup that opens takes the focus into it with no reason of the user's (a combo box's list,
    // which a click on it opened); the focus comes back when the popup closes.
    if (focus.lostFocus() && QApplication::activePopupWidget()) return;
    const bool by_user = focus.gotFocus() && (reason == Qt::MouseFocusReason ||
                                              reason == Qt::ShortcutFocusReason || tab_key_);
    // Only the widgets that took the property carry it.
    if (by_user || widget.property(kUserFocus).isValid()) widget.setProperty(kUserFocus, by_user);
  }

  bool tab_key_ = false;
};

}  // namespace

bool is_wheel_field(const QWidget* widget) {
  // A scroll bar is a slider too, but one that the wheel is meant to move.
  return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget));
}

bool is_value_field(const QWidget* widget) {
  for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
    if (is_wheel_field(w) || qobject_cast<const QAbstractSlider*>(w)) return true;
    if (auto* line = qobject_cast<const QLineEdit*>(w); line && !line->isReadOnly()) return true;
    if (auto* button = qobject_cast<const QAbstractButton*>(w); button && button->isCheckable())
      return true;
  }
  return false;
}

void keep_wheel_off_unfocused_fields() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || app->findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly)) return;
  app->installEventFilter(new WheelGuard(app));
  for (QWidget* widget : QApplication::allWidgets()) strip_wheel_focus(widget);
}

}  // namespace velm::gui
