// Pieces of the rope-loop module shared by its topic files: the undo of a failed change and the
// check of a set of routing vectors.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/records/hang_line_records.h"

namespace velm_rigging {

// What a change may touch, kept so that a failed change can be undone.
struct RopeLoop::Snapshot {
  struct RecordCopy {
    std::shared_ptr<RopeLoopUserProperties> record;
    RopeLoopUserProperties contents;
  };
  std::shared_ptr<RopeLoopUserProperties> data;
  std::vector<RecordCopy> records;  // the user data and the model item's record
  std::shared_ptr<Cable2D> model_reference;
  std::optional<std::vector<bool>> model_routing;
  std::optional<std::vector<velm::Num>> model_offsets;
  RopeLoopMode mode = RopeLoopMode::CIRCLE;
  SlingModel slingmodel = SlingModel::MEAN;
  std::vector<velm::NodePtr> connections;
  std::vector<bool> reversed;
  std::vector<double> offsets;
  std::vector<double> max_winding_angles;
  FrictionVectors friction;
};

template <class F>
void RopeLoop::changing(F&& change) {
  if (change_depth_ > 0) {
    change();
    return;
  }
  const Snapshot before = take_snapshot();
  ++change_depth_;
  try {
    change();
  } catch (...) {
    --change_depth_;
    // A failure of the restore itself passes on in place of the first one.
    restore(before);
    throw;
  }
  --change_depth_;
}

namespace internal {

// The routing vectors of a rope loop as a check sees them. `given_connections` are the
// connections as the caller gave them (converted by the check); without them `connections` are
// the node's own.
struct RoutingSet {
  std::optional<std::vector<velm::NodeRef>> given_connections;
  std::vector<velm::NodePtr> connections;
  FrictionVectors friction;
  std::vector<double> max_winding_angles;
  std::vector<double> offsets;
  std::vector<bool> reversed;
};

// The problems of a set of routing vectors of a rope loop named `name` in `scene`, in the order
// the node reports them; empty when the set is consistent.
std::vector<std::string> check_routing(const velm::Scene& scene, const std::string& name,
                                       bool sling, RopeLoopMode mode, const RoutingSet& set);

// Values that no rope loop can take, whatever its friction: an offset beyond the reach of the
// cable geometry, and, with `every_factor`, a friction factor outside (-1, 1) at any friction
// point (without it, check_routing leaves the factors of friction in use to the host's check).
std::vector<std::string> value_problems(const RoutingSet& set, bool every_factor);

// Python's text of a value's type: "<class 'int'>", "<enum 'RopeLoopMode'>".
std::string type_text(const velm::Value& v);

// Whether any friction point has friction.
bool friction_in_use(const std::vector<velm::FrictionType>& types);

// AssertionError "type should be 'Sling' or 'Grommet', got 'sling'" for any other type: it would
// make a grommet that the equipment list calls a sling. The type setter's check.
void check_type(const std::string& type);

// A record given whole (to the constructor or `data`) is checked as the setters check its fields:
// its type (check_type) and its breaking load (check_MBL_total).
void check_given_record(const RopeLoopUserProperties& record);

// The analysis record a rope loop (`taker`, none for a new one) of `scene` takes when it is given
// `record`: the record itself, or a copy of it when another rope loop of the scene holds it, so
// that two items given one record are two (an edit of one would change the other's check). Read
// from the record's holders: a scene of many items loads in time linear in its items.
std::shared_ptr<RopeLoopAnalysisData> analysis_record_to_hold(
    std::shared_ptr<RopeLoopAnalysisData> record, const velm::Scene& scene, const RopeLoop* taker);

// The routing search tries every candidate; it refuses to start on more than this many.
inline constexpr uint64_t kMaxRoutingCombinations = uint64_t{1} << 20;

// Calls `visit` with the full reversal vector (false at both eyes) of each routing candidate of a
// sling over `connections`, in the order the search tries them, leaving out those in which a node
// passed twice (not by both eyes) is passed the same way both times when
// `second_time_opposite_direction` is set.
void for_each_sling_routing_candidate(const std::vector<velm::NodePtr>& connections,
                                      bool second_time_opposite_direction,
                                      const std::function<void(const std::vector<bool>&)>& visit);

// The position of the first occurrence of `node`, or the count when it does not occur.
size_t connections_index(const std::vector<velm::NodePtr>& connections, const velm::NodePtr& node);

// Whether a grommet routing passes each node at a different signed offset each time.
bool passes_each_node_on_its_own_side(const std::vector<velm::NodePtr>& connections,
                                      const std::vector<bool>& reversed,
                                      const std::vector<double>& offsets);

}  // namespace internal

}  // namespace velm_rigging
