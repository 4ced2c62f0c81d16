#include "velm/core/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

#include "velm/core/text.h"

namespace velm {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Writes a text straight into a file. The text is buffered, so a full disk may only show when the
// file is closed: that failure is reported too.
void write_in_place(const std::string& path, const std::string& text) {
  errno = 0;
  File file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) throw os_error(errno, path);
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
    throw os_error(errno, path);
  if (std::fclose(file.release()) != 0) throw os_error(errno, path);
}

// Whether a file may not be written: refused as writing into it would be refused, although the
// folder would let a new text be renamed over it. A file that grants no write permission at all is
// read-only for the superuser too, who could otherwise write it in place: someone protected it.
std::optional<Error> refusal_to_write(const std::string& path) {
  if (path.empty()) return os_error(ENOENT, path);
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return std::nullopt;
  if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return os_error(EACCES, path);
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return os_error(errno, path);
  return std::nullopt;
}

}  // namespace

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

void write_text_file(const std::string& path, const std::string& text) {
  if (auto refusal = refusal_to_write(path)) throw *refusal;
  struct stat old {};
  const bool exists = ::lstat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return write_in_place(path, text);

  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return write_in_place(path, text);  // no room beside it: report on the file itself
  const auto fail = [&](int code) {
    ::unlink(temp.c_str());
    return os_error(code, path);
  };
  // The new file keeps the old one's permissions, or gets those a new file would get.
  mode_t mode = old.st_mode & 07777;
  if (!exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const int code = errno;
    ::close(fd);
    throw fail(code);
  }
  errno = 0;
  const bool written =
      ::fchmod(fd, mode) == 0 && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int code = errno;
  if (std::fclose(file) != 0 || !written) throw fail(written ? errno : code);
  if (::rename(temp.c_str(), path.c_str()) != 0) throw fail(errno);
}

}  // namespace velm
