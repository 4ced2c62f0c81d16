#include "velm/core/yaml.h"

#include "velm/core/errors.h"

namespace velm {

std::string yaml_safe_dump(const Value&) { throw NotImplementedError("yaml_safe_dump"); }
Value yaml_safe_load(std::string_view) { throw NotImplementedError("yaml_safe_load"); }

}  // namespace velm
