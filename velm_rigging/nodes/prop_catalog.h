// The documentation of the properties of Shackle, RopeLoop and Crane for the host's property help,
// filed in VELM_NODEPROP_INFO. It replaces what the node modules filed for the same classes, so it
// runs after them: the package loads it last.
//
//   prop_catalog::register_module();   // once, after shackle, rope_loop, gear_specs and crane
#pragma once

namespace velm_rigging::prop_catalog {

// Files the three classes' documentation, each class's entry replaced whole, in the order
// Shackle, RopeLoop, Crane. The classes, and the classes that type four RopeLoop properties, are
// looked up by name in VELM_ADDITIONAL_RUNTIME_MODULES when they are needed; a name that is not
// registered stops it with KeyError 'Name', leaving what was filed before it.
void document_classes();

// Runs document_classes() once.
void register_module();

}  // namespace velm_rigging::prop_catalog
