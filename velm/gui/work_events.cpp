#include "velm/gui/work_events.h"

#include <QCoreApplication>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace velm::gui {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Compiled for AVX alone; called only where the processor has it.
__attribute__((target("avx"))) void zero_upper() {
  _mm256_zeroupper();
}

bool has_avx() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}
#endif

}  // namespace

void clear_vector_state() {
#if defined(__x86_64__) || defined(__i386__)
  if (has_avx()) zero_upper();
#endif
}

void process_events_during_work(QEventLoop::ProcessEventsFlags flags) {
  QCoreApplication::processEvents(flags);
  clear_vector_state();
}

}  // namespace velm::gui
