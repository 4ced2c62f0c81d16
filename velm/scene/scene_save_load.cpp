// Save, load and copy: the model script of a whole scene, running scripts into a scene, and the
// snapshot of its degrees of freedom.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/contact.h"
#include "velm/scene/scene.h"
#include "velm/scene/script_text.h"
#include "velm/script/interpreter.h"

namespace velm {

namespace {

// A managed node is re-created by its manager, and a contact's frames by the contact, so neither is
// written. The body that a written contact places is the exception: the contact only moves it.
bool is_saved(const Node& n) {
  if (!n.is_alive() || n.is_dissolved()) return false;
  const NodePtr manager = n.manager();
  if (!manager) return true;
  const auto* contact = dynamic_cast<const GeometricContact*>(manager.get());
  return contact && !is_contact_frame(n) && contact->child_body().get() == &n && is_saved(*contact);
}

// The node whose lines bring `n` into being: itself, or the manager that re-creates it.
NodePtr written_by(NodePtr n) {
  while (n && !is_saved(*n)) n = n->is_alive() ? n->manager() : nullptr;
  return n;
}

// Lines that follow a node's own code: what every node keeps besides its kind's data.
std::string common_lines(const Node& n) {
  std::string out;
  // Most nodes keep nothing besides their kind's data.
  if (n.color() == kDefaultNodeColor && n.visible() && n.tags().empty() && n.limits().empty())
    return out;
  const std::string node = py_node(n.name());
  if (n.color() != kDefaultNodeColor) out += "\n" + node + ".color = " + repr(to_value(n.color()));
  if (!n.visible()) out += "\n" + node + ".visible = False";
  for (const auto& tag : n.tags()) out += "\n" + node + ".add_tag(" + py_text(tag) + ")";
  if (!n.limits().empty()) {
    Value d = Value::dict();
    for (const auto& [k, v] : n.limits()) d.as_dict().set(Value(k), v);
    out += "\n" + node + ".limits = " + repr(d);
  }
  return out;
}

}  // namespace

std::string Scene::give_python_code() const {
  std::string out;
  write_python_code([&](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

bool Scene::has_python_code(std::string_view code) const {
  size_t at = 0;
  const bool same = write_python_code([&](std::string_view piece) {
    if (code.substr(at, piece.size()) != piece) return false;
    at += piece.size();
    return true;
  });
  return same && at == code.size();
}

bool Scene::write_python_code(const std::function<bool(std::string_view)>& put) const {
  // Each block follows the one before it after an empty line.
  bool first_block = true;
  const auto block = [&](const std::string& text) {
    const bool more = (first_block || put("\n")) && put(text) && put("\n");
    first_block = false;
    return more;
  };

  // Settings that differ from a new scene's.
  std::string settings;
  const auto setting = [&](const char* name, double v, double d) {
    if (v != d) settings += std::string("s.") + name + " = " + py_real(v) + "\n";
  };
  setting("g", g_, kStandardGravity);
  setting("waterlevel", waterlevel_, kDefaultWaterlevel);
  setting("rho_water", rho_water_, kDefaultRhoWater);
  setting("rho_air", rho_air_, kDefaultRhoAir);
  setting("wind_direction", wind_direction_, 0.0);
  setting("wind_velocity", wind_velocity_, 0.0);
  setting("current_direction", current_direction_, 0.0);
  setting("current_velocity", current_velocity_, 0.0);
  setting("solver_settings.mobility", solver_settings_->mobility(),
          SolverSettings::kDefaultMobility);
  if (!settings.empty() && !block(settings.substr(0, settings.size() - 1))) return false;

  // Nodes in creation order, each after the nodes it needs: its parent and what it depends on
  // (or the managers that write those). They are found among the nodes that a save may write, not
  // by a pass over every node: in a large model most nodes are managed, and each node read costs
  // more than its share of the writing.
  std::vector<const Node*> todo;
  for (const Node* n : management_index().writable)
    if (is_saved(*n)) todo.push_back(n);
  // Where a node stands among them: they are in scene order, their serials ascending (the end for
  // a node that is none of them).
  const auto place_of = [&](const Node* w) {
    const auto at =
        std::lower_bound(todo.begin(), todo.end(), w->serial_,
                         [](const Node* a, uint64_t serial) { return a->serial_ < serial; });
    return at != todo.end() && *at == w ? size_t(at - todo.begin()) : todo.size();
  };
  // The places of the nodes that each needs (most need none), one list after the other: no table
  // of nodes that a large model's write would fill and look up node by node.
  std::vector<size_t> needs_from(todo.size() + 1, 0), needs;
  for (size_t i = 0; i < todo.size(); ++i) {
    const Node* n = todo[i];
    std::vector<NodePtr> refs = n->depends_on();
    for (NodePtr& d : n->_extra_dependencies()) refs.push_back(std::move(d));
    refs.push_back(n->parent_for_export());
    for (const auto& d : refs) {
      const NodePtr w = written_by(d);
      if (!w || w.get() == n) continue;
      if (const size_t k = place_of(w.get()); k < todo.size()) needs.push_back(k);
    }
    needs_from[i + 1] = needs.size();
  }
  std::vector<char> done(todo.size(), 0);
  const auto ready = [&](size_t i) {
    for (size_t k = needs_from[i]; k < needs_from[i + 1]; ++k)
      if (!done[needs[k]]) return false;
    return true;
  };
  // Usually the first node not yet written is ready, so this is one pass in creation order.
  size_t first = 0;
  for (size_t left = todo.size(); left > 0; --left) {
    size_t i = first;
    while (i < todo.size() && (done[i] || !ready(i))) ++i;
    if (i == todo.size()) {
      std::string names;
      for (size_t k = 0; k < todo.size(); ++k)
        if (!done[k]) names += (names.empty() ? "" : ", ") + repr_str(todo[k]->name());
      throw ValueError("The scene can not be saved: these nodes depend on each other: " + names);
    }
    if (!block(todo[i]->give_python_code() + common_lines(*todo[i]))) return false;
    done[i] = 1;
    while (first < todo.size() && done[first]) ++first;
  }
  return true;
}

std::shared_ptr<Scene> Scene::copy() const {
  auto c = std::make_shared<Scene>();
  c->set_resource_provider(resource_provider_);
  // The saved lines place every free frame, body and contact, managed ones by their managers'
  // lines, where it stands here: the copy of a solved scene is solved, as a saved file runs back
  // solved (tests/velm_rigging/round_trip_test.cpp, every example and rig).
  run_script(give_python_code(), Value(c));
  return c;
}

void Scene::run_code(const std::string& code) {
  run_script(code, Value(self()));
}

// --- state

namespace {

// Adds the free degrees of freedom of `n` to `out`: a frame that is not fully fixed, a contact with
// a free angle. A contact's own frames are not listed: its angles place them.
void add_state_of(const Node& n, SceneState& out) {
  // What is free, then whether it is a contact's own frame (the costlier test).
  const auto* f = dynamic_cast<const Frame*>(&n);
  const auto* c = dynamic_cast<const GeometricContact*>(&n);
  const bool free_frame = f && !f->is_fully_fixed();
  const bool free_contact = c && !(c->fixed_to_parent() && c->swivel_fixed() && c->child_fixed());
  if ((!free_frame && !free_contact) || is_contact_frame(n)) return;
  if (free_frame) out.frames.push_back({f->name(), f->position(), f->rotation()});
  if (free_contact)
    out.contacts.push_back({c->name(), c->rotation_on_parent(), c->swivel(), c->child_rotation()});
}

}  // namespace

const Scene::ManagementIndex& Scene::management_index() const {
  if (management_index_ && management_index_->revision == structure_revision_)
    return *management_index_;
  ManagementIndex index;
  index.revision = structure_revision_;
  for (const auto& n : nodes_) {
    const NodePtr manager = n->manager();
    if (manager) index.managed[manager.get()].push_back(n.get());
    if (!manager || dynamic_cast<const GeometricContact*>(manager.get()))
      index.writable.push_back(n.get());
  }
  management_index_ = std::move(index);
  return *management_index_;
}

std::shared_ptr<SceneState> Scene::state() const {
  auto out = std::make_shared<SceneState>();
  for (const auto& n : nodes_) add_state_of(*n, *out);
  return out;
}

std::shared_ptr<SceneState> Scene::managed_state(const Node& manager) const {
  // From the index, not by a pass over every node: a save asks this of every hoist, crane and
  // rigging string, and would take a time that grows with the square of the model.
  const auto& index = management_index().managed;
  std::vector<Node*> found;
  std::unordered_set<const Node*> seen;
  std::vector<const Node*> todo{&manager};
  while (!todo.empty()) {
    const auto listed = index.find(todo.back());
    todo.pop_back();
    if (listed == index.end()) continue;
    for (Node* n : listed->second)
      // A circle of managers is walked once.
      if (seen.insert(n).second) {
        found.push_back(n);
        todo.push_back(n);
      }
  }
  std::sort(found.begin(), found.end(),
            [](const Node* a, const Node* b) { return a->serial_ < b->serial_; });
  auto out = std::make_shared<SceneState>();
  for (const Node* n : found) add_state_of(*n, *out);
  return out;
}

std::shared_ptr<SceneState> Scene::state_of(const std::vector<NodePtr>& nodes) const {
  auto out = std::make_shared<SceneState>();
  for (const auto& n : nodes)
    if (n) add_state_of(*n, *out);
  return out;
}

void Scene::set_state(const SceneState& state) {
  // Everything is looked up first, so a state that does not fit changes nothing.
  std::vector<std::pair<std::shared_ptr<Frame>, const SceneState::FrameEntry*>> frames;
  std::vector<std::pair<std::shared_ptr<GeometricContact>, const SceneState::ContactEntry*>>
      contacts;
  const auto missing = [](const char* kind, const std::string& name) {
    return ValueError("The state does not fit this scene: it has no " + std::string(kind) + " " +
                      repr_str(name));
  };
  for (const auto& e : state.frames) {
    auto f = node_exists(e.name) ? std::dynamic_pointer_cast<Frame>(node(e.name)) : nullptr;
    if (!f) throw missing("frame", e.name);
    frames.emplace_back(f, &e);
  }
  for (const auto& e : state.contacts) {
    auto c =
        node_exists(e.name) ? std::dynamic_pointer_cast<GeometricContact>(node(e.name)) : nullptr;
    if (!c) throw missing("geometric contact", e.name);
    contacts.emplace_back(c, &e);
  }
  // Only the free degrees of freedom are restored.
  for (const auto& [f, e] : frames) f->core_set_free_placement(e->position, e->rotation);
  for (const auto& [c, e] : contacts)
    c->core_set_free_angles(e->rotation_on_parent, e->swivel, e->child_rotation);
}

}  // namespace velm
