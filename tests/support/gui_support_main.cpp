// The test main of the GUI test programs: a QApplication, offscreen unless QT_QPA_PLATFORM says
// otherwise, then every test.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  // scripts/screenshots names a file that describes a desktop-sized offscreen screen; CTest has set
  // the plain platform for the test, so the screen is given here.
  if (const char* screen = std::getenv("VELM_SCREENSHOT_SCREEN"); screen && *screen) {
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + std::string(screen)).c_str(), 1);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
