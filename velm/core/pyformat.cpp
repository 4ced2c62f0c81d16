/*
 * Both entry points throw NotImplementedError for every spec and value, so callers never get
 * formatted text.
 */
#include "velm/core/errors.h"
#include "velm/core/text.h"

namespace velm {

std::string pyformat(std::string_view, const Value&) { throw NotImplementedError("pyformat"); }
std::string format_value(const Value&, std::string_view) { throw NotImplementedError("format_value"); }

}  // namespace velm
