// The warning, log and console channels. Library code reports through these, never through
// std::cout or std::cerr; the program decides where they go, and tests capture them.
//
//   velm::warn(velm::WarningCategory::DeprecationWarning, "friction is deprecated");
//   velm::log_info("velm_rigging.rope_loop", "created " + name);
//   velm::console("Copied eyeA_length to the model");
//   velm::detail("Added sling point at -21.0");   // a diagnostic line: shown on request
//
//   velm::ChannelCapture capture;   // in a test: collects everything until it goes out of scope
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

enum class WarningCategory { UserWarning, DeprecationWarning, RuntimeWarning };
const char* category_name(WarningCategory c);

enum class LogLevel { Debug, Info, Warning, Error };
const char* level_name(LogLevel l);
// A warning as every program shows it (standard error, the studio's console), whatever its
// category or module: "Warning: <text>". A text that opens with a "Warning:" of its own, in any
// case ("WARNING: ..."), gets no second one. A hint stands on the next line (hint_on_next_line),
// here and in error_line.
std::string warning_line(std::string_view text);
// An error as every program shows it: the text as it stands where it opens with its kind
// ("ValueError: ...", "Error: ..."), else "Error: <text>" ("ERROR: <text>" too gets one
// "Error:").
std::string error_line(std::string_view text);
// A log line as standard error and the studio's console show it: a warning as warning_line and an
// error as error_line write it, without the logger; the other levels with their level and logger,
// "INFO:<logger>:<text>".
std::string log_line(LogLevel level, std::string_view logger, const std::string& text);

void warn(WarningCategory category, const std::string& text);
inline void warn(const std::string& text) {
  warn(WarningCategory::UserWarning, text);
}
void log(LogLevel level, std::string_view logger, const std::string& text);
inline void log_info(std::string_view logger, const std::string& text) {
  log(LogLevel::Info, logger, text);
}
void console(const std::string& text);
// A line the package prints for diagnosis while it builds or rebuilds a model ("length = 20"). It
// goes where console lines go (standard output, a capture's console lines), unless the sink takes
// such lines apart: a GUI shows them only when asked to.
void detail(const std::string& text);

// Where the channels go. Each handler is called under the channels' lock, so handlers may be called
// from the worker thread and must not call the channels themselves.
struct ChannelSink {
  std::function<void(WarningCategory, const std::string&)> on_warning;
  std::function<void(LogLevel, std::string_view logger, const std::string&)> on_log;
  std::function<void(const std::string&)> on_console;
  // Diagnostic lines (detail); without it they go to on_console.
  std::function<void(const std::string&)> on_detail;
};

// Replaces the sink; returns the previous one.
ChannelSink set_channel_sink(ChannelSink sink);
// The default sink: warnings to standard error as warning_line writes them, console lines to
// standard output, log lines of level Warning and above to standard error (all levels when
// verbose), each as log_line writes it.
ChannelSink default_channel_sink(bool verbose = false);

// Drops what the calling thread sends to the channels while it lives (other threads' messages
// pass): for work whose messages tell the user nothing, such as re-creating a scene they already
// have.
class ChannelSilence {
 public:
  ChannelSilence();
  ~ChannelSilence();
  ChannelSilence(const ChannelSilence&) = delete;
  ChannelSilence& operator=(const ChannelSilence&) = delete;
};

struct CapturedWarning {
  WarningCategory category;
  std::string text;
};
struct CapturedLog {
  LogLevel level;
  std::string logger;
  std::string text;
};

// Collects every message while it lives, then restores the previous sink.
class ChannelCapture {
 public:
  ChannelCapture();
  ~ChannelCapture();
  ChannelCapture(const ChannelCapture&) = delete;
  ChannelCapture& operator=(const ChannelCapture&) = delete;

  std::vector<CapturedWarning> warnings() const;
  std::vector<CapturedLog> logs() const;
  std::vector<std::string> console_lines() const;
  // Texts of the warnings only.
  std::vector<std::string> warning_texts() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedWarning> warnings_;
  std::vector<CapturedLog> logs_;
  std::vector<std::string> console_;
  ChannelSink previous_;
};

}  // namespace velm
