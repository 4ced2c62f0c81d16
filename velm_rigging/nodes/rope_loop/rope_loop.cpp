// The rope-loop module: its enumerations, the conversion of the older friction vector, the
// construction of a RopeLoop and what scripts see of it.

#include "velm_rigging/nodes/rope_loop/rope_loop.h"

#include <algorithm>
#include <mutex>

#include "velm/core/channels.h"
#include "velm/core/checks.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_binding.h"
#include "velm_rigging/nodes/managed_placement.h"
#include "velm_rigging/nodes/rope_loop/internal/rope_loop.h"
#include "velm_rigging/records/loop_sketch.h"

namespace velm_rigging {

using velm::FrictionType;
using velm::NodePtr;
using velm::NodeRef;
using velm::OptionalReals;
using velm::Value;

// Converts the older single friction vector into the four per-point vectors, one point per entry.
// For example, (0.1, None, 0.2) gives types (Force, Pinned, Force), factors (0.1, None, 0.2) and
// two pin-position vectors of three Nones each.
FrictionVectors backwards_compatibility_friction_vector_to_sticky_friction_vectors(
    const OptionalReals& friction) {
  // At most one None is allowed. A vector with no None is accepted and yields no pinned point.
  if (std::count(friction.begin(), friction.end(), std::nullopt) > 1)
    throw velm::ValueError("There can only be one None in the friction vector");
  FrictionVectors out;
  for (const auto& f : friction) {
    // The one None marks the pinned point; every factor is force friction.
    out.friction_type.push_back(f ? FrictionType::Force : FrictionType::Pinned);
    // The factor is copied as given, so the pinned point keeps None as its factor.
    out.friction_force_factor.push_back(f);
    // Pin positions start empty. The None entries do not say where the point sits.
    out.pin_position_cable.emplace_back();
    out.pin_position_circle.emplace_back();
  }
  return out;
}

// Signed on purpose: a sling gives two connections to its eyes, so a sling of 1 connection gives
// -1. A grommet of 4 connections gives 4, and a sling of 4 gives 2.
long friction_point_count(bool sling, size_t connections) {
  const long n = static_cast<long>(connections);
  return sling ? n - 2 : n;
}

size_t friction_vector_size(bool sling, size_t connections) {
  // Clamped at zero so that it can size a vector. A sling of 1 or 2 connections gets an empty
  // vector.
  return static_cast<size_t>(std::max(friction_point_count(sling, connections), 0L));
}

// Refuses a friction vector of the wrong length with the friction message and, on its hint line,
// how many entries it takes and why: a sling's eyes hold it at its first and last connection, so
// only the connections between them take friction.
[[noreturn]] void refuse_friction_length(const std::string& message, const char* vector,
                                         size_t given, bool sling, size_t connections) {
  // m may be zero or negative for a sling, and the first branch below covers that case.
  const long m = friction_point_count(sling, connections);
  // Picks the singular form for exactly one: 1 gives "1 entry" and 3 gives "3 entries".
  const auto entries = [](long count) {
    return std::to_string(count) + (count == 1 ? " entry" : " entries");
  };
  std::string hint = std::string(vector) + " has " + entries(static_cast<long>(given)) + "; a " +
                     (sling ? "sling" : "grommet") + " of " + std::to_string(connections) +
                     " connections has ";
  // Example: a sling of 2 connections given a one-entry friction vector reads "friction has 1
  // entry; a sling of 2 connections has no friction point: ... leave friction out".
  if (sling && m <= 0)
    hint +=
        "no friction point: its eyes hold it at its first and last connection, and friction "
        "acts only where it runs over a connection between them; leave " +
        std::string(vector) + " out";
  else if (sling)
    hint += std::to_string(m) + (m == 1 ? " friction point" : " friction points") +
            (m == 1 ? ", at the connection" : ", at the connections") + " between its eyes: give " +
            vector + " " + entries(m);
  else
    hint += std::to_string(m) + " friction points, one at each connection: give " + vector + " " +
            entries(m);
  // The count-specific hint goes on a separate hint line after the fixed message that names the
  // rule.
  throw velm::ValueError(message + velm::hint_line(hint));
}

namespace internal {

std::string type_text(const Value& v) {
  // A script object reports its own class. Any other value is mapped to the builtin type of its
  // type name, and repr gives text such as "<class 'int'>".
  if (auto o = v.as<velm::Object>()) return velm::repr(velm::class_value(o->class_info()));
  return velm::repr(velm::class_value(velm::builtin_type(v.type_name())));
}

bool friction_in_use(const std::vector<FrictionType>& types) {
  // Every type other than No counts as friction, and an empty vector has none.
  return std::any_of(types.begin(), types.end(),
                     [](FrictionType t) { return t != FrictionType::No; });
}

void check_type(const std::string& type) {
  // Every type but a sling's would make a grommet.
  if (type != SLING && type != GROMMET)
    throw velm::AssertionError("type should be " + velm::repr_str(SLING) + " or " +
                               velm::repr_str(GROMMET) + ", got " + velm::repr_str(type));
}

void check_given_record(const RopeLoopUserProperties& record) {
  // The type is checked before the breaking load, so a record with both faults reports its type.
  check_type(record.type);
  check_MBL_total(record.MBL_total);
}

std::shared_ptr<RopeLoopAnalysisData> analysis_record_to_hold(
    std::shared_ptr<RopeLoopAnalysisData> record, const velm::Scene& scene, const RopeLoop* taker) {
  // A holder that was deleted, or that lives in another scene (the nodes a rigging string builds
  // in its model's scene), is no other item of this one.
  const bool held = record->holders.any_of([&](const RopeLoop* holder) {
    return holder != taker && holder->is_alive() && &holder->scene() == &scene;
  });
  // A copy is made only when another live holder in the same scene exists. Otherwise the record
  // itself is held.
  return held ? std::make_shared<RopeLoopAnalysisData>(*record) : record;
}

}  // namespace internal

// ---------------------------------------------------------------------------------------------------
// Construction

namespace {

// A name in use is refused as the node reports it; a name that no node may have, with the scene's
// reason.
void check_new_name(const velm::Scene& scene, const std::string& name) {
  // A name already in use gets the node's own message first. The scene's check then refuses names
  // that no node may have.
  velm::check(!scene.node_exists(name), "Can not create another RopeLoop with name '" + name +
                                            "'. The name is already in use");
  scene.assert_name_available(name);
}

}  // namespace

std::shared_ptr<RopeLoop> RopeLoop::create(velm::Scene& scene, const std::string& name,
                                           const std::vector<NodeRef>& connections,
                                           RopeLoopArgs a) {
  // When both are given, safety_factors replaces analysis_data after the deprecation warning.
  if (a.safety_factors) {
    velm::warn(velm::WarningCategory::DeprecationWarning,
               "The safety_factors parameter is deprecated. In the future use analysis_data "
               "instead.");
    a.analysis_data = a.safety_factors;
  }
  std::vector<NodePtr> resolved;
  // Connections are resolved before the name is checked, so an unknown connection fails first.
  for (const NodeRef& c : connections) resolved.push_back(scene._node_from_node_or_str(c));
  // Kept signed so that it compares directly with the signed friction-point count below.
  const long n = static_cast<long>(connections.size());
  // Without flags or offsets the node chooses its own offsets once it stands.
  const bool choose_offsets = !a.reversed && !a.offsets;

  check_new_name(scene, name);
  // The node's own copy of the user data: the giver's record may change later without passing
  // the setters' checks, and another node given the same record would not follow a change made
  // through this one.
  a.data = a.data ? std::make_shared<RopeLoopUserProperties>(*a.data)
                  : std::make_shared<RopeLoopUserProperties>();
  // A record written field by field in C++ was not checked by its setters.
  internal::check_given_record(*a.data);
  // With no taker, any live holder of the given record in this scene makes it a copy. Without a
  // record, a fresh default one is made.
  a.analysis_data = a.analysis_data ? internal::analysis_record_to_hold(std::move(a.analysis_data),
                                                                        scene, nullptr)
                                    : std::make_shared<RopeLoopAnalysisData>();

  // An absent vector passes this check, and a given vector must have exactly one entry per
  // connection.
  const auto has_n = [n](const auto& v) { return !v || static_cast<long>(v->size()) == n; };
  velm::check(has_n(a.reversed), "Reversed should have the same length as connections");
  velm::check(has_n(a.offsets), "Offsets should have the same length as connections");
  velm::check(has_n(a.max_winding_angles),
              "Max winding angles should have the same length as connections");
  const size_t count = static_cast<size_t>(n);
  // Defaults are no reversal, zero offsets and the default winding angle at every connection.
  if (!a.reversed) a.reversed = std::vector<bool>(count, false);
  if (!a.offsets) a.offsets = std::vector<double>(count, 0.0);
  if (!a.max_winding_angles)
    a.max_winding_angles = std::vector<double>(count, velm::DEFAULT_WINDING_ANGLE);

  // The record's type has passed check_type, so anything other than SLING here is GROMMET.
  const bool sling = a.data->type == SLING;
  // For example, a sling of 5 connections has 3 friction points.
  const long m = friction_point_count(sling, count);
  const std::string friction_message =
      sling ? "Friction should have the same length as connections minus 2 (for the eyes)"
            : "Friction should have the same length as connections";
  // The old vector excludes all four new ones, even one that is given on its own.
  if (a.friction) {
    velm::check(!a.friction_type && !a.friction_force_factor && !a.pin_position_cable &&
                    !a.pin_position_circle,
                "Can not provide friction and the new friction vectors at the same time. "
                "Friction is deprecated and replaced by friction_type, friction_force_factor, "
                "pin_position_cable and pin_position_circle");
    // The length is checked before the deprecation warning, so a wrong length is refused without a
    // warning.
    if (static_cast<long>(a.friction->size()) != m)
      refuse_friction_length(friction_message, "friction", a.friction->size(), sling, count);
    velm::warn(velm::WarningCategory::DeprecationWarning,
               "The friction parameter is deprecated. Use friction_type, friction_force_factor, "
               "pin_position_cable and pin_position_circle instead.");
    // The converted vectors take the place of the four new ones that were checked as absent above.
    FrictionVectors f =
        backwards_compatibility_friction_vector_to_sticky_friction_vectors(*a.friction);
    a.friction_type = std::move(f.friction_type);
    a.friction_force_factor = std::move(f.friction_force_factor);
    a.pin_position_cable = std::move(f.pin_position_cable);
    a.pin_position_circle = std::move(f.pin_position_circle);
  }
  // points sizes the default vectors, while the given vectors are compared with the signed m.
  const size_t points = friction_vector_size(sling, count);
  // An absent vector is filled with `points` copies of the default, and a given one must have m
  // entries.
  const auto fill = [&](auto& v, const char* vector, const auto& value) {
    if (!v)
      v.emplace(points, value);
    else if (static_cast<long>(v->size()) != m)
      refuse_friction_length(friction_message, vector, v->size(), sling, count);
  };
  fill(a.friction_type, "friction_type", FrictionType::No);
  // Factors and pin positions default to 0.0 rather than None.
  fill(a.friction_force_factor, "friction_force_factor", std::optional<double>(0.0));
  fill(a.pin_position_cable, "pin_position_cable", std::optional<double>(0.0));
  fill(a.pin_position_circle, "pin_position_circle", std::optional<double>(0.0));

  // A script may hand over friction settings that do not fit the routing; they are not taken
  // silently: the node warns and starts without friction.
  internal::RoutingSet set{
      connections,
      {},
      {*a.friction_type, *a.friction_force_factor, *a.pin_position_cable, *a.pin_position_circle},
      *a.max_winding_angles,
      *a.offsets,
      *a.reversed};
  // Values that no rope loop can take are refused, whatever its friction.
  if (const auto refused = internal::value_problems(set, true); !refused.empty())
    throw velm::ValueError(velm::repr(velm::to_value(refused)));
  // Routing is checked only when some point uses friction, because without friction the routing
  // cannot conflict with it.
  if (internal::friction_in_use(*a.friction_type)) {
    const auto problems = internal::check_routing(scene, name, sling, a.mode, set);
    if (!problems.empty()) {
      std::string why;
      // Problems are joined with "; " into one warning that is prefixed with the equipment ID.
      for (const auto& p : problems) why += (why.empty() ? "" : "; ") + p;
      velm::warn(a.data->poslist_ID +
                 ": Friction settings were removed because the given friction settings are "
                 "invalid: " +
                 why);
      // Only the types are reset to No. Factors and pin positions are kept, and they take no
      // effect while every type is No.
      a.friction_type = std::vector<FrictionType>(points, FrictionType::No);
    }
  }

  // All checks are done by now, so the initialiser only assigns the checked values and builds the
  // managed nodes.
  return scene.construct<RopeLoop>(name, [&](RopeLoop& r) {
    r.data_ = a.data;
    r.analysis_data = a.analysis_data;
    r._connections = resolved;
    r._mode = a.mode;
    r._slingmodel = a.sling_model;
    r._reversed = *a.reversed;
    r._offsets = *a.offsets;
    r._max_winding_angles = *a.max_winding_angles;
    r._friction_type = *a.friction_type;
    r._friction_force_factor = *a.friction_force_factor;
    r._pin_position_cable = *a.pin_position_cable;
    r._pin_position_circle = *a.pin_position_circle;
    try {
      // The type is applied and the node properties updated before the offsets are chosen, since
      // the default offsets are chosen on the node once it stands.
      r.update_type();
      r.update_node_properties();
      if (choose_offsets) r._set_default_offsets();
    } catch (...) {
      // The scene takes the node and its managed nodes back; the connections it observes are
      // nodes of the caller and must not keep it.
      r._remove_observers();
      throw;
    }
  });
}

// ---------------------------------------------------------------------------------------------------
// What scripts see

namespace {

using velm::BoundArgs;
using velm::Param;

// A number for a setter: the host's check names the quantity when it is not one.
velm::Num number(const Value& v, const std::string& name) {
  // The host's check raises a message naming the quantity when the value is no number. Otherwise
  // the value is read as a number.
  velm::assert1f(v, name);
  return v.as_num();
}

SlingModel sling_model_value(const Value& v) {
  auto m = v.as<velm::EnumMember>();
  // Membership is checked by the identity of the enum's class info, so a member of another enum,
  // such as RopeLoopMode, is refused.
  if (!m || &m->class_info() != &velm::EnumTraits<SlingModel>::info())
    throw velm::AssertionError("Expected SlingModel, for example 'SlingModel.LUMPED', got " +
                               internal::type_text(v));
  // The member's value converts directly: 0 is LUMPED, 1 is MEAN and 2 is ACCURATE.
  return static_cast<SlingModel>(m->value());
}

bool is_member_of(const Value& v, const velm::ClassInfo& info) {
  auto m = v.as<velm::EnumMember>();
  return m && &m->class_info() == &info;
}

std::shared_ptr<RopeLoop> construct_from_script(const BoundArgs& a) {
  auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
  // A null scene is refused before any argument is read.
  if (!scene) throw velm::TypeError("RopeLoop needs a scene");
  const Value& given_name = a["name"];
  // A name that is not a str is refused with its type name before anything else is checked.
  if (!given_name.is_str())
    throw velm::TypeError("The name of a RopeLoop should be a str, got " + given_name.type_name());
  const std::string name = given_name.as_str();

  // The arguments are checked in the order in which the node reports their faults.
  RopeLoopArgs args;
  // safety_factors wins when it is not None, and it warns here before any other check.
  Value analysis = a["analysis_data"];
  if (!a["safety_factors"].is_none()) {
    velm::warn(velm::WarningCategory::DeprecationWarning,
               "The safety_factors parameter is deprecated. In the future use analysis_data "
               "instead.");
    analysis = a["safety_factors"];
  }
  std::vector<NodeRef> connections;
  // Every connection is resolved in the given scene before the name check, so an unknown
  // connection name is reported first.
  for (const NodeRef& ref : velm::node_refs_from_value(a["connections"], "connections"))
    connections.emplace_back(scene->_node_from_node_or_str(ref));
  check_new_name(*scene, name);
  const Value& mode = a["mode"];
  // The mode's kind is checked before a.get converts it, so a wrong value gets the node's own
  // message.
  if (!is_member_of(mode, velm::EnumTraits<RopeLoopMode>::info()))
    throw velm::AssertionError("Can not create RopeLoop with name '" + name +
                               "' The mode should be of type RopeLoopMode but is " +
                               internal::type_text(mode));
  args.mode = a.get<RopeLoopMode>("mode");
  if (const Value& data = a["data"]; !data.is_none()) {
    // as<> yields null for a value of another class, and the check below turns that into the
    // refusal.
    args.data = data.as<RopeLoopUserProperties>();
    velm::check(args.data != nullptr,
                "Data should be of type RopeLoopUserProperties, not " + velm::str(data));
  }
  if (!analysis.is_none()) {
    args.analysis_data = analysis.as<RopeLoopAnalysisData>();
    if (!args.analysis_data)
      throw velm::ValueError(
          "Expected safety_factors to be of type RopeLoopSafetyFactors or None, not " +
          velm::str(analysis));
  }
  // A None argument leaves the field absent, so create applies its defaults and its choose_offsets
  // rule.
  args.reversed = a.get_unless_none<std::vector<bool>>("reversed");
  args.offsets = a.get_unless_none<std::vector<double>>("offsets");
  args.max_winding_angles = a.get_unless_none<std::vector<double>>("max_winding_angles");
  args.friction = a.get_unless_none<OptionalReals>("friction");
  args.friction_type = a.get_unless_none<std::vector<FrictionType>>("friction_type");
  args.friction_force_factor = a.get_unless_none<OptionalReals>("friction_force_factor");
  args.pin_position_cable = a.get_unless_none<OptionalReals>("pin_position_cable");
  args.pin_position_circle = a.get_unless_none<OptionalReals>("pin_position_circle");
  // A wrong sling model is reported last, after every other argument has passed.
  args.sling_model = sling_model_value(a["sling_model"]);
  // create checks the name again and runs every length and routing check.
  return RopeLoop::create(*scene, name, connections, std::move(args));
}

// A missing entry becomes None and any other entry becomes a float, all inside one tuple.
Value optional_reals_value(const OptionalReals& v) {
  velm::ValueList out;
  for (const auto& e : v) {
    if (e)
      out.emplace_back(*e);
    else
      out.emplace_back();
  }
  return Value::tuple(std::move(out));
}

template <class T>
Value tuple_value(const std::vector<T>& v) {
  velm::ValueList out;
  for (const auto& e : v) out.push_back(velm::to_value<T>(e));
  return Value::tuple(std::move(out));
}

// This non-template overload is chosen for vector<bool>, whose elements are bit proxies and not
// bool references.
Value tuple_value(const std::vector<bool>& v) {
  velm::ValueList out;
  for (bool e : v) out.push_back(Value(e));
  return Value::tuple(std::move(out));
}

// The six numbers of two splice bodies as a tuple; None where there are no bodies.
Value splice_positions_value(const std::optional<std::vector<double>>& positions) {
  // An absent vector becomes None, and otherwise the numbers become a tuple.
  return positions ? tuple_value(*positions) : Value();
}

// Candidates as a script reads them: a list of tuples.
template <class T>
Value list_of_tuples(const std::vector<std::vector<T>>& candidates) {
  velm::ValueList out;
  for (const auto& c : candidates) out.push_back(tuple_value(c));
  return Value::list(std::move(out));
}

// A drawing resolution handed over by a script: a whole number.
int drawing_resolution(const Value& v, const std::string& name) {
  // Only an int is accepted, and a float such as 10.0 is refused.
  if (!v.is_int()) throw velm::TypeError(name + " should be an int, got " + internal::type_text(v));
  const int64_t i = v.as_int();
  // The bounds are inclusive: 1 and 100000 pass, while 0 and 100001 are refused with the value
  // named.
  if (i < 1 || i > 100000)
    throw velm::ValueError(name + " should be between 1 and 100000, got " + std::to_string(i));
  return static_cast<int>(i);
}

template <class N>
Value node_value(const std::shared_ptr<N>& n) {
  // A node that does not exist reads as None.
  return n ? Value(n) : Value();
}

}  // namespace

namespace {

using B = velm::ClassBuilder<RopeLoop>;
using R = RopeLoop;

// A method without arguments that answers None.
void operation(B& b, const char* name, void (R::*f)()) {
  // Wraps a void member function with no arguments as a script method that answers None.
  b.method(name, {}, [f](R& r, const BoundArgs&) {
    (r.*f)();
    return Value();
  });
}

// A numeric user-data property: the host's check of the setter names the quantity.
void numeric_property(B& b, const char* name, velm::Num (R::*get)() const,
                      void (R::*set)(velm::Num), const char* quantity) {
  // The getter returns the number, and the setter passes the value through number() with
  // `quantity` as the label that the host's error names.
  b.property_fn(
      name, [get](R& r) { return Value((r.*get)()); },
      [set, quantity](R& r, const Value& v) { (r.*set)(number(v, quantity)); });
}

void declare_constructor(B& b) {
  // scene, name and connections are required. Every other argument defaults to None, except mode,
  // which defaults to CIRCLE, and sling_model, which defaults to MEAN.
  b.constructor({"scene",
                 "name",
                 "connections",
                 {"data", Value()},
                 {"mode", velm::to_value(RopeLoopMode::CIRCLE)},
                 {"reversed", Value()},
                 {"offsets", Value()},
                 {"max_winding_angles", Value()},
                 {"friction", Value()},
                 {"friction_type", Value()},
                 {"friction_force_factor", Value()},
                 {"pin_position_cable", Value()},
                 {"pin_position_circle", Value()},
                 {"analysis_data", Value()},
                 {"safety_factors", Value()},
                 {"sling_model", velm::to_value(SlingModel::MEAN)}},
                construct_from_script);
}

void declare_host_hooks(B& b) {
  b.property("is_HMPE", &R::is_HMPE)
      .method("_check_mean_sling_warnings", {},
              [](R& r, const BoundArgs&) { return velm::to_value(r._check_mean_sling_warnings()); })
      .method("get_annotation_position", {"pos3d", "pos1f"},
              [](R& r, const BoundArgs& a) {
                return velm::to_value(r.get_annotation_position(a["pos3d"], a["pos1f"]));
              })
      .method("_managed_by_None_or_unmanaged_RiggingString", {},
              [](R& r, const BoundArgs&) {
                return Value(r._managed_by_None_or_unmanaged_RiggingString());
              })
      .property_fn("_editor_widget_types_when_managed",
                   [](R& r) { return velm::to_value(r._editor_widget_types_when_managed()); })
      .method("get_rigging_length_variation_delta", {},
              [](R& r, const BoundArgs&) { return Value(r.get_rigging_length_variation_delta()); })
      .method("_get_advanced_settings_dialog_settings", {},
              [](R& r, const BoundArgs&) {
                const auto f = r._get_advanced_settings_dialog_settings();
                // Only the first five settings are handed to the script, as a tuple.
                return Value::tuple({f[0], f[1], f[2], f[3], f[4]});
              })
      .property("is_grommet_in_line_mode", &R::is_grommet_in_line_mode)
      .property("is_grommet_in_circle_mode", &R::is_grommet_in_circle_mode);
}

void declare_user_data(B& b) {
  b.method("_setdata", {"value", "key"},
           [](R& r, const BoundArgs& a) {
             r._setdata(a["value"], a.get<std::string>("key"));
             return Value();
           })
      .property_fn(
          "type", [](R& r) { return Value(r.type()); },
          [](R& r, const Value& v) {
            // A non-str is refused with its type name before set_type applies check_type.
            if (!v.is_str()) throw velm::TypeError("type should be a str, got " + v.type_name());
            r.set_type(v.as_str());
          })
      .property_fn(
          "slingmodel", [](R& r) { return velm::to_value(r.slingmodel()); },
          [](R& r, const Value& v) { r.set_slingmodel(sling_model_value(v)); })
      .property_fn(
          "length_definition", [](R& r) { return Value(r.length_definition()); },
          [](R& r, const Value& v) {
            // The value is checked before it is read as a str, so as_str only sees a value that
            // has passed the check.
            check_length_definition(v);
            r.set_length_definition(v.as_str());
          });
  numeric_property(b, "length", &R::length, &R::set_length, "length");
  b.property("wire_type", &R::wire_type, &R::set_wire_type);
  numeric_property(b, "MBL_total", &R::MBL_total, &R::set_MBL_total, "MBL");
  numeric_property(b, "diameter", &R::diameter, &R::set_diameter, "diameter");
  // The label is the text the host's error shows for this property.
  numeric_property(b, "kgm", &R::kgm, &R::set_kgm, "weight [kg] per m");
  numeric_property(b, "EA", &R::EA, &R::set_EA, "EA");
  numeric_property(b, "eyeA_length", &R::eyeA_length, &R::set_eyeA_length, "length of eye A");
  numeric_property(b, "eyeB_length", &R::eyeB_length, &R::set_eyeB_length, "length of eye B");
  numeric_property(b, "spliceA_length", &R::spliceA_length, &R::set_spliceA_length,
                   "length of splice A");
  numeric_property(b, "spliceB_length", &R::spliceB_length, &R::set_spliceB_length,
                   "length of splice B");
  b.property_fn(
       "mass", [](R& r) { return Value(r.mass()); },
       [](R& r, const Value& v) { r.set_mass(number(v, "total wire mass shall be >= 0")); })
      .property_fn(
          "k_total", [](R& r) { return Value(r.k_total()); },
          [](R& r, const Value& v) {
            r.set_k_total(number(v, "total stiffness (EA/L) shall be positive"));
          });
}

// The user data as `_data` hands it to scripts: a copy that refuses an assignment to a field,
// naming the node's own property, since `s['A']._data.length = 12.0` would change the copy alone
// and leave the node as it was without a word. Read, it is the record (the same class, equal to
// the node's data).
class UserDataCopy final : public RopeLoopUserProperties {
 public:
  // Copies every field of the node's record and keeps the node's name for the error message.
  UserDataCopy(const RopeLoopUserProperties& data, std::string node)
      : RopeLoopUserProperties(data), node_(std::move(node)) {}

  // Assigning a name that is not one of the record's fields goes to the base class unchanged.
  void set_attr(const std::string& name, const Value& value) override {
    const std::vector<std::string> fields = field_names();
    if (std::find(fields.begin(), fields.end(), name) == fields.end())
      return RopeLoopUserProperties::set_attr(name, value);
    // The node is named the way a script reaches it, for example s['A'].
    const std::string node = "s[" + velm::repr_str(node_) + "]";
    // If RopeLoop has a settable property of the same name, the message points to it. Assigning
    // `_data.length` reads "assign s['A'].length instead". For a field without such a setter, the
    // message suggests assigning `data` a changed copy.
    const velm::PropertyInfo* own = RopeLoop::static_class_info().find_property(name);
    throw velm::AttributeError(node + "._data is a copy of the node's user data: assigning its " +
                               name + " changes nothing; assign " + node + "." +
                               (own && own->set ? name : "data a changed copy") + " instead");
  }

 private:
  std::string node_;
};

void declare_records(B& b) {
  b.property_fn(
       "length_ultimate", [](R& r) { return Value(r.length_ultimate()); },
       [](R& r, const Value& v) { r.set_length_ultimate(number(v, "Length needs to be >0")); })
      .property_fn("derived_total_properties",
                   [](R& r) {
                     // The node's result is copied into a new record for each read.
                     return Value(std::make_shared<RopeLoopResolvedTotalProperties>(
                         r.derived_total_properties()));
                   })
      .property_fn("derived_wire_properties",
                   [](R& r) {
                     const auto w = r.derived_wire_properties();
                     // No wire properties reads as None.
                     return w ? Value(std::make_shared<ResolvedWireProperties>(*w)) : Value();
                   })
      .property_fn(
          "data", [](R& r) { return Value(r.data()); },
          [](R& r, const Value& v) {
            auto record = v.as<RopeLoopUserProperties>();
            // Any value that is not a user-data record fails this bare check.
            velm::check(record != nullptr);
            r.set_data(record);
          })
      // A script gets the user data only as a copy: the node's own record changes only through
      // the setters, which check it.
      .property_fn("_data",
                   [](R& r) { return Value(std::make_shared<UserDataCopy>(*r._data(), r.name())); })
      .property_fn(
          "analysis_data", [](R& r) { return velm::to_value(r.analysis_data.get()); },
          [](R& r, const Value& v) {
            // The analysis reads the record of every rope loop: there is always one.
            if (v.is_none())
              throw velm::TypeError(
                  "analysis_data should be RopeLoopAnalysisData, got NoneType None");
            // The value is converted with errors naming analysis_data, and None has already been
            // refused above.
            r.set_analysis_data(
                velm::from_value<std::shared_ptr<RopeLoopAnalysisData>>(v, "analysis_data"));
          });
}

void declare_managed_nodes(B& b) {
  operation(b, "update_type", &R::update_type);
  operation(b, "delete_managed_nodes", &R::delete_managed_nodes);
  operation(b, "create_sling_nodes", &R::create_sling_nodes);
  operation(b, "_remove_observers", &R::_remove_observers);
  operation(b, "_add_observers", &R::_add_observers);
  operation(b, "update_node_properties", &R::update_node_properties);
  operation(b, "_make_friction_valid", &R::_make_friction_valid);
  operation(b, "_set_valid_friction", &R::_set_valid_friction);
  operation(b, "_set_default_offsets", &R::_set_default_offsets);
  // The saved text of a sling of separate cables puts its splice bodies back with this.
  b.method("place_managed_frame", place_managed_frame_params(), &place_managed_frame_call);
  b.method("on_observed_node_changed", {"changed_node"},
           [](R& r, const BoundArgs& a) {
             // The changed node may be passed as a node or by name, and it is resolved in the rope
             // loop's scene.
             r.on_observed_node_changed(r.scene().node_from_value(a["changed_node"]));
             return Value();
           })
      .property("is_sling", &R::is_sling)
      .property("is_grommet", &R::is_grommet)
      .property_fn("main", [](R& r) { return node_value(r.main); })
      .property_fn("sa1", [](R& r) { return node_value(r.sa1); })
      .property_fn("sa2", [](R& r) { return node_value(r.sa2); })
      .property_fn("sb1", [](R& r) { return node_value(r.sb1); })
      .property_fn("sb2", [](R& r) { return node_value(r.sb2); })
      .property_fn("a1", [](R& r) { return node_value(r.a1); })
      .property_fn("a2", [](R& r) { return node_value(r.a2); })
      .property_fn("b1", [](R& r) { return node_value(r.b1); })
      .property_fn("b2", [](R& r) { return node_value(r.b2); })
      .property_fn("eyeA", [](R& r) { return node_value(r.eyeA); })
      .property_fn("eyeB", [](R& r) { return node_value(r.eyeB); })
      .property_fn("spliceA", [](R& r) { return node_value(r.spliceA); })
      .property_fn("spliceB", [](R& r) { return node_value(r.spliceB); })
      .property_fn("_RopeLoop__stored_A_eye_length",
                   [](R& r) { return velm::to_value(r._RopeLoop__stored_A_eye_length); })
      .property_fn("_RopeLoop__stored_B_eye_length",
                   [](R& r) { return velm::to_value(r._RopeLoop__stored_B_eye_length); });
}

// The connections, their flags and splice positions, and the loop mode.
void declare_connections(B& b) {
  b.method("apply_tension_limit", {"Flimit"},
           [](R& r, const BoundArgs& a) {
             r.apply_tension_limit(a.get<double>("Flimit"));
             return Value();
           })
      .property_fn(
          "connections", [](R& r) { return tuple_value(r.connections()); },
          [](R& r, const Value& v) {
            // The connections are converted from nodes or names, and set_connections takes the
            // list as a whole.
            r.set_connections(velm::node_refs_from_value(v, "connections"));
          })
      .property_fn(
          "reversed", [](R& r) { return tuple_value(r.reversed()); },
          [](R& r, const Value& v) {
            velm::check(v.is_sequence(),
                        "reversed needs to be a series of bool (tuple, list) but got a f" +
                            internal::type_text(v));
            // The sequence check runs first, so a non-sequence gets the message with its type.
            r.set_reversed(velm::from_value<std::vector<bool>>(v, "reversed"));
          })
      .property("tension", &R::tension)
      .property_fn(
          "spliceApos", [](R& r) { return splice_positions_value(r.spliceApos()); },
          [](R& r, const Value& v) {
            r.set_spliceApos(velm::from_value<std::vector<double>>(v, "spliceApos"));
          })
      .property_fn(
          "spliceBpos", [](R& r) { return splice_positions_value(r.spliceBpos()); },
          [](R& r, const Value& v) {
            r.set_spliceBpos(velm::from_value<std::vector<double>>(v, "spliceBpos"));
          })
      .property_fn(
          "mode", [](R& r) { return velm::to_value(r.mode()); },
          [](R& r, const Value& v) {
            // The enum class is checked by identity before conversion, so a plain int is refused.
            velm::check(is_member_of(v, velm::EnumTraits<RopeLoopMode>::info()));
            r.set_mode(velm::from_value<RopeLoopMode>(v, "mode"));
          });
}

// The conversions between the node's per-connection form and the main cable's per-pass form.
void declare_conversions(B& b) {
  b.method("_make_connection_aligned_copy_of_friction_vector",
           {"friction_vector", {"insert_value", Value()}},
           [](R& r, const BoundArgs& a) {
             const Value& friction_vector = a["friction_vector"];
             // A sequence is required whether the loop is a sling or a grommet.
             velm::check(friction_vector.is_sequence());
             // A grommet's friction points are its connections: the vector itself.
             if (!r.is_sling()) return friction_vector;
             // A sling's vector gets entries for its eyes inserted, filled with insert_value,
             // which defaults to None.
             return Value::list(r._make_connection_aligned_copy_of_friction_vector(
                 friction_vector.items(), a["insert_value"]));
           })
      .property("_isloop", &R::_isloop)
      .property("_is_grommet_in_linemode", &R::_is_grommet_in_linemode)
      .method("_rewrite_connection_values_to_ropeloop", {"values"},
              [](R& r, const BoundArgs& a) {
                return Value::tuple(
                    r._rewrite_connection_values_to_ropeloop(velm::ValueList(a["values"].items())));
              })
      .method("_rewrite_friction_values_to_ropeloop", {"values"},
              [](R& r, const BoundArgs& a) {
                return Value::tuple(
                    r._rewrite_friction_values_to_ropeloop(velm::ValueList(a["values"].items())));
              })
      .method("_rewrite_friction_factors_to_cable", {"friction_values"},
              [](R& r, const BoundArgs& a) {
                const Value& v = a["friction_values"];
                // Only a line-mode grommet passes its friction points twice.
                if (!r._is_grommet_in_linemode()) return v;
                const OptionalReals values =
                    v.is_number() ? OptionalReals{v.as_real()}
                                  : velm::from_value<OptionalReals>(v, "friction_values");
                // The result is converted from a tuple into a list.
                return Value::list(
                    optional_reals_value(r._rewrite_friction_factors_to_cable(values)).items());
              })
      .method("_required_friction_vector_length", {{"connections", Value()}},
              [](R& r, const BoundArgs& a) {
                std::optional<std::vector<NodeRef>> c;
                // None leaves the connections absent, and anything else is converted as node
                // references.
                if (!a["connections"].is_none())
                  c = velm::node_refs_from_value(a["connections"], "connections");
                return Value(static_cast<int64_t>(r._required_friction_vector_length(c)));
              });
}

// The routing and friction vectors and their one atomic update.
void declare_vectors(B& b) {
  b.method("_check_friction_vectors",
           {Param::optional("connections"), Param::optional("friction_type"),
            Param::optional("friction_force_factor"), Param::optional("pin_position_cable"),
            Param::optional("pin_position_circle"), Param::optional("max_winding_angles"),
            Param::optional("offsets"), Param::optional("reversed")},
           [](R& r, const BoundArgs& a) {
             // Every parameter is optional, and route_update_from_args collects those given into
             // one update.
             return velm::to_value(r._check_friction_vectors(velm::route_update_from_args(a)));
           })
      .method("update_connections", velm::route_update_params(),
              [](R& r, const BoundArgs& a) {
                r.update_connections(velm::route_update_from_args(a));
                return Value();
              })
      .property_fn(
          "max_winding_angles", [](R& r) { return tuple_value(r.max_winding_angles()); },
          [](R& r, const Value& v) {
            // Non-sequences are refused with their type before conversion.
            velm::check(v.is_sequence(), "max_winding_angles should be a list or tuple, got " +
                                             internal::type_text(v));
            r.set_max_winding_angles(
                velm::from_value<std::vector<double>>(v, "max_winding_angles"));
          })
      .property_fn(
          "offsets", [](R& r) { return tuple_value(r.offsets()); },
          [](R& r, const Value& v) {
            velm::check(v.is_sequence(),
                        "offsets should be a list or tuple, got " + internal::type_text(v));
            r.set_offsets(velm::from_value<std::vector<double>>(v, "offsets"));
          })
      .property_fn("friction_type", [](R& r) { return tuple_value(r.friction_type()); })
      .property_fn(
          "friction_force_factor",
          [](R& r) { return optional_reals_value(r.friction_force_factor()); },
          [](R& r, const Value& v) {
            r.set_friction_force_factor(
                velm::from_value<OptionalReals>(v, "friction_force_factor"));
          })
      .property_fn("pin_position_cable",
                   [](R& r) { return optional_reals_value(r.pin_position_cable()); })
      .property_fn("pin_position_circle",
                   [](R& r) { return optional_reals_value(r.pin_position_circle()); })
      .property_fn("friction_forces", [](R& r) { return tuple_value(r.friction_forces()); })
      .property_fn(
          "friction", [](R& r) -> Value { r.friction(); },
          [](R& r, const Value& v) { r.set_friction(v); })
      .property_fn(
          "friction_deprecated", [](R& r) -> Value { r.friction_deprecated(); },
          [](R& r, const Value& v) {
            r.set_friction_deprecated(velm::from_value<OptionalReals>(v, "friction_deprecated"));
          });
  // The read-only friction vectors are set with the connections, checked as one.
  for (const char* name : {"friction_type", "pin_position_cable", "pin_position_circle"})
    b.how_to_set(name, std::string("set it with update_connections(") + name +
                           "=...), which sets the connections and their friction vectors "
                           "together, checked as one");
}

// The routing with the least stretch.
void declare_routing(B& b) {
  operation(b, "set_optimum_connection_directions", &R::set_optimum_connection_directions);
  operation(b, "_set_optimum_connection_directions_grommet",
            &R::_set_optimum_connection_directions_grommet);
  // second_time_opposite_direction defaults to True, and the value is read with Python truthiness.
  b.method("_set_optimum_connection_directions_sling",
           {{"second_time_opposite_direction", Value(true)}},
           [](R& r, const BoundArgs& a) {
             r._set_optimum_connection_directions_sling(
                 velm::truthy(a["second_time_opposite_direction"]));
             return Value();
           })
      .method("_grommet_give_combinations_for_reversed", {},
              [](R& r, const BoundArgs&) {
                return list_of_tuples(r._grommet_give_combinations_for_reversed());
              })
      .method("_grommet_give_combinations_for_offsets", {},
              [](R& r, const BoundArgs&) {
                // The sides of a pass are the whole numbers -1, 0 and 1.
                std::vector<std::vector<int>> sides;
                // Each combination's sides are copied into int vectors, so scripts see whole
                // numbers.
                for (const auto& c : r._grommet_give_combinations_for_offsets())
                  sides.emplace_back(c.begin(), c.end());
                return list_of_tuples(sides);
              })
      .method("_grommet_needs_offsets_for_routing", {},
              [](R& r, const BoundArgs&) { return Value(r._grommet_needs_offsets_for_routing()); });
}

// The drawing of a mean sling.
void declare_drawing(B& b) {
  b.method(
      "override_mean_drawing_data", {"resultion_cable_sag", "resolution_cable_over_circle"},
      [](R& r, const BoundArgs& a) {
        // Both resolutions are checked for type and range before the drawing is made. Errors use
        // the parameter names as they are spelled.
        const velm::CableDrawingData d = r.override_mean_drawing_data(
            drawing_resolution(a["resultion_cable_sag"], "resultion_cable_sag"),
            drawing_resolution(a["resolution_cable_over_circle"], "resolution_cable_over_circle"));
        velm::ValueList points;
        for (const auto& p : d.points) points.push_back(velm::to_value(p));
        // Answers a tuple of a list of points and the tensions.
        return Value::tuple({Value::list(std::move(points)), velm::to_value(d.tensions)});
      });
}

void declare_sticky_friction(B& b) {
  b.method("get_zero_friction_sticky_data_from_current_geometry", {}, [](R& r, const BoundArgs&) {
    const auto [along, on_circle] = r.get_zero_friction_sticky_data_from_current_geometry();
    Value first = optional_reals_value(along);
    // The line-mode form is rescaled into a new list.
    if (r._is_grommet_in_linemode()) first = Value::list(first.items());
    return Value::tuple({first, optional_reals_value(on_circle)});
  });
  operation(b, "set_zero_friction_sticky_data_from_current_geometry",
            &R::set_zero_friction_sticky_data_from_current_geometry);
  b.property("is_non_sticky_loop", &R::is_non_sticky_loop);
}

}  // namespace

const velm::ClassInfo& RopeLoop::static_class_info() {
  // Built once, on first use, as a function-local static.
  static const velm::ClassInfo info = [] {
    // The three bases come before RopeLoop's own members.
    B b("RopeLoop", {&velm::NodePurePython::static_class_info(),
                     &velm::HasContainer::static_class_info(), &HasPoslist::static_class_info()});
    // In the order scripts and the documentation list the members.
    declare_constructor(b);
    declare_host_hooks(b);
    declare_user_data(b);
    declare_records(b);
    declare_managed_nodes(b);
    declare_connections(b);
    declare_conversions(b);
    declare_vectors(b);
    declare_routing(b);
    declare_drawing(b);
    declare_sticky_friction(b);
    // Every declaration is made before build, so the class info is complete when it is first
    // returned.
    return b.build();
  }();
  return info;
}

// ---------------------------------------------------------------------------------------------------
// Registration

namespace rope_loop {

void document_properties() {
  const Value real = velm::class_value(velm::builtin_type("float"));
  const auto& cls = RopeLoop::static_class_info();
  // These entries go into the property documentation when the module registers, and prop_catalog
  // later replaces RopeLoop's entry whole.
  velm::register_nodeprop(cls, "length_ultimate", real, "ultimate length",
                          "Ultimate length (= nominal length with pin diameters of 0)", "[m]", "",
                          true, true, true);
  velm::register_nodeprop(cls, "tension", real, "tension including friction",
                          "tension including friction", "[kN]", "", false, true, false);
  velm::register_nodeprop(cls, "friction", real, "friction factor",
                          "friction factor for each connection, 0.1 corresponds to 55%/45%", "[-]",
                          "", true, false, false);
}

void register_module() {
  static std::once_flag once;
  // The modules this one relies on are registered first, inside the same once-only call.
  std::call_once(once, [] {
    gear_specs::register_module();
    loop_sketch::register_module();
    mixins::register_module();
    rope_loop_analysis_data::register_module();
    // Scripts that import this module as a whole get the package constants with it.
    velm::expose_all("velm_rigging.constants", "velm_rigging.rope_loop");

    const Value rope_loop = velm::class_value(RopeLoop::static_class_info());
    const Value mode = velm::class_value(velm::EnumTraits<RopeLoopMode>::info());
    const Value model = velm::class_value(velm::EnumTraits<SlingModel>::info());
    velm::expose("velm_rigging.rope_loop",
                 "backwards_compatibility_friction_vector_to_sticky_friction_vectors",
                 velm::make_function(
                     "backwards_compatibility_friction_vector_to_sticky_friction_vectors",
                     {"friction"}, [](const BoundArgs& a) {
                       // The conversion is exposed to scripts with its four vectors as lists
                       // inside a tuple.
                       const FrictionVectors f =
                           backwards_compatibility_friction_vector_to_sticky_friction_vectors(
                               velm::from_value<OptionalReals>(a["friction"], "friction"));
                       // Converts each tuple into a list of the same items.
                       const auto list = [](const Value& t) { return Value::list(t.items()); };
                       return Value::tuple({list(tuple_value(f.friction_type)),
                                            list(optional_reals_value(f.friction_force_factor)),
                                            list(optional_reals_value(f.pin_position_cable)),
                                            list(optional_reals_value(f.pin_position_circle))});
                     }));
    velm::expose("velm_rigging.rope_loop", "RopeLoopMode", mode);
    velm::expose("velm_rigging.rope_loop", "SlingModel", model);
    velm::expose("velm_rigging.rope_loop", "RopeLoop", rope_loop);

    auto& modules = velm::VELM_ADDITIONAL_RUNTIME_MODULES();
    // Registered by name so that lookups such as prop_catalog's can find RopeLoop and its enums.
    modules.set("RopeLoop", &RopeLoop::static_class_info());
    modules.set("RopeLoopMode", &velm::EnumTraits<RopeLoopMode>::info());
    modules.set("SlingModel", &velm::EnumTraits<SlingModel>::info());

    // Documented last, after the class is registered and exposed.
    document_properties();
  });
}

}  // namespace rope_loop

}  // namespace velm_rigging

namespace velm {

const ClassInfo& EnumTraits<velm_rigging::RopeLoopMode>::info() {
  // CIRCLE is 0 and LINE is 1, and the class is built once on first use.
  static const ClassInfo& info = make_enum_info("RopeLoopMode", {{"CIRCLE", 0}, {"LINE", 1}});
  return info;
}

const ClassInfo& EnumTraits<velm_rigging::SlingModel>::info() {
  // These values match the static_cast in sling_model_value: LUMPED is 0, MEAN is 1 and ACCURATE
  // is 2.
  static const ClassInfo& info =
      make_enum_info("SlingModel", {{"LUMPED", 0}, {"MEAN", 1}, {"ACCURATE", 2}});
  return info;
}

}  // namespace velm
