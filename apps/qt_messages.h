// What the programs let Qt print: all its messages but its note that XDG_RUNTIME_DIR is not set. A
// program run outside a desktop session (a terminal, CI, a remote X display) has no runtime folder,
// and neither the PDF writer nor the windows need one, so the note would only stand before the
// output of every run. Every other message goes where Qt sends it.
//
//   velm::apps::leave_out_runtime_dir_note();   // before the application object is made
//   QApplication app(argc, argv);
#pragma once

#include <QString>
#include <QtGlobal>

namespace velm::apps {

namespace detail {
// The handler that was in place before ours, to which every other message goes.
inline QtMessageHandler& previous_qt_message_handler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}
inline void without_runtime_dir_note(QtMsgType type, const QMessageLogContext& context,
                                     const QString& message) {
  if (type == QtWarningMsg && message.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set"))
    return;
  previous_qt_message_handler()(type, context, message);
}
}  // namespace detail

// Installs the filter once; later calls change nothing.
inline void leave_out_runtime_dir_note() {
  static const bool installed = [] {
    detail::previous_qt_message_handler() =
        qInstallMessageHandler(detail::without_runtime_dir_note);
    return true;
  }();
  (void)installed;
}

}  // namespace velm::apps
