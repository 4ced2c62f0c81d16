#include "velm/gui/queued_lines.h"

#include <utility>

namespace velm::gui {

QueuedLines::QueuedLines(std::function<void(const QString&, bool)> show, QObject* parent)
    : QObject(parent), show_(std::move(show)), gui_thread_(std::this_thread::get_id()) {
  // The connection is made here, on the GUI thread: the worker's emission carries no data of ours
  // across, and the lines themselves cross under the mutex.
  connect(this, &QueuedLines::waiting, this, &QueuedLines::flush, Qt::QueuedConnection);
}

void QueuedLines::post(const QString& line, bool detail) {
  if (std::this_thread::get_id() == gui_thread_) {
    // What other threads wrote before this line shows first.
    flush();
    show_(line, detail);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back({line, detail});
    if (flush_queued_) return;
    flush_queued_ = true;
  }
  Q_EMIT waiting();
}

void QueuedLines::flush() {
  std::vector<Line> lines;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines.swap(waiting_);
    flush_queued_ = false;
  }
  for (const Line& line : lines) show_(line.text, line.detail);
}

}  // namespace velm::gui
