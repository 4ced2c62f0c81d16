// RopeLoop: the scene node of one sling (two eyes, two splices) or one grommet (an endless loop).
// It runs over points and circles of the scene and builds the host cables, points and bodies that
// the solver works with (its managed nodes), and keeps them in step with its user data, its
// connections and its routing and friction vectors.
//
//   auto data = std::make_shared<RopeLoopUserProperties>();
//   data->type = SLING;
//   auto sling = RopeLoop::create(*s, "Sling", {"PinA", "PinB"}, {.data = data});
//   sling->set_length(25.0);                        // refreshes the managed cable
//   sling->update_connections({.reversed = std::vector<bool>{false, true}});
//
// In scripts: RopeLoop(s, 'Sling', connections=('PinA', 'PinB'), data=user_data,
// sling_model=SlingModel.LUMPED).
//
// Managed nodes, named "<name>/<suffix>": a mean sling has one cable "_main" from the centre of pin
// A over the intermediate connections to the centre of pin B; a lumped or accurate sling has four
// splice bodies with a point each and five cables (main part, two eyes, two splices); a grommet has
// one cable "_grommet" that closes over its connections (CIRCLE) or runs out and back (LINE).
//
// Vectors: `reversed`, `offsets` and `max_winding_angles` hold one entry per connection; the four
// friction vectors one per friction point (n - 2 for a sling, whose eyes have none; n for a
// grommet). The getters read what the managed main cable carries.
//
// Every change that ends in a refresh of the managed nodes is all or nothing: when the refresh
// fails, the node's data, vectors and managed nodes are put back as they were and the failure
// passes on.
//
// Sources: rope_loop.cpp (construction, what scripts see) and the topic files rope_loop_managed
// (the managed nodes), _updates (their refresh), _connections (the vectors and their one update),
// _data (the user data), _drawing (a mean sling as the host draws it), _routing (the routing with
// the least stretch), _sticky (pins where the geometry holds the rope, the older friction vector,
// default offsets) and _script (the model script).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velm/core/friction_type.h"
#include "velm/scene/bases.h"
#include "velm/scene/cable.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm_rigging/records/gear_specs.h"
#include "velm_rigging/records/local_factors.h"
#include "velm_rigging/records/mixins.h"
#include "velm_rigging/records/rope_loop_analysis_data.h"

namespace velm_rigging {

// Routing of a grommet: CIRCLE closes the loop over its connections (first and last differ); LINE
// runs out over every connection and back over the intermediate ones.
enum class RopeLoopMode { CIRCLE = 0, LINE = 1 };

// How a sling is modelled: LUMPED and ACCURATE by separate cables for the eyes, splices and main
// part between four splice bodies (the bodies carry the mass, or the cables do), MEAN by one
// equivalent cable.
enum class SlingModel { LUMPED = 0, MEAN = 1, ACCURATE = 2 };

// The four friction vectors, one entry per friction point.
struct FrictionVectors {
  std::vector<velm::FrictionType> friction_type;
  velm::OptionalReals friction_force_factor;
  velm::OptionalReals pin_position_cable;
  velm::OptionalReals pin_position_circle;
};

// The number of friction points of a rope loop over `connections` connections: a sling has none
// at its two eyes (n - 2), a grommet one at each connection (n). Below two connections a sling's
// count is negative; the checks report it as it is, so no lower bound.
long friction_point_count(bool sling, size_t connections);
// The entries a friction vector of such a loop is given: the count, and none for a negative one.
size_t friction_vector_size(bool sling, size_t connections);

// Converts the older single friction vector (a factor per friction point, None at the one pinned
// point): a factor becomes Force with that factor, None becomes Pinned; no pin positions.
// ValueError "There can only be one None in the friction vector" for more than one None.
FrictionVectors backwards_compatibility_friction_vector_to_sticky_friction_vectors(
    const velm::OptionalReals& friction);

// What a new RopeLoop is given besides its scene, name and connections; absent vectors take their
// defaults. The node takes a copy of `data`; it keeps `analysis_data` itself, unless another rope
// loop of the scene holds that record (then a copy).
struct RopeLoopArgs {
  // None: a default record (a grommet). Its type is SLING or GROMMET (AssertionError otherwise).
  std::shared_ptr<RopeLoopUserProperties> data{};
  RopeLoopMode mode = RopeLoopMode::CIRCLE;
  std::optional<std::vector<bool>> reversed{};
  std::optional<std::vector<double>> offsets{};             // [m]
  std::optional<std::vector<double>> max_winding_angles{};  // [deg]
  std::optional<velm::OptionalReals> friction{};            // the older form; deprecated
  std::optional<std::vector<velm::FrictionType>> friction_type{};
  std::optional<velm::OptionalReals> friction_force_factor{};
  std::optional<velm::OptionalReals> pin_position_cable{};
  std::optional<velm::OptionalReals> pin_position_circle{};
  std::shared_ptr<RopeLoopAnalysisData> analysis_data{};
  std::shared_ptr<RopeLoopAnalysisData> safety_factors{};  // older name of analysis_data
  SlingModel sling_model = SlingModel::MEAN;
};

// A rope loop's code-check input: the record it holds, shared with whoever gave it. Taking a record
// enters the rope loop in the record's holders and takes it out of those of the record it held,
// so that every record knows the rope loops that hold it (RopeLoopAnalysisData::holders).
// Reads as the std::shared_ptr it holds.
class HeldAnalysisRecord {
 public:
  explicit HeldAnalysisRecord(const RopeLoop& holder) : holder_(holder) {}
  ~HeldAnalysisRecord() { *this = nullptr; }
  HeldAnalysisRecord(const HeldAnalysisRecord&) = delete;
  // Takes the record that `other` holds.
  HeldAnalysisRecord& operator=(const HeldAnalysisRecord& other) { return *this = other.record_; }
  HeldAnalysisRecord& operator=(std::shared_ptr<RopeLoopAnalysisData> record) {
    if (record == record_) return *this;
    if (record) record->holders.add(&holder_);
    if (record_) record_->holders.remove(&holder_);
    record_ = std::move(record);
    return *this;
  }

  const std::shared_ptr<RopeLoopAnalysisData>& get() const { return record_; }
  operator const std::shared_ptr<RopeLoopAnalysisData>&() const { return record_; }
  RopeLoopAnalysisData* operator->() const { return record_.get(); }
  RopeLoopAnalysisData& operator*() const { return *record_; }
  explicit operator bool() const { return record_ != nullptr; }
  friend bool operator==(const HeldAnalysisRecord& a,
                         const std::shared_ptr<RopeLoopAnalysisData>& b) {
    return a.record_ == b;
  }
  friend bool operator==(const HeldAnalysisRecord& a, const HeldAnalysisRecord& b) {
    return a.record_ == b.record_;
  }

 private:
  const RopeLoop& holder_;
  std::shared_ptr<RopeLoopAnalysisData> record_;
};

class RopeLoop : public velm::NodePurePython, public velm::HasContainer, public HasPoslist {
 public:
  RopeLoop() = default;
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  // Makes the node and its managed nodes. Checks every argument before anything is made; a
  // failure leaves nothing behind (no node, no managed node, the name free, no observer).
  static std::shared_ptr<RopeLoop> create(velm::Scene& scene, const std::string& name,
                                          const std::vector<velm::NodeRef>& connections,
                                          RopeLoopArgs args = {});

  // --- fields
  // The code-check input; other parts of the package read and replace it directly (a rigging
  // string gives its rope loops the record of their cable item, shared).
  HeldAnalysisRecord analysis_data{*this};
  // Gives the node `value` as its code-check input, as scripts do: the record itself, so that an
  // edit made through the giver's hands reaches the node, or a copy when another rope loop of the
  // scene holds it (two items are not one). A node built from a rigging-string item keeps the
  // item's record, shared with the item's other nodes, and takes the values given into it.
  void set_analysis_data(std::shared_ptr<RopeLoopAnalysisData> value);
  // What the rigging analysis's code check allowed the item last; never saved.
  std::optional<RopeLoopLocalFactors> _local_factors;
  // `_model_reference` (from HasPoslist): the rigging-string model item the node was built from,
  // or none. Its record `item` receives every change of the user data, its `routing` and
  // `offsets` the node's flags and offsets.

  // Managed nodes: `main` for every kind; the rest only for a lumped or accurate sling.
  std::shared_ptr<velm::Cable> main;
  std::shared_ptr<velm::RigidBody> sa1, sa2, sb1, sb2;
  std::shared_ptr<velm::Point> a1, a2, b1, b2;
  std::shared_ptr<velm::Cable> eyeA, eyeB, spliceA, spliceB;

  // --- host hooks and derived values
  std::vector<std::string> warnings() const override;
  velm::Vector3 get_annotation_position(const velm::Value& pos3d,
                                        const velm::Value& pos1f) const override;
  bool is_HMPE() const;
  // Splice-contact warnings of a mean sling; never raises.
  std::vector<std::string> _check_mean_sling_warnings() const;
  std::string item_description() const override;
  // "Sling" or "Grommet".
  std::string item_kind() const override;
  // True when the node is unmanaged or managed by a rigging string that is itself unmanaged.
  bool _managed_by_None_or_unmanaged_RiggingString() const;
  std::optional<std::vector<std::string>> _editor_widget_types_when_managed() const override;
  // The length tolerance [m] by which the analysis varies the item; ValueError when it is not
  // less than the item's ultimate length.
  double get_rigging_length_variation_delta() const;  // [m]
  std::array<bool, 5> _get_advanced_settings_dialog_settings() const;
  bool is_grommet_in_line_mode() const;
  bool is_grommet_in_circle_mode() const;

  // --- user data, one field at a time
  // Writes one field of the user data (permission, write, node family, refresh, model item).
  void _setdata(const velm::Value& value, const std::string& key);
  std::string type() const;
  // SLING or GROMMET; a switch reshapes the friction vectors and exchanges the managed nodes.
  void set_type(const std::string& value);
  SlingModel slingmodel() const { return _slingmodel; }
  void set_slingmodel(SlingModel value);
  std::string length_definition() const;
  void set_length_definition(const std::string& value);
  velm::Num length() const;  // [m], measured as length_definition says
  void set_length(velm::Num value);
  std::string wire_type() const;
  void set_wire_type(const std::string& value);
  velm::Num MBL_total() const;  // [t]
  // Positive, or -1 to estimate it (check_MBL_total).
  void set_MBL_total(velm::Num value);
  velm::Num diameter() const;  // [mm]
  void set_diameter(velm::Num value);
  velm::Num kgm() const;  // [kg/m]
  void set_kgm(velm::Num value);
  velm::Num EA() const;  // [kN]
  void set_EA(velm::Num value);
  // The equipment ID and remarks live in the user data. A number is taken as its text; ValueError
  // for anything else but text.
  std::string poslist_ID() const override;
  void set_poslist_ID(const velm::Value& value) override;
  std::string poslist_remarks() const override;
  void set_poslist_remarks(const velm::Value& value) override;
  // The equipment ID.
  std::string label() const override;
  velm::Num eyeA_length() const;  // [m]
  void set_eyeA_length(velm::Num value);
  velm::Num eyeB_length() const;
  void set_eyeB_length(velm::Num value);
  velm::Num spliceA_length() const;
  void set_spliceA_length(velm::Num value);
  velm::Num spliceB_length() const;
  void set_spliceB_length(velm::Num value);
  // Total mass [t]; stored as kgm. The equipment list shows it as the item's mass.
  double mass() const;
  void set_mass(velm::Num value);
  double poslist_mass() const override;
  // Total axial stiffness EA/L [kN/m]; stored as EA.
  double k_total() const;
  void set_k_total(velm::Num value);

  // --- managed nodes
  void dissolve() override;
  velm::Color color() const override { return _color; }
  // Passes the colour on to every managed node.
  void set_color(const velm::Color& color) override;

  // --- length and whole records
  // Ultimate length [m] (the nominal length with pins of 0 mm).
  double length_ultimate() const;
  void set_length_ultimate(velm::Num value);
  RopeLoopResolvedTotalProperties derived_total_properties() const;
  std::optional<ResolvedWireProperties> derived_wire_properties() const;
  // A copy of the user data.
  std::shared_ptr<RopeLoopUserProperties> data() const;
  // Makes a copy of `value` the user data and refreshes the managed nodes once. Checked as the
  // constructor checks a record. The giver's record stays the giver's: changing it later changes
  // no node.
  void set_data(const std::shared_ptr<const RopeLoopUserProperties>& value);
  // The user data itself (shared with a model item when the node was built from one).
  const std::shared_ptr<RopeLoopUserProperties>& _data() const { return data_; }

  // --- the family of managed nodes
  void update_type();
  void delete_managed_nodes();
  void _delete_vfc() override;
  void create_sling_nodes();
  // Refuses a mean sling with fewer than two connections or with an end that is not a circle.
  void check_mean_sling_connections() const;
  void create_sling_nodes_mean();
  void _remove_observers();
  void _add_observers();
  void on_observed_node_changed(const velm::NodePtr& changed_node) override;
  void create_sling_nodes_lumped();
  void create_sling_nodes_accurate();
  void _create_sling_nodes_discrete(bool mass_in_cable = false);
  void create_grommet_nodes();
  bool is_sling() const;
  bool is_grommet() const;
  // Sets every managed node from the user data and the vectors. An eye its lengths refuse is named
  // with the sling and the pin it hangs on (refuse_eye), other lengths it refuses with the sling
  // and the fields (refuse_lengths).
  void update_node_properties();

  // --- updates of the managed nodes
  void _update_grommet_nodes();
  void _update_sling_nodes_accurate();
  void _update_sling_nodes_lumped();
  void _update_sling_nodes_descrete(bool mass_in_cable = false);
  void _update_sling_nodes_mean();
  // Sets the "tension" limit of the managed main cable [kN].
  void apply_tension_limit(double Flimit);
  std::vector<velm::NodePtr> depends_on() const override;

  // --- connections and vectors
  std::vector<velm::NodePtr> connections() const;
  // Changes the connections, also their number: every vector keeps its entries by position and
  // gets defaults for new positions.
  void set_connections(const std::vector<velm::NodeRef>& value);
  std::vector<bool> reversed() const;
  void set_reversed(const std::vector<bool>& value);
  double tension() const;  // [kN]
  // Six numbers: the positions of the two splice bodies of end A (B) [m]; none for a grommet or
  // a mean sling.
  std::optional<std::vector<double>> spliceApos() const;
  void set_spliceApos(const std::vector<double>& value);
  std::optional<std::vector<double>> spliceBpos() const;
  void set_spliceBpos(const std::vector<double>& value);
  RopeLoopMode mode() const { return _mode; }
  void set_mode(RopeLoopMode value);
  // Removes friction settings that a change of type, data or mode made invalid, with a warning.
  void _make_friction_valid();
  void _set_valid_friction();
  // The friction vector with one entry per connection (the eyes of a sling get `insert_value`).
  velm::ValueList _make_connection_aligned_copy_of_friction_vector(
      const velm::ValueList& friction_vector, const velm::Value& insert_value = {}) const;
  bool _isloop() const;
  bool _is_grommet_in_linemode() const;
  // The managed main cable's per-pass friction factors for the node's per-point ones.
  velm::OptionalReals _rewrite_friction_factors_to_cable(
      const velm::OptionalReals& friction_values) const;
  // The main cable's values per pass (per friction entry) as one entry per connection (friction
  // point) of the node; ValueError for a count of the wrong parity.
  template <class T>
  std::vector<T> _rewrite_connection_values_to_ropeloop(const std::vector<T>& values) const {
    return {values.begin(),
            values.begin() + static_cast<long>(connection_values_kept(values.size()))};
  }
  template <class T>
  std::vector<T> _rewrite_friction_values_to_ropeloop(const std::vector<T>& values) const {
    return {values.begin(),
            values.begin() + static_cast<long>(friction_values_kept(values.size()))};
  }
  // n - 2 for a sling, n for a grommet (negative below two sling connections).
  long _required_friction_vector_length(
      const std::optional<std::vector<velm::NodeRef>>& connections = std::nullopt) const;
  // The problems of a set of vectors (absent ones: the node's), empty when it is consistent.
  std::vector<std::string> _check_friction_vectors(const velm::CableRouteUpdate& given = {}) const;
  // Checks the whole new set, stores it and refreshes the managed nodes; ValueError listing the
  // problems (nothing changed) otherwise.
  void update_connections(const velm::CableRouteUpdate& update);
  std::vector<double> max_winding_angles() const;
  void set_max_winding_angles(const std::vector<double>& value);
  std::vector<double> offsets() const;
  void set_offsets(const std::vector<double>& value);
  std::vector<velm::FrictionType> friction_type() const;
  velm::OptionalReals friction_force_factor() const;
  void set_friction_force_factor(const velm::OptionalReals& value);
  velm::OptionalReals pin_position_cable() const;
  velm::OptionalReals pin_position_circle() const;
  std::vector<double> friction_forces() const;  // [kN]
  // The older friction vector: refused both ways, pointing to its replacements.
  [[noreturn]] void friction() const;
  [[noreturn]] void set_friction(const velm::Value& value);
  [[noreturn]] void friction_deprecated() const;
  void set_friction_deprecated(const velm::OptionalReals& friction);
  void _set_default_offsets();

  // --- drawing of a mean sling
  // The sling as it hangs: the solved path of the main cable lengthened to the far sides of the
  // pins, with the eyes around the pins, the splices and the main part laid along it, and the
  // tension at each point. Where that cannot be drawn (an end without a direction in its pin's
  // plane, eyes and splices longer than the sling) it is the cable's own drawing, and nothing
  // where not even that can be. Never raises; every point is finite.
  velm::CableDrawingData override_mean_drawing_data(int resultion_cable_sag,
                                                    int resolution_cable_over_circle) const;

  // --- routing with the least stretch
  // Chooses `reversed` (and for a grommet `offsets`) so that the rope takes the shortest path over
  // its connections where they stand; ValueError when no candidate routing works.
  void set_optimum_connection_directions();
  void _set_optimum_connection_directions_sling(bool second_time_opposite_direction = true);
  void _set_optimum_connection_directions_grommet();
  // A grommet's candidates: every choice of flags (first entry slowest, true first), and of
  // sides (-1 or 1 where a connection needs a side, else 0). The search lays a pass half the
  // rope's diameter towards its side.
  std::vector<std::vector<bool>> _grommet_give_combinations_for_reversed() const;
  std::vector<std::vector<double>> _grommet_give_combinations_for_offsets() const;
  bool _grommet_needs_offsets_for_routing() const;

  // --- sticky friction
  // Pin positions (along the cable, on the circle) per friction point at which sticky friction
  // holds the present geometry without friction, in the node's own form.
  std::pair<velm::OptionalReals, velm::OptionalReals>
  get_zero_friction_sticky_data_from_current_geometry() const;
  // Pins the friction points there (through update_connections, which warns of each pass that
  // the pins can not hold there).
  void set_zero_friction_sticky_data_from_current_geometry();
  // A pass of a LINE-mode grommet that its pins hold elsewhere than the present geometry lays it:
  // at an intermediate connection the node holds the way out at its place there and the way back
  // at the mirror of it (at the one place of that connection's pin on its circle).
  struct MovedPass {
    size_t connection = 0;  // index into connections
    bool way_back = true;   // the pass on the way back, else the one on the way out
    // How far along the rope [m] the geometry lays that pass on from where the pins hold it
    // (negative: short of it).
    double moved = 0.0;
    // The rope [m] between that pass's pin and the nearer of the pins next to it along the rope:
    // the part whose length the move changes the most.
    double part_length = 0.0;
  };
  // The passes moved so at the connections that `types` (one per friction point) pin, held at the
  // node's own places (where it has them), as far as a solve held so moves them from the present
  // geometry; none for a sling or a CIRCLE-mode grommet, whose pins hold every pass where the
  // geometry lays it.
  std::vector<MovedPass> passes_moved_by_pins(const std::vector<velm::FrictionType>& types) const;
  // Holding passes elsewhere than the grommet hangs sliding is warned of where it moves the load in
  // a part of it by more than this share of held_load_reference(): 0.5 %.
  static constexpr double kHeldLoadMove = 0.005;
  // What the pins do to that pass, for a warning: the connection and how far.
  std::string moved_pass_text(const MovedPass& pass) const;
  // The warning of a pass that the pins hold elsewhere than the grommet hangs sliding, in the one
  // wording the node and the rigging analysis give it: "Grommet 301 ('Grommet 1') is not held
  // where it hangs sliding: its pins hold its way back at ... held so.".
  std::string moved_pass_warning(const MovedPass& pass) const;
  // The load [kN] against which a move of a held grommet's part load counts (kHeldLoadMove of it):
  // the larger of its largest part's tension and its share of the lift (the vertical components
  // of its parts' tensions), in the last solve.
  double held_load_reference() const;
  // How much holding moves the load in the part of the pass, estimated where no solve of the
  // grommet sliding is at hand [kN]: the rope's EA x the distance / the part's length.
  double estimated_load_move(const MovedPass& pass) const;
  // True for a grommet whose friction leaves its loop free to slide round: no pinned point, or one
  // that holds it alone (in LINE mode only at an end of the line). False for a sling.
  bool is_non_sticky_loop() const;

  std::string give_python_code() const override;

  // Eye lengths [m] around the actual pins, kept by the last update of a mean sling.
  std::optional<double> _RopeLoop__stored_A_eye_length, _RopeLoop__stored_B_eye_length;
  bool _setting_data_delay_node_props_update = false;
  bool _sling_nodes_present = false;
  bool _grommet_nodes_present = false;

 protected:
  void _release_references() override;

 private:
  struct Snapshot;
  Snapshot take_snapshot() const;
  // Puts everything of the snapshot back and refreshes the managed nodes from it.
  void restore(const Snapshot& snapshot);
  // Runs a change; when it fails, the node is restored and the failure passes on. Nested changes
  // are restored by the outermost one.
  template <class F>
  void changing(F&& change);
  // Warns of each pass that the node's pins move from where the present geometry lays it
  // (passes_moved_by_pins), where its pins hold the places of that geometry: once per pass and
  // places.
  void say_where_pins_move_passes();
  // The host's change check, skipped for a node that its rigging string may change.
  void verify_change_permission() const;
  void set_type_impl(const std::string& value, RopeLoopUserProperties* estimate_into);
  void replace_connections(std::vector<velm::NodePtr> nodes);
  std::string managed_name(const std::string& suffix) const;
  // The model item's user-data record, or none.
  std::shared_ptr<RopeLoopUserProperties> model_item() const;
  ResolvedWireProperties resolved_wire() const;
  // Raises the failure `text` of eye 'A' or 'B' again, as a ValueError that names the sling, the
  // eye's field and the pin the eye hangs on with its diameter, and hints how long the eye must
  // be.
  [[noreturn]] void refuse_eye(char eye, const std::string& text) const;
  // Raises a refusal of the sling's lengths again, as a ValueError that names the sling, the
  // fields that decide it and, where the eyes and splices leave no main part, their sum, with a
  // hint of what to change.
  [[noreturn]] void refuse_lengths(const SlingLengthsError& e) const;
  // The inside lengths [m] of the eyes on the pins they hang on (a point is a pin of none), from
  // the wire that `lengths` give them: an eye whose wire does not go round its pin is refused
  // (refuse_eye), whatever the sling model, before a solve meets it.
  std::pair<double, double> eyes_on_their_pins(const SlingWireLengths& lengths,
                                               double dia_mm) const;
  // The resolved wire that the managed nodes are built from: ValueError, naming the node and the
  // given EA, for a rope without stiffness.
  ResolvedWireProperties wire_in_use() const;
  // Rope diameter [mm] for length conversions: the stored one, or the estimate when it is to be
  // estimated.
  double conversion_diameter() const;
  bool is_discrete_sling() const;
  // A per-pass vector of the main cable as one entry per connection.
  template <class T>
  std::vector<T> per_connection(std::vector<T> (velm::Cable::*get)() const) const;
  // The passes of a grommet's main cable over the node's connections with these per-connection
  // vectors: once round and back to the first connection in CIRCLE mode; in LINE mode out over
  // every connection and back over the intermediate ones to the first, the other way round each
  // pin.
  struct Passes {
    std::vector<velm::NodePtr> connections;
    std::vector<bool> reversed;
    std::vector<double> offsets;
    std::vector<double> max_winding_angles;
  };
  Passes grommet_passes(const std::vector<bool>& reversed, const std::vector<double>& offsets,
                        const std::vector<double>& max_winding_angles) const;
  // The main cable's route over `route` with the node's friction vectors.
  velm::CableRouteUpdate route_with_friction(std::vector<velm::NodeRef> route,
                                             std::vector<bool> reversed,
                                             std::vector<double> max_winding_angles,
                                             std::vector<double> offsets) const;
  // The totals a setter of a total converts with; ValueError for an item without wire.
  RopeLoopResolvedTotalProperties totals_to_set(const std::string& what) const;
  std::string no_wire_length(const std::string& what) const;
  size_t connection_values_kept(size_t count) const;
  // The sides a grommet's routing search may give each connection: -1, 1, or 0 for none.
  std::vector<std::vector<double>> grommet_offset_options() const;
  // Half the rope's diameter [m]: the offset of a pass that lies beside another, touching it.
  double half_rope_diameter() const;
  size_t friction_values_kept(size_t count) const;

  std::shared_ptr<RopeLoopUserProperties> data_;
  std::vector<velm::NodePtr> _connections;
  RopeLoopMode _mode = RopeLoopMode::CIRCLE;
  SlingModel _slingmodel = SlingModel::MEAN;
  std::vector<bool> _reversed;
  std::vector<double> _offsets;
  std::vector<double> _max_winding_angles;
  std::vector<velm::FrictionType> _friction_type;
  velm::OptionalReals _friction_force_factor;
  velm::OptionalReals _pin_position_cable;
  velm::OptionalReals _pin_position_circle;
  velm::Color _color = velm::kDefaultNodeColor;
  SlingModel sling_nodes_model_ = SlingModel::MEAN;  // the model the sling nodes were made for
  int change_depth_ = 0;
  // The places whose moved passes were said, and the connections of those said.
  velm::OptionalReals said_places_along_, said_places_on_circle_;
  std::vector<size_t> said_connections_;
};

namespace rope_loop {
// Registers RopeLoop, RopeLoopMode and SlingModel for model scripts and documents three of its
// properties (idempotent); registers the modules it builds on first.
void register_module();
// The three property documents register_module() files for RopeLoop (the package's property
// catalogue later replaces them with its full table).
void document_properties();
}  // namespace rope_loop

}  // namespace velm_rigging

namespace velm {
template <>
struct EnumTraits<velm_rigging::RopeLoopMode> {
  static const ClassInfo& info();
};
template <>
struct EnumTraits<velm_rigging::SlingModel> {
  static const ClassInfo& info();
};
}  // namespace velm
