// Tests for apps/velm/cli.cpp with a scene: `s` is a new scene, --save writes its model script and
// --solve prints the cable tensions and body positions of its statics.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/velm/cli.h"
#include "tests/apps/cli_outcome.h"
#include "tests/support/grommet_box_lift.h"
#include "tests/support/test_support.h"
#include "velm/core/text.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

using testing::Outcome;
using testing::velm_cli;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CliSave : public ::testing::Test {
 protected:
  CliSave() : dir(testing::new_scratch_folder("velm_cli_")) {}
  ~CliSave() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(CliSave, RunsTheExampleAndSavesAScriptThatSavesTheSame) {
  const fs::path example = fs::path(VELM_SOURCE_DIR) / "examples/spreader_bar.velm";
  const fs::path out = dir / "out.velm";
  const Outcome first = velm_cli({"run", example.string(), "--save", out.string()});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(first.err, "");
  const std::string saved = read(out);
  EXPECT_NE(saved.find("s.new_geometriccontact('Lug contact',"), std::string::npos);
  EXPECT_NE(saved.find("s['Sling A'].limits = {'tension': 200.0}"), std::string::npos);

  const fs::path again = dir / "again.velm";
  ASSERT_EQ(velm_cli({"run", out.string(), "--save", again.string()}).code, 0);
  EXPECT_EQ(read(again), saved);
}

// The crane's hook carries the beam and all that is fixed to it, and the saved scene saves the
// same.
TEST_F(CliSave, CraneHoistAndBeamHangTogether) {
  const fs::path example = fs::path(VELM_SOURCE_DIR) / "examples/crane_hoist_beam.velm";
  const fs::path out = dir / "out.velm";
  const Outcome first = velm_cli({"run", example.string(), "--solve", "--save", out.string()});
  ASSERT_EQ(first.code, 0) << first.err;
  const fs::path again = dir / "again.velm";
  ASSERT_EQ(velm_cli({"run", out.string(), "--save", again.string()}).code, 0);
  EXPECT_EQ(read(again), read(out));

  const Outcome solved =
      velm_cli({"-c", read(example) + "s.solve_statics()\n"
                                      "print('solved:')\n"
                                      "print(s['main'].hookload_t - s['beam'].poslist_mass)\n"
                                      "print(s['beam'].poslist_mass)\n"
                                      "print(s['beam'].item_description)\n"});
  ASSERT_EQ(solved.code, 0) << solved.err;
  std::istringstream lines(solved.out.substr(solved.out.find("solved:\n") + 8));
  double difference = 0, mass = 0;
  std::string description;
  lines >> difference >> mass;
  lines.ignore();
  std::getline(lines, description);
  EXPECT_NEAR(difference, 0.0, 1e-3);
  EXPECT_NEAR(mass, 12.6, 1e-9);  // 8.0 + 3 trunnions of 1.2 + 2 chafe guards of 0.5
  EXPECT_EQ(description, "CrossYoke 1 including 2 Chafe-Guards");
}

TEST_F(CliSave, TextsBuildIntoASceneToo) {
  const fs::path out = dir / "out.velm";
  const Outcome r = velm_cli(
      {"-c", "s.new_frame('F', position=(0, 0, 1))\nprint(s['F'].gz)", "--save", out.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "1.0\n");
  EXPECT_EQ(read(out),
            "s.new_frame('F',\n"
            "            position=(0.0, 0.0, 1.0),\n"
            "            rotation=(0.0, 0.0, 0.0),\n"
            "            fixed=True)\n");
}

TEST_F(CliSave, AFileThatCanNotBeWrittenFails) {
  const Outcome r = velm_cli({"-c", "s.new_frame('F')", "--save", dir.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("IsADirectoryError: [Errno 21] Is a directory: ")) << r.err;
  // The text is buffered: a full disk shows only when the file is closed.
  if (fs::exists("/dev/full")) {
    const Outcome full = velm_cli({"-c", "s.new_frame('F')", "--save", "/dev/full"});
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, "OSError: [Errno 28] No space left on device: '/dev/full'\n");
  }
  EXPECT_EQ(velm_cli({"-c", "x = 1", "--save"}).code, 2);
}

TEST_F(CliSave, ASaveThatFailsPartWayKeepsTheOldFile) {
  // A file size limit stands in for a full disk: the new text can not be written whole.
  const fs::path out = dir / "model.velm";
  std::ofstream(out) << "s.new_frame('Old')\n";
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Outcome r = velm_cli({"-c", "s.new_frame('F')\ns.new_frame('G')", "--save", out.string()});
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "OSError: [Errno 27] File too large: " + velm::repr_str(out.string()) + "\n");
  EXPECT_EQ(read(out), "s.new_frame('Old')\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A save that succeeds replaces the file and keeps its permissions.
  ASSERT_EQ(velm_cli({"-c", "s.new_frame('F')", "--save", out.string()}).code, 0);
  EXPECT_NE(read(out).find("s.new_frame('F',"), std::string::npos);
  EXPECT_EQ(fs::status(out).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(CliSave, AReadOnlyFileIsRefusedAndKept) {
  // The folder would let a new text be renamed over the file; its permissions say no. Without any
  // write permission the file is refused to every user, the superuser who runs the tests included.
  const fs::path model = dir / "model.velm";
  std::ofstream(model) << "s.new_frame('Old')\n";
  fs::permissions(model, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path link = dir / "link.velm";
  fs::create_symlink(model, link);
  for (const fs::path& target : {model, link}) {
    SCOPED_TRACE(target.string());
    const Outcome r = velm_cli({"-c", "s.new_frame('F')", "--save", target.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "PermissionError: [Errno 13] Permission denied: " + repr_str(target.string()) + "\n");
    EXPECT_EQ(read(model), "s.new_frame('Old')\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  }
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

TEST(CliSolve, PrintsEachPartOfARopeHeldAtPinsWhereTheyDiffer) {
  // A loop between two points 10 m apart, 19.8 m of EA 1e4 kN held at both: 0.498 of its length
  // from A to B carries 1e4 (10 - 9.8604) / 9.8604 kN, the rest from B back to A 1e4 (10 - 9.9396)
  // / 9.9396 kN. Held at the middle of its length, its parts carry alike: one row.
  const std::string loop =
      "s.new_point('A')\n"
      "s.new_point('B', position=(10, 0, 0))\n"
      "s.new_cable('Loop', connections=('A', 'B', 'A'), length=19.8, EA=1e4)\n"
      "s['Loop'].update_connections(friction_type=(FrictionType.Pinned, FrictionType.Pinned), "
      "pin_position_cable=(0.0, ";
  const Outcome r = velm_cli({"-c", loop + "0.498))", "--solve"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Cable    Tension [kN]\n"
            "Loop          141.576\n"
            "  A > B       141.576\n"
            "  B > A        60.767\n"
            "\n"
            "Body            x [m]         y [m]         z [m]\n");
  const Outcome alike = velm_cli({"-c", loop + "0.5))", "--solve"});
  EXPECT_EQ(alike.out.find("A > B"), std::string::npos) << alike.out;
}

TEST(CliSolve, AGrommetPinnedBetweenItsEndsAfterItsPlacesSaysWhereItsPinsMoveIt) {
  // The 25 t box's grommet solved sliding, its places taken where it hangs, then pinned at its
  // hook pin: the pins hold its way back 9.2 mm from where it lies, and held its parts carry 30.9
  // and 25.7 kN where they carried 28.3 sliding.
  const Outcome r =
      velm_cli({"-c",
                velm::testing::grommet_box_lift() +
                    "s.solve_statics()\n"
                    "s['Grommet 1'].set_zero_friction_sticky_data_from_current_geometry()\n"
                    "s['Grommet 1'].update_connections(friction_type=(FrictionType.No, "
                    "FrictionType.Pinned, FrictionType.No))\n",
                "--solve"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "Warning: Grommet 301 ('Grommet 1') is not held where it hangs sliding: its pins hold "
            "its way back at 'Hook/pin' 0.00918 m along the rope from where that pass lies (a "
            "grommet in LINE mode is held on its way back at the mirror of its place on the way "
            "out, so that pins hold it exactly only at its first and its last connection); the "
            "loads a solve gives are those of the grommet held so.\n");
  EXPECT_NE(r.out.find("  Hook/pin > Shackle 2/bow > Hook/pin        30.883\n"
                       "  Hook/pin > Shackle 1/bow > Hook/pin        25.727\n"),
            std::string::npos)
      << r.out;
}

TEST(CliSolve, SaysWhyWhenTheStaticsDoNotConverge) {
  const Outcome r = velm_cli({"-c", "s.new_rigidbody('Loose', mass=1, fixed=False)", "--solve"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Statics did not converge in 200 iterations: largest unbalance 9.81 kN at Loose z\n");
}

TEST(CliSolve, RunsTheExamples) {
  const struct {
    const char* file;
    std::vector<const char*> names;
  } cases[] = {
      {"examples/four_leg_lift.velm", {"Leg 1", "Leg 2", "Leg 3", "Leg 4", "Module"}},
      {"examples/sling_lift.velm", {"Sling A/_main", "Sling B/_main", "Beam", "Shackle A"}},
      {"examples/crane_hoist_beam.velm", {"main/Crane-wire", "sling_P1", "sling_P2", "beam/beam"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string example = (std::filesystem::path(VELM_SOURCE_DIR) / c.file).string();
    const Outcome r = velm_cli({"run", example, "--solve"});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const char* line : c.names) EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

TEST(CliSolve, TheReferenceWalksThroughTheSlingLiftAsItIsAndShowsWhatItPrints) {
  const std::string reference = read(fs::path(VELM_SOURCE_DIR) / "docs" / "model-scripts.md");
  const fs::path example = fs::path(VELM_SOURCE_DIR) / "examples" / "sling_lift.velm";
  const size_t walk = reference.find("- `sling_lift.velm`:");
  ASSERT_NE(walk, std::string::npos);
  const size_t code = reference.find("```python\n", walk) + 10;
  EXPECT_EQ(reference.substr(code, reference.find("```", code) - code), read(example));

  const size_t intro = reference.find("`velm run examples/sling_lift.velm --solve` prints");
  ASSERT_NE(intro, std::string::npos);
  const size_t open = reference.find("```\n", intro) + 4;
  const Outcome r = velm_cli({"run", example.string(), "--solve"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, reference.substr(open, reference.find("```", open) - open));
}

}  // namespace
}  // namespace velm
