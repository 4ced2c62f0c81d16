// Running out of memory: a failure of that kind told from the others, and a watch that learns of
// every allocation through operator new that failed while it lived, on any thread, also where the
// code that asked for the memory caught the failure and went on without it. It does not see memory
// asked for otherwise (malloc, a library's own allocator, the stack).
//
//   const velm::OutOfMemoryWatch watch;
//   ... work on any number of threads ...
//   if (watch.ran_out()) throw velm::Error("MemoryError", "out of memory");
//
//   try { ... } catch (...) { if (velm::is_out_of_memory(std::current_exception())) throw; }
#pragma once

#include <cstdint>
#include <exception>
#include <new>

namespace velm {

// Whether the failure is one of running out of memory: std::bad_alloc, or the MemoryError that
// the model-script runner makes of it.
bool is_out_of_memory(const std::exception& e);
bool is_out_of_memory(const std::exception_ptr& e);

// While a watch lives, the new handler counts every allocation through operator new that fails,
// on any thread, before it fails as it would have (the handler there was before is still called;
// without one, std::bad_alloc). Watches may nest and overlap.
class OutOfMemoryWatch {
 public:
  OutOfMemoryWatch();
  ~OutOfMemoryWatch();
  OutOfMemoryWatch(const OutOfMemoryWatch&) = delete;
  OutOfMemoryWatch& operator=(const OutOfMemoryWatch&) = delete;

  // Whether an allocation failed since the watch was made.
  bool ran_out() const;

 private:
  uint64_t failures_at_start_;
};

}  // namespace velm
