#include "velm_rigging/gui/editors/hang_line_edit_launcher.h"

#include <QApplication>
#include <string>

#include "velm_rigging/gui/editors/hang_line_edit_window.h"
#include "velm_rigging/gui/package_gui.h"

namespace velm_rigging_gui {

void edit_rigging_string(const std::shared_ptr<velm_rigging::RiggingString>& node) {
  load_package_gui();
  // A program that runs the window on its own has no application object yet; one made here lives
  // for this call only, and goes after the window does.
  std::unique_ptr<QApplication> own_application;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "velm";
    static char* argv[] = {name, nullptr};
    own_application = std::make_unique<QApplication>(argc, argv);
  }
  HangLineEditWindow window(nullptr, node);
  window.show();
  QApplication::exec();
}

}  // namespace velm_rigging_gui
