// The rigging package root: loads the package's modules into the host, in their load order.
//
//   velm_rigging::load_package();   // once, before scripts name the package's classes
#pragma once

namespace velm_rigging {

// Registers every module of the package (idempotent).
void load_package();

}  // namespace velm_rigging
