// Axial stiffness, wire length and mass of slings and grommets, the default eye and splice lengths
// of a sling and a geometry pre-check of a sling.
//
// A sling is five springs in series from end A to end B: eye A, splice A, main part, splice B, eye
// B. In a splice two rope sections lie side by side; an eye is two legs inclined to the sling's
// axis. A grommet is two rope sections side by side, each half the wire length.

#include <cmath>
#include <string>

#include "velm_rigging/records/gear_specs.h"
#include "velm_rigging/records/internal/gear_specs.h"

namespace velm_rigging {

using internal::divided;
using internal::finite;
using velm::Num;

double sling_total_stiffness_over_EA(double length, const std::string& definition, double dia_mm,
                                     Num eyeA, Num eyeB, Num spliceA, Num spliceB) {
  // Pin radii [mm] of the definition; checked before any length is computed.
  double rPin;
  if (definition == ULTIMATE_LENGTH)
    rPin = 0;
  else if (definition == NOMINAL_LENGTH)
    rPin = IMCA_pin_diameter(finite(dia_mm, "dia_mm")) / 2.0;
  else
    throw velm::ValueError(std::string("Definition shall be ") + ULTIMATE_LENGTH + " or " +
                           NOMINAL_LENGTH + "; not \"" + definition + "\"");
  const SlingWireLengths lengths =
      sling_wire_lengths(length, definition, dia_mm, eyeA, eyeB, spliceA, spliceB);
  return sling_total_stiffness_over_EA_custom_dia(lengths, dia_mm, rPin, rPin);
}

double sling_total_stiffness_over_EA_custom_dia(const SlingWireLengths& lengths, double dia_mm,
                                                double rPinA_mm, double rPinB_mm) {
  const double EA = 1;
  finite(dia_mm, "dia_mm");
  finite(rPinA_mm, "rPinA_mm");
  finite(rPinB_mm, "rPinB_mm");

  // The eyes' inside lengths on these pins, from the wire in them.
  const double LeyeA =
      sling_eye_length_from_wire_length(lengths.eyeA, dia_mm / 1000, 2 * rPinA_mm / 1000);
  const double LeyeB =
      sling_eye_length_from_wire_length(lengths.eyeB, dia_mm / 1000, 2 * rPinB_mm / 1000);

  // Stiffness of each part.
  const double r_wire = 0.5 * dia_mm / 1000;
  const double k_eye_A = calc_k(LeyeA, lengths.eyeA.value(), rPinA_mm / 1000, r_wire);
  const double k_eye_B = calc_k(LeyeB, lengths.eyeB.value(), rPinB_mm / 1000, r_wire);
  const double k_splice_A = divided(2 * EA, lengths.spliceA.value(), "the stiffness of splice A");
  const double k_splice_B = divided(2 * EA, lengths.spliceB.value(), "the stiffness of splice B");
  const double k_main = divided(EA, lengths.main.value(), "the stiffness of the main part");

  // In series.
  const double flexibility = divided(1, k_eye_A, "the flexibility of eye A") +
                             divided(1, k_eye_B, "the flexibility of eye B") +
                             divided(1, k_splice_A, "the flexibility of splice A") +
                             divided(1, k_splice_B, "the flexibility of splice B") +
                             divided(1, k_main, "the flexibility of the main part");
  return divided(1, flexibility, "the stiffness of the sling");
}

double calc_k(double Leye, double Lwire, double r, double r_wire) {
  const double EA = 1;
  finite(Leye, "Leye");
  finite(Lwire, "Lwire");
  finite(r, "r");
  finite(r_wire, "r_wire");
  const double Lk = Leye - r;  // from the eye's throat to the pin centre
  const double L1 = internal::root(Lk * Lk - (r + r_wire) * (r + r_wire),
                                   "the length of the legs of the eye");  // one straight leg
  const double cos_alpha = divided(L1, Lk, "the inclination of the legs of the eye");
  // Two legs, each of half the eye's wire length, projected twice onto the axis.
  return divided(2 * EA * cos_alpha * cos_alpha, 0.5 * Lwire, "the stiffness of the eye");
}

double grommet_total_stiffness_over_EA(double length, const std::string& definition,
                                       double dia_mm) {
  const double EA = 1;
  const double wire_length = grommet_wire_length(length, definition, dia_mm);
  if (wire_length == 0) throw velm::ZeroDivisionError("float division by zero");
  return 4 * EA / wire_length;
}

RopeLoopResolvedTotalProperties rigging_item_properties_from_user_data(
    const RopeLoopUserProperties& data) {
  if (data.type == SLING && data.length_definition == CIRCUMFERENCE_LENGTH)
    throw velm::ValueError(std::string("Length of ") + SLING + " can not be defined using " +
                           CIRCUMFERENCE_LENGTH);

  const auto wire = estimate_wire_properties(data.wire_type + " " + data.type, data.diameter,
                                             data.MBL_total, data.EA, data.kgm);
  if (!wire) throw velm::ValueError(internal::kCanNotDeriveWireProperties);

  const double length = data.length.value();
  const double dia = wire->dia.value();
  double total_wire_length, k_total_over_EA;
  if (data.type == SLING) {
    const SlingWireLengths lengths =
        sling_wire_lengths(length, data.length_definition, dia, data.eyeA_length, data.eyeB_length,
                           data.spliceA_length, data.spliceB_length);
    total_wire_length = lengths.total_for_weight.value();
    k_total_over_EA =
        sling_total_stiffness_over_EA(length, data.length_definition, dia, data.eyeA_length,
                                      data.eyeB_length, data.spliceA_length, data.spliceB_length);
  } else {
    total_wire_length = grommet_wire_length(length, data.length_definition, dia);
    k_total_over_EA = grommet_total_stiffness_over_EA(length, data.length_definition, dia);
  }

  RopeLoopResolvedTotalProperties out;
  out.k_total_over_EA = k_total_over_EA;
  out.total_wire_length = total_wire_length;
  out.mass = total_wire_length * wire->kgm.value() / 1000;
  out.k_total = k_total_over_EA * wire->EA.value();
  return out;
}

void set_sling_eye_and_splice_length_to_reasonable_estimate(RopeLoopUserProperties& data) {
  if (data.type != SLING) throw velm::ValueError("Only slings are supported");
  double dia = finite(data.diameter, "diameter");
  if (dia < 0) {
    const auto wire = estimate_wire_properties_from_user_data(data);
    if (!wire) throw velm::ValueError("Can not estimate wire properties");
    dia = wire->dia.value();
  }
  const double eye_length = 24 * dia / 1000;      // 24 rope diameters
  const double splice_length = 1.5 * eye_length;  // 36 rope diameters
  data.eyeA_length = eye_length;
  data.eyeB_length = eye_length;
  data.spliceA_length = splice_length;
  data.spliceB_length = splice_length;
}

SlingGeometryCheck pre_check_sling_geometry(double eyeA, double spliceA, double spliceB,
                                            double eyeB, double length, double rope_diameter_mm,
                                            double diaA, double diaB) {
  finite(eyeA, "eyeA");
  finite(spliceA, "spliceA");
  finite(spliceB, "spliceB");
  finite(eyeB, "eyeB");
  finite(length, "length");
  finite(rope_diameter_mm, "rope_diameter_mm");
  finite(diaA, "diaA");
  finite(diaB, "diaB");
  if (eyeA + spliceA + spliceB + eyeB > length)
    return {false, false, false, false, "Total length exceeded"};
  SlingGeometryCheck out;
  out.eyeA_ok = eyeA > diaA + rope_diameter_mm / 1000;
  out.spliceA_ok = spliceA > 0;
  out.spliceB_ok = spliceB > 0;
  out.eyeB_ok = eyeB > diaB + rope_diameter_mm / 1000;
  return out;
}

}  // namespace velm_rigging
