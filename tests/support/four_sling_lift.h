// A four-sling lift as a model script ("lift4"): a free 10 t box hangs from a fixed point "Hook"
// (a pin circle "Hook/pin") 6 m above its top by four 40 mm steel slings A, B, C, D (equipment ids
// alike, length tolerance "2.0d") to the bows of four GP12.5 shackles SA to SD fixed at the top
// corners (-2, -1.5), (2, -1.5), (2, 1.5), (-2, 1.5) of the box; and the analysis node
// "Rigging Analysis".
#pragma once

#include <string>

namespace velm::testing {

inline std::string four_sling_lift() {
  std::string script =
      "s.new_point('Hook', position=(0.0, 0.0, 8.0))\n"
      "s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.1)\n"
      "s.new_rigidbody('Box', mass=10.0, cog=(0.0, 0.0, 1.0), position=(0.0, 0.0, 0.0), "
      "fixed=False)\n";
  const char* corners[] = {"(-2.0, -1.5, 2.0)", "(2.0, -1.5, 2.0)", "(2.0, 1.5, 2.0)",
                           "(-2.0, 1.5, 2.0)"};
  const char* ids[] = {"A", "B", "C", "D"};
  for (int i = 0; i < 4; ++i) {
    const std::string shackle = std::string("S") + ids[i];
    script += "Shackle(s, '" + shackle + "', kind='GP12.5')\n" + "s['" + shackle +
              "'].parent = 'Box'\n" + "s['" + shackle + "'].position = " + corners[i] + "\n" +
              "s['" + shackle + "'].fixed = (True, True, True, True, True, True)\n" + "s['" +
              shackle + "'].poslist_ID = '" + shackle + "'\n";
    script += std::string("RopeLoop(s, '") + ids[i] + "', connections=('Hook/pin', '" + shackle +
              "/bow'), data=RopeLoopUserProperties(type='Sling', poslist_ID='" + ids[i] +
              "', wire_type='Steel IWRC', diameter=40, length=6.35, eyeA_length=0.6, "
              "eyeB_length=0.6, spliceA_length=0.5, spliceB_length=0.5), "
              "analysis_data=RopeLoopAnalysisData(length_tolerance_str='2.0d'))\n";
  }
  return script + "TackleStudy(s)\n";
}

}  // namespace velm::testing
