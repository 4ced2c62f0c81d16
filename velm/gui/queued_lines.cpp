#include "velm/gui/queued_lines.h"

#include <QThread>
#include <utility>

namespace velm::gui {

QueuedLines::QueuedLines(std::function<void(const QString&)> show, QObject* parent)
    : QObject(parent), show_(std::move(show)) {
  // The connection is made here, on the GUI thread: the worker's emission carries no data of ours
  // across, and the lines themselves cross under the mutex.
  connect(this, &QueuedLines::waiting, this, &QueuedLines::flush, Qt::QueuedConnection);
}

void QueuedLines::post(const QString& line) {
  if (QThread::currentThread() == thread()) {
    // What other threads wrote before this line shows first.
    flush();
    show_(line);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(line);
    if (flush_queued_) return;
    flush_queued_ = true;
  }
  Q_EMIT waiting();
}

void QueuedLines::flush() {
  std::vector<QString> lines;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines.swap(waiting_);
    flush_queued_ = false;
  }
  for (const QString& line : lines) show_(line);
}

}  // namespace velm::gui
