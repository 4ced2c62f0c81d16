// Runs the command line in the test's own process and keeps what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "apps/velm/cli.h"

namespace velm::testing {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

inline Outcome velm_cli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = velm_main(args, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace velm::testing
