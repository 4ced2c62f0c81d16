// What the timeline and its runs share: writing values to the nodes, solving a load case, and the
// timeline's tables, which only these two files change.
#pragma once

#include <string>
#include <vector>

#include "velm/core/value.h"
#include "velm/scene/scene.h"
#include "velm_timeline/timeline.h"

namespace velm_timeline::internal {

// A value for a property of the timeline.
struct Assignment {
  const TimeProperty* property;
  velm::Value value;
};

// The node of `scene` that stands for `node`: itself on its own scene, the node of its name on a
// copy.
velm::NodePtr on_scene(const velm::Scene& scene, const velm::NodePtr& node);

// Writes the values to the nodes of `scene` (the timeline's scene or a copy of it) through the
// host's own path: node by node, in the order of each node's first assignment, inside the claim of
// the node's manager. Entries of one vector ("v[0]", "v[1]") are one write of the whole vector; a
// cable's friction types and factors are one update_connections. When a write fails, what was
// written is put back and the failure passes on.
void write_assignments(velm::Scene& scene, const std::vector<Assignment>& assignments);

// The current value of a property of a node, as the timeline records it.
velm::Value read_value(const velm::NodePtr& node, const std::string& name);
// The same as a stored result records it: a real; ValueError "Stored result <name> of <node name>
// is not a number: <repr>" for anything but an integer, a real or a truth value.
double read_result(const velm::NodePtr& node, const std::string& name);

enum class SolveEnd { Converged, Stopped, NotConverged };
// Solves the scene, polling `stop`; scene.solve_activity_desc then says how the solve ended.
SolveEnd solve(velm::Scene& scene, const velm::Scene::StopFunc& stop);
// Solves the scene in its base case. A solve that does not converge gives a RuntimeWarning that
// names `what` ("The base case"): its results are no equilibrium.
void solve_basecase(velm::Scene& scene, const std::string& what);

class TimeLineAccess {
 public:
  // The values of the stored results as the nodes give them now; nothing is changed when one is
  // not a number.
  static std::vector<double> read_results(const TimeLine& t);
  // Appends a load case: its name, one value per property, one result per stored result.
  static size_t append(TimeLine& t, const std::string& name, std::vector<velm::Value> values,
                       const std::vector<double>& results);
  // Room in every table for `more` load cases, exactly: a run that knows how many it appends
  // leaves no spare capacity behind in tables of many thousand load cases.
  static void reserve(TimeLine& t, size_t more);
  // Assignments of one value per property, in property order.
  static std::vector<Assignment> assignments(const TimeLine& t,
                                             const std::vector<velm::Value>& values);
  static const velm::SceneState& base_state(const TimeLine& t) { return *t.base_state_; }
};

}  // namespace velm_timeline::internal
