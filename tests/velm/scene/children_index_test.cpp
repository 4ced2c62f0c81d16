// Tests for the index of children that velm/scene keeps (Scene::nodes_with_parent): after each
// change of the tree it gives what a pass over every node finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unordered_set>

#include "tests/support/test_support.h"
#include "tests/velm/scene/package_nodes.h"
#include "velm/script/interpreter.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using testing::Block;
using testing::Loop;

// A node that loads a model file under its name (as a hoist loads its hook model).
class Owner : public NodePurePython, public HasSubScene {
 public:
  static const ClassInfo& static_class_info() {
    static const ClassInfo info =
        ClassBuilder<Owner>(
            "Owner", {&NodePurePython::static_class_info(), &HasSubScene::static_class_info()})
            .build();
    return info;
  }
  const ClassInfo& class_info() const override { return static_class_info(); }
};

// The children of `parent` by passes over every node of the scene, in scene order.
std::vector<NodePtr> scanned(const Scene& s, const NodePtr& parent, bool recursive) {
  std::unordered_set<const Node*> found;
  for (bool grown = true; grown;) {
    grown = false;
    for (const NodePtr& n : s._nodes()) {
      const Node* p = n->parent().get();
      if (!p || found.count(n.get())) continue;
      if (p == parent.get() || (recursive && found.count(p))) grown = found.insert(n.get()).second;
    }
  }
  std::vector<NodePtr> out;
  for (const NodePtr& n : s._nodes())
    if (found.count(n.get())) out.push_back(n);
  return out;
}

// Every node of the scene, and each of `more` (nodes gone from it, none), as a parent.
void expect_index_is_the_scan(const Scene& s, const std::vector<NodePtr>& more = {}) {
  std::vector<NodePtr> parents = s._nodes();
  parents.insert(parents.end(), more.begin(), more.end());
  parents.push_back(nullptr);
  for (const NodePtr& p : parents)
    for (const bool recursive : {false, true}) {
      SCOPED_TRACE((p ? p->name() : std::string("None")) + (recursive ? ", recursive" : ""));
      EXPECT_EQ(s.nodes_with_parent(p, recursive), scanned(s, p, recursive));
    }
}

class ChildrenIndex : public testing::ChannelTest {
 protected:
  ChildrenIndex() {
    dir = testing::new_scratch_folder("velm_children_index_");
    std::ofstream(dir / "hook.velm") << "s.new_frame('Block', position=(0.0, 0.0, -2.0))\n"
                                        "s.new_point('Block/prong', parent='Block')\n"
                                        "s.new_circle('Block/sheave', parent='Block/prong', "
                                        "radius=0.3)\n";
    std::ofstream(dir / "other.velm") << "s.new_frame('Only')\n"
                                         "s.new_point('Only/p', parent='Only')\n";
    s->resource_provider()->set_model_dir(dir);
    VELM_ADDITIONAL_RUNTIME_MODULES().set("Loop", &Loop::static_class_info());
    VELM_ADDITIONAL_RUNTIME_MODULES().set("Block", &Block::static_class_info());
  }
  ~ChildrenIndex() override { fs::remove_all(dir); }

  fs::path dir;
  std::shared_ptr<Scene> s = std::make_shared<Scene>();
};

TEST_F(ChildrenIndex, FollowsEveryChangeOfTheTree) {
  // world - A - B - C - p - circle
  //           - D - E
  //           - Sh (a block with its managed pin point and pin)
  auto a = s->new_frame("A");
  auto b = s->new_frame("B", {.parent = a});
  auto c = s->new_frame("C", {.parent = b});
  auto p = s->new_point("p", {.parent = c});
  s->new_circle("p/circle", {.parent = p, .radius = 0.1});
  auto d = s->new_frame("D", {.parent = a});
  s->new_rigidbody("E", {.parent = d});
  auto sh = Block::create(*s, "Sh", 1.0);
  sh->set_parent(a);
  auto owner = s->construct<Owner>("Hoist");
  // (the fixture shows what the index gives, not only that it agrees with the scan)
  EXPECT_EQ(s->nodes_with_parent(a), (std::vector<NodePtr>{b, d, sh}));
  EXPECT_EQ(s->nodes_with_parent(b, true), (std::vector<NodePtr>{c, p, s->node("p/circle")}));

  std::vector<NodePtr> gone;  // nodes that left the scene
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"add", [&] { expect_index_is_the_scan(*s); }},
      {"a child made before its parent",
       [&] {
         auto x = s->new_frame("X");
         s->new_frame("Y", {.parent = x});
         x->set_parent(s->new_frame("Z"));
       }},
      {"rename",
       [&] {
         b->set_name("B2");
         sh->set_name("Shackle 1");  // and its managed nodes
       }},
      {"re-parent",
       [&] {
         c->set_parent(d);
         p->set_parent(a);
         c->change_parent_to(nullptr);
       }},
      {"delete",
       [&] {
         gone = {d, s->node("E")};
         s->delete_node(d);
       }},
      {"a node made and taken back",
       [&] {
         EXPECT_VELM_ERROR(Loop::create(*s, "L", "p/circle", "Shackle 1/pin", true), "ValueError",
                           "made to fail");
       }},
      {"sub-scene", [&] { owner->load_subscene("res: hook.velm"); }},
      {"sub-scene again",
       [&] {
         for (const auto& n : owner->imported_nodes()) gone.push_back(n);
         owner->load_subscene("res: other.velm");
       }},
      {"management", [&] { s->_unmanage_and_delete({sh->pin}); }},
      {"dissolve",
       [&] {
         gone.push_back(b);
         b->dissolve();
         gone.push_back(sh);
         sh->dissolve();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    expect_index_is_the_scan(*s, gone);
  }

  SCOPED_TRACE("copy");
  const auto copy = s->copy();
  expect_index_is_the_scan(*copy);
  EXPECT_EQ(copy->nodes_with_parent(copy->node("A")).size(), s->nodes_with_parent(a).size());
}

}  // namespace
}  // namespace velm
