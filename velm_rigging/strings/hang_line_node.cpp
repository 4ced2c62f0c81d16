// The rigging-string node module: the construction of a RiggingString, what scripts see of it and
// its registration.

#include "velm_rigging/strings/hang_line_node.h"

#include <mutex>
#include <utility>

#include "velm/core/channels.h"
#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_binding.h"
#include "velm_rigging/nodes/managed_placement.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging {

using velm::NodePtr;
using velm::NodeRef;
using velm::Value;

namespace {

using Circles = std::vector<std::shared_ptr<velm::Circle>>;

// The name start of the temporary names that let renames swap names among the managed nodes.
constexpr const char* kTemporaryName =
    "-->TemporaryNameWhenRenamingHangLineNodesToAvoidNameConflicts-->";

// The resolved nodes of one side as circles. A node of another kind is refused with its name and
// kind.
Circles circles_of(const std::vector<NodePtr>& nodes) {
  Circles out;
  for (const NodePtr& n : nodes) {
    auto c = std::dynamic_pointer_cast<velm::Circle>(n);
    if (!c)
      throw velm::AssertionError(
          "Rigging strings can only be created between circle nodes - Node " + n->name() +
          " is a " + n->class_name());
    out.push_back(std::move(c));
  }
  return out;
}

// One side as a script gives it: one circle or name, or a list or tuple of them.
std::vector<NodeRef> side_from_value(const Value& v, const std::string& what) {
  if (v.is_sequence()) return velm::node_refs_from_value(v, what);
  return {velm::node_ref_from_value(v, what)};
}

// The arguments as a script gives them, checked in the order in which the node reports their
// faults; `scene` and `name` are checked already.
struct GivenArgs {
  std::vector<NodeRef> upper, lower;
  std::optional<std::string> model_yml;
  bool full_representation = true;
  Value shackle_shackle_parent_fixed{true};
  Value shackle_shackle_child_fixed{true};
  Value use_node_names;
};

std::shared_ptr<RiggingString> construct(velm::Scene& scene, const std::string& name,
                                         const GivenArgs& given) {
  scene.assert_name_available(name);
  // The catalogue files are found through this scene's resources; once read, it stays.
  Shackle::catalogue_for(scene);

  if (given.upper.empty())
    throw velm::ValueError("At least one upper connection of type `Circle` needs to be provided");
  if (given.lower.empty())
    throw velm::ValueError("At least one lower connection of type `Circle` needs to be provided");
  std::vector<NodePtr> upper_nodes, lower_nodes;
  for (const NodeRef& r : given.upper) upper_nodes.push_back(scene._node_from_node_or_str(r));
  for (const NodeRef& r : given.lower) lower_nodes.push_back(scene._node_from_node_or_str(r));
  // Only a circle can tell whether it is a round bar, so the kinds are checked first; every side
  // needs a circle that is not one, whatever model text is given.
  const Circles upper = circles_of(upper_nodes);
  const Circles lower = circles_of(lower_nodes);
  Model2D::get_upper_and_lower_circles_for_default_model(upper, lower);

  RiggingStringArgs args;
  args.model_yml = given.model_yml;
  args.full_representation = given.full_representation;
  if (!given.use_node_names.is_none()) {
    velm::check(given.use_node_names.is_sequence(),
                "If supplied, use_node_names shall be a list or tuple ");
    // The entries are read when they are paired with the nodes: one beyond the last node is
    // left out whatever it is.
    args.use_node_names = given.use_node_names.items();
  }
  args.shackle_shackle_parent_fixed =
      velm::assertBool(given.shackle_shackle_parent_fixed, "shackle_shackle_parent_fixed");
  args.shackle_shackle_child_fixed =
      velm::assertBool(given.shackle_shackle_child_fixed, "shackle_shackle_child_fixed");

  // From here on the node is in the scene; the scene takes it and all it made back on a failure.
  return scene.construct<RiggingString>(
      name, [&](RiggingString& r) { r.build(scene, upper, lower, args); });
}

}  // namespace

std::shared_ptr<RiggingString> RiggingString::create(velm::Scene& scene, const std::string& name,
                                                     const std::vector<NodeRef>& upper,
                                                     const std::vector<NodeRef>& lower,
                                                     RiggingStringArgs args) {
  GivenArgs given{upper,
                  lower,
                  std::move(args.model_yml),
                  args.full_representation,
                  Value(args.shackle_shackle_parent_fixed),
                  Value(args.shackle_shackle_child_fixed),
                  Value()};
  if (args.use_node_names) given.use_node_names = Value::list(*args.use_node_names);
  return construct(scene, name, given);
}

std::string RiggingString::name_prefix() const {
  return name() + velm::MANAGED_NODE_IDENTIFIER;
}

void RiggingString::build(velm::Scene& scene, const Circles& upper, const Circles& lower,
                          const RiggingStringArgs& args) {
  model = Model2D::create(upper, lower);
  // The private scene finds the catalogue and visuals where the user's scene finds them.
  model->private_scene->set_resource_provider(scene.resource_provider());
  if (args.model_yml)
    model->from_yml(*args.model_yml);
  else
    model->set_default_model();
  // The node's settings override what the text or the default model holds.
  model->shackle_shackle_parent_fixed = args.shackle_shackle_parent_fixed;
  model->shackle_shackle_child_fixed = args.shackle_shackle_child_fixed;

  bool full = args.full_representation;
  if (!full && linearization_boundary_conditions_errors()) {
    full = true;
    velm::warn(velm::WarningCategory::RuntimeWarning,
               "Can not create simple representation for " + name() +
                   " - linearization boundary conditions are not met");
  }
  _full_representation = full;
  if (full)
    _go_full_representation();
  else
    _go_simple_representation();

  if (args.use_node_names && !args.use_node_names->empty())
    rename_managed_nodes(*args.use_node_names);
}

void RiggingString::rename_managed_nodes(const velm::ValueList& use_node_names) {
  std::vector<std::string> current;
  for (const NodePtr& n : _nodes) current.push_back(n->name());
  if (current.size() != use_node_names.size()) velm::console("Error in use_node_names");

  // Pairs of (current name, wanted name), as far as both lists go, without those that stay.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i < std::min(current.size(), use_node_names.size()); ++i) {
    std::string wanted = velm::from_value<std::string>(use_node_names[i], "use_node_names");
    if (current[i] != wanted) pairs.emplace_back(current[i], std::move(wanted));
  }

  // First every node moves to a temporary name, so that names can be swapped or rotated among
  // the managed nodes; a node that another node manages keeps its name.
  velm::Scene& s = scene();
  const NodePtr me = self();
  std::vector<std::string> left_alone;
  for (const auto& [from, to] : pairs) {
    const NodePtr n = s._node_from_node_or_str(from);
    velm::ClaimManagement claim(s, me);
    if (n->manager() == me)
      n->set_name(kTemporaryName + to);
    else
      left_alone.push_back(from);
  }
  for (const auto& [from, to] : pairs) {
    if (std::find(left_alone.begin(), left_alone.end(), from) != left_alone.end()) continue;
    const NodePtr n = s._node_from_node_or_str(kTemporaryName + to);
    velm::ClaimManagement claim(s, me);
    if (n->manager() == me) n->set_name(to);
  }
}

// ---------------------------------------------------------------------------------------------------
// What scripts see

namespace {

using velm::BoundArgs;
using B = velm::ClassBuilder<RiggingString>;
using R = RiggingString;

std::shared_ptr<RiggingString> construct_from_script(const BoundArgs& a) {
  auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
  if (!scene) throw velm::TypeError("RiggingString needs a scene");
  const Value& name = a["name"];
  if (!name.is_str())
    throw velm::TypeError("The name of a RiggingString should be a str, got " + name.type_name());
  const Value& yml = a["model_yml"];
  if (!yml.is_none() && !yml.is_str())
    throw velm::TypeError("model_yml should be a str or None, got " + yml.type_name());

  GivenArgs given;
  given.upper = side_from_value(a["upper"], "upper");
  given.lower = side_from_value(a["lower"], "lower");
  if (yml.is_str()) given.model_yml = yml.as_str();
  given.full_representation = velm::truthy(a["full_representation"]);
  given.shackle_shackle_parent_fixed = a["shackle_shackle_parent_fixed"];
  given.shackle_shackle_child_fixed = a["shackle_shackle_child_fixed"];
  given.use_node_names = a["use_node_names"];
  return construct(*scene, name.as_str(), given);
}

Value tuple_of(const std::vector<std::shared_ptr<velm::Circle>>& circles) {
  return Value::tuple(velm::to_value(circles).items());
}

// A method without arguments that answers None.
void operation(B& b, const char* name, void (R::*f)()) {
  b.method(name, {}, [f](R& r, const BoundArgs&) {
    (r.*f)();
    return Value();
  });
}

}  // namespace

const velm::ClassInfo& RiggingString::static_class_info() {
  static const velm::ClassInfo info = [] {
    B b("RiggingString",
        {&velm::NodePurePython::static_class_info(), &velm::HasContainer::static_class_info()});
    // In the order scripts and the documentation list the members.
    b.constructor({"scene",
                   "name",
                   "upper",
                   "lower",
                   {"model_yml", Value()},
                   {"full_representation", Value(true)},
                   {"shackle_shackle_parent_fixed", Value(true)},
                   {"shackle_shackle_child_fixed", Value(true)},
                   {"use_node_names", Value()}},
                  construct_from_script);
    b.method(
         "is_property_change_allowed", {"node", "property_name"},
         [](R& r, const BoundArgs& a) {
           const NodePtr node = r.scene().node_from_value(a["node"]);
           return Value(r.is_property_change_allowed(*node, a.get<std::string>("property_name")));
         })
        .property_fn(
            "full_representation", [](R& r) { return Value(r.full_representation()); },
            [](R& r, const Value& v) { r.set_full_representation(v); })
        .method("managed_nodes", {},
                [](R& r, const BoundArgs&) {
                  return Value::tuple(velm::to_value(r.managed_nodes()).items());
                })
        .method("load_model", {"yammel"}, [](R& r, const BoundArgs& a) {
          r.load_model(a.get<std::string>("yammel"));
          return Value();
        });
    operation(b, "_remove_managed_nodes", &R::_remove_managed_nodes);
    b.property_fn(
         "shackle_shackle_parent_fixed",
         [](R& r) { return Value(r.shackle_shackle_parent_fixed()); },
         [](R& r, const Value& v) { r.set_shackle_shackle_parent_fixed(v); })
        .property_fn(
            "shackle_shackle_child_fixed",
            [](R& r) { return Value(r.shackle_shackle_child_fixed()); },
            [](R& r, const Value& v) { r.set_shackle_shackle_child_fixed(v); })
        .method("linearization_boundary_conditions_errors", {},
                [](R& r, const BoundArgs&) {
                  // False, not an empty text, when the simple representation can be attached.
                  const auto error = r.linearization_boundary_conditions_errors();
                  return error ? Value(*error) : Value(false);
                })
        .method("update_node", {{"do_not_recalculate_autoderived_properties", Value(false)}},
                [](R& r, const BoundArgs& a) {
                  r.update_node(velm::truthy(a["do_not_recalculate_autoderived_properties"]));
                  return Value();
                });
    operation(b, "_go_full_representation", &R::_go_full_representation);
    operation(b, "_go_simple_representation", &R::_go_simple_representation);
    b.property_fn(
         "upper_connections", [](R& r) { return tuple_of(r.upper_connections()); },
         [](R& r, const Value& v) {
           r.set_upper_connections(side_from_value(v, "upper_connections"));
         })
        .property_fn(
            "lower_connections", [](R& r) { return tuple_of(r.lower_connections()); },
            [](R& r, const Value& v) {
              r.set_lower_connections(side_from_value(v, "lower_connections"));
            })
        .property_fn("name_prefix", [](R& r) { return Value(r.name_prefix()); })
        .property_fn("_full_representation", [](R& r) { return Value(r._full_representation); })
        .method("place_managed_frame", place_managed_frame_params(), &place_managed_frame_call)
        .method("place_managed_contact", place_managed_contact_params(),
                &place_managed_contact_call);
    return b.build();
  }();
  return info;
}

// ---------------------------------------------------------------------------------------------------
// Registration

namespace hang_line_node {

void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    hang_line_model::register_module();
    shackle::register_module();
    const Value cls = velm::class_value(RiggingString::static_class_info());
    velm::expose("velm_rigging.strings.hang_line_node", "RiggingString", cls);
    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("RiggingString",
                                                &RiggingString::static_class_info());
  });
}

}  // namespace hang_line_node

}  // namespace velm_rigging
