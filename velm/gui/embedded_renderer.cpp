#include "velm/gui/embedded_renderer.h"

#include <Eigen/Geometry>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "velm/gui/widget_helpers.h"
#include "velm/scene/cable.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"

namespace velm::gui {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOrbitDegPerPx = 0.4;
constexpr double kZoomPerStep = 1.15;
constexpr double kAxisPx = 25.0;  // length of drawn frame axes [px]
constexpr double kDotPx = 3.0;    // radius of a point [px]
constexpr int kCircleSegments = 48;
constexpr int kCableSagResolution = 20;
constexpr int kCableCircleResolution = 36;
constexpr double kFitMargin = 0.85;  // part of the view that zoom_all fills
// [px/m]: a framing of no extent across the view (one point, a line seen end-on) keeps the scale.
constexpr double kMaxFitScale = 1e9;

QColor to_qcolor(const Color& c) {
  return QColor(c[0], c[1], c[2]);
}

// The view widget: paints the renderer's display list and hands the mouse to it.
class SceneCanvas : public QWidget {
 public:
  SceneCanvas(QtEmbeddedSceneRenderer& renderer, QWidget* parent)
      : QWidget(parent), renderer_(renderer) {
    setObjectName("embedded_scene_view");
    setMinimumSize(100, 100);
    setMouseTracking(false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    run_guarded("3D view", [&] { renderer_.paint(painter, size()); });
  }
  void mousePressEvent(QMouseEvent* e) override { last_ = e->position(); }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPointF d = e->position() - last_;
    last_ = e->position();
    if (e->buttons() & Qt::LeftButton)
      run_guarded("3D view", [&] { renderer_.orbit(d.x(), d.y()); });
    else if (e->buttons() & Qt::RightButton)
      run_guarded("3D view", [&] { renderer_.pan(d.x(), d.y()); });
  }
  void wheelEvent(QWheelEvent* e) override {
    run_guarded("3D view", [&] { renderer_.zoom(e->angleDelta().y() / 120.0); });
  }
  void resizeEvent(QResizeEvent* e) override {
    run_guarded("3D view", [&] { renderer_.resized(e->size()); });
  }

 private:
  QtEmbeddedSceneRenderer& renderer_;
  QPointF last_;
};

Vector3 rotate(const Vector3& v, const Vector3& axis, double deg) {
  return Eigen::AngleAxisd(deg * kPi / 180.0, axis.normalized()) * v;
}

std::vector<Vector3> circle_rim(const Vector3& centre, const Vector3& axis, double radius) {
  Vector3 a = axis.normalized();
  Vector3 e1 = a.unitOrthogonal();
  Vector3 e2 = a.cross(e1);
  std::vector<Vector3> rim;
  for (int i = 0; i <= kCircleSegments; ++i) {
    const double t = 2.0 * kPi * i / kCircleSegments;
    rim.push_back(centre + radius * (std::cos(t) * e1 + std::sin(t) * e2));
  }
  return rim;
}

// The point halfway along a polyline (where a cable's label goes, clear of its ends).
Vector3 halfway_along(const std::vector<Vector3>& line) {
  double total = 0.0;
  for (size_t i = 1; i < line.size(); ++i) total += (line[i] - line[i - 1]).norm();
  double left = total / 2.0;
  for (size_t i = 1; i < line.size(); ++i) {
    const double step = (line[i] - line[i - 1]).norm();
    if (step > 0.0 && left <= step) return line[i - 1] + (left / step) * (line[i] - line[i - 1]);
    left -= step;
  }
  return line.front();
}

// Reads the geometry of one node into its item.
void read_geometry(DisplayItem& item, const Node& node) {
  item.lines.clear();
  item.dots.clear();
  item.axes_origin.reset();
  item.cog.reset();
  item.anchor.reset();
  item.label = node.label();
  if (const auto* body = dynamic_cast<const RigidBody*>(&node)) {
    item.axes_origin = body->global_position();
    item.axes = body->global_rotation_matrix();
    item.cog = *item.axes_origin + item.axes * body->cog();
    item.anchor = item.axes_origin;
  } else if (const auto* frame = dynamic_cast<const Frame*>(&node)) {
    item.axes_origin = frame->global_position();
    item.axes = frame->global_rotation_matrix();
    item.anchor = item.axes_origin;
  } else if (const auto* point = dynamic_cast<const Point*>(&node)) {
    item.dots.push_back(point->global_position());
    item.anchor = item.dots.back();
  } else if (const auto* circle = dynamic_cast<const Circle*>(&node)) {
    item.lines.push_back(
        circle_rim(circle->global_position(), circle->global_axis(), circle->radius()));
    item.anchor = circle->global_position();
  } else if (const auto* cable = dynamic_cast<const Cable*>(&node)) {
    CableDrawingData data = cable->drawing_data(kCableSagResolution, kCableCircleResolution);
    if (!data.points.empty()) {
      item.anchor = halfway_along(data.points);
      item.lines.push_back(std::move(data.points));
    }
  }
}

bool is_drawn_kind(const Node& node) {
  return dynamic_cast<const Frame*>(&node) || dynamic_cast<const Point*>(&node) ||
         dynamic_cast<const Circle*>(&node) || dynamic_cast<const Cable*>(&node);
}

}  // namespace

// --- camera

void Camera::orthonormalise() {
  if (normal_.norm() == 0.0 || !normal_.allFinite()) normal_ = Vector3(0.0, -1.0, 0.0);
  normal_.normalize();
  Vector3 up = up_ - up_.dot(normal_) * normal_;
  if (!up.allFinite() || up.norm() < 1e-9) up = normal_.unitOrthogonal();
  up_ = up.normalized();
}

void Camera::SetViewUp(const Vector3& up) {
  up_ = up;
  orthonormalise();
}

void Camera::SetViewPlaneNormal(const Vector3& normal) {
  normal_ = normal;
  orthonormalise();
}

void Camera::SetScale(double pixels_per_m) {
  if (std::isfinite(pixels_per_m) && pixels_per_m > 0.0) scale_ = pixels_per_m;
}

// --- renderer

QtEmbeddedSceneRenderer::QtEmbeddedSceneRenderer(std::shared_ptr<Scene> scene_,
                                                 QWidget* target_widget)
    : scene(std::move(scene_)) {
  auto* canvas = new SceneCanvas(*this, target_widget);
  canvas_ = canvas;
  if (target_widget) {
    QLayout* layout = target_widget->layout();
    if (!layout) {
      layout = new QVBoxLayout(target_widget);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(canvas);
  }
}

QtEmbeddedSceneRenderer::~QtEmbeddedSceneRenderer() {
  shutdown_qt();
}

void QtEmbeddedSceneRenderer::shutdown_qt() {
  delete canvas_.data();
  canvas_ = nullptr;
}

void QtEmbeddedSceneRenderer::create_node_visuals() {
  if (!scene) return;
  for (const NodePtr& node : scene->_nodes()) {
    if (!node->is_alive() || !is_drawn_kind(*node) || index_.count(node.get())) continue;
    DisplayItem item;
    item.node = node;
    item.name = node->name();
    for (const ClassInfo* cls : node->class_info().mro()) item.class_names.push_back(cls->name());
    index_[node.get()] = items_.size();
    items_.push_back(std::move(item));
  }
}

void QtEmbeddedSceneRenderer::add_new_node_actors_to_screen() {
  for (auto& item : items_) item.on_screen = true;
}

void QtEmbeddedSceneRenderer::remove_visuals_for_deleted_nodes() {
  const Scene* current = scene.get();
  std::erase_if(items_, [current](const DisplayItem& item) {
    const NodePtr node = item.node.lock();
    return !node || !node->is_alive() || &node->scene() != current;
  });
  index_.clear();
  for (size_t i = 0; i < items_.size(); ++i) index_[items_[i].node.lock().get()] = i;
}

void QtEmbeddedSceneRenderer::position_visuals() {
  if (scene) waterlevel_ = scene->waterlevel();
  for (auto& item : items_) {
    const NodePtr node = item.node.lock();
    if (!node || !node->is_alive()) continue;
    item.name = node->name();
    // A node whose geometry cannot be worked out (a cable over a circle it cannot pass) is drawn
    // without it rather than stopping the view.
    try {
      read_geometry(item, *node);
    } catch (...) {
      VELM_GUI_LOGGER().log_exception("3D view: " + node->name());
      item.lines.clear();
      item.dots.clear();
    }
  }
}

void QtEmbeddedSceneRenderer::update_visibility() {
  for (auto& item : items_) {
    const NodePtr node = item.node.lock();
    const auto* style = settings.painter_settings.style_for(item.class_names);
    item.visible =
        node && node->is_alive() && style && style->visible && node->visible() && node->_visible();
    if (style) {
      item.color = style->color;
      item.line_width = style->line_width;
    }
  }
}

void refresh_scene_view(QtEmbeddedSceneRenderer& v) {
  v.create_node_visuals();
  v.add_new_node_actors_to_screen();
  v.remove_visuals_for_deleted_nodes();
  v.position_visuals();
  v.update_visibility();
  v.refresh_embeded_view();
}

void QtEmbeddedSceneRenderer::refresh_embeded_view() {
  if (canvas_) canvas_->update();
}

QPointF QtEmbeddedSceneRenderer::project(const Vector3& p, const QSize& size) const {
  const Camera& cam = renderer.camera;
  const Vector3 d = p - cam.GetFocalPoint();
  const double s = cam.GetScale();
  return {size.width() / 2.0 + s * d.dot(cam.right()),
          size.height() / 2.0 - s * d.dot(cam.GetViewUp())};
}

void QtEmbeddedSceneRenderer::paint(QPainter& painter, const QSize& size) const {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRect(QPoint(0, 0), size), QColor(250, 250, 252));
  const Camera& cam = renderer.camera;
  const Vector3 right = cam.right();
  const Vector3 up = cam.GetViewUp();

  // The sea: the water plane around the focal point, far enough to fill the view.
  if (settings.show_sea) {
    const double reach = 2.0 * (size.width() + size.height()) / cam.GetScale();
    const Vector3 f = cam.GetFocalPoint();
    QPolygonF sea;
    for (const auto& [sx, sy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
      sea << project(Vector3(f.x() + sx * reach, f.y() + sy * reach, waterlevel_), size);
    painter.setPen(QPen(QColor(60, 120, 200), 1.0));
    painter.setBrush(QColor(60, 120, 200, 40));
    painter.drawPolygon(sea);
    painter.setBrush(Qt::NoBrush);
  }

  const auto draw_axes = [&](const Vector3& origin, const Matrix3& axes, double width) {
    const QPointF o = project(origin, size);
    const QColor colors[3] = {QColor(220, 40, 40), QColor(40, 170, 40), QColor(40, 80, 220)};
    for (int i = 0; i < 3; ++i) {
      const Vector3 a = axes.col(i);
      const QPointF tip = o + QPointF(a.dot(right), -a.dot(up)) * kAxisPx;
      painter.setPen(QPen(colors[i], width));
      painter.drawLine(o, tip);
    }
  };
  if (settings.show_origin) draw_axes(Vector3::Zero(), Matrix3::Identity(), 2.0);

  QFont font = painter.font();
  const bool labels = settings.label_scale > 0.0;
  if (labels) {
    font.setPointSizeF(std::max(1.0, 8.0 * settings.label_scale));
    painter.setFont(font);
  }
  for (const auto& item : items_) {
    if (!item.on_screen || !item.visible) continue;
    const QColor color = to_qcolor(item.color);
    painter.setPen(QPen(color, item.line_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const auto& line : item.lines) {
      QPolygonF poly;
      for (const auto& p : line) poly << project(p, size);
      painter.drawPolyline(poly);
    }
    painter.setBrush(color);
    for (const auto& p : item.dots) painter.drawEllipse(project(p, size), kDotPx, kDotPx);
    painter.setBrush(Qt::NoBrush);
    if (item.axes_origin) draw_axes(*item.axes_origin, item.axes, item.line_width);
    if (item.cog) {
      // The usual centre-of-gravity mark: a circle with two opposite quarters filled.
      const QPointF c = project(*item.cog, size);
      const QRectF box(c - QPointF(6, 6), QSizeF(12, 12));
      painter.setPen(QPen(Qt::black, 1.0));
      painter.setBrush(Qt::white);
      painter.drawEllipse(box);
      painter.setBrush(Qt::black);
      painter.drawPie(box, 0, 90 * 16);
      painter.drawPie(box, 180 * 16, 90 * 16);
      painter.setBrush(Qt::NoBrush);
    }
    if (labels && item.anchor && !item.label.empty()) {
      painter.setPen(QColor(30, 30, 30));
      // drawText takes the text as it stands: a name is never read as markup.
      painter.drawText(project(*item.anchor, size) + QPointF(5, -5),
                       QString::fromStdString(item.label));
    }
  }
}

void QtEmbeddedSceneRenderer::camera_direction_changed() {
  if (Style.callbackCameraDirectionChanged) Style.callbackCameraDirectionChanged();
  refresh_embeded_view();
}

void QtEmbeddedSceneRenderer::orbit(double dx_px, double dy_px) {
  Camera& cam = renderer.camera;
  const Vector3 right = cam.right();
  Vector3 normal = cam.GetViewPlaneNormal();
  Vector3 up = cam.GetViewUp();
  // Turning about the vertical, then about the view's right direction.
  const Vector3 z = Vector3::UnitZ();
  normal = rotate(normal, z, -dx_px * kOrbitDegPerPx);
  up = rotate(up, z, -dx_px * kOrbitDegPerPx);
  const Vector3 r = rotate(right, z, -dx_px * kOrbitDegPerPx);
  normal = rotate(normal, r, dy_px * kOrbitDegPerPx);
  up = rotate(up, r, dy_px * kOrbitDegPerPx);
  cam.SetViewPlaneNormal(normal);
  cam.SetViewUp(up);
  camera_direction_changed();
}

void QtEmbeddedSceneRenderer::pan(double dx_px, double dy_px) {
  Camera& cam = renderer.camera;
  cam.SetFocalPoint(cam.GetFocalPoint() -
                    (dx_px * cam.right() - dy_px * cam.GetViewUp()) / cam.GetScale());
  refresh_embeded_view();
}

void QtEmbeddedSceneRenderer::zoom(double steps) {
  Camera& cam = renderer.camera;
  cam.SetScale(cam.GetScale() * std::pow(kZoomPerStep, steps));
  refresh_embeded_view();
}

void QtEmbeddedSceneRenderer::zoom_all() {
  std::vector<Vector3> points;
  for (const auto& item : items_) {
    if (!item.on_screen || !item.visible) continue;
    for (const auto& line : item.lines) points.insert(points.end(), line.begin(), line.end());
    points.insert(points.end(), item.dots.begin(), item.dots.end());
    if (item.axes_origin) points.push_back(*item.axes_origin);
    if (item.cog) points.push_back(*item.cog);
  }
  if (points.empty()) return;
  Camera& cam = renderer.camera;
  const Vector3 normal = cam.GetViewPlaneNormal();
  const Vector3 up = cam.GetViewUp();
  const Vector3 right = cam.right();
  // The extent of the nodes along the view's own directions: once the view is turned, the middle
  // of their box in global axes is not the middle of what the view shows.
  Vector3 lo = Vector3::Constant(std::numeric_limits<double>::infinity());
  Vector3 hi = -lo;
  for (const auto& p : points) {
    const Vector3 q(p.dot(right), p.dot(up), p.dot(normal));
    lo = lo.cwiseMin(q);
    hi = hi.cwiseMax(q);
  }
  const Vector3 mid = (lo + hi) / 2.0;
  cam.SetFocalPoint(mid.x() * right + mid.y() * up + mid.z() * normal);
  framing_ = Framing{.focal = cam.GetFocalPoint(),
                     .normal = normal,
                     .up = up,
                     .scale = cam.GetScale(),
                     .half_width = (hi.x() - lo.x()) / 2.0,
                     .half_height = (hi.y() - lo.y()) / 2.0};
  // Before the view is laid out or shown its size is not yet its own: the framing is fitted again
  // when the size comes.
  fit_framing(canvas_ && canvas_->width() > 0 ? canvas_->size() : QSize(640, 480));
  refresh_embeded_view();
}

void QtEmbeddedSceneRenderer::fit_framing(const QSize& size) {
  if (!framing_ || size.width() <= 0 || size.height() <= 0) return;
  const double sx =
      framing_->half_width > 0.0 ? size.width() / (2.0 * framing_->half_width) : kMaxFitScale;
  const double sy =
      framing_->half_height > 0.0 ? size.height() / (2.0 * framing_->half_height) : kMaxFitScale;
  const double s = std::min(sx, sy);
  Camera& cam = renderer.camera;
  if (s < kMaxFitScale) cam.SetScale(kFitMargin * s);
  framing_->scale = cam.GetScale();
}

void QtEmbeddedSceneRenderer::resized(const QSize& size) {
  if (!framing_) return;
  const Camera& cam = renderer.camera;
  // A camera that was turned, panned, zoomed or set since keeps what it shows.
  const bool moved = cam.GetFocalPoint() != framing_->focal ||
                     cam.GetViewPlaneNormal() != framing_->normal ||
                     cam.GetViewUp() != framing_->up || cam.GetScale() != framing_->scale;
  if (moved) {
    framing_.reset();
    return;
  }
  fit_framing(size);
}

}  // namespace velm::gui
