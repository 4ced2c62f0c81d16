// A box on a held grommet as a model script: a free 25 t box, 6 x 4 x 3 m, its centre of gravity
// (0.3, -0.2, 1.2) m from the middle of its bottom, hangs from a fixed hook pin of radius 0.2 m
// 16 m up ("Hook/pin", axis y). A padeye on each top corner, (+-2.7, +-1.7, 3.0), carries a GP30
// shackle free to turn about its pin; a 32 mm grommet (equipment id 301) of 29.0 m circumference
// runs in RopeLoopMode.LINE from Shackle 1 over the hook pin to Shackle 2 (the padeyes at
// y = 1.7) and back, and two 40 mm slings of 7.0 m run from the hook pin to Shackles 3 and 4.
// Without friction types the grommet slides.
#pragma once

#include <string>
#include <tuple>

namespace velm::testing {

inline std::string grommet_box_lift() {
  std::string script =
      "s.new_point('Hook', position=(0.0, 0.0, 16.0))\n"
      "s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.2)\n"
      "s.new_rigidbody('Box', mass=25.0, cog=(0.3, -0.2, 1.2), inertia_radii=(1.5, 1.2, 1.6), "
      "position=(0.0, 0.0, 4.0), fixed=False)\n";
  // Each padeye's plate turned towards the middle of the box.
  const char* corners[] = {"(-2.7, 1.7, 3.0)", "(2.7, 1.7, 3.0)", "(-2.7, -1.7, 3.0)",
                           "(2.7, -1.7, 3.0)"};
  const char* turns[] = {"-32.196", "-147.804", "32.196", "147.804"};
  for (int i = 0; i < 4; ++i) {
    const std::string k = std::to_string(i + 1);
    const std::string pad = "s['Padeye " + k + "']", shackle = "s['Shackle " + k + "']";
    script += "AnchorPad(s, 'Padeye " + k + "')\n" + pad + ".parent = 'Box'\n" + pad +
              ".position = " + corners[i] + "\n" + pad + ".rotation = (0.0, 0.0, " + turns[i] +
              ")\n" + pad + ".diameter = 0.06\n" + "Shackle(s, 'Shackle " + k +
              "', kind='GP30')\n" + shackle + ".parent = 'Padeye " + k + "'\n" + shackle +
              ".position = (0.0, 0.0, 0.2)\n" + shackle +
              ".fixed = (True, True, True, True, False, True)\n" + shackle + ".poslist_ID = '10" +
              k + "'\n";
  }
  script +=
      "RopeLoop(s, 'Grommet 1', connections=('Shackle 1/bow', 'Hook/pin', 'Shackle 2/bow'), "
      "mode=RopeLoopMode.LINE, data=RopeLoopUserProperties(type='Grommet', poslist_ID='301', "
      "diameter=32, length=29.0, length_definition='Circumference length'))\n";
  for (const char* k : {"3", "4"})
    script += std::string("RopeLoop(s, 'Sling ") + k + "', connections=('Hook/pin', 'Shackle " + k +
              "/bow'), data=RopeLoopUserProperties(type='Sling', poslist_ID='" + k +
              "', diameter=40, length=7.0, eyeA_length=0.8, eyeB_length=0.8, "
              "spliceA_length=0.6, spliceB_length=0.6))\n";
  return script;
}

// A crate on one held grommet as a model script: a 14 t crate, its centre of gravity 0.1 m off its
// middle in y, 1 m up, free but for its turn about the vertical, hangs from a fixed hook pin of
// radius 0.2 m 20 m up ("Hook/pin", axis y) by a 40 mm grommet (equipment id 301) of 36 m
// circumference in RopeLoopMode.LINE from the GP55 shackle of one padeye (-2.5, -y, 2) over the pin
// to that of the other (2.5, y, 2) and back. The padeyes' offset y askew of the pin's plane lays
// the way back over the pin off the mirror of the way out (some 4.6 mm along the rope for y = 1 m),
// which moves the loads of its parts held there by next to nothing (0.03 %): the crate tilts to
// take it up. Without friction types the grommet slides.
inline std::string grommet_crate_lift(const std::string& y) {
  std::string script =
      "s.new_frame('Hook', position=(0.0, 0.0, 20.0))\n"
      "s.new_point('Hook/pin centre', parent='Hook')\n"
      "s.new_circle('Hook/pin', parent='Hook/pin centre', axis=(0.0, 1.0, 0.0), radius=0.2)\n"
      "s.new_rigidbody('Crate', mass=14.0, cog=(0.0, 0.1, 1.0), inertia_radii=(1.5, 1.2, 1.6), "
      "position=(0.0, 0.0, 5.0), fixed=(False, False, False, False, False, True))\n";
  for (const auto& [k, at, turn] : {std::tuple{"1", "(-2.5, -" + y + ", 2.0)", "0.0"},
                                    std::tuple{"2", "(2.5, " + y + ", 2.0)", "180.0"}}) {
    const std::string pad = std::string("s['Padeye ") + k + "']";
    const std::string shackle = std::string("s['Shackle ") + k + "']";
    script += std::string("AnchorPad(s, 'Padeye ") + k + "')\n" + pad + ".parent = 'Crate'\n" +
              pad + ".position = " + at + "\n" + pad + ".rotation = (0.0, 0.0, " + turn + ")\n" +
              pad + ".offset_h = 0.0\n" + pad + ".diameter = 0.09\nShackle(s, 'Shackle " + k +
              "', kind='GP55')\n" + shackle + ".parent = 'Padeye " + k + "'\n" + shackle +
              ".position = (0.0, 0.0, 0.3)\n" + shackle +
              ".fixed = (True, True, True, True, False, True)\n" + shackle + ".poslist_ID = '10" +
              k + "'\n";
  }
  return script +
         "RopeLoop(s, 'Grommet 1', connections=('Shackle 1/bow', 'Hook/pin', 'Shackle 2/bow'), "
         "mode=RopeLoopMode.LINE, data=RopeLoopUserProperties(type='Grommet', poslist_ID='301', "
         "diameter=40, length=36.0, length_definition='Circumference length'))\n";
}

}  // namespace velm::testing
