#include "velm_timeline/internal/thread_starts.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

namespace velm_timeline::internal {

namespace {

constexpr long kNoLimit = -1;
std::atomic<long> starts_left{kNoLimit};

}  // namespace

void limit_thread_starts(std::optional<size_t> starts) {
  starts_left.store(starts ? static_cast<long>(*starts) : kNoLimit);
}

std::thread start_thread(std::function<void()> work) {
  for (long left = starts_left.load(); left != kNoLimit;) {
    // What std::thread throws when the system has no thread left to give.
    if (left == 0) throw std::system_error(std::error_code(EAGAIN, std::generic_category()));
    if (starts_left.compare_exchange_weak(left, left - 1)) break;
  }
  return std::thread(std::move(work));
}

}  // namespace velm_timeline::internal
