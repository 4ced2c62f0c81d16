// Tests for velm_rigging/strings/hang_line_model_topology.cpp: the model's point inventory, its
// queries on the connections and the edits connect and disconnect.
#include <gtest/gtest.h>

#include "tests/velm_rigging/strings/hang_line_model_fixture.h"

namespace velm_rigging {
namespace {

using PointList = std::vector<std::shared_ptr<Point>>;

// Two upper circles, one lower circle, two shackles and a cable, none of them connected.
class TopologyTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    model = Model2D::create({circle("U1", {-1, 0, 20}), circle("U2", {1, 0, 20})},
                            circle("L", {0, 0, 5}));
    u1 = model->upper_circles[0]->point;
    u2 = model->upper_circles[1]->point;
    l = model->lower_circles[0]->point;
    s1 = Shackle2D::create(model);
    s2 = Shackle2D::create(model);
    cable = Cable2D::create(model);
    model->shackles = {s1, s2};
    model->cables = {cable};
  }

  std::shared_ptr<Model2D> model;
  std::shared_ptr<Point> u1, u2, l;
  std::shared_ptr<Shackle2D> s1, s2;
  std::shared_ptr<Cable2D> cable;
};

TEST_F(TopologyTest, PointsListsCirclesThenTopsThenBottomsThenCables) {
  model->shackles = {s1};
  EXPECT_EQ(model->points(), (PointList{u1, u2, l, s1->top, s1->bottom, cable->points[0],
                                        cable->points[1], cable->points[2]}));
  model->shackles = {s1, s2};
  const PointList points = model->points();
  EXPECT_EQ(PointList(points.begin() + 3, points.begin() + 7),
            (PointList{s1->top, s2->top, s1->bottom, s2->bottom}));
}

TEST_F(TopologyTest, QueriesFindConnectionsEitherWayRound) {
  model->connect(s1->top, u1);
  const auto c = model->connection_between(s1->top, u1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(model->connection_between(u1, s1->top), c);
  EXPECT_EQ(c->points[0], s1->top);
  EXPECT_FALSE(c->do_reverse_optimum);
  EXPECT_VELM_ERROR(model->connect(u1, s1->top), "ValueError", "Already connected");
  EXPECT_EQ(model->connections.size(), 1u);

  // A point is "connected to itself" exactly when it has a connection.
  EXPECT_TRUE(model->are_connected(u1, u1));
  EXPECT_FALSE(model->are_connected(u2, u2));
  EXPECT_FALSE(model->are_connected(u1, u2));

  // Three cable ends on one circle, in the order connected.
  const auto c2 = Cable2D::create(model);
  const auto c3 = Cable2D::create(model);
  model->cables = {cable, c2, c3};
  model->connect(c3->points[0], l);
  model->connect(l, cable->points[2]);
  model->connect(c2->points[2], l);
  EXPECT_EQ(model->points_connected_to(l),
            (PointList{c3->points[0], cable->points[2], c2->points[2]}));
  EXPECT_EQ(model->connections_with_point(l).size(), 3u);

  // A point the model does not know has no connections.
  const auto stray = Shackle2D::create(model);
  EXPECT_FALSE(model->is_connected(stray->top));
  EXPECT_TRUE(model->connections_with_point(stray->top).empty());
  EXPECT_TRUE(model->points_connected_to(stray->top).empty());
  EXPECT_FALSE(model->is_connected(nullptr));
}

TEST_F(TopologyTest, CableOfAConnection) {
  model->connect(s1->bottom, l);
  model->connect(s1->top, cable->points[0]);
  const Connection2D& shackle_to_circle = *model->connections[0];
  const Connection2D& shackle_to_cable = *model->connections[1];
  EXPECT_FALSE(model->is_cable_to_something_connection(shackle_to_circle));
  EXPECT_VELM_ERROR(model->get_cable_from_connection(shackle_to_circle), "ValueError",
                    "No cable in connection");
  EXPECT_TRUE(model->is_cable_to_something_connection(shackle_to_cable));
  EXPECT_EQ(model->get_cable_from_connection(shackle_to_cable), cable);

  // Between two cables: the first point's.
  const auto other = Cable2D::create(model);
  const Connection2D between(other->points[0], cable->points[2]);
  EXPECT_EQ(model->get_cable_from_connection(between), other);
}

TEST_F(TopologyTest, DisconnectRemovesEveryConnectionOfThePoint) {
  const auto c2 = Cable2D::create(model);
  model->cables = {cable, c2};
  model->connect(s2->bottom, l);
  model->connect(cable->points[0], s1->top);
  model->connect(s1->bottom, u1);
  model->connect(c2->points[0], u2);
  model->connect(c2->points[2], l);
  const auto kept = model->connections;    // all but the first of s1's top
  model->connect(s1->top, c2->points[1]);  // c2's middle: a free point on each side of it
  ASSERT_EQ(c2->points.size(), 5u);

  model->disconnect(s1->top);
  EXPECT_EQ(console_lines(), (std::vector<std::string>{"Disconnected!", "Disconnected!"}));
  EXPECT_EQ(model->connections,
            (std::vector<std::shared_ptr<Connection2D>>{kept[0], kept[2], kept[3], kept[4]}));
  EXPECT_EQ(kept[0]->points[0], s2->bottom);
  EXPECT_EQ(c2->points.size(), 3u);  // re-laid at the far end

  EXPECT_VELM_ERROR(model->disconnect(s1->top), "ValueError",
                    "No such connection - can not disconnect");
  EXPECT_EQ(model->connections.size(), 4u);
}

TEST_F(TopologyTest, ACableIsReLaidAsItsMiddlePointConnects) {
  model->connect(cable->points[0], u1);
  model->connect(cable->points[2], l);
  EXPECT_EQ(cable->points.size(), 3u);  // the ends alone: one free point between them

  const auto middle = cable->points[1];
  cable->connect_point(middle, s1->top);
  ASSERT_EQ(cable->points.size(), 5u);
  EXPECT_EQ(cable->points[2], middle);
  EXPECT_FALSE(model->is_connected(cable->points[1]));
  EXPECT_FALSE(model->is_connected(cable->points[3]));

  model->disconnect(middle);
  EXPECT_EQ(cable->points.size(), 3u);
  EXPECT_TRUE(model->is_connected(cable->points.front()));
  EXPECT_TRUE(model->is_connected(cable->points.back()));

  // A failed connect does not re-lay.
  EXPECT_VELM_ERROR(cable->connect_point(cable->points[0], u1), "ValueError", "Already connected");
  EXPECT_EQ(cable->points.size(), 3u);
}

}  // namespace
}  // namespace velm_rigging
