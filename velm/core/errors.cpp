/*
 * Builds the texts of failures. Each Error keeps its kind and message and caches "Kind: message"
 * for what(), and set_what rebuilds that cache after every change to the message. add_location and
 * shown_error both cut the message at the first kHintSeparator, so a location or line lands before
 * the hint. hint_on_next_line then drops one of the separator's two line breaks.
 */
#include "velm/core/errors.h"

#include <algorithm>

namespace velm {

Error::Error(std::string kind, std::string message)
    : kind_(std::move(kind)), message_(std::move(message)) {
  set_what();
}

void Error::add_location(const std::string& where) {
  const size_t hint = message_.find(kHintSeparator);
  // An empty message, or one that starts with its hint, gets the location with no space before it:
  // "(where)" rather than " (where)".
  const std::string text = (message_.empty() || hint == 0 ? "(" : " (") + where + ")";
  message_.insert(hint == std::string::npos ? message_.size() : hint, text);
  set_what();
}

void Error::set_what() {
  what_ = kind_;
  if (!message_.empty()) {
    what_ += ": ";
    what_ += message_;
  }
}

std::string hint_on_next_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = text.find(kHintSeparator); at != std::string_view::npos;
       at = text.find(kHintSeparator)) {
    // The separator but one of its two line breaks.
    out.append(text.substr(0, at + 1));
    // Keeps "text\n" and skips the second break, so "a\n\nhint: b" becomes "a\nhint: b".
    text.remove_prefix(at + 2);
  }
  out.append(text);
  return out;
}

std::string shown_error(const Error& e, bool with_line) {
  const std::string& message = e.message();
  // The line belongs to the message, not to its hint.
  const size_t hint = std::min(message.find(kHintSeparator), message.size());
  std::string text = e.kind();
  if (hint > 0) text += ": " + message.substr(0, hint);
  if (with_line && e.line) text += " (line " + std::to_string(*e.line) + ")";
  text += message.substr(hint);
  return hint_on_next_line(text);
}

}  // namespace velm
