// The timeline of a scene: load cases over varied node properties, with the values of chosen node
// properties recorded in every load case.
//
// Load case 0 is the base case, "Base case"; it always exists. A property on the timeline holds one
// value per load case (its base value in load case 0); a stored result holds one real per load
// case. The scene keeps its timeline as its value `t`:
//
//   auto t = velm_timeline::TimeLine::create(*scene);
//   scene->set_t(velm::Value(t));
//   t->add_stored_result(cable, "tension");           // records the current tension as load case 0
//   t->add_property(cable, "length");                 // base value: the current length
//   cable->set_length(10.05);  scene->solve_statics();
//   t->add_variation("Longer");                       // load case 1: this length and this tension
//   t->activate_basecase();                           // base values back, base state, solved
//
// Values are written to the nodes through the host's own path (velm/scene's set_property under the
// claim of each node's manager); see velm_timeline/helpers/loadcases.h for the runs of load cases.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velm/core/object.h"
#include "velm/scene/node.h"
#include "velm/scene/scene.h"

namespace velm_timeline {

class TimeLine;
namespace internal {
class TimeLineAccess;
}

// A node property on the timeline, with its value in every load case.
class TimeProperty : public velm::Object {
 public:
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  std::string repr() const override;

  const velm::NodePtr& node() const { return node_; }
  // The property name without its index: "friction_force_factor" for "friction_force_factor[2]".
  const std::string& property() const { return property_; }
  // The name as given, index included.
  const std::string& name() const { return name_; }
  bool is_base_case_variation() const { return is_base_case_variation_; }
  // The value in the base case (load case 0).
  const velm::Value& base_value() const { return values_.front(); }
  // The value in each load case, index 0 the base case.
  const std::vector<velm::Value>& values() const { return values_; }
  // Takes the node's current value as the base value, and the scene's current state as the
  // timeline's base-case state.
  void set_base_case_from_actual();

 private:
  friend class TimeLine;
  friend class internal::TimeLineAccess;
  velm::NodePtr node_;
  std::string property_;
  std::string name_;
  bool is_base_case_variation_ = true;
  std::vector<velm::Value> values_;
  std::weak_ptr<TimeLine> timeline_;
};

// A node property whose value is recorded, as a real, in every load case.
class StoredResult : public velm::Object {
 public:
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  std::string repr() const override;

  const velm::NodePtr& node() const { return node_; }
  // The property name as given.
  const std::string& property() const { return property_; }
  // The units of the property's documentation ("[kN]"), empty when it is undocumented.
  const std::string& unit() const { return unit_; }
  // One value per load case, index 0 the base case.
  const std::vector<double>& results() const { return results_; }
  double get_basecase_value() const { return results_.front(); }
  // The largest and smallest value; a NaN in the results gives NaN, so that a failed evaluation
  // never hides behind the other load cases.
  double maxval() const;
  double minval() const;
  // The index of the first largest value (of the first NaN, when there is one).
  size_t argmax() const;
  size_t maxtime() const { return argmax(); }

 private:
  friend class TimeLine;
  friend class internal::TimeLineAccess;
  velm::NodePtr node_;
  std::string property_;
  std::string unit_;
  std::vector<double> results_;
};

// Texts by load case: the first label sequence of a timeline holds the load-case names.
class LabelSequence : public velm::Object {
 public:
  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }

  const std::vector<std::string>& values() const { return values_; }
  // IndexError "load case index out of range" past the end.
  const std::string& get_value(size_t index) const;
  void set_value(size_t index, const std::string& text);

 private:
  friend class TimeLine;
  friend class internal::TimeLineAccess;
  std::vector<std::string> values_;
};

// A load case whose solve found no stable equilibrium. It is not stored: no table holds its values
// or results, so that nothing reads an unbalanced state as a result.
struct UnsolvedLoadcase {
  std::string name;     // the load case as its run names it
  std::string message;  // what the solver said
  bool operator==(const UnsolvedLoadcase&) const = default;
};

class TimeLine : public velm::Object {
 public:
  // A new timeline of the scene, holding only the base case; the scene's current state becomes
  // the base-case state. The caller assigns it to the scene's `t`.
  static std::shared_ptr<TimeLine> create(velm::Scene& scene);

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  std::string repr() const override;

  // The scene the timeline was made with; ValueError when it no longer exists.
  velm::Scene& scene() const;

  const std::vector<std::shared_ptr<TimeProperty>>& properties() const { return properties_; }
  const std::vector<std::shared_ptr<StoredResult>>& stored_results() const {
    return stored_results_;
  }
  // One sequence: the load-case names.
  const std::vector<std::shared_ptr<LabelSequence>>& label_sequences() const {
    return label_sequences_;
  }
  // The number of load cases, the base case included.
  size_t loadcase_count() const { return labels().values_.size(); }

  // Puts a property of a node of this scene on the timeline. Its base value, and its value in
  // every load case there is, is the node's current value. ValueError "Property <name> of <node
  // name> is already on the timeline" for a pair that is on it.
  std::shared_ptr<TimeProperty> add_property(const velm::NodePtr& node, const std::string& name,
                                             bool is_base_case_variation = true);
  // The property of that pair, or null.
  std::shared_ptr<TimeProperty> get_timeproperty(const velm::NodePtr& node,
                                                 const std::string& name) const;

  // Records a property of a node of this scene in every load case, its current value as the base
  // case's. Only while the timeline holds nothing but the base case: the results of load cases
  // already run are not known. ValueError "Stored result <name> of <node name> is not a number:
  // <repr>" for a value that is not an integer, a real or a truth value.
  std::shared_ptr<StoredResult> add_stored_result(const velm::NodePtr& node,
                                                  const std::string& name);
  // ValueError "No stored result <name> of <node name>" when there is none.
  std::shared_ptr<StoredResult> get_stored_result(const velm::NodePtr& node,
                                                  const std::string& name) const;

  // Appends a load case holding the current values of the properties, records the stored results
  // (the caller has solved) and returns its index. Runs nothing.
  size_t add_variation(const std::string& name);

  // None while only the base case exists, else (1, N), N the last index; both inclusive.
  std::optional<std::pair<size_t, size_t>> range() const;

  // Writes every base value, assigns the base-case state and solves. Records nothing.
  void activate_basecase();

  // Removes load cases i <= k < j. ValueError "The base case can not be removed" for i = 0;
  // IndexError "load case index out of range" for an index past the end.
  void remove_between(size_t i, size_t j);

  // The load cases that runs on this timeline could not solve to a stable equilibrium, in the
  // order met; none of them is stored. The runs of helpers/loadcases.h and the friction load cases
  // of loops record them here.
  const std::vector<UnsolvedLoadcase>& loadcases_without_equilibrium() const {
    return without_equilibrium_;
  }
  void add_loadcase_without_equilibrium(UnsolvedLoadcase loadcase) {
    without_equilibrium_.push_back(std::move(loadcase));
  }
  // Takes the entries from `first` on off the list and gives them, in order: a run that tries its
  // load cases again decides which stay listed.
  std::vector<UnsolvedLoadcase> take_loadcases_without_equilibrium(size_t first) {
    std::vector<UnsolvedLoadcase> out;
    if (first >= without_equilibrium_.size()) return out;
    const auto from = without_equilibrium_.begin() + static_cast<std::ptrdiff_t>(first);
    out.assign(std::make_move_iterator(from), std::make_move_iterator(without_equilibrium_.end()));
    without_equilibrium_.erase(from, without_equilibrium_.end());
    return out;
  }

 private:
  friend class TimeProperty;
  friend class internal::TimeLineAccess;
  explicit TimeLine(velm::Scene& scene);

  LabelSequence& labels() const { return *label_sequences_.front(); }
  // The node checked to be alive and of this timeline's scene.
  void check_node(const velm::NodePtr& node) const;

  std::weak_ptr<velm::Scene> scene_;
  std::shared_ptr<velm::SceneState> base_state_;
  std::vector<std::shared_ptr<TimeProperty>> properties_;
  std::vector<std::shared_ptr<StoredResult>> stored_results_;
  std::vector<std::shared_ptr<LabelSequence>> label_sequences_;
  std::vector<UnsolvedLoadcase> without_equilibrium_;
};

// The timeline that the scene's `t` holds, or null.
std::shared_ptr<TimeLine> timeline_of(const velm::Scene& scene);

}  // namespace velm_timeline
