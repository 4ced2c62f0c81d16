// Tests for velm_rigging/analysis/tackle_study_chapter_checks.cpp: the results table, the check
// pages of slings and grommets, the shackle check, the summary and the kept load cases.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/velm_rigging/analysis/tackle_study_chapter_fixture.h"
#include "velm_rigging/nodes/crossyoke.h"

namespace velm_rigging::testing {
namespace {

using velm::Value;
using velm_reporting::Cell;
using velm_reporting::Heading;
using velm_reporting::PageBreak;
using velm_reporting::Row;
using velm_reporting::StyledText;
using velm_reporting::Table;
using velm_reporting::Text;

Cell comment(const std::string& text) {
  return StyledText(text, "comment");
}
double number(const Cell& cell) {
  return std::get<velm::Num>(cell).value();
}

class ChapterChecksTest : public ChapterTest {
 protected:
  void SetUp() override {
    ChapterTest::SetUp();
    run(velm::testing::four_sling_lift());
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  }
  void TearDown() override {
    Shackle::set_data(nullptr);  // the catalogue is read again by the next test
    ChapterTest::TearDown();
  }
  // Tensions of A to D and loads of SA to SD recorded; with `loadcase` one load case in which A
  // is 0.1 m longer.
  std::shared_ptr<velm_timeline::TimeLine> lift4_timeline(bool loadcase) {
    auto t = new_timeline({{"A", "tension"},
                           {"B", "tension"},
                           {"C", "tension"},
                           {"D", "tension"},
                           {"SA", "load"},
                           {"SB", "load"},
                           {"SC", "load"},
                           {"SD", "load"}});
    if (loadcase) {
      t->add_property(loop("A"), "length_ultimate");
      loop("A")->set_length_ultimate(loop("A")->length_ultimate() + 0.1);
      add_loadcase(*t, "A longer");
    }
    return t;
  }
  std::vector<std::shared_ptr<RopeLoop>> slings() const {
    return {loop("A"), loop("B"), loop("C"), loop("D")};
  }
  std::vector<std::shared_ptr<Shackle>> shackles() const {
    std::vector<std::shared_ptr<Shackle>> out;
    for (const char* name : {"SA", "SB", "SC", "SD"})
      out.push_back(std::dynamic_pointer_cast<Shackle>(s->node(name)));
    return out;
  }
  // The table of the page of `id` whose first cell is `first`.
  Table page_table(const std::string& id, const std::string& first) const {
    const auto start = index_of(Heading("Item: " + id, 2));
    EXPECT_TRUE(start);
    for (size_t i = start.value_or(0); i < pdf.elements().size(); ++i)
      if (const auto* t = std::get_if<Table>(&pdf.elements()[i]))
        if (t->rows()[0][0] == Cell(first)) return *t;
    ADD_FAILURE() << "no table " << first << " on the page of " << id;
    return Table({});
  }

  UCsummary summary;
};

TEST_F(ChapterChecksTest, ResultsWithLoadcases) {
  const auto t = lift4_timeline(true);
  section->_report_results(pdf, *s, true);

  EXPECT_EQ(pdf.elements()[0], velm_reporting::Element(PageBreak(0.5)));
  EXPECT_EQ(headings(), (std::vector<std::pair<std::string, int>>{{"Results", 2}}));
  const Table loads = table_starting("Item");
  EXPECT_EQ(loads.widths(), (std::vector<double>{2, 1, 1, 3, 1}));
  ASSERT_EQ(loads.rows().size(), 9u);
  const auto& a = t->stored_results()[0];
  EXPECT_EQ(loads.rows()[1], (Row{"A tension", velm::pyformat("{:.2f}", Value(a->results()[0])),
                                  velm::pyformat("{:.2f}", Value(a->maxval())),
                                  a->argmax() ? "A longer" : "Base case",
                                  tackle_study_chapter::ratio_text(a->results()[0], a->maxval())}));
  EXPECT_EQ(loads.rows()[5][0], Cell("SA load"));
  EXPECT_TRUE(
      has_text("<br><br>Note that the weight and stiffness of rigging items are defined "
               "relative to the length, this means total stiffness and total weight are "
               "affected by length changes. If a sling is longer then it is also heavier "
               "and has a lower EA/L."));
  EXPECT_EQ(table_starting("Item and propery").rows().size(), 9u);
  // The base case is active again.
  EXPECT_NEAR(loop("A")->tension(), t->stored_results()[0]->results()[0], 1e-6);
  EXPECT_EQ(loop("A")->length_ultimate(), t->properties()[0]->base_value().as_real());
}

TEST_F(ChapterChecksTest, ResultsKeepOnlyRiggingLoads) {
  // A point's force is listed in the equilibrium table only.
  auto t = new_timeline({{"Hook", "force"}, {"A", "tension"}});
  section->_report_results(pdf, *s, false);
  EXPECT_TRUE(
      has_text("<br><br>The following table shows the values of the relevant properties "
               "when the system is in equilibrium.<br><br>"));
  const Table equilibrium = table_starting("Item");
  EXPECT_EQ(equilibrium.widths(), (std::vector<double>{2, 1}));
  ASSERT_EQ(equilibrium.rows().size(), 3u);
  EXPECT_EQ(equilibrium.rows()[1][0], Cell("Hook force"));

  // With load cases the point's force is left out, and without any rigging load neither the
  // introductions nor the load table are written, but the ranges are.
  pdf = {};
  t = new_timeline({{"Hook", "force"}});
  add_loadcase(*t, "Again");
  section->_report_results(pdf, *s, true);
  EXPECT_EQ(all<Table>().size(), 1u);
  EXPECT_EQ(all<Table>()[0].rows()[0][0], Cell("Item and propery"));
}

TEST_F(ChapterChecksTest, SlingPage) {
  lift4_timeline(false);
  // The wire type as the estimates read it, whatever its case.
  loop("A")->set_wire_type("steel iwrc");
  section->apply_codecheck_limits_on_scene(*s);
  section->_report_rope_loops(pdf, *s, slings(), false, false, section->applied_factors(false),
                              summary);
  const auto A = loop("A");
  const ResolvedWireProperties wire = *A->derived_wire_properties();
  auto f2 = [](double x) { return velm::pyformat("{:.2f}", Value(x)); };

  // Every sling gets its page, in the given order.
  std::vector<std::string> items;
  for (const auto& [text, order] : headings())
    if (order == 2) items.push_back(text);
  EXPECT_EQ(items, (std::vector<std::string>{"Item: A", "Item: B", "Item: C", "Item: D"}));
  EXPECT_EQ(pdf.elements()[0], velm_reporting::Element(PageBreak()));

  const Table properties = page_table("A", "Length");
  EXPECT_EQ(
      properties.rows(),
      (std::vector<Row>{
          {"Length", "6.350m (" + A->length_definition() + ")"},
          {"Item MBL", velm::pyformat("{:.1f}", Value(wire.MBL_total)) + "t  (estimated)"},
          {"Type", "Steel IWRC Sling"},
          {"Diameter", "40.00mm "},
          {"Weight",
           velm::pyformat("{:.1f}", Value(wire.kgm)) + " kg/m ; total: " +
               velm::pyformat("{:.0f}", Value(A->derived_total_properties().mass.value() * 1000)) +
               " kg  (estimated)"},
          {"EA", velm::pyformat("{:.0f}", Value(wire.EA)) + " kN  (estimated)"},
      }));  // a sling has no "MBL wire" row
  EXPECT_TRUE(properties.no_header());
  EXPECT_TRUE(properties.v_header());
  EXPECT_EQ(page_table("A", "factor").rows().size(), 10u);

  // No load cases, no variation of the global effects covered: "Statics", which has no friction
  // in it.
  const double tension = A->tension();
  const RopeLoopLocalFactors& f = *A->_local_factors;
  const double uc = tension / f.Fallowed;
  const Table load = page_table("A", "Cable load in base-case");
  EXPECT_EQ(load.rows()[1], (Row{"Cable load in governing variation", f2(tension / 9.81) + " t",
                                 comment("includes: COG inaccuracy, skew load effects")}));
  EXPECT_EQ(load.rows()[4],
            (Row{"Unity Check", f2(uc) + " [-]", comment(" = Factored load / Allowed load")}));
  EXPECT_EQ(summary.at(A), (UnityCheck{uc, "Statics"}));
  EXPECT_EQ(table_after(*index_of(load)).rows()[0][0], Cell(StyledText("A : OK", "good")));

  // IMCA: four factor rows under their own heading.
  pdf = {};
  section->code = TackleStudySection::IMCA;
  section->apply_codecheck_limits_on_scene(*s);
  section->_report_rope_loops(pdf, *s, {A}, false, false, section->applied_factors(false), summary);
  EXPECT_TRUE(index_of(Heading("Partial safety factors (IMCA)", 3)));
  const Table imca = page_table("A", "factor");
  ASSERT_EQ(imca.rows().size(), 5u);
  EXPECT_EQ(imca.rows()[1],
            (Row{"z_p", f2(*A->_local_factors->z_p), "Coefficient of utilization for dia 40mm"}));
}

TEST_F(ChapterChecksTest, APageSaysInHowManyLoadCasesItsItemIsSlack) {
  // A load case in which A is half a metre longer: the box hangs from the other three.
  const auto t = lift4_timeline(false);
  t->add_property(loop("A"), "length_ultimate");
  loop("A")->set_length_ultimate(loop("A")->length_ultimate() + 0.5);
  add_loadcase(*t, "A long");
  ASSERT_EQ(loop("A")->tension(), 0.0);
  t->activate_basecase();
  section->apply_codecheck_limits_on_scene(*s);
  section->_report_rope_loops(pdf, *s, {loop("A"), loop("B")}, true, false,
                              section->applied_factors(false), summary);

  const Text slack("slack in 1 of 2 load cases<br><br>");
  const auto at = index_of(slack);
  ASSERT_TRUE(at);
  EXPECT_GT(*at, *index_of(Heading("Item: A", 2)));
  EXPECT_LT(*at, *index_of(Heading("Item: B", 2)));
  EXPECT_EQ(std::get<Table>(pdf.elements()[*at + 1]).rows()[0][0],
            Cell(StyledText("A : OK", "good")));
  // B carries load in both: its page says nothing of it.
  size_t said = 0;
  for (const auto& text : all<Text>()) said += text.text().starts_with("slack in");
  EXPECT_EQ(said, 1u);
}

TEST_F(ChapterChecksTest, InclusionTexts) {
  const auto t = lift4_timeline(true);
  section->apply_codecheck_limits_on_scene(*s);
  struct Case {
    const char* name;
    const char* setup;
    bool cog, skew, dual;
    const char* remark;
  };
  // Friction is named where the governing load case has it: a friction factor on the timeline
  // that is not zero there (here a cable's, in every load case).
  const auto remarks = [&](std::initializer_list<Case> cases) {
    const std::string name = t->label_sequences()[0]->get_value(t->stored_results()[0]->argmax());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      section->set_GripSetup(velm::eval_expression(c.setup, Value(s)));
      section->DoCoGVariation = c.cog;
      section->AutoSkew = c.skew;
      pdf = {};
      section->_report_rope_loops(pdf, *s, {loop("A")}, true, c.dual,
                                  section->applied_factors(c.dual), summary);
      EXPECT_EQ(page_table("A", "Cable load in base-case").rows()[1][2],
                comment(std::string(c.remark) + "\nLoadcase: " + name));
      EXPECT_EQ(summary.at(loop("A")).loadcase, name);
    }
  };
  remarks({
      {"global, nothing varied, no friction", "None", false, false, false, ""},
      {"global, all varied, no friction", "None", true, true, true,
       "includes: COG inaccuracy, skew load effects, dual crane tilt load effects"},
      {"local, nothing varied", "{'A': -1}", false, false, false, ""},
      {"local, skew only", "{'A': -1}", false, true, false, "includes: skew load effects"},
  });
  run(R"(s.new_point('W1', position=(30, 0, 0))
s.new_point('W2', position=(31, 0, 1))
s.new_point('W3', position=(32, 0, 0))
s.new_cable('W', connections=('W1', 'W2', 'W3'), length=3))");
  velm::set_property(*s->node("W"), "friction_force_factor",
                     velm::eval_expression("[0.1]", Value(s)));
  t->add_property(s->node("W"), "friction_force_factor[0]");
  remarks({
      {"global, nothing varied", "None", false, false, false, "includes: friction"},
      {"global, all varied", "None", true, true, true,
       "includes: friction, COG inaccuracy, skew load effects, dual crane tilt load effects"},
      {"local, skew only", "{'A': -1}", false, true, false, "includes: skew load effects"},
  });

  // A local factor above 1 is a row of its own and a factor on the load.
  pdf = {};
  section->DoCoGVariation = true;
  section->set_GripSetup(velm::eval_expression("{'A': 1.2}", Value(s)));
  section->_report_rope_loops(pdf, *s, {loop("A")}, true, false, section->applied_factors(false),
                              summary);
  const Table load = page_table("A", "Cable load in base-case");
  EXPECT_EQ(load.rows()[2], (Row{"Friction factor", "1.20", ""}));
  EXPECT_EQ(load.rows()[3][2], comment("static load x DAF x WCF x local friction factor"));
}

TEST_F(ChapterChecksTest, OneVerdictAtAUnityCheckOf1003) {
  // A sling and a shackle whose checks come out at 1.003: the page, the shackle table and the
  // summary all fail them, and none prints 1.00.
  lift4_timeline(false);
  section->apply_codecheck_limits_on_scene(*s);
  const auto A = loop("A");
  A->_local_factors->Fallowed = A->tension() / 1.003;
  section->_report_rope_loops(pdf, *s, {A}, false, false, section->applied_factors(false), summary);
  const Table load = page_table("A", "Cable load in base-case");
  EXPECT_EQ(load.rows()[4],
            (Row{"Unity Check", "1.003 [-]", comment(" = Factored load / Allowed load")}));
  EXPECT_EQ(table_after(*index_of(load)).rows()[0][0],
            Cell(StyledText("--->>  LOAD TOO HIGH <<---", "error")));

  const auto SA = shackles()[0];
  AppliedFactors factors = section->applied_factors(false);
  factors.COGIF = 1.003 * 12.5 / (SA->load() / s->g());  // factored load 1.003 x 12.5 t
  section->_report_shackles(pdf, *s, {SA}, slings(), factors, summary);
  const Table shackle_table = table_starting("Item");
  EXPECT_EQ(shackle_table.rows()[1][6], Cell("1.003"));
  EXPECT_EQ(table_after(*index_of(shackle_table)).rows()[0][0],
            Cell(StyledText("Shackles overloaded", "error")));
  EXPECT_EQ(tackle_study_chapter::summary_uc_cell(summary.at(SA).uc), StyledText("1.003", "error"));
}

TEST_F(ChapterChecksTest, DnvChainOnTheLoad) {
  // Every factor applied: DAF x COGIF x WCF x SKL x YAW.
  lift4_timeline(false);
  section->DoCoGVariation = false;
  section->COGIF = 1.05;
  section->AutoSkew = false;
  section->SKEW = 1.25;
  section->WCF = 1.03;
  section->DAF = 1.1;
  section->YAW = 1.2;
  section->apply_codecheck_limits_on_scene(*s);
  section->_report_rope_loops(pdf, *s, {loop("B")}, false, true, section->applied_factors(true),
                              summary);
  const double factored = loop("B")->tension() * 1.1 * 1.05 * 1.03 * 1.25 * 1.2;
  const Table load = page_table("B", "Cable load in base-case");
  EXPECT_EQ(load.rows()[2],
            (Row{"Factored load", velm::pyformat("{:.2f}", Value(factored / 9.81)) + " t",
                 comment("static load x DAF x WCF x COGIF x SKL x YAW")}));
  EXPECT_NEAR(summary.at(loop("B")).uc, factored / loop("B")->_local_factors->Fallowed, 1e-12);
}

TEST_F(ChapterChecksTest, GrommetPage) {
  run(R"(s.new_point('Top', position=(20, 0, 10))
s.new_circle('TopPin', parent='Top', axis=(0, 1, 0), radius=0.3)
s.new_rigidbody('Load', mass=10, position=(20, 0, 5), fixed=(True, True, False, True, True, True))
s.new_point('Bottom', parent='Load')
s.new_circle('BottomPin', parent='Bottom', axis=(0, 1, 0), radius=0.3)
RopeLoop(s, 'G', connections=('TopPin', 'BottomPin'), data=RopeLoopUserProperties(diameter=76, poslist_ID='G<1>')))");
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  new_timeline({{"G", "tension"}});
  section->apply_codecheck_limits_on_scene(*s);
  const auto G = loop("G");
  section->_report_rope_loops(pdf, *s, {G}, false, false, section->applied_factors(false), summary);

  // The id is data: escaped in the heading.
  EXPECT_TRUE(index_of(Heading("Item: G&lt;1&gt;", 2)));
  const double mbl_wire = G->derived_wire_properties()->MBL_wire.value();
  const Table properties = page_table("G&lt;1&gt;", "Length");
  EXPECT_EQ(properties.rows().back(),
            (Row{"MBL wire", velm::pyformat("{:.1f}", Value(mbl_wire)) + " t  (estimated)"}));
  EXPECT_EQ(page_table("G&lt;1&gt;", "Cable load in base-case").rows()[3][2],
            comment("Cable MBL (" + velm::pyformat("{:.0f}", Value(mbl_wire)) +
                    "t) / partial safety factors (=2.85)"));
  EXPECT_EQ(
      table_after(*index_of(page_table("G&lt;1&gt;", "Cable load in base-case"))).rows()[0][0],
      Cell(StyledText("G<1> : OK", "good")));
}

TEST_F(ChapterChecksTest, PageFailures) {
  section->apply_codecheck_limits_on_scene(*s);
  new_timeline({{"B", "tension"}});
  EXPECT_VELM_ERROR(section->_report_rope_loops(pdf, *s, {loop("A")}, false, false, {}, summary),
                    "ValueError", "Could not find stored result for tension in A");
  new_timeline({{"A", "tension"}});
  loop("A")->_local_factors->Fallowed = 0;
  EXPECT_VELM_ERROR(section->_report_rope_loops(pdf, *s, {loop("A")}, false, false, {}, summary),
                    "ValueError", "Allowed load of A is zero; check its MBL and safety factors");
  EXPECT_VELM_ERROR(section->_report_shackles(pdf, *s, shackles(), slings(), {}, summary),
                    "ValueError", "Could not find stored result for load in SA");

  // A catalogue row whose MBL is so small that a third of it comes to nothing.
  auto table = std::make_shared<ShackleCatalogue>(*Shackle::data());
  std::vector<std::string> row = *table->row("GP12.5");
  row[2] = "5e-324";
  table->set_row("GP12.5", row);
  Shackle::set_data(table);
  new_timeline({{"SA", "load"}});
  EXPECT_VELM_ERROR(section->_report_shackles(pdf, *s, {shackles()[0]}, slings(), {}, summary),
                    "ValueError",
                    "Allowable load of shackle SA is zero; check WLL and MBL of kind GP12.5");
}

TEST_F(ChapterChecksTest, ShacklesAndSummary) {
  lift4_timeline(false);
  const auto SA = shackles()[0];
  // A weight factor that brings SA's check to exactly 1.0 (12.5 t allowed with DAF 1). The CoG
  // factor first brings the load to 14 t, so that the weight factor lies below 1, where a step of
  // one unit in its last place moves the factored load by less than one unit in the last place
  // of 12.5 t: some weight factor then gives 12.5 t exactly, whatever the last bits of the load.
  const double governing = SA->load() / s->g();
  AppliedFactors factors = section->applied_factors(false);
  factors.COGIF = 14.0 / governing;
  const auto uc = [&](double wcf) {
    return governing * 1.0 * factors.COGIF * wcf * factors.SKL * factors.YAW / 12.5;
  };
  double wcf = 12.5 / 14.0;
  while (uc(wcf) > 1.0) wcf = std::nextafter(wcf, 0.0);
  while (uc(wcf) < 1.0) wcf = std::nextafter(wcf, 1.0);
  ASSERT_EQ(uc(wcf), 1.0);
  section->WCF = wcf;
  section->_report_shackles(pdf, *s, {SA}, slings(), factors, summary);

  EXPECT_EQ(headings(), (std::vector<std::pair<std::string, int>>{{"Shackles", 2}}));
  const Table table = table_starting("Item");
  EXPECT_EQ(table.rows()[0], (Row{"Item", "Kind", "WLL x DAF [t]", "MBL/3 [t]",
                                  "Governing\nLoad [t]", "Factored\nLoad [t]", "UC", "Loadcase"}));
  EXPECT_EQ(table.float_formatter(), "{:.2f}");
  EXPECT_EQ(table.rows()[1][0], Cell("SA"));
  EXPECT_EQ(number(table.rows()[1][2]), 12.5);
  EXPECT_EQ(number(table.rows()[1][3]), 25.0);
  EXPECT_EQ(number(table.rows()[1][6]), 1.0);
  EXPECT_EQ(table.rows()[1][7], Cell("Base case"));
  EXPECT_EQ(table_after(*index_of(table)).rows()[0][0],
            Cell(StyledText("All shackles OK", "good")));
  // A shackle's entry names its load case without load cases too.
  EXPECT_EQ(summary.at(SA), (UnityCheck{1.0, "Base case"}));

  // A sling at 1.003 fails, and shows the decimals that say so; a lifting beam is checked
  // elsewhere.
  run("CrossYoke(s, 'CY')\ns['CY'].poslist_ID = 'Z'");
  for (const auto& sling : slings()) summary[sling] = {0.5, "LC1"};
  summary[loop("A")] = {1.003, "LC1"};
  for (const auto& shackle : shackles()) summary[shackle] = {1.0, "Base case"};
  pdf = {};
  pdf.add("SUMMARY_AND_CONCLUSIONS_PLACEHOLDER");
  section->_report_summary(pdf, *s, summary);
  ASSERT_EQ(pdf.elements().size(), 2u);
  EXPECT_EQ(pdf.elements()[0], velm_reporting::Element(Text(
                                   "Some items have a unity check > 1.0. <b>The system "
                                   "does not meet the requirements of DNV-ST-N001</b><br><br>")));
  const Table overview = std::get<Table>(pdf.elements()[1]);
  EXPECT_EQ(overview.widths(), (std::vector<double>{1, 5, 1, 2}));
  EXPECT_EQ(overview.rows()[0], (Row{"ID", "Item", "UC", "Loadcase"}));
  EXPECT_EQ(overview.rows()[1], (Row{"A", comment(loop("A")->item_description()),
                                     StyledText("1.003", "error"), "LC1"}));
  EXPECT_EQ(overview.rows()[5][2], Cell(StyledText("1.00", "good")));
  EXPECT_EQ(
      overview.rows().back(),
      (Row{"Z", comment(std::dynamic_pointer_cast<CrossYoke>(s->node("CY"))->item_description()),
           StyledText("checked separately", "comment"), "n/a"}));

  // All fine; an item nobody checked is an error.
  summary[loop("A")] = {1.0, "LC1"};
  pdf = {};
  pdf.add("SUMMARY_AND_CONCLUSIONS_PLACEHOLDER");
  section->_report_summary(pdf, *s, summary);
  EXPECT_EQ(
      pdf.elements()[0],
      velm_reporting::Element(Text("All analyzed items have a unity check ≤ 1.0 : OK<br><br>")));
  summary.erase(loop("B"));
  EXPECT_VELM_ERROR(section->_report_summary(pdf, *s, summary), "ValueError", "Missing UC for B");
}

TEST_F(ChapterChecksTest, OverloadedShacklesAndTheKeptLoadcases) {
  const auto t = lift4_timeline(true);
  section->WCF = 100;
  section->_report_shackles(pdf, *s, shackles(), slings(), section->applied_factors(false),
                            summary);
  EXPECT_EQ(all<Table>().back(), Table({{StyledText("Shackles overloaded", "error")}}, {0.3},
                                       "{:.3f}", true, false, "C"));

  // Load case 1 (a longer A unloads A and loads its neighbours) governs: it stays under every
  // code; without load cases nothing goes.
  for (const int64_t code : {0, 1, 2, 3}) {
    section->ReportedLoadcases = code;
    section->_trim_loadcases(*s, true, 1);
    EXPECT_EQ(t->loadcase_count(), 2u);
  }
  t->add_variation("Copy of the base case");  // governs nothing
  section->ReportedLoadcases = 1;
  section->_trim_loadcases(*s, false, 1);
  EXPECT_EQ(t->loadcase_count(), 3u);
  section->ReportedLoadcases = 2;
  section->_trim_loadcases(*s, true, 3);
  EXPECT_EQ(t->loadcase_count(), 2u);
  EXPECT_EQ(t->label_sequences()[0]->values(), (std::vector<std::string>{"Base case", "A longer"}));
}

}  // namespace
}  // namespace velm_rigging::testing
