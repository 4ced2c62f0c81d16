/*
 * Builds and maintains an anchor pad: a rigid-body container whose five settings (type, hole
 * diameter, horizontal and vertical offset, trunnion width) decide where its managed nodes sit.
 * These nodes are a hidden point with a circle at the hole, a plate visual sized from the offsets
 * and diameter, and, for a trunnion, a second point and circle that are built or deleted as the
 * type changes. Every setter checks its value, then goes through change_setting, which stores it
 * and calls _update_managed_nodes, and restores the old value if that throws. Load results start
 * from the body's applied force with mass times g added to its vertical part, turned into local
 * axes and cached per results reading. The class is described for scripts, documented property by
 * property, and registered once.
 */
#include "velm_rigging/nodes/anchorpad.h"

#include <algorithm>
#include <mutex>
#include <numbers>

#include "velm/core/checks.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_text.h"
#include "velm_rigging/nodes/internal/property_docs.h"
#include "velm_rigging/records/script_text.h"

namespace velm_rigging {

namespace {

// Shared by set_anchorpad_type and the script setter of anchorpad_type, so both refusals read
// alike.
constexpr const char* kTypeMessage =
    "Anchorpad type shall be of type AnchorPadType. For example AnchorPadType.TRUNNION";

// Plate extents beyond the hole centre, and the least extent of the plate [m].
constexpr double kPlateDiameters = 2.0;
// kMinPlateExtent is the floor for each plate size in _update_managed_nodes; kPlateThickness is
// the visual's scale along local y, across the plate.
constexpr double kMinPlateExtent = 0.001;
constexpr double kPlateThickness = 0.01;

// Angle [deg] of a load from the vertical, towards the component `across`; 0 without load.
// Radians times 180/pi, as every other angle of the system is turned into degrees: dividing by
// pi/180 instead differs in the last bit for about one angle in nine.
double lead_angle(double across, double vertical) {
  // The comparisons also match -0.0, so a zero load gives 0 here, never the ±180 that atan2 gives
  // for a vertical part of -0.0.
  if (across == 0.0 && vertical == 0.0) return 0.0;
  // Example: across 10, vertical 10 gives atan2 = pi/4, so 45 degrees; a downward vertical part
  // gives angles beyond 90.
  return std::atan2(across, vertical) * (180.0 / std::numbers::pi);
}

// The checks of the settings, on the number as given so that a refusal quotes it as given. Each
// setting places a managed circle or point, so it must lie where the cable geometry reaches; a
// hole without a diameter and a trunnion whose sides cross hold nothing.
double checked_diameter(const velm::Num& v) {
  // The positive check only refuses; the value handed back comes from the coordinate check.
  velm::assert1f_positive(v, "anchorpad diameter");
  return velm::assert1f_coordinate(v, "anchorpad diameter");
}
// Offsets may be negative or zero; only the coordinate range applies.
double checked_offset_h(const velm::Num& v) {
  return velm::assert1f_coordinate(v, "anchorpad horizontal offset");
}
double checked_offset_v(const velm::Num& v) {
  return velm::assert1f_coordinate(v, "anchorpad vertical offset");
}
// A width of 0 is allowed and puts both trunnion sides at y = 0.
double checked_width(const velm::Num& v) {
  velm::assert1f_positive_or_zero(v, "anchorpad width");
  return velm::assert1f_coordinate(v, "anchorpad width");
}

}  // namespace

}  // namespace velm_rigging

// Built once, on first use. The numbers must stay equal to the enum's values, because the script
// setter casts m->value() straight to AnchorPadType.
const velm::ClassInfo& velm::EnumTraits<velm_rigging::AnchorPadType>::info() {
  static const ClassInfo& info = make_enum_info("AnchorPadType", {{"TRUNNION", 1}, {"PADEYE", 2}});
  return info;
}

namespace velm_rigging {

// Node names are built from the name the pad holds once constructed. All three nodes are made
// inside the construct callback and handed to the pad as manager before the first layout.
std::shared_ptr<AnchorPad> AnchorPad::create(velm::Scene& scene, const std::string& name) {
  return scene.construct<AnchorPad>(name, [&](AnchorPad& pad) {
    const std::string own = pad.name();
    pad.point = scene.new_point(own + "/point", {.parent = pad.self()});
    pad.circle = scene.new_circle(
        own + "/circle", {.parent = pad.point, .axis = {0, 1, 0}, .radius = pad._diameter / 2});
    pad.visual = scene.new_visual(own + "/visual", {.parent = pad.self(), .path = "res: cube.obj"});
    pad.circle->set__always_show_in_tree(true);
    pad.point->set__visible(false);
    // _nodes holds every managed node; the trunnion pair is appended to it and erased from it in
    // _update_managed_nodes.
    pad._nodes = {pad.point, pad.circle, pad.visual};
    for (const velm::NodePtr& n : pad._nodes) n->set_manager(pad.self());
    // With the defaults (PADEYE, offsets 0.5 and 0.3) this places the point at (0.5, 0, 0.3) and
    // builds no second side.
    pad._update_managed_nodes();
  });
}

// Drops the optional trunnion pair too; a reset on an empty pointer does nothing.
void AnchorPad::_release_references() {
  point.reset();
  circle.reset();
  visual.reset();
  point2.reset();
  circle2.reset();
  RigidBodyContainer::_release_references();
}

// --- settings

AnchorPadType AnchorPad::anchorpad_type() const {
  // Each getter calls check_alive before it reads the stored setting.
  check_alive();
  return _type;
}

// The checked value is computed before this is entered, so a refused value never reaches the
// stored setting.
template <class T>
void AnchorPad::change_setting(T& setting, T value) {
  // A setting is applied with its managed nodes or not at all: when the host refuses the
  // update (a name that is taken, a plate too large to be finite), the previous shape returns.
  const T previous = setting;
  setting = value;
  try {
    _update_managed_nodes();
  } catch (...) {
    // The second update lays the nodes out again from the restored value, e.g. a failed switch to
    // TRUNNION leaves the pad a padeye without a second side.
    setting = previous;
    _update_managed_nodes();
    throw;
  }
}

void AnchorPad::set_anchorpad_type(AnchorPadType type) {
  // Refuses values outside the two enumerators, such as one cast from an integer, before anything
  // changes.
  velm::check(type == AnchorPadType::TRUNNION || type == AnchorPadType::PADEYE, kTypeMessage);
  change_setting(_type, type);
}

double AnchorPad::diameter() const {
  check_alive();
  return _diameter;
}

void AnchorPad::set_diameter(double diameter) {
  // Each numeric setter wraps the double in a Num for its check and stores only the value the
  // check returns.
  change_setting(_diameter, checked_diameter(velm::Num(diameter)));
}

double AnchorPad::offset_h() const {
  check_alive();
  return _offset_h;
}

void AnchorPad::set_offset_h(double offset) {
  change_setting(_offset_h, checked_offset_h(velm::Num(offset)));
}

double AnchorPad::offset_v() const {
  check_alive();
  return _offset_v;
}

void AnchorPad::set_offset_v(double offset) {
  change_setting(_offset_v, checked_offset_v(velm::Num(offset)));
}

double AnchorPad::width() const {
  check_alive();
  return _width;
}

void AnchorPad::set_width(double width) {
  change_setting(_width, checked_width(velm::Num(width)));
}

// The claim lives until the function returns and covers every change made to the managed nodes
// below.
void AnchorPad::_update_managed_nodes() {
  velm::Scene& s = scene();
  velm::ClaimManagement claim(s, self());

  // The footprint always runs from the origin to the hole's horizontal offset, so every setting
  // call replaces any footprint set before it.
  set_footprint({velm::Vector3::Zero(), velm::Vector3(_offset_h, 0, 0)});

  // The plate reaches two diameters beyond the centre, and is never thinner than a millimetre.
  const double v = std::max(_offset_v + kPlateDiameters * _diameter, kMinPlateExtent);
  // Example with the defaults: h = 0.5 + 2 × 0.1 = 0.7 and v = 0.3 + 0.2 = 0.5, so the visual is
  // offset (0.35, 0, 0.25) and scaled (0.7, 0.01, 0.5). An offset_h of -1 gives -0.8, which is
  // raised to 0.001.
  const double h = std::max(_offset_h + kPlateDiameters * _diameter, kMinPlateExtent);
  visual->set_offset({h / 2, 0, v / 2});
  visual->set_scale({h, kPlateThickness, v});

  if (_type == AnchorPadType::PADEYE) {
    if (point2) {
      // Released first, so that the deletion takes the point and its circle as plain nodes.
      std::erase(_nodes, velm::NodePtr(point2));
      std::erase(_nodes, velm::NodePtr(circle2));
      point2->set_manager(nullptr);
      circle2->set_manager(nullptr);
      // Only the point is passed to delete_node; circle2 was created with point2 as its parent.
      s.delete_node(velm::NodeRef(point2));
      // The pointers are cleared so that a later switch back to TRUNNION builds a fresh pair.
      point2.reset();
      circle2.reset();
    }
    // A padeye keeps its single hole on the plate's centre plane, y = 0.
    point->set_position({_offset_h, 0, _offset_v});
    circle->set_radius(_diameter / 2);
  } else {
    // The pair is built only once; later trunnion updates only move and resize it.
    if (!point2) {
      // Both sides or neither: a circle that can not be made takes its point with it.
      const std::string own = name();
      auto side_point = s.new_point(own + "/point2", {.parent = self()});
      std::shared_ptr<velm::Circle> side_circle;
      try {
        side_point->set__visible(false);
        side_circle = s.new_circle(
            own + "/circle2", {.parent = side_point, .axis = {0, 1, 0}, .radius = _diameter / 2});
      } catch (...) {
        // The half-built side is removed before the exception reaches change_setting, which then
        // restores the previous type.
        s.delete_node(velm::NodeRef(side_point));
        throw;
      }
      // The members and _nodes learn of the pair only after both nodes exist, so a failure above
      // leaves them untouched.
      point2 = side_point;
      circle2 = side_circle;
      point2->set_manager(self());
      circle2->set_manager(self());
      circle2->set__always_show_in_tree(true);
      _nodes.push_back(point2);
      _nodes.push_back(circle2);
    }
    // Example with the default width 0.1: side 1 at y = -0.05, side 2 at y = +0.05, both at the
    // same offsets.
    point->set_position({_offset_h, -_width / 2, _offset_v});
    circle->set_radius(_diameter / 2);
    point2->set_position({_offset_h, _width / 2, _offset_v});
    circle2->set_radius(_diameter / 2);
  }
}

// --- load results

velm::Vector3 AnchorPad::Flp() const {
  // A reading of 0 disables the cache: the load is worked out on every call and the stored value
  // is left alone.
  const uint64_t reading = scene().results_reading();
  if (reading != 0 && reading == _flp_reading) return _flp;
  // The body's applied force holds its own weight; taking it out leaves the load of what is
  // connected to the pad.
  velm::Vector3 f = applied_force().head<3>();
  // Adds mass times g to the z component before the turn into local axes.
  f.z() += mass() * scene().g();
  // Only the direction is turned into the pad's axes, so the magnitude is unchanged.
  const velm::Vector3 local = to_loc_direction(f);
  if (reading != 0) {
    _flp_reading = reading;
    _flp = local;
  }
  return local;
}

double AnchorPad::force() const {
  // The magnitude of the local load, which does not depend on the pad's orientation.
  return Flp().norm();
}

double AnchorPad::offload() const {
  return Flp().x();
}

// Uses local x and z. Example: Flp (10, 0, 10) gives 45 degrees and Flp (0, 0, 100) gives 0.
double AnchorPad::offlead() const {
  const velm::Vector3 f = Flp();
  return lead_angle(f.x(), f.z());
}

double AnchorPad::_sideload() const {
  return Flp().y();
}

// The same angle as offlead, but taken towards local y; the sign is kept for the left and right
// variants in the header.
double AnchorPad::_sidelead() const {
  const velm::Vector3 f = Flp();
  return lead_angle(f.y(), f.z());
}

double AnchorPad::trunnion_load_difference() const {
  // A padeye returns 0 without looking at the second side.
  if (anchorpad_type() != AnchorPadType::TRUNNION) return 0.0;
  velm::check(point2 != nullptr, "Trunnion " + velm::repr_str(name()) + " has no second side");
  // point is the side at y = -width/2, so a positive result means that side carries more.
  return point->force() - point2->force();
}

// --- model script

std::string AnchorPad::give_python_code() const {
  using internal::fixed3;
  using internal::fixed3_tuple;
  check_alive();
  // Position, rotation and parent are taken from exported_placement, not read directly from the
  // body.
  const internal::ExportedPlacement placement = internal::exported_placement(*this);
  std::vector<std::string> lines;
  lines.push_back("anchorpad = AnchorPad(s, " + velm::quoted(name()) + ")");
  lines.push_back("anchorpad.mass=" + fixed3(mass()));
  lines.push_back("anchorpad.cog=" + fixed3_tuple(cog()));
  // The parent line is written only when the placement has a parent.
  if (placement.parent)
    lines.push_back("anchorpad.parent=" + velm::quoted(placement.parent->name()));
  // A zero is written 0.000, also a negative one: both place the pad alike, and "-0.000" would
  // show a sign that means nothing.
  const auto without_negative_zeros = [](velm::Vector3 v) {
    // The comparison is also true for -0.0, and assigning 0.0 clears the sign.
    for (int i = 0; i < 3; ++i)
      if (v[i] == 0.0) v[i] = 0.0;
    return v;
  };
  lines.push_back("anchorpad.position = " +
                  fixed3_tuple(without_negative_zeros(placement.position)));
  lines.push_back("anchorpad.rotation = " +
                  fixed3_tuple(without_negative_zeros(placement.rotation)));
  const velm::Vector3 radii = inertia_radii();
  // Written only when at least one radius is above zero.
  if (radii.maxCoeff() > 0) lines.push_back("anchorpad.inertia_radii = " + velm::py_vector(radii));
  lines.push_back("anchorpad.fixed =" + velm::py_flags(fixed()));
  lines.push_back("anchorpad.offset_h = " + fixed3(_offset_h));
  lines.push_back("anchorpad.offset_v = " + fixed3(_offset_v));
  lines.push_back("anchorpad.width = " + fixed3(_width));
  lines.push_back("anchorpad.diameter = " + fixed3(_diameter));
  // The type is written in the script's enum form, e.g. AnchorPadType.TRUNNION, matching what the
  // script setter accepts.
  lines.push_back("anchorpad.anchorpad_type = " + velm::repr(velm::to_value(_type)));
  // Last: each setting above lays the footprint out anew from offset_h, and a footprint the user
  // gave must stand when the script has run.
  lines.push_back(add_footprint_python_code());
  return internal::join_lines(lines);
}

// --- reflection

namespace {

using Setter = void (AnchorPad::*)(double);
using Check = double (*)(const velm::Num&);

// A numeric setting for scripts: the value must be one number, named as the pad names it, that
// `check` accepts.
std::function<void(AnchorPad&, const velm::Value&)> checked(Setter setter, Check check,
                                                            const char* what) {
  // assert1f first demands a single number; the setting's check then runs on the Num as the script
  // gave it, so a refusal quotes that number. The setter repeats the same check on the converted
  // double.
  return [setter, check, what](AnchorPad& pad, const velm::Value& v) {
    velm::assert1f(v, what);
    (pad.*setter)(check(v.as_num()));
  };
}

template <class Getter>
std::function<velm::Value(AnchorPad&)> read(Getter getter) {
  // The getter's result is wrapped with to_value; used for the five settings only, since the load
  // results go through property.
  return [getter](AnchorPad& pad) { return velm::to_value((pad.*getter)()); };
}

}  // namespace

// Built once, with RigidBodyContainer as the base class. The load results, the node links and both
// trunnion pointers are registered without setters.
const velm::ClassInfo& AnchorPad::static_class_info() {
  static const velm::ClassInfo info =
      velm::ClassBuilder<AnchorPad>("AnchorPad", {&velm::RigidBodyContainer::static_class_info()})
          .constructor({"scene", "name"},
                       [](const velm::BoundArgs& a) {
                         auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
                         const auto name = a.get<std::string>("name");
                         // A missing scene is refused with a TypeError before create is reached.
                         if (!scene) throw velm::TypeError("scene should be a Scene, got None");
                         return create(*scene, name);
                       })
          .property_fn("anchorpad_type", read(&AnchorPad::anchorpad_type),
                       [](AnchorPad& pad, const velm::Value& v) {
                         // as<EnumMember> may give nothing for a value of another kind, which the
                         // check below refuses with kTypeMessage.
                         auto m = v.as<velm::EnumMember>();
                         velm::check(
                             m && &m->class_info() == &velm::EnumTraits<AnchorPadType>::info(),
                             kTypeMessage);
                         // The cast depends on the enum info's numbers 1 and 2 matching the enum's
                         // values.
                         pad.set_anchorpad_type(static_cast<AnchorPadType>(m->value()));
                       })
          .property_fn("diameter", read(&AnchorPad::diameter),
                       checked(&AnchorPad::set_diameter, checked_diameter, "anchorpad diameter"))
          .property_fn(
              "offset_h", read(&AnchorPad::offset_h),
              checked(&AnchorPad::set_offset_h, checked_offset_h, "anchorpad horizontal offset"))
          .property_fn(
              "offset_v", read(&AnchorPad::offset_v),
              checked(&AnchorPad::set_offset_v, checked_offset_v, "anchorpad vertical offset"))
          .property_fn("width", read(&AnchorPad::width),
                       checked(&AnchorPad::set_width, checked_width, "anchorpad width"))
          .property("Flp", &AnchorPad::Flp)
          .property("force", &AnchorPad::force)
          .property("offload", &AnchorPad::offload)
          .property("offlead", &AnchorPad::offlead)
          .property("_sideload", &AnchorPad::_sideload)
          .property("_sidelead", &AnchorPad::_sidelead)
          .property("sidelead", &AnchorPad::sidelead)
          .property("sidelead_to_left", &AnchorPad::sidelead_to_left)
          .property("sidelead_to_right", &AnchorPad::sidelead_to_right)
          .property("sideload", &AnchorPad::sideload)
          .property("sideload_to_left", &AnchorPad::sideload_to_left)
          .property("sideload_to_right", &AnchorPad::sideload_to_right)
          .property("trunnion_load_difference", &AnchorPad::trunnion_load_difference)
          .property_fn("point", [](AnchorPad& pad) { return velm::to_value(pad.point); })
          .property_fn("circle", [](AnchorPad& pad) { return velm::to_value(pad.circle); })
          .property_fn("visual", [](AnchorPad& pad) { return velm::to_value(pad.visual); })
          .property_fn("point2", [](AnchorPad& pad) { return velm::to_value(pad.point2); })
          .property_fn("circle2", [](AnchorPad& pad) { return velm::to_value(pad.circle2); })
          .build();
  return info;
}

namespace anchorpad {

namespace {

using Doc = internal::PropertyDoc;

void document_anchorpad() {
  // Looks the class up with at(), so register_module must have set "AnchorPad" in the runtime
  // modules first.
  const velm::ClassInfo& cls = *velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("AnchorPad");
  const velm::Value number = velm::class_value(velm::builtin_type("float"));
  const velm::Value tuple = velm::class_value(velm::builtin_type("tuple"));
  const velm::Value type = velm::class_value(velm::EnumTraits<AnchorPadType>::info());
  const char* sidelead_short =
      "Angle of the load on the anchorpad from vertical in direction perpendicular to plate ";
  const char* sideload_short = "Load on the anchorpad in Y-direction  ";

  // Only the settings and the public results are documented; _sideload and _sidelead have no
  // entry.
  const Doc docs[] = {
      {"diameter", number, "Diameter of the trunnion or padeye hole ",
       "Diameter of the trunnion or padeye hole [m]", "[m]", "", true, true, true},
      {"offset_h", number, "Horizontal offset of the anchorpad center ",
       "Horizontal offset of the anchorpad center [m]", "[m]", "", true, true, true},
      {"offset_v", number, "Vertical offset of the anchorpad center ",
       "Vertical offset of the anchorpad center [m]", "[m]", "", true, true, true},
      {"anchorpad_type", type, "Anchorpad type ", "Anchorpad type (Padeye/Trunnion)", "",
       "Padeye/Trunnion", true, true, false},
      {"width", number,
       "Horizontal distance between the centers of the two sides of the double trunnion ",
       "Horizontal distance between the centers of the two sides of the double trunnion [m]", "[m]",
       "", true, true, true},
      {"Flp", tuple, "Load on the anchorpad  ", "Load on the anchorpad [kN,kN, kN] (local)",
       "[kN,kN, kN]", "local", false, false, false},
      {"force", number, "Total load on the anchorpad ", "Total load on the anchorpad [kN]", "[kN]",
       "", false, false, true},
      {"offload", number, "Load on the anchorpad in X-direction  ",
       "Load on the anchorpad in X-direction [kN] (local)", "[kN]", "local", false, false, true},
      {"offlead", number, "Angle of the load on the anchorpad from vertical in direction of plate ",
       "Angle of the load on the anchorpad from vertical in direction of plate [deg]", "[deg]", "",
       false, false, true},
      {"sidelead", number, sidelead_short,
       "Angle of the load on the anchorpad from vertical in direction perpendicular to plate "
       "[deg]",
       "[deg]", "", false, false, true},
      {"sidelead_to_left", number, sidelead_short,
       "Angle of the load on the anchorpad from vertical in direction perpendicular to plate "
       "[deg]\n        Positive is towards the left when looking along the X-axis\n        ",
       "[deg]", "", false, false, true},
      {"sidelead_to_right", number, sidelead_short,
       "Angle of the load on the anchorpad from vertical in direction perpendicular to plate "
       "[deg]\n        Positive is towards the right when looking along the X-axis\n        ",
       "[deg]", "", false, false, true},
      {"sideload", number, "Load on the anchorpad in transverse direction  ",
       "Load on the anchorpad in transverse direction [kN] (local)", "[kN]", "local", false, false,
       true},
      {"sideload_to_left", number, sideload_short,
       "Load on the anchorpad in Y-direction [kN] (local)\n        Positive is towards the left "
       "when looking along the X-axis\n        ",
       "[kN]", "local", false, false, true},
      {"sideload_to_right", number, sideload_short,
       "Load on the anchorpad in Y-direction [kN] (local)\n        Positive is towards the right "
       "when looking along the X-axis\n        ",
       "[kN]", "local", false, false, true},
      {"trunnion_load_difference", number,
       "Difference in load between the two sides of the trunnion ",
       "Difference in load between the two sides of the trunnion [kN]\n        = side1 load - "
       "side2 load.\n        For padeye this is always 0",
       "[kN]", "", false, false, true},
  };

  internal::document_properties(cls, docs);
}

}  // namespace

// call_once makes repeated or concurrent calls register once; a call that throws leaves the flag
// unset, so a later call tries again.
void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The scene module is registered first, since the pad's class info names RigidBodyContainer as
    // its base.
    velm::register_scene_module();

    auto& modules = velm::VELM_ADDITIONAL_RUNTIME_MODULES();
    modules.set("AnchorPadType", &velm::EnumTraits<AnchorPadType>::info());
    modules.set("AnchorPad", &AnchorPad::static_class_info());
    // Runs after both modules.set calls, because document_anchorpad reads the class from that
    // table.
    document_anchorpad();

    // The enum and the class are exposed under the same module name.
    velm::expose("velm_rigging.anchorpad", "AnchorPadType",
                 velm::class_value(velm::EnumTraits<AnchorPadType>::info()));
    velm::expose("velm_rigging.anchorpad", "AnchorPad",
                 velm::class_value(AnchorPad::static_class_info()));
  });
}

}  // namespace anchorpad

}  // namespace velm_rigging
