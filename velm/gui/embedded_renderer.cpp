#include "velm/gui/embedded_renderer.h"

#include <Eigen/Geometry>
#include <QFontMetricsF>
#include <QImage>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "velm/core/errors.h"
#include "velm/core/text_file.h"
#include "velm/gui/mesh.h"
#include "velm/gui/widget_helpers.h"
#include "velm/scene/cable.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/resources.h"
#include "velm/scene/visual.h"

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
constexpr double kPickPx = 5.0;       // a line or dot this near the mouse is under it [px]
constexpr double kClickSlopPx = 4.0;  // a press and release this near are a click, not a drag [px]
constexpr double kLabelPt = 9.0;
// [px]: a point of a drawn line this near the last one drawn is left out.
constexpr double kLineStepPx = 0.5;
// [px]: how far outside a triangle's bounds a pixel's centre may lie and still be tried, for the
// rounding of the test whether the triangle holds it.
constexpr double kCentreSlackPx = 1e-6;
constexpr size_t kMaxMeshBytes = 64u << 20;
const QColor kBackground(250, 250, 252);
const QColor kHighlight(255, 190, 0);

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
    // The node under the resting mouse gets its label.
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    run_guarded("3D view", [&] { renderer_.paint(painter, size()); });
  }
  void mousePressEvent(QMouseEvent* e) override {
    last_ = e->position();
    pressed_at_ = e->position();
    dragged_ = false;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPointF d = e->position() - last_;
    if (!(e->buttons() & (Qt::LeftButton | Qt::RightButton))) {
      last_ = e->position();
      run_guarded("3D view", [&] { renderer_.hovered(e->position()); });
      return;
    }
    // Small moves of a press are not yet a drag: a click may shake a little.
    if (!dragged_ && QLineF(pressed_at_, e->position()).length() < kClickSlopPx) return;
    dragged_ = true;
    last_ = e->position();
    if (e->buttons() & Qt::LeftButton)
      run_guarded("3D view", [&] { renderer_.orbit(d.x(), d.y()); });
    else if (e->buttons() & Qt::RightButton)
      run_guarded("3D view", [&] { renderer_.pan(d.x(), d.y()); });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && !dragged_)
      run_guarded("3D view", [&] { renderer_.clicked(e->position()); });
    dragged_ = false;
  }
  void leaveEvent(QEvent*) override {
    run_guarded("3D view", [&] { renderer_.hovered(std::nullopt); });
  }
  void wheelEvent(QWheelEvent* e) override {
    run_guarded("3D view", [&] { renderer_.zoom(e->angleDelta().y() / 120.0, e->position()); });
  }
  void resizeEvent(QResizeEvent* e) override {
    run_guarded("3D view", [&] { renderer_.resized(e->size()); });
  }

 private:
  QtEmbeddedSceneRenderer& renderer_;
  QPointF last_;
  QPointF pressed_at_;
  bool dragged_ = false;
};

// The camera's projection onto a view of some size, worked out once for all the points of a paint.
struct Projection {
  Projection(const Camera& cam, const QSize& size)
      : focal(cam.GetFocalPoint()),
        right(cam.right()),
        up(cam.GetViewUp()),
        normal(cam.GetViewPlaneNormal()),
        scale(cam.GetScale()),
        half_width(size.width() / 2.0),
        half_height(size.height() / 2.0) {}
  // Where a global point is drawn [px].
  QPointF at(const Vector3& p) const {
    const Vector3 d = p - focal;
    return {half_width + scale * d.dot(right), half_height - scale * d.dot(up)};
  }
  // How far a point lies towards the viewer from the focal point [m].
  double depth(const Vector3& p) const { return (p - focal).dot(normal); }

  Vector3 focal, right, up, normal;
  double scale, half_width, half_height;
};

Vector3 rotate(const Vector3& v, const Vector3& axis, double deg) {
  return Eigen::AngleAxisd(deg * kPi / 180.0, axis.normalized()) * v;
}

// The unit circle's points that a rim is drawn through, worked out once.
const std::array<std::pair<double, double>, kCircleSegments + 1>& rim_cos_sin() {
  static const auto table = [] {
    std::array<std::pair<double, double>, kCircleSegments + 1> t;
    for (int i = 0; i <= kCircleSegments; ++i) {
      const double angle = 2.0 * kPi * i / kCircleSegments;
      t[size_t(i)] = {std::cos(angle), std::sin(angle)};
    }
    return t;
  }();
  return table;
}

// The disc every circle is drawn with: the unit disc about z, its centre the first vertex and
// its rim the others (the last on the first).
const std::shared_ptr<const Mesh>& unit_disc() {
  static const std::shared_ptr<const Mesh> disc = [] {
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices.push_back(Vector3::Zero());
    for (const auto& [c, s] : rim_cos_sin()) mesh->vertices.emplace_back(c, s, 0.0);
    for (int i = 1; i <= kCircleSegments; ++i) mesh->triangles.push_back({0, i, i + 1});
    return mesh;
  }();
  return disc;
}

// Makes the placed mesh the item's surface, bounded by the box around its placed vertices (when
// they are all finite); returns the middle of that box.
Vector3 show_placed_mesh(DisplayItem& item, DisplayItem::MeshPlacement placement) {
  Vector3 lo = Vector3::Constant(std::numeric_limits<double>::infinity()), hi = -lo;
  bool finite = true;
  for (const Vector3& v : placement.mesh->vertices) {
    const Vector3 p = placement.place(v);
    finite = finite && p.allFinite();
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
  }
  if (finite) item.triangles_box.emplace(lo, hi);
  item.placed_mesh = std::move(placement);
  return (lo + hi) / 2.0;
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

// Reads the geometry of one node (not a visual) into its item; `poses` holds the global poses
// that this refresh has worked out.
void read_geometry(DisplayItem& item, const Node& node, GlobalPoses& poses) {
  using Kind = DisplayItem::Kind;
  item.label = node.label();
  switch (item.kind) {
    case Kind::Body: {
      const auto& body = dynamic_cast<const RigidBody&>(node);
      body.check_alive();
      const GlobalPose pose = global_pose_of(&body, poses);
      item.clear_geometry();
      item.axes_origin = pose.p;
      item.axes = pose.R;
      item.cog = *item.axes_origin + item.axes * body.cog();
      item.anchor = item.axes_origin;
      return;
    }
    case Kind::Frame: {
      node.check_alive();
      const GlobalPose pose = global_pose_of(&node, poses);
      item.clear_geometry();
      item.axes_origin = pose.p;
      item.axes = pose.R;
      item.anchor = item.axes_origin;
      return;
    }
    case Kind::Point: {
      node.check_alive();
      const GlobalPose pose = global_pose_of(&node, poses);
      item.clear_geometry();
      item.dots.push_back(pose.p);
      item.anchor = item.dots.back();
      return;
    }
    case Kind::Circle: {
      // A sheave or pin: a disc, its rim drawn over it. Its centre and axis as
      // Circle::global_position and global_axis give them.
      const auto& circle = dynamic_cast<const Circle&>(node);
      circle.check_alive();
      const GlobalPose pose = global_pose_of(&circle, poses);
      DisplayItem::CirclePlacement from{pose.p, (pose.R * circle.axis()).normalized(),
                                        circle.radius()};
      if (item.circle_from == from) return;
      item.clear_geometry();
      // The unit disc scaled by the radius in the circle's plane; the rim through its edge.
      const Vector3 across = from.axis.unitOrthogonal();
      Matrix3 axes;
      axes << across, from.axis.cross(across), from.axis;
      DisplayItem::MeshPlacement disc{.mesh = unit_disc(),
                                      .origin = from.centre,
                                      .axes = axes,
                                      .rotation = Vector3::Zero(),
                                      .scale = Vector3::Constant(from.radius),
                                      .offset = Vector3::Zero(),
                                      .turn = Matrix3::Identity()};
      std::vector<Vector3> rim;
      rim.reserve(kCircleSegments + 1);
      for (size_t i = 1; i < disc.mesh->vertices.size(); ++i)
        rim.push_back(disc.place(disc.mesh->vertices[i]));
      item.lines.push_back(std::move(rim));
      show_placed_mesh(item, std::move(disc));
      item.anchor = from.centre;
      item.circle_from = std::move(from);
      return;
    }
    case Kind::Cable: {
      item.clear_geometry();
      CableDrawingData data = dynamic_cast<const Cable&>(node).drawing_data(kCableSagResolution,
                                                                            kCableCircleResolution);
      if (!data.points.empty()) {
        item.anchor = halfway_along(data.points);
        item.lines.push_back(std::move(data.points));
      }
      return;
    }
    case Kind::Visual:
    case Kind::Other:
      item.clear_geometry();
      return;
  }
}

DisplayItem::Kind kind_of(const Node& node) {
  using Kind = DisplayItem::Kind;
  if (dynamic_cast<const Visual*>(&node)) return Kind::Visual;
  if (dynamic_cast<const RigidBody*>(&node)) return Kind::Body;
  if (dynamic_cast<const Frame*>(&node)) return Kind::Frame;
  if (dynamic_cast<const Point*>(&node)) return Kind::Point;
  if (dynamic_cast<const Circle*>(&node)) return Kind::Circle;
  if (dynamic_cast<const Cable*>(&node)) return Kind::Cable;
  return Kind::Other;
}

bool is_drawn_kind(const Node& node) {
  return dynamic_cast<const Frame*>(&node) || dynamic_cast<const Point*>(&node) ||
         dynamic_cast<const Circle*>(&node) || dynamic_cast<const Cable*>(&node) ||
         dynamic_cast<const Visual*>(&node);
}

// Two references to one node (also when it is gone).
bool same_node(const std::weak_ptr<Node>& a, const std::weak_ptr<Node>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

double distance_to_segment(const QPointF& p, const QPointF& a, const QPointF& b) {
  const QPointF ab = b - a;
  const double len2 = QPointF::dotProduct(ab, ab);
  const double t = len2 > 0.0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
  return QLineF(p, a + t * ab).length();
}

// The colour of a surface facing `n` under a light from direction `light`: faces towards the light
// are lighter, those turned away darker, both sides alike.
QColor shaded(const QColor& base, const Vector3& n, const Vector3& light) {
  const double norm = n.norm();
  const double facing = norm > 0.0 ? std::abs(n.dot(light)) / norm : 0.0;
  const double k = 0.45 + 0.55 * facing;
  return QColor::fromRgbF(float(base.redF() * k), float(base.greenF() * k),
                          float(base.blueF() * k));
}

// Whether the node hangs below its manager: a part of what its manager draws (a shackle's pin, bow
// and inside circles), not a node of its own that the manager keeps elsewhere (a sling of a rig).
bool is_part_of_its_manager(const Node& node) {
  const NodePtr manager = node.manager();
  if (!manager) return false;
  for (NodePtr p = node.parent(); p; p = p->parent())
    if (p == manager) return true;
  return false;
}

// Calls `f` with each surface triangle of an item in global points. The mesh's vertices are placed
// once into `placed` (the caller's, kept from item to item, so that an item costs no allocation of
// its own).
template <class F>
void for_each_surface_triangle(const DisplayItem& item, std::vector<Vector3>& placed, F&& f) {
  if (!item.placed_mesh) return;
  const DisplayItem::MeshPlacement& mesh = *item.placed_mesh;
  placed.clear();
  for (const Vector3& v : mesh.mesh->vertices) placed.push_back(mesh.place(v));
  for (const auto& [a, b, c] : mesh.mesh->triangles)
    f(std::array<Vector3, 3>{placed[size_t(a)], placed[size_t(b)], placed[size_t(c)]});
}

}  // namespace

static_assert(std::is_nothrow_move_constructible_v<DisplayItem>,
              "the display list moves its items when it grows, never copies them");

size_t DisplayItem::surface_size() const {
  return placed_mesh ? placed_mesh->mesh->triangles.size() : 0;
}

std::vector<std::array<Vector3, 3>> DisplayItem::surface() const {
  std::vector<std::array<Vector3, 3>> out;
  out.reserve(surface_size());
  std::vector<Vector3> placed;
  for_each_surface_triangle(*this, placed,
                            [&](const std::array<Vector3, 3>& t) { out.push_back(t); });
  return out;
}

bool is_listed_in_tree(const Node& node) {
  return !node.manager() || node._always_show_in_tree();
}

NodePtr selectable_node(const NodePtr& node) {
  NodePtr n = node;
  if (n && dynamic_cast<const Visual*>(n.get()) && is_listed_in_tree(*n))
    if (NodePtr body = n->parent()) n = body;
  // A managed part stands for its manager also when the tree lists it (so that it can be picked
  // there as a connection): a click on it means the item it belongs to.
  while (n && (!is_listed_in_tree(*n) || is_part_of_its_manager(*n))) n = n->manager();
  return n;
}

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

const QtEmbeddedSceneRenderer::ClassDrawing& QtEmbeddedSceneRenderer::class_drawing(
    const Node& node) {
  const auto [known, first] = class_drawings_.try_emplace(std::type_index(typeid(node)));
  if (first) {
    ClassDrawing& drawing = known->second;
    drawing.drawn = is_drawn_kind(node);
    drawing.kind = kind_of(node);
    auto names = std::make_shared<std::vector<std::string>>();
    for (const ClassInfo* cls : node.class_info().mro()) names->push_back(cls->name());
    drawing.class_names = std::move(names);
  }
  return known->second;
}

void QtEmbeddedSceneRenderer::create_node_visuals() {
  if (!scene) return;
  // The new items are made in their places.
  std::vector<std::pair<const NodePtr*, const ClassDrawing*>> fresh;
  for (const NodePtr& node : scene->_nodes()) {
    if (index_.count(node.get()) || !node->is_alive()) continue;
    const ClassDrawing& drawing = class_drawing(*node);
    if (drawing.drawn) fresh.emplace_back(&node, &drawing);
  }
  // Room for them at once, and for as many again: a refresh that adds a node or two moves no item.
  if (const size_t needed = items_.size() + fresh.size(); needed > items_.capacity()) {
    items_.reserve(std::max(needed, 2 * items_.capacity()));
    index_.reserve(items_.capacity());
  }
  for (const auto& [node, drawing] : fresh) {
    index_[node->get()] = items_.size();
    DisplayItem& item = items_.emplace_back();
    item.node = *node;
    item.name = (*node)->name();
    item.kind = drawing->kind;
    item.class_names = drawing->class_names;
  }
}

void QtEmbeddedSceneRenderer::add_new_node_actors_to_screen() {
  for (auto& item : items_) item.on_screen = true;
}

void QtEmbeddedSceneRenderer::remove_visuals_for_deleted_nodes() {
  const Scene* current = scene.get();
  const size_t removed = std::erase_if(items_, [current](const DisplayItem& item) {
    const NodePtr node = item.node.lock();
    return !node || !node->is_alive() || &node->scene() != current;
  });
  // The items keep their places while none goes: the index stays as it is.
  if (removed == 0) return;
  index_.clear();
  for (size_t i = 0; i < items_.size(); ++i) index_[items_[i].node.lock().get()] = i;
}

void QtEmbeddedSceneRenderer::position_visuals() {
  if (scene) waterlevel_ = scene->waterlevel();
  MeshLookups looked_up;
  GlobalPoses poses;
  poses.reserve(items_.size());
  for (auto& item : items_) {
    const NodePtr node = item.node.lock();
    if (!node || !node->is_alive()) continue;
    item.name = node->name();
    const NodePtr owner = selectable_node(node);
    item.owner = owner;
    item.owner_name = owner ? owner->name() : std::string();
    item.top_level = owner && !owner->parent();
    // A node whose geometry cannot be worked out (a cable over a circle it cannot pass) is drawn
    // without it rather than stopping the view.
    try {
      if (item.kind == DisplayItem::Kind::Visual)
        read_visual(item, dynamic_cast<const Visual&>(*node), looked_up, poses);
      else
        read_geometry(item, *node, poses);
    } catch (...) {
      VELM_GUI_LOGGER().log_exception("3D view: " + node->name());
      item.placed_mesh.reset();
      item.circle_from.reset();
      item.triangles_box.reset();
      item.lines.clear();
      item.dots.clear();
    }
  }
}

void QtEmbeddedSceneRenderer::read_visual(DisplayItem& item, const Visual& visual,
                                          MeshLookups& looked_up, GlobalPoses& poses) {
  item.label = visual.label();
  std::shared_ptr<const Mesh> mesh = mesh_for(visual, looked_up);
  if (!mesh) {
    item.clear_geometry();
    return;
  }
  // The parent's global position and axes (a visual without a parent stands in global axes).
  Vector3 origin = Vector3::Zero();
  Matrix3 axes = Matrix3::Identity();
  if (const auto* frame = dynamic_cast<const Frame*>(visual.parent().get())) {
    frame->check_alive();
    const GlobalPose pose = global_pose_of(frame, poses);
    origin = pose.p;
    axes = pose.R;
  }
  DisplayItem::MeshPlacement placement{.mesh = mesh,
                                       .origin = origin,
                                       .axes = axes,
                                       .rotation = visual.rotation(),
                                       .scale = visual.scale(),
                                       .offset = visual.offset(),
                                       .turn = rotation_matrix_from_rotvec_deg(visual.rotation())};
  if (item.placed_mesh == placement) return;
  item.clear_geometry();
  // The label goes in the middle of the placed mesh.
  item.anchor = show_placed_mesh(item, std::move(placement));
}

std::shared_ptr<const Mesh> QtEmbeddedSceneRenderer::mesh_for(const Visual& visual,
                                                              MeshLookups& looked_up) {
  const std::string resource = visual.path();
  const auto [known, first] =
      looked_up.try_emplace({visual.scene().resource_provider().get(), resource}, nullptr);
  if (first) known->second = find_mesh(visual, resource);
  return known->second;
}

std::shared_ptr<const Mesh> QtEmbeddedSceneRenderer::find_mesh(const Visual& visual,
                                                               const std::string& resource) {
  const auto say_once = [&](const std::string& why) {
    if (std::find(unreadable_.begin(), unreadable_.end(), resource) != unreadable_.end()) return;
    unreadable_.push_back(resource);
    VELM_GUI_LOGGER().error("3D view: the visual " + visual.name() + " is not drawn: " + why);
  };
  std::filesystem::path file;
  std::filesystem::file_time_type modified;
  try {
    file = visual.scene().resource_provider()->get_resource_path(resource);
    modified = std::filesystem::last_write_time(file);
  } catch (const Error& e) {
    say_once(e.message());
    return nullptr;
  } catch (const std::exception& e) {
    say_once(e.what());
    return nullptr;
  }
  auto& cached = meshes_[file.string()];
  if (!cached.read || cached.modified != modified) {
    cached.read = true;
    cached.modified = modified;
    try {
      cached.mesh =
          std::make_shared<Mesh>(read_obj_mesh(read_text_file(file.string(), kMaxMeshBytes)));
    } catch (const Error& e) {
      cached.mesh.reset();
      say_once(file.string() + ": " + e.message());
    } catch (const std::exception& e) {
      cached.mesh.reset();
      say_once(file.string() + ": " + e.what());
    }
  }
  return cached.mesh;
}

void QtEmbeddedSceneRenderer::update_visibility() {
  for (auto& item : items_) {
    const NodePtr node = item.node.lock();
    const auto* style =
        item.class_names ? settings.painter_settings.style_for(*item.class_names) : nullptr;
    item.visible =
        node && node->is_alive() && style && style->visible && node->visible() && node->_visible();
    if (style) {
      item.color = style->color;
      item.line_width = style->line_width;
    }
  }
}

void refresh_scene_view(QtEmbeddedSceneRenderer& v) {
  v.remove_visuals_for_deleted_nodes();
  v.create_node_visuals();
  v.add_new_node_actors_to_screen();
  v.position_visuals();
  v.update_visibility();
  v.refresh_embeded_view();
}

void QtEmbeddedSceneRenderer::refresh_embeded_view() {
  if (canvas_) canvas_->update();
}

ViewTriangle QtEmbeddedSceneRenderer::view_triangle(const std::array<Vector3, 3>& t,
                                                    const QSize& size) const {
  const Projection view(renderer.camera, size);
  ViewTriangle v;
  for (int i = 0; i < 3; ++i) {
    v.corner[i] = view.at(t[i]);
    v.depth[i] = view.depth(t[i]);
  }
  return v;
}

QRectF ViewTriangle::bounds() const {
  const auto [x0, x1] = std::minmax({corner[0].x(), corner[1].x(), corner[2].x()});
  const auto [y0, y1] = std::minmax({corner[0].y(), corner[1].y(), corner[2].y()});
  return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

std::optional<ViewTriangle::Planes> ViewTriangle::planes() const {
  // cross(p, a, b), twice the signed area of (p, a, b), is linear in p.
  const auto cross_with = [](const QPointF& a, const QPointF& b) {
    return Linear{a.x() * b.y() - a.y() * b.x(), a.y() - b.y(), b.x() - a.x()};
  };
  const double whole = cross_with(corner[1], corner[2]).at(corner[0]);
  if (std::abs(whole) < 1e-12) return std::nullopt;  // seen edge-on
  Planes p;
  const Linear w[3] = {cross_with(corner[1], corner[2]), cross_with(corner[2], corner[0]),
                       cross_with(corner[0], corner[1])};
  p.depth = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i) {
    p.weight[i] = {w[i].k / whole, w[i].x / whole, w[i].y / whole};
    p.depth.k += depth[i] * p.weight[i].k;
    p.depth.x += depth[i] * p.weight[i].x;
    p.depth.y += depth[i] * p.weight[i].y;
  }
  return p;
}

std::optional<double> ViewTriangle::depth_at(const QPointF& at) const {
  const auto p = planes();
  if (!p || !p->covers(at)) return std::nullopt;
  return p->depth.at(at);
}

QPointF QtEmbeddedSceneRenderer::project(const Vector3& p, const QSize& size) const {
  return Projection(renderer.camera, size).at(p);
}

void QtEmbeddedSceneRenderer::paint(QPainter& painter, const QSize& size) const {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRect(QPoint(0, 0), size), kBackground);
  const Camera& cam = renderer.camera;
  const Projection view(cam, size);
  const Vector3& right = view.right;
  const Vector3& up = view.up;
  const Vector3& normal = view.normal;

  // The sea: the water plane around the focal point, far enough to fill the view.
  if (settings.show_sea) {
    const double reach = 2.0 * (size.width() + size.height()) / cam.GetScale();
    const Vector3 f = cam.GetFocalPoint();
    QPolygonF sea;
    for (const auto& [sx, sy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
      sea << view.at(Vector3(f.x() + sx * reach, f.y() + sy * reach, waterlevel_));
    painter.setPen(QPen(QColor(60, 120, 200), 1.0));
    painter.setBrush(QColor(60, 120, 200, 40));
    painter.drawPolygon(sea);
    painter.setBrush(Qt::NoBrush);
  }

  // The surfaces, each pixel showing the one nearest the viewer there, under the lines. They are
  // filled in one pass, item by item and triangle by triangle (of equal depths the first stays):
  // a triangle that holds no pixel's centre, as most of those of a far-away model, costs no more
  // than its corners.
  // The light comes from the viewer's side and from above: tops are lightest, as out of doors.
  const Vector3 light = (0.6 * normal + 0.8 * Vector3::UnitZ() - 0.2 * right).normalized();
  const int width = size.width(), height = size.height();
  QImage surface;  // made with the first pixel filled
  std::vector<float> nearest;
  int drawn_left = width, drawn_right = -1, drawn_top = height, drawn_bottom = -1;
  // Whether a box holds, with some room for rounding, the centre of a pixel of the view: a view is
  // an affine map, so its corners bound what lies within it.
  const auto box_holds_a_centre = [&](const std::pair<Vector3, Vector3>& box) {
    constexpr double kRoomPx = 1e-3;
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (int corner = 0; corner < 8; ++corner) {
      const QPointF at = view.at(Vector3(corner & 1 ? box.second.x() : box.first.x(),
                                         corner & 2 ? box.second.y() : box.first.y(),
                                         corner & 4 ? box.second.z() : box.first.z()));
      x0 = std::min(x0, at.x());
      x1 = std::max(x1, at.x());
      y0 = std::min(y0, at.y());
      y1 = std::max(y1, at.y());
    }
    x0 -= kRoomPx;
    y0 -= kRoomPx;
    x1 += kRoomPx;
    y1 += kRoomPx;
    if (!(x1 >= -1.0 && x0 <= width && y1 >= -1.0 && y0 <= height)) return false;
    return std::ceil(std::max(0.0, x0 - 0.5 - kCentreSlackPx)) <=
               std::floor(std::min(width - 1.0, x1 - 0.5 + kCentreSlackPx)) &&
           std::ceil(std::max(0.0, y0 - 0.5 - kCentreSlackPx)) <=
               std::floor(std::min(height - 1.0, y1 - 0.5 + kCentreSlackPx));
  };
  std::vector<Vector3> placed;
  for (const auto& item : items_) {
    if (!item.on_screen || !item.visible || !item.has_surface()) continue;
    if (item.triangles_box && !box_holds_a_centre(*item.triangles_box)) continue;
    QColor base = to_qcolor(item.color);
    if (is_selected(item))
      base = QColor((base.red() + 2 * kHighlight.red()) / 3,
                    (base.green() + 2 * kHighlight.green()) / 3,
                    (base.blue() + 2 * kHighlight.blue()) / 3);
    for_each_surface_triangle(item, placed, [&](const std::array<Vector3, 3>& t) {
      ViewTriangle v;
      for (int i = 0; i < 3; ++i) v.corner[i] = view.at(t[i]);
      const auto [x0, x1] = std::minmax({v.corner[0].x(), v.corner[1].x(), v.corner[2].x()});
      const auto [y0, y1] = std::minmax({v.corner[0].y(), v.corner[1].y(), v.corner[2].y()});
      // The pixels whose centres lie within the triangle's bounds, in the view.
      if (!(x1 >= -1.0 && x0 <= width && y1 >= -1.0 && y0 <= height)) return;
      const int left = int(std::max(0.0, std::ceil(x0 - 0.5 - kCentreSlackPx)));
      const int right_x = int(std::min(width - 1.0, std::floor(x1 - 0.5 + kCentreSlackPx)));
      const int top = int(std::max(0.0, std::ceil(y0 - 0.5 - kCentreSlackPx)));
      const int bottom = int(std::min(height - 1.0, std::floor(y1 - 0.5 + kCentreSlackPx)));
      if (left > right_x || top > bottom) return;
      for (int i = 0; i < 3; ++i) v.depth[i] = view.depth(t[i]);
      const auto planes = v.planes();
      if (!planes) return;
      std::optional<QRgb> rgb;
      for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right_x; ++x) {
          const QPointF centre(x + 0.5, y + 0.5);
          if (!planes->covers(centre)) continue;
          const auto depth = float(planes->depth.at(centre));
          if (surface.isNull()) {
            surface = QImage(size, QImage::Format_ARGB32_Premultiplied);
            surface.fill(Qt::transparent);
            nearest.assign(size_t(width) * size_t(height), -std::numeric_limits<float>::infinity());
          }
          float& seen = nearest[size_t(y) * size_t(width) + size_t(x)];
          if (depth <= seen) continue;
          seen = depth;
          if (!rgb) rgb = shaded(base, (t[1] - t[0]).cross(t[2] - t[0]), light).rgb();
          reinterpret_cast<QRgb*>(surface.scanLine(y))[x] = *rgb;
          drawn_left = std::min(drawn_left, x);
          drawn_right = std::max(drawn_right, x);
          drawn_top = std::min(drawn_top, y);
          drawn_bottom = std::max(drawn_bottom, y);
        }
      }
    });
  }
  if (drawn_right >= 0) {
    const QRect drawn(QPoint(drawn_left, drawn_top), QPoint(drawn_right, drawn_bottom));
    painter.drawImage(drawn.topLeft(), surface, drawn);
  }

  const auto draw_axes = [&](const Vector3& origin, const Matrix3& axes, double pen_width) {
    const QPointF o = view.at(origin);
    const QColor colors[3] = {QColor(220, 40, 40), QColor(40, 170, 40), QColor(40, 80, 220)};
    for (int i = 0; i < 3; ++i) {
      const Vector3 a = axes.col(i);
      const QPointF tip = o + QPointF(a.dot(right), -a.dot(up)) * kAxisPx;
      painter.setPen(QPen(colors[i], pen_width));
      painter.drawLine(o, tip);
    }
  };
  if (settings.show_origin) draw_axes(Vector3::Zero(), Matrix3::Identity(), 2.0);

  QPolygonF poly;  // the line being drawn, its room kept from line to line
  for (const auto& item : items_) {
    if (!item.on_screen || !item.visible) continue;
    const QColor color = to_qcolor(item.color);
    // Points of a line closer than a fraction of a pixel to the last one drawn add nothing that
    // shows: a far-away circle's rim is a dot. The last point of a line is always drawn.
    const auto draw_lines = [&](const QPen& pen) {
      painter.setPen(pen);
      for (const auto& line : item.lines) {
        poly.clear();
        poly.reserve(qsizetype(line.size()));
        for (size_t i = 0; i < line.size(); ++i) {
          const QPointF p = view.at(line[i]);
          if (!poly.isEmpty() && i + 1 < line.size() &&
              QPointF::dotProduct(p - poly.back(), p - poly.back()) < kLineStepPx * kLineStepPx)
            continue;
          poly << p;
        }
        painter.drawPolyline(poly);
      }
    };
    // A selected item's lines lie on a wider band of the highlight, in their own colour.
    if (is_selected(item))
      draw_lines(
          QPen(kHighlight, item.line_width + 5.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    draw_lines(QPen(color, item.line_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(color);
    for (const auto& p : item.dots) painter.drawEllipse(view.at(p), kDotPx, kDotPx);
    painter.setBrush(Qt::NoBrush);
    // Axes and centres of gravity of the nodes at the top of the tree (the lifted object) and of
    // the node in hand; those of every padeye and shackle would hide them.
    const bool marked = (item.top_level && same_node(item.node, item.owner)) || is_selected(item) ||
                        (!hovered_.expired() && same_node(item.owner, hovered_));
    if (item.axes_origin && marked) draw_axes(*item.axes_origin, item.axes, item.line_width);
    if (item.cog && marked) {
      // The usual centre-of-gravity mark: a circle with two opposite quarters filled.
      const QPointF c = view.at(*item.cog);
      const QRectF box(c - QPointF(6, 6), QSizeF(12, 12));
      painter.setPen(QPen(Qt::black, 1.0));
      painter.setBrush(Qt::white);
      painter.drawEllipse(box);
      painter.setBrush(Qt::black);
      painter.drawPie(box, 0, 90 * 16);
      painter.drawPie(box, 180 * 16, 90 * 16);
      painter.setBrush(Qt::NoBrush);
    }
  }
  paint_labels(painter, size);
}

void QtEmbeddedSceneRenderer::paint_labels(QPainter& painter, const QSize& size) const {
  shown_labels_.clear();
  if (settings.label_scale <= 0.0) return;
  QFont font = painter.font();
  font.setPointSizeF(std::max(1.0, kLabelPt * settings.label_scale));
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  // Names of nodes long gone do not pile up.
  if (font != label_font_ || font.resolveMask() != label_font_.resolveMask() ||
      label_widths_.size() > 2 * items_.size() + 1000) {
    label_font_ = font;
    label_widths_.clear();
  }

  // Who gets a label, most wanted first: the selected node (or the node it belongs to), the node
  // under the mouse, the nodes at the top of the tree. One label for all items of one node, at the
  // first of them that has a place for it (the node's own item when it has one).
  struct Wanted {
    int rank;
    size_t order;
    std::string text;
    Vector3 anchor;
  };
  std::vector<Wanted> wanted;
  // Where each owner's label goes: at its own item's anchor, else at the first of its items'.
  struct Anchors {
    std::optional<Vector3> own, first;
  };
  // An owner's rank, as wanted: -1 for one that gets no label.
  const auto rank_of = [&](const DisplayItem& item) {
    return same_node(item.owner, selected_)  ? 0
           : same_node(item.owner, hovered_) ? 1
           : item.top_level                  ? 2
                                             : -1;
  };
  std::map<std::weak_ptr<Node>, Anchors, std::owner_less<>> anchors;
  for (const auto& item : items_) {
    if (!item.on_screen || !item.visible || !item.anchor || rank_of(item) < 0) continue;
    Anchors& a = anchors[item.owner];
    if (!a.own && same_node(item.node, item.owner)) a.own = item.anchor;
    if (!a.first) a.first = item.anchor;
  }
  std::set<std::weak_ptr<Node>, std::owner_less<>> seen;
  for (size_t i = 0; i < items_.size(); ++i) {
    const DisplayItem& item = items_[i];
    if (!item.on_screen || !item.visible || !item.anchor) continue;
    // A managed node selected on its own shows its own name.
    if (!same_node(item.node, item.owner) && same_node(item.node, selected_))
      wanted.push_back({0, i, item.name, *item.anchor});
    if (item.owner_name.empty()) continue;
    const int rank = rank_of(item);
    if (rank < 0 || seen.count(item.owner)) continue;
    seen.insert(item.owner);
    const Anchors& a = anchors.at(item.owner);
    wanted.push_back({rank, i, item.owner_name, a.own ? *a.own : *a.first});
  }
  std::stable_sort(wanted.begin(), wanted.end(),
                   [](const Wanted& a, const Wanted& b) { return a.rank < b.rank; });

  constexpr double kGap = 5.0;
  constexpr double kPad = 2.0;
  const QRectF view(QPointF(0, 0), QSizeF(size));
  for (const Wanted& w : wanted) {
    const auto [known, first] = label_widths_.try_emplace(w.text, 0.0);
    if (first) known->second = metrics.horizontalAdvance(QString::fromStdString(w.text));
    const QSizeF box(known->second + 2 * kPad, metrics.height() + 2 * kPad);
    const QPointF at = project(w.anchor, size);
    // Up right of the point, then the other corners, then above and below it.
    const QPointF corners[] = {
        at + QPointF(kGap, -kGap - box.height()),
        at + QPointF(kGap, kGap),
        at + QPointF(-kGap - box.width(), -kGap - box.height()),
        at + QPointF(-kGap - box.width(), kGap),
        at + QPointF(-box.width() / 2, -2 * kGap - box.height()),
        at + QPointF(-box.width() / 2, 2 * kGap),
    };
    for (const QPointF& corner : corners) {
      const QRectF rect(corner, box);
      if (!view.intersects(rect)) continue;
      if (std::any_of(shown_labels_.begin(), shown_labels_.end(),
                      [&](const ShownLabel& l) { return l.rect.intersects(rect); }))
        continue;
      shown_labels_.push_back({w.text, rect});
      break;
    }
  }
  for (const ShownLabel& label : shown_labels_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawRoundedRect(label.rect, 3, 3);
    painter.setPen(QColor(30, 30, 30));
    // drawText takes the text as it stands: a name is never read as markup.
    painter.drawText(label.rect, Qt::AlignCenter, QString::fromStdString(label.text));
  }
  painter.setBrush(Qt::NoBrush);
}

bool QtEmbeddedSceneRenderer::is_selected(const DisplayItem& item) const {
  return !selected_.expired() &&
         (same_node(item.node, selected_) || same_node(item.owner, selected_));
}

void QtEmbeddedSceneRenderer::set_selected(const NodePtr& node) {
  selected_ = node;
  refresh_embeded_view();
}

QSize QtEmbeddedSceneRenderer::view_size() const {
  return canvas_ ? canvas_->size() : QSize(640, 480);
}

QPointF QtEmbeddedSceneRenderer::view_position(const Vector3& p) const {
  return project(p, view_size());
}

const DisplayItem* QtEmbeddedSceneRenderer::item_at(const QPointF& pos, const QSize& size) const {
  // Lines and dots are drawn over the surfaces: the nearest within reach wins.
  const DisplayItem* nearest = nullptr;
  double best = kPickPx;
  for (const auto& item : items_) {
    if (!item.on_screen || !item.visible) continue;
    for (const auto& line : item.lines)
      for (size_t i = 1; i < line.size(); ++i) {
        const double d =
            distance_to_segment(pos, project(line[i - 1], size), project(line[i], size));
        if (d <= best) best = d, nearest = &item;
      }
    for (const auto& dot : item.dots) {
      const double d = QLineF(pos, project(dot, size)).length();
      if (d <= best) best = d, nearest = &item;
    }
  }
  if (nearest) return nearest;
  // Else the surface nearest the viewer there.
  double front = -std::numeric_limits<double>::infinity();
  std::vector<Vector3> placed;
  for (const auto& item : items_) {
    if (!item.on_screen || !item.visible) continue;
    for_each_surface_triangle(item, placed, [&](const std::array<Vector3, 3>& t) {
      const ViewTriangle v = view_triangle(t, size);
      if (!v.bounds().adjusted(-1, -1, 1, 1).contains(pos)) return;
      const auto depth = v.depth_at(pos);
      if (depth && *depth > front) front = *depth, nearest = &item;
    });
  }
  return nearest;
}

NodePtr QtEmbeddedSceneRenderer::node_at(const QPointF& pos) const {
  const DisplayItem* item = item_at(pos, view_size());
  if (!item) return nullptr;
  NodePtr owner = item->owner.lock();
  return owner && owner->is_alive() ? owner : nullptr;
}

void QtEmbeddedSceneRenderer::hovered(const std::optional<QPointF>& pos) {
  const DisplayItem* item = pos ? item_at(*pos, view_size()) : nullptr;
  const std::weak_ptr<Node> now = item ? item->owner : std::weak_ptr<Node>();
  if (same_node(now, hovered_)) return;
  hovered_ = now;
  refresh_embeded_view();
}

void QtEmbeddedSceneRenderer::clicked(const QPointF& pos) {
  // Without a listener no node is looked at: a worker may be solving the scene shown.
  if (Style.callbackNodeClicked) Style.callbackNodeClicked(node_at(pos));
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

void QtEmbeddedSceneRenderer::zoom(double steps, const std::optional<QPointF>& toward) {
  Camera& cam = renderer.camera;
  const double before = cam.GetScale();
  cam.SetScale(before * std::pow(kZoomPerStep, steps));
  if (toward) {
    // The point under `toward` lies this far from the focal point, across the view [px]; the
    // focal point moves so that it lies there at the new scale too.
    const QSize size = view_size();
    const Vector3 across = (toward->x() - size.width() / 2.0) * cam.right() -
                           (toward->y() - size.height() / 2.0) * cam.GetViewUp();
    cam.SetFocalPoint(cam.GetFocalPoint() + across * (1.0 / before - 1.0 / cam.GetScale()));
  }
  refresh_embeded_view();
}

void QtEmbeddedSceneRenderer::zoom_all() {
  Camera& cam = renderer.camera;
  const Vector3 normal = cam.GetViewPlaneNormal();
  const Vector3 up = cam.GetViewUp();
  const Vector3 right = cam.right();
  // The extent of the nodes along the view's own directions: once the view is turned, the middle
  // of their box in global axes is not the middle of what the view shows.
  Vector3 lo = Vector3::Constant(std::numeric_limits<double>::infinity());
  Vector3 hi = -lo;
  bool any = false;
  const auto add = [&](const Vector3& p) {
    const Vector3 q(p.dot(right), p.dot(up), p.dot(normal));
    lo = lo.cwiseMin(q);
    hi = hi.cwiseMax(q);
    any = true;
  };
  for (const auto& item : items_) {
    if (!item.on_screen || !item.visible) continue;
    for (const auto& line : item.lines)
      for (const auto& p : line) add(p);
    for (const auto& p : item.dots) add(p);
    if (item.axes_origin) add(*item.axes_origin);
    if (item.cog) add(*item.cog);
    if (item.placed_mesh)
      for (const Vector3& v : item.placed_mesh->mesh->vertices) add(item.placed_mesh->place(v));
  }
  if (!any) return;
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
