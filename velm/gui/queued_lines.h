// QueuedLines: lines that a channel handler writes on any thread, shown on the GUI thread in the
// order they were written. A widget may be touched on the GUI thread only, and the channels call
// their handlers on the thread that writes (the edit window's worker writes console lines too).
//
//   auto show = [out](const QString& line, bool detail) { out->appendPlainText(line); };
//   auto* lines = new QueuedLines(show, window);   // made on the GUI thread
//   sink.on_console = [lines](const std::string& t) { lines->post(QString::fromStdString(t)); };
//   sink.on_detail = [lines](const std::string& t) { lines->post(QString::fromStdString(t), true);
//   };
//
// A line from another thread waits for a queued call on the GUI thread; a line posted on the GUI
// thread shows at once, after every line still waiting, so the widget shows the lines in the order
// of their posts. Each line keeps whether it is a diagnostic one (`detail`): `show` decides on the
// GUI thread whether to show it, so a choice of the user is read there only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velm::gui {

class QueuedLines : public QObject {
  Q_OBJECT
 public:
  // Made on the GUI thread; `show` runs there only. A queued call still pending when the object
  // goes is dropped with it.
  explicit QueuedLines(std::function<void(const QString& line, bool detail)> show,
                       QObject* parent = nullptr);

  // Any thread.
  void post(const QString& line, bool detail = false);
  // GUI thread: shows the lines that other threads posted and that still wait.
  void flush();

 Q_SIGNALS:
  // Lines wait; emitted by the thread that posted them, received queued on the GUI thread.
  void waiting();

 private:
  struct Line {
    QString text;
    bool detail;
  };
  std::function<void(const QString&, bool)> show_;
  // The thread it was made on, told apart by its own id: asking Qt for the current thread would
  // make Qt adopt each worker that posts, with data of its own that goes only when that thread
  // ends.
  const std::thread::id gui_thread_;
  std::mutex mutex_;
  std::vector<Line> waiting_;
  // A queued flush is on its way: further lines from other threads join it.
  bool flush_queued_ = false;
};

}  // namespace velm::gui
