// The two representations of a rigging string in the user's scene, their rebuilds, the fixity
// settings and the node protocol around its managed nodes.

#include <algorithm>
#include <exception>

#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm_rigging/records/mixins.h"
#include "velm_rigging/strings/hang_line_node.h"

namespace velm_rigging {

using velm::NodePtr;
using velm::Value;

// --- node protocol

bool RiggingString::is_property_change_allowed(const velm::Node& node,
                                               const std::string& property_name) const {
  // Of a managed node only the equipment ID of shackles, slings and grommets and the routing of
  // slings and grommets are the user's; the rest follows from the model.
  static const std::vector<std::string> allowed{"poslist_ID", "offsets", "reversed"};
  if (std::find(allowed.begin(), allowed.end(), property_name) == allowed.end()) return false;
  const NodePtr m = manager();
  if (!m) return true;
  return m->is_property_change_allowed(node, property_name);
}

std::vector<NodePtr> RiggingString::depends_on() const {
  check_alive();
  // The scene may ask while the constructor is still making the model.
  if (!model) return {};
  std::vector<NodePtr> out(model->_upper_circle_nodes.begin(), model->_upper_circle_nodes.end());
  out.insert(out.end(), model->_lower_circle_nodes.begin(), model->_lower_circle_nodes.end());
  return out;
}

std::vector<std::string> RiggingString::warnings() const {
  check_alive();
  if (_full_representation) return {};
  if (const auto error = linearization_boundary_conditions_errors())
    return {"RiggingString:500 Invalid linearization, " + *error};
  return {};
}

std::optional<std::string> RiggingString::linearization_boundary_conditions_errors() const {
  return model->linearization_error();
}

// --- managed nodes

std::vector<NodePtr> RiggingString::managed_nodes() const {
  check_alive();
  return _nodes;
}

void RiggingString::_remove_managed_nodes() {
  // The scene drops deleted nodes from every manager's list while it deletes, so it is handed a
  // copy of ours.
  const std::vector<NodePtr> nodes = _nodes;
  scene()._unmanage_and_delete(nodes);
  _nodes.clear();
}

void RiggingString::take_managed_nodes(std::vector<NodePtr> created) {
  // A node that the model's builder gave a manager of its own (a shackle held by its contact)
  // stays with it.
  const NodePtr me = self();
  for (const NodePtr& n : created)
    if (!n->manager()) n->set_manager(me);
  _nodes = std::move(created);
}

// --- representations

bool RiggingString::full_representation() const {
  check_alive();
  return _full_representation;
}

void RiggingString::set_full_representation(const Value& value) {
  const bool full = velm::assertBool(value, "full-representation");
  if (full == full_representation()) return;
  if (full) {
    _go_full_representation();
    _full_representation = true;
    return;
  }
  // Whatever stops the simple one (the host's errors and any other failure of the solve the
  // linearisation borrows), the string must stand in the scene in some form: back to the full one.
  std::string reason;
  try {
    _go_simple_representation();
    _full_representation = false;
    return;
  } catch (const velm::Error& e) {
    reason = e.message();
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "an unknown failure";
  }
  _go_full_representation();
  _full_representation = true;
  throw velm::ValueError("Going to simple representation failed on " + name() + " because " +
                         reason + " - full representation restored");
}

void RiggingString::update_node(bool do_not_recalculate_autoderived_properties) {
  check_alive();
  if (!do_not_recalculate_autoderived_properties) model->clear_autoderived_properties();
  if (_full_representation)
    _go_full_representation();
  else
    _go_simple_representation();
}

void RiggingString::load_model(const std::string& yammel) {
  check_alive();
  const Value before = model->to_dict();
  const ModelItems before_items = model_items();
  model->from_yml(yammel);
  try {
    // The linearised values of the text stay; a text without them linearises anew.
    update_node(true);
  } catch (...) {
    restore_model(before, before_items);
    throw;
  }
}

RiggingString::ModelItems RiggingString::model_items() const {
  return {model->shackles, model->cables};
}

namespace {

// The item at the place of `old` in `before`, in `now`; none when `old` is not one of `before`.
template <class T>
std::shared_ptr<T> successor(const std::weak_ptr<T>& old,
                             const std::vector<std::shared_ptr<T>>& before,
                             const std::vector<std::shared_ptr<T>>& now) {
  // By ownership, so that an item that is gone still compares.
  const auto same = [&old](const std::shared_ptr<T>& item) {
    return !old.owner_before(item) && !item.owner_before(old);
  };
  const auto it = std::find_if(before.begin(), before.end(), same);
  if (it == before.end()) return nullptr;
  const auto place = static_cast<size_t>(it - before.begin());
  return place < now.size() ? now[place] : nullptr;
}

}  // namespace

void RiggingString::restore_model(const Value& dict, const ModelItems& items) {
  check_alive();
  model->from_dict(dict);
  const ModelItems now = model_items();
  for (const NodePtr& n : _nodes) {
    auto* built = dynamic_cast<HasPoslist*>(n.get());
    if (!built || !n->is_alive()) continue;
    if (const auto shackle = successor(built->_rigging_string_item, items.shackles, now.shackles))
      built->_rigging_string_item = shackle;
    if (const auto cable = successor(built->_model_reference, items.cables, now.cables))
      built->_model_reference = cable;
  }
}

void RiggingString::_go_full_representation() {
  check_alive();
  // The old nodes go only once the private scene could be rebuilt.
  model->update_private_scene(true);
  _remove_managed_nodes();
  take_managed_nodes(model->create_full_representation_in_scene(scene(), name_prefix()));
}

void RiggingString::_go_simple_representation() {
  check_alive();
  velm::Scene& s = scene();
  // A text may hold some linearised values and not others; the cable needs all three.
  if (!model->_linear_L0 || !model->_linear_k || !model->_linear_weight) {
    s.solve_activity_desc = "Calculating linearized properties for " + name();
    if (!model->solve_derived_properties_using_target_scene_solve_func(s).value_or(false))
      throw velm::ValueError("Can not determine linearized properties");
  }
  // A cable without positive stiffness would hold nothing: refused before the old nodes go.
  if (model->_linear_k->value() <= 0.0)
    throw velm::ValueError("Can not determine linearized properties");
  _remove_managed_nodes();
  take_managed_nodes(model->create_simple_representation_in_scene(
      s, model->_linear_L0->value(), model->_linear_k->value(), model->_linear_weight->value(),
      name_prefix()));
}

// --- fixity settings

bool RiggingString::shackle_shackle_parent_fixed() const {
  check_alive();
  return model->shackle_shackle_parent_fixed;
}

void RiggingString::set_shackle_shackle_parent_fixed(const Value& value) {
  set_fixity(true, value);
}

bool RiggingString::shackle_shackle_child_fixed() const {
  check_alive();
  return model->shackle_shackle_child_fixed;
}

void RiggingString::set_shackle_shackle_child_fixed(const Value& value) {
  set_fixity(false, value);
}

void RiggingString::set_fixity(bool parent, const Value& value) {
  check_alive();
  const bool v = velm::assertBool(
      value, parent ? "shackle_shackle_parent_fixed" : "shackle_shackle_child_fixed");
  bool& flag = parent ? model->shackle_shackle_parent_fixed : model->shackle_shackle_child_fixed;
  if (v == flag) return;
  flag = v;
  // The flags act through the private scene; the simple form keeps its equivalent cable.
  update_node(true);
}

}  // namespace velm_rigging
