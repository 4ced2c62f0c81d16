// Model2D: construction, the host circles of both sides and the model circles kept in step with
// them, the names of new private nodes, the linearised properties' reset and the view heights.
#include <unordered_set>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

namespace {

constexpr const char* kLogger = "velm_rigging.strings.hang_line_model";

// Layout of new model circles in the 2D view [view units]: side by side `kSpacing` apart, and
// `kScaleV` / 2 per metre of the distance between the frames above or below the view's origin.
constexpr double kSpacing = 60.0;
constexpr double kScaleV = 40.0;

// The host circles of one side, checked before anything changes.
std::vector<std::shared_ptr<velm::Circle>> checked_circles(const std::vector<velm::NodePtr>& value,
                                                           bool upper) {
  velm::check(!value.empty(),
              upper ? "Need at least one upper circle" : "Need at least one lower circle");
  std::vector<std::shared_ptr<velm::Circle>> out;
  out.reserve(value.size());
  for (const auto& node : value) {
    auto circle = std::dynamic_pointer_cast<velm::Circle>(node);
    velm::check(circle != nullptr, upper ? "Upper circles need to be Circle nodes"
                                         : "Lower circles need to be Circle nodes");
    out.push_back(std::move(circle));
  }
  return out;
}

}  // namespace

Model2D::Model2D() : private_scene(std::make_shared<velm::Scene>()) {}

std::shared_ptr<Model2D> Model2D::create(const CircleSide& upper, const CircleSide& lower) {
  // Both sides first: the private scene has no centre for an empty side.
  auto upper_nodes = checked_circles(upper.nodes, true);
  auto lower_nodes = checked_circles(lower.nodes, false);
  std::shared_ptr<Model2D> model(new Model2D());
  model->_upper_circle_nodes = std::move(upper_nodes);
  model->_lower_circle_nodes = std::move(lower_nodes);
  // The skeleton first: new model circles are laid out by the distance between its frames.
  model->create_private_scene();
  model->create_or_update_model_circles();
  return model;
}

void Model2D::clear_autoderived_properties() {
  _linear_L0.reset();
  _linear_k.reset();
  _linear_weight.reset();
  _linearization_info = "Not linearized yet";
}

// ---------------------------------------------------------------------------------------------------
// Host circles and model circles

std::vector<std::shared_ptr<velm::Circle>> Model2D::upper_circle_nodes() const {
  return _upper_circle_nodes;
}

std::vector<std::shared_ptr<velm::Circle>> Model2D::lower_circle_nodes() const {
  return _lower_circle_nodes;
}

void Model2D::set_upper_circle_nodes(const std::vector<velm::NodePtr>& value) {
  set_circle_nodes(true, value);
}

void Model2D::set_lower_circle_nodes(const std::vector<velm::NodePtr>& value) {
  set_circle_nodes(false, value);
}

void Model2D::set_circle_nodes(bool upper, const std::vector<velm::NodePtr>& value) {
  auto checked = checked_circles(value, upper);
  (upper ? _upper_circle_nodes : _lower_circle_nodes) = std::move(checked);
  create_or_update_model_circles();
}

std::vector<std::shared_ptr<Circle2D>> Model2D::circles() const {
  std::vector<std::shared_ptr<Circle2D>> out = upper_circles;
  out.insert(out.end(), lower_circles.begin(), lower_circles.end());
  return out;
}

double Model2D::layout_distance_z() const {
  // Only a layout hint: after a refused rebuild of the private scene there may be no lower frame.
  return lower_frame && lower_frame->is_alive() ? lower_frame->z() : 0.0;
}

void Model2D::create_or_update_model_circles() {
  // The lower frame hangs below the upper one (z < 0): new upper circles go above the view's
  // origin, new lower ones below it.
  const double z = layout_distance_z();
  _sync_cirlces(upper_circles, _upper_circle_nodes, z);
  _sync_cirlces(lower_circles, _lower_circle_nodes, -z);
}

void Model2D::_sync_cirlces(std::vector<std::shared_ptr<Circle2D>>& circles,
                            const std::vector<std::shared_ptr<velm::Circle>>& circle_nodes,
                            double distance_z) {
  // Orphaned connections move to the side's last model circle, so the side must keep one.
  velm::check(!circle_nodes.empty(), "Need at least one circle");
  const auto listed = [&circle_nodes](const std::shared_ptr<velm::Circle>& node) {
    return std::find(circle_nodes.begin(), circle_nodes.end(), node) != circle_nodes.end();
  };

  // 1. Take out the model circles whose host circle left the list, the last one first.
  std::vector<std::shared_ptr<Circle2D>> removed;
  for (size_t i = circles.size(); i-- > 0;) {
    if (listed(circles[i]->node)) continue;
    removed.push_back(circles[i]);
    circles.erase(circles.begin() + static_cast<ptrdiff_t>(i));
  }

  // 2. Every host circle without a model circle takes over a removed one (keeping its point, view
  // position and connections) or gets a new one, laid out in the view.
  std::vector<std::shared_ptr<velm::Circle>> referenced;
  for (const auto& c : circles) referenced.push_back(c->node);
  const double n = static_cast<double>(circle_nodes.size());
  const double center = (n - 1.0) / 2.0 * kSpacing;
  size_t next_removed = 0;
  for (size_t i = 0; i < circle_nodes.size(); ++i) {
    const auto& node = circle_nodes[i];
    if (std::find(referenced.begin(), referenced.end(), node) != referenced.end()) continue;
    std::shared_ptr<Circle2D> circle;
    if (next_removed < removed.size()) {
      circle = removed[next_removed++];
      circle->node = node;
    } else {
      circle = Circle2D::create(node);
      circle->point->_suggested_position =
          QPointF(static_cast<double>(i) * kSpacing - center, 0.5 * kScaleV * distance_z);
    }
    circles.push_back(std::move(circle));
  }

  // 3. Connections of the model circles that are dropped for good move to the last one left.
  for (size_t r = next_removed; r < removed.size(); ++r) {
    const std::shared_ptr<Point>& orphan = removed[r]->point;
    for (const auto& connection : connections_with_point(orphan)) {
      velm::log_info(kLogger, "Reconnecting orphaned connection to last circle in list");
      connection->points[connection->points[0] == orphan ? 0 : 1] = circles.back()->point;
    }
  }
}

std::string Model2D::available_name_like(const std::string& name) const {
  std::unordered_set<std::string> names;
  for (const auto& node : private_scene->_nodes()) names.insert(node->name());
  // A private circle "GC1/pin" keeps "GC1" too: the full representation puts the nodes of both
  // scenes side by side.
  for (const auto* list : {&private_upper_circles, &private_lower_circles})
    for (const auto& circle : *list) {
      const std::string& full = circle->name();
      names.insert(full.substr(0, full.find('/')));
    }
  for (size_t i = 1;; ++i) {
    std::string candidate = name + std::to_string(i);
    if (!names.contains(candidate)) return candidate;
  }
}

// ---------------------------------------------------------------------------------------------------
// The 2D view

ViewHeights Model2D::take_view_heights() const {
  ViewHeights heights;
  for (const auto& circle : circles())
    if (const auto item = circle->point->visual.lock())
      heights.set_circle_point_y(circle->point, item->pos().y());
  for (const auto& shackle : shackles)
    if (const auto item = shackle->visual.lock()) heights.set_shackle_y(shackle, item->pos().y());
  return heights;
}

template <class T>
std::optional<double> ViewHeights::find(const std::unordered_map<const T*, Entry<T>>& map,
                                        const T& item) {
  const auto it = map.find(&item);
  if (it == map.end() || it->second.item.lock().get() != &item) return std::nullopt;
  return it->second.y;
}

std::optional<double> ViewHeights::circle_point_y(const Point& point) const {
  return find(circle_points_, point);
}

std::optional<double> ViewHeights::shackle_y(const Shackle2D& shackle) const {
  return find(shackles_, shackle);
}

void ViewHeights::set_circle_point_y(const std::shared_ptr<Point>& point, double y) {
  circle_points_[point.get()] = {point, y};
}

void ViewHeights::set_shackle_y(const std::shared_ptr<Shackle2D>& shackle, double y) {
  shackles_[shackle.get()] = {shackle, y};
}

}  // namespace velm_rigging
