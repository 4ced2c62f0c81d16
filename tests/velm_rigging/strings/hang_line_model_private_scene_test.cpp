// Tests for velm_rigging/strings/hang_line_model_private_scene.cpp: the skeleton of the model's
// private scene and the transform T into the user's scene.
#include <gtest/gtest.h>

#include "tests/velm_rigging/strings/hang_line_model_fixture.h"

namespace velm_rigging {
namespace {

using velm::Vector3;

// Compares by the norm of the difference, so a vector passes only when it lies within 1e-12 of the
// expected one as a whole; on failure both are printed as rows.
void expect_near(const Vector3& actual, const Vector3& expected) {
  EXPECT_NEAR((actual - expected).norm(), 0.0, 1e-12)
      << "actual " << actual.transpose() << ", expected " << expected.transpose();
}

class PrivateSceneTest : public testing::ModelTest {};

// One host circle for a case: its centre, its axis (y unless given) and whether it is a round bar,
// which the last two cases use to keep it out of the upper centre.
struct HostCircle {
  Vector3 position;
  Vector3 axis = Vector3::UnitY();
  bool roundbar = false;
};

TEST_F(PrivateSceneTest, SkeletonAndTransform) {
  struct Case {
    const char* name;
    std::vector<HostCircle> upper;
    std::vector<HostCircle> lower;
    // The expected columns of T: dx, dy and dz are its axes in the user's scene and origin is its
    // shift. In these cases dz points from the lower centre to the upper one, dy follows the upper
    // axis where that is not along dz, and dx = dy × dz. For example, 'slanted' gives dz =
    // ((0,0,20) − (3,0,16)) / 5 = (−0.6, 0, 0.8) and dx = (0,1,0) × dz = (0.8, 0, 0.6).
    Vector3 dx, dy, dz, origin;
    // This is minus the distance between the centres: 15 for 'vertical' and 5 for 'slanted'. When
    // the centres coincide, the frame is put 1 m lower instead.
    double lower_z;  // of the lower frame [m]
  };
  // In 'vertical upper axis' and 'centres along global y, axis along y' the axis is parallel to
  // dz, so dy cannot come from it; these cases fix the axes chosen then. The last two cases fix
  // which circles form the upper centre, e.g. the mean of the sheaves at x = −1 and 3, which is 1.
  const std::vector<Case> cases{
      {"vertical", {{{0, 0, 20}}}, {{{0, 0, 5}}}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 20}, -15},
      {"upper axis along x",
       {{{0, 0, 20}, {1, 0, 0}}},
       {{{0, 0, 5}}},
       {0, -1, 0},
       {1, 0, 0},
       {0, 0, 1},
       {0, 0, 20},
       -15},
      {"slanted",
       {{{0, 0, 20}}},
       {{{3, 0, 16}}},
       {0.8, 0, 0.6},
       {0, 1, 0},
       {-0.6, 0, 0.8},
       {0, 0, 20},
       -5},
      {"coinciding centres: the lower one 1 m lower",
       {{{2, 3, 4}}},
       {{{2, 3, 4}}},
       {1, 0, 0},
       {0, 1, 0},
       {0, 0, 1},
       {2, 3, 4},
       -1},
      {"vertical upper axis",
       {{{0, 0, 20}, {0, 0, 1}}},
       {{{0, 0, 5}}},
       {1, 0, 0},
       {0, 1, 0},
       {0, 0, 1},
       {0, 0, 20},
       -15},
      {"centres along global y, axis along y",
       {{{0, 10, 0}}},
       {{{0, 0, 0}}},
       {0, 0, 1},
       {1, 0, 0},
       {0, 1, 0},
       {0, 10, 0},
       -10},
      {"two sheaves and a round bar: the sheaves' mean",
       {{{-1, 0, 20}}, {{3, 0, 20}}, {{50, 0, 30}, Vector3::UnitY(), true}},
       {{{1, 0, 10}}},
       {1, 0, 0},
       {0, 1, 0},
       {0, 0, 1},
       {1, 0, 20},
       -10},
      {"round bars only: all",
       {{{-1, 0, 20}, Vector3::UnitY(), true}, {{3, 0, 20}, Vector3::UnitY(), true}},
       {{{1, 0, 10}}},
       {1, 0, 0},
       {0, 1, 0},
       {0, 0, 1},
       {1, 0, 20},
       -10},
  };
  // Shared by all cases, so each circle gets a new name c0, c1, …, and no two circles in the
  // fixture's scene share a name.
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto make_side = [&](const std::vector<HostCircle>& side) {
      std::vector<velm::NodePtr> out;
      for (const HostCircle& h : side)
        out.push_back(circle("c" + std::to_string(made++), h.position, h.axis, 0.5, h.roundbar));
      return out;
    };
    const auto model = Model2D::create(make_side(c.upper), make_side(c.lower));
    const Eigen::Matrix4d& T = model->T;
    expect_near(T.block<3, 1>(0, 0), c.dx);
    expect_near(T.block<3, 1>(0, 1), c.dy);
    expect_near(T.block<3, 1>(0, 2), c.dz);
    expect_near(T.block<3, 1>(0, 3), c.origin);
    // T is a rigid transform: its last row is (0,0,0,1) and multiplying by Tinv gives the
    // identity.
    EXPECT_EQ(T.row(3), Eigen::RowVector4d(0, 0, 0, 1));
    EXPECT_NEAR((T * model->Tinv - Eigen::Matrix4d::Identity()).norm(), 0.0, 1e-12);

    const velm::Scene& ps = *model->private_scene;
    EXPECT_EQ(model->upper_frame, ps.node("upper_frame"));
    // The upper frame is the private origin and cannot move. The lower frame may only move along z
    // and starts at minus the distance.
    EXPECT_TRUE(model->upper_frame->is_fully_fixed());
    expect_near(model->upper_frame->position(), Vector3::Zero());
    EXPECT_EQ(model->lower_frame->fixed(), (velm::Fixity{true, true, false, true, true, true}));
    expect_near(model->lower_frame->position(), {0, 0, c.lower_z});
    // The load hangs on force_point, which sits under the lower frame, and pulls straight down
    // with 10000.
    EXPECT_EQ(model->force->parent(), ps.node("force_point"));
    EXPECT_EQ(ps.node("force_point")->parent(), model->lower_frame);
    expect_near(model->force->force(), {0, 0, -10000});

    // Each private circle sits where its host circle is, mapped by Tinv, and turns its axis alike.
    for (const auto& [host_nodes, private_circles] :
         {std::pair{model->_upper_circle_nodes, model->private_upper_circles},
          {model->_lower_circle_nodes, model->private_lower_circles}}) {
      ASSERT_EQ(private_circles.size(), host_nodes.size());
      for (size_t i = 0; i < host_nodes.size(); ++i) {
        const auto& host = host_nodes[i];
        const auto& copy = private_circles[i];
        EXPECT_EQ(copy->name(), host->name());
        EXPECT_EQ(ps.node(host->name()), copy);
        EXPECT_EQ(copy->radius(), host->radius());
        EXPECT_EQ(copy->is_roundbar(), host->is_roundbar());
        // Maps the private position into the user's scene with the rotation and shift of T; the
        // result must land on the host circle.
        expect_near(T.block<3, 3>(0, 0) * copy->global_position() + T.block<3, 1>(0, 3),
                    host->global_position());
        expect_near(T.block<3, 3>(0, 0) * copy->global_axis(), host->global_axis());
      }
    }
    // Private circles sit on points named pu<i> and pl<i>, carried by the upper and the lower
    // frame.
    EXPECT_EQ(ps.node("pu0")->parent(), model->upper_frame);
    EXPECT_EQ(ps.node("pl0")->parent(), model->lower_frame);
    // With one lower circle, its point is the lower frame's origin. The coinciding case is left
    // out because there the frame sits 1 m below the circle.
    if (c.lower.size() == 1 && c.lower_z != -1)  // the lower centre is the lower circle
      expect_near(std::dynamic_pointer_cast<velm::Point>(ps.node("pl0"))->position(),
                  Vector3::Zero());
  }
}

TEST_F(PrivateSceneTest, ARebuildLeavesOneSkeletonInTheSameScene) {
  const auto model = Model2D::create(
      {circle("U1", {-1, 0, 20}), circle("U2", {1, 0, 20}, Vector3::UnitY(), 0.3, true)},
      circle("L", {0, 0, 5}));
  // Kept so the test can check that a rebuild reuses this Scene object rather than making a new
  // one.
  const velm::Scene* scene_object = model->private_scene.get();
  const auto names = model->private_scene->node_names();
  // Skeleton nodes come first, then each circle's point followed by the circle itself, upper side
  // before lower.
  EXPECT_EQ(names, (std::vector<std::string>{"upper_frame", "lower_frame", "force_point", "force",
                                             "pu0", "U1", "pu1", "U2", "pl0", "L"}));
  const auto old_frame = model->lower_frame;
  const double depth = old_frame->z();
  // Moves the frame and changes the load so the rebuild can be seen to reset both.
  model->lower_frame->set_z(-3);
  model->force->set_fz(-1);

  model->create_private_scene();
  EXPECT_EQ(model->private_scene.get(), scene_object);
  EXPECT_EQ(model->private_scene->node_names(), names);
  // The rebuild replaces the skeleton nodes: the old frame is dead, the new one is back at the
  // first depth, and the load is back at -10000.
  EXPECT_FALSE(old_frame->is_alive());
  EXPECT_DOUBLE_EQ(model->lower_frame->z(), depth);
  EXPECT_DOUBLE_EQ(model->force->fz(), -10000);
  EXPECT_EQ(model->private_upper_circles.size(), 2u);
  EXPECT_TRUE(model->private_upper_circles[1]->is_roundbar());
}

TEST_F(PrivateSceneTest, ARefusedRebuildLeavesThePrivateSceneAsItWas) {
  const auto u = circle("U", {0, 0, 20});
  const auto model = Model2D::create(u, circle("L", {0, 0, 5}));
  const auto frame = model->lower_frame;
  struct Case {
    const char* name;
    std::vector<velm::NodePtr> upper;
    const char* kind;
    const char* message;
  };
  const std::vector<Case> refused{
      {"a circle on both sides",
       {u, scene->node("L")},
       "ValueError",
       "The name 'L' is already in use"},
      {"a circle named as a skeleton node",
       {circle("force", {0, 0, 20})},
       "ValueError",
       "The name 'force' is already in use"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // The first case also puts the lower circle 'L' on the upper side; the second uses a host
    // circle named like a skeleton node. Both clash on a name in the private scene.
    model->set_upper_circle_nodes(c.upper);
    EXPECT_VELM_ERROR(model->create_private_scene(), c.kind, c.message);
    EXPECT_EQ(model->lower_frame, frame);
    EXPECT_TRUE(frame->is_alive());
    // Eight nodes: the four skeleton nodes plus a point and a circle for each of U and L, as
    // before the refused call.
    EXPECT_EQ(model->private_scene->node_names().size(), 8u);
  }

  // A deleted host circle is read before anything changes, too.
  const auto gone = circle("G", {0, 0, 20});
  // The deleted node is found while the host circles are read. The rebuild therefore stops before
  // the old frame is touched, and Model2D::create refuses the node as well.
  model->set_upper_circle_nodes({gone});
  scene->delete_node(gone);
  EXPECT_VELM_ERROR(model->create_private_scene(), "ValueError", "Node 'G' has been deleted");
  EXPECT_TRUE(frame->is_alive());
  EXPECT_VELM_ERROR(Model2D::create(gone, u), "ValueError", "Node 'G' has been deleted");
}

}  // namespace
}  // namespace velm_rigging
