// A lift on a ring of slings as a model script: a free 10 t box hangs from a fixed point "Hook" (a
// pin circle "Hook/pin") 6 m above its top by `n` 40 mm steel slings "L1" to "Ln" (equipment ids
// alike, length tolerance "2.0d") to the bows of GP12.5 shackles "S1" to "Sn" fixed on a circle of
// 2.5 m about the box's centre; and the analysis node "Rigging Analysis". Its full-mode analysis
// with the CoG varied in x and y runs 2^(n+2) combinations.
#pragma once

#include <cmath>
#include <numbers>
#include <string>

#include "velm/core/text.h"

namespace velm::testing {

inline std::string ring_lift(int n) {
  std::string script =
      "s.new_point('Hook', position=(0.0, 0.0, 8.0))\n"
      "s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.1)\n"
      "s.new_rigidbody('Box', mass=10.0, cog=(0.0, 0.0, 1.0), position=(0.0, 0.0, 0.0), "
      "fixed=False)\n";
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * std::numbers::pi * (i + 0.5) / n;
    const std::string id = std::to_string(i + 1);
    const std::string shackle = "S" + id;
    script += "Shackle(s, '" + shackle + "', kind='GP12.5')\n" + "s['" + shackle +
              "'].parent = 'Box'\n" + "s['" + shackle + "'].position = (" +
              repr_real(2.5 * std::cos(angle)) + ", " + repr_real(2.5 * std::sin(angle)) +
              ", 2.0)\n" + "s['" + shackle + "'].fixed = (True, True, True, True, True, True)\n" +
              "s['" + shackle + "'].poslist_ID = '" + shackle + "'\n";
    script += "RopeLoop(s, 'L" + id + "', connections=('Hook/pin', '" + shackle +
              "/bow'), data=RopeLoopUserProperties(type='Sling', poslist_ID='L" + id +
              "', wire_type='Steel IWRC', diameter=40, length=6.35, eyeA_length=0.6, "
              "eyeB_length=0.6, spliceA_length=0.5, spliceB_length=0.5), "
              "analysis_data=RopeLoopAnalysisData(length_tolerance_str='2.0d'))\n";
  }
  return script + "TackleStudy(s)\n";
}

}  // namespace velm::testing
