// include_check ROOT: prints each place where the tree at ROOT leaves the layers that its
// docs/architecture.md draws; exits 1 when there is one. `include_check --help` prints its usage.
#include <iostream>
#include <string>

#include "tools/include_check/include_check.h"

namespace {

constexpr const char* kUsage =
    "usage: include_check ROOT\n"
    "       include_check -h | --help\n"
    "\n"
    "Checks that every file of the source tree at ROOT includes only headers of its own unit and\n"
    "of the units below it, as the tables of ROOT/docs/architecture.md draw them, that no cycle\n"
    "of modules is left but those the document lists, and the file conventions (private headers "
    "in\n"
    "internal/ folders, each source named after its header). Prints each place that fails and "
    "exits\n"
    "1, or exits 0 when there is none; a usage error exits 2. CTest runs it as the test\n"
    "include_check.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::vector<std::string> findings = include_check::check_tree(argv[1]);
  for (const std::string& f : findings) std::cout << f << '\n';
  if (findings.empty()) return 0;
  std::cout << findings.size() << " file(s) leave the layers of docs/architecture.md\n";
  return 1;
}
