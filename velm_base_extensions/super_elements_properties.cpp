/*
 * Gives each kind of property entry its cell layout, its script class and a factory, and turns an
 * entry's values into scene nodes under a host. property_cells, property_class_info and
 * make_property_entry each switch on SEPKind and send Frame to the shared return after the switch,
 * so the three stay in step kind by kind. Each make_nodes creates its nodes through the scene,
 * pushes each onto `made` as soon as it exists and then sets `node`; check_values runs the checks
 * that raise before any node is made. Each class's reflection info is built once, name field first
 * and node field last, and register_module exposes the four classes once.
 */
#include "velm_base_extensions/super_elements_properties.h"

#include <mutex>

#include "velm/core/checks.h"
#include "velm/core/script_names.h"
#include "velm/core/text.h"
#include "velm/scene/point.h"
#include "velm/scene/resources.h"
#include "velm/scene/scene.h"
#include "velm/scene/visual.h"

namespace velm_base_extensions {

namespace {

constexpr const char* kModule = "velm_base_extensions.super_elements_properties";

// Reads each Num through value(), so the scene receives plain reals.
velm::Vector3 vec(const velm::Num& a, const velm::Num& b, const velm::Num& c) {
  return {a.value(), b.value(), c.value()};
}

// The fields that every entry class starts with (the row's name) and ends with (the node, left out
// of equality and text).
template <class T>
velm::ClassBuilder<T> entry_builder(const char* name) {
  // The name field is recorded first, so it leads every class's fields, just as the "name" cell
  // opens every layout in property_cells.
  velm::ClassBuilder<T> builder(name);
  builder.template record_field<std::string>("name", &T::name);
  return builder;
}

template <class T>
velm::ClassInfo finish(velm::ClassBuilder<T>& builder) {
  // node is recorded last and kept out of text and equality, so two entries with the same row
  // values compare equal whether or not their nodes have been made.
  builder.template record_field<velm::NodePtr>("node", &T::node, /*in_text_and_equality=*/false);
  return builder.build();
}

}  // namespace

// Each layout is a function-local static built once and returned by reference, so a caller may
// keep the reference. For example, a Weight row fills name, mass, x, y, z in that order.
const std::vector<SEPCell>& property_cells(SEPKind kind) {
  static const std::vector<SEPCell> frame{{"name", true}, {"x", false},  {"y", false}, {"z", false},
                                          {"rx", false},  {"ry", false}, {"rz", false}};
  static const std::vector<SEPCell> visual{{"name", true}, {"resource", true}, {"x", false},
                                           {"y", false},   {"z", false},       {"rx", false},
                                           {"ry", false},  {"rz", false},      {"scale", false}};
  static const std::vector<SEPCell> weight{
      {"name", true}, {"mass", false}, {"x", false}, {"y", false}, {"z", false}};
  static const std::vector<SEPCell> round_bar{{"name", true}, {"x", false},      {"y", false},
                                              {"z", false},   {"radius", false}, {"ax", false},
                                              {"ay", false},  {"az", false}};
  // Frame breaks out of the switch and reaches the return below; a kind value outside the four
  // named ones gets the frame layout as well.
  switch (kind) {
    case SEPKind::Visual:
      return visual;
    case SEPKind::Weight:
      return weight;
    case SEPKind::RoundBar:
      return round_bar;
    case SEPKind::Frame:
      break;
  }
  return frame;
}

// Joins the field names with ", ": Weight gives "name, mass, x, y, z".
std::string property_layout(SEPKind kind) {
  std::string out;
  for (const SEPCell& cell : property_cells(kind))
    out += (out.empty() ? "" : ", ") + std::string(cell.field);
  return out;
}

const velm::ClassInfo& property_class_info(SEPKind kind) {
  switch (kind) {
    case SEPKind::Visual:
      return SEP_Visual::static_class_info();
    case SEPKind::Weight:
      return SEP_Weight::static_class_info();
    case SEPKind::RoundBar:
      return SEP_RoundBar::static_class_info();
    case SEPKind::Frame:
      break;
  }
  return SEP_Frame::static_class_info();
}

std::shared_ptr<SEPSimple> make_property_entry(SEPKind kind) {
  switch (kind) {
    case SEPKind::Visual:
      return std::make_shared<SEP_Visual>();
    case SEPKind::Weight:
      return std::make_shared<SEP_Weight>();
    case SEPKind::RoundBar:
      return std::make_shared<SEP_RoundBar>();
    case SEPKind::Frame:
      break;
  }
  return std::make_shared<SEP_Frame>();
}

// --- the nodes of each kind

void SEP_Frame::make_nodes(velm::Scene& scene, const velm::NodePtr& host, const std::string& prefix,
                           std::vector<velm::NodePtr>& made) {
  // The node's full name is the prefix followed by the row's name: "Crane/" + "hinge" gives
  // "Crane/hinge".
  node = scene.new_frame(prefix + name,
                         {.parent = host, .position = vec(x, y, z), .rotation = vec(rx, ry, rz)});
  // Pushed right after creation, so a caller removing the nodes of a failed load finds this one in
  // `made`.
  made.push_back(node);
}

void SEP_Visual::check_values() const {
  // The returned path is not used; only the error that the call raises for a resource it refuses
  // matters here.
  velm::resource_relative_path(resource);
}

void SEP_Visual::make_nodes(velm::Scene& scene, const velm::NodePtr& host,
                            const std::string& prefix, std::vector<velm::NodePtr>& made) {
  // The single scale number is repeated on all three axes, so a scale of 2 gives (2, 2, 2).
  node = scene.new_visual(prefix + name, {.parent = host,
                                          .path = resource,
                                          .offset = vec(x, y, z),
                                          .rotation = vec(rx, ry, rz),
                                          .scale = vec(scale, scale, scale)});
  made.push_back(node);
}

void SEP_Weight::check_values() const {
  // A mass of zero passes; the message names the weight by its quoted name.
  velm::assert1f_positive_or_zero(mass, "mass of weight " + velm::repr_str(name));
}

void SEP_Weight::make_nodes(velm::Scene& scene, const velm::NodePtr& host,
                            const std::string& prefix, std::vector<velm::NodePtr>& made) {
  // Only a position is passed and no rotation, because a weight row has no rotation cells.
  node = scene.new_rigidbody(prefix + name,
                             {.mass = mass.value(), .parent = host, .position = vec(x, y, z)});
  made.push_back(node);
}

void SEP_RoundBar::check_values() const {
  // Both checks receive the row's name for their messages.
  velm::check_circle_radius(radius.value(), name);
  velm::check_circle_axis(vec(ax, ay, az), name);
}

void SEP_RoundBar::make_nodes(velm::Scene& scene, const velm::NodePtr& host,
                              const std::string& prefix, std::vector<velm::NodePtr>& made) {
  // The circle is created as a child of this point and is given no position of its own, so its
  // centre is taken from the point.
  auto point =
      scene.new_point(prefix + name + "_point", {.parent = host, .position = vec(x, y, z)});
  // Recorded before set__visible, so the point is already in `made` for removal if anything after
  // this fails.
  made.push_back(point);
  point->set__visible(false);
  auto circle = scene.new_circle(
      prefix + name, {.parent = point, .axis = vec(ax, ay, az), .radius = radius.value()});
  made.push_back(circle);
  circle->set_is_roundbar(true);
  // node is set only once both nodes exist, and it holds the circle, not the point.
  node = circle;
}

// --- reflection

const velm::ClassInfo& SEP_Frame::static_class_info() {
  using T = SEP_Frame;
  // Built once on first use; the fields are recorded in the order of
  // property_cells(SEPKind::Frame), name, x, y, z, rx, ry, rz, followed by node.
  static const velm::ClassInfo info = [] {
    auto b = entry_builder<T>("SEP_Frame");
    b.record_field("x", &T::x).record_field("y", &T::y).record_field("z", &T::z);
    b.record_field("rx", &T::rx).record_field("ry", &T::ry).record_field("rz", &T::rz);
    return finish(b);
  }();
  return info;
}

const velm::ClassInfo& SEP_Visual::static_class_info() {
  using T = SEP_Visual;
  static const velm::ClassInfo info = [] {
    auto b = entry_builder<T>("SEP_Visual");
    b.record_field("resource", &T::resource);
    b.record_field("x", &T::x).record_field("y", &T::y).record_field("z", &T::z);
    b.record_field("rx", &T::rx).record_field("ry", &T::ry).record_field("rz", &T::rz);
    b.record_field("scale", &T::scale);
    return finish(b);
  }();
  return info;
}

const velm::ClassInfo& SEP_Weight::static_class_info() {
  using T = SEP_Weight;
  static const velm::ClassInfo info = [] {
    auto b = entry_builder<T>("SEP_Weight");
    b.record_field("mass", &T::mass);
    b.record_field("x", &T::x).record_field("y", &T::y).record_field("z", &T::z);
    return finish(b);
  }();
  return info;
}

const velm::ClassInfo& SEP_RoundBar::static_class_info() {
  using T = SEP_RoundBar;
  static const velm::ClassInfo info = [] {
    auto b = entry_builder<T>("SEP_RoundBar");
    b.record_field("x", &T::x).record_field("y", &T::y).record_field("z", &T::z);
    b.record_field("radius", &T::radius);
    b.record_field("ax", &T::ax).record_field("ay", &T::ay).record_field("az", &T::az);
    return finish(b);
  }();
  return info;
}

namespace super_elements_properties {

// call_once turns every later call into a no-op, even one made from another thread. The scene
// module is registered before the four classes are exposed, each under its class-info name, such
// as SEP_Frame.
void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    velm::register_scene_module();
    for (SEPKind kind : {SEPKind::Frame, SEPKind::Visual, SEPKind::Weight, SEPKind::RoundBar}) {
      const velm::ClassInfo& info = property_class_info(kind);
      velm::expose(kModule, info.name(), velm::class_value(info));
    }
  });
}

}  // namespace super_elements_properties

}  // namespace velm_base_extensions
