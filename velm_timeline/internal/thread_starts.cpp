#include "velm_timeline/internal/thread_starts.h"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velm_timeline::internal {

namespace {

constexpr long kNoLimit = -1;
std::atomic<long> starts_left{kNoLimit};

bool limited(int resource) {
  rlimit limit{};
  return ::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// glibc gives each new thread a heap of its own, for which it sets 64 MB of address space aside.
// Under a limit on the process's memory (`ulimit -v`, `ulimit -d`) that space runs out with a few
// threads, and a thread whose heap cannot be made or grown maps every block it allocates by a
// mapping of its own and unmaps it when it is freed: load cases that take ten and more times
// their time, and memory that runs out long before the limit's worth is in use. Under such a
// limit every thread allocates from the process's one heap. Set before the first thread of the
// process that is started here; the heaps that threads already have stay theirs.
void share_one_heap_under_a_memory_limit() {
#if defined(__GLIBC__)
  static const bool shared = [] {
    if (limited(RLIMIT_AS) || limited(RLIMIT_DATA)) ::mallopt(M_ARENA_MAX, 1);
    return true;
  }();
  (void)shared;
#endif
}

}  // namespace

void limit_thread_starts(std::optional<size_t> starts) {
  starts_left.store(starts ? static_cast<long>(*starts) : kNoLimit);
}

std::thread start_thread(std::function<void()> work) {
  share_one_heap_under_a_memory_limit();
  for (long left = starts_left.load(); left != kNoLimit;) {
    // What std::thread throws when the system has no thread left to give.
    if (left == 0) throw std::system_error(std::error_code(EAGAIN, std::generic_category()));
    if (starts_left.compare_exchange_weak(left, left - 1)) break;
  }
  return std::thread(std::move(work));
}

}  // namespace velm_timeline::internal
