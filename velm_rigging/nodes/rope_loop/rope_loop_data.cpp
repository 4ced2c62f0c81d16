// RopeLoop: the user data and what derives from it (single fields, type and sling model, length
// definitions, whole records, warnings and host hooks), and the undo of a failed change.

#include <algorithm>
#include <cmath>

#include "velm/core/channels.h"
#include "velm/core/checks.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/rope_loop/internal/rope_loop.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/records/hang_line_records.h"

namespace velm_rigging {

using velm::FrictionType;
using velm::NodePtr;
using velm::Num;
using velm::Value;

namespace {

// Used when no wire estimate can be derived from the user data.
const char* const kNoWireProperties =
    "Can not derive wire properties - specify at least on of the following: diameter, MBL, EA or "
    "kgm";

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Undo of a failed change

RopeLoop::Snapshot RopeLoop::take_snapshot() const {
  Snapshot s;
  // The pointer is kept as well as the contents, so restore can also undo a swap of the whole
  // record.
  s.data = data_;
  const auto keep = [&s](const std::shared_ptr<RopeLoopUserProperties>& record) {
    // Keeps the record together with a copy of its contents; restore writes the copy back into the
    // same object, so every holder of that pointer sees the undo. Null records are skipped.
    if (record) s.records.push_back({record, *record});
  };
  keep(data_);
  if (const auto cable = _model_reference.lock()) {
    s.model_reference = cable;
    keep(cable->item);
    s.model_routing = cable->routing;
    s.model_offsets = cable->offsets;
  }
  s.mode = _mode;
  s.slingmodel = _slingmodel;
  s.connections = _connections;
  s.reversed = _reversed;
  s.offsets = _offsets;
  s.max_winding_angles = _max_winding_angles;
  s.friction = {_friction_type, _friction_force_factor, _pin_position_cable, _pin_position_circle};
  return s;
}

void RopeLoop::restore(const Snapshot& s) {
  // The delay flag is cleared first, so the node update at the end runs even if the failed change
  // was a whole-record set.
  _setting_data_delay_node_props_update = false;
  data_ = s.data;
  // The record contents are written back after the pointer is restored, covering both the node's
  // record and the model item's record.
  for (const auto& r : s.records) *r.record = r.contents;
  if (s.model_reference) {
    s.model_reference->routing = s.model_routing;
    s.model_reference->offsets = s.model_offsets;
  }
  _mode = s.mode;
  _slingmodel = s.slingmodel;
  replace_connections(s.connections);
  _reversed = s.reversed;
  _offsets = s.offsets;
  _max_winding_angles = s.max_winding_angles;
  _friction_type = s.friction.friction_type;
  _friction_force_factor = s.friction.friction_force_factor;
  _pin_position_cable = s.friction.pin_position_cable;
  _pin_position_circle = s.friction.pin_position_circle;
  // Sling nodes made for another model than the restored one are made again.
  if (_sling_nodes_present && sling_nodes_model_ != _slingmodel) delete_managed_nodes();
  update_type();
  update_node_properties();
}

void RopeLoop::verify_change_permission() const {
  // Only a node managed by something other than an unmanaged rigging string must pass the
  // permission check.
  if (!_managed_by_None_or_unmanaged_RiggingString()) _verify_change_allowed();
}

std::shared_ptr<RopeLoopUserProperties> RopeLoop::model_item() const {
  const auto cable = _model_reference.lock();
  return cable ? cable->item : nullptr;
}

ResolvedWireProperties RopeLoop::resolved_wire() const {
  const auto wire = estimate_wire_properties_from_user_data(*data_);
  // Throws kNoWireProperties when the estimate returns nothing.
  if (!wire) throw velm::ValueError(kNoWireProperties);
  return *wire;
}

ResolvedWireProperties RopeLoop::wire_in_use() const {
  ResolvedWireProperties wire = resolved_wire();
  // The data may report an EA of 0 (given as 0, not estimated), but a rope without stiffness
  // carries nothing: its load would swing onto the others.
  if (!(wire.EA.value() > 0))
    throw velm::ValueError("EA of " + velm::repr_str(name()) + " should be larger than 0, got " +
                           data_->EA.repr() + " (a negative EA is estimated)");
  return wire;
}

double RopeLoop::conversion_diameter() const {
  // A diameter of 0 or less is to be estimated; the conversions need the rope's real diameter.
  const double stored = data_->diameter.value();
  // Example: a stored diameter of 0 uses the estimated diameter; a stored 0.04 is used as is.
  return stored > 0 ? stored : resolved_wire().dia.value();
}

// ---------------------------------------------------------------------------------------------------
// Warnings and host hooks

std::vector<std::string> RopeLoop::warnings() const {
  check_alive();
  // Only slings of the MEAN model are checked; all other items report no warnings.
  if (is_sling() && _slingmodel == SlingModel::MEAN) return _check_mean_sling_warnings();
  return {};
}

std::vector<std::string> RopeLoop::_check_mean_sling_warnings() const {
  std::vector<std::string> out;
  const auto f3 = [](double v) { return velm::pyformat("{:.3f}", Value(v)); };
  const auto radius = [](const NodePtr& n) {
    return velm::node_as<velm::Circle>(n, "An end connection of a sling")->radius();
  };
  // Every failure below, including a missing main cable or too few segments, becomes a warning
  // line instead of propagating.
  try {
    if (!main) throw velm::AttributeError("'RopeLoop' object has no attribute 'main'");
    const size_t n = _connections.size();
    if (n < 2) throw velm::IndexError("list index out of range");
    // Room at each end for the eye and the splice (less the pin radius) plus five rope diameters.
    const double f = 1 + main->stretch() / main->length();
    const double c = 5 * main->diameter();
    const std::vector<double> segments = main->segment_lengths();
    if (segments.size() < 2) throw velm::IndexError("list index out of range");

    if (!_RopeLoop__stored_A_eye_length)
      throw velm::AttributeError(
          "'RopeLoop' object has no attribute '_RopeLoop__stored_A_eye_length'");
    const double dA = (*_RopeLoop__stored_A_eye_length + spliceA_length().value() -
                       radius(_connections.front())) *
                      f;
    // End A is judged on the second segment and end B on the last one.
    const double sA = segments[1];
    if (sA < dA + c)
      out.push_back("RopeLoop:500 Sling splice contact at end A. Distance between " +
                    _connections[0]->name() + " and " + _connections[1]->name() +
                    " is too short (" + f3(sA) + "m + " + f3(c) + "m (5x dia) < " + f3(dA) + "m)");

    if (!_RopeLoop__stored_B_eye_length)
      throw velm::AttributeError(
          "'RopeLoop' object has no attribute '_RopeLoop__stored_B_eye_length'");
    const double dB =
        (*_RopeLoop__stored_B_eye_length + spliceB_length().value() - radius(_connections.back())) *
        f;
    const double sB = segments.back();
    if (sB < dB + c)
      out.push_back("RopeLoop:500 Sling splice contact at end B. Distance between " +
                    _connections[n - 1]->name() + " and " + _connections[n - 2]->name() +
                    " is too short (" + f3(sB) + "m + " + f3(c) + "m (5x dia) < " + f3(dB) + "m)");
  } catch (const velm::Error& e) {
    out.push_back("Slings:500 Error in checking for splice contact warnings " + e.message());
  } catch (const std::exception& e) {
    out.push_back(std::string("Slings:500 Error in checking for splice contact warnings ") +
                  e.what());
  }
  return out;
}

velm::Vector3 RopeLoop::get_annotation_position(const Value&, const Value& pos1f) const {
  check_alive();
  double fraction;
  // A given pos1f is used as the fraction directly.
  if (!pos1f.is_none()) {
    fraction = velm::assert1f(pos1f, "pos1f");
  } else {
    const double n = static_cast<double>(main->connections().size());
    const auto divide = [](double a, double b) {
      if (b == 0) throw velm::ZeroDivisionError("float division by zero");
      return a / b;
    };
    if (is_sling()) {
      // Half-way along the first span of the main part.
      const double L = main->length();
      // Example: L = 10 with 3 connections gives s = 5. With eyeA 1, spliceA 0.5 and all ends
      // summing to E = 3, the fraction is (1 + 0.5 + 2.5) / 13, about 0.308.
      const double s = divide(L, n - 1);
      const double eyeA = eyeA_length().value(), spliceA = spliceA_length().value();
      const double E = spliceA + spliceB_length().value() + eyeA + eyeB_length().value();
      fraction = divide(eyeA + spliceA + s / 2, E + L);
    } else {
      // Example: 5 connections give 0.125. A single connection divides by zero and throws.
      fraction = divide(0.5, n - 1);
    }
  }
  return main->get_point_along_cable(fraction);
}

bool RopeLoop::is_HMPE() const {
  // Any wire type containing the text HMPE counts, in any position.
  return data_->wire_type.find("HMPE") != std::string::npos;
}

std::string RopeLoop::item_kind() const {
  check_alive();
  return type() == GROMMET ? "Grommet" : "Sling";
}

std::string RopeLoop::item_description() const {
  check_alive();
  const auto wire = resolved_wire();
  const std::string& def = data_->length_definition;
  // Any other definition prints the text Unknown length definition instead of failing.
  const std::string definition = def == ULTIMATE_LENGTH        ? "(ultimate)"
                                 : def == NOMINAL_LENGTH       ? "(nominal)"
                                 : def == CIRCUMFERENCE_LENGTH ? "(circumference)"
                                                               : "Unknown length definition";
  return std::string(type() == GROMMET ? "Grommet " : "Sling ") +
         "L=" + velm::pyformat("{:.2f}", Value(data_->length)) + "m " + definition + ", Dia " +
         velm::pyformat("{:.0f}", Value(wire.dia)) + "mm, MBL " +
         velm::pyformat("{:.0f}", Value(wire.MBL_total)) + "t (" +
         canonical_wire_type(data_->wire_type) + ")";
}

bool RopeLoop::_managed_by_None_or_unmanaged_RiggingString() const {
  const NodePtr m = manager();
  // An item without a manager is free to change.
  if (!m) return true;
  // The rigging-string node is looked up when it is needed; without it no manager is one.
  const velm::ClassInfo* const* rigging_string =
      velm::VELM_ADDITIONAL_RUNTIME_MODULES().find("RiggingString");
  // A rigging-string manager counts as none only while that string is itself unmanaged. If
  // RiggingString is not registered, any manager blocks.
  if (rigging_string && m->class_info().is_subclass_of(**rigging_string))
    return m->manager() == nullptr;
  return false;
}

std::optional<std::vector<std::string>> RopeLoop::_editor_widget_types_when_managed() const {
  if (_managed_by_None_or_unmanaged_RiggingString())
    return std::vector<std::string>{"RopeLoopEditor"};
  return std::nullopt;
}

double RopeLoop::get_rigging_length_variation_delta() const {
  const double length = length_ultimate();
  const double delta = analysis_data->length_tolerance_m(length, resolved_wire().dia.value());
  // Varied by a tolerance of its whole length or more, the item would have no length left.
  if (!(std::abs(delta) < length))
    throw velm::ValueError("length_tolerance_str of " + velm::repr_str(name()) +
                           " must be less than its length of " +
                           velm::pyformat("{:.3f}", Value(length)) + " m, got " +
                           velm::repr_str(analysis_data->length_tolerance_str) + " (" +
                           velm::pyformat("{:.3f}", Value(delta)) + " m)");
  return delta;
}

std::array<bool, 5> RopeLoop::_get_advanced_settings_dialog_settings() const {
  // Slings get all five options off; grommets differ by mode in the second, fourth and fifth
  // flags.
  if (type() == SLING) return {false, false, false, false, false};
  if (_mode == RopeLoopMode::CIRCLE) return {true, true, true, true, false};
  return {true, false, true, false, true};
}

bool RopeLoop::is_grommet_in_line_mode() const {
  return type() == GROMMET && _mode == RopeLoopMode::LINE;
}

bool RopeLoop::is_grommet_in_circle_mode() const {
  return type() == GROMMET && _mode == RopeLoopMode::CIRCLE;
}

// ---------------------------------------------------------------------------------------------------
// Single fields of the user data

void RopeLoop::_setdata(const Value& value, const std::string& key) {
  changing([&] {
    verify_change_permission();
    // The key must be a declared field of the record, or the check fails before anything is
    // written.
    const auto& fields = data_->class_info().record_fields;
    velm::check(std::any_of(fields.begin(), fields.end(),
                            [&](const velm::RecordField& f) { return f.name == key; }));
    data_->set_field(key, value);
    update_type();
    // During a whole-record set the node update waits for the record and runs once at the end.
    if (!_setting_data_delay_node_props_update) update_node_properties();
    // The same field is mirrored into the referenced model's item, if there is one.
    if (const auto item = model_item()) {
      item->set_field(key, value);
      velm::detail("Value of " + velm::str(value) + " for " + key + " set in referenced model");
    }
  });
}

std::string RopeLoop::type() const {
  return data_->type;
}

void RopeLoop::set_type(const std::string& value) {
  set_type_impl(value, nullptr);
}

void RopeLoop::set_type_impl(const std::string& value, RopeLoopUserProperties* estimate_into) {
  // Setting the current type again is a no-op and skips the checks.
  if (value == data_->type) return;
  internal::check_type(value);
  // Nothing changes before the change is allowed.
  verify_change_permission();
  changing([&] {
    if (value == SLING && data_->type == GROMMET) {
      // A new sling gets reasonable eyes and splices when it has none; without an estimate the
      // switch goes on with the lengths as they are.
      RopeLoopUserProperties& target = estimate_into ? *estimate_into : *data_;
      if (target.eyeA_length.value() <= 0) {
        target.type = SLING;
        // An estimate that fails is swallowed; the switch continues with the lengths as they are.
        try {
          set_sling_eye_and_splice_length_to_reasonable_estimate(target);
        } catch (const velm::Error&) {
        }
      }
      // The eyes have no friction points.
      const auto inner = [](auto& v) {
        using V = std::decay_t<decltype(v)>;
        // Drops the first and last entries. Vectors of 2 or fewer entries become empty.
        v = v.size() > 2 ? V(v.begin() + 1, v.end() - 1) : V();
      };
      inner(_friction_type);
      inner(_friction_force_factor);
      inner(_pin_position_cable);
      inner(_pin_position_circle);
    } else if (value == GROMMET && data_->type == SLING) {
      // The two end connections become friction points.
      _friction_type.insert(_friction_type.begin(), FrictionType::Pinned);
      _friction_type.push_back(FrictionType::No);
      for (auto* v : {&_friction_force_factor, &_pin_position_cable, &_pin_position_circle}) {
        v->insert(v->begin(), 0.0);
        v->push_back(0.0);
      }
    } else {
      // Reached when the type differs but neither of the two switches applies.
      throw velm::ValueError("Should not be possible");
    }
    data_->type = value;
    _make_friction_valid();
    // data_->type is already set; this call mirrors it to the model item and rebuilds the nodes.
    _setdata(Value(value), "type");
  });
}

void RopeLoop::set_slingmodel(SlingModel value) {
  if (value == _slingmodel) return;
  changing([&] {
    _slingmodel = value;
    // For a grommet only the model is stored; its nodes are left alone.
    if (is_sling()) {
      delete_managed_nodes();
      create_sling_nodes();
      update_node_properties();
    }
  });
}

std::string RopeLoop::length_definition() const {
  return data_->length_definition;
}

void RopeLoop::set_length_definition(const std::string& value) {
  check_length_definition(Value(value));
  _setdata(Value(value), "length_definition");
}

Num RopeLoop::length() const {
  return data_->length;
}
void RopeLoop::set_length(Num value) {
  velm::assert1f_positive(value, "length");
  _setdata(Value(value), "length");
}

std::string RopeLoop::wire_type() const {
  return data_->wire_type;
}
void RopeLoop::set_wire_type(const std::string& value) {
  _setdata(Value(value), "wire_type");
}

Num RopeLoop::MBL_total() const {
  return data_->MBL_total;
}
void RopeLoop::set_MBL_total(Num value) {
  velm::assert1f(value, "MBL");
  check_MBL_total(value);
  _setdata(Value(value), "MBL_total");
}

Num RopeLoop::diameter() const {
  return data_->diameter;
}
void RopeLoop::set_diameter(Num value) {
  velm::assert1f(value, "diameter");
  _setdata(Value(value), "diameter");
}

Num RopeLoop::kgm() const {
  return data_->kgm;
}
void RopeLoop::set_kgm(Num value) {
  velm::assert1f(value, "weight [kg] per m");
  _setdata(Value(value), "kgm");
}

Num RopeLoop::EA() const {
  return data_->EA;
}
void RopeLoop::set_EA(Num value) {
  velm::assert1f(value, "EA");
  _setdata(Value(value), "EA");
}

namespace {

// An equipment ID or remark as the user data keeps it: numbers become their text.
Value id_text(const Value& v, const std::string& message) {
  // A number is stored as its text form; anything that is neither a number nor a string throws.
  if (v.is_number()) return Value(velm::repr(v));
  if (!v.is_str()) throw velm::ValueError(message);
  return v;
}

}  // namespace

std::string RopeLoop::poslist_ID() const {
  return data_->poslist_ID;
}
void RopeLoop::set_poslist_ID(const Value& value) {
  _setdata(id_text(value, "poslist_ID must be a string"), "poslist_ID");
}

std::string RopeLoop::poslist_remarks() const {
  return data_->poslist_remarks;
}
void RopeLoop::set_poslist_remarks(const Value& value) {
  _setdata(id_text(value, "poslist_remarks must be a string"), "poslist_remarks");
}

std::string RopeLoop::label() const {
  check_alive();
  return poslist_ID();
}

Num RopeLoop::eyeA_length() const {
  return data_->eyeA_length;
}
void RopeLoop::set_eyeA_length(Num value) {
  velm::assert1f_positive(value, "length of eye A");
  _setdata(Value(value), "eyeA_length");
}

Num RopeLoop::eyeB_length() const {
  return data_->eyeB_length;
}
void RopeLoop::set_eyeB_length(Num value) {
  velm::assert1f_positive(value, "length of eye B");
  _setdata(Value(value), "eyeB_length");
}

Num RopeLoop::spliceA_length() const {
  return data_->spliceA_length;
}
void RopeLoop::set_spliceA_length(Num value) {
  velm::assert1f_positive(value, "length of splice A");
  _setdata(Value(value), "spliceA_length");
}

Num RopeLoop::spliceB_length() const {
  return data_->spliceB_length;
}
void RopeLoop::set_spliceB_length(Num value) {
  velm::assert1f_positive(value, "length of splice B");
  _setdata(Value(value), "spliceB_length");
}

std::string RopeLoop::no_wire_length(const std::string& what) const {
  return "Can not set the " + what + " of RopeLoop " + velm::repr_str(name()) +
         ": its total wire length is 0";
}

RopeLoopResolvedTotalProperties RopeLoop::totals_to_set(const std::string& what) const {
  // Totals are stored per metre of wire or per unit EA; an item without wire has neither.
  try {
    // A wire length of 0 turns the derivation's division into this named error.
    return derived_total_properties();
  } catch (const velm::ZeroDivisionError&) {
    throw velm::ValueError(no_wire_length(what));
  }
}

double RopeLoop::mass() const {
  return rigging_item_properties_from_user_data(*data_).mass.value();
}

double RopeLoop::poslist_mass() const {
  return mass();
}

void RopeLoop::set_mass(Num value) {
  velm::assert1f_positive_or_zero(value, "total wire mass shall be >= 0");
  const double wire_length = totals_to_set("mass").total_wire_length.value();
  if (wire_length == 0) throw velm::ValueError(no_wire_length("mass"));
  // Example: a mass of 2 over 40 m of wire stores kgm = 1000 × 2 / 40 = 50.
  _setdata(Value(1000.0 * value.value() / wire_length), "kgm");
}

double RopeLoop::k_total() const {
  return rigging_item_properties_from_user_data(*data_).k_total.value();
}

void RopeLoop::set_k_total(Num value) {
  velm::assert1f_positive(value, "total stiffness (EA/L) shall be positive");
  const double k_over_EA = totals_to_set("total stiffness").k_total_over_EA.value();
  if (k_over_EA == 0)
    throw velm::ValueError("Can not set the total stiffness of RopeLoop " + velm::repr_str(name()) +
                           ": its stiffness per unit EA is 0");
  // Example: a k_total of 100 with a stiffness per unit EA of 0.05 stores EA = 2000.
  _setdata(Value(value.value() / k_over_EA), "EA");
}

// ---------------------------------------------------------------------------------------------------
// Length definitions and whole records

double RopeLoop::length_ultimate() const {
  const double length = data_->length.value();
  const std::string& def = data_->length_definition;
  // The ultimate definition needs no conversion, so no diameter is resolved in that case.
  if (def == ULTIMATE_LENGTH) return length;
  if (is_sling())
    return sling_ultimate_length(length, def, conversion_diameter(), data_->eyeA_length.value(),
                                 data_->eyeB_length.value());
  return grommet_ultimate_length(length, def, conversion_diameter());
}

void RopeLoop::set_length_ultimate(Num value) {
  velm::assert1f_positive(value, "Length needs to be >0");
  // Nothing changes before the change is allowed.
  verify_change_permission();
  const std::string& def = data_->length_definition;
  const double v = value.value();
  Num length = value;
  // Converts the ultimate value into the stored definition. For a sling only nominal and ultimate
  // are accepted.
  if (is_sling()) {
    if (def == NOMINAL_LENGTH)
      length = sling_nominal_length(v, ULTIMATE_LENGTH, conversion_diameter(),
                                    data_->eyeA_length.value(), data_->eyeB_length.value());
    else if (def != ULTIMATE_LENGTH)
      throw velm::ValueError("Unknown length definition");
  } else {
    if (def == CIRCUMFERENCE_LENGTH)
      length = grommet_circumference_length(v, ULTIMATE_LENGTH, conversion_diameter());
    else if (def == NOMINAL_LENGTH)
      length = grommet_nominal_length(v, ULTIMATE_LENGTH, conversion_diameter());
    else if (def != ULTIMATE_LENGTH)
      throw velm::ValueError("Unknown length definition for grommet");
  }
  changing([&] {
    data_->length = length;
    // Storing the field brings the managed nodes in step, once; while a whole record is being
    // set, that waits for the record, and the new length is brought in here.
    if (_setting_data_delay_node_props_update) update_node_properties();
    _setdata(Value(data_->length), "length");
  });
}

RopeLoopResolvedTotalProperties RopeLoop::derived_total_properties() const {
  return rigging_item_properties_from_user_data(*data_);
}

std::optional<ResolvedWireProperties> RopeLoop::derived_wire_properties() const {
  return estimate_wire_properties_from_user_data(*data_);
}

std::shared_ptr<RopeLoopUserProperties> RopeLoop::data() const {
  // A copy: changing it does not change the node.
  return std::make_shared<RopeLoopUserProperties>(*data_);
}

void RopeLoop::set_data(const std::shared_ptr<const RopeLoopUserProperties>& value) {
  velm::check(value != nullptr);
  velm::check(data_ != nullptr);
  // The node's own copy: the giver's record may change later without passing the checks.
  const auto record = std::make_shared<RopeLoopUserProperties>(*value);
  internal::check_given_record(*record);
  velm::node_setter_observable(*this, [&] {
    changing([&] {
      // Clears the delay flag on every exit, including when an exception is thrown, so later
      // single-field sets update the nodes again.
      struct Delay {
        bool& flag;
        ~Delay() { flag = false; }
      } delay{_setting_data_delay_node_props_update};
      _setting_data_delay_node_props_update = true;
      // A switch to a sling estimates the eyes and splices of the record that is coming in.
      if (record->type != data_->type) set_type_impl(record->type, record.get());
      data_ = record;
      if (const auto item = model_item())
        for (const auto& field : RopeLoopUserProperties::static_class_info().record_fields)
          if (field.name != "label") item->set_field(field.name, record->get_field(field.name));
      _make_friction_valid();
      // The flag is cleared before the updates so that they are not skipped.
      _setting_data_delay_node_props_update = false;
      update_type();
      update_node_properties();
    });
  });
}

void RopeLoop::set_analysis_data(std::shared_ptr<RopeLoopAnalysisData> value) {
  velm::check(value != nullptr);
  // The nodes of a rigging-string item share the item's record: the values given go into it, so
  // that every node of the item and the rigging string's saved model have them.
  if (const auto cable = _model_reference.lock(); cable && cable->tackle_study_data) {
    // Values are copied into the shared record rather than replacing it, so every node of the item
    // keeps pointing at the same object.
    if (value != cable->tackle_study_data) *cable->tackle_study_data = *value;
    analysis_data = cable->tackle_study_data;
    return;
  }
  analysis_data = internal::analysis_record_to_hold(std::move(value), scene(), this);
}

}  // namespace velm_rigging
