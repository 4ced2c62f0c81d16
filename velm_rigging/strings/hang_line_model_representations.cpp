// Model2D: the two forms in which a rigging string stands in the user's scene. In full it is a copy
// of the private shackles, contacts, slings and grommets, carried into the user's scene by T and
// hung on the user's own circles; simply it is one equivalent cable (or two halves with the
// string's weight between them) from the centre of the upper circles to the centre of the lower
// ones.
//
// Both builders leave nothing behind when they fail: the nodes a call made are removed again before
// the failure passes on, so the rigging string that calls them is never left half built.
#include <Eigen/Geometry>
#include <algorithm>
#include <utility>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/contact.h"
#include "velm/scene/vectors.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

namespace {

using velm::Matrix3;
using velm::Vector3;

// Below this weight [kN] the string is one cable; above it the weight hangs between two halves.
constexpr double kLumpedWeightThreshold = 0.001;
// The body that carries the weight moves freely but does not turn.
constexpr velm::Fixity kWeightBodyFixity{false, false, false, true, true, true};

// Runs `build`, which appends every node it makes to `created`; when it fails, those nodes leave
// `target` again before the failure passes on.
template <class F>
void all_or_nothing(velm::Scene& target, std::vector<velm::NodePtr>& created, F&& build) {
  try {
    build();
  } catch (...) {
    target._unmanage_and_delete(created);
    throw;
  }
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The Python text of the list of the nodes' names: ['C1', 'C2'].
std::string names_text(const std::vector<std::shared_ptr<velm::Circle>>& nodes) {
  velm::ValueList names;
  for (const auto& n : nodes) names.emplace_back(n->name());
  return velm::repr(velm::Value::list(std::move(names)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Full representation

std::vector<velm::NodePtr> Model2D::create_full_representation_in_scene(velm::Scene& target,
                                                                        const std::string& prefix) {
  std::vector<std::shared_ptr<Shackle>> shackle_nodes;
  std::vector<std::shared_ptr<velm::GeometricContact>> contacts;
  std::vector<std::shared_ptr<RopeLoop>> rope_loops;
  for (const auto& n : _rigging_nodes) {
    if (auto s = std::dynamic_pointer_cast<Shackle>(n))
      shackle_nodes.push_back(std::move(s));
    else if (auto c = std::dynamic_pointer_cast<velm::GeometricContact>(n))
      contacts.push_back(std::move(c));
    else if (auto r = std::dynamic_pointer_cast<RopeLoop>(n))
      rope_loops.push_back(std::move(r));
  }

  // Naming pass: private nodes whose prefixed name is taken in the target get a name that is free
  // in both scenes. Both name lists are read anew for each node, so earlier renames count.
  std::vector<velm::NodePtr> to_be_created(rope_loops.begin(), rope_loops.end());
  to_be_created.insert(to_be_created.end(), contacts.begin(), contacts.end());
  to_be_created.insert(to_be_created.end(), shackle_nodes.begin(), shackle_nodes.end());
  for (const auto& node : to_be_created) {
    const std::string new_name = velm::get_two_scene_available_name_like(
        node->name(), target.node_names(), prefix, private_scene->node_names());
    if (new_name == node->name()) continue;
    const std::string private_name =
        new_name.rfind(prefix, 0) == 0 ? new_name.substr(prefix.size()) : new_name;
    if (const auto manager = node->manager()) {
      const velm::ClaimManagement claim(node->scene(), manager);
      node->set_name(private_name);
    } else {
      node->set_name(private_name);
    }
  }

  const Matrix3 TRot = T.block<3, 3>(0, 0);
  const auto map_point = [this](const Vector3& p) -> Vector3 {
    return (T * p.homogeneous()).head<3>();
  };
  // A contact's parent or a sling's connection on a private copy of a user's circle is that circle.
  std::vector<std::string> circle_node_names;
  const auto target_name = [&](const velm::Node& private_node) {
    return contains(circle_node_names, private_node.name()) ? private_node.name()
                                                            : prefix + private_node.name();
  };

  std::vector<velm::NodePtr> created;
  all_or_nothing(target, created, [&] {
    for (const auto& sh : shackle_nodes) {
      const auto ng =
          Shackle::create(target, target.available_name_like(prefix + sh->name()), sh->kind());
      created.push_back(ng);
      ng->set_global_position(map_point(sh->global_position()));
      const Matrix3 rot = TRot * velm::rotation_matrix_from_rotvec_deg(sh->global_rotation());
      ng->set_global_rotation(velm::rotvec_deg_from_matrix(rot));
      ng->set_fixed(sh->fixed());
      // The identity before the item, so that the item does not get its own values written back.
      ng->set_poslist_ID(velm::Value(sh->poslist_ID()));
      ng->set_poslist_remarks(velm::Value(sh->poslist_remarks()));
      ng->_rigging_string_item = sh->_rigging_string_item;
      ng->set__always_show_in_tree(true);
    }

    for (const auto& c : _upper_circle_nodes) circle_node_names.push_back(c->name());
    for (const auto& c : _lower_circle_nodes) circle_node_names.push_back(c->name());

    for (const auto& gc : contacts) {
      const auto parent = gc->parent_circle();
      const bool on_user_circle = contains(circle_node_names, parent->name());
      const std::string parent_name = target_name(*parent);
      const auto new_gc = target.new_geometriccontact(
          prefix + gc->name(), {.parent = parent_name,
                                .child = prefix + gc->child()->name(),
                                .inside = gc->inside(),
                                .swivel = gc->swivel(),
                                .rotation_on_parent = gc->rotation_on_parent(),
                                .child_rotation = gc->child_rotation(),
                                .swivel_fixed = gc->swivel_fixed(),
                                .fixed_to_parent = gc->fixed_to_parent(),
                                .child_fixed = gc->child_fixed()});
      created.push_back(new_gc);
      if (!on_user_circle) continue;

      // On a user's circle the contact's frames hang from the user's frame, which T does not
      // describe: the turn on the parent is found again so that the pin-hole frame keeps the
      // orientation it has in the private scene, carried into the user's scene.
      const auto target_circle = target.node(parent_name);
      const auto target_point = target_circle->parent();
      if (!target_point || !target_point->parent()) continue;  // a point in the world
      const Matrix3 rot_child_target = TRot * velm::rotation_matrix_from_rotvec_deg(
                                                  gc->_pin_hole_connection()->global_rotation());
      const auto frame_target = std::dynamic_pointer_cast<velm::Frame>(
          target.node(prefix + gc->_axis_on_parent()->name()));
      velm::check(frame_target != nullptr, "The axis frame of a contact is no frame");
      const Matrix3 rot_bases_target =
          velm::rotation_matrix_from_rotvec_deg(frame_target->global_rotation());
      const Matrix3 relative = rot_bases_target.transpose() * rot_child_target;
      new_gc->set_rotation_on_parent(velm::rotvec_deg_from_matrix(relative)[1]);
    }

    for (const auto& sg : rope_loops) {
      std::vector<velm::NodeRef> connections;
      for (const auto& c : sg->connections()) connections.emplace_back(target_name(*c));
      const auto ng = RopeLoop::create(target, prefix + sg->name(), connections,
                                       {.data = sg->_data(), .mode = sg->mode()});
      created.push_back(ng);
      ng->analysis_data = sg->analysis_data;
      ng->set_reversed(sg->reversed());
      ng->set_offsets(sg->offsets());
      ng->_model_reference = sg->_model_reference;
      ng->set__always_show_in_tree(true);
    }
  });

  // Shackles, then contacts, then slings and grommets: the order in which they were made.
  return created;
}

// ---------------------------------------------------------------------------------------------------
// Simple representation

std::variant<std::shared_ptr<velm::Point>, Model2D::CenterPosition> Model2D::_get_point_at_center(
    const std::vector<std::shared_ptr<velm::Circle>>& circle_nodes) const {
  velm::check(!circle_nodes.empty(), "Need at least one circle");
  const velm::Scene& scene = circle_nodes.front()->scene();
  const std::vector<velm::NodePtr> nodes(circle_nodes.begin(), circle_nodes.end());
  const velm::NodePtr ancestor = scene.common_ancestor_of_nodes(nodes);

  // Every circle must be held rigidly by the ancestor, or by the world when there is none.
  for (const auto& node : circle_nodes)
    if (!scene.node_is_fully_fixed_to(node, ancestor))
      throw velm::ValueError("Nodes " + names_text(circle_nodes) + " do have a common ancestor (" +
                             (ancestor ? ancestor->name() : "None") + ") but " + node->name() +
                             " is not rigidly connected to it. Can not create simplified "
                             "representation");
  if (!ancestor)
    for (const auto& node : circle_nodes)
      if (!scene.node_is_fully_fixed_to_world(node))
        throw velm::ValueError("Nodes " + names_text(circle_nodes) +
                               " do not have a common ancestor and " + node->name() +
                               " is not rigidly connected to the world. Can not create "
                               "simplified representation");

  if (const auto circle = std::dynamic_pointer_cast<velm::Circle>(ancestor)) return circle->point();
  if (const auto point = std::dynamic_pointer_cast<velm::Point>(ancestor)) return point;
  const auto frame = std::dynamic_pointer_cast<velm::Frame>(ancestor);
  if (ancestor && !frame)
    throw velm::ValueError("Unexpected type of common ancestor: " + ancestor->class_info().name());

  Vector3 mean = Vector3::Zero();
  for (const auto& node : circle_nodes) mean += node->global_position();
  mean /= static_cast<double>(circle_nodes.size());
  if (frame) mean = frame->to_loc_position(mean);
  return CenterPosition{frame, mean};
}

std::optional<std::string> Model2D::linearization_error() const {
  for (const auto* side : {&_upper_circle_nodes, &_lower_circle_nodes}) {
    try {
      _get_point_at_center(*side);
    } catch (const velm::ValueError& e) {
      return e.message();
    }
  }
  return std::nullopt;
}

std::vector<velm::NodePtr> Model2D::create_simple_representation_in_scene(
    velm::Scene& target, double L0, double k, double wt, const std::string& prefix) {
  std::vector<velm::NodePtr> created;
  all_or_nothing(target, created, [&] {
    // An attachment: the point found, or a new one where the centre lies.
    const auto attachment = [&](const std::vector<std::shared_ptr<velm::Circle>>& circles,
                                const std::string& name) -> std::shared_ptr<velm::Point> {
      auto found = _get_point_at_center(circles);
      if (auto* point = std::get_if<std::shared_ptr<velm::Point>>(&found)) return *point;
      const auto& where = std::get<CenterPosition>(found);
      auto point =
          target.new_point(prefix + name, {.parent = where.parent, .position = where.position});
      created.push_back(point);
      return point;
    };
    const auto upper = attachment(_upper_circle_nodes, "upper_point");
    const auto lower = attachment(_lower_circle_nodes, "lower_point");

    const double EA = k * L0;  // [kN]
    if (wt > kLumpedWeightThreshold) {
      // Two halves in series, each of half the length and the same EA, keep the stiffness k.
      const Vector3 middle = 0.5 * (upper->global_position() + lower->global_position());
      const auto body = target.new_rigidbody(
          target.available_name_like(prefix + "weight"),
          {.mass = wt / private_scene->g(), .position = middle, .fixed = kWeightBodyFixity});
      created.push_back(body);
      const auto weight_point =
          target.new_point(target.available_name_like(prefix + "weight_point"), {.parent = body});
      created.push_back(weight_point);
      created.push_back(
          target.new_cable(target.available_name_like(prefix + "upper_part"),
                           {.endA = upper, .endB = weight_point, .length = L0 / 2.0, .EA = EA}));
      created.push_back(
          target.new_cable(target.available_name_like(prefix + "lower_part"),
                           {.endA = weight_point, .endB = lower, .length = L0 / 2.0, .EA = EA}));
    } else {
      created.push_back(target.new_cable(target.available_name_like(prefix + "cable"),
                                         {.endA = upper, .endB = lower, .length = L0, .EA = EA}));
    }
  });
  return created;
}

}  // namespace velm_rigging
