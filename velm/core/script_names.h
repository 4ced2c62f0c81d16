// The names model scripts can reach besides the runtime-module registry.
//
// script_builtins(): names every script knows without an import (the host's node kinds and
// enumerations, e.g. "Frame", "FrictionType"). script_modules(): for `from M import a, b` and
// `import M`, the names each module exposes ("velm_rigging.gear_specs" ->
// "estimate_wire_properties", ...).
//
//   velm::expose("velm_rigging.gear_specs", "estimate_wire_properties", make_function(...));
//   velm::script_builtins().set("FrictionType", class_value(EnumTraits<FrictionType>::info()));
#pragma once

#include <string>

#include "velm/core/ordered_map.h"
#include "velm/core/value.h"

namespace velm {

OrderedMap<Value>& script_builtins();
OrderedMap<OrderedMap<Value>>& script_modules();

// Adds a name to what a module exposes (creating the module entry when needed).
void expose(const std::string& module, const std::string& name, Value v);
// Makes a module known (so `import M` is accepted) without exposing names.
void declare_module(const std::string& module);
// Exposes every name of module `from` in module `into` as well, in `from`'s order: what
// `from M import *` at the top of a module makes part of that module.
void expose_all(const std::string& from, const std::string& into);

}  // namespace velm
