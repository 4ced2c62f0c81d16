// Tests for velm/core/text_file.cpp: writing a file safely, reading it back, and telling whether
// two paths lead to one file.
#include "velm/core/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/write_refusals.h"
#include "velm/core/internal/write_faults.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
 protected:
  TextFileTest()
      : dir(fs::path(::testing::TempDir()) /
            ("velm_text_file_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~TextFileTest() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(TextFileTest, WritesReplacesAndReadsBack) {
  const std::string path = (dir / "m.velm").string();
  write_text_file(path, "a\n");
  ::chmod(path.c_str(), 0640);
  write_text_file(path, "s.new_point('P')\n");
  EXPECT_EQ(read_text_file(path, 100), "s.new_point('P')\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_VELM_ERROR(read_text_file(path, 5), "ValueError",
                    "model script too large: '" + path + "' holds more than 5 bytes");
}

TEST_F(TextFileTest, RefusesWhatItMayNotWriteAndKeepsTheOldFile) {
  // Longer than a page: truncated in place, the old file could not take the new text.
  const std::string text(10000, 'x');
  testing::expect_write_refusals(
      dir,
      [&](const std::string& path) -> std::optional<std::string> {
        try {
          write_text_file(path, text);
        } catch (const Error& e) {
          return e.what();
        }
        return std::nullopt;
      },
      [](int make_temporary, int write) {
        internal::inject_write_fault(internal::WriteStep::MakeTemporary, make_temporary);
        internal::inject_write_fault(internal::WriteStep::Write, write);
      });
}

TEST_F(TextFileTest, ADeviceIsWrittenAsItStands) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_VELM_ERROR(write_text_file("/dev/full", "x"), "OSError",
                    "[Errno 28] No space left on device: '/dev/full'");
  write_text_file("/dev/null", "x");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A program ended by SIGTERM or SIGINT in the middle of a write: the old file as it was and no
// temporary beside it. A program that ignores the signal goes on and writes the new file.
TEST_F(TextFileTest, AProgramEndedWhileItWritesLeavesNoTemporary) {
  const std::string path = (dir / "m.velm").string();
  const std::string text(100000, 'x');
  const auto files = [&] {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
      out.push_back(entry.path().filename().string());
    return out;
  };
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    write_text_file(path, "old\n");
    EXPECT_EXIT(
        {
          std::signal(signal, SIG_DFL);
          internal::inject_write_signal(signal);
          write_text_file(path, text);
        },
        ::testing::KilledBySignal(signal), "");
    EXPECT_EQ(read_text_file(path, 100), "old\n");
    EXPECT_EQ(files(), std::vector<std::string>{"m.velm"});

    EXPECT_EXIT(
        {
          std::signal(signal, SIG_IGN);
          internal::inject_write_signal(signal);
          write_text_file(path, text);
          ::_exit(0);  // no exit handlers: the leak checker of a test build among them
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_text_file(path, text.size()), text);
    EXPECT_EQ(files(), std::vector<std::string>{"m.velm"});
  }
}

// The superuser's save of another user's file leaves it that user's, with its mode.
TEST_F(TextFileTest, AReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file to another user";
  const std::string path = (dir / "m.velm").string();
  write_text_file(path, "old\n");
  ASSERT_EQ(::chown(path.c_str(), 4242, 4343), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  write_text_file(path, "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_text_file(path, 100), "new\n");
}

TEST_F(TextFileTest, SameFileComparesFilesNotTexts) {
  std::ofstream(dir / "a") << "a";
  std::ofstream(dir / "b") << "b";
  fs::create_symlink("a", dir / "link_a");
  fs::create_hard_link(dir / "a", dir / "hard_a");
  fs::create_symlink("new", dir / "link_new");
  fs::create_directory(dir / "sub");
  const std::string d = dir.string();
  const struct {
    std::string first, second;
    bool same;
  } cases[] = {
      {d + "/a", d + "/./sub/../a", true}, {d + "/a", d + "/link_a", true},
      {d + "/a", d + "/hard_a", true},     {d + "/a", d + "/b", false},
      {d + "/new", d + "/link_new", true}, {d + "/new", d + "/sub/../new", true},
      {d + "/new", d + "/other", false},   {d + "/a", d + "/new", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " " + c.second);
    EXPECT_EQ(same_file(c.first, c.second), c.same);
    EXPECT_EQ(same_file(c.second, c.first), c.same);
  }
  // A relative text leads where the absolute one does.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  EXPECT_TRUE(same_file("a", d + "/a"));
  EXPECT_TRUE(same_file("./new", d + "/new"));
  fs::current_path(cwd);
}

}  // namespace
}  // namespace velm
