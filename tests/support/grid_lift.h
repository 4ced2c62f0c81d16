// A large lift as a model script: a free module hangs from one hook pin "Hook/pin" by padeyes on a
// grid 2 m apart on its top (rows x columns: 4 x 2 for 8 padeyes, 4 x 4 for 16, 8 x 4 for 32,
// 8 x 8 for 64). On each padeye "Padeye k" (its plate turned towards the hook) a GP30 shackle
// "Shackle k"; the grommet "Grommet 1" runs from shackle 1 over the pin to shackle 2 and back, and
// a 32 mm sling "Sling k" from the pin to every other shackle, each as long as its place asks, so
// that all of them carry load. Length tolerance "2.0d" for all; the module "Module" weighs 5 t per
// padeye and its tilt is the lift's (the analysis node "Rigging Analysis"). With the demo's report
// settings (the CoG of "Module" varied in x and y) smart mode has a single variation per rope loop
// and two of the CoG.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "velm/core/text.h"

namespace velm::testing {

inline std::string grid_lift(int padeyes) {
  int rows = 2;
  while (rows * rows * 2 <= padeyes) rows *= 2;
  const int columns = padeyes / rows;
  constexpr double kSpacing = 2.0;                       // [m]
  const double half_x = 0.5 * kSpacing * (columns - 1);  // [m]
  const double half_y = 0.5 * kSpacing * (rows - 1);     // [m]
  const double top = 1.5;                                // the module's top above its CoG [m]
  const double bow = top + 0.3 + 0.206;                  // a GP30's bow above the CoG [m]
  const double pin = bow + std::max(10.5, std::hypot(half_x, half_y) + 3.0);  // the hook pin [m]

  // A sling from the pin to a bow at plan distance d is slack at the distance between their
  // centres and what its eyes and the wraps round pin and bow take (0.2928 m, nearly whatever it
  // leans); a grommet at twice its legs' distances and 1.215 m.
  const auto sling_length = [&](double d) { return std::hypot(d, pin - bow) + 0.2928; };
  std::string script = "s.g = 9.81\n";
  script += "s.new_point('Hook', position=(0.0, 0.0, " + repr_real(pin) + "))\n";
  script += "s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.15)\n";
  script += "s.new_rigidbody('Module', mass=" + repr_real(5.0 * padeyes) +
            ", cog=(0.0, 0.0, 0.0), inertia_radii=(" + repr_real(half_x + 1) + ", " +
            repr_real(half_y + 1) + ", " + repr_real(std::hypot(half_x, half_y) + 1) +
            "), position=(0.0, 0.0, 0.0), fixed=False)\n";
  double grommet = 0;  // the circumference of the grommet [m]
  for (int k = 1; k <= padeyes; ++k) {
    // Padeyes 1 and 2 are the first two of the first row: the grommet's.
    const int row = (k - 1) / columns;
    const int column = (k - 1) % columns;
    const double x = -half_x + kSpacing * column;
    const double y = -half_y + kSpacing * row;
    const double turn = std::atan2(-y, -x) * 180 / std::numbers::pi;  // towards the hook [deg]
    const std::string id = std::to_string(k);
    const std::string pad = "'Padeye " + id + "'";
    const std::string shackle = "'Shackle " + id + "'";
    script += "AnchorPad(s, " + pad + ")\n";
    script += "s[" + pad + "].parent = 'Module'\n";
    script += "s[" + pad + "].position = (" + repr_real(x) + ", " + repr_real(y) + ", " +
              repr_real(top) + ")\n";
    script += "s[" + pad + "].rotation = (0.0, 0.0, " + repr_real(turn) + ")\n";
    script += "s[" + pad + "].offset_h = 0.0\n";
    script += "Shackle(s, " + shackle + ", kind='GP30')\n";
    script += "s[" + shackle + "].parent = " + pad + "\n";
    script += "s[" + shackle + "].position = (0.0, 0.0, 0.3)\n";
    script += "s[" + shackle + "].fixed = (True, True, True, True, True, True)\n";
    script += "s[" + shackle + "].poslist_ID = '" + std::to_string(100 + k) + "'\n";
    const double d = std::hypot(x, y);
    if (k <= 2) {
      grommet += 2 * std::hypot(d, pin - bow);
      continue;
    }
    script += "RopeLoop(s, 'Sling " + id + "', connections=('Hook/pin', 'Shackle " + id +
              "/bow'), data=RopeLoopUserProperties(type='Sling', poslist_ID='" + id +
              "', wire_type='Steel IWRC', diameter=32, length=" + repr_real(sling_length(d)) +
              ", eyeA_length=0.8, eyeB_length=0.8, spliceA_length=0.7, spliceB_length=0.7), "
              "analysis_data=RopeLoopAnalysisData(length_tolerance_str='2.0d'))\n";
  }
  script +=
      "RopeLoop(s, 'Grommet 1', connections=('Shackle 1/bow', 'Hook/pin', 'Shackle 2/bow'), "
      "mode=RopeLoopMode.LINE, data=RopeLoopUserProperties(type='Grommet', poslist_ID='1', "
      "wire_type='Steel IWRC', diameter=32, length=" +
      repr_real(grommet + 1.215) +
      ", length_definition='Circumference length'), "
      "analysis_data=RopeLoopAnalysisData(length_tolerance_str='2.0d'))\n";
  return script +
         "TackleStudy(s)\n"
         "s['Rigging Analysis'].lifted_object_tilt_node = s['Module']\n";
}

}  // namespace velm::testing
