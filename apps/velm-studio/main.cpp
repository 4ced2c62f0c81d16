// velm-studio: the desktop program. `velm-studio [FILE]` opens the model script FILE.
#include <QApplication>
#include <exception>
#include <iostream>

#include "apps/velm-studio/studio.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  try {
    velm::studio::Studio studio;
    studio.gui().show();
    const QStringList args = QApplication::arguments();
    if (args.size() > 1) studio.open_file(args.at(1).toStdString());
    return QApplication::exec();
  } catch (const std::exception& e) {
    std::cerr << "velm-studio: " << e.what() << std::endl;
    return 1;
  }
}
