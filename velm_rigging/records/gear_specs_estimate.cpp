// Wire property estimation and the IMCA pin rule.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/near_names.h"
#include "velm/core/text.h"
#include "velm_rigging/records/gear_specs.h"
#include "velm_rigging/records/internal/gear_specs.h"

namespace velm_rigging {

namespace {

using internal::finite;
using velm::Num;

std::string upper_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// A row of a cable-laid table: rope diameter [mm] and safe working load [t].
struct SwlRow {
  double dia;
  double SWL;
};

constexpr std::array<SwlRow, 56> kCableLaidSlingTable{{
    {24, 3.35},  {27, 4.25},  {30, 5.5},   {33, 7},     {36, 8},     {39, 9.5},   {42, 11},
    {48, 14.5},  {54, 18},    {60, 22.5},  {66, 28},    {72, 34},    {78, 41},    {84, 49},
    {90, 58},    {96, 68},    {102, 79},   {108, 92},   {114, 106},  {120, 122},  {126, 139},
    {132, 158},  {144, 204},  {150, 230},  {156, 250},  {162, 270},  {168, 290},  {174, 315},
    {180, 335},  {192, 410},  {204, 460},  {216, 510},  {228, 555},  {240, 610},  {252, 665},
    {264, 720},  {276, 780},  {288, 840},  {300, 900},  {312, 970},  {336, 1100}, {360, 1250},
    {384, 1400}, {408, 1550}, {432, 1700}, {456, 1880}, {480, 2050}, {504, 2250}, {528, 2450},
    {552, 2600}, {576, 2800}, {600, 3000}, {624, 3200}, {648, 3400}, {672, 3650}, {696, 3850},
}};

constexpr std::array<SwlRow, 49> kCableLaidGrommetTable{{
    {24, 9},     {27, 11.5},  {30, 14},    {33, 17},    {36, 20},    {39, 23.5},  {42, 27},
    {48, 35.5},  {54, 45},    {60, 55.5},  {66, 69},    {72, 84},    {78, 102},   {84, 121},
    {90, 144},   {96, 168},   {102, 196},  {108, 227},  {114, 262},  {120, 300},  {126, 344},
    {132, 392},  {144, 505},  {156, 700},  {162, 750},  {168, 800},  {174, 850},  {180, 900},
    {192, 1000}, {216, 1250}, {240, 1500}, {258, 1750}, {282, 2000}, {300, 2250}, {318, 2500},
    {354, 3000}, {384, 3500}, {414, 4000}, {444, 4500}, {474, 5000}, {504, 5500}, {528, 6000},
    {552, 6500}, {576, 7000}, {600, 7500}, {624, 8000}, {648, 8500}, {672, 9000}, {696, 9500},
}};

// A cable-laid table with its breaking loads: MBL = SF x SWL, the safety factor falling with the
// diameter from 5 to 3. Both columns rise strictly, so either can be looked up in the other.
struct MblTable {
  std::vector<double> dia;  // [mm]
  std::vector<double> MBL;  // [t]
};

MblTable make_mbl_table(std::span<const SwlRow> rows) {
  MblTable t;
  for (const SwlRow& row : rows) {
    double SF = 6.33 - 0.022 * row.dia;
    if (SF <= 3) SF = 3;
    if (SF >= 5) SF = 5;
    t.dia.push_back(row.dia);
    t.MBL.push_back(SF * row.SWL);
  }
  return t;
}

// Linear interpolation in a rising column xp; outside its range the first or last value (no
// extrapolation).
double interpolate(double x, const std::vector<double>& xp, const std::vector<double>& fp) {
  if (x <= xp.front()) return fp.front();
  if (x >= xp.back()) return fp.back();
  const size_t j = static_cast<size_t>(std::upper_bound(xp.begin(), xp.end(), x) - xp.begin()) - 1;
  if (x == xp[j]) return fp[j];
  const double slope = (fp[j + 1] - fp[j]) / (xp[j + 1] - xp[j]);
  return slope * (x - xp[j]) + fp[j];
}

// The constants of one steel or cable-laid family.
struct Family {
  std::optional<double> F;  // MBL per squared diameter [t/mm2]; none where a table gives the MBL
  double E;                 // [kN/m2]
  double k_MBL;             // steel area over the area of the rope's circle
  double RHO;               // [kg/m3]
  double grommet_factor;    // MBL_wire over MBL_total
  const MblTable* table;    // cable-laid only
};

std::optional<Family> family_of(const std::string& key) {
  static const MblTable sling_table = make_mbl_table(kCableLaidSlingTable);
  static const MblTable grommet_table = make_mbl_table(kCableLaidGrommetTable);
  constexpr double k_cable_laid = 0.528888888888889;
  if (key == "STEEL IWRC SLING") return Family{0.064, 1.28e8, 0.68, 7850, 1, nullptr};
  if (key == "STEEL IWRC GROMMET") return Family{0.128, 1.28e8, 0.68, 7850, 0.5, nullptr};
  if (key == "CABLE-LAID SLING") return Family{{}, 7.68e7, k_cable_laid, 7850, 1, &sling_table};
  if (key == "CABLE-LAID GROMMET")
    return Family{{}, 7.68e7, k_cable_laid, 7850, 0.5, &grommet_table};
  return std::nullopt;
}

// The message names the key upper-cased; its hint names the make (or the item's kind) as written
// and the one near it: "wire type 'Steel-IWRC': did you mean 'Steel IWRC'?". Nothing where none is
// near: the message lists the makes.
std::string unknown_wire_type_message(const std::string& key, const std::string& written) {
  std::string message =
      "Unknown wire type: " + key + ", known types are Slings and grommets made from ";
  for (size_t i = 0; i < WIRE_TYPE_DEFINITIONS.size(); ++i) {
    if (i) message += " or ";
    message += WIRE_TYPE_DEFINITIONS[i];
  }
  // The make, then the kind of item after the last blank ("Steel-IWRC Sling").
  const size_t blank = written.rfind(' ');
  const std::string make = written.substr(0, blank);
  const std::string item = blank == std::string::npos ? std::string() : written.substr(blank + 1);
  const auto near = [](const std::string& text,
                       const std::vector<std::string>& known) -> std::optional<std::string> {
    std::vector<std::string> upper;
    for (const std::string& k : known) upper.push_back(upper_ascii(k));
    const std::optional<std::string> found = velm::nearest_name(upper_ascii(text), upper);
    if (!found) return std::nullopt;
    return known[static_cast<size_t>(std::find(upper.begin(), upper.end(), *found) -
                                     upper.begin())];
  };
  const std::vector<std::string> makes(WIRE_TYPE_DEFINITIONS.begin(), WIRE_TYPE_DEFINITIONS.end());
  const auto known_make = [&](const std::string& text) {
    return std::any_of(makes.begin(), makes.end(),
                       [&](const std::string& m) { return upper_ascii(m) == upper_ascii(text); });
  };
  std::string hint;
  if (!known_make(make)) {
    if (const std::optional<std::string> m = near(make, makes))
      hint = "wire type " + velm::repr_str(make) + ": " + velm::did_you_mean(*m);
  } else if (const std::optional<std::string> i = near(item, {SLING, GROMMET})) {
    hint = "item type " + velm::repr_str(item) + ": " + velm::did_you_mean(*i);
  }
  return hint.empty() ? message : message + velm::hint_line(hint);
}

ResolvedWireProperties resolved(double dia, double MBL_total, double EA, double kgm,
                                double MBL_wire) {
  ResolvedWireProperties r;
  r.dia = dia;
  r.MBL_total = MBL_total;
  r.EA = EA;
  r.kgm = kgm;
  r.MBL_wire = MBL_wire;
  return r;
}

// The four wire properties as reals, refused when one is not finite.
struct WireValues {
  double dia, MBL, EA, kgm;
  WireValues(Num d, Num m, Num e, Num k)
      : dia(finite(d, "dia")), MBL(finite(m, "MBL")), EA(finite(e, "EA")), kgm(finite(k, "kgm")) {}
};

}  // namespace

std::optional<ResolvedWireProperties> estimate_HMPE(const std::string& type, Num dia_in, Num MBL_in,
                                                    Num EA_in, Num kgm_in) {
  auto [dia, MBL, EA, kgm] = WireValues(dia_in, MBL_in, EA_in, kgm_in);
  // A value of exactly 0 is estimated like a missing one but reported as 0.
  const bool zero_dia = dia == 0, zero_MBL = MBL == 0, zero_EA = EA == 0, zero_kgm = kgm == 0;

  // From here on MBL is the breaking load of one rope section.
  const bool grommet = contains(upper_ascii(type), "GROMMET");
  if (grommet) MBL = MBL / 2;

  bool resolved_all = false;
  for (int pass = 0; pass < 4 && !resolved_all; ++pass) {
    if (dia <= 0 && MBL > 0) dia = std::sqrt(MBL / 0.064);
    if (MBL <= 0 && dia > 0) MBL = 0.064 * dia * dia;
    if (kgm <= 0 && dia > 0) kgm = 0.000419 * dia * dia;
    if (dia <= 0 && kgm > 0) dia = std::sqrt(kgm / 0.000419);
    if (EA <= 0 && MBL > 0) EA = 294.3 * MBL;
    if (MBL <= 0 && EA > 0) MBL = EA / 294.3;
    resolved_all = dia >= 0 && MBL >= 0 && EA >= 0 && kgm >= 0;
  }
  if (!resolved_all) return std::nullopt;

  if (zero_EA) EA = 0;
  if (zero_dia) dia = 0;
  if (zero_MBL) MBL = 0;
  if (zero_kgm) kgm = 0;
  return resolved(dia, grommet ? 2 * MBL : MBL, EA, kgm, MBL);
}

std::optional<ResolvedWireProperties> estimate_wire_properties(const std::string& type, Num dia_in,
                                                               Num MBL_in, Num EA_in, Num kgm_in) {
  auto [dia, MBL, EA, kgm] = WireValues(dia_in, MBL_in, EA_in, kgm_in);
  const bool zero_dia = dia == 0, zero_MBL = MBL == 0, zero_EA = EA == 0, zero_kgm = kgm == 0;
  const std::string key = upper_ascii(type);

  // Everything given: nothing to estimate, so the make need not be known.
  if (dia >= 0 && MBL >= 0 && EA >= 0 && kgm >= 0)
    return resolved(dia, MBL, EA, kgm, contains(key, "GROMMET") ? 0.5 * MBL : MBL);

  if (key.starts_with("HMPE")) return estimate_HMPE(key, dia_in, MBL_in, EA_in, kgm_in);

  const std::optional<Family> family = family_of(key);
  if (!family) throw velm::ValueError(unknown_wire_type_message(key, type));
  const Family& f = *family;
  const double circle_to_steel = f.k_MBL * 0.25 * std::numbers::pi;

  // Each rule sees what the rules before it set; any one value above 0 resolves all four within
  // three passes.
  double As = -1;  // steel area [m2]; unknown
  bool resolved_all = false;
  for (int pass = 0; pass < 5 && !resolved_all; ++pass) {
    if (f.F) {
      if (dia <= 0 && MBL > 0) dia = std::sqrt(MBL / *f.F);
      if (MBL <= 0 && dia > 0) MBL = *f.F * dia * dia;
    } else {
      if (dia <= 0 && MBL > 0) dia = interpolate(MBL, f.table->MBL, f.table->dia);
      if (MBL <= 0 && dia > 0) MBL = interpolate(dia, f.table->dia, f.table->MBL);
    }
    if (As <= 0 && dia > 0) As = circle_to_steel * (dia / 1000) * (dia / 1000);
    if (dia <= 0 && As > 0) dia = 1000 * std::sqrt(As / circle_to_steel);
    if (EA <= 0 && As > 0) EA = f.E * As;
    if (As <= 0 && EA > 0) As = EA / f.E;
    if (kgm <= 0 && As > 0) kgm = f.RHO * As;
    if (As <= 0 && kgm > 0) As = kgm / f.RHO;
    resolved_all = dia > 0 && MBL > 0 && EA > 0 && kgm > 0;
  }
  if (!resolved_all)
    throw velm::ValueError("Could not determine all wire properties from the provided data");

  double MBL_wire = MBL * f.grommet_factor;
  if (zero_EA) EA = 0;
  if (zero_dia) dia = 0;
  if (zero_MBL) MBL = MBL_wire = 0;
  if (zero_kgm) kgm = 0;
  return resolved(dia, MBL, EA, kgm, MBL_wire);
}

std::optional<ResolvedWireProperties> estimate_wire_properties_from_user_data(
    const RopeLoopUserProperties& user_data) {
  return estimate_wire_properties(user_data.wire_type + " " + user_data.type, user_data.diameter,
                                  user_data.MBL_total, user_data.EA, user_data.kgm);
}

std::string canonical_wire_type(const std::string& wire_type) {
  for (const char* definition : WIRE_TYPE_DEFINITIONS)
    if (upper_ascii(wire_type) == upper_ascii(definition)) return definition;
  return wire_type;
}

int IMCA_pin_diameter(double cable_diameter_mm) {
  const double d = finite(cable_diameter_mm, "cable_diameter_mm");
  if (d < 0) return 0;
  if (d < 151) return 300;
  if (d < 251) return 500;
  if (d < 376) return 750;
  if (d <= 500) return 1000;
  velm::warn(velm::WarningCategory::UserWarning, "Exceeds defined range");
  return 0;
}

}  // namespace velm_rigging
