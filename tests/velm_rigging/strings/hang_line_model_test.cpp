// Tests for velm_rigging/strings/hang_line_model.cpp: the model items that nodes write back into.
#include "velm_rigging/strings/hang_line_model.h"

#include <gtest/gtest.h>

namespace velm_rigging {
namespace {

using velm::Value;

// New items start with these defaults; repr shows that kind and poslist_ID are texts, not numbers.
TEST(HangLineModelItems, NewItemsHoldTheirDefaults) {
  const Shackle2D shackle;
  EXPECT_EQ(velm::repr(shackle.kind), "'GP800'");
  EXPECT_EQ(velm::repr(shackle.poslist_ID), "'1'");
  EXPECT_EQ(velm::repr(shackle.poslist_remarks), "''");

  const Cable2D cable;
  // A cable holds its two records through pointers, and a default-constructed cable has both set.
  ASSERT_TRUE(cable.item && cable.tackle_study_data);
  EXPECT_EQ(*cable.item, RopeLoopUserProperties());
  EXPECT_EQ(*cable.tackle_study_data, RopeLoopAnalysisData());
  EXPECT_FALSE(cable.routing.has_value());
  EXPECT_FALSE(cable.offsets.has_value());
}

// Each cable gets records of its own, so changing one cable's records leaves the other's at their
// defaults.
TEST(HangLineModelItems, EachCableHasRecordsOfItsOwn) {
  Cable2D a, b;
  EXPECT_NE(a.item, b.item);
  EXPECT_NE(a.tackle_study_data, b.tackle_study_data);
  a.item->poslist_remarks = "re-used";
  a.tackle_study_data->group_id = "G1";
  EXPECT_EQ(b.item->poslist_remarks, "");
  EXPECT_EQ(b.tackle_study_data->group_id, "");
}

}  // namespace
}  // namespace velm_rigging
