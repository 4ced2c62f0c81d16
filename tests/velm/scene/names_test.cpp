// Tests for the names and queries of velm/scene/scene.cpp: naming rules, lookups, the tree queries
// and the documentation lookup.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/velm/scene/package_nodes.h"

namespace velm {
namespace {

class Names : public testing::ChannelTest {
 protected:
  std::shared_ptr<Scene> s = std::make_shared<Scene>();
};

TEST_F(Names, AnyPrintableTextIsAName) {
  auto f = s->new_frame("F");
  // Slashes, quotes, a non-ASCII UTF-8 letter and a backslash are all accepted.
  for (const std::string name : {"Rig/Shackle 1", "it's", "say \"hi\"", "caf\xc3\xa9", "a\\b"}) {
    SCOPED_TRACE(name);
    f->set_name(name);
    // After each rename the node must be found under its new name.
    EXPECT_EQ(s->node(name), f);
  }
  f->set_name("Beam/GP1");
  // label gives the part after the slash here.
  EXPECT_EQ(f->label(), "GP1");
  // The earlier name a\b was released by the later renames.
  EXPECT_FALSE(s->node_exists("a\\b"));

  struct Row {
    std::string name;
    std::string message;
  };
  s->new_frame("Taken");
  // Messages show control characters escaped, e.g. a line break as \n.
  const Row refused[] = {
      {"", "A node name can not be empty"},
      {"a\nb", "Node name 'a\\nb' may not hold line breaks or other control characters"},
      {"tab\there", "Node name 'tab\\there' may not hold line breaks or other control characters"},
      {"Taken", "The name 'Taken' is already in use"},
  };
  // Renames and new nodes refuse the same names with the same messages, and name_available agrees.
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_VELM_ERROR(f->set_name(row.name), "ValueError", row.message);
    EXPECT_VELM_ERROR(s->new_point(row.name), "ValueError", row.message);
    EXPECT_FALSE(s->name_available(row.name));
  }
  // The refused renames left F as it was, and no point was added.
  EXPECT_EQ(f->name(), "Beam/GP1");
  EXPECT_EQ(s->node_names(), (std::vector<std::string>{"Beam/GP1", "Taken"}));
}

TEST_F(Names, AvailableNameLike) {
  EXPECT_EQ(s->available_name_like("GC"), "GC");
  s->new_frame("GC");
  s->new_frame("GC2");
  // With GC and GC2 taken the suggestion is GC3, which is free.
  EXPECT_EQ(s->available_name_like("GC"), "GC3");
  EXPECT_TRUE(s->name_available(s->available_name_like("GC")));
  // The empty name is refused here as well.
  EXPECT_VELM_ERROR(s->available_name_like(""), "ValueError", "A node name can not be empty");
}

TEST_F(Names, LookupsByNodeOrName) {
  auto f = s->new_frame("F");
  // get_item takes a name wrapped in a Value and returns the node wrapped the same way.
  EXPECT_EQ(s->get_item(Value("F")), Value(f));
  EXPECT_VELM_ERROR(s->get_item(Value("G")), "ValueError", "No node with name 'G'");
  EXPECT_EQ(s->_node_from_node_or_str(f), f);
  // Only the _or_None variant passes a null through; the plain one refuses it.
  EXPECT_EQ(s->_node_from_node_or_str_or_None(nullptr), nullptr);
  EXPECT_VELM_ERROR(s->_node_from_node_or_str(nullptr), "ValueError",
                    "A node or the name of a node is needed, got None");
  auto other = std::make_shared<Scene>();
  auto foreign = other->new_frame("F");
  // A node of another scene is refused even though a node of the same name exists here.
  EXPECT_VELM_ERROR(s->_node_from_node_or_str(foreign), "ValueError",
                    "Node 'F' belongs to another scene");
  EXPECT_VELM_ERROR(s->new_point("P", {.parent = foreign}), "ValueError",
                    "Node 'F' belongs to another scene");
}

TEST_F(Names, RenamingAManagerRenamesTheNodesNamedAfterIt) {
  auto blk = testing::Block::create(*s, "Blk", 1.0);
  // The loop's cable runs from blk's pin to its pin_point, one given by node and one by name.
  auto loop = testing::Loop::create(*s, "L", blk->pin, "Blk/pin_point");
  // Managed by the block but not named after it, and named after it but not managed: both stay.
  auto other = s->new_point("Other", {.parent = blk});
  other->set_manager(blk);
  s->new_point("Blk/mine");
  // One level down: a block that the loop manages, named after the loop.
  auto inner = testing::Block::create(*s, "L/Blk", 1.0);
  inner->set_manager(loop);
  // Named after the loop and held by it through the inner block, which manages it.
  auto held = s->new_point("L/held", {.parent = inner});
  // held is named after L but managed by inner; the rename still reaches it through inner.
  held->set_manager(inner);
  const std::vector<std::string> before = s->node_names();

  // Each renamed node keeps its suffix after the new prefix, e.g. L/main becomes M/main.
  blk->set_name("Rig/Block 1");
  loop->set_name("M");
  EXPECT_EQ(s->node_names(),
            (std::vector<std::string>{"Rig/Block 1", "Rig/Block 1/pin_point", "Rig/Block 1/pin",
                                      "M", "M/main", "Other", "Blk/mine", "M/Blk",
                                      "M/Blk/pin_point", "M/Blk/pin", "M/held"}));
  // References by node follow: the loop's cable still runs over the same nodes.
  EXPECT_EQ(loop->main->connections(), (std::vector<NodePtr>{blk->pin, blk->pin_point}));
  EXPECT_EQ(s->node("Rig/Block 1/pin"), blk->pin);

  // A name the manager's own nodes give up may be taken in the same rename.
  blk->set_name("Rig/Block 1/pin");
  EXPECT_EQ(s->node("Rig/Block 1/pin"), blk);
  EXPECT_EQ(blk->pin->name(), "Rig/Block 1/pin/pin");
  // Restores Blk so the names below match the starting set.
  blk->set_name("Blk");

  // One taken name refuses the whole rename.
  s->new_point("X/Blk/pin");
  // Back to L before the refused rename.
  loop->set_name("L");
  const std::vector<std::string> kept = s->node_names();
  EXPECT_VELM_ERROR(loop->set_name("X"), "ValueError", "The name 'X/Blk/pin' is already in use");
  // The refusal is all or nothing: no node changed its name.
  EXPECT_EQ(s->node_names(), kept);
  for (const char* name : {"X", "X/main", "X/Blk", "X/Blk/pin_point", "X/held"})
    EXPECT_TRUE(s->name_available(name)) << name;
  // Apart from the blocking X/Blk/pin, the names equal the starting set.
  EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.end() - 1), before);
}

TEST_F(Names, TwoSceneNames) {
  // prefix + X free in the target; X free in the private scene or the current name.
  EXPECT_EQ(get_two_scene_available_name_like("GC1", {"A"}, "Rig/", {"GC1"}), "Rig/GC1");
  // Rig/GC1 is taken in the target and GC1 and GC12 in the private scene, so the result is
  // Rig/GC13.
  EXPECT_EQ(get_two_scene_available_name_like("GC1", {"Rig/GC1"}, "Rig/", {"GC1", "GC12"}),
            "Rig/GC13");
}

// A hand-built tree: world - A (fixed) - B (free x) - C (fixed) - p (point)
//                                      - D (fixed) - E (fixed)
class Tree : public Names {
 protected:
  Tree() {
    a = s->new_frame("A");
    // Only x is free, which breaks the full fixing between B and A.
    b = s->new_frame("B", {.parent = a, .fixed = {false, true, true, true, true, true}});
    c = s->new_frame("C", {.parent = b});
    p = s->new_point("p", {.parent = c});
    d = s->new_frame("D", {.parent = a});
    e = s->new_rigidbody("E", {.parent = d});
  }
  std::shared_ptr<Frame> a, b, c, d;
  std::shared_ptr<RigidBody> e;
  std::shared_ptr<Point> p;
};

TEST_F(Tree, CommonAncestorCountsTheNodesThemselves) {
  // p and e first meet at A.
  EXPECT_EQ(s->common_ancestor_of_nodes({p, e}), a);
  // A node counts as its own ancestor, so p with its parent c gives c.
  EXPECT_EQ(s->common_ancestor_of_nodes({p, c}), c);
  EXPECT_EQ(s->common_ancestor_of_nodes({c}), c);
  EXPECT_EQ(s->common_ancestor_of_nodes({p, b}), b);
  // With a class filter only ancestors of that class count; e is a RigidBody itself, while p has
  // none above it.
  EXPECT_EQ(s->common_ancestor_of_nodes({e}, &RigidBody::static_class_info()), e);
  EXPECT_EQ(s->common_ancestor_of_nodes({p}, &RigidBody::static_class_info()), nullptr);
  auto lone = s->new_frame("lone");
  // lone shares no ancestor with p.
  EXPECT_EQ(s->common_ancestor_of_nodes({p, lone}), nullptr);
  EXPECT_EQ(s->common_ancestor_of_nodes({}), nullptr);
  // parents lists the chain nearest first.
  EXPECT_EQ(p->parents(), (std::vector<NodePtr>{c, b, a}));
}

TEST_F(Tree, FullyFixedToFollowsTheChainUpToTheOther) {
  struct Row {
    NodePtr node, other;
    bool fixed;
  };
  // p is fixed to c and through c to b, but B's free x breaks the chain to a and to the world; e
  // reaches a and the world through fixed D and A, is not on b's chain, and counts as fixed to
  // itself.
  const Row rows[] = {
      {p, c, true},  {p, b, true}, {p, a, false},      {p, nullptr, false}, {c, b, true},
      {b, a, false}, {e, a, true}, {e, nullptr, true}, {e, b, false},       {e, e, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.node->name() + " to " + (row.other ? row.other->name() : "world"));
    EXPECT_EQ(s->node_is_fully_fixed_to(row.node, row.other), row.fixed);
  }
  EXPECT_TRUE(s->node_is_fully_fixed_to_world(e));
  EXPECT_FALSE(s->node_is_fully_fixed_to_world(p));
  // nodes_where: fully fixed to A, A itself excluded.
  EXPECT_EQ(s->nodes_where(nullptr, a), (std::vector<NodePtr>{d, e}));
  // With a class filter C is the only Frame fully fixed to B; p is a Point.
  EXPECT_EQ(s->nodes_where(&Frame::static_class_info(), b), (std::vector<NodePtr>{c}));
  EXPECT_EQ(s->nodes_where(&RigidBody::static_class_info()), std::vector<NodePtr>{e});
}

TEST_F(Tree, NodesWithParent) {
  EXPECT_EQ(s->nodes_with_parent(a), (std::vector<NodePtr>{b, d}));
  // The recursive listing goes depth first: b's subtree before d's.
  EXPECT_EQ(s->nodes_with_parent(a, true), (std::vector<NodePtr>{b, c, p, d, e}));
}

TEST_F(Names, DocumentationWalksTheBasesAndStripsTheIndex) {
  auto block = testing::Block::create(*s, "Blk", 1.0);
  // mass is documented on a base of Block, with its units.
  const NodePropertyInfo* mass = s->give_documentation(*block, "mass");
  ASSERT_NE(mass, nullptr);
  EXPECT_EQ(mass->units, "[t]");
  // heel is found on a base as well.
  const NodePropertyInfo* heel = s->give_documentation(*block, "heel");
  ASSERT_NE(heel, nullptr);
  EXPECT_EQ(heel->property_name, "heel");
  auto a = s->new_point("A");
  auto b = s->new_point("B");
  auto cable = s->new_cable("C", {.connections = {a, b}, .length = 1});
  EXPECT_NE(s->give_documentation(*cable, "tension"), nullptr);
  // There is no entry for this indexed name.
  EXPECT_EQ(s->give_documentation(*cable, "friction_force_factor[2]"), nullptr);
  EXPECT_EQ(s->give_documentation(*a, "force")->doc_short, "force");
  // Block has no length property, so there is no entry.
  EXPECT_EQ(s->give_documentation(*block, "length"), nullptr);
  for (const char* prop : {"cog", "cogx", "cogy", "cogz", "trim", "tilt_x", "tilt_y",
                           "tilt_x_opposite", "tilt_y_opposite"})
    EXPECT_NE(s->give_documentation(*block, prop), nullptr) << prop;
}

}  // namespace
}  // namespace velm
