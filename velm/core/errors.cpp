#include "velm/core/errors.h"

namespace velm {

Error::Error(std::string kind, std::string message)
    : kind_(std::move(kind)), message_(std::move(message)) {
  what_ = message_.empty() ? kind_ : kind_ + ": " + message_;
}

}  // namespace velm
