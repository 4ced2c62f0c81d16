#include "velm_rigging/analysis/kept_values.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "velm/core/errors.h"

namespace velm_rigging {

namespace {

constexpr size_t kNumber = sizeof(double);

// Writes all `bytes` at `offset`; false where the file takes them not all (a full disk).
bool write_all(int fd, const char* data, size_t bytes, off_t offset) {
  while (bytes > 0) {
    const ssize_t n = ::pwrite(fd, data, bytes, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    bytes -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

KeptValues::KeptValues(size_t in_memory) : in_memory_(in_memory) {}

KeptValues::~KeptValues() {
  if (file_) std::fclose(file_);
}

KeptValues::Row KeptValues::keep(const std::vector<double>& values) {
  const Row row{size(), values.size()};
  pending_.insert(pending_.end(), values.begin(), values.end());
  if (pending_.size() >= in_memory_) flush();
  return row;
}

void KeptValues::flush() {
  if (no_file_) return;
  if (!file_) file_ = std::tmpfile();
  if (!file_ || !write_all(fileno(file_), reinterpret_cast<const char*>(pending_.data()),
                           pending_.size() * kNumber, static_cast<off_t>(written_ * kNumber))) {
    // The rows stay in memory from here on; those in the file before are read from there.
    no_file_ = true;
    return;
  }
  written_ += pending_.size();
  pending_.clear();
}

std::vector<double> KeptValues::read(const Row& row) const {
  std::vector<double> out(row.size);
  if (row.offset >= written_) {
    const auto from = pending_.begin() + static_cast<std::ptrdiff_t>(row.offset - written_);
    std::copy(from, from + static_cast<std::ptrdiff_t>(row.size), out.begin());
    return out;
  }
  char* to = reinterpret_cast<char*>(out.data());
  size_t bytes = row.size * kNumber;
  auto offset = static_cast<off_t>(row.offset * kNumber);
  while (bytes > 0) {
    const ssize_t n = ::pread(fileno(file_), to, bytes, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw velm::RuntimeError("Could not read back the values of a trial load case: " +
                               std::string(n < 0 ? std::strerror(errno) : "the file ends"));
    to += n;
    bytes -= static_cast<size_t>(n);
    offset += n;
  }
  return out;
}

void KeptValues::clear() {
  pending_.clear();
  written_ = 0;
  // (the file is written again from its start; its space goes back to the system now)
  if (file_ && ::ftruncate(fileno(file_), 0) != 0) no_file_ = true;
}

}  // namespace velm_rigging
