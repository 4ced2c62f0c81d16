// velm-reference: reads the user reference on standard input and writes it to standard output with
// its generated lists made anew from what `velm` loads. scripts/gen-reference runs it over
// docs/model-scripts.md.
#include <cstdio>
#include <iostream>
#include <string>

#include "apps/velm/cli.h"
#include "apps/velm/reference.h"
#include "velm/core/errors.h"

int main() {
  try {
    std::string document;
    char buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), stdin)) > 0) document.append(buffer, n);
    if (std::ferror(stdin)) throw velm::Error("OSError", "the reference could not be read");
    velm::load_script_names();
    std::cout << velm::with_generated_reference(document);
    std::cout.flush();
    if (!std::cout) throw velm::Error("OSError", "the reference could not be written");
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "velm-reference: " << e.what() << '\n';
    return 1;
  }
}
