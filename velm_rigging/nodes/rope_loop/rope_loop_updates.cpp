// RopeLoop: the updates that set the managed nodes from the user data and the per-connection
// vectors, one per kind of node: a grommet's cable, a discrete (lumped or accurate) sling's cables
// and splice bodies, a mean sling's equivalent cable.
//
// Each update computes everything that follows from the user data first, so that bad data fails
// before a managed node changes, and then sets the values and the routes inside its own claim.

#include <algorithm>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {

using velm::FrictionType;
using velm::NodePtr;
using velm::NodeRef;
using velm::Vector3;

namespace {

Vector3 global_position_of(const NodePtr& node) {
  if (const auto* p = dynamic_cast<const velm::Point*>(node.get())) return p->global_position();
  if (const auto* c = dynamic_cast<const velm::Circle*>(node.get())) return c->global_position();
  throw velm::TypeError("A connection should be a Point or a Circle, got " + node->repr());
}

std::string optional_text(const std::optional<double>& v) {
  return v ? velm::repr_real(*v) : "None";
}

void set_cable_values(velm::Cable& cable, double length, double EA, double diameter) {
  cable.set_length(length);
  cable.set_EA(EA);
  cable.set_diameter(diameter);
}

// Places the two splice bodies of one end on the line from the end connection at `from` towards
// `towards`: the eye reaches to the first body, the splice from the first to the second. A leg of
// no length leaves them where they are.
void place_splice_bodies(velm::RigidBody& first, velm::RigidBody& second, const Vector3& from,
                         const Vector3& towards, double eye, double splice) {
  Vector3 v = towards - from;
  const double length = v.norm();
  if (length <= 1e-06) return;
  v /= length;
  first.set_position(from + eye * v);
  second.set_position(from + (eye + splice) * v);
}

}  // namespace

velm::CableRouteUpdate RopeLoop::route_with_friction(std::vector<NodeRef> route,
                                                     std::vector<bool> reversed,
                                                     std::vector<double> max_winding_angles,
                                                     std::vector<double> offsets) const {
  return {.friction_type = _friction_type,
          .friction_force_factor = _friction_force_factor,
          .pin_position_cable = _pin_position_cable,
          .pin_position_circle = _pin_position_circle,
          .connections = std::move(route),
          .reversed = std::move(reversed),
          .max_winding_angles = std::move(max_winding_angles),
          .offsets = std::move(offsets)};
}

RopeLoop::Passes RopeLoop::grommet_passes(const std::vector<bool>& reversed,
                                          const std::vector<double>& offsets,
                                          const std::vector<double>& max_winding_angles) const {
  const size_t n = _connections.size();
  Passes p{_connections, reversed, offsets, max_winding_angles};
  if (_mode == RopeLoopMode::CIRCLE) {
    // The loop closes at its first connection.
    p.connections.push_back(_connections.front());
    p.reversed.push_back(reversed.front());
    p.offsets.push_back(offsets.front());
    p.max_winding_angles.push_back(max_winding_angles.front());
  } else {
    for (size_t i = n - 1; i-- > 0;) {
      p.connections.push_back(_connections[i]);
      p.reversed.push_back(!reversed[i]);
      p.offsets.push_back(offsets[i]);
      p.max_winding_angles.push_back(max_winding_angles[i]);
    }
  }
  return p;
}

void RopeLoop::_update_grommet_nodes() {
  const auto totals = rigging_item_properties_from_user_data(*data_);
  const auto wire = wire_in_use();
  const size_t n = _connections.size();
  if (n == 0) throw velm::IndexError("list index out of range");
  if (_mode == RopeLoopMode::CIRCLE && _connections.front() == _connections.back())
    throw velm::ValueError(
        "A grommet in CIRCLE MODE is automatically closed, so the first and last connection "
        "should be different.\n");

  velm::ClaimManagement claim(scene(), self());
  main->set_EA(wire.EA.value());
  main->set_diameter(wire.dia.value() / 1000);
  main->set_length(totals.total_wire_length.value());
  main->set_mass_per_length(wire.kgm.value() / 1000);

  const Passes passes = grommet_passes(_reversed, _offsets, _max_winding_angles);
  FrictionVectors f{_friction_type, _friction_force_factor, _pin_position_cable,
                    _pin_position_circle};
  if (_mode == RopeLoopMode::LINE) {
    // Friction on the way out and back: a pin at end A, positions along the whole way, the
    // intermediate friction points again on the way back.
    const auto pinned =
        std::count(_friction_type.begin(), _friction_type.end(), FrictionType::Pinned);
    const auto& p0 = _pin_position_cable.front();
    if (_friction_type.front() == FrictionType::Pinned && pinned > 1 && !(p0 && *p0 == 0))
      throw velm::ValueError(
          "When using sticky friction for a grommet in line mode and defining a position at end "
          "A, then this position must be 0 ( not " +
          optional_text(p0) + " )");
    // Positions along the cable count along the whole way out and back.
    for (auto& p : f.pin_position_cable)
      if (p) *p *= 0.5;
    for (size_t i = n - 1; i-- > 1;) {
      const auto& factor = _friction_force_factor[i];
      const auto& along = _pin_position_cable[i];
      f.friction_type.push_back(_friction_type[i]);
      f.friction_force_factor.push_back(factor ? std::optional<double>(-*factor) : std::nullopt);
      f.pin_position_cable.push_back(along ? std::optional<double>(1 - 0.5 * *along)
                                           : std::nullopt);
      f.pin_position_circle.push_back(_pin_position_circle[i]);
    }
  }
  main->update_connections(
      {.friction_type = f.friction_type,
       .friction_force_factor = f.friction_force_factor,
       .pin_position_cable = f.pin_position_cable,
       .pin_position_circle = f.pin_position_circle,
       .connections = std::vector<NodeRef>(passes.connections.begin(), passes.connections.end()),
       .reversed = passes.reversed,
       .max_winding_angles = passes.max_winding_angles,
       .offsets = passes.offsets});
}

std::pair<double, double> RopeLoop::eyes_on_their_pins(const SlingWireLengths& lengths,
                                                       double dia_mm) const {
  if (_connections.empty()) return {lengths.eyeA.value(), lengths.eyeB.value()};
  const auto on = [&](char eye, velm::Num wire, const NodePtr& end) {
    const auto circle = std::dynamic_pointer_cast<velm::Circle>(end);
    try {
      return sling_eye_length_from_wire_length(wire, dia_mm / 1000,
                                               circle ? 2 * circle->radius() : 0.0);
    } catch (const velm::ValueError& e) {
      refuse_eye(eye, e.message());
    }
  };
  return {on('A', lengths.eyeA, _connections.front()), on('B', lengths.eyeB, _connections.back())};
}

void RopeLoop::_update_sling_nodes_lumped() {
  _update_sling_nodes_descrete(false);
}

void RopeLoop::_update_sling_nodes_accurate() {
  _update_sling_nodes_descrete(true);
}

void RopeLoop::_update_sling_nodes_descrete(bool mass_in_cable) {
  const auto totals = rigging_item_properties_from_user_data(*data_);
  const auto wire = wire_in_use();
  const SlingWireLengths lengths = sling_wire_lengths(
      data_->length.value(), data_->length_definition, wire.dia.value(), data_->eyeA_length,
      data_->eyeB_length, data_->spliceA_length, data_->spliceB_length);
  // Each eye is a cable round its pin: one whose wire can not go round it is refused here, not
  // left to a solve that can find no balance.
  eyes_on_their_pins(lengths, wire.dia.value());

  velm::ClaimManagement claim(scene(), self());
  const double mass = totals.mass.value();  // [t]
  if (mass_in_cable) {
    // Every wire carries its own mass; a splice is rope lying double.
    const double L = lengths.main.value() + 2 * lengths.spliceA.value() +
                     2 * lengths.spliceB.value() + lengths.eyeA.value() + lengths.eyeB.value();
    const double m = mass / L;  // [t/m]
    main->set_mass_per_length(m);
    spliceA->set_mass_per_length(2 * m);
    spliceB->set_mass_per_length(2 * m);
    eyeA->set_mass_per_length(m);
    eyeB->set_mass_per_length(m);
  } else {
    for (const auto& body : {sa1, sa2, sb1, sb2}) body->set_mass(mass / 4);
  }
  const double EA = wire.EA.value();
  const double d = wire.dia.value() / 1000;  // [m]
  set_cable_values(*main, lengths.main.value(), EA, d);
  set_cable_values(*spliceA, lengths.spliceA.value(), 2 * EA, 2 * d);
  set_cable_values(*spliceB, lengths.spliceB.value(), 2 * EA, 2 * d);
  set_cable_values(*eyeA, lengths.eyeA.value(), EA, d);
  set_cable_values(*eyeB, lengths.eyeB.value(), EA, d);

  const size_t n = _connections.size();
  if (n < 2) throw velm::ValueError(name() + " needs to have at least two connections");

  // The main part runs between the inner splice points over the intermediate connections.
  std::vector<NodeRef> route{a2};
  std::vector<bool> reversed{false};
  std::vector<double> winding{velm::DEFAULT_WINDING_ANGLE};
  std::vector<double> offsets{0.0};
  for (size_t i = 1; i + 1 < n; ++i) {
    route.emplace_back(_connections[i]);
    reversed.push_back(_reversed[i]);
    winding.push_back(_max_winding_angles[i]);
    offsets.push_back(_offsets[i]);
  }
  route.emplace_back(b2);
  reversed.push_back(false);
  winding.push_back(velm::DEFAULT_WINDING_ANGLE);
  offsets.push_back(0.0);
  main->update_connections(route_with_friction(route, reversed, winding, offsets));

  // Each eye runs from its outer splice point around its pin and back. It also keeps the node's
  // flag of that pin, so the node reads its own end entries back.
  const auto eye = [&](velm::Cable& cable, const NodePtr& point, size_t i) {
    const double w = velm::DEFAULT_WINDING_ANGLE;
    cable.update_connections(
        {.connections = std::vector<NodeRef>{point, _connections[i], point},
         .reversed = std::vector<bool>{false, _reversed[i], false},
         .max_winding_angles = std::vector<double>{w, _max_winding_angles[i], w},
         .offsets = std::vector<double>{0.0, _offsets[i], 0.0}});
  };
  eye(*eyeA, a1, 0);
  eye(*eyeB, b1, n - 1);

  const Vector3 a = global_position_of(_connections.front());
  const Vector3 b = global_position_of(_connections.back());
  place_splice_bodies(*sa1, *sa2, a, n >= 3 ? global_position_of(_connections[1]) : b,
                      data_->eyeA_length.value(), data_->spliceA_length.value());
  place_splice_bodies(*sb1, *sb2, b, n >= 3 ? global_position_of(_connections[n - 2]) : a,
                      data_->eyeB_length.value(), data_->spliceB_length.value());
}

void RopeLoop::_update_sling_nodes_mean() {
  const size_t n = _connections.size();
  check_mean_sling_connections();
  const auto pin = [&](const NodePtr& c) {
    if (auto circle = std::dynamic_pointer_cast<velm::Circle>(c)) return circle;
    return velm::node_as<velm::Circle>(c,
                                       "An end connection of mean sling " + velm::repr_str(name()));
  };
  const auto pinA = pin(_connections.front());
  const auto pinB = pin(_connections.back());
  const double rA = pinA->radius(), rB = pinB->radius();  // [m]
  const auto wire = wire_in_use();
  const double dia = wire.dia.value();  // [mm]
  const double mass = this->mass();     // [t]
  const SlingWireLengths lengths = sling_wire_length_from_user_data(*data_);

  // The eyes around the actual pins, kept for the drawing and the splice-contact warnings. An eye
  // whose wire does not go round its pin is refused with the sling and the pin named.
  const auto [eye_on_A, eye_on_B] = eyes_on_their_pins(lengths, dia);
  _RopeLoop__stored_A_eye_length = eye_on_A;
  _RopeLoop__stored_B_eye_length = eye_on_B;

  // One cable between the pin centres with the stiffness and the mass of the whole sling.
  const double L_nominal = lengths.main.value() + lengths.spliceA.value() +
                           lengths.spliceB.value() + eye_on_A + eye_on_B;
  const double k_total = wire.EA.value() * sling_total_stiffness_over_EA_custom_dia(
                                               lengths, dia, 1000 * rA, 1000 * rB);
  const double L_single = L_nominal - rA - rB;
  const double EA = k_total * L_single;
  const double mass_per_m = mass / L_single;

  velm::ClaimManagement claim(scene(), self());
  main->set_length(L_single);
  main->set_EA(EA);
  main->set_mass_per_length(mass_per_m);
  main->set_diameter(dia / 1000);
  if (n < 2) throw velm::ValueError(name() + " needs to have at least two connections");
  std::vector<NodeRef> route{pinA->parent()};
  for (size_t i = 1; i + 1 < n; ++i) route.emplace_back(_connections[i]);
  route.emplace_back(pinB->parent());
  main->update_connections(route_with_friction(route, _reversed, _max_winding_angles, _offsets));
  _add_observers();
}

}  // namespace velm_rigging
