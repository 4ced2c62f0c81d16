// Rope and sling properties: the records that describe one sling or grommet and the stateless
// functions that estimate its wire properties, convert between length definitions, size pins by the
// IMCA rule and compute wire lengths, axial stiffness and mass.
//
//   velm_rigging::RopeLoopUserProperties data;  // a 20 m steel IWRC grommet of 20 mm rope
//   auto wire = velm_rigging::estimate_wire_properties_from_user_data(data);  // MBL, EA, kgm
//   auto totals = velm_rigging::rigging_item_properties_from_user_data(data);
//   double k = totals.k_total.value();  // [kN/m]
//
// Units: lengths, eye and splice lengths [m]; rope and pin diameters [mm] (the eye-geometry
// functions take one unit for all their lengths, metres in the package); MBL [t]; EA [kN]; mass per
// length [kg/m]; mass [t]; stiffness [kN/m], or [1/m] per unit EA.
//
// A wire property of -1 (or any negative value) is to be estimated; exactly 0 is estimated like a
// missing value but reported as 0.
#pragma once

#include <optional>
#include <string>

#include "velm/core/num.h"
#include "velm/core/object.h"
#include "velm_rigging/records/constants.h"

namespace velm_rigging {

// ---------------------------------------------------------------------------------------------------
// Records. Numeric fields keep the integer or real kind they were given; their text form and the
// messages that quote them show it (20 against 20.0).

// The user data of one sling or grommet.
class RopeLoopUserProperties : public velm::Record {
 public:
  velm::Num length = 20;  // [m], measured as length_definition says
  std::string length_definition = ULTIMATE_LENGTH;
  std::string type = GROMMET;  // SLING or GROMMET
  std::string poslist_ID = "1";
  std::string poslist_remarks;
  std::string wire_type = STEEL_IWRC;
  velm::Num diameter = 20;         // rope diameter [mm]
  velm::Num MBL_total = -1;        // minimum breaking load of the item [t]
  velm::Num kgm = -1;              // mass per length of rope [kg/m]
  velm::Num EA = -1;               // axial stiffness of the rope [kN]
  velm::Num spliceA_length = -1;   // [m]
  velm::Num spliceB_length = -1;   // [m]
  velm::Num eyeA_length = -1;      // inside length of eye A [m]
  velm::Num eyeB_length = -1;      // inside length of eye B [m]
  std::string label = "OBSOLETE";  // kept for old scripts; not written, not compared

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  bool operator==(const RopeLoopUserProperties& other) const { return equals(other); }
};

// AssertionError "length_definition should be one of 'Ultimate length', 'Nominal length' or
// 'Circumference length', got 'Nonsense'" for a value that is not one of
// RIGGING_LENGTH_DEFINITIONS. The record refuses such a value by name and at construction; the
// rope loop's setter too.
void check_length_definition(const velm::Value& value);

// ValueError "MBL_total must be a positive breaking load [t], or -1 to estimate it, got 0" for a
// breaking load that is not finite and positive and not the mark -1 of a value to estimate. The
// record refuses such a value by name and at construction; the rope loop when it is set or given
// a record.
void check_MBL_total(const velm::Num& value);

// Wire properties with every value known.
class ResolvedWireProperties : public velm::Record {
 public:
  velm::Num dia;        // rope diameter [mm]
  velm::Num MBL_total;  // breaking load of the item [t]
  velm::Num EA;         // of one rope section [kN]
  velm::Num kgm;        // of one rope section [kg/m]
  velm::Num MBL_wire;   // breaking load of one rope section [t]; half of MBL_total for a grommet

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  bool operator==(const ResolvedWireProperties& other) const { return equals(other); }
};

// Wire lengths of one sling [m].
class SlingWireLengths : public velm::Record {
 public:
  velm::Num main;              // between the splices
  velm::Num eyeA;              // wire in eye A
  velm::Num eyeB;              // wire in eye B
  velm::Num spliceA;           // length of splice A
  velm::Num spliceB;           // length of splice B
  velm::Num total_for_weight;  // wire that carries the mass; the rope lies double in a splice

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  bool operator==(const SlingWireLengths& other) const { return equals(other); }
};

// Totals of one sling or grommet.
class RopeLoopResolvedTotalProperties : public velm::Record {
 public:
  velm::Num k_total_over_EA;    // [1/m]
  velm::Num total_wire_length;  // [m]
  velm::Num mass;               // [t]
  velm::Num k_total;            // [kN/m]

  static const velm::ClassInfo& static_class_info();
  const velm::ClassInfo& class_info() const override { return static_class_info(); }
  bool operator==(const RopeLoopResolvedTotalProperties& other) const { return equals(other); }
};

// ---------------------------------------------------------------------------------------------------
// Wire property estimation.
//
// `type` is the wire-type key: the make, one blank and the kind of item ("Steel IWRC Grommet"), in
// any letter case. Every value of a result is a real. Non-finite inputs are refused with a
// ValueError.

// HMPE fibre rope; the item is a grommet when the key holds "GROMMET". No result when no value is
// above 0.
std::optional<ResolvedWireProperties> estimate_HMPE(const std::string& type, velm::Num dia = -1,
                                                    velm::Num MBL = -1, velm::Num EA = -1,
                                                    velm::Num kgm = -1);
// Any make. No result only for an HMPE key whose values cannot be resolved; ValueError for an
// unknown key (when a value is missing) and for steel or cable-laid values that cannot be resolved.
std::optional<ResolvedWireProperties> estimate_wire_properties(const std::string& type,
                                                               velm::Num dia = -1,
                                                               velm::Num MBL = -1,
                                                               velm::Num EA = -1,
                                                               velm::Num kgm = -1);
std::optional<ResolvedWireProperties> estimate_wire_properties_from_user_data(
    const RopeLoopUserProperties& user_data);

// The wire type as reports write it: the entry of WIRE_TYPE_DEFINITIONS that `wire_type` names in
// another case ('hmpe': 'HMPE'), as the estimates read it; any other text as it stands.
std::string canonical_wire_type(const std::string& wire_type);

// The pin diameter [mm] the IMCA rule gives a rope diameter [mm]: 0, 300, 500, 750 or 1000. Beyond
// the table (above 500 mm) it warns "Exceeds defined range" and gives 0.
int IMCA_pin_diameter(double cable_diameter_mm);

// ---------------------------------------------------------------------------------------------------
// Eye geometry and length definitions.

// Centre-line length of an eye of a rope of zero diameter: Le from where the legs meet to the far
// side of the circle of radius r the centre line wraps.
double _wire_length_in_eye_zero_wire_dia(velm::Num Le, velm::Num r);
// Length of rope in an eye of that inside length around a pin.
double sling_eye_wire_length(double inside_length, double wire_dia, double pin_dia);
// Inside length of an eye holding that much rope around a pin; the inverse of
// sling_eye_wire_length.
double sling_eye_length_from_wire_length(velm::Num wire_length, velm::Num wire_dia,
                                         velm::Num pin_dia);

// An eye of a sling that its lengths refuse: shorter than the pin of the length definition, too
// short to hold half a rope diameter beyond it, or with too little wire to go round the pin it
// hangs on. A ValueError whose message is the function's own text and a hint; `eye` says which eye
// ('A' or 'B') and `text` is the message without the hint, so that a sling that knows the pins its
// eyes hang on can name the sling, the eye and the pin before it.
class EyeLengthError : public velm::ValueError {
 public:
  EyeLengthError(char eye, std::string text, const std::string& hint)
      : velm::ValueError(text + hint), eye(eye), text(std::move(text)) {}
  char eye;
  std::string text;
};

// A sling whose splice has no length, or whose eyes and splices leave no length for its main part,
// as sling_wire_lengths refuses it: a ValueError whose message is the function's own text, which
// names no sling; `kind` says what refused it, so that a sling can name itself, the fields that
// decide it and their sum before it.
class SlingLengthsError : public velm::ValueError {
 public:
  enum class Kind {
    SpliceA,     // spliceA_length is not more than 0
    SpliceB,     // spliceB_length is not more than 0
    NoMainPart,  // the eyes and splices together are as long as the sling, or longer
  };
  SlingLengthsError(Kind kind, std::string text) : velm::ValueError(std::move(text)), kind(kind) {}
  Kind kind;
};

// The pin an eye hangs on, as a message names it ("pin 'Hook/pin' of 300 mm"), and its diameter
// [mm].
struct PinOfEye {
  std::string named;
  double diameter_mm = 0;
};

// The shortest inside length [m] of an eye of a rope of dia_mm, measured on a pin of
// definition_pin_mm as the sling's length definition measures it, that goes round a pin of pin_mm:
// its wire just wraps the larger of the two pins.
double shortest_eye(double dia_mm, double definition_pin_mm, double pin_mm);

// The hint of an eye that the lengths refuse ("\n\nhint: set the inside length of eye A ..."): the
// field that sets it, what a negative length means, the pin the length definition measures it on
// and how long an eye of the rope must be to go round `pin`, or, where the pin it hangs on is not
// known (none), that it must also go round that pin.
std::string eye_length_hint(char eye, velm::Num length, double dia_mm,
                            const std::string& definition, double definition_pin_mm,
                            const std::optional<PinOfEye>& pin);

// Sling lengths converted to the ultimate and the nominal definition. The eye lengths are inside
// lengths on the IMCA pins of the rope.
double sling_ultimate_length(double length, const std::string& definition, double dia_mm,
                             double eyeA, double eyeB);
double sling_nominal_length(double length, const std::string& definition, double dia_mm,
                            double eyeA, double eyeB);
// Wire lengths of a sling measured by `definition`; pin diameters only with CUSTOM.
SlingWireLengths sling_wire_lengths(double length, const std::string& definition, double dia_mm,
                                    velm::Num eyeA, velm::Num eyeB, velm::Num spliceA,
                                    velm::Num spliceB,
                                    std::optional<velm::Num> pin_dia_A_mm = std::nullopt,
                                    std::optional<velm::Num> pin_dia_B_mm = std::nullopt);
SlingWireLengths sling_wire_length_from_user_data(const RopeLoopUserProperties& user);

// Grommet lengths: the wire length (= the circumference length) and conversions.
double grommet_wire_length(double length, const std::string& definition, double dia_mm);
double grommet_circumference_length(double length, const std::string& definition, double dia_mm);
double grommet_ultimate_length(double length, const std::string& definition, double dia_mm);
double grommet_nominal_length(double length, const std::string& definition, double dia_mm);

// ---------------------------------------------------------------------------------------------------
// Stiffness and totals.

// Stiffness per unit EA [1/m] of a sling of ultimate or nominal length.
double sling_total_stiffness_over_EA(double length, const std::string& definition, double dia_mm,
                                     velm::Num eyeA, velm::Num eyeB, velm::Num spliceA,
                                     velm::Num spliceB);
// Stiffness per unit EA [1/m] of a sling of known wire lengths hanging on pins of those radii [mm].
double sling_total_stiffness_over_EA_custom_dia(const SlingWireLengths& lengths, double dia_mm,
                                                double rPinA_mm, double rPinB_mm);
// Stiffness per unit EA [1/m] of one eye: inside length, wire length, pin radius, rope radius [m].
double calc_k(double Leye, double Lwire, double r, double r_wire);
// Stiffness per unit EA [1/m] of a grommet; ZeroDivisionError for a grommet without wire.
double grommet_total_stiffness_over_EA(double length, const std::string& definition, double dia_mm);

RopeLoopResolvedTotalProperties rigging_item_properties_from_user_data(
    const RopeLoopUserProperties& data);
// Fills the eye (24 rope diameters) and splice (36 rope diameters) lengths of a sling, in place; on
// a failure nothing is written.
void set_sling_eye_and_splice_length_to_reasonable_estimate(RopeLoopUserProperties& data);

// Whether each part of a sling, from end A to end B, fits; `reason` says why none does, or is
// empty.
struct SlingGeometryCheck {
  bool eyeA_ok = false;
  bool spliceA_ok = false;
  bool spliceB_ok = false;
  bool eyeB_ok = false;
  std::string reason;
};
// Lengths [m], rope diameter [mm], pin diameters diaA and diaB [m].
SlingGeometryCheck pre_check_sling_geometry(double eyeA, double spliceA, double spliceB,
                                            double eyeB, double length, double rope_diameter_mm,
                                            double diaA, double diaB);

namespace gear_specs {
// Registers the constants, exposes the records and functions to scripts as the module
// "velm_rigging.gear_specs" and enters the four records in the runtime-module registry
// (idempotent).
void register_module();
}  // namespace gear_specs

}  // namespace velm_rigging
