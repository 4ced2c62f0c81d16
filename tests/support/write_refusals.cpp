/*
 * Runs one table of write refusals against any writer of files. For each case it makes a fresh
 * folder, and for the full-disk cases a small tmpfs filled to its last block or inode, or an
 * injected fault where none can be mounted. The case's `prepare` sets up its files and picks the
 * path, both folders are snapshotted before and after the write, and the snapshots are compared.
 * SmallFileSystem owns its mount and folder and drops both when it goes. expect_name_question
 * drives a writer's name question through its rows with both answers.
 */
#include "tests/support/write_refusals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <vector>

#include "velm/core/text.h"

namespace velm::testing {

namespace fs = std::filesystem;

// mkdtemp rewrites the XXXXXX in the string's own buffer, hence `dir.data()`; when it fails,
// `dir_` stays empty and the destructor does nothing.
SmallFileSystem::SmallFileSystem(size_t bytes, size_t inodes) {
  std::string dir = (fs::path(::testing::TempDir()) / "velm_small_fs.XXXXXX").string();
  if (!::mkdtemp(dir.data())) {
    why_not_ = std::string("no folder to mount on: ") + std::strerror(errno);
    return;
  }
  // `dir_` is set before the no-mount check, so the folder made above is removed by the destructor
  // even when nothing gets mounted.
  dir_ = dir;
  // Only the exact value "1" turns mounting off; any other value, or none, lets the mount be
  // tried.
  if (const char* no = std::getenv("VELM_TEST_NO_MOUNT"); no && std::string(no) == "1") {
    why_not_ = "VELM_TEST_NO_MOUNT=1";
    return;
  }
  // For example, bytes 65536 and inodes 16 give "size=65536,nr_inodes=16,mode=0755".
  const std::string options =
      "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(inodes) + ",mode=0755";
  // Mounting needs the right to mount; on failure the errno text becomes `why_not_` and `mounted_`
  // stays false, which sends callers to their fallback.
  if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) ==
      0)
    mounted_ = true;
  else
    why_not_ = std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
  if (dir_.empty()) return;
  // MNT_DETACH lets the unmount go through even while something under it is still open; remove_all
  // then takes the folder, its errors ignored through `ec` so the destructor cannot throw.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void SmallFileSystem::fill_blocks() {
  // ASSERT_GE in a void function returns from it at once, so no write is tried on a bad
  // descriptor.
  const int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // Whole pages while they fit, then byte by byte into the last page.
  const std::string page(4096, 'f');
  while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
  }
  // The last write that fails leaves errno, and on a full tmpfs that must be ENOSPC rather than
  // some other failure.
  while (::write(fd, "f", 1) == 1) {
  }
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
}

void SmallFileSystem::fill_inodes() {
  // Empty files need an inode but no data block, so this still finds room after fill_blocks and
  // stops only when the inodes run out.
  for (int i = 0;; ++i) {
    const int fd =
        ::open((dir_ / ("inode_" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) {
      EXPECT_EQ(errno, ENOSPC);
      return;
    }
    ::close(fd);
  }
}

namespace {

// The old file's contents are shorter than a page, while a writer under test writes more than a
// page.
constexpr const char* kOld = "s.new_frame('Old')\n";

// Writes first, then sets the mode, so a file can be given read-only contents it could not be
// written with afterwards.
void put(const fs::path& path, const std::string& bytes, fs::perms mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, mode);
}

// What lies below the folders, as text: each entry with its kind, and a file's mode and bytes or a
// link's target.
std::map<std::string, std::string> snapshot(const std::vector<fs::path>& dirs) {
  // Keyed by full path in an ordered map, so two snapshots compare equal regardless of the order
  // the iterator visits entries.
  std::map<std::string, std::string> out;
  for (const fs::path& dir : dirs) {
    // An empty path stands for a case that has no small file system; it is skipped rather than
    // iterated.
    if (dir.empty()) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      // symlink_status describes a link itself instead of its target, and the iterator does not
      // descend through a link to a folder.
      const fs::file_status st = entry.symlink_status();
      std::string what;
      if (fs::is_symlink(st)) {
        what = "link to " + fs::read_symlink(entry.path()).string();
      } else if (fs::is_directory(st)) {
        what = "folder";
      } else {
        // The mode, the size and the start of the bytes, and a hash of them all, to keep a
        // failure's message short.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        // The text reads "file <mode> <size> bytes <hash> <first 24 bytes>", the mode in decimal
        // (0644 gives 420). expect_write_refusals compares the part before the space after index 5
        // to check that a mode stayed.
        what = "file " + std::to_string(static_cast<int>(st.permissions())) + " " +
               std::to_string(bytes.size()) + " bytes " +
               std::to_string(std::hash<std::string>()(bytes)) + " " +
               repr_str(bytes.substr(0, 24));
      }
      out[entry.path().string()] = what;
    }
  }
  return out;
}

enum class Disk {
  None,         // the case's own folder
  FullNoInode,  // the old file on a full disk without a free inode
  Full,         // the old file on a full disk that has inodes left
};

struct Case {
  const char* name;
  Disk disk;
  // Sets the case up: `dir` is the case's folder, `far` the folder of the old file (the small file
  // system's, or `dir`). Returns the path to write.
  std::function<std::string(const fs::path& dir, const fs::path& far)> prepare;
  // "<Kind>: [Errno N] <cause>", which the path follows; empty where the write succeeds.
  std::string failure;
  // Where the write succeeds: the file it replaces, whose mode stays, and the link that stays.
  std::string replaced;
  std::string link;
};

// kReadOnly is 0444; kUserWrites adds the owner's write, giving 0644.
const fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
const fs::perms kUserWrites = kReadOnly | fs::perms::owner_write;

// The first nine cases must fail and leave both folders unchanged; the last two write through
// links and name the file relative to the case folder that must be replaced and the link that must
// stay a link.
const Case kCases[] = {
    {"an empty path", Disk::None, [](auto&, auto&) { return std::string(); },
     "FileNotFoundError: [Errno 2] No such file or directory", "", ""},
    {"a missing folder", Disk::None,
     [](const fs::path& dir, auto&) { return (dir / "no_such_dir" / "out").string(); },
     "FileNotFoundError: [Errno 2] No such file or directory", "", ""},
    {"a folder", Disk::None,
     [](const fs::path& dir, auto&) {
       fs::create_directory(dir / "folder");
       return (dir / "folder").string();
     },
     "IsADirectoryError: [Errno 21] Is a directory", "", ""},
    {"a link to a folder", Disk::None,
     [](const fs::path& dir, auto&) {
       fs::create_directory(dir / "folder");
       fs::create_directory_symlink("folder", dir / "link");
       return (dir / "link").string();
     },
     "IsADirectoryError: [Errno 21] Is a directory", "", ""},
    {"a read-only file", Disk::None,
     [](const fs::path& dir, auto&) {
       put(dir / "old", kOld, kReadOnly);
       return (dir / "old").string();
     },
     "PermissionError: [Errno 13] Permission denied", "", ""},
    {"a link to a read-only file", Disk::None,
     [](const fs::path& dir, auto&) {
       put(dir / "old", kOld, kReadOnly);
       fs::create_symlink("old", dir / "link");
       return (dir / "link").string();
     },
     "PermissionError: [Errno 13] Permission denied", "", ""},
    {"a full disk without a free inode", Disk::FullNoInode,
     [](auto&, const fs::path& far) {
       // `far` is the small file system's folder when it is mounted; the file is writable, so the
       // refusal can come only from the lack of space.
       put(far / "old", kOld, kUserWrites);
       return (far / "old").string();
     },
     "OSError: [Errno 28] No space left on device", "", ""},
    {"a full disk", Disk::Full,
     [](auto&, const fs::path& far) {
       put(far / "old", kOld, kUserWrites);
       return (far / "old").string();
     },
     "OSError: [Errno 28] No space left on device", "", ""},
    {"a link on a full disk", Disk::Full,
     [](const fs::path& dir, const fs::path& far) {
       put(far / "old", kOld, kUserWrites);
       // An absolute target, so the link in the case's own folder reaches into the small file
       // system.
       fs::create_symlink(far / "old", dir / "link");
       return (dir / "link").string();
     },
     "OSError: [Errno 28] No space left on device", "", ""},
    {"a link to a file", Disk::None,
     [](const fs::path& dir, auto&) {
       fs::create_directory(dir / "sub");
       put(dir / "sub" / "old", kOld, fs::perms::owner_read | fs::perms::owner_write);
       fs::create_symlink("sub/old", dir / "link");
       fs::create_symlink("link", dir / "link_to_link");
       return (dir / "link_to_link").string();
     },
     "", "sub/old", "link_to_link"},
    {"a link to a file not there yet", Disk::None,
     [](const fs::path& dir, auto&) {
       // A dangling link: the writer is expected to create `new` through it and leave `link` a
       // link.
       fs::create_symlink("new", dir / "link");
       return (dir / "link").string();
     },
     "", "new", "link"},
};

}  // namespace

void expect_write_refusals(const fs::path& dir, const FileWriter& write,
                           const WriteFaultInjector& inject) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path here = dir / c.name;
    // Removing first makes a rerun in the same `dir` start from an empty case folder.
    fs::remove_all(here);
    fs::create_directories(here);
    std::optional<SmallFileSystem> disk;
    fs::path far = here;
    bool injected = false;
    if (c.disk != Disk::None) {
      // 64 KiB and 16 inodes: small enough to fill quickly.
      disk.emplace(64 * 1024, 16);
      if (disk->mounted()) {
        far = disk->dir();
      } else if (inject) {
        std::cout << "note: " << c.name << ": no file system could be mounted (" << disk->why_not()
                  << "); the full disk is an injected write failure\n";
        injected = true;
      } else {
        std::cout << "note: " << c.name << ": skipped, no file system could be mounted ("
                  << disk->why_not() << ")\n";
        // Without a mount and without an injector, a full-disk case cannot be set up at all, so it
        // is only noted.
        continue;
      }
    }
    // Prepared before the disk is filled: once full, `put` could not make the old file.
    const std::string path = c.prepare(here, far);
    if (disk && disk->mounted()) {
      disk->fill_blocks();
      // Blocks come first; the inode filler's empty files need no blocks, so the order leaves both
      // used up.
      if (c.disk == Disk::FullNoInode) disk->fill_inodes();
    }
    // Without a free inode, making the temporary file fails with ENOSPC; with inodes left, the
    // temporary file is made (0) and writing into it fails with ENOSPC.
    if (injected) inject(c.disk == Disk::FullNoInode ? ENOSPC : 0, ENOSPC);
    // Off again however the write ends, so that a writer that throws leaves later writes alone.
    struct InjectionOff {
      const WriteFaultInjector* inject;
      ~InjectionOff() {
        // Called with (0, 0), the injector turns both faults off again.
        if (inject) (*inject)(0, 0);
      }
    } off{injected ? &inject : nullptr};
    // Without a disk the second path is empty and snapshot skips it; an unmounted disk's folder
    // still exists and is snapshotted.
    const std::vector<fs::path> folders = {here, disk ? disk->dir() : fs::path()};
    // Taken after filling, so the filler files are in both snapshots and only the writer's own
    // changes differ.
    const auto before = snapshot(folders);

    const std::optional<std::string> failure = write(path);
    const auto after = snapshot(folders);
    if (!c.failure.empty()) {
      // value_or("(written)") turns an unexpected success into a readable mismatch. The expected
      // text is the case's failure, ": " and repr_str(path), for example "FileNotFoundError:
      // [Errno 2] No such file or directory: " followed by repr_str("").
      EXPECT_EQ(failure.value_or("(written)"), c.failure + ": " + repr_str(path));
      EXPECT_EQ(after, before);  // the old file byte for byte, its link, no temporary file
      continue;
    }
    EXPECT_EQ(failure, std::nullopt);
    const std::string replaced = (here / c.replaced).string();
    for (const auto& [entry, what] : after) {
      SCOPED_TRACE(entry);
      if (entry == replaced) {
        ASSERT_TRUE(what.starts_with("file "));
        // find(' ', 5) skips "file " and stops after the mode, so both substrings are "file
        // <mode>", for example "file 384".
        if (before.contains(entry)) {  // the mode stays, the contents are new
          EXPECT_EQ(what.substr(0, what.find(' ', 5)),
                    before.at(entry).substr(0, before.at(entry).find(' ', 5)));
        }
        // A file that did not exist before is compared with "", so any description of it passes.
        EXPECT_NE(what, before.contains(entry) ? before.at(entry) : "");
      } else {
        // Every other entry must be unchanged; one that is new gets "(new)" as its expected text,
        // so a leftover temporary file shows by its path.
        EXPECT_EQ(what, before.contains(entry) ? before.at(entry) : "(new)");
      }
    }
    EXPECT_TRUE(after.contains(replaced));
    // One more entry than before only when the replaced file was new (the dangling-link case),
    // none otherwise.
    EXPECT_EQ(after.size(), before.size() + (before.contains(replaced) ? 0 : 1));
    // The writer must have written through the link and not put a file in its place.
    EXPECT_TRUE(fs::is_symlink(here / c.link));
  }
}

void expect_name_question(const fs::path& dir, const std::vector<NameQuestionRow>& rows,
                          bool& answer, std::vector<std::string>& asked,
                          const std::function<bool(const fs::path&)>& write,
                          const std::function<void(const fs::path&)>& after) {
  for (const NameQuestionRow& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path to = dir / row.name;
    // No first, then Yes, for every row.
    for (const bool yes : {false, true}) {
      asked.clear();
      answer = yes;
      const bool wrote = write(to);
      // The question names the row's file exactly once, and only on rows that ask.
      EXPECT_EQ(asked, row.asks ? std::vector<std::string>{row.name} : std::vector<std::string>{});
      EXPECT_EQ(wrote, yes || !row.asks);
      // The file on disk must agree with what `write` reported.
      EXPECT_EQ(fs::exists(to), wrote);
      if (!wrote) continue;
      if (after) after(to);
      // Removed so the Yes pass of the same row starts without the file that the No pass may have
      // left.
      fs::remove(to);
    }
  }
}

}  // namespace velm::testing
