// The schematic 2D model of a rigging string (Model2D): shackles, slings and grommets joined point
// to point between the upper and the lower circles of the user's scene, its topology edits and
// queries, the model circles kept in step with the host circles, the model's private scene, in
// which the string is built from host nodes and solved apart from the user's scene, the
// linearisation of the string into one equivalent cable, and its full and simple representation in
// the user's scene. The items themselves are in hang_line_records.h; docs/rigging_string_model.md
// maps the model.
//
//   auto model = Model2D::create({upper1, upper2}, lower);   // a side is one circle or a list
//   auto shackle = Shackle2D::create(model);
//   model->shackles.push_back(shackle);
//   model->connect(shackle->top, model->upper_circles[0]->point);
//   model->T;   // private scene -> user's scene
//   model->update_private_scene(true);
//   auto nodes = model->create_full_representation_in_scene(scene, "rig/");
//
// The model reads its 2D view only through ViewItem (a point's, shackle's, circle's, connection's
// or cable's `visual`) and ViewHeights, so it needs no Qt Widgets: the view reads back on the GUI
// thread, and what the edit window's worker needs of the view is taken beforehand
// (take_view_heights).
#pragma once

#include <Eigen/Core>
#include <QPointF>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "velm/scene/frame.h"
#include "velm/scene/node.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/scene/visual.h"
#include "velm_rigging/records/hang_line_records.h"

namespace velm_rigging {

// The 2D view's item of a model item, as the model sees it. The view owns its items and hands each
// model item a std::shared_ptr handle, which it drops when the item leaves the view; the model item
// keeps a std::weak_ptr (`visual`). GUI thread only.
class ViewItem {
 public:
  virtual ~ViewItem() = default;
  // Position in the view's scene [view units, y downward].
  virtual QPointF pos() const = 0;
  virtual bool isUnderMouse() const = 0;
};

// The view heights of the end-circle points and of the shackles that have a live view item, by item
// identity. Taken on the GUI thread (Model2D::take_view_heights) and handed to work that runs on
// the edit window's worker, which reads nothing else of the view. Empty: the model is shown in no
// view.
class ViewHeights {
 public:
  // The view y of the item when it had a live view item when taken; none otherwise (also for an
  // item that is gone since).
  std::optional<double> circle_point_y(const Point& point) const;
  std::optional<double> shackle_y(const Shackle2D& shackle) const;
  bool empty() const { return circle_points_.empty() && shackles_.empty(); }

  void set_circle_point_y(const std::shared_ptr<Point>& point, double y);
  void set_shackle_y(const std::shared_ptr<Shackle2D>& shackle, double y);

 private:
  // Keyed by address, checked against the weak reference so that an address that a later item
  // re-uses does not read as the earlier item.
  template <class T>
  struct Entry {
    std::weak_ptr<const T> item;
    double y = 0.0;
  };
  template <class T>
  static std::optional<double> find(const std::unordered_map<const T*, Entry<T>>& map,
                                    const T& item);

  std::unordered_map<const Point*, Entry<Point>> circle_points_;
  std::unordered_map<const Shackle2D*, Entry<Shackle2D>> shackles_;
};

// One side of a model: one host circle node or a list of them, as given (checked by Model2D).
struct CircleSide {
  template <class T>
  requires std::is_base_of_v<velm::Node, T> CircleSide(std::shared_ptr<T> one)
      : nodes{std::move(one)} {}
  CircleSide(std::vector<velm::NodePtr> list) : nodes(std::move(list)) {}
  CircleSide(std::initializer_list<velm::NodePtr> list) : nodes(list) {}
  CircleSide(const std::vector<std::shared_ptr<velm::Circle>>& list)
      : nodes(list.begin(), list.end()) {}

  std::vector<velm::NodePtr> nodes;
};

// A handle of any item of a model, as the edit window holds the item the user is editing.
using ModelItem =
    std::variant<std::shared_ptr<Point>, std::shared_ptr<Circle2D>, std::shared_ptr<Shackle2D>,
                 std::shared_ptr<Cable2D>, std::shared_ptr<Connection2D>>;

class Model2D : public std::enable_shared_from_this<Model2D> {
 public:
  // A model between the host circles of both sides, with one model circle per host circle and its
  // private scene set up. Both sides are checked before anything is built: AssertionError "Need at
  // least one upper circle", "Upper circles need to be Circle nodes", "Need at least one lower
  // circle", "Lower circles need to be Circle nodes". Fails as the private scene fails to build
  // (see create_private_scene).
  static std::shared_ptr<Model2D> create(const CircleSide& upper, const CircleSide& lower);
  Model2D(const Model2D&) = delete;
  Model2D& operator=(const Model2D&) = delete;

  // --- settings of the private model
  // The lower frame of the private model is placed this factor below the computed string length.
  double OVER_STRETCH_FACTOR = 1.1;
  // Child-fixed and fixed-to-parent flags of every geometric contact between two shackles.
  bool shackle_shackle_child_fixed = true;
  bool shackle_shackle_parent_fixed = true;

  // --- items, in the order in which they were added
  std::vector<std::shared_ptr<Shackle2D>> shackles;
  // The only record of the graph: points know nothing of their connections.
  std::vector<std::shared_ptr<Connection2D>> connections;
  std::vector<std::shared_ptr<Cable2D>> cables;
  // Model circles of each side, kept in step with the host circles of that side.
  std::vector<std::shared_ptr<Circle2D>> upper_circles;
  std::vector<std::shared_ptr<Circle2D>> lower_circles;

  // --- host circles of the user's scene (assign through the setters)
  std::vector<std::shared_ptr<velm::Circle>> _upper_circle_nodes;
  std::vector<std::shared_ptr<velm::Circle>> _lower_circle_nodes;

  // --- the private scene: made with the model, afterwards only cleared and rebuilt, never
  // replaced, so views built on it stay valid.
  const std::shared_ptr<velm::Scene> private_scene;
  std::shared_ptr<velm::Frame> upper_frame;  // "upper_frame", at the origin, fixed
  std::shared_ptr<velm::Frame> lower_frame;  // "lower_frame", free in z only
  std::shared_ptr<velm::Force> force;        // "force" on "force_point" of the lower frame [kN]
  // Private copies of the host circles of each side, named as the host circles.
  std::vector<std::shared_ptr<velm::Circle>> private_upper_circles;
  std::vector<std::shared_ptr<velm::Circle>> private_lower_circles;
  // Private scene -> user's scene: columns dx, dy, dz and the upper centre; Tinv the inverse.
  Eigen::Matrix4d T = Eigen::Matrix4d::Identity();
  Eigen::Matrix4d Tinv = Eigen::Matrix4d::Identity();
  // The private nodes of the last filling of the private model, in creation order.
  std::vector<velm::NodePtr> _rigging_nodes;

  // --- derived: the vertical distance of the schematic [m] and the equivalent linear cable
  std::optional<double> z_dist;
  std::optional<velm::Num> _linear_L0;      // unstretched length [m]
  std::optional<velm::Num> _linear_k;       // axial stiffness [kN/m]
  std::optional<velm::Num> _linear_weight;  // own weight [kN]
  std::string _linearization_info = "Not linearized yet";

  // Forgets the linearised properties, as a new model has them.
  void clear_autoderived_properties();

  // --- circles
  // The host circles of a side, as a new list.
  std::vector<std::shared_ptr<velm::Circle>> upper_circle_nodes() const;
  std::vector<std::shared_ptr<velm::Circle>> lower_circle_nodes() const;
  // Checks the list (the AssertionErrors of create; nothing changes on failure), stores it and
  // brings the model circles in line. Does not rebuild the private scene.
  void set_upper_circle_nodes(const std::vector<velm::NodePtr>& value);
  void set_lower_circle_nodes(const std::vector<velm::NodePtr>& value);
  // The model circles: upper, then lower, each in list order.
  std::vector<std::shared_ptr<Circle2D>> circles() const;
  // Brings both sides' model circles in line with their host circles.
  void create_or_update_model_circles();
  // One side: model circles whose host circle left the list are re-used for the host circles that
  // have none, else dropped, and their connections move to the side's last model circle (one info
  // line each); host circles still without one get a new model circle laid out in the view at
  // (60 i - 30 (n - 1), 20 distance_z).
  void _sync_cirlces(std::vector<std::shared_ptr<Circle2D>>& circles,
                     const std::vector<std::shared_ptr<velm::Circle>>& circle_nodes,
                     double distance_z);
  // `name` followed by the smallest counter from 1 that names no node of the private scene and no
  // private circle's part before its first "/".
  std::string available_name_like(const std::string& name) const;

  // --- the private scene
  // Clears the private scene and builds its skeleton: the frames, the load, the private copies of
  // the host circles, T and Tinv. The host circles are read and the names checked first, so a
  // refused rebuild leaves the private scene as it was (ValueError "The name '...' is already in
  // use" when a host circle is named as a skeleton node, or one circle is on both sides).
  void create_private_scene();
  // Rebuilds the private scene from the model: loose geometry leaves the model first, then the
  // skeleton is rebuilt, `_rigging_nodes` emptied and the private model filled. `view` is the only
  // thing of the 2D view that is read (empty: no view), so this may run on the edit window's worker
  // with heights taken before on the GUI thread. Failures pass on unchanged; the scene then holds
  // what was made up to the failure, and the next call starts from a cleared scene again.
  void update_private_scene(bool keep_rigging_string_length = false, const ViewHeights& view = {});
  // Fills the freshly rebuilt private scene: contact directions, vertical geometry, the lower
  // frame's height (unless the length is kept), then one Shackle per valid shackle, one geometric
  // contact per contact connection and one rope loop per valid cable, each appended to
  // `added_nodes_list` and tied to its item both ways. Nothing is undone on a failure.
  void fill_private_model(std::vector<velm::NodePtr>& added_nodes_list,
                          bool keep_rigging_string_length, const ViewHeights& view);
  // The private circle at which a contact or rope loop attaches to the point: an end circle's
  // private copy (found by name), or a shackle node's bow or pin. ValueError "Shackle '<id>' has no
  // node (yet), can not return VELM.Circle" and "Invalid connection on cable/sling".
  std::shared_ptr<velm::Circle> _give_VELM_circle_node(const std::shared_ptr<Point>& point) const;

  // --- contact directions: every connection between two rigid items (shackle ends and end
  // circles) becomes a geometric contact, with the parent item's point first.
  // The connections whose both points lie on a shackle or an end circle, in `connections` order.
  std::vector<std::shared_ptr<Connection2D>> connections_that_become_geometric_contacts() const;
  // Orders the points of every contact connection parent first, walking out from the end circles
  // (circles order) down every chain of shackles, then from the first remaining connection's
  // shackle for chains that hang from no circle; sets every shackle's `_has_parent`. ValueError "A
  // (string of) shackles can not be created between two endpoints - there needs to be a sling or
  // grommet somewhere in between"; AssertionError "Shackle already has a parent - circular
  // reference" for a ring of shackles, "Error in algorithm" for two joined circle points. Nothing
  // is rolled back on a failure.
  void set_connection_directions();
  // The walk below one shackle (its top's connections, then its bottom's), depth first.
  void _set_connection_directions_shackle(
      const std::shared_ptr<Shackle2D>& shackle,
      std::vector<std::shared_ptr<Connection2D>>& to_be_ordered);

  // --- vertical geometry: gives every point it can reach a height above the lower circles' level
  // [m] (`Point::vertical_position`) and finds `z_dist`, growing heights from both circle levels
  // until the two fronts meet. Points never reached keep none; when the fronts do not meet, z_dist
  // is none and the reached points keep their working values (negative on the upper side).
  // ValueError "Unknown circle" for a model circle of neither side; a shackle kind the catalogue
  // lacks fails as its lookup fails.
  void determine_geometry();

  // --- the 2D view
  // The view heights of the end-circle points and shackles that have a live view item. GUI thread.
  ViewHeights take_view_heights() const;

  // --- linearisation: the equivalent linear cable of the string
  // (hang_line_model_linearization.cpp) Rebuilds the private scene and solves it under one third
  // and two thirds of the highest MBL of the string's parts (at least 100 t) hung on the lower
  // frame, then stores the straight line through both load-length points: `_linear_L0` [m],
  // `_linear_k` [kN/m] and the mean carried own weight `_linear_weight` [kN]. `_linearization_info`
  // is set before any solve. True when stored; false when `termination_callback` (polled between
  // the steps and by both solves) asked to stop; none when a solve found no equilibrium. Nothing is
  // stored unless the result is true. ValueError "Error solving statics when deriving linearized
  // properties - Is the model sensible?" when the first solve raises, "Linearization failed - check
  // model" when both depths are equal or a value is not finite; catalogue and wire-estimate
  // failures come before any text is set. Touches only the private scene, so it runs on the edit
  // window's worker with `view` taken before on the GUI thread.
  std::optional<bool> derive_linearized_properties(std::function<bool()> termination_callback = {},
                                                   const ViewHeights& view = {});
  // derive_linearized_properties, never stopped, with the target scene's gui_solve_func (when it
  // has one) standing in for the private scene's during the call; the private scene's own is put
  // back on every way out.
  std::optional<bool> solve_derived_properties_using_target_scene_solve_func(
      const velm::Scene& target);
  // The same substitution around one solve_statics of the private scene; whether it converged.
  bool solve_private_model_using_target_scene_solve_func(const velm::Scene& target);

  // --- where a solve of a rebuilt private scene starts (hang_line_model_balance.cpp)
  // A rebuild places the shackles on the string's axis and the lower frame below its length, far
  // from balance. A string edited in small steps is solved again and again: a solve that starts
  // from the balance last found for the same items needs a few iterations instead of some forty.
  // The free degrees of freedom of the private scene at a balance, by the items they belong to.
  struct KeptBalance;
  // The balance the last solve with `keep` found; none before. Only the thread that solves the
  // private scene reads and writes it (the edit window's worker, in turn).
  std::shared_ptr<const KeptBalance> _kept_balance;
  // Solves the private scene with `solve` (true: in balance). The free degrees of freedom of each
  // shackle and each geometric contact start where the kept balance has them, when it was found on
  // the same skeleton (host circles unchanged) for the same item (a shackle of the same
  // orientation, a contact of the same connection, parent first as now); the lower frame's too
  // when any shackle, contact, sling or grommet of that balance is still in the scene. When
  // such a solve finds no balance and `stopped` does not answer true, the places of the rebuild are
  // put back and `solve` runs once more, so a string that solves from its rebuilt scene still
  // does. With `keep`, a balance found becomes the kept one. Failures of `solve` pass on.
  bool solve_private_scene_from_kept_balance(const std::function<bool()>& solve,
                                             const std::function<bool()>& stopped, bool keep);

  // --- the representations in the user's scene (hang_line_model_representations.cpp)
  // Copies the private shackles, geometric contacts and rope loops into `target`, mapped by T, with
  // `prefix` before every name but the user's circles, which contacts and slings use themselves.
  // Private names are first changed where needed so that every prefixed name is free in `target`
  // (those changes stay). Returns the new nodes: shackles, then contacts, then rope loops, none
  // managed. A failure part-way removes the nodes the call created before it passes on.
  std::vector<velm::NodePtr> create_full_representation_in_scene(
      velm::Scene& target, const std::string& prefix = "NAME_PREFIX_HERE");
  // The equivalent cable between the centres of the upper and the lower circles: one cable of
  // length L0 [m] and EA k L0 [kN], or, when the weight wt [kN] exceeds 0.001, two halves with a
  // body carrying the weight between them. Returns the new nodes in creation order, none managed;
  // a failure removes them again before it passes on (existing attachment points stay).
  std::vector<velm::NodePtr> create_simple_representation_in_scene(
      velm::Scene& target, double L0, double k, double wt,
      const std::string& prefix = "NAME_PREFIX_HERE");
  // None when the simple representation can be attached at both ends, else the reason (the upper
  // side's when both fail).
  std::optional<std::string> linearization_error() const;
  // Where a new point is to be made: on `parent` (a frame, or none for the world) at `position` in
  // its axes [m].
  struct CenterPosition {
    std::shared_ptr<velm::Frame> parent;
    velm::Vector3 position;
  };
  // The attachment of the simple representation at the centre of the circles (a non-empty list):
  // an existing point, or where to make one. ValueError with the reason when the circles are not
  // rigidly held by their common ancestor or, without one, by the world, or when the ancestor is
  // neither a circle, a point nor a frame.
  std::variant<std::shared_ptr<velm::Point>, CenterPosition> _get_point_at_center(
      const std::vector<std::shared_ptr<velm::Circle>>& circle_nodes) const;

  // --- topology: queries scan `connections`; points and connections are compared by identity, and
  // a point that is not the model's has no connections.
  // Circle points (upper, then lower), shackle tops, shackle bottoms, then each cable's points.
  std::vector<std::shared_ptr<Point>> points() const;
  // The first connection that holds both points (in either order), or null.
  std::shared_ptr<Connection2D> connection_between(const std::shared_ptr<Point>& point1,
                                                   const std::shared_ptr<Point>& point2) const;
  bool are_connected(const std::shared_ptr<Point>& point1,
                     const std::shared_ptr<Point>& point2) const;
  std::vector<std::shared_ptr<Connection2D>> connections_with_point(
      const std::shared_ptr<Point>& point) const;
  bool is_connected(const std::shared_ptr<Point>& point) const;
  // The points at the other end of the point's connections, in connection order.
  std::vector<std::shared_ptr<Point>> points_connected_to(
      const std::shared_ptr<Point>& point) const;
  // Either point of the connection lies on a cable.
  bool is_cable_to_something_connection(const Connection2D& connection) const;
  // The cable of the first point, else of the second; ValueError "No cable in connection".
  std::shared_ptr<Cable2D> get_cable_from_connection(const Connection2D& connection) const;
  // Appends a connection of the two points and re-lays the cables they lie on. ValueError "Already
  // connected" (nothing changes) when a connection holds both already.
  void connect(const std::shared_ptr<Point>& point1, const std::shared_ptr<Point>& point2);
  // Removes every connection of the point ("Disconnected!" on the console for each) and re-lays the
  // cables at both ends of each. ValueError "No such connection - can not disconnect" (nothing
  // changes) for a point without connections.
  void disconnect(const std::shared_ptr<Point>& point);

  // --- whole items and loose geometry. An item is loose when it is not held at both sides: a
  // shackle whose top or bottom is free, a cable connected to fewer than two points.
  // Some shackle, else some cable is loose (tested in list order, stopping at the first).
  bool has_loose_geometry() const;
  // A copy of the shackle or cable (new points, no connections) appended to its list. Checks first,
  // and changes nothing when they fail: AssertionError "Item must be a Shackle or a Cable, not a
  // <class name>" and "Item <item> not in model".
  ModelItem duplicate_item(const ModelItem& item);
  // Removes the shackle or cable and the connections that led to its points; the cables at their
  // far ends keep their points. The checks of duplicate_item.
  void delete_item(const ModelItem& item);
  // Removes the connections of which a point is not one of points(); whether it removed any.
  bool sanitize_connections();
  // Removes every connection of the point; no check, no console line, no re-laying.
  void delete_connections_to(const std::shared_ptr<Point>& point);
  // One pass over the shackles, then one over the cables: each item loose at its turn goes with its
  // connections. An item made loose only by a later removal stays (has_loose_geometry still true).
  void delete_loose_geometry();

  // --- the model's one stored form: the dictionary and its YAML text
  // "linear_L0", "linear_k", "linear_weight", "linear_info", "shackles", "cables", "connections".
  // ValueError "Unknown connection" (or naming the item) for a connection point the lists lack.
  velm::Value to_dict() const;
  // Replaces the shackles, cables, connections and linearised values by those of the dictionary,
  // all or nothing: after any failure the model is as before (console lines of fields read stay
  // written). TypeError "A rigging-string model must be a mapping, not <type>"; the failures of the
  // entries; AssertionError "Some connections were removed during loading".
  void from_dict(const velm::Value& d);
  // The YAML text of to_dict(); none when it cannot be written, the failure then going to the debug
  // log with the dictionary where that can be built.
  std::optional<std::string> to_yml() const;
  // from_dict of the YAML text; the reader refuses anything but plain data before the model
  // changes.
  void from_yml(std::string_view yml_string);

  // What a loaded dictionary puts in place at once.
  struct Content {
    std::vector<std::shared_ptr<Shackle2D>> shackles;
    std::vector<std::shared_ptr<Cable2D>> cables;
    std::vector<std::shared_ptr<Connection2D>> connections;
    std::optional<velm::Num> linear_L0, linear_k, linear_weight;
    std::string linearization_info = "Not linearized yet";
  };
  // Puts the content in place when sanitize_connections removes none of its connections; else the
  // model stays as it was and AssertionError "Some connections were removed during loading".
  void _replace_content(Content content);

  // --- the default model: one grommet from the first upper to the first lower circle that is not a
  // round bar, no shackles. The linearised values, circles and private scene are kept.
  // On the ValueError of the circle choice the model holds only the new, unconnected grommet.
  void set_default_model();
  // The first circle of each side that is not a round bar (is_roundbar read once for every circle).
  // ValueError "The default grommet can only be created between circles that are not roundbars.
  // Either the upper or the lower connection is missing a non-roundbar circle."
  static std::pair<std::shared_ptr<Circle2D>, std::shared_ptr<Circle2D>>
  get_upper_and_lower_circles_for_default_model(
      const std::vector<std::shared_ptr<Circle2D>>& upper_circles,
      const std::vector<std::shared_ptr<Circle2D>>& lower_circles);
  static std::pair<std::shared_ptr<velm::Circle>, std::shared_ptr<velm::Circle>>
  get_upper_and_lower_circles_for_default_model(
      const std::vector<std::shared_ptr<velm::Circle>>& upper_circles,
      const std::vector<std::shared_ptr<velm::Circle>>& lower_circles);

 private:
  Model2D();
  // The current distance between the frames that lays out new model circles [m].
  double layout_distance_z() const;
  void set_circle_nodes(bool upper, const std::vector<velm::NodePtr>& value);
};

namespace internal {
// How messages name a part of a model's dictionary: "connections[2]['from'] of the
// rigging-string model", "the rigging-string model" for the empty path.
std::string in_model(const std::string& path);
// The value under a required key of a part of the dictionary named `where` (in_model); KeyError
// "Missing key 'kind' in <where>".
const velm::Value& require(const velm::Dict& d, const std::string& key, const std::string& where);
// The part `v` as a mapping or a list; TypeError "<where> should be a mapping, got list".
const velm::Dict& mapping(const velm::Value& v, const std::string& where);
const velm::ValueList& list_of(const velm::Value& v, const std::string& where);
}  // namespace internal

namespace hang_line_model {
// Registers the modules the rigging-string model builds on (idempotent). The model's own classes
// are not known to model scripts: a rigging string stores its model as YAML text.
void register_module();
}  // namespace hang_line_model

}  // namespace velm_rigging
