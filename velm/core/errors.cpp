#include "velm/core/errors.h"

namespace velm {

Error::Error(std::string kind, std::string message)
    : kind_(std::move(kind)), message_(std::move(message)) {
  set_what();
}

void Error::add_location(const std::string& where) {
  const size_t hint = message_.find("\n\nhint: ");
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

}  // namespace velm
