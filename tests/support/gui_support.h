// The GUI part of the test support (it links velm_gui): a host that records what panels hand over,
// and screenshots of widgets for review. GUI test programs run with the test main of
// gui_support_main.cpp, which makes the QApplication (offscreen unless QT_QPA_PLATFORM says
// otherwise).
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velm/gui/node_editor.h"
#include "velm/gui/node_picker.h"

namespace velm::testing {

// Records each statement with its event and sender, and runs it on its scene (a failure is recorded
// as the error text, as the GUI would show it).
class RecordingGuiHost : public gui::GuiHost {
 public:
  struct Call {
    std::string text;
    std::optional<gui::guiEventType> event;
    gui::NodeEditor* sender = nullptr;
  };

  explicit RecordingGuiHost(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}

  Scene& scene() override { return *scene_; }
  void run_code(const std::string& code, std::optional<gui::guiEventType> event = std::nullopt,
                gui::NodeEditor* sender = nullptr) override;
  void emit_event(gui::guiEventType event, gui::NodeEditor* sender = nullptr) override;
  void report_error(const std::string& text) override { errors.push_back(text); }
  void register_node_picker(gui::QNodePicker* picker) override { pickers.push_back(picker); }

  std::vector<Call> calls;  // run_code and emit_event (the latter with an empty text)
  std::vector<std::string> errors;
  std::vector<gui::QNodePicker*> pickers;

 private:
  std::shared_ptr<Scene> scene_;
};

// Writes the widget as $VELM_SCREENSHOT_DIR/<name>.png and returns the path; without
// VELM_SCREENSHOT_DIR, into a folder of the run's own under the system's temp folder, which the
// first screenshot names on the standard output and which stays for review.
std::string save_screenshot(QWidget& widget, const std::string& name);
// The same for a window, under a plain title bar kTitleBarHeight pixels high that shows its title
// as the window system gets it (the modified mark resolved): an offscreen window has no frame of
// its own.
inline constexpr int kTitleBarHeight = 30;
std::string save_window_screenshot(QWidget& window, const std::string& name);
// The same for a dialog over the window it belongs to, as a window system shows it: both under
// their title bars, the dialog in the middle of the window.
std::string save_dialog_screenshot(QWidget& window, QWidget& dialog, const std::string& name);
// The title of a window as the window system shows it ("[*]" resolved); the window is created.
std::string shown_title(QWidget& window);

// What a screenshot is meant to show, checked on the widget after it was taken: the widgets of
// `shown` that the picture of `window` does not show whole, that is that are hidden, empty, or not
// inside `window` and each parent in between (a window's edge or a scroll area cuts them), each by
// its object name (its class name when it has none). Empty when every one is shown.
std::vector<std::string> not_shown_whole(const QWidget& window,
                                         const std::vector<const QWidget*>& shown);
// The widgets that a form names (every widget below `window` with an object name, but Qt's own
// parts of compound widgets, named "qt_...").
std::vector<const QWidget*> named_widgets(const QWidget& window);

}  // namespace velm::testing
