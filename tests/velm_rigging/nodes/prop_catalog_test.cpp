// Tests for velm_rigging/nodes/prop_catalog: the documentation of Shackle, RopeLoop and Crane, what
// it replaces and leaves, and what a missing class name leaves behind.
#include "velm_rigging/nodes/prop_catalog.h"

#include <gtest/gtest.h>

#include "tests/support/package_support.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"

namespace velm_rigging {
namespace {

using velm::Value;

// Returns a class's documented property names in their stored order; because EXPECT_EQ compares
// vectors element by element, every test here pins that order as well as the set of names.
std::vector<std::string> keys_of(const std::string& class_name) {
  return velm::VELM_NODEPROP_INFO().at(class_name).keys();
}

// The expected Shackle keys, in the order document_classes registers them.
const std::vector<std::string> kShackleKeys{
    "label", "item_description", "kind", "shackle_data_dict", "MBL", "load"};
// The expected RopeLoop keys in registration order; the partial-failure rows below take prefixes
// of this list, so inserting or moving a key changes those prefix lengths.
const std::vector<std::string> kRopeLoopKeys{"is_HMPE",
                                             "item_description",
                                             "type",
                                             "length_definition",
                                             "length",
                                             "wire_type",
                                             "MBL_total",
                                             "diameter",
                                             "kgm",
                                             "EA",
                                             "poslist_ID",
                                             "poslist_remarks",
                                             "label",
                                             "eyeA_length",
                                             "eyeB_length",
                                             "spliceA_length",
                                             "spliceB_length",
                                             "mass",
                                             "k_total",
                                             "length_ultimate",
                                             "derived_total_properties",
                                             "derived_wire_properties",
                                             "data",
                                             "is_sling",
                                             "is_grommet",
                                             "connections",
                                             "reversed",
                                             "tension",
                                             "mode",
                                             "max_winding_angles",
                                             "offsets",
                                             "friction_type",
                                             "friction_force_factor",
                                             "pin_position_cable",
                                             "pin_position_circle",
                                             "friction_forces",
                                             "friction_deprecated"};
// The expected Crane keys, laid out three per row for readability only.
const std::vector<std::string> kCraneKeys{"slew",           "auto_slew",         "boom_angle",
                                          "boom_extension", "jib_angle",         "hoist_names",
                                          "has_jib",        "has_extending_boom"};

// Fixture that snapshots the runtime class registry so a test may remove names and still leave the
// registry and the property documentation as it found them.
class PropCatalogTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    // Copies the whole registry map after the base setup, so restore() can undo any number of
    // unregister() calls.
    saved_ = velm::VELM_ADDITIONAL_RUNTIME_MODULES();
  }
  void TearDown() override {
    // Whatever a test did to the registries, the package's state is put back.
    restore();
    // Runs after restore() so that every class name is present again; called the other way round,
    // it would raise the same KeyError a test provoked and leave stale or partial entries behind.
    prop_catalog::document_classes();
    PackageTest::TearDown();
  }
  // Puts the registry back as it was before unregister() took names out, in its order.
  void restore() { velm::VELM_ADDITIONAL_RUNTIME_MODULES() = saved_; }
  // Takes a class name out of the registry for the test.
  void unregister(const std::string& name) { velm::VELM_ADDITIONAL_RUNTIME_MODULES().erase(name); }

 private:
  // The registry as it stood when the test began, holding class-info pointers that the registry
  // itself owns.
  velm::OrderedMap<const velm::ClassInfo*> saved_;
};

// Checks the key lists, then that every entry records its own name and owning class, and then a
// sample of exact text fields.
TEST_F(PropCatalogTest, DocumentsTheThreeClasses) {
  EXPECT_EQ(keys_of("Shackle"), kShackleKeys);
  EXPECT_EQ(keys_of("RopeLoop"), kRopeLoopKeys);
  EXPECT_EQ(keys_of("Crane"), kCraneKeys);

  // Counts the single-numeric properties across the three classes; each true flag adds one.
  int numeric = 0;
  for (const char* name : {"Shackle", "RopeLoop", "Crane"}) {
    for (const auto& [property, info] : velm::VELM_NODEPROP_INFO().at(name)) {
      SCOPED_TRACE(property);
      EXPECT_EQ(info.property_name, property);
      EXPECT_EQ(velm::repr(info.node_class), "<class '" + std::string(name) + "'>");
      // Exactly the numbers are single numeric.
      EXPECT_EQ(info.is_single_numeric, velm::repr(info.property_type) == "<class 'float'>");
      numeric += info.is_single_numeric;
    }
  }
  EXPECT_EQ(numeric, 19);  // RopeLoop 13, Shackle 2, Crane 4

  // Kept as a reference into the documentation map, so the lookups below read the live entries.
  const auto& rope_loop = velm::VELM_NODEPROP_INFO().at("RopeLoop");
  const velm::NodePropertyInfo& mode = rope_loop.at("mode");
  EXPECT_EQ(velm::repr(mode.property_type), "<enum 'RopeLoopMode'>");
  EXPECT_EQ(mode.units, "[RopeLoopMode]");
  EXPECT_EQ(mode.remarks, "line or circle");
  EXPECT_TRUE(mode.is_settable && mode.is_single_settable && !mode.is_single_numeric);
  const velm::NodePropertyInfo& k_total = rope_loop.at("k_total");
  // The comparisons are exact, so trailing spaces in doc_short are part of the expected text.
  EXPECT_EQ(k_total.doc_short, "Total stiffness  ");
  EXPECT_EQ(k_total.doc_long, "Total stiffness (EA/L) [kN/m]");
  EXPECT_EQ(k_total.units, "[kN/m]");
  EXPECT_EQ(k_total.remarks, "EA/L");
  EXPECT_EQ(rope_loop.at("poslist_remarks").doc_short, "Optional remarks eg \"rental\" ");
  // A deprecated property is still documented, with the None type as its property type.
  EXPECT_EQ(velm::repr(rope_loop.at("friction_deprecated").property_type), "<class 'NoneType'>");
  EXPECT_EQ(velm::repr(rope_loop.at("derived_total_properties").property_type),
            "<class 'RopeLoopResolvedTotalProperties'>");

  EXPECT_EQ(velm::VELM_NODEPROP_INFO().at("Shackle").at("load").doc_long,
            "The force traveling through this shackle [kN]\n\n        Calculated as the maximum "
            "absolute value of all nodes attached to the shackle as well as the connection force. "
            "May be incorrect\n        for situations where more than two nodes connect to "
            "different locations on the shackle.\n        ");
  EXPECT_EQ(velm::VELM_NODEPROP_INFO().at("Shackle").at("label").doc_short,
            "Label of the shackle ");
  EXPECT_EQ(rope_loop.at("label").doc_short, "Description of the sling/grommet");
}

// Shows that rerunning document_classes replaces a class's entry rather than merging into it, and
// leaves other classes untouched.
TEST_F(PropCatalogTest, ReplacesEarlierDocumentationOfItsClassesOnly) {
  const auto& info = velm::VELM_NODEPROP_INFO();
  const auto hoist = info.at("Hoist").keys();
  const auto anchorpad = info.at("AnchorPad").keys();
  const auto chafe_guard = info.at("ChafeGuard").keys();
  // Adds an extra "friction" property to RopeLoop's entry; it is gone after the rerun, because the
  // key list matches kRopeLoopKeys exactly.
  velm::register_nodeprop(*velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("RopeLoop"), "friction",
                          velm::class_value(velm::builtin_type("float")), "friction factor", "",
                          "[-]", "", true, false, false);
  prop_catalog::document_classes();
  EXPECT_EQ(keys_of("RopeLoop"), kRopeLoopKeys);
  // The key lists of other classes, captured before the rerun, must come out identical.
  EXPECT_EQ(info.at("Hoist").keys(), hoist);
  EXPECT_EQ(info.at("AnchorPad").keys(), anchorpad);
  EXPECT_EQ(info.at("ChafeGuard").keys(), chafe_guard);
}

// Removes one needed class name at a time and checks how far documentation got before the
// KeyError; for example, a missing RopeLoopResolvedTotalProperties keeps RopeLoop's first 20 keys,
// up to length_ultimate, because derived_total_properties at index 20 needs that class.
TEST_F(PropCatalogTest, MissingClassNameStopsWhereItIsNeeded) {
  struct Row {
    const char* missing;
    std::vector<std::string> shackle, rope_loop, crane;  // the keys left behind
  };
  const std::vector<std::string> stale{"stale"};
  const auto first = [&](size_t n) {
    return std::vector<std::string>(kRopeLoopKeys.begin(), kRopeLoopKeys.begin() + n);
  };
  // Shackle is handled first and Crane last; a class whose own name is missing keeps its stale
  // entry, so its entry is replaced only after that name is found, and later classes are never
  // reached.
  const Row rows[] = {
      {"Shackle", stale, stale, stale},
      {"RopeLoop", kShackleKeys, stale, stale},
      {"RopeLoopResolvedTotalProperties", kShackleKeys, first(20), stale},
      {"ResolvedWireProperties", kShackleKeys, first(21), stale},
      {"RopeLoopUserProperties", kShackleKeys, first(22), stale},
      {"RopeLoopMode", kShackleKeys, first(28), stale},
      {"Crane", kShackleKeys, kRopeLoopKeys, stale},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.missing);
    // Each class starts with one stale row, so that what the run replaced shows.
    for (const char* name : {"Shackle", "RopeLoop", "Crane"})
      velm::VELM_NODEPROP_INFO().set(name, {});
    // Gives each class exactly one "stale" key, so any key list other than ["stale"] proves the
    // run reached that class.
    for (const char* name : {"Shackle", "RopeLoop", "Crane"}) {
      velm::register_nodeprop(*velm::VELM_ADDITIONAL_RUNTIME_MODULES().at(name), "stale",
                              velm::class_value(velm::builtin_type("str")), "", "", "", "", false,
                              false, false);
    }
    // Removes the name only from the runtime registry; the documentation map still holds the stale
    // rows.
    unregister(row.missing);
    // The error is a KeyError whose message is the missing name in single quotes.
    EXPECT_VELM_ERROR(prop_catalog::document_classes(), "KeyError",
                      "'" + std::string(row.missing) + "'");
    EXPECT_EQ(keys_of("Shackle"), row.shackle);
    EXPECT_EQ(keys_of("RopeLoop"), row.rope_loop);
    EXPECT_EQ(keys_of("Crane"), row.crane);
    // Restores the registry each iteration, so the next row lacks only its own name.
    restore();
  }
}

}  // namespace
}  // namespace velm_rigging
