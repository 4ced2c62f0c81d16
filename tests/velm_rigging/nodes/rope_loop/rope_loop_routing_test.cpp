// Tests for velm_rigging/nodes/rope_loop/rope_loop_routing.cpp: the candidates of the routing
// search, their order, the winner with the least stretch and what the search leaves in the scene.
#include <gtest/gtest.h>

#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm/core/settings.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/rope_loop/internal/rope_loop.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using testing::RopeLoopTest;
using velm::NodePtr;

using Flags = std::vector<bool>;
using Offsets = std::vector<double>;
constexpr bool T = true, F = false;

class RopeLoopRoutingTest : public RopeLoopTest {
 protected:
  void SetUp() override {
    RopeLoopTest::SetUp();
    run("s.new_point('PU', parent='F', position=(8, 0, 3))\n"
        "s.new_circle('CU', parent='PU', axis=(0, 1, 0), radius=0.1)");
  }
  std::vector<NodePtr> nodes(const std::vector<std::string>& names) const {
    std::vector<NodePtr> out;
    for (const auto& n : names) out.push_back(s->node(n));
    return out;
  }
  std::vector<Flags> sling_candidates(const std::vector<std::string>& connections,
                                      bool second_time_opposite_direction = true) const {
    std::vector<Flags> out;
    internal::for_each_sling_routing_candidate(nodes(connections), second_time_opposite_direction,
                                               [&](const Flags& f) { out.push_back(f); });
    return out;
  }
  // The wrap of the main cable at each of its passes [deg].
  std::vector<double> wraps(const std::string& name) const {
    return loop(name)->main->angles_at_connections();
  }
};

TEST_F(RopeLoopRoutingTest, SlingCandidatesInTheOrderTheyAreTried) {
  struct Case {
    const char* name;
    std::vector<std::string> connections;
    bool second_time_opposite_direction;
    std::vector<Flags> candidates;
  };
  // Three intermediate connections: the second one's bit leads, then the first, then the third.
  const std::vector<Flags> every_third = {{F, T, T, T, F}, {F, T, T, F, F}, {F, F, T, T, F},
                                          {F, F, T, F, F}, {F, T, F, T, F}, {F, T, F, F, F},
                                          {F, F, F, T, F}, {F, F, F, F, F}};
  const std::vector<Case> cases = {
      {"one sheave", {"CA", "CS", "CB"}, true, {{F, T, F}, {F, F, F}}},
      {"two sheaves: the second one's bit leads",
       {"CA", "CS", "CT", "CB"},
       true,
       {{F, T, T, F}, {F, F, T, F}, {F, T, F, F}, {F, F, F, F}}},
      {"three sheaves", {"CA", "CS", "CT", "CU", "CB"}, true, every_third},
      {"a sheave passed twice is passed the other way the second time",
       {"CA", "CS", "CT", "CS", "CB"},
       true,
       {{F, T, T, F, F}, {F, F, T, T, F}, {F, T, F, F, F}, {F, F, F, T, F}}},
      {"unless the filter is off", {"CA", "CS", "CT", "CS", "CB"}, false, every_third},
      {"both eyes on one pin set no constraint",
       {"CA", "CS", "CT", "CA"},
       true,
       {{F, T, T, F}, {F, F, T, F}, {F, T, F, F}, {F, F, F, F}}},
      {"an eye's pin passed again: the pass runs against the eye",
       {"CA", "CS", "CA", "CB"},
       true,
       {{F, T, T, F}, {F, F, T, F}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sling_candidates(c.connections, c.second_time_opposite_direction), c.candidates);
  }
}

TEST_F(RopeLoopRoutingTest, SlingTakesTheShortestPath) {
  // Over the top sheave the short way round wraps less than half a turn: a quarter turn and twice
  // asin(0.11 / sqrt(50)), the centre line of the 20 mm rope lying 0.11 m from the sheave's centre.
  auto over_top = sling("Top", "'CA', 'CS', 'CB'", ", reversed=(False, True, False)");
  EXPECT_GT(wraps("Top")[1], 180);
  over_top->set_optimum_connection_directions();
  EXPECT_EQ(over_top->reversed(), (Flags{F, F, F}));
  EXPECT_NEAR(wraps("Top")[1], 91.78, 0.01);

  // Over a point both ways are equally long: the first candidate stays.
  auto over_point = sling("Point", "'CA', 'PS', 'CB'");
  over_point->set_optimum_connection_directions();
  EXPECT_EQ(over_point->reversed(), (Flags{F, T, F}));

  // Two eyes only: nothing to choose.
  auto two = sling("Two", "'CA', 'CB'", ", reversed=(True, True)");
  two->set_optimum_connection_directions();
  EXPECT_EQ(two->reversed(), (Flags{F, F}));

  // Down to the lower sheave and up over the top one twice: the passes over the top sheave run
  // opposite ways, each the short way round.
  auto twice = sling("Twice", "'CA', 'CS', 'CT', 'CS', 'CB'");
  twice->_set_optimum_connection_directions_sling();
  const Flags r = twice->reversed();
  EXPECT_NE(r[1], r[3]);
  EXPECT_EQ(r, (Flags{F, T, T, F, F}));
}

TEST_F(RopeLoopRoutingTest, GrommetCandidates) {
  auto circle = grommet("Circle", "'CA', 'CS', 'CB'");
  EXPECT_EQ(
      circle->_grommet_give_combinations_for_reversed(),
      (std::vector<Flags>{
          {T, T, T}, {T, T, F}, {T, F, T}, {T, F, F}, {F, T, T}, {F, T, F}, {F, F, T}, {F, F, F}}));
  struct Case {
    const char* name;
    const char* connections;
    const char* mode;
    std::vector<Offsets> offsets;
    bool needs_offsets;
  };
  const std::vector<Case> cases = {
      {"circle, every pin once", "'CA', 'CS', 'CB'", "CIRCLE", {{0, 0, 0}}, false},
      {"circle, a pin twice",
       "'CS', 'CA', 'CT', 'CA'",
       "CIRCLE",
       {{0, -1, 0, -1}, {0, -1, 0, 1}, {0, 1, 0, -1}, {0, 1, 0, 1}},
       true},
      {"line between two pins", "'CA', 'CS', 'CB'", "LINE", {{0, -1, 0}, {0, 1, 0}}, true},
      {"line back to its first pin",
       "'CA', 'CS', 'CA'",
       "LINE",
       {{-1, -1, -1},
        {-1, -1, 1},
        {-1, 1, -1},
        {-1, 1, 1},
        {1, -1, -1},
        {1, -1, 1},
        {1, 1, -1},
        {1, 1, 1}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = grommet("G", c.connections, std::string(", mode=RopeLoopMode.") + c.mode);
    EXPECT_EQ(g->_grommet_give_combinations_for_offsets(), c.offsets);
    EXPECT_EQ(g->_grommet_needs_offsets_for_routing(), c.needs_offsets);
    s->delete_node("G");
  }

  // A pin passed twice keeps the pairs that pass it on two different sides: half of them.
  auto twice = grommet("Twice", "'CS', 'CA', 'CT', 'CA'");
  size_t kept = 0;
  for (const auto& r : twice->_grommet_give_combinations_for_reversed())
    for (const auto& o : twice->_grommet_give_combinations_for_offsets())
      kept += internal::passes_each_node_on_its_own_side(twice->connections(), r, o);
  EXPECT_EQ(kept, 32u);
}

TEST_F(RopeLoopRoutingTest, GrommetTakesTheShortestPath) {
  // Round four pins: every pin the same way round, the wraps adding up to one turn.
  auto circle =
      grommet("Circle", "'CA', 'CS', 'CB', 'CT'", ", reversed=(True, False, True, False)");
  circle->set_optimum_connection_directions();
  const Flags r = circle->reversed();
  EXPECT_EQ(r, Flags(4, r[0]));
  EXPECT_EQ(circle->offsets(), (Offsets{0, 0, 0, 0}));
  const auto w = wraps("Circle");
  EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 360, 1e-9);

  // A line between two different pins turns at its ends, which need no side; its passes out and
  // back over the middle pin lie side by side, each half the rope's diameter off the middle,
  // whatever the offsets were.
  struct Case {
    const char* data;
    double half_diameter;  // [m]
  };
  for (const Case& c :
       {Case{"", 0.01}, Case{", data=RopeLoopUserProperties(diameter=56)", 0.028}}) {
    SCOPED_TRACE(c.data);
    auto line = grommet("Line", "'CA', 'CS', 'CB'",
                        std::string(", mode=RopeLoopMode.LINE, offsets=(1, 1, 1)") + c.data);
    line->set_optimum_connection_directions();
    const Offsets o = line->offsets();
    EXPECT_EQ(o.front(), 0);
    EXPECT_EQ(o.back(), 0);
    EXPECT_EQ(std::abs(o[1]), c.half_diameter);
    s->delete_node("Line");
  }
}

TEST_F(RopeLoopRoutingTest, SearchLeavesTheSceneAsItWas) {
  // A node called "temp" is not the search's to touch.
  run("s.new_point('temp', parent='F', position=(1, 2, 3))");
  sling("Sling", "'CA', 'CS', 'CT', 'CB'");
  grommet("Circle", "'CA', 'CS', 'CB', 'CT'");
  grommet("Line", "'CA', 'CS', 'CT', 'CA'", ", mode=RopeLoopMode.LINE");
  const auto names = s->node_names();
  for (const char* name : {"Sling", "Circle", "Line"}) {
    SCOPED_TRACE(name);
    loop(name)->set_optimum_connection_directions();
    EXPECT_EQ(s->node_names(), names);
  }
  EXPECT_EQ(std::dynamic_pointer_cast<velm::Point>(s->node("temp"))->position(),
            velm::Vector3(1, 2, 3));

  // A winner the node may not take: the failure passes on, the temporary node is gone.
  for (const char* name : {"Sling", "Circle"}) {
    SCOPED_TRACE(name);
    loop(name)->set_manager(s->node("F"));
    EXPECT_VELM_ERROR(
        loop(name)->set_optimum_connection_directions(), "ValueError",
        "Node '" + std::string(name) + "' is managed by 'F' and can not be changed directly");
    EXPECT_EQ(s->node_names(), names);
  }
}

TEST_F(RopeLoopRoutingTest, SlingOverThePointOfItsOwnEyePin) {
  // The rope of the search runs from the pin's point straight on to the same point: a span of no
  // length, weighed like any other; both ways over a point are equally long.
  auto over_own_pin = sling("Own", "'CA', 'PA', 'CB'", ", sling_model=SlingModel.LUMPED");
  const auto names = s->node_names();
  over_own_pin->set_optimum_connection_directions();
  EXPECT_EQ(over_own_pin->reversed(), (Flags{F, T, F}));
  EXPECT_EQ(s->node_names(), names);
}

TEST_F(RopeLoopRoutingTest, NoCandidateLeft) {
  // A pin passed three times has only two sides: no routing passes it on its own side each time.
  auto g = grommet("G", "'CS', 'CA', 'CT', 'CA', 'CB', 'CA'");
  const std::string before = s->give_python_code();
  EXPECT_VELM_ERROR(g->set_optimum_connection_directions(), "ValueError",
                    "Can not determine optimum direction of cable over sheaves for G with 6 "
                    "connections. Tried 0 combinations.");
  EXPECT_EQ(s->give_python_code(), before);
}

TEST_F(RopeLoopRoutingTest, TooManyCombinationsAreRefusedBeforeAnythingIsMade) {
  // 21 sheaves in a row between two pins: more candidates than a search can try.
  std::vector<velm::NodeRef> connections{"CA"};
  for (int i = 0; i < 21; ++i) {
    const std::string n = std::to_string(i);
    s->new_point("P" + n, {.parent = s->node("F"), .position = {0.5 * i, 0, 1.0 + i % 2}});
    s->new_circle("C" + n, {.parent = s->node("P" + n), .axis = {0, 1, 0}, .radius = 0.1});
    connections.emplace_back("C" + n);
  }
  connections.emplace_back("CB");
  auto data = std::make_shared<RopeLoopUserProperties>();
  data->type = SLING;
  data->length = 40;
  data->eyeA_length = data->eyeB_length = data->spliceA_length = data->spliceB_length = 1;
  auto long_sling = RopeLoop::create(*s, "Long", connections, {.data = data});
  const auto names = s->node_names();
  EXPECT_VELM_ERROR(long_sling->set_optimum_connection_directions(), "ValueError",
                    "Can not determine optimum direction of cable over sheaves for Long with 23 "
                    "connections: more than 1048576 combinations to try.");
  EXPECT_EQ(s->node_names(), names);
}

TEST_F(RopeLoopRoutingTest, ScriptsReachTheSearch) {
  sling("Top", "'CA', 'CS', 'CB'", ", reversed=(False, True, False)");
  run("s['Top'].set_optimum_connection_directions()");
  EXPECT_EQ(loop("Top")->reversed(), (Flags{F, F, F}));
  run("s['Top'].reversed = (False, True, False)\n"
      "s['Top']._set_optimum_connection_directions_sling(second_time_opposite_direction=False)");
  EXPECT_EQ(loop("Top")->reversed(), (Flags{F, F, F}));
  grommet("Line", "'CA', 'CS', 'CB'", ", mode=RopeLoopMode.LINE");
  const auto text = [&](const std::string& e) { return velm::repr(eval(e)); };
  EXPECT_EQ(text("s['Line']._grommet_give_combinations_for_offsets()"), "[(0, -1, 0), (0, 1, 0)]");
  EXPECT_EQ(text("s['Line']._grommet_give_combinations_for_reversed()[6]"), "(False, False, True)");
  EXPECT_EQ(text("s['Line']._grommet_needs_offsets_for_routing()"), "True");
}

}  // namespace
}  // namespace velm_rigging
