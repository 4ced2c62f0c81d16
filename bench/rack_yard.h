// The rack yard of the benchmarks: N pipe-rack lifts side by side in one model (89 nodes of the
// scene each), each with a hoist of its own loading the same hook model (rack_block.hoist.velm), a
// lifting beam from the same definition file (rack_beam.crossyoke.csv), a module with a visual
// (rack_module.obj) and four RK21 shackles of the yard's own catalogue (rack_shackle_data.csv),
// all in bench/rack_yard/.
//
//   std::string text = velm::bench::rack_yard(280);                       // the model script
//   const std::filesystem::path& file = velm::bench::rack_yard_file(280);  // written once
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace velm::bench {

// The folder of the yard's resources, the model folder of a yard run from its text.
inline std::filesystem::path rack_yard_folder() {
  return std::filesystem::path(VELM_SOURCE_DIR) / "bench/rack_yard";
}

// The model script of `lifts` rack lifts, 12 m apart along x, the modules' masses 18 to 26 t.
inline std::string rack_yard(int lifts) {
  std::string out = "s.g = 9.81\n";
  for (int i = 0; i < lifts; ++i) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "R%03d ", i);
    const std::string p = prefix;
    const std::string x = std::to_string(12 * i) + ".0";
    const std::string mass = std::to_string(18 + i % 9) + ".0";
    const std::string id = std::to_string(1000 + i);
    const auto sling = [&](const std::string& name, const std::string& a, const std::string& b,
                           const std::string& length) {
      return "RopeLoop(s, '" + p + name + "', connections=('" + p + a + "', '" + p + b +
             "'),\n         data=RopeLoopUserProperties(type='Sling', diameter=40, length=" +
             length +
             ", eyeA_length=1.0, eyeB_length=0.8, spliceA_length=0.7, spliceB_length=0.7))\n";
    };
    const auto pad = [&](const std::string& side, const std::string& x_on_module) {
      const std::string pad = "s['" + p + "Pad " + side + "']";
      return "AnchorPad(s, '" + p + "Pad " + side + "')\n" + pad + ".parent = '" + p + "Module'\n" +
             pad + ".position = (" + x_on_module + ", 0.0, 2.5)\n" + pad + ".offset_h = 0.0\n";
    };
    const auto lower_shackle = [&](const std::string& side) {
      const std::string shackle = "s['" + p + "Shackle L" + side + "']";
      return "Shackle(s, '" + p + "Shackle L" + side + "', kind='RK21')\n" + shackle +
             ".parent = '" + p + "Pad " + side + "'\n" + shackle + ".position = (0.0, 0.0, 0.3)\n" +
             shackle + ".fixed = (True, True, True, True, False, True)\n";
    };
    out += "\ns.new_frame('" + p + "Tip', position=(" + x + ", 0.0, 40.0), fixed=True)\n";
    out += "h = Hoist(s, '" + p + "hook')\n";
    out += "h.load_hook('res: rack_block.hoist.velm', target='" + p + "Tip')\n";
    out += "LB = CrossYoke(s, '" + p + "LB')\n";
    out += "LB.path = 'res: rack_beam.crossyoke.csv'\n";
    out += "LB.position = (" + x + ", 0.0, 23.3)\n";
    out += "LB.fixed = (False, True, False, True, False, True)\n";
    out += "LB.poslist_ID = '" + id + "'\n";
    for (const std::string side : {"L", "R"}) {
      out += "Shackle(s, '" + p + "Shackle U" + side + "', kind='RK21')\n";
      out += "s.new_geometriccontact('" + p + "Contact U" + side + "', parent='" + p +
             "LB/fixedLP_P_" + side + "/P_" + side + "', child='" + p + "Shackle U" + side +
             "/pin', inside=True)\n";
    }
    out += sling("Upper L", "hook/Block/prong_pin", "Shackle UL/bow", "5.5");
    out += sling("Upper R", "hook/Block/prong_pin", "Shackle UR/bow", "5.5");
    out += "s.new_rigidbody('" + p + "Module', mass=" + mass +
           ", cog=(0.35, 0.0, 1.1), position=(" + x +
           ", 0.0, 15.8), fixed=(False, True, False, True, False, True))\n";
    out += "s.new_visual('" + p + "Module/visual', parent='" + p +
           "Module', path='res: rack_module.obj')\n";
    out += pad("L", "-3.2") + pad("R", "3.2");
    out += lower_shackle("L") + lower_shackle("R");
    out += sling("Lower L", "LB/fixed_T_L/T_L_left", "Shackle LL/bow", "4.0");
    out += sling("Lower R", "LB/fixed_T_R/T_R_left", "Shackle LR/bow", "4.0");
  }
  return out;
}

// The yard of `lifts` as a file, with copies of its resources beside it, in a folder of its own
// under the system's temp folder; written once a program.
inline const std::filesystem::path& rack_yard_file(int lifts) {
  static std::map<int, std::filesystem::path> files;
  auto [at, made] = files.try_emplace(lifts);
  if (made) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "velm_rack_yard_bench";
    fs::create_directories(folder);
    for (const fs::directory_entry& e : fs::directory_iterator(rack_yard_folder()))
      fs::copy_file(e.path(), folder / e.path().filename(), fs::copy_options::overwrite_existing);
    at->second = folder / ("rack_yard_" + std::to_string(lifts) + ".velm");
    std::ofstream(at->second) << rack_yard(lifts);
  }
  return at->second;
}

}  // namespace velm::bench
