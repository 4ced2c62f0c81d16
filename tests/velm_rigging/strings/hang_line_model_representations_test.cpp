// Tests for velm_rigging/strings/hang_line_model_representations.cpp: the full copy of the private
// shackles, contacts, slings and grommets in the user's scene, the simple equivalent cable, where
// it attaches and why it cannot, what a failure part-way leaves, and both forms saved and read
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/example_rigging_string.h"
#include "tests/velm_rigging/strings/hang_line_model_fixture.h"
#include "velm/scene/cable.h"
#include "velm/scene/contact.h"
#include "velm/scene/vectors.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {
namespace {

using velm::Matrix3;
using velm::Vector3;

// Keeps the given order, so the tests check both which nodes were created and in what order.
std::vector<std::string> names_of(const std::vector<velm::NodePtr>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n->name());
  return out;
}

// Casts and records a failure naming the node when it is not a T; in that case the returned
// pointer is null.
template <class T>
std::shared_ptr<T> as(const velm::NodePtr& node) {
  auto t = std::dynamic_pointer_cast<T>(node);
  EXPECT_TRUE(t) << node->name();
  return t;
}

// A sling of 10 m with eyes and splices, added to the model between two points.
void add_sling(Model2D& m, const std::shared_ptr<Point>& from, const std::shared_ptr<Point>& to) {
  // The sling is added to the model's cables, and its two end points are connected to the given
  // points.
  const auto sling = Cable2D::create(m.shared_from_this());
  RopeLoopUserProperties& s = *sling->item;
  s.type = SLING;
  // The sling is 10 m in total, with 1 m eyes and 0.8 m splices at both ends.
  s.length = 10;
  s.eyeA_length = s.eyeB_length = 1;
  s.spliceA_length = s.spliceB_length = 0.8;
  m.cables.push_back(sling);
  m.connect(sling->points.front(), from);
  m.connect(sling->points.back(), to);
}

class FullRepresentationTest : public testing::ModelTest {
 protected:
  // Shackle A hangs in C1 (a contact on the user's circle), shackle B in A's pin (a contact
  // between two shackles) and a sling runs from B's pin to C2. C1 sits on a point of its own, on
  // the origin of the frame `crane` (at (0, 0, 40)) when one is given.
  std::shared_ptr<Model2D> contact_model(const std::shared_ptr<velm::Frame>& crane = nullptr) {
    // With a crane frame the point sits on the frame's origin, which the caller puts at (0, 0,
    // 40). Without one the point is placed there directly, so C1 lands in the same place either
    // way.
    const Vector3 at = crane ? Vector3::Zero() : Vector3(0, 0, 40);
    const auto p1 = scene->new_point("C1_point", {.parent = crane, .position = at});
    const auto c1 = scene->new_circle("C1", {.parent = p1, .radius = 0.2});
    const auto m = Model2D::create(c1, circle("C2", {0, 0, 11}, Vector3::UnitY(), 0.1));
    const auto a = Shackle2D::create(m), b = Shackle2D::create(m);
    a->kind = b->kind = "GP55";
    m->shackles = {a, b};
    // A's top goes on the upper circle's point and B's top on A's bottom. This gives one contact
    // on a user's circle and one contact between two shackles.
    m->connect(a->top, m->upper_circles[0]->point);
    m->connect(b->top, a->bottom);
    add_sling(*m, b->bottom, m->lower_circles[0]->point);
    // Builds the private scene, so _rigging_nodes holds the shackles, contacts and sling that the
    // tests copy.
    m->update_private_scene();
    return m;
  }
};

TEST_F(FullRepresentationTest, NothingToCopy) {
  const auto example = velm::testing::example_rigging_string(*scene);
  const auto before = scene->node_names();
  // The private scene was never updated, so there are no rigging nodes to copy and the scene is
  // left unchanged.
  EXPECT_TRUE(example.model->create_full_representation_in_scene(*scene, "rig/").empty());
  EXPECT_EQ(scene->node_names(), before);
}

TEST_F(FullRepresentationTest, ShacklesContactsAndSlingCopied) {
  const auto m = contact_model();
  const auto created = m->create_full_representation_in_scene(*scene, "rig/");
  // Shackles, contacts, slings, although the naming pass visits slings first.
  EXPECT_EQ(names_of(created), (std::vector<std::string>{"rig/Shackle1", "rig/Shackle2", "rig/GC1",
                                                         "rig/GC2", "rig/Sling1"}));
  // The call sets no manager (a contact manages the shackle it places, as the host does).
  for (size_t i = 2; i < created.size(); ++i) EXPECT_EQ(created[i]->manager(), nullptr);

  // On the private copy of C1: on C1 itself.
  const auto on_c1 = as<velm::GeometricContact>(created[2]);
  // The private contact hangs on the private copy of C1, so the copy hangs on the user's C1 and
  // holds the prefixed shackle's bow.
  EXPECT_EQ(on_c1->parent_circle(), scene->node("C1"));
  EXPECT_EQ(on_c1->child()->name(), "rig/Shackle1/bow");

  // Between two shackles: both prefixed, the private turn kept.
  const auto between = as<velm::GeometricContact>(created[3]);
  // Index 3 of the private rigging nodes is the shackle-to-shackle contact, at the same place as
  // in the created list.
  const auto private_between = as<velm::GeometricContact>(m->_rigging_nodes[3]);
  EXPECT_EQ(between->parent_circle()->name(), "rig/Shackle1/pin");
  EXPECT_EQ(between->child()->name(), "rig/Shackle2/bow");
  EXPECT_EQ(between->rotation_on_parent(), private_between->rotation_on_parent());
  // The fixed flags must equal the model's shackle_shackle settings.
  EXPECT_EQ(between->fixed_to_parent(), m->shackle_shackle_parent_fixed);
  EXPECT_EQ(between->child_fixed(), m->shackle_shackle_child_fixed);

  const auto sling = as<RopeLoop>(created[4]);
  // One end is on the prefixed pin of shackle B, the other on the user's own C2, which has no
  // prefix.
  EXPECT_EQ(names_of(sling->connections()), (std::vector<std::string>{"rig/Shackle2/pin", "C2"}));
  EXPECT_TRUE(sling->_always_show_in_tree());
  EXPECT_TRUE(as<Shackle>(created[0])->_always_show_in_tree());
}

TEST_F(FullRepresentationTest, SlingEndsPosesAndBackReferences) {
  const auto example = velm::testing::example_rigging_string(*scene);
  Model2D& m = *example.model;
  m.update_private_scene();
  // With T the identity the private and user scenes share axes, so positions and rotations compare
  // one to one.
  m.T = Eigen::Matrix4d::Identity();
  const auto created = m.create_full_representation_in_scene(*scene, "rig/");
  ASSERT_EQ(names_of(created),
            (std::vector<std::string>{"rig/Shackle1", "rig/Grommet1", "rig/Sling1"}));

  const auto private_shackle = as<Shackle>(m._rigging_nodes[0]);
  const auto shackle = as<Shackle>(created[0]);
  EXPECT_LT((shackle->global_position() - private_shackle->global_position()).norm(), 1e-12);
  EXPECT_LT((shackle->global_rotation() - private_shackle->global_rotation()).norm(), 1e-12);
  EXPECT_EQ(shackle->kind(), "GP55");
  // Each copy keeps a weak link back to the model item it was made from.
  EXPECT_EQ(shackle->_rigging_string_item.lock(), example.shackle);

  const auto grommet = as<RopeLoop>(created[1]);
  const auto private_grommet = as<RopeLoop>(m._rigging_nodes[1]);
  EXPECT_EQ(names_of(grommet->connections()), (std::vector<std::string>{"C1", "rig/Shackle1/bow"}));
  EXPECT_EQ(grommet->_model_reference.lock(), example.grommet);
  EXPECT_EQ(grommet->analysis_data, private_grommet->analysis_data);
  EXPECT_EQ(grommet->reversed(), private_grommet->reversed());
  EXPECT_EQ(grommet->offsets(), private_grommet->offsets());
  // The new node owns its user data.
  EXPECT_NE(grommet->_data(), private_grommet->_data());
  EXPECT_TRUE(*grommet->_data() == *private_grommet->_data());
  EXPECT_EQ(as<RopeLoop>(created[2])->_model_reference.lock(), example.sling);
}

// On a user's circle the contact's turn is found again against the user's frame; without a frame
// the private value stays. With T a pure shift, the private turn of a bow-up top is 90 degrees.
TEST_F(FullRepresentationTest, TurnOnAUsersCircle) {
  struct Case {
    const char* name;
    bool frame;
    Vector3 frame_rotation;
    // The expected turn is the private 90 degrees less the frame's turn about the circle's axis,
    // so 90 − 30 = 60. A point in the world or an unturned frame keeps 90.
    double rotation_on_parent;
  };
  const std::vector<Case> cases{
      {"point in the world", false, {0, 0, 0}, 90.0},
      {"unturned frame", true, {0, 0, 0}, 90.0},
      {"frame turned 30 degrees about the circle's axis", true, {0, 30, 0}, 60.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own crane frame, so the scene is emptied first.
    scene->clear();
    const auto crane =
        c.frame ? scene->new_frame("crane", {.position = {0, 0, 40}, .rotation = c.frame_rotation})
                : nullptr;
    const auto m = contact_model(crane);
    ASSERT_EQ(as<velm::GeometricContact>(m->_rigging_nodes[2])->rotation_on_parent(), 90.0);
    const auto created = m->create_full_representation_in_scene(*scene, "rig/");
    EXPECT_NEAR(as<velm::GeometricContact>(created[2])->rotation_on_parent(), c.rotation_on_parent,
                1e-9);
  }
}

TEST_F(FullRepresentationTest, BowDownShackleTurnedIntoTheUsersScene) {
  // C1's axis lies along x here, so the shackle's rotation in the user's scene must come out as
  // the matrix below.
  const auto c1 = circle("C1", {0, 0, 40}, Vector3::UnitX(), 0.2);
  const auto m = Model2D::create(c1, circle("C2", {0, 0, 11}, Vector3::UnitY(), 0.1));
  const auto shackle = Shackle2D::create(m);
  shackle->kind = "GP55";
  shackle->orientation = ShackleOrientation::bowDown;
  m->shackles = {shackle};
  // Slings are placed on both sides of the shackle; the test only reads the first created node,
  // the shackle.
  add_sling(*m, m->upper_circles[0]->point, shackle->top);
  add_sling(*m, shackle->bottom, m->lower_circles[0]->point);
  m->update_private_scene();
  const auto created = m->create_full_representation_in_scene(*scene, "rig/");
  // The half turn about (1, 1, 0) / sqrt(2).
  Matrix3 expected;
  expected << 0, 1, 0, 1, 0, 0, 0, 0, -1;
  const Matrix3 actual =
      velm::rotation_matrix_from_rotvec_deg(as<Shackle>(created.at(0))->global_rotation());
  EXPECT_LT((actual - expected).norm(), 1e-9) << actual;
}

TEST_F(FullRepresentationTest, TakenNameRenamesThePrivateShackle) {
  const auto example = velm::testing::example_rigging_string(*scene);
  example.model->update_private_scene();
  // Takes the name that the shackle's copy would otherwise get.
  scene->new_point("rig/Shackle1");
  const auto created = example.model->create_full_representation_in_scene(*scene, "rig/");
  // The private shackle is renamed so that the prefixed name is free, and the grommet's connection
  // follows the new bow name.
  EXPECT_EQ(example.model->_rigging_nodes[0]->name(), "Shackle12");
  EXPECT_EQ(created[0]->name(), "rig/Shackle12");
  EXPECT_EQ(names_of(as<RopeLoop>(created[1])->connections()),
            (std::vector<std::string>{"C1", "rig/Shackle12/bow"}));
}

// The sling fails after the shackles and contacts were made: all of them leave again.
TEST_F(FullRepresentationTest, FailurePartWayLeavesNoNodeOfTheCall) {
  const auto m = contact_model();
  // Without C2 the shackles and contacts can still be built; only the sling, made last, fails on
  // its end.
  scene->delete_node("C2");
  const auto before = scene->node_names();
  EXPECT_VELM_ERROR(m->create_full_representation_in_scene(*scene, "rig/"), "ValueError",
                    "No node with name 'C2'");
  // Every node made before the failure is removed again, while nodes that existed before, such as
  // C1, stay.
  EXPECT_EQ(scene->node_names(), before);
  EXPECT_TRUE(scene->node("C1")->is_alive());
}

class SimpleRepresentationTest : public testing::ModelTest {};

TEST_F(SimpleRepresentationTest, OneCableOrTwoHalvesWithTheWeight) {
  struct Case {
    const char* name;
    double wt;  // [kN]
    std::vector<std::string> names;
  };
  // With a weight the result is a body that carries it, a point on that body, and two cables
  // meeting at the point.
  const std::vector<std::string> halves{"weight", "weight_point", "upper_part", "lower_part"};
  const std::vector<Case> cases{
      {"9.81 kN", 9.81, halves},
      {"just above the threshold", 0.0011, halves},
      {"at the threshold", 0.001, {"cable"}},
      {"negative", -1.0, {"cable"}},
  };
  const auto m = simple_model();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto created = m->create_simple_representation_in_scene(*scene, 40, 4000, c.wt, "");
    EXPECT_EQ(names_of(created), c.names);
    const auto cables = scene->nodes_of_type<velm::Cable>();
    // EA is the given stiffness times the given length, 4000 × 40 = 160000, and each half keeps
    // that value.
    for (const auto& cable : cables) EXPECT_DOUBLE_EQ(cable->EA(), 160000.0);
    if (c.names.size() == 1) {
      EXPECT_DOUBLE_EQ(as<velm::Cable>(created[0])->length(), 40.0);
      EXPECT_EQ(names_of(as<velm::Cable>(created[0])->connections()),
                (std::vector<std::string>{"U_point", "L_point"}));
    } else {
      const auto body = as<velm::RigidBody>(created[0]);
      // The mass comes from the weight with g = 9.81, so 9.81 kN gives 1. The body may move along
      // all three axes but cannot turn.
      EXPECT_NEAR(body->mass(), c.wt / 9.81, 1e-15);
      EXPECT_LT((body->global_position() - Vector3(0, 0, 12.5)).norm(), 1e-12);
      EXPECT_EQ(body->fixed(), (velm::Fixity{false, false, false, true, true, true}));
      EXPECT_EQ(created[1]->parent(), body);
      // Each half is half of the 40 m.
      EXPECT_DOUBLE_EQ(as<velm::Cable>(created[2])->length(), 20.0);
      EXPECT_DOUBLE_EQ(as<velm::Cable>(created[3])->length(), 20.0);
      EXPECT_EQ(names_of(as<velm::Cable>(created[3])->connections()),
                (std::vector<std::string>{"weight_point", "L_point"}));
    }
    // Removes this case's nodes so the next case starts from the same scene with the same model.
    scene->_unmanage_and_delete(created);
  }
}

TEST_F(SimpleRepresentationTest, AttachmentByTheCommonAncestor) {
  const auto world_a = circle("A", {0, 0, 20});
  const auto world_b = circle("B", {4, 0, 20});
  // P1 and P2 share the point P, so P itself is their attachment.
  const auto p = scene->new_point("P", {.position = {0, 0, 30}});
  const auto on_p1 = scene->new_circle("P1", {.parent = p, .radius = 0.5});
  const auto on_p2 = scene->new_circle("P2", {.parent = p, .radius = 0.3});
  // F is turned 90 degrees about z. Its local (0, 2, 0), the mean of F1 and F2, therefore lies at
  // (10, 0, 0) + (−2, 0, 0) = (8, 0, 0) globally.
  const auto frame = scene->new_frame("F", {.position = {10, 0, 0}, .rotation = {0, 0, 90}});
  const auto f1 = scene->new_circle(
      "F1", {.parent = scene->new_point("F1_point", {.parent = frame, .position = {0, 1, 0}})});
  const auto f2 = scene->new_circle(
      "F2", {.parent = scene->new_point("F2_point", {.parent = frame, .position = {0, 3, 0}})});
  const auto m = simple_model();

  using Circles = std::vector<std::shared_ptr<velm::Circle>>;
  // An ancestor circle or point is the attachment itself.
  const auto at_a = m->_get_point_at_center(Circles{world_a});
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<velm::Point>>(at_a));
  EXPECT_EQ(std::get<std::shared_ptr<velm::Point>>(at_a), scene->node("A_point"));
  const auto at_p = m->_get_point_at_center(Circles{on_p1, on_p2});
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<velm::Point>>(at_p));
  EXPECT_EQ(std::get<std::shared_ptr<velm::Point>>(at_p), p);
  // On a frame: the mean in the frame's axes; without an ancestor: the global mean.
  const auto at_f = m->_get_point_at_center(Circles{f1, f2});
  ASSERT_TRUE(std::holds_alternative<Model2D::CenterPosition>(at_f));
  EXPECT_EQ(std::get<Model2D::CenterPosition>(at_f).parent, frame);
  EXPECT_LT((std::get<Model2D::CenterPosition>(at_f).position - Vector3(0, 2, 0)).norm(), 1e-12);
  // A and B have no common ancestor, so the answer is their global mean, (2, 0, 20), with no
  // parent.
  const auto at_world = m->_get_point_at_center(Circles{world_a, world_b});
  ASSERT_TRUE(std::holds_alternative<Model2D::CenterPosition>(at_world));
  EXPECT_EQ(std::get<Model2D::CenterPosition>(at_world).parent, nullptr);
  EXPECT_LT((std::get<Model2D::CenterPosition>(at_world).position - Vector3(2, 0, 20)).norm(),
            1e-12);

  // Built: new points only where there was no point.
  m->set_upper_circle_nodes({f1, f2});
  m->set_lower_circle_nodes({world_a, world_b});
  // On the upper side a new point is made on F at the mean; on the lower side a new point is made
  // in the world at the mean of A and B. A weight of 0 gives one cable.
  const auto created = m->create_simple_representation_in_scene(*scene, 40, 4000, 0, "rig/");
  EXPECT_EQ(names_of(created),
            (std::vector<std::string>{"rig/upper_point", "rig/lower_point", "rig/cable"}));
  EXPECT_EQ(created[0]->parent(), frame);
  EXPECT_LT((as<velm::Point>(created[0])->global_position() - Vector3(8, 0, 0)).norm(), 1e-12);
  EXPECT_EQ(created[1]->parent(), nullptr);
  // With A alone on the upper side, A_point is used and only the lower point is new.
  m->set_upper_circle_nodes({world_a});
  EXPECT_EQ(names_of(m->create_simple_representation_in_scene(*scene, 40, 4000, 0, "rig2/")),
            (std::vector<std::string>{"rig2/lower_point", "rig2/cable"}));
}

TEST_F(SimpleRepresentationTest, CirclesNotRigidlyHeld) {
  const auto c1 = circle("C1", {0, 0, 20});
  // B is free in every direction, so C2 on it is not rigidly held. C4 is likewise not rigidly
  // held, through the free frame F/loose.
  const auto body = scene->new_rigidbody("B", {.mass = 1, .fixed = velm::kAllFree});
  const auto c2 = scene->new_circle(
      "C2", {.parent = scene->new_point("C2_point", {.parent = body, .position = {0, 0, 5}})});
  const auto frame = scene->new_frame("F", {.position = {0, 0, 5}});
  const auto loose = scene->new_frame("F/loose", {.parent = frame, .fixed = velm::kAllFree});
  const auto c3 =
      scene->new_circle("C3", {.parent = scene->new_point("C3_point", {.parent = frame})});
  const auto c4 =
      scene->new_circle("C4", {.parent = scene->new_point("C4_point", {.parent = loose})});
  const auto m = simple_model();

  const std::string free_in_world =
      "Nodes ['C1', 'C2'] do have a common ancestor (None) but C2 is not rigidly connected to it. "
      "Can not create simplified representation";
  const std::string free_on_frame =
      "Nodes ['C3', 'C4'] do have a common ancestor (F) but C4 is not rigidly connected to it. "
      "Can not create simplified representation";
  EXPECT_VELM_ERROR(m->_get_point_at_center({c1, c2}), "ValueError", free_in_world);
  EXPECT_VELM_ERROR(m->_get_point_at_center({c3, c4}), "ValueError", free_on_frame);

  // The reason for the simple representation is the upper side's before the lower is looked at.
  EXPECT_EQ(m->linearization_error(), std::nullopt);
  m->set_lower_circle_nodes({c1, c2});
  EXPECT_EQ(m->linearization_error(), free_in_world);
  // With both sides failing, the upper side's message is the one returned.
  m->set_upper_circle_nodes({c3, c4});
  EXPECT_EQ(m->linearization_error(), free_on_frame);
  const auto before = scene->node_names();
  EXPECT_VELM_ERROR(m->create_simple_representation_in_scene(*scene, 40, 4000, 1, "rig/"),
                    "ValueError", free_on_frame);
  // The call refuses before it creates anything.
  EXPECT_EQ(scene->node_names(), before);
}

// The lower circle lives in another scene: the lower half cannot end on its point.
TEST_F(SimpleRepresentationTest, FailingLowerHalfLeavesNoNodeOfTheCall) {
  const auto other = std::make_shared<velm::Scene>();
  // L and its point belong to another scene, so a cable in the user's scene cannot end on L_point.
  const auto lower = other->new_circle("L", {.parent = other->new_point("L_point"), .radius = 0.5});
  const auto m = Model2D::create(circle("U", {0, 0, 20}), lower);
  const auto before = scene->node_names();
  EXPECT_VELM_ERROR(m->create_simple_representation_in_scene(*scene, 40, 4000, 9.81, "rig/"),
                    "ValueError", "Node 'L_point' belongs to another scene");
  EXPECT_EQ(scene->node_names(), before);
  // U_point is used by the upper half but is not one of the call's nodes, so it survives the
  // cleanup.
  EXPECT_TRUE(scene->node("U_point")->is_alive());
}

// Both forms in a user's scene save, run into a new scene and save to the same text.
TEST_F(FullRepresentationTest, BothFormsSaveAndReadBack) {
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "simple");
    scene->clear();
    const auto example = velm::testing::example_rigging_string(*scene);
    example.model->update_private_scene(true);
    if (full)
      example.model->create_full_representation_in_scene(*scene, "rig/");
    else
      example.model->create_simple_representation_in_scene(*scene, 28.5, 3000, 2.5, "rig/");
    // Round trip: the code of the first scene, run in a fresh scene, must give back the same code
    // and the same node names.
    const std::string text = scene->give_python_code();
    const auto again = std::make_shared<velm::Scene>();
    again->run_code(text);
    EXPECT_EQ(again->give_python_code(), text);
    EXPECT_EQ(again->node_names(), scene->node_names());
  }
}

}  // namespace
}  // namespace velm_rigging
