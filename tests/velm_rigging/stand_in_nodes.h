// Stand-ins for the package's equipment nodes in the tests of the equipment-list identity: small
// node classes on the host's bases with the HasPoslist mix-in, and a way to register one of them
// under a package class name for the length of a test.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "velm/core/settings.h"
#include "velm/scene/bases.h"
#include "velm/scene/scene.h"
#include "velm_rigging/records/mixins.h"

namespace velm_rigging::stand_in {

// A plain node with the identity, replacing nothing of it; it records the nodes it observes
// changing.
class Tag : public velm::NodePurePython, public HasPoslist {
 public:
  std::vector<std::string> notified;

  static const velm::ClassInfo& static_class_info() {
    static const velm::ClassInfo info =
        velm::ClassBuilder<Tag>(
            "Tag", {&velm::NodePurePython::static_class_info(), &HasPoslist::static_class_info()})
            .build();
    return info;
  }
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  void on_observed_node_changed(const velm::NodePtr& changed) override {
    notified.push_back(changed->name());
  }
};

// A rigid body with the identity: stands in for a shackle or a rope loop, and like them gives
// its own mass to the equipment list.
class Body : public velm::RigidBodyContainer, public HasPoslist {
 public:
  double poslist_mass() const override { return mass(); }
  static const velm::ClassInfo& static_class_info() {
    static const velm::ClassInfo info =
        velm::ClassBuilder<Body>("Body", {&velm::RigidBodyContainer::static_class_info(),
                                          &HasPoslist::static_class_info()})
            .build();
    return info;
  }
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
};

// A rigid body without the identity: stands in for a chafe guard.
class Guard : public velm::RigidBodyContainer {
 public:
  static const velm::ClassInfo& static_class_info() {
    static const velm::ClassInfo info =
        velm::ClassBuilder<Guard>("Guard", {&velm::RigidBodyContainer::static_class_info()})
            .build();
    return info;
  }
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
};

// Registers a stand-in under a package class name for one test and restores the registry after,
// whether or not the real class is loaded.
class ScopedPackageClass {
 public:
  ScopedPackageClass(std::string name, const velm::ClassInfo& info) : name_(std::move(name)) {
    auto& registry = velm::VELM_ADDITIONAL_RUNTIME_MODULES();
    if (const auto* previous = registry.find(name_)) previous_ = *previous;
    registry.set(name_, &info);
  }
  ~ScopedPackageClass() {
    auto& registry = velm::VELM_ADDITIONAL_RUNTIME_MODULES();
    if (previous_)
      registry.set(name_, *previous_);
    else
      registry.erase(name_);
  }
  ScopedPackageClass(const ScopedPackageClass&) = delete;
  ScopedPackageClass& operator=(const ScopedPackageClass&) = delete;

 private:
  std::string name_;
  std::optional<const velm::ClassInfo*> previous_;
};

// Makes a node of class T at the given place with the given mass [t] (rigid bodies) and fixity.
template <class T>
std::shared_ptr<T> make_body(velm::Scene& s, const std::string& name, double mass,
                             const velm::NodePtr& parent = {},
                             const velm::Fixity& fixed = velm::kAllFixed) {
  return s.construct<T>(name, [&](T& b) {
    b.set_parent(parent);
    b.set_fixed(fixed);
    if constexpr (std::is_base_of_v<velm::RigidBody, T>) b.set_mass(mass);
  });
}

}  // namespace velm_rigging::stand_in
