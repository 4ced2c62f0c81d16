// Tests for apps/velm/cli.cpp with --solve: the statics of the scene a script builds, printed as a
// table of cable tensions and body positions.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "apps/velm/cli.h"

namespace velm {
namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome velm_cli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = velm_main(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(CliSolve, PrintsTensionsAndPositions) {
  // 10 t on 10 m of EA 1e5: 98.1 kN, 9.81 mm of stretch.
  const Outcome r = velm_cli(
      {"-c",
       "s.new_point('Top')\n"
       "s.new_rigidbody('Body', mass=10, position=(0, 0, -10), fixed=(False, False, False, True, "
       "True, True))\n"
       "s.new_point('Hook', parent='Body')\n"
       "s.new_cable('Wire', endA='Top', endB='Hook', length=10, EA=1e5)",
       "--solve"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Cable  Tension [kN]\n"
            "Wire         98.100\n"
            "\n"
            "Body          x [m]         y [m]         z [m]\n"
            "Body          0.000         0.000       -10.010\n");
  EXPECT_EQ(r.err, "");
}

TEST(CliSolve, SaysWhyWhenTheStaticsDoNotConverge) {
  const Outcome r = velm_cli({"-c", "s.new_rigidbody('Loose', mass=1, fixed=False)", "--solve"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Statics did not converge in 200 iterations: largest unbalance 9.81 kN at Loose z\n");
}

TEST(CliSolve, RunsTheFourLegLiftExample) {
  const std::string example =
      (std::filesystem::path(VELM_SOURCE_DIR) / "examples/four_leg_lift.velm").string();
  const Outcome r = velm_cli({"run", example, "--solve"});
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* line : {"Leg 1", "Leg 2", "Leg 3", "Leg 4", "Module"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace velm
