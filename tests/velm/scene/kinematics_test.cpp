// Tests for velm/scene/frame.cpp, point.cpp and vectors.cpp: placements, global and local
// conversions, rotation vectors and orientation readings.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_support.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"

namespace velm {
namespace {

// Compares by the norm of the difference, so one tolerance bounds the whole vector, and prints
// both vectors on failure.
void expect_near(const Vector3& actual, const Vector3& expected, double tol = 1e-12) {
  EXPECT_NEAR((actual - expected).norm(), 0.0, tol)
      << "actual " << actual.transpose() << ", expected " << expected.transpose();
}

class Kinematics : public testing::ChannelTest {
 protected:
  std::shared_ptr<Scene> s = std::make_shared<Scene>();
};

TEST_F(Kinematics, ChildPointOnRotatedFrame) {
  struct Row {
    const char* name;
    Vector3 rotation;
    Vector3 global;
  };
  // Rotations are rotation vectors in degrees; each row shows where local (1, 0, 0) lands, e.g. 90
  // about y turns +x to -z by the right-hand rule.
  const Row rows[] = {
      {"ry 90", {0, 90, 0}, {0, 0, -1}},
      {"rz 90", {0, 0, 90}, {0, 1, 0}},
      {"rx 90 keeps x", {90, 0, 0}, {1, 0, 0}},
      {"half turn about z", {0, 0, 180}, {-1, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh scene per row so the names F and P can be made again.
    auto s2 = std::make_shared<Scene>();
    auto f = s2->new_frame("F", {.rotation = row.rotation});
    auto p = s2->new_point("P", {.parent = f, .position = {1, 0, 0}});
    expect_near(p->global_position(), row.global);
    // The frame's own conversion must agree with the child point's global position.
    expect_near(f->to_glob_position({1, 0, 0}), row.global);
  }
}

TEST_F(Kinematics, ToLocalInvertsToGlobalThroughNestedFrames) {
  // Nested frames with rotations about all axes, so the round trips test the full composition
  // rather than a single axis.
  auto a = s->new_frame("A", {.position = {1, 2, 3}, .rotation = {10, -20, 30}});
  auto b = s->new_frame("B", {.parent = a, .position = {-4, 0.5, 2}, .rotation = {0, 45, 100}});
  const Vector3 local{0.3, -7, 11};
  // Positions go through the translation too, directions only through the rotation; both must
  // invert exactly.
  expect_near(b->to_loc_position(b->to_glob_position(local)), local, 1e-12);
  expect_near(b->to_loc_direction(b->to_glob_direction(local)), local, 1e-12);
  // Global = parent pose applied to the local pose.
  expect_near(b->global_position(), a->to_glob_position({-4, 0.5, 2}));
}

TEST_F(Kinematics, HalfTurnRotationVectorsHaveLength180) {
  for (const Vector3& axis : {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1),
                              Vector3(1, 1, 0).normalized(), Vector3(1, -2, 3).normalized()}) {
    SCOPED_TRACE(axis.transpose());
    // A half turn is where the sign of the axis becomes ambiguous, so the check accepts either
    // sign through the absolute dot product.
    const Vector3 v = rotvec_deg_from_matrix(rotation_matrix_from_rotvec_deg(axis * 180.0));
    // Checked first so a non-finite result stops the row before the norm checks.
    ASSERT_TRUE(v.allFinite());
    EXPECT_NEAR(v.norm(), 180.0, 1e-9);
    EXPECT_NEAR(std::abs(v.normalized().dot(axis)), 1.0, 1e-9);
  }
  // Small and zero rotations come back as they went in.
  expect_near(rotvec_deg_from_matrix(rotation_matrix_from_rotvec_deg({1e-7, 0, 0})), {1e-7, 0, 0},
              1e-15);
  // The identity is no rotation, so zero comes back.
  expect_near(rotvec_deg_from_matrix(Matrix3::Identity()), Vector3::Zero());
  // A rotation vector longer than 180 comes back as the same rotation the short way round.
  expect_near(rotvec_deg_from_matrix(rotation_matrix_from_rotvec_deg({0, 270, 0})), {0, -90, 0},
              1e-12);
}

TEST_F(Kinematics, GlobalSettersKeepTheParentAndMoveTheNode) {
  auto a = s->new_frame("A", {.position = {0, 0, 5}, .rotation = {0, 0, 90}});
  auto b = s->new_frame("B", {.parent = a});
  // B keeps A as parent; its local pose is solved so that the global values match.
  b->set_global_position({1, 2, 3});
  b->set_global_rotation({0, 90, 0});
  EXPECT_EQ(b->parent(), a);
  expect_near(b->global_position(), {1, 2, 3});
  expect_near(b->global_rotation(), {0, 90, 0}, 1e-12);
  // In A's axes (rotated 90 about z): global (1, 2, -2) from A's origin is local (2, -1, -2).
  expect_near(b->position(), {2, -1, -2});

  auto p = s->new_point("P", {.parent = b});
  // P lies on B, which lies on rotated A; its local position is solved through both frames.
  p->set_global_position({0, 0, 0});
  expect_near(p->global_position(), {0, 0, 0});
}

TEST_F(Kinematics, ParentAssignmentKeepsLocalValuesChangeParentToKeepsTheWorld) {
  auto a = s->new_frame("A", {.position = {10, 0, 0}});
  auto b = s->new_frame("B", {.position = {1, 0, 0}});
  b->set_parent(a);  // moves with its new parent
  expect_near(b->position(), {1, 0, 0});
  expect_near(b->global_position(), {11, 0, 0});

  auto c = s->new_frame("C", {.position = {1, 0, 0}});
  c->change_parent_to(a);  // stays where it is
  expect_near(c->global_position(), {1, 0, 0});
  // C was at global (1, 0, 0) and A is at (10, 0, 0), so its local x becomes 1 - 10 = -9.
  expect_near(c->position(), {-9, 0, 0});

  // C now lies on A, so making C the parent of A would close a loop.
  EXPECT_VELM_ERROR(a->set_parent(c), "ValueError",
                    "Node 'C' can not be the parent of 'A': it lies on 'A'");
  auto p = s->new_point("P");
  // Only a Frame or none can be a frame's parent.
  EXPECT_VELM_ERROR(a->set_parent(p), "ValueError",
                    "The parent of Frame 'A' should be a Frame or None, got <Point 'P'>");
  // Both refusals leave A at the top of the tree.
  EXPECT_EQ(a->parent(), nullptr);
}

TEST_F(Kinematics, OrientationReadings) {
  struct Row {
    const char* name;
    Vector3 rotation;
    double tilt_x, tilt_y;
  };
  // Tilt of an axis = asin(axis . global z); heel = tilt_y, trim = -tilt_x.
  const Row rows[] = {
      {"level", {0, 0, 0}, 0, 0},
      {"about y by 10: x axis dips", {0, 10, 0}, -10, 0},
      {"about x by 10: y axis rises", {10, 0, 0}, 0, 10},
      {"about y by 90", {0, 90, 0}, -90, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto s2 = std::make_shared<Scene>();
    // Worked case: 10 about y sends the x axis to (cos 10, 0, -sin 10), so tilt_x = asin(-sin 10)
    // = -10.
    auto f = s2->new_frame("F", {.rotation = row.rotation});
    EXPECT_NEAR(f->tilt_x(), row.tilt_x, 1e-9);
    EXPECT_NEAR(f->tilt_y(), row.tilt_y, 1e-9);
    // The opposite readings are the negatives, heel equals tilt_y and trim is minus tilt_x.
    EXPECT_NEAR(f->tilt_x_opposite(), -row.tilt_x, 1e-9);
    EXPECT_NEAR(f->tilt_y_opposite(), -row.tilt_y, 1e-9);
    EXPECT_NEAR(f->heel(), row.tilt_y, 1e-9);
    EXPECT_NEAR(f->trim(), -row.tilt_x, 1e-9);
  }
}

TEST_F(Kinematics, CircleAxisIsGlobalAndUnit) {
  auto f = s->new_frame("F", {.rotation = {0, 0, 90}});
  auto p = s->new_point("P", {.parent = f, .position = {0, 0, 1}});
  // The axis is given in P's local axes and is not normalized.
  auto c = s->new_circle("C", {.parent = p, .axis = {2, 0, 0}, .radius = 0.5});
  // (2, 0, 0) normalized is (1, 0, 0), and F's 90 about z turns it to (0, 1, 0).
  expect_near(c->global_axis(), {0, 1, 0});
  // The circle sits on P; a rotation about z leaves (0, 0, 1) where it is.
  expect_near(c->global_position(), {0, 0, 1});
  EXPECT_VELM_ERROR(c->set_axis({0, 0, 0}), "ValueError", "axis of 'C' can not be a zero vector");
  EXPECT_VELM_ERROR(c->set_radius(-1), "ValueError",
                    "radius of 'C' should be 0 or larger, got -1.0");
  // The refusals changed nothing, and the stored axis keeps its length of 2.
  expect_near(c->axis(), {2, 0, 0});
  EXPECT_EQ(c->radius(), 0.5);
}

TEST_F(Kinematics, RefusedPlacementsChangeNothing) {
  auto f = s->new_frame("F", {.position = {1, 2, 3}});
  EXPECT_VELM_ERROR(f->set_position({NAN, 0, 0}), "ValueError",
                    "position of 'F' should be finite, got (nan, 0.0, 0.0)");
  // NaN is refused with the value shown in the message, and the position stays (1, 2, 3).
  expect_near(f->position(), {1, 2, 3});
}

TEST_F(Kinematics, ABodyWeighsNothingOrMore) {
  auto b = s->new_rigidbody("B", {.mass = 2.0});
  // Zero is a valid mass; only negatives are refused.
  b->set_mass(0.0);
  EXPECT_VELM_ERROR(b->set_mass(-40), "ValueError", "mass of 'B' should be 0 or larger, got -40.0");
  // The refused -40 left the earlier 0 in place.
  EXPECT_EQ(b->mass(), 0.0);
  // A new body is refused before it joins the scene.
  const auto names = s->node_names();
  EXPECT_VELM_ERROR(s->new_rigidbody("C", {.mass = -5}), "ValueError",
                    "mass of 'C' should be 0 or larger, got -5.0");
  // The refused body was never added, so the name list is unchanged.
  EXPECT_EQ(s->node_names(), names);
}

}  // namespace
}  // namespace velm
