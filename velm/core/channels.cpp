/*
 * Routes warnings, log lines, console lines and detail lines to one process-wide sink, and formats
 * warning, error and log lines for display. Each send first checks the calling thread's
 * ChannelSilence count, then calls the sink's handler while holding a single mutex.
 * set_channel_sink takes the same mutex, so replacing the sink never overlaps a message in flight.
 * ChannelCapture installs a sink that records into its own lists, and its destructor puts back the
 * sink that was current when it was made.
 */
#include "velm/core/channels.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "velm/core/errors.h"

namespace velm {

namespace {

// A function-local static, so the mutex exists at its first use, even when that use comes from
// another static's initializer.
std::mutex& channel_mutex() {
  static std::mutex m;
  return m;
}

// Built on first use as the non-verbose default sink; in this file it is only reached with
// channel_mutex held.
ChannelSink& current_sink() {
  static ChannelSink sink = default_channel_sink();
  return sink;
}

}  // namespace

const char* category_name(WarningCategory c) {
  switch (c) {
    case WarningCategory::UserWarning:
      return "UserWarning";
    case WarningCategory::DeprecationWarning:
      return "DeprecationWarning";
    case WarningCategory::RuntimeWarning:
      return "RuntimeWarning";
  }
  // Reached only for a value outside the listed enumerators, such as one made by a cast.
  return "Warning";
}

const char* level_name(LogLevel l) {
  switch (l) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARNING";
    case LogLevel::Error:
      return "ERROR";
  }
  return "?";
}

namespace {

// The text after a leading "<word>:" whose word equals `word` in any case; none without one.
std::optional<std::string_view> after_word(std::string_view text, std::string_view word) {
  // The colon must follow the word directly. Only `text` is case-folded, so `word` must be
  // lowercase: "WARNING:  low" with "warning" gives "low". Only spaces, not tabs, are stripped
  // after the colon.
  if (text.size() <= word.size() || text[word.size()] != ':') return std::nullopt;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return std::nullopt;
  text.remove_prefix(word.size() + 1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Whether the text opens with the kind of an error and its colon: "ValueError:", "Error:".
bool opens_with_error_kind(std::string_view text) {
  // Only the first colon counts. "ValueError: a: b" yields the kind "ValueError", while "bad
  // value: Error" yields "bad value" and fails. ends_with is checked first, so front() is never
  // read on an empty kind.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view kind = text.substr(0, colon);
  return kind.ends_with("Error") && std::isupper(static_cast<unsigned char>(kind.front())) &&
         std::all_of(kind.begin(), kind.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
         });
}

}  // namespace

std::string warning_line(std::string_view text) {
  // "WARNING: low" and "low" both become "Warning: low".
  return "Warning: " + hint_on_next_line(after_word(text, "warning").value_or(text));
}

std::string error_line(std::string_view text) {
  // "ValueError: bad" and "Error: bad" pass unchanged. "ERROR: bad" fails the kind test because
  // the case differs, so after_word strips it and the result is "Error: bad".
  if (opens_with_error_kind(text)) return hint_on_next_line(text);
  return "Error: " + hint_on_next_line(after_word(text, "error").value_or(text));
}

std::string log_line(LogLevel level, std::string_view logger, const std::string& text) {
  // Warnings and errors drop the logger name; only the other levels show it.
  if (level == LogLevel::Warning) return warning_line(text);
  if (level == LogLevel::Error) return error_line(text);
  return std::string(level_name(level)) + ":" + std::string(logger) + ":" + text;
}

namespace {
// How many ChannelSilence objects this thread holds.
thread_local int silenced = 0;
}  // namespace

// A count rather than a flag, so nested silences on one thread lift only when the last one is
// destroyed. It must be destroyed on the thread that made it, because the count is per thread.
ChannelSilence::ChannelSilence() {
  ++silenced;
}

ChannelSilence::~ChannelSilence() {
  --silenced;
}

void warn(WarningCategory category, const std::string& text) {
  // Checked before the lock is taken, so a silenced thread neither waits for the lock nor reaches
  // the sink.
  if (silenced) return;
  std::lock_guard lock(channel_mutex());
  // A sink without a warning handler drops warnings without any notice.
  if (current_sink().on_warning) current_sink().on_warning(category, text);
}

void log(LogLevel level, std::string_view logger, const std::string& text) {
  if (silenced) return;
  std::lock_guard lock(channel_mutex());
  if (current_sink().on_log) current_sink().on_log(level, logger, text);
}

void console(const std::string& text) {
  if (silenced) return;
  std::lock_guard lock(channel_mutex());
  if (current_sink().on_console) current_sink().on_console(text);
}

void detail(const std::string& text) {
  if (silenced) return;
  std::lock_guard lock(channel_mutex());
  const ChannelSink& sink = current_sink();
  // The default sink and a capture set no on_detail, so detail lines become console lines there.
  if (sink.on_detail)
    sink.on_detail(text);
  else if (sink.on_console)
    sink.on_console(text);
}

ChannelSink set_channel_sink(ChannelSink sink) {
  std::lock_guard lock(channel_mutex());
  // The moved-from sink is reassigned on the next line under the same lock, so no message ever
  // sees it.
  ChannelSink previous = std::move(current_sink());
  current_sink() = std::move(sink);
  return previous;
}

ChannelSink default_channel_sink(bool verbose) {
  ChannelSink sink;
  sink.on_warning = [](WarningCategory, const std::string& text) {
    std::fprintf(stderr, "%s\n", warning_line(text).c_str());
  };
  sink.on_log = [verbose](LogLevel level, std::string_view logger, const std::string& text) {
    // Depends on the enumerator order Debug < Info < Warning < Error.
    if (!verbose && level < LogLevel::Warning) return;
    std::fprintf(stderr, "%s\n", log_line(level, logger, text).c_str());
  };
  sink.on_console = [](const std::string& text) {
    // fwrite writes the full size, embedded null bytes included. The flush after each line makes
    // it appear at once.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  return sink;
}

ChannelCapture::ChannelCapture() {
  ChannelSink sink;
  sink.on_warning = [this](WarningCategory c, const std::string& text) {
    std::lock_guard lock(mutex_);
    warnings_.push_back({c, text});
  };
  sink.on_log = [this](LogLevel level, std::string_view logger, const std::string& text) {
    std::lock_guard lock(mutex_);
    logs_.push_back({level, std::string(logger), text});
  };
  sink.on_console = [this](const std::string& text) {
    std::lock_guard lock(mutex_);
    console_.push_back(text);
  };
  // The capture's handlers hold `this`, and the destructor reinstalls previous_, replacing any
  // sink that was set after the capture.
  previous_ = set_channel_sink(std::move(sink));
}

ChannelCapture::~ChannelCapture() {
  set_channel_sink(std::move(previous_));
}

// Returns a copy taken under the lock, so the caller can read it while messages keep arriving.
std::vector<CapturedWarning> ChannelCapture::warnings() const {
  std::lock_guard lock(mutex_);
  return warnings_;
}

std::vector<CapturedLog> ChannelCapture::logs() const {
  std::lock_guard lock(mutex_);
  return logs_;
}

std::vector<std::string> ChannelCapture::console_lines() const {
  std::lock_guard lock(mutex_);
  return console_;
}

std::vector<std::string> ChannelCapture::warning_texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& w : warnings_) out.push_back(w.text);
  return out;
}

void ChannelCapture::clear() {
  std::lock_guard lock(mutex_);
  warnings_.clear();
  logs_.clear();
  console_.clear();
}

}  // namespace velm
