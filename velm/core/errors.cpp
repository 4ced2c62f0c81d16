#include "velm/core/errors.h"

namespace velm {

Error::Error(std::string kind, std::string message)
    : kind_(std::move(kind)), message_(std::move(message)) {
  what_ = kind_;
  if (!message_.empty()) {
    what_ += ": ";
    what_ += message_;
  }
}

}  // namespace velm
