// velm-studio: the desktop program. `velm-studio [FILE]` opens the model script FILE;
// `velm-studio --smoke FILE` opens it, solves it, uses the edit window of each rigging string,
// closes and exits (0, or 1 with the failure).
#include <QApplication>
#include <exception>
#include <iostream>

#include "apps/qt_messages.h"
#include "apps/velm-studio/studio.h"

int main(int argc, char** argv) {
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
