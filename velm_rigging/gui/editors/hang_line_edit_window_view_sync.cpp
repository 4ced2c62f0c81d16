// The edit window's two views kept in step with the model's private scene: the 2D schematic is laid
// out as the 3D camera sees the private scene (at construction, on a drag of the spacing slider and
// at every change of the camera's direction), and the 3D view is refreshed from the private scene.
#include "velm_rigging/gui/editors/hang_line_edit_window_view_sync.h"

#include <Eigen/Geometry>
#include <QGraphicsView>
#include <algorithm>
#include <cmath>

#include "velm/core/errors.h"
#include "velm_rigging/gui/editors/hang_line_edit_window.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging_gui {

using velm::Vector3;

double spacing_factor(int slider_position) {
  return (101 - slider_position) / 10.0;
}

Vector3 round_bar_foot(const Vector3& p, const Vector3& a) {
  return p - p.dot(a) * a;
}

CameraLayout layout_from_camera(const std::vector<LayoutPoint>& items, const Vector3& up,
                                const Vector3& normal, double f) {
  CameraLayout out;
  const Vector3 right = up.cross(normal);

  // The centre: the mean of what counts, taken before the round-bar correction.
  Vector3 sum = Vector3::Zero();
  int counted = 0;
  bool centre_needed = false;
  for (const LayoutPoint& item : items) {
    if (item.position && item.counts_for_centre) {
      sum += *item.position;
      ++counted;
    }
    if (!item.position) centre_needed = true;
  }
  const std::optional<Vector3> centre =
      counted > 0 ? std::optional<Vector3>(sum / counted) : std::nullopt;

  for (const LayoutPoint& item : items) {
    std::optional<Vector3> p = item.position;
    if (p && item.round_bar_axis) p = round_bar_foot(*p, *item.round_bar_axis);
    out.positions.push_back(p);
  }
  if (centre_needed && !centre) return out;

  // The projection onto the camera's picture plane.
  for (const auto& p : out.positions) {
    const Vector3& q = p ? *p : *centre;
    out.pos2d.emplace_back(q.dot(right), q.dot(up));
  }
  if (out.pos2d.empty()) return out;

  // Centred on the origin, the box's diagonal 500 f; the camera's up is up on the screen.
  double xmin = out.pos2d.front().x(), xmax = xmin;
  double ymin = out.pos2d.front().y(), ymax = ymin;
  for (const QPointF& p : out.pos2d) {
    xmin = std::min(xmin, p.x());
    xmax = std::max(xmax, p.x());
    ymin = std::min(ymin, p.y());
    ymax = std::max(ymax, p.y());
  }
  const double diagonal = std::hypot(xmax - xmin, ymax - ymin);
  // All on one line of sight (or a position that is not finite): no scale follows.
  if (!std::isfinite(diagonal) || diagonal == 0.0) return out;
  const double s = f * 500.0 / diagonal;
  const double cx = (xmax + xmin) / 2.0;
  const double cy = (ymax + ymin) / 2.0;
  std::vector<QPointF> placed;
  for (const QPointF& p : out.pos2d) placed.emplace_back(s * (p.x() - cx), -s * (p.y() - cy));
  out.placed = std::move(placed);
  return out;
}

namespace {

std::array<double, 3> to_array(const Vector3& v) {
  return {v[0], v[1], v[2]};
}
std::optional<Vector3> to_vector(const std::optional<std::array<double, 3>>& a) {
  if (!a) return std::nullopt;
  return Vector3((*a)[0], (*a)[1], (*a)[2]);
}

}  // namespace

void HangLineEditWindow::update_2dviewto3dview() {
  // The slider's own position, whatever a trigger passed.
  const double f = spacing_factor(ui.hsScale->sliderPosition());
  const std::vector<ViewCircle*> circles = rv->vcircles;
  const std::vector<ViewShackle*> shackles = rv->vshackles;
  const velm_rigging::Model2D& m = *rv->model;

  // The private scene's positions; while the worker solves (and rebuilds) that scene, the ones
  // each item kept from its last layout instead.
  const bool solving = busy_solving;
  std::vector<LayoutPoint> items;
  for (ViewCircle* vc : circles) {
    if (!solving) {
      const auto node = m._give_VELM_circle_node(vc->circle->point);
      vc->_global_position = to_array(node->global_position());
      vc->_global_axis = to_array(node->global_axis());
      velm::check(&node->scene() == m.private_scene.get(), "Circle node not in private scene");
    }
    LayoutPoint item;
    item.position = to_vector(vc->_global_position);
    const bool round_bar = vc->circle->is_roundbar();
    item.counts_for_centre = item.position && !round_bar;
    if (round_bar && item.position) item.round_bar_axis = to_vector(vc->_global_axis);
    items.push_back(item);
  }
  for (ViewShackle* vs : shackles) {
    if (!solving) {
      if (const auto node = vs->shackle->node.lock()) {
        velm::check(&node->scene() == m.private_scene.get(), "Shackle node not in private scene");
        vs->_global_position = to_array(node->to_glob_position(node->cog()));
      } else {
        vs->_global_position.reset();
      }
    }
    LayoutPoint item;
    item.position = to_vector(vs->_global_position);
    item.counts_for_centre = item.position.has_value();
    items.push_back(item);
  }

  const velm::gui::Camera& camera = v->renderer.GetActiveCamera();
  const CameraLayout layout =
      layout_from_camera(items, camera.GetViewUp(), camera.GetViewPlaneNormal(), f);

  // The working fields, then the markers and shackles (nothing has moved before this point).
  for (size_t i = 0; i < circles.size(); ++i) {
    if (layout.positions[i]) circles[i]->_global_position = to_array(*layout.positions[i]);
  }
  if (!layout.pos2d.empty()) {
    for (size_t i = 0; i < circles.size(); ++i) circles[i]->_pos2d = layout.pos2d[i];
    for (size_t i = 0; i < shackles.size(); ++i) {
      shackles[i]->_pos2d = layout.pos2d[circles.size() + i];
    }
  }
  if (layout.placed) {
    const std::vector<QPointF>& placed = *layout.placed;
    for (size_t i = 0; i < circles.size(); ++i) {
      if (ViewPoint* marker = circles[i]->visual()) marker->setPos(placed[i]);
    }
    for (size_t i = 0; i < shackles.size(); ++i) shackles[i]->setPos(placed[circles.size() + i]);
    rv->update_positions();
  }
  view->fitInView(rv->scene->itemsBoundingRect(), Qt::KeepAspectRatio);
}

void HangLineEditWindow::update_3dview() {
  v->scene = node->model->private_scene;
  v->remove_visuals_for_deleted_nodes();
  v->create_node_visuals();
  v->add_new_node_actors_to_screen();
  v->position_visuals();
  v->update_visibility();
  v->refresh_embeded_view();
}

}  // namespace velm_rigging_gui
