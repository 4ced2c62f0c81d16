// Cable: a rope over points and circles, with its stiffness, its route (one entry per pass over a
// connection) and its friction per friction point.
//
//   auto c = s->new_cable("C", {.connections = {"A", "Sheave", "B"}, .length = 9.5, .EA = 1e5});
//   c->update_connections({.friction_type = std::vector{FrictionType::Force},
//                          .friction_force_factor = std::vector<std::optional<double>>{0.1}});
//
// A cable is a loop when its first and last connection are the same node and _set_no_loop() was not
// called; the last entry then closes the loop and stands for the first pass. Friction points: one
// per pass but the last on a loop (entry 0 at the first connection), one per pass but the two ends
// on an open cable. update_connections changes the route and every vector in one checked step.
//
// The path of the cable is computed by velm/solver/cable_geometry from route(), the flat
// description of the passes at the current positions, and cached until a position, radius, axis
// or the route changes. Tension and friction results come from the static solver (`results`).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velm/core/friction_type.h"
#include "velm/scene/node.h"
#include "velm/solver/cable_geometry.h"

namespace velm {

// Points of a drawn cable [m, global] with the tension at each point [kN].
struct CableDrawingData {
  std::vector<Vector3> points;
  std::vector<double> tensions;
};
// A drawing hook, given the drawing resolutions of cable sag and of a cable over a circle.
using DrawingDataOverride =
    std::function<CableDrawingData(int resolution_cable_sag, int resolution_cable_over_circle)>;

using OptionalReals = std::vector<std::optional<double>>;

// The flat description of a route over `connections` (Points and Circles) at their present
// positions, one flag, offset and winding angle per pass: what Cable::route() gives for a cable
// of diameter 0 with these vectors. The geometry of a route can so be weighed without making a
// cable.
solver::CableRoute route_over(const std::vector<NodePtr>& connections,
                              const std::vector<bool>& reversed, const std::vector<double>& offsets,
                              const std::vector<double>& max_winding_angles, bool is_loop,
                              double length);

// What the cable geometry said of a route it refused (solver::RouteRefused), said of the cable
// named `cable` over `connections`: the cable and the connection by their names (the connection
// counted from 0, as `connections` lists it), and what to change where the reason the refusal
// carries makes that clear ("Cable geometry of 'Sling': connection 1 ('Hook') lies too far away,
// ..."). `advice`, where given, follows in place of what the reason says ("; ..." or ": ...").
std::string route_refused_text(const std::string& cable, const std::vector<NodePtr>& connections,
                               const solver::RouteRefused& refused,
                               const std::optional<std::string>& advice = std::nullopt);

// What update_connections changes; an absent member keeps its value.
struct CableRouteUpdate {
  std::optional<std::vector<FrictionType>> friction_type{};
  std::optional<OptionalReals> friction_force_factor{};
  std::optional<OptionalReals> pin_position_cable{};
  std::optional<OptionalReals> pin_position_circle{};
  std::optional<std::vector<NodeRef>> connections{};
  std::optional<std::vector<bool>> reversed{};
  std::optional<std::vector<double>> max_winding_angles{};
  std::optional<std::vector<double>> offsets{};
};

class Cable : public virtual Node {
 public:
  Cable() = default;
  static const ClassInfo& static_class_info();
  const ClassInfo& class_info() const override { return static_class_info(); }

  // --- properties
  double EA() const;  // [kN], 0 or more
  void set_EA(double v);
  double diameter() const;  // [m], 0 or more
  void set_diameter(double v);
  double length() const;  // unstretched [m], above 0
  void set_length(double v);
  double mass_per_length() const;  // [t/m], 0 or more
  void set_mass_per_length(double v);

  // --- route: one entry per pass
  std::vector<NodePtr> connections() const;
  std::vector<bool> reversed() const;
  std::vector<double> offsets() const;             // [m]
  std::vector<double> max_winding_angles() const;  // [deg]
  // --- friction: one entry per friction point
  std::vector<FrictionType> friction_type() const;
  OptionalReals friction_force_factor() const;
  OptionalReals pin_position_cable() const;   // fraction of the length from the start
  OptionalReals pin_position_circle() const;  // fraction of a turn from the reference direction

  // Single setters; a new number of connections resizes every vector, keeping entries by position
  // and giving new positions their defaults.
  void set_connections(const std::vector<NodeRef>& connections);
  void set_reversed(const std::vector<bool>& v);
  void set_offsets(const std::vector<double>& v);
  void set_max_winding_angles(const std::vector<double>& v);
  void set_friction_type(const std::vector<FrictionType>& v);
  void set_friction_force_factor(const OptionalReals& v);
  // Replaces the route and the vectors in one step; ValueError listing the problems (and nothing
  // changed) for an inconsistent set.
  void update_connections(const CableRouteUpdate& update);

  bool _isloop() const;
  void _set_no_loop();
  void _unset_no_loop();
  // Number of friction points of the current route.
  size_t friction_point_count() const;

  // The connections as nodes of `scene`: each a Point or Circle, at least two, no node twice in a
  // row; ValueError naming the problem otherwise. `name` is the cable's, for the messages.
  static std::vector<NodePtr> _check_and_convert_connections(
      const Scene& scene, const std::string& name, const std::vector<NodeRef>& connections);
  // Problems of a set of friction vectors, one entry per friction point at `connections`; empty
  // when acceptable. Rules: a factor may be None only at Pinned or No, is a number, and lies
  // between -1 and 1 at Force; positions lie in [0, 1] or are None; a Pinned entry needs a
  // position along the cable unless it is the single one of a loop, or it sits at the first
  // connection that is end A (a loop's start, position 0) or at the last that is end B. Where the
  // last connection is the turn of a line laid out and back (`last_con_is_turn`), positions count
  // along the way out, 1 at its half of the rope: the turn's lies in [0, 2], past 1 where the
  // turn lies beyond that half, along the way back.
  static std::vector<std::string> check_friction_vector_properties(
      const std::vector<NodePtr>& connections, const std::vector<FrictionType>& friction_type,
      const OptionalReals& friction_force_factor, const OptionalReals& pin_position_cable,
      const OptionalReals& pin_position_circle,
      bool is_loop_with_single_positional_connection = false, bool first_con_is_endA = false,
      bool last_con_is_endB = false, bool last_con_is_turn = false);

  // --- drawing
  bool _draw_fat() const;
  void set__draw_fat(bool v);
  const DrawingDataOverride& _get_drawing_data_override() const;
  void set__get_drawing_data_override(DrawingDataOverride f);

  // --- solver results
  struct Results {
    double tension = 0.0;                 // largest span tension [kN]
    std::vector<double> span_tensions;    // per free span, in route order [kN]
    std::vector<double> friction_forces;  // per friction point: T_after - T_before [kN]
    // F that the first Pinned connection needs, none without one.
    std::optional<double> calculated_friction_factor;
  };
  Results results;
  double tension() const;
  std::vector<double> friction_forces() const;
  std::optional<double> calculated_friction_factor() const;

  // --- geometry
  // The flat description of the route at the current positions, with the cable's diameter.
  solver::CableRoute route() const;
  // The geometry for the current positions; recomputed when the cache is stale.
  const solver::CableGeometry& geometry() const;
  bool geometry_is_stale() const;
  // Recomputes the path now.
  void update() const;
  double stretch() const;  // [m]
  std::vector<double> segment_lengths() const;
  std::vector<double> angles_at_connections() const;  // wrap per pass [deg]
  Vector3 get_point_along_cable(double fraction) const;
  // Per pass: the pin positions (cable, circle) at which sticky friction holds the geometry.
  std::pair<OptionalReals, OptionalReals> get_zero_friction_sticky_data_from_current_geometry()
      const;
  // Per pass: where pins at the cable's own places on its circles (`pin_position_circle`) hold
  // the present geometry, as the static solver holds a Pinned pass on its wrap (a pin beside the
  // wrap at its nearer end), a fraction of the length from the start as the first of the pair
  // above counts it. Entries for every pass, pinned or not.
  std::vector<double> pin_places_in_current_geometry() const;
  // The cable's own drawing data (not the override): the path with arcs in steps of at most a
  // turn / resolution_cable_over_circle, each point with the tension of its span.
  CableDrawingData get_drawing_data(int resolution_cable_sag,
                                    int resolution_cable_over_circle) const;
  // What the cable is drawn with: the override's data when one is set (it may call
  // get_drawing_data), else the cable's own.
  CableDrawingData drawing_data(int resolution_cable_sag, int resolution_cable_over_circle) const;

  // --- protocol
  std::vector<NodePtr> depends_on() const override;
  std::string give_python_code() const override;
  std::vector<std::string> warnings() const override;

 protected:
  void _release_references() override;

 private:
  friend class Scene;
  struct Route {
    std::vector<NodePtr> connections;
    std::vector<bool> reversed;
    std::vector<double> offsets;
    std::vector<double> max_winding_angles;
    std::vector<FrictionType> friction_type;
    OptionalReals friction_force_factor;
    OptionalReals pin_position_cable;
    OptionalReals pin_position_circle;
  };
  // Problems of a route for this cable (with the given no-loop flag).
  std::vector<std::string> route_problems(const Route& r, bool no_loop) const;
  void apply_update(const CableRouteUpdate& u, const std::string& property);
  void store_route(Route r, bool no_loop);
  static size_t friction_points(const Route& r, bool no_loop);
  static bool is_loop(const Route& r, bool no_loop);
  // Brings every vector to the number of passes and friction points of `r`.
  static void resize_vectors(Route& r, bool no_loop);

  double EA_ = 0.0;
  double diameter_ = 0.0;
  double length_ = 1.0;
  double mass_per_length_ = 0.0;
  Route route_;
  bool no_loop_ = false;
  bool draw_fat_ = false;
  DrawingDataOverride drawing_override_;
  uint64_t route_revision_ = 0;
  mutable std::optional<solver::CableGeometry> geometry_;
  mutable const Scene* geometry_scene_ = nullptr;
  mutable uint64_t geometry_scene_revision_ = 0;
  mutable uint64_t geometry_route_revision_ = 0;
};

}  // namespace velm
