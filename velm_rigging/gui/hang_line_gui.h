// The 2D schematic of a rigging string: one graphics item per element of a Model2D (circle labels,
// connection points, slings and grommets, connection lines, shackle icons) in a scene of its own,
// and RiggingView, which keeps the items in step with the model and hands the user's presses,
// releases and keys to its owner's hooks.
//
//   RiggingView view(model);
//   view.left_clicked = [&](QGraphicsItem* item, QGraphicsSceneMouseEvent*) { ... };
//   view.sync_from_model();
//   graphics_view->setScene(view.scene.get());
//
// Ownership: the scene owns the items it shows; an item that leaves the view goes to the view's
// retired list and lives as long as the view, so a pointer held by an event handler or by the
// owner is never left dangling (RiggingView::contains tells whether it is still shown). Each item
// hands its element a ViewItem handle as `visual`; a retired item drops it, so the element's
// `visual` expires. GUI thread only: the model's work on other threads reads ViewHeights instead.
#pragma once

#include <QGraphicsEllipseItem>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsSvgItem>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "velm/core/settings.h"
#include "velm_rigging/strings/hang_line_model.h"

class QGraphicsSceneMouseEvent;
class QKeyEvent;

namespace velm_rigging_gui {

// Size factor of the point markers.
inline constexpr int SCALE = 1;
// Height of a circle label's font, in scene units. Labels are symbols of a fixed size in the scene,
// like the markers and icons: the edit window spreads a rig over a diagonal of 1300 units at its
// spacing slider's starting position and fits that into a view of about 600 pixels, where 28 units
// draw at about 12 pixels (9 pt).
inline constexpr int LABEL_PIXEL_SIZE = 28;
// The most unit steps the layout pass makes to push one pair of items apart, and the most passes
// it makes over the circle centres.
inline constexpr int MAX_PUSH_STEPS = 10000;

class RiggingView;

// The handle an item gives its model element as `visual`: answers for the item and leads back to
// it. The item owns it and clears it when the item leaves the view.
class ItemHandle : public velm_rigging::ViewItem {
 public:
  explicit ItemHandle(QGraphicsItem* item) : item_(item) {}
  QPointF pos() const override;
  // True while the item holds the mouse grab of a press (the point a user drags is the one under
  // the cursor, also where no cursor exists), else Qt's own answer.
  bool isUnderMouse() const override;
  QGraphicsItem* item() const { return item_; }

 private:
  QGraphicsItem* item_;
};

// The item of a model element's `visual`, when it is one of this module's items of that kind;
// null for an element without a live item.
template <class T>
T* item_of(const std::weak_ptr<velm_rigging::ViewItem>& visual) {
  auto handle = std::dynamic_pointer_cast<ItemHandle>(visual.lock());
  return handle ? qgraphicsitem_cast<T*>(handle->item()) : nullptr;
}

// "ViewShackle at (100, 200)": an item's kind and position (no item of the view has a parent, so
// that is its origin in the scene), as the console lines show it.
QString text_form(const QGraphicsItem* item);

// What every item keeps: its view and the handle its element holds.
struct ViewItemBase {
  RiggingView* rv = nullptr;
  std::shared_ptr<ItemHandle> handle;
};

// One connection point: a circle's centre, a shackle's top or bottom, or a point of a cable.
class ViewPoint : public QGraphicsEllipseItem, public ViewItemBase {
 public:
  enum { Type = UserType + 1 };
  ViewPoint(std::shared_ptr<velm_rigging::Point> point, RiggingView* rv,
            QGraphicsItem* parent = nullptr);
  int type() const override { return Type; }

  // Moves to the position unless it is less than 2 (Manhattan) away.
  void update_position(const QPointF& new_position);
  // Qt's shape of the ellipse and its pen, kept until the rectangle or the pen changes: the layout
  // pass and the drag's hit test ask for it at every collision test, and stroking it anew each
  // time dominated their cost.
  QPainterPath shape() const override;

  std::shared_ptr<velm_rigging::Point> point;
  // Placed by the user; the layout leaves it where it is.
  bool positionFixed = false;
  // The point this one would be dropped onto.
  ViewPoint* _drag_onto = nullptr;

  // Forgets the drop target and whitens it.
  void _clean_drag_onto();

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  // Dragging: a circle's centre moves its circle; a point of a cable or shackle lets go of its
  // connections at the first move and looks for a shackle point or circle centre to drop onto.
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  // Dropping: connects to the drop target, or puts a shackle's point back on its shackle.
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void drag_to(QGraphicsSceneMouseEvent* event);
  void drop(QGraphicsSceneMouseEvent* event);

  struct ShapeCache {
    QRectF rect;
    QPen pen;
    QPainterPath shape;
  };
  mutable std::optional<ShapeCache> shape_cache_;
};

// The item of a point, which the layout reads. AttributeError for a point without one (an error
// of the caller's order: sync_from_model makes every point's item first).
ViewPoint& point_item(const std::shared_ptr<velm_rigging::Point>& point);

// A sling or grommet: a polyline through its points' items in its palette colour.
class ViewCable : public QGraphicsPathItem, public ViewItemBase {
 public:
  enum { Type = UserType + 2 };
  ViewCable(std::shared_ptr<velm_rigging::Cable2D> cable, RiggingView* rv,
            QGraphicsItem* parent = nullptr);
  int type() const override { return Type; }

  // Puts each free interior point midway between its neighbours (one pass, first to last).
  void update_positions();
  // Sets the pen (palette colour, or (254, 0, 254) while the cable is not valid) and redraws.
  void update_path();

  std::shared_ptr<velm_rigging::Cable2D> cable;
  double linewidth = 2;
  velm::Color color{};

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
};

// A connection: a dotted dark-grey line between its two points' items.
class ViewConnection : public QGraphicsPathItem, public ViewItemBase {
 public:
  enum { Type = UserType + 3 };
  ViewConnection(std::shared_ptr<velm_rigging::Connection2D> connection, RiggingView* rv,
                 QGraphicsItem* parent = nullptr);
  int type() const override { return Type; }

  void update_path();

  std::shared_ptr<velm_rigging::Connection2D> connection;

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
};

// A shackle: its icon, bow up or down, disabled while not connected at both ends. Its points have
// items of their own, which it places.
class ViewShackle : public QGraphicsSvgItem, public ViewItemBase {
 public:
  enum { Type = UserType + 4 };
  ViewShackle(std::shared_ptr<velm_rigging::Shackle2D> shackle, RiggingView* rv,
              QGraphicsItem* parent = nullptr);
  int type() const override { return Type; }

  // Loads the icon of the shackle's validity and orientation when it is not the loaded one.
  void update_pixmap();
  // Places the points (and what hangs on them as cable points, and connecting_shackle when given)
  // unless the item moved less than 2 since the last placement and force_update is false.
  void update_positions(bool force_update = false,
                        const std::shared_ptr<velm_rigging::Shackle2D>& connecting_shackle = {});

  std::shared_ptr<velm_rigging::Shackle2D> shackle;
  bool positionFixed = false;
  std::optional<QPointF> old_pos;
  QString _current_url;
  // Working values of the edit window.
  std::optional<std::array<double, 3>> _global_position;
  std::optional<QPointF> _pos2d;

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
};

// A circle: the label with its host circle's name; the centre is its point's item.
class ViewCircle : public QGraphicsSimpleTextItem, public ViewItemBase {
 public:
  enum { Type = UserType + 5 };
  // The centre point's item must exist (sync_from_model makes point items first).
  ViewCircle(std::shared_ptr<velm_rigging::Circle2D> circle, RiggingView* rv);
  int type() const override { return Type; }

  // The centre marker, null when the centre point has no item.
  ViewPoint* visual() const;
  // Places the label beside the centre, pulls connected cable points onto it and hangs connected
  // shackles from it.
  void update_positions();
  // The scene rectangle that update_positions gives the label for a centre at `centre`: beside it,
  // on the side away from the line x = 0, its top edge at the centre's height.
  QRectF label_rect_at(const QPointF& centre) const;

  std::shared_ptr<velm_rigging::Circle2D> circle;
  // Working values of the edit window.
  std::optional<std::array<double, 3>> _global_position;
  std::optional<std::array<double, 3>> _global_axis;
  std::optional<QPointF> _pos2d;

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
};

// The view's scene: a key press goes to the view, which takes the Delete key and passes every other
// key on to the widgets that hold the view; a mouse release goes through the view to the standard
// handling.
class RiggingScene : public QGraphicsScene {
 public:
  explicit RiggingScene(RiggingView* rv) : rv_(rv) {}
  void standard_mouse_release(QGraphicsSceneMouseEvent* event) {
    QGraphicsScene::mouseReleaseEvent(event);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  RiggingView* rv_;
};

class RiggingView {
 public:
  using ClickHook = std::function<void(QGraphicsItem* item, QGraphicsSceneMouseEvent* event)>;
  using ReleaseHook = std::function<void(QGraphicsSceneMouseEvent* event)>;

  explicit RiggingView(std::shared_ptr<velm_rigging::Model2D> model);
  ~RiggingView();
  RiggingView(const RiggingView&) = delete;
  RiggingView& operator=(const RiggingView&) = delete;

  const std::unique_ptr<RiggingScene> scene;
  std::shared_ptr<velm_rigging::Model2D> model;
  std::vector<ViewCable*> vcables;
  std::vector<ViewPoint*> vpoints;
  std::vector<ViewShackle*> vshackles;
  std::vector<ViewCircle*> vcircles;
  std::vector<ViewConnection*> vconnections;
  // Told after each edit the user made in the view; null: nothing.
  std::function<void()> onUserChanged;
  // Told when the Delete key is pressed in the scene; null: nothing.
  std::function<void()> onDeleteKeyPressed;
  // Told before every change the view makes to the model (the owner stops its background solve).
  std::function<void()> before_model_change;
  // Replaceable per view; items call whatever they hold at the time of the event. The defaults
  // write console lines.
  ClickHook left_clicked;
  ClickHook right_clicked;
  ReleaseHook mouse_released;

  void SceneMouseReleaseEvent(QGraphicsSceneMouseEvent* event);
  void SceneKeyPressEvent(QKeyEvent* event);
  void on_user_changed_event();
  // The palette entry at i_color modulo the palette length (a non-negative remainder).
  velm::Color give_next_color(int64_t i_color) const;
  // Marks a cable (wide line) or a shackle (Qt's selection); anything else clears the selection.
  void set_selected(QGraphicsItem* item);
  // Creates and retires items so that there is exactly one per model element.
  void sync_from_model();
  // The layout pass: pushes circle centres apart, lets the circles hang what is connected to them,
  // relaxes free cable points, pushes shackles apart and free cable points off everything but
  // cables, and redraws. Moves items only, never changes the model. A push that does not come
  // free (a non-finite position, or MAX_PUSH_STEPS steps) is given up with a line to the GUI log.
  void update_positions();
  // Model edits by dragging a point onto another and off it; each change of the model is told to
  // before_model_change first and ends with sync_from_model, update_positions and
  // on_user_changed_event. A refused drop writes a console line and changes nothing.
  void connect_points(ViewPoint* point1, ViewPoint* point2);
  void disconnect_point(ViewPoint* point);
  // The item is one of those the view shows now.
  bool contains(const QGraphicsItem* item) const;

  // Calls before_model_change when set.
  void notify_before_model_change();

 private:
  // Takes a removed item off the scene into the retired list and expires its element's `visual`.
  void retire(QGraphicsItem* item, ViewItemBase& base);
  std::vector<std::unique_ptr<QGraphicsItem>> retired_;
};

// The press protocol of every item: the right button to right_clicked, the left to left_clicked;
// the event stays accepted, so the item takes the mouse.
void press_to_hooks(QGraphicsItem* item, RiggingView& rv, QGraphicsSceneMouseEvent* event);

}  // namespace velm_rigging_gui
