// The rope-loop records and the registration of gear_specs: the records' classes and the module's
// functions as scripts see them.

#include "velm_rigging/records/gear_specs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "velm/core/errors.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"

namespace velm_rigging {

using velm::BoundArgs;
using velm::ClassBuilder;
using velm::ClassInfo;
using velm::Num;
using velm::Param;
using velm::ParamList;
using velm::Value;

// Accepts only a string that matches one of RIGGING_LENGTH_DEFINITIONS. A non-string, an unknown
// text or CUSTOM raises AssertionError, and the message lists every allowed text.
void check_length_definition(const Value& value) {
  const auto& known = RIGGING_LENGTH_DEFINITIONS;
  if (value.is_str() && std::find(known.begin(), known.end(), value.as_str()) != known.end())
    return;
  std::string message = "length_definition should be one of ";
  // Builds the list of allowed texts, each passed through repr_str. The separator is empty before
  // the first item, " or " before the last and ", " elsewhere, so three definitions read as "A, B
  // or C".
  for (size_t i = 0; i < known.size(); ++i)
    message += (i == 0 ? "" : i + 1 == known.size() ? " or " : ", ") + velm::repr_str(known[i]);
  throw velm::AssertionError(message + ", got " + velm::repr(value));
}

void check_MBL_total(const velm::Num& value) {
  // -1 marks a value to estimate; nothing else at or below zero is a breaking load.
  if (value.value() == -1 || (std::isfinite(value.value()) && value.value() > 0)) return;
  throw velm::ValueError(
      "MBL_total must be a positive breaking load [t], or -1 to estimate it, got " + value.repr());
}

namespace {

// Declares the user-data fields that scripts can read and write. Only length_definition and
// MBL_total are checked on assignment, through the two check functions above; their lambdas ignore
// the second string argument. The length_definition lambda wraps the text in a Value so that it
// goes through the same check as a script value.
void declare_user_properties(ClassBuilder<RopeLoopUserProperties>& b) {
  using R = RopeLoopUserProperties;
  b.record_field("length", &R::length)
      .checked_record_field(
          "length_definition", &R::length_definition,
          [](const std::string& v, const std::string&) { check_length_definition(Value(v)); })
      .record_field("type", &R::type)
      .record_field("poslist_ID", &R::poslist_ID)
      .record_field("poslist_remarks", &R::poslist_remarks)
      .record_field("wire_type", &R::wire_type)
      .record_field("diameter", &R::diameter)
      .checked_record_field("MBL_total", &R::MBL_total,
                            [](const velm::Num& v, const std::string&) { check_MBL_total(v); })
      .record_field("kgm", &R::kgm)
      .record_field("EA", &R::EA)
      .record_field("spliceA_length", &R::spliceA_length)
      .record_field("spliceB_length", &R::spliceB_length)
      .record_field("eyeA_length", &R::eyeA_length)
      .record_field("eyeB_length", &R::eyeB_length)
      .record_field("label", &R::label, false);
}

// The resolved wire properties hold plain fields with no checks; they are the result of the
// estimate functions exposed below.
void declare_wire_properties(ClassBuilder<ResolvedWireProperties>& b) {
  using R = ResolvedWireProperties;
  b.record_field("dia", &R::dia)
      .record_field("MBL_total", &R::MBL_total)
      .record_field("EA", &R::EA)
      .record_field("kgm", &R::kgm)
      .record_field("MBL_wire", &R::MBL_wire);
}

// The wire lengths of a sling, per part: main, both eyes and both splices, plus the total used for
// weight.
void declare_wire_lengths(ClassBuilder<SlingWireLengths>& b) {
  using R = SlingWireLengths;
  b.record_field("main", &R::main)
      .record_field("eyeA", &R::eyeA)
      .record_field("eyeB", &R::eyeB)
      .record_field("spliceA", &R::spliceA)
      .record_field("spliceB", &R::spliceB)
      .record_field("total_for_weight", &R::total_for_weight);
}

// The totals of a rope loop, as returned by rigging_item_properties_from_user_data below.
void declare_totals(ClassBuilder<RopeLoopResolvedTotalProperties>& b) {
  using R = RopeLoopResolvedTotalProperties;
  b.record_field("k_total_over_EA", &R::k_total_over_EA)
      .record_field("total_wire_length", &R::total_wire_length)
      .record_field("mass", &R::mass)
      .record_field("k_total", &R::k_total);
}

}  // namespace

// The class info is built on the first call and kept in a function-local static, whose
// initialisation C++ runs once even across threads. Only this user-data record passes true to
// record_constructor; the three result records below pass false.
const ClassInfo& RopeLoopUserProperties::static_class_info() {
  static const ClassInfo info = [] {
    ClassBuilder<RopeLoopUserProperties> builder("RopeLoopUserProperties");
    declare_user_properties(builder);
    return builder.record_constructor(true).build();
  }();
  return info;
}

const ClassInfo& ResolvedWireProperties::static_class_info() {
  static const ClassInfo info = [] {
    ClassBuilder<ResolvedWireProperties> builder("ResolvedWireProperties");
    declare_wire_properties(builder);
    return builder.record_constructor(false).build();
  }();
  return info;
}

const ClassInfo& SlingWireLengths::static_class_info() {
  static const ClassInfo info = [] {
    ClassBuilder<SlingWireLengths> builder("SlingWireLengths");
    declare_wire_lengths(builder);
    return builder.record_constructor(false).build();
  }();
  return info;
}

const ClassInfo& RopeLoopResolvedTotalProperties::static_class_info() {
  static const ClassInfo info = [] {
    ClassBuilder<RopeLoopResolvedTotalProperties> builder("RopeLoopResolvedTotalProperties");
    declare_totals(builder);
    return builder.record_constructor(false).build();
  }();
  return info;
}

// ---------------------------------------------------------------------------------------------------
// The functions as scripts call them.

namespace {

// A record argument; None is refused like any other value that is not the record.
template <class T>
std::shared_ptr<T> record_arg(const BoundArgs& a, const char* name) {
  // A record argument that comes out null goes to throw_conversion_error with the record's class
  // name, the argument as passed and the parameter name. Callers can therefore dereference the
  // result without checking it.
  auto record = a.get<std::shared_ptr<T>>(name);
  if (!record) velm::throw_conversion_error(T::static_class_info().name(), a[name], name);
  return record;
}

template <class T>
Value record_value(const T& record) {
  // Copies the record into a new shared object, so the script gets its own copy and later changes
  // on either side do not reach the other.
  return Value(std::make_shared<T>(record));
}

Value wire_properties_value(const std::optional<ResolvedWireProperties>& wire) {
  // An empty optional, meaning no properties could be resolved, becomes the default Value() rather
  // than a record.
  return wire ? record_value(*wire) : Value();
}

// The parameters of the wire property estimates.
ParamList estimate_params() {
  // The type is required. The four numbers default to -1, the marker that check_MBL_total also
  // accepts as "estimate it".
  return {"type", {"dia", -1}, {"MBL", -1}, {"EA", -1}, {"kgm", -1}};
}

using Estimate = std::optional<ResolvedWireProperties> (*)(const std::string&, Num, Num, Num, Num);
// Reads the arguments by name in the order of the Estimate signature (type, dia, MBL, EA, kgm).
// This lets one helper serve both estimate functions that share that signature.
Value call_estimate(Estimate estimate, const BoundArgs& a) {
  return wire_properties_value(estimate(a.get<std::string>("type"), a.get<Num>("dia"),
                                        a.get<Num>("MBL"), a.get<Num>("EA"), a.get<Num>("kgm")));
}

// The length functions of a grommet share their parameters.
using GrommetFunction = double (*)(double, const std::string&, double);
Value call_grommet(GrommetFunction fn, const BoundArgs& a) {
  // Reads length, definition and dia_mm as plain doubles and a string, then wraps the single
  // double result for the script.
  return Value(
      fn(a.get<double>("length"), a.get<std::string>("definition"), a.get<double>("dia_mm")));
}

// ...and so do those of a sling.
using SlingFunction = double (*)(double, const std::string&, double, double, double);
Value call_sling(SlingFunction fn, const BoundArgs& a) {
  // Same as call_grommet, with the two eye lengths eyeA and eyeB appended to the arguments.
  return Value(fn(a.get<double>("length"), a.get<std::string>("definition"),
                  a.get<double>("dia_mm"), a.get<double>("eyeA"), a.get<double>("eyeB")));
}

void expose_function(const std::string& name, ParamList params,
                     std::function<Value(const BoundArgs&)> fn) {
  // Every function lands in the module "velm_rigging.gear_specs", and script arguments are bound
  // to the C++ call by the names in params.
  velm::expose("velm_rigging.gear_specs", name,
               velm::make_function(name, std::move(params), std::move(fn)));
}

void expose_functions() {
  // These lists are copied into each function that uses them. Changing one list changes the
  // parameters of every grommet or sling length function that shares it.
  const ParamList grommet_params{"length", "definition", "dia_mm"};
  const ParamList sling_params{"length", "definition", "dia_mm", "eyeA", "eyeB"};

  expose_function("estimate_HMPE", estimate_params(),
                  [](const BoundArgs& a) { return call_estimate(estimate_HMPE, a); });
  expose_function("estimate_wire_properties", estimate_params(),
                  [](const BoundArgs& a) { return call_estimate(estimate_wire_properties, a); });
  // The record is dereferenced straight away, which record_arg allows because it never returns
  // null.
  expose_function("estimate_wire_properties_from_user_data", {"user_data"}, [](const BoundArgs& a) {
    return wire_properties_value(estimate_wire_properties_from_user_data(
        *record_arg<RopeLoopUserProperties>(a, "user_data")));
  });
  expose_function("IMCA_pin_diameter", {"cable_diameter_mm"}, [](const BoundArgs& a) {
    return Value(IMCA_pin_diameter(a.get<double>("cable_diameter_mm")));
  });
  expose_function("_wire_length_in_eye_zero_wire_dia", {"Le", "r"}, [](const BoundArgs& a) {
    return Value(_wire_length_in_eye_zero_wire_dia(a.get<Num>("Le"), a.get<Num>("r")));
  });
  expose_function(
      "sling_eye_wire_length", {"inside_length", "wire_dia", "pin_dia"}, [](const BoundArgs& a) {
        return Value(sling_eye_wire_length(a.get<double>("inside_length"),
                                           a.get<double>("wire_dia"), a.get<double>("pin_dia")));
      });
  expose_function("sling_eye_length_from_wire_length", {"wire_length", "wire_dia", "pin_dia"},
                  [](const BoundArgs& a) {
                    return Value(sling_eye_length_from_wire_length(
                        a.get<Num>("wire_length"), a.get<Num>("wire_dia"), a.get<Num>("pin_dia")));
                  });
  expose_function("sling_ultimate_length", sling_params,
                  [](const BoundArgs& a) { return call_sling(sling_ultimate_length, a); });
  expose_function("sling_nominal_length", sling_params,
                  [](const BoundArgs& a) { return call_sling(sling_nominal_length, a); });
  // Only this function takes pin diameters. Both default to Value() and are read as
  // std::optional<Num>, so a script may leave either one out.
  expose_function(
      "sling_wire_lengths",
      {"length",
       "definition",
       "dia_mm",
       "eyeA",
       "eyeB",
       "spliceA",
       "spliceB",
       {"pin_dia_A_mm", Value()},
       {"pin_dia_B_mm", Value()}},
      [](const BoundArgs& a) {
        return record_value(sling_wire_lengths(
            a.get<double>("length"), a.get<std::string>("definition"), a.get<double>("dia_mm"),
            a.get<Num>("eyeA"), a.get<Num>("eyeB"), a.get<Num>("spliceA"), a.get<Num>("spliceB"),
            a.get<std::optional<Num>>("pin_dia_A_mm"), a.get<std::optional<Num>>("pin_dia_B_mm")));
      });
  // The parameter is named "user" here, not "data" as in the other user-data functions. Scripts
  // that pass it by keyword must use that name.
  expose_function("sling_wire_length_from_user_data", {"user"}, [](const BoundArgs& a) {
    return record_value(
        sling_wire_length_from_user_data(*record_arg<RopeLoopUserProperties>(a, "user")));
  });
  expose_function("grommet_wire_length", grommet_params,
                  [](const BoundArgs& a) { return call_grommet(grommet_wire_length, a); });
  expose_function("grommet_ultimate_length", grommet_params,
                  [](const BoundArgs& a) { return call_grommet(grommet_ultimate_length, a); });
  expose_function("grommet_nominal_length", grommet_params,
                  [](const BoundArgs& a) { return call_grommet(grommet_nominal_length, a); });
  expose_function("grommet_circumference_length", grommet_params,
                  [](const BoundArgs& a) { return call_grommet(grommet_circumference_length, a); });
  expose_function(
      "sling_total_stiffness_over_EA",
      {"length", "definition", "dia_mm", "eyeA", "eyeB", "spliceA", "spliceB"},
      [](const BoundArgs& a) {
        return Value(sling_total_stiffness_over_EA(
            a.get<double>("length"), a.get<std::string>("definition"), a.get<double>("dia_mm"),
            a.get<Num>("eyeA"), a.get<Num>("eyeB"), a.get<Num>("spliceA"), a.get<Num>("spliceB")));
      });
  // Takes a SlingWireLengths record, such as the one sling_wire_lengths returns, plus the rope
  // diameter and the two pin radii.
  expose_function("sling_total_stiffness_over_EA_custom_dia",
                  {"lengths", "dia_mm", "rPinA_mm", "rPinB_mm"}, [](const BoundArgs& a) {
                    return Value(sling_total_stiffness_over_EA_custom_dia(
                        *record_arg<SlingWireLengths>(a, "lengths"), a.get<double>("dia_mm"),
                        a.get<double>("rPinA_mm"), a.get<double>("rPinB_mm")));
                  });
  expose_function("grommet_total_stiffness_over_EA", grommet_params, [](const BoundArgs& a) {
    return call_grommet(grommet_total_stiffness_over_EA, a);
  });
  expose_function("rigging_item_properties_from_user_data", {"data"}, [](const BoundArgs& a) {
    return record_value(
        rigging_item_properties_from_user_data(*record_arg<RopeLoopUserProperties>(a, "data")));
  });
  expose_function("set_sling_eye_and_splice_length_to_reasonable_estimate", {"data"},
                  [](const BoundArgs& a) {
                    // In place: the script's record is the one that changes.
                    set_sling_eye_and_splice_length_to_reasonable_estimate(
                        *record_arg<RopeLoopUserProperties>(a, "data"));
                    // Returns the default Value(). The caller sees the result through its own
                    // record, because record_arg hands over the script's object rather than a
                    // copy.
                    return Value();
                  });
  // The parameter order here runs eyeA, spliceA, spliceB, eyeB and then length, unlike
  // sling_params, so positional script calls must follow it.
  expose_function(
      "pre_check_sling_geometry",
      {"eyeA", "spliceA", "spliceB", "eyeB", "length", "rope_diameter_mm", "diaA", "diaB"},
      [](const BoundArgs& a) {
        const SlingGeometryCheck c = pre_check_sling_geometry(
            a.get<double>("eyeA"), a.get<double>("spliceA"), a.get<double>("spliceB"),
            a.get<double>("eyeB"), a.get<double>("length"), a.get<double>("rope_diameter_mm"),
            a.get<double>("diaA"), a.get<double>("diaB"));
        // The check comes back as a five-item tuple: the four part flags in the order eyeA,
        // spliceA, spliceB, eyeB, then the reason text.
        return Value::tuple({c.eyeA_ok, c.spliceA_ok, c.spliceB_ok, c.eyeB_ok, c.reason});
      });
}

}  // namespace

namespace gear_specs {

// The whole registration is guarded by std::call_once, so repeated loads of the package add
// nothing twice.
void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The package constants are names of this module too: scripts that import gear_specs as a
    // whole get the length definitions, rope kinds and wire types with it.
    constants::register_module();
    // constants::register_module must run first, because expose_all copies the names that the
    // constants module already holds into gear_specs.
    velm::expose_all("velm_rigging.constants", "velm_rigging.gear_specs");

    // The records, then the functions, in the order the module defines them.
    velm::expose("velm_rigging.gear_specs", "RopeLoopUserProperties",
                 velm::class_value(RopeLoopUserProperties::static_class_info()));
    velm::expose("velm_rigging.gear_specs", "ResolvedWireProperties",
                 velm::class_value(ResolvedWireProperties::static_class_info()));
    velm::expose("velm_rigging.gear_specs", "SlingWireLengths",
                 velm::class_value(SlingWireLengths::static_class_info()));
    velm::expose("velm_rigging.gear_specs", "RopeLoopResolvedTotalProperties",
                 velm::class_value(RopeLoopResolvedTotalProperties::static_class_info()));
    // The functions are exposed after the classes, so that the record classes they take and return
    // are already names of the module.
    expose_functions();

    // Last: the names model scripts know the records by.
    auto& modules = velm::VELM_ADDITIONAL_RUNTIME_MODULES();
    // Maps each bare record name to its class info in the runtime modules registry, in addition to
    // the qualified names exposed above.
    modules.set("RopeLoopUserProperties", &RopeLoopUserProperties::static_class_info());
    modules.set("RopeLoopResolvedTotalProperties",
                &RopeLoopResolvedTotalProperties::static_class_info());
    modules.set("SlingWireLengths", &SlingWireLengths::static_class_info());
    modules.set("ResolvedWireProperties", &ResolvedWireProperties::static_class_info());
  });
}

}  // namespace gear_specs

}  // namespace velm_rigging
