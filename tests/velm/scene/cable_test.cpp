// Tests for velm/scene/cable.cpp: the route and friction vectors of a cable, their one-step update
// and checks, loops, and the flat route description handed to the cable geometry.
#include "velm/scene/cable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/support/test_support.h"
#include "velm/core/text.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"

namespace velm {
namespace {

using FT = FrictionType;

// Fixture scene: end points A at the origin and B at (10, 0, 0), and a sheave of radius 0.5 on a
// point at the origin of frame F, which sits at (5, 0, 5) turned 90 degrees about z. The open
// cable runs A, Sheave, B, and the loop runs through the same three nodes.
class CableTest : public testing::ChannelTest {
 protected:
  // The member initialiser of s runs before this body, so the scene exists when the nodes are
  // made.
  CableTest() {
    a = s->new_point("A");
    b = s->new_point("B", {.position = {10, 0, 0}});
    auto f = s->new_frame("F", {.position = {5, 0, 5}, .rotation = {0, 0, 90}});
    auto p = s->new_point("F/p", {.parent = f});
    sheave = s->new_circle("Sheave", {.parent = p, .axis = {0, 1, 0}, .radius = 0.5});
    // A route over three connections has one inner pass, the sheave. That gives the open cable
    // exactly one friction point.
    open = s->new_cable("Open", {.endA = "A", .endB = "B", .sheaves = {"Sheave"}, .length = 14});
    // Repeating Sheave as the last connection closes the loop. The repeat is not stored as a
    // fourth pass.
    loop = s->new_cable("Loop", {.connections = {"Sheave", "A", "B", "Sheave"}, .length = 30});
  }
  std::shared_ptr<Scene> s = std::make_shared<Scene>();
  std::shared_ptr<Point> a, b;
  std::shared_ptr<Circle> sheave;
  std::shared_ptr<Cable> open, loop;
};

// Default vectors for the open cable: one entry per connection for reversed and max_winding_angles
// (360 each), and one per friction point for the friction vectors. The factor starts at 0.0 and
// the pin position is unset.
TEST_F(CableTest, OnePassPerConnectionOneFrictionPointPerInnerPass) {
  EXPECT_FALSE(open->_isloop());
  EXPECT_EQ(open->connections(), (std::vector<NodePtr>{a, sheave, b}));
  EXPECT_EQ(open->reversed(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(open->max_winding_angles(), (std::vector<double>{360, 360, 360}));
  EXPECT_EQ(open->friction_type(), std::vector<FT>{FT::No});
  EXPECT_EQ(open->friction_force_factor(), OptionalReals{0.0});
  EXPECT_EQ(open->pin_position_cable(), OptionalReals{std::nullopt});

  EXPECT_TRUE(loop->_isloop());
  // In a loop every connection is a friction point, so Sheave, A and B give three.
  EXPECT_EQ(loop->friction_point_count(), 3u);  // the last entry closes the loop
  EXPECT_EQ(open->depends_on(), (std::vector<NodePtr>{a, sheave, b}));
  // The dependencies list each node once, in route order. For the loop that drops the closing
  // Sheave.
  EXPECT_EQ(loop->depends_on(), (std::vector<NodePtr>{sheave, a, b}));
}

TEST_F(CableTest, UpdateConnectionsChecksTheWholeSetAndChangesNothingOnFailure) {
  // Both problems are reported in one message: the per-connection vector first, then the
  // per-friction-point vector.
  EXPECT_VELM_ERROR(
      open->update_connections(
          {.friction_type = std::vector{FT::Force, FT::No}, .reversed = std::vector<bool>{true}}),
      "ValueError",
      "Invalid route for cable 'Open':\n- reversed should have 3 entries (one per connection), got "
      "1\n- friction_type should have 1 entries (one per friction point), got 2");
  // The failed update changed nothing, not even the reversed vector, which was checked before
  // friction_type.
  EXPECT_EQ(open->reversed(), (std::vector<bool>{false, false, false}));

  // A whole consistent set of vectors is accepted in one call.
  open->update_connections({.friction_type = std::vector{FT::Force},
                            .friction_force_factor = OptionalReals{0.2},
                            .reversed = std::vector<bool>{false, true, false},
                            .offsets = std::vector<double>{0, 0.1, 0}});
  EXPECT_EQ(open->friction_type(), std::vector<FT>{FT::Force});
  EXPECT_EQ(open->reversed(), (std::vector<bool>{false, true, false}));

  // By index through the script path.
  set_property(*open, "friction_force_factor[0]", Value(-0.3));
  EXPECT_EQ(open->friction_force_factor(), OptionalReals{-0.3});
  // The underscore-prefixed name reads the same stored factor through the script path.
  EXPECT_EQ(get_property(*open, "_friction_force_factor[0]"), Value(-0.3));
  // The factor range is open at both ends, so 1.0 itself is refused.
  EXPECT_VELM_ERROR(set_property(*open, "friction_force_factor[0]", Value(1.0)), "ValueError",
                    "Invalid route for cable 'Open':\n- friction force factor at friction point 0 "
                    "('Sheave') should be larger than -1 and smaller than 1, got 1.0");
  // Without force friction the factor is unused until the type changes: it keeps to the same
  // range.
  open->set_friction_type({FT::No});
  // With friction type No the factor is still stored and still range-checked.
  set_property(*open, "friction_force_factor[0]", Value(0.9));
  EXPECT_EQ(open->friction_force_factor(), OptionalReals{0.9});
  // NaN, -1 and 1 are each refused. The message prints the value through repr_real, so NaN shows
  // in that form.
  for (const double refused : {std::nan(""), -1.0, 1.0})
    EXPECT_VELM_ERROR(set_property(*open, "friction_force_factor[0]", Value(refused)), "ValueError",
                      "Invalid route for cable 'Open':\n- friction force factor at friction point "
                      "0 ('Sheave') should be larger than -1 and smaller than 1, got " +
                          velm::repr_real(refused));
  // The refused values leave the earlier accepted 0.9 in place.
  EXPECT_EQ(open->friction_force_factor(), OptionalReals{0.9});
}

// Changing connections keeps entries by position, pads new ones with defaults and cuts the tail
// when the route shrinks.
TEST_F(CableTest, NewConnectionsResizeTheOtherVectorsByPosition) {
  open->update_connections({.reversed = std::vector<bool>{true, true, false},
                            .offsets = std::vector<double>{0.1, 0.2, 0.3}});
  auto c = s->new_point("C");
  // Connections may be given by name or by node. Going from 3 to 4 connections pads reversed with
  // false and offsets with 0.0. The inner passes become Sheave and B, so friction_type grows to
  // two No entries.
  open->set_connections({"A", "Sheave", "B", c});
  EXPECT_EQ(open->reversed(), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(open->offsets(), (std::vector<double>{0.1, 0.2, 0.3, 0.0}));
  EXPECT_EQ(open->friction_type(), (std::vector<FT>{FT::No, FT::No}));
  // With only two connections both are ends, so no friction points remain. reversed keeps its
  // first two entries.
  open->set_connections({"A", "B"});
  EXPECT_EQ(open->reversed(), (std::vector<bool>{true, true}));
  EXPECT_TRUE(open->friction_type().empty());

  struct Row {
    std::vector<NodeRef> connections;
    std::string message;
  };
  // Each row is refused on its own: too few connections, a Frame as a connection, the same node
  // twice in a row, and an unknown name.
  const Row refused[] = {
      {{"A"}, "Cable 'Open' needs at least two connections, got 1"},
      {{"A", "F"}, "Connection 'F' of cable 'Open' should be a Point or a Circle, got Frame"},
      {{"A", "A", "B"}, "Cable 'Open' passes 'A' twice in a row"},
      {{"A", "nothing"}, "No node with name 'nothing'"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.message);
    EXPECT_VELM_ERROR(open->set_connections(row.connections), "ValueError", row.message);
  }
  // After all the refusals the connections are still the two set above.
  EXPECT_EQ(open->connections(), (std::vector<NodePtr>{a, b}));
}

TEST_F(CableTest, LoopsNeedAPinWithForceFrictionAndOpenWithTheirVectorsAligned) {
  // Force friction anywhere in a loop needs some Pinned connection in the same loop.
  EXPECT_VELM_ERROR(loop->set_friction_type({FT::Force, FT::No, FT::No}), "ValueError",
                    "Invalid route for cable 'Loop':\n- a loop with Force friction needs a Pinned "
                    "connection");
  // A single Pinned connection of a loop needs no position along the cable.
  loop->update_connections({.friction_type = std::vector{FT::Pinned, FT::Force, FT::No},
                            .friction_force_factor = OptionalReals{std::nullopt, 0.1, 0.0}});
  // Opening the loop drops the entry of its first connection, which becomes an end.
  loop->_set_no_loop();
  // The three loop entries become two: the first connection's entry is gone.
  EXPECT_FALSE(loop->_isloop());
  EXPECT_EQ(loop->friction_type(), (std::vector<FT>{FT::Force, FT::No}));
  EXPECT_EQ(loop->friction_force_factor(), (OptionalReals{0.1, 0.0}));
  // Closing it again would make a loop with Force friction and no pin.
  EXPECT_VELM_ERROR(loop->_unset_no_loop(), "ValueError",
                    "Cable 'Loop' can not be closed: a loop with Force friction needs a Pinned "
                    "connection");
  // The refused close leaves the cable open.
  EXPECT_FALSE(loop->_isloop());
  loop->set_friction_type({FT::No, FT::No});
  loop->_unset_no_loop();
  // Closing adds back an entry, so the three connections again have three friction points.
  EXPECT_EQ(loop->friction_type(), (std::vector<FT>{FT::No, FT::No, FT::No}));
  EXPECT_TRUE(loop->_isloop());
}

// The check returns its list of problems instead of throwing, and an empty list means accepted.
// Each row passes connections P and Q, then types, factors, positions along the cable, positions
// on the circle and the single-pin flag.
TEST(FrictionCheck, MinimalRules) {
  auto s = std::make_shared<Scene>();
  const NodePtr p = s->new_point("P"), q = s->new_point("Q");
  struct Row {
    const char* name;
    std::vector<FT> types;
    OptionalReals factor, cable, circle;
    bool single;
    std::vector<std::string> problems;
  };
  // Rows whose positions are 0.0 and 1.0 pass, which shows that both ends of the fraction range
  // are allowed. A count mismatch is reported as the only problem of its row.
  const Row rows[] = {
      {"fine",
       {FT::No, FT::Force},
       {std::nullopt, 0.5},
       {0.0, 1.0},
       {std::nullopt, 0.2},
       false,
       {}},
      {"None factor only at Pinned or No",
       {FT::Force, FT::Pinned},
       {std::nullopt, std::nullopt},
       {std::nullopt, 0.5},
       {std::nullopt, std::nullopt},
       false,
       {"friction force factor at friction point 0 ('P') can only be None for Pinned or No "
        "friction"}},
      {"positions are fractions",
       {FT::No, FT::No},
       {0.0, 0.0},
       {1.5, std::nullopt},
       {std::nullopt, -0.1},
       false,
       {"pin position along the cable at friction point 0 ('P') should be between 0 and 1, got 1.5",
        "pin position on the circle at friction point 1 ('Q') should be between 0 and 1, got "
        "-0.1"}},
      {"a Pinned entry needs a cable position",
       {FT::Pinned, FT::No},
       {0.0, 0.0},
       {std::nullopt, std::nullopt},
       {std::nullopt, std::nullopt},
       false,
       {"Pinned friction at friction point 0 ('P') needs a pin position along the cable"}},
      {"unless it is the single one of a loop",
       {FT::Pinned, FT::No},
       {0.0, 0.0},
       {std::nullopt, std::nullopt},
       {std::nullopt, std::nullopt},
       true,
       {}},
      {"one entry per friction point",
       {FT::No},
       {0.0, 0.0},
       {std::nullopt, std::nullopt},
       {std::nullopt, std::nullopt},
       false,
       {"friction_type should have 2 entries (one per friction point), got 1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The scoped trace names the failing row, since every row shares this one expectation.
    EXPECT_EQ(Cable::check_friction_vector_properties({p, q}, row.types, row.factor, row.cable,
                                                      row.circle, row.single),
              row.problems);
  }
  // At the first connection that is end A the cable position is known.
  EXPECT_TRUE(Cable::check_friction_vector_properties({p}, {FT::Pinned}, {0.0}, {std::nullopt},
                                                      {std::nullopt}, false, true)
                  .empty());
  // The turn of a line laid out and back, its last connection, lies up to 2 along the way out
  // (past 1 on along the way back); the others keep to 1.
  const auto turn = [&](double first, double last) {
    // Both entries are Pinned with no circle positions, so only the two cable positions decide the
    // outcome.
    return Cable::check_friction_vector_properties({p, q}, {FT::Pinned, FT::Pinned}, {0.0, 0.0},
                                                   {first, last}, {std::nullopt, std::nullopt},
                                                   false, true, false, true);
  };
  // 1.5 at the turn is allowed because its limit is 2, not 1.
  EXPECT_TRUE(turn(0.0, 1.5).empty());
  // The turn's upper bound of 2 is itself accepted.
  EXPECT_TRUE(turn(0.0, 2.0).empty());
  // Each connection is checked against its own limit, 1 for P and 2 for Q, and the problems come
  // in connection order.
  EXPECT_EQ(turn(1.5, 2.5),
            (std::vector<std::string>{
                "pin position along the cable at friction point 0 ('P') should be between 0 and 1, "
                "got 1.5",
                "pin position along the cable at friction point 1 ('Q') (the turn, counted along "
                "the way out and on along the way back) should be between 0 and 2, got 2.5"}));
}

// The route reads node positions and axes as they are when it is called, together with the
// per-connection settings.
TEST_F(CableTest, RouteDescribesThePassesAtTheCurrentPositions) {
  open->update_connections({.reversed = std::vector<bool>{false, true, false},
                            .max_winding_angles = std::vector<double>{360, 200, 360},
                            .offsets = std::vector<double>{0, 0.25, 0}});
  // The middle pass is the sheave. Its centre is frame F's position (5, 0, 5), because the
  // sheave's point lies at the frame origin.
  const solver::CableRoute route = open->route();
  EXPECT_FALSE(route.is_loop);
  EXPECT_EQ(route.length, 14);
  ASSERT_EQ(route.passes.size(), 3u);
  const auto& pass = route.passes[1];
  EXPECT_EQ(pass.kind, solver::RoutePass::Kind::Circle);
  // A small tolerance allows for rounding in the frame rotation.
  EXPECT_NEAR((pass.centre - Vector3(5, 0, 5)).norm(), 0, 1e-12);
  // The frame is turned 90 about z: the circle's axis y points along -x, and the frame's x axis
  // (along global y) is the reference direction.
  EXPECT_NEAR((pass.axis - Vector3(-1, 0, 0)).norm(), 0, 1e-12);
  EXPECT_NEAR((pass.reference_direction - Vector3(0, 1, 0)).norm(), 0, 1e-12);
  // The radius is copied as set, so an exact comparison holds.
  EXPECT_EQ(pass.radius, 0.5);
  EXPECT_TRUE(pass.reversed);
  EXPECT_EQ(pass.offset, 0.25);
  EXPECT_EQ(pass.max_winding_angle, 200);
  // An end point gives a Point pass whose centre is the point's global position, here B at (10, 0,
  // 0).
  EXPECT_EQ(route.passes[2].kind, solver::RoutePass::Kind::Point);
  EXPECT_NEAR((route.passes[2].centre - Vector3(10, 0, 0)).norm(), 0, 1e-12);
  EXPECT_TRUE(loop->route().is_loop);
}

// geometry() computes the path and clears the stale flag. Each change below must set the flag
// again.
TEST_F(CableTest, GeometryIsCachedUntilAPositionRadiusOrTheRouteChanges) {
  open->geometry();
  EXPECT_FALSE(open->geometry_is_stale());
  // For every change, the flag must be set and then cleared by the next geometry() call, so each
  // case starts from a fresh geometry.
  const auto changes_geometry = [&](const char* what, const std::function<void()>& change) {
    SCOPED_TRACE(what);
    change();
    EXPECT_TRUE(open->geometry_is_stale());
    open->geometry();
    EXPECT_FALSE(open->geometry_is_stale());
  };
  changes_geometry("a connection moves", [&] { a->set_position({0, 0, 1}); });
  // The sheave moves with frame F, so turning the frame counts as a change of the path.
  changes_geometry("a frame under a connection turns",
                   [&] { std::dynamic_pointer_cast<Frame>(s->node("F"))->set_rz(45); });
  changes_geometry("a radius", [&] { sheave->set_radius(0.6); });
  changes_geometry("an offset", [&] { open->set_offsets({0, 0.1, 0}); });
  changes_geometry("the length", [&] { open->set_length(15); });
  // Stiffness, friction and other cables leave the path as it is.
  open->set_EA(2000);
  loop->set_length(31);
  open->set_friction_force_factor({0.1});
  EXPECT_FALSE(open->geometry_is_stale());
}

// Length must be strictly positive while EA may be zero. Values are printed as reals, so -1 shows
// as -1.0.
TEST_F(CableTest, ValuesAreChecked) {
  EXPECT_VELM_ERROR(open->set_length(0), "ValueError",
                    "length of 'Open' should be larger than 0, got 0.0");
  EXPECT_VELM_ERROR(open->set_EA(-1), "ValueError", "EA of 'Open' should be 0 or larger, got -1.0");
  // The refused set_length leaves the fixture's 14.
  EXPECT_EQ(open->length(), 14);
  // An offset beyond what the geometry measures is refused when it is set, not at the solve.
  open->set_offsets({0, -1e9, 0});
  EXPECT_VELM_ERROR(open->set_offsets({0, 1e308, 0}), "ValueError",
                    "Invalid route for cable 'Open':\n- offset at connection 1 ('Sheave') should "
                    "be between -1e9 and 1e9, got 1e+308");
  // The refused 1e308 leaves the previously accepted offsets unchanged.
  EXPECT_EQ(open->offsets(), (std::vector<double>{0, -1e9, 0}));
}

}  // namespace
}  // namespace velm
