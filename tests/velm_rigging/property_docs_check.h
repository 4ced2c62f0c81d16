// Checks the documentation a node module files for its class in VELM_NODEPROP_INFO: exactly the
// given rows, in their order, every field as given.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "velm/core/settings.h"
#include "velm/core/text.h"

namespace velm_rigging::testing {

struct DocRow {
  const char* name;
  const char* type;  // repr of the property type, "<class 'float'>"
  const char* doc_short;
  const char* doc_long;
  const char* units;
  bool settable, single_settable, single_numeric;
};

// `cls` is the class value the records name ("Hoist" evaluated in a script).
inline void expect_documentation(const std::string& class_name, const velm::Value& cls,
                                 std::span<const DocRow> rows) {
  const auto& records = velm::VELM_NODEPROP_INFO().at(class_name);
  std::vector<std::string> expected_names;
  for (const DocRow& r : rows) expected_names.push_back(r.name);
  ASSERT_EQ(records.keys(), expected_names);
  for (const DocRow& r : rows) {
    SCOPED_TRACE(r.name);
    const velm::NodePropertyInfo& info = records.at(r.name);
    EXPECT_EQ(velm::repr(info.node_class), velm::repr(cls));
    EXPECT_EQ(info.property_name, r.name);
    EXPECT_EQ(velm::repr(info.property_type), r.type);
    EXPECT_EQ(info.doc_short, r.doc_short);
    EXPECT_EQ(info.doc_long, r.doc_long);
    EXPECT_EQ(info.units, r.units);
    EXPECT_EQ(info.remarks, "");
    EXPECT_EQ(info.is_settable, r.settable);
    EXPECT_EQ(info.is_single_settable, r.single_settable);
    EXPECT_EQ(info.is_single_numeric, r.single_numeric);
  }
}

}  // namespace velm_rigging::testing
