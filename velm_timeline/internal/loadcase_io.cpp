// Writing load-case values to the nodes, solving a load case, and appending one to the tables.
#include "velm_timeline/internal/loadcase_io.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/friction_type.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"

namespace velm_timeline::internal {

using velm::NodePtr;
using velm::Value;

namespace {

// One whole vector held as a value, so that its entries ("[2]", "[-1]") are set by the host's own
// indexed access, with the host's texts for an index out of range.
class VectorHolder : public velm::Object {
 public:
  Value x;
  static const velm::ClassInfo& static_class_info() {
    static const velm::ClassInfo info =
        velm::ClassBuilder<VectorHolder>("vector").field("x", &VectorHolder::x).build();
    return info;
  }
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // Sets the entry that the property name indexes, or the whole vector for a name without index.
  // The entry is found as set_property(*this, "x[2]", value) finds it, with its texts, but set in
  // place: the vector is not copied out and back for each entry.
  void set(const TimeProperty& p, const Value& value) {
    if (p.name() == p.property()) {
      x = value;
      return;
    }
    const std::string name = "x" + p.name().substr(p.property().size());
    const velm::IndexedName entry = velm::split_index(name);
    if (entry.name != "x" || !entry.index) {
      velm::set_property(*this, name, value);
      return;
    }
    const size_t i = velm::checked_index(x, *entry.index, true);
    x.items()[i] = value;
  }
};

// How the values of one node are written.
enum class Kind {
  Plain,          // one property, one write
  Vector,         // entries of one vector: the whole vector, once
  CableFriction,  // a cable's friction types and factors: one update_connections
};

struct Group {
  Kind kind;
  std::string key;  // Plain: the name; Vector: the property; CableFriction: empty
  std::vector<const Assignment*> entries;
};

struct Batch {
  NodePtr property_node;  // the timeline's
  NodePtr node;           // the one written
  std::vector<Group> groups;
};

bool is_friction_type(const std::string& property) {
  return property == "friction_type" || property == "_friction_type";
}

// The name first: it rules out nearly every property, where asking the node's class would search
// the class tree of each node of every load case.
bool is_cable_friction(const TimeProperty& p) {
  return (is_friction_type(p.property()) || p.property() == "friction_force_factor" ||
          p.property() == "_friction_force_factor") &&
         dynamic_cast<const velm::Cable*>(p.node().get());
}

// Node by node in the order of each node's first assignment; within a node, groups in the order
// of their first entry. The nodes are those of `scene` (a copy of the timeline's scene, or itself).
std::vector<Batch> plan(const velm::Scene& scene, const std::vector<Assignment>& assignments) {
  std::vector<Batch> batches;
  for (const Assignment& a : assignments) {
    const TimeProperty& p = *a.property;
    auto b = std::find_if(batches.begin(), batches.end(),
                          [&](const Batch& x) { return x.property_node == p.node(); });
    if (b == batches.end()) {
      // A deleted node is found before anything is written.
      p.node()->check_alive();
      b = batches.insert(batches.end(), Batch{p.node(), on_scene(scene, p.node()), {}});
    }
    const Kind kind = is_cable_friction(p)       ? Kind::CableFriction
                      : p.name() == p.property() ? Kind::Plain
                                                 : Kind::Vector;
    const std::string key = kind == Kind::Plain    ? p.name()
                            : kind == Kind::Vector ? p.property()
                                                   : std::string();
    auto g = std::find_if(b->groups.begin(), b->groups.end(),
                          [&](const Group& x) { return x.kind == kind && x.key == key; });
    if (g == b->groups.end()) g = b->groups.insert(b->groups.end(), Group{kind, key, {}});
    g->entries.push_back(&a);
  }
  return batches;
}

using Undo = std::function<void()>;

// Writes one group of a node (the manager's claim is held) and returns how to put it back.
Undo write_group(velm::Scene& scene, const NodePtr& node, const Group& g) {
  const auto claimed = [&scene, node](std::function<void()> f) {
    return [&scene, node, f = std::move(f)] {
      velm::ClaimManagement claim(scene, node->manager());
      f();
    };
  };
  if (g.kind == Kind::CableFriction) {
    auto& cable = dynamic_cast<velm::Cable&>(*node);
    const velm::CableRouteUpdate old{.friction_type = cable.friction_type(),
                                     .friction_force_factor = cable.friction_force_factor()};
    auto types = std::make_shared<VectorHolder>();
    auto factors = std::make_shared<VectorHolder>();
    types->x = velm::to_value(*old.friction_type);
    factors->x = velm::to_value(*old.friction_force_factor);
    for (const Assignment* a : g.entries)
      (is_friction_type(a->property->property()) ? *types : *factors).set(*a->property, a->value);
    cable.update_connections({.friction_type = velm::from_value<std::vector<velm::FrictionType>>(
                                  types->x, "friction_type"),
                              .friction_force_factor = velm::from_value<velm::OptionalReals>(
                                  factors->x, "friction_force_factor")});
    return claimed([&cable, old] { cable.update_connections(old); });
  }
  Value old = velm::get_property(*node, g.key);
  if (g.kind == Kind::Plain) {
    velm::set_property(*node, g.key, g.entries.front()->value);
  } else {
    auto vector = std::make_shared<VectorHolder>();
    vector->x = old;
    for (const Assignment* a : g.entries) vector->set(*a->property, a->value);
    velm::set_property(*node, g.key, vector->x);
  }
  return claimed([node, key = g.key, old] { velm::set_property(*node, key, old); });
}

}  // namespace

void write_assignments(velm::Scene& scene, const std::vector<Assignment>& assignments,
                       const GroupWrites* groups) {
  const std::vector<Batch> batches = plan(scene, assignments);
  std::vector<Undo> undo;
  try {
    for (const Batch& b : batches) {
      velm::ClaimManagement claim(scene, b.node->manager());
      for (const Group& g : b.groups) {
        std::vector<size_t> entries;
        if (groups) {
          for (const Assignment* a : g.entries)
            entries.push_back(static_cast<size_t>(a - assignments.data()));
          if (!groups->wanted(entries)) continue;
        }
        const uint64_t geometry = scene.geometry_revision();
        undo.push_back(write_group(scene, b.node, g));
        if (groups) groups->written(entries, scene.geometry_revision() != geometry);
      }
    }
  } catch (...) {
    // What was written goes back, newest first; the first failure is the one reported.
    for (auto u = undo.rbegin(); u != undo.rend(); ++u) {
      try {
        (*u)();
      } catch (...) {
      }
    }
    throw;
  }
}

bool identical(const Value& a, const Value& b) {
  if (a.type_name() != b.type_name()) return false;
  if (a.is_real())
    return std::bit_cast<uint64_t>(a.as_real()) == std::bit_cast<uint64_t>(b.as_real());
  if (a.is_none() || a.is_bool() || a.is_int() || a.is_str()) return a == b;
  if (a.is_object()) {
    // An enum's value (FrictionType.Force) is one of its class's members; any other object only
    // itself.
    if (a.as_object() == b.as_object()) return true;
    return a.as_object() && a.as_object()->class_info().is_enum && a == b;
  }
  if (!a.is_sequence() || a.items().size() != b.items().size()) return false;
  for (size_t i = 0; i < a.items().size(); ++i)
    if (!identical(a.items()[i], b.items()[i])) return false;
  return true;
}

WrittenValues::WrittenValues(const TimeLine& t) : t_(t), entries_(t.properties().size()) {}

void WrittenValues::write(velm::Scene& scene, const std::vector<Value>& values,
                          std::vector<Value> held) {
  const size_t n = entries_.size();
  velm::check(values.size() == n && held.size() == n, "a load case needs one value per property");
  find_nodes(scene);
  const std::vector<NodePtr>& nodes = nodes_;
  const std::vector<PropertyReader>& readers = readers_;
  if (!families_known_) {
    // Properties of different nodes of one management tree (a grommet's length and its main
    // cable's friction): a write to the manager sets the nodes it manages anew.
    const auto root = [](NodePtr node) {
      while (const NodePtr m = node->manager()) node = m;
      return node;
    };
    for (size_t p = 0; p < n; ++p)
      for (size_t q = 0; q < n; ++q)
        if (nodes[p] != nodes[q] && root(nodes[p]) == root(nodes[q])) entries_[p].always = true;
    families_known_ = true;
  }
  const auto skipped = [&](size_t p) {
    const Entry& e = entries_[p];
    return e.known && !e.moved && !e.always && identical(e.value, values[p]);
  };
  const GroupWrites groups{
      .wanted =
          [&](const std::vector<size_t>& entries) {
            return !std::all_of(entries.begin(), entries.end(), skipped);
          },
      .written =
          [&](const std::vector<size_t>& entries, bool moved) {
            for (size_t p : entries) {
              entries_[p] = {
                  .known = true, .moved = moved, .always = entries_[p].always, .value = values[p]};
              held[p] = readers[p].value();
            }
            // A write that changed what another property holds ties the two: both are written
            // in every load case from now on, and that one in this one too where it comes later.
            for (size_t q = 0; q < n; ++q) {
              if (std::find(entries.begin(), entries.end(), q) != entries.end()) continue;
              Value now = readers[q].value();
              if (identical(now, held[q])) continue;
              held[q] = std::move(now);
              entries_[q].known = false;
              entries_[q].always = true;
              for (size_t p : entries) entries_[p].always = true;
            }
          }};
  std::vector<Assignment> assignments;
  assignments.reserve(n);
  for (size_t p = 0; p < n; ++p) assignments.push_back({t_.properties()[p].get(), values[p]});
  try {
    write_assignments(scene, assignments, &groups);
  } catch (...) {
    forget();
    throw;
  }
}

void WrittenValues::forget() {
  for (Entry& e : entries_) e.known = false;
}

std::vector<Value> WrittenValues::read(const velm::Scene& scene) {
  find_nodes(scene);
  std::vector<Value> out;
  out.reserve(readers_.size());
  for (const PropertyReader& r : readers_) out.push_back(r.value());
  return out;
}

void WrittenValues::find_nodes(const velm::Scene& scene) {
  if (scene_ == &scene && membership_ == scene.membership_revision() &&
      nodes_.size() == t_.properties().size())
    return;
  nodes_.clear();
  readers_.clear();
  for (const auto& p : t_.properties()) {
    nodes_.push_back(on_scene(scene, p->node()));
    readers_.emplace_back(nodes_.back(), p->name());
  }
  scene_ = &scene;
  membership_ = scene.membership_revision();
}

NodePtr on_scene(const velm::Scene& scene, const NodePtr& node) {
  if (&node->scene() == &scene) return node;
  return scene.node(node->name());
}

Value read_value(const NodePtr& node, const std::string& name) {
  return velm::get_property(*node, name);
}

namespace {

double as_result(const Value& v, const NodePtr& node, const std::string& name) {
  if (!v.is_number() && !v.is_bool())
    throw velm::ValueError("Stored result " + name + " of " + node->name() +
                           " is not a number: " + velm::repr(v));
  return v.as_real();
}

}  // namespace

double read_result(const NodePtr& node, const std::string& name) {
  return as_result(read_value(node, name), node, name);
}

PropertyReader::PropertyReader(NodePtr node, std::string name)
    : node_(std::move(node)), name_(std::move(name)) {
  velm::IndexedName n;
  try {
    n = velm::split_index(name_);
  } catch (const velm::AttributeError&) {
    return;  // read by name, with the host's text
  }
  index_ = n.index;
  info_ = &node_->class_info();
  if (const velm::PropertyInfo* p = info_->find_property(n.name)) get_ = p->get;
}

Value PropertyReader::value() const {
  // What Node::get_attr does for a property: the node's check, then its getter.
  if (get_ && &node_->class_info() == info_) {
    node_->check_alive();
    Value v = get_(*node_);
    if (!index_) return v;
    if (v.is_list() || v.is_tuple()) return v.items()[velm::checked_index(v, *index_, false)];
  }
  return read_value(node_, name_);
}

double PropertyReader::result() const {
  return as_result(value(), node_, name_);
}

namespace {

// Solves the scene, polling `stop`.
SolveEnd solve_with(velm::Scene& scene, const velm::Scene::StopFunc& stop) {
  // The stop callable is asked through a wrapper that remembers a true answer, so that a solve
  // the user stopped is told from one that did not converge.
  bool stopped = false;
  velm::Scene::StopFunc poll;
  if (stop)
    poll = [&] {
      if (!stopped && stop()) stopped = true;
      return stopped;
    };
  const bool converged = scene._solve_statics_with_optional_control(poll);
  if (converged) return SolveEnd::Converged;
  return stopped ? SolveEnd::Stopped : SolveEnd::NotConverged;
}

}  // namespace

SolveEnd solve(velm::Scene& scene, const velm::Scene::StopFunc& stop) {
  return solve_with(scene, stop);
}

void solve_basecase(velm::Scene& scene, const std::string& what) {
  if (solve_with(scene, {}) == SolveEnd::NotConverged)
    velm::warn(velm::WarningCategory::RuntimeWarning, what + " did not converge (" +
                                                          scene.solve_activity_desc +
                                                          "): its results are no equilibrium");
}

std::vector<double> TimeLineAccess::read_results(const TimeLine& t) {
  std::vector<double> out;
  out.reserve(t.stored_results_.size());
  for (const auto& r : t.stored_results_) out.push_back(read_result(r->node_, r->property_));
  return out;
}

size_t TimeLineAccess::append(TimeLine& t, const std::string& name, std::vector<Value> values,
                              const std::vector<double>& results) {
  velm::check(values.size() == t.properties_.size() && results.size() == t.stored_results_.size(),
              "a load case needs one value per property and one result per stored result");
  t.labels().values_.push_back(name);
  for (size_t p = 0; p < values.size(); ++p)
    t.properties_[p]->values_.push_back(std::move(values[p]));
  for (size_t r = 0; r < results.size(); ++r) t.stored_results_[r]->results_.push_back(results[r]);
  return t.loadcase_count() - 1;
}

void TimeLineAccess::reserve(TimeLine& t, size_t more) {
  const size_t n = t.loadcase_count() + more;
  t.labels().values_.reserve(n);
  for (const auto& p : t.properties_) p->values_.reserve(n);
  for (const auto& r : t.stored_results_) r->results_.reserve(n);
}

std::vector<Assignment> TimeLineAccess::assignments(const TimeLine& t,
                                                    const std::vector<Value>& values) {
  std::vector<Assignment> out;
  out.reserve(values.size());
  for (size_t p = 0; p < values.size(); ++p) out.push_back({t.properties_[p].get(), values[p]});
  return out;
}

}  // namespace velm_timeline::internal
