// Tests for velm_rigging/strings/hang_line_model_circles.cpp: making a model, its host circles and
// the model circles kept in step with them, names for private nodes and the view heights.
#include <gtest/gtest.h>

#include "tests/velm_rigging/strings/hang_line_model_fixture.h"

namespace velm_rigging {
namespace {

using CircleList = std::vector<std::shared_ptr<velm::Circle>>;
using ModelCircles = std::vector<std::shared_ptr<Circle2D>>;

// Fixture for the model's circle handling; it adds only a filter over the captured log records.
class CirclesTest : public testing::ModelTest {
 protected:
  // The info lines of the model's log.
  std::vector<std::string> reconnections() const {
    std::vector<std::string> out;
    for (const auto& log : logs())
      if (log.logger == "velm_rigging.strings.hang_line_model") out.push_back(log.text);
    return out;
  }
};

// A fresh model from one upper and one lower host circle must hold exactly one model circle for
// each, with upper before lower in circles(). It must have no items or connections, the stated
// defaults, and no linearised values.
TEST_F(CirclesTest, ANewModelHasOneModelCirclePerHostCircle) {
  const auto u = circle("U", {0, 0, 20});
  const auto l = circle("L", {0, 0, 5});
  const auto model = Model2D::create(u, l);
  EXPECT_EQ(model->upper_circle_nodes(), CircleList{u});
  EXPECT_EQ(model->lower_circle_nodes(), CircleList{l});
  ASSERT_EQ(model->circles().size(), 2u);
  EXPECT_EQ(model->upper_circles[0]->node, u);
  EXPECT_EQ(model->lower_circles[0]->node, l);
  EXPECT_EQ(model->circles(), (ModelCircles{model->upper_circles[0], model->lower_circles[0]}));
  EXPECT_TRUE(model->shackles.empty() && model->cables.empty() && model->connections.empty());
  EXPECT_DOUBLE_EQ(model->OVER_STRETCH_FACTOR, 1.1);
  EXPECT_TRUE(model->shackle_shackle_child_fixed && model->shackle_shackle_parent_fixed);
  EXPECT_FALSE(model->z_dist.has_value());
  EXPECT_TRUE(model->_rigging_nodes.empty());
  EXPECT_FALSE(model->_linear_L0 || model->_linear_k || model->_linear_weight);
  EXPECT_EQ(model->_linearization_info, "Not linearized yet");
}

// Each bad list is tried both through create and through the setter on a working model. Afterwards
// the host lists and the very same model-circle objects must be unchanged, so validation has to
// finish before anything is altered.
TEST_F(CirclesTest, BothSidesAreCheckedBeforeAnythingChanges) {
  const auto u = circle("U", {0, 0, 20});
  const auto l = circle("L", {0, 0, 5});
  const velm::NodePtr not_a_circle = scene->new_frame("F");
  const std::vector<velm::NodePtr> none;
  struct Case {
    bool upper;
    std::vector<velm::NodePtr> value;
    const char* message;
  };
  const std::vector<Case> cases{
      {true, none, "Need at least one upper circle"},
      {true, {u, not_a_circle}, "Upper circles need to be Circle nodes"},
      {true, {u, nullptr}, "Upper circles need to be Circle nodes"},
      {false, none, "Need at least one lower circle"},
      {false, {not_a_circle}, "Lower circles need to be Circle nodes"},
  };
  // Compared by shared pointer, so a setter that rebuilt equal model circles would still fail.
  const auto model = Model2D::create(u, l);
  const ModelCircles before = model->circles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The side not under test gets a valid single-circle list, so only the tested side can raise.
    EXPECT_VELM_ERROR(Model2D::create(c.upper ? c.value : std::vector<velm::NodePtr>{u},
                                      c.upper ? std::vector<velm::NodePtr>{l} : c.value),
                      "AssertionError", c.message);
    EXPECT_VELM_ERROR(
        c.upper ? model->set_upper_circle_nodes(c.value) : model->set_lower_circle_nodes(c.value),
        "AssertionError", c.message);
    EXPECT_EQ(model->upper_circle_nodes(), CircleList{u});
    EXPECT_EQ(model->lower_circle_nodes(), CircleList{l});
    EXPECT_EQ(model->circles(), before);
  }
  // The upper side is checked first.
  EXPECT_VELM_ERROR(Model2D::create(none, none), "AssertionError",
                    "Need at least one upper circle");
}

// Upper circles at z 20 and the lower at z 8 are 12 m apart, which the layout turns into a scale
// of 20 view units per metre.
TEST_F(CirclesTest, NewModelCirclesAreLaidOutByTheDistanceOfTheFrames) {
  // The lower frame hangs 12 m below the upper one: 20 view units per metre.
  const auto model = Model2D::create(
      {circle("U1", {-1, 0, 20}), circle("U2", {0, 0, 20}), circle("U3", {1, 0, 20})},
      circle("L", {0, 0, 8}));
  // x of -1, 0 and 1 m times 20 gives -60, 0 and 60. The 12 m gap times 20 gives the 240: upper
  // points sit at y -240 and the lower at +240.
  const std::vector<QPointF> upper{{-60, -240}, {0, -240}, {60, -240}};
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(model->upper_circles[i]->point->_suggested_position, upper[i]);
  EXPECT_EQ(model->lower_circles[0]->point->_suggested_position, QPointF(0, 240));
}

// An upper side of A and C, with connections to A's point at both ends of a connection.
class CircleSyncTest : public CirclesTest {
 protected:
  // A's point is joined twice: as the second end of the cable's connection and as the first end of
  // the shackle's. The removal test checks that each end keeps its place.
  void SetUp() override {
    CirclesTest::SetUp();
    a = circle("A", {-1, 0, 20});
    c = circle("C", {1, 0, 20});
    model = Model2D::create({a, c}, circle("L", {0, 0, 5}));
    ma = model->upper_circles[0];
    mc = model->upper_circles[1];
    cable = Cable2D::create(model);
    shackle = Shackle2D::create(model);
    model->cables = {cable};
    model->shackles = {shackle};
    model->connect(cable->points[0], ma->point);
    model->connect(ma->point, shackle->top);
  }

  std::shared_ptr<velm::Circle> a, c;
  std::shared_ptr<Model2D> model;
  std::shared_ptr<Circle2D> ma, mc;
  std::shared_ptr<Cable2D> cable;
  std::shared_ptr<Shackle2D> shackle;
};

// B replaces A, so A's model circle is re-pointed rather than recreated and moves behind C. It
// keeps its view position and both connections, and nothing is logged because nothing was
// orphaned.
TEST_F(CircleSyncTest, AReplacedHostCircleKeepsItsModelCircle) {
  const auto b = circle("B", {0, 0, 20});
  const auto position = ma->point->_suggested_position;
  model->set_upper_circle_nodes({b, c});
  EXPECT_EQ(model->upper_circles, (ModelCircles{mc, ma}));  // the re-used one goes last
  EXPECT_EQ(ma->node, b);
  EXPECT_EQ(ma->point->_suggested_position, position);
  EXPECT_EQ(model->points_connected_to(ma->point),
            (std::vector<std::shared_ptr<Point>>{cable->points[0], shackle->top}));
  EXPECT_TRUE(reconnections().empty());
}

// With A gone and nothing to re-use, both of A's connections move to C's model circle, one log
// line each.
TEST_F(CircleSyncTest, ARemovedHostCircleHandsItsConnectionsToTheLastModelCircle) {
  model->set_upper_circle_nodes({c});
  EXPECT_EQ(model->upper_circles, ModelCircles{mc});
  EXPECT_EQ(reconnections(),
            std::vector<std::string>(2, "Reconnecting orphaned connection to last circle in list"));
  // Each connection keeps the end at which the circle stood.
  EXPECT_EQ(model->connections[0]->points[0], cable->points[0]);
  EXPECT_EQ(model->connections[0]->points[1], mc->point);
  EXPECT_EQ(model->connections[1]->points[0], mc->point);
  EXPECT_EQ(model->connections[1]->points[1], shackle->top);
}

// After this call the side is A, C and a new model circle for B at index 2. C's point also gets a
// third connection.
TEST_F(CircleSyncTest, TwoDroppedAndOneAddedReUsesTheLaterOne) {
  const auto b = circle("B", {0, 0, 20});
  const auto d = circle("D", {2, 0, 20});
  model->set_upper_circle_nodes({a, b, c});
  const auto mb = model->upper_circles[2];
  model->connect(cable->points[2], mc->point);

  // A and C leave, D comes: D takes C's model circle (it stood later); A's connections go to the
  // last model circle of the side, which is now that re-used one.
  model->set_upper_circle_nodes({b, d});
  EXPECT_EQ(model->upper_circles, (ModelCircles{mb, mc}));
  EXPECT_EQ(mc->node, d);
  EXPECT_EQ(reconnections().size(), 2u);
  EXPECT_EQ(
      model->points_connected_to(mc->point),
      (std::vector<std::shared_ptr<Point>>{cable->points[0], shackle->top, cable->points[2]}));
}

// Setting the same lists again and rerunning the sync must be a no-op: same objects, same
// connections and no log lines.
TEST_F(CircleSyncTest, TheSameListsChangeNothing) {
  const ModelCircles before = model->circles();
  const auto connections = model->connections;
  model->set_upper_circle_nodes({a, c});
  const auto lower = model->lower_circle_nodes();
  // The setter takes generic node pointers, so the Circle list is copied into that type.
  model->set_lower_circle_nodes(std::vector<velm::NodePtr>(lower.begin(), lower.end()));
  model->create_or_update_model_circles();
  EXPECT_EQ(model->circles(), before);
  EXPECT_EQ(model->connections, connections);
  EXPECT_EQ(ma->node, a);
  EXPECT_TRUE(reconnections().empty());
}

// The first free numbered name is returned. A host circle named "GC1/pin" makes "GC1" taken, and
// frames in the private scene also block their names.
TEST_F(CirclesTest, NamesForPrivateNodesSkipPrivateNamesAndCircleOwners) {
  const auto model = Model2D::create(circle("GC1/pin", {0, 0, 20}), circle("L", {0, 0, 5}));
  EXPECT_EQ(model->available_name_like("Shackle"), "Shackle1");
  EXPECT_EQ(model->available_name_like("GC"), "GC2");  // "GC1" owns the private circle GC1/pin
  model->private_scene->new_frame("Shackle1");
  model->private_scene->new_frame("Shackle2");
  EXPECT_EQ(model->available_name_like("Shackle"), "Shackle3");
}

// Only the derived linear values and their info text are reset; the user-set z_dist survives.
TEST_F(CirclesTest, ClearingTheLinearisedProperties) {
  const auto model = simple_model();
  model->_linear_L0 = 20.5;
  model->_linear_k = 1000;
  model->_linear_weight = 12.0;
  model->_linearization_info = "done";
  model->z_dist = 15.0;
  model->clear_autoderived_properties();
  EXPECT_FALSE(model->_linear_L0 || model->_linear_k || model->_linear_weight);
  EXPECT_EQ(model->_linearization_info, "Not linearized yet");
  EXPECT_EQ(model->z_dist, 15.0);
}

// With no view items there are no heights at all. Afterwards only items shown through the view
// report a y. `left` only has a fake item assigned directly, which the view does not hold, so it
// reports none. A shackle's top is not a circle point either.
TEST_F(CirclesTest, ViewHeightsNameExactlyTheItemsWithALiveViewItem) {
  const auto model = simple_model();
  const auto shown = Shackle2D::create(model);
  const auto unseen = Shackle2D::create(model);
  const auto left = Shackle2D::create(model);
  model->shackles = {shown, unseen, left};
  EXPECT_TRUE(model->take_view_heights().empty());

  show(*model->upper_circles[0]->point, {5, -300});
  show(*shown, {0, 12.5});
  left->visual = std::make_shared<testing::FakeViewItem>(QPointF(0, 7));  // dropped by the view
  const ViewHeights heights = model->take_view_heights();
  EXPECT_FALSE(heights.empty());
  EXPECT_EQ(heights.circle_point_y(*model->upper_circles[0]->point), -300.0);
  EXPECT_FALSE(heights.circle_point_y(*model->lower_circles[0]->point).has_value());
  EXPECT_EQ(heights.shackle_y(*shown), 12.5);
  EXPECT_FALSE(heights.shackle_y(*unseen).has_value());
  EXPECT_FALSE(heights.shackle_y(*left).has_value());
  EXPECT_FALSE(heights.circle_point_y(*shown->top).has_value());
}

// Registering the module must leave the registry's keys exactly as before, and none of the model's
// class names may appear in it.
TEST_F(CirclesTest, TheModuleRegistersNothingOfItsOwn) {
  const auto before = velm::VELM_ADDITIONAL_RUNTIME_MODULES().keys();
  hang_line_model::register_module();
  EXPECT_EQ(velm::VELM_ADDITIONAL_RUNTIME_MODULES().keys(), before);
  for (const char* name : {"Model2D", "Shackle2D", "Cable2D", "ShackleOrientation"})
    EXPECT_FALSE(velm::VELM_ADDITIONAL_RUNTIME_MODULES().contains(name)) << name;
}

}  // namespace
}  // namespace velm_rigging
