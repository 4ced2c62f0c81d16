// Tests for velm_rigging/analysis/poslist.cpp: the equipment list of a scene.
#include "velm_rigging/analysis/poslist.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/velm_rigging/stand_in_nodes.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/chafe_guard.h"
#include "velm_rigging/nodes/crossyoke.h"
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
  // Each test gets a fresh scene; nodes go in by call order, which is the scene order the unsorted
  // listing follows.
  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();

  std::shared_ptr<Tag> tag(const std::string& name, const std::string& id,
                           const std::string& remarks = "") {
    auto t = s->construct<Tag>(name);
    t->set_poslist_ID(id);
    t->set_poslist_remarks(remarks);
    return t;
  }
};

TEST_F(PoslistTest, ListsTheItemsWithAnIdentityInSceneOrderOrSortedById) {
  // Nine tags with ids that mix whole numbers, dotted numbers, a letter, a leading zero, a
  // duplicate "1.2" and an empty id. All nine are listed, including the empty one.
  const std::pair<const char*, const char*> items[] = {{"10", ""}, {"2", ""},         {"1.10", ""},
                                                       {"A", ""},  {"1.2", "first"},  {"9", ""},
                                                       {"09", ""}, {"1.2", "second"}, {"", ""}};
  int i = 0;
  for (const auto& [id, remarks] : items) {
    tag("T" + std::to_string(i++), id, remarks);
    // The point names use i after tag() has incremented it, so T0 is followed by P1. These points
    // and the Guard body below must not take a place in the list.
    s->new_point("P" + std::to_string(i));  // not an item
  }
  stand_in::make_body<Guard>(*s, "Guard", 1.0);  // a body without an identity

  const auto listed = get_poslist_data(*s);
  ASSERT_EQ(listed.size(), 9u);
  // Index 4 is the fifth tag, "1.2" with remarks "first", and the entry points back at its node
  // T4.
  EXPECT_EQ(listed[4].id, "1.2");
  EXPECT_EQ(listed[4].text, "first");
  EXPECT_EQ(listed[4].node, s->node("T4"));
  EXPECT_EQ(get_poslist_IDs(*s),
            (std::vector<std::string>{"10", "2", "1.10", "A", "1.2", "9", "09", "1.2", ""}));

  // Numbers by value, equal ids in scene order.
  std::vector<std::string> sorted;
  for (const auto& e : get_poslist_data(*s, true)) sorted.push_back(e.id + "/" + e.text);
  // The expected order puts the empty id first. "1.2" comes before "1.10", and "2" before "10", so
  // the parts compare by value. The two "1.2" entries keep scene order, "09" comes before "9", and
  // the letter id comes last.
  EXPECT_EQ(sorted, (std::vector<std::string>{"/", "1.2/first", "1.2/second", "1.10/", "2/", "09/",
                                              "9/", "10/", "A/"}));
  // A scene without items gives an empty list, not an error.
  EXPECT_TRUE(get_poslist_data(*std::make_shared<velm::Scene>()).empty());
}

TEST_F(PoslistTest, SummaryAndTotalMass) {
  load_package();
  const ScopedPackageClass shackle_class("Shackle", Body::static_class_info());

  auto shackle = stand_in::make_body<Body>(*s, "Shackle", 0.25);
  shackle->set_poslist_ID("2");
  shackle->set_poslist_remarks("re-used");
  auto beam = s->construct<CrossYoke>("Beam");
  // The guard is parented to the beam, so it gets no row of its own. It is counted in the beam's
  // row, whose mass equals the guard's 0.5 t.
  ChafeGuard::create(*s, "Guard", {.mass = 0.5, .parent = beam});

  const PoslistSummary summary = poslist_summary(*s);
  EXPECT_EQ(summary.header, (std::array<std::string, 4>{"ID", "Item", "Description", "Mass [t]"}));
  ASSERT_EQ(summary.rows.size(), 2u);
  // The beam was never given an identity but is listed as "1".
  EXPECT_EQ(summary.rows[0].id, "1");
  EXPECT_EQ(summary.rows[0].item, "Lifting beam");
  EXPECT_EQ(summary.rows[0].description, "CrossYoke 1 including 1 Chafe-Guard");
  EXPECT_EQ(summary.rows[0].mass, 0.5);
  // Without a kind and a description of its own an item shows its class and its label; the
  // remarks follow the description on a line of their own.
  EXPECT_EQ(summary.rows[1].id, "2");
  EXPECT_EQ(summary.rows[1].item, "Body");
  // The label "2 (re-used)" already carries the remarks, and they follow again on a second line.
  EXPECT_EQ(summary.rows[1].description, "2 (re-used)\nre-used");
  EXPECT_EQ(summary.rows[1].mass, 0.25);
  // The total is the sum of the rows: 0.5 + 0.25.
  EXPECT_EQ(poslist_total_mass(*s), 0.75);

  // Registering the module lets the script import velm_rigging.helpers.poslist and print the same
  // results through the script bindings.
  poslist::register_module();
  velm::run_script(
      "from velm_rigging.helpers.poslist import *\n"
      "print(get_poslist_data(s, sorted=True))\n"
      "print(get_poslist_IDs(s))\n"
      "print(poslist_summary(s))\n"
      "print(poslist_total_mass(s))\n",
      Value(s));
  // get_poslist_IDs prints in scene order (shackle "2", then beam "1"), while the sorted data puts
  // "1" first. The summary prints as a header and rows pair, with the newline escaped.
  EXPECT_EQ(console_lines(),
            (std::vector<std::string>{
                "[('1', '', <CrossYoke 'Beam'>), ('2', 're-used', <Body 'Shackle'>)]", "['2', '1']",
                "(['ID', 'Item', 'Description', 'Mass [t]'], [['1', 'Lifting beam', 'CrossYoke 1 "
                "including 1 Chafe-Guard', 0.5], ['2', 'Body', '2 (re-used)\\nre-used', 0.25]])",
                "0.75"}));

  // An item whose class has no equipment-list mass spoils the summary and the total.
  tag("T", "3");
  // Once any listed item's class has no poslist mass, both the summary and the total raise, rather
  // than skipping the item.
  EXPECT_VELM_ERROR(poslist_summary(*s), "NotImplementedError",
                    "poslist_mass not implemented for Tag");
  EXPECT_VELM_ERROR(poslist_total_mass(*s), "NotImplementedError",
                    "poslist_mass not implemented for Tag");
}

TEST_F(PoslistTest, TheSummaryGivesEachItemItsKindAndItsDescription) {
  load_package();
  velm::run_script(
      "s.new_point('Hook')\n"
      "s.new_circle('Hook/pin', parent='Hook', axis=(0, 1, 0), radius=0.2)\n"
      "Shackle(s, 'S', kind='GP55')\n"
      "s['S'].poslist_ID = '11'\n"
      "s['S'].poslist_remarks = 're-used'\n"
      "RopeLoop(s, 'G', connections=('Hook/pin', 'S/bow'), data=RopeLoopUserProperties(length=8, "
      "length_definition='Circumference length', diameter=40))\n"
      "RopeLoop(s, 'L', connections=('Hook/pin', 'S/bow'), data=RopeLoopUserProperties("
      "type='Sling', poslist_ID='2', length=10, diameter=48, eyeA_length=1, eyeB_length=1, "
      "spliceA_length=0.8, spliceB_length=0.8))\n",
      Value(s));
  // The grommet G was given no identity and shows as "1". The rows come out as 1, 2, 11, which is
  // ordered by value rather than as text. The shackle's item label carries its kind, and its
  // remarks follow the description on a line of their own.
  const PoslistSummary summary = poslist_summary(*s);
  std::vector<std::array<std::string, 3>> rows;
  for (const PoslistRow& row : summary.rows) rows.push_back({row.id, row.item, row.description});
  EXPECT_EQ(
      rows,
      (std::vector<std::array<std::string, 3>>{
          {"1", "Grommet", "Grommet L=8.00m (circumference), Dia 40mm, MBL 205t (Steel IWRC)"},
          {"2", "Sling", "Sling L=10.00m (ultimate), Dia 48mm, MBL 147t (Steel IWRC)"},
          {"11", "Shackle GP55", "Large bow shackle with safety bolt, WLL 55 t\nre-used"}}));
}

}  // namespace
}  // namespace velm_rigging
