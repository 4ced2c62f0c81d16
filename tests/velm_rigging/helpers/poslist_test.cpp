// Tests for velm_rigging/helpers/poslist.cpp: the equipment list of a scene.
#include "velm_rigging/helpers/poslist.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/velm_rigging/stand_in_nodes.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/chafe_guard.h"
#include "velm_rigging/crossyoke.h"
#include "velm_rigging/package.h"

namespace velm_rigging {
namespace {

using stand_in::Body;
using stand_in::Guard;
using stand_in::ScopedPackageClass;
using stand_in::Tag;
using velm::Value;

class PoslistTest : public velm::testing::ChannelTest {
 protected:
  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();

  std::shared_ptr<Tag> tag(const std::string& name, const std::string& id,
                           const std::string& remarks = "") {
    // Nodes are constructed into s, so creation order is scene order, which the unsorted list
    // follows.
    auto t = s->construct<Tag>(name);
    t->set_poslist_ID(id);
    t->set_poslist_remarks(remarks);
    return t;
  }
};

// Mixes ids that order differently as text and as numbers, a duplicate id with different remarks
// and an empty id, with points and a guard body in between as non-items.
TEST_F(PoslistTest, ListsTheItemsWithAnIdentityInSceneOrderOrSortedById) {
  const std::pair<const char*, const char*> items[] = {{"10", ""}, {"2", ""},         {"1.10", ""},
                                                       {"A", ""},  {"1.2", "first"},  {"9", ""},
                                                       {"09", ""}, {"1.2", "second"}, {"", ""}};
  int i = 0;
  for (const auto& [id, remarks] : items) {
    tag("T" + std::to_string(i++), id, remarks);
    // i has already been incremented, so the point after T0 is P1 and its name never clashes with
    // a tag's.
    s->new_point("P" + std::to_string(i));  // not an item
  }
  stand_in::make_body<Guard>(*s, "Guard", 1.0);  // a body without an identity

  const auto listed = get_poslist_data(*s);
  // Nine tags give nine entries: the tag with the empty id is still listed, the points and the
  // guard are not.
  ASSERT_EQ(listed.size(), 9u);
  // Index 4 is the fifth tag, T4, the first of the two "1.2" entries.
  EXPECT_EQ(listed[4].id, "1.2");
  EXPECT_EQ(listed[4].text, "first");
  EXPECT_EQ(listed[4].node, s->node("T4"));
  EXPECT_EQ(get_poslist_IDs(*s),
            (std::vector<std::string>{"10", "2", "1.10", "A", "1.2", "9", "09", "1.2", ""}));

  // Numbers by value, equal ids in scene order.
  std::vector<std::string> sorted;
  // The empty id sorts first and "1.2" before "1.10" and "2", so the parts between dots compare as
  // numbers; "09" and "9" are both kept, and "A" follows every number.
  for (const auto& e : get_poslist_data(*s, true)) sorted.push_back(e.id + "/" + e.text);
  EXPECT_EQ(sorted, (std::vector<std::string>{"/", "1.2/first", "1.2/second", "1.10/", "2/", "09/",
                                              "9/", "10/", "A/"}));
  // An empty scene gives an empty list, not an error.
  EXPECT_TRUE(get_poslist_data(*std::make_shared<velm::Scene>()).empty());
}

TEST_F(PoslistTest, SummaryAndTotalMass) {
  load_package();
  const ScopedPackageClass shackle_class("Shackle", Body::static_class_info());

  auto shackle = stand_in::make_body<Body>(*s, "Shackle", 0.25);
  shackle->set_poslist_ID("2");
  shackle->set_poslist_remarks("re-used");
  auto beam = s->construct<CrossYoke>("Beam");
  ChafeGuard::create(*s, "Guard", {.mass = 0.5, .parent = beam});

  const PoslistSummary summary = poslist_summary(*s);
  EXPECT_EQ(summary.header,
            (std::array<std::string, 4>{"ID", "Description", "Remarks", "Mass [t]"}));
  ASSERT_EQ(summary.rows.size(), 2u);
  EXPECT_EQ(summary.rows[0].id, "1");
  EXPECT_EQ(summary.rows[0].description, "CrossYoke 1 including 1 Chafe-Guard");
  EXPECT_EQ(summary.rows[0].remarks, "");
  // The beam's row holds 0.5, the mass of the guard built with the beam as its parent, and its
  // description counts that guard; the total is 0.5 + 0.25 = 0.75.
  EXPECT_EQ(summary.rows[0].mass, 0.5);
  EXPECT_EQ(summary.rows[1].id, "2");
  EXPECT_EQ(summary.rows[1].description, "2 (re-used)");
  EXPECT_EQ(summary.rows[1].remarks, "re-used");
  EXPECT_EQ(summary.rows[1].mass, 0.25);
  EXPECT_EQ(poslist_total_mass(*s), 0.75);

  // Registered before the script imports the module; the script sees the scene as s.
  poslist::register_module();
  velm::run_script(
      "from velm_rigging.helpers.poslist import *\n"
      "print(get_poslist_data(s, sorted=True))\n"
      "print(get_poslist_IDs(s))\n"
      "print(poslist_summary(s))\n"
      "print(poslist_total_mass(s))\n",
      Value(s));
  // get_poslist_IDs prints "2" before "1" in scene order, while the sorted data lists "1" first.
  EXPECT_EQ(console_lines(),
            (std::vector<std::string>{
                "[('1', '', <CrossYoke 'Beam'>), ('2', 're-used', <Body 'Shackle'>)]", "['2', '1']",
                "(['ID', 'Description', 'Remarks', 'Mass [t]'], [['1', 'CrossYoke 1 including 1 "
                "Chafe-Guard', '', 0.5], ['2', '2 (re-used)', 're-used', 0.25]])",
                "0.75"}));

  // An item whose class has no equipment-list mass spoils the summary and the total.
  tag("T", "3");
  // The tag added above has no equipment-list mass, so both calls now raise instead of leaving it
  // out.
  EXPECT_VELM_ERROR(poslist_summary(*s), "NotImplementedError",
                    "poslist_mass not implemented for Tag");
  EXPECT_VELM_ERROR(poslist_total_mass(*s), "NotImplementedError",
                    "poslist_mass not implemented for Tag");
}

}  // namespace
}  // namespace velm_rigging
