// The items of the schematic 2D model of a rigging string: connection points (Point), shackles
// (Shackle2D), end circles (Circle2D), joints between two points (Connection2D) and slings or
// grommets (Cable2D). This header includes no node module, so the node modules that write back into
// the items (a shackle's _rigging_string_item, a rope loop's _model_reference) can include it while
// the model (hang_line_model.h) builds on them. What the items do that needs node modules or the
// model is defined with the model, in hang_line_model_items.cpp and hang_line_model_entries.cpp.
//
// Ownership: a model holds its items, an item its points, a connection its two points, all by
// std::shared_ptr. Every way back is a std::weak_ptr (an item's model, a point's parent, an item's
// node in the private scene, an item's view item), so no reference cycle exists and a dropped item
// or a deleted node reads as absent. Items, points and connections are compared by identity.
//
//   auto shackle = Shackle2D::create(model);         // its top and bottom have it as parent
//   auto cable = Cable2D::create(model);             // three points, at (-60, -60) to (60, 60)
//   model->connect(cable->points[0], shackle->top);  // re-lays the cable's points
//
// Items made with their default constructors belong to no model (the rope-loop tests use them);
// their points have no parent, and they answer every query as items without connections.
#pragma once

#include <QPointF>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velm/core/num.h"
#include "velm/core/settings.h"
#include "velm/core/value.h"
#include "velm_rigging/records/gear_specs.h"
#include "velm_rigging/records/rope_loop_analysis_data.h"

namespace velm {
class Circle;
}  // namespace velm

namespace velm_rigging {

class Model2D;
class ViewItem;
class Shackle;
class RopeLoop;
struct ShackleKindProperties;
class Circle2D;
class Shackle2D;
class Cable2D;

// Which end of a shackle is the bow; the integer is what a shackle entry stores.
enum class ShackleOrientation : int64_t { bowUp = 0, bowDown = 1 };

// The orientation of a stored integer, compared as numbers compare (1 and 1.0 are bowDown).
// ValueError "<repr> is not a valid ShackleOrientation" for any other value.
ShackleOrientation shackle_orientation_from_value(const velm::Value& value);

// The item that owns a point, and of which kind it is (also a shackle's working mark of the item it
// hangs from). Does not keep the item alive: an item that is gone reads as no parent.
class PointParent {
 public:
  PointParent() = default;
  explicit PointParent(std::weak_ptr<Circle2D> circle) : owner_(std::move(circle)) {}
  explicit PointParent(std::weak_ptr<Shackle2D> shackle) : owner_(std::move(shackle)) {}
  explicit PointParent(std::weak_ptr<Cable2D> cable) : owner_(std::move(cable)) {}

  // The owner when it is of that kind and alive, else null.
  std::shared_ptr<Circle2D> circle() const;
  std::shared_ptr<Shackle2D> shackle() const;
  std::shared_ptr<Cable2D> cable() const;
  // No owner, or one that is gone.
  bool is_none() const;

 private:
  std::variant<std::monostate, std::weak_ptr<Circle2D>, std::weak_ptr<Shackle2D>,
               std::weak_ptr<Cable2D>>
      owner_;
};

// A connection point of the model (not the host's point node).
class Point {
 public:
  Point() = default;
  Point(const Point&) = delete;
  Point& operator=(const Point&) = delete;

  // Set by the owning item right after it makes the point; a point never changes owner.
  PointParent parent;
  // First position of the point in the 2D view [view units, y downward]; absent until set.
  std::optional<QPointF> _suggested_position;
  // The 2D view's item of the point; empty or expired outside the view. GUI thread only.
  std::weak_ptr<ViewItem> visual;
  // Height above the lower circles' level [m], set by the model's geometry step; none until then.
  std::optional<velm::Num> vertical_position;

  // The diameter at the point [m]: a circle's diameter, a shackle's bow or pin diameter; none for a
  // point without parent. ValueError for a point of a cable, and for a shackle whose kind the
  // catalogue does not hold.
  std::optional<double> get_diameter() const;
};

// A catalogue shackle of a rigging string.
class Shackle2D : public std::enable_shared_from_this<Shackle2D> {
 public:
  // A shackle of no model; its points have no parent.
  Shackle2D();
  Shackle2D(const Shackle2D&) = delete;
  Shackle2D& operator=(const Shackle2D&) = delete;
  // A new shackle of the model (not added to its list), its points parented to it.
  static std::shared_ptr<Shackle2D> create(const std::shared_ptr<Model2D>& model);

  const std::shared_ptr<Point> top;     // upper connection point
  const std::shared_ptr<Point> bottom;  // lower connection point
  ShackleOrientation orientation = ShackleOrientation::bowUp;
  std::weak_ptr<Model2D> model;
  // Plain fields: they take whatever value is assigned, as the model's dictionary and the shackle
  // node hand it over.
  velm::Value kind = "GP800";        // key of the shackle catalogue
  velm::Value poslist_ID = "1";      // equipment id
  velm::Value poslist_remarks = "";  // equipment remarks
  // The shackle node built for the item in the model's private scene; none until then, and none
  // again once a rebuild has deleted it.
  std::weak_ptr<Shackle> node;
  // Working mark of the contact directions (Model2D::set_connection_directions): none, or the
  // circle or shackle item the shackle hangs from. Meaningless outside that step.
  PointParent _has_parent;
  // First position of the shackle in the 2D view; set by the edit window for a new shackle.
  std::optional<QPointF> _suggested_position;
  std::weak_ptr<ViewItem> visual;

  // --- sizes, looked up in the catalogue at every call, so a change of kind takes effect at once.
  // TypeError for a kind that is no text; ValueError for a kind the catalogue does not hold.
  ShackleKindProperties get_shackle_properties() const;
  double inside_length() const;     // [m]
  double get_bow_diameter() const;  // [m]
  double get_pin_diameter() const;  // [m]

  // With bowUp the bow is at top, with bowDown at bottom.
  bool is_bow(const Point& point) const;
  // Both points take part in a connection of the model.
  bool is_valid() const;
  // A new shackle of the same model with orientation, kind and equipment texts copied; new points,
  // no connections, no node, in no list of the model.
  std::shared_ptr<Shackle2D> duplicate() const;

  // The shackle entry of the model's dictionary: "orientation" (integer), "kind", "poslist_ID",
  // "poslist_remarks".
  velm::Value to_dict() const;
  // Reads a shackle entry, older files' "label" included. KeyError for a missing "orientation" or
  // "kind", ValueError for an orientation other than 0 or 1; a refused entry changes nothing.
  // Messages name the entry by `path` within the model's dictionary ("shackles[0]").
  void from_dict(const velm::Value& d, const std::string& path = "a shackle entry");
};

// An end circle of the string: stands for a host circle of the user's scene.
class Circle2D : public std::enable_shared_from_this<Circle2D> {
 public:
  explicit Circle2D(std::shared_ptr<velm::Circle> node);
  Circle2D(const Circle2D&) = delete;
  Circle2D& operator=(const Circle2D&) = delete;
  // A new model circle of the host circle (not null), its point parented to it.
  static std::shared_ptr<Circle2D> create(std::shared_ptr<velm::Circle> node);

  // The host circle; the model's circle synchronisation may hand the item another one.
  std::shared_ptr<velm::Circle> node;
  const std::shared_ptr<Point> point;
  std::weak_ptr<ViewItem> visual;

  bool is_roundbar() const;
  double get_diameter() const;  // twice the host circle's radius [m]
};

// A joint between two points of the model; the first is written as "from", the second as "to".
class Connection2D {
 public:
  // A connection with no points yet, as the model makes it before reading its entry.
  Connection2D() = default;
  Connection2D(std::shared_ptr<Point> a, std::shared_ptr<Point> b);
  Connection2D(const Connection2D&) = delete;
  Connection2D& operator=(const Connection2D&) = delete;

  // Either entry may be replaced in place (the circle synchronisation does so).
  std::array<std::shared_ptr<Point>, 2> points;
  // The sling or grommet that passes this connection takes the reverse of its optimum direction.
  bool do_reverse_optimum = false;
  std::weak_ptr<ViewItem> visual;

  // The connection entry, its point references counted in the model's current lists. ValueError
  // "Unknown connection" for a point without parent, and for an item the model's lists do not hold.
  velm::Value to_dict(const Model2D& model) const;
  // Replaces both points by the ones the entry names in the model, and takes "do_reverse_optimum"
  // when given. ValueError "unknown connection kind: <kind>" and for a shackle location other than
  // "top" or "bottom", KeyError for a missing key, IndexError for a position outside its list,
  // each naming the entry, the reference and the key; a refused entry changes nothing.
  void from_dict(const Model2D& model, const velm::Value& d,
                 const std::string& path = "a connection entry");
  // The same, with cable and shackle positions counted in the given lists (a model being loaded
  // reads its connections against the items it has not yet put in place); messages name the entry
  // by `path` within the model's dictionary ("connections[2]").
  void from_dict(const Model2D& model, const velm::Value& d,
                 const std::vector<std::shared_ptr<Shackle2D>>& shackles,
                 const std::vector<std::shared_ptr<Cable2D>>& cables,
                 const std::string& path = "a connection entry");
};

// A sling or grommet of a rigging string: the ordered chain of points it passes.
class Cable2D : public std::enable_shared_from_this<Cable2D> {
 public:
  // A cable of no model, with three points at (-60, -60), (0, 0) and (60, 60) and no parent.
  Cable2D();
  Cable2D(const Cable2D&) = delete;
  Cable2D& operator=(const Cable2D&) = delete;
  // A new cable of the model (not added to its list) through the points a, b and c; each one left
  // null is a new point at (-60, -60), (0, 0) and (60, 60) respectively. All three get the cable as
  // parent.
  static std::shared_ptr<Cable2D> create(const std::shared_ptr<Model2D>& model,
                                         std::shared_ptr<Point> a = nullptr,
                                         std::shared_ptr<Point> b = nullptr,
                                         std::shared_ptr<Point> c = nullptr);

  // Ends first and last, in between the points the cable passes over and free points.
  std::vector<std::shared_ptr<Point>> points;
  std::weak_ptr<Model2D> model;
  // User data of the sling or grommet. The rope loop built from the item holds a copy of it and
  // writes every change of its own data back into this record, so both stay in step.
  std::shared_ptr<RopeLoopUserProperties> item = std::make_shared<RopeLoopUserProperties>();
  // Code-check data; the rope loop built from the item holds this very record.
  std::shared_ptr<RopeLoopAnalysisData> tackle_study_data =
      std::make_shared<RopeLoopAnalysisData>();
  // Per connection of the rope loop built from the item: whether it passes it reversed, and its
  // offset [m]. None until the model or the node writes them.
  std::optional<std::vector<bool>> routing;
  std::optional<std::vector<velm::Num>> offsets;
  // Palette index of the cable in the 2D view.
  int64_t i_color = 0;
  // The colour the 2D view gives the cable; absent until it does.
  std::optional<velm::Color> color;
  std::weak_ptr<ViewItem> visual;
  // The sling or grommet built for the item in the private scene; none until then.
  std::weak_ptr<RopeLoop> node;

  // "Cable2D (<poslist_ID>)".
  std::string str() const;
  // A new cable of the same model with three new points and this item's user data but its label;
  // default analysis data, no routing, in no list of the model.
  std::shared_ptr<Cable2D> duplicate() const;
  // Copies every user-data field but label into item (the same record object).
  void set_from_data(const RopeLoopUserProperties& data);
  // The cable is connected to at least two points.
  bool is_valid() const;
  // For each point in order, the points the model connects it to; repeats included.
  std::vector<std::shared_ptr<Point>> connected_to_points() const;
  // Diameters [m] at the first and the last point the cable is connected to; (0, 0) with fewer than
  // two. The failures of Point::get_diameter.
  std::pair<std::optional<double>, std::optional<double>> get_endpoints_diameters() const;
  // Connects `point` to `to_point` in the model, then re-lays the points.
  void connect_point(const std::shared_ptr<Point>& point, const std::shared_ptr<Point>& to_point);
  // Re-lays the chain after a change of connections: a free point between every two connected
  // neighbours, and no two neighbouring free points while the cable has more than three points. A
  // free point the 2D view has under the mouse survives. GUI thread (reads the view items).
  void _update_points();

  // The cable entry of the model's dictionary: "n_points", the user-data fields, "routing",
  // "offsets" and "tackle_study_data".
  velm::Value to_dict() const;
  // Reads a cable entry, repairing what older files lack, and writes one console line per user-data
  // field it reads. KeyError for a missing required key, ValueError for an n_points that is no
  // integer from 0 to 10000, TypeError for a value a typed field cannot hold; a refused entry
  // changes nothing of the cable (console lines of the fields read before the failure stay
  // written). Messages name the entry by `path` within the model's dictionary ("cables[1]").
  void from_dict(const velm::Value& d, const std::string& path = "a cable entry");
};

}  // namespace velm_rigging
