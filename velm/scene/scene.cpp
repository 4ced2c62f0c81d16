#include "velm/scene/scene.h"

#include <algorithm>
#include <unordered_set>

#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/bases.h"
#include "velm/scene/frame.h"
#include "velm/scene/visual.h"

namespace velm {

// --- SolverSettings

void SolverSettings::set_mobility(double v) {
  assert1f_positive(Num(v), "mobility");
  mobility_ = v;
}

// --- Scene: life

Scene::Scene()
    : solver_settings_(std::make_shared<SolverSettings>()),
      resource_provider_(std::make_shared<ResourceProvider>()) {
  register_scene_module();
}

Scene::~Scene() {
  // The nodes may outlive the scene (anyone may hold a NodePtr); they die with it. Taken, not
  // copied: a scene is destroyed also when memory has run out (a failure that unwinds past it),
  // so destroying one allocates nothing.
  std::vector<NodePtr> all;
  all.swap(nodes_);
  kill(all);
}

std::shared_ptr<Scene> Scene::self() const {
  return std::static_pointer_cast<Scene>(const_cast<Scene*>(this)->shared_from_this());
}

Value Scene::get_item(const Value& key) {
  if (!key.is_str()) throw TypeError("nodes are looked up by name, got " + key.type_name());
  return Value(node(key.as_str()));
}

// --- names

void Scene::check_name(const std::string& name) const {
  if (name.empty()) throw ValueError("A node name can not be empty");
  if (!is_printable_text(name))
    throw ValueError("Node name " + repr_str(name) +
                     " may not hold line breaks or other control characters");
}

bool Scene::name_available(const std::string& name) const {
  return !name.empty() && is_printable_text(name) && !node_exists(name);
}

void Scene::assert_name_available(const std::string& name) const {
  check_name(name);
  if (node_exists(name)) throw ValueError("The name " + repr_str(name) + " is already in use");
}

std::string Scene::available_name_like(const std::string& like) const {
  check_name(like);
  if (!node_exists(like)) return like;
  for (size_t i = 2;; ++i) {
    std::string candidate = like + std::to_string(i);
    if (!node_exists(candidate)) return candidate;
  }
}

void Scene::enter(const NodePtr& node, const std::string& name) {
  assert_name_available(name);
  node->scene_ = this;
  node->name_ = name;
  node->serial_ = ++last_serial_;
  nodes_.push_back(node);
  by_name_[name] = node;
  link_child(*node);
  ++membership_revision_;
  bump_structure();
}

void Scene::rename_all(const std::vector<std::pair<NodePtr, std::string>>& renames) {
  // Every new name must be valid and free, apart from the names that the renamed nodes give up,
  // before the first node changes.
  std::unordered_set<std::string> given_up, wanted;
  for (const auto& [node, name] : renames) given_up.insert(node->name_);
  for (const auto& [node, name] : renames) {
    check_name(name);
    if (!wanted.insert(name).second || (node_exists(name) && !given_up.count(name)))
      throw ValueError("The name " + repr_str(name) + " is already in use");
  }
  for (const auto& [node, name] : renames) by_name_.erase(node->name_);
  for (const auto& [node, name] : renames) {
    node->name_ = name;
    by_name_[name] = node;
  }
  bump_structure();
}

std::vector<std::string> Scene::node_names() const {
  std::vector<std::string> out;
  out.reserve(nodes_.size());
  for (const auto& n : nodes_) out.push_back(n->name_);
  return out;
}

bool Scene::node_exists(const std::string& name) const {
  return by_name_.count(name) != 0;
}

NodePtr Scene::node(const std::string& name) const {
  const auto it = by_name_.find(name);
  if (it == by_name_.end())
    throw ValueError("No node with name " + repr_str(name) + did_you_mean_hint(name, node_names()));
  return it->second;
}

NodePtr Scene::_node_from_node_or_str(const NodeRef& ref) const {
  if (ref.name()) return node(*ref.name());
  const NodePtr& n = ref.node();
  if (!n) throw ValueError("A node or the name of a node is needed, got None");
  n->check_alive();
  if (n->scene_ != this)
    throw ValueError("Node " + repr_str(n->name()) + " belongs to another scene");
  return n;
}

NodePtr Scene::_node_from_node_or_str_or_None(const NodeRef& ref) const {
  if (ref.is_none()) return nullptr;
  return _node_from_node_or_str(ref);
}

NodePtr Scene::node_from_value(const Value& v, bool allow_none) const {
  if (v.is_none() && allow_none) return nullptr;
  if (v.is_str()) return node(v.as_str());
  if (auto n = v.as<Node>()) return _node_from_node_or_str(n);
  throw TypeError(std::string("expected a node or the name of a node") +
                  (allow_none ? " or None" : "") + ", got " + v.type_name() + " " + velm::repr(v));
}

// --- queries

std::vector<NodePtr> Scene::nodes_where(const ClassInfo* kind, const NodePtr& fixed_to) const {
  std::vector<NodePtr> out;
  for (const auto& n : nodes_) {
    if (kind && !n->class_info().is_subclass_of(*kind)) continue;
    if (fixed_to && (n == fixed_to || !node_is_fully_fixed_to(n, fixed_to))) continue;
    out.push_back(n);
  }
  return out;
}

std::vector<NodePtr> Scene::nodes_of_type(const ClassInfo& kind) const {
  return nodes_where(&kind, nullptr);
}

std::vector<NodePtr> Scene::nodes_with_parent(const NodePtr& parent, bool recursive) const {
  std::vector<NodePtr> out;
  const auto listed = children_.find(parent.get());
  if (listed == children_.end()) return out;
  if (!recursive) {
    out.reserve(listed->second.size());
    for (Node* child : listed->second) out.push_back(child->self());
    return out;
  }
  // Every descendant, then in scene order.
  std::vector<Node*> found = listed->second;
  for (size_t i = 0; i < found.size(); ++i)
    if (const auto below = children_.find(found[i]); below != children_.end())
      found.insert(found.end(), below->second.begin(), below->second.end());
  std::sort(found.begin(), found.end(),
            [](const Node* a, const Node* b) { return a->serial_ < b->serial_; });
  out.reserve(found.size());
  for (Node* n : found) out.push_back(n->self());
  return out;
}

void Scene::link_child(Node& child) {
  if (!child.parent_) return;
  std::vector<Node*>& list = children_[child.parent_.get()];
  // Nearly always the newest node of the list.
  const auto at =
      std::upper_bound(list.begin(), list.end(), child.serial_,
                       [](uint64_t serial, const Node* n) { return serial < n->serial_; });
  list.insert(at, &child);
}

void Scene::unlink_child(Node& child) {
  if (!child.parent_) return;
  const auto listed = children_.find(child.parent_.get());
  if (listed == children_.end()) return;
  std::erase(listed->second, &child);
  if (listed->second.empty()) children_.erase(listed);
}

NodePtr Scene::common_ancestor_of_nodes(const std::vector<NodePtr>& nodes,
                                        const ClassInfo* required_type) const {
  if (nodes.empty()) return nullptr;
  const auto chain = [](const NodePtr& n) {
    std::vector<NodePtr> out{n};
    for (NodePtr p = n->parent(); p; p = p->parent()) out.push_back(p);
    return out;
  };
  std::vector<std::vector<NodePtr>> chains;
  for (const auto& n : nodes) chains.push_back(chain(_node_from_node_or_str(n)));
  for (const NodePtr& candidate : chains.front()) {
    if (required_type && !candidate->class_info().is_subclass_of(*required_type)) continue;
    const bool shared = std::all_of(chains.begin() + 1, chains.end(), [&](const auto& c) {
      return std::find(c.begin(), c.end(), candidate) != c.end();
    });
    if (shared) return candidate;
  }
  return nullptr;
}

bool Scene::node_is_fully_fixed_to(const NodePtr& node, const NodePtr& other) const {
  for (NodePtr n = _node_from_node_or_str(node); n; n = n->parent()) {
    if (n == other) return true;
    if (const auto* f = dynamic_cast<const Frame*>(n.get()); f && !f->is_fully_fixed())
      return false;
  }
  return other == nullptr;
}

bool Scene::node_is_fully_fixed_to_world(const NodePtr& node) const {
  return node_is_fully_fixed_to(node, nullptr);
}

// --- removal

std::vector<NodePtr> Scene::deletion_closure(const std::vector<NodePtr>& roots) const {
  std::vector<NodePtr> out;
  std::unordered_set<const Node*> in;
  for (const auto& r : roots)
    if (r->is_alive() && r->scene_ == this && in.insert(r.get()).second) out.push_back(r);
  bool grown = true;
  while (grown) {
    grown = false;
    for (const auto& n : nodes_) {
      if (in.count(n.get())) continue;
      bool goes = in.count(n->parent().get()) || in.count(n->manager().get());
      if (!goes && !n->is_dissolved()) {
        // a node may stay without a dependency that goes, and keep it as lost
        const auto needs = [&](const NodePtr& d) {
          return d && in.count(d.get()) && !n->_stays_when_deleted(*d);
        };
        for (const auto& d : n->depends_on()) goes = goes || needs(d);
        for (const auto& d : n->_extra_dependencies()) goes = goes || needs(d);
      }
      if (goes) {
        in.insert(n.get());
        out.push_back(n);
        grown = true;
      }
    }
  }
  return out;
}

void Scene::delete_node(const NodeRef& ref) {
  delete_roots({_node_from_node_or_str(ref)});
}

void Scene::delete_roots(std::vector<NodePtr> roots) {
  for (const NodePtr& root : roots) root->_verify_change_allowed("delete");
  if (deletion_) {
    // Asked from a deletion hook: joins the deletion in progress.
    deletion_->roots.insert(deletion_->roots.end(), roots.begin(), roots.end());
    bump_structure();
    return;
  }

  DeletionContext context{std::move(roots)};
  deletion_ = &context;
  struct Reset {
    DeletionContext*& slot;
    ~Reset() { slot = nullptr; }
  } reset{deletion_};

  // Every node that goes has its hook run before any node is marked dead. A hook may release nodes
  // (a contact frees its body) or add nodes, so the set is found again after each hook that changed
  // the structure; a manager's hook runs before the hooks of the nodes it manages.
  std::unordered_set<const Node*> hooked;
  std::vector<NodePtr> going;
  std::unordered_set<const Node*> going_set;
  size_t start = 0;  // going[i] for i < start are all hooked
  uint64_t revision = structure_revision_ - 1;
  while (true) {
    if (revision != structure_revision_) {
      going = deletion_closure(context.roots);
      going_set.clear();
      for (const auto& n : going) going_set.insert(n.get());
      start = 0;
      revision = structure_revision_;
    }
    const auto pending = [&](const NodePtr& n) {
      return n && !hooked.count(n.get()) && going_set.count(n.get());
    };
    while (start < going.size() && !pending(going[start])) ++start;
    NodePtr next;
    for (size_t i = start; i < going.size() && !next; ++i)
      if (pending(going[i]) && !pending(going[i]->manager())) next = going[i];
    if (!next && start < going.size()) next = going[start];  // managers in a cycle
    if (!next) break;
    hooked.insert(next.get());
    if (!next->is_dissolved()) next->_delete_vfc();
  }
  kill(deletion_closure(context.roots));
}

void Scene::_unmanage_and_delete(const std::vector<NodePtr>& nodes) {
  // One deletion for all of them: the nodes that go with them are found once, not once per node,
  // so that a manager of many nodes lets them go in a time that grows with their number.
  std::vector<NodePtr> roots;
  for (const auto& n : nodes) {
    if (!n || !n->is_alive() || n->scene_ != this) continue;
    n->set_manager(nullptr);
    roots.push_back(n);
  }
  if (!roots.empty()) delete_roots(std::move(roots));
}

void Scene::clear() {
  const std::vector<NodePtr> all = nodes_;
  kill(all);
  current_manager_.reset();
}

void Scene::dissolve(const NodeRef& ref) {
  _node_from_node_or_str(ref)->dissolve();
}

void Scene::rollback_since(uint64_t serial) {
  std::vector<NodePtr> made;
  for (const auto& n : nodes_)
    if (n->serial_ >= serial) made.push_back(n);
  kill(made);
}

void Scene::kill(const std::vector<NodePtr>& nodes) {
  if (nodes.empty()) return;
  // The nodes that go are told by their mark, not gathered in a set: nothing here allocates, as
  // the destructor needs. A node of the scene is dead only once it has left it.
  for (const auto& n : nodes)
    if (n->scene_ == this) unlink_child(*n);
  for (const auto& n : nodes) {
    const auto it = by_name_.find(n->name_);
    if (it != by_name_.end() && it->second == n) by_name_.erase(it);
    n->dead_ = true;
  }
  std::erase_if(nodes_, [](const NodePtr& n) { return n->dead_; });
  ++membership_revision_;
  // Dead nodes hold no other nodes, so nothing keeps them or their neighbours alive in a cycle.
  for (const auto& n : nodes) {
    n->_release_references();
    n->parent_.reset();
    n->manager_.reset();
    n->observers_.clear();
    n->scene_ = nullptr;
  }
  // Managers drop the nodes they lost.
  for (const auto& n : nodes_)
    if (auto* c = dynamic_cast<HasContainer*>(n.get()))
      std::erase_if(c->_nodes, [](const NodePtr& m) { return !m || m->dead_; });
  bump_structure();
  bump_geometry_revision();
}

// --- settings

void Scene::reset_settings() {
  g_ = kStandardGravity;
  waterlevel_ = kDefaultWaterlevel;
  rho_water_ = kDefaultRhoWater;
  rho_air_ = kDefaultRhoAir;
  wind_direction_ = 0.0;
  wind_velocity_ = 0.0;
  current_direction_ = 0.0;
  current_velocity_ = 0.0;
  solver_settings_->set_mobility(SolverSettings::kDefaultMobility);
  t_ = Value();
}

void Scene::set_g(double g) {
  g_ = assert1f_positive(Num(g), "g");
}
void Scene::set_waterlevel(double v) {
  waterlevel_ = assert1f(Num(v), "waterlevel");
}
void Scene::set_rho_water(double v) {
  rho_water_ = assert1f_positive_or_zero(Num(v), "rho_water");
}
void Scene::set_rho_air(double v) {
  rho_air_ = assert1f_positive_or_zero(Num(v), "rho_air");
}
void Scene::set_wind_direction(double v) {
  wind_direction_ = assert1f(Num(v), "wind_direction");
}
void Scene::set_wind_velocity(double v) {
  wind_velocity_ = assert1f_positive_or_zero(Num(v), "wind_velocity");
}
void Scene::set_current_direction(double v) {
  current_direction_ = assert1f(Num(v), "current_direction");
}
void Scene::set_current_velocity(double v) {
  current_velocity_ = assert1f_positive_or_zero(Num(v), "current_velocity");
}

// --- resources

void Scene::set_resource_provider(std::shared_ptr<ResourceProvider> provider) {
  if (!provider) throw ValueError("A scene needs a resource provider");
  resource_provider_ = std::move(provider);
}

std::vector<std::string> Scene::get_resource_list(const std::string& pattern,
                                                  bool include_current_dir,
                                                  bool include_subdirs) const {
  return resource_provider_->get_resource_list(pattern, include_current_dir, include_subdirs);
}

std::filesystem::path Scene::get_resource_path(const std::string& resource) const {
  return resource_provider_->get_resource_path(resource);
}

std::vector<ResourceFile> Scene::files_in_use() const {
  // A visual's mesh is read only where the scene is drawn; finding it puts it among the files
  // found.
  for (const auto& visual : nodes_of_type<Visual>()) {
    try {
      resource_provider_->get_resource_path(visual->path());
    } catch (const Error&) {
      // A mesh that is not there can not be replaced.
    }
  }
  return resource_provider_->files_found();
}

std::vector<NamedFile> Scene::named_files_in_use() const {
  std::vector<NamedFile> out;
  for (const ResourceFile& file : files_in_use())
    out.push_back({"the model's resource " + file.resource, file.file.string()});
  return out;
}

// --- documentation

const NodePropertyInfo* Scene::give_documentation(const Node& node,
                                                  const std::string& property) const {
  const std::string name = property.substr(0, property.find('['));
  for (const ClassInfo* c : node.class_info().mro())
    if (const auto* props = VELM_NODEPROP_INFO().find(c->name()))
      if (const auto* info = props->find(name)) return info;
  return nullptr;
}

// --- tools

std::string get_two_scene_available_name_like(const std::string& current_name,
                                              const std::vector<std::string>& target_scene_names,
                                              const std::string& prefix,
                                              const std::vector<std::string>& private_scene_names) {
  const auto has = [](const std::vector<std::string>& names, const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  const auto fits = [&](const std::string& x) {
    return !has(target_scene_names, prefix + x) &&
           (x == current_name || !has(private_scene_names, x));
  };
  if (fits(current_name)) return prefix + current_name;
  for (size_t i = 2;; ++i) {
    const std::string x = current_name + std::to_string(i);
    if (fits(x)) return prefix + x;
  }
}

}  // namespace velm
