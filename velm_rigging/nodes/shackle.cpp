/*
 * Builds a catalogue shackle and keeps its shape in step with its kind. create checks the kind,
 * then makes the seven managed nodes, applies the kind and hands the nodes to the shackle.
 * apply_kind turns catalogue kg and mm into a Shape in t and m, saves the current shape, writes
 * the new one and puts the saved shape back if any write throws. The readings (label, MBL, load)
 * come from the kind, the catalogue and the forces, and give_python_code writes a script that
 * rebuilds the shackle. static_class_info binds all this for scripts, and register_module
 * registers it once per process.
 */
#include "velm_rigging/nodes/shackle.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>
#include <typeinfo>

#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/contact.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_binding.h"
#include "velm/scene/script_text.h"
#include "velm_rigging/records/hang_line_records.h"
#include "velm_rigging/records/script_text.h"

namespace velm_rigging {

namespace {

bool is_rigging_string(const velm::NodePtr& node) {
  // This matches on part of the class name, so any class whose name contains "RiggingString"
  // counts as a rigging string.
  return node->class_name().find("RiggingString") != std::string::npos;
}

// Six significant digits where they hold the value, the shortest exact text otherwise. A zero
// is written 0, also a negative one: "-0" reads back as 0, and the save of the save would differ.
std::string general6(double v) {
  return internal::exact("{:.6g}", v == 0.0 ? 0.0 : v);
}

}  // namespace

// Everything a kind sets on the shackle and its managed nodes [t, m].
struct Shackle::Shape {
  double mass = 0.0;
  velm::Vector3 cog = velm::Vector3::Zero();
  velm::Vector3 inertia_radii = velm::Vector3::Zero();
  double pin_radius = 0.0;
  velm::Vector3 bow_position = velm::Vector3::Zero();
  double bow_radius = 0.0;
  velm::Vector3 inside_position = velm::Vector3::Zero();
  double inside_radius = 0.0;
  std::string visual;
  velm::Vector3 visual_scale = velm::Vector3::Ones();
};

std::shared_ptr<Shackle> Shackle::create(velm::Scene& scene, const std::string& name,
                                         const std::string& kind) {
  // Reads the table when it is still unread, so that the lookup below finds it; the returned table
  // is not used here.
  catalogue_for(scene);
  // An unknown kind fails here, before anything is made.
  const ShackleKindProperties values = shackle_kind_properties(kind);

  return scene.construct<Shackle>(name, [&](Shackle& sh) {
    const std::string own = sh.name();
    const velm::NodePtr me = sh.self();
    // The pin centre is the shackle's origin. bow_point and inside_point get their positions only
    // from apply_kind below.
    sh.pin_point = scene.new_point(own + "/pin_point", {.parent = me, .position = {0, 0, 0}});
    sh.pin = scene.new_circle(own + "/pin", {.parent = sh.pin_point, .axis = {0, 1, 0}});
    sh.bow_point = scene.new_point(own + "/bow_point", {.parent = me});
    sh.bow = scene.new_circle(own + "/bow", {.parent = sh.bow_point, .axis = {0, 1, 0}});
    sh.inside_point = scene.new_point(own + "/inside_circle_center", {.parent = me});
    // Unlike the pin and bow circles, which turn about y, the inside circle turns about x.
    sh.inside = scene.new_circle(own + "/inside", {.parent = sh.inside_point, .axis = {1, 0, 0}});
    sh.visual_node = scene.new_visual(
        own + "/visual",
        {.parent = me, .path = "res: cube.obj", .offset = {0, 0, 0}, .rotation = {0, 0, 0}});
    // This must follow the creation of all seven nodes, because current_shape and write_shape
    // dereference each of them.
    sh.apply_kind(values);
    sh.inside_point->set__visible(false);
    sh.bow_point->set__visible(false);
    sh.pin_point->set__visible(false);
    sh.inside->set__always_show_in_tree(true);
    sh.bow->set__always_show_in_tree(true);
    sh.pin->set__always_show_in_tree(true);
    sh._nodes = {sh.pin_point,    sh.pin,    sh.bow_point,  sh.bow,
                 sh.inside_point, sh.inside, sh.visual_node};
    // From here on the shackle manages these nodes, which is why write_shape claims management as
    // self() before it sets them.
    for (const velm::NodePtr& n : sh._nodes) n->set_manager(me);
    sh._label = own;
  });
}

void Shackle::_release_references() {
  // Drops the shackle's own references to its managed nodes before the base releases its
  // references. kind, set_kind, get_annotation_position and give_python_code call check_alive
  // before they use this state.
  pin_point.reset();
  pin.reset();
  bow_point.reset();
  bow.reset();
  inside_point.reset();
  inside.reset();
  visual_node.reset();
  RigidBodyContainerMassReadOnly::_release_references();
}

// --- kind

const std::string& Shackle::kind() const {
  check_alive();
  return _kind;
}

void Shackle::set_kind(const std::string& kind) {
  check_alive();
  // An unknown kind fails here, and nothing changes.
  const ShackleKindProperties values = shackle_kind_properties(kind);
  // The lookup runs before the observable setter, so a refused kind never reaches it and notifies
  // nothing.
  velm::node_setter_observable(*this, [&] { apply_kind(values); });
}

// Reads back every value write_shape sets, so apply_kind can restore them all together.
Shackle::Shape Shackle::current_shape() const {
  Shape s;
  s.mass = mass();
  s.cog = cog();
  s.inertia_radii = inertia_radii();
  s.pin_radius = pin->radius();
  s.bow_position = bow_point->position();
  s.bow_radius = bow->radius();
  s.inside_position = inside_point->position();
  s.inside_radius = inside->radius();
  s.visual = visual_node->path();
  s.visual_scale = visual_node->scale();
  return s;
}

void Shackle::write_shape(const Shape& s) {
  velm::Scene& scene = this->scene();
  // The body's own values as its manager would write them (a free shackle needs no claim), the
  // managed nodes as their manager.
  velm::ClaimManagement as_its_manager(scene, manager());
  // These setters are called through RigidBodyContainer explicitly, under the claim of the
  // shackle's own manager.
  RigidBodyContainer::set_mass(s.mass);
  RigidBodyContainer::set_cog(s.cog);
  RigidBodyContainer::set_inertia_radii(s.inertia_radii);
  // A second claim, as the shackle itself, because the managed nodes list the shackle as their
  // manager.
  velm::ClaimManagement as_manager_of_its_nodes(scene, self());
  pin->set_radius(s.pin_radius);
  bow_point->set_position(s.bow_position);
  bow->set_radius(s.bow_radius);
  inside_point->set_position(s.inside_position);
  inside->set_radius(s.inside_radius);
  visual_node->set_path(s.visual);
  visual_node->set_scale(s.visual_scale);
}

void Shackle::apply_kind(const ShackleKindProperties& values) {
  // The catalogue's kg and mm in t and m.
  const double pin_dia = values.pin_diameter / 1000;
  const double bow_dia = values.bow_diameter / 1000;
  const double bow_length_inside = values.inside_length / 1000;
  const double bow_circle_inside = values.inside_width / 1000;

  Shape s;
  s.mass = values.weight / 1000;
  // The centre of gravity lies a third of the inside length above the pin, not half way.
  s.cog = {0, 0, 0.5 * pin_dia + bow_length_inside / 3};
  // Radii of gyration from the half extents of the shackle along x, y and z.
  const double dx = 0.5 * std::max(pin_dia, bow_dia);
  // dx, dy and dz are half extents. Each radius of gyration combines the half extents across the
  // other two axes, so dy = 0.3 and dz = 0.4 give an x radius of 0.5.
  const double dy = 0.5 * (bow_circle_inside + 2 * bow_dia);
  const double dz = 0.5 * (bow_length_inside + bow_dia + pin_dia);
  s.inertia_radii = {std::sqrt(dy * dy + dz * dz), std::sqrt(dx * dx + dz * dz),
                     std::sqrt(dx * dx + dy * dy)};
  s.pin_radius = pin_dia / 2;
  // The bow circle is centred in the bow material, half a bow diameter past the end of the inside
  // length.
  s.bow_position = {0.0, 0.0, 0.5 * pin_dia + bow_length_inside + 0.5 * bow_dia};
  s.bow_radius = bow_dia / 2;
  // The inside circle sits half the inside width below the bow's inner edge, so its top touches
  // the inside of the bow.
  s.inside_position = {0, 0, 0.5 * pin_dia + bow_length_inside - 0.5 * bow_circle_inside};
  s.inside_radius = bow_circle_inside / 2;
  s.visual = values.visual;
  s.visual_scale = {values.scale, values.scale, values.scale};

  // A kind is applied whole or not at all: a value the host refuses (a negative diameter, a
  // visual outside the resources) puts the previous shape back.
  const Shape before = current_shape();
  try {
    write_shape(s);
  } catch (...) {
    write_shape(before);
    // Rethrows the original error after the restore, and _kind keeps the previous kind.
    throw;
  }
  // _kind changes only after the whole shape has been written.
  _kind = values.kind;
  // The rigging-string item is held weakly. When it no longer exists, only the shackle changes.
  if (const auto item = _rigging_string_item.lock()) item->kind = velm::Value(_kind);
}

// --- readings

std::string Shackle::label() const {
  const std::string id = poslist_ID();
  return id.empty() ? name() : id;
}

std::string Shackle::item_kind() const {
  return "Shackle " + kind();
}

std::string Shackle::item_description() const {
  return shackle_data_dict().description;
}

double Shackle::poslist_mass() const {
  return mass();
}

ShackleKindProperties Shackle::shackle_data_dict() const {
  return shackle_kind_properties(kind());
}

double Shackle::MBL() const {
  return shackle_data_dict().MBL;
}

double Shackle::load() const {
  // head<3>() keeps the first three components, the force, and leaves the moments out of the load.
  double F = std::max(connection_force().head<3>().norm(), applied_force().head<3>().norm());
  // The shackle's own children, its points and its visual, are told by their exact class; any
  // other child by a search of its class tree.
  static_assert(!std::is_base_of_v<velm::Frame, velm::Point> &&
                !std::is_base_of_v<velm::Frame, velm::Visual> &&
                !std::is_base_of_v<velm::Point, velm::Visual>);
  for (const velm::NodePtr& child : scene().nodes_with_parent(self(), false)) {
    const velm::Node* node = child.get();
    const std::type_info& kind = typeid(*node);
    // An exact Visual adds nothing. The static_assert above ensures that a Point or a Visual is
    // never taken for a Frame.
    if (kind == typeid(velm::Visual)) continue;
    const auto* frame =
        kind == typeid(velm::Point) ? nullptr : dynamic_cast<const velm::Frame*>(node);
    if (frame)
      F = std::max(F, frame->connection_force().head<3>().norm());
    else if (const auto* point = velm::fast_dynamic_cast<const velm::Point>(node))
      F = std::max(F, point->applied_force().head<3>().norm());
  }
  return F;
}

// --- node protocol

bool Shackle::_managed_by_None_or_unmanaged_RiggingString() const {
  const velm::NodePtr m = manager();
  // A free shackle passes at once. A manager that is itself managed fails, whatever its class.
  if (!m) return true;
  if (m->manager()) return false;
  return is_rigging_string(m);
}

std::optional<std::vector<std::string>> Shackle::_editor_widget_types_when_managed() const {
  // The panel is named, not loaded: the GUI resolves the name when it shows the dock.
  const std::vector<std::string> panels{"EditShackle"};
  if (_managed_by_None_or_unmanaged_RiggingString()) return panels;
  const velm::NodePtr m = manager();
  // A geometric contact holding the shackle still allows the panel when nothing manages the
  // contact or a rigging string does.
  if (dynamic_cast<const velm::GeometricContact*>(m.get())) {
    const velm::NodePtr contact_manager = m->manager();
    if (!contact_manager || is_rigging_string(contact_manager)) return panels;
  }
  return std::nullopt;
}

std::vector<std::string> Shackle::_suppressed_node_editors() const {
  // Naming the rigid-body class keeps its panels hidden for shackles.
  return {velm::RigidBody::static_class_info().name()};
}

velm::Vector3 Shackle::get_annotation_position(const velm::Value&, const velm::Value&) const {
  check_alive();  // a deleted shackle has let go of its nodes
  return inside_point->global_position();
}

std::string Shackle::give_python_code() const {
  check_alive();
  const internal::ExportedPlacement placement = internal::exported_placement(*this);
  // The comment shows the name as the script's texts escape it; a name never holds a line break.
  const std::string escaped_name = velm::quoted(name(), '"');
  // substr drops the outer quotes, so the comment line shows the escaped name without them.
  std::string out = "# Exporting " + escaped_name.substr(1, escaped_name.size() - 2);
  out += "\n# Create Shackle";
  out += "\nsh = Shackle(s, name = " + escaped_name + ", kind = " + velm::quoted(_kind, '"') + ")";
  if (placement.parent) out += "\nsh.parent = s[" + velm::quoted(placement.parent->name()) + "]";
  out += "\nsh.position = " + velm::py_vector(placement.position, general6, ",");
  out += "\nsh.rotation = " + velm::py_vector(placement.rotation, general6, ",");
  // The fixed flags are written only when they differ from all fixed.
  if (fixed() != velm::kAllFixed) out += "\nsh.fixed = " + velm::py_flags(fixed(), ",");
  out += "\nsh.poslist_ID = " + velm::quoted(poslist_ID(), '"');
  // Empty remarks write nothing, while poslist_ID is always written, even when empty.
  if (!poslist_remarks().empty())
    out += "\nsh.poslist_remarks = " + velm::quoted(poslist_remarks(), '"');
  // A footprint is the user's alone: a new shackle has none.
  if (std::string footprint = add_footprint_python_code(); !footprint.empty())
    out += "\n" + footprint;
  return out;
}

// --- reflection

const velm::ClassInfo& Shackle::static_class_info() {
  using velm::BoundArgs;
  using velm::Value;
  // A function-local static, so the class info is built once, at the first call.
  static const velm::ClassInfo info =
      velm::ClassBuilder<Shackle>("Shackle",
                                  {&velm::RigidBodyContainerMassReadOnly::static_class_info(),
                                   &HasPoslist::static_class_info()})
          .constructor({"scene", "name", {"kind", kDefaultKind}},
                       [](const BoundArgs& a) {
                         auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
                         const auto name = a.get<std::string>("name");
                         const auto kind = a.get<std::string>("kind");
                         // A missing scene is refused before create, which needs a scene
                         // reference.
                         if (!scene) throw velm::TypeError("scene should be a Scene, got None");
                         return create(*scene, name, kind);
                       })
          .property("kind", &Shackle::kind, &Shackle::set_kind)
          .property_fn("shackle_data_dict",
                       [](Shackle& sh) { return sh.shackle_data_dict().to_value(); })
          .property("MBL", &Shackle::MBL)
          .property("load", &Shackle::load)
          .property_fn(
              "_editor_widget_types_when_managed",
              [](Shackle& sh) { return velm::to_value(sh._editor_widget_types_when_managed()); })
          .property_fn("pin_point", [](Shackle& sh) { return velm::to_value(sh.pin_point); })
          .property_fn("pin", [](Shackle& sh) { return velm::to_value(sh.pin); })
          .property_fn("bow_point", [](Shackle& sh) { return velm::to_value(sh.bow_point); })
          .property_fn("bow", [](Shackle& sh) { return velm::to_value(sh.bow); })
          .property_fn("inside_point", [](Shackle& sh) { return velm::to_value(sh.inside_point); })
          .property_fn("inside", [](Shackle& sh) { return velm::to_value(sh.inside); })
          .property_fn("visual_node", [](Shackle& sh) { return velm::to_value(sh.visual_node); })
          .method("_managed_by_None_or_unmanaged_RiggingString", {},
                  [](Shackle& sh, const BoundArgs&) {
                    return Value(sh._managed_by_None_or_unmanaged_RiggingString());
                  })
          .method(
              "get_annotation_position", {{"position3d", Value()}, {"position1f", Value()}},
              [](Shackle& sh, const BoundArgs& a) {
                return velm::to_value(sh.get_annotation_position(a["position3d"], a["position1f"]));
              })
          .static_method("_read_shackle_data", {{"scene", Value()}},
                         [](const BoundArgs& a) {
                           const auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
                           _read_shackle_data(scene.get());
                           return Value();
                         })
          .static_method("defined_kinds", {},
                         [](const BoundArgs&) {
                           velm::ValueList kinds;
                           for (const std::string& k : defined_kinds()) kinds.emplace_back(k);
                           // The kinds are returned as a tuple, in table order.
                           return Value::tuple(std::move(kinds));
                         })
          .static_method("shackle_kind_properties", {"kind"},
                         [](const BoundArgs& a) {
                           return shackle_kind_properties(a.get<std::string>("kind")).to_value();
                         })
          .build();
  return info;
}

namespace shackle {

void register_module() {
  static std::once_flag once;
  // call_once makes repeated or concurrent registration run the body only once.
  std::call_once(once, [] {
    velm::register_scene_module();
    mixins::register_module();

    // Registers the class info under the name scripts use, and its icon under the same name.
    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("Shackle", &Shackle::static_class_info());
    velm::ICONS().set("Shackle", ":/v2/icons/shackle.svg");

    velm::expose("velm_rigging.shackle", "Shackle",
                 velm::class_value(Shackle::static_class_info()));
  });
}

}  // namespace shackle

}  // namespace velm_rigging
