// Tests for velm_rigging/nodes/rope_loop/rope_loop_connections.cpp and rope_loop_updates.cpp: the
// check of the routing and friction vectors, their one update, the connections setter, the routes
// of the managed cables, the loop mode and the vector properties.
#include <gtest/gtest.h>

#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using testing::RopeLoopTest;
using velm::FrictionType;
using velm::NodePtr;
using velm::OptionalReals;
using velm::Value;

constexpr auto kNone = std::nullopt;

// A sling has two fewer friction points than connections, because its eyes take the first and last
// connection, while a grommet has one per connection. For example, a sling of 5 has 5 - 2 = 3
// points and a grommet of 5 has 5. The count is signed, so it drops below zero for a sling of
// fewer than two connections (1 gives -1, 0 gives -2). The vector size stops at zero instead.
TEST(FrictionPointCount, SlingHasNoneAtItsEyesAndAGrommetOneAtEachConnection) {
  struct Case {
    bool sling;
    size_t connections;
    long count;
    size_t vector_size;
  };
  // A sling below two connections has a negative count (the checks report it as it is) and
  // friction vectors of no entries.
  const std::vector<Case> cases = {
      {true, 5, 3, 3},  {true, 2, 0, 0},  {true, 1, -1, 0}, {true, 0, -2, 0},
      {false, 5, 5, 5}, {false, 1, 1, 1}, {false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Each failure is labelled with the kind and size, so a failing row of the table can be told
    // apart from the others.
    SCOPED_TRACE(std::string(c.sling ? "sling of " : "grommet of ") +
                 std::to_string(c.connections));
    EXPECT_EQ(friction_point_count(c.sling, c.connections), c.count);
    EXPECT_EQ(friction_vector_size(c.sling, c.connections), c.vector_size);
  }
}

// The check returns its problems as a list of strings instead of raising, so each case compares
// the repr of that list, and an empty list means the set passes. The longest case shows the order
// of the checks: route, friction type, force factor, pin position on the cable, friction point
// connection, offsets, reversed, winding angles. Arguments left out are read from the stored node,
// which is why lengths of 4 appear in cases that pass only two connections.
TEST_F(RopeLoopTest, CheckOfTheVectorsReportsEveryProblemInOrder) {
  // All three nodes run over the same four circles, so Sling has 4 - 2 = 2 friction points, and
  // Grommet and Line have four each.
  sling("Sling", "'CA', 'CS', 'CT', 'CB'");
  grommet("Grommet", "'CA', 'CS', 'CT', 'CB'");
  grommet("Line", "'CA', 'CS', 'CT', 'CB'", ", mode=RopeLoopMode.LINE");
  struct Case {
    const char* name;
    const char* node;
    const char* arguments;
    std::string problems;
  };
  // In the refused-route case the stored friction types are all No, and no factor or pin length is
  // reported. For the winding angles, -10 fails both rules, 0 and 180 fail only the bound, and
  // 180.5 passes, so the bound is strict and the sign rule rejects only negatives. A wrong count
  // stops the value checks. In line mode an intermediate position of exactly 1 is refused. A start
  // position of 0.3 is reported with two Pinned entries but not with one.
  const std::vector<Case> cases = {
      {"stored set", "Sling", "", "[]"},
      {"sling needs a friction point per intermediate connection", "Sling",
       "friction_type=(FrictionType.No,)", "['Friction type should have length 2, got 1']"},
      {"grommet needs one per connection", "Grommet",
       "friction_type=(FrictionType.Pinned, FrictionType.No)",
       "['Friction type should have length 4, got 2']"},
      {"lengths of everything", "Grommet",
       "connections=('CA', 'CS'), friction_type=(FrictionType.Pinned, FrictionType.No, "
       "FrictionType.No), offsets=(0,), reversed=(True, False, True)",
       "['Friction type should have length 2, got 3', 'Friction force factor should have length "
       "2, got 4', 'Friction point cable should have length 2, got 4', 'Friction point connection "
       "should have length 2, got 4', 'Offsets should have length 2, got 1', 'Reversed should "
       "have length 2, got 3', 'Max winding angles should have length 2, got 4']"},
      {"connections the host refuses", "Grommet", "connections=('CA', 'CA')",
       "[\"Cable 'Grommet' passes 'CA' twice in a row\", 'Friction type should have length 2, "
       "got 4', 'Offsets should have length 2, got 4', 'Reversed should have length 2, got 4', "
       "'Max winding angles should have length 2, got 4']"},
      {"winding angles", "Sling", "max_winding_angles=(-10, 0, 180, 180.5)",
       "['Max winding angle should be positive, got -10.0', 'Max winding angle should be larger "
       "than 180, got -10.0', 'Max winding angle should be larger than 180, got 0.0', 'Max "
       "winding angle should be larger than 180, got 180.0']"},
      {"angles wait for the lengths", "Sling", "max_winding_angles=(0, 0, 0)",
       "['Max winding angles should have length 4, got 3']"},
      {"line mode: first position", "Line",
       "friction_type=(FrictionType.Pinned, FrictionType.Pinned, FrictionType.No, "
       "FrictionType.No), pin_position_cable=(0.3, 0.5, None, None)",
       "['Friction point cable should be zero for the first connection in line mode']"},
      {"line mode: intermediate position inside", "Line",
       "friction_type=(FrictionType.Pinned, FrictionType.Pinned, FrictionType.No, "
       "FrictionType.No), pin_position_cable=(0, 1, None, None)",
       "['Friction point cable should be BETWEEN 0 and 1 for intermediate connections in line "
       "mode, got 1.0']"},
      {"line mode: intermediate position given", "Line",
       "friction_type=(FrictionType.Pinned, FrictionType.Pinned, FrictionType.No, "
       "FrictionType.No), pin_position_cable=(0, None, None, None)",
       "[\"Pinned friction at friction point 1 ('CS') needs a pin position along the cable\", "
       "\"Friction point cable should be defined for intermediate connections in line mode, got "
       "'None'\"]"},
      {"line mode: one pin at the start needs no position", "Line",
       "friction_type=(FrictionType.Pinned, FrictionType.No, FrictionType.No, FrictionType.No), "
       "pin_position_cable=(0.3, None, None, None)",
       "[]"},
  };
  // The call text is built from the node name and the keyword text, for example
  // s['Sling']._check_friction_vectors(friction_type=(FrictionType.No,)).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(velm::repr(eval(std::string("s['") + c.node + "']._check_friction_vectors(" +
                              c.arguments + ")")),
              c.problems);
  }
  // Force friction alone on a grommet.
  EXPECT_EQ(velm::repr(eval("s['Grommet']._check_friction_vectors(friction_type=("
                            "FrictionType.Force, FrictionType.Force, FrictionType.Force, "
                            "FrictionType.Force), friction_force_factor=(0.1, 0.1, 0.1, 0.1))")),
            "['At least one friction type should be set to Position for a grommet']");
}

// update_connections checks the whole new set before it changes anything. A Cable2D is attached as
// the model reference so the test can see which vectors reach the model item.
TEST_F(RopeLoopTest, UpdateOfTheVectorsIsAllOrNothing) {
  auto g = grommet("G", "'CA', 'CS', 'CB'");
  auto item = std::make_shared<Cable2D>();
  g->_model_reference = item;
  // The route of the main cable is copied here so it can be compared after the refused call.
  const auto route = g->main->connections();

  // Changing the count needs every vector at the new length.
  EXPECT_VELM_ERROR(run("s['G'].update_connections(connections=('CA', 'CS', 'CT', 'CB'))"),
                    "ValueError",
                    "['Friction type should have length 4, got 3', 'Offsets should have length 4, "
                    "got 3', 'Reversed should have length 4, got 3', 'Max winding angles should "
                    "have length 4, got 3']");
  // The main cable keeps its old route and the model item received no routing, so nothing was
  // written before the check failed.
  EXPECT_EQ(g->main->connections(), route);
  EXPECT_EQ(item->routing, std::nullopt);

  // Factors of any length are cut or filled while no friction is in use.
  run("s['G'].update_connections(connections=('CA', 'CS', 'CT', 'CB'), "
      "friction_type=(FrictionType.No,) + (FrictionType.No, FrictionType.No, FrictionType.No), "
      "friction_force_factor=(0.5,), reversed=(True, False, False, True), "
      "offsets=(0.1, 0, 0, 0), max_winding_angles=(360, 360, 720, 360))");
  EXPECT_EQ(names(g->connections()), (std::vector<std::string>{"CA", "CS", "CT", "CB"}));
  // Every friction type is No, so the one-entry factor vector is filled with 0.0 up to the four
  // connections.
  EXPECT_EQ(g->friction_force_factor(), (OptionalReals{0.5, 0.0, 0.0, 0.0}));
  // The three existing entries keep their default of 0.0, and the added fourth connection gets
  // None.
  EXPECT_EQ(g->pin_position_cable(), (OptionalReals{0.0, 0.0, 0.0, kNone}));
  // In circle mode the route of the main cable closes by repeating the first connection, so four
  // connections give five route entries.
  EXPECT_EQ(names(g->main->connections()),
            (std::vector<std::string>{"CA", "CS", "CT", "CB", "CA"}));
  // The repeated CA at the end of the route takes a winding angle of 360, giving five entries for
  // four connections.
  EXPECT_EQ(g->main->max_winding_angles(), (std::vector<double>{360, 360, 720, 360, 360}));
  // The reversed flags reach the model item as its routing, one flag per connection and no entry
  // for the closing CA.
  EXPECT_EQ(item->routing, (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(item->offsets, (std::vector<velm::Num>{0.1, 0.0, 0.0, 0.0}));

  // Nothing given: the set is checked and stored again.
  run("s['G'].update_connections()");
  // With no arguments, the stored set is read back, checked and stored again, and the flags
  // written above survive.
  EXPECT_EQ(g->reversed(), (std::vector<bool>{true, false, false, true}));
}

// The check accepts points as connections, but the managed cable of a mean sling refuses a point
// at either end. The update therefore fails after the check has passed. Connections, offsets,
// route, the model item and the observer lists of the old and new pins must all come back as they
// were.
TEST_F(RopeLoopTest, UpdateThatTheManagedNodesRefuseIsUndone) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  auto item = std::make_shared<Cable2D>();
  n->_model_reference = item;
  const auto route = n->main->connections();
  // The check takes points; the mean update needs circles at the ends.
  EXPECT_VELM_ERROR(
      run("s['N'].update_connections(connections=('PA', 'CS', 'CB'), offsets=(1, 2, 3))"),
      "ValueError",
      "Connection 'PA' of sling 'N' is a Point: a sling of the MEAN model needs circles as its "
      "first and last connection");
  EXPECT_EQ(names(n->connections()), (std::vector<std::string>{"CA", "CS", "CB"}));
  EXPECT_EQ(n->offsets(), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(n->main->connections(), route);
  // The offsets (1, 2, 3) never reached the model item.
  EXPECT_EQ(item->offsets, std::nullopt);
  // CA still has the sling as its only observer and PA gained none, so observation was rolled back
  // as well.
  EXPECT_EQ(circle("CA")->observers(), (std::vector<NodePtr>{n}));
  EXPECT_TRUE(s->node("PA")->observers().empty());
}

// The setter keeps each existing entry at its index. Added connections get defaults: not reversed,
// offset 0, winding angle 360, friction No, factor 0 and no pin position on the cable. Names and
// nodes can be mixed, as s['CS'] shows.
TEST_F(RopeLoopTest, ConnectionsSetterResizesEveryVectorByPosition) {
  auto g = grommet("G", "'CA', 'CS', 'CB'",
                   ", reversed=(True, False, True), offsets=(0.1, 0.2, 0.3), "
                   "friction_type=(FrictionType.Pinned, FrictionType.No, FrictionType.No), "
                   "friction_force_factor=(0.1, 0.2, 0.3)");
  run("s['G'].connections = ('CA', s['CS'], 'CB', 'CT', 'PT')");
  EXPECT_EQ(names(g->connections()), (std::vector<std::string>{"CA", "CS", "CB", "CT", "PT"}));
  EXPECT_EQ(g->reversed(), (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(g->offsets(), (std::vector<double>{0.1, 0.2, 0.3, 0, 0}));
  // The grommet was built without winding angles, so all five entries, old and new, are 360.
  EXPECT_EQ(g->max_winding_angles(), (std::vector<double>(5, 360.0)));
  EXPECT_EQ(g->friction_type(),
            (std::vector<FrictionType>{FrictionType::Pinned, FrictionType::No, FrictionType::No,
                                       FrictionType::No, FrictionType::No}));
  EXPECT_EQ(g->friction_force_factor(), (OptionalReals{0.1, 0.2, 0.3, 0, 0}));
  // The three stored positions are the defaults of 0, and the two added ones are None.
  EXPECT_EQ(g->pin_position_cable(), (OptionalReals{0, 0, 0, kNone, kNone}));

  // A sling keeps the first friction entries.
  auto n = sling("N", "'CA', 'CS', 'CT', 'CS', 'CB'",
                 ", friction_type=(FrictionType.No,) + (FrictionType.No, FrictionType.No), "
                 "friction_force_factor=(0.1, 0.2, 0.3)");
  // Five connections give the sling three friction points; four give two.
  run("s['N'].connections = ('CA', 'CS', 'CT', 'CB')");
  // Shrinking keeps the first two factors by position, even though different connections now stand
  // at those places.
  EXPECT_EQ(n->friction_force_factor(), (OptionalReals{0.1, 0.2}));
  run("s['N'].connections = ('CA', 'CT', 'CS', 'CT', 'CB')");
  // Growing back to three points adds a factor of 0.0 and no pin position. The 0.3 dropped before
  // does not return.
  EXPECT_EQ(n->friction_force_factor(), (OptionalReals{0.1, 0.2, 0.0}));
  EXPECT_EQ(n->pin_position_cable(), (OptionalReals{0, 0, kNone}));
}

// A setter call that fails, either on the count or on a point end of a mean sling, must restore
// connections, offsets, route and pin observers.
TEST_F(RopeLoopTest, ConnectionsSetterRestoresEverythingOnFailure) {
  auto n = sling("N", "'CA', 'CS', 'CB'", ", offsets=(0.5, 0.25, 0.5)");
  const auto route = n->main->connections();
  EXPECT_VELM_ERROR(run("s['N'].connections = ('CA',)"), "ValueError",
                    "N needs to have at least two connections");
  // This call fails at its last connection, so CB, the pin it would replace, is the one checked
  // for observers below.
  EXPECT_VELM_ERROR(run("s['N'].connections = ('CA', 'CS', 'PB')"), "ValueError",
                    "Connection 'PB' of sling 'N' is a Point: a sling of the MEAN model needs "
                    "circles as its first and last connection");
  EXPECT_EQ(names(n->connections()), (std::vector<std::string>{"CA", "CS", "CB"}));
  EXPECT_EQ(n->offsets(), (std::vector<double>{0.5, 0.25, 0.5}));
  EXPECT_EQ(n->main->connections(), route);
  // CB still has the sling as its only observer after the refused call.
  EXPECT_EQ(circle("CB")->observers(), (std::vector<NodePtr>{n}));
}

// When connections change, the sling stops observing pins it no longer uses and starts observing
// the new ones.
TEST_F(RopeLoopTest, NewConnectionsReleaseTheOldPins) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  run("s['N'].connections = ('CT', 'CS', 'CB')");
  EXPECT_TRUE(circle("CA")->observers().empty());
  EXPECT_EQ(circle("CT")->observers(), (std::vector<NodePtr>{n}));
  // A change of the old pin is no concern of the sling any more.
  run("s['CA'].radius = 0.3");
  // update_connections releases pins in the same way as the setter, so CB drops out here.
  run("s['N'].update_connections(connections=('CA', 'CS', 'CT'))");
  EXPECT_TRUE(circle("CB")->observers().empty());
  // The test passes only if this change of the released circle raises nothing.
  run("s['CB'].radius = 0.3");
}

// Circle mode closes the route with the first connection and copies that connection's reversed
// flag onto the closing entry. Friction stays at one entry per connection, which is three here.
TEST_F(RopeLoopTest, GrommetRoutesByMode) {
  auto circle_mode = grommet("C", "'CA', 'CS', 'CB'", ", reversed=(True, False, False)");
  EXPECT_EQ(names(circle_mode->main->connections()),
            (std::vector<std::string>{"CA", "CS", "CB", "CA"}));
  EXPECT_EQ(circle_mode->main->reversed(), (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(circle_mode->main->friction_type().size(), 3u);

  // A line-mode grommet runs out to its last connection and back, so two connections give the
  // route CA, CB, CA.
  auto two = grommet("Two", "'CA', 'CB'",
                     ", mode=RopeLoopMode.LINE, reversed=(True, False), "
                     "friction_type=(FrictionType.Pinned, FrictionType.No), "
                     "pin_position_cable=(0.5, 0.5)");
  EXPECT_EQ(names(two->main->connections()), (std::vector<std::string>{"CA", "CB", "CA"}));
  EXPECT_EQ(two->main->reversed(), (std::vector<bool>{true, false, false}));
  // The route is twice the length of the node's way, so positions along the cable are halved: 0.5
  // becomes 0.25.
  EXPECT_EQ(two->main->pin_position_cable(), (OptionalReals{0.25, 0.25}));
  EXPECT_EQ(two->pin_position_cable(), (OptionalReals{0.5, 0.5}));

  auto line = grommet("L", "'CA', 'CS', 'CT', 'CB'",
                      ", mode=RopeLoopMode.LINE, "
                      "friction_type=(FrictionType.Pinned, FrictionType.Force, "
                      "FrictionType.Force, FrictionType.Pinned), "
                      "friction_force_factor=(0.1, 0.2, 0.3, 0.4), "
                      "pin_position_cable=(0, 0.2, 0.6, 1), "
                      "data=RopeLoopUserProperties(kgm=12.5, diameter=40)");
  // The route runs out along all four connections and back over the intermediate ones to the
  // start, giving 2 * 4 - 1 = 7 entries.
  EXPECT_EQ(names(line->main->connections()),
            (std::vector<std::string>{"CA", "CS", "CT", "CB", "CT", "CS", "CA"}));
  // The ends have offset 0. Each intermediate passage has 0.02, which is half of the 40 mm
  // diameter expressed in metres.
  EXPECT_EQ(line->main->offsets(), (std::vector<double>{0, 0.02, 0.02, 0, 0.02, 0.02, 0}));
  EXPECT_EQ(line->main->reversed(),
            (std::vector<bool>{false, false, false, false, true, true, true}));
  // Coming back over CT and CS, the factors repeat in reverse order with their sign flipped: -0.3,
  // then -0.2.
  EXPECT_EQ(line->main->friction_force_factor(), (OptionalReals{0.1, 0.2, 0.3, 0.4, -0.3, -0.2}));
  // On the way out the positions are the given ones halved: 0, 0.1, 0.3, 0.5. On the way back each
  // is 1 minus the half, so CT at 0.6 gives 0.7 and CS at 0.2 gives 0.9. The values are compared
  // within 1e-15 because of rounding.
  const auto along = line->main->pin_position_cable();
  const std::vector<double> expected{0, 0.1, 0.3, 0.5, 0.7, 0.9};
  ASSERT_EQ(along.size(), expected.size());
  for (size_t i = 0; i < along.size(); ++i) EXPECT_NEAR(*along[i], expected[i], 1e-15);
  // The node itself keeps the values it was given, one per connection.
  EXPECT_EQ(line->friction_force_factor(), (OptionalReals{0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(line->pin_position_cable(), (OptionalReals{0, 0.2, 0.6, 1}));
  // kgm 12.5 and diameter 40 reach the cable divided by 1000.
  EXPECT_EQ(line->main->mass_per_length(), 0.0125);
  EXPECT_EQ(line->main->diameter(), 0.04);
}

// With the lumped model the mass is carried by four bodies, 2 / 4 = 0.5 each, and the main cable
// carries none.
TEST_F(RopeLoopTest, DiscreteSlingCarriesItsMassByModel) {
  auto lumped = sling("L", "'CA', 'CS', 'CB'", ", sling_model=SlingModel.LUMPED");
  run("s['L'].mass = 2");
  for (const auto& body : {lumped->sa1, lumped->sa2, lumped->sb1, lumped->sb2})
    EXPECT_DOUBLE_EQ(body->mass(), 0.5);
  EXPECT_EQ(lumped->main->mass_per_length(), 0);

  // With the accurate model the mass sits in the cables. The eyes have the main cable's mass per
  // length, the splices twice that, and the bodies none.
  auto accurate = sling("A", "'CA', 'CS', 'CB'", ", sling_model=SlingModel.ACCURATE");
  run("s['A'].mass = 2");
  const double m = accurate->main->mass_per_length();
  EXPECT_GT(m, 0);
  EXPECT_EQ(accurate->eyeA->mass_per_length(), m);
  EXPECT_EQ(accurate->eyeB->mass_per_length(), m);
  EXPECT_EQ(accurate->spliceA->mass_per_length(), 2 * m);
  EXPECT_EQ(accurate->spliceB->mass_per_length(), 2 * m);
  EXPECT_EQ(accurate->sa1->mass(), 0);
  // The cables together carry the mass of the sling.
  double total = 0;
  for (const auto& c :
       {accurate->main, accurate->eyeA, accurate->eyeB, accurate->spliceA, accurate->spliceB})
    total += c->mass_per_length() * c->length();
  EXPECT_NEAR(total, 2.0, 1e-12);
  // The splices also have twice the stiffness and twice the diameter of the main cable.
  EXPECT_EQ(accurate->spliceA->EA(), 2 * accurate->main->EA());
  EXPECT_EQ(accurate->spliceA->diameter(), 2 * accurate->main->diameter());
}

// A lumped sling splits its vectors across its cables. The main cable takes the middle entry and
// gets neutral ends: not reversed, offset 0, angle 360. Eye A takes the first entry and eye B the
// last, each placed in the middle of a three-entry route.
TEST_F(RopeLoopTest, DiscreteSlingRoutesAndSpliceBodies) {
  auto n = sling("N", "'CA', 'CS', 'CB'",
                 ", sling_model=SlingModel.LUMPED, reversed=(True, True, False), "
                 "offsets=(0.5, 0.25, 0), max_winding_angles=(400, 500, 600)");
  EXPECT_EQ(n->main->reversed(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(n->main->offsets(), (std::vector<double>{0, 0.25, 0}));
  EXPECT_EQ(n->main->max_winding_angles(), (std::vector<double>{360, 500, 360}));
  EXPECT_EQ(n->eyeA->max_winding_angles(), (std::vector<double>{360, 400, 360}));
  EXPECT_EQ(n->eyeA->offsets(), (std::vector<double>{0, 0.5, 0}));
  EXPECT_EQ(n->eyeB->max_winding_angles(), (std::vector<double>{360, 600, 360}));
  // The node reads its own end entries back from the eyes, also after a change that omits them.
  run("s['N'].update_connections(friction_force_factor=(0.1,))");
  EXPECT_EQ(n->reversed(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(n->offsets(), (std::vector<double>{0.5, 0.25, 0}));
  EXPECT_EQ(n->max_winding_angles(), (std::vector<double>{400, 500, 600}));
  run("s['N'].reversed = (False, False, True)");
  // The main cable's ends stay not reversed, while the node reads its last flag as true from eye
  // B.
  EXPECT_EQ(n->main->reversed(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(n->reversed(), (std::vector<bool>{false, false, true}));

  // Eye A reaches 1 m from pin A towards S, splice A 1 m further.
  const double d = 0.7071067811865475;
  // d is 1/√2, so (d, 0, d) is a step of length 1 at 45° in the x-z plane, and (2d, 0, 2d) is two
  // such steps.
  EXPECT_TRUE(n->sa1->position().isApprox(velm::Vector3(d, 0, d)));
  EXPECT_TRUE(n->sa2->position().isApprox(velm::Vector3(2 * d, 0, 2 * d)));
  EXPECT_TRUE(n->sb1->position().isApprox(velm::Vector3(10 - d, 0, d)));
  // spliceApos lists the two splice A bodies, sa1 then sa2, with three coordinates each.
  EXPECT_EQ(velm::repr(eval("s['N'].spliceApos")),
            "(" + velm::repr_real(d) + ", 0.0, " + velm::repr_real(d) + ", " +
                velm::repr_real(2 * d) + ", 0.0, " + velm::repr_real(2 * d) + ")");

  // Between two pins only: towards each other. At one place: the bodies stay.
  auto two = sling("Two", "'CA', 'CB'", ", sling_model=SlingModel.LUMPED");
  // With no connection between the pins, the main cable runs between the splice points only and
  // has no friction entries.
  EXPECT_EQ(names(two->main->connections()),
            (std::vector<std::string>{"Two/_spliceA2p", "Two/_spliceB2p"}));
  EXPECT_TRUE(two->main->friction_type().empty());
  EXPECT_TRUE(two->sb2->position().isApprox(velm::Vector3(8, 0, 0)));
  run("s.new_point('PA2', parent='F')\ns.new_circle('CA2', parent='PA2', radius=0.1)");
  auto same = sling("Same", "'CA', 'CA2', 'CB'", ", sling_model=SlingModel.LUMPED");
  EXPECT_EQ(same->sa1->position(), velm::Vector3(0, 0, 0));
  EXPECT_TRUE(same->sb1->position().isApprox(velm::Vector3(9, 0, 0)));

  // Splice positions are set on the bodies themselves.
  run("s['Same'].spliceApos = (1, 2, 3, 4, 5, 6)");
  // The six numbers that were set are read back in the same order.
  EXPECT_EQ(velm::repr(eval("s['Same'].spliceApos")), "(1.0, 2.0, 3.0, 4.0, 5.0, 6.0)");
  EXPECT_VELM_ERROR(run("s['Same'].spliceBpos = (1, 2, 3)"), "ValueError",
                    "spliceBpos needs six numbers, got 3");
}

// Only lumped and accurate slings have splice bodies. A grommet reads None and ignores a set,
// while a mean sling reads None but refuses a set with an error.
TEST_F(RopeLoopTest, SplicePositionsOfOtherKinds) {
  auto g = grommet("G", "'CA', 'CB'");
  EXPECT_EQ(g->spliceApos(), std::nullopt);
  run("s['G'].spliceBpos = (1, 2, 3, 4, 5, 6)");
  EXPECT_EQ(g->spliceBpos(), std::nullopt);
  auto mean = sling("M", "'CA', 'CB'");
  EXPECT_EQ(mean->spliceApos(), std::nullopt);
  EXPECT_VELM_ERROR(run("s['M'].spliceApos = (1, 2, 3, 4, 5, 6)"), "ValueError",
                    "Sling 'M' has no splice bodies: spliceApos applies to slings of the lumped "
                    "and accurate models");
}

TEST_F(RopeLoopTest, MeanSlingRouteAndVectors) {
  auto n = sling("N", "'CA', 'CS', 'CB'",
                 ", reversed=(True, False, True), offsets=(0.1, 0.2, 0.3), "
                 "friction_type=(FrictionType.Force,), friction_force_factor=(0.2,)");
  // A mean sling's main cable runs PA, CS, PB.
  EXPECT_EQ(names(n->main->connections()), (std::vector<std::string>{"PA", "CS", "PB"}));
  // The node's vectors pass through unchanged: three flags and three offsets, and one friction
  // entry for the single intermediate connection.
  EXPECT_EQ(n->main->reversed(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(n->main->offsets(), (std::vector<double>{0.1, 0.2, 0.3}));
  EXPECT_EQ(n->main->friction_force_factor(), (OptionalReals{0.2}));
  // The node depends on exactly its connections.
  EXPECT_EQ(n->depends_on(), n->connections());
  n->apply_tension_limit(120.0);
  // A tension limit is stored on the main cable under the key "tension".
  EXPECT_EQ(n->main->limits().at("tension"), Value(120.0));
  EXPECT_EQ(n->tension(), 0.0);
}

// These helpers map values between the node, which has one entry per connection, and its main
// cable, which has one entry per route entry. For factors going to the cable, a line mirrors its
// intermediate entries with flipped sign, and a scalar becomes a one-entry list. A circle passes
// its factors through, and so does a sling for a scalar. The aligned copy pads a sling's vector
// with None at both eyes.
TEST_F(RopeLoopTest, ConversionsBetweenTheNodeAndItsCable) {
  grommet("Line", "'CA', 'CS', 'CT', 'CB'", ", mode=RopeLoopMode.LINE");
  grommet("Circle", "'CA', 'CS', 'CT', 'CB'");
  sling("Sling", "'CA', 'CS', 'CT', 'CB'");
  struct Case {
    const char* expression;
    const char* result;
  };
  // In line mode only the way out is kept: 7 route values become the first 4, and 6 friction
  // values become the first 4. Circle mode drops the closing entry, 5 becomes 4, and leaves
  // friction values as they are. A sling returns its values unchanged as a tuple.
  const std::vector<Case> cases = {
      {"s['Line']._rewrite_connection_values_to_ropeloop((1, 2, 3, 4, 5, 6, 7))", "(1, 2, 3, 4)"},
      {"s['Line']._rewrite_friction_values_to_ropeloop([1, 2, 3, 4, 5, 6])", "(1, 2, 3, 4)"},
      {"s['Circle']._rewrite_connection_values_to_ropeloop((1, 2, 3, 4, 5))", "(1, 2, 3, 4)"},
      {"s['Circle']._rewrite_friction_values_to_ropeloop((1, 2, 3, 4))", "(1, 2, 3, 4)"},
      {"s['Sling']._rewrite_connection_values_to_ropeloop([1, 2])", "(1, 2)"},
      {"s['Line']._rewrite_friction_factors_to_cable((0.1, 0.2, 0.3, 0.4))",
       "[0.1, 0.2, 0.3, 0.4, -0.3, -0.2]"},
      {"s['Line']._rewrite_friction_factors_to_cable(0.1)", "[0.1]"},
      {"s['Circle']._rewrite_friction_factors_to_cable((0.1, 0.2))", "(0.1, 0.2)"},
      {"s['Sling']._rewrite_friction_factors_to_cable(0.1)", "0.1"},
      {"s['Sling']._make_connection_aligned_copy_of_friction_vector((FrictionType.Force, "
       "FrictionType.Pinned))",
       "[None, FrictionType.Force, FrictionType.Pinned, None]"},
      {"s['Circle']._make_connection_aligned_copy_of_friction_vector((1, 2, 3, 4), 0)",
       "(1, 2, 3, 4)"},
      {"(s['Sling']._isloop, s['Circle']._isloop, s['Line']._is_grommet_in_linemode)",
       "(False, True, True)"},
      {"(s['Sling']._required_friction_vector_length(), "
       "s['Circle']._required_friction_vector_length(('CA', 'CB')))",
       "(2, 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(velm::repr(eval(c.expression)), c.result);
  }
  // The line route of n connections has 2n - 1 entries, as the counts 3, 5 and 7 above show, so
  // six values are refused.
  EXPECT_VELM_ERROR(eval("s['Line']._rewrite_connection_values_to_ropeloop((1, 2, 3, 4, 5, 6))"),
                    "ValueError",
                    "Connector values should have an odd length (intermediate connections are "
                    "passed twice) but got 6");
  // Line friction values come as 2n - 2 entries, 6 for four connections, so five values are
  // refused.
  EXPECT_VELM_ERROR(eval("s['Line']._rewrite_friction_values_to_ropeloop((1, 2, 3, 4, 5))"),
                    "ValueError",
                    "Friction values should have an even length (intermediate connections are "
                    "passed twice)");
}

TEST_F(RopeLoopTest, ModeChangeRemovesFrictionItMakesInvalid) {
  // One pinned point in the middle needs no position in a circle, but does on a line.
  auto g = grommet("G", "'CA', 'CS', 'CT', 'CB'",
                   ", friction_type=(FrictionType.No, FrictionType.Pinned, FrictionType.No, "
                   "FrictionType.No), friction_force_factor=(0, 0.1, 0, 0), "
                   "pin_position_cable=(None, None, None, None)");
  // In line mode the Pinned middle entry needs a position it lacks. All types are therefore reset
  // to No, with a numbered warning.
  run("s['G'].mode = RopeLoopMode.LINE");
  EXPECT_EQ(take_warnings(),
            (std::vector<std::string>{
                "1: Friction settings were removed because the current frictions settings became "
                "invalid due to change of type or mode"}));
  EXPECT_EQ(g->friction_type(), std::vector<FrictionType>(4, FrictionType::No));
  // The factors are kept, and the route is rebuilt to 2 * 4 - 1 = 7 entries.
  EXPECT_EQ(g->friction_force_factor(), (OptionalReals{0, 0.1, 0, 0}));
  EXPECT_EQ(g->main->connections().size(), 7u);
  // A mode given as a plain number is refused by an assertion with an empty message.
  EXPECT_VELM_ERROR(run("s['G'].mode = 1"), "AssertionError", "");

  // A mode the managed nodes refuse is not kept.
  auto closed = grommet("Closed", "'CA', 'CS', 'CA'", ", mode=RopeLoopMode.LINE");
  const auto route = closed->main->connections();
  // A line-mode grommet may end on its first connection, but circle mode closes the loop itself
  // and refuses that. The mode and route therefore stay as they were.
  EXPECT_VELM_ERROR(run("s['Closed'].mode = RopeLoopMode.CIRCLE"), "ValueError",
                    "A grommet in CIRCLE MODE is automatically closed, so the first and last "
                    "connection should be different.\n");
  EXPECT_EQ(closed->mode(), RopeLoopMode::LINE);
  EXPECT_EQ(closed->main->connections(), route);
}

TEST_F(RopeLoopTest, TypeChangeRemovesFrictionItMakesInvalid) {
  // A sling pinned at the start of its sheave: as a line-mode grommet that pin would need a
  // position inside the way out.
  auto n = sling("N", "'CA', 'CS', 'CB'",
                 ", mode=RopeLoopMode.LINE, friction_type=(FrictionType.Pinned,), "
                 "pin_position_cable=(0,)");
  run("s['N'].type = 'Grommet'");
  EXPECT_EQ(take_warnings(),
            (std::vector<std::string>{
                "1: Friction settings were removed because the current frictions settings became "
                "invalid due to change of type or mode"}));
  // The vector grows from the sling's single entry to one per connection, all No.
  EXPECT_EQ(n->friction_type(), std::vector<FrictionType>(3, FrictionType::No));
  // As a line-mode grommet of three connections, the route has 2 * 3 - 1 = 5 entries.
  EXPECT_EQ(n->main->connections().size(), 5u);
}

TEST_F(RopeLoopTest, TypeChangeTheManagedNodesRefuseIsUndone) {
  // Pins at points only: a grommet, but no mean sling.
  auto g = grommet("G", "'PA', 'CS', 'PB'",
                   ", friction_type=(FrictionType.Pinned, FrictionType.Force, FrictionType.No), "
                   "friction_force_factor=(0, 0.1, 0)");
  // The repr of the data is taken before the attempt, so it can be compared afterwards.
  const std::string data = velm::repr(Value(g->data()));
  EXPECT_VELM_ERROR(run("s['G'].type = 'Sling'"), "ValueError",
                    "Connection 'PA' of sling 'G' is a Point: a sling of the MEAN model needs "
                    "circles as its first and last connection");
  EXPECT_EQ(g->type(), GROMMET);
  EXPECT_EQ(velm::repr(Value(g->data())), data);
  // Only the grommet's own cable remains; no sling cables were left behind.
  EXPECT_EQ(names(g->_nodes), (std::vector<std::string>{"G/_grommet"}));
  EXPECT_EQ(g->friction_type(), (std::vector<FrictionType>{FrictionType::Pinned,
                                                           FrictionType::Force, FrictionType::No}));
}

TEST_F(RopeLoopTest, VectorPropertiesFillAndCheck) {
  auto g = grommet("G", "'CA', 'CS', 'CB'");
  auto item = std::make_shared<Cable2D>();
  g->_model_reference = item;
  // Short vectors are filled: [720] becomes 720, 360, 360, and () becomes three zeros.
  run("s['G'].max_winding_angles = [720]\ns['G'].offsets = ()");
  EXPECT_EQ(g->max_winding_angles(), (std::vector<double>{720, 360, 360}));
  EXPECT_EQ(g->offsets(), (std::vector<double>{0, 0, 0}));
  run("s['G'].reversed = [False, True, False]");
  // Setting reversed reaches the model item as its routing.
  EXPECT_EQ(item->routing, (std::vector<bool>{false, true, false}));

  struct Case {
    const char* statement;
    const char* kind;
    const char* message;
  };
  // A vector of the wrong length fails the full check with a ValueError, while a scalar fails the
  // type assertion first. After each refusal, the offsets and flags must still be as set above.
  const std::vector<Case> cases = {
      {"s['G'].offsets = (0, 0, 0, 0)", "ValueError", "['Offsets should have length 3, got 4']"},
      {"s['G'].offsets = 0.5", "AssertionError",
       "offsets should be a list or tuple, got <class 'float'>"},
      {"s['G'].max_winding_angles = 360", "AssertionError",
       "max_winding_angles should be a list or tuple, got <class 'int'>"},
      {"s['G'].reversed = (True, False)", "AssertionError",
       "number of bools for reversed needs to be the same as number of connections (3, but got 2"},
      {"s['G'].reversed = True", "AssertionError",
       "reversed needs to be a series of bool (tuple, list) but got a f<class 'bool'>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_VELM_ERROR(run(c.statement), c.kind, c.message);
    EXPECT_EQ(g->offsets(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(g->reversed(), (std::vector<bool>{false, true, false}));
  }
  // Factors of a length that does not fit are taken only while no friction is in use.
  run("s['G'].friction_force_factor = (0.1,)");
  // The single factor is filled with zeros up to three entries, because every type is still No.
  EXPECT_EQ(g->friction_force_factor(), (OptionalReals{0.1, 0, 0}));
}

}  // namespace
}  // namespace velm_rigging
