// The number texts and cells that the pieces of the rigging-analysis chapter share.
#pragma once

#include <string>

#include "velm/core/text.h"
#include "velm/core/value.h"
#include "velm_reporting/elements.h"

namespace velm_rigging::internal {

// A number with a fixed count of decimals, rounded as the report's number formats round.
inline std::string fixed(double x, int decimals) {
  return velm::pyformat("{:." + std::to_string(decimals) + "f}", velm::Value(x));
}

// A table cell in the style of a remark.
inline velm_reporting::Cell comment(std::string text) {
  return velm_reporting::StyledText(std::move(text), "comment");
}

}  // namespace velm_rigging::internal
