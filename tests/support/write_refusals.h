// The refusals that every writer of files shares (velm/core/text_file.h), as one table that the
// tests of each writer run: the same failure kinds and messages, the old file byte-identical
// afterwards, no temporary file left behind, links kept.
//
//   expect_write_refusals(dir, [&](const std::string& path) -> std::optional<std::string> {
//     try { write_text_file(path, contents); } catch (const Error& e) { return e.what(); }
//     return std::nullopt;
//   });
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velm::testing {

// A small tmpfs mounted on a new folder for the length of a test, where the test may mount one (it
// runs as root with the right to mount, as in CI), unmounted and removed again when it goes.
// VELM_TEST_NO_MOUNT=1 in the environment makes it mount nothing, to try the tests' fallback.
class SmallFileSystem {
 public:
  SmallFileSystem(size_t bytes, size_t inodes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  // Why none was mounted.
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Takes up every free block, or every free inode, with files of its own.
  void fill_blocks();
  void fill_inodes();

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// A writer under test: writes its contents to `path` and returns the failure it reports
// ("<Kind>: <message>"), or nothing when it wrote. Its contents are longer than a page (4 KiB), so
// that a file truncated in place could not take them in the room it gave up.
using FileWriter = std::function<std::optional<std::string>(const std::string& path)>;

// Where no file system can be mounted, the full-disk cases inject their failure with this, given
// the error numbers with which making the temporary file and writing into it fail (0: none). A test
// that has none skips those cases.
using WriteFaultInjector = std::function<void(int make_temporary, int write)>;

// Runs the table of refusals, each case in a new folder below `dir`.
void expect_write_refusals(const std::filesystem::path& dir, const FileWriter& write,
                           const WriteFaultInjector& inject = {});

// A writer's question before it writes under a name that is not its kind's (lift.pdf for a model
// script). For each row, `write` writes under `dir`/name, with the question answered No, then Yes
// (the writer's question adds the name it asks about to `asked` and answers `answer`), and says
// whether it wrote: the question is asked about the name only where the row says so, and the file
// is written where it was answered Yes or not asked. `after` runs after each write that wrote,
// given its file; the file is removed afterwards.
struct NameQuestionRow {
  std::string name;
  bool asks;
};
void expect_name_question(const std::filesystem::path& dir,
                          const std::vector<NameQuestionRow>& rows, bool& answer,
                          std::vector<std::string>& asked,
                          const std::function<bool(const std::filesystem::path&)>& write,
                          const std::function<void(const std::filesystem::path&)>& after = {});

}  // namespace velm::testing
