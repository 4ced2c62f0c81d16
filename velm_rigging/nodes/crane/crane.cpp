// The crane node: its declarations and frames, the posture, the definition load with its outline
// lines, the model script and the module's registration. Hook locations, the radius and the hoists
// are in crane_hooks.cpp.
#include "velm_rigging/nodes/crane/crane.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "velm/core/channels.h"
#include "velm/core/checks.h"
#include "velm/core/script_names.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/internal/hoist.h"
#include "velm_rigging/nodes/managed_placement.h"
#include "velm_rigging/records/script_text.h"

namespace velm_rigging {

using velm::NodePtr;
using velm::Num;
using velm::Value;
using velm_base_extensions::SEPKind;

namespace {

// Goes between the crane's name and a line label, so a row labelled Boom on crane "crane" gets
// points named like "crane/beauty_line/Boom_point".
constexpr const char* kBeautyLines = "/beauty_line/";

// The names the scene's available_name_like gives, for the many nodes one build makes from a few
// name stems: each stem remembers the suffix after the last name it gave, so that a build of n
// lines probes each suffix once instead of every suffix again for each line. The same names as
// available_name_like's, as long as the build deletes and renames nothing while it runs: every
// suffix below the remembered one is taken.
class FreeNames {
 public:
  // Holds only a reference to the scene, so one FreeNames serves a single build and must not
  // outlive the scene it probes.
  explicit FreeNames(const velm::Scene& scene) : scene_(scene) {}

  std::string like(const std::string& stem) {
    const auto found = next_.find(stem);
    // A stem seen for the first time has no remembered suffix yet, so the scene's own search
    // decides the name.
    if (found == next_.end()) {
      // The first name of a stem checks the stem too.
      std::string name = scene_.available_name_like(stem);
      // When the bare stem was free, the next try is stem + "2". Otherwise the digits after the
      // stem are read and one is added: a returned "a_point3" makes the next try "a_point4".
      // stoull throws if the name does not continue the stem with a number.
      next_[stem] = name == stem ? 2 : std::stoull(name.substr(stem.size())) + 1;
      return name;
    }
    // suffix is a reference into next_, so each increment is remembered for the next call on the
    // same stem; the loop runs until a name is free.
    for (size_t& suffix = found->second;; ++suffix) {
      std::string name = stem + std::to_string(suffix);
      if (!scene_.node_exists(name)) {
        // Steps past the name being handed out, because the caller creates that node only after
        // this returns; without it a second call made before the creation would give the same name
        // again.
        ++suffix;
        return name;
      }
    }
  }

 private:
  const velm::Scene& scene_;
  std::unordered_map<std::string, size_t> next_;  // by stem: the first suffix not yet tried
};

}  // namespace

// --- construction

std::shared_ptr<Crane> Crane::create(velm::Scene& scene, const std::string& name) {
  // The callback builds the crane's own nodes during construction; whether a failure inside it
  // removes the crane as well is up to construct.
  return scene.construct<Crane>(name, [](Crane& c) {
    velm::Scene& s = c.scene();
    const NodePtr me = c.self();
    const std::string prefix = c.name() + "/";
    // The tables read as empty until a definition file is loaded.
    for (const std::string& table : c.data_table_names())
      c.data_tables.set(table, velm_base_extensions::DataTable{});
    // The frames form a chain (crane, slew, boom base, boom, jib), so turning or moving an outer
    // frame carries every frame inside it.
    c.slew_frame = s.new_frame(prefix + "slew_frame", {.parent = me});
    c.boom_base = s.new_frame(prefix + "boom_base_frame", {.parent = c.slew_frame});
    c.boom = s.new_frame(prefix + "boom_frame", {.parent = c.boom_base});
    c.jib = s.new_frame(prefix + "jib_frame", {.parent = c.boom});
    // _created_nodes reports the frames in this order, and each is marked as managed by the crane.
    c.frame_nodes = {c.slew_frame, c.boom_base, c.boom, c.jib};
    for (const NodePtr& f : c.frame_nodes) f->set_manager(me);
  });
}

// --- declarations

const std::string& Crane::csv_extension() const {
  // A function-local static, so the returned reference stays valid after the call.
  static const std::string ending = "crane.csv";
  return ending;
}

const std::vector<std::string>& Crane::data_table_names() const {
  static const std::vector<std::string> names{"BoomPoints", "JibPoints", "BeautyLines"};
  return names;
}

const velm::OrderedMap<std::vector<std::string>>& Crane::data_table_columns() const {
  // BeautyLines has eight columns: the parents sit at 0 and 4, and plan_beauty_lines reads the
  // coordinates from cells 1 and 5 onwards.
  static const velm::OrderedMap<std::vector<std::string>> columns{
      {"BoomPoints", {"name", "x", "y", "z"}},
      {"JibPoints", {"name", "x", "y", "z"}},
      {"BeautyLines", {"parent1", "x1", "y1", "z1", "parent2", "x2", "y2", "z2"}}};
  return columns;
}

const velm::OrderedMap<SEPKind>& Crane::su_property_tables() const {
  // These ten table names are the ten that _set_SEP_parents assigns a parent frame to.
  static const velm::OrderedMap<SEPKind> tables{
      {"CraneVisuals", SEPKind::Visual},     {"CraneBaseVisuals", SEPKind::Visual},
      {"BoomBaseVisuals", SEPKind::Visual},  {"BoomVisuals", SEPKind::Visual},
      {"JibVisuals", SEPKind::Visual},       {"CraneWeights", SEPKind::Weight},
      {"CraneBaseWeights", SEPKind::Weight}, {"BoomWeights", SEPKind::Weight},
      {"BoomBaseWeights", SEPKind::Weight},  {"JibWeights", SEPKind::Weight}};
  return tables;
}

const velm::OrderedMap<std::string>& Crane::expected_settings() const {
  // Both are read unconditionally by checked_settings, which builds the boom hinge from them.
  static const velm::OrderedMap<std::string> settings{
      {"boom_hinge_x", "[m] x position of boom hinge relative to base of crane"},
      {"boom_hinge_z", "[m] z position of boom hinge relative to base of crane"}};
  return settings;
}

const velm::OrderedMap<std::string>& Crane::optional_settings() const {
  // Their presence, not their values, switches features: jib_hinge_x makes has_jib true and
  // extension_max makes has_extending_boom true.
  static const velm::OrderedMap<std::string> settings{
      {"jib_hinge_x", "[m] x position of jib hinge in the axes of the boom frame"},
      {"jib_hinge_z", "[m] z position of jib hinge in the axes of the boom frame"},
      {"extension_max", "[m] For extending booms: maximum extension"}};
  return settings;
}

// --- posture

double Crane::slew() const {
  check_alive();
  // The slew is not stored separately: it is read from the frame, so a turn the solver makes while
  // the brake is off shows up here.
  return slew_frame->rz();
}

// Checks the value, then places the frame inside the crane's claim and only then stores the value
// (when there is a field), so that a value the frame refuses is not kept.
template <class Place>
void Crane::change_posture(const char* property, const Num& value, Num* field, Place place) {
  check_alive();
  _verify_change_allowed(property);
  // assert1f throws for anything but a single number, before the claim is taken or any frame is
  // touched.
  const double v = velm::assert1f(value);
  // The claim lasts until the end of the function, covering both the frame change and the store.
  velm::ClaimManagement claim(scene(), self());
  place(v);
  // The Num as given is stored, not the double, so an integer input stays an integer in the saved
  // script.
  if (field) *field = value;
}

void Crane::set_slew(const Num& value) {
  // There is no field to store: the slew lives only in the frame's rz.
  change_posture("slew", value, nullptr, [this](double v) { slew_frame->set_rz(v); });
}

bool Crane::auto_slew() const {
  check_alive();
  // Per the header, dof 5 is the slew frame's rotation about z; a free dof means the brake is off.
  return !slew_frame->fixed_dof(5);
}

void Crane::set_auto_slew(bool value) {
  check_alive();
  _verify_change_allowed("auto_slew");
  velm::ClaimManagement claim(scene(), self());
  slew_frame->set_fixed_dof(5, !value);
}

void Crane::set_boom_angle(const Num& value) {
  // The sign is inverted so that a positive angle raises the boom; boom_angle 30 gives boom_base
  // ry = -30.
  change_posture("boom_angle", value, &_boom_angle, [this](double v) { boom_base->set_ry(-v); });
}

void Crane::set_boom_extension(const Num& value) {
  // The extension is the boom frame's x offset from the boom hinge.
  change_posture("boom_extension", value, &_boom_extension, [this](double v) { boom->set_x(v); });
}

void Crane::set_jib_angle(const Num& value) {
  change_posture("jib_angle", value, &_jib_angle, [this](double v) { jib->set_ry(v); });
}

bool Crane::has_jib() const {
  // Tests presence only; a non-numeric value still counts, and checked_settings then refuses it.
  return data_settings.find("jib_hinge_x") != nullptr;
}

bool Crane::has_extending_boom() const {
  return data_settings.find("extension_max") != nullptr;
}

Crane::CheckedSettings Crane::checked_settings() const {
  // The jib's hinge needs both its settings.
  if (has_jib() && !data_settings.contains("jib_hinge_z"))
    throw velm::KeyError(where_settings() + "setting jib_hinge_z is required with jib_hinge_x (" +
                         optional_settings().at("jib_hinge_z") + ")");
  // A refusal names the file, the line and the setting.
  const auto number = [&](const std::string& key) {
    const Value& v = data_settings.at(key);
    if (!v.is_number())
      throw velm::ValueError(where_setting(key) + "Crane setting " + key +
                             " must be a number, got " + velm::repr(v));
    return v.as_real();
  };
  // Only validated; the maximum extension is not used to limit anything here.
  if (has_extending_boom()) number("extension_max");
  CheckedSettings out;
  // y is always 0, so both hinges lie in the crane's x-z plane.
  out.boom_hinge = {number("boom_hinge_x"), 0.0, number("boom_hinge_z")};
  if (has_jib()) out.jib_hinge = velm::Vector3{number("jib_hinge_x"), 0.0, number("jib_hinge_z")};
  return out;
}

void Crane::_position_frames() {
  check_alive();
  // checked_settings throws before any frame is moved, so a bad setting leaves the frames
  // untouched.
  position_frames(checked_settings());
}

void Crane::position_frames(const CheckedSettings& settings) {
  velm::ClaimManagement claim(scene(), self());
  slew_frame->set_position(velm::Vector3::Zero());
  // Re-applies the current slew read from the frame, so repositioning keeps the slew angle.
  slew_frame->set_rz(slew());
  boom_base->set_position(settings.boom_hinge);
  boom_base->set_ry(-_boom_angle.value());
  // Without a jib the jib frame keeps its previous position.
  boom->set_x(_boom_extension.value());
  // The jib keeps its rotation: the jib angle lives on in jib.ry.
  if (settings.jib_hinge) jib->set_position(*settings.jib_hinge);
}

// --- the definition load

void Crane::_set_SEP_parents() {
  check_alive();
  // Base visuals and weights hang on the crane itself and do not turn with the slew; boom weights
  // go on the boom frame, so they follow the extension.
  const std::pair<const char*, NodePtr> parents[] = {
      {"CraneVisuals", slew_frame}, {"CraneBaseVisuals", self()}, {"BoomBaseVisuals", boom_base},
      {"BoomVisuals", boom},        {"JibVisuals", jib},          {"CraneWeights", slew_frame},
      {"CraneBaseWeights", self()}, {"BoomWeights", boom},        {"BoomBaseWeights", boom_base},
      {"JibWeights", jib}};
  velm::ClaimManagement claim(scene(), self());
  for (const auto& [table, parent] : parents)
    for (const auto& entry : su_properties.at(table)) entry->node->set_parent(parent);
}

void Crane::onCSVloaded() {
  check_alive();
  // Everything a step would refuse is found before the first step changes anything, so that the
  // base can put a refused file back whole.
  const CheckedSettings settings = checked_settings();
  const std::vector<HookFramePlan> hook_frames = plan_hook_frames();
  const std::vector<BeautyLinePlan> beauty_lines = plan_beauty_lines();

  // Frames are placed before hook frames and beauty lines are built on them.
  position_frames(settings);
  _set_SEP_parents();
  build_hook_frames(hook_frames);
  build_beauty_lines(beauty_lines);
}

std::vector<NodePtr> Crane::_created_nodes() const {
  // Null or deleted nodes are skipped, so a list entry whose node is gone is not reported.
  std::vector<NodePtr> out = SuperElementFrameBased::_created_nodes();
  for (const auto* list : {&frame_nodes, &hoist_frames, &_beauty_lines})
    for (const NodePtr& n : *list)
      if (n && n->is_alive()) out.push_back(n);
  return out;
}

void Crane::_release_references() {
  slew_frame.reset();
  boom_base.reset();
  boom.reset();
  jib.reset();
  frame_nodes.clear();
  hoist_frames.clear();
  _beauty_lines.clear();
  // The base class releases its own references after the crane's lists are cleared.
  SuperElementFrameBased::_release_references();
}

// --- beauty lines

std::vector<Crane::BeautyLinePlan> Crane::plan_beauty_lines() const {
  std::vector<BeautyLinePlan> plan;
  const std::optional<velm_base_extensions::DataTable>* rows = data_tables.find("BeautyLines");
  // A missing table and one that holds no value both give no lines.
  if (!rows || !*rows) return plan;

  // The parent keywords in any letter case; BOOM is the boom hinge, which the extension leaves.
  const auto frame_of = [this](const std::string& keyword) -> NodePtr {
    // Upper-casing makes "boom", "Boom" and "BOOM" equal. SLEW is accepted as well.
    const std::string key = internal::upper(keyword);
    if (key == "BASE") return self();
    if (key == "SLEW") return slew_frame;
    // The boom base, not the boom frame, so a point given as BOOM does not move with the
    // extension.
    if (key == "BOOM") return boom_base;
    if (key == "JIB") return jib;
    return nullptr;
  };
  const auto position = [](const velm::ValueList& row, size_t first) {
    // Packs the three cells from `first` into a tuple; vector3_from_value throws ValueError for
    // cells that are not numbers.
    return velm::vector3_from_value(Value::tuple({row[first], row[first + 1], row[first + 2]}),
                                    "position");
  };
  const std::vector<std::string>& columns = data_table_columns().at("BeautyLines");
  for (size_t i = 0; i < (*rows)->size(); ++i) {
    const velm::ValueList& row = (**rows)[i];
    // A short row refuses the whole load; cells beyond the eighth are ignored.
    if (row.size() < columns.size())
      throw velm::IndexError(
          where_row("BeautyLines", i) + "table BeautyLines: list index out of range: a row needs " +
          std::to_string(columns.size()) + " cells, this one has " + std::to_string(row.size()));
    BeautyLinePlan line;
    line.label1 = velm::str(row[0]);
    line.label2 = velm::str(row[4]);
    line.parent1 = frame_of(line.label1);
    // The second parent is looked up only when the first is known, so the warning names the first
    // unknown label: "Mast" and "X" give "Unknown parent: Mast".
    if (line.parent1) line.parent2 = frame_of(line.label2);
    if (!line.parent1 || !line.parent2) {
      line.warning = "Unknown parent: " + (line.parent1 ? line.label2 : line.label1) +
                     " in beauty line - allowed values are Base, Boom, Jib";
    } else {
      try {
        line.position1 = position(row, 1);
        line.position2 = position(row, 5);
      } catch (const velm::ValueError& e) {
        // Re-thrown with the table's row location added in front of the message.
        throw velm::ValueError(where_row("BeautyLines", i) + "table BeautyLines: " + e.message());
      }
    }
    // Skipped rows stay in the plan, so their warnings are issued when the lines are built, not
    // while planning.
    plan.push_back(std::move(line));
  }
  return plan;
}

void Crane::build_beauty_lines(const std::vector<BeautyLinePlan>& plan) {
  velm::Scene& s = scene();
  const NodePtr me = self();
  // The old lines are deleted before FreeNames is created, so their freed names can be reused and
  // nothing is deleted while FreeNames is in use.
  s._unmanage_and_delete(_beauty_lines);
  _beauty_lines.clear();
  const std::string prefix = name() + kBeautyLines;
  FreeNames names(s);
  for (const BeautyLinePlan& line : plan) {
    if (!line.warning.empty()) {
      velm::warn(line.warning);
      continue;
    }
    // The first Base point of crane "crane" becomes "crane/beauty_line/Base_point"; a later Base
    // point takes the next free numbered name.
    auto a = s.new_point(names.like(prefix + line.label1 + "_point"),
                         {.parent = line.parent1, .position = line.position1});
    auto b = s.new_point(names.like(prefix + line.label2 + "_point"),
                         {.parent = line.parent2, .position = line.position2});
    // The points are hidden, so only the cable is drawn.
    a->set_visible(false);
    b->set_visible(false);
    // Drawing only: EA 0 carries nothing; the host wants a length above 0.
    auto cable =
        s.new_cable(names.like(prefix + "_line"), {.endA = a, .endB = b, .length = 1.0, .EA = 0.0});
    // Each accepted row adds exactly three nodes, in the order first point, second point, cable,
    // all managed by the crane.
    for (const NodePtr& n : {NodePtr(a), NodePtr(b), NodePtr(cable)}) {
      n->set_manager(me);
      _beauty_lines.push_back(n);
    }
  }
}

void Crane::_update_beauty_lines() {
  check_alive();
  // Planning runs first, so a bad table throws before the old lines are deleted.
  build_beauty_lines(plan_beauty_lines());
}

// --- model script

std::string Crane::give_python_code() const {
  using internal::fixed3;
  check_alive();
  std::vector<std::string> lines;
  lines.push_back("this_crane = Crane(s, name = " + velm::quoted(name(), '"') + ")");
  // The common block is written only when it is not empty.
  if (std::string common = give_python_code_common("this_crane"); !common.empty())
    lines.push_back(std::move(common));
  // The brake is written before the slew line.
  lines.push_back(std::string("this_crane.auto_slew = ") + (auto_slew() ? "True" : "False"));
  lines.push_back("this_crane.slew = " + fixed3(slew()));
  // Any crane takes a jib angle and a boom extension: a crane without a jib or an extending boom
  // writes them too when they are not those of a new crane, so that the save keeps them.
  if (has_jib() || !internal::is_plain_zero(_jib_angle.value()))
    lines.push_back("this_crane.jib_angle = " + fixed3(_jib_angle.value()));
  if (has_extending_boom() || !internal::is_plain_zero(_boom_extension.value()))
    lines.push_back("this_crane.boom_extension = " + fixed3(_boom_extension.value()));
  // Always written, because a new crane starts at 30, not 0.
  lines.push_back("this_crane.boom_angle = " + fixed3(_boom_angle.value()));
  // Its free frames where the solver left them; the slew line above already gives the slew frame's
  // one free turn exactly.
  for (std::string& line : managed_placement_lines(*this, "this_crane", {slew_frame}))
    lines.push_back(std::move(line));
  // The lines are joined into one script.
  return internal::join_lines(lines);
}

// --- reflection

namespace {

using velm::BoundArgs;
using velm::ClassBuilder;

// A posture value from a script: one number, checked by the host before anything changes.
Num checked_number(const Value& v) {
  // The result of assert1f is not used; the call is there for its refusal of non-numbers. as_num
  // keeps integer values as integers.
  velm::assert1f(v);
  return v.as_num();
}

Value hook_point_value(const Crane::HookPoint& p) {
  // A hook point becomes a three-item tuple, one item per coordinate.
  return Value::tuple({Value(p[0]), Value(p[1]), Value(p[2])});
}

void declare_posture(ClassBuilder<Crane>& b) {
  // Every posture setter from a script is checked by checked_number before the crane's own checks
  // run.
  b.property_fn(
       "slew", [](Crane& c) { return Value(c.slew()); },
       [](Crane& c, const Value& v) { c.set_slew(checked_number(v)); })
      .property_fn(
          "auto_slew", [](Crane& c) { return Value(c.auto_slew()); },
          [](Crane& c, const Value& v) { c.set_auto_slew(velm::assertBool(v)); })
      .property_fn(
          "boom_angle", [](Crane& c) { return Value(c.boom_angle()); },
          [](Crane& c, const Value& v) { c.set_boom_angle(checked_number(v)); })
      .property_fn(
          "boom_extension", [](Crane& c) { return Value(c.boom_extension()); },
          [](Crane& c, const Value& v) { c.set_boom_extension(checked_number(v)); })
      .property_fn(
          "jib_angle", [](Crane& c) { return Value(c.jib_angle()); },
          [](Crane& c, const Value& v) { c.set_jib_angle(checked_number(v)); })
      .property("has_jib", &Crane::has_jib)
      .property("has_extending_boom", &Crane::has_extending_boom)
      .property_fn("_boom_angle", [](Crane& c) { return Value(c.boom_angle()); })
      .property_fn("_boom_extension", [](Crane& c) { return Value(c.boom_extension()); })
      .property_fn("_jib_angle", [](Crane& c) { return Value(c.jib_angle()); })
      .method("_position_frames", {}, [](Crane& c, const BoundArgs&) {
        // Script-callable methods without a result return an empty Value.
        c._position_frames();
        return Value();
      });
}

void declare_frames(ClassBuilder<Crane>& b) {
  b.property_fn("slew_frame", [](Crane& c) { return velm::to_value(c.slew_frame); })
      .property_fn("boom_base", [](Crane& c) { return velm::to_value(c.boom_base); })
      .property_fn("boom", [](Crane& c) { return velm::to_value(c.boom); })
      .property_fn("jib", [](Crane& c) { return velm::to_value(c.jib); })
      .property_fn("frame_nodes", [](Crane& c) { return velm::to_value(c.frame_nodes); })
      .property_fn("hoist_frames", [](Crane& c) { return velm::to_value(c.hoist_frames); })
      .property_fn("_beauty_lines", [](Crane& c) { return velm::to_value(c._beauty_lines); })
      .method("_set_SEP_parents", {},
              [](Crane& c, const BoundArgs&) {
                c._set_SEP_parents();
                return Value();
              })
      .method("_update_hook_frames", {},
              [](Crane& c, const BoundArgs&) {
                c._update_hook_frames();
                return Value();
              })
      .method("_update_beauty_lines", {}, [](Crane& c, const BoundArgs&) {
        c._update_beauty_lines();
        return Value();
      });
}

void declare_hook_points(ClassBuilder<Crane>& b) {
  b.property_fn("hookpoints",
                [](Crane& c) {
                  // The dict is filled in hookpoints() order, so BoomPoints names come before
                  // jib-only ones.
                  Value out = Value::dict();
                  for (const auto& [name, p] : c.hookpoints())
                    out.as_dict().set(Value(name), hook_point_value(p));
                  return out;
                })
      .property_fn("hoist_names",
                   [](Crane& c) {
                     velm::ValueList names;
                     for (const std::string& n : c.hoist_names()) names.emplace_back(n);
                     return Value::tuple(std::move(names));
                   })
      .method("_get_hoist_position", {"hoist_name"},
              [](Crane& c, const BoundArgs& a) {
                // Throws ValueError for a name hookpoints() lacks.
                return hook_point_value(c._get_hoist_position(a.get<std::string>("hoist_name")));
              })
      .method("get_radius", {{"hoist_name", Value("main")}},
              [](Crane& c, const BoundArgs& a) {
                return Value(c.get_radius(a.get<std::string>("hoist_name")));
              })
      .method("set_radius", {"value", {"hoist_name", Value("main")}},
              [](Crane& c, const BoundArgs& a) {
                c.set_radius(a.get<double>("value"), a.get<std::string>("hoist_name"));
                return Value();
              })
      .method("add_hoist_at", {"location"}, [](Crane& c, const BoundArgs& a) {
        return velm::to_value(c.add_hoist_at(a.get<std::string>("location")));
      });
}

}  // namespace

const velm::ClassInfo& Crane::static_class_info() {
  static const velm::ClassInfo info = [] {
    // Crane's class info is built with SuperElementFrameBased's as its base.
    ClassBuilder<Crane> b("Crane", {&SuperElementFrameBased::static_class_info()});
    b.constructor({"scene", "name"}, [](const BoundArgs& a) {
      auto scene = a.get<std::shared_ptr<velm::Scene>>("scene");
      const auto name = a.get<std::string>("name");
      // A script passing None as the scene gets a TypeError before anything is created.
      if (!scene) throw velm::TypeError("scene should be a Scene, got None");
      return create(*scene, name);
    });
    declare_posture(b);
    declare_frames(b);
    declare_hook_points(b);
    b.method("place_managed_frame", place_managed_frame_params(), &place_managed_frame_call)
        .method("place_managed_contact", place_managed_contact_params(),
                &place_managed_contact_call);
    return b.build();
  }();
  return info;
}

namespace crane {

std::span<const internal::PropertyDoc> property_docs() {
  using Doc = internal::PropertyDoc;
  // The docs are built once, on the first call.
  static const std::vector<Doc> docs = [] {
    const Value number = velm::class_value(velm::builtin_type("float"));
    const Value boolean = velm::class_value(velm::builtin_type("bool"));
    const Value tuple = velm::class_value(velm::builtin_type("tuple"));
    return std::vector<Doc>{
        {"slew", number, "Slew angle of the crane ", "Slew angle of the crane [deg]", "[deg]", "",
         true, true, true},
        {"auto_slew", boolean, "If true, brake is off and the crane is free to slew",
         "If true, brake is off and the crane is free to slew", "", "", true, true, false},
        {"boom_angle", number, "Boom angle of the crane ", "Boom angle of the crane [deg]", "[deg]",
         "", true, true, true},
        {"boom_extension", number, "Extension of the boom ", "Extension of the boom [m]", "[m]", "",
         true, true, true},
        {"jib_angle", number, "Jib angle of the crane ", "Jib angle of the crane [deg]", "[deg]",
         "", true, true, true},
        {"hoist_names", tuple, "Names of locations where a hoist can be added",
         "Names of locations where a hoist can be added", "", "", false, false, false},
        {"has_jib", boolean, "Returns true if the crane has a jib",
         "Returns true if the crane has a jib", "", "", false, false, false},
        {"has_extending_boom", boolean, "Returns true if the crane has an extending boom",
         "Returns true if the crane has an extending boom", "", "", false, false, false},
    };
  }();
  return docs;
}

void register_module() {
  // call_once makes repeated or concurrent calls register only once.
  static std::once_flag once;
  std::call_once(once, [] {
    // The modules Crane builds on are registered before Crane itself.
    velm::register_scene_module();
    velm_base_extensions::super_elements_common::register_module();
    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("Crane", &Crane::static_class_info());
    // The documentation is filed under the class as the registry holds it.
    internal::document_properties(*velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("Crane"),
                                  property_docs());
    // Makes the class available to scripts under the module name velm_rigging.crane.
    velm::expose("velm_rigging.crane", "Crane", velm::class_value(Crane::static_class_info()));
  });
}

}  // namespace crane

}  // namespace velm_rigging
