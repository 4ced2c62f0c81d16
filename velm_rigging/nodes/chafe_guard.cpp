/*
 * Builds and maintains a chafe guard: a rigid-body container with two hidden points at ±width/2
 * along local y, a circle on each with its axis along local x, and a visual. Width, radius and
 * path are not stored separately; each getter reads them back from a managed node, and each setter
 * writes to the node under the guard's management claim. Creation builds the nodes, applies the
 * constructor arguments through these same setters, makes the guard their manager and then renames
 * the circles after the guard. A later rename of the guard renames them again. Scripts get a
 * constructor with defaults, and give_python_code writes that constructor call, then only the
 * properties whose values it does not already give.
 */
#include "velm_rigging/nodes/chafe_guard.h"

#include <mutex>

#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/script_binding.h"
#include "velm/scene/script_text.h"
#include "velm_rigging/records/script_text.h"

namespace velm_rigging {

std::shared_ptr<ChafeGuard> ChafeGuard::create(velm::Scene& scene, const std::string& name,
                                               const ChafeGuardArgs& args) {
  return scene.construct<ChafeGuard>(name, [&](ChafeGuard& cg) {
    const std::string own = cg.name();
    cg.point1 = scene.new_point(own + "/point1", {.parent = cg.self()});
    cg.point2 = scene.new_point(own + "/point2", {.parent = cg.self()});
    // Both circles start with the same radius and axis; set_radius keeps them equal afterwards.
    cg.circle1 = scene.new_circle(own + "/circle1",
                                  {.parent = cg.point1, .axis = {1, 0, 0}, .radius = args.radius});
    cg.circle2 = scene.new_circle(own + "/circle2",
                                  {.parent = cg.point2, .axis = {1, 0, 0}, .radius = args.radius});
    cg.circle1->set__always_show_in_tree(true);
    cg.circle2->set__always_show_in_tree(true);
    cg.point1->set__visible(false);
    cg.point2->set__visible(false);
    cg.visual = scene.new_visual(own + "/visual", {.parent = cg.self(), .path = args.visual});
    cg._nodes = {cg.point1, cg.point2, cg.circle1, cg.circle2, cg.visual};

    // These setters run before the nodes get the guard as manager; each one takes the guard's
    // claim itself.
    cg.set_mass(args.mass);
    cg.set_width(args.width);
    cg.set_elevation(args.elevation);
    cg.set_path(args.visual);
    // The parent may be given as a node, a name or nothing, and is resolved by the scene.
    cg.set_parent(scene._node_from_node_or_str_or_None(args.parent));
    cg.set_radius(args.radius);
    cg.set_x(args.x);

    for (const velm::NodePtr& n : cg._nodes) n->set_manager(cg.self());
    // Gives the circles names of the form <name>/<short name>_circle1 and _circle2; the names
    // given at creation only have to exist until then.
    cg._rename_circles();
  });
}

void ChafeGuard::_release_references() {
  point1.reset();
  point2.reset();
  circle1.reset();
  circle2.reset();
  visual.reset();
  RigidBodyContainer::_release_references();
}

// --- settings

double ChafeGuard::width() const {
  check_alive();  // a deleted guard has let go of its nodes
  // point1 holds +width/2. Example: width 1.4 puts point1 at y 0.7 and point2 at -0.7, and this
  // returns 1.4.
  return 2 * point1->y();
}

void ChafeGuard::set_width(double width) {
  velm::ClaimManagement claim(scene(), self());
  point1->set_y(width / 2);
  point2->set_y(-width / 2);
}

double ChafeGuard::radius() const {
  check_alive();
  // Only circle1 is read, since set_radius sets both circles to the same value.
  return circle1->radius();
}

void ChafeGuard::set_radius(double radius) {
  velm::ClaimManagement claim(scene(), self());
  circle1->set_radius(radius);
  circle2->set_radius(radius);
}

double ChafeGuard::elevation() const {
  // The elevation is the guard body's own z, relative to its parent.
  return z();
}

void ChafeGuard::set_elevation(double elevation) {
  velm::ClaimManagement claim(scene(), self());
  set_z(elevation);
}

std::string ChafeGuard::path() const {
  check_alive();
  return visual->path();
}

void ChafeGuard::set_path(const std::string& path) {
  velm::ClaimManagement claim(scene(), self());
  visual->set_path(path);
}

// --- names

void ChafeGuard::_rename_circles() {
  const std::string own = name();
  const std::string short_part = short_name();
  const std::string name1 = own + "/" + short_part + "_circle1";
  const std::string name2 = own + "/" + short_part + "_circle2";

  velm::ClaimManagement claim(scene(), self());
  // Only circle1's old name is kept, because circle2's rename is the last step that can fail.
  const std::string old1 = circle1->name();
  circle1->set_name(name1);
  try {
    circle2->set_name(name2);
  } catch (...) {
    // Both circles keep their names, or both change.
    circle1->set_name(old1);
    throw;
  }
}

void ChafeGuard::_on_name_changed() {
  // The base handler runs first, so the circle names are built from the new name.
  RigidBodyContainer::_on_name_changed();
  _rename_circles();
}

// --- model script

std::string ChafeGuard::give_python_code() const {
  using internal::fixed3;
  using internal::fixed3_tuple;
  check_alive();
  const internal::ExportedPlacement placement = internal::exported_placement(*this);
  const velm::Vector3& pos = placement.position;
  const std::string indent(15, ' ');
  // The follow-up lines address the new guard through the scene by its name.
  const std::string node = "s[" + velm::quoted(name()) + "]";
  std::vector<std::string> lines;
  lines.push_back("ChafeGuard(s, name = " + velm::quoted(name()) + ",");
  lines.push_back(indent + "mass = " + fixed3(mass()) + ",");
  // x and elevation are written from the exported placement, width and radius from the nodes.
  lines.push_back(indent + "width = " + fixed3(width()) + ",");
  lines.push_back(indent + "radius = " + fixed3(radius()) + ",");
  lines.push_back(indent + "x = " + fixed3(pos.x()) + ",");
  lines.push_back(indent + "elevation = " + fixed3(pos.z()) + ",");
  if (placement.parent)
    lines.push_back(indent + "parent = " + velm::quoted(placement.parent->name()) + ",");
  // The visual path closes the constructor call, so every later line is a separate assignment.
  lines.push_back(indent + "visual = " + velm::quoted(path()) + ")");
  // Each of these is left out only where the constructor gives the value already: a rotation or
  // a centre of gravity however small is the user's, and the save keeps it.
  using internal::is_plain_zero;
  if (!is_plain_zero(pos.y())) lines.push_back(node + ".y = " + fixed3(pos.y()));
  if (!is_plain_zero(placement.rotation))
    lines.push_back(node + ".rotation = " + fixed3_tuple(placement.rotation));
  if (!is_plain_zero(cog())) lines.push_back(node + ".cog = " + fixed3_tuple(cog()));
  if (!is_plain_zero(inertia_radii()))
    lines.push_back(node + ".inertia_radii = " + fixed3_tuple(inertia_radii()));
  // Only a guard that is not fully fixed writes its fixed flags.
  if (fixed() != velm::kAllFixed) lines.push_back(node + ".fixed = " + velm::py_flags(fixed()));
  // The footprint line is left out when the footprint code is empty.
  if (std::string footprint = add_footprint_python_code(); !footprint.empty())
    lines.push_back(std::move(footprint));
  return internal::join_lines(lines);
}

// --- reflection

const velm::ClassInfo& ChafeGuard::static_class_info() {
  // Built once. The defaults here are the values that give_python_code leaves out for y, rotation,
  // cog, inertia radii and fixed.
  static const velm::ClassInfo info =
      velm::ClassBuilder<ChafeGuard>("ChafeGuard", {&velm::RigidBodyContainer::static_class_info()})
          .constructor({"scene",
                        "name",
                        {"mass", 0},
                        {"width", 1.4},
                        {"radius", 0.25},
                        {"elevation", 1.5},
                        {"x", 0},
                        {"parent", velm::Value()},
                        {"visual", "res: missing.glb"}},
                       [](const velm::BoundArgs& a) {
                         auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
                         const auto name = a.get<std::string>("name");
                         if (!scene) throw velm::TypeError("scene should be a Scene, got None");
                         ChafeGuardArgs args;
                         args.mass = a.get<double>("mass");
                         args.width = a.get<double>("width");
                         args.radius = a.get<double>("radius");
                         args.elevation = a.get<double>("elevation");
                         args.x = a.get<double>("x");
                         // The parent argument may be None; node_ref_from_value converts it and
                         // names "parent" in any refusal.
                         args.parent = velm::node_ref_from_value(a["parent"], "parent");
                         args.visual = a.get<std::string>("visual");
                         return create(*scene, name, args);
                       })
          .property("width", &ChafeGuard::width, &ChafeGuard::set_width)
          .property("radius", &ChafeGuard::radius, &ChafeGuard::set_radius)
          .property("elevation", &ChafeGuard::elevation, &ChafeGuard::set_elevation)
          .property("path", &ChafeGuard::path, &ChafeGuard::set_path)
          .property_fn("point1", [](ChafeGuard& cg) { return velm::to_value(cg.point1); })
          .property_fn("point2", [](ChafeGuard& cg) { return velm::to_value(cg.point2); })
          .property_fn("circle1", [](ChafeGuard& cg) { return velm::to_value(cg.circle1); })
          .property_fn("circle2", [](ChafeGuard& cg) { return velm::to_value(cg.circle2); })
          .property_fn("visual", [](ChafeGuard& cg) { return velm::to_value(cg.visual); })
          .method("_rename_circles", {},
                  [](ChafeGuard& cg, const velm::BoundArgs&) {
                    // The rename is also offered to scripts; it takes no arguments and returns
                    // None.
                    cg._rename_circles();
                    return velm::Value();
                  })
          .build();
  return info;
}

namespace chafe_guard {

namespace {

// A length of the saddle, set like any number.
void document_length(const velm::ClassInfo& cls, const char* property, const char* doc_short,
                     const char* doc_long, const char* remarks) {
  // Every length is registered as a settable single float in metres.
  velm::register_nodeprop(cls, property, velm::class_value(velm::builtin_type("float")), doc_short,
                          doc_long, "[m]", remarks, /*is_settable=*/true,
                          /*is_single_numeric=*/true, /*is_single_settable=*/true);
}

void document_chafe_guard() {
  const velm::ClassInfo& cls = ChafeGuard::static_class_info();
  // The class's record table is set to empty before it is filled, which the at(cls.name()) below
  // relies on.
  velm::VELM_NODEPROP_INFO().set(cls.name(), {});
  document_length(cls, "width", "width", "center to center width",
                  "total width is width + 2x radius");
  document_length(cls, "elevation", "elevation", "elevation of centerline relative to parent", "");
  document_length(cls, "radius", "radius", "radius", "");
  // The mass is the body's own: a copy of the host's record, unchanged.
  const velm::NodePropertyInfo mass = velm::VELM_NODEPROP_INFO().at("RigidBody").at("mass");
  velm::VELM_NODEPROP_INFO().at(cls.name()).set("mass", mass);
}

}  // namespace

// call_once makes repeated or concurrent calls register once.
void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The scene module is registered first; document_chafe_guard copies a RigidBody record.
    velm::register_scene_module();

    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("ChafeGuard", &ChafeGuard::static_class_info());
    // Runs after the class is set in the runtime modules and before it is exposed.
    document_chafe_guard();

    velm::expose("velm_rigging.chafe_guard", "ChafeGuard",
                 velm::class_value(ChafeGuard::static_class_info()));
  });
}

}  // namespace chafe_guard

}  // namespace velm_rigging
