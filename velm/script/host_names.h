// The host's own names for model scripts, beside the runtime-module registry: the enumeration
// FrictionType. The command line and the tests call this before they run scripts.
//
//   velm::register_host_script_names();
//   velm::run_script("print(FrictionType.Pinned)", velm::Value());   // FrictionType.Pinned
#pragma once

namespace velm {

// Registers the host's script names (idempotent).
void register_host_script_names();

}  // namespace velm
