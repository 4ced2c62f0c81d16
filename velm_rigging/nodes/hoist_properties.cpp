// The hoist's working properties on its loaded hook model: hook elevation, crane-wire length,
// swivel, hook load and the remaining hook distance.
#include <cmath>

#include "velm/core/channels.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/hoist.h"
#include "velm_rigging/nodes/internal/hoist.h"

namespace velm_rigging {

namespace {

// The hook-model nodes are reached through their properties by name, as a model script would:
// a role may be given to any node kind that has the property.
double real_property(const velm::NodePtr& node, const std::string& property) {
  return velm::from_value<double>(velm::get_property(*node, property), property);
}

velm::Vector3 global_position(const velm::NodePtr& node) {
  return velm::from_value<velm::Vector3>(velm::get_property(*node, "global_position"),
                                         "global_position");
}

// What a failed elevation seek puts back: the crane-wire lengths, the free degrees of freedom and
// the solver results that belong to them.
class SceneSnapshot {
 public:
  SceneSnapshot(velm::Scene& scene, const std::vector<std::shared_ptr<velm::Cable>>& wires)
      : scene_(scene), state_(scene.state()), activity_(scene.solve_activity_desc) {
    for (const auto& w : wires) lengths_.emplace_back(w, w->length());
    for (const auto& f : scene.nodes_of_type<velm::Frame>()) frames_.emplace_back(f, f->results);
    for (const auto& b : scene.nodes_of_type<velm::RigidBody>())
      bodies_.emplace_back(b, b->body_results);
    for (const auto& p : scene.nodes_of_type<velm::Point>()) points_.emplace_back(p, p->results);
    for (const auto& c : scene.nodes_of_type<velm::Cable>()) cables_.emplace_back(c, c->results);
  }

  // Under the claim of the wires' manager.
  void restore() const {
    for (const auto& [w, length] : lengths_) w->set_length(length);
    scene_.set_state(*state_);
    for (const auto& [f, r] : frames_) f->results = r;
    for (const auto& [b, r] : bodies_) b->body_results = r;
    for (const auto& [p, r] : points_) p->results = r;
    for (const auto& [c, r] : cables_) c->results = r;
    scene_.solve_activity_desc = activity_;
  }

 private:
  velm::Scene& scene_;
  std::shared_ptr<velm::SceneState> state_;
  std::string activity_;
  std::vector<std::pair<std::shared_ptr<velm::Cable>, double>> lengths_;
  std::vector<std::pair<std::shared_ptr<velm::Frame>, velm::Frame::Results>> frames_;
  std::vector<std::pair<std::shared_ptr<velm::RigidBody>, velm::RigidBody::BodyResults>> bodies_;
  std::vector<std::pair<std::shared_ptr<velm::Point>, velm::Point::Results>> points_;
  std::vector<std::pair<std::shared_ptr<velm::Cable>, velm::Cable::Results>> cables_;
};

// The smallest first step of the elevation seek [m of wire length].
constexpr double kMinSeekStep = 0.001;

}  // namespace

std::vector<std::shared_ptr<velm::Cable>> Hoist::wire_cables() const {
  check_alive();
  if (crane_wire_nodes_.empty()) throw velm::IndexError("list index out of range");
  std::vector<std::shared_ptr<velm::Cable>> out;
  for (const velm::NodePtr& n : crane_wire_nodes_)
    out.push_back(velm::node_as<velm::Cable>(n, "Crane wire node"));
  return out;
}

// --- elevation

double Hoist::elevation() const {
  assert_initialized();
  return real_property(elevation_node_, "gz");
}

double Hoist::quick_step(double value) {
  const auto wires = wire_cables();
  velm::Scene& s = scene();
  velm::ClaimManagement claim(s, self());
  const bool equilibrium = s.verify_equilibrium();
  const std::shared_ptr<velm::Cable>& wire = wires.front();
  wire->update();
  const double S0 = wire->stretch();

  // The outermost node above the elevation node is lowered by DZ to measure the wire's stretch
  // per metre of hook travel; it is back where it was on every way out.
  velm::NodePtr hook_node = elevation_node_;
  while (const velm::NodePtr up = hook_node->parent()) hook_node = up;
  const velm::Value Z0 = velm::get_property(*hook_node, "z");
  velm::set_property(*hook_node, "z", velm::Value(real_property(hook_node, "z") - DZ));
  double S1;
  try {
    wire->update();
    S1 = wire->stretch();
  } catch (...) {
    velm::set_property(*hook_node, "z", Z0);
    throw;
  }
  velm::set_property(*hook_node, "z", Z0);
  const double dS = S1 - S0;

  const double delta_elevation = value - elevation();
  const double delta_length = delta_elevation * dS / DZ;
  // Out of equilibrium the wire's present stretch is taken up as well.
  return equilibrium ? wire->length() - delta_length : wire->length() - delta_length + S0;
}

void Hoist::set_elevation_quick(double value) {
  const auto wires = wire_cables();
  const double length = quick_step(value);
  velm::ClaimManagement claim(scene(), self());
  for (const auto& w : wires) w->set_length(length);
}

void Hoist::set_elevation(double value) {
  const auto wires = wire_cables();
  velm::Scene& s = scene();
  velm::ClaimManagement claim(s, self());
  const SceneSnapshot before(s, wires);
  bool reached = false;
  try {
    // One linear step sizes the first step of the seek, which starts from the present length of
    // the first wire; the further wires take the step's length. A step to a length that no wire
    // can have (a target out of reach) still sizes the seek, which then finds that out.
    const double len0 = wires.front()->length();
    const double len1 = quick_step(value);
    if (std::isfinite(len1) && len1 > 0)
      for (size_t i = 1; i < wires.size(); ++i) wires[i]->set_length(len1);
    double delta = len1 - len0;
    if (std::abs(delta) < kMinSeekStep) delta = kMinSeekStep;

    std::vector<std::string> change;
    for (const auto& w : wires) change.push_back("s[" + velm::quoted(w->name()) + "].length");
    reached =
        s.goal_seek("s[" + velm::quoted(elevation_node_->name()) + "].gz", value, change, delta);
  } catch (...) {
    before.restore();
    throw;
  }
  if (!reached) {
    before.restore();
    // The name quoted on its own: "Hoist " before it doubles the word of a hoist named "Hoist 1".
    throw velm::ValueError("The hook of " + velm::repr_str(name()) + " could not reach elevation " +
                           velm::pyformat("{:.3f}", velm::Value(value)) + " m");
  }
}

// --- crane wires

double Hoist::wire_length() const {
  assert_initialized();
  return wire_cables().front()->length();
}

void Hoist::set_wire_length(double value) {
  const auto wires = wire_cables();
  velm::ClaimManagement claim(scene(), self());
  for (const auto& w : wires) w->set_length(value);
}

// --- swivel

bool Hoist::has_swivel() const {
  check_alive();
  return swivel_node_ != nullptr;
}

bool Hoist::swivel_fixed() const {
  if (!has_swivel()) return true;
  return velm::from_value<bool>(velm::get_property(*swivel_node_, "fixed_rz"), "fixed_rz");
}

void Hoist::set_swivel_fixed(bool value) {
  if (!has_swivel()) {
    velm::check(value,
                "No swivel present in current hook model, can not set swivel_fixed to False");
    return;  // a fixed swivel is what a hook without one has already
  }
  velm::ClaimManagement claim(scene(), self());
  velm::set_property(*swivel_node_, "fixed_rz", velm::Value(value));
}

velm::Num Hoist::swivel() const {
  // -404 is no angle: it marks a hook model without swivel.
  if (!has_swivel()) return velm::Num(-404);
  return velm::from_value<velm::Num>(velm::get_property(*swivel_node_, "rz"), "rz");
}

void Hoist::set_swivel(double value) {
  velm::check(has_swivel(), "No swivel present in current hook model");
  velm::ClaimManagement claim(scene(), self());
  velm::set_property(*swivel_node_, "rz", velm::Value(value));
}

// --- hook load

std::vector<std::shared_ptr<velm::Point>> Hoist::hookload_points() const {
  std::vector<std::shared_ptr<velm::Point>> out;
  // The model's nodes are named "<hoist>/<name in the model>" and follow the hoist when it is
  // renamed, so the hoist's present name is what comes off.
  const std::string prefix = name() + velm::MANAGED_NODE_IDENTIFIER;
  for (const velm::NodePtr& n : imported_nodes()) {
    auto point = std::dynamic_pointer_cast<velm::Point>(n);
    if (!point) continue;
    // The name in the hook model counts, every part of it; the hoist's own name does not.
    std::string in_model = n->name();
    if (in_model.starts_with(prefix)) in_model.erase(0, prefix.size());
    const std::string key = internal::upper(in_model);
    if (key.find("PRONG") != std::string::npos || key.find("HORN") != std::string::npos)
      out.push_back(point);
  }
  return out;
}

double Hoist::hookload_kN() const {
  double fx = 0, fy = 0, fz = 0;
  for (const auto& p : hookload_points()) {
    const velm::Vector6 f = p->applied_force();
    fx += f[0];
    fy += f[1];
    fz += f[2];
  }
  // The vectors are summed first, then the length is taken.
  return std::sqrt(fx * fx + fy * fy + fz * fz);
}

double Hoist::hookload_t() const {
  return hookload_kN() / scene().g();
}

// --- remaining hook distance

double Hoist::remaining_distance() const {
  check_alive();
  if (!remain1_ || !remain2_) {
    velm::warn(velm::WarningCategory::UserWarning, "Remaining height not available");
    return -1;
  }
  const velm::Vector3 d = global_position(remain1_) - global_position(remain2_);
  return std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
}

std::optional<double> Hoist::remaining_height() const {
  check_alive();
  if (!remain1_ || !remain2_) {
    velm::warn(velm::WarningCategory::UserWarning, "Remaining height not available");
    return std::nullopt;
  }
  return global_position(remain1_).z() - global_position(remain2_).z();
}

}  // namespace velm_rigging
