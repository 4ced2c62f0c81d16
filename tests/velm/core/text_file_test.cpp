// Tests for velm/core/text_file.cpp: writing a model file safely and reading it back.
#include "velm/core/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

TEST(TextFileTest, WritesReplacesAndRefusesAnEmptyPathOrAReadOnlyFile) {
  const fs::path dir = fs::path(::testing::TempDir()) / "velm_text_file";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "m.velm").string();
  write_text_file(path, "a\n");
  write_text_file(path, "s.new_point('P')\n");
  EXPECT_EQ(read_text_file(path, 100), "s.new_point('P')\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  EXPECT_VELM_ERROR(write_text_file("", "x"), "FileNotFoundError",
                    "[Errno 2] No such file or directory: ''");
  ::chmod(path.c_str(), 0444);
  EXPECT_VELM_ERROR(write_text_file(path, "x"), "PermissionError",
                    "[Errno 13] Permission denied: '" + path + "'");
  EXPECT_EQ(read_text_file(path, 100), "s.new_point('P')\n");
  EXPECT_VELM_ERROR(read_text_file(path, 5), "ValueError",
                    "model script too large: '" + path + "' holds more than 5 bytes");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velm
