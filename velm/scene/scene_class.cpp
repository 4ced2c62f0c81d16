// What scripts see of the scene (`s`), and the registration of the scene module.
#include <mutex>

#include "velm/core/errors.h"
#include "velm/core/friction_type.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/scene/bases.h"
#include "velm/scene/cable.h"
#include "velm/scene/contact.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_binding.h"
#include "velm/scene/visual.h"

namespace velm {

namespace {

// None gives a null pointer, which callers such as nodes_where pass on as "no kind given"; a class
// object gives the ClassInfo it describes; any other value is refused with a TypeError that starts
// with the argument's name.
const ClassInfo* class_from_value(const Value& v, const std::string& what) {
  if (v.is_none()) return nullptr;
  if (auto c = v.as<ClassObject>()) return &c->described();
  throw TypeError(what + " should be a class, got " + repr(v));
}

// Each element goes through Scene::node_from_value without the None flag, so every element must
// resolve to a node. An empty sequence gives an empty vector, and a non-sequence is refused before
// any element is looked at.
std::vector<NodePtr> nodes_of(const Scene& s, const Value& v, const std::string& what) {
  if (!v.is_sequence()) throw TypeError(what + " should be a list of nodes, got " + repr(v));
  std::vector<NodePtr> out;
  for (const Value& e : v.items()) out.push_back(s.node_from_value(e));
  return out;
}

// None gives an empty list. new_cable reads an empty connections or sheaves list as "not given",
// so None and an empty list behave the same there.
std::vector<NodeRef> optional_refs(const BoundArgs& a, const char* name) {
  if (a[name].is_none()) return {};
  return node_refs_from_value(a[name], name);
}

using Setter = void (Scene::*)(double);
using Getter = double (Scene::*)() const;

}  // namespace

// Built once on first use, as a function-local static. Scripts can read and write only mobility on
// solver settings.
const ClassInfo& SolverSettings::static_class_info() {
  static const ClassInfo info =
      ClassBuilder<SolverSettings>("SolverSettings")
          .property("mobility", &SolverSettings::mobility, &SolverSettings::set_mobility)
          .build();
  return info;
}

const ClassInfo& SceneState::static_class_info() {
  // Registered with no members: scripts can only hold a state and give it back through the scene's
  // state property.
  static const ClassInfo info = ClassBuilder<SceneState>("SceneState").build();
  return info;
}

namespace {

// Script callables for the solving calls: None, or an object that scripts can call.
ObjectPtr callable_from_value(const Value& v, const char* what) {
  // None becomes a null pointer, so the converters below return an empty std::function and the
  // scene sees no callable at all. Any object passes this test.
  if (v.is_none()) return nullptr;
  if (!v.is_object())
    throw TypeError(std::string(what) + " should be None or callable, got " + velm::repr(v));
  return v.as_object();
}

// The lambda holds the script object by value, so the object stays alive as long as the StopFunc.
// It is called with no arguments, and its result is read through truthy.
Scene::StopFunc stop_from_value(const Value& v) {
  const ObjectPtr f = callable_from_value(v, "do_terminate_func");
  if (!f) return {};
  return [f] { return truthy(f->call({})); };
}

// The text is passed as the only positional argument, and whatever the script returns is dropped.
Scene::FeedbackFunc feedback_from_value(const Value& v) {
  const ObjectPtr f = callable_from_value(v, "feedback_func");
  if (!f) return {};
  return [f](const std::string& text) { f->call({{Value(text)}, {}}); };
}

// The reverse wrapping, for handing a C++ StopFunc to a script. Because of the short-circuit in
// stop && stop(), an empty StopFunc still gives scripts a callable that returns false.
Value stop_to_value(const Scene::StopFunc& stop) {
  return make_function("do_terminate_func", {},
                       [stop](const BoundArgs&) { return Value(stop && stop()); });
}

// An empty FeedbackFunc still gives scripts a callable. It ignores the text and returns None.
Value feedback_to_value(const Scene::FeedbackFunc& feedback) {
  return make_function("feedback_func", {"text"}, [feedback](const BoundArgs& a) {
    if (feedback) feedback(a.get<std::string>("text"));
    return Value();
  });
}

// An empty function gives None here, unlike the two wrappers above, so scripts can tell whether a
// GUI solver is set. The script-facing signature takes a scene plus the two control callables,
// which default to None and are turned back into C++ functions by stop_from_value and
// feedback_from_value.
Value gui_solve_func_to_value(const Scene::GuiSolveFunc& f) {
  if (!f) return Value();
  return make_function(
      "gui_solve_func", {"scene", {"do_terminate_func", Value()}, {"feedback_func", Value()}},
      [f](const BoundArgs& a) {
        // Only a Scene object is accepted as the first argument; anything else is a TypeError
        // before f runs.
        auto scene = a["scene"].as<Scene>();
        if (!scene) throw TypeError("gui_solve_func needs a Scene, got " + velm::repr(a["scene"]));
        return Value(f(*scene, stop_from_value(a["do_terminate_func"]),
                       feedback_from_value(a["feedback_func"])));
      });
}

// The opposite direction: a script callable becomes a GuiSolveFunc. When it is called, the scene
// is passed as its script object s.self(), and the C++ stop and feedback functions are wrapped by
// the two converters above, so the script always receives callables, never None.
Scene::GuiSolveFunc gui_solve_func_from_value(const Value& v) {
  const ObjectPtr f = callable_from_value(v, "gui_solve_func");
  if (!f) return {};
  return [f](Scene& s, const Scene::StopFunc& stop, const Scene::FeedbackFunc& feedback) {
    return truthy(
        f->call({{Value(s.self()), stop_to_value(stop), feedback_to_value(feedback)}, {}}));
  };
}

using SceneBuilder = ClassBuilder<Scene>;

// The constructor and the properties: the environment, the time, the manager, the nodes, the state.
void declare_properties(SceneBuilder& b) {
  // The constructor takes no arguments; every environment setting starts at whatever default Scene
  // gives it.
  b.constructor({}, [](const BoundArgs&) { return std::make_shared<Scene>(); });
  // Eight environment settings are bound by one loop over this table. A new row needs a getter of
  // the form double() const and a setter of the form void(double), because of the Getter and
  // Setter aliases.
  const std::pair<const char*, std::pair<Getter, Setter>> settings[] = {
      {"g", {&Scene::g, &Scene::set_g}},
      {"waterlevel", {&Scene::waterlevel, &Scene::set_waterlevel}},
      {"rho_water", {&Scene::rho_water, &Scene::set_rho_water}},
      {"rho_air", {&Scene::rho_air, &Scene::set_rho_air}},
      {"wind_direction", {&Scene::wind_direction, &Scene::set_wind_direction}},
      {"wind_velocity", {&Scene::wind_velocity, &Scene::set_wind_velocity}},
      {"current_direction", {&Scene::current_direction, &Scene::set_current_direction}},
      {"current_velocity", {&Scene::current_velocity, &Scene::set_current_velocity}}};
  for (const auto& [name, access] : settings) b.property(name, access.first, access.second);
  // Read-only here, with no setter. Scripts change solver settings through the mobility property
  // of the object they get back.
  b.property_fn("solver_settings", [](Scene& s) { return Value(s.solver_settings()); });
  // The setter passes the script value to Scene::set_t unconverted, so any type check on t happens
  // there.
  b.property_fn(
      "t", [](Scene& s) { return s.t(); }, [](Scene& s, const Value& v) { s.set_t(v); });
  // The setter calls node_from_value with the flag true, the same form the bindings use wherever
  // None is allowed (the None-defaulted fixed_to and other arguments, and
  // _node_from_node_or_str_or_None).
  b.property_fn(
      "current_manager", [](Scene& s) { return to_value(s.current_manager()); },
      [](Scene& s, const Value& v) { s.set_current_manager(s.node_from_value(v, true)); });
  // Both are read-only: _nodes is converted with to_value, and node_names is bound straight to the
  // member function.
  b.property_fn("_nodes", [](Scene& s) { return to_value(s._nodes()); });
  b.property("node_names", &Scene::node_names);
  // Reading wraps the scene's current state. Writing accepts only a SceneState object, and
  // anything else is refused with a TypeError before set_state is called.
  b.property_fn(
      "state", [](Scene& s) { return Value(s.state()); },
      [](Scene& s, const Value& v) {
        auto state = v.as<SceneState>();
        if (!state) throw TypeError("state should be a SceneState, got " + velm::repr(v));
        s.set_state(*state);
      });
}

// The factories of the host's node kinds.
void declare_factories(SceneBuilder& b) {
  // The bound arguments are gathered into FrameArgs with designated initializers, which C++
  // requires to be written in declaration order. The default fixed=true reaches the scene as a
  // Fixity through a.get<Fixity>.
  b.method("new_frame",
           {"name",
            {"parent", Value()},
            {"position", Value::tuple({0, 0, 0})},
            {"rotation", Value::tuple({0, 0, 0})},
            {"fixed", true}},
           [](Scene& s, const BoundArgs& a) {
             return to_value(s.new_frame(a.get<std::string>("name"),
                                         {.parent = node_ref_from_value(a["parent"], "parent"),
                                          .position = a.get<Vector3>("position"),
                                          .rotation = a.get<Vector3>("rotation"),
                                          .fixed = a.get<Fixity>("fixed")}));
           });
  // Defaults: a mass of 0.0, which Scene::new_rigidbody accepts because it requires only a
  // non-negative mass; cog and inertia radii at zero; no parent; and fixed as for frames.
  b.method("new_rigidbody",
           {"name",
            {"mass", 0.0},
            {"cog", Value::tuple({0, 0, 0})},
            {"inertia_radii", Value::tuple({0, 0, 0})},
            {"parent", Value()},
            {"position", Value::tuple({0, 0, 0})},
            {"rotation", Value::tuple({0, 0, 0})},
            {"fixed", true}},
           [](Scene& s, const BoundArgs& a) {
             return to_value(s.new_rigidbody(a.get<std::string>("name"),
                                             {.mass = a.get<double>("mass"),
                                              .cog = a.get<Vector3>("cog"),
                                              .inertia_radii = a.get<Vector3>("inertia_radii"),
                                              .parent = node_ref_from_value(a["parent"], "parent"),
                                              .position = a.get<Vector3>("position"),
                                              .rotation = a.get<Vector3>("rotation"),
                                              .fixed = a.get<Fixity>("fixed")}));
           });
  // With no parent and no position given, the point sits at the origin with no frame.
  b.method("new_point", {"name", {"parent", Value()}, {"position", Value::tuple({0, 0, 0})}},
           [](Scene& s, const BoundArgs& a) {
             return to_value(s.new_point(a.get<std::string>("name"),
                                         {.parent = node_ref_from_value(a["parent"], "parent"),
                                          .position = a.get<Vector3>("position")}));
           });
  // Here parent has no default, so a script must name one. Scene::new_circle also requires it to
  // be a Point, and refuses None.
  b.method("new_circle", {"name", "parent", {"axis", Value::tuple({0, 1, 0})}, {"radius", 1.0}},
           [](Scene& s, const BoundArgs& a) {
             return to_value(s.new_circle(a.get<std::string>("name"),
                                          {.parent = node_ref_from_value(a["parent"], "parent"),
                                           .axis = a.get<Vector3>("axis"),
                                           .radius = a.get<double>("radius")}));
           });
  // All of connections, endA, endB and sheaves default to None. Scene::new_cable accepts either
  // connections alone, or endA and endB with optional sheaves. A length of None reaches the scene
  // as an empty optional, which there means the cable's current path length.
  b.method("new_cable",
           {"name",
            {"connections", Value()},
            {"endA", Value()},
            {"endB", Value()},
            {"sheaves", Value()},
            {"length", Value()},
            {"EA", 0.0},
            {"diameter", 0.0},
            {"mass_per_length", 0.0}},
           [](Scene& s, const BoundArgs& a) {
             return to_value(s.new_cable(a.get<std::string>("name"),
                                         {.connections = optional_refs(a, "connections"),
                                          .endA = node_ref_from_value(a["endA"], "endA"),
                                          .endB = node_ref_from_value(a["endB"], "endB"),
                                          .sheaves = optional_refs(a, "sheaves"),
                                          .length = a.get<std::optional<double>>("length"),
                                          .EA = a.get<double>("EA"),
                                          .diameter = a.get<double>("diameter"),
                                          .mass_per_length = a.get<double>("mass_per_length")}));
           });
  // path has no default even though it comes after the defaulted parent, so scripts must give it.
  // The scale defaults to (1, 1, 1), which leaves the shape unscaled.
  b.method("new_visual",
           {"name",
            {"parent", Value()},
            "path",
            {"offset", Value::tuple({0, 0, 0})},
            {"rotation", Value::tuple({0, 0, 0})},
            {"scale", Value::tuple({1, 1, 1})}},
           [](Scene& s, const BoundArgs& a) {
             return to_value(s.new_visual(a.get<std::string>("name"),
                                          {.parent = node_ref_from_value(a["parent"], "parent"),
                                           .path = a.get<std::string>("path"),
                                           .offset = a.get<Vector3>("offset"),
                                           .rotation = a.get<Vector3>("rotation"),
                                           .scale = a.get<Vector3>("scale")}));
           });
  // As with circles, parent is required, and Scene::new_force demands a Point.
  b.method("new_force", {"name", "parent", {"force", Value::tuple({0, 0, 0})}},
           [](Scene& s, const BoundArgs& a) {
             return to_value(s.new_force(a.get<std::string>("name"),
                                         {.parent = node_ref_from_value(a["parent"], "parent"),
                                          .force = a.get<Vector3>("force")}));
           });
  // Both circles are required; the three angles default to 0.0, and only swivel_fixed starts true.
  // Scene::new_geometriccontact checks all of them before anything is made.
  b.method(
      "new_geometriccontact",
      {"name",
       "parent",
       "child",
       {"inside", false},
       {"swivel", 0.0},
       {"rotation_on_parent", 0.0},
       {"child_rotation", 0.0},
       {"swivel_fixed", true},
       {"fixed_to_parent", false},
       {"child_fixed", false}},
      [](Scene& s, const BoundArgs& a) {
        return to_value(s.new_geometriccontact(
            a.get<std::string>("name"), {.parent = node_ref_from_value(a["parent"], "parent"),
                                         .child = node_ref_from_value(a["child"], "child"),
                                         .inside = a.get<bool>("inside"),
                                         .swivel = a.get<double>("swivel"),
                                         .rotation_on_parent = a.get<double>("rotation_on_parent"),
                                         .child_rotation = a.get<double>("child_rotation"),
                                         .swivel_fixed = a.get<bool>("swivel_fixed"),
                                         .fixed_to_parent = a.get<bool>("fixed_to_parent"),
                                         .child_fixed = a.get<bool>("child_fixed")}));
      });
}

// The names of nodes: free ones and lookups.
void declare_names(SceneBuilder& b) {
  b.method("available_name_like", {"like"}, [](Scene& s, const BoundArgs& a) {
    return Value(s.available_name_like(a.get<std::string>("like")));
  });
  b.method("name_available", {"name"}, [](Scene& s, const BoundArgs& a) {
    return Value(s.name_available(a.get<std::string>("name")));
  });
  // Returns None on success. A taken name shows to scripts only as the exception raised by
  // Scene::assert_name_available.
  b.method("assert_name_available", {"name"}, [](Scene& s, const BoundArgs& a) {
    s.assert_name_available(a.get<std::string>("name"));
    return Value();
  });
  b.method("node_exists", {"name"}, [](Scene& s, const BoundArgs& a) {
    return Value(s.node_exists(a.get<std::string>("name")));
  });
  // Two lookups differ only in the None flag: the first needs a node or a name that resolves, the
  // second also lets None through.
  b.method("_node_from_node_or_str", {"node"},
           [](Scene& s, const BoundArgs& a) { return to_value(s.node_from_value(a["node"])); });
  b.method("_node_from_node_or_str_or_None", {"node"}, [](Scene& s, const BoundArgs& a) {
    return to_value(s.node_from_value(a["node"], true));
  });
}

// The queries over the nodes.
void declare_queries(SceneBuilder& b) {
  // Both filters are optional. A kind of None reaches nodes_where as a null ClassInfo pointer, and
  // a fixed_to of None as a null node.
  b.method("nodes_where", {{"kind", Value()}, {"fixed_to", Value()}},
           [](Scene& s, const BoundArgs& a) {
             return to_value(s.nodes_where(class_from_value(a["kind"], "kind"),
                                           s.node_from_value(a["fixed_to"], true)));
           });
  // class_from_value lets None through as a null pointer, so None has to be refused here, because
  // nodes_of_type takes a ClassInfo reference.
  b.method("nodes_of_type", {"kind"}, [](Scene& s, const BoundArgs& a) {
    const ClassInfo* kind = class_from_value(a["kind"], "kind");
    if (!kind) throw TypeError("kind should be a class, got None");
    return to_value(s.nodes_of_type(*kind));
  });
  // parent must resolve to a node. recursive defaults to false.
  b.method("nodes_with_parent", {"parent", {"recursive", false}}, [](Scene& s, const BoundArgs& a) {
    return to_value(s.nodes_with_parent(s.node_from_value(a["parent"]), a.get<bool>("recursive")));
  });
  // Every element of nodes must resolve, through nodes_of. required_type is optional, and None
  // reaches the scene as a null pointer.
  b.method("common_ancestor_of_nodes", {"nodes", {"required_type", Value()}},
           [](Scene& s, const BoundArgs& a) {
             return to_value(
                 s.common_ancestor_of_nodes(nodes_of(s, a["nodes"], "nodes"),
                                            class_from_value(a["required_type"], "required_type")));
           });
  // other may be None, through the flag true, while node must resolve.
  b.method("node_is_fully_fixed_to", {"node", {"other", Value()}},
           [](Scene& s, const BoundArgs& a) {
             return Value(s.node_is_fully_fixed_to(s.node_from_value(a["node"]),
                                                   s.node_from_value(a["other"], true)));
           });
  b.method("node_is_fully_fixed_to_world", {"node"}, [](Scene& s, const BoundArgs& a) {
    return Value(s.node_is_fully_fixed_to_world(s.node_from_value(a["node"])));
  });
}

// Removing nodes.
void declare_removal(SceneBuilder& b) {
  b.method("delete", {"node"}, [](Scene& s, const BoundArgs& a) {
    s.delete_node(s.node_from_value(a["node"]));
    return Value();
  });
  // Every element is checked before _unmanage_and_delete runs, so a refusal deletes nothing.
  // Example: ["a", n, 5] throws at 5 with the scene unchanged, while ["gone", n], where no node is
  // called gone, passes only n on.
  b.method("_unmanage_and_delete", {"nodes"}, [](Scene& s, const BoundArgs& a) {
    const Value& given = a["nodes"];
    if (!given.is_sequence()) throw TypeError("nodes should be a list, got " + velm::repr(given));
    // Nodes, or names of nodes; a name that no node has any more is skipped like a dead node.
    // Anything else is refused before anything goes.
    std::vector<NodePtr> nodes;
    for (const Value& e : given.items()) {
      if (auto n = e.as<Node>())
        nodes.push_back(n);
      else if (!e.is_str())
        throw TypeError("nodes should hold nodes or names of nodes, got " + velm::repr(e));
      else if (s.node_exists(e.as_str()))
        nodes.push_back(s.node(e.as_str()));
    }
    s._unmanage_and_delete(nodes);
    return Value();
  });
  // Both return None; any failure shows as an exception from the scene.
  b.method("clear", {}, [](Scene& s, const BoundArgs&) {
    s.clear();
    return Value();
  });
  b.method("dissolve", {"node"}, [](Scene& s, const BoundArgs& a) {
    s.dissolve(s.node_from_value(a["node"]));
    return Value();
  });
}

// Property documentation, resources, save and load.
void declare_documents_and_files(SceneBuilder& b) {
  // node must resolve. An unknown property gives None. A known one is copied into a new
  // NodePropertyInfo, so the script object does not share the scene's own record.
  b.method("give_documentation", {"node", "property"}, [](Scene& s, const BoundArgs& a) {
    const NodePtr node = s.node_from_value(a["node"]);
    const NodePropertyInfo* doc = s.give_documentation(*node, a.get<std::string>("property"));
    if (!doc) return Value();
    return Value(std::make_shared<NodePropertyInfo>(*doc));
  });
  // Both flags default to true, so the search covers the current directory and its subdirectories
  // unless a script narrows it.
  b.method("get_resource_list",
           {"pattern", {"include_current_dir", true}, {"include_subdirs", true}},
           [](Scene& s, const BoundArgs& a) {
             return to_value(s.get_resource_list(a.get<std::string>("pattern"),
                                                 a.get<bool>("include_current_dir"),
                                                 a.get<bool>("include_subdirs")));
           });
  // The path the scene returns is handed to scripts as plain text through .string().
  b.method("get_resource_path", {"resource"}, [](Scene& s, const BoundArgs& a) {
    return Value(s.get_resource_path(a.get<std::string>("resource")).string());
  });
  b.method("give_python_code", {},
           [](Scene& s, const BoundArgs&) { return Value(s.give_python_code()); });
  // copy returns to scripts whatever object Scene::copy gives back; give_python_code returns the
  // scene's generated code as text.
  b.method("copy", {}, [](Scene& s, const BoundArgs&) { return Value(s.copy()); });
  b.method("run_code", {"code"}, [](Scene& s, const BoundArgs& a) {
    s.run_code(a.get<std::string>("code"));
    return Value();
  });
}

// Solving the statics, with the callables that control it.
void declare_statics(SceneBuilder& b) {
  // The plain call has no control. The underscored variant turns None arguments into empty
  // functions, so it also runs without stop or feedback.
  b.method("solve_statics", {},
           [](Scene& s, const BoundArgs&) { return Value(s.solve_statics()); });
  b.method("_solve_statics_with_optional_control",
           {{"do_terminate_func", Value()}, {"feedback_func", Value()}},
           [](Scene& s, const BoundArgs& a) {
             return Value(s._solve_statics_with_optional_control(
                 stop_from_value(a["do_terminate_func"]), feedback_from_value(a["feedback_func"])));
           });
  b.method("verify_equilibrium", {},
           [](Scene& s, const BoundArgs&) { return Value(s.verify_equilibrium()); });
  // change may be a single text or a sequence of texts. Example: "x" becomes the one-element
  // vector {"x"}, so "x" and ["x"] give the same goal_seek call.
  b.method(
      "goal_seek", {"evaluate", "target", "change", "delta"}, [](Scene& s, const BoundArgs& a) {
        // one target text, or a sequence of them
        const std::vector<std::string> change = a["change"].is_str()
                                                    ? std::vector<std::string>{a["change"].as_str()}
                                                    : a.get<std::vector<std::string>>("change");
        return Value(s.goal_seek(a.get<std::string>("evaluate"), a.get<double>("target"), change,
                                 a.get<double>("delta")));
      });
  // Bound directly to the public member, with no conversion of its own.
  b.field("solve_activity_desc", &Scene::solve_activity_desc);
  // Setting None empties gui_solve_func, and reading an empty one gives None again, through the
  // pair of converters above.
  b.property_fn(
      "gui_solve_func", [](Scene& s) { return gui_solve_func_to_value(s.gui_solve_func); },
      [](Scene& s, const Value& v) { s.gui_solve_func = gui_solve_func_from_value(v); });
}

}  // namespace

// The class description is built once, in an immediately invoked lambda held in a function-local
// static. The groups add their members in the order of the calls below, then build() freezes them.
const ClassInfo& Scene::static_class_info() {
  static const ClassInfo info = [] {
    SceneBuilder b("Scene");
    declare_properties(b);
    declare_factories(b);
    declare_names(b);
    declare_queries(b);
    declare_removal(b);
    declare_documents_and_files(b);
    declare_statics(b);
    return b.build();
  }();
  return info;
}

namespace {

// Every property documented through this helper is typed float. settable is passed in both the
// first and the last of the three flag positions, while the middle flag is always true.
void document(const ClassInfo& node_class, const char* property, const char* doc_short,
              const char* doc_long, const char* units, bool settable) {
  register_nodeprop(node_class, property, class_value(builtin_type("float")), doc_short, doc_long,
                    units, "", settable, true, settable);
}

// The documentation for each node kind's properties. Properties read with settable false are the
// derived ones, such as gz, heel, trim and the tilts.
void document_host_properties() {
  const ClassInfo& frame = Frame::static_class_info();
  document(frame, "x", "x position", "x position of the origin in parent axes", "[m]", true);
  document(frame, "y", "y position", "y position of the origin in parent axes", "[m]", true);
  document(frame, "z", "z position", "z position of the origin in parent axes", "[m]", true);
  document(frame, "gz", "global z position", "global z position of the origin", "[m]", false);
  document(frame, "heel", "heel", "heel: rotation about the global x axis", "[deg]", false);
  document(frame, "trim", "trim", "trim: rotation about the global y axis", "[deg]", false);
  document(frame, "tilt_x", "tilt of the x axis",
           "angle of the local x axis above the global horizontal plane", "[deg]", false);
  document(frame, "tilt_y", "tilt of the y axis",
           "angle of the local y axis above the global horizontal plane", "[deg]", false);
  document(frame, "tilt_x_opposite", "opposite tilt of the x axis",
           "angle of the local x axis below the global horizontal plane", "[deg]", false);
  document(frame, "tilt_y_opposite", "opposite tilt of the y axis",
           "angle of the local y axis below the global horizontal plane", "[deg]", false);

  const ClassInfo& body = RigidBody::static_class_info();
  // mass is a float registered directly with all three flags true, the same call document would
  // make with settable true.
  register_nodeprop(body, "mass", class_value(builtin_type("float")), "mass", "mass of the body",
                    "[t]", "", true, true, true);
  // cog is a tuple, so it is registered directly with the middle flag false; its three components
  // are documented below as floats.
  register_nodeprop(body, "cog", class_value(builtin_type("tuple")), "center of gravity",
                    "center of gravity in body axes", "[m,m,m]", "", true, false, true);
  document(body, "cogx", "cog x", "x position of the center of gravity in body axes", "[m]", true);
  document(body, "cogy", "cog y", "y position of the center of gravity in body axes", "[m]", true);
  document(body, "cogz", "cog z", "z position of the center of gravity in body axes", "[m]", true);

  const ClassInfo& cable = Cable::static_class_info();
  // All four cable properties are registered on the Cable class. tension and stretch are
  // read-only, while length and EA can be set.
  document(cable, "tension", "tension", "largest tension in the cable", "[kN]", false);
  document(cable, "stretch", "stretch", "stretched length minus unstretched length", "[m]", false);
  document(cable, "length", "length", "unstretched length of the cable", "[m]", true);
  document(cable, "EA", "axial stiffness", "axial stiffness (modulus times area)", "[kN]", true);

  document(Point::static_class_info(), "force", "force", "norm of the force on the point", "[kN]",
           false);
  document(Circle::static_class_info(), "radius", "radius", "radius of the circle", "[m]", true);
}

}  // namespace

// std::call_once makes repeated or concurrent calls register everything exactly once. The friction
// type comes first, then the classes, and the property documentation last.
void register_scene_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_friction_type();
    // These node kinds go into both the runtime module table and the script builtins, under their
    // class names.
    const ClassInfo* kinds[] = {&Node::static_class_info(),
                                &Frame::static_class_info(),
                                &Point::static_class_info(),
                                &Circle::static_class_info(),
                                &RigidBody::static_class_info(),
                                &Cable::static_class_info(),
                                &GeometricContact::static_class_info(),
                                &Visual::static_class_info(),
                                &Force::static_class_info()};
    for (const ClassInfo* k : kinds) {
      VELM_ADDITIONAL_RUNTIME_MODULES().set(k->name(), k);
      script_builtins().set(k->name(), class_value(*k));
    }
    // These other classes are made visible only as script builtins, not in the runtime module
    // table.
    const ClassInfo* others[] = {&Scene::static_class_info(),
                                 &NodePurePython::static_class_info(),
                                 &HasContainer::static_class_info(),
                                 &RigidBodyContainer::static_class_info(),
                                 &RigidBodyContainerMassReadOnly::static_class_info(),
                                 &NodeSingleton::static_class_info(),
                                 &HasSubScene::static_class_info(),
                                 &HasParentCore::static_class_info(),
                                 &HasNotVisibleOrSelectable::static_class_info()};
    for (const ClassInfo* k : others) script_builtins().set(k->name(), class_value(*k));
    document_host_properties();
  });
}

}  // namespace velm
