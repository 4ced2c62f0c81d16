// The rigging-analysis section as the report stores and re-creates it: its settings, constructor,
// stored form, the naming helpers and the module's registration.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "velm/core/errors.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm_rigging/analysis/grip_setup.h"
#include "velm_rigging/analysis/grip_sweep.h"
#include "velm_rigging/analysis/tackle_study.h"
#include "velm_rigging/analysis/tackle_study_node.h"
#include "velm_rigging/records/gear_specs.h"
#include "velm_rigging/records/rope_loop_analysis_data.h"

namespace velm_rigging {

using velm::Value;

// --- naming helpers

std::string give_name(const velm::Node& node) {
  // A report names a node by its label, unchanged.
  return node.label();
}

// Refuses a property that the node's scene has no documentation for, then joins the label and the
// property with a space; "length_ultimate" is shown as "length", so a node labelled Sling1 gives
// "Sling1 length".
std::string human_desc(const velm::Node& node, const std::string& prop) {
  if (node.scene().give_documentation(node, prop) == nullptr)
    throw velm::ValueError("Undocumented property " + prop + " for " + node.str());
  return node.label() + " " + (prop == "length_ultimate" ? std::string("length") : prop);
}

namespace {

// Tests the six ASCII blanks by hand, so the result does not depend on the locale the way
// std::isspace can.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An id read the way int() reads a text (blanks around, an optional sign, digits with single "_"
// between digits): its sign and its digits without leading zeros ("0" for zero); nothing when the
// id is no integer.
struct ReadInteger {
  bool negative = false;
  std::string digits;
};
// Traced: "  -007 " is trimmed to "-007", the sign is taken and the leading zeros are dropped,
// giving negative with digits "7". "1_000" gives "1000". "_1", "1_", "1__0", "+" and "" give
// nothing.
std::optional<ReadInteger> read_integer(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  ReadInteger out;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    out.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // After the sign is removed, an empty rest (a lone sign) or an underscore at either end is no
  // integer.
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      // Reading text[i - 1] stays in range, because the first character is known not to be '_' and
      // so an underscore is never at index 0.
      if (text[i - 1] == '_') return std::nullopt;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // Zeros are skipped until the first nonzero digit; after that every digit is kept.
    if (!out.digits.empty() || c != '0') out.digits += c;
  }
  // An all-zero id such as "-000" reads as plain zero, so the sign is cleared and "-0" and "0"
  // give the same result.
  if (out.digits.empty()) {
    out.digits = "0";
    out.negative = false;
  }
  return out;
}

}  // namespace

// --- what the settings may hold

namespace {

// A setting that can not be what it says: the ValueError names the setting and the value.
[[noreturn]] void refuse(const std::string& setting, const std::string& what, const Value& value) {
  // Every refusal uses the same form: the setting, " must be ", the requirement, ", got " and the
  // value's repr. A DAF of 0.9 is reported as "DAF must be a finite number of at least 1, got "
  // followed by that value.
  throw velm::ValueError(setting + " must be " + what + ", got " + velm::repr(value));
}

// Returns true for an empty sequence. Callers that need at least one value test for emptiness
// themselves.
bool all_of(const NumSequence& values, bool (*ok)(double)) {
  for (const velm::Num& v : values.values)
    if (!ok(v.value())) return false;
  return true;
}

}  // namespace

namespace tackle_study_settings {

// A load factor only ever raises a load: one below 1 would make an overloaded rig pass.
void check_load_factor(const std::string& name, const velm::Num& value) {
  // The test is written as a negation, so a NaN fails both comparisons and is refused, as is
  // infinity. A factor of exactly 1 passes.
  if (!(std::isfinite(value.value()) && value.value() >= 1))
    refuse(name, "a finite number of at least 1", Value(value));
}

// Both ends are included. The negated form refuses NaN, and infinities fall outside 0 to 180.
void check_angle(const std::string& name, double degrees) {
  if (!(degrees >= 0 && degrees <= 180))
    refuse(name, "an angle from 0 to 180 degrees", Value(degrees));
}
// Has the same bounds as the double overload, read from the number's value.
void check_angle(const std::string& name, const velm::Num& degrees) {
  if (!(degrees.value() >= 0 && degrees.value() <= 180))
    refuse(name, "an angle from 0 to 180 degrees", Value(degrees));
}

// Only finiteness is required: a zero or negative hook height difference passes here.
void check_length(const std::string& name, const velm::Num& metres) {
  if (!std::isfinite(metres.value())) refuse(name, "a finite length [m]", Value(metres));
}

// Refuses an empty table and any value that is zero, negative, NaN or infinite.
void check_z_p_values(const NumSequence& values) {
  if (values.values.empty() || !all_of(values, [](double v) { return std::isfinite(v) && v > 0; }))
    refuse("z_p_values", "one or more finite positive numbers", velm::to_value(values));
}

// Only the IMCA code raises the floor from above 0 to at least 1. With DNV, values between 0 and 1
// pass.
void check_z_p_values_for_code(const std::string& code, const NumSequence& values) {
  // A coefficient of utilisation below 1 would allow a rope more than its breaking load.
  if (code == TackleStudySection::IMCA &&
      !all_of(values, [](double v) { return std::isfinite(v) && v >= 1; }))
    refuse("z_p_values", "finite numbers of at least 1 with code 'IMCA'", velm::to_value(values));
}

// Diameters must strictly increase: (37, 97) passes, while (37, 37) and (97, 37) are refused.
void check_z_p_dia_mm(const NumSequence& diameters) {
  // z_p is interpolated between the diameters: a table that turns back has no single value.
  bool valid = !diameters.values.empty() &&
               all_of(diameters, [](double v) { return std::isfinite(v) && v >= 0; });
  // The loop stops at the first failure, because `valid` is part of its condition.
  for (size_t i = 1; valid && i < diameters.values.size(); ++i)
    valid = diameters.values[i].value() > diameters.values[i - 1].value();
  if (!valid)
    refuse("z_p_dia_mm",
           "one or more finite diameters [mm] of 0 or more, each larger than the one before",
           velm::to_value(diameters));
}

// Compares only the counts. The refusal is made under the name z_p_values and quotes the
// diameters, so the user sees which list the values must match.
void check_z_p_table(const NumSequence& values, const NumSequence& diameters) {
  if (values.values.size() != diameters.values.size())
    refuse("z_p_values",
           "one value per diameter of z_p_dia_mm " + velm::repr(velm::to_value(diameters)),
           velm::to_value(values));
}

// Requires exactly three finite numbers. Their sign is free; negative ones only produce a warning
// in settings_beyond_usual_ranges.
void check_cog_deltas(const NumSequence& deltas) {
  if (deltas.values.size() != 3 || !all_of(deltas, [](double v) { return std::isfinite(v); }))
    refuse("cog_deltas", "three finite lengths [m]", velm::to_value(deltas));
}

// Accepts 0, 1 and 2, both ends included.
void check_ReportedLoadcases(int64_t code) {
  if (code < 0 || code > 2) refuse("ReportedLoadcases", "0, 1 or 2", Value(code));
}

// The comparison is exact and case-sensitive, so "dnv" is refused.
void check_code(const std::string& code) {
  if (code != TackleStudySection::DNV && code != TackleStudySection::IMCA)
    refuse("code", "'DNV' or 'IMCA'", Value(code));
}

namespace {

// Wraps repr_str of the item in GripSetup[...], so a message names the dict entry the user wrote.
std::string grip_setting_name(const std::string& item) {
  return "GripSetup[" + velm::repr_str(item) + "]";
}

}  // namespace

// The ranges are advisory. Nothing here refuses a value outside them; settings_beyond_usual_ranges
// turns them into warnings. Each entry holds the setting name, low and high bounds, and a unit
// suffix. The function-local static is built once, on the first call.
const std::vector<UsualRange>& usual_ranges() {
  // Load factors as DNV-ST-N001 gives them for lifts (a DAF of more than 2.5 is that of a lift
  // through the splash zone, which this analysis does not model), the IMCA coefficients and rope
  // diameters of its tables, a centre-of-gravity envelope of metres, and the hook height
  // difference of a two-crane lift about its standard 1 m and 3 degrees.
  static const std::vector<UsualRange> ranges{
      {"WCF", 1, 1.25, ""},
      {"COGIF", 1, 1.25, ""},
      {"DAF", 1, 2.5, ""},
      {"SKEW", 1, 1.5, ""},
      {"YAW", 1, 1.25, ""},
      {"FrictionMergeAngle", 0, 90, " degrees"},
      {"z_p_values", 1, 10, ""},
      {"z_p_dia_mm", 0, 500, " mm"},
      {"cog_deltas", -5, 5, " m"},
      {"hook_height_difference_m", 0.5, 5, " m"},
      {"hook_height_difference_deg", 1, 10, " degrees"},
  };
  return ranges;
}

// Throws with a message of the form "<what> is not finite" for NaN or an infinity, and does
// nothing otherwise.
void refuse_not_finite(double value, const std::string& what) {
  if (!std::isfinite(value)) throw velm::ValueError(what + " is not finite");
}

// Returns early for anything but a non-negative number. A negative number asks for the automatic
// factor, and lists are left to check_custom_friction_factors.
void check_local_friction_factor(const std::string& item, const Value& setting) {
  if (!setting.is_number() || setting.as_real() < 0) return;
  // Below 1 the factor would lower the load it is there to raise.
  if (!is_valid_local_friction_factor(setting.as_real()))
    refuse(grip_setting_name(item),
           "a local friction factor of at least 1, or negative for the automatic factor", setting);
}

// A non-list setting is not its concern. None and numbers are handled by the type gate and by
// check_local_friction_factor.
void check_custom_friction_factors(const std::string& item, const Value& setting,
                                   const RopeLoop* loop) {
  if (!setting.is_sequence()) return;
  // Checked as the user wrote them, before the run lays them onto the cable's passes or varies
  // them by plus and minus.
  bool valid = true;
  // Each entry must be a number accepted by is_valid_custom_friction_factor. The && stops calling
  // the test after the first failure.
  for (const Value& factor : setting.items())
    valid = valid && factor.is_number() && is_valid_custom_friction_factor(factor.as_real());
  std::string what = "friction factors larger than -1 and smaller than 1";
  // An item without friction points takes no factors: the run leaves its list alone.
  const size_t points =
      loop ? friction_vector_size(loop->is_sling(), loop->connections().size()) : 0;
  // With a known count, the length must match exactly and the message gains the count. Four
  // grommet points give "4 friction factors larger than -1 and smaller than 1, one per connection
  // of the grommet".
  if (points > 0) {
    valid = valid && setting.items().size() == points;
    what = std::to_string(points) + " " + what +
           (loop->is_sling() ? ", one per connection between the eyes of the sling"
                             : ", one per connection of the grommet");
  }
  if (!valid) refuse(grip_setting_name(item), what, setting);
}

// The type gate runs first, so the two checks after it only ever see None, a number or a list.
// Each of them ignores the kinds it does not handle.
void check_grip_setting(const std::string& item, const Value& setting, const RopeLoop* loop) {
  if (!setting.is_none() && !setting.is_number() && !setting.is_sequence())
    refuse(grip_setting_name(item), "None, a number or a list of numbers", setting);
  check_local_friction_factor(item, setting);
  check_custom_friction_factors(item, setting, loop);
}

// Any non-dict, None included, passes silently; set_GripSetup and the constructor check the
// dict-or-None type themselves. A non-string key is reported by its repr and never looked up. A
// missing scene, an unknown name or a node that is not a RopeLoop leaves the loop null, so list
// lengths go unchecked for that entry.
void check_GripSetup(const Value& grip_setup, const velm::Scene* scene) {
  if (!grip_setup.is_dict()) return;
  for (const auto& [key, setting] : grip_setup.as_dict().items) {
    const std::string item = key.is_str() ? key.as_str() : velm::repr(key);
    std::shared_ptr<RopeLoop> loop;
    if (scene != nullptr && key.is_str() && scene->node_exists(item))
      loop = std::dynamic_pointer_cast<RopeLoop>(scene->node(item));
    check_grip_setting(item, setting, loop.get());
  }
}

}  // namespace tackle_study_settings

// Integer ids below 10 get a leading "0", built from the normalised digits. Traced: "7" becomes
// "07", " 07 " becomes "07", "-3" becomes "0-3" and "0" becomes "00". Other ids come back exactly
// as given, so "012" stays "012" even though it reads as 12, and "abc" stays "abc".
std::string get_poslist_ID(const HasPoslist& node) {
  const std::string id = node.poslist_ID();
  const auto number = read_integer(id);
  // Below 10: every negative number and every single digit.
  if (number && (number->negative || number->digits.size() == 1))
    return std::string("0") + (number->negative ? "-" : "") + number->digits;
  return id;
}

// --- the section

TackleStudySection::TackleStudySection(const std::shared_ptr<velm_reporting::Report>& velm_report)
    : Section(velm_report), ignore_bending_tag(SKIP_BENDING_REDUCTION_DEFAULT_TAG) {}

// A ValueError from velm_report() becomes a null scene. The grip checks then run without looking
// names up, instead of failing.
std::shared_ptr<velm::Scene> TackleStudySection::report_scene() const {
  try {
    return velm_report()->_scene;
  } catch (const velm::ValueError&) {
    return nullptr;
  }
}

// The order matters. The code is checked before z_p_values is tested against it, and each table is
// checked alone before their lengths are compared, so the length message only appears for tables
// that are individually valid. Only the first failure is reported.
void TackleStudySection::check_settings() const {
  using namespace tackle_study_settings;
  check_angle("FrictionMergeAngle", FrictionMergeAngle);
  check_ReportedLoadcases(ReportedLoadcases);
  check_code(code);
  // Pointer pairs let one loop check each factor under its own name.
  for (const auto& [name, factor] : {std::pair<const char*, const velm::Num*>{"WCF", &WCF},
                                     {"COGIF", &COGIF},
                                     {"DAF", &DAF},
                                     {"SKEW", &SKEW},
                                     {"YAW", &YAW}})
    check_load_factor(name, *factor);
  check_z_p_values(z_p_values);
  check_z_p_values_for_code(code, z_p_values);
  check_z_p_dia_mm(z_p_dia_mm);
  check_z_p_table(z_p_values, z_p_dia_mm);
  check_cog_deltas(cog_deltas);
  check_length("hook_height_difference_m", hook_height_difference_m);
  check_angle("hook_height_difference_deg", hook_height_difference_deg);
  // The scene may be null; see report_scene.
  check_GripSetup(GripSetup_, report_scene().get());
}

namespace {

// A bound of a range as its table gives it: 1, 2.5.
std::string bound_text(double bound) {
  // Python's {:g} drops a trailing ".0", so 1.0 prints as "1", 2.5 as "2.5" and 500 as "500".
  return velm::pyformat("{:g}", Value(bound));
}

// Both bounds are included. A NaN compares false with both, so it counts as outside.
bool within(const tackle_study_settings::UsualRange& range, double value) {
  return value >= range.low && value <= range.high;
}

// "WARNING: The settings give <setting> = <value><outside>1 to 2.5.", where `outside` says what
// lies outside the range: ", outside its usual range of ", ", a value outside the usual range of ".
std::string beyond_range_text(const std::string& setting, const Value& value,
                              const tackle_study_settings::UsualRange& range,
                              const std::string& outside) {
  // With DAF set to 3 and `its`, the result reads "WARNING: The settings give DAF = 3, outside its
  // usual range of 1 to 2.5." A unit such as " m" follows the upper bound.
  return "WARNING: The settings give " + setting + " = " + velm::repr(value) + outside +
         bound_text(range.low) + " to " + bound_text(range.high) + range.unit + ".";
}

}  // namespace

// Collects warnings and never throws. They follow the order of usual_ranges, then the negative
// cog_deltas note, then the GripSetup entries in dict order.
std::vector<std::string> TackleStudySection::settings_beyond_usual_ranges() const {
  using tackle_study_settings::kUsualGlobalFrictionFactor;
  using tackle_study_settings::kUsualLocalFrictionFactor;
  using tackle_study_settings::UsualRange;
  // A single number is "outside its usual range". A sequence gets one warning that quotes it
  // whole, however many of its values lie outside, hence "a value outside".
  const std::string its = ", outside its usual range of ";
  const std::string one_of = ", a value outside the usual range of ";
  const std::map<std::string, Value> numbers{
      {"WCF", Value(WCF)},
      {"COGIF", Value(COGIF)},
      {"DAF", Value(DAF)},
      {"SKEW", Value(SKEW)},
      {"YAW", Value(YAW)},
      {"FrictionMergeAngle", Value(FrictionMergeAngle)},
      {"hook_height_difference_m", Value(hook_height_difference_m)},
      {"hook_height_difference_deg", Value(hook_height_difference_deg)}};
  const std::map<std::string, const NumSequence*> sequences{
      {"z_p_values", &z_p_values}, {"z_p_dia_mm", &z_p_dia_mm}, {"cog_deltas", &cog_deltas}};
  std::vector<std::string> out;
  for (const UsualRange& range : tackle_study_settings::usual_ranges()) {
    // A range entry found in neither map produces no warning.
    if (const auto number = numbers.find(range.setting); number != numbers.end()) {
      if (!within(range, number->second.as_real()))
        out.push_back(beyond_range_text(range.setting, number->second, range, its));
    } else if (const auto sequence = sequences.find(range.setting); sequence != sequences.end()) {
      const std::vector<velm::Num>& values = sequence->second->values;
      // One value outside is enough for the sequence's warning. A cog delta of -6 gets both this
      // range warning and the negative-size note below.
      if (std::any_of(values.begin(), values.end(),
                      [&](const velm::Num& v) { return !within(range, v.value()); }))
        out.push_back(
            beyond_range_text(range.setting, velm::to_value(*sequence->second), range, one_of));
    }
  }
  // A half-width of the centre-of-gravity envelope is varied both ways: a negative one is read by
  // its size, and said so.
  if (std::any_of(cog_deltas.values.begin(), cog_deltas.values.end(),
                  [](const velm::Num& v) { return v.value() < 0; })) {
    // A copy with each negative value flipped, so (0.5, -2, 0) is shown as (0.5, 2, 0). Integers
    // stay integers, except the lowest int64, whose negation would overflow and is therefore taken
    // as a double.
    NumSequence sizes = cog_deltas;
    for (velm::Num& v : sizes.values)
      if (v.value() < 0)
        v = v.is_int() && v.as_int() > std::numeric_limits<int64_t>::min() ? velm::Num(-v.as_int())
                                                                           : velm::Num(-v.value());
    out.push_back(
        "WARNING: The settings give cog_deltas = " + velm::repr(velm::to_value(cog_deltas)) +
        ", a negative half-width of the centre-of-gravity envelope: it is varied by its "
        "size, " +
        velm::repr(velm::to_value(sizes)) + ".");
  }
  // A None GripSetup gives no friction warnings.
  if (!GripSetup_.is_dict()) return out;
  for (const auto& [key, setting] : GripSetup_.as_dict().items) {
    // Unlike check_GripSetup, every key is shown by its repr here, strings included.
    const std::string item = "GripSetup[" + velm::repr(key) + "]";
    // A negative number asks for the automatic factor.
    if (setting.is_number() && setting.as_real() >= 0 &&
        !within(kUsualLocalFrictionFactor, setting.as_real()))
      out.push_back(beyond_range_text(
          item, setting, kUsualLocalFrictionFactor,
          ", outside the usual range of " + std::string(kUsualLocalFrictionFactor.setting) + ", "));
    // Lists are measured against the global friction range, and entries that are not numbers are
    // passed over.
    if (setting.is_sequence() &&
        std::any_of(setting.items().begin(), setting.items().end(), [](const Value& factor) {
          return factor.is_number() && !within(kUsualGlobalFrictionFactor, factor.as_real());
        }))
      out.push_back(beyond_range_text(item, setting, kUsualGlobalFrictionFactor,
                                      one_of + kUsualGlobalFrictionFactor.setting + ", "));
  }
  return out;
}

// The type check comes first, then the contents are checked against the report's scene, and only
// then is the setup assigned. A throw therefore leaves the old GripSetup in place.
void TackleStudySection::set_GripSetup(Value value) {
  if (!value.is_none() && !value.is_dict())
    velm::throw_conversion_error("dict or None", value, "GripSetup");
  tackle_study_settings::check_GripSetup(value, report_scene().get());
  GripSetup_ = std::move(value);
}

// Replaces the whole GripSetup with one entry of -1, the automatic local factor, for each RopeLoop
// in the scene. Entries for any other names are dropped.
void set_grip_setup_to_local(TackleStudySection& tackle_study_section) {
  // Reads the scene through velm_report() directly, so a ValueError from it propagates instead of
  // becoming a null scene as in report_scene.
  const std::shared_ptr<velm::Scene> scene = tackle_study_section.velm_report()->_scene;
  Value setup = Value::dict();
  for (const auto& loop : scene->nodes_of_type<RopeLoop>())
    setup.as_dict().set(Value(loop->name()), Value(-1));
  tackle_study_section.set_GripSetup(std::move(setup));
}

// The keys match the constructor's parameters, except the accepted-and-dropped DefaultDelta and
// pairs, so the dict can be passed back by name. Tables go through to_value, which keeps each one
// as a list or a tuple.
Value TackleStudySection::as_dict() const {
  using velm::to_value;
  return Value::dict({
      {Value("AutoSkew"), Value(AutoSkew)},
      {Value("smart"), Value(smart)},
      {Value("DoFriction"), Value(DoFriction)},
      {Value("DoCoGVariation"), Value(DoCoGVariation)},
      {Value("GripSetup"), GripSetup_},
      {Value("FrictionMergeAngle"), Value(FrictionMergeAngle)},
      {Value("ReportedLoadcases"), Value(ReportedLoadcases)},
      {Value("ReportLoadcaseConstruction"), Value(ReportLoadcaseConstruction)},
      {Value("ReportLimits"), Value(ReportLimits)},
      {Value("code"), Value(code)},
      {Value("WCF"), Value(WCF)},
      {Value("COGIF"), Value(COGIF)},
      {Value("DAF"), Value(DAF)},
      {Value("SKEW"), Value(SKEW)},
      {Value("YAW"), Value(YAW)},
      {Value("z_p_values"), to_value(z_p_values)},
      {Value("z_p_dia_mm"), to_value(z_p_dia_mm)},
      {Value("lifted_object_mass_node_name"), Value(lifted_object_mass_node_name)},
      {Value("cog_deltas"), to_value(cog_deltas)},
      {Value("hook_height_difference_m"), Value(hook_height_difference_m)},
      {Value("hook_height_difference_deg"), Value(hook_height_difference_deg)},
      {Value("ignore_bending_tag"), Value(ignore_bending_tag)},
  });
}

namespace {

// A read-write property over a setting whose new value `check` must accept first.
template <class V>
void checked_field(velm::ClassBuilder<TackleStudySection>& b, const std::string& name,
                   V TackleStudySection::*member,
                   void (*check)(const std::string& name, const V& value)) {
  // The getter converts the member to a Value. The setter converts the new value, which throws on
  // a wrong type, then checks it, and assigns only after both have passed.
  b.property_fn(
      name, [member](TackleStudySection& s) { return velm::to_value<V>(s.*member); },
      [member, name, check](TackleStudySection& s, const Value& value) {
        V v = velm::from_value<V>(value, name);
        check(name, v);
        s.*member = std::move(v);
      });
}

}  // namespace

const velm::ClassInfo& TackleStudySection::static_class_info() {
  using S = TackleStudySection;
  // The lambda runs once, on the first call, and later calls return the same info.
  static const velm::ClassInfo info = [] {
    // The constructor's order (smart before AutoSkew, DoCoGVariation before DoFriction) differs
    // from the stored form's; the report gives the stored form back by name. DefaultDelta and
    // pairs are accepted from older reports and dropped.
    velm::ParamList params{
        "velm_report",
        {"smart", true},
        {"AutoSkew", true},
        {"DoCoGVariation", true},
        {"DoFriction", true},
        {"GripSetup", Value()},
        {"FrictionMergeAngle", 25.0},
        {"ReportedLoadcases", 2},
        {"ReportLoadcaseConstruction", false},
        {"ReportLimits", true},
        {"code", DNV},
        {"WCF", 1},
        {"COGIF", 1},
        {"DAF", 1},
        {"SKEW", 1},
        {"YAW", 1},
        {"z_p_values", Value::tuple({Value(3.33), Value(2.25)})},
        {"z_p_dia_mm", Value::tuple({Value(37.0), Value(97.0)})},
        {"lifted_object_mass_node_name", ""},
        {"cog_deltas", Value::tuple({Value(0), Value(0), Value(0)})},
        {"hook_height_difference_m", 1.0},
        {"hook_height_difference_deg", 3.0},
        {"ignore_bending_tag", SKIP_BENDING_REDUCTION_DEFAULT_TAG},
        {"DefaultDelta", Value()},
        {"pairs", Value()},
    };
    // The section's class info lists Section's info as its base.
    velm::ClassBuilder<S> b("TackleStudySection", {&velm_reporting::Section::static_class_info()});
    b.constructor(std::move(params), [](const velm::BoundArgs& a) {
      // Every argument is converted and checked before the section is made, so a refused one
      // leaves nothing.
      const auto report = a.get<std::shared_ptr<velm_reporting::Report>>("velm_report");
      const double friction_merge_angle = a.get<double>("FrictionMergeAngle");
      const int64_t reported_loadcases = a.get<int64_t>("ReportedLoadcases");
      // The flags are read in the constructor's parameter order and assigned by index below; a
      // reorder here must be matched there.
      const bool flags[] = {a.get<bool>("smart"),
                            a.get<bool>("AutoSkew"),
                            a.get<bool>("DoCoGVariation"),
                            a.get<bool>("DoFriction"),
                            a.get<bool>("ReportLoadcaseConstruction"),
                            a.get<bool>("ReportLimits")};
      // GripSetup_ is assigned directly below, bypassing set_GripSetup, so its type is checked
      // here. Its contents are checked by check_settings.
      const Value grip_setup = a["GripSetup"];
      if (!grip_setup.is_none() && !grip_setup.is_dict())
        velm::throw_conversion_error("dict or None", grip_setup, "GripSetup");
      auto section = std::make_shared<S>(report);
      section->smart = flags[0];
      section->AutoSkew = flags[1];
      section->DoCoGVariation = flags[2];
      section->DoFriction = flags[3];
      section->ReportLoadcaseConstruction = flags[4];
      section->ReportLimits = flags[5];
      section->GripSetup_ = grip_setup;
      section->FrictionMergeAngle = friction_merge_angle;
      section->ReportedLoadcases = reported_loadcases;
      section->code = a.get<std::string>("code");
      section->WCF = a.get<velm::Num>("WCF");
      section->COGIF = a.get<velm::Num>("COGIF");
      section->DAF = a.get<velm::Num>("DAF");
      section->SKEW = a.get<velm::Num>("SKEW");
      section->YAW = a.get<velm::Num>("YAW");
      section->z_p_values = a.get<NumSequence>("z_p_values");
      section->z_p_dia_mm = a.get<NumSequence>("z_p_dia_mm");
      section->lifted_object_mass_node_name = a.get<std::string>("lifted_object_mass_node_name");
      section->cog_deltas = a.get<NumSequence>("cog_deltas");
      section->hook_height_difference_m = a.get<velm::Num>("hook_height_difference_m");
      section->hook_height_difference_deg = a.get<velm::Num>("hook_height_difference_deg");
      section->ignore_bending_tag = a.get<std::string>("ignore_bending_tag");
      // A stored section whose settings are not valid is refused when it is read, not when its
      // analysis would use them.
      section->check_settings();
      return section;
    });
    // Exposes the two code constants as class attributes.
    b.attribute("DNV", Value(DNV)).attribute("IMCA", Value(IMCA));
    // These flags take any bool without a check. GripSetup goes through set_GripSetup.
    b.field("AutoSkew", &S::AutoSkew)
        .field("smart", &S::smart)
        .field("DoFriction", &S::DoFriction)
        .field("DoCoGVariation", &S::DoCoGVariation)
        .property("GripSetup", &S::GripSetup, &S::set_GripSetup);
    // Settings that a value can make invalid are checked when they are set: a refused value
    // leaves the setting as it was.
    using namespace tackle_study_settings;
    // The lambda adapts the double overload of check_angle to the function-pointer type that
    // checked_field needs.
    checked_field<double>(b, "FrictionMergeAngle", &S::FrictionMergeAngle,
                          [](const std::string& n, const double& v) { check_angle(n, v); });
    // The name is dropped, because check_ReportedLoadcases always names its own setting.
    checked_field<int64_t>(
        b, "ReportedLoadcases", &S::ReportedLoadcases,
        [](const std::string&, const int64_t& v) { check_ReportedLoadcases(v); });
    b.field("ReportLoadcaseConstruction", &S::ReportLoadcaseConstruction)
        .field("ReportLimits", &S::ReportLimits);
    // The code and the z_p values are checked together: IMCA takes its allowed loads from them.
    b.property_fn(
        "code", [](S& s) { return Value(s.code); },
        [](S& s, const Value& value) {
          // Checked against the current z_p_values, so switching to IMCA while a z_p value is 0.5
          // is refused and the code stays as it was.
          std::string v = velm::from_value<std::string>(value, "code");
          check_code(v);
          check_z_p_values_for_code(v, s.z_p_values);
          s.code = std::move(v);
        });
    for (const auto& [name, member] : {std::pair<const char*, velm::Num S::*>{"WCF", &S::WCF},
                                       {"COGIF", &S::COGIF},
                                       {"DAF", &S::DAF},
                                       {"SKEW", &S::SKEW},
                                       {"YAW", &S::YAW}})
      checked_field<velm::Num>(b, name, member, check_load_factor);
    b.property_fn(
        "z_p_values", [](S& s) { return velm::to_value(s.z_p_values); },
        [](S& s, const Value& value) {
          // Checked against the current code, mirroring the code setter, so neither order of
          // assignment gets round the IMCA floor.
          NumSequence v = velm::from_value<NumSequence>(value, "z_p_values");
          check_z_p_values(v);
          check_z_p_values_for_code(s.code, v);
          s.z_p_values = std::move(v);
        });
    // The diameters are checked alone here; their count against z_p_values is compared in
    // check_settings.
    checked_field<NumSequence>(
        b, "z_p_dia_mm", &S::z_p_dia_mm,
        [](const std::string&, const NumSequence& v) { check_z_p_dia_mm(v); });
    b.field("lifted_object_mass_node_name", &S::lifted_object_mass_node_name);
    checked_field<NumSequence>(
        b, "cog_deltas", &S::cog_deltas,
        [](const std::string&, const NumSequence& v) { check_cog_deltas(v); });
    // check_length already has the signature checked_field expects.
    checked_field<velm::Num>(b, "hook_height_difference_m", &S::hook_height_difference_m,
                             check_length);
    checked_field<velm::Num>(b, "hook_height_difference_deg", &S::hook_height_difference_deg,
                             [](const std::string& n, const velm::Num& v) { check_angle(n, v); });
    b.field("ignore_bending_tag", &S::ignore_bending_tag);
    // A getter with no setter, so name is read-only, as is working_copy below.
    b.property_fn("name", [](S& s) { return Value(s.name()); });
    b.property_fn("working_copy", [](S& s) { return velm::to_value(s.working_copy); });
    b.method("as_dict", {}, [](S& s, const velm::BoundArgs&) { return s.as_dict(); });
    b.method("validate_references", {}, [](S& s, const velm::BoundArgs&) {
      s.validate_references();
      return Value();
    });
    b.method("validate_grip_setup", {}, [](S& s, const velm::BoundArgs&) {
      s.validate_grip_setup();
      return Value();
    });
    b.method("validate_rope_loop_groups", {}, [](S& s, const velm::BoundArgs&) {
      s.validate_rope_loop_groups();
      return Value();
    });
    b.method("check_autoslew", {},
             [](S& s, const velm::BoundArgs&) { return Value(s.check_autoslew()); });
    // Each node is converted to a RopeLoop, with "wire_nodes" as the name in any conversion error.
    // The groups come back as a list of converted groups.
    b.method("_check_and_give_rope_loop_groups", {"wire_nodes"},
             [](S& s, const velm::BoundArgs& a) {
               std::vector<std::shared_ptr<RopeLoop>> wire_nodes;
               for (const auto& node : a.get<std::vector<velm::NodePtr>>("wire_nodes"))
                 wire_nodes.push_back(velm::node_as<RopeLoop>(node, "wire_nodes"));
               velm::ValueList groups;
               for (const auto& group : s._check_and_give_rope_loop_groups(wire_nodes))
                 groups.push_back(velm::to_value(group));
               return Value::list(std::move(groups));
             });
    // Any number is accepted, ints included, because it is read with as_real.
    b.method("z_p", {"diameter_mm"}, [](S& s, const velm::BoundArgs& a) {
      velm::check(a["diameter_mm"].is_number(), "diameter_mm must be a number");
      return Value(s.z_p(a["diameter_mm"].as_real()));
    });
    b.method("apply_codecheck_limits_on_scene", {"s"}, [](S& self, const velm::BoundArgs& a) {
      const auto scene = a.get<std::shared_ptr<velm::Scene>>("s");
      // A null scene is refused as a conversion error naming the argument "s".
      if (!scene) velm::throw_conversion_error("Scene", Value(), "s");
      self.apply_codecheck_limits_on_scene(*scene);
      return Value();
    });
    return b.build();
  }();
  return info;
}

namespace tackle_study {

void register_module() {
  // call_once makes repeated registration a no-op, even when two threads call it together.
  static std::once_flag once;
  std::call_once(once, [] {
    // The grip_setup module is registered before set_grip_setup_to_local is exposed into its
    // module name.
    grip_setup::register_module();
    // The section's own switch to local friction, in the module of the friction lookups.
    velm::expose(
        "velm_rigging.helpers.grip_setup", "set_grip_setup_to_local",
        velm::make_function(
            "set_grip_setup_to_local", {"tackle_study_section"}, [](const velm::BoundArgs& a) {
              const auto section =
                  a.get<std::shared_ptr<TackleStudySection>>("tackle_study_section");
              // A None argument arrives as a null section and is refused.
              if (!section)
                velm::throw_conversion_error("TackleStudySection", Value(), "tackle_study_section");
              set_grip_setup_to_local(*section);
              return Value();
            }));
    grip_sweep::register_module();
    tackle_study_node::register_module();
    gear_specs::register_module();
    rope_loop_analysis_data::register_module();
    const velm::ClassInfo& info = TackleStudySection::static_class_info();
    // Registers the class info under the class name, alongside the module export below.
    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("TackleStudySection", &info);

    constexpr const char* kModule = "velm_rigging.reports.tackle_study";
    velm::expose(kModule, "TackleStudySection", velm::class_value(info));
    velm::expose(kModule, "give_name",
                 velm::make_function("give_name", {"node"}, [](const velm::BoundArgs& a) {
                   return Value(give_name(*a.get<velm::NodePtr>("node")));
                 }));
    velm::expose(
        kModule, "human_desc",
        velm::make_function("human_desc", {"node", "prop"}, [](const velm::BoundArgs& a) {
          return Value(human_desc(*a.get<velm::NodePtr>("node"), a.get<std::string>("prop")));
        }));
    velm::expose(kModule, "get_poslist_ID",
                 velm::make_function("get_poslist_ID", {"node"}, [](const velm::BoundArgs& a) {
                   // node_as refuses a node that has no poslist ID, naming the argument "node".
                   return Value(get_poslist_ID(
                       *velm::node_as<HasPoslist>(a.get<velm::NodePtr>("node"), "node")));
                 }));
  });
}

}  // namespace tackle_study

}  // namespace velm_rigging

// The result is a list or a tuple according to is_list, so the default (3.33, 2.25) stays a tuple
// through as_dict.
velm::Value velm::Convert<velm_rigging::NumSequence>::to(const velm_rigging::NumSequence& v) {
  ValueList items;
  items.reserve(v.values.size());
  for (const Num& n : v.values) items.emplace_back(n);
  return v.is_list ? Value::list(std::move(items)) : Value::tuple(std::move(items));
}

// Anything that is not a tuple or list is refused, as is any element that is not a number, with
// the message quoting the whole value. An empty sequence passes here; the setting checks reject it
// where it matters.
velm_rigging::NumSequence velm::Convert<velm_rigging::NumSequence>::from(const Value& v,
                                                                         const std::string& what) {
  if (!v.is_sequence()) throw_conversion_error("a tuple or list of numbers", v, what);
  velm_rigging::NumSequence out;
  // Remembers the user's form, so conversion back gives the same kind of sequence.
  out.is_list = v.is_list();
  for (const Value& e : v.items()) {
    if (!e.is_number()) throw_conversion_error("a tuple or list of numbers", v, what);
    out.values.push_back(e.as_num());
  }
  return out;
}
