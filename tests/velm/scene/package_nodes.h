// Package-like nodes for the scene tests: they combine the host's bases with a mix-in the way the
// package's nodes do, manage host nodes, and record the protocol calls they get.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/bases.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"

namespace velm::testing {

// A mix-in that is not a node kind of its own (as an equipment-list identity is).
class Labelled : public virtual Node {
 public:
  std::string tag_id = "1";
  std::string label() const override { return tag_id.empty() ? name() : tag_id; }
  static const ClassInfo& static_class_info() {
    static const ClassInfo info = ClassBuilder<Labelled>("Labelled", {&Node::static_class_info()})
                                      .field("tag_id", &Labelled::tag_id)
                                      .build();
    return info;
  }
};

// A sling-like node: one managed cable between two connections it is given.
class Loop : public NodePurePython, public HasContainer, public Labelled {
 public:
  std::shared_ptr<Cable> main;
  std::vector<std::string> notified;        // names of the observed nodes that changed
  std::vector<std::string> seen_at_delete;  // what _delete_vfc found alive
  bool allow_length_from_outside = false;

  static const ClassInfo& static_class_info() {
    static const ClassInfo info =
        ClassBuilder<Loop>(
            "Loop", {&NodePurePython::static_class_info(), &HasContainer::static_class_info(),
                     &Labelled::static_class_info()})
            .constructor({"scene", "name", "a", "b"},
                         [](const BoundArgs& a) {
                           auto scene = a.get<std::shared_ptr<Scene>>("scene");
                           return create(*scene, a.get<std::string>("name"),
                                         a.get<std::string>("a"), a.get<std::string>("b"));
                         })
            .property("length", &Loop::length, &Loop::set_length)
            .build();
    return info;
  }
  const ClassInfo& class_info() const override { return static_class_info(); }

  static std::shared_ptr<Loop> create(Scene& s, const std::string& name, const NodeRef& a,
                                      const NodeRef& b, bool fail_halfway = false) {
    return s.construct<Loop>(name, [&](Loop& loop) {
      loop.main = s.new_cable(name + "/main", {.connections = {a, b}, .length = 10, .EA = 1000});
      if (fail_halfway) throw ValueError("made to fail");
      loop._nodes.push_back(loop.main);
      loop.main->set_manager(loop.self());
      for (const auto& c : loop.main->connections()) c->add_observer(loop.self());
    });
  }

  double length() const { return main->length(); }
  void set_length(double v) {
    node_setter_manageable(*this, "length", [&] {
      ClaimManagement claim(scene(), self());
      main->set_length(v);
    });
  }

  std::vector<NodePtr> depends_on() const override {
    return main && main->is_alive() ? main->connections() : std::vector<NodePtr>{};
  }
  std::string give_python_code() const override {
    const auto c = main->connections();
    return "Loop(s, " + repr_str(name()) + ", " + repr_str(c.front()->name()) + ", " +
           repr_str(c.back()->name()) + ")\n" + "s[" + repr_str(name()) +
           "].length = " + repr_real(length());
  }
  void on_observed_node_changed(const NodePtr& changed) override {
    notified.push_back(changed->name());
  }
  void _delete_vfc() override {
    for (const auto& c : main->connections())
      if (c->is_alive()) seen_at_delete.push_back(c->name());
  }
  bool is_property_change_allowed(const Node& node, const std::string& property) const override {
    return allow_length_from_outside && &node == main.get() && property == "length";
  }
};

// A shackle-like body: read-only mass that follows its size, one managed pin circle.
class Block : public RigidBodyContainerMassReadOnly, public Labelled {
 public:
  std::shared_ptr<Point> pin_point;
  std::shared_ptr<Circle> pin;

  static const ClassInfo& static_class_info() {
    static const ClassInfo info =
        ClassBuilder<Block>("Block", {&RigidBodyContainerMassReadOnly::static_class_info(),
                                      &Labelled::static_class_info()})
            .constructor({"scene", "name", {"size", 1.0}},
                         [](const BoundArgs& a) {
                           auto scene = a.get<std::shared_ptr<Scene>>("scene");
                           return create(*scene, a.get<std::string>("name"), a.get<double>("size"));
                         })
            .property("size", &Block::size, &Block::set_size)
            .build();
    return info;
  }
  const ClassInfo& class_info() const override { return static_class_info(); }

  static std::shared_ptr<Block> create(Scene& s, const std::string& name, double size) {
    return s.construct<Block>(name, [&](Block& b) {
      b.pin_point = s.new_point(name + "/pin_point", {.parent = b.self()});
      b.pin = s.new_circle(name + "/pin", {.parent = b.pin_point, .axis = {0, 1, 0}});
      b._nodes = {b.pin_point, b.pin};
      for (const auto& n : b._nodes) n->set_manager(b.self());
      b.core_set_fixed(kAllFree);
      b.set_size(size);
    });
  }

  double size() const { return size_; }
  void set_size(double size) {
    // The body's own values go through the base setters, under its own manager's claim.
    {
      ClaimManagement claim(scene(), manager());
      RigidBodyContainer::set_mass(size * 0.5);
      RigidBodyContainer::set_cog({0, 0, size / 2});
    }
    ClaimManagement claim(scene(), self());
    pin->set_radius(size / 10);
    size_ = size;
  }

  std::string give_python_code() const override {
    std::string out = "Block(s, " + repr_str(name()) + ", size=" + repr_real(size_) + ")";
    if (const NodePtr p = parent_for_export())
      out += "\ns[" + repr_str(name()) + "].parent = " + repr_str(p->name());
    return out;
  }

 private:
  double size_ = 1.0;
};

// A node that needs another without depending on it (as a hoist needs the node its crane tip hangs
// from): it names that node through _extra_dependencies only.
class Needing : public NodePurePython {
 public:
  NodePtr needed;

  static const ClassInfo& static_class_info() {
    static const ClassInfo info =
        ClassBuilder<Needing>("Needing", {&NodePurePython::static_class_info()})
            .constructor({"scene", "name", "needed"},
                         [](const BoundArgs& a) {
                           auto scene = a.get<std::shared_ptr<Scene>>("scene");
                           auto n = scene->construct<Needing>(a.get<std::string>("name"));
                           n->needed = scene->node(a.get<std::string>("needed"));
                           return n;
                         })
            .build();
    return info;
  }
  const ClassInfo& class_info() const override { return static_class_info(); }

  std::vector<NodePtr> _extra_dependencies() const override {
    return needed ? std::vector<NodePtr>{needed} : std::vector<NodePtr>{};
  }
  std::string give_python_code() const override {
    return "Needing(s, " + repr_str(name()) + ", " + repr_str(needed->name()) + ")";
  }

 protected:
  void _release_references() override { needed.reset(); }
};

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

}  // namespace velm::testing
