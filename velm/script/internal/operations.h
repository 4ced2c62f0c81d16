// The operations of the model-script language on values, with Python's rules and failure texts:
// numbers keep int arithmetic exact (an int result that leaves 64 bits fails instead of wrapping),
// texts, lists and tuples concatenate, containers are indexed, objects are reached through Object's
// virtual protocol. Private to velm/script.
#pragma once

#include <string>

#include "velm/core/object.h"
#include "velm/core/value.h"

namespace velm::internal {

// a + b, a - b, a * b or a / b (op is '+', '-', '*' or '/'). `a` is taken by value so that a chain
// of concatenations grows one text or list.
Value binary_operation(char op, Value a, const Value& b);
// a ** b
Value power(const Value& a, const Value& b);
// -v or +v (op is '-' or '+')
Value unary_operation(char op, const Value& v);

// container[key] for texts, tuples, lists, dicts and objects.
Value subscript(const Value& container, const Value& key);
// The entry container[key] of a tuple, list or dict (failing as subscript fails); nullptr for any
// other container.
const Value* entry_of(const Value& container, const Value& key);
// The entry container[key] of a tuple, list or dict, in place (failing as subscript fails); nullptr
// for any other container.
Value* entry_slot(Value& container, const Value& key);
// container[key] = v for lists, dicts and objects.
void store_item(Value& container, const Value& key, Value v);
// Fails with TypeError "unhashable type: 'list'" for a dict key Python could not hash.
void check_hashable(const Value& key);
// How deep containers nest in v (0 for a value that is no container), counted up to limit + 1.
int nesting_depth(const Value& v, int limit);
// The size of v as kMaxValueSize counts it, counted up to limit + 1.
size_t value_size(const Value& v, size_t limit);

Value get_attribute(const Value& v, const std::string& name);
void set_attribute(const Value& v, const std::string& name, const Value& value);
Value call_value(const Value& callable, const Args& args);

}  // namespace velm::internal
