// Tests that the package's and the host's nodes write model scripts that run back to the same
// values and write the same text again, also after a node that manages others was renamed, and
// that every example and rig, solved, copies and saves solved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/package_support.h"
#include "tests/support/test_support.h"
#include "velm/core/object.h"
#include "velm/core/text.h"
#include "velm/core/text_file.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/resources.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/package.h"

namespace velm_rigging {
namespace {

// A fixed hook pin 20 m up and a 10 t load below it that may only move up and down.
constexpr const char* kHookAndLoad = R"(
s.new_point('Hook', position=(0.0, 0.0, 20.0))
s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.2)
s.new_rigidbody('Load', mass=10.0, position=(0.0, 0.0, 10.0),
                fixed=(True, True, False, True, True, True))
)";

// A wire-rope sling of 8 m with 1 m eyes.
const std::string kSling =
    "RopeLoopUserProperties(type='Sling', length=8, eyeA_length=1, eyeB_length=1, "
    "spliceA_length=0.8, spliceB_length=0.8)";

// The tension of every rope loop of a scene, by name [kN].
std::map<std::string, double> tensions(const velm::Scene& s) {
  std::map<std::string, double> out;
  for (const auto& loop : s.nodes_of_type<RopeLoop>()) out[loop->name()] = loop->tension();
  return out;
}

class RoundTrip : public velm::testing::ChannelTest {
 protected:
  void SetUp() override { load_package(); }
};

TEST_F(RoundTrip, RenamedManagersTakeTheirNodesAlong) {
  struct Row {
    const char* name;
    std::string script;   // run after kHookAndLoad; renames a node that manages others
    const char* gone;     // a managed node's name before the rename
    const char* renamed;  // that node's name after it
  };
  const Row rows[] = {
      {"Shackle",
       "Shackle(s, 'Sh', kind='GP55')\n"
       "s['Sh'].parent = 'Load'\n"
       "s['Sh'].position = (0.0, 0.0, 1.0)\n"
       "s['Sh'].rotation = (180.0, 0.0, 0.0)\n"
       "RopeLoop(s, 'Sling', connections=('Hook/pin', 'Sh/bow'),\n"
       "         data=" +
           kSling +
           ")\n"
           "s['Sh'].name = 'Shackle 1'\n"
           "RopeLoop(s, 'Sling 2', connections=('Hook/pin', 'Shackle 1/bow'),\n"
           "         data=" +
           kSling + ")\n",
       "Sh/bow", "Shackle 1/bow"},
      {"AnchorPad",
       "AnchorPad(s, 'Pad')\ns['Pad'].parent = 'Load'\n"
       "RopeLoop(s, 'Sling', connections=('Hook/pin', 'Pad/circle'),\n"
       "         data=" +
           kSling +
           ")\n"
           "s['Pad'].name = \"Pad 'A'\"\n",
       "Pad/circle", "Pad 'A'/circle"},
      {"ChafeGuard",
       "ChafeGuard(s, 'CG', parent='Load')\n"
       "RopeLoop(s, 'Sling', connections=('Hook/pin', 'CG/CG_circle1'),\n"
       "         data=" +
           kSling +
           ")\n"
           "s['CG'].name = 'Guard 1'\n",
       "CG/point1", "Guard 1/point1"},
      {"RopeLoop",
       "s.new_point('Load/eye', parent='Load', position=(0.0, 0.0, 1.0))\n"
       "s.new_circle('Load/pin', parent='Load/eye', axis=(0.0, 1.0, 0.0), radius=0.1)\n"
       "RopeLoop(s, 'Sling', connections=('Hook/pin', 'Load/pin'),\n"
       "         data=" +
           kSling +
           ", "
           "sling_model=SlingModel.LUMPED)\n"
           "s['Sling'].name = 'Sling 1'\n",
       "Sling/_spliceA1p", "Sling 1/_spliceA1p"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto first = std::make_shared<velm::Scene>();
    first->run_code(std::string(kHookAndLoad) + row.script);
    EXPECT_FALSE(first->node_exists(row.gone));
    EXPECT_TRUE(first->node_exists(row.renamed));

    // Saved, run in a new scene and saved again: the same text.
    const std::string saved = first->give_python_code();
    auto second = std::make_shared<velm::Scene>();
    ASSERT_NO_THROW(second->run_code(saved)) << saved;
    EXPECT_EQ(second->give_python_code(), saved);

    // Both hang the load alike.
    ASSERT_TRUE(first->solve_statics());
    ASSERT_TRUE(second->solve_statics());
    const auto expected = tensions(*first);
    const auto actual = tensions(*second);
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [name, tension] : expected) {
      EXPECT_GT(tension, 1.0) << name;
      EXPECT_NEAR(actual.at(name), tension, 1e-9 * tension) << name;
    }
  }
}

// A value as text in which every number shows its exact value (its kind aside: a saved 30.000
// reads back as 30.0 where 30 was set), nodes their names and records their fields.
std::string exact_text(const velm::Value& v) {
  if (v.is_number()) return velm::repr_real(v.as_real());
  if (v.is_sequence()) {
    std::string out = "[";
    for (const velm::Value& item : v.items()) out += exact_text(item) + ", ";
    return out + "]";
  }
  if (v.is_dict()) {
    std::string out = "{";
    for (const auto& [key, item] : v.as_dict().items)
      out += exact_text(key) + ": " + exact_text(item) + ", ";
    return out + "}";
  }
  return velm::repr(v);
}

// Every property of every node of the scene, by node and property name; a property that can not
// be read gives its failure.
std::map<std::string, std::string> every_property(velm::Scene& s) {
  std::map<std::string, std::string> out;
  for (const velm::NodePtr& n : s._nodes()) {
    for (const std::string& property : n->class_info().property_names()) {
      std::string text;
      try {
        text = exact_text(velm::get_property(*n, property));
      } catch (const velm::Error& e) {
        text = e.kind() + ": " + e.message();
      }
      out[n->name() + "." + property] = text;
    }
  }
  return out;
}

TEST_F(RoundTrip, EveryNodeClassKeepsEveryValueThroughASave) {
  struct Row {
    const char* name;
    const char* script;
  };
  // Values that no format of three decimals or six digits holds: tiny, huge, many digits,
  // negative where the property allows it.
  const Row rows[] = {
      {"Frame", R"(
s.new_frame('F', position=(1e-09, -123456.78901234567, 0.30000000000000004),
            rotation=(1e-07, -33.333333333333336, 179.99999999999997),
            fixed=(True, False, True, False, True, False))
)"},
      {"Point and Circle", R"(
s.new_frame('F', position=(0.0, 0.0, 1.0))
s.new_point('P', parent='F', position=(-1e-300, 987654321.12345678, 0.1234567890123456))
s.new_circle('C', parent='P', axis=(1e-09, 1.0, -0.1), radius=0.012345678901234567)
)"},
      {"RigidBody", R"(
s.new_rigidbody('B', mass=1.2345678901234567e-07, cog=(-1e-09, 2.5e-05, 1234.5678901234567),
                inertia_radii=(0.0, 1e-12, 33.333333333333336), position=(0.1, -0.2, 0.3),
                rotation=(0.0, 90.00000000000001, 0.0), fixed=False)
)"},
      {"Cable, Visual and Force", R"(
s.new_point('A', position=(0.0, 0.0, 10.123456789012345))
s.new_point('Q', position=(3.3333333333333335, 0.0, 0.0))
s.new_circle('K', parent='Q', axis=(0.0, 1.0, 0.0), radius=0.3333333333333333)
s.new_point('Z', position=(7.0, 0.0, 1e-07))
s.new_cable('W', connections=('A', 'K', 'Z'), length=12.345678901234567,
            EA=1234567890123.4567, diameter=1e-05, mass_per_length=0.0123456789)
s['W'].offsets = (0.0, -0.012345678901234567, 0.0)
s['W'].max_winding_angles = (360.0, 270.12345678901234, 360.0)
s['W'].friction_type = (FrictionType.Force,)
s['W'].friction_force_factor = (-0.123456789012345,)
s.new_visual('V', parent=None, path='res: cube.obj', offset=(1e-09, -2.5, 1e+08),
             rotation=(0.1, 0.2, -179.9), scale=(1e-06, 3.3333333333333335, 0.5))
s.new_force('Fo', parent='A', force=(1e-09, -1234567.8901234567, 0.30000000000000004))
)"},
      {"GeometricContact", R"(
s.new_point('Q', position=(0.0, 0.0, 5.0))
s.new_circle('K', parent='Q', axis=(0.0, 1.0, 0.0), radius=0.5)
s.new_rigidbody('B', mass=1.0)
s.new_point('B/p', parent='B')
s.new_circle('B/k', parent='B/p', axis=(0.0, 1.0, 0.0), radius=0.12345678901234568)
s.new_geometriccontact('GC', parent='K', child='B/k', inside=True, swivel=12.345678901234567,
                       rotation_on_parent=-0.0001234567, child_rotation=179.99999999,
                       swivel_fixed=False, fixed_to_parent=True, child_fixed=True)
)"},
      {"Shackle", R"(
s.new_frame('Deck', position=(0.0, 0.0, -0.5))
sh = Shackle(s, 'S', kind='GP55')
sh.parent = 'Deck'
sh.position = (27728958.889, -1e-09, 0.0655)
sh.rotation = (0.1234567, -90.00000001, 9e-05)
sh.fixed = (True, True, False, True, True, True)
sh.footprint = ((0.1, -0.2, 1e-07), (0.33333333333333331, 0.0, 0.0))
)"},
      {"AnchorPad", R"(
s.new_rigidbody('Module', mass=50.0)
p = AnchorPad(s, 'P')
p.parent = 'Module'
p.mass = 0.0655
p.cog = (9e-05, -0.12345678901234, 1234.56789)
p.position = (-4.5, 2.0000000000000004, 1e-07)
p.rotation = (0.0, 0.0, 31.372983)
p.inertia_radii = (0.0, 0.012345678901234, 0.0)
p.offset_h = 9e-05
p.offset_v = -0.30000000000000004
p.width = 0.0655
p.diameter = 0.012345678901234567
p.anchorpad_type = AnchorPadType.TRUNNION
p.footprint = ((-0.5, 0.0, 0.0), (0.5, 1e-09, 0.0), (0.0, 0.30000000000000004, 0.0))
)"},
      {"ChafeGuard", R"(
s.new_rigidbody('Beam', mass=8.0)
ChafeGuard(s, 'CG', mass=0.12345, width=1.4000000000000001, radius=0.0655, x=-1.23456789,
           elevation=1e-07, parent='Beam')
s['CG'].y = -9e-05
s['CG'].rotation = (1e-07, 0.0, 33.333333333333336)
s['CG'].cog = (0.0, -1e-12, 0.1)
s['CG'].footprint = ((0.7, 0.0, 0.0),)
s['CG'].inertia_radii = (0.0, 0.012345678901234, 1.5)
)"},
      {"Crane, Hoist and CrossYoke", R"(
c = Crane(s, 'crane')
c.path = 'res: example.crane.csv'
c.position = (-17.123456789, 1e-09, 0.0)
c.slew = 35.647162000000002
c.auto_slew = True
c.boom_extension = 1.2345678901234567
c.jib_angle = -0.0001
c.boom_angle = 59.99999999
h = c.add_hoist_at('main')
h.wire_length = 38.98076211353316
h.swivel_fixed = False
h.swivel = -12.345678901234567
b = CrossYoke(s, 'beam')
b.path = 'res: example.crossyoke.csv'
b.position = (0.1, -0.2, -16.000000000000004)
b.rotation = (0.0, 1e-06, 0.0)
b.add_trunnion('T1', 'S2')
)"},
      {"RopeLoop", R"(
s.new_point('Hook', position=(0.0, 0.0, 20.0))
s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.2)
s.new_point('Low', position=(0.0, 0.0, 10.0))
s.new_circle('Low/pin', parent='Low', axis=(0.0, 1.0, 0.0), radius=0.123456789)
s.new_point('Mid', position=(1.0, 0.0, 15.0))
s.new_circle('Mid/pin', parent='Mid', axis=(0.0, 1.0, 0.0), radius=0.1)
RopeLoop(s, 'Sling', connections=('Hook/pin', 'Mid/pin', 'Low/pin'),
         data=RopeLoopUserProperties(type='Sling', length=12.345678901234567, diameter=33.3,
                                     EA=1234567.891, kgm=0.012345678901234,
                                     MBL_total=123.45678901234, eyeA_length=1.0000000000000002,
                                     eyeB_length=0.9999999999999999, spliceA_length=0.8,
                                     spliceB_length=0.80000000000001),
         analysis_data=RopeLoopAnalysisData(lifting=1.2345678901234567, consequence=1.0,
                                            material=3.3333333333333335,
                                            length_tolerance_str='2.5e-3%'))
s['Sling'].offsets = (0.0, -0.012345678901234567, 0.0)
s['Sling'].max_winding_angles = (360.0, 270.12345678901234, 360.0)
s['Sling'].update_connections(friction_type=(FrictionType.Force,),
                              friction_force_factor=(-0.9999999999999999,))
RopeLoop(s, 'Grommet', connections=('Hook/pin', 'Low/pin'),
         data=RopeLoopUserProperties(length=8.123456789012345, diameter=20.000000000000004))
)"},
      {"RiggingString and TackleStudy", R"(
s.new_point('U', position=(0.0, 0.0, 40.0))
s.new_circle('C1', parent='U', axis=(0.0, 1.0, 0.0), radius=0.2)
s.new_rigidbody('Box', mass=12.345678901234567, position=(0.0, 0.0, 11.0), fixed=False)
s.new_point('L', parent='Box')
s.new_circle('C2', parent='L', axis=(0.0, 1.0, 0.0), radius=0.1)
RiggingString(s, 'rig', 'C1', 'C2', shackle_shackle_child_fixed=False)
ra = TackleStudy(s)
ra.lifted_object_tilt_node = s['Box']
ra.enforce_dual_crane = True
ra.dual_crane_tilt_axis = 'x'
)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto resources = std::make_shared<velm::ResourceProvider>(
        std::vector<std::filesystem::path>{VELM_DEFAULT_RESOURCE_DIR});
    auto first = std::make_shared<velm::Scene>();
    first->set_resource_provider(resources);
    first->run_code(row.script);
    const std::string saved = first->give_python_code();
    auto second = std::make_shared<velm::Scene>();
    second->set_resource_provider(resources);
    ASSERT_NO_THROW(second->run_code(saved)) << saved;

    // Every value as it was, and the same text again.
    const auto before = every_property(*first);
    const auto after = every_property(*second);
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [key, text] : before) {
      const auto found = after.find(key);
      ASSERT_NE(found, after.end()) << key;
      EXPECT_EQ(found->second, text) << key << "\n" << saved;
    }
    EXPECT_EQ(second->give_python_code(), saved);
  }
  take_warnings();
}

// A beam that may rise and tilt, on two hooks 4 m apart, with the record kSling as `d`; then
// `slings`, which hang it by the slings S1 (hook 1) and S2 (hook 2).
std::shared_ptr<velm::Scene> beam_on_two_slings(const std::string& slings) {
  auto s = std::make_shared<velm::Scene>();
  s->run_code(R"(
s.new_point('Hook1', position=(-2.0, 0.0, 20.0))
s.new_circle('Hook1/pin', parent='Hook1', axis=(0.0, 1.0, 0.0), radius=0.2)
s.new_point('Hook2', position=(2.0, 0.0, 20.0))
s.new_circle('Hook2/pin', parent='Hook2', axis=(0.0, 1.0, 0.0), radius=0.2)
s.new_rigidbody('Beam', mass=10.0, position=(0.0, 0.0, 10.0),
                fixed=(True, True, False, True, False, True))
s.new_point('Beam/eye1', parent='Beam', position=(-2.0, 0.0, 1.0))
s.new_circle('Beam/pin1', parent='Beam/eye1', axis=(0.0, 1.0, 0.0), radius=0.1)
s.new_point('Beam/eye2', parent='Beam', position=(2.0, 0.0, 1.0))
s.new_circle('Beam/pin2', parent='Beam/eye2', axis=(0.0, 1.0, 0.0), radius=0.1)
d = )" + kSling +
              "\n" + slings);
  return s;
}

// The length [m] and the equipment ID of each named sling.
struct SlingAsSet {
  const char* name;
  double length;
  const char* poslist_ID;
};
void expect_slings(const velm::Scene& s, const std::vector<SlingAsSet>& slings) {
  for (const SlingAsSet& expected : slings) {
    SCOPED_TRACE(expected.name);
    const auto sling = std::dynamic_pointer_cast<RopeLoop>(s.node(expected.name));
    EXPECT_EQ(sling->length(), expected.length);
    EXPECT_EQ(sling->poslist_ID(), expected.poslist_ID);
  }
}

// The scene and its own save hold the same lift: the same text again, the same tensions and the
// beam where it was; the slings' lengths, which differ, tilt the beam.
void expect_the_lift_of_its_save(velm::Scene& first) {
  const std::string saved = first.give_python_code();
  auto second = std::make_shared<velm::Scene>();
  second->run_code(saved);
  EXPECT_EQ(second->give_python_code(), saved);
  ASSERT_TRUE(first.solve_statics());
  ASSERT_TRUE(second->solve_statics());
  const auto expected = tensions(first);
  const auto actual = tensions(*second);
  ASSERT_EQ(actual.size(), 2u);
  for (const auto& [name, tension] : expected) {
    EXPECT_GT(tension, 1.0) << name;
    EXPECT_NEAR(actual.at(name), tension, 1e-9 * tension) << name;
  }
  const auto beam = [](const velm::Scene& s) {
    return std::dynamic_pointer_cast<velm::Frame>(s.node("Beam"));
  };
  EXPECT_LT((beam(*second)->position() - beam(first)->position()).norm(), 1e-9);
  EXPECT_LT((beam(*second)->rotation() - beam(first)->rotation()).norm(), 1e-9);
  EXPECT_GT(std::abs(beam(first)->ry()), 0.1);
}

TEST_F(RoundTrip, TwoSlingsMadeFromOneRecordAreTwoItems) {
  // Each sling is changed on its own.
  const auto first = beam_on_two_slings(
      "RopeLoop(s, 'S1', connections=('Hook1/pin', 'Beam/pin1'), data=d)\n"
      "RopeLoop(s, 'S2', connections=('Hook2/pin', 'Beam/pin2'), data=d)\n"
      "s['S1'].length = 8.5\n"
      "s['S2'].poslist_ID = '2'\n");
  expect_slings(*first, {{"S1", 8.5, "1"}, {"S2", 8, "2"}});
  expect_the_lift_of_its_save(*first);
}

TEST_F(RoundTrip, ARecordChangedAfterItWasGivenChangesNoSling) {
  // Each sling takes the record as it stands when given, by the constructor and by `data`: what
  // the script changes in it afterwards reaches neither the sling's data nor its cable.
  const auto first = beam_on_two_slings(
      "RopeLoop(s, 'S1', connections=('Hook1/pin', 'Beam/pin1'), data=d)\n"
      "d.length = 8.5\n"
      "d.poslist_ID = '2'\n"
      "RopeLoop(s, 'S2', connections=('Hook2/pin', 'Beam/pin2'), data=d)\n"
      "d.length = 9.0\n"
      "d.poslist_ID = '3'\n"
      "e = s['S1'].data\n"
      "e.length = 7.5\n"
      "s['S1'].data = e\n"
      "e.length = 6.0\n"
      "e.poslist_ID = '4'\n");
  expect_slings(*first, {{"S1", 7.5, "1"}, {"S2", 8.5, "2"}});
  expect_the_lift_of_its_save(*first);
}

TEST_F(RoundTrip, ASavedValueThatNoLiftCanHaveFailsOnItsLine) {
  struct Row {
    const char* name;
    std::string setup;  // lines before the refused one
    std::string line;   // the last line of the file
    const char* message;
  };
  // The hook pin and the load of kHookAndLoad with a pin of its own, then the row.
  const std::string start = std::string(kHookAndLoad) +
                            "s.new_point('Load/eye', parent='Load')\n"
                            "s.new_circle('Load/pin', parent='Load/eye', axis=(0.0, 1.0, 0.0), "
                            "radius=0.1)\n";
  const std::string pin = "connections=('Hook/pin', 'Load/pin'), ";
  const Row rows[] = {
      {"body mass", "", "s['Load'].mass = -40", "mass of 'Load' should be 0 or larger, got -40.0"},
      {"new body", "", "s.new_rigidbody('B', mass=-5)",
       "mass of 'B' should be 0 or larger, got -5.0"},
      {"padeye diameter", "p = AnchorPad(s, 'P')\n", "p.diameter = 0",
       "anchorpad diameter should be larger than 0, got 0"},
      {"padeye width", "p = AnchorPad(s, 'P')\n", "p.width = -0.1",
       "anchorpad width should be 0 or larger, got -0.1"},
      {"sling EA", "", "RopeLoop(s, 'G', " + pin + "data=RopeLoopUserProperties(EA=0))",
       "EA of 'G' should be larger than 0, got 0 (a negative EA is estimated)"},
      {"friction factor", "",
       "RopeLoop(s, 'G', " + pin + "friction_type=(FrictionType.Pinned, FrictionType.No), " +
           "friction_force_factor=(0.0, -1.0))",
       "['Friction force factor should be larger than -1 and smaller than 1, got -1.0']"},
      {"offset", "", "RopeLoop(s, 'G', " + pin + "offsets=(0.0, 1e308))",
       "['Offset should be between -1e9 and 1e9, got 1e+308']"},
      {"lifting factor", "",
       "RopeLoop(s, 'G', " + pin + "analysis_data=RopeLoopAnalysisData(-1.2))",
       "lifting should be 1 or larger, got -1.2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string before = start + row.setup;
    auto expected = std::make_shared<velm::Scene>();
    expected->run_code(before);
    auto scene = std::make_shared<velm::Scene>();
    const velm::Error e = velm::testing::expect_error([&] { scene->run_code(before + row.line); });
    EXPECT_EQ(e.kind(), "ValueError");
    EXPECT_EQ(e.message(), row.message);
    EXPECT_EQ(e.line, 1 + std::count(before.begin(), before.end(), '\n'));
    // The refused statement left nothing behind.
    EXPECT_EQ(scene->give_python_code(), expected->give_python_code());
  }
}

// --- every example and rig, solved

namespace fs = std::filesystem;

// The model scripts of examples/ and bench/rigs/, as paths under the sources.
std::vector<std::string> example_and_rig_models() {
  std::vector<std::string> out;
  for (const char* folder : {"examples", "bench/rigs"})
    for (const auto& entry : fs::directory_iterator(fs::path(VELM_SOURCE_DIR) / folder))
      if (entry.path().extension() == ".velm")
        out.push_back(std::string(folder) + "/" + entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Where every frame and point of a scene stands, by name: global position and axes.
struct Pose {
  velm::Vector3 position;
  velm::Matrix3 axes = velm::Matrix3::Identity();
};
std::map<std::string, Pose> poses(const velm::Scene& s) {
  std::map<std::string, Pose> out;
  for (const auto& n : s._nodes()) {
    if (const auto* f = dynamic_cast<const velm::Frame*>(n.get()))
      out[n->name()] = {f->global_position(), f->global_rotation_matrix()};
    else if (const auto* p = dynamic_cast<const velm::Point*>(n.get()))
      out[n->name()] = {p->global_position()};
  }
  return out;
}

// Solved, `s` copies and saves solved: the copy and the saved file run back in balance with every
// node where it was, and the saved file saves to the same text.
void expect_copy_and_save_solved(const std::shared_ptr<velm::Scene>& s) {
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  const std::map<std::string, Pose> solved = poses(*s);

  const std::string saved = s->give_python_code();
  const auto loaded = std::make_shared<velm::Scene>();
  loaded->set_resource_provider(s->resource_provider());
  velm::run_script(saved, velm::Value(loaded));
  for (const auto& [what, other] : {std::pair{"copy", s->copy()}, std::pair{"loaded", loaded}}) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(other->verify_equilibrium()) << other->solve_activity_desc;
    const std::map<std::string, Pose> there = poses(*other);
    ASSERT_EQ(there.size(), solved.size());
    for (const auto& [name, pose] : solved) {
      ASSERT_TRUE(there.count(name)) << name;
      EXPECT_LT((there.at(name).position - pose.position).norm(), 1e-9) << name;
      EXPECT_LT((there.at(name).axes - pose.axes).norm(), 1e-9) << name;
    }
  }
  EXPECT_EQ(loaded->give_python_code(), saved);
}

class SolvedModel : public velm::testing::PackageTest,
                    public ::testing::WithParamInterface<std::string> {};

TEST_P(SolvedModel, CopiesAndSavesSolved) {
  const fs::path file = fs::path(VELM_SOURCE_DIR) / GetParam();
  // As `velm run` runs it: resources beside the model, its own shackle catalogue.
  const auto s = std::make_shared<velm::Scene>();
  s->resource_provider()->set_model_dir(file.parent_path());
  Shackle::use_catalogue_of(*s);
  velm::run_script(velm::read_text_file(file.string(), velm::kMaxScriptBytes), velm::Value(s));
  expect_copy_and_save_solved(s);
  take_warnings();
}

// Package nodes that no example has free: each row is run after kHookAndLoad.
TEST_F(RoundTrip, FreePackageNodesCopyAndSaveSolved) {
  struct Row {
    const char* name;
    std::string script;
  };
  const std::string pins =
      "s.new_point('Hook2', position=(3.0, 0.0, 20.0))\n"
      "s.new_circle('Hook2/pin', parent='Hook2', axis=(0.0, 1.0, 0.0), radius=0.2)\n"
      "s.new_point('Load/eye', parent='Load', position=(-1.0, 0.0, 1.0))\n"
      "s.new_circle('Load/pin', parent='Load/eye', axis=(0.0, 1.0, 0.0), radius=0.1)\n"
      "s.new_point('Load/eye2', parent='Load', position=(2.0, 0.0, 1.0))\n"
      "s.new_circle('Load/pin2', parent='Load/eye2', axis=(0.0, 1.0, 0.0), radius=0.1)\n";
  const Row rows[] = {
      // Their splice bodies hang where the solve left them, not where the constructor lays
      // them out; the load is free to tilt, so the slings' lengths show.
      {"slings of separate cables",
       pins + "s['Load'].fixed = (True, True, False, True, False, True)\n" +
           "RopeLoop(s, 'L', connections=('Hook/pin', 'Load/pin'), data=" + kSling +
           ", sling_model=SlingModel.LUMPED)\n" +
           "RopeLoop(s, 'A', connections=('Hook2/pin', 'Load/pin2'), data=" + kSling +
           ", sling_model=SlingModel.ACCURATE)\n" + "s['A'].length = 8.5\n"},
      // A shackle and a chafe guard that hang free in the rig write their exact placement.
      {"free shackle and chafe guard",
       pins + "sh = Shackle(s, 'Sh', kind='GP55')\n" + "sh.position = (0.3, 0.0, 14.0)\n" +
           "sh.fixed = (True, True, False, True, True, True)\n" +
           "RopeLoop(s, 'Upper', connections=('Hook/pin', 'Sh/bow'), data=" + kSling + ")\n" +
           "RopeLoop(s, 'Lower', connections=('Sh/pin', 'Load/pin'), data=" + kSling + ")\n" +
           "ChafeGuard(s, name='Saddle', mass=0.5, elevation=16.0, x=3.0)\n" +
           "s['Saddle'].fixed = (True, True, False, True, True, True)\n" +
           "RopeLoop(s, 'Over', connections=('Hook2/pin', 'Saddle/Saddle_circle1', 'Load/pin2'), "
           "data=" +
           kSling + ")\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto s = std::make_shared<velm::Scene>();
    s->run_code(std::string(kHookAndLoad) + row.script);
    expect_copy_and_save_solved(s);
    take_warnings();
  }
}

INSTANTIATE_TEST_SUITE_P(ExamplesAndRigs, SolvedModel,
                         ::testing::ValuesIn(example_and_rig_models()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = fs::path(info.param).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return (info.param.starts_with("bench") ? "rig_" : "example_") + name;
                         });

}  // namespace
}  // namespace velm_rigging
