// Smart mode against full mode on small rigs whose landscapes need more than single turns from the
// base case's choices: each test runs the analysis in both modes and holds smart mode to the
// accuracy a report asks of it (a sling's, grommet's or shackle's largest load within 0.5 %; a lift
// point's loads within 1 % or 0.1 kN, its angles within 0.5 degrees).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/velm_rigging/analysis/tackle_study_fixture.h"
#include "velm_rigging/analysis/tackle_study_rules.h"
#include "velm_rigging/nodes/anchorpad.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_timeline/timeline.h"

namespace velm_rigging::testing {
namespace {

// A padeye on the module's top (z = 2 m), its plate turned by `rotation` about z, with a GP55
// shackle whose bow the rope takes.
struct Padeye {
  double x, y, rotation;
};

// A sling (44 mm, 1 m eyes) or a grommet (48 mm, laid as a line) over `connections`, its length
// fitted to reach with the module level, and a length tolerance of two rope diameters.
struct Rope {
  std::string name;
  bool grommet;
  std::vector<std::string> connections;
  double length;
};

// A 60 t module (CoG at `cog`) under `hooks`, with `pads` numbered from 1 and `ropes`.
std::string module_rig(const std::string& hooks, const std::string& cog,
                       const std::vector<Padeye>& pads, const std::vector<Rope>& ropes) {
  std::string script = "s.g = 9.81\n" + hooks + "s.new_rigidbody('Module', mass=60.0, cog=" + cog +
                       ", inertia_radii=(3.0, 5.0, 5.0), position=(0.0, 0.0, 0.0), fixed=False)\n";
  char line[256];
  for (size_t i = 0; i < pads.size(); ++i) {
    const std::string pad = "Padeye " + std::to_string(i + 1);
    const std::string shackle = "Shackle " + std::to_string(i + 1);
    std::snprintf(line, sizeof line, "(%.3f, %.3f, 2.0)", pads[i].x, pads[i].y);
    script += "AnchorPad(s, '" + pad + "')\ns['" + pad + "'].parent = 'Module'\ns['" + pad +
              "'].position = " + line + "\n";
    std::snprintf(line, sizeof line, "(0.0, 0.0, %.3f)", pads[i].rotation);
    script += "s['" + pad + "'].rotation = " + line + "\ns['" + pad + "'].mass = 0.2\ns['" + pad +
              "'].offset_h = 0.0\ns['" + pad + "'].diameter = 0.09\n";
    script += "Shackle(s, '" + shackle + "', kind='GP55')\ns['" + shackle + "'].parent = '" + pad +
              "'\ns['" + shackle + "'].position = (0.0, 0.0, 0.3)\ns['" + shackle +
              "'].fixed = (True, True, True, True, True, True)\ns['" + shackle +
              "'].poslist_ID = '" + std::to_string(101 + i) + "'\n";
  }
  for (size_t i = 0; i < ropes.size(); ++i) {
    const Rope& r = ropes[i];
    std::string connections;
    for (const std::string& c : r.connections)
      connections += (connections.empty() ? "'" : ", '") + c + "'";
    std::snprintf(line, sizeof line, "%.4f", r.length);
    const std::string id = std::to_string(i + 1);
    script += "RopeLoop(s, '" + r.name + "', connections=(" + connections + ")" +
              (r.grommet ? ", mode=RopeLoopMode.LINE" : "") +
              ", data=RopeLoopUserProperties(poslist_ID='" + id +
              "', wire_type='Steel IWRC', length=" + line +
              (r.grommet ? ", type='Grommet', diameter=48, length_definition='Circumference length'"
                         : ", type='Sling', diameter=44, eyeA_length=1.0, eyeB_length=1.0, "
                           "spliceA_length=0.8, spliceB_length=0.8") +
              "), analysis_data=RopeLoopAnalysisData(length_tolerance_str='2.0d'))\n";
  }
  return script + "TackleStudy(s)\ns['Rigging Analysis'].lifted_object_tilt_node = s['Module']\n";
}

// One hook 16 m above the module's top (fixed) with two prongs of 0.15 m radius 0.8 m apart.
constexpr const char* kTwoProngHook = R"(s.new_frame('Hook', position=(0.0, 0.0, 16.0))
s.new_point('Hook/prong 1 centre', parent='Hook', position=(-0.4, 0.0, 0.0))
s.new_circle('Hook/prong 1', parent='Hook/prong 1 centre', axis=(0.0, 1.0, 0.0), radius=0.15)
s.new_point('Hook/prong 2 centre', parent='Hook', position=(0.4, 0.0, 0.0))
s.new_circle('Hook/prong 2', parent='Hook/prong 2 centre', axis=(0.0, 1.0, 0.0), radius=0.15)
)";

// What the report prints of a run, value by value: each sling's, grommet's and shackle's largest
// load; each lift point's largest force and the smallest and largest of its offload, side load
// and (where it carries load) angles; by request ("101 load", "Padeye 1 offlead").
struct Printed {
  std::map<std::string, double> loads;
  std::map<std::string, std::pair<double, double>> lift_points;
};

class SmartModeTest : public TackleStudySectionTest {
 protected:
  void TearDown() override {
    Shackle::set_data(nullptr);
    TackleStudySectionTest::TearDown();
  }
  // The analysis in smart or full mode with the CoG envelope's half-widths (x, y, z).
  Printed analyse(bool smart, std::vector<velm::Num> cog_deltas) {
    section = std::make_shared<TackleStudySection>(report);
    section->smart = smart;
    section->lifted_object_mass_node_name = lifted_object;
    section->cog_deltas = {std::move(cog_deltas), false};
    const auto result = section->_run_analysis();
    EXPECT_TRUE(result.has_value());
    Printed out;
    if (!result) return out;
    const auto t = velm_timeline::timeline_of(*result->working_copy);
    for (size_t r = 0; r < t->stored_results().size(); ++r) {
      const auto& stored = t->stored_results()[r];
      const std::vector<double>& values = stored->results();
      const std::string& name = result->results.requests.at(r);
      const auto pad = std::dynamic_pointer_cast<AnchorPad>(stored->node());
      if (!pad) {
        if (stored->property() == "tension" || stored->property() == "load")
          out.loads[name] = *std::max_element(values.begin(), values.end());
      } else if (tackle_study_chapter::is_lift_point_angle(stored->property())) {
        out.lift_points[name] = tackle_study_chapter::range_where_loaded(
            values, tackle_study_chapter::lift_point_slack(*t, *pad));
      } else {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        out.lift_points[name] = {*lo, *hi};
      }
    }
    take_warnings();
    return out;
  }
  std::string lifted_object = "Module";
};

// Smart mode's largest load of each sling and shackle against full mode's: within 0.5 %.
void expect_loads_match(const Printed& smart, const Printed& full) {
  ASSERT_EQ(smart.loads.size(), full.loads.size());
  ASSERT_FALSE(full.loads.empty());
  for (const auto& [name, value] : full.loads)
    EXPECT_NEAR(smart.loads.at(name), value, 0.005 * std::abs(value)) << name;
}

// Smart mode's lift-point values against full mode's: loads within 1 % or 0.1 kN, angles within
// 0.5 degrees, at both ends (the force at its largest only: its smallest is governed by neither).
void expect_lift_points_match(const Printed& smart, const Printed& full) {
  ASSERT_EQ(smart.lift_points.size(), full.lift_points.size());
  ASSERT_FALSE(full.lift_points.empty());
  for (const auto& [name, range] : full.lift_points) {
    const auto& got = smart.lift_points.at(name);
    const bool angle = name.ends_with(" offlead") || name.ends_with(" sidelead_to_left");
    for (const auto& [s, f, end] : {std::tuple{got.first, range.first, "smallest"},
                                    std::tuple{got.second, range.second, "largest"}}) {
      if (name.ends_with(" force") && std::string(end) == "smallest") continue;
      const double allowed = angle ? 0.5 : std::max(0.1, 0.01 * std::abs(f));
      EXPECT_NEAR(s, f, allowed) << name << ", " << end;
    }
  }
}

// The text of a model script of this folder's fixtures.
std::string fixture_text(const std::string& name) {
  std::ifstream in(std::filesystem::path(VELM_SOURCE_DIR) / "tests/velm_rigging/analysis" / name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The eight slings from one hook pin (eight length tolerances), the box's centre of gravity off
// its middle and slings 2, 4 and 7 longer by 4 to 10 cm. Sling 2's largest tension, 219.417 kN,
// lies three turns (slings 5, 6 and 7 together) from a corner where every single turn lowers it
// (215.212 kN), where single turns from the measured directions end.
TEST_F(SmartModeTest, AnItemsLargestLoadLiesInACornerNoSingleTurnLeadsTo) {
  run(fixture_text("eight_slings.velm") +
      "s['Box'].cog = (-0.54, -0.28, 0.0)\n"
      "s['Sling 2'].length_ultimate = 11.2353\n"
      "s['Sling 4'].length_ultimate = 12.2276\n"
      "s['Sling 7'].length_ultimate = 11.1815\n");
  lifted_object = "Box";
  const Printed smart = analyse(true, {0.0, 0.0, 0.0});
  const Printed full = analyse(false, {0.0, 0.0, 0.0});
  expect_loads_match(smart, full);
  EXPECT_NEAR(full.loads.at("2 tension"), 219.417, 1e-3);
}

// The eight slings with the CoG envelope (0.5 m in x, 0.3 m in y: ten single variations), the
// CoG 0.09 m and 0.31 m off the middle and slings 1 and 4 longer and shorter by 12 and 4 cm: Sling
// 1 hangs slack at the base case. Its largest tension, 189.853 kN, is reached only once single
// turns from the measured directions have ended (at 159.269 kN, 16 % less) and the search climbs
// on from further corners. Every combination's largest loads (kN) are written in: full mode runs
// 1,024 corners.
TEST_F(SmartModeTest, AnItemsLargestLoadIsFoundBeyondWhereSingleTurnsEnd) {
  run(fixture_text("eight_slings.velm") +
      "s['Box'].cog = (0.09, 0.31, 0.0)\n"
      "s['Sling 1'].length_ultimate = 12.2483\n"
      "s['Sling 4'].length_ultimate = 12.083\n");
  lifted_object = "Box";
  const Printed smart = analyse(true, {0.5, 0.3, 0.0});
  Printed full;
  full.loads = {{"1 tension", 189.852573}, {"2 tension", 206.487013}, {"3 tension", 206.448627},
                {"4 tension", 228.801477}, {"5 tension", 236.883510}, {"6 tension", 279.129105},
                {"7 tension", 277.051781}, {"8 tension", 242.152318}, {"101 load", 189.559137},
                {"102 load", 206.193499},  {"103 load", 206.154613},  {"104 load", 228.509928},
                {"105 load", 236.591132},  {"106 load", 278.834042},  {"107 load", 276.756112},
                {"108 load", 241.857952}};
  expect_loads_match(smart, full);
}

// One grommet from Padeye 1 over both prongs of the hook to Padeye 2, and two slings from padeyes
// between them, all four along one long side of the module, its CoG 0.59 m towards the other (it
// hangs tilted); global friction makes the grommet's friction load cases. Padeye 1's largest
// offload (39.644 kN) and Padeye 4's largest side load (0.516 kN) come from friction load cases
// other than the one that governs them at the base case: searched in that one alone, they stay
// 5.1 kN and 0.135 kN inside. Without friction load cases, single turns find every value of this
// rig.
TEST_F(SmartModeTest, ALiftPointValueTakesTheFrictionLoadCaseThatMakesItWorst) {
  run(module_rig(
      kTwoProngHook, "(0.28, 0.59, 1.0)",
      {{-5.5, -2.5, 24.444}, {5.5, -2.5, 155.556}, {4.0, -2.62, 146.775}, {-1.29, -2.61, 63.699}},
      {{"Grommet 1",
        true,
        {"Shackle 1/bow", "Hook/prong 1", "Hook/prong 2", "Shackle 2/bow"},
        61.0059},
       {"Sling 3", false, {"Hook/prong 2", "Shackle 3/bow"}, 14.4254},
       {"Sling 4", false, {"Hook/prong 1", "Shackle 4/bow"}, 13.9859}}));
  const Printed smart = analyse(true, {0.5, 0.3, 0.2});
  const Printed full = analyse(false, {0.5, 0.3, 0.2});
  expect_lift_points_match(smart, full);
  EXPECT_NEAR(full.lift_points.at("Padeye 1 offload").second, 39.644, 1e-3);
  EXPECT_NEAR(full.lift_points.at("Padeye 4 sideload_to_left").second, 0.516, 1e-3);
}

}  // namespace
}  // namespace velm_rigging::testing
