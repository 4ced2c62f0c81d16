// The rules the rigging-analysis chapter and its direction check judge by: a unity check's
// verdict and text, a load case with friction, when an item or a lift point is slack, the ratio of
// a governing load to the base case's and the load cases the chapter keeps.
#include "velm_rigging/analysis/tackle_study_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <set>
#include <string>

#include "velm/core/text.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm_rigging/analysis/internal/chapter_text.h"
#include "velm_rigging/nodes/anchorpad.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_timeline/timeline.h"

namespace velm_rigging {

using internal::fixed;
using velm::Value;
using velm_reporting::escape;
using velm_reporting::StyledText;

namespace tackle_study_chapter {

std::shared_ptr<velm_timeline::StoredResult> find_result(const velm_timeline::TimeLine& t,
                                                         const velm::Node& node,
                                                         const std::string& property) {
  for (const auto& result : t.stored_results())
    if (result->node().get() == &node && result->property() == property) return result;
  return nullptr;
}

bool uc_ok(double unity_check) {
  return unity_check <= 1.0;
}

std::string uc_text(double unity_check) {
  std::string text = fixed(unity_check, 2);
  if (uc_ok(unity_check)) return text;
  // A failing check is above 1 however little: print the decimals that show it.
  for (int decimals = 3; std::stod(text) == 1.0 && decimals <= 17; ++decimals)
    text = fixed(unity_check, decimals);
  return text;
}

StyledText item_verdict(const std::string& id, double unity_check) {
  if (uc_ok(unity_check)) return StyledText(id + " : OK", "good");
  return StyledText("--->>  LOAD TOO HIGH <<---", "error");
}

StyledText summary_uc_cell(double unity_check) {
  return StyledText(uc_text(unity_check), uc_ok(unity_check) ? "good" : "error");
}

std::string not_completed_text(const std::string& reason) {
  std::string text = "This analysis did not complete: ";
  for (const char c : escape(reason)) text += c == '\n' ? std::string("<br>") : std::string(1, c);
  return text;
}

bool loadcase_has_friction(const velm_timeline::TimeLine& t, size_t index) {
  for (const auto& p : t.properties()) {
    if (p->property() != "friction_force_factor" && p->property() != "_friction_force_factor")
      continue;
    if (index >= p->values().size()) continue;
    const Value& v = p->values()[index];
    if (v.is_number() && v.as_real() != 0.0) return true;
    // A whole vector of factors.
    if (v.is_sequence())
      for (const Value& f : v.items())
        if (f.is_number() && f.as_real() != 0.0) return true;
  }
  return false;
}

bool is_slack(double load, double largest, double part) {
  return load <= part * largest;
}

namespace {

// Per load case, whether `loads` is slack against `part` of the largest of `largest_of`; none is
// where that largest is NaN.
std::vector<bool> slack_against(const std::vector<double>& loads,
                                const std::vector<double>& largest_of, double part) {
  double largest = -std::numeric_limits<double>::infinity();
  for (const double load : largest_of) largest = std::isnan(load) ? load : std::max(largest, load);
  std::vector<bool> slack;
  slack.reserve(loads.size());
  for (const double load : loads) slack.push_back(is_slack(load, largest, part));
  return slack;
}

}  // namespace

std::vector<bool> slack_loadcases(const std::vector<double>& loads) {
  return slack_against(loads, loads, kSlackPart);
}

std::string slack_text(size_t slack, size_t loadcases) {
  return "slack in " + std::to_string(slack) + " of " + std::to_string(loadcases) + " load cases";
}

namespace {

// The lift point a connection of a rope loop lies on: the connection itself or its nearest
// ancestor that is a lift point; null for a hook, a sheave or a free shackle.
const AnchorPad* lift_point_of(const velm::NodePtr& connection) {
  if (!connection) return nullptr;
  if (const auto* pad = dynamic_cast<const AnchorPad*>(connection.get())) return pad;
  for (const auto& up : connection->parents())
    if (const auto* pad = dynamic_cast<const AnchorPad*>(up.get())) return pad;
  return nullptr;
}

}  // namespace

bool hangs_on(double offlead, double sidelead) {
  return std::abs(offlead) >= 90.0 || std::abs(sidelead) >= 90.0;
}

double lifting_tension(double tension, double hanging_tension, bool hangs) {
  return hangs && tension <= hanging_tension ? 0.0 : tension;
}

double own_weight(const RopeLoop& loop) {
  return loop.mass() * loop.scene().g();
}

double hung_weight(const RopeLoop& loop) {
  std::vector<const velm::RigidBody*> gear;
  for (const auto& connection : loop.connections()) {
    if (!lift_point_of(connection)) continue;
    // The bodies from the connection up to its lift point.
    for (const velm::Node* node = connection.get(); node && !dynamic_cast<const AnchorPad*>(node);
         node = node->parent().get())
      if (const auto* body = dynamic_cast<const velm::RigidBody*>(node);
          body && std::find(gear.begin(), gear.end(), body) == gear.end())
        gear.push_back(body);
  }
  double mass = loop.mass();
  for (const auto* body : gear) mass += body->mass();
  return mass * loop.scene().g();
}

namespace {

// Where a connection stands: a circle's centre or a point; none for another node.
std::optional<velm::Vector3> position_of(const velm::NodePtr& connection) {
  if (const auto* circle = dynamic_cast<const velm::Circle*>(connection.get()))
    return circle->global_position();
  if (const auto* point = dynamic_cast<const velm::Point*>(connection.get()))
    return point->global_position();
  return std::nullopt;
}

}  // namespace

double vertical_pull(const RopeLoop& loop) {
  const std::vector<velm::NodePtr> connections = loop.connections();
  const size_t n = connections.size();
  // The rope's way over its connections, by their indices: a sling from the first to the last; a
  // grommet closed round them, or in line mode out over them and back over the middle ones.
  std::vector<size_t> way(n);
  std::iota(way.begin(), way.end(), size_t{0});
  if (loop.is_grommet_in_line_mode())
    for (size_t i = n; i-- > 2;) way.push_back(i - 1);
  const bool closed = loop.is_grommet();
  std::vector<std::optional<velm::Vector3>> at(n);
  for (size_t i = 0; i < n; ++i) at[i] = position_of(connections[i]);
  // The z part of the direction from connection `from` to connection `to`: the scene's z, the
  // line the weights act along.
  const auto up = [&at](size_t from, size_t to) {
    if (!at[from] || !at[to]) return 0.0;
    const velm::Vector3 d = *at[to] - *at[from];
    const double length = d.norm();
    return length > 0.0 ? d.z() / length : 0.0;
  };
  double largest = 0.0;
  for (const auto& pad : lift_points_of(loop)) {
    double pull = 0.0;
    for (size_t k = 0; k < way.size(); ++k) {
      if (lift_point_of(connections[way[k]]) != pad.get()) continue;
      if (k > 0 || closed) pull += up(way[k], way[(k + way.size() - 1) % way.size()]);
      if (k + 1 < way.size() || closed) pull += up(way[k], way[(k + 1) % way.size()]);
    }
    // Up or down alike: a sling that hangs down from a lift point above the hook holds up only
    // its weight there, as one that hangs from the hook does. So a sling over several lift points
    // hangs only up to the tension that the steepest of them gives it, one it pulls down among
    // them.
    largest = std::max(largest, std::abs(pull));
  }
  return largest;
}

double hanging_tension(const RopeLoop& loop) {
  if (lift_points_of(loop).empty()) return 0.0;  // it hangs on nothing
  const double flattest = std::cos(kFlattestHang * std::numbers::pi / 180.0);
  return (1.0 + kHangingMargin) * hung_weight(loop) / std::max(vertical_pull(loop), flattest);
}

std::vector<std::shared_ptr<AnchorPad>> lift_points_of(const RopeLoop& loop) {
  std::vector<std::shared_ptr<AnchorPad>> out;
  for (const auto& connection : loop.connections()) {
    const AnchorPad* pad = lift_point_of(connection);
    if (!pad || std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.get() == pad; }))
      continue;
    out.push_back(std::dynamic_pointer_cast<AnchorPad>(pad->self()));
  }
  return out;
}

std::vector<bool> loop_slack(const velm_timeline::TimeLine& t, const RopeLoop& loop, double part) {
  const std::vector<double>& tension = t.get_stored_result(loop.self(), "tension")->results();
  // The angles of its lift points, which say where it hangs on them.
  std::vector<const std::vector<double>*> angles;
  for (const auto& pad : lift_points_of(loop)) {
    for (const char* property : {"offlead", "sidelead_to_left"}) {
      const auto result = find_result(t, *pad, property);
      if (!result) return slack_against(tension, tension, part);  // by its tension alone
      angles.push_back(&result->results());
    }
  }
  const double limit = hanging_tension(loop);
  std::vector<double> lifting(tension.size());
  for (size_t i = 0; i < tension.size(); ++i) {
    bool hangs = !angles.empty();
    for (size_t a = 0; hangs && a < angles.size(); a += 2)
      hangs = i < angles[a]->size() && i < angles[a + 1]->size() &&
              hangs_on((*angles[a])[i], (*angles[a + 1])[i]);
    lifting[i] = lifting_tension(tension[i], limit, hangs);
  }
  return slack_against(lifting, tension, part);
}

std::vector<std::shared_ptr<RopeLoop>> rope_loops_on(const AnchorPad& pad) {
  std::vector<std::shared_ptr<RopeLoop>> out;
  for (const auto& loop : pad.scene().nodes_of_type<RopeLoop>()) {
    const std::vector<velm::NodePtr> connections = loop->connections();
    if (std::any_of(connections.begin(), connections.end(),
                    [&pad](const velm::NodePtr& c) { return lift_point_of(c) == &pad; }))
      out.push_back(loop);
  }
  return out;
}

LiftPointSlackRule lift_point_slack_rule(const velm_timeline::TimeLine& t, const AnchorPad& pad) {
  LiftPointSlackRule rule;
  rule.loops = rope_loops_on(pad);
  rule.own_load = false;
  for (const auto& loop : rule.loops) {
    if (!find_result(t, *loop, "tension")) return {};  // its own load alone
    // A grommet or a basket that runs on to another lift point may carry load there alone (held
    // by friction): its tension does not say that this one carries load.
    for (const auto& c : loop->connections())
      if (const AnchorPad* other = lift_point_of(c); other && other != &pad) rule.own_load = true;
  }
  if (rule.loops.empty()) rule.own_load = true;
  return rule;
}

bool lift_point_slack_in(const std::vector<bool>& loops_slack, bool own_load, bool own_slack) {
  if (loops_slack.empty()) return own_slack;
  const bool every = std::all_of(loops_slack.begin(), loops_slack.end(), [](bool b) { return b; });
  return every || (own_load && own_slack);
}

std::vector<bool> lift_point_slack(const velm_timeline::TimeLine& t, const AnchorPad& pad,
                                   double part) {
  const LiftPointSlackRule rule = lift_point_slack_rule(t, pad);
  std::vector<std::vector<bool>> by_loop;
  for (const auto& loop : rule.loops) by_loop.push_back(loop_slack(t, *loop, part));
  std::vector<bool> by_load;
  if (rule.own_load) {
    const std::vector<double>& force = t.get_stored_result(pad.self(), "force")->results();
    by_load = slack_against(force, force, part);
  }
  const size_t n = by_loop.empty() ? by_load.size() : by_loop.front().size();
  std::vector<bool> slack(n), loops_slack(by_loop.size());
  for (size_t i = 0; i < n; ++i) {
    for (size_t l = 0; l < by_loop.size(); ++l)
      loops_slack[l] = i < by_loop[l].size() && by_loop[l][i];
    slack[i] = lift_point_slack_in(loops_slack, rule.own_load, i < by_load.size() && by_load[i]);
  }
  return slack;
}

bool is_lift_point_angle(const std::string& property) {
  return property == "offlead" || property == "sidelead_to_left" || property == "sidelead" ||
         property == "sidelead_to_right" || property == "_sidelead";
}

std::vector<std::shared_ptr<RopeLoop>> slack_in_every_loadcase(
    const velm_timeline::TimeLine& t, const std::vector<std::shared_ptr<RopeLoop>>& items) {
  std::vector<std::shared_ptr<RopeLoop>> out;
  for (const auto& item : items) {
    const auto tension = find_result(t, *item, "tension");
    if (!tension || tension->results().empty()) continue;
    const std::vector<bool> slack = loop_slack(t, *item);
    if (std::all_of(slack.begin(), slack.end(), [](bool b) { return b; })) out.push_back(item);
  }
  return out;
}

std::string slack_item_warning(const std::string& name) {
  return "WARNING: " + name + " is slack in every load case: it carries none of the lift.";
}

std::pair<double, double> range_where_loaded(const std::vector<double>& values,
                                             const std::vector<bool>& slack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i < slack.size() && slack[i]) continue;
    if (std::isnan(values[i])) return {nan, nan};
    lo = std::min(lo, values[i]);
    hi = std::max(hi, values[i]);
  }
  if (lo > hi) return {nan, nan};
  return {lo, hi};
}

std::string ratio_text(double base, double max) {
  if (base == 0) return fixed(max, 2) + "/0.00";
  const double factor = max / base;
  if (std::abs(factor) > 100) return "n/a";
  return fixed(factor, 2);
}

std::vector<size_t> loadcases_to_remove(int64_t reported, const std::set<size_t>& governing,
                                        size_t last, size_t i_start_loadcases) {
  std::vector<size_t> out;
  if (reported != 1 && reported != 2) return out;
  for (size_t i = last; i >= 1; --i) {
    if (governing.count(i)) continue;
    if (reported == 2 && i >= i_start_loadcases) continue;  // combined load cases stay
    out.push_back(i);
  }
  return out;
}

}  // namespace tackle_study_chapter
}  // namespace velm_rigging
