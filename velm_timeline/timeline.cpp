// The timeline's tables: properties, stored results and load-case names, all of one length, the
// number of load cases.
#include "velm_timeline/timeline.h"

#include <algorithm>
#include <cmath>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm_timeline/internal/loadcase_io.h"

namespace velm_timeline {

using velm::NodePtr;
using velm::Value;

namespace {

// Name of load case 0; the constructor puts it in the label sequence, and loadcase_count is that
// sequence's length, so a new timeline holds one load case.
constexpr const char* kBaseCaseName = "Base case";

// Shared by get_value, set_value and remove_between, so every index past the end gives the same
// IndexError text.
[[noreturn]] void throw_index_out_of_range() {
  throw velm::IndexError("load case index out of range");
}

// Entries are matched by node pointer and by the name as given, index included, so "v[0]" and
// "v[1]" of one node are two separate entries.
bool same_pair(const velm::NodePtr& node, const std::string& name, const velm::NodePtr& n,
               const std::string& nm) {
  return node == n && name == nm;
}

}  // namespace

// --- TimeProperty

std::string TimeProperty::repr() const {
  return "<TimeProperty " + velm::repr_str(name_) + " of " + velm::repr_str(node_->name()) + ">";
}

void TimeProperty::set_base_case_from_actual() {
  // The node's value is read before anything changes, so a failing read leaves both the base state
  // and the base value as they were. If the timeline no longer exists, only the base value is
  // replaced.
  Value now = internal::read_value(node_, name_);
  if (auto t = timeline_.lock()) t->base_state_ = t->scene().state();
  values_.front() = std::move(now);
}

// --- StoredResult

std::string StoredResult::repr() const {
  return "<StoredResult " + velm::repr_str(property_) + " of " + velm::repr_str(node_->name()) +
         ">";
}

size_t StoredResult::argmax() const {
  // NaN is looked for first because comparisons with NaN are false, which makes max_element's
  // answer depend on where the NaN sits. For {1, NaN, 3} the result is 1. Without a NaN, the first
  // largest wins: {2, 5, 5} gives 1.
  const auto nan =
      std::find_if(results_.begin(), results_.end(), [](double v) { return std::isnan(v); });
  if (nan != results_.end()) return static_cast<size_t>(nan - results_.begin());
  return static_cast<size_t>(std::max_element(results_.begin(), results_.end()) - results_.begin());
}

double StoredResult::maxval() const {
  return results_[argmax()];
}

double StoredResult::minval() const {
  // Starts from the base case's value, which remove_between never removes. The first NaN met is
  // returned at once: {4, 2, NaN} gives NaN.
  double out = results_.front();
  for (double v : results_) {
    if (std::isnan(v)) return v;
    out = std::min(out, v);
  }
  return out;
}

// --- LabelSequence

const std::string& LabelSequence::get_value(size_t index) const {
  if (index >= values_.size()) throw_index_out_of_range();
  return values_[index];
}

void LabelSequence::set_value(size_t index, const std::string& text) {
  if (index >= values_.size()) throw_index_out_of_range();
  values_[index] = text;
}

// --- TimeLine

TimeLine::TimeLine(velm::Scene& scene) : scene_(scene.self()), base_state_(scene.state()) {
  // The label sequence is created here, so labels() always has a front and loadcase_count starts
  // at 1.
  auto labels = std::make_shared<LabelSequence>();
  labels->values_.push_back(kBaseCaseName);
  label_sequences_.push_back(std::move(labels));
}

std::shared_ptr<TimeLine> TimeLine::create(velm::Scene& scene) {
  // The constructor is private, so make_shared cannot reach it. The timeline must be owned by a
  // shared_ptr because add_property calls shared_from_this.
  return std::shared_ptr<TimeLine>(new TimeLine(scene));
}

std::string TimeLine::repr() const {
  return "<TimeLine of " + std::to_string(loadcase_count()) + " load cases>";
}

velm::Scene& TimeLine::scene() const {
  // The scene is held weakly and locked on every call.
  auto s = scene_.lock();
  if (!s) throw velm::ValueError("The scene of this timeline no longer exists");
  return *s;
}

void TimeLine::check_node(const NodePtr& node) const {
  if (!node) throw velm::TypeError("A node is needed, got None");
  // The checks run in this order: null, alive, then same scene by address. scene() itself throws
  // first when the timeline's scene is gone.
  node->check_alive();
  if (&node->scene() != &scene())
    throw velm::ValueError("Node " + node->name() + " is not in the scene of this timeline");
}

std::shared_ptr<TimeProperty> TimeLine::add_property(const NodePtr& node, const std::string& name,
                                                     bool is_base_case_variation) {
  check_node(node);
  if (get_timeproperty(node, name))
    throw velm::ValueError("Property " + name + " of " + node->name() +
                           " is already on the timeline");
  auto p = std::make_shared<TimeProperty>();
  // Every existing load case gets the node's current value. With 3 load cases, all three hold it.
  // The read happens before anything is appended, so a failing read adds nothing.
  p->values_.assign(loadcase_count(), internal::read_value(node, name));
  p->node_ = node;
  // find gives npos when there is no '[', and then substr keeps the whole name.
  p->property_ = name.substr(0, name.find('['));
  p->name_ = name;
  p->is_base_case_variation_ = is_base_case_variation;
  p->timeline_ = std::static_pointer_cast<TimeLine>(shared_from_this());
  properties_.push_back(p);
  return p;
}

std::shared_ptr<TimeProperty> TimeLine::get_timeproperty(const NodePtr& node,
                                                         const std::string& name) const {
  for (const auto& p : properties_)
    if (same_pair(node, name, p->node_, p->name_)) return p;
  return nullptr;
}

std::shared_ptr<StoredResult> TimeLine::add_stored_result(const NodePtr& node,
                                                          const std::string& name) {
  check_node(node);
  // Earlier load cases would need a result that was never measured, so a stored result is refused
  // once load cases exist.
  if (loadcase_count() > 1)
    throw velm::ValueError("Stored result " + name + " of " + node->name() +
                           " can not be added to a timeline that holds load cases");
  auto r = std::make_shared<StoredResult>();
  r->node_ = node;
  r->property_ = name;
  r->results_ = {internal::read_result(node, name)};
  // When the property is undocumented, unit_ stays empty.
  if (const velm::NodePropertyInfo* doc = scene().give_documentation(*node, name))
    r->unit_ = doc->units;
  stored_results_.push_back(r);
  return r;
}

std::shared_ptr<StoredResult> TimeLine::get_stored_result(const NodePtr& node,
                                                          const std::string& name) const {
  for (const auto& r : stored_results_)
    if (same_pair(node, name, r->node_, r->property_)) return r;
  throw velm::ValueError("No stored result " + name + " of " + (node ? node->name() : "None"));
}

size_t TimeLine::add_variation(const std::string& name) {
  std::vector<Value> values;
  values.reserve(properties_.size());
  // Values are read in property order, the order the tables and assignments use.
  for (const auto& p : properties_) values.push_back(internal::read_value(p->node_, p->name_));
  return internal::TimeLineAccess::append(*this, name, std::move(values),
                                          internal::TimeLineAccess::read_results(*this));
}

std::optional<std::pair<size_t, size_t>> TimeLine::range() const {
  if (loadcase_count() == 1) return std::nullopt;
  // With 4 load cases this gives (1, 3).
  return std::make_pair(size_t{1}, loadcase_count() - 1);
}

void TimeLine::activate_basecase() {
  std::vector<Value> base;
  base.reserve(properties_.size());
  for (const auto& p : properties_) base.push_back(p->base_value());
  velm::Scene& s = scene();
  // The base values are written first, then the base-case state is assigned, and then the scene is
  // solved. A solve that does not converge only gives a warning.
  internal::write_assignments(s, internal::TimeLineAccess::assignments(*this, base));
  s.set_state(*base_state_);
  internal::solve_basecase(s, "The base case");
}

void TimeLine::remove_between(size_t i, size_t j) {
  // The i = 0 check comes before the range check. j may equal n, meaning up to the end.
  if (i == 0) throw velm::ValueError("The base case can not be removed");
  const size_t n = loadcase_count();
  if (i >= n || j > n) throw_index_out_of_range();
  if (j <= i) return;
  // One range is cut from every table, so all of them keep the same length. For example, with n =
  // 5, (2, 4) removes load cases 2 and 3, leaving 3.
  const auto cut = [&](auto& v) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(j));
  };
  cut(labels().values_);
  for (const auto& p : properties_) cut(p->values_);
  for (const auto& r : stored_results_) cut(r->results_);
}

std::shared_ptr<TimeLine> timeline_of(const velm::Scene& scene) {
  return scene.t().as<TimeLine>();
}

}  // namespace velm_timeline
