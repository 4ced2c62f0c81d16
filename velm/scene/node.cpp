/*
 * Implements the base node behaviour that every node kind shares. Nearly every accessor first
 * calls check_alive, so a deleted node or one outside a scene raises before `scene_` is
 * dereferenced. Renaming cascades through the nodes a node manages; re-parenting passes scene,
 * kind and cycle checks before core_set_parent relinks the scene's child lists. Changes are
 * allowed or refused by comparing the node's manager with the scene's current manager, which
 * ClaimManagement swaps for its own lifetime. Observable changes nest through a depth counter, so
 * observers are told once, after the outermost change.
 */
#include "velm/scene/node.h"

#include <algorithm>
#include <cmath>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"

namespace velm {

Node::Node() = default;
Node::~Node() = default;

std::string Node::repr() const {
  return "<" + class_name() + " " + repr_str(name_) + (dead_ ? " (deleted)>" : ">");
}

Value Node::get_attr(const std::string& name) {
  check_alive();
  return Object::get_attr(name);
}

void Node::set_attr(const std::string& name, const Value& value) {
  check_alive();
  Object::set_attr(name, value);
}

void Node::check_alive() const {
  // Being dead is checked first, so a deleted node reports its deletion even when it has also lost
  // its scene.
  if (dead_) throw ValueError("Node " + repr_str(name_) + " has been deleted");
  if (!scene_) throw ValueError("Node " + repr_str(name_) + " is not in a scene");
}

Scene& Node::scene() const {
  check_alive();
  return *scene_;
}

// shared_from_this needs the node to be held by a shared_ptr already, as Scene::construct
// arranges.
NodePtr Node::self() const {
  // Object is a plain base of Node: the cast needs no search.
  return std::static_pointer_cast<Node>(const_cast<Node*>(this)->shared_from_this());
}

void Node::set_name(const std::string& name) {
  check_alive();
  // An unchanged name returns before the management check, so a managed node may be "renamed" to
  // its own name.
  if (name == name_) return;
  _verify_change_allowed("name");

  // A managed node named after its manager ("Sh/bow") takes the manager's new name with it, and
  // so on down: scripts and saved models name it through its manager's name. So does a node
  // named after a manager that holds it through a node it manages (a rigging string's shackle,
  // which the string's contact manages).
  const size_t node_count = scene_->_nodes().size();
  // Walks the manager chain upward from `n`: if A manages B and B manages C, then
  // managed_through(C, A) visits B, then A, and returns true.
  const auto managed_through = [node_count](const Node& n, const NodePtr& manager) {
    // A chain longer than the scene has nodes goes round in a circle of managers.
    size_t steps = 0;
    for (NodePtr m = n.manager_.lock(); m && steps++ < node_count; m = m->manager_.lock())
      if (m == manager) return true;
    return false;
  };
  // A worklist that grows while it is read. Renaming "Sh" to "Shackle 1" adds "Sh/bow" as "Shackle
  // 1/bow"; when that entry's turn comes, its old name "Sh/bow" is the prefix for its own managed
  // nodes, so "Sh/bow/pin" becomes "Shackle 1/bow/pin".
  std::vector<std::pair<NodePtr, std::string>> renames{{self(), name}};
  for (size_t i = 0; i < renames.size(); ++i) {
    const NodePtr manager = renames[i].first;
    const std::string old_prefix = manager->name_ + MANAGED_NODE_IDENTIFIER;
    const std::string new_prefix = renames[i].second + MANAGED_NODE_IDENTIFIER;
    for (const NodePtr& n : scene_->_nodes()) {
      if (!n->name_.starts_with(old_prefix) || !managed_through(*n, manager)) continue;
      // Skips nodes already listed, so a node reachable through several managers, or the node
      // being renamed itself, is renamed only once.
      const bool listed =
          std::any_of(renames.begin(), renames.end(), [&](const auto& r) { return r.first == n; });
      if (!listed) renames.emplace_back(n, new_prefix + n->name_.substr(old_prefix.size()));
    }
  }

  // The hooks may rename further nodes (a contact's frames); a failing one puts every name back.
  std::vector<std::pair<NodePtr, std::string>> before;
  // Every node's name is recorded, not only those in `renames`, because the hooks may rename other
  // nodes as well.
  for (const NodePtr& n : scene_->_nodes()) before.emplace_back(n, n->name_);
  scene_->rename_all(renames);
  try {
    // The hooks run only after all renames are applied, so each hook sees the final names.
    for (const auto& [n, new_name] : renames)
      if (n->is_alive()) n->_on_name_changed();
  } catch (...) {
    std::vector<std::pair<NodePtr, std::string>> back;
    // Restores only the names that changed, and only on living nodes, then rethrows the original
    // exception.
    for (const auto& [n, old_name] : before)
      if (n->is_alive() && n->name_ != old_name) back.emplace_back(n, old_name);
    scene_->rename_all(back);
    throw;
  }
}

std::string Node::short_name() const {
  const auto slash = name_.rfind('/');
  // "a/b/c" gives "c"; a name without a slash is returned whole.
  return slash == std::string::npos ? name_ : name_.substr(slash + 1);
}

void Node::geometry_changed() const {
  // A node outside a scene has no revision to bump.
  if (scene_) scene_->bump_geometry_revision();
}

// --- tree

NodePtr Node::parent() const {
  check_alive();
  return parent_;
}

bool Node::_is_valid_parent(const Node&) const {
  return false;
}

void Node::core_set_parent(const NodePtr& parent) {
  // Unlinks while `parent_` still holds the old parent, so the scene removes the node from the
  // right child list; linking after the assignment adds it under the new parent.
  if (scene_) scene_->unlink_child(*this);
  parent_ = parent;
  if (scene_) {
    scene_->link_child(*this);
    scene_->bump_structure();
    scene_->bump_geometry_revision();
  }
}

void Node::set_parent(const NodePtr& parent) {
  check_alive();
  if (parent) {
    parent->check_alive();
    // The parent must live in the same scene; scenes are compared by address.
    if (&parent->scene() != scene_)
      throw ValueError("Parent " + repr_str(parent->name()) + " of " + repr_str(name_) +
                       " belongs to another scene");
    if (!_is_valid_parent(*parent))
      throw ValueError("The parent of " + class_name() + " " + repr_str(name_) + " should be " +
                       _valid_parent_description() + ", got " + parent->repr());
    // Climbs from the proposed parent toward the root. Meeting this node there means a cycle,
    // including the case where the node is proposed as its own parent.
    for (const Node* p = parent.get(); p; p = p->parent_.get())
      if (p == this)
        throw ValueError("Node " + repr_str(parent->name()) + " can not be the parent of " +
                         repr_str(name_) + ": it lies on " + repr_str(name_));
  }
  // The management check comes after the validity checks, so a wrong parent is reported as such
  // even for a managed node.
  _verify_change_allowed("parent");
  core_set_parent(parent);
}

std::vector<NodePtr> Node::parents() const {
  std::vector<NodePtr> out;
  // parent() checks liveness at every level, so a dead ancestor makes the walk raise.
  for (NodePtr p = parent(); p; p = p->parent()) out.push_back(p);
  return out;
}

void Node::change_parent_to(const NodePtr& new_parent) {
  set_parent(new_parent);
}

NodePtr Node::parent_for_export() const {
  return parent();
}

// --- management

NodePtr Node::manager() const {
  check_alive();
  NodePtr m = manager_.lock();
  // An expired or dead manager reads as none, and the node then counts as unmanaged.
  return m && m->is_alive() ? m : nullptr;
}

void Node::set_manager(const NodePtr& manager) {
  check_alive();
  if (manager) {
    manager->check_alive();
    if (manager.get() == this)
      throw ValueError("Node " + repr_str(name_) + " can not manage itself");
  }
  manager_ = manager;
  // check_alive has already raised if `scene_` is null.
  scene_->bump_structure();
}

void Node::_verify_change_allowed(const std::string& property) const {
  const NodePtr manager = this->manager();
  if (!manager) return;
  // A change made inside a ClaimManagement for this manager passes without asking the manager.
  if (scene_->current_manager() == manager) return;
  if (manager->is_property_change_allowed(*this, property)) return;
  throw ValueError("Node " + repr_str(name_) + " is managed by " + repr_str(manager->name()) +
                   " and can not be changed directly");
}

// --- observers

std::vector<NodePtr> Node::observers() const {
  check_alive();
  std::vector<NodePtr> out;
  // Expired or dead observers are left out of the result but stay in `observers_` until
  // remove_observer prunes them.
  for (const auto& w : observers_)
    if (auto o = w.lock(); o && o->is_alive()) out.push_back(o);
  return out;
}

void Node::set_observers(const std::vector<NodePtr>& observers) {
  check_alive();
  observers_.clear();
  for (const auto& o : observers) add_observer(o);
}

void Node::add_observer(const NodePtr& observer) {
  check_alive();
  if (!observer) throw ValueError("An observer of " + repr_str(name_) + " can not be None");
  observer->check_alive();
  // Adding an observer twice keeps a single entry.
  if (!has_observer(observer)) observers_.push_back(observer);
}

void Node::remove_observer(const NodePtr& observer) {
  check_alive();
  std::erase_if(observers_, [&](const std::weak_ptr<Node>& w) {
    auto o = w.lock();
    // Also drops every expired entry while removing `observer`.
    return !o || o == observer;
  });
}

bool Node::has_observer(const NodePtr& observer) const {
  for (const auto& w : observers_)
    if (w.lock() == observer) return true;
  return false;
}

void Node::run_observable(const std::function<void()>& change) {
  check_alive();
  // Example of nesting: an observable setter called inside another raises the depth to 2; when it
  // ends the depth falls to 1 and it returns, and the outer one then notifies at 0.
  ++observable_depth_;
  try {
    change();
  } catch (...) {
    // A failing change undoes its depth step and tells nobody.
    --observable_depth_;
    throw;
  }
  if (--observable_depth_ > 0) return;
  const NodePtr me = self();
  // observers() is read once, before any callback runs, so observers added or removed by a
  // callback do not affect this round.
  for (const auto& o : observers()) o->on_observed_node_changed(me);
}

// --- flags and metadata

bool Node::visible() const {
  check_alive();
  return visible_;
}
void Node::set_visible(bool v) {
  check_alive();
  visible_ = v;
}
bool Node::_visible() const {
  check_alive();
  return !hidden_;
}
void Node::set__visible(bool v) {
  check_alive();
  hidden_ = !v;
}
bool Node::_always_show_in_tree() const {
  check_alive();
  return always_show_in_tree_;
}
void Node::set__always_show_in_tree(bool v) {
  check_alive();
  always_show_in_tree_ = v;
}

void Node::add_tag(const std::string& tag) {
  check_alive();
  if (!has_tag(tag)) tags_.push_back(tag);
}

bool Node::has_tag(const std::string& tag) const {
  check_alive();
  return std::find(tags_.begin(), tags_.end(), tag) != tags_.end();
}

const std::vector<std::string>& Node::tags() const {
  check_alive();
  return tags_;
}

const OrderedMap<Value>& Node::limits() const {
  check_alive();
  return limits_;
}

namespace {

// A limit is saved as its repr and read back by the script that saving writes: only a finite
// number reads back as the same limit.
void check_limit(const std::string& property, const Value& value) {
  // Rejects non-numbers, NaN and infinities.
  if (!value.is_number() || !std::isfinite(value.as_real()))
    throw TypeError("The limit of " + repr_str(property) + " should be a finite number, got " +
                    repr(value));
}

}  // namespace

void Node::set_limits(OrderedMap<Value> limits) {
  check_alive();
  // Every entry is checked before the assignment, so one bad value leaves the old limits in place.
  for (const auto& [property, value] : limits) check_limit(property, value);
  limits_ = std::move(limits);
}

void Node::set_limit(const std::string& property, const Value& value) {
  check_alive();
  check_limit(property, value);
  limits_.set(property, value);
}

// --- protocol defaults

std::string Node::give_python_code() const {
  check_alive();
  return "# No model script for " + class_name() + " " + repr_str(name_);
}

std::vector<NodePtr> Node::depends_on() const {
  check_alive();
  return {};
}

std::vector<NodePtr> Node::_extra_dependencies() const {
  check_alive();
  return {};
}

bool Node::_stays_when_deleted(const Node&) const {
  return false;
}

void Node::dissolve() {
  check_alive();
  throw ValueError(class_name() + " " + repr_str(name_) + " can not be dissolved");
}

std::vector<std::string> Node::warnings() const {
  check_alive();
  return {};
}

std::string Node::label() const {
  check_alive();
  return short_name();
}

Color Node::color() const {
  check_alive();
  return color_;
}

void Node::set_color(const Color& color) {
  check_alive();
  color_ = color;
}

void Node::_delete_vfc() {}

void Node::on_observed_node_changed(const NodePtr&) {}

std::string Node::item_description() const {
  check_alive();
  return class_name();
}

Vector3 Node::get_annotation_position(const Value&, const Value&) const {
  check_alive();
  return Vector3::Zero();
}

bool Node::is_property_change_allowed(const Node&, const std::string&) const {
  return false;
}

std::optional<std::vector<std::string>> Node::_editor_widget_types_when_managed() const {
  return std::nullopt;
}

std::vector<std::string> Node::_suppressed_node_editors() const {
  return {};
}

void Node::_on_name_changed() {}

// --- ClaimManagement

ClaimManagement::ClaimManagement(Scene& scene, NodePtr manager) : scene_(scene) {
  // With a null manager `active_` stays false, and the destructor restores nothing.
  if (!manager) return;
  // The previous claim is kept, so when nested claims end the outer claim is restored.
  previous_ = scene.current_manager();
  scene.set_current_manager(std::move(manager));
  active_ = true;
}

ClaimManagement::~ClaimManagement() {
  if (active_) scene_.set_current_manager(previous_);
}

}  // namespace velm
