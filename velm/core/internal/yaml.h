// Shared parts of the plain-data YAML writer (yaml_dump.cpp) and reader (yaml.cpp): the YAML 1.1
// rules for plain scalars, in yaml_plain.cpp.
#pragma once

#include <string>
#include <string_view>

#include "velm/core/value.h"

namespace velm::internal {

// Deeper documents are refused, in both directions; plain data of the package is a few levels deep.
inline constexpr int kYamlMaxDepth = 100;

// Whether a plain scalar with this text would read back as something other than a text.
bool yaml_plain_reads_as_other(std::string_view s);

// The value of a plain scalar by the YAML 1.1 rules of a safe load: a bool, int, real, None or
// text. Timestamps, merge keys and the value key are refused with a ValueError whose text ends in
// `where`.
Value yaml_resolve_plain(std::string_view s, const std::string& where);

}  // namespace velm::internal
