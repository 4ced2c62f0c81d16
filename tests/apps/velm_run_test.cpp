// Tests for apps/velm/main.cpp: running a model script from the command line and saving the scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with the arguments (each quoted), its error output going to `err`.
int velm(const std::string& args, const fs::path& err) {
  const std::string command =
      std::string("'") + VELM_BINARY + "' " + args + " 2> '" + err.string() + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class VelmRun : public ::testing::Test {
 protected:
  VelmRun() {
    dir = fs::temp_directory_path() / "velm_run_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~VelmRun() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(VelmRun, RunsTheExampleAndSavesAScriptThatRunsAgain) {
  const fs::path example = fs::path(VELM_SOURCE_DIR) / "examples/spreader_bar.velm";
  const fs::path out = dir / "out.velm";
  ASSERT_EQ(velm("run '" + example.string() + "' --save '" + out.string() + "'", dir / "err"), 0)
      << read(dir / "err");
  const std::string saved = read(out);
  EXPECT_NE(saved.find("s.new_geometriccontact('Lug contact'"), std::string::npos);

  // The saved script saves to the same text.
  const fs::path again = dir / "again.velm";
  ASSERT_EQ(velm("run '" + out.string() + "' --save '" + again.string() + "'", dir / "err"), 0);
  EXPECT_EQ(read(again), saved);
}

TEST_F(VelmRun, AFailingScriptNamesTheKindMessageAndLine) {
  std::ofstream(dir / "bad.velm") << "s.new_frame('A')\ns.new_point('P', parent='B')\n";
  EXPECT_EQ(velm("run '" + (dir / "bad.velm").string() + "'", dir / "err"), 1);
  EXPECT_EQ(read(dir / "err"), "ValueError: No node with name 'B' (line 2)\n");
  EXPECT_EQ(velm("frobnicate", dir / "err"), 2);
  EXPECT_EQ(read(dir / "err"), "usage: velm run FILE [--save OUT] [--verbose]\n");
}

}  // namespace
