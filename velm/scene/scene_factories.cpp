// The scene's factories of the host's node kinds. Every argument is checked before the node is
// made, so a refused call leaves the scene as it was.
#include <algorithm>

#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/contact.h"
#include "velm/scene/point.h"
#include "velm/scene/resources.h"
#include "velm/scene/scene.h"
#include "velm/scene/visual.h"

namespace velm {

namespace {

// The parent given for a new node, of kind P (or none when allowed); ValueError otherwise.
template <class P>
std::shared_ptr<P> parent_of_kind(const Scene& scene, const NodeRef& ref, const std::string& kind,
                                  const std::string& name, bool required) {
  // The reference is resolved with None allowed. Example: a Point whose parent resolves to a
  // Circle is refused with a ValueError saying it should be a Frame or None. A RigidBody, which
  // Placing::apply treats as a Frame, passes as a Frame parent.
  const NodePtr parent = scene._node_from_node_or_str_or_None(ref);
  const std::string expected = "a " + P::static_class_info().name() + (required ? "" : " or None");
  if (!parent) {
    if (!required) return nullptr;
    throw ValueError("The parent of " + kind + " " + repr_str(name) + " should be " + expected +
                     ", got None");
  }
  auto typed = std::dynamic_pointer_cast<P>(parent);
  if (!typed)
    throw ValueError("The parent of " + kind + " " + repr_str(name) + " should be " + expected +
                     ", got " + parent->repr());
  return typed;
}

// Unlike parent_of_kind, None is never allowed here. The role, parent or child, is named in the
// error.
std::shared_ptr<Circle> circle_of(const Scene& scene, const NodeRef& ref, const char* role,
                                  const std::string& name) {
  const NodePtr node = scene._node_from_node_or_str(ref);
  auto circle = std::dynamic_pointer_cast<Circle>(node);
  if (!circle)
    throw ValueError("The " + std::string(role) + " of GeometricContact " + repr_str(name) +
                     " should be a Circle, got " + node->repr());
  return circle;
}

// The placement of a new frame or body, checked before the node is made.
struct Placing {
  std::shared_ptr<Frame> parent;
  const Vector3& position;
  const Vector3& rotation;
  const Fixity& fixed;

  // The parent kind and the finiteness of both vectors are checked here, so a failure throws
  // before construct and no node is made.
  Placing(const Scene& scene, const std::string& kind, const std::string& name,
          const NodeRef& parent_ref, const Vector3& position, const Vector3& rotation,
          const Fixity& fixed)
      : parent(parent_of_kind<Frame>(scene, parent_ref, kind, name, false)),
        position(position),
        rotation(rotation),
        fixed(fixed) {
    check_finite(position, "position of " + repr_str(name));
    check_finite(rotation, "rotation of " + repr_str(name));
  }
  // apply sets the parent before the position and rotation.
  void apply(Frame& f) const {
    f.core_set_parent(parent);
    f.core_set_position(position);
    f.core_set_rotation(rotation);
    f.core_set_fixed(fixed);
  }
};

}  // namespace

// The name is checked first, then the placing, and only then is the node constructed.
std::shared_ptr<Frame> Scene::new_frame(const std::string& name, const FrameArgs& a) {
  assert_name_available(name);
  const Placing placing(*this, "Frame", name, a.parent, a.position, a.rotation, a.fixed);
  return construct<Frame>(name, [&](Frame& f) { placing.apply(f); });
}

std::shared_ptr<RigidBody> Scene::new_rigidbody(const std::string& name, const RigidBodyArgs& a) {
  assert_name_available(name);
  const Placing placing(*this, "RigidBody", name, a.parent, a.position, a.rotation, a.fixed);
  // A zero mass is allowed, and it matches the binding's default.
  assert1f_positive_or_zero(Num(a.mass), "mass of " + repr_str(name));
  return construct<RigidBody>(name, [&](RigidBody& b) {
    placing.apply(b);
    // Made just now and unmanaged: these setters check the values and change nothing else.
    b.set_mass(a.mass);
    b.set_cog(a.cog);
    b.set_inertia_radii(a.inertia_radii);
  });
}

std::shared_ptr<Point> Scene::new_point(const std::string& name, const PointArgs& a) {
  assert_name_available(name);
  const auto parent = parent_of_kind<Frame>(*this, a.parent, "Point", name, false);
  check_finite(a.position, "position of " + repr_str(name));
  return construct<Point>(name, [&](Point& p) {
    p.core_set_parent(parent);
    p.core_set_position(a.position);
  });
}

std::shared_ptr<Circle> Scene::new_circle(const std::string& name, const CircleArgs& a) {
  assert_name_available(name);
  const auto parent = parent_of_kind<Point>(*this, a.parent, "Circle", name, true);
  check_circle_radius(a.radius, name);
  check_circle_axis(a.axis, name);
  return construct<Circle>(name, [&](Circle& c) {
    c.core_set_parent(parent);
    c.core_set_radius(a.radius);
    c.set_axis(a.axis);
  });
}

// Example: with no connections, endA=a, sheaves=[s1] and endB=b, refs becomes [a, s1, b]. If
// connections is given together with any of the other three, the call is refused.
std::shared_ptr<Cable> Scene::new_cable(const std::string& name, const CableArgs& a) {
  assert_name_available(name);
  std::vector<NodeRef> refs = a.connections;
  if (refs.empty()) {
    if (a.endA.is_none() || a.endB.is_none())
      throw ValueError("Cable " + repr_str(name) + " needs connections, or endA and endB");
    refs.push_back(a.endA);
    refs.insert(refs.end(), a.sheaves.begin(), a.sheaves.end());
    refs.push_back(a.endB);
  } else if (!a.endA.is_none() || !a.endB.is_none() || !a.sheaves.empty()) {
    throw ValueError("Cable " + repr_str(name) +
                     ": give either connections or endA, endB and sheaves, not both");
  }
  // The connections are converted and checked before construct, so a bad connection leaves no
  // half-made cable.
  const auto connections = Cable::_check_and_convert_connections(*this, name, refs);
  // A given length must be strictly positive, whereas EA, diameter and mass per length may each be
  // zero.
  if (a.length) assert1f_positive(Num(*a.length), "length of " + repr_str(name));
  assert1f_positive_or_zero(Num(a.EA), "EA of " + repr_str(name));
  assert1f_positive_or_zero(Num(a.diameter), "diameter of " + repr_str(name));
  assert1f_positive_or_zero(Num(a.mass_per_length), "mass_per_length of " + repr_str(name));
  return construct<Cable>(name, [&](Cable& c) {
    // The checked connections are turned back into NodeRefs, the form that update_connections
    // takes.
    std::vector<NodeRef> given(connections.begin(), connections.end());
    c.update_connections({.connections = given});
    c.set_EA(a.EA);
    c.set_diameter(a.diameter);
    c.set_mass_per_length(a.mass_per_length);
    // Without a length the cable starts unstretched along its current path.
    c.set_length(a.length ? *a.length : c.geometry().path_length);
  });
}

std::shared_ptr<Visual> Scene::new_visual(const std::string& name, const VisualArgs& a) {
  assert_name_available(name);
  const auto parent = parent_of_kind<Frame>(*this, a.parent, "Visual", name, false);
  // The result is not used; set_path below receives the path exactly as given.
  resource_relative_path(a.path);
  check_finite(a.offset, "offset of " + repr_str(name));
  check_finite(a.rotation, "rotation of " + repr_str(name));
  check_finite(a.scale, "scale of " + repr_str(name));
  return construct<Visual>(name, [&](Visual& v) {
    v.core_set_parent(parent);
    v.set_path(a.path);
    v.set_offset(a.offset);
    v.set_rotation(a.rotation);
    v.set_scale(a.scale);
  });
}

std::shared_ptr<Force> Scene::new_force(const std::string& name, const ForceArgs& a) {
  assert_name_available(name);
  const auto parent = parent_of_kind<Point>(*this, a.parent, "Force", name, true);
  check_finite(a.force, "force of " + repr_str(name));
  return construct<Force>(name, [&](Force& f) {
    f.core_set_parent(parent);
    f.set_force(a.force);
  });
}

std::shared_ptr<GeometricContact> Scene::new_geometriccontact(const std::string& name,
                                                              const GeometricContactArgs& a) {
  assert_name_available(name);
  const auto parent = circle_of(*this, a.parent, "parent", name);
  const auto child = circle_of(*this, a.child, "child", name);
  // The same circle given as both parent and child is refused.
  if (parent == child)
    throw ValueError("GeometricContact " + repr_str(name) + " needs two different circles");
  for (double v : {a.swivel, a.rotation_on_parent, a.child_rotation})
    check_finite(v, "angle of GeometricContact " + repr_str(name));

  // The contact places the frame that carries the child circle's point.
  const auto body = std::dynamic_pointer_cast<Frame>(child->point()->parent());
  if (!body)
    throw ValueError("GeometricContact " + repr_str(name) + ": the point of child circle " +
                     repr_str(child->name()) + " is not on a frame or body that can be placed");
  // A body that already has a manager is refused, since the contact becomes its manager below.
  if (const NodePtr m = body->manager())
    throw ValueError("GeometricContact " + repr_str(name) + ": " + repr_str(body->name()) +
                     " is managed by " + repr_str(m->name()) + " and can not be placed");
  // This walks up from the parent circle's point through every ancestor. If the placed body is
  // among them, the call is refused.
  for (NodePtr p = parent->point()->parent(); p; p = p->parent())
    if (p == body)
      throw ValueError("GeometricContact " + repr_str(name) + ": parent circle " +
                       repr_str(parent->name()) + " lies on " + repr_str(body->name()) +
                       ", the body that the contact places");
  // The three helper frames are made inside construct, so their names are checked here, before
  // anything is made.
  for (const char* suffix : {"/_axis_on_parent", "/_pin_hole_connection", "/_axis_on_child"})
    assert_name_available(name + suffix);

  return construct<GeometricContact>(name, [&](GeometricContact& gc) {
    const NodePtr me = gc.self();
    gc.core_set_parent(parent);
    gc.child_ = child;
    gc.body_ = body;
    gc.inside_ = a.inside;
    gc.swivel_ = a.swivel;
    gc.rotation_on_parent_ = a.rotation_on_parent;
    gc.child_rotation_ = a.child_rotation;
    gc.swivel_fixed_ = a.swivel_fixed;
    gc.fixed_to_parent_ = a.fixed_to_parent;
    gc.child_fixed_ = a.child_fixed;
    // The three helper frames form a chain: axis_on_parent, then pin_hole_connection as its child,
    // then axis_on_child as the child of that. All three are then managed by the contact.
    gc.axis_on_parent_ = new_frame(name + "/_axis_on_parent", {});
    gc.pin_hole_connection_ =
        new_frame(name + "/_pin_hole_connection", {.parent = gc.axis_on_parent_});
    gc.axis_on_child_ = new_frame(name + "/_axis_on_child", {.parent = gc.pin_hole_connection_});
    for (const auto& f : {gc.axis_on_parent_, gc.pin_hole_connection_, gc.axis_on_child_})
      f->set_manager(me);
    // Nothing below can fail: the body moves only now.
    gc.place();
    // The body is placed first and only then handed to the contact as its manager.
    body->set_manager(me);
    // Observing both circles and their points lets the contact hear of changes to any of the four.
    for (const NodePtr& n : std::vector<NodePtr>{parent, child, parent->point(), child->point()})
      n->add_observer(me);
  });
}

}  // namespace velm
