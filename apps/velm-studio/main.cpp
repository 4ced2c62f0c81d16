// velm-studio: the desktop program. `velm-studio [FILE]` opens the model script FILE;
// `velm-studio --smoke FILE` opens it, solves it, uses the edit window of each rigging string,
// closes and exits (0, or 1 with the failure). `--help` and `--version` print and exit 0 without a
// window; without a display or a platform chosen for Qt it says so and exits 1.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "apps/qt_messages.h"
#include "apps/velm-studio/studio.h"
#include "velm/core/version.h"

namespace {

constexpr const char* kUsage =
    "usage: velm-studio [FILE]\n"
    "       velm-studio --smoke FILE\n"
    "       velm-studio -h | --help | --version\n";

constexpr const char* kHelp = R"help(
Opens the desktop program: the scene tree, the 3D view, the properties of the selected node and a
console whose line runs statements with `s` bound to the scene; FILE, a model script, is opened
when it is given.

  FILE            the model script to open; File > Save writes the model back as the script the
                  program generates (a hand-written file's comments are not kept)
  --smoke FILE    open FILE, solve it, use the edit window of each rigging string, change a report
                  setting in the report editor and press its "Open sections...", type a sling's
                  length without Enter, close without saving and exit 0, or print the step that
                  failed and why and exit 1
  -h, --help      print this help and exit
  --version       print the program's version and exit

The windows need a display: DISPLAY (X11) or WAYLAND_DISPLAY, or a Qt platform chosen with
QT_QPA_PLATFORM (QT_QPA_PLATFORM=offscreen runs without a display and shows nothing). Without
any of them the program says so and exits 1.
)help";

// Whether Qt has a platform to start on: a display of X11 or Wayland, or a platform the user chose.
// Without one Qt's platform plugin aborts the program before it can say anything.
bool have_platform() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The help and the version need no window, so they come before the application object.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage << kHelp;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "velm-studio " << velm::version() << '\n';
      return 0;
    }
  }
  if (!have_platform()) {
    std::cerr << "velm-studio: no display to show the windows on: DISPLAY and WAYLAND_DISPLAY are "
                 "not set. Run it in a desktop session, or choose a Qt platform with "
                 "QT_QPA_PLATFORM (offscreen shows nothing)\n";
    return 1;
  }
  velm::apps::leave_out_runtime_dir_note();
  QApplication app(argc, argv);
  try {
    const QStringList args = QApplication::arguments();
    if (args.size() > 1 && args.at(1) == "--smoke") {
      if (args.size() != 3) {
        std::cerr << "usage: velm-studio --smoke FILE" << std::endl;
        return 2;
      }
      return velm::studio::run_smoke(args.at(2).toStdString(), std::cerr);
    }
    velm::studio::Studio studio;
    studio.gui().show();
    if (args.size() > 1) studio.open_file(args.at(1).toStdString());
    return QApplication::exec();
  } catch (const std::exception& e) {
    std::cerr << "velm-studio: " << e.what() << std::endl;
    return 1;
  }
}
