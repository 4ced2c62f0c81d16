// Threads that a run of load cases can not start, injected by tests: a system that has no thread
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

// A new thread running `work`; std::system_error when the system (or the limit) gives none.
std::thread start_thread(std::function<void()> work);

}  // namespace velm_timeline::internal
