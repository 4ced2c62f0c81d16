// Model2D: the filling of the private scene from the schematic. Every connection between two rigid
// items (shackle ends, end circles) gets a direction, parent first (set_connection_directions), the
// points get their first heights (determine_geometry, hang_line_model_geometry.cpp), and then the
// scene receives one Shackle per shackle, one geometric contact per contact connection and one
// RopeLoop per sling or grommet, each tied to its item both ways.
//
// The filling also runs on the edit window's worker: it reads nothing of the 2D view but the
// ViewHeights taken beforehand on the GUI thread, and touches only the private scene and the
// model's own items.
#include <algorithm>
#include <cmath>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/scene/contact.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

namespace {

using ConnectionList = std::vector<std::shared_ptr<Connection2D>>;

// Where the view gives no extent, the end circles count as drawn between these view heights.
constexpr double kNoViewYMin = -100.0;
constexpr double kNoViewYMax = 0.0;
// A shackle whose relative depth cannot be read starts half-way down.
constexpr double kDefaultRelativeDepth = 0.5;

bool is_rigid(const PointParent& owner) {
  return owner.shackle() != nullptr || owner.circle() != nullptr;
}

// Takes the connection out of the work list; whether it was still there.
bool take(ConnectionList& to_be_ordered, const std::shared_ptr<Connection2D>& connection) {
  const auto it = std::find(to_be_ordered.begin(), to_be_ordered.end(), connection);
  if (it == to_be_ordered.end()) return false;
  to_be_ordered.erase(it);
  return true;
}

bool has_mark(const Shackle2D& shackle) {
  return !shackle._has_parent.is_none();
}

// A node of the current private scene: made and not deleted by a rebuild since.
template <class T>
std::shared_ptr<T> live(const std::weak_ptr<T>& node) {
  auto n = node.lock();
  return n && n->is_alive() ? n : nullptr;
}

struct ContactSettings {
  double rotation_on_parent;  // [deg], whole numbers
  double child_rotation;      // [deg]
  bool inside;
  bool child_fixed;
  bool fixed_to_parent;
};

// The settings of a contact by the parent item and the end at which the child hangs. A child hangs
// inside an end circle and fixed to it; between two shackles the bow and pin lie against each
// other, with the model's fixities.
ContactSettings contact_settings(const Model2D& model, const Shackle2D* parent_shackle,
                                 bool child_at_bottom, bool child_up) {
  if (parent_shackle == nullptr)
    return {child_at_bottom ? -90.0 : 90.0, child_at_bottom == child_up ? 90.0 : 270.0, true, true,
            false};
  const bool parent_up = parent_shackle->orientation == ShackleOrientation::bowUp;
  return {child_at_bottom == parent_up ? 90.0 : -90.0, child_at_bottom == child_up ? -90.0 : 90.0,
          false, model.shackle_shackle_child_fixed, model.shackle_shackle_parent_fixed};
}

// The editor extent: the view heights of the highest and the lowest end circle, or the fallback
// when a circle has none.
std::pair<double, double> view_extent(const std::vector<std::shared_ptr<Circle2D>>& circles,
                                      const ViewHeights& view) {
  std::vector<double> ys;
  for (const auto& circle : circles) {
    const auto y = view.circle_point_y(*circle->point);
    if (!y) return {kNoViewYMin, kNoViewYMax};
    ys.push_back(*y);
  }
  if (ys.empty()) return {kNoViewYMin, kNoViewYMax};
  return {*std::min_element(ys.begin(), ys.end()), *std::max_element(ys.begin(), ys.end())};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Contact directions

ConnectionList Model2D::connections_that_become_geometric_contacts() const {
  ConnectionList out;
  for (const auto& c : connections)
    if (is_rigid(c->points[0]->parent) && is_rigid(c->points[1]->parent)) out.push_back(c);
  return out;
}

void Model2D::set_connection_directions() {
  ConnectionList to_be_ordered = connections_that_become_geometric_contacts();
  for (const auto& shackle : shackles) shackle->_has_parent = PointParent();

  for (const auto& circle : circles()) {
    const std::shared_ptr<Point>& parent_point = circle->point;
    for (const auto& c : connections_with_point(parent_point)) {
      if (!take(to_be_ordered, c)) continue;
      if (c->points[1] == parent_point) {
        std::swap(c->points[0], c->points[1]);
        velm::detail("switched on shackle-circle");
      }
      const auto child = c->points[1]->parent.shackle();
      velm::check(child != nullptr, "Error in algorithm");
      velm::check(!has_mark(*child));
      child->_has_parent = PointParent(std::weak_ptr<Circle2D>(circle));
      _set_connection_directions_shackle(child, to_be_ordered);
    }
  }

  // Chains that hang from no circle: the shackle of the first remaining connection is their root.
  while (!to_be_ordered.empty()) {
    const auto root = to_be_ordered.front()->points[0]->parent.shackle();
    velm::check(root != nullptr, "Error in algorithm");
    velm::check(!has_mark(*root));
    // While its chain is walked the root marks itself, so that a ring of shackles that leads back
    // to it is refused as one hanging from a circle is, instead of closing a loop of parents in
    // the private scene. A root keeps no mark afterwards.
    root->_has_parent = PointParent(std::weak_ptr<Shackle2D>(root));
    try {
      _set_connection_directions_shackle(root, to_be_ordered);
    } catch (...) {
      root->_has_parent = PointParent();
      throw;
    }
    root->_has_parent = PointParent();
  }
}

void Model2D::_set_connection_directions_shackle(const std::shared_ptr<Shackle2D>& shackle,
                                                 ConnectionList& to_be_ordered) {
  ConnectionList candidates = connections_with_point(shackle->top);
  const ConnectionList at_bottom = connections_with_point(shackle->bottom);
  candidates.insert(candidates.end(), at_bottom.begin(), at_bottom.end());

  for (const auto& c : candidates) {
    if (!take(to_be_ordered, c)) continue;
    if (c->points[1]->parent.shackle() == shackle) {
      std::swap(c->points[0], c->points[1]);
      velm::detail("switched on shackle");
    }
    const PointParent& reached = c->points[1]->parent;
    if (reached.circle())
      throw velm::ValueError(
          "A (string of) shackles can not be created between two endpoints - there needs to be a "
          "sling or grommet somewhere in between");
    const auto child = reached.shackle();
    velm::check(child != nullptr, "Error in algorithm  - shackle");
    velm::check(!has_mark(*child), "Shackle already has a parent - circular reference");
    child->_has_parent = PointParent(std::weak_ptr<Shackle2D>(shackle));
    _set_connection_directions_shackle(child, to_be_ordered);
  }
}

// ---------------------------------------------------------------------------------------------------
// The private model

void Model2D::update_private_scene(bool keep_rigging_string_length, const ViewHeights& view) {
  if (has_loose_geometry()) delete_loose_geometry();
  create_private_scene();
  _rigging_nodes.clear();
  fill_private_model(_rigging_nodes, keep_rigging_string_length, view);
}

std::shared_ptr<velm::Circle> Model2D::_give_VELM_circle_node(
    const std::shared_ptr<Point>& point) const {
  if (const auto circle = point->parent.circle()) {
    auto node = std::dynamic_pointer_cast<velm::Circle>(private_scene->node(circle->node->name()));
    velm::check(node != nullptr, "The private copy of an end circle is no circle");
    return node;
  }
  if (const auto shackle = point->parent.shackle()) {
    const auto node = live(shackle->node);
    if (!node)
      throw velm::ValueError("Shackle '" + velm::str(shackle->poslist_ID) +
                             "' has no node (yet), can not return VELM.Circle");
    return shackle->is_bow(*point) ? node->bow : node->pin;
  }
  throw velm::ValueError("Invalid connection on cable/sling");
}

void Model2D::fill_private_model(std::vector<velm::NodePtr>& added_nodes_list,
                                 bool keep_rigging_string_length, const ViewHeights& view) {
  set_connection_directions();
  determine_geometry();

  velm::Scene& scene = *private_scene;
  const bool geometry_known = z_dist.has_value();

  // The lower frame, and the depth by which shackles without a determined height are placed.
  double lowest_z = 0.0;
  std::optional<std::pair<double, double>> extent;  // y_min, y_max of the end circles in the view
  if (keep_rigging_string_length) {
    lowest_z = lower_frame->z();
  } else if (geometry_known) {
    lowest_z = -*z_dist;
    lower_frame->set_z(OVER_STRETCH_FACTOR * lowest_z);
  } else {
    extent = view_extent(circles(), view);
    lowest_z = lower_frame->z();
  }

  for (const auto& sh : shackles) {
    if (!sh->is_valid()) continue;
    if (!sh->kind.is_str())
      throw velm::TypeError("The kind of a shackle must be a text, got " + sh->kind.type_name() +
                            " " + velm::repr(sh->kind));
    const auto node = Shackle::create(scene, available_name_like("Shackle"), sh->kind.as_str());
    // The identity first: the item must not see its own values written back.
    node->set_poslist_ID(sh->poslist_ID);
    node->set_poslist_remarks(sh->poslist_remarks);
    node->_rigging_string_item = sh;
    const bool bow_up = sh->orientation == ShackleOrientation::bowUp;
    if (!bow_up) node->set_ry(180.0);
    node->set_fixed(velm::kAllFree);

    // By the end at which the pin lies. A shackle that the geometry did not reach (joined only to
    // slings or grommets that could not be placed) starts as without geometry.
    const auto& v = (bow_up ? sh->bottom : sh->top)->vertical_position;
    if (geometry_known && v) {
      node->set_z(OVER_STRETCH_FACTOR * (v->value() - *z_dist));
    } else {
      double dy = kDefaultRelativeDepth;
      const auto y = view.shackle_y(*sh);
      if (extent && y && extent->second != extent->first)
        dy = (*y - extent->first) / (extent->second - extent->first);
      node->set_z(-dy * std::abs(lowest_z));
    }
    sh->node = node;
    added_nodes_list.push_back(node);
  }

  for (const auto& c : connections_that_become_geometric_contacts()) {
    const auto main_circle = _give_VELM_circle_node(c->points[0]);
    const auto secondary_circle = _give_VELM_circle_node(c->points[1]);
    const auto child = c->points[1]->parent.shackle();
    const bool child_at_bottom = c->points[1] == child->bottom;
    const ContactSettings s =
        contact_settings(*this, c->points[0]->parent.shackle().get(), child_at_bottom,
                         child->orientation == ShackleOrientation::bowUp);
    const auto contact = scene.new_geometriccontact(available_name_like("GC"),
                                                    {.parent = main_circle,
                                                     .child = secondary_circle,
                                                     .inside = s.inside,
                                                     .rotation_on_parent = s.rotation_on_parent,
                                                     .child_rotation = s.child_rotation,
                                                     .fixed_to_parent = s.fixed_to_parent,
                                                     .child_fixed = s.child_fixed});
    added_nodes_list.push_back(contact);
  }

  for (const auto& cab : cables) {
    if (!cab->is_valid()) continue;
    const bool sling = cab->item->type == SLING;
    const std::string name = available_name_like(sling ? "Sling" : "Grommet");

    // Points of items without a node of this scene are left out (a shackle not built, a cable
    // not yet built); a point of a built cable is refused.
    std::vector<velm::NodeRef> route;
    for (const auto& p : cab->connected_to_points()) {
      const PointParent& owner = p->parent;
      if (const auto shackle = owner.shackle(); shackle && !live(shackle->node)) continue;
      if (const auto cable = owner.cable(); cable && !live(cable->node)) continue;
      if (owner.is_none()) continue;
      route.emplace_back(_give_VELM_circle_node(p));
    }

    // The rope loop takes its own copy of the user data; it writes its changes back into the
    // item through the model reference.
    const auto rope =
        RopeLoop::create(scene, name, route, {.data = cab->item, .mode = RopeLoopMode::LINE});
    if (cab->color) rope->set_color(*cab->color);
    rope->analysis_data = cab->tackle_study_data;
    const auto stored_offsets = cab->offsets;
    const auto stored_routing = cab->routing;
    rope->_model_reference = cab;

    if (stored_offsets && stored_offsets->size() == route.size()) {
      std::vector<double> offsets;
      for (const velm::Num& o : *stored_offsets) offsets.push_back(o.value());
      rope->set_offsets(offsets);
      // The rope loop writes its directions back with its offsets; the stored routing is the
      // model's and stays as it was, so that a saved and reloaded model saves the same again.
      cab->routing = stored_routing;
    }
    const auto offsets = rope->offsets();
    cab->offsets = std::vector<velm::Num>(offsets.begin(), offsets.end());

    // A sling between just its two end circles keeps its default directions.
    const bool settle_directions =
        (rope->type() == SLING && route.size() > 2) || rope->type() == GROMMET;
    if (settle_directions) {
      if (stored_routing && !stored_routing->empty() && stored_routing->size() == route.size()) {
        rope->set_reversed(*stored_routing);
      } else {
        // The optimum, with the user's flips applied, is stored and kept from then on.
        rope->set_optimum_connection_directions();
        std::vector<bool> do_reverse_optimums;
        for (const auto& p : cab->points) {
          const auto with_point = connections_with_point(p);
          if (!with_point.empty())
            do_reverse_optimums.push_back(with_point.front()->do_reverse_optimum);
        }
        const std::vector<bool> optimum = rope->reversed();
        std::vector<bool> final_reversed;
        for (size_t i = 0; i < std::min(do_reverse_optimums.size(), optimum.size()); ++i)
          final_reversed.push_back(do_reverse_optimums[i] ? !optimum[i] : optimum[i]);
        rope->set_reversed(final_reversed);
        cab->routing = final_reversed;
      }
    }
    cab->node = rope;
    added_nodes_list.push_back(rope);
  }
}

}  // namespace velm_rigging
