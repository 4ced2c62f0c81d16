/*
 * Counts failed operator new calls across the whole process and tells out-of-memory exceptions
 * from other exceptions. The first live watch installs counting_new_handler and saves the handler
 * it replaces. The last watch destroyed puts that handler back. Each watch reads the shared
 * counter when it is made, and ran_out compares the counter with that reading.
 */
#include "velm/core/out_of_memory.h"

#include <atomic>
#include <mutex>

#include "velm/core/errors.h"

namespace velm {

namespace {

std::atomic<uint64_t> failed_allocations{0};
// The handler there was before the first of the watches that live, which the counting one calls.
std::atomic<std::new_handler> outer_handler{nullptr};
std::mutex watches_mutex;
int watches = 0;  // (under watches_mutex)

// operator new calls this after each failed attempt. It counts the failure, then either hands over
// to the saved handler or throws bad_alloc so that new stops retrying.
void counting_new_handler() {
  failed_allocations.fetch_add(1);
  if (const std::new_handler outer = outer_handler.load()) {
    outer();
    return;
  }
  throw std::bad_alloc();
}

}  // namespace

bool is_out_of_memory(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return true;
  const auto* error = dynamic_cast<const Error*>(&e);
  return error && error->kind() == "MemoryError";
}

bool is_out_of_memory(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& caught) {
    return is_out_of_memory(caught);
  } catch (...) {
    return false;
  }
}

OutOfMemoryWatch::OutOfMemoryWatch() {
  const std::lock_guard lock(watches_mutex);
  if (watches++ == 0) outer_handler.store(std::set_new_handler(counting_new_handler));
  failures_at_start_ = failed_allocations.load();
}

OutOfMemoryWatch::~OutOfMemoryWatch() {
  const std::lock_guard lock(watches_mutex);
  if (--watches == 0) std::set_new_handler(outer_handler.exchange(nullptr));
}

bool OutOfMemoryWatch::ran_out() const {
  return failed_allocations.load() != failures_at_start_;
}

}  // namespace velm
