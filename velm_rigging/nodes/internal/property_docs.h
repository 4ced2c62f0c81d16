// Documentation of a node class's properties for the host's property help: rows filed in
// VELM_NODEPROP_INFO in their order, replacing what the class had.
#pragma once

#include <span>

#include "velm/core/settings.h"

namespace velm_rigging::internal {

struct PropertyDoc {
  const char* property_name;
  velm::Value property_type;  // a class value
  const char* doc_short;
  const char* doc_long;
  const char* units;
  const char* remarks;
  bool is_settable;
  bool is_single_settable;
  bool is_single_numeric;
};

// Documentation written for the class before is dropped.
inline void document_properties(const velm::ClassInfo& cls, std::span<const PropertyDoc> rows) {
  velm::VELM_NODEPROP_INFO().set(cls.name(), {});
  for (const PropertyDoc& d : rows)
    velm::register_nodeprop(cls, d.property_name, d.property_type, d.doc_short, d.doc_long, d.units,
                            d.remarks, d.is_settable, d.is_single_numeric, d.is_single_settable);
}

}  // namespace velm_rigging::internal
