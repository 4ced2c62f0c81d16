// include_check ROOT: prints each place where the tree at ROOT leaves the layers that its
// docs/architecture.md draws; exits 1 when there is one.
#include <iostream>

#include "tools/include_check/include_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: include_check ROOT\n";
    return 2;
  }
  const std::vector<std::string> findings = include_check::check_tree(argv[1]);
  for (const std::string& f : findings) std::cout << f << '\n';
  if (findings.empty()) return 0;
  std::cout << findings.size() << " file(s) leave the layers of docs/architecture.md\n";
  return 1;
}
