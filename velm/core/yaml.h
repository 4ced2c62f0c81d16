// YAML for plain data only: mappings, lists, texts, integers, reals, booleans and None.
//
// The writer uses the layout of a safe YAML dump (block style, keys sorted, list items at the key's
// indentation, reals written as repr with ".0" put before a bare exponent (1.0e+16) and .nan, .inf,
// -.inf, texts quoted where they would read back as something else, non-ASCII characters escaped).
// The reader resolves plain scalars as YAML 1.1 does and refuses tags, anchors and aliases,
// non-scalar and repeated keys, timestamps, nesting deeper than 100 levels and more than one
// document with a ValueError, as it does malformed text. Neither changes anything on failure.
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
