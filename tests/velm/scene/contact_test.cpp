// Tests for velm/scene/contact.cpp: where a geometric contact puts its child circle for each way a
// rigging string joins shackles to end circles and to each other, and how the contact reads back,
// follows its circles, is renamed and deleted.
#include "velm/scene/contact.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_support.h"
#include "velm/scene/scene.h"

namespace velm {
namespace {

constexpr double kPin = 0.05;       // pin radius [m]
constexpr double kBow = 0.04;       // bow radius [m]
constexpr double kLength = 0.4;     // pin centre to bow centre [m]
constexpr double kEndCircle = 0.3;  // radius of the end circle [m]

// A small shackle-like body: pin at the origin, bow above it along z, both circles about y.
struct Shackle {
  std::shared_ptr<RigidBody> body;
  std::shared_ptr<Circle> pin, bow;
};

Shackle make_shackle(Scene& s, const std::string& name, bool bow_up, Vector3 position) {
  Shackle sh;
  sh.body = s.new_rigidbody(name, {.mass = 0.1,
                                   .position = position,
                                   .rotation = {0, bow_up ? 0.0 : 180.0, 0},
                                   .fixed = kAllFree});
  auto pin_point = s.new_point(name + "/pin_point", {.parent = sh.body});
  auto bow_point =
      s.new_point(name + "/bow_point", {.parent = sh.body, .position = {0, 0, kLength}});
  sh.pin = s.new_circle(name + "/pin", {.parent = pin_point, .axis = {0, 1, 0}, .radius = kPin});
  sh.bow = s.new_circle(name + "/bow", {.parent = bow_point, .axis = {0, 1, 0}, .radius = kBow});
  return sh;
}

// The circle at one end of a shackle: the bow end is the top for a bow-up shackle.
std::shared_ptr<Circle> end_circle(const Shackle& sh, bool bow_up, bool top) {
  return top == bow_up ? sh.bow : sh.pin;
}

struct Row {
  const char* name;
  bool parent_is_shackle;
  bool child_end_bottom;
  bool parent_up;
  bool child_up;
  double rotation_on_parent;
  double child_rotation;
  bool inside;
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// Contact settings of a rigging string, one row per way of joining.
const Row kRows[] = {
    {"end circle, bottom, up", false, true, false, true, -90, 90, true},
    {"end circle, bottom, down", false, true, false, false, -90, 270, true},
    {"end circle, top, up", false, false, false, true, 90, 270, true},
    {"end circle, top, down", false, false, false, false, 90, 90, true},
    {"shackle, bottom, up, up", true, true, true, true, 90, -90, false},
    {"shackle, bottom, up, down", true, true, true, false, 90, 90, false},
    {"shackle, bottom, down, up", true, true, false, true, -90, -90, false},
    {"shackle, bottom, down, down", true, true, false, false, -90, 90, false},
    {"shackle, top, up, up", true, false, true, true, -90, 90, false},
    {"shackle, top, up, down", true, false, true, false, -90, -90, false},
    {"shackle, top, down, up", true, false, false, true, 90, 90, false},
    {"shackle, top, down, down", true, false, false, false, 90, -90, false},
};

class ContactTable : public testing::ChannelTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ContactTable, PutsTheChildCircleWhereTheRowMeansIt) {
  const Row& row = GetParam();
  auto s = std::make_shared<Scene>();

  // The parent circle: a fixed end circle in the world, or an end of a fixed shackle.
  std::shared_ptr<Circle> parent;
  if (row.parent_is_shackle) {
    const Shackle p = make_shackle(*s, "P", row.parent_up, {0, 0, 0});
    p.body->set_fixed(kAllFixed);
    // The child joins the parent's top when the child's bottom end is joined, and the other way.
    parent = end_circle(p, row.parent_up, /*top=*/row.child_end_bottom);
  } else {
    auto f = s->new_frame("End");
    auto point = s->new_point("End/point", {.parent = f});
    parent =
        s->new_circle("End/circle", {.parent = point, .axis = {0, 1, 0}, .radius = kEndCircle});
  }
  const Shackle c = make_shackle(*s, "C", row.child_up, {5, 5, 5});
  const auto child = end_circle(c, row.child_up, /*top=*/!row.child_end_bottom);

  auto gc = s->new_geometriccontact("GC", {.parent = parent,
                                           .child = child,
                                           .inside = row.inside,
                                           .rotation_on_parent = row.rotation_on_parent,
                                           .child_rotation = row.child_rotation,
                                           .fixed_to_parent = false,
                                           .child_fixed = row.inside});

  // The child circle touches the parent circle: inside it (a pin in a hole, a bow over a pin) or
  // crossing it, straight above it when the child's bottom end is joined and below otherwise.
  const Vector3 d = child->global_position() - parent->global_position();
  const double rp = parent->radius(), rc = child->radius();
  EXPECT_NEAR(d.norm(), row.inside ? std::abs(rp - rc) : rp + rc, 1e-12);
  EXPECT_NEAR(d.head<2>().norm(), 0.0, 1e-12);
  EXPECT_EQ(d.z() > 0, row.child_end_bottom);

  // The shackle stands above or hangs below, with its bow up or down as the row says.
  const Vector3 up = c.body->to_glob_direction({0, 0, 1});
  EXPECT_NEAR(up.z(), row.child_up ? 1.0 : -1.0, 1e-12);
  const auto far_end = end_circle(c, row.child_up, /*top=*/row.child_end_bottom);
  EXPECT_EQ(far_end->global_position().z() > child->global_position().z(), row.child_end_bottom);

  // Inside: the circles lie in one plane; crossing: their axes are square to each other.
  const double axes = std::abs(child->global_axis().dot(parent->global_axis()));
  EXPECT_NEAR(axes, row.inside ? 1.0 : 0.0, 1e-12);

  // The body is fully fixed on the contact's last frame, and managed by the contact.
  EXPECT_EQ(c.body->parent(), gc->_axis_on_child());
  EXPECT_TRUE(c.body->is_fully_fixed());
  EXPECT_EQ(c.body->manager(), gc);

  // rotation_on_parent reads back from the internal frames: the y component of the rotation of
  // the pin-hole frame relative to the axis-on-parent frame.
  const Matrix3 base = rotation_matrix_from_rotvec_deg(gc->_axis_on_parent()->global_rotation());
  const Matrix3 turned =
      rotation_matrix_from_rotvec_deg(gc->_pin_hole_connection()->global_rotation());
  EXPECT_NEAR(rotvec_deg_from_matrix(base.transpose() * turned).y(), row.rotation_on_parent, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(RiggingStringRows, ContactTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

class Contact : public testing::ChannelTest {
 protected:
  Contact() {
    auto f = s->new_frame("End");
    auto point = s->new_point("End/point", {.parent = f});
    end = s->new_circle("End/circle", {.parent = point, .axis = {0, 1, 0}, .radius = kEndCircle});
    sh = make_shackle(*s, "C", true, {1, 2, 3});
    gc = s->new_geometriccontact("GC", {.parent = end,
                                        .child = sh.bow,
                                        .inside = true,
                                        .rotation_on_parent = 90,
                                        .child_rotation = 270});
  }
  std::shared_ptr<Scene> s = std::make_shared<Scene>();
  std::shared_ptr<Circle> end;
  Shackle sh;
  std::shared_ptr<GeometricContact> gc;
};

TEST_F(Contact, InternalFramesAreNamedAfterTheContact) {
  EXPECT_EQ(gc->_axis_on_parent()->name(), "GC/_axis_on_parent");
  EXPECT_EQ(gc->_pin_hole_connection()->name(), "GC/_pin_hole_connection");
  EXPECT_EQ(gc->_axis_on_child()->name(), "GC/_axis_on_child");
  gc->set_name("Rig/GC");
  EXPECT_EQ(gc->_axis_on_parent()->name(), "Rig/GC/_axis_on_parent");
  EXPECT_EQ(gc->_axis_on_child()->name(), "Rig/GC/_axis_on_child");
  // A rename whose frame names are taken is refused as a whole.
  s->new_frame("X/_pin_hole_connection");
  EXPECT_VELM_ERROR(gc->set_name("X"), "ValueError",
                    "The name 'X/_pin_hole_connection' is already in use");
  EXPECT_EQ(gc->name(), "Rig/GC");
  EXPECT_EQ(gc->_pin_hole_connection()->name(), "Rig/GC/_pin_hole_connection");
}

TEST_F(Contact, FollowsItsCirclesAndSettings) {
  end->set_radius(0.5);
  EXPECT_NEAR((sh.bow->global_position() - end->global_position()).norm(), 0.5 - kBow, 1e-12);
  std::dynamic_pointer_cast<Point>(end->parent())->set_position({0, 0, 2});
  EXPECT_NEAR(sh.bow->global_position().z(), 2 - (0.5 - kBow), 1e-12);
  gc->set_rotation_on_parent(0);
  EXPECT_NEAR(sh.bow->global_position().x(), 0.5 - kBow, 1e-12);
  // The placed body belongs to the contact.
  EXPECT_VELM_ERROR(sh.body->set_x(3), "ValueError",
                    "Node 'C' is managed by 'GC' and can not be changed directly");
}

TEST_F(Contact, DeletingTheContactLeavesTheBodyFreeWhereItIs) {
  const Vector3 where = sh.body->global_position();
  const Vector3 turned = sh.body->global_rotation();
  const auto frames =
      std::vector<NodePtr>{gc->_axis_on_parent(), gc->_pin_hole_connection(), gc->_axis_on_child()};
  s->delete_node(gc);
  EXPECT_TRUE(sh.body->is_alive());
  EXPECT_EQ(sh.body->parent(), nullptr);
  EXPECT_EQ(sh.body->manager(), nullptr);
  EXPECT_EQ(sh.body->fixed(), kAllFree);
  EXPECT_NEAR((sh.body->global_position() - where).norm(), 0, 1e-12);
  EXPECT_NEAR((sh.body->global_rotation() - turned).norm(), 0, 1e-9);
  for (const auto& f : frames) EXPECT_FALSE(f->is_alive());
  EXPECT_EQ(s->node_names().size(), 8u);  // the end circle's three nodes and the shackle's five
}

TEST_F(Contact, DeletingTheParentFrameTakesTheContactAndFreesTheBody) {
  s->delete_node("End");
  EXPECT_FALSE(gc->is_alive());
  EXPECT_TRUE(sh.body->is_alive());
  EXPECT_EQ(sh.body->parent(), nullptr);
  EXPECT_EQ(s->node_names().size(), 5u);
}

TEST_F(Contact, RefusesWhatItCanNotPlace) {
  auto other = make_shackle(*s, "D", true, {0, 0, 0});
  EXPECT_VELM_ERROR(s->new_geometriccontact("GC2", {.parent = sh.pin, .child = sh.bow}),
                    "ValueError",
                    "GeometricContact 'GC2': 'C' is managed by 'GC' and can not be placed");
  EXPECT_VELM_ERROR(s->new_geometriccontact("GC2", {.parent = other.pin, .child = other.bow}),
                    "ValueError",
                    "GeometricContact 'GC2': parent circle 'D/pin' lies on 'D', the body that the "
                    "contact places");
  EXPECT_VELM_ERROR(
      s->new_geometriccontact("GC2", {.parent = "End/point", .child = other.bow}), "ValueError",
      "The parent of GeometricContact 'GC2' should be a Circle, got <Point 'End/point'>");
  EXPECT_FALSE(s->node_exists("GC2"));
  EXPECT_FALSE(s->node_exists("GC2/_axis_on_parent"));
}

}  // namespace
}  // namespace velm
