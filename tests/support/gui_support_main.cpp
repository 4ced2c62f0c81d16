// The test main of the GUI test programs: a QApplication, offscreen unless QT_QPA_PLATFORM says
// otherwise, then every test; at the end it waits for the threads of Qt's thread pool to be gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Whether a thread of Qt's global thread pool (Qt's image code runs work there) is still in the
// process, by the name Qt gives its threads.
bool pool_thread_left() {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "Thread (pooled)") return true;
  }
  return false;
}

// The application waits for the pool's work when it goes, and each pool thread has finished its
// run by then, but the threads are detached and may still be on their way out, where each releases
// Qt's data of its own. Qt forgets how to find that data when the process exits, so a thread still
// on its way out then leaves it behind, which LeakSanitizer reports as a leak after every test
// passed. The main returns only when the pool's threads are gone (or after 10 s).
void wait_for_pool_threads() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool_thread_left() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  // scripts/screenshots names a file that describes a desktop-sized offscreen screen; CTest has set
  // the plain platform for the test, so the screen is given here.
  if (const char* screen = std::getenv("VELM_SCREENSHOT_SCREEN"); screen && *screen) {
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + std::string(screen)).c_str(), 1);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  wait_for_pool_threads();
  return result;
}
