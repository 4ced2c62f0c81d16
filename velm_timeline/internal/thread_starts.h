// The threads of a run of load cases: where they are started, with the process's one heap under a
// memory limit, and the starts they can not make, injected by tests: a system that has no thread
// left to give makes std::thread fail with std::system_error ("Resource temporarily unavailable").
//
//   velm_timeline::internal::limit_thread_starts(2);             // the third start fails, and on
//   ...
//   velm_timeline::internal::limit_thread_starts(std::nullopt);  // no limit again
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <thread>

namespace velm_timeline::internal {

// Until cleared with nullopt, the next `starts` threads start and every one after them fails.
void limit_thread_starts(std::optional<size_t> starts);

// A new thread running `work`; std::system_error when the system (or the limit) gives none. Under a
// limit on the process's memory, the threads started here allocate from the process's one heap.
std::thread start_thread(std::function<void()> work);

}  // namespace velm_timeline::internal
