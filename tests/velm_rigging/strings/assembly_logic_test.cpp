// Tests for velm_rigging/strings/assembly_logic.cpp: the split of a set of circles into the upper
// and the lower circles of a new rig.
#include "velm_rigging/strings/assembly_logic.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/package_support.h"
#include "velm/scene/frame.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"

namespace velm_rigging {
namespace {

using Circles = std::vector<std::shared_ptr<velm::Circle>>;

class AssemblyLogicTest : public velm::testing::PackageTest {
 protected:
  // Frames at the origin, given as (name, parent; empty: the world).
  void frames(const std::vector<std::pair<std::string, std::string>>& chain) {
    for (const auto& [name, parent] : chain)
      s->new_frame(name, {.parent = parent.empty() ? velm::NodeRef() : velm::NodeRef(parent)});
  }
  // A circle "<name>" at height z on a point of its own on `frame` (none: the world).
  std::shared_ptr<velm::Circle> circle(const std::string& name, double z,
                                       const std::string& frame = "", bool roundbar = false) {
    const auto p = s->new_point(
        name + "_point",
        {.parent = frame.empty() ? velm::NodeRef() : velm::NodeRef(frame), .position = {0, 0, z}});
    auto c = s->new_circle(name, {.parent = p});
    c->set_is_roundbar(roundbar);
    return c;
  }
  static std::vector<std::string> names(const Circles& circles) {
    std::vector<std::string> out;
    for (const auto& c : circles) out.push_back(c->name());
    return out;
  }
  // "upper | lower", or "none".
  static std::string text(const std::optional<UpperAndLower>& split) {
    if (!split) return "none";
    std::string out;
    for (const auto& n : names(split->upper)) out += n + " ";
    out += "|";
    for (const auto& n : names(split->lower)) out += " " + n;
    return out;
  }

  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
};

TEST_F(AssemblyLogicTest, CirclesOfOneFrameSplitByElevation) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> circles;  // name, z, in the order given
    const char* split;
  };
  const Case cases[] = {
      {"one circle", {{"a", 0}}, "none"},
      {"two at different heights", {{"a", 0}, {"b", 2}}, "b | a"},
      {"two at one height: the first given is lower", {{"a", 1}, {"b", 1}}, "b | a"},
      {"at the mean is lower", {{"a", 0}, {"b", 0}, {"c", 3}}, "c | a b"},
      {"four heights", {{"c3", 3}, {"c0", 0}, {"c2", 2}, {"c1", 1}}, "c2 c3 | c0 c1"},
      {"three at one height: the upper side takes the odd one",
       {{"a", 1}, {"b", 1}, {"c", 1}},
       "b c | a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->clear();
    Circles circles;
    for (const auto& [name, z] : c.circles) circles.push_back(circle(name, z));
    EXPECT_EQ(text(upper_and_lower_from_circles_sameparent(circles)), c.split);
    EXPECT_EQ(text(upper_and_lower_from_circles(circles)), c.split);
  }
}

TEST_F(AssemblyLogicTest, CirclesOfDifferentFramesSplitAlongTheLowestOnesAncestors) {
  // Two circles on frame A, one on B, both under a common root: the cut at A, the shallowest,
  // is taken whatever the heights say.
  frames({{"Root", ""}, {"A", "Root"}, {"B", "Root"}});
  const Circles circles{circle("a1", 0, "A"), circle("b1", 1, "B"), circle("a2", 5, "A")};
  EXPECT_EQ(text(upper_and_lower_from_circles(circles)), "b1 | a1 a2");
  EXPECT_EQ(text(upper_and_lower_from_circles_sameparent(circles)), "a2 | a1 b1");
}

TEST_F(AssemblyLogicTest, ASideOfRoundBarsOnlyMakesNoCut) {
  frames({{"Root", ""}, {"A", "Root"}, {"B", "Root"}});
  const Circles circles{circle("a1", 0, "A", true), circle("a2", 4, "A", true),
                        circle("b1", 3, "B"), circle("b2", 3.5, "B")};
  // The cut at A would give "b1 b2 | a1 a2"; the heights decide instead.
  EXPECT_EQ(text(upper_and_lower_from_circles(circles)), "b1 b2 a2 | a1");
}

TEST_F(AssemblyLogicTest, TheLeastDeepCutWinsAndTheFirstOnEqualDepth) {
  // c0 hangs from F1 below F2, c1 from F2, c2 from G: the cuts at c0's point and at F1 leave the
  // upper side without a common frame (depth 3), the cut at F2 has depth 2.
  frames({{"F2", ""}, {"F1", "F2"}, {"G", ""}});
  const Circles shallow{circle("c0", 0, "F1"), circle("c1", 3, "F2"), circle("c2", 10, "G")};
  EXPECT_EQ(text(upper_and_lower_from_circles(shallow)), "c2 | c0 c1");

  // With c0 one frame deeper every cut has depth 3: the first one found stays.
  s->clear();
  frames({{"F2", ""}, {"F1", "F2"}, {"F0", "F1"}, {"G", ""}});
  const Circles equal{circle("c0", 0, "F0"), circle("c1", 3, "F2"), circle("c2", 10, "G")};
  EXPECT_EQ(text(upper_and_lower_from_circles(equal)), "c1 c2 | c0");
}

TEST_F(AssemblyLogicTest, NoCirclesFailAsTheSystemFails) {
  EXPECT_VELM_ERROR(upper_and_lower_from_circles({}), "IndexError", "list index out of range");
  EXPECT_VELM_ERROR(upper_and_lower_from_circles_sameparent({}), "ZeroDivisionError",
                    "division by zero");
}

TEST_F(AssemblyLogicTest, ScriptsGetThePairOfLists) {
  assembly_logic::register_module();
  circle("a", 0);
  circle("b", 2);
  const velm::Value scene(s);
  velm::run_script(
      "from velm_rigging.gui.assembly_logic import upper_and_lower_from_circles\n"
      "split = upper_and_lower_from_circles([s['a'], s['b']])\n"
      "print(split[0][0].name, split[1][0].name)\n"
      "print(upper_and_lower_from_circles(circles=[s['a']]))",
      scene);
  EXPECT_EQ(console_lines(), (std::vector<std::string>{"b a", "(None, None)"}));
}

}  // namespace
}  // namespace velm_rigging
