#include "tests/support/gui_support.h"

#include <QPainter>
#include <QPixmap>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "tests/support/test_support.h"
#include "velm/core/errors.h"

namespace velm::testing {

void RecordingGuiHost::run_code(const std::string& code, std::optional<gui::guiEventType> event,
                                gui::NodeEditor* sender) {
  calls.push_back({code, event, sender});
  try {
    scene_->run_code(code);
  } catch (const Error& e) {
    errors.push_back(e.kind() + ": " + e.message());
  }
}

void RecordingGuiHost::emit_event(gui::guiEventType event, gui::NodeEditor* sender) {
  calls.push_back({"", event, sender});
}

namespace {

// $VELM_SCREENSHOT_DIR, or else a scratch folder of this run's own, made at the first screenshot
// and named on the standard output, so that two runs at once share no file and the build tree
// gets none.
std::filesystem::path screenshot_folder() {
  if (const char* dir = std::getenv("VELM_SCREENSHOT_DIR"); dir && *dir) {
    std::filesystem::create_directories(dir);
    return dir;
  }
  static const std::filesystem::path own = [] {
    const std::filesystem::path folder = new_scratch_folder("velm_screenshots_");
    std::cout << "Screenshots of this run go to " << folder.string() << std::endl;
    return folder;
  }();
  return own;
}

std::string save_pixmap(const QPixmap& pixmap, const std::string& name) {
  const std::filesystem::path path = screenshot_folder() / (name + ".png");
  if (!pixmap.save(QString::fromStdString(path.string())))
    throw std::runtime_error("cannot write the screenshot " + path.string());
  return path.string();
}

}  // namespace

std::string save_screenshot(QWidget& widget, const std::string& name) {
  return save_pixmap(widget.grab(), name);
}

std::string shown_title(QWidget& window) {
  window.winId();  // the window system's window, which holds the resolved title
  return window.windowHandle()->title().toStdString();
}

namespace {

// The window under a plain title bar that shows its title.
QPixmap with_title_bar(QWidget& window) {
  const QPixmap body = window.grab();
  const int bar = kTitleBarHeight;
  QPixmap shot(body.width(), body.height() + bar);
  shot.fill(QColor(60, 60, 60));
  QPainter painter(&shot);
  painter.drawPixmap(0, bar, body);
  painter.setPen(Qt::white);
  QFont font = window.font();
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(10, 0, body.width() - 20, bar), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(shown_title(window)));
  painter.end();
  return shot;
}

}  // namespace

std::string save_window_screenshot(QWidget& window, const std::string& name) {
  return save_pixmap(with_title_bar(window), name);
}

std::string save_dialog_screenshot(QWidget& window, QWidget& dialog, const std::string& name) {
  QPixmap shot = with_title_bar(window);
  const QPixmap over = with_title_bar(dialog);
  QPainter painter(&shot);
  painter.drawPixmap((shot.width() - over.width()) / 2, (shot.height() - over.height()) / 2, over);
  painter.end();
  return save_pixmap(shot, name);
}

namespace {

// Whether the widget is visible in `window`, not empty and inside it and every parent in between.
bool shown_whole(const QWidget& window, const QWidget& widget) {
  if (!widget.isVisibleTo(&window) || widget.rect().isEmpty()) return false;
  QRect r = widget.rect();
  for (const QWidget* child = &widget; child != &window; child = child->parentWidget()) {
    const QWidget* parent = child->parentWidget();
    if (!parent) return false;  // not a widget of `window`
    r.translate(child->pos());
    if (!parent->rect().contains(r)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> not_shown_whole(const QWidget& window,
                                         const std::vector<const QWidget*>& shown) {
  std::vector<std::string> missing;
  for (const QWidget* widget : shown) {
    if (!widget || !shown_whole(window, *widget))
      missing.push_back(!widget                           ? "(none)"
                        : !widget->objectName().isEmpty() ? widget->objectName().toStdString()
                                                          : widget->metaObject()->className());
  }
  return missing;
}

std::vector<const QWidget*> named_widgets(const QWidget& window) {
  std::vector<const QWidget*> named;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    const QString name = widget->objectName();
    if (!name.isEmpty() && !name.startsWith("qt_")) named.push_back(widget);
  }
  return named;
}

}  // namespace velm::testing
