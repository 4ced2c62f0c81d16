// The crane's hook locations: their hook frames, the hook points, the radius of a hook point and
// the hoists added at a location.
#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <unordered_set>

#include "velm/core/channels.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/crane/crane.h"

namespace velm_rigging {

using velm::NodePtr;
using velm::Num;
using velm::Value;

namespace {

constexpr const char* kHookFrames = "/hoist_locations/";

// A row of BoomPoints or JibPoints: a name and three numbers [m]; the first failing check raises,
// after `where`, the file and line of the row.
struct HookRow {
  std::string name;
  Crane::HookPoint point;
};

HookRow check_hook_row(const velm::ValueList& row, const std::string& where) {
  const std::string what = where + "Invalid data for hoist location: ";
  if (row.size() != 4)
    throw velm::ValueError(what + velm::repr(Value::list(row)) +
                           "\n\nExpecting a Name followed by 3 numbers\n");
  if (!row[0].is_str())
    throw velm::TypeError(what + velm::repr(Value::list(row)) + ", name must be a string");
  if (!row[1].is_number() || !row[2].is_number() || !row[3].is_number())
    throw velm::ValueError(what + velm::repr(Value::list({row[1], row[2], row[3]})) +
                           ", all values must be numbers. Found " + row[1].type_name() + ", " +
                           row[2].type_name() + ", " + row[3].type_name());
  return {row[0].as_str(), {row[1].as_num(), row[2].as_num(), row[3].as_num()}};
}

velm::Vector3 vector_of(const Crane::HookPoint& p) {
  return {p[0].value(), p[1].value(), p[2].value()};
}

std::string names_list(const std::vector<std::string>& names) {
  velm::ValueList out(names.begin(), names.end());
  return velm::repr(Value::list(std::move(out)));
}

}  // namespace

// --- hook points

std::vector<std::pair<std::string, Crane::HookPoint>> Crane::hookpoints() const {
  check_alive();
  std::vector<std::pair<std::string, HookPoint>> out;
  // A later row of the same name replaces the entry where it stands.
  const auto put = [&out](const std::string& name, const HookPoint& p) {
    for (auto& entry : out)
      if (entry.first == name) {
        entry.second = p;
        return;
      }
    out.emplace_back(name, p);
  };
  if (const auto* rows = data_tables.find("BoomPoints"); rows && *rows)
    for (size_t i = 0; i < (*rows)->size(); ++i) {
      const HookRow r = check_hook_row((**rows)[i], where_row("BoomPoints", i));
      put(r.name, r.point);
    }
  // Jib points in the boom's axes, under the jib's current pose.
  if (const auto* rows = data_tables.find("JibPoints"); rows && *rows)
    for (size_t i = 0; i < (*rows)->size(); ++i) {
      const HookRow r = check_hook_row((**rows)[i], where_row("JibPoints", i));
      const velm::Vector3 p = boom->to_loc_position(jib->to_glob_position(vector_of(r.point)));
      put(r.name, {Num(p[0]), Num(p[1]), Num(p[2])});
    }
  return out;
}

std::vector<std::string> Crane::hoist_names() const {
  std::vector<std::string> out;
  for (const auto& entry : hookpoints()) out.push_back(entry.first);
  return out;
}

Crane::HookPoint Crane::_get_hoist_position(const std::string& hoist_name) const {
  const auto points = hookpoints();
  std::vector<std::string> names;
  for (const auto& [name, p] : points) {
    if (name == hoist_name) return p;
    names.push_back(name);
  }
  throw velm::ValueError("No hoist with that name: " + hoist_name + ". Available names are " +
                         names_list(names));
}

// --- radius

double Crane::get_radius(const std::string& hoist_name) const {
  const velm::Vector3 p = vector_of(_get_hoist_position(hoist_name));
  // In the crane's own axes, whose z axis is the slew axis.
  const velm::Vector3 local = to_loc_position(boom->to_glob_position(p));
  return std::sqrt(local[0] * local[0] + local[1] * local[1]);
}

void Crane::set_radius(double value, const std::string& hoist_name) {
  const velm::Vector3 p = vector_of(_get_hoist_position(hoist_name));
  // The hook point in the boom base's axes, at boom angle 0.
  const double hinge_x = boom_base->x();
  const double distance = value - hinge_x;
  const double dx = p[0] + _boom_extension.value();
  const double dz = p[2];
  const double reach = std::sqrt(dx * dx + dz * dz);
  const double max_distance = hinge_x + reach;
  if (value > max_distance)
    throw velm::ValueError("Maximum radius for hoist " + hoist_name + " is " +
                           velm::pyformat("{:.3f}", Value(max_distance)));
  if (reach == 0.0) throw velm::ZeroDivisionError("float division by zero");
  // At full reach rounding may put the cosine a hair above 1; the reach itself was accepted.
  const double cosine = std::min(distance / reach, 1.0);
  if (cosine < -1.0) throw velm::ValueError("math domain error");
  // Of the two boom angles with this reach, the one luffed up from the greatest reach.
  const double angle = std::atan2(dz, dx) - std::acos(cosine);
  velm::detail(velm::str(Value(dx * std::cos(angle) + dz * std::sin(angle))));
  velm::ClaimManagement claim(scene(), self());
  set_boom_angle(Num(-angle * (180.0 / std::numbers::pi)));
}

// --- hook frames

std::vector<Crane::HookFramePlan> Crane::plan_hook_frames() const {
  const velm::Scene& s = scene();
  // The current hook frames go before the new ones are made, so their names count as free.
  std::unordered_set<std::string> own;
  for (const NodePtr& f : hoist_frames)
    if (f && f->is_alive()) own.insert(f->name());
  std::unordered_set<std::string> planned;
  std::vector<HookFramePlan> plan;
  for (const auto& [table, on_jib] : {std::pair{"BoomPoints", false}, {"JibPoints", true}}) {
    const auto* rows = data_tables.find(table);
    if (!rows || !*rows) continue;
    for (size_t i = 0; i < (*rows)->size(); ++i) {
      const std::string where = where_row(table, i);
      const HookRow r = check_hook_row((**rows)[i], where);
      const std::string name = this->name() + kHookFrames + r.name;
      try {
        if (!own.count(name)) s.assert_name_available(name);
      } catch (const velm::ValueError& e) {
        throw velm::ValueError(where + e.message());
      }
      if (!planned.insert(name).second)
        throw velm::ValueError(where + "The name " + velm::repr_str(name) + " is already in use");
      plan.push_back({name, on_jib, vector_of(r.point)});
    }
  }
  return plan;
}

void Crane::build_hook_frames(const std::vector<HookFramePlan>& plan) {
  velm::Scene& s = scene();
  const NodePtr me = self();

  // What another node manages on a hook frame (a hoist's crane tip) waits on the crane, inside its
  // manager's claim, and goes onto the new frame of the same name at the same local placement.
  struct Waiting {
    NodePtr node;
    std::string frame_name;
  };
  std::vector<Waiting> waiting;
  for (const NodePtr& frame : hoist_frames) {
    if (!frame || !frame->is_alive()) continue;
    for (const NodePtr& n : s.nodes_with_parent(frame)) {
      const NodePtr manager = n->manager();
      if (!manager || manager == me) continue;
      velm::ClaimManagement claim(s, manager);
      n->set_parent(me);
      waiting.push_back({n, frame->name()});
    }
  }

  s._unmanage_and_delete(hoist_frames);
  hoist_frames.clear();
  for (const HookFramePlan& p : plan) {
    auto frame = s.new_frame(p.name, {.parent = p.on_jib ? jib : boom, .position = p.position});
    frame->set_manager(me);
    hoist_frames.push_back(frame);
  }

  for (const Waiting& w : waiting) {
    if (!w.node->is_alive()) continue;
    NodePtr frame;
    for (const NodePtr& f : hoist_frames)
      if (f->name() == w.frame_name) frame = f;
    if (!frame) {
      velm::warn("Hoist location " + w.frame_name + " is gone; " + w.node->name() +
                 " now hangs from " + name());
      continue;
    }
    velm::ClaimManagement claim(s, w.node->manager());
    w.node->set_parent(frame);
  }
}

void Crane::_update_hook_frames() {
  check_alive();
  build_hook_frames(plan_hook_frames());
}

// --- hoists

NodePtr Crane::add_hoist_at(const std::string& location) {
  check_alive();
  velm::Scene& s = scene();
  NodePtr frame;
  try {
    frame = s.node(name() + kHookFrames + location);
  } catch (...) {
    std::throw_with_nested(velm::ValueError("No location found with name " + location +
                                            ", available names are " + names_list(hoist_names())));
  }

  // The hoist class is the one registered when the hoist is made.
  const velm::ClassInfo* const* hoist_class = velm::VELM_ADDITIONAL_RUNTIME_MODULES().find("Hoist");
  if (!hoist_class) throw velm::NameError("name 'Hoist' is not defined");
  const auto scene_value = Value(std::static_pointer_cast<velm::Scene>(s.shared_from_this()));
  velm::Args args;
  args.positional = {scene_value, Value(s.available_name_like(location))};
  const Value made = (*hoist_class)->construct(args);
  const NodePtr hoist = made.as<velm::Node>();
  try {
    velm::set_property(*hoist, "parent", Value(self()));
    const Value hooks = velm::get_property(*hoist, "hooks");
    if (hooks.items().empty()) throw velm::IndexError("list index out of range");
    const Value load_hook = hoist->get_attr("load_hook");
    load_hook.as_object()->call(
        {.positional = {hooks.items().front()}, .keywords = {{"target", Value(frame)}}});
  } catch (...) {
    // A failed hoist does not stay behind; its name is free again.
    try {
      if (hoist->is_alive()) s.delete_node(hoist);
    } catch (...) {
    }
    throw;
  }
  return hoist;
}

}  // namespace velm_rigging
