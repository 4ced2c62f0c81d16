#include "velm/core/text_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "velm/core/internal/write_faults.h"
#include "velm/core/text.h"

namespace velm {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The error numbers injected into the writer's steps (0: none), and the signals raised as the
// temporary's open returns and while the contents are half written (0: none).
std::atomic<int> g_make_temporary_fault{0};
std::atomic<int> g_write_fault{0};
std::atomic<int> g_open_signal{0};
std::atomic<int> g_write_signal{0};

// --- temporaries removed when the program is stopped while it writes
//
// SIGINT and SIGTERM end a program in the middle of a write as they do anywhere; the temporary
// beside the target must not stay behind then. While a write runs, a signal whose action is to end
// the program is caught by a handler that removes every temporary being written and then lets the
// signal end the program as it would have. A signal the program handles or ignores itself is left
// to it: such a program goes on, and so does its write. The handler only reads what the writers
// published through lock-free atomics and calls unlink, sigaction and raise, which a signal handler
// may call.

static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM};
constexpr size_t kTemporarySlots = 16;

// One temporary being written: its state and its name, which the handler reads once kReady.
struct TemporarySlot {
  enum State : int { kFree, kFilling, kReady };
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};
TemporarySlot g_temporaries[kTemporarySlots];

// Which signals the handler holds, whether the writes ignore SIGXFSZ, and how many writes run.
std::mutex g_install_mutex;
bool g_handler_installed[std::size(kCleanupSignals)] = {};  // guarded by g_install_mutex
bool g_size_signal_ignored = false;                         // guarded by g_install_mutex
int g_writes_running = 0;                                   // guarded by g_install_mutex

struct sigaction default_action() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  return action;
}

bool has_default_action(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}

void remove_temporaries_and_end(int signal) {
  for (TemporarySlot& slot : g_temporaries)
    if (slot.state.load(std::memory_order_acquire) == TemporarySlot::kReady) ::unlink(slot.path);
  // The signal's own action: it ends the program once this handler returns.
  const struct sigaction action = default_action();
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

// Takes the signals that would end the program over for the length of the writes (the first of
// those running at a time installs the handler, the last puts the default back). A write beyond
// the file-size limit (ulimit -f) raises SIGXFSZ, which would end the program too and leave the
// temporary: it is ignored meanwhile, so that the write fails with EFBIG, which is reported, and
// the temporary goes.
class SignalCleanup {
 public:
  SignalCleanup() {
    const std::lock_guard<std::mutex> lock(g_install_mutex);
    if (g_writes_running++ > 0) return;
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      struct sigaction previous {};
      if (::sigaction(kCleanupSignals[i], nullptr, &previous) != 0) continue;
      if (!has_default_action(previous)) continue;
      struct sigaction action {};
      action.sa_handler = remove_temporaries_and_end;
      sigemptyset(&action.sa_mask);
      for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
      g_handler_installed[i] = ::sigaction(kCleanupSignals[i], &action, nullptr) == 0;
    }
    struct sigaction previous {};
    if (::sigaction(SIGXFSZ, nullptr, &previous) == 0 && has_default_action(previous)) {
      struct sigaction ignore = default_action();
      ignore.sa_handler = SIG_IGN;
      g_size_signal_ignored = ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
    }
  }
  ~SignalCleanup() {
    const std::lock_guard<std::mutex> lock(g_install_mutex);
    if (--g_writes_running > 0) return;
    const struct sigaction action = default_action();
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      if (!g_handler_installed[i]) continue;
      g_handler_installed[i] = false;
      // A handler the program installed meanwhile stays.
      struct sigaction current {};
      if (::sigaction(kCleanupSignals[i], nullptr, &current) == 0 &&
          !(current.sa_flags & SA_SIGINFO) && current.sa_handler == remove_temporaries_and_end)
        ::sigaction(kCleanupSignals[i], &action, nullptr);
    }
    if (g_size_signal_ignored) {
      g_size_signal_ignored = false;
      struct sigaction current {};
      if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
          current.sa_handler == SIG_IGN)
        ::sigaction(SIGXFSZ, &action, nullptr);
    }
  }
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;
};

// Publishes a temporary's name to the handler for as long as it may stand beside its target: from
// before its open, so that a signal that arrives while the file is being made finds it too. A name
// too long for a slot, or more writes at once than slots, go unpublished: such a write runs as it
// did without the handler.
class PublishedTemporary {
 public:
  PublishedTemporary() = default;
  ~PublishedTemporary() { withdraw(); }
  PublishedTemporary(const PublishedTemporary&) = delete;
  PublishedTemporary& operator=(const PublishedTemporary&) = delete;

  // Publishes `path` in place of the name published before, if any.
  void publish(std::string path) {
    withdraw();
    // The handler finds it whatever the current folder is by then.
    if (!path.starts_with('/')) {
      char folder[PATH_MAX];
      if (!::getcwd(folder, sizeof(folder))) return;
      path = std::string(folder) + "/" + path;
    }
    if (path.size() >= PATH_MAX) return;
    for (TemporarySlot& slot : g_temporaries) {
      int expected = TemporarySlot::kFree;
      if (!slot.state.compare_exchange_strong(expected, TemporarySlot::kFilling)) continue;
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      slot.state.store(TemporarySlot::kReady, std::memory_order_release);
      slot_ = &slot;
      return;
    }
  }
  void withdraw() {
    if (slot_) slot_->state.store(TemporarySlot::kFree, std::memory_order_release);
    slot_ = nullptr;
  }

 private:
  TemporarySlot* slot_ = nullptr;
};

// Holds SIGINT and SIGTERM back from this thread for its life; they arrive when it ends.
class SignalsHeldBack {
 public:
  SignalsHeldBack() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kCleanupSignals) sigaddset(&signals, signal);
    held_ = ::pthread_sigmask(SIG_BLOCK, &signals, &previous_) == 0;
  }
  ~SignalsHeldBack() {
    if (held_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

 private:
  sigset_t previous_;
  bool held_ = false;
};

// The folder part of a path, with its final "/", or nothing for a name alone.
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where a write to `path` lands: the path itself or, through symbolic links, the path the last link
// names, which need not exist yet. The links themselves stay as they are.
std::string write_target(const std::string& path) {
  std::string target = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    if (links == 40) throw os_error(ELOOP, path);
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), buffer, sizeof(buffer));
    if (n < 0) throw os_error(errno, path);
    if (static_cast<size_t>(n) == sizeof(buffer)) throw os_error(ENAMETOOLONG, path);
    const std::string next(buffer, static_cast<size_t>(n));
    target = next.starts_with('/') ? next : folder_of(target) + next;
  }
}

// Writes all of `bytes` to `fd`; 0 or the error number of the failure.
int write_bytes(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    data += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Writes all of `contents` to `fd`, with the injected failures; 0 or the error number.
int write_all(int fd, std::string_view contents) {
  if (const int fault = g_write_fault.load(); fault != 0 && !contents.empty()) return fault;
  if (const int signal = g_write_signal.load(); signal != 0) {
    // Half the contents first, as a program stopped in the middle of its write has them.
    const size_t half = contents.size() / 2;
    if (const int code = write_bytes(fd, contents.substr(0, half)); code != 0) return code;
    ::raise(signal);
    contents.remove_prefix(half);
  }
  return write_bytes(fd, contents);
}

// Writes into what is neither a file nor a folder (a device), which can only be written as it
// stands.
void write_in_place(const std::string& target, std::string_view contents, const std::string& path) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno, path);
  int code = write_all(fd, contents);
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code != 0) throw os_error(code, path);
}

// Makes a new, empty file beside `target`, named after it, for the contents that are to replace
// it, and publishes its name for the clean-up; returns its descriptor, or -1 with errno. A new file
// gets the permissions a file made anew gets (the umask applies); one that replaces a file is given
// that file's afterwards.
int make_temporary(const std::string& target, std::string& name, PublishedTemporary& published) {
  if (const int fault = g_make_temporary_fault.load(); fault != 0) {
    errno = fault;
    return -1;
  }
  static std::atomic<unsigned> count{0};
  const std::string folder = folder_of(target);
  // The name stays within the longest a folder entry may have.
  const std::string base = target.substr(folder.size()).substr(0, 200);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    const unsigned long unique =
        static_cast<unsigned long>(tick) ^ (static_cast<unsigned long>(::getpid()) << 20) ^ count++;
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), ".%06lx", unique & 0xffffff);
    name = folder + "." + base + suffix;
    int fd = -1;
    int error = 0;
    {
      // The name is published before the open: a signal that ends the program as the file comes
      // into being finds it. A name already taken is another file's, withdrawn before a signal
      // held back meanwhile reaches the handler, which must not remove it.
      const SignalsHeldBack held_back;
      published.publish(name);
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      error = errno;
      if (fd < 0) published.withdraw();
      if (const int signal = g_open_signal.load(); signal != 0 && fd >= 0) ::raise(signal);
    }
    if (fd >= 0 || error != EEXIST) {
      errno = error;
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

// Gives the new file the owner and group of the one it replaces, where the system allows: the
// superuser's save of another user's file stays that user's, and a user keeps a file's group when
// it is one of theirs. Where it does not, the new file is the writer's, as any file it makes.
void keep_owner(int fd, const struct stat& old) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return;
  if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return;
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
  if (made.st_gid != old.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

// The extended attribute that holds a file's access control list.
constexpr const char* kAccessAcl = "system.posix_acl_access";

// Copies one extended attribute of the file at `from` to `fd`; 0 or the error number. One that is
// gone meanwhile is nothing to copy.
int copy_attribute(const std::string& from, const char* name, int fd) {
  std::vector<char> value;
  for (;;) {
    const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) return errno == ENODATA ? 0 : errno;
    value.resize(static_cast<size_t>(size));
    const ssize_t n = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (n >= 0)
      return ::fsetxattr(fd, name, value.data(), static_cast<size_t>(n), 0) == 0 ? 0 : errno;
    // It grew since its size was asked: again.
    if (errno != ERANGE) return errno == ENODATA ? 0 : errno;
  }
}

// Gives the new file the extended attributes of the one it replaces; 0 or the error number. The
// user's own (user.*) and the access control list are kept or the write fails: a save must not
// drop what they hold or open the file to others. The rest (security labels, trusted.*) are kept
// where the system lets the writer set them, as the owner is. An access list that the new file
// took from its folder's default list goes when the replaced file had none.
int keep_attributes(int fd, const std::string& old) {
  std::vector<char> names;
  for (;;) {
    const ssize_t size = ::listxattr(old.c_str(), nullptr, 0);
    // A file system without extended attributes has none to keep.
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    names.resize(static_cast<size_t>(size));
    const ssize_t n = ::listxattr(old.c_str(), names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<size_t>(n));
      break;
    }
    if (errno != ERANGE) return errno;
  }
  bool had_access_list = false;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    const std::string_view key(name, ::strnlen(name, names.size() - at));
    at += key.size() + 1;
    const bool must_keep = key.starts_with("user.") || key == kAccessAcl;
    had_access_list = had_access_list || key == kAccessAcl;
    const std::string owned(key);
    if (const int code = copy_attribute(old, owned.c_str(), fd); code != 0 && must_keep)
      return code;
  }
  if (!had_access_list) (void)::fremovexattr(fd, kAccessAcl);
  return 0;
}

}  // namespace

namespace internal {

void inject_write_fault(WriteStep step, int code) {
  (step == WriteStep::MakeTemporary ? g_make_temporary_fault : g_write_fault).store(code);
}

void inject_write_signal(WriteStep step, int signal) {
  (step == WriteStep::MakeTemporary ? g_open_signal : g_write_signal).store(signal);
}

}  // namespace internal

Error os_error(int code, const std::string& path) {
  const char* kind = code == ENOENT                    ? "FileNotFoundError"
                     : code == EACCES || code == EPERM ? "PermissionError"
                     : code == EISDIR                  ? "IsADirectoryError"
                                                       : "OSError";
  return Error(kind, "[Errno " + std::to_string(code) + "] " +
                         std::generic_category().message(code) + ": " + repr_str(path));
}

std::string read_text_file(const std::string& path, size_t max_bytes) {
  errno = 0;
  const File file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw os_error(errno, path);
  std::string text;
  char buffer[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) {
    text.append(buffer, n);
    if (text.size() > max_bytes)
      throw ValueError("model script too large: " + repr_str(path) + " holds more than " +
                       std::to_string(max_bytes) + " bytes");
  }
  if (std::ferror(file.get())) throw os_error(errno, path);
  return text;
}

namespace {

// What a write to a path replaces: the file a write lands on (through links) and, where it is
// there, its status.
struct Output {
  std::string target;
  bool exists = false;
  struct stat old {};
};

// A folder that grants no write permission at all is read-only to the superuser too, as such a
// file is: someone protected it. Otherwise the user must be able to make a file in it.
void refuse_read_only_folder(const std::string& folder, const std::string& path) {
  const char* name = folder.empty() ? "." : folder.c_str();
  struct stat st {};
  if (::stat(name, &st) != 0) throw os_error(errno, path);
  if (!S_ISDIR(st.st_mode)) throw os_error(ENOTDIR, path);
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw os_error(EACCES, path);
  if (::faccessat(AT_FDCWD, name, W_OK | X_OK, AT_EACCESS) != 0) throw os_error(errno, path);
}

// Every refusal of a write to `path` that needs no writing: an empty path, a folder, a read-only
// file, a folder that is not there or can not take a new file. What is neither a file nor a folder
// (a device) is written in place and needs nothing of its folder.
Output checked_output(const std::string& path) {
  if (path.empty()) throw os_error(ENOENT, path);
  Output out;
  out.target = write_target(path);
  const std::string name = out.target.substr(folder_of(out.target).size());
  if (name.empty() || name == "." || name == "..") throw os_error(EISDIR, path);

  out.exists = ::stat(out.target.c_str(), &out.old) == 0;
  if (!out.exists && errno != ENOENT) throw os_error(errno, path);
  if (out.exists && S_ISDIR(out.old.st_mode)) throw os_error(EISDIR, path);
  if (out.exists && !S_ISREG(out.old.st_mode)) return out;
  // A file that may not be written is refused, although its folder would let a new file be
  // renamed over it. One that grants no write permission at all is read-only for the superuser
  // too: someone protected it.
  if (out.exists && (out.old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    throw os_error(EACCES, path);
  if (out.exists && ::faccessat(AT_FDCWD, out.target.c_str(), W_OK, AT_EACCESS) != 0)
    throw os_error(errno, path);
  // The new text goes into a new file beside the target.
  refuse_read_only_folder(folder_of(out.target), path);
  return out;
}

}  // namespace

void write_text_file(const std::string& path, std::string_view contents) {
  const Output output = checked_output(path);
  const std::string& target = output.target;
  const bool exists = output.exists;
  const struct stat& old = output.old;
  if (exists && !S_ISREG(old.st_mode)) return write_in_place(target, contents, path);

  // Never in place: without a new file beside it, the old one stays as it is. A program stopped
  // while it writes leaves no temporary behind.
  const SignalCleanup cleanup;
  std::string temporary;
  PublishedTemporary published;
  const int fd = make_temporary(target, temporary, published);
  if (fd < 0) throw os_error(errno, path);
  if (exists) keep_owner(fd, old);
  int code = exists ? keep_attributes(fd, target) : 0;
  // After the access list, which sets the mode's group bits to its mask, as the old file has them.
  if (code == 0 && exists && ::fchmod(fd, old.st_mode & 07777) != 0) code = errno;
  if (code == 0) code = write_all(fd, contents);
  // A full disk may show only when the data reaches it.
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) code = errno;
  if (code != 0) {
    ::unlink(temporary.c_str());
    throw os_error(code, path);
  }
}

void check_output(const std::string& path) {
  checked_output(path);
}

bool same_bytes(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  if (!first || !second) return false;
  std::istreambuf_iterator<char> x(first), y(second), end;
  for (; x != end && y != end; ++x, ++y)
    if (*x != *y) return false;
  return x == end && y == end && !first.bad() && !second.bad();
}

bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  if (a.empty() || b.empty()) return false;
  struct stat sa {
  }, sb{};
  const bool a_exists = ::stat(a.c_str(), &sa) == 0;
  const bool b_exists = ::stat(b.c_str(), &sb) == 0;
  if (a_exists || b_exists)
    return a_exists && b_exists && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // Neither is there yet: the same place once the links to them and the folders are resolved.
  // A path whose links can not be followed is taken as it stands.
  const auto place = [](const std::string& path) {
    std::string target = path;
    try {
      target = write_target(path);
    } catch (const Error&) {
    }
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(target), ec);
    return ec ? fs::absolute(target).lexically_normal() : resolved;
  };
  return place(a) == place(b);
}

const NamedFile* same_file_among(const std::string& path, const std::vector<NamedFile>& files) {
  for (const NamedFile& file : files)
    if (same_file(path, file.path)) return &file;
  return nullptr;
}

void refuse_output_over(const std::string& path, const std::vector<NamedFile>& files) {
  if (const NamedFile* file = same_file_among(path, files))
    throw ValueError(path + " is the same file as " + file->name);
}

}  // namespace velm
