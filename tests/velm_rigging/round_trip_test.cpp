// Tests that the package's and the host's nodes write model scripts that run back to the same
// values and write the same text again, also after a node that manages others was renamed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/test_support.h"
#include "velm/core/object.h"
#include "velm/core/text.h"
#include "velm/scene/resources.h"
#include "velm/scene/scene.h"
#include "velm_rigging/package.h"
#include "velm_rigging/rope_loop.h"

namespace velm_rigging {
namespace {

// A fixed hook pin 20 m up and a 10 t load below it that may only move up and down.
constexpr const char* kHookAndLoad = R"(
s.new_point('Hook', position=(0.0, 0.0, 20.0))
s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.2)
s.new_rigidbody('Load', mass=10.0, position=(0.0, 0.0, 10.0),
                fixed=(True, True, False, True, True, True))
)";

// A wire-rope sling of 8 m with 1 m eyes.
const std::string kSling =
    "RopeLoopUserProperties(type='Sling', length=8, eyeA_length=1, eyeB_length=1, "
    "spliceA_length=0.8, spliceB_length=0.8)";

// The tension of every rope loop of a scene, by name [kN].
std::map<std::string, double> tensions(const velm::Scene& s) {
  std::map<std::string, double> out;
  for (const auto& loop : s.nodes_of_type<RopeLoop>()) out[loop->name()] = loop->tension();
  return out;
}

class RoundTrip : public velm::testing::ChannelTest {
 protected:
  void SetUp() override { load_package(); }
};

TEST_F(RoundTrip, RenamedManagersTakeTheirNodesAlong) {
  struct Row {
    const char* name;
    std::string script;   // run after kHookAndLoad; renames a node that manages others
    const char* gone;     // a managed node's name before the rename
    const char* renamed;  // that node's name after it
  };
  const Row rows[] = {
      {"Shackle",
       "Shackle(s, 'Sh', kind='GP55')\n"
       "s['Sh'].parent = 'Load'\n"
       "s['Sh'].position = (0.0, 0.0, 1.0)\n"
       "s['Sh'].rotation = (180.0, 0.0, 0.0)\n"
       "RopeLoop(s, 'Sling', connections=('Hook/pin', 'Sh/bow'),\n"
       "         data=" +
           kSling +
           ")\n"
           "s['Sh'].name = 'Shackle 1'\n"
           "RopeLoop(s, 'Sling 2', connections=('Hook/pin', 'Shackle 1/bow'),\n"
           "         data=" +
           kSling + ")\n",
       "Sh/bow", "Shackle 1/bow"},
      {"AnchorPad",
       "AnchorPad(s, 'Pad')\ns['Pad'].parent = 'Load'\n"
       "RopeLoop(s, 'Sling', connections=('Hook/pin', 'Pad/circle'),\n"
       "         data=" +
           kSling +
           ")\n"
           "s['Pad'].name = \"Pad 'A'\"\n",
       "Pad/circle", "Pad 'A'/circle"},
      {"ChafeGuard",
       "ChafeGuard(s, 'CG', parent='Load')\n"
       "RopeLoop(s, 'Sling', connections=('Hook/pin', 'CG/CG_circle1'),\n"
       "         data=" +
           kSling +
           ")\n"
           "s['CG'].name = 'Guard 1'\n",
       "CG/point1", "Guard 1/point1"},
      {"RopeLoop",
       "s.new_point('Load/eye', parent='Load', position=(0.0, 0.0, 1.0))\n"
       "s.new_circle('Load/pin', parent='Load/eye', axis=(0.0, 1.0, 0.0), radius=0.1)\n"
       "RopeLoop(s, 'Sling', connections=('Hook/pin', 'Load/pin'),\n"
       "         data=" +
           kSling +
           ", "
           "sling_model=SlingModel.LUMPED)\n"
           "s['Sling'].name = 'Sling 1'\n",
       "Sling/_spliceA1p", "Sling 1/_spliceA1p"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto first = std::make_shared<velm::Scene>();
    first->run_code(std::string(kHookAndLoad) + row.script);
    EXPECT_FALSE(first->node_exists(row.gone));
    EXPECT_TRUE(first->node_exists(row.renamed));

    // Saved, run in a new scene and saved again: the same text.
    const std::string saved = first->give_python_code();
    auto second = std::make_shared<velm::Scene>();
    ASSERT_NO_THROW(second->run_code(saved)) << saved;
    EXPECT_EQ(second->give_python_code(), saved);

    // Both hang the load alike.
    ASSERT_TRUE(first->solve_statics());
    ASSERT_TRUE(second->solve_statics());
    const auto expected = tensions(*first);
    const auto actual = tensions(*second);
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [name, tension] : expected) {
      EXPECT_GT(tension, 1.0) << name;
      EXPECT_NEAR(actual.at(name), tension, 1e-9 * tension) << name;
    }
  }
}

TEST_F(RoundTrip, ASavedValueThatNoLiftCanHaveFailsOnItsLine) {
  struct Row {
    const char* name;
    std::string setup;  // lines before the refused one
    std::string line;   // the last line of the file
    const char* message;
  };
  // The hook pin and the load of kHookAndLoad with a pin of its own, then the row.
  const std::string start = std::string(kHookAndLoad) +
                            "s.new_point('Load/eye', parent='Load')\n"
                            "s.new_circle('Load/pin', parent='Load/eye', axis=(0.0, 1.0, 0.0), "
                            "radius=0.1)\n";
  const std::string pin = "connections=('Hook/pin', 'Load/pin'), ";
  const Row rows[] = {
      {"body mass", "", "s['Load'].mass = -40", "mass of 'Load' should be 0 or larger, got -40.0"},
      {"new body", "", "s.new_rigidbody('B', mass=-5)",
       "mass of 'B' should be 0 or larger, got -5.0"},
      {"padeye diameter", "p = AnchorPad(s, 'P')\n", "p.diameter = 0",
       "anchorpad diameter should be larger than 0, got 0"},
      {"padeye width", "p = AnchorPad(s, 'P')\n", "p.width = -0.1",
       "anchorpad width should be 0 or larger, got -0.1"},
      {"sling EA", "", "RopeLoop(s, 'G', " + pin + "data=RopeLoopUserProperties(EA=0))",
       "EA of 'G' should be larger than 0, got 0 (a negative EA is estimated)"},
      {"friction factor", "",
       "RopeLoop(s, 'G', " + pin + "friction_type=(FrictionType.Pinned, FrictionType.No), " +
           "friction_force_factor=(0.0, -1.0))",
       "['Friction force factor should be larger than -1 and smaller than 1, got -1.0']"},
      {"offset", "", "RopeLoop(s, 'G', " + pin + "offsets=(0.0, 1e308))",
       "['Offset should be between -1e9 and 1e9, got 1e+308']"},
      {"lifting factor", "",
       "RopeLoop(s, 'G', " + pin + "analysis_data=RopeLoopAnalysisData(-1.2))",
       "lifting should be 1 or larger, got -1.2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string before = start + row.setup;
    auto expected = std::make_shared<velm::Scene>();
    expected->run_code(before);
    auto scene = std::make_shared<velm::Scene>();
    const velm::Error e = velm::testing::expect_error([&] { scene->run_code(before + row.line); });
    EXPECT_EQ(e.kind(), "ValueError");
    EXPECT_EQ(e.message(), row.message);
    EXPECT_EQ(e.line, 1 + std::count(before.begin(), before.end(), '\n'));
    // The refused statement left nothing behind.
    EXPECT_EQ(scene->give_python_code(), expected->give_python_code());
  }
}

}  // namespace
}  // namespace velm_rigging
