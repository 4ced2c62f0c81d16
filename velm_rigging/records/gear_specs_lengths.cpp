// Eye geometry and the length definitions of slings and grommets.
//
// Around a pin of diameter D the rope's centre line runs on a circle of radius (D + d)/2; the
// centre line of an eye reaches half a rope diameter beyond the eye's inside length.

#include <algorithm>
#include <array>
#include <bit>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/core/value.h"
#include "velm_rigging/records/gear_specs.h"
#include "velm_rigging/records/internal/gear_specs.h"

namespace velm_rigging {

namespace {

using internal::finite;
using internal::text;
using velm::Num;

constexpr double pi = std::numbers::pi;
constexpr char dq = '"';

// Where the eye-length search looks for the centre-line length [m]; no eye is longer.
constexpr double kLongestEye = 9999;
// The search stops when the bracket is this narrow: 1e-12 m and a few rounding steps of the length.
bool narrow_enough(double a, double b) {
  return std::abs(b - a) <=
         1e-12 + 4 * std::numeric_limits<double>::epsilon() * std::max(std::abs(a), std::abs(b));
}
constexpr std::uintmax_t kMaxSearchSteps = 100;

// The eye-length search is the costliest step of a sling's lengths, and a load case that changes a
// sling's length or its weight leaves its eyes as they were: each thread keeps the results of its
// last few searches, by the bits of their three numbers, so that the same eye is searched once.
// Only results are kept; an eye that has none is searched again and says why.
class KeptEyes {
 public:
  using Key = std::array<std::uint64_t, 3>;
  static Key key(double wire_length, double wire_dia, double pin_dia) {
    return {std::bit_cast<std::uint64_t>(wire_length), std::bit_cast<std::uint64_t>(wire_dia),
            std::bit_cast<std::uint64_t>(pin_dia)};
  }
  const double* find(const Key& k) const {
    for (const Entry& e : entries_)
      if (e.used && e.key == k) return &e.eye;
    return nullptr;
  }
  void keep(const Key& k, double eye) {
    entries_[next_] = {k, eye, true};
    next_ = (next_ + 1) % entries_.size();
  }

 private:
  struct Entry {
    Key key{};
    double eye = 0;
    bool used = false;
  };
  // (a rig's slings come in a few makes: two eyes each)
  std::array<Entry, 16> entries_{};
  size_t next_ = 0;
};

KeptEyes& kept_eyes() {
  thread_local KeptEyes kept;
  return kept;
}

// The IMCA pin of the rope [mm], as an integer number.
Num imca_pin(double dia_mm) {
  return Num(IMCA_pin_diameter(dia_mm));
}

// Length of rope in an eye of inside length `eye` [m] on a pin of pin_mm, rope of dia_mm.
double eye_wire_mm(double eye, double dia_mm, double pin_mm) {
  return sling_eye_wire_length(eye, dia_mm / 1000, pin_mm / 1000);
}

// Inside length [m] on a pin of zero diameter of the rope that makes an eye of inside length `eye`
// on a pin of pin_mm: the same rope makes a longer eye on a thinner pin.
double eye_on_zero_pin(double eye, double dia_mm, Num pin_mm) {
  const double wire = eye_wire_mm(eye, dia_mm, pin_mm.value());
  return sling_eye_length_from_wire_length(wire, dia_mm / 1000, Num(0));
}

// Both eyes of a sling on pins of zero diameter, their given inside lengths measured on the IMCA
// pins.
std::pair<double, double> eyes_on_zero_pins(double dia_mm, double eyeA, double eyeB) {
  finite(dia_mm, "dia_mm");
  finite(eyeA, "eyeA");
  finite(eyeB, "eyeB");
  const Num D = imca_pin(dia_mm);
  const double UeyeA = eye_on_zero_pin(eyeA, dia_mm, D);
  return {UeyeA, eye_on_zero_pin(eyeB, dia_mm, D)};
}

std::string definition_error(const std::string& allowed, const std::string& definition) {
  return "Definition shall be " + allowed + "; not " + dq + definition + dq;
}

std::string grommet_definition_error(const std::string& definition) {
  return definition_error("CIRCUMFERENCE_LENGTH, ULTIMATE_LENGTH or NOMINAL_LENGTH", definition);
}

std::string grommet_straight_error(double length, Num D) {
  return "Nominal length (" + text(length) + "m) of grommet should be more than pin diameter (" +
         text(D) + "mm)";
}

// The length of an eye as a hint gives it: rounded up to the millimetre, so that the length given
// is long enough.
std::string eye_metres(double length) {
  return velm::pyformat("{:.3f}", velm::Value(std::ceil(length * 1000 - 1e-6) / 1000));
}

}  // namespace

double _wire_length_in_eye_zero_wire_dia(Num Le_in, Num r_in) {
  const double Le = finite(Le_in, "Le");
  const double r = finite(r_in, "r");
  if (2 * r > Le)
    throw velm::ValueError("Length of the eye (= " + text(Le_in) +
                           ") shall be more than 2 times radius of the eye (=" + text(r_in));
  // The legs leave the point where they meet as tangents to the circle; the centre line wraps the
  // circle over pi + 2 alpha.
  const double L1 = Le - r;  // from the meeting point to the circle's centre
  const double legs_squared = L1 * L1 - r * r;
  if (!(legs_squared >= 0))
    throw internal::negative_root(
        "the wire length of the eye (Le = " + text(Le_in) + ", r = " + text(r_in) + ")",
        legs_squared);
  const double straight = std::sqrt(legs_squared);  // each leg
  // |L1| >= |r| here, so L1 is 0 only with r = 0: a rope of no diameter on a pin of none, which
  // wraps nothing whatever the angle. Its eye of length 0 holds no wire.
  const double alpha = r == 0 ? 0 : std::asin(r / L1);
  const double bend = (pi + 2 * alpha) * r;
  return 2 * straight + bend;
}

double sling_eye_wire_length(double inside_length, double wire_dia, double pin_dia) {
  finite(wire_dia, "wire_dia");
  finite(pin_dia, "pin_dia");
  const double r = 0.5 * (wire_dia + pin_dia);
  return _wire_length_in_eye_zero_wire_dia(finite(inside_length, "inside_length") + 0.5 * wire_dia,
                                           r);
}

double sling_eye_length_from_wire_length(Num wire_length_in, Num wire_dia_in, Num pin_dia_in) {
  const double wire_length = finite(wire_length_in, "wire_length");
  const double wire_dia = finite(wire_dia_in, "wire_dia");
  const double pin_dia = finite(pin_dia_in, "pin_dia");
  const KeptEyes::Key key = KeptEyes::key(wire_length, wire_dia, pin_dia);
  if (const double* kept = kept_eyes().find(key)) return *kept;
  const double r = 0.5 * (wire_dia + pin_dia);
  const double min_wire_length = 2 * pi * r;
  if (wire_length < min_wire_length)
    throw velm::ValueError(
        "Length of the wire around the pin (= " + text(wire_length_in) +
        ") is less than the circumferenec of the pin (=" + text(min_wire_length));
  const auto no_eye = [&] {
    return velm::ValueError(
        "Can not determine inside length of eye for Lwire = " + text(wire_length_in) +
        "m, d_wire = " + text(wire_dia_in) + "m and pin diameter " + text(pin_dia_in) + "m");
  };

  // The centre-line length x of the eye: the wire length rises with x from the full circle at x =
  // 2r, so the root in [2r, kLongestEye] is unique when the bracket holds one.
  const auto excess = [&](double x) {
    return _wire_length_in_eye_zero_wire_dia(x, r) - wire_length;
  };
  const double lo = 2 * r, hi = kLongestEye;
  if (!(lo < hi)) throw no_eye();
  const double f_lo = excess(lo), f_hi = excess(hi);
  if (f_hi < 0) throw no_eye();
  std::uintmax_t steps = kMaxSearchSteps;
  const auto [a, b] =
      boost::math::tools::toms748_solve(excess, lo, hi, f_lo, f_hi, narrow_enough, steps);
  if (a != b && !narrow_enough(a, b)) throw no_eye();
  const double x = a == b ? a : 0.5 * (a + b);
  const double eye = x - 0.5 * wire_dia;
  kept_eyes().keep(key, eye);
  return eye;
}

double sling_ultimate_length(double length, const std::string& definition, double dia_mm,
                             double eyeA, double eyeB) {
  finite(length, "length");
  if (definition == ULTIMATE_LENGTH) return length;
  // Any other definition is taken as the nominal one: the eyes are measured on the IMCA pins.
  const auto [UeyeA, UeyeB] = eyes_on_zero_pins(dia_mm, eyeA, eyeB);
  return length - eyeA - eyeB + UeyeA + UeyeB;
}

double sling_nominal_length(double length, const std::string& definition, double dia_mm,
                            double eyeA, double eyeB) {
  finite(length, "length");
  if (definition == NOMINAL_LENGTH) return length;
  // Any other definition is taken as the ultimate one; the given eyes are still inside lengths on
  // the IMCA pins, so this is the exact inverse of sling_ultimate_length.
  const auto [UeyeA, UeyeB] = eyes_on_zero_pins(dia_mm, eyeA, eyeB);
  return length + eyeA + eyeB - UeyeA - UeyeB;
}

SlingWireLengths sling_wire_lengths(double length, const std::string& definition, double dia_mm,
                                    Num eyeA, Num eyeB, Num spliceA, Num spliceB,
                                    std::optional<Num> pin_dia_A_mm,
                                    std::optional<Num> pin_dia_B_mm) {
  finite(length, "length");
  finite(dia_mm, "dia_mm");
  finite(eyeA, "eyeA");
  finite(eyeB, "eyeB");
  finite(spliceA, "spliceA");
  finite(spliceB, "spliceB");
  if (pin_dia_A_mm) finite(*pin_dia_A_mm, "pin_dia_A_mm");
  if (pin_dia_B_mm) finite(*pin_dia_B_mm, "pin_dia_B_mm");

  if (dia_mm < 0)
    throw velm::ValueError("Can not determine sling wire length for negative wire diameter dia=" +
                           text(dia_mm) + "mm");

  // Pin diameters by definition.
  Num pinA, pinB;
  if (definition == ULTIMATE_LENGTH) {
    velm::check(!pin_dia_A_mm, "Pin diameters are not used in ultimate length definition");
    velm::check(!pin_dia_B_mm, "Pin diameters are not used in ultimate length definition");
    pinA = pinB = Num(0);
  } else if (definition == NOMINAL_LENGTH) {
    velm::check(!pin_dia_A_mm, "Pin diameters are not used in nominal length definition");
    velm::check(!pin_dia_B_mm, "Pin diameters are not used in nominal length definition");
    pinA = pinB = imca_pin(dia_mm);
  } else if (definition == CUSTOM) {
    if (!pin_dia_A_mm || !pin_dia_B_mm)
      throw velm::ValueError(
          "Custom definition of sling wire length requires pin diameters to be provided");
    pinA = *pin_dia_A_mm;
    pinB = *pin_dia_B_mm;
  } else {
    throw velm::ValueError(definition_error(
        dq + std::string(CUSTOM) + dq + ", " + ULTIMATE_LENGTH + " or " + NOMINAL_LENGTH,
        definition));
  }

  // Here the pins are those the definition measures the eyes on; the pins the eyes hang on are
  // not known.
  const auto refused_eye = [&](char eye, const std::string& why) {
    const bool a = eye == 'A';
    return EyeLengthError(eye, why,
                          eye_length_hint(eye, a ? eyeA : eyeB, dia_mm, definition,
                                          (a ? pinA : pinB).value(), std::nullopt));
  };
  // An eye as long as its pin's diameter passes here; the wire length below also needs half a rope
  // diameter.
  if (pinA.value() > 1000 * eyeA.value())
    throw refused_eye('A', "Length of eyeA (" + text(eyeA) +
                               "m) should be more than pin diameter (" + text(pinA) + "mm)");
  if (pinB.value() > 1000 * eyeB.value())
    throw refused_eye('B', "Length of eyeB (" + text(eyeB) +
                               "m) should be more than pin diameter (" + text(pinB) + "mm)");
  if (spliceA.value() <= 0)
    throw SlingLengthsError(SlingLengthsError::Kind::SpliceA,
                            "Length of spliceA (" + text(spliceA) + "m) should be more than 0");
  if (spliceB.value() <= 0)
    throw SlingLengthsError(SlingLengthsError::Kind::SpliceB,
                            "Length of spliceB (" + text(spliceB) + "m) should be more than 0");

  const auto eye_wire = [&](char eye, Num length, Num pin) {
    try {
      return eye_wire_mm(length.value(), dia_mm, pin.value());
    } catch (const velm::ValueError& e) {
      throw refused_eye(eye, e.message());
    }
  };
  const double wire_A = eye_wire('A', eyeA, pinA);
  const double wire_B = eye_wire('B', eyeB, pinB);

  const double main = length - eyeA.value() - eyeB.value() - spliceA.value() - spliceB.value();
  if (main <= 0)
    throw SlingLengthsError(SlingLengthsError::Kind::NoMainPart,
                            "Length of sling (" + text(length) +
                                "m) should be more than length of eyes and splices together");

  SlingWireLengths out;
  out.main = main;
  out.eyeA = wire_A;
  out.eyeB = wire_B;
  out.spliceA = spliceA;  // passed through as given
  out.spliceB = spliceB;
  // In a splice the rope lies double.
  out.total_for_weight = main + wire_A + wire_B + 2 * spliceA.value() + 2 * spliceB.value();
  return out;
}

double shortest_eye(double dia_mm, double definition_pin_mm, double pin_mm) {
  const double d = finite(dia_mm, "dia_mm") / 1000;
  const double D = finite(definition_pin_mm, "definition_pin_mm") / 1000;
  const double P = finite(pin_mm, "pin_mm") / 1000;
  // On the definition's pin the eye reaches half a rope diameter beyond the pin it just wraps.
  if (P <= D) return D + 0.5 * d;
  // Around the larger pin the centre line runs on a circle of diameter P + d.
  return sling_eye_length_from_wire_length(pi * (P + d), d, D);
}

std::string eye_length_hint(char eye, Num length, double dia_mm, const std::string& definition,
                            double definition_pin_mm, const std::optional<PinOfEye>& pin) {
  const std::string e(1, eye);
  std::string hint = velm::hint_line("set the inside length of eye ") + e + ", in m, with eye" + e +
                     "_length in the sling's RopeLoopUserProperties";
  if (length.value() < 0)
    hint += " (" + text(length) + (length.value() == -1 ? ", its default," : "") + " is no length)";
  std::optional<double> shortest;
  try {
    shortest = shortest_eye(dia_mm, definition_pin_mm, pin ? pin->diameter_mm : 0);
  } catch (const velm::Error&) {
    // No length to give: the hint says what to set without it.
  }
  const std::string unknown_pin = "the pin the eye hangs on is not known here, and the eye must ";
  if (!shortest)
    return hint + (pin ? ", long enough to go round " + pin->named
                       : "; " + unknown_pin + "be long enough to go round it");
  hint += ". Measured on a pin of " + velm::pyformat("{:g}", velm::Value(definition_pin_mm)) +
          " mm, as the length definition " + velm::repr_str(definition) +
          " measures it, an eye of this " + velm::pyformat("{:g}", velm::Value(dia_mm)) +
          " mm rope";
  if (pin) hint += " that goes round " + pin->named;
  hint += " is at least " + eye_metres(*shortest) + " m long";
  return pin ? hint : hint + "; " + unknown_pin + "also go round it";
}

SlingWireLengths sling_wire_length_from_user_data(const RopeLoopUserProperties& user) {
  const auto resolved = estimate_wire_properties_from_user_data(user);
  if (!resolved) throw velm::ValueError(internal::kCanNotDeriveWireProperties);
  return sling_wire_lengths(user.length.value(), user.length_definition, resolved->dia.value(),
                            user.eyeA_length, user.eyeB_length, user.spliceA_length,
                            user.spliceB_length);
}

namespace {

// Wire length of a grommet: two straight parts between the pin centres and two half turns. Shared
// by grommet_wire_length and grommet_circumference_length, which differ only in the message for an
// unknown definition.
double grommet_wire(double length, const std::string& definition, double dia_mm,
                    const std::string& unknown_definition_message) {
  finite(length, "length");
  if (definition == CIRCUMFERENCE_LENGTH) return length;
  finite(dia_mm, "dia_mm");
  Num D;
  if (definition == ULTIMATE_LENGTH)
    D = Num(0);
  else if (definition == NOMINAL_LENGTH)
    D = imca_pin(dia_mm);
  else
    throw velm::ValueError(unknown_definition_message);
  const double r = 0.5 * (D.value() + dia_mm) / 1000;
  const double straight_length = length - D.value() / 1000;
  if (straight_length < 0) throw velm::ValueError(grommet_straight_error(length, D));
  return 2 * straight_length + 2 * pi * r;
}

}  // namespace

double grommet_wire_length(double length, const std::string& definition, double dia_mm) {
  return grommet_wire(length, definition, dia_mm,
                      definition_error(std::string(CIRCUMFERENCE_LENGTH) + ", " + ULTIMATE_LENGTH +
                                           " or " + NOMINAL_LENGTH,
                                       definition));
}

double grommet_circumference_length(double length, const std::string& definition, double dia_mm) {
  return grommet_wire(length, definition, dia_mm, grommet_definition_error(definition));
}

double grommet_ultimate_length(double length, const std::string& definition, double dia_mm) {
  finite(length, "length");
  if (definition == ULTIMATE_LENGTH) return length;
  finite(dia_mm, "dia_mm");
  double W;  // wire length [m]
  if (definition == CIRCUMFERENCE_LENGTH) {
    W = length;
  } else if (definition == NOMINAL_LENGTH) {
    const Num D = imca_pin(dia_mm);
    const double r = 0.5 * (D.value() + dia_mm) / 1000;
    const double bends = 2 * pi * r;
    if (bends > length)
      throw velm::ValueError("Length (" + text(length) +
                             "m) of grommet should be more than grommet diameter + pin diameter (" +
                             text(D) + "mm)");
    W = 2 * (length - D.value() / 1000) + bends;
  } else {
    throw velm::ValueError(grommet_definition_error(definition));
  }
  const double r0 = 0.5 * dia_mm / 1000;  // centre-line radius around a pin of zero diameter
  return (W - 2 * pi * r0) / 2;
}

double grommet_nominal_length(double length, const std::string& definition, double dia_mm) {
  finite(length, "length");
  if (definition == NOMINAL_LENGTH) return length;
  finite(dia_mm, "dia_mm");
  double W;  // wire length [m]
  if (definition == ULTIMATE_LENGTH)
    W = 2 * length + 2 * pi * (0.5 * dia_mm / 1000);
  else if (definition == CIRCUMFERENCE_LENGTH)
    W = length;
  else
    throw velm::ValueError(grommet_definition_error(definition));
  const Num D = imca_pin(dia_mm);
  const double r = 0.5 * (D.value() + dia_mm) / 1000;
  const double half = (W - 2 * pi * r) / 2;
  if (half < 0) throw velm::ValueError(grommet_straight_error(length, D));
  return half + D.value() / 1000;
}

}  // namespace velm_rigging
