// velm: the command line. Runs model scripts.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "apps/velm/cli.h"

int main(int argc, char** argv) {
  // Qt, when a command needs it, renders without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return velm::velm_main(args, std::cout, std::cerr);
}
