// The user reference's lists, written from the registries: every name a model script reaches (the
// runtime-module registry, the names every script knows and the modules it may import), and for
// each class its constructor keywords with their defaults, its properties (with the units and
// meaning the property documentation gives), its methods, its enumeration members and its record
// fields. Names that begin with "_" (the system's own) are left out. docs/model-scripts.md holds
// them between two marker lines; scripts/gen-reference rewrites them there, and a test fails when
// they are out of date.
//
//   velm::load_script_names();                               // what `velm` loads
//   std::string doc = velm::with_generated_reference(old);   // the document with fresh lists
#pragma once

#include <string>

namespace velm {

// The lines that open and close the generated part of the reference.
inline constexpr const char* kReferenceBegin = "<!-- BEGIN GENERATED REFERENCE -->";
inline constexpr const char* kReferenceEnd = "<!-- END GENERATED REFERENCE -->";

// The generated lists as Markdown, from the registries as they stand.
std::string generated_reference();

// The document with the text between its marker lines replaced by generated_reference(). A
// document without both markers, in order and each on a line of its own, is refused with a
// ValueError.
std::string with_generated_reference(const std::string& document);

}  // namespace velm
