#include "velm_rigging/nodes/crossyoke.h"

#include <array>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "velm/core/channels.h"
#include "velm/core/checks.h"
#include "velm/core/errors.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/resources.h"
#include "velm/scene/scene.h"
#include "velm/scene/visual.h"
#include "velm_rigging/records/script_text.h"

namespace velm_rigging {

namespace {

using velm::NodePtr;
using velm::Value;
using velm::ValueList;
using velm::Vector3;
using velm_base_extensions::DataTable;
using velm_base_extensions::SEPKind;
using Settings = velm::OrderedMap<Value>;

constexpr const char* kSlots = "Slots";
constexpr const char* kTrunnions = "Trunnions";
constexpr const char* kAnchorpads = "Anchorpads";
constexpr const char* kChafeGuards = "ChafeGuards";

// The settings a table needs, in the order they are tested.
constexpr const char* kTrunnionSettings[] = {"trunnion_dia", "trunnion_mass", "trunnion_width",
                                             "trunnion_visual"};
constexpr const char* kChafeGuardSettings[] = {"gp_width", "gp_mass", "gp_radius", "gp_elevation",
                                               "gp_visual"};
constexpr const char* kTrunnionCog = "nonfixed_trunnion_cog";
constexpr const char* kPadName = "trunnion_additional_anchorpad_name";
constexpr const char* kPadPosition = "trunnion_additional_anchorpad_position";
constexpr const char* kPadDiameter = "trunnion_additional_anchorpad_diameter";
constexpr const char* kPadDirection = "trunnion_additional_anchorpad_direction";

// The name a chafe guard is made under before it takes its row's name.
constexpr const char* kChafeGuardName = "ChafeGuard";

// What a movable trunnion's nodes are called after the slot they stand at, in node order.
constexpr std::array<const char*, 6> kPlacedSuffixes = {"frame", "point_left", "point_right",
                                                        "Left",  "Right",      "Visual"};

// ChafeGuard, looked up each time it is used: chafe_guard is a module of this level, not one this
// module builds on. Null while it is not registered.
const velm::ClassInfo* chafe_guard_class() {
  const velm::ClassInfo* const* info = velm::VELM_ADDITIONAL_RUNTIME_MODULES().find("ChafeGuard");
  return info ? *info : nullptr;
}

// --- settings, read as the builders use them: KeyError when absent, ValueError, naming the file,
// the line and the setting, when of a kind the builder cannot use

void refuse_setting(const CrossYoke& beam, const std::string& key, const Value& v,
                    const char* expected) {
  throw velm::ValueError(beam.where_setting(key) + "Invalid setting " + key + ": " + velm::repr(v) +
                         ": expecting " + expected);
}

double setting_number(const CrossYoke& beam, const std::string& key) {
  const Value& v = beam.data_settings.at(key);
  if (!v.is_number()) refuse_setting(beam, key, v, "a number");
  return v.as_real();
}

std::string setting_text(const CrossYoke& beam, const std::string& key) {
  const Value& v = beam.data_settings.at(key);
  if (!v.is_str()) refuse_setting(beam, key, v, "a text");
  return v.as_str();
}

Vector3 setting_vector(const CrossYoke& beam, const std::string& key) {
  const Value& v = beam.data_settings.at(key);
  const bool ok = v.is_tuple() && v.items().size() == 3 && v.items()[0].is_number() &&
                  v.items()[1].is_number() && v.items()[2].is_number();
  if (!ok) refuse_setting(beam, key, v, "three numbers");
  return {v.items()[0].as_real(), v.items()[1].as_real(), v.items()[2].as_real()};
}

// Runs the host's check of what a setting makes (a radius, an axis, a mass); its refusal names the
// file, the line and the setting.
void check_setting(const CrossYoke& beam, const std::string& key,
                   const std::function<void()>& check) {
  try {
    check();
  } catch (const velm::ValueError& e) {
    throw velm::ValueError(beam.where_setting(key) + "setting " + key + ": " + e.message());
  }
}

// What every trunnion, fixed or movable, is made of. Lengths [mm], mass [t].
struct TrunnionSettings {
  double mass;
  double width;
  double dia;
  std::string visual;
};

TrunnionSettings trunnion_settings(const CrossYoke& beam) {
  return {setting_number(beam, "trunnion_mass"), setting_number(beam, "trunnion_width"),
          setting_number(beam, "trunnion_dia"), setting_text(beam, "trunnion_visual")};
}

// --- rows (checked at load: a text name, then numbers)

const std::string& row_name(const ValueList& row) {
  return row.at(0).as_str();
}

double cell(const ValueList& row, size_t i) {
  return row.at(i).as_real();
}

Vector3 mm_position(double x, double y, double z) {
  return {x / 1000, y / 1000, z / 1000};
}

std::string after_last_slash(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::shared_ptr<velm::Frame> as_frame(const NodePtr& node) {
  return velm::node_as<velm::Frame>(node, "node");
}

// Makes a trunnion's six nodes under `names` (rigid body, left point, right point, left circle,
// right circle, visual); each joins `made` as soon as it exists. The left side lies at +y, the
// right one at -y, each circle's axis pointing outward.
void make_trunnion(velm::Scene& scene, const std::array<std::string, 6>& names,
                   const velm::RigidBodyArgs& body_args, const TrunnionSettings& t,
                   std::vector<NodePtr>& made) {
  auto body = scene.new_rigidbody(names[0], body_args);
  made.push_back(body);
  auto left = scene.new_point(names[1], {.parent = body, .position = {0, t.width / 2000, 0}});
  made.push_back(left);
  auto right = scene.new_point(names[2], {.parent = body, .position = {0, -t.width / 2000, 0}});
  made.push_back(right);
  auto left_circle =
      scene.new_circle(names[3], {.parent = left, .axis = {0, 1, 0}, .radius = t.dia / 2000});
  made.push_back(left_circle);
  auto right_circle =
      scene.new_circle(names[4], {.parent = right, .axis = {0, -1, 0}, .radius = t.dia / 2000});
  made.push_back(right_circle);
  made.push_back(scene.new_visual(names[5], {.parent = body, .path = t.visual}));

  left_circle->set__always_show_in_tree(true);
  right_circle->set__always_show_in_tree(true);
  left->set_visible(false);
  right->set_visible(false);
  body->set_visible(false);
}

std::array<std::string, 6> fixed_trunnion_names(const std::string& beam, const std::string& row) {
  const std::string p = beam + "/fixed_" + row;
  return {p,
          p + "/point_left",
          p + "/point_right",
          p + "/" + row + "_left",
          p + "/" + row + "_right",
          p + "/visual"};
}

// The names of the nodes of a scene as a load will have them: the names held by the nodes it
// removes are free, those it gives are taken. Used to check every name before the load changes
// anything, and to find the free name of a new chafe guard.
class NamePlan {
 public:
  NamePlan(const velm::Scene& scene, std::unordered_set<std::string> freed = {})
      : scene_(scene), freed_(std::move(freed)) {}

  // Takes a name a builder gives: free, or held by a node the load removes, and not given before;
  // else the host's message for a name in use or not valid.
  void give(const std::string& name) {
    if (given_.count(name))
      throw velm::ValueError("The name " + velm::repr_str(name) + " is already in use");
    if (!freed_.count(name)) scene_.assert_name_available(name);
    given_.insert(name);
  }

  bool held(const std::string& name) const {
    return given_.count(name) || (scene_.node_exists(name) && !freed_.count(name));
  }

  // Whether a held name starts with `prefix` + "/".
  bool holds_below(const std::string& prefix) const {
    const std::string start = prefix + "/";
    const auto below = [&](const std::string& n) { return n.compare(0, start.size(), start) == 0; };
    for (const std::string& n : given_)
      if (below(n)) return true;
    for (const NodePtr& n : scene_._nodes())
      if (below(n->name()) && !freed_.count(n->name())) return true;
    return false;
  }

  // "ChafeGuard", or the first of "ChafeGuard2", "ChafeGuard3", ... that is not held and under
  // which no held name lies: a free name alone is not enough where a node of the user's is named
  // below it.
  std::string free_chafe_guard_name() const {
    for (size_t i = 1;; ++i) {
      const std::string candidate =
          i == 1 ? std::string(kChafeGuardName) : kChafeGuardName + std::to_string(i);
      if (!held(candidate) && !holds_below(candidate)) return candidate;
    }
  }

 private:
  const velm::Scene& scene_;
  std::unordered_set<std::string> freed_;
  std::unordered_set<std::string> given_;
};

// The names of the nodes that deleting `roots` removes: the roots, what stands on them, what they
// manage and what depends on them, and so on.
std::unordered_set<std::string> names_removed_with(const velm::Scene& scene,
                                                   const std::vector<NodePtr>& roots) {
  std::unordered_set<const velm::Node*> going;
  for (const NodePtr& n : roots)
    if (n && n->is_alive()) going.insert(n.get());
  const auto goes = [&](const NodePtr& n) { return n && going.count(n.get()); };
  bool grown = !going.empty();
  while (grown) {
    grown = false;
    for (const NodePtr& n : scene._nodes()) {
      if (going.count(n.get())) continue;
      bool with = goes(n->parent()) || goes(n->manager());
      if (!with)
        for (const NodePtr& d : n->depends_on())
          if (goes(d)) {
            with = true;
            break;
          }
      if (with) {
        going.insert(n.get());
        grown = true;
      }
    }
  }
  std::unordered_set<std::string> names;
  for (const velm::Node* n : going) names.insert(n->name());
  return names;
}

void append_alive(std::vector<NodePtr>& out, const std::vector<NodePtr>& nodes) {
  for (const NodePtr& n : nodes)
    if (n && n->is_alive()) out.push_back(n);
}

}  // namespace

// --- construction and declarations

CrossYoke::CrossYoke() {
  for (const std::string& table : data_table_names()) data_tables.set(table, DataTable{});
}

const std::string& CrossYoke::csv_extension() const {
  static const std::string ending = "crossyoke.csv";
  return ending;
}

const std::vector<std::string>& CrossYoke::data_table_names() const {
  static const std::vector<std::string> names{kSlots, kTrunnions, kAnchorpads, kChafeGuards};
  return names;
}

const velm::OrderedMap<std::vector<std::string>>& CrossYoke::data_table_columns() const {
  static const velm::OrderedMap<std::vector<std::string>> columns{
      {kSlots, {"name", "x", "z"}},
      {kTrunnions, {"name", "x", "z"}},
      {kAnchorpads, {"name", "x", "y", "z", "diameter", "ax", "ay", "az"}},
      {kChafeGuards, {"name", "x"}}};
  return columns;
}

const velm::OrderedMap<SEPKind>& CrossYoke::su_property_tables() const {
  static const velm::OrderedMap<SEPKind> tables{{"Visuals", SEPKind::Visual},
                                                {"Weights", SEPKind::Weight},
                                                {"Frames", SEPKind::Frame},
                                                {"RoundBars", SEPKind::RoundBar}};
  return tables;
}

const velm::OrderedMap<std::string>& CrossYoke::optional_settings() const {
  static const velm::OrderedMap<std::string> settings{
      {"trunnion_dia", "[mm] diameter of trunnions"},
      {"trunnion_mass", "[mT] mass of trunnions"},
      {"trunnion_width", "[mm] width of trunnions"},
      {"trunnion_visual", "[res:] visual to use for trunnions"},
      {"gp_width", "[m] width for chafe guards"},
      {"gp_mass", "[mT] mass of chafe guards"},
      {"gp_radius", "[mm] radius of chafe guards"},
      {"gp_elevation", "[m] elevation relative to centerline for chafe guards"},
      {"gp_visual", "[res:] visual to use for chafe guards"},
      {kTrunnionCog, "x,y,z [m,m,m] CoG position for non-fixed trunnions - default: 0,0,0"},
      {kPadName, "Name for AdditionalAnchorpad,  can be anything"},
      {kPadPosition, "[m,m,m] position of relative to trunnion origin"},
      {kPadDiameter, "[mm] diameter of additional anchorpad"},
      {kPadDirection, "[m,m,m] direction of axis of anchorpad"}};
  return settings;
}

std::vector<NodePtr> CrossYoke::_created_nodes() const {
  std::vector<NodePtr> out = SuperElementFrameBased::_created_nodes();
  for (const auto& [trunnion, nodes] : _trunnion_nodes) append_alive(out, nodes);
  append_alive(out, _fixed_trunnion_nodes);
  append_alive(out, _fixed_anchorpad_nodes);
  append_alive(out, _fixed_chafe_guard_nodes);
  return out;
}

void CrossYoke::_release_references() {
  trunnions.clear();
  _trunnion_nodes.clear();
  _fixed_trunnion_nodes.clear();
  _fixed_anchorpad_nodes.clear();
  _fixed_chafe_guard_nodes.clear();
  SuperElementFrameBased::_release_references();
}

// --- loading

std::vector<NodePtr> CrossYoke::fixed_nodes() const {
  std::vector<NodePtr> out = _fixed_trunnion_nodes;
  out.insert(out.end(), _fixed_anchorpad_nodes.begin(), _fixed_anchorpad_nodes.end());
  out.insert(out.end(), _fixed_chafe_guard_nodes.begin(), _fixed_chafe_guard_nodes.end());
  return out;
}

void CrossYoke::check_load() const {
  const auto present = [&](const char* table) { return data_tables.at(table).has_value(); };

  // The settings the tables need.
  const bool trunnions_defined = present(kTrunnions) || present(kSlots);
  if (trunnions_defined)
    for (const char* key : kTrunnionSettings)
      if (!data_settings.contains(key))
        throw velm::ValueError(std::string("Trunnion property ") + key +
                               " is not defined but is required as slots or trunnions are defined");
  const bool chafe_guards = present(kChafeGuards);
  if (chafe_guards)
    for (const char* key : kChafeGuardSettings)
      if (!data_settings.contains(key))
        throw velm::ValueError(std::string("Chafe guard property ") + key +
                               " is not defined but is required as chafe guards are defined");

  // Each row of a plain table: a text name, then a number per further column; cells after those
  // are not read. A refusal names the file, the line, the table and the cell.
  for (const auto& [table, columns] : data_table_columns()) {
    const auto& rows = data_tables.at(table);
    if (!rows) continue;
    const size_t numbers = columns.size() - 1;
    for (size_t r = 0; r < rows->size(); ++r) {
      const ValueList& row = (*rows)[r];
      std::string why;
      if (row.empty() || !row[0].is_str())
        why = "its name is " + (row.empty() ? std::string("missing") : velm::repr(row[0]));
      else if (row.size() <= numbers)
        why = "it has " + std::to_string(row.size()) + (row.size() == 1 ? " cell" : " cells");
      for (size_t i = 1; why.empty() && i <= numbers; ++i)
        if (!row[i].is_number()) why = columns[i] + " is " + velm::repr(row[i]) + ", not a number";
      if (!why.empty())
        throw velm::ValueError(where_row(table, r) + "Invalid row in table " + table + ": " +
                               velm::repr(Value::list(row)) + ": expecting a name followed by " +
                               std::to_string(numbers) + (numbers == 1 ? " number" : " numbers") +
                               ": " + why);
    }
  }

  // The settings the builders and add_trunnion read, and what the host makes of them.
  if (trunnions_defined) check_trunnion_settings();
  if (chafe_guards) {
    setting_number(*this, "gp_width");
    setting_number(*this, "gp_elevation");
    const double mass = setting_number(*this, "gp_mass");
    const double radius = setting_number(*this, "gp_radius") / 1000;  // [mm] -> [m]
    const std::string visual = setting_text(*this, "gp_visual");
    check_setting(*this, "gp_mass",
                  [&] { velm::assert1f_positive_or_zero(velm::Num(mass), "mass [t]"); });
    check_setting(*this, "gp_radius",
                  [&] { velm::check_circle_radius(radius, "chafe guard circle"); });
    check_setting(*this, "gp_visual", [&] { velm::resource_relative_path(visual); });
  }

  // Every name the builders give, in the order the builders make the nodes, and every value of
  // theirs the host would refuse, each refusal named by its row. The previous fixed equipment and
  // the movable trunnions go first.
  std::vector<NodePtr> removed = fixed_nodes();
  for (const auto& [t, nodes] : _trunnion_nodes)
    removed.insert(removed.end(), nodes.begin(), nodes.end());
  NamePlan plan(scene(), names_removed_with(scene(), removed));
  const auto each_row = [&](const char* table, const std::function<void(const ValueList&)>& check) {
    const auto& rows = data_tables.at(table);
    if (!rows) return;
    for (size_t r = 0; r < rows->size(); ++r) {
      try {
        check((*rows)[r]);
      } catch (const velm::ValueError& e) {
        throw velm::ValueError(where_row(table, r) + "table " + table + ": " + e.message());
      }
    }
  };

  each_row(kTrunnions, [&](const ValueList& row) {
    for (const std::string& n : fixed_trunnion_names(name(), row_name(row))) plan.give(n);
  });
  each_row(kAnchorpads, [&](const ValueList& row) {
    const std::string pad = name() + "/fixedLP_" + row_name(row) + "/" + row_name(row);
    plan.give(pad + "_point");
    plan.give(pad);
    velm::check_circle_radius(cell(row, 4) / 2000, pad);
    velm::check_circle_axis({cell(row, 5), cell(row, 6), cell(row, 7)}, pad);
  });
  each_row(kChafeGuards, [&](const ValueList& row) {
    // Made under a free name, then renamed to the row's name, which its points, visual and
    // circles take along.
    const std::string made_as = plan.free_chafe_guard_name();
    for (const char* part : {"/point1", "/point2", "/visual"}) plan.give(made_as + part);
    const std::string& guard = row_name(row);
    const std::string circles = guard + "/" + after_last_slash(guard);
    plan.give(guard);
    for (const char* part : {"/point1", "/point2", "/visual"}) plan.give(guard + part);
    plan.give(circles + "_circle1");
    plan.give(circles + "_circle2");
  });
}

void CrossYoke::check_trunnion_settings() const {
  const TrunnionSettings t = trunnion_settings(*this);
  check_setting(*this, "trunnion_mass",
                [&] { velm::assert1f_positive_or_zero(velm::Num(t.mass), "mass [t]"); });
  check_setting(*this, "trunnion_dia",
                [&] { velm::check_circle_radius(t.dia / 2000, "trunnion circle"); });
  check_setting(*this, "trunnion_visual", [&] { velm::resource_relative_path(t.visual); });
  if (data_settings.contains(kTrunnionCog)) setting_vector(*this, kTrunnionCog);
  // The lift point's settings that the file gives; add_trunnion asks for those it lacks.
  if (!data_settings.contains(kPadName)) return;
  setting_text(*this, kPadName);
  if (data_settings.contains(kPadPosition)) setting_vector(*this, kPadPosition);
  if (data_settings.contains(kPadDiameter)) {
    const double diameter = setting_number(*this, kPadDiameter);
    check_setting(*this, kPadDiameter,
                  [&] { velm::check_circle_radius(diameter / 2000, "lift point circle"); });
  }
  if (data_settings.contains(kPadDirection)) {
    const Vector3 direction = setting_vector(*this, kPadDirection);
    check_setting(*this, kPadDirection,
                  [&] { velm::check_circle_axis(direction, "lift point circle"); });
  }
}

void CrossYoke::onCSVloaded() {
  // Everything is checked before the first change, so that a refused file changes nothing here.
  check_load();

  // What the previous file fixed to the beam goes, with what hangs on it; the movable trunnions go
  // as well, before the new names are given, as a new node may take the name of one of theirs.
  scene()._unmanage_and_delete(fixed_nodes());
  _fixed_trunnion_nodes.clear();
  _fixed_anchorpad_nodes.clear();
  _fixed_chafe_guard_nodes.clear();
  for (const std::string& trunnion : _trunnion_nodes.keys()) delete_trunnion(trunnion);

  _create_fixed_trunnion_nodes();
  _create_fixed_anchorpad_nodes();
  _create_fixed_chafe_guard_nodes();

  // Frames and round bars are where users hang things: they stay listed in the node tree.
  if (const auto* frames = su_properties.find("Frames"))
    for (const auto& entry : *frames)
      if (entry->node) entry->node->set__always_show_in_tree(true);
  for (const NodePtr& n : _created_SEPSimple_nodes)
    if (const auto circle = std::dynamic_pointer_cast<velm::Circle>(n);
        circle && circle->is_roundbar())
      circle->set__always_show_in_tree(true);
}

// --- fixed equipment

void CrossYoke::_create_fixed_trunnion_nodes() {
  _fixed_trunnion_nodes.clear();
  const auto& rows = data_tables.at(kTrunnions);
  if (!rows) return;
  const TrunnionSettings t = trunnion_settings(*this);
  const NodePtr me = self();
  for (const ValueList& row : *rows) {
    std::vector<NodePtr> made;
    make_trunnion(
        scene(), fixed_trunnion_names(name(), row_name(row)),
        {.mass = t.mass, .parent = me, .position = mm_position(cell(row, 1), 0, cell(row, 2))}, t,
        made);
    for (const NodePtr& n : made) n->set_manager(me);
    _fixed_trunnion_nodes.insert(_fixed_trunnion_nodes.end(), made.begin(), made.end());
  }
}

void CrossYoke::_create_fixed_anchorpad_nodes() {
  _fixed_anchorpad_nodes.clear();
  const auto& rows = data_tables.at(kAnchorpads);
  if (!rows) return;
  const NodePtr me = self();
  for (const ValueList& row : *rows) {
    // A note of the model's run, where its own prints go.
    velm::console(velm::repr(Value::list(row)));
    const std::string& pad = row_name(row);
    const std::string prefix = name() + "/fixedLP_" + pad + "/" + pad;
    auto point = scene().new_point(
        prefix + "_point",
        {.parent = me, .position = mm_position(cell(row, 1), cell(row, 2), cell(row, 3))});
    // The axis as the row gives it: the host normalises where it needs to.
    auto circle = scene().new_circle(prefix, {.parent = point,
                                              .axis = {cell(row, 5), cell(row, 6), cell(row, 7)},
                                              .radius = cell(row, 4) / 2000});
    circle->set__always_show_in_tree(true);
    point->set_visible(false);
    point->set_manager(me);
    circle->set_manager(me);
    _fixed_anchorpad_nodes.push_back(point);
    _fixed_anchorpad_nodes.push_back(circle);
  }
}

void CrossYoke::_create_fixed_chafe_guard_nodes() {
  _fixed_chafe_guard_nodes.clear();
  const auto& rows = data_tables.at(kChafeGuards);
  if (!rows) return;
  for (const ValueList& row : *rows) {
    const NodePtr guard = add_chafe_guard();
    guard->set_name(row_name(row));
    as_frame(guard)->set_x(cell(row, 1) / 1000);
    _fixed_chafe_guard_nodes.push_back(guard);
    guard->set_manager(self());
  }
}

bool CrossYoke::chafe_guards_defined() const {
  check_alive();
  return data_settings.contains("gp_width");
}

NodePtr CrossYoke::add_chafe_guard() {
  check_alive();
  if (!chafe_guards_defined()) throw velm::ValueError("No chafe guard data present");
  return make_chafe_guard(NamePlan(scene()).free_chafe_guard_name());
}

NodePtr CrossYoke::make_chafe_guard(const std::string& guard_name) {
  const velm::ClassInfo* chafe_guard = chafe_guard_class();
  if (!chafe_guard) throw velm::NameError("name 'ChafeGuard' is not defined");

  const double width = setting_number(*this, "gp_width");
  const double mass = setting_number(*this, "gp_mass");
  const double radius = setting_number(*this, "gp_radius") / 1000;  // [mm] -> [m]
  const double elevation = setting_number(*this, "gp_elevation");
  const std::string visual = setting_text(*this, "gp_visual");

  velm::Args args;
  args.positional.push_back(Value(scene().self()));
  args.keywords = {{"name", Value(guard_name)},     {"width", Value(width)},
                   {"mass", Value(mass)},           {"radius", Value(radius)},
                   {"elevation", Value(elevation)}, {"visual", Value(visual)},
                   {"parent", Value(self())}};
  return chafe_guard->construct(args).as<velm::Node>();
}

// --- movable trunnions

const std::vector<ValueList>& CrossYoke::slots() const {
  check_alive();
  static const std::vector<ValueList> none;
  const auto* rows = data_tables.find(kSlots);
  return rows && *rows ? **rows : none;
}

const ValueList& CrossYoke::slot_row(const std::string& where) const {
  ValueList names;
  for (const ValueList& row : slots()) {
    if (row_name(row) == where) return row;
    names.push_back(row.at(0));
  }
  throw velm::ValueError("Unknown location \"" + where + "\", possible locations are " +
                         velm::repr(Value::list(std::move(names))));
}

namespace {

bool slot_taken(const velm::OrderedMap<std::optional<std::string>>& trunnions,
                const std::string& where) {
  for (const auto& [trunnion, slot] : trunnions)
    if (slot == where) return true;
  return false;
}

}  // namespace

void CrossYoke::add_trunnion(const std::string& name, const std::string& where) {
  check_alive();
  if (trunnions.contains(name))
    throw velm::ValueError("A trunnion with name " + name + " already exists");
  if (slot_taken(trunnions, where))
    throw velm::ValueError("There is already a trunnion at location " + where);
  slot_row(where);

  // Everything the nodes are made of, before the first of them.
  check_trunnion_settings();
  const TrunnionSettings t = trunnion_settings(*this);
  const Vector3 cog =
      data_settings.contains(kTrunnionCog) ? setting_vector(*this, kTrunnionCog) : Vector3::Zero();
  const bool with_pad = data_settings.contains(kPadName);
  std::string pad_name;
  Vector3 pad_position, pad_direction;
  double pad_diameter = 0;
  if (with_pad) {
    for (const char* key : {kPadPosition, kPadDiameter, kPadDirection}) data_settings.at(key);
    pad_name = setting_text(*this, kPadName);
    pad_position = setting_vector(*this, kPadPosition);
    pad_diameter = setting_number(*this, kPadDiameter);
    pad_direction = setting_vector(*this, kPadDirection);
  }

  const NodePtr me = self();
  const std::string prefix = this->name() + "/" + name + "_";
  std::vector<NodePtr> made;
  try {
    make_trunnion(scene(),
                  {prefix + "slot", prefix + "point_left", prefix + "point_right", prefix + "left",
                   prefix + "right", prefix + "visual"},
                  {.mass = t.mass, .cog = cog, .parent = me}, t, made);
    if (with_pad) {
      auto point = scene().new_point(prefix + pad_name + "point",
                                     {.parent = made[0], .position = pad_position});
      made.push_back(point);
      auto circle = scene().new_circle(
          prefix + pad_name,
          {.parent = point, .axis = pad_direction, .radius = pad_diameter / 2000});
      made.push_back(circle);
      circle->set__always_show_in_tree(true);
      point->set_visible(false);
    }
    for (const NodePtr& n : made) n->set_manager(me);
    _trunnion_nodes.set(name, made);
    trunnions.set(name, std::nullopt);
    move_trunnion(name, where);
  } catch (...) {
    // Added whole or not at all.
    trunnions.erase(name);
    _trunnion_nodes.erase(name);
    try {
      scene()._unmanage_and_delete(made);
    } catch (...) {
    }
    throw;
  }
}

void CrossYoke::move_trunnion(const std::string& name, const std::string& where) {
  check_alive();
  if (!trunnions.contains(name))
    throw velm::ValueError("A trunnion with name " + name + " does not exist");
  if (slot_taken(trunnions, where))
    throw velm::ValueError("There is already a trunnion at location " + where);
  const ValueList& slot = slot_row(where);

  const std::vector<NodePtr>& nodes = _trunnion_nodes.at(name);
  const auto body = as_frame(nodes.at(0));
  const std::string prefix = this->name() + "/" + where + "_";
  const Vector3 old_position = body->position();
  std::vector<std::string> old_names;  // of the nodes renamed so far
  {
    velm::ClaimManagement claim(scene(), self());
    try {
      body->set_position(mm_position(cell(slot, 1), 0, cell(slot, 2)));
      for (size_t i = 0; i < kPlacedSuffixes.size(); ++i) {
        const std::string old = nodes.at(i)->name();
        nodes[i]->set_name(prefix + kPlacedSuffixes[i]);
        old_names.push_back(old);
      }
    } catch (...) {
      // The trunnion stays where it was. Last renamed, first back: a name one node left may have
      // been taken by a node renamed after it.
      for (size_t i = old_names.size(); i-- > 0;) {
        try {
          nodes[i]->set_name(old_names[i]);
        } catch (...) {
        }
      }
      try {
        body->set_position(old_position);
      } catch (...) {
      }
      throw;
    }
  }
  *trunnions.find(name) = where;
}

void CrossYoke::delete_trunnion(const std::string& name) {
  check_alive();
  if (!trunnions.contains(name))
    throw velm::ValueError("A trunnion with name " + name + " does not exist");
  trunnions.erase(name);
  const std::vector<NodePtr> nodes = _trunnion_nodes.at(name);
  for (const NodePtr& n : nodes)
    if (n->is_alive()) n->set_manager(nullptr);
  // The additional padeye first, the rigid body last.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    if ((*it)->is_alive()) scene().delete_node(*it);
  _trunnion_nodes.erase(name);
}

// --- equipment-list identity

std::string CrossYoke::item_kind() const {
  return "Lifting beam";
}

std::string CrossYoke::item_description() const {
  std::string out = "CrossYoke " + label();
  size_t chafe_guards = 0;
  if (const velm::ClassInfo* chafe_guard = chafe_guard_class())
    chafe_guards = scene().nodes_where(chafe_guard, self()).size();
  if (chafe_guards > 0) {
    out += " including " + std::to_string(chafe_guards) + " Chafe-Guard";
    if (chafe_guards > 1) out += "s";
  }
  return out;
}

double CrossYoke::poslist_mass() const {
  double mass = 0.0;
  for (const NodePtr& node : scene().nodes_where(&velm::RigidBody::static_class_info(), self()))
    mass += std::dynamic_pointer_cast<velm::RigidBody>(node)->mass();
  return mass;
}

// --- model script

std::string CrossYoke::give_python_code() const {
  check_alive();
  std::vector<std::string> lines{"cross_yoke = CrossYoke(s, name = " + velm::quoted(name(), '"') +
                                 ")"};
  // These load the file, which builds the fixed equipment and leaves no movable trunnion.
  const std::string common = give_python_code_common("cross_yoke");
  if (!common.empty()) lines.push_back(common);
  for (const auto& [trunnion, slot] : trunnions)
    if (slot)
      lines.push_back("cross_yoke.add_trunnion(" + velm::quoted(trunnion, '\'') + "," +
                      velm::quoted(*slot, '\'') + ")");
  lines.push_back("cross_yoke.poslist_ID = " + velm::repr(Value(poslist_ID())));
  if (!poslist_remarks().empty())
    lines.push_back("cross_yoke.poslist_remarks = " + velm::repr(Value(poslist_remarks())));
  return internal::join_lines(lines);
}

// --- reflection

namespace {

Value node_list(const std::vector<NodePtr>& nodes) {
  return velm::to_value(nodes);
}

Value table_rows(const std::vector<ValueList>& rows) {
  ValueList out;
  out.reserve(rows.size());
  for (const ValueList& row : rows) out.push_back(Value::list(row));
  return Value::list(std::move(out));
}

}  // namespace

const velm::ClassInfo& CrossYoke::static_class_info() {
  using T = CrossYoke;
  using velm::BoundArgs;
  static const velm::ClassInfo info =
      velm::ClassBuilder<T>("CrossYoke", {&SuperElementFrameBased::static_class_info(),
                                          &HasPoslist::static_class_info()})
          .constructor({"scene", "name"},
                       [](const BoundArgs& a) {
                         auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
                         if (!scene) throw velm::TypeError("scene should be a Scene, got None");
                         return scene->construct<T>(a.get<std::string>("name"));
                       })
          .property_fn("trunnions",
                       [](T& n) {
                         n.check_alive();
                         Value out = Value::dict();
                         for (const auto& [trunnion, slot] : n.trunnions)
                           out.as_dict().set(Value(trunnion), slot ? Value(*slot) : Value());
                         return out;
                       })
          .property_fn("_trunnion_nodes",
                       [](T& n) {
                         n.check_alive();
                         Value out = Value::dict();
                         for (const auto& [trunnion, nodes] : n._trunnion_nodes)
                           out.as_dict().set(Value(trunnion), node_list(nodes));
                         return out;
                       })
          .property_fn("_fixed_trunnion_nodes",
                       [](T& n) { return node_list(n._fixed_trunnion_nodes); })
          .property_fn("_fixed_anchorpad_nodes",
                       [](T& n) { return node_list(n._fixed_anchorpad_nodes); })
          .property_fn("_fixed_chafe_guard_nodes",
                       [](T& n) { return node_list(n._fixed_chafe_guard_nodes); })
          .property("chafe_guards_defined", &T::chafe_guards_defined)
          .property_fn("slots", [](T& n) { return table_rows(n.slots()); })
          .method("add_chafe_guard", {},
                  [](T& n, const BoundArgs&) { return velm::to_value(n.add_chafe_guard()); })
          .method("add_trunnion", {"name", "where"},
                  [](T& n, const BoundArgs& a) {
                    n.add_trunnion(a.get<std::string>("name"), a.get<std::string>("where"));
                    return Value();
                  })
          .method("move_trunnion", {"name", "where"},
                  [](T& n, const BoundArgs& a) {
                    n.move_trunnion(a.get<std::string>("name"), a.get<std::string>("where"));
                    return Value();
                  })
          .method("delete_trunnion", {"name"},
                  [](T& n, const BoundArgs& a) {
                    n.delete_trunnion(a.get<std::string>("name"));
                    return Value();
                  })
          .build();
  return info;
}

namespace crossyoke {

void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    velm::register_scene_module();
    velm_base_extensions::super_elements_common::register_module();
    mixins::register_module();

    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("CrossYoke", &CrossYoke::static_class_info());
    velm::expose("velm_rigging.crossyoke", "CrossYoke",
                 velm::class_value(CrossYoke::static_class_info()));
  });
}

}  // namespace crossyoke

}  // namespace velm_rigging
