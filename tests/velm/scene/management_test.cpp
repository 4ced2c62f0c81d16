// Tests for velm/scene/node.cpp and bases.cpp: management claims, change permission, observers and
// the read-only mass of a container.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/velm/scene/package_nodes.h"

namespace velm {
namespace {

using testing::Block;
using testing::Loop;

class Management : public testing::ChannelTest {
 protected:
  // Each test starts with loop L whose cable L/main runs from A to circle C on B; Loop::create
  // gives it length 10 and EA 1000, manages it and observes A and C.
  Management() {
    s->new_point("A");
    auto b = s->new_point("B", {.position = {10, 0, 0}});
    s->new_circle("C", {.parent = b, .radius = 0.5});
    loop = Loop::create(*s, "L", "A", "C");
  }
  std::shared_ptr<Scene> s = std::make_shared<Scene>();
  std::shared_ptr<Loop> loop;
};

TEST_F(Management, ManagedNodeChangesOnlyInsideItsManagersClaim) {
  const auto& cable = loop->main;
  // manager() returns the managing node itself.
  EXPECT_EQ(cable->manager(), loop);
  EXPECT_VELM_ERROR(cable->set_length(12), "ValueError",
                    "Node 'L/main' is managed by 'L' and can not be changed directly");
  // The refused set left the length at 10.
  EXPECT_EQ(cable->length(), 10);
  // Through the script path as well.
  EXPECT_VELM_ERROR(set_property(*cable, "EA", Value(5.0)), "ValueError",
                    "Node 'L/main' is managed by 'L' and can not be changed directly");
  // The script path is checked the same way, so EA keeps 1000.
  EXPECT_EQ(cable->EA(), 1000);

  // Loop::set_length opens its own claim around the cable change, so this passes.
  loop->set_length(12);  // the manager claims itself
  EXPECT_EQ(cable->length(), 12);
  {
    ClaimManagement outer(*s, loop);
    {
      // Claims nest: leaving the inner one restores the outer, not the empty state.
      ClaimManagement inner(*s, loop);
      cable->set_length(13);
    }
    cable->set_length(14);  // the outer claim still holds
  }
  EXPECT_EQ(cable->length(), 14);
  // With every claim closed no manager is current, and direct changes fail again.
  EXPECT_EQ(s->current_manager(), nullptr);
  EXPECT_VELM_ERROR(cable->set_length(15), "ValueError",
                    "Node 'L/main' is managed by 'L' and can not be changed directly");
}

TEST_F(Management, ClaimEndsWhenAnExceptionLeavesTheScope) {
  try {
    // The claim is a scope object, so the throw ends it on the way out.
    ClaimManagement claim(*s, loop);
    loop->main->set_length(11);
    throw ValueError("fails inside the claim");
  } catch (const ValueError&) {
  }
  EXPECT_EQ(s->current_manager(), nullptr);
  // The change made inside the claim stays.
  EXPECT_EQ(loop->main->length(), 11);
  EXPECT_VELM_ERROR(loop->main->set_length(12), "ValueError",
                    "Node 'L/main' is managed by 'L' and can not be changed directly");
}

TEST_F(Management, ClaimOfNoneClaimsNothing) {
  ClaimManagement outer(*s, loop);
  {
    // A null claim pushes nothing, so the outer loop claim remains current.
    ClaimManagement none(*s, nullptr);
    EXPECT_EQ(s->current_manager(), loop);
  }
  EXPECT_EQ(s->current_manager(), loop);
}

TEST_F(Management, ManagerMayAllowAChange) {
  // The loop's is_property_change_allowed passes only length on main, and only while this flag is
  // set.
  loop->allow_length_from_outside = true;
  loop->main->set_length(20);
  EXPECT_EQ(loop->main->length(), 20);
  // EA is still refused.
  EXPECT_VELM_ERROR(loop->main->set_EA(1), "ValueError",
                    "Node 'L/main' is managed by 'L' and can not be changed directly");
}

TEST_F(Management, ExemptionsNeedNoClaim) {
  const auto& cable = loop->main;
  // Appearance, observers, limits, tags and the loop flag may change without a claim.
  cable->set_color({1, 2, 3});
  cable->set_visible(false);
  cable->set__visible(false);
  cable->set__always_show_in_tree(true);
  cable->set__draw_fat(true);
  cable->add_observer(s->node("A"));
  cable->set_limit("tension", Value(100.0));
  cable->add_tag("main");
  cable->_set_no_loop();
  // Children can be made under a managed node.
  auto block = Block::create(*s, "Blk", 1.0);
  // The new circle is not managed and needs no claim.
  auto extra = s->new_circle("extra", {.parent = block->pin_point});
  EXPECT_EQ(extra->parent(), block->pin_point);
  // Assigning the manager releases and re-takes without a claim.
  cable->set_manager(nullptr);
  // After release the cable is unmanaged and a direct change passes; assigning the manager again
  // makes it managed.
  cable->set_length(3);
  cable->set_manager(loop);
  EXPECT_VELM_ERROR(cable->set_length(4), "ValueError",
                    "Node 'L/main' is managed by 'L' and can not be changed directly");
}

TEST_F(Management, ObserversAreToldOnceAfterAnObservableChange) {
  auto circle = std::dynamic_pointer_cast<Circle>(s->node("C"));
  // The loop observes its connections A and C, so it hears of C by name.
  circle->set_radius(0.6);
  EXPECT_EQ(loop->notified, std::vector<std::string>{"C"});
  // Nested observable changes tell the observers once, after the outermost one.
  node_setter_observable(*circle, [&] {
    circle->set_radius(0.7);
    circle->set_axis({0, 0, 1});
  });
  EXPECT_EQ(loop->notified.size(), 2u);
  // A refused change tells nobody.
  EXPECT_VELM_ERROR(circle->set_radius(-1), "ValueError",
                    "radius of 'C' should be 0 or larger, got -1.0");
  // A refused radius notifies nobody.
  EXPECT_EQ(loop->notified.size(), 2u);
  // Moving the point of a connection is observable too.
  std::dynamic_pointer_cast<Point>(s->node("A"))->set_position({0, 0, 1});
  EXPECT_EQ(loop->notified.back(), "A");
}

TEST_F(Management, ReadOnlyMassRefusesUsersButNotItsOwnClass) {
  auto block = Block::create(*s, "Blk", 2.0);
  // Block::create with size 2 sets the mass to 2 * 0.5 = 1.
  EXPECT_EQ(block->mass(), 1.0);
  EXPECT_VELM_ERROR(block->set_mass(5), "AttributeError", "mass of Block 'Blk' is read-only");
  EXPECT_VELM_ERROR(set_property(*block, "cog", Value::tuple({0, 0, 0})), "AttributeError",
                    "cog of Block 'Blk' is read-only");
  // Setting one cog component reports the whole cog as read-only.
  EXPECT_VELM_ERROR(set_property(*block, "cogz", Value(1.0)), "AttributeError",
                    "cog of Block 'Blk' is read-only");
  EXPECT_VELM_ERROR(block->set_inertia_radii({1, 1, 1}), "AttributeError",
                    "inertia_radii of Block 'Blk' is read-only");
  // Size 4 gives mass 2, cogz 2 and pin radius 0.4, all set by Block through the base setters
  // under claims.
  block->set_size(4.0);
  EXPECT_EQ(block->mass(), 2.0);
  EXPECT_EQ(block->cogz(), 2.0);
  EXPECT_EQ(block->pin->radius(), 0.4);
  // Other properties of the body are the user's.
  block->set_x(3);
  EXPECT_EQ(block->x(), 3);
}

TEST_F(Management, PackageNodesCombineBasesAndMixins) {
  auto block = Block::create(*s, "Blk", 1.0);
  // An empty tag_id makes label fall back to the name.
  block->tag_id = "";
  EXPECT_EQ(block->label(), "Blk");
  block->tag_id = "7";
  EXPECT_EQ(block->label(), "7");
  const auto& info = block->class_info();
  // The class info is a subclass of each base and of the mix-in.
  EXPECT_TRUE(info.is_subclass_of(RigidBody::static_class_info()));
  EXPECT_TRUE(info.is_subclass_of(HasContainer::static_class_info()));
  EXPECT_TRUE(info.is_subclass_of(testing::Labelled::static_class_info()));
  EXPECT_EQ(get_property(*block, "label"), Value("7"));
  EXPECT_EQ(get_property(*block, "tag_id"), Value("7"));
  // Only the block is a RigidBody, while the loop and the block are the two HasContainer nodes.
  EXPECT_EQ(s->nodes_where(&RigidBody::static_class_info()), std::vector<NodePtr>{block});
  EXPECT_EQ(s->nodes_of_type<HasContainer>().size(), 2u);
}

}  // namespace
}  // namespace velm
