// Tests for the removal of nodes (velm/scene/scene.cpp): what goes with a deleted node, the order
// of the deletion hooks, dead nodes, construction that fails part-way, dissolving and clearing.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/velm/scene/package_nodes.h"

namespace velm {
namespace {

using testing::Block;
using testing::Loop;
using testing::Needing;

// Tests compare this against lists in the order the nodes were made, so a surviving set such as
// Free, Far, elsewhere keeps that order.
std::vector<std::string> names(const Scene& s) {
  return s.node_names();
}

class Deletion : public testing::ChannelTest {
 protected:
  // A fresh scene per test, so names taken in one test never clash with another.
  std::shared_ptr<Scene> s = std::make_shared<Scene>();
};

TEST_F(Deletion, FrameTakesItsPointsCirclesAndTheCablesOverThem) {
  auto f = s->new_frame("F");
  auto p = s->new_point("F/p", {.parent = f});
  s->new_circle("F/c", {.parent = p});
  auto sub = s->new_frame("F/sub", {.parent = f});
  s->new_point("F/sub/q", {.parent = sub});
  s->new_point("Free");
  auto far = s->new_point("Far");
  // This cable runs over F/c, a circle inside F's subtree, so it goes with F; elsewhere touches
  // only Free and Far and stays.
  s->new_cable("over c", {.connections = {"Free", "F/c", "Far"}, .length = 2});
  s->new_cable("elsewhere", {.connections = {"Free", "Far"}, .length = 2});

  // Of the nine nodes only Free, Far and elsewhere survive: F, its subframe, both points, the
  // circle and the cable over it all go.
  s->delete_node("F");
  EXPECT_EQ(names(*s), (std::vector<std::string>{"Free", "Far", "elsewhere"}));
  EXPECT_FALSE(f->is_alive());
  EXPECT_FALSE(p->is_alive());
  EXPECT_TRUE(far->is_alive());
  EXPECT_EQ(s->available_name_like("F"), "F");  // the name is free again
}

TEST_F(Deletion, NodeGoesWithWhatItNeedsBesidesItsDependencies) {
  auto needing = s->construct<Needing>("N");
  auto f = s->new_frame("F");
  s->new_frame("Other");
  // The point is reachable from N only through _extra_dependencies, not depends_on, yet deleting F
  // still takes N along.
  needing->needed = s->new_point("F/p", {.parent = f});
  s->delete_node("F");
  EXPECT_FALSE(needing->is_alive());
  EXPECT_EQ(names(*s), std::vector<std::string>{"Other"});
}

// Depends on two nodes and stays when the first one goes.
class Keeping : public testing::Needing {
 public:
  NodePtr kept;
  // Lists kept only while it is alive, so once Kept is deleted the list is empty, which the test
  // checks.
  std::vector<NodePtr> depends_on() const override {
    std::vector<NodePtr> out;
    if (kept && kept->is_alive()) out.push_back(kept);
    return out;
  }
  // True only for kept: the scene keeps this node when kept goes, while any other need, such as
  // needed from the base, still takes it along.
  bool _stays_when_deleted(const Node& dependency) const override {
    return &dependency == kept.get();
  }
};

TEST_F(Deletion, NodeThatStaysForADependencyOutlivesItButNotItsOtherNeeds) {
  auto keeping = s->construct<Keeping>("K");
  keeping->kept = s->new_frame("Kept");
  keeping->needed = s->new_frame("Needed");
  auto on_kept = s->new_point("Kept/p", {.parent = keeping->kept});

  // Kept and its child point go and K stays; Needed is untouched.
  s->delete_node("Kept");
  EXPECT_TRUE(keeping->is_alive());
  EXPECT_FALSE(on_kept->is_alive());
  EXPECT_TRUE(keeping->depends_on().empty());
  EXPECT_EQ(names(*s), (std::vector<std::string>{"K", "Needed"}));

  // Needed is K's need through the inherited _extra_dependencies, so K goes with it and the scene
  // ends empty.
  s->delete_node("Needed");
  EXPECT_FALSE(keeping->is_alive());
  EXPECT_TRUE(names(*s).empty());
}

TEST_F(Deletion, DeadNodesFailClearlyEverywhere) {
  auto f = s->new_frame("F");
  auto p = s->new_point("P", {.parent = f});
  // Deleting by pointer; P, as F's child, dies with it.
  s->delete_node(f);
  EXPECT_VELM_ERROR(p->global_position(), "ValueError", "Node 'P' has been deleted");
  EXPECT_VELM_ERROR(f->set_x(1), "ValueError", "Node 'F' has been deleted");
  EXPECT_VELM_ERROR(get_property(*f, "x"), "ValueError", "Node 'F' has been deleted");
  EXPECT_VELM_ERROR(f->set_name("G"), "ValueError", "Node 'F' has been deleted");
  EXPECT_VELM_ERROR(s->delete_node(f), "ValueError", "Node 'F' has been deleted");
  EXPECT_VELM_ERROR(s->new_point("Q", {.parent = f}), "ValueError", "Node 'F' has been deleted");
  // Lookup by name fails with a different message: the name left the scene, so no node is found at
  // all.
  EXPECT_VELM_ERROR(s->node("F"), "ValueError", "No node with name 'F'");
  // repr still works on a dead node and marks it deleted.
  EXPECT_EQ(f->repr(), "<Frame 'F' (deleted)>");

  // Nodes held after their scene is gone are dead as well.
  NodePtr kept;
  {
    // other is destroyed at the end of the block while kept still holds its frame.
    auto other = std::make_shared<Scene>();
    kept = other->new_frame("K");
  }
  EXPECT_VELM_ERROR(kept->parent(), "ValueError", "Node 'K' has been deleted");
}

TEST_F(Deletion, ManagedNodesGoWithTheirManagerAndNotAlone) {
  s->new_point("A");
  s->new_point("B");
  auto loop = Loop::create(*s, "L", "A", "B");
  const auto cable = loop->main;
  // A managed cable refuses deletion outside its manager's claim and stays alive.
  EXPECT_VELM_ERROR(s->delete_node(cable), "ValueError",
                    "Node 'L/main' is managed by 'L' and can not be changed directly");
  EXPECT_TRUE(cable->is_alive());

  // Deleting a connection deletes the loop (it depends on it) and the loop's cable; the loop's
  // hook runs while every connection is still alive.
  s->delete_node("A");
  EXPECT_FALSE(loop->is_alive());
  EXPECT_FALSE(cable->is_alive());
  // Both connections were alive when the loop's _delete_vfc ran, so A had not yet been removed at
  // that point.
  EXPECT_EQ(loop->seen_at_delete, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(names(*s), std::vector<std::string>{"B"});
}

TEST_F(Deletion, UnmanageAndDeleteTakesAnyOrderAndSkipsWhatIsGone) {
  auto block = Block::create(*s, "Blk", 1.0);
  {
    // Block manages pin and pin_point, so the deletion runs under its claim.
    ClaimManagement claim(*s, block);
    // pin comes before its parent pin_point and appears twice; the second pin is already gone and
    // is skipped without error.
    s->_unmanage_and_delete({block->pin, block->pin_point, block->pin});
  }
  EXPECT_FALSE(block->pin->is_alive());
  EXPECT_FALSE(block->pin_point->is_alive());
  EXPECT_TRUE(block->_nodes.empty());  // the manager dropped what it lost
  EXPECT_EQ(names(*s), std::vector<std::string>{"Blk"});
}

TEST_F(Deletion, AConstructionThatFailsLeavesNothingBehind) {
  s->new_point("A");
  s->new_point("B");
  EXPECT_VELM_ERROR(Loop::create(*s, "L", "A", "B", /*fail_halfway=*/true), "ValueError",
                    "made to fail");
  EXPECT_EQ(names(*s), (std::vector<std::string>{"A", "B"}));
  // The half-made cable L/main was removed along with L, so both names are free again.
  EXPECT_TRUE(s->name_available("L"));
  EXPECT_TRUE(s->name_available("L/main"));
  // A refused factory call changes nothing either.
  EXPECT_VELM_ERROR(s->new_cable("C", {.connections = {"A", "Nope"}, .length = 1}), "ValueError",
                    "No node with name 'Nope'");
  // Still only A and B: the cable C, refused over the unknown Nope, was never added.
  EXPECT_EQ(names(*s), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Deletion, DissolvingReleasesManagedNodesOrKeepsChildrenInPlace) {
  s->new_point("A");
  s->new_point("B");
  auto loop = Loop::create(*s, "L", "A", "B");
  s->dissolve("L");
  EXPECT_FALSE(loop->is_alive());
  // Dissolving L keeps its cable alive and releases it from management.
  EXPECT_TRUE(loop->main->is_alive());
  EXPECT_EQ(loop->main->manager(), nullptr);
  EXPECT_TRUE(loop->seen_at_delete.empty());  // a dissolved node leaves as a plain node

  auto top = s->new_frame("Top", {.position = {0, 0, 10}});
  auto mid = s->new_frame("Mid", {.parent = top, .rotation = {0, 0, 90}});
  auto p = s->new_point("P", {.parent = mid, .position = {1, 0, 0}});
  // P sits at local (1, 0, 0) in Mid, rotated 90 about z, under Top at (0, 0, 10), so its global
  // position is (0, 1, 10); after the dissolve P hangs under Top and keeps that position.
  s->dissolve(mid);
  EXPECT_EQ(p->parent(), top);
  EXPECT_NEAR((p->global_position() - Vector3(0, 1, 10)).norm(), 0, 1e-12);

  // A point can not be dissolved, and the call raises.
  EXPECT_VELM_ERROR(s->dissolve("P"), "ValueError", "Point 'P' can not be dissolved");
}

TEST_F(Deletion, ClearEmptiesTheScene) {
  auto f = s->new_frame("F");
  s->new_point("P", {.parent = f});
  s->clear();
  // clear removes every node and kills the handles still held to them.
  EXPECT_TRUE(s->_nodes().empty());
  EXPECT_FALSE(f->is_alive());
  s->new_frame("F");  // names are free again
}

}  // namespace
}  // namespace velm
