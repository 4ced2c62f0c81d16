// What the timeline and its runs share: writing values to the nodes, solving a load case, and the
// timeline's tables, which only these two files change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
//
// With `groups`, each write (its assignments by their index) is written only where `wanted`
// answers true, and then told to `written` with whether it changed the scene's geometry (a
// position, rotation, parent, radius or axis).
struct GroupWrites {
  std::function<bool(const std::vector<size_t>& entries)> wanted;
  std::function<void(const std::vector<size_t>& entries, bool moved)> written;
};
void write_assignments(velm::Scene& scene, const std::vector<Assignment>& assignments,
                       const GroupWrites* groups = nullptr);

// The same value to the bit: of one kind, reals alike in every bit (0.0 is not -0.0), sequences
// entry by entry, an enum's member the same member; a dict never, any other object only itself.
bool identical(const velm::Value& a, const velm::Value& b);

// One property of one node, read over and over as read_value and read_result read it, with the
// property's getter found once: a name, or a name with an index ("v[1]"), whose node's class has
// it as a property (an index out of range fails as it does by name). Any other name, or a node
// whose class is no longer the one the getter was found for, is read by name.
class PropertyReader {
 public:
  PropertyReader(velm::NodePtr node, std::string name);
  velm::Value value() const;
  double result() const;

 private:
  velm::NodePtr node_;
  std::string name_;
  const velm::ClassInfo* info_ = nullptr;
  std::function<velm::Value(velm::Object&)> get_;
  std::optional<int64_t> index_;
};

// What a run of load cases last wrote to the timeline's properties on one scene, so that the next
// load case there writes only the values that differ. A value is written again, though it is the
// one written last, where
// - that write changed the geometry (a sling placing its splice bodies): every load case starts
//   from the base state;
// - its node and the node of another property are of one management tree (a grommet and its main
//   cable, whose friction a write to the grommet sets anew), or a write was seen to change what
//   another property holds: such writes are made every time, in their order.
// Every other write sets its node the same way whenever it is given the same value, so that
// leaving it out leaves the scene as writing it would.
class WrittenValues {
 public:
  explicit WrittenValues(const TimeLine& t);
  // Writes those of `values` (one per property of the timeline) that are to be written, in the
  // order of write_assignments; `held`: what the properties hold now. When the write fails it
  // knows nothing any more.
  void write(velm::Scene& scene, const std::vector<velm::Value>& values,
             std::vector<velm::Value> held);
  // After values were written some other way: the next write writes every value.
  void forget();
  // What the properties hold now on `scene`.
  std::vector<velm::Value> read(const velm::Scene& scene);

 private:
  struct Entry {
    bool known = false;   // written by this, and not since some other way
    bool moved = false;   // that write changed the geometry
    bool always = false;  // written in every load case
    velm::Value value;
  };
  // The properties' nodes on `scene` and their readers, found again when the scene is another
  // or a node entered or left it.
  void find_nodes(const velm::Scene& scene);

  const TimeLine& t_;
  std::vector<Entry> entries_;
  bool families_known_ = false;
  const velm::Scene* scene_ = nullptr;
  uint64_t membership_ = 0;
  std::vector<velm::NodePtr> nodes_;
  std::vector<PropertyReader> readers_;
};

// The current value of a property of a node, as the timeline records it.
velm::Value read_value(const velm::NodePtr& node, const std::string& name);
// The same as a stored result records it: a real; ValueError "Stored result <name> of <node name>
// is not a number: <repr>" for anything but an integer, a real or a truth value.
double read_result(const velm::NodePtr& node, const std::string& name);

enum class SolveEnd { Converged, Stopped, NotConverged };
// Solves a load case of the scene, polling `stop`; scene.solve_activity_desc then says how the
// solve ended.
SolveEnd solve(velm::Scene& scene, const velm::Scene::StopFunc& stop);
// Solves the scene in its base case. A solve that does not
// converge gives a RuntimeWarning that names `what` ("The base case"): its results are no
// equilibrium.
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
