// Dual-crane lifts to level, as model scripts.
#pragma once

#include <string>

namespace velm::testing {

// Two example hoists on fixed frames 10 m apart hold a 10 t beam by one cable each, the lift points
// above its centre of gravity; the second wire is 0.5 m longer. The analysis node
// "Rigging Analysis" is made last, its references left to the caller.
inline constexpr const char* kLevellingLift =
    "s.new_frame('Tip1', position=(0.0, 0.0, 30.0), fixed=True)\n"
    "s.new_frame('Tip2', position=(10.0, 0.0, 30.0), fixed=True)\n"
    "h1 = Hoist(s, 'H1')\n"
    "h1.load_hook('res: hoist_example.hoist.velm', target='Tip1')\n"
    "h2 = Hoist(s, 'H2')\n"
    "h2.load_hook('res: hoist_example.hoist.velm', target='Tip2')\n"
    "h2.wire_length = 10.5\n"
    "s.new_rigidbody('Beam', mass=10.0, cog=(5.0, 0.0, -1.0), position=(0.0, 0.0, 13.0), "
    "fixed=False)\n"
    "s.new_point('Beam/a', parent='Beam')\n"
    "s.new_point('Beam/b', parent='Beam', position=(10.0, 0.0, 0.0))\n"
    "s.new_cable('Sling1', connections=['H1/Elevation', 'Beam/a'], length=5.0, EA=1000000.0)\n"
    "s.new_cable('Sling2', connections=['H2/Elevation', 'Beam/b'], length=5.0, EA=1000000.0)\n"
    "ra = TackleStudy(s)\n";

// A 22 t module, 16 x 6 m, its centre of gravity (-0.8, 0.2, 1.0) from its origin, under two
// example hoists on fixed tips 14 m apart along x at 32 m, hoist 1's wire 10 m: two 40 mm slings of
// `sling_1` m from hook 1 and two of `sling_2` m from hook 2 to GP30 shackles on padeyes at its top
// corners. The analysis node levels the trim by hoist 1 and enforces the two-crane analysis.
// Slings of 6 and 27 m hang hook 2's slack at the start; of 17 and 5 m no wire levels.
inline std::string two_crane_module(double sling_1, double sling_2) {
  const auto length = [](double metres) {
    std::string text = std::to_string(metres);
    text.erase(text.find_last_not_of('0') + 1);
    return text.back() == '.' ? text + "0" : text;
  };
  std::string text =
      "s.g = 9.81\n"
      "s.new_frame('Tip 1', position=(-7.0, 0.0, 32.0), fixed=True)\n"
      "s.new_frame('Tip 2', position=(7.0, 0.0, 32.0), fixed=True)\n"
      "h1 = Hoist(s, 'Hoist 1')\n"
      "h1.load_hook('res: hoist_example.hoist.velm', target='Tip 1')\n"
      "h2 = Hoist(s, 'Hoist 2')\n"
      "h2.load_hook('res: hoist_example.hoist.velm', target='Tip 2')\n"
      "s.new_rigidbody('Module', mass=22.0, cog=(-0.8, 0.2, 1.0), inertia_radii=(2.0, 4.5, 4.8),\n"
      "                position=(-1.0, 0.3, 9.0), fixed=(False, False, False, False, False, "
      "True))\n";
  const char* corners[] = {"(-7.5, 2.5, 2.5)", "(-7.5, -2.5, 2.5)", "(7.5, 2.5, 2.5)",
                           "(7.5, -2.5, 2.5)"};
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    const std::string pad = "s['Padeye " + n + "']";
    const std::string shackle = "s['Shackle " + n + "']";
    text += "AnchorPad(s, 'Padeye " + n + "')\n" + pad + ".parent = 'Module'\n" + pad +
            ".position = " + corners[i - 1] + "\n" + pad + ".rotation = (0.0, 0.0, " +
            (i % 2 ? "-90.0" : "90.0") + ")\n" + pad + ".offset_h = 0.0\n" + pad +
            ".diameter = 0.06\n" + "Shackle(s, 'Shackle " + n + "', kind='GP30')\n" + shackle +
            ".parent = 'Padeye " + n + "'\n" + shackle + ".position = (0.0, 0.0, 0.3)\n" + shackle +
            ".fixed = (True, True, True, True, False, True)\n" + shackle + ".poslist_ID = '1" + n +
            "'\n";
  }
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    text += "RopeLoop(s, 'Sling " + n + "', connections=('Hoist " +
            (i <= 2 ? "1/Block2p/prong1" : "2/Block2p/prong3") + "_sheave', 'Shackle " + n +
            "/bow'),\n         data=RopeLoopUserProperties(type='Sling', poslist_ID='" + n +
            "', diameter=40, length=" + length(i <= 2 ? sling_1 : sling_2) +
            ",\n                                     eyeA_length=1.5, eyeB_length=1.0, "
            "spliceA_length=0.8, spliceB_length=0.8))\n";
  }
  return text +
         "TackleStudy(s)\n"
         "s['Rigging Analysis'].lifted_object_tilt_node = s['Module']\n"
         "s['Rigging Analysis'].dual_crane_tilt_axis = 'y'\n"
         "s['Rigging Analysis'].hoist1 = s['Hoist 1']\n"
         "s['Rigging Analysis'].enforce_dual_crane = True\n";
}

}  // namespace velm::testing
