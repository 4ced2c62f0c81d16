// YAML for plain data only: mappings, lists, texts, integers, reals, booleans and None.
//
// The writer uses the layout of a safe YAML dump (block style, keys sorted, list items at the key's
// indentation, reals written as repr, texts quoted where they would read back as something else).
// The reader resolves plain scalars as YAML 1.1 does and refuses tags, non-scalar keys, deep nesting and
// alias bombs with a ValueError.
//
//   std::string text = velm::yaml_safe_dump(Value::dict({{"a", 1}}));   // "a: 1\n"
//   Value d = velm::yaml_safe_load(text);
#pragma once

#include <string>
#include <string_view>

#include "velm/core/value.h"

namespace velm {

std::string yaml_safe_dump(const Value& v);
Value yaml_safe_load(std::string_view text);

}  // namespace velm
