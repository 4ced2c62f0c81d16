#include "velm/core/script_names.h"

namespace velm {

OrderedMap<Value>& script_builtins() {
  static OrderedMap<Value> names;
  return names;
}

OrderedMap<OrderedMap<Value>>& script_modules() {
  static OrderedMap<OrderedMap<Value>> modules;
  return modules;
}

void declare_module(const std::string& module) {
  if (!script_modules().contains(module)) script_modules().set(module, {});
}

void expose(const std::string& module, const std::string& name, Value v) {
  declare_module(module);
  script_modules().at(module).set(name, std::move(v));
}

void expose_all(const std::string& from, const std::string& into) {
  // A copy: exposing into the same registry may move the entries of `from`.
  const OrderedMap<Value> names = script_modules().at(from);
  for (const auto& [name, value] : names) expose(into, name, value);
}

}  // namespace velm
