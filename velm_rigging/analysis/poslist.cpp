/*
 * Collects the scene's nodes that carry an equipment-list identity, sorts them by id when asked,
 * and exposes them to scripts. get_poslist_data makes the single pass over the scene that the ID
 * list, the report table and the total mass all build on, so a change to its filtering or ordering
 * reaches every one of them. Sorting runs id_less through a stable sort. register_module calls
 * mixins::register_module before it exposes the four functions under one module name.
 */
#include "velm_rigging/analysis/poslist.h"

#include <algorithm>
#include <string_view>

#include "velm/core/object.h"
#include "velm/core/script_names.h"

namespace velm_rigging {

namespace {

using velm::Value;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The run of digits that starts at `i`, without its leading zeros; advances `i` past it.
std::string_view digit_run(std::string_view s, size_t& i) {
  // Leading zeros are dropped so that "007" and "7" give the same run. A run made only of zeros
  // keeps a single "0", because the loop stops at size 1.
  const size_t start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  std::string_view run = s.substr(start, i - start);
  while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
  return run;
}

// Ids in the order people number them. Numbers of any length compare by value without
// conversion; ids equal by that rule ("09" and "9") fall back to plain text order.
bool id_less(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      const std::string_view x = digit_run(a, i), y = digit_run(b, j);
      // Once leading zeros are gone, a longer run is a larger number: "10" against "9" compares
      // sizes 2 and 1, so "9" comes first. Runs of equal length compare as text, which for digits
      // matches their value.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      continue;
    }
    // The cast makes bytes above 127 sort after ASCII instead of counting as negative chars.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // When one id runs out first, that id sorts first: if only b has characters left, a is the
  // lesser.
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  // Ids that tie by value fall back to plain text order, so "09" sorts before "9", since '0' <
  // '9'.
  return a < b;
}

}  // namespace

std::vector<PoslistEntry> get_poslist_data(const velm::Scene& scene, bool sorted) {
  std::vector<PoslistEntry> out;
  for (const auto& node : scene._nodes())
    if (auto item = std::dynamic_pointer_cast<HasPoslist>(node))
      out.push_back({item->poslist_ID(), item->poslist_remarks(), std::move(item)});
  // Under id_less only identical ids tie, and stable_sort keeps such duplicates in scene order.
  if (sorted)
    std::stable_sort(out.begin(), out.end(), [](const PoslistEntry& a, const PoslistEntry& b) {
      return id_less(a.id, b.id);
    });
  return out;
}

std::vector<std::string> get_poslist_IDs(const velm::Scene& scene) {
  std::vector<std::string> out;
  for (const auto& entry : get_poslist_data(scene)) out.push_back(entry.id);
  return out;
}

PoslistSummary poslist_summary(const velm::Scene& scene) {
  // The kind in the narrow column, the long description (with the remarks, which are mostly
  // empty) in the wide one.
  PoslistSummary out{{"ID", "Item", "Description", "Mass [t]"}, {}};
  for (const auto& entry : get_poslist_data(scene, true)) {
    std::string description = entry.node->item_description();
    if (!entry.text.empty()) description += "\n" + entry.text;
    out.rows.push_back(
        {entry.id, entry.node->item_kind(), std::move(description), entry.node->poslist_mass()});
  }
  return out;
}

double poslist_total_mass(const velm::Scene& scene) {
  double total = 0.0;
  for (const auto& entry : get_poslist_data(scene)) total += entry.node->poslist_mass();
  return total;
}

namespace poslist {

namespace {

std::shared_ptr<velm::Scene> scene_argument(const velm::BoundArgs& a) {
  auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
  // A None scene is turned into a TypeError here rather than dereferenced.
  if (!scene) throw velm::TypeError("scene should be a Scene, got None");
  return scene;
}

Value texts(const std::vector<std::string>& values) {
  velm::ValueList out(values.begin(), values.end());
  return Value::list(std::move(out));
}

}  // namespace

void register_module() {
  mixins::register_module();

  constexpr const char* kModule = "velm_rigging.helpers.poslist";
  velm::expose(
      kModule, "get_poslist_data",
      velm::make_function(
          "get_poslist_data", {"scene", {"sorted", false}}, [](const velm::BoundArgs& a) {
            velm::ValueList out;
            for (const auto& e : get_poslist_data(*scene_argument(a), a.get<bool>("sorted")))
              out.push_back(Value::tuple({e.id, e.text, Value(e.node)}));
            return Value::list(std::move(out));
          }));
  velm::expose(kModule, "get_poslist_IDs",
               velm::make_function("get_poslist_IDs", {"scene"}, [](const velm::BoundArgs& a) {
                 return texts(get_poslist_IDs(*scene_argument(a)));
               }));
  velm::expose(kModule, "poslist_summary",
               velm::make_function("poslist_summary", {"scene"}, [](const velm::BoundArgs& a) {
                 const PoslistSummary summary = poslist_summary(*scene_argument(a));
                 velm::ValueList rows;
                 for (const auto& r : summary.rows)
                   rows.push_back(Value::list({r.id, r.item, r.description, r.mass}));
                 // The result is (header, rows), and each row is the list [id, item, description,
                 // mass].
                 return Value::tuple({texts({summary.header.begin(), summary.header.end()}),
                                      Value::list(std::move(rows))});
               }));
  velm::expose(kModule, "poslist_total_mass",
               velm::make_function("poslist_total_mass", {"scene"}, [](const velm::BoundArgs& a) {
                 return Value(poslist_total_mass(*scene_argument(a)));
               }));
}

}  // namespace poslist

}  // namespace velm_rigging
