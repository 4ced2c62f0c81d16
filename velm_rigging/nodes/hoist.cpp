// The hoist node: its hook model, the roles of the model's nodes, the parent, the node protocol and
// the module's registration. The working properties are in hoist_properties.cpp.
#include "velm_rigging/nodes/hoist.h"

#include <mutex>
#include <unordered_set>

#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_binding.h"
#include "velm_rigging/nodes/internal/hoist.h"
#include "velm_rigging/nodes/internal/property_docs.h"
#include "velm_rigging/nodes/managed_placement.h"
#include "velm_rigging/records/script_text.h"

namespace velm_rigging {

namespace {

using internal::last_part;
using internal::upper;

constexpr const char* kHookPattern = "hoist.velm";

bool starts_with(const std::string& text, std::string_view start) {
  return text.compare(0, start.size(), start) == 0;
}

// The roles of a hook model's nodes, found from their names.
struct Roles {
  velm::NodePtr elevation;
  velm::NodePtr crane_tip;
  std::vector<velm::NodePtr> crane_wires;
  velm::NodePtr swivel;
  velm::NodePtr remain1;
  velm::NodePtr remain2;
};

// Gives each node the first role its key matches; a later node of a single role replaces an
// earlier one, crane wires add up in order. Raises the first missing needed role, after all nodes
// are classified.
Roles classify(const std::vector<velm::NodePtr>& nodes) {
  Roles r;
  velm::ValueList names;
  for (const velm::NodePtr& n : nodes) {
    const std::string part = last_part(n->name());
    const std::string key = upper(part);
    if (key == "ELEVATION")
      r.elevation = n;
    else if (key == "CRANE-TIP")
      r.crane_tip = n;
    else if (starts_with(key, "CRANE-WIRE"))
      r.crane_wires.push_back(n);
    else if (key == "SWIVEL")
      r.swivel = n;
    else if (key == "REMAIN1")
      r.remain1 = n;
    else if (key == "REMAIN2")
      r.remain2 = n;
    names.emplace_back(part);
  }
  if (!r.elevation) throw velm::ValueError("elevation node not found");
  if (!r.crane_tip) throw velm::ValueError("Crane tip node not found");
  // The names as a list on the message's one line: a message of several lines would leave the
  // last line of an error report without its kind.
  if (r.crane_wires.empty())
    throw velm::ValueError(
        "Crane wire node not found, expecting at least one node with a name starting with "
        "'Crane-wire', got: " +
        velm::repr(velm::Value::list(std::move(names))));
  return r;
}

// Why the crane tip, named `tip_name` once loaded, can not be hung from `target`; empty when it
// can. Asked before the scene changes, so that hanging it after the load can not fail.
std::string why_tip_can_not_hang(const velm::Node& tip, const std::string& tip_name,
                                 const velm::NodePtr& target) {
  if (const velm::NodePtr m = tip.manager())
    return "Crane tip node " + velm::repr_str(tip_name) + " is managed by " +
           velm::repr_str(m->name()) + " in the hook model";
  if (!dynamic_cast<const velm::Frame*>(&tip) && !dynamic_cast<const velm::Point*>(&tip))
    return "Crane tip node " + velm::repr_str(tip_name) + " should be a Frame or a Point, got " +
           tip.class_name();
  if (target && !dynamic_cast<const velm::Frame*>(target.get()))
    return "The parent of " + tip.class_name() + " " + velm::repr_str(tip_name) +
           " should be a Frame or None, got " + target->repr();
  return {};
}

}  // namespace

// --- construction and the hook-model list

std::shared_ptr<Hoist> Hoist::create(velm::Scene& scene, const std::string& name) {
  return scene.construct<Hoist>(name, [](Hoist& h) { h._load_hoists_list(); });
}

void Hoist::_load_hoists_list() {
  hooks = scene().get_resource_list(kHookPattern, /*include_current_dir=*/false,
                                    /*include_subdirs=*/true);
}

const std::optional<std::string>& Hoist::path() const {
  check_alive();
  return path_;
}

bool Hoist::initialized() const {
  return path().has_value();
}

void Hoist::assert_initialized() const {
  if (!initialized()) throw velm::ValueError("Hoist not initialized");
}

// --- loading a hook model

bool Hoist::lies_on_own_model(const velm::NodePtr& node) const {
  // Walks from the node to everything whose removal takes it along: its parents, its managers and
  // what it depends on.
  std::vector<velm::NodePtr> todo{node};
  std::unordered_set<const velm::Node*> seen;
  while (!todo.empty()) {
    const velm::NodePtr n = todo.back();
    todo.pop_back();
    if (!n || !n->is_alive() || !seen.insert(n.get()).second) continue;
    if (n.get() == this) return true;
    if (n->is_dissolved()) continue;
    todo.push_back(n->parent());
    todo.push_back(n->manager());
    for (velm::NodePtr& d : n->depends_on()) todo.push_back(std::move(d));
    for (velm::NodePtr& d : n->_extra_dependencies()) todo.push_back(std::move(d));
  }
  return false;
}

void Hoist::load_hook(const std::string& hook_resource, const velm::NodeRef& target) {
  check_alive();
  velm::Scene& s = scene();
  // The target first: a name that no node has fails before anything is read.
  const velm::NodePtr hang_from = target.is_none() ? parent() : s._node_from_node_or_str(target);
  const std::string prefix = name() + "/";

  velm::ClaimManagement claim(s, self());
  load_subscene(hook_resource, [&](const std::vector<velm::NodePtr>& file_nodes) {
    Roles roles = classify(file_nodes);
    // What the hoist needs must outlast the model that this load removes, or the load would remove
    // the hoist itself, or the node its tip is to hang from.
    for (const velm::NodePtr& needed : {hang_from, parent()})
      if (needed && lies_on_own_model(needed))
        throw velm::ValueError(needed->repr() + " lies on the hook model of " +
                               velm::repr_str(name()) + " that load_hook replaces");
    const std::string refused =
        why_tip_can_not_hang(*roles.crane_tip, prefix + roles.crane_tip->name(), hang_from);
    if (!refused.empty()) throw velm::ValueError(refused);

    // Nothing refuses the load from here on: the hoist describes the new model, so that removing
    // the previous one asks nothing of the nodes that go with it.
    elevation_node_ = std::move(roles.elevation);
    crane_tip_node_ = std::move(roles.crane_tip);
    crane_wire_nodes_ = std::move(roles.crane_wires);
    swivel_node_ = std::move(roles.swivel);
    remain1_ = std::move(roles.remain1);
    remain2_ = std::move(roles.remain2);
  });

  path_ = hook_resource;
  // Circles show in the node tree unless their label marks them as internal.
  for (const velm::NodePtr& n : imported_nodes())
    if (dynamic_cast<const velm::Circle*>(n.get()))
      n->set__always_show_in_tree(!starts_with(n->label(), "_"));
  crane_tip_node_->set_parent(hang_from);
}

void Hoist::load_first_available_hook(const velm::NodeRef& target) {
  check_alive();
  if (hooks.empty())
    throw velm::IndexError("No hook model available: no resource ends with " +
                           velm::repr_str(kHookPattern));
  load_hook(hooks.front(), target);
}

// --- parent

void Hoist::set_parent(const velm::NodePtr& parent) {
  check_alive();
  _verify_change_allowed("parent");
  if (parent) {
    parent->check_alive();
    if (&parent->scene() != &scene())
      throw velm::ValueError("Parent " + velm::repr_str(parent->name()) + " of " +
                             velm::repr_str(name()) + " belongs to another scene");
    // A parent that goes with the hook model would take the hoist along at the next load, and
    // could not be named in the hoist's script before the load line brings it back.
    if (lies_on_own_model(parent))
      throw velm::ValueError(parent->repr() + " lies on the hook model of " +
                             velm::repr_str(name()) + " itself");
  }
  if (crane_tip_node_) {
    velm::ClaimManagement claim(scene(), self());
    crane_tip_node_->set_parent(parent);
  }
  core_set_parent(parent);
}

void Hoist::change_parent_to(const velm::NodePtr& new_parent) {
  set_parent(new_parent);
}

// --- node protocol

std::vector<velm::NodePtr> Hoist::_extra_dependencies() const {
  check_alive();
  // The hoist can not outlive the node its crane tip hangs from, unless that node is its own.
  if (!crane_tip_node_ || !crane_tip_node_->is_alive()) return {};
  const velm::NodePtr hang_from = crane_tip_node_->parent();
  if (!hang_from || hang_from.get() == this || hang_from->manager().get() == this) return {};
  return {hang_from};
}

void Hoist::dissolve() {
  _verify_change_allowed("dissolve");
  HasSubScene::dissolve();
  mark_dissolved();
  scene().delete_node(self());
}

void Hoist::_release_references() {
  elevation_node_.reset();
  crane_tip_node_.reset();
  crane_wire_nodes_.clear();
  swivel_node_.reset();
  remain1_.reset();
  remain2_.reset();
  HasSubScene::_release_references();
}

std::string Hoist::give_python_code() const {
  using internal::fixed3;
  check_alive();
  std::vector<std::string> lines;
  lines.push_back("this_hoist = Hoist(s, " + velm::quoted(name()) + ")");
  // The parent is only stored when written before the load line; the tip hangs from the target.
  if (const velm::NodePtr p = parent())
    lines.push_back("this_hoist.parent = " + velm::quoted(p->name()));
  if (initialized()) {
    velm::NodePtr target = crane_tip_node_ ? crane_tip_node_->parent() : nullptr;
    if (target.get() == this) target = nullptr;
    std::string load = "this_hoist.load_hook(" + velm::quoted(*path_);
    if (target) load += ", target = " + velm::quoted(target->name());
    lines.push_back(load + ")");
    lines.push_back("this_hoist.wire_length = " + fixed3(wire_length()));
    if (has_swivel()) {
      lines.push_back(std::string("this_hoist.swivel_fixed = ") +
                      (swivel_fixed() ? "True" : "False"));
      lines.push_back("this_hoist.swivel = " + fixed3(swivel().value()));
    }
    // The hook model's free nodes (its block) where the solver left them, not where the file puts
    // them.
    for (std::string& line : managed_placement_lines(*this, "this_hoist"))
      lines.push_back(std::move(line));
  }
  return internal::join_lines(lines);
}

// --- reflection

const velm::ClassInfo& Hoist::static_class_info() {
  using velm::BoundArgs;
  using velm::Value;
  static const velm::ClassInfo info =
      velm::ClassBuilder<Hoist>("Hoist", {&velm::NodePurePython::static_class_info(),
                                          &velm::HasSubScene::static_class_info(),
                                          &velm::HasParentCore::static_class_info()})
          .constructor({"scene", "name"},
                       [](const BoundArgs& a) {
                         auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
                         const auto name = a.get<std::string>("name");
                         if (!scene) throw velm::TypeError("scene should be a Scene, got None");
                         return create(*scene, name);
                       })
          .attribute("_valid_parent_types",
                     Value::tuple({velm::class_value(velm::Frame::static_class_info()),
                                   velm::class_value(velm::builtin_type("NoneType"))}))
          .attribute("DZ", Value(DZ))
          .field("hooks", &Hoist::hooks)
          .property_fn(
              "path", [](Hoist& h) { return velm::to_value(h.path()); },
              [](Hoist&, const Value&) {
                throw velm::ValueError("Do not set path, use load_hook() instead");
              })
          .property("initialized", &Hoist::initialized)
          .property_fn("_elevation_node",
                       [](Hoist& h) { return velm::to_value(h._elevation_node()); })
          .property_fn("_crane_tip_node",
                       [](Hoist& h) { return velm::to_value(h._crane_tip_node()); })
          .property_fn("_crane_wire_nodes",
                       [](Hoist& h) { return velm::to_value(h._crane_wire_nodes()); })
          .property_fn("_swivel_node", [](Hoist& h) { return velm::to_value(h._swivel_node()); })
          .property_fn("_remain1", [](Hoist& h) { return velm::to_value(h._remain1()); })
          .property_fn("_remain2", [](Hoist& h) { return velm::to_value(h._remain2()); })
          .property_fn("_suppressed_node_editors",
                       [](Hoist& h) { return velm::to_value(h._suppressed_node_editors()); })
          .property("elevation", &Hoist::elevation, &Hoist::set_elevation)
          .property("elevation_quick", &Hoist::elevation_quick, &Hoist::set_elevation_quick)
          .property("wire_length", &Hoist::wire_length, &Hoist::set_wire_length)
          .property("has_swivel", &Hoist::has_swivel)
          .property("swivel_fixed", &Hoist::swivel_fixed, &Hoist::set_swivel_fixed)
          .property("swivel", &Hoist::swivel, &Hoist::set_swivel)
          .property("hookload_points", &Hoist::hookload_points)
          .property("hookload_kN", &Hoist::hookload_kN)
          .property("hookload_t", &Hoist::hookload_t)
          .property("remaining_distance", &Hoist::remaining_distance)
          .property("remaining_height", &Hoist::remaining_height)
          .method("assert_initialized", {},
                  [](Hoist& h, const BoundArgs&) {
                    h.assert_initialized();
                    return Value();
                  })
          .method("_load_hoists_list", {},
                  [](Hoist& h, const BoundArgs&) {
                    h._load_hoists_list();
                    return Value();
                  })
          .method("load_hook", {"hook_resource", {"target", Value()}},
                  [](Hoist& h, const BoundArgs& a) {
                    h.load_hook(a.get<std::string>("hook_resource"),
                                velm::node_ref_from_value(a["target"], "target"));
                    return Value();
                  })
          .method("load_first_available_hook", {{"target", Value()}},
                  [](Hoist& h, const BoundArgs& a) {
                    h.load_first_available_hook(velm::node_ref_from_value(a["target"], "target"));
                    return Value();
                  })
          .method("place_managed_frame", place_managed_frame_params(), &place_managed_frame_call)
          .method("place_managed_contact", place_managed_contact_params(),
                  &place_managed_contact_call)
          .build();
  return info;
}

namespace hoist {

namespace {

using Doc = internal::PropertyDoc;

void document_hoist() {
  const velm::ClassInfo& cls = *velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("Hoist");
  const velm::Value number = velm::class_value(velm::builtin_type("float"));
  const velm::Value boolean = velm::class_value(velm::builtin_type("bool"));
  const velm::Value node = velm::class_value(*velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("Node"));
  const char* hookload_short = "Hookload, excludes the weight of the hook ";

  const Doc docs[] = {
      {"parent", node, "Parent of the crane tip node ",
       "Parent of the crane tip node [Node]\n        can be given even if the hoist is not "
       "initialized",
       "[Node]", "", true, true, false},
      {"remaining_distance", number, "Remaining hook-distance . Returns -1 if not available",
       "Remaining hook-distance [m]. Returns -1 if not available", "[m]", "", false, false, true},
      {"remaining_height", number, "Remaining hook-height . Returns None if not available",
       "Remaining hook-height [m]. Returns None if not available\n        (This is the vertical "
       "component of the remaining distance)",
       "[m]", "", false, false, true},
      {"hookload_kN", number, hookload_short,
       "Hookload, excludes the weight of the hook [kN]\n        sum of all forces on Points of the "
       "hook (norm of the vector sum) that have \"Prong\" in their name\n        ",
       "[kN]", "", false, false, true},
      {"hookload_t", number, hookload_short,
       "Hookload, excludes the weight of the hook [t]\n        sum of all forces on Points of the "
       "hook (norm of the vector sum) that have \"Prong\" in their name\n        ",
       "[t]", "", false, false, true},
      {"has_swivel", boolean, "The hook is able to swivel", "The hook is able to swivel", "", "",
       false, false, false},
      {"swivel_fixed", boolean, "The hook is able to swivel freely",
       "The hook is able to swivel freely", "", "", true, true, false},
      {"swivel", number, "The swivel angle of the hook ", "The swivel angle of the hook [deg]",
       "[deg]", "", true, true, true},
      {"elevation", number, "Global elevation of the hook relative to waterlevel ",
       "Global elevation of the hook relative to waterlevel [m]", "[m]", "", true, true, true},
      {"wire_length", number, "Length of the crane wire between tip and hook in the model ",
       "Length of the crane wire between tip and hook in the model [m]\n        Definition of "
       "length depends on the model.",
       "[m]", "", true, true, true},
  };

  internal::document_properties(cls, docs);
}

}  // namespace

void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    velm::register_scene_module();
    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("Hoist", &Hoist::static_class_info());
    document_hoist();
    velm::expose("velm_rigging.hoist", "Hoist", velm::class_value(Hoist::static_class_info()));
  });
}

}  // namespace hoist

}  // namespace velm_rigging
