// Tests for velm_rigging/analysis/tackle_study_codecheck.cpp: z_p, the allowed loads of rope loops
// by DNV and IMCA with their bending reduction, and the allowed load of shackles.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/velm_rigging/analysis/tackle_study_fixture.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging::testing {
namespace {

using velm::Value;

class CodeCheckTest : public TackleStudySectionTest {
 protected:
  void SetUp() override {
    TackleStudySectionTest::SetUp();
    run(kSheaves);
  }
  void TearDown() override {
    Shackle::set_data(nullptr);  // the catalogue is read again by the next test
    TackleStudySectionTest::TearDown();
  }
  // A rope loop over `connections` with `data` and `analysis` (script arguments); checked alone.
  const RopeLoopLocalFactors& check(const std::string& connections, const std::string& data,
                                    const std::string& analysis = "",
                                    const std::string& name = "L") {
    // Loops pile up in one scene, so each call needs its own name. The returned reference points
    // at the named loop's stored factors, which a later apply can overwrite.
    run("RopeLoop(s, '" + name + "', connections=(" + connections +
        "), data=RopeLoopUserProperties(" + data + "), analysis_data=RopeLoopAnalysisData(" +
        analysis + "))");
    // Applied to the whole scene, so every loop made so far is checked again.
    section->apply_codecheck_limits_on_scene(*s);
    return *loop(name)->_local_factors;
  }
  // Reads loop "L" only, so it serves only the tests that keep check()'s default name.
  double mbl_wire() const { return loop("L")->derived_wire_properties()->MBL_wire.value(); }
  // A catalogue of the project's kinds and GP25 of this WLL and an MBL of 150 t, and a shackle "S"
  // of that kind.
  void shackle_GP25(const std::string& wll) {
    // Its return value is discarded; it is called before Shackle::data() is copied.
    Shackle::defined_kinds();
    auto table = std::make_shared<ShackleCatalogue>(*Shackle::data());
    table->set_row("GP25", {"Test shackle, WLL 25 t", wll, "150", "100", "40", "40", "150", "100",
                            "res: shackle.obj", "0.4"});
    // The copy replaces the catalogue until TearDown resets it, and the shackle S made next takes
    // kind GP25 from it.
    Shackle::set_data(table);
    run("Shackle(s, 'S', kind='GP25')");
  }
};

TEST_F(CodeCheckTest, ZpInterpolatesInTheTables) {
  // Below the table the first value holds: 20 mm gives 3.33, the same as 37 mm.
  EXPECT_EQ(section->z_p(20), 3.33);
  // Above the table the last value holds: 120 mm gives 2.25, the same as 97 mm.
  EXPECT_EQ(section->z_p(120), 2.25);
  EXPECT_EQ(section->z_p(37), 3.33);
  EXPECT_EQ(section->z_p(97), 2.25);
  // Linear between the ends: 67 mm lies midway from 37 to 97, so z_p = (3.33 + 2.25) / 2 = 2.79.
  EXPECT_NEAR(section->z_p(67), 2.79, 1e-12);

  struct Row {
    const char* name;
    std::vector<velm::Num> dia, values;
    const char* message;
  };
  const Row rows[] = {
      {"equal diameters", {37.0, 37.0}, {3.33, 2.25}, "z_p_dia_mm must be increasing"},
      {"unequal lengths",
       {37.0, 97.0},
       {3.33},
       "z_p_dia_mm and z_p_values must have the same length"},
      {"empty", {}, {}, "z_p_dia_mm and z_p_values must not be empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row overwrites both tables on this test's section; the next test's SetUp builds a fresh
    // section with the default tables.
    section->z_p_dia_mm.values = row.dia;
    section->z_p_values.values = row.values;
    EXPECT_VELM_ERROR(section->z_p(50), "AssertionError", row.message);
  }
  // Through the class, a diameter must be a number.
  const velm::MethodInfo* z_p = TackleStudySection::static_class_info().find_method("z_p");
  // Bound through the class's method info, the string "76" reaches z_p as a script value and is
  // refused with an AssertionError.
  EXPECT_VELM_ERROR(
      z_p->call(*section, velm::bind_args("z_p", z_p->params, velm::Args{{Value("76")}, {}})),
      "AssertionError", "diameter_mm must be a number");
}

TEST_F(CodeCheckTest, DnvGrommetOverSheaves) {
  const RopeLoopLocalFactors& f = check("'K1', 'K2'", "diameter=76");
  EXPECT_EQ(f.keys(),
            (std::vector<std::string>{"bending", "bending_desc", "bending_ignored", "reduction",
                                      "combination", "partial_factors_product", "Fallowed"}));
  // A 0.3 m radius gives a 600 mm bend, so bending = 1 / (1 - 0.5 / sqrt(600 / 76)). That is 0.5 /
  // 2.810 = 0.178 and 1 / 0.822 = 1.2165, the same formula as the 20 mm row further down.
  EXPECT_EQ(f.bending, 1.2164729475392653);
  EXPECT_EQ(f.bending_desc, (StyledNote{"diameter = 76mm\nsmallest bend = 600.0mm", "comment"}));
  EXPECT_EQ(f.bending_ignored, "");
  // With the default termination, the reduction equals the bending factor.
  EXPECT_EQ(f.reduction, 1.2164729475392653);
  EXPECT_EQ(f.combination, 2.34);
  // The product is reduction times combination: 1.21647 × 2.34 = 2.84655.
  EXPECT_EQ(f.partial_factors_product, 2.8465466972418807);
  // The allowed force is 9.81 times the wire's MBL, divided by that product.
  EXPECT_EQ(f.Fallowed, 9.81 * mbl_wire() / 2.8465466972418807);
}

TEST_F(CodeCheckTest, ImcaUsesZp) {
  section->code = TackleStudySection::IMCA;
  const RopeLoopLocalFactors& f = check("'K1', 'K2'", "diameter=76");
  EXPECT_EQ(f.keys(),
            (std::vector<std::string>{"bending", "bending_desc", "bending_ignored", "reduction",
                                      "z_p", "partial_factors_product", "Fallowed"}));
  // z_p interpolated at 76 mm is 3.33 - (76 - 37) / 60 × 1.08 = 3.33 - 0.702 = 2.628, and it takes
  // the place of the combination factor.
  EXPECT_EQ(f.z_p, 2.628);
  // The same bending reduction times z_p: 1.21647 × 2.628 = 3.19689.
  EXPECT_EQ(f.partial_factors_product, 3.196890906133189);
  EXPECT_EQ(f.Fallowed, 9.81 * mbl_wire() / 3.196890906133189);
}

TEST_F(CodeCheckTest, BendingAndReductionCases) {
  // Bends over K3 are skipped by the reduction, and their sheave is named in bending_ignored.
  run("s['K3'].add_tag('SKIP_BENDING_REDUCTION')");
  struct Row {
    const char* name;
    const char* connections;
    const char* data;
    const char* analysis;
    double bending;
    StyledNote desc;
    const char* ignored;
    double reduction;
    double combination;
  };
  const StyledNote none{"", std::nullopt};
  // lifting=1.1 changes only the combination, to 2.3. A termination of 1.5 outweighs a bending
  // factor of 1.0. With losses off the factor is 1.0 with a note, and HMPE gets its own note. With
  // K3 as the only bend the factor stays 1.0 and K3 is named. Beside N1, 20 mm rope over a 20 mm
  // bend gives 1 / (1 - 0.5 / 1) = 2.0. A point, or a bend of 80 / 4 = 20 mm, is a model error of
  // 99999.
  const Row rows[] = {
      {"lifting 1.1 raised to 2.3",
       "'K1', 'K2'",
       "diameter=76",
       "lifting=1.1",
       1.2164729475392653,
       {"diameter = 76mm\nsmallest bend = 600.0mm", "comment"},
       "",
       1.2164729475392653,
       2.3},
      {"termination governs", "'K1', 'K2'", kSling, "termination=1.5", 1.0, none, "", 1.5, 2.34},
      {"HMPE without losses",
       "'K1', 'N1'",
       "diameter=76, wire_type='HMPE Grommet'",
       "apply_bending_losses=False",
       1.0,
       {"Bending factor for HMPE included in MBL [16.4.8.4]", std::nullopt},
       "",
       1.0,
       2.34},
      {"losses off",
       "'K1', 'N1'",
       "diameter=76",
       "apply_bending_losses=False",
       1.0,
       {"Bending calculation not performed", std::nullopt},
       "",
       1.0,
       2.34},
      {"sling over two connections", "'N1', 'K2'", kSling, "", 1.0, none, "", 1.0, 2.34},
      {"every bend tagged", "'K1', 'K3', 'K2'", kSling, "", 1.0, none, "K3", 1.0, 2.34},
      {"tagged bend among others",
       "'K1', 'K3', 'N1'",
       "diameter=20",
       "",
       1 / (1 - 0.5 / std::sqrt(1.0)),
       {"diameter = 20mm\nsmallest bend = 20.0mm", "comment"},
       "K3",
       2.0,
       2.34},
      {"bend over a point",
       "'K1', 'Q3'",
       "diameter=76",
       "",
       99999,
       {"Model error: Bending over a zero-diameter item (Point instead of Circle)", "attention"},
       "",
       99999,
       2.34},
      {"bend of a quarter rope diameter",
       "'K1', 'N1'",
       "diameter=80",
       "",
       99999,
       {"Model error: smallest bend 20.0mm is not more than a quarter of the rope diameter 80.0mm",
        "attention"},
       "",
       99999,
       2.34},
  };
  // n numbers the loops L1, L2, and so on, so each row adds a new loop rather than reusing L.
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RopeLoopLocalFactors& f =
        check(row.connections, row.data, row.analysis, "L" + std::to_string(++n));
    EXPECT_EQ(f.bending, row.bending);
    EXPECT_EQ(f.bending_desc, row.desc);
    EXPECT_EQ(f.bending_ignored, row.ignored);
    EXPECT_EQ(f.reduction, row.reduction);
    EXPECT_EQ(f.combination, row.combination);
  }
}

TEST_F(CodeCheckTest, UnknownCodeChangesNothing) {
  check("'K1', 'K2'", "diameter=76");
  // Copied, because the reference from check() points at stored factors that the failing call
  // could change.
  const RopeLoopLocalFactors before = *loop("L")->_local_factors;
  // The section does not know this code name, and the DAF change made alongside it must have no
  // effect either.
  section->code = "dnv";
  section->DAF = 2;
  EXPECT_VELM_ERROR(section->apply_codecheck_limits_on_scene(*s), "ValueError",
                    "Unknown code: dnv");
  EXPECT_EQ(*loop("L")->_local_factors, before);
}

TEST_F(CodeCheckTest, ShackleGetsItsAllowedLoad) {
  // A catalogue kind of WLL 25 t and MBL 150 t.
  shackle_GP25("25");
  // A limit set beforehand is kept beside the 'load' entry that the check adds.
  run("s['S'].limits = {'MBL': 100.0}");
  auto shackle = std::dynamic_pointer_cast<Shackle>(s->node("S"));
  // g is set so that the load limit is 9.81 times the allowable in t.
  s->set_g(9.81);

  struct Row {
    velm::Num daf;
    double wlldaf, mbl3, load;
  };
  // With DAF 1, WLLDAF 25 × 1 = 25 is below MBL3 = 50, so load = 9.81 × 25 = 245.25. With DAF 2.5,
  // 25 × 2.5 = 62.5, so MBL3 governs and load = 9.81 × 50 = 490.5.
  for (const Row& row : {Row{1, 25, 50.0, 245.25}, Row{2.5, 62.5, 50.0, 490.5}}) {
    SCOPED_TRACE(row.daf.value());
    section->DAF = row.daf;
    section->apply_codecheck_limits_on_scene(*s);
    EXPECT_EQ(shackle->_local_factors, (ShackleLocalFactors{row.wlldaf, row.mbl3}));
    EXPECT_EQ(shackle->_local_factors->allowable(), std::min(row.wlldaf, row.mbl3));
    EXPECT_EQ(velm::repr(velm::get_property(*shackle, "limits")),
              "{'MBL': 100.0, 'load': " + velm::repr_real(row.load) + "}");
  }
  EXPECT_EQ(shackle->_local_factors->keys(), (std::vector<std::string>{"WLLDAF", "MBL3"}));

  // The limit is saved with the scene; the factors are not.
  const std::string saved = s->give_python_code();
  // The script holds the last row's limit, from DAF 2.5.
  EXPECT_NE(saved.find("'load': 490.5"), std::string::npos);
  auto again = std::make_shared<velm::Scene>();
  again->set_resource_provider(s->resource_provider());
  // Reloaded from the saved script, the scene gives back the same code but has no _local_factors
  // until the code check runs again.
  again->run_code(saved);
  EXPECT_EQ(again->give_python_code(), saved);
  EXPECT_FALSE(std::dynamic_pointer_cast<Shackle>(again->node("S"))->_local_factors);
}

TEST_F(CodeCheckTest, AnAllowedLoadThatIsNotFiniteIsRefusedNamingItsRowAndSetting) {
  // A catalogue row of WLL 1e300 t: under a DAF of 1e10 its WLL x DAF overflows, and MBL/3 alone
  // would be checked against. The run refuses it before any load case, the code check alike.
  shackle_GP25("1e300");
  // 1e300 × 1e10 = 1e310 is beyond the largest double, so WLL x DAF becomes infinite.
  section->DAF = 1e10;
  EXPECT_VELM_ERROR(
      section->apply_codecheck_limits_on_scene(*s), "ValueError",
      "WLL x DAF of shackle kind 'GP25' (WLL 1e+300 t x DAF = 10000000000.0) is not finite");
  // The refusal comes before any factors are written to the shackle.
  EXPECT_FALSE(std::dynamic_pointer_cast<Shackle>(s->node("S"))->_local_factors);
  // Called on its own, the finiteness check raises the same message.
  EXPECT_VELM_ERROR(section->_check_factors_finite(*s, false), "ValueError",
                    "WLL x DAF of shackle kind 'GP25' (WLL 1e+300 t x DAF = 10000000000.0) is not "
                    "finite");
}

}  // namespace
}  // namespace velm_rigging::testing
