// What scripts see of the node classes: their ClassInfos, with the bases mirroring the C++ classes.
#include "velm/core/errors.h"
#include "velm/scene/bases.h"
#include "velm/scene/cable.h"
#include "velm/scene/contact.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_binding.h"
#include "velm/scene/visual.h"

namespace velm {

// None is tested first and gives an empty NodeRef, a string is kept as a name, and a node object
// is wrapped as it is. Any other value raises TypeError naming `what` and the value's type.
NodeRef node_ref_from_value(const Value& v, const std::string& what) {
  if (v.is_none()) return {};
  if (v.is_str()) return NodeRef(v.as_str());
  if (auto n = v.as<Node>()) return NodeRef(n);
  throw TypeError(what + " should be a node or the name of a node, got " + v.type_name() + " " +
                  repr(v));
}

// Each entry goes through node_ref_from_value with the same `what`, so entries may mix nodes,
// names and None; a None entry becomes an empty NodeRef. An empty sequence gives an empty vector,
// and a value that is not a sequence raises TypeError.
std::vector<NodeRef> node_refs_from_value(const Value& v, const std::string& what) {
  if (!v.is_sequence())
    throw TypeError(what + " should be a list of nodes or node names, got " + repr(v));
  std::vector<NodeRef> out;
  for (const Value& e : v.items()) out.push_back(node_ref_from_value(e, what));
  return out;
}

// Holds the eight parameters of the script method Cable.update_connections, all optional. The
// names must match the keys that route_update_from_args reads.
ParamList route_update_params() {
  return {Param::optional("friction_type"),      Param::optional("friction_force_factor"),
          Param::optional("pin_position_cable"), Param::optional("pin_position_circle"),
          Param::optional("connections"),        Param::optional("reversed"),
          Param::optional("max_winding_angles"), Param::optional("offsets")};
}

// Fills a CableRouteUpdate from the arguments of update_connections. Each field is read only
// through get_unless_none or the given-and-not-None test on connections, so leaving an argument
// out, or passing None, does not set that field.
CableRouteUpdate route_update_from_args(const BoundArgs& a) {
  CableRouteUpdate u;
  u.friction_type = a.get_unless_none<std::vector<FrictionType>>("friction_type");
  u.friction_force_factor = a.get_unless_none<OptionalReals>("friction_force_factor");
  u.pin_position_cable = a.get_unless_none<OptionalReals>("pin_position_cable");
  u.pin_position_circle = a.get_unless_none<OptionalReals>("pin_position_circle");
  // Connections are converted by node_refs_from_value rather than a typed get, so names and nodes
  // are both accepted. The explicit None test is needed because node_refs_from_value would raise
  // TypeError on None, which is not a sequence.
  if (a.given("connections") && !a["connections"].is_none())
    u.connections = node_refs_from_value(a["connections"], "connections");
  u.reversed = a.get_unless_none<std::vector<bool>>("reversed");
  u.max_winding_angles = a.get_unless_none<std::vector<double>>("max_winding_angles");
  u.offsets = a.get_unless_none<std::vector<double>>("offsets");
  return u;
}

namespace {

// Builds a script dict in the iteration order of the OrderedMap, with each key turned into a
// string Value.
Value limits_to_value(const OrderedMap<Value>& limits) {
  Value d = Value::dict();
  for (const auto& [k, v] : limits) d.as_dict().set(Value(k), v);
  return d;
}

// Every key must be a string, or TypeError is raised. Values are copied as they are, with no check
// on their type.
OrderedMap<Value> limits_from_value(const Value& v) {
  if (!v.is_dict()) throw TypeError("limits should be a dict, got " + v.type_name());
  OrderedMap<Value> out;
  for (const auto& [k, val] : v.as_dict().items) {
    if (!k.is_str()) throw TypeError("limits are keyed by property name, got " + repr(k));
    out.set(k.as_str(), val);
  }
  return out;
}

// A value that is not a sequence raises ValueError here, where nodes_from_value raises TypeError.
// Each entry is converted by vector3_from_value with the same `what`.
std::vector<Vector3> points_from_value(const Value& v, const std::string& what) {
  if (!v.is_sequence()) throw ValueError(what + " should be a sequence of points, got " + repr(v));
  std::vector<Vector3> out;
  for (const Value& e : v.items()) out.push_back(vector3_from_value(e, what));
  return out;
}

// Friction vectors given by a script; entries of the wrong kind become problem texts.
struct ScriptFriction {
  // One entry per given friction_type entry; an entry of the wrong kind is stored as
  // FrictionType::No so that later entries keep their index.
  std::vector<FrictionType> types;
  // Each holds one optional per list entry; None and wrongly typed entries both give an empty
  // optional.
  OptionalReals factor, cable, circle;
  // Holds one text per rejected argument or entry. When any is present,
  // check_friction_vector_properties returns these texts instead of checking.
  std::vector<std::string> problems;
};

// Converts a list of numbers and None into optionals. Problems are added to the caller's list and
// nothing is thrown. For [1, None, "a"] the result is {1.0, empty, empty}, with one problem for
// "a". A value that is not a list gives an empty result and one problem.
OptionalReals optional_reals(const Value& v, const char* what, std::vector<std::string>& problems) {
  OptionalReals out;
  if (!v.is_sequence()) {
    problems.push_back(std::string(what) + " should be a list, got " + repr(v));
    return out;
  }
  for (const Value& e : v.items()) {
    if (e.is_none()) {
      out.emplace_back();
    } else if (e.is_number()) {
      out.emplace_back(e.as_real());
    } else {
      problems.push_back(std::string(what) + " entries should be numbers or None, got " + repr(e));
      // The empty slot keeps the result as long as the input, so indices still line up with the
      // cable's connections.
      out.emplace_back();
    }
  }
  return out;
}

// Converts all four friction vectors even after a problem is found, so one call reports every
// problem at once.
ScriptFriction script_friction(const Value& types, const Value& factor, const Value& cable,
                               const Value& circle) {
  ScriptFriction f;
  if (!types.is_sequence()) {
    f.problems.push_back("friction_type should be a list, got " + repr(types));
  } else {
    for (const Value& e : types.items()) {
      auto m = e.as<EnumMember>();
      // An entry is accepted only when it is an enum member whose ClassInfo is the very
      // FrictionType info, compared by address. A member of another enum with the same number is
      // rejected.
      if (!m || &m->class_info() != &EnumTraits<FrictionType>::info()) {
        f.problems.push_back("friction_type entries should be FrictionType, got " + repr(e));
        f.types.push_back(FrictionType::No);
      } else {
        f.types.push_back(static_cast<FrictionType>(m->value()));
      }
    }
  }
  f.factor = optional_reals(factor, "friction_force_factor", f.problems);
  f.cable = optional_reals(cable, "pin_position_cable", f.problems);
  f.circle = optional_reals(circle, "pin_position_circle", f.problems);
  return f;
}

// Stricter than node_refs_from_value: names and None are rejected, and every entry must be a node
// object, or TypeError is raised.
std::vector<NodePtr> nodes_from_value(const Value& v, const std::string& what) {
  if (!v.is_sequence()) throw TypeError(what + " should be a list of nodes, got " + repr(v));
  std::vector<NodePtr> out;
  for (const Value& e : v.items()) {
    auto n = e.as<Node>();
    if (!n) throw TypeError(what + " should hold nodes, got " + repr(e));
    out.push_back(n);
  }
  return out;
}

}  // namespace

// The ClassInfo is a function-local static, so it is built on the first call and shared
// afterwards. Every other node class here names it as a base. Entries given only a getter are
// read-only to scripts.
const ClassInfo& Node::static_class_info() {
  // "manager" and "_manager" bind the same getter and setter. The parent and manager setters look
  // up the node through the scene with node_from_value, so they take what that lookup accepts. The
  // observers setter needs node objects, so names are rejected there.
  static const ClassInfo info =
      ClassBuilder<Node>("Node")
          .property_fn(
              "name", [](Node& n) { return Value(n.name()); },
              [](Node& n, const Value& v) { n.set_name(from_value<std::string>(v, "name")); })
          .property("label", &Node::label)
          .property_fn("class_name", [](Node& n) { return Value(n.class_name()); })
          .property_fn("_scene", [](Node& n) { return Value(n.scene().self()); })
          .property_fn(
              "parent", [](Node& n) { return to_value(n.parent()); },
              [](Node& n, const Value& v) { n.set_parent(n.scene().node_from_value(v, true)); })
          .property("parents", &Node::parents)
          .property_fn("parent_for_export", [](Node& n) { return to_value(n.parent_for_export()); })
          .property_fn(
              "manager", [](Node& n) { return to_value(n.manager()); },
              [](Node& n, const Value& v) { n.set_manager(n.scene().node_from_value(v, true)); })
          .property_fn(
              "_manager", [](Node& n) { return to_value(n.manager()); },
              [](Node& n, const Value& v) { n.set_manager(n.scene().node_from_value(v, true)); })
          .property_fn(
              "observers", [](Node& n) { return to_value(n.observers()); },
              [](Node& n, const Value& v) { n.set_observers(nodes_from_value(v, "observers")); })
          .property("color", &Node::color, &Node::set_color)
          .property("visible", &Node::visible, &Node::set_visible)
          .property("_visible", &Node::_visible, &Node::set__visible)
          .property("_always_show_in_tree", &Node::_always_show_in_tree,
                    &Node::set__always_show_in_tree)
          .property_fn(
              "limits", [](Node& n) { return limits_to_value(n.limits()); },
              [](Node& n, const Value& v) { n.set_limits(limits_from_value(v)); })
          .property_fn("tags", [](Node& n) { return to_value(n.tags()); })
          .property("warnings", &Node::warnings)
          .property("item_description", &Node::item_description)
          .method("has_tag", {"tag"},
                  [](Node& n, const BoundArgs& a) {
                    // The tag is converted with the typed get, so a tag that is not a string is
                    // rejected before has_tag runs.
                    return Value(n.has_tag(a.get<std::string>("tag")));
                  })
          .method("add_tag", {"tag"},
                  [](Node& n, const BoundArgs& a) {
                    n.add_tag(a.get<std::string>("tag"));
                    return Value();
                  })
          .method("give_python_code", {},
                  [](Node& n, const BoundArgs&) { return Value(n.give_python_code()); })
          .method("depends_on", {},
                  [](Node& n, const BoundArgs&) { return to_value(n.depends_on()); })
          .method("dissolve", {},
                  [](Node& n, const BoundArgs&) {
                    n.dissolve();
                    return Value();
                  })
          .method("change_parent_to", {"new_parent"},
                  [](Node& n, const BoundArgs& a) {
                    n.change_parent_to(n.scene().node_from_value(a["new_parent"], true));
                    return Value();
                  })
          .method("_verify_change_allowed", {{"func", Value()}},
                  [](Node& n, const BoundArgs& a) {
                    const Value& func = a["func"];
                    // func defaults to None; any value that is not a string is passed on as an
                    // empty string.
                    n._verify_change_allowed(func.is_str() ? func.as_str() : std::string());
                    return Value();
                  })
          .build();
  return info;
}

const ClassInfo& Frame::static_class_info() {
  // Frame builds on Node's info. The six fixed_* properties map onto fixed_dof indices 0 to 5, in
  // the order x, y, z, rx, ry, rz. Global, tilt, heel, trim and connection-force entries are
  // read-only.
  static const ClassInfo info =
      ClassBuilder<Frame>("Frame", {&Node::static_class_info()})
          .property("position", &Frame::position, &Frame::set_position)
          .property("rotation", &Frame::rotation, &Frame::set_rotation)
          .property("x", &Frame::x, &Frame::set_x)
          .property("y", &Frame::y, &Frame::set_y)
          .property("z", &Frame::z, &Frame::set_z)
          .property("rx", &Frame::rx, &Frame::set_rx)
          .property("ry", &Frame::ry, &Frame::set_ry)
          .property("rz", &Frame::rz, &Frame::set_rz)
          .property("fixed", &Frame::fixed, &Frame::set_fixed)
          .property_fn(
              "fixed_x", [](Frame& f) { return Value(f.fixed_dof(0)); },
              [](Frame& f, const Value& v) { f.set_fixed_dof(0, from_value<bool>(v, "fixed_x")); })
          .property_fn(
              "fixed_y", [](Frame& f) { return Value(f.fixed_dof(1)); },
              [](Frame& f, const Value& v) { f.set_fixed_dof(1, from_value<bool>(v, "fixed_y")); })
          .property_fn(
              "fixed_z", [](Frame& f) { return Value(f.fixed_dof(2)); },
              [](Frame& f, const Value& v) { f.set_fixed_dof(2, from_value<bool>(v, "fixed_z")); })
          .property_fn(
              "fixed_rx", [](Frame& f) { return Value(f.fixed_dof(3)); },
              [](Frame& f, const Value& v) { f.set_fixed_dof(3, from_value<bool>(v, "fixed_rx")); })
          .property_fn(
              "fixed_ry", [](Frame& f) { return Value(f.fixed_dof(4)); },
              [](Frame& f, const Value& v) { f.set_fixed_dof(4, from_value<bool>(v, "fixed_ry")); })
          .property_fn(
              "fixed_rz", [](Frame& f) { return Value(f.fixed_dof(5)); },
              [](Frame& f, const Value& v) { f.set_fixed_dof(5, from_value<bool>(v, "fixed_rz")); })
          .property("global_position", &Frame::global_position, &Frame::set_global_position)
          .property("global_rotation", &Frame::global_rotation, &Frame::set_global_rotation)
          .property("gx", &Frame::gx)
          .property("gy", &Frame::gy)
          .property("gz", &Frame::gz)
          .property("heel", &Frame::heel)
          .property("trim", &Frame::trim)
          .property("tilt_x", &Frame::tilt_x)
          .property("tilt_y", &Frame::tilt_y)
          .property("tilt_x_opposite", &Frame::tilt_x_opposite)
          .property("tilt_y_opposite", &Frame::tilt_y_opposite)
          .property("connection_force", &Frame::connection_force)
          .property("connection_force_z", &Frame::connection_force_z)
          .method("to_glob_position", {"position"},
                  [](Frame& f, const BoundArgs& a) {
                    // The four conversion methods each take one vector converted by a typed get
                    // and return the converted vector.
                    return to_value(f.to_glob_position(a.get<Vector3>("position")));
                  })
          .method("to_loc_position", {"position"},
                  [](Frame& f, const BoundArgs& a) {
                    return to_value(f.to_loc_position(a.get<Vector3>("position")));
                  })
          .method("to_glob_direction", {"direction"},
                  [](Frame& f, const BoundArgs& a) {
                    return to_value(f.to_glob_direction(a.get<Vector3>("direction")));
                  })
          .method("to_loc_direction", {"direction"},
                  [](Frame& f, const BoundArgs& a) {
                    return to_value(f.to_loc_direction(a.get<Vector3>("direction")));
                  })
          .build();
  return info;
}

// RigidBody builds on Frame, so scripts see Node, Frame and these mass and centre-of-gravity
// properties. applied_force is read-only.
const ClassInfo& RigidBody::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<RigidBody>("RigidBody", {&Frame::static_class_info()})
          .property("mass", &RigidBody::mass, &RigidBody::set_mass)
          .property("cog", &RigidBody::cog, &RigidBody::set_cog)
          .property("cogx", &RigidBody::cogx, &RigidBody::set_cogx)
          .property("cogy", &RigidBody::cogy, &RigidBody::set_cogy)
          .property("cogz", &RigidBody::cogz, &RigidBody::set_cogz)
          .property("inertia_radii", &RigidBody::inertia_radii, &RigidBody::set_inertia_radii)
          .property("applied_force", &RigidBody::applied_force)
          .build();
  return info;
}

// Point builds on Node directly, not on Frame. gz, applied_force and force are read-only.
const ClassInfo& Point::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<Point>("Point", {&Node::static_class_info()})
          .property("position", &Point::position, &Point::set_position)
          .property("x", &Point::x, &Point::set_x)
          .property("y", &Point::y, &Point::set_y)
          .property("z", &Point::z, &Point::set_z)
          .property("global_position", &Point::global_position, &Point::set_global_position)
          .property("gz", &Point::gz)
          .property("applied_force", &Point::applied_force)
          .property("force", &Point::force)
          .build();
  return info;
}

// global_axis and global_position are read-only, derived from the pose of the circle.
const ClassInfo& Circle::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<Circle>("Circle", {&Node::static_class_info()})
          .property("radius", &Circle::radius, &Circle::set_radius)
          .property("axis", &Circle::axis, &Circle::set_axis)
          .property("global_axis", &Circle::global_axis)
          .property("global_position", &Circle::global_position)
          .property("is_roundbar", &Circle::is_roundbar, &Circle::set_is_roundbar)
          .build();
  return info;
}

// Each underscore property binds the same getter and, where present, the same setter as its public
// twin, so both names read and write one value. The pin positions are read-only under both names.
const ClassInfo& Cable::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<Cable>("Cable", {&Node::static_class_info()})
          .property("EA", &Cable::EA, &Cable::set_EA)
          .property("diameter", &Cable::diameter, &Cable::set_diameter)
          .property("length", &Cable::length, &Cable::set_length)
          .property("mass_per_length", &Cable::mass_per_length, &Cable::set_mass_per_length)
          .property_fn(
              "connections", [](Cable& c) { return to_value(c.connections()); },
              [](Cable& c, const Value& v) {
                // Uses node_refs_from_value, so a script may give nodes, names or None entries.
                c.set_connections(node_refs_from_value(v, "connections"));
              })
          .property("reversed", &Cable::reversed, &Cable::set_reversed)
          .property("offsets", &Cable::offsets, &Cable::set_offsets)
          .property("max_winding_angles", &Cable::max_winding_angles,
                    &Cable::set_max_winding_angles)
          .property("friction_type", &Cable::friction_type, &Cable::set_friction_type)
          .property("_friction_type", &Cable::friction_type, &Cable::set_friction_type)
          .property("friction_force_factor", &Cable::friction_force_factor,
                    &Cable::set_friction_force_factor)
          .property("_friction_force_factor", &Cable::friction_force_factor,
                    &Cable::set_friction_force_factor)
          .property("pin_position_cable", &Cable::pin_position_cable)
          .property("_pin_position_cable", &Cable::pin_position_cable)
          .property("pin_position_circle", &Cable::pin_position_circle)
          .property("_pin_position_circle", &Cable::pin_position_circle)
          .property("_isloop", &Cable::_isloop)
          .property("_draw_fat", &Cable::_draw_fat, &Cable::set__draw_fat)
          .property("tension", &Cable::tension)
          .property("friction_forces", &Cable::friction_forces)
          .property("calculated_friction_factor", &Cable::calculated_friction_factor)
          .property("stretch", &Cable::stretch)
          .property("segment_lengths", &Cable::segment_lengths)
          .property("angles_at_connections", &Cable::angles_at_connections)
          .method("update_connections", route_update_params(),
                  [](Cable& c, const BoundArgs& a) {
                    // Every argument of update_connections is optional; only the ones given reach
                    // the CableRouteUpdate.
                    c.update_connections(route_update_from_args(a));
                    return Value();
                  })
          .method("_set_no_loop", {},
                  [](Cable& c, const BoundArgs&) {
                    c._set_no_loop();
                    return Value();
                  })
          .method("_unset_no_loop", {},
                  [](Cable& c, const BoundArgs&) {
                    c._unset_no_loop();
                    return Value();
                  })
          .method("update", {},
                  [](Cable& c, const BoundArgs&) {
                    c.update();
                    return Value();
                  })
          .method("get_point_along_cable", {"fraction"},
                  [](Cable& c, const BoundArgs& a) {
                    return to_value(c.get_point_along_cable(a.get<double>("fraction")));
                  })
          .method("get_zero_friction_sticky_data_from_current_geometry", {},
                  [](Cable& c, const BoundArgs&) {
                    // The C++ call returns a pair, which scripts receive as a tuple in the order
                    // (cable, circle).
                    const auto [cable, circle] =
                        c.get_zero_friction_sticky_data_from_current_geometry();
                    return Value::tuple({to_value(cable), to_value(circle)});
                  })
          .static_method("_check_and_convert_connections", {"scene", "name", "connections"},
                         [](const BoundArgs& a) {
                           auto scene = a.get<std::shared_ptr<Scene>>("scene");
                           // A null scene is rejected here, before it is dereferenced.
                           if (!scene) throw TypeError("scene should be a Scene, got None");
                           return to_value(Cable::_check_and_convert_connections(
                               *scene, a.get<std::string>("name"),
                               node_refs_from_value(a["connections"], "connections")));
                         })
          .static_method(
              "check_friction_vector_properties",
              {"connections",
               "friction_type",
               "friction_force_factor",
               "pin_position_cable",
               "pin_position_circle",
               {"is_loop_with_single_positional_connection", false},
               {"first_con_is_endA", false},
               {"last_con_is_endB", false},
               {"last_con_is_turn", false}},
              [](const BoundArgs& a) {
                // The four flags default to False. Wrongly typed friction entries come back as a
                // list of problem texts, not as an exception. Connections, however, must be node
                // objects, and nodes_from_value raises TypeError otherwise.
                ScriptFriction f =
                    script_friction(a["friction_type"], a["friction_force_factor"],
                                    a["pin_position_cable"], a["pin_position_circle"]);
                // When any problem text exists, the check itself is skipped and only those texts
                // are returned.
                if (!f.problems.empty()) return to_value(f.problems);
                return to_value(Cable::check_friction_vector_properties(
                    nodes_from_value(a["connections"], "connections"), f.types, f.factor, f.cable,
                    f.circle, a.get<bool>("is_loop_with_single_positional_connection"),
                    a.get<bool>("first_con_is_endA"), a.get<bool>("last_con_is_endB"),
                    a.get<bool>("last_con_is_turn")));
              })
          .build();
  return info;
}

// child and the three underscore axis and pin-hole entries are read-only; the others are read and
// write.
const ClassInfo& GeometricContact::static_class_info() {
  using GC = GeometricContact;
  static const ClassInfo info =
      ClassBuilder<GC>("GeometricContact", {&Node::static_class_info()})
          .property("child", &GC::child)
          .property("inside", &GC::inside, &GC::set_inside)
          .property("swivel", &GC::swivel, &GC::set_swivel)
          .property("swivel_fixed", &GC::swivel_fixed, &GC::set_swivel_fixed)
          .property("rotation_on_parent", &GC::rotation_on_parent, &GC::set_rotation_on_parent)
          .property("fixed_to_parent", &GC::fixed_to_parent, &GC::set_fixed_to_parent)
          .property("child_rotation", &GC::child_rotation, &GC::set_child_rotation)
          .property("child_fixed", &GC::child_fixed, &GC::set_child_fixed)
          .property("_axis_on_parent", &GC::_axis_on_parent)
          .property("_pin_hole_connection", &GC::_pin_hole_connection)
          .property("_axis_on_child", &GC::_axis_on_child)
          .build();
  return info;
}

// Visual adds four read-write properties on top of Node.
const ClassInfo& Visual::static_class_info() {
  static const ClassInfo info = ClassBuilder<Visual>("Visual", {&Node::static_class_info()})
                                    .property("path", &Visual::path, &Visual::set_path)
                                    .property("offset", &Visual::offset, &Visual::set_offset)
                                    .property("rotation", &Visual::rotation, &Visual::set_rotation)
                                    .property("scale", &Visual::scale, &Visual::set_scale)
                                    .build();
  return info;
}

// force and fz are both read and write.
const ClassInfo& Force::static_class_info() {
  static const ClassInfo info = ClassBuilder<Force>("Force", {&Node::static_class_info()})
                                    .property("force", &Force::force, &Force::set_force)
                                    .property("fz", &Force::fz, &Force::set_fz)
                                    .build();
  return info;
}

// --- bases of package nodes

const ClassInfo& NodePurePython::static_class_info() {
  // This ClassInfo and those of NodeSingleton, HasNotVisibleOrSelectable and HasParentCore add
  // nothing to Node. They exist so that scripts see these classes among the bases.
  static const ClassInfo info =
      ClassBuilder<NodePurePython>("NodePurePython", {&Node::static_class_info()}).build();
  return info;
}

// _nodes is read straight from the member field, and scripts can read it only.
const ClassInfo& HasContainer::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<HasContainer>("HasContainer", {&Node::static_class_info()})
          .property_fn("_nodes", [](HasContainer& c) { return to_value(c._nodes); })
          .method("dissolve_some", {},
                  [](HasContainer& c, const BoundArgs&) {
                    c.dissolve_some();
                    return Value();
                  })
          .build();
  return info;
}

const ClassInfo& NodeSingleton::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<NodeSingleton>("NodeSingleton", {&Node::static_class_info()}).build();
  return info;
}

const ClassInfo& HasNotVisibleOrSelectable::static_class_info() {
  static const ClassInfo info = ClassBuilder<HasNotVisibleOrSelectable>(
                                    "HasNotVisibleOrSelectable", {&Node::static_class_info()})
                                    .build();
  return info;
}

const ClassInfo& HasParentCore::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<HasParentCore>("HasParentCore", {&Node::static_class_info()}).build();
  return info;
}

// imported_nodes is read-only. load_subscene takes the resource as a string.
const ClassInfo& HasSubScene::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<HasSubScene>("HasSubScene", {&Node::static_class_info()})
          .property("imported_nodes", &HasSubScene::imported_nodes)
          .method("load_subscene", {"resource"},
                  [](HasSubScene& n, const BoundArgs& a) {
                    n.load_subscene(a.get<std::string>("resource"));
                    return Value();
                  })
          .build();
  return info;
}

const ClassInfo& RigidBodyContainer::static_class_info() {
  // The info has two bases, RigidBody and HasContainer, so scripts see the members of both. The
  // footprint setter takes a sequence of points and raises ValueError on anything else.
  static const ClassInfo info =
      ClassBuilder<RigidBodyContainer>("RigidBodyContainer", {&RigidBody::static_class_info(),
                                                              &HasContainer::static_class_info()})
          .property_fn(
              "footprint", [](RigidBodyContainer& c) { return to_value(c.footprint()); },
              [](RigidBodyContainer& c, const Value& v) {
                c.set_footprint(points_from_value(v, "footprint"));
              })
          .method("add_footprint_python_code", {},
                  [](RigidBodyContainer& c, const BoundArgs&) {
                    return Value(c.add_footprint_python_code());
                  })
          .build();
  return info;
}

// Adds no properties or methods; what scripts see comes from RigidBodyContainer and its bases.
const ClassInfo& RigidBodyContainerMassReadOnly::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<RigidBodyContainerMassReadOnly>("RigidBodyContainerMassReadOnly",
                                                   {&RigidBodyContainer::static_class_info()})
          .build();
  return info;
}

}  // namespace velm
