// The choice of the upper and the lower circles of a new rig.

#include "velm_rigging/strings/assembly_logic.h"

#include <algorithm>
#include <mutex>

#include "velm/core/errors.h"
#include "velm/core/object.h"
#include "velm/core/script_names.h"
#include "velm/scene/frame.h"
#include "velm/scene/scene.h"

namespace velm_rigging {

using Circles = std::vector<std::shared_ptr<velm::Circle>>;
using velm::NodePtr;

namespace {

double z_of(const std::shared_ptr<velm::Circle>& c) {
  return c->global_position()[2];
}

bool has_non_roundbar(const Circles& circles) {
  return std::any_of(circles.begin(), circles.end(),
                     [](const auto& c) { return !c->is_roundbar(); });
}

// The nearest frame that holds all the circles, or null.
NodePtr common_frame(const velm::Scene& scene, const Circles& circles) {
  return scene.common_ancestor_of_nodes(std::vector<NodePtr>(circles.begin(), circles.end()),
                                        &velm::Frame::static_class_info());
}

// How deep the circles lie below their common frame: the largest position of that frame among
// each circle's ancestors; without a common frame, each circle counts as one below all of them.
size_t depth_below(const Circles& circles, const NodePtr& common) {
  size_t depth = 0;
  for (const auto& c : circles) {
    const std::vector<NodePtr> parents = c->parents();
    size_t d = parents.size() + 1;
    if (common) {
      const auto it = std::find(parents.begin(), parents.end(), common);
      if (it == parents.end()) throw velm::ValueError(common->repr() + " is not in list");
      d = static_cast<size_t>(it - parents.begin());
    }
    depth = std::max(depth, d);
  }
  return depth;
}

bool has_parent(const std::shared_ptr<velm::Circle>& c, const NodePtr& ancestor) {
  const std::vector<NodePtr> parents = c->parents();
  return std::find(parents.begin(), parents.end(), ancestor) != parents.end();
}

}  // namespace

std::optional<UpperAndLower> upper_and_lower_from_circles_sameparent(const Circles& circles) {
  if (circles.empty()) throw velm::ZeroDivisionError("division by zero");
  Circles sorted_by_z = circles;
  std::stable_sort(sorted_by_z.begin(), sorted_by_z.end(),
                   [](const auto& a, const auto& b) { return z_of(a) < z_of(b); });
  double sum = 0.0;
  for (const auto& c : sorted_by_z) sum += z_of(c);
  const double mean_elevation = sum / static_cast<double>(sorted_by_z.size());

  UpperAndLower out;
  // A circle at the mean counts as lower.
  for (const auto& c : sorted_by_z) (z_of(c) > mean_elevation ? out.upper : out.lower).push_back(c);
  if (!out.upper.empty() && !out.lower.empty()) return out;

  // All at one elevation: the lower half by count, the upper side taking an odd one.
  const size_t h = sorted_by_z.size() / 2;
  out.lower.assign(sorted_by_z.begin(), sorted_by_z.begin() + static_cast<long>(h));
  out.upper.assign(sorted_by_z.begin() + static_cast<long>(h), sorted_by_z.end());
  if (out.upper.empty() || out.lower.empty()) return std::nullopt;
  return out;
}

std::optional<UpperAndLower> upper_and_lower_from_circles(const Circles& circles) {
  if (circles.empty()) throw velm::IndexError("list index out of range");
  const velm::Scene& scene = circles.front()->scene();
  const auto lowest =
      *std::min_element(circles.begin(), circles.end(),
                        [](const auto& a, const auto& b) { return z_of(a) < z_of(b); });

  // Each ancestor of the lowest circle cuts the set into the circles below it and the rest; a cut
  // counts when both sides can carry a rope and they hang from different frames.
  struct Option {
    Circles lower_group, upper_group;
    NodePtr common_lower, common_upper;
  };
  std::vector<Option> options;
  for (const NodePtr& p : lowest->parents()) {
    Option o;
    for (const auto& c : circles) (has_parent(c, p) ? o.lower_group : o.upper_group).push_back(c);
    if (!has_non_roundbar(o.lower_group) || !has_non_roundbar(o.upper_group)) continue;
    o.common_lower = common_frame(scene, o.lower_group);
    o.common_upper = common_frame(scene, o.upper_group);
    if (o.common_lower == o.common_upper) continue;
    options.push_back(std::move(o));
  }

  if (options.empty()) return upper_and_lower_from_circles_sameparent(circles);
  if (options.size() == 1) return UpperAndLower{options[0].upper_group, options[0].lower_group};

  // The cut whose circles lie least deep below their common frames; the first on equal depth.
  const Option* best = &options.front();
  size_t best_depth = 999;
  for (const Option& o : options) {
    const size_t max_depth = std::max(depth_below(o.lower_group, o.common_lower),
                                      depth_below(o.upper_group, o.common_upper));
    if (max_depth < best_depth) {
      best = &o;
      best_depth = max_depth;
    }
  }
  return UpperAndLower{best->upper_group, best->lower_group};
}

namespace assembly_logic {

namespace {

velm::Value split_value(const std::optional<UpperAndLower>& split) {
  if (!split) return velm::Value::tuple({velm::Value(), velm::Value()});
  return velm::Value::tuple({velm::to_value(split->upper), velm::to_value(split->lower)});
}

void expose_split(const char* name, std::optional<UpperAndLower> (*split)(const Circles&)) {
  velm::expose("velm_rigging.gui.assembly_logic", name,
               velm::make_function(name, {"circles"}, [split](const velm::BoundArgs& a) {
                 return split_value(split(a.get<Circles>("circles")));
               }));
}

}  // namespace

void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    expose_split("upper_and_lower_from_circles", &upper_and_lower_from_circles);
    expose_split("upper_and_lower_from_circles_sameparent",
                 &upper_and_lower_from_circles_sameparent);
  });
}

}  // namespace assembly_logic

}  // namespace velm_rigging
