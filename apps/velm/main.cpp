// velm: the command line. Runs model scripts and writes their reports.
#include <iostream>
#include <string>
#include <vector>

#include "apps/velm/cli.h"

// Fontconfig, which the PDF writer reaches through Qt, keeps a cache for the life of the process;
// a sanitizer build would report it as a leak at exit and fail the command.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return velm::velm_main(args, std::cout, std::cerr);
}
