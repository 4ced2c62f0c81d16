// Tests for velm_rigging/analysis/tackle_study_checks.cpp: stale friction settings, cranes free to
// slew and groups of rope loops, with the warnings they give.
#include <gtest/gtest.h>

#include "tests/velm_rigging/analysis/tackle_study_fixture.h"
#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm_rigging/analysis/grip_setup.h"

namespace velm_rigging::testing {
namespace {

using velm::Value;

class TackleStudyChecksTest : public TackleStudySectionTest {
 protected:
  void SetUp() override {
    TackleStudySectionTest::SetUp();
    run(kPins);
  }
  // A grommet over the pins A and S, with analysis data from `analysis` (script arguments).
  std::shared_ptr<RopeLoop> grommet(const std::string& name, const std::string& analysis,
                                    const std::string& more = "") {
    run("RopeLoop(s, '" + name + "', connections=('CA', 'CS'), analysis_data=" +
        "RopeLoopAnalysisData(" + analysis + ")" + more + ")");
    return loop(name);
  }
};

// Two of the setting names match no node: gone1 holds -1 and gone2 holds None. Both are dropped,
// but only gone1 is named in the error.
TEST_F(TackleStudyChecksTest, StaleFrictionSettingsArePruned) {
  grommet("A", "");
  section->set_GripSetup(Value::dict(
      {{Value("gone1"), Value(-1)}, {Value("gone2"), Value()}, {Value("A"), Value(-1)}}));
  // The ValueError is raised after the dict has already been pruned, as the getter and as_dict()
  // below both show.
  EXPECT_VELM_ERROR(section->validate_references(), "ValueError",
                    "The following nodes, which had friction settings, are not longer present in "
                    "the scene. Settings have been removed:\n- Node: gone1");
  EXPECT_EQ(velm::repr(section->GripSetup()), "{'A': -1}");
  EXPECT_EQ(velm::repr(*section->as_dict().as_dict().find(Value("GripSetup"))), "{'A': -1}");
  // Pruned once, it has nothing more to say.
  section->validate_references();

  // None and an empty dict name no stale nodes, so validation leaves each one unchanged and raises
  // nothing.
  for (const Value& setup : {Value(), Value::dict()}) {
    section->set_GripSetup(setup);
    section->validate_references();
    EXPECT_EQ(velm::repr(section->GripSetup()), velm::repr(setup));
  }
  // The pruning message went only into the exception; neither the warnings nor the feedback
  // received it.
  EXPECT_TRUE(section->warnings.empty());
  EXPECT_TRUE(feedback.empty());
}

TEST_F(TackleStudyChecksTest, WarnsOnlyWhenEveryCraneIsFreeToSlew) {
  // No crane at all does not count as every crane being free.
  EXPECT_FALSE(section->check_autoslew());
  run("a = Crane(s, 'A')\nb = Crane(s, 'B')\na.auto_slew = True");
  // One free crane out of two is not enough; the check needs auto_slew set on each crane.
  EXPECT_FALSE(section->check_autoslew());
  EXPECT_TRUE(section->warnings.empty());

  run("s['B'].auto_slew = True");
  EXPECT_TRUE(section->check_autoslew());
  const std::string text =
      "WARNING: All cranes are free to slew. This may result in unexpected equilibrium "
      "conditions. Please check the crane settings or verify used equilibrium conditions after "
      "running report.";
  // The same plain text goes to both the warnings and the feedback, since it has nothing to
  // escape.
  EXPECT_EQ(section->warnings, std::vector<std::string>{text});
  EXPECT_EQ(feedback, std::vector<std::string>{text});
}

TEST_F(TackleStudyChecksTest, GroupsFormInOrderOfTheirIds) {
  auto a = grommet("A", "group_id='g2'");
  auto b = grommet("B", "group_id='g1'");
  auto c = grommet("C", "");
  auto d = grommet("D", "group_id='g2'");
  auto e = grommet("E", "group_id='single'");
  // Groups are not sorted by id; they come out in the order each id first appears. g2 (A, then D)
  // comes before g1 and single. C has no group_id and joins no group, and a one-member group is
  // still returned.
  const auto groups = section->_check_and_give_rope_loop_groups({a, b, c, d, e});
  const std::vector<std::vector<std::shared_ptr<RopeLoop>>> expected{{a, d}, {b}, {e}};
  EXPECT_EQ(groups, expected);
  EXPECT_TRUE(section->warnings.empty());
}

TEST_F(TackleStudyChecksTest, DifferingGroupMembersAreWarnedAbout) {
  // Members of one group: equal, other analysis data, another item.
  auto a = grommet("A", "group_id='<g>'");
  auto b = grommet("B", "group_id='<g>'");
  // C differs from A only in termination=1.1, which raises the analysis-settings warning. B
  // matches A and adds nothing.
  auto c = grommet("C", "group_id='<g>', termination=1.1");
  // D differs only in its user properties, which raises the different-items warning; that warning
  // names D before A.
  auto d = grommet("D", "group_id='<g>'", ", data=RopeLoopUserProperties(diameter=80)");
  section->_check_and_give_rope_loop_groups({a, b, c, d});

  const std::string data_a = a->analysis_data->repr();
  const std::string data_c = c->analysis_data->repr();
  // The feedback gets plain text with newlines, so the id <g> stays unescaped.
  const std::vector<std::string> plain{
      "WARNING: Group <g> contains items with different analysis settings properties\n\n" + data_a +
          "\nis not the same as\n" + data_c,
      "WARNING: Group <g> contains different items:\n\n" + d->item_description() +
          "\nis not the same as\n" + a->item_description(),
  };
  EXPECT_EQ(feedback, plain);
  ASSERT_EQ(section->warnings.size(), 2u);
  // Warnings are HTML: the id becomes &lt;g&gt;, newlines become <br>, and each embedded repr is
  // passed through velm_reporting::escape.
  EXPECT_EQ(section->warnings[0],
            "WARNING: Group &lt;g&gt; contains items with different analysis settings "
            "properties<br><br>" +
                velm_reporting::escape(data_a) + "<br>is not the same as<br>" +
                velm_reporting::escape(data_c));
  EXPECT_EQ(section->warnings[1], "WARNING: Group &lt;g&gt; contains different items:<br><br>" +
                                      velm_reporting::escape(d->item_description()) +
                                      "<br>is not the same as<br>" +
                                      velm_reporting::escape(a->item_description()));
}

TEST_F(TackleStudyChecksTest, SetGripSetupToLocal) {
  grommet("A", "");
  grommet("B", "");
  run("s.new_point('P')");
  section->set_GripSetup(Value::dict({{Value("A"), Value(1.3)}, {Value("gone"), Value(-1)}}));
  // Every rope loop ends at -1: B is added and A's 1.3 is replaced. The stale name is dropped, and
  // point P gets no entry.
  set_grip_setup_to_local(*section);
  EXPECT_EQ(velm::repr(section->GripSetup()), "{'A': -1, 'B': -1}");
}

}  // namespace
}  // namespace velm_rigging::testing
