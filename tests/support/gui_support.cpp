#include "tests/support/gui_support.h"

#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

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

std::string save_screenshot(QWidget& widget, const std::string& name) {
  const char* dir = std::getenv("VELM_SCREENSHOT_DIR");
  const std::filesystem::path folder = dir && *dir ? dir : VELM_DEFAULT_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / (name + ".png");
  if (!widget.grab().save(QString::fromStdString(path.string())))
    throw std::runtime_error("cannot write the screenshot " + path.string());
  return path.string();
}

}  // namespace velm::testing
