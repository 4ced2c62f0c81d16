// QtEmbeddedSceneRenderer: an orthographic 3D view of a scene, drawn with QPainter into a widget
// that the caller owns.
//
// The view paints a display list only: its refresh operations read the scene and build the list,
// painting never reads a node. So a scene may change, or be cleared, at any time; the view shows it
// as it was at the last refresh until the next one.
//
//   QtEmbeddedSceneRenderer v(scene, ui.vtkWidget);
//   v.settings.painter_settings = PAINTERS().at("Rigging");
//   v.create_node_visuals(); v.add_new_node_actors_to_screen();
//   v.remove_visuals_for_deleted_nodes(); v.position_visuals(); v.update_visibility();
//   v.refresh_embeded_view(); v.zoom_all();
//
// Left drag orbits (calling Style.callbackCameraDirectionChanged at each change), the wheel zooms,
// right drag pans.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velm/core/settings.h"
#include "velm/scene/scene.h"
#include "velm/scene/vectors.h"

class QPainter;

namespace velm::gui {

// The camera of the view: it looks along −normal at the focal point; up and normal are unit
// vectors at right angles, so right = up × normal.
class Camera {
 public:
  Vector3 GetViewUp() const { return up_; }
  // From the focal point towards the camera.
  Vector3 GetViewPlaneNormal() const { return normal_; }
  Vector3 GetFocalPoint() const { return focal_; }
  // Pixels per metre.
  double GetScale() const { return scale_; }
  // The setters normalise; an up along the normal is replaced by one at right angles to it.
  void SetViewUp(const Vector3& up);
  void SetViewPlaneNormal(const Vector3& normal);
  void SetFocalPoint(const Vector3& focal) { focal_ = focal; }
  void SetScale(double pixels_per_m);
  Vector3 right() const { return up_.cross(normal_); }

 private:
  void orthonormalise();

  Vector3 normal_{0.0, -1.0, 0.0};
  Vector3 up_{0.0, 0.0, 1.0};
  Vector3 focal_{0.0, 0.0, 0.0};
  double scale_ = 20.0;
};

struct RendererSettings {
  PainterSettings painter_settings = PAINTERS().at("Default");
  bool show_sea = true;
  bool show_origin = true;
  double label_scale = 1.0;  // 0 hides the labels
};

// What is drawn of one node, in global coordinates [m], as the last refresh found it.
struct DisplayItem {
  std::weak_ptr<Node> node;
  std::string name;
  std::vector<std::string> class_names;  // the node's class, then its bases
  bool on_screen = false;
  bool visible = true;
  Color color{0, 0, 0};
  double line_width = 1.0;                  // [px]
  std::vector<std::vector<Vector3>> lines;  // polylines
  std::vector<Vector3> dots;
  std::optional<Vector3> axes_origin;  // a frame's axes, drawn a fixed number of pixels long
  Matrix3 axes = Matrix3::Identity();
  std::optional<Vector3> cog;     // a body's centre of gravity
  std::optional<Vector3> anchor;  // where the label goes
  std::string label;
};

class QtEmbeddedSceneRenderer {
 public:
  QtEmbeddedSceneRenderer(std::shared_ptr<Scene> scene, QWidget* target_widget);
  ~QtEmbeddedSceneRenderer();
  QtEmbeddedSceneRenderer(const QtEmbeddedSceneRenderer&) = delete;
  QtEmbeddedSceneRenderer& operator=(const QtEmbeddedSceneRenderer&) = delete;

  // The scene the refresh operations read.
  std::shared_ptr<Scene> scene;
  RendererSettings settings;
  struct InteractorStyle {
    std::function<void()> callbackCameraDirectionChanged;
  } Style;
  struct Renderer {
    Camera& GetActiveCamera() { return camera; }
    Camera camera;
  } renderer;

  // --- refresh operations, in the order a full refresh runs them
  // Makes a display item for each node of the scene that has none yet.
  void create_node_visuals();
  // Puts the new items on the screen.
  void add_new_node_actors_to_screen();
  // Drops the items of nodes that were deleted or are not in the scene.
  void remove_visuals_for_deleted_nodes();
  // Reads where each node is.
  void position_visuals();
  // Reads the painter settings and each node's visibility.
  void update_visibility();
  // Repaints.
  void refresh_embeded_view();

  // Fits the camera to what is shown, keeping its direction: the visible nodes fill the view with
  // a small margin. The view keeps that framing when its size changes (also when it is laid out or
  // shown only after this call), until the camera is moved.
  void zoom_all();
  // Releases the view's widget; the renderer draws nothing afterwards. Harmless when repeated.
  void shutdown_qt();

  const std::vector<DisplayItem>& display_list() const { return items_; }
  // The widget the view paints in (null after shutdown_qt).
  QWidget* view_widget() const { return canvas_.data(); }

  // --- what the view widget calls
  void paint(QPainter& painter, const QSize& size) const;
  void orbit(double dx_px, double dy_px);
  void pan(double dx_px, double dy_px);
  void zoom(double steps);
  // The view's size changed: a framing that zoom_all left, and that the camera still has, is fitted
  // to the new size.
  void resized(const QSize& size);

 private:
  // What zoom_all framed: the camera it left and the half extents [m] of the visible nodes along
  // the camera's right and up directions.
  struct Framing {
    Vector3 focal, normal, up;
    double scale = 0.0;
    double half_width = 0.0, half_height = 0.0;
  };

  void camera_direction_changed();
  QPointF project(const Vector3& p, const QSize& size) const;
  void fit_framing(const QSize& size);

  std::vector<DisplayItem> items_;
  std::unordered_map<const Node*, size_t> index_;  // node -> its item
  double waterlevel_ = 0.0;                        // [m], as the last refresh found it
  std::optional<Framing> framing_;
  QPointer<QWidget> canvas_;
};

// Runs the refresh operations in their order: the view then shows every node of its scene where it
// is now, and none that is gone.
void refresh_scene_view(QtEmbeddedSceneRenderer& v);

}  // namespace velm::gui
