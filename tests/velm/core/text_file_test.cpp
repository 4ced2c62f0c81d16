// Tests for velm/core/text_file.cpp: writing a file safely, reading it back, and telling whether
// two paths lead to one file.
#include "velm/core/text_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/write_refusals.h"
#include "velm/core/internal/write_faults.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
 protected:
  TextFileTest() : dir(testing::new_scratch_folder("velm_text_file_")) {}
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

// The names of the files in `dir`.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    out.push_back(entry.path().filename().string());
  return out;
}

// A program ended by SIGTERM or SIGINT while it writes, from the moment its new file is opened to
// the middle of the contents: the old file as it was and no temporary beside it. A program that
// ignores the signal goes on and writes the new file.
TEST_F(TextFileTest, AProgramEndedWhileItWritesLeavesNoTemporary) {
  const std::string path = (dir / "m.velm").string();
  const std::string text(100000, 'x');
  const struct {
    const char* name;
    internal::WriteStep step;
  } steps[] = {{"as the new file is opened", internal::WriteStep::MakeTemporary},
               {"half way through the contents", internal::WriteStep::Write}};
  for (const auto& step : steps) {
    for (const int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(step.name) + ", signal " + std::to_string(signal));
      write_text_file(path, "old\n");
      EXPECT_EXIT(
          {
            std::signal(signal, SIG_DFL);
            internal::inject_write_signal(step.step, signal);
            write_text_file(path, text);
          },
          ::testing::KilledBySignal(signal), "");
      EXPECT_EQ(read_text_file(path, 100), "old\n");
      EXPECT_EQ(files_in(dir), std::vector<std::string>{"m.velm"});

      EXPECT_EXIT(
          {
            std::signal(signal, SIG_IGN);
            internal::inject_write_signal(step.step, signal);
            write_text_file(path, text);
            ::_exit(0);  // no exit handlers: the leak checker of a test build among them
          },
          ::testing::ExitedWithCode(0), "");
      EXPECT_EQ(read_text_file(path, text.size()), text);
      EXPECT_EQ(files_in(dir), std::vector<std::string>{"m.velm"});
    }
  }
}

// Beyond the file-size limit (ulimit -f) the write fails with the reason, instead of the program
// ending on SIGXFSZ: the old file as it was and no temporary beside it. Below it the program writes
// on.
TEST_F(TextFileTest, AWriteBeyondTheFileSizeLimitFailsAndLeavesNoTemporary) {
  const std::string path = (dir / "m.velm").string();
  write_text_file(path, "old\n");
  EXPECT_EXIT(
      {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
          write_text_file(path, std::string(100000, 'x'));
        } catch (const Error& e) {
          std::fprintf(stderr, "%s\n", e.what());
          write_text_file(path, "within the limit\n");
          ::_exit(3);
        }
        ::_exit(0);
      },
      ::testing::ExitedWithCode(3), "OSError: \\[Errno 27\\] File too large: '.*m.velm'");
  EXPECT_EQ(read_text_file(path, 100), "within the limit\n");
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"m.velm"});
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

// An access control list as the attribute system.posix_acl_access holds it: the version (2), then
// per entry its tag, permissions and id, little-endian, sorted by tag and id.
std::string access_list() {
  std::string out;
  const auto put = [&out](auto value) {
    for (size_t i = 0; i < sizeof(value); ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  const uint32_t none = 0xffffffff;
  put(uint32_t{2});
  // user::rw- user:4242:r-- group::r-- mask::r-- other::---
  for (const auto& [tag, permissions, id] : std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>{
           {0x01, 6, none}, {0x02, 4, 4242}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 0, none}})
    put(tag), put(permissions), put(id);
  return out;
}

std::optional<std::string> attribute(const fs::path& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof(value));
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<size_t>(n));
}

// A folder whose file system holds user extended attributes and access lists: the test's own
// under the temporary folder, or else one in the current folder (the build tree, where the tests
// run). None where neither does.
std::optional<fs::path> folder_with_attributes(const fs::path& own) {
  const std::string acl = access_list();
  for (const fs::path& folder :
       {own, fs::current_path() / ("velm_attributes_" + std::to_string(::getpid()))}) {
    fs::create_directories(folder);
    const fs::path probe = folder / "probe";
    std::ofstream(probe) << "probe";
    const bool holds =
        ::setxattr(probe.c_str(), "user.velm.probe", "1", 1, 0) == 0 &&
        ::setxattr(probe.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    fs::remove(probe);
    if (holds) return folder;
    if (folder != own) fs::remove_all(folder);
  }
  return std::nullopt;
}

// A replaced file keeps its access list (and so its mode) and its user's attributes; a new file
// does not keep an access list its folder would give it where the replaced file had none.
TEST_F(TextFileTest, AReplacedFileKeepsItsAccessListAndAttributes) {
  const std::optional<fs::path> folder = folder_with_attributes(dir);
  if (!folder)
    GTEST_SKIP() << "neither " << dir << " nor the current folder hold user extended attributes "
                 << "and access lists";
  const std::string path = (*folder / "m.velm").string();
  const std::string acl = access_list();
  write_text_file(path, "old\n");
  ASSERT_EQ(::setxattr(path.c_str(), "user.velm.checked_by", "A. Engineer", 11, 0), 0);
  ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);

  write_text_file(path, "new\n");
  EXPECT_EQ(read_text_file(path, 100), "new\n");
  EXPECT_EQ(attribute(path, "user.velm.checked_by"), "A. Engineer");
  EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(files_in(*folder), std::vector<std::string>{"m.velm"});

  // The folder now gives new files the list; the file replaced had none, nor has its successor.
  const std::string other = (*folder / "other.velm").string();
  write_text_file(other, "old\n");
  ASSERT_EQ(::setxattr(folder->c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
  write_text_file(other, "new\n");
  EXPECT_EQ(attribute(other, "system.posix_acl_access"), std::nullopt);
  if (*folder != dir) fs::remove_all(*folder);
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
