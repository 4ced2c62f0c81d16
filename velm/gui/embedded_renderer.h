// QtEmbeddedSceneRenderer: an orthographic 3D view of a scene, drawn with QPainter into a widget
// that the caller owns.
//
// The view paints a display list only: its refresh operations read the scene and build the list,
// painting never reads a node. So a scene may change, or be cleared, at any time; the view shows it
// as it was at the last refresh until the next one.
//
//   QtEmbeddedSceneRenderer v(scene, ui.vtkWidget);
//   v.settings.painter_settings = PAINTERS().at("Rigging");
//   v.remove_visuals_for_deleted_nodes(); v.create_node_visuals();
//   v.add_new_node_actors_to_screen(); v.position_visuals(); v.update_visibility();
//   v.refresh_embeded_view(); v.zoom_all();
//
// Visuals are drawn shaded from their meshes, circles as shaded discs, behind the lines of cables,
// rims and axes, which keep their colours. Left drag orbits (calling
// Style.callbackCameraDirectionChanged at each change), the wheel zooms toward the cursor (what
// lies under it stays there), right drag pans; a left click without a drag calls
// Style.callbackNodeClicked with the node drawn there (see selectable_node), or null.
//
// Labels name the selected node (set_selected), the node under the mouse and the nodes at the top
// of the scene tree; a managed node is named by the node it belongs to, and by its own name only
// while it is selected itself. A label that would cover one already placed moves to another side
// of its point, or is left out: no two labels overlap.
#pragma once

#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "velm/core/settings.h"
#include "velm/scene/frame.h"
#include "velm/scene/scene.h"
#include "velm/scene/vectors.h"

class QPainter;

namespace velm {
class Visual;
}

namespace velm::gui {

struct Mesh;

// Whether the scene tree lists the node: every node that no other node manages, and a managed node
// that asks to be listed.
bool is_listed_in_tree(const Node& node);
// The node that a click on `node`'s drawing selects, as the tree lists it: a managed node's nearest
// listed manager, and the body that a visual of its own shows (the visual is a child of the body).
// A managed node that hangs below its manager is a part of it, and stands for it also when the tree
// lists it (a shackle's circles select the shackle); one that hangs elsewhere and is listed (a
// sling or shackle of a rigging string) stands for itself.
NodePtr selectable_node(const NodePtr& node);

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

// A triangle as a view of some size draws it: its corners [px] and their depths towards the viewer
// [m] (larger is nearer).
struct ViewTriangle {
  QPointF corner[3];
  double depth[3];
  QRectF bounds() const;
  // The depth of the surface at a point inside the triangle (or on its edge); nullopt outside it.
  std::optional<double> depth_at(const QPointF& at) const;

  // A value linear in the view's pixels.
  struct Linear {
    double k, x, y;
    double at(const QPointF& p) const { return k + x * p.x() + y * p.y(); }
  };
  // The weights of the three corners at a point, and the depth there, as linear forms, so that
  // filling the triangle pixel by pixel needs no division.
  struct Planes {
    Linear weight[3];
    Linear depth;
    bool covers(const QPointF& p) const {
      return weight[0].at(p) >= 0.0 && weight[1].at(p) >= 0.0 && weight[2].at(p) >= 0.0;
    }
  };
  // nullopt for a triangle seen edge-on, which covers no pixel.
  std::optional<Planes> planes() const;
};

// A label as the last paint placed it, in view pixels.
struct ShownLabel {
  std::string text;
  QRectF rect;
};

// What is drawn of one node, in global coordinates [m], as the last refresh found it.
struct DisplayItem {
  std::weak_ptr<Node> node;
  std::string name;
  // The node's class, then its bases: one list shared by the items of every node of that class.
  std::shared_ptr<const std::vector<std::string>> class_names;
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
  // The node a click on the item selects (selectable_node), and its name: the node itself, or the
  // one it belongs to.
  std::weak_ptr<Node> owner;
  std::string owner_name;
  bool top_level = false;  // the owner is at the top of the scene tree

  // The shaded surface (a visual's mesh, a circle's disc): a mesh, one object shared by every item
  // that shows it (the mesh of a visual's resource, the unit disc of every circle), and where it
  // stands. The item keeps no triangles of its own: they are placed where they are drawn, so that
  // thousands of items of one mesh cost no more memory than one.
  struct MeshPlacement {
    std::shared_ptr<const Mesh> mesh;
    Vector3 origin;  // the parent's global position and axes
    Matrix3 axes;
    // The visual's own rotation [deg], scale and offset (a circle's disc: none, its radius, none).
    Vector3 rotation, scale, offset;
    Matrix3 turn;  // `rotation` as a matrix
    bool operator==(const MeshPlacement&) const = default;
    // Where a point of the mesh is drawn [m]: scaled along the mesh's own axes, turned, then moved
    // by the offset, in the parent's axes.
    Vector3 place(const Vector3& v) const {
      return origin + axes * (offset + turn * scale.cwiseProduct(v));
    }
  };
  std::optional<MeshPlacement> placed_mesh;
  // What a circle's disc and rim were drawn from: its global centre and axis and its radius. A
  // disc drawn from the same is the same and is kept.
  struct CirclePlacement {
    Vector3 centre, axis;
    double radius = 0.0;
    bool operator==(const CirclePlacement&) const = default;
  };
  std::optional<CirclePlacement> circle_from;
  // The box around the placed mesh's vertices, when they are all finite: a view in which the box
  // holds no pixel's centre shows none of its triangles.
  std::optional<std::pair<Vector3, Vector3>> triangles_box;

  bool has_surface() const { return placed_mesh.has_value(); }
  // The number of surface triangles, and the triangles in global points.
  size_t surface_size() const;
  std::vector<std::array<Vector3, 3>> surface() const;

  // The node's kind as far as drawing goes, found once (a node keeps its class).
  enum class Kind { Body, Frame, Point, Circle, Cable, Visual, Other };
  Kind kind = Kind::Other;

  // Forgets what was drawn, before the node's geometry is read again.
  void clear_geometry() {
    placed_mesh.reset();
    circle_from.reset();
    triangles_box.reset();
    lines.clear();
    dots.clear();
    axes_origin.reset();
    cog.reset();
    anchor.reset();
  }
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
    // A left click without a drag: the node drawn there (selectable_node), or null.
    std::function<void(const NodePtr&)> callbackNodeClicked;
  } Style;
  struct Renderer {
    Camera& GetActiveCamera() { return camera; }
    Camera camera;
  } renderer;

  // --- refresh operations, in the order a full refresh runs them
  // Drops the items of nodes that were deleted or are not in the scene: first, so that the items
  // of a model that another replaces are gone before the new model's are made (the list grows
  // for the new model alone, and moves none of the old items).
  void remove_visuals_for_deleted_nodes();
  // Makes a display item for each node of the scene that has none yet.
  void create_node_visuals();
  // Puts the new items on the screen.
  void add_new_node_actors_to_screen();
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

  // A visual whose resource is missing or unreadable is said once (in the GUI's log, as an error)
  // until this is called: then its next look-up says it again, as for a model opened anew.
  void forget_reported_resources() { unreadable_.clear(); }

  // The node shown as selected (null: none): its items are highlighted and its label shown.
  void set_selected(const NodePtr& node);
  // The node whose drawing lies at a point of the view widget, as a click there selects it
  // (selectable_node; a line or dot within a few pixels before a surface); null for none.
  NodePtr node_at(const QPointF& pos) const;
  // Where a global point is drawn in the view widget, by the camera as it stands.
  QPointF view_position(const Vector3& p) const;
  // The labels of the last paint, in the order placed.
  const std::vector<ShownLabel>& shown_labels() const { return shown_labels_; }
  // The widget the view paints in (null after shutdown_qt).
  QWidget* view_widget() const { return canvas_.data(); }

  // --- what the view widget calls
  void paint(QPainter& painter, const QSize& size) const;
  void orbit(double dx_px, double dy_px);
  void pan(double dx_px, double dy_px);
  // Scales the view by steps of 15 % (negative: out), keeping the point of the view widget at
  // `toward` where it is, else the middle.
  void zoom(double steps, const std::optional<QPointF>& toward = std::nullopt);
  // The view's size changed: a framing that zoom_all left, and that the camera still has, is fitted
  // to the new size.
  void resized(const QSize& size);
  // The mouse rests over a point of the view (nullopt: it left): the node there gets its label.
  void hovered(const std::optional<QPointF>& pos);
  void clicked(const QPointF& pos);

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
  ViewTriangle view_triangle(const std::array<Vector3, 3>& t, const QSize& size) const;
  void fit_framing(const QSize& size);
  QSize view_size() const;
  // The item drawn at a point of a view of that size, or null.
  const DisplayItem* item_at(const QPointF& pos, const QSize& size) const;
  bool is_selected(const DisplayItem& item) const;
  // The meshes one refresh has looked up, by resource provider and resource: each resource is
  // found and its file looked at once a refresh, however many visuals show it.
  using MeshLookups =
      std::map<std::pair<const ResourceProvider*, std::string>, std::shared_ptr<const Mesh>>;
  void read_visual(DisplayItem& item, const Visual& visual, MeshLookups& looked_up,
                   GlobalPoses& poses);
  // The mesh of a visual's resource, read once while the file stays as it is; null when it cannot
  // be found or read (said once in the GUI log).
  std::shared_ptr<const Mesh> mesh_for(const Visual& visual, MeshLookups& looked_up);
  std::shared_ptr<const Mesh> find_mesh(const Visual& visual, const std::string& resource);
  void paint_labels(QPainter& painter, const QSize& size) const;

  // What the view makes of a node's class, found once a class: whether it is drawn, its kind and
  // the names of its classes.
  struct ClassDrawing {
    bool drawn = false;
    DisplayItem::Kind kind = DisplayItem::Kind::Other;
    std::shared_ptr<const std::vector<std::string>> class_names;
  };
  const ClassDrawing& class_drawing(const Node& node);

  struct CachedMesh {
    std::filesystem::file_time_type modified;
    bool read = false;
    std::shared_ptr<const Mesh> mesh;  // null: the file could not be read
  };

  std::vector<DisplayItem> items_;
  std::unordered_map<const Node*, size_t> index_;                     // node -> its item
  std::unordered_map<std::type_index, ClassDrawing> class_drawings_;  // by the node's own type
  double waterlevel_ = 0.0;  // [m], as the last refresh found it
  std::optional<Framing> framing_;
  QPointer<QWidget> canvas_;
  std::weak_ptr<Node> selected_;
  std::weak_ptr<Node> hovered_;                         // the owner of the item under the mouse
  std::unordered_map<std::string, CachedMesh> meshes_;  // by the file's path
  std::vector<std::string> unreadable_;                 // resources said to be missing or bad
  mutable std::vector<ShownLabel> shown_labels_;
  // The widths [px] of label texts in the font that the last paint's labels had, measured once.
  mutable QFont label_font_;
  mutable std::unordered_map<std::string, double> label_widths_;
};

// Runs the refresh operations in their order: the view then shows every node of its scene where it
// is now, and none that is gone.
void refresh_scene_view(QtEmbeddedSceneRenderer& v);

}  // namespace velm::gui
