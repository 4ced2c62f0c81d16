// Tests for velm_rigging/analysis/tackle_study_chapter_writers.cpp: the friction definitions, the
// rigging length variations, the result ranges, the local-friction message and the lift points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <tuple>

#include "tests/velm_rigging/analysis/tackle_study_chapter_fixture.h"
#include "velm/scene/point.h"
#include "velm_rigging/nodes/anchorpad.h"

namespace velm_rigging::testing {
namespace {

using velm::Value;
using velm_reporting::Heading;
using velm_reporting::List;
using velm_reporting::PageBreak;
using velm_reporting::Row;
using velm_reporting::Table;
using velm_reporting::Text;

// A 20 m sling of 20 mm rope.
constexpr const char* kSling20 =
    "type='Sling', diameter=20, length=20, eyeA_length=1, eyeB_length=1, spliceA_length=0.5, "
    "spliceB_length=0.5";

class ChapterWritersTest : public ChapterTest {
 protected:
  void SetUp() override {
    ChapterTest::SetUp();
    run(kSheaves);
  }
  std::shared_ptr<RopeLoop> add(const std::string& name, const std::string& connections,
                                const std::string& data, const std::string& analysis = "") {
    run("RopeLoop(s, '" + name + "', connections=(" + connections +
        "), data=RopeLoopUserProperties(" + data + ", poslist_ID='" + name +
        "'), analysis_data=RopeLoopAnalysisData(" + analysis + "))");
    return loop(name);
  }
  // Every result of the lift-point table, of each of `pads`.
  static std::vector<std::pair<std::string, std::string>> lift_point_results(
      const std::vector<std::string>& pads) {
    std::vector<std::pair<std::string, std::string>> results;
    for (const std::string& pad : pads)
      for (const char* property : {"force", "offload", "offlead", "sideload_to_left",
                                   "sidelead_to_left", "trunnion_load_difference"})
        results.emplace_back(pad, property);
    return results;
  }
  // A padeye P and a trunnion T, each pulled by forces that a load case changes: P's offload from
  // -3.44 to 12.06 kN, T's sides' difference from -2.5 to 4.0 kN. The timeline records the
  // lift-point table's results of both and `more`.
  std::shared_ptr<velm_timeline::TimeLine> pad_and_trunnion(
      const std::vector<std::pair<std::string, std::string>>& more) {
    run(R"(AnchorPad(s, 'P')
s.new_force('F', parent='P/point', force=(-3.44, 0, 10))
AnchorPad(s, 'T')
s['T'].anchorpad_type = AnchorPadType.TRUNNION
s.new_force('F1', parent='T/point', force=(0, 0, 10))
s.new_force('F2', parent='T/point2', force=(0, 0, 12.5)))");
    auto results = lift_point_results({"P", "T"});
    results.insert(results.end(), more.begin(), more.end());
    EXPECT_TRUE(s->solve_statics());
    auto t = new_timeline(results);
    run("s['F'].force = (12.06, 0, 10)\ns['F1'].force = (0, 0, 14)\ns['F2'].force = (0, 0, 10)");
    add_loadcase(*t, "LC1");
    return t;
  }
  // The length of `loop` [m] between `shorter` and `longer` where `measure`, read after each solve
  // and rising with the length, reaches `target`; the loop is left there, solved.
  double length_where(RopeLoop& loop, const std::function<double()>& measure, double target,
                      double shorter, double longer) {
    for (int i = 0; i < 40; ++i) {
      const double length = (shorter + longer) / 2;
      loop.set_length_ultimate(length);
      EXPECT_TRUE(s->solve_statics()) << s->solve_activity_desc;
      (measure() < target ? shorter : longer) = length;
    }
    loop.set_length_ultimate(shorter);
    EXPECT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    return shorter;
  }
  // The friction part for the given items, GripSetup as a script value.
  void friction(const std::vector<std::shared_ptr<RopeLoop>>& items, const std::string& setup) {
    section->set_GripSetup(velm::eval_expression(setup, Value(s)));
    pdf = {};
    section->_report_friction(pdf, items);
  }
};

const std::string kBends =
    "Friction is considered at every location where a cable bends over a solid surface";
const std::string kGlobal =
    "This means that the effects of friction on the whole model are included in the results. As "
    "such friction can affect tilt and loads in other parts of the model.<br>Final loads cases are "
    "constructed including the worst case combination of friction directions at the locations "
    "where friction is considered.<br>";
const std::string kLocal =
    "This means that the effects of friction are only considered in the loads of the slings and "
    "or grommets themselves. For example a shackle attached to a grommet does not 'see' the "
    "friction.<br>";
const std::string kGrommets =
    "For grommets the friction at the contact points is determined such that the sum of the "
    "friction over the circumference adds up to zero.<br>";
const std::string kGlobalOnly =
    "Complete model equilibrium is solved with global friction applied. " + kGlobal;
const std::string kLocalOnly = "Friction is applied as a local effect. " + kLocal;
const std::string kLocalDefaultLegend =
    "Local friction using default: For these items 45%/55% load distribution per bend is added "
    "to the governing tension.<br>";
const std::string kGlobalDefaultLegend =
    "Global default: Friction is added to each bend in this item. The applied friction is "
    "equivalent to a 45%/55% load distribution for a 180 degrees turn. <br>";
const std::string kGlobalDefaultSentence =
    "Friction is added to each bend in a sling or grommet. The applied friction per bend is "
    "equivalent to a 45%/55% load distribution for a 180 degrees turn. <br>";

TEST_F(ChapterWritersTest, FrictionDefinitions) {
  const auto S = add("S", "'K1', 'K2', 'N1', 'K3'", kSling);  // two bends
  const auto G = add("G", "'K1', 'K2'", "diameter=76");       // a grommet: two bends
  const auto H = add("H", "'N1', 'K3'", "diameter=76");
  const auto E = add("E", "'K1', 'K3'", kSling);  // eyes only: no friction point
  const Heading heading("Friction definitions", 3);
  const Text table_intro("The following friction definitions are used:<br>");

  struct Case {
    const char* name;
    std::vector<std::shared_ptr<RopeLoop>> items;
    const char* setup;
    std::vector<velm_reporting::Element> elements;
  };
  const Case cases[] = {
      {"no friction point", {E}, "None", {}},
      {"no settings",
       {S, G},
       "None",
       {heading,
        Text(kBends + " except when it is the eye of a sling.<br>" + kGlobalOnly + kGrommets +
             "<br>"),
        Text("Global default friction is used for all items in this model.<br>")}},
      {"empty settings",
       {S, G},
       "{}",
       {heading,
        Text(kBends + " except when it is the eye of a sling.<br>" + kGlobalOnly + kGrommets +
             "<br>"),
        Text(kGlobalDefaultSentence)}},
      {"all local 1.2",
       {S, G},
       "{'S': 1.2, 'G': 1.2}",
       {heading,
        Text(kBends + " except when it is the eye of a sling.<br>" + kLocalOnly + kGrommets +
             "<br>"),
        Text("For all slings and grommets the calculated load in the item is multiplied a factor "
             "1.200 to get the load including friction.<br>")}},
      {"local defaults that differ",
       {G, H},
       "{'G': -1, 'H': -2}",
       {heading, Text(kBends + ".<br>" + kLocalOnly + kGrommets + "<br>"), table_intro,
        Table(
            {{"Item", "Method", "Friction"}, {"G", "Local", "default"}, {"H", "Local", "default"}}),
        Text("<br>" + kLocalDefaultLegend)}},
      {"local and global default",
       {G, H},
       "{'G': -1}",
       {heading,
        Text(kBends +
             ".<br>Friction is applied as a local effect and as a global effect.<br>"
             "Local friction is applied to the slings and grommets themselves. " +
             kLocal + "Global friction is applied to the whole model. " + kGlobal + kGrommets +
             "<br>"),
        table_intro,
        Table({{"Item", "Method", "Friction"},
               {"G", "Local", "default"},
               {"H", "Global", "default"}}),
        Text("<br>" + kLocalDefaultLegend + kGlobalDefaultLegend)}},
      {"custom factors of a sling's bends",
       {S, G},
       "{'S': [0.1, 0.25]}",
       {heading,
        Text(kBends + " except when it is the eye of a sling.<br>" + kGlobalOnly + kGrommets +
             "<br>"),
        table_intro,
        Table({{"Item", "Method", "Friction"},
               {"S", "Global", "using factors:\nK2: 0.10\nN1: 0.25"},
               {"G", "Global", "default"}}),
        Text("<br>" + kGlobalDefaultLegend +
             "Global cutom: Friction is added to each bend in this item. The amount of friction "
             "is user-defined for each bend. A value of 0.1 is equivalent to a 45%/55% load "
             "distribution for a 180 degrees turn. <br>")}},
      {"equal custom factors share one sentence",
       {G, H},
       "{'G': [0.2, 0.2], 'H': [0.2, 0.2]}",
       {heading, Text(kBends + ".<br>" + kGlobalOnly + kGrommets + "<br>"),
        Text("Friction is added to each bend in a sling or grommet. The amount of friction is "
             "user-defined to be a factor of 0.20 for each bend. A value of 0.1 is equivalent to "
             "a 45%/55% load distribution for a 180 degrees turn. <br>")}},
      {"one item with unequal custom factors",
       {G},
       "{'G': [0.2, 0.3]}",
       {heading, Text(kBends + ".<br>" + kGlobalOnly + kGrommets + "<br>"), table_intro,
        Table({{"Item", "Method", "Friction"},
               {"All items", "Global", "using factors:\nK1: 0.20\nK2: 0.30"}}),
        Text("<br>Global cutom: Friction is added to each bend in this item. The amount of "
             "friction is user-defined for each bend. A value of 0.1 is equivalent to a 45%/55% "
             "load distribution for a 180 degrees turn. <br>")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    friction(c.items, c.setup);
    EXPECT_EQ(pdf.elements(), c.elements);
  }

  // A list never equals a tuple: the two items get the table.
  friction({G, H}, "{'G': [0.2, 0.2], 'H': (0.2, 0.2)}");
  EXPECT_TRUE(index_of(table_intro));
}

TEST_F(ChapterWritersTest, FrictionFactorsThatDoNotFitTheBends) {
  const auto S = add("S", "'K1', 'K2', 'N1', 'K3'", kSling);
  const auto G = add("G", "'K1', 'K2'", "diameter=76");
  // The lists are checked when they are set: each fitted before its item got other connections.
  section->set_GripSetup(velm::eval_expression("{'S': [0.1, 0.2]}", Value(s)));
  run("s['S'].connections = ('K1', 'K2', 'K3')");
  EXPECT_VELM_ERROR(section->_report_friction(pdf, {S, G}), "ValueError",
                    "Friction definition does not match number of intermediate connections for "
                    "node S / " +
                        S->item_description());
  section->set_GripSetup(velm::eval_expression("{'G': [0.1, 0.1]}", Value(s)));
  run("s['G'].connections = ('K1', 'K2', 'N1')");
  EXPECT_VELM_ERROR(section->_report_friction(pdf, {S, G}), "ValueError",
                    "Friction definition does not match number of connections for node G / " +
                        G->item_description());
}

TEST_F(ChapterWritersTest, RiggingLengthVariations) {
  const auto A = add("A", "'K1', 'K3'", kSling20, "length_tolerance_str='2.0d', group_id='G1'");
  const auto B = add("B", "'K1', 'K3'", kSling20, "length_tolerance_str='0.05', group_id='G1'");
  const auto C = add("C", "'K1', 'K3'", kSling20, "length_tolerance_str='1%', group_id='G1'");
  section->_report_rigging_length_variations(pdf, {A, B}, {});
  EXPECT_EQ(pdf.elements(),
            (std::vector<velm_reporting::Element>{
                Heading("Rigging length variations", 3),
                Text("The skew-load is incorporated using length variations based on the "
                     "ultimate-length of the slings and grommets."),
                Table({{"Item", "Ultimate length in Base case [m]", "Applied variation [m]", " "},
                       {"A", "20.000m", "+/- 0.040m", " = 2.0 x 20mm"},
                       {"B", "20.000m", "+/- 0.050m", ""}}),
            }));

  // With groups: five columns, an empty group cell outside them, and the group table.
  pdf = {};
  const auto D = add("D", "'K1', 'K3'", kSling20);
  section->_report_rigging_length_variations(pdf, {A, B, C, D}, {{A, B, C}});
  const auto tables = all<Table>();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].rows()[0], (Row{"Item", "Group", "Ultimate length in Base case [m]",
                                      "Maximum variation [m]", " "}));
  EXPECT_EQ(tables[0].rows()[3], (Row{"C", "G1", "20.000m", "+/- 0.200m", " = 1.0% of 20.000m"}));
  EXPECT_EQ(tables[0].rows()[4][1], velm_reporting::Cell(""));
  EXPECT_EQ(tables[1], Table({{"Group", "Members", "Maximum difference [m]"},
                              {"G1", "A, B, C", velm::Num(0.04)}}));

  // No items: the header alone.
  pdf = {};
  section->_report_rigging_length_variations(pdf, {}, {});
  EXPECT_EQ(all<Table>().at(0).rows().size(), 1u);
}

TEST_F(ChapterWritersTest, ResultRangesAndLocalFriction) {
  const auto A = add("A", "'K1', 'K3'", kSling);
  const auto B = add("B", "'K1', 'K2', 'K3'", kSling);
  const auto C = add("C", "'K2', 'K3'", kSling);
  const auto D = add("D", "'K1', 'K2'", "diameter=76");

  // An empty timeline: the header alone.
  auto t = new_timeline({});
  section->_add_min_max_values(pdf, *t);
  EXPECT_EQ(pdf.elements(), (std::vector<velm_reporting::Element>{
                                Text("<br><br>The following table shows the minimum and maximum "
                                     "values for each of the evaluated properties over all of "
                                     "the loadcases.<br><br>"),
                                Table({{"Item and propery", "Minimum", "Maximum", "Difference"}}),
                            }));
  // A result that stays the same: difference 0 (marked: smart mode takes the smallest tension
  // from the load cases it ran).
  pdf = {};
  t = new_timeline({{"A", "tension"}});
  add_loadcase(*t, "Same");
  section->_add_min_max_values(pdf, *t);
  const Row row = all<Table>().at(0).rows().at(1);
  EXPECT_EQ(row[0], velm_reporting::Cell("A : tension[kN]"));
  EXPECT_EQ(row[3], velm_reporting::Cell("0.000 *"));

  // No local friction: nothing, false.
  pdf = {};
  EXPECT_FALSE(section->_all_local_friction_message(pdf, {A, B, C, D}));
  EXPECT_TRUE(pdf.elements().empty());
  // Two local items between global ones.
  section->set_GripSetup(velm::eval_expression("{'B': -1, 'C': 1.3, 'D': None}", Value(s)));
  EXPECT_TRUE(section->_all_local_friction_message(pdf, {A, B, C, D}));
  EXPECT_EQ(pdf.elements(),
            (std::vector<velm_reporting::Element>{
                Text("<br>Local friction factors are applied on the following items: "),
                List({"B", "C"})}));
}

TEST_F(ChapterWritersTest, LiftPoints) {
  const auto A = add("A", "'K1', 'K3'", kSling);
  // No lift point: nothing.
  new_timeline({});
  section->_add_anchorpads(*s, pdf, {A});
  EXPECT_TRUE(pdf.elements().empty());

  pad_and_trunnion({});
  section->_add_anchorpads(*s, pdf, {A});

  EXPECT_EQ(pdf.elements().front(), velm_reporting::Element(PageBreak(0.5)));
  EXPECT_EQ(headings(), (std::vector<std::pair<std::string, int>>{{"Lift points", 2}}));
  EXPECT_TRUE(has_text("Unfactored loads and angles:<br><br>"));
  const auto tables = all<Table>();
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].widths(), (std::vector<double>{2, 1, 2, 2, 2, 2}));
  const Table& loads = tables[1];
  EXPECT_EQ(loads.float_formatter(), "{:.1f}");
  EXPECT_EQ(loads.rows()[0],
            (Row{" ", "[kN]", "min", "max", "min", "max", "min", "max", "min", "max"}));
  ASSERT_EQ(loads.rows().size(), 3u);
  EXPECT_EQ(loads.rows()[1][0], velm_reporting::Cell("P"));
  EXPECT_NEAR(std::get<velm::Num>(loads.rows()[1][2]).value(), -3.44, 1e-9);
  EXPECT_NEAR(std::get<velm::Num>(loads.rows()[1][3]).value(), 12.06, 1e-9);
  // The trunnion's sides: 10 - 12.5 = -2.5 kN in the base case, 14 - 10 = 4.0 kN after.
  EXPECT_EQ(tables[2].rows()[0], (Row{"Lift point", "Max difference (left > right) [kN]",
                                      "Max difference (right > left) [kN]"}));
  EXPECT_EQ(tables[2].rows()[1][0], velm_reporting::Cell("T"));
  EXPECT_NEAR(std::get<velm::Num>(tables[2].rows()[1][1]).value(), 4.0, 1e-9);
  EXPECT_EQ(tables[2].rows()[1][2], velm_reporting::Cell("2.5 *"));  // from the load cases run
}

// Smart mode searches for the largest value of every result and for the smallest loads and angles
// of the lift points; every other value its tables print is the smallest (or, for a trunnion's
// sides, the largest difference the other way) of the load cases it ran, which a combination it
// did not run may pass: those are marked, with a note under the table. Full mode runs every
// combination and marks nothing.
TEST_F(ChapterWritersTest, SmartModeMarksTheValuesItTakesFromTheLoadCasesRun) {
  const auto A = add("A", "'K1', 'K3'", kSling);
  const auto t = pad_and_trunnion({{"A", "tension"}});
  const Text range_note(
      "<br><i>* Taken from the loadcases that were run. The loadcases are searched for the "
      "largest value of each property and for the smallest loads and angles of the lift points; "
      "a minimum marked * is the smallest of the loadcases run, and a combination of the "
      "variations that was not run may give a smaller one. A difference marked * is taken with a "
      "value marked *.</i>");
  const Text trunnion_note(
      "<br><i>* Taken from the loadcases that were run. The loadcases are searched for the "
      "largest difference with the left side greater; the largest with the right side greater is "
      "that of the loadcases run, and a combination of the variations that was not run may give "
      "a larger one.</i>");
  const auto range_of = [&](const std::string& item) {
    const Table ranges = all<Table>().at(0);
    for (const Row& row : ranges.rows())
      if (row[0] == velm_reporting::Cell(item)) return row;
    ADD_FAILURE() << "no row " << item;
    return Row{};
  };
  const auto value = [&](const std::string& node, const std::string& property) {
    return t->get_stored_result(s->node(node), property)->results();
  };
  const double tension = value("A", "tension")[0];
  const std::vector<double> force = value("P", "force");
  const double force_min = std::min(force[0], force[1]), force_max = std::max(force[0], force[1]);
  for (const bool smart : {true, false}) {
    SCOPED_TRACE(smart ? "smart" : "full");
    section->smart = smart;
    pdf = {};
    section->_add_min_max_values(pdf, *t);
    const auto marked = [&](double v) {
      return smart ? velm_reporting::Cell(
                         velm_reporting::format_cell_number(velm::Num(v), "{:.3f}") + " *")
                   : velm_reporting::Cell(velm::Num(v));
    };
    EXPECT_EQ(range_of("A : tension[kN]"),
              (Row{"A : tension[kN]", marked(tension), velm::Num(tension), marked(0.0)}));
    EXPECT_EQ(range_of("P : force[kN]"),
              (Row{"P : force[kN]", marked(force_min), velm::Num(force_max),
                   marked(force_max - force_min)}));
    EXPECT_EQ(range_of("T : trunnion_load_difference[kN]")[1], marked(-2.5));
    // Searched both ways: a lift point's offload.
    EXPECT_EQ(range_of("P : offload[kN]"),
              (Row{"P : offload[kN]", velm::Num(-3.44), velm::Num(12.06), velm::Num(15.5)}));
    EXPECT_EQ(index_of(range_note).has_value(), smart);

    pdf = {};
    section->_add_anchorpads(*s, pdf, {A});
    const Row trunnion = all<Table>().at(2).rows().at(1);
    EXPECT_EQ(trunnion[2],
              smart ? velm_reporting::Cell("2.5 *") : velm_reporting::Cell(velm::Num(2.5)));
    EXPECT_EQ(index_of(trunnion_note).has_value(), smart);
  }
}

TEST_F(ChapterWritersTest, LiftPointAnglesLeaveOutTheLoadCasesWhereItIsSlack) {
  const auto A = add("A", "'K1', 'K3'", kSling);
  // P is pulled back in the base case, all but let go in one load case (the direction of what is
  // left is noise: -135 degrees) and pulled forward in another; Z carries nothing at all.
  run(R"(AnchorPad(s, 'P')
s.new_force('F', parent='P/point', force=(3.0, 1.0, 10.0))
AnchorPad(s, 'Z'))");
  std::vector<std::pair<std::string, std::string>> results;
  for (const char* pad : {"P", "Z"})
    for (const char* property :
         {"force", "offload", "offlead", "sideload_to_left", "sidelead_to_left"})
      results.emplace_back(pad, property);
  ASSERT_TRUE(s->solve_statics());
  auto t = new_timeline(results);
  run("s['F'].force = (-1e-9, 0.0, -1e-9)");
  add_loadcase(*t, "Let go");
  run("s['F'].force = (-2.0, -0.5, 10.0)");
  add_loadcase(*t, "Forward");
  section->_add_anchorpads(*s, pdf, {A});

  const Table loads = all<Table>().at(1);
  ASSERT_EQ(loads.rows().size(), 3u);
  const Row& p = loads.rows()[1];
  EXPECT_EQ(p[0], velm_reporting::Cell("P\nslack in 1 of 3 load cases"));
  const auto degrees = [](double a, double b) { return std::atan2(a, b) * 180 / std::numbers::pi; };
  // The loads take every load case, the angles only those where P carries load.
  const double expected[] = {
      std::hypot(3.0, 1.0, 10.0), -2.0,          3.0, degrees(-2, 10), degrees(3, 10), -0.5, 1.0,
      degrees(-0.5, 10),          degrees(1, 10)};
  for (size_t i = 0; i < 9; ++i)
    EXPECT_NEAR(std::get<velm::Num>(p[i + 1]).value(), expected[i], 1e-6) << "column " << i + 1;
  EXPECT_EQ(loads.rows()[2],
            (Row{"Z\nslack in 3 of 3 load cases", velm::Num(0.0), velm::Num(0.0), velm::Num(0.0),
                 "slack", "slack", velm::Num(0.0), velm::Num(0.0), "slack", "slack"}));
}

// A 2 t box, its centre of gravity towards B, hangs from one hook pin by five slings over GP12.5
// shackles fixed on lift points: A, B and C at three corners carry it; D at the fourth corner is a
// metre too long and E at the middle two, so that only the weight of their own shackle and sling
// (0.35 kN, more than 1 % of what D carries once it is shortened) pulls on those lift points.
constexpr const char* kGearOnlyPads = R"(
s.new_point('Hook', position=(0.0, 0.0, 8.0))
s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.1)
s.new_rigidbody('Box', mass=2.0, cog=(0.3, -0.3, 1.0), fixed=False)
)";

// A lift point of the box, its id, position, the length of its 40 mm sling [m] and the kind of
// its shackle.
struct BoxPad {
  const char* id;
  const char* position;
  const char* length;
  const char* shackle = "GP12.5";
};
const BoxPad kCorners[] = {{"A", "(-2.0, -1.5, 2.0)", "6.0"},
                           {"B", "(2.0, -1.5, 2.0)", "6.0"},
                           {"C", "(2.0, 1.5, 2.0)", "6.0"},
                           {"D", "(-2.0, 1.5, 2.0)", "7.0"}};

// The box of kGearOnlyPads, of `mass` t, on `pads`: each a lift point "Pad <id>" with shackle
// "S<id>" and sling "<id>" from the hook pin.
std::string box_on_pads(const std::vector<BoxPad>& pads, const std::string& mass = "2.0") {
  std::string script = kGearOnlyPads;
  script.replace(script.find("mass=2.0"), 8, "mass=" + mass);
  for (const BoxPad& p : pads) {
    const std::string pad = std::string("Pad ") + p.id, shackle = std::string("S") + p.id;
    script += "AnchorPad(s, '" + pad + "')\ns['" + pad + "'].parent = 'Box'\ns['" + pad +
              "'].position = " + p.position + "\ns['" + pad + "'].offset_h = 0.0\nShackle(s, '" +
              shackle + "', kind='" + p.shackle + "')\ns['" + shackle + "'].parent = '" + pad +
              "'\ns['" + shackle + "'].position = (0.0, 0.0, 0.3)\ns['" + shackle +
              "'].fixed = (True, True, True, True, True, True)\nRopeLoop(s, '" + p.id +
              "', connections=('Hook/pin', '" + shackle +
              "/bow'), data=RopeLoopUserProperties(type='Sling', poslist_ID='" + p.id +
              "', diameter=40, length=" + p.length +
              ", eyeA_length=0.6, eyeB_length=0.6, spliceA_length=0.5, spliceB_length=0.5))\n";
  }
  return script;
}

// The tension of each sling and the lift-point table's results of each lift point.
std::vector<std::pair<std::string, std::string>> box_results(const std::vector<BoxPad>& pads) {
  std::vector<std::pair<std::string, std::string>> results;
  for (const BoxPad& p : pads) {
    results.emplace_back(p.id, "tension");
    for (const char* property :
         {"force", "offload", "offlead", "sideload_to_left", "sidelead_to_left"})
      results.emplace_back(std::string("Pad ") + p.id, property);
  }
  return results;
}

class GearOnlyPadsTest : public ChapterWritersTest {
 protected:
  void SetUp() override {
    ChapterWritersTest::SetUp();
    std::vector<BoxPad> pads(std::begin(kCorners), std::end(kCorners));
    pads.push_back({"E", "(0.0, 0.0, 2.0)", "8.0"});
    run(box_on_pads(pads));
    ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
    t = new_timeline(box_results(pads));
    // D shortened carries load; E never does.
    t->add_property(loop("D"), "length_ultimate");
    loop("D")->set_length_ultimate(6.0);
    add_loadcase(*t, "D short");
  }
  std::vector<double> values(const std::string& node, const std::string& property) const {
    return t->get_stored_result(s->node(node), property)->results();
  }
  std::shared_ptr<velm_timeline::TimeLine> t;
};

TEST_F(GearOnlyPadsTest, ALiftPointIsSlackWhereEverySlingOnItIs) {
  // The weight of the gear alone pulls on D in the base case and on E always; their slings are
  // slack there.
  ASSERT_EQ(values("D", "tension")[0], 0.0);
  ASSERT_GT(values("D", "tension")[1], 1.0);
  ASSERT_EQ(values("E", "tension"), (std::vector<double>{0.0, 0.0}));
  ASSERT_GT(values("Pad E", "force")[0], 0.2);
  ASSERT_GT(values("Pad D", "force")[0], 0.01 * values("Pad D", "force")[1]);

  // The lift-point table counts slack as D's page does, takes D's angles from the load case
  // where it carries load, and says E is slack.
  section->_add_anchorpads(*s, pdf, {});
  const Table loads = all<Table>().at(1);
  const Row& d = loads.rows().at(4);
  EXPECT_EQ(d[0], velm_reporting::Cell("Pad D\nslack in 1 of 2 load cases"));
  EXPECT_EQ(tackle_study_chapter::slack_loadcases(values("D", "tension")),
            (std::vector<bool>{true, false}));
  EXPECT_EQ(std::get<velm::Num>(d[4]).value(), values("Pad D", "offlead")[1]);
  EXPECT_EQ(std::get<velm::Num>(d[5]).value(), values("Pad D", "offlead")[1]);
  EXPECT_EQ(std::get<velm::Num>(d[8]).value(), values("Pad D", "sidelead_to_left")[1]);
  EXPECT_EQ(std::get<velm::Num>(d[9]).value(), values("Pad D", "sidelead_to_left")[1]);
  const Row& e = loads.rows().at(5);
  EXPECT_EQ(e[0], velm_reporting::Cell("Pad E\nslack in 2 of 2 load cases"));
  for (const size_t column : {4, 5, 8, 9}) EXPECT_EQ(e[column], velm_reporting::Cell("slack"));

  // The range of every result leaves the same load cases out of the lift points' angles, and
  // only of those.
  pdf = {};
  section->_add_min_max_values(pdf, *t);
  const Table ranges = all<Table>().at(0);
  const auto row_of = [&ranges](const std::string& item) {
    for (const Row& row : ranges.rows())
      if (row[0] == velm_reporting::Cell(item)) return row;
    ADD_FAILURE() << "no row " << item;
    return Row{};
  };
  // Pad D is slack in one of them, so near slack: smart mode marks its angles.
  const double offlead = values("Pad D", "offlead")[1];
  const auto marked = [](double value) {
    return velm_reporting::Cell(velm_reporting::format_cell_number(velm::Num(value), "{:.3f}") +
                                " *");
  };
  EXPECT_EQ(row_of("Pad D : offlead[deg]"),
            (Row{"Pad D : offlead[deg]", marked(offlead), marked(offlead), marked(0.0)}));
  EXPECT_EQ(row_of("Pad E : sidelead_to_left[deg]"),
            (Row{"Pad E : sidelead_to_left[deg]", "slack", "slack", "slack"}));
  EXPECT_EQ(row_of("Pad E : offlead[deg]")[1], velm_reporting::Cell("slack"));
  const auto force = values("Pad E", "force");
  EXPECT_EQ(
      row_of("Pad E : force[kN]")[1],
      velm_reporting::Cell(velm_reporting::format_cell_number(
                               velm::Num(*std::min_element(force.begin(), force.end())), "{:.3f}") +
                           " *"));
}

TEST_F(ChapterWritersTest, ASlingThatHangsByItsOwnWeightIsSlackAndALightLiftsSlingsAreNot) {
  std::shared_ptr<velm_timeline::TimeLine> t;
  const auto values = [&](const std::string& node, const std::string& property) {
    return t->get_stored_result(s->node(node), property)->results();
  };
  // The box on its four corners. D, 0.74 mm longer than the others, carries 0.19 kN: less than
  // its own weight (0.55 kN) and than its gear weighs, so that Pad D takes a load that points down,
  // but more than 1 % of the 4.3 kN it carries as long as the others. 0.04 mm shorter, it carries
  // 0.41 kN, also less than its weight, and pulls Pad D up: it carries the lift there.
  fresh_scene();
  pdf = {};
  const std::vector<BoxPad> corners(std::begin(kCorners), std::end(kCorners));
  run(box_on_pads(corners));
  loop("D")->set_length_ultimate(6.00074);
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  t = new_timeline(box_results(corners));
  t->add_property(loop("D"), "length_ultimate");
  loop("D")->set_length_ultimate(6.0);
  add_loadcase(*t, "D as long as the others");
  loop("D")->set_length_ultimate(6.0007);
  add_loadcase(*t, "D a little longer");
  const std::vector<double> tension = values("D", "tension");
  const double weight = tackle_study_chapter::own_weight(*loop("D"));
  ASSERT_GT(tension[0], 0.01 * tension[1]);
  ASSERT_LT(tension[0], weight);
  ASSERT_LT(tension[2], weight);
  ASSERT_GT(std::abs(values("Pad D", "offlead")[0]), 90.0);
  ASSERT_LT(std::abs(values("Pad D", "offlead")[2]), 90.0);
  ASSERT_LT(std::abs(values("Pad D", "sidelead_to_left")[2]), 90.0);
  EXPECT_EQ(tackle_study_chapter::loop_slack(*t, *loop("D")),
            (std::vector<bool>{true, false, false}));

  // Both tables say so, and take Pad D's angles from the other two load cases.
  section->_add_anchorpads(*s, pdf, {});
  const Table loads = all<Table>().at(1);
  const Row& d = loads.rows().at(4);
  EXPECT_EQ(d[0], velm_reporting::Cell("Pad D\nslack in 1 of 3 load cases"));
  const std::vector<double> offlead = values("Pad D", "offlead");
  const auto [lo, hi] = std::minmax(offlead[1], offlead[2]);
  EXPECT_EQ(d[4], velm_reporting::Cell(velm::Num(lo)));
  EXPECT_EQ(d[5], velm_reporting::Cell(velm::Num(hi)));
  pdf = {};
  section->_add_min_max_values(pdf, *t);
  bool found = false;
  const Table ranges = all<Table>().at(0);
  for (const Row& row : ranges.rows())
    if (row[0] == velm_reporting::Cell("Pad D : offlead[deg]")) {
      found = true;
      // Slack in one of them, it is near slack: smart mode marks its angles.
      const auto marked = [](double value) {
        return velm_reporting::Cell(velm_reporting::format_cell_number(velm::Num(value), "{:.3f}") +
                                    " *");
      };
      EXPECT_EQ(row, (Row{row[0], marked(lo), marked(hi), marked(hi - lo)}));
    }
  EXPECT_TRUE(found);

  // A 0.2 t box: each sling carries a little more than its weight, and none is slack.
  fresh_scene();
  run(box_on_pads({{"A", "(-2.0, -1.5, 2.0)", "6.0"},
                   {"B", "(2.0, -1.5, 2.0)", "6.0"},
                   {"C", "(2.0, 1.5, 2.0)", "6.0"},
                   {"D", "(-2.0, 1.5, 2.0)", "6.0"}},
                  "0.2"));
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  t = new_timeline(box_results(corners));
  for (const BoxPad& p : corners) {
    SCOPED_TRACE(p.id);
    const double carried = values(p.id, "tension")[0];
    EXPECT_GT(carried, tackle_study_chapter::own_weight(*loop(p.id)));
    EXPECT_LT(carried, 2.0 * tackle_study_chapter::own_weight(*loop(p.id)));
    EXPECT_EQ(tackle_study_chapter::loop_slack(*t, *loop(p.id)), std::vector<bool>{false});
  }
}

// What hangs on a lift point through a sling is its own weight and its shackle's: a sling that
// hangs there (its lift point's load points down) carries up to that weight, and more where it
// holds its shackle up along a steep line. D, on a GP55 (0.30 kN) and on a GP125 (0.90 kN), is
// made to carry more than its own weight (0.53 to 0.55 kN: 1 % more on the GP55, 30 % more on the
// GP125) where its lift point's load still points down: slack there, by the weight its lift point
// holds up, and loaded a millimetre shorter. Up to the margin, and only where it hangs.
TEST_F(ChapterWritersTest, ASlingThatHangsOnItsShackleIsSlackUpToTheWeightItsLiftPointHoldsUp) {
  struct Case {
    const char* shackle;
    double shackle_kg;
    double carried;  // times its own weight
  };
  for (const Case& c : {Case{"GP55", 30.4, 1.01}, Case{"GP125", 92.0, 1.3}}) {
    SCOPED_TRACE(c.shackle);
    fresh_scene();
    pdf = {};
    std::vector<BoxPad> corners(std::begin(kCorners), std::end(kCorners));
    corners[3].shackle = c.shackle;
    run(box_on_pads(corners));
    const auto D = loop("D");
    const double weight = tackle_study_chapter::own_weight(*D);
    const double hung = tackle_study_chapter::hung_weight(*D);
    EXPECT_NEAR(hung, weight + c.shackle_kg / 1000 * s->g(), 1e-9);
    // D's length where it carries `carried` times its own weight: it carries less the longer it is.
    double tight = 5.6, loose = 6.1;
    for (int i = 0; i < 50; ++i) {
      const double length = (tight + loose) / 2;
      D->set_length_ultimate(length);
      ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
      (D->tension() > c.carried * weight ? tight : loose) = length;
    }
    const std::vector<BoxPad> results(std::begin(kCorners), std::end(kCorners));
    auto t = new_timeline(box_results(results));
    const auto values = [&](const std::string& node, const std::string& property) {
      return t->get_stored_result(s->node(node), property)->results();
    };
    ASSERT_GT(values("D", "tension")[0], weight);
    ASSERT_GE(std::abs(values("Pad D", "offlead")[0]), 90.0);  // its load points down
    t->add_property(D, "length_ultimate");
    D->set_length_ultimate(tight - 0.001);
    add_loadcase(*t, "D a millimetre shorter");
    ASSERT_GT(values("D", "tension")[0], 0.01 * values("D", "tension")[1]);
    EXPECT_EQ(tackle_study_chapter::loop_slack(*t, *D), (std::vector<bool>{true, false}));
    section->_add_anchorpads(*s, pdf, {});
    EXPECT_EQ(all<Table>().at(1).rows().at(4)[0],
              velm_reporting::Cell("Pad D\nslack in 1 of 2 load cases"));
  }
  // It hangs up to the tension whose vertical part is the hung weight and a quarter, along the
  // line from its bow to the hook pin; a lift point pulled up keeps every tension.
  const auto D = loop("D");
  const velm::Vector3 along =
      std::dynamic_pointer_cast<velm::Circle>(s->node("Hook/pin"))->global_position() -
      std::dynamic_pointer_cast<velm::Circle>(s->node("SD/bow"))->global_position();
  EXPECT_NEAR(tackle_study_chapter::hanging_tension(*D),
              1.25 * tackle_study_chapter::hung_weight(*D) * along.norm() / along.z(), 1e-12);
  const std::tuple<double, double, bool, double> cases[] = {
      {1.0, 1.0, true, 0.0}, {1.0000001, 1.0, true, 1.0000001}, {0.3, 1.0, false, 0.3}};
  for (const auto& [tension, limit, hangs, lifting] : cases)
    EXPECT_EQ(tackle_study_chapter::lifting_tension(tension, limit, hangs), lifting) << tension;
}

// A light lift: a 0.05 t frame, 18.5 m square, on four 80 mm slings of 18.5 m from one hook pin,
// about 45 degrees from the vertical. Each carries less than its own weight (5.9 kN) and pulls its
// lift point up, almost sideways (an offlead of 87 to 89 degrees): it carries the lift, however
// light, and the lift point table gives those angles.
TEST_F(ChapterWritersTest, ALightLiftsSlingsThatPullTheirLiftPointsUpAreNotSlack) {
  std::string script = R"(s.new_point('Hook', position=(0.0, 0.0, 13.5))
s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.25)
s.new_rigidbody('Frame', mass=0.05, cog=(1.0, 0.5, 0.0), fixed=False)
)";
  const std::pair<const char*, const char*> pads[] = {{"A", "(-9.25, -9.25, 0.0)"},
                                                      {"B", "(9.25, -9.25, 0.0)"},
                                                      {"C", "(9.25, 9.25, 0.0)"},
                                                      {"D", "(-9.25, 9.25, 0.0)"}};
  const char* towards_hook[] = {"45.0", "135.0", "-135.0", "-45.0"};
  std::vector<std::string> lift_points;
  for (size_t i = 0; i < 4; ++i) {
    const std::string id = pads[i].first, pad = "Pad " + id, shackle = "S" + id;
    lift_points.push_back(pad);
    script += "AnchorPad(s, '" + pad + "')\ns['" + pad + "'].parent = 'Frame'\ns['" + pad +
              "'].position = " + pads[i].second + "\ns['" + pad + "'].rotation = (0.0, 0.0, " +
              towards_hook[i] + ")\ns['" + pad + "'].offset_h = 0.0\nShackle(s, '" + shackle +
              "', kind='GP55')\ns['" + shackle + "'].parent = '" + pad + "'\ns['" + shackle +
              "'].position = (0.0, 0.0, 0.3)\ns['" + shackle +
              "'].fixed = (True, True, True, True, True, True)\nRopeLoop(s, '" + id +
              "', connections=('Hook/pin', '" + shackle +
              "/bow'), data=RopeLoopUserProperties(type='Sling', poslist_ID='" + id +
              "', diameter=80, length=18.5, eyeA_length=1.0, eyeB_length=1.0, "
              "spliceA_length=0.8, spliceB_length=0.8))\n";
  }
  run(script);
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  std::vector<std::pair<std::string, std::string>> results = lift_point_results(lift_points);
  for (const auto& [id, unused] : pads) results.emplace_back(id, "tension");
  auto t = new_timeline(results);
  section->_add_anchorpads(*s, pdf, {});
  const Table loads = all<Table>().at(1);
  for (size_t i = 0; i < 4; ++i) {
    const auto sling = loop(pads[i].first);
    SCOPED_TRACE(sling->name());
    const double offlead = t->get_stored_result(s->node(lift_points[i]), "offlead")->results()[0];
    ASSERT_LT(sling->tension(), tackle_study_chapter::own_weight(*sling));
    ASSERT_GT(offlead, 86.0);
    ASSERT_LT(offlead, 90.0);
    EXPECT_EQ(tackle_study_chapter::loop_slack(*t, *sling), std::vector<bool>{false});
    const Row& row = loads.rows().at(i + 1);
    EXPECT_EQ(row[0], velm_reporting::Cell(lift_points[i]));
    EXPECT_EQ(row[4], velm_reporting::Cell(velm::Num(offlead)));
  }
}

// A sling whose pull is a real load is not slack where that lift point's load points down in its
// own axes: E, a restraint from a lift point on top of the box to a point below, pulling with ten
// times the weight its lift point holds up through it (carrying no more than that weight it only
// hangs there: slack); and D, which lifts the box from a lift point whose own z axis is turned
// away from the hook, carrying far more than a sling that hangs at its angle can.
TEST_F(ChapterWritersTest, ASlingWhosePullIsARealLoadIsNotSlack) {
  std::vector<BoxPad> pads(std::begin(kCorners), std::end(kCorners));
  pads[3].length = "6.0";
  run(box_on_pads(pads));
  run(R"(s['Pad D'].rotation = (-120.0, 0.0, 0.0)
s.new_point('Ground', position=(0.0, -4.0, -2.0))
s.new_circle('Ground/pin', parent='Ground', axis=(1.0, 0.0, 0.0), radius=0.1)
AnchorPad(s, 'Pad E')
s['Pad E'].parent = 'Box'
s['Pad E'].position = (0.0, -1.5, 2.0)
s['Pad E'].offset_h = 0.0
Shackle(s, 'SE', kind='GP12.5')
s['SE'].parent = 'Pad E'
s['SE'].position = (0.0, 0.0, 0.3)
s['SE'].fixed = (True, True, True, True, True, True)
RopeLoop(s, 'E', connections=('Ground/pin', 'SE/bow'), data=RopeLoopUserProperties(type='Sling', poslist_ID='E', diameter=40, length=7.0, eyeA_length=0.6, eyeB_length=0.6, spliceA_length=0.5, spliceB_length=0.5)))");
  const auto D = loop("D"), E = loop("E");
  const double hung = tackle_study_chapter::hung_weight(*E);
  const auto e_carries = [&](double tension) {
    length_where(
        *E, [&] { return -E->tension(); }, -tension, 3.0, 7.0);
  };
  e_carries(hung);
  std::vector<std::pair<std::string, std::string>> results{{"D", "tension"}, {"E", "tension"}};
  for (const char* pad : {"Pad D", "Pad E"})
    for (const char* property :
         {"force", "offload", "offlead", "sideload_to_left", "sidelead_to_left"})
      results.emplace_back(pad, property);
  auto t = new_timeline(results);
  t->add_property(E, "length_ultimate");
  e_carries(10 * hung);
  add_loadcase(*t, "E pulls harder");
  const auto value = [&](const std::string& node, const std::string& property) {
    return t->get_stored_result(s->node(node), property)->results()[0];
  };
  for (const char* pad : {"Pad D", "Pad E"})
    ASSERT_TRUE(
        tackle_study_chapter::hangs_on(value(pad, "offlead"), value(pad, "sidelead_to_left")))
        << pad;
  ASSERT_LE(value("E", "tension"), (1 + tackle_study_chapter::kHangingMargin) * hung);
  ASSERT_GT(value("D", "tension"), 5 * tackle_study_chapter::hung_weight(*D));
  EXPECT_EQ(tackle_study_chapter::loop_slack(*t, *E), (std::vector<bool>{true, false}));
  EXPECT_EQ(tackle_study_chapter::loop_slack(*t, *D), (std::vector<bool>{false, false}));
}

// A sling that pulls its lift point down is a restraint only where it carries more than its weight
// and its shackle's can give it hanging there: a light sling from the hook up to a lug 2 m above
// it, holding up nothing but itself, is slack, and the lift point table gives no angles for the
// lug. A line that pulls the lug down with 92 kN, and one from a padeye to a fixed point 6 m below
// and 4 m out with 1.5 kN, are loads. A lug on the side of an item, its own z axis level, lifted
// straight up with three times the weight it holds up through its sling is a load too: the
// vertical part of the pull is taken along the scene's z axis, which the weights act along (along
// the lug's own, the pull would count as level, and hang up to 7.2 times that weight).
TEST_F(ChapterWritersTest, ASlingThatHangsDownFromItsLiftPointIsSlackAndARestraintIsNot) {
  struct Case {
    const char* what;
    const char* pad;       // position on the fixed item
    const char* rotation;  // of the lift point
    const char* to;        // where the sling's other end is held
    double carries;        // [kN], or times the weight its lift point holds up through it (< 0)
    bool slack;
  };
  const Case cases[] = {
      {"light, up to a lug above the hook", "(0.0, 0.0, 10.0)", "(0.0, 0.0, 0.0)",
       "(1.5, 0.0, 8.0)", 0.05, true},
      {"92 kN down from the lug", "(0.0, 0.0, 10.0)", "(0.0, 0.0, 0.0)", "(1.5, 0.0, 8.0)", 92.0,
       false},
      {"1.5 kN to a point 6 m below and 4 m out", "(0.0, 0.0, 0.0)", "(0.0, 0.0, 0.0)",
       "(4.0, 0.0, -6.0)", 1.5, false},
      {"three times its weight up from a lug on a side", "(0.5, 0.0, 5.0)", "(0.0, 90.0, 0.0)",
       "(0.9, 0.0, 8.0)", -3.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_scene();
    pdf = {};
    run(std::string(R"(s.new_rigidbody('Item', mass=5.0, fixed=True)
AnchorPad(s, 'Lug')
s['Lug'].parent = 'Item'
s['Lug'].position = )") +
        c.pad + "\ns['Lug'].rotation = " + c.rotation + R"(
s['Lug'].offset_h = 0.0
Shackle(s, 'SL', kind='GP12.5')
s['SL'].parent = 'Lug'
s['SL'].position = (0.0, 0.0, 0.3)
s['SL'].fixed = (True, True, True, True, True, True)
s.new_point('End', position=)" +
        c.to + R"()
s.new_circle('End/pin', parent='End', axis=(0.0, 1.0, 0.0), radius=0.1))");
    const auto L = add("L", "'End/pin', 'SL/bow'",
                       "type='Sling', diameter=24, length=3.0, eyeA_length=0.5, eyeB_length=0.5, "
                       "spliceA_length=0.4, spliceB_length=0.4");
    const double kN =
        c.carries > 0 ? c.carries : -c.carries * tackle_study_chapter::hung_weight(*L);
    length_where(
        *L, [&] { return -L->tension(); }, -kN, 2.0, 9.0);
    auto t = new_timeline(lift_point_results({"Lug"}));
    t->add_stored_result(L, "tension");
    const auto value = [&](const std::string& node, const std::string& property) {
      return t->get_stored_result(s->node(node), property)->results()[0];
    };
    ASSERT_NEAR(value("L", "tension"), kN, 1e-3 * kN);
    // The lug's load points down in its own axes in each: the tension decides.
    ASSERT_TRUE(
        tackle_study_chapter::hangs_on(value("Lug", "offlead"), value("Lug", "sidelead_to_left")));
    EXPECT_EQ(tackle_study_chapter::loop_slack(*t, *L), std::vector<bool>{c.slack});
    section->_add_anchorpads(*s, pdf, {});
    const Row row = all<Table>().at(1).rows().at(1);
    EXPECT_EQ(row[0], velm_reporting::Cell(c.slack ? "Lug\nslack in 1 of 1 load cases" : "Lug"));
    EXPECT_EQ(row[4], c.slack ? velm_reporting::Cell("slack")
                              : velm_reporting::Cell(velm::Num(value("Lug", "offlead"))));
  }
}

// A sling over two lift points hangs only up to the tension that the steeper of its pulls gives it,
// one that it pulls down among them: L runs from a padeye P 11 m out from the hook and a little
// below it, nearly level, over the hook pin up to a lug Q 2 m above the hook. Carrying the weight
// that P and Q hold up through it, it only hangs: slack. Carrying three times that weight, more
// than hanging from Q gives it (1.25 times that weight over the steep pull at Q) but less than P's
// nearly level pull would let it hang with (7.2 times), it is a load, though both lift points'
// loads point down.
TEST_F(ChapterWritersTest, ASlingOverLiftPointsItPullsUpAndDownHangsOnlyUpToTheSteepest) {
  run(R"(s.new_rigidbody('Item', mass=5.0, fixed=True)
AnchorPad(s, 'P')
s['P'].parent = 'Item'
s['P'].position = (-10.0, 0.0, 7.4)
s['P'].offset_h = 0.0
Shackle(s, 'SP', kind='GP12.5')
s['SP'].parent = 'P'
s['SP'].position = (0.0, 0.0, 0.3)
s['SP'].fixed = (True, True, True, True, True, True)
AnchorPad(s, 'Q')
s['Q'].parent = 'Item'
s['Q'].position = (0.0, 0.0, 10.0)
s['Q'].offset_h = 0.0
Shackle(s, 'SQ', kind='GP12.5')
s['SQ'].parent = 'Q'
s['SQ'].position = (0.0, 0.0, 0.3)
s['SQ'].fixed = (True, True, True, True, True, True)
s.new_point('Hook', position=(1.0, 0.0, 8.0))
s.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.1))");
  const auto L = add("L", "'SP/bow', 'Hook/pin', 'SQ/bow'",
                     "type='Sling', diameter=24, length=14.0, eyeA_length=0.5, "
                     "eyeB_length=0.5, spliceA_length=0.4, spliceB_length=0.4");
  const double hung = tackle_study_chapter::hung_weight(*L);
  const auto carries = [&](double kN) {
    length_where(
        *L, [&] { return -L->tension(); }, -kN, 12.0, 16.0);
  };
  carries(hung);
  auto t = new_timeline(lift_point_results({"P", "Q"}));
  t->add_stored_result(L, "tension");
  t->add_property(L, "length_ultimate");
  carries(3 * hung);
  add_loadcase(*t, "L pulls harder");
  for (const char* pad : {"P", "Q"})
    for (size_t i = 0; i < 2; ++i)
      ASSERT_TRUE(tackle_study_chapter::hangs_on(
          t->get_stored_result(s->node(pad), "offlead")->results()[i],
          t->get_stored_result(s->node(pad), "sidelead_to_left")->results()[i]))
          << pad << " " << i;
  EXPECT_NEAR(tackle_study_chapter::vertical_pull(*L), 0.92, 0.01);  // at Q
  EXPECT_EQ(tackle_study_chapter::loop_slack(*t, *L), (std::vector<bool>{true, false}));
}

// Near slack the direction of a lift point's load swings fast with the load, and smart mode does
// not search its angles to their goal there: the angles of a lift point that carries no more than
// 2 % of its largest in some load case run are marked, as the unsearched minima are, and so are
// their differences. D, under a 40 t box, carries 1.5 % (marked) or 3 % (not) of what it carries
// as long as the others, pulling its lift point up. Full mode marks nothing.
TEST_F(ChapterWritersTest, SmartModeMarksALiftPointsAngleTakenNearSlack) {
  std::vector<BoxPad> corners(std::begin(kCorners), std::end(kCorners));
  run(box_on_pads(corners, "40.0"));
  const auto D = loop("D");
  D->set_length_ultimate(6.0);
  ASSERT_TRUE(s->solve_statics()) << s->solve_activity_desc;
  const double largest = D->tension();
  const std::string note =
      "<br><i>* Taken from the loadcases that were run. The loadcases are searched for the largest "
      "value of each property and for the smallest loads and angles of the lift points; a minimum "
      "marked * is the smallest of the loadcases run, and a combination of the variations that "
      "was not run may give a smaller one; the angles of a lift point marked * are those of the "
      "loadcases run where it carries load, and it carries no more than 2 % of its largest load in "
      "some of them: near where it goes slack the direction of its load swings fast with the "
      "load, and a combination of the variations that was not run may give angles further out. A "
      "difference marked * is taken with a value marked *.</i>";
  for (const double part : {0.015, 0.03}) {
    SCOPED_TRACE(part);
    length_where(
        *D, [&] { return -D->tension(); }, -part * largest, 6.0, 6.5);
    const auto t = new_timeline(box_results(corners));
    t->add_property(D, "length_ultimate");
    D->set_length_ultimate(6.0);
    add_loadcase(*t, "D as long as the others");
    ASSERT_EQ(
        tackle_study_chapter::lift_point_slack(*t, dynamic_cast<AnchorPad&>(*s->node("Pad D"))),
        (std::vector<bool>{false, false}));
    for (const bool smart : {true, false}) {
      SCOPED_TRACE(smart ? "smart" : "full");
      section->smart = smart;
      pdf = {};
      section->_add_min_max_values(pdf, *t);
      const bool marked = smart && part < 0.02;
      for (const char* angle : {"offlead", "sidelead_to_left"}) {
        const std::vector<double> v = t->get_stored_result(s->node("Pad D"), angle)->results();
        const auto [lo, hi] = std::minmax(v[0], v[1]);
        const auto cell = [marked](double value) {
          return marked ? velm_reporting::Cell(
                              velm_reporting::format_cell_number(velm::Num(value), "{:.3f}") + " *")
                        : velm_reporting::Cell(velm::Num(value));
        };
        const std::string item = std::string("Pad D : ") + angle + "[deg]";
        bool found = false;
        const Table ranges = all<Table>().at(0);
        for (const Row& row : ranges.rows())
          if (row[0] == velm_reporting::Cell(item)) {
            found = true;
            EXPECT_EQ(row, (Row{item, cell(lo), cell(hi), cell(hi - lo)}));
          }
        EXPECT_TRUE(found) << item;
      }
      EXPECT_EQ(has_text(note), marked);
    }
  }
}

class FlatRigTest : public ChapterWritersTest {
 protected:
  // A flat rig, as one sling of it: a plate held level, its lift point D turned towards the hook
  // pin in plan with a GP55 shackle free to turn on its pin, and a 24 mm sling D from the hook pin
  // to the shackle, `degrees` from the vertical, 11.236 m in plan.
  void flat_rig(double degrees);
};

// A sling that only hangs on its lift point far from the vertical carries more than the weight its
// lift point holds up through it (its shackle, turned on its pin, takes the rest sideways): D made
// long enough that its lift point's load points down (an offlead of 100 degrees) carries more than
// 1 % of its largest, from 70 degrees on more than that weight and a quarter; it is slack there
// all the same. A little shorter it pulls its lift point up (an offlead between its angle and 90
// degrees) and carries the lift. The lift point's angles come from that load case alone: none
// beyond 90.
TEST_F(FlatRigTest, ASlingThatOnlyHangsOnAFlatRigIsSlackAtAnyAngle) {
  for (const double degrees : {60.0, 70.0, 80.0}) {
    SCOPED_TRACE(degrees);
    fresh_scene();
    pdf = {};
    flat_rig(degrees);
    const auto D = loop("D");
    // D where its lift point's load has the offlead `offlead`: the longer, the more the shackle
    // hangs and the larger the offlead.
    const auto offlead_at = [&](double offlead) {
      length_where(
          *D, [&] { return velm::get_property(*s->node("Pad D"), "offlead").as_real(); }, offlead,
          9.0, 14.0);
    };
    offlead_at(100.0);
    std::vector<std::pair<std::string, std::string>> results{{"D", "tension"}};
    for (const char* property :
         {"force", "offload", "offlead", "sideload_to_left", "sidelead_to_left"})
      results.emplace_back("Pad D", property);
    auto t = new_timeline(results);
    t->add_property(D, "length_ultimate");
    offlead_at((degrees + 90.0) / 2);
    add_loadcase(*t, "D pulls");
    const auto values = [&](const std::string& node, const std::string& property) {
      return t->get_stored_result(s->node(node), property)->results();
    };
    const std::vector<double> tension = values("D", "tension"),
                              offlead = values("Pad D", "offlead");
    ASSERT_GT(offlead[0], 90.0);
    ASSERT_LT(offlead[1], 90.0);
    // (the bow turned towards the hook lies a little higher than drawn)
    EXPECT_NEAR(std::acos(tackle_study_chapter::vertical_pull(*D)) * 180 / std::numbers::pi,
                degrees, 2.0);
    if (degrees >= 70.0) {
      ASSERT_GT(tension[0],
                (1 + tackle_study_chapter::kHangingMargin) * tackle_study_chapter::hung_weight(*D));
    }
    ASSERT_GT(tension[0], 0.01 * tension[1]);
    EXPECT_EQ(tackle_study_chapter::loop_slack(*t, *D), (std::vector<bool>{true, false}));

    section->_add_anchorpads(*s, pdf, {});
    const Row row = all<Table>().at(1).rows().at(1);
    EXPECT_EQ(row[0], velm_reporting::Cell("Pad D\nslack in 1 of 2 load cases"));
    EXPECT_EQ(row[4], velm_reporting::Cell(velm::Num(offlead[1])));
    EXPECT_EQ(row[5], velm_reporting::Cell(velm::Num(offlead[1])));
    for (const size_t angle : {4, 5, 8, 9})
      EXPECT_LE(std::abs(std::get<velm::Num>(row[angle]).value()), 90.0) << angle;
  }
}

// A line 2 degrees above the level that pulls its lift point sideways with 5 and 20 kN, 8 and 33
// times the weight the lift point holds up through it (0.61 kN), carries a load: not slack. Its
// vertical pull counts as that of a sling 80 degrees from the vertical, so it would hang up to
// 1.25 * 0.611 / cos(80 degrees) = 4.40 kN.
TEST_F(FlatRigTest, ALineNearTheLevelThatPullsALiftPointSidewaysIsNotSlack) {
  flat_rig(88.0);
  const auto D = loop("D");
  const auto carries = [&](double kN) {
    length_where(
        *D, [&] { return -D->tension(); }, -kN, 10.0, 12.5);
  };
  carries(5.0);
  auto t = new_timeline({{"D", "tension"},
                         {"Pad D", "force"},
                         {"Pad D", "offload"},
                         {"Pad D", "offlead"},
                         {"Pad D", "sideload_to_left"},
                         {"Pad D", "sidelead_to_left"}});
  t->add_property(D, "length_ultimate");
  carries(20.0);
  add_loadcase(*t, "D pulls harder");
  carries(5.0);  // the base case, where the report reads the pull
  EXPECT_NEAR(tackle_study_chapter::hung_weight(*D), 0.611, 0.001);
  EXPECT_NEAR(tackle_study_chapter::hanging_tension(*D), 4.40, 0.01);
  EXPECT_EQ(tackle_study_chapter::loop_slack(*t, *D), (std::vector<bool>{false, false}));
}

// A flat rig whose hook lies below the lift point: D runs 3 to 4 degrees below the level, about 87
// degrees from the vertical down to the hook, and pulls its lift point down. Carrying 0.02 kN it
// only hangs there: slack, and the lift point table gives no angles. Its pull counts as at least
// that of a sling 80 degrees from the vertical, as one's that pulls up: it would hang up to
// 1.25 * 0.611 / cos(80 degrees) = 4.40 kN, so that carrying 5 kN it is a load.
TEST_F(FlatRigTest, ASlingThatHangsDownOnAFlatRigIsSlackUpToTheFlattestHang) {
  for (const auto& [kN, slack] : {std::pair{0.02, true}, std::pair{5.0, false}}) {
    SCOPED_TRACE(kN);
    fresh_scene();
    pdf = {};
    flat_rig(96.0);  // the hook 0.58 m below the bow drawn upright, which hangs lower
    const auto D = loop("D");
    length_where(
        *D, [&] { return -D->tension(); }, -kN, 10.0, 14.0);
    auto t = new_timeline(lift_point_results({"Pad D"}));
    t->add_stored_result(D, "tension");
    const auto z = [&](const char* circle) {
      return std::dynamic_pointer_cast<velm::Circle>(s->node(circle))->global_position().z();
    };
    ASSERT_LT(z("Hook/pin"), z("SD/bow") - 0.5);
    EXPECT_NEAR(tackle_study_chapter::hanging_tension(*D), 4.40, 0.05);
    EXPECT_EQ(tackle_study_chapter::loop_slack(*t, *D), std::vector<bool>{slack});
    section->_add_anchorpads(*s, pdf, {});
    const Row row = all<Table>().at(1).rows().at(1);
    EXPECT_EQ(row[0], velm_reporting::Cell(slack ? "Pad D\nslack in 1 of 1 load cases" : "Pad D"));
    const double offlead = t->get_stored_result(s->node("Pad D"), "offlead")->results()[0];
    EXPECT_EQ(row[4],
              slack ? velm_reporting::Cell("slack") : velm_reporting::Cell(velm::Num(offlead)));
  }
}

void FlatRigTest::flat_rig(double degrees) {
  run(R"(s.new_rigidbody('Plate', mass=1.0, fixed=True)
AnchorPad(s, 'Pad D')
s['Pad D'].parent = 'Plate'
s['Pad D'].position = (-8.0, 5.0, 0.0)
s['Pad D'].rotation = (0.0, 0.0, -32.276)
s['Pad D'].offset_h = 0.0
Shackle(s, 'SD', kind='GP55')
s['SD'].parent = 'Pad D'
s['SD'].position = (0.0, 0.0, 0.3)
s['SD'].fixed = (True, True, True, True, False, True))");
  const double bow =
      std::dynamic_pointer_cast<velm::Circle>(s->node("SD/bow"))->global_position().z();
  run("s.new_point('Hook', position=(1.5, -1.0, " +
      std::to_string(bow + 11.236 / std::tan(degrees * std::numbers::pi / 180)) +
      "))\ns.new_circle('Hook/pin', parent='Hook', axis=(0.0, 1.0, 0.0), radius=0.15)\n"
      "RopeLoop(s, 'D', connections=('Hook/pin', 'SD/bow'), "
      "data=RopeLoopUserProperties(type='Sling', poslist_ID='D', diameter=24, length=11.0, "
      "eyeA_length=0.5, eyeB_length=0.5, spliceA_length=0.4, spliceB_length=0.4))");
}

TEST_F(ChapterWritersTest, ALiftPointWhoseSlingRunsOnToAnotherIsAlsoJudgedByItsOwnLoad) {
  // A sling in a basket from P over a pin to Q, both on a fixed deck, a little short so that it
  // carries load. In a load case a force on Q takes all of its load off it: the sling still
  // carries load (at P), and Q is slack.
  run(R"(s.new_rigidbody('Deck', mass=1.0, fixed=True)
AnchorPad(s, 'P')
s['P'].parent = 'Deck'
s['P'].position = (-3.0, 0.0, 0.0)
Shackle(s, 'SP', kind='GP12.5')
s['SP'].parent = 'P'
s['SP'].position = (0.0, 0.0, 0.3)
s['SP'].fixed = (True, True, True, True, True, True)
AnchorPad(s, 'Q')
s['Q'].parent = 'Deck'
s['Q'].position = (3.0, 0.0, 0.0)
Shackle(s, 'SQ', kind='GP12.5')
s['SQ'].parent = 'Q'
s['SQ'].position = (0.0, 0.0, 0.3)
s['SQ'].fixed = (True, True, True, True, True, True)
s.new_point('Top', position=(0.0, 0.0, 6.0))
s.new_circle('Top/pin', parent='Top', axis=(0.0, 1.0, 0.0), radius=0.2)
s.new_force('F', parent='Q/point'))");
  const auto B = add("B", "'SP/bow', 'Top/pin', 'SQ/bow'",
                     "type='Sling', diameter=40, length=20, eyeA_length=0.6, eyeB_length=0.6, "
                     "spliceA_length=0.5, spliceB_length=0.5");
  ASSERT_TRUE(s->solve_statics());
  const double stretch = velm::get_property(*s->node("B/_main"), "stretch").as_real();
  B->set_length_ultimate(B->length_ultimate() + stretch - 0.01);
  std::vector<std::pair<std::string, std::string>> results{{"B", "tension"}};
  for (const char* pad : {"P", "Q"})
    for (const char* property :
         {"force", "offload", "offlead", "sideload_to_left", "sidelead_to_left"})
      results.emplace_back(pad, property);
  ASSERT_TRUE(s->solve_statics());
  auto t = new_timeline(results);
  const velm::Value load = velm::get_property(*s->node("Q"), "Flp");
  std::string against;
  for (const velm::Value& component : load.items())
    against += (against.empty() ? "" : ", ") + velm::repr_real(-component.as_real());
  run("s['F'].force = (" + against + ")");
  add_loadcase(*t, "Q let go");
  const auto tension = t->get_stored_result(B, "tension")->results();
  ASSERT_GT(tension[1], 0.5 * tension[0]);
  ASSERT_LT(t->get_stored_result(s->node("Q"), "force")->results()[1], 1e-6);

  section->_add_anchorpads(*s, pdf, {B});
  const Table loads = all<Table>().at(1);
  EXPECT_EQ(loads.rows().at(1)[0], velm_reporting::Cell("P"));
  const Row& q = loads.rows().at(2);
  EXPECT_EQ(q[0], velm_reporting::Cell("Q\nslack in 1 of 2 load cases"));
  const double offlead = t->get_stored_result(s->node("Q"), "offlead")->results()[0];
  EXPECT_EQ(q[4], velm_reporting::Cell(velm::Num(offlead)));
  EXPECT_EQ(q[5], velm_reporting::Cell(velm::Num(offlead)));
}

TEST_F(ChapterWritersTest, LiftPointTablesShowNoNegativeZero) {
  // Loads a little below zero, and a trunnion whose sides carry alike (a difference of 0, whose
  // negation is -0): each shows as 0.0.
  run(R"(AnchorPad(s, 'P')
s.new_force('F', parent='P/point', force=(-0.03, -0.04, 10.0))
AnchorPad(s, 'T')
s['T'].anchorpad_type = AnchorPadType.TRUNNION
s.new_force('F1', parent='T/point', force=(0.0, 0.0, 10.0))
s.new_force('F2', parent='T/point2', force=(0.0, 0.0, 10.0)))");
  const auto results = lift_point_results({"P", "T"});
  ASSERT_TRUE(s->solve_statics());
  new_timeline(results);
  section->_add_anchorpads(*s, pdf, {});

  const auto tables = all<Table>();
  ASSERT_EQ(tables.size(), 3u);
  size_t zeros = 0;
  for (const Table& table : {tables[1], tables[2]})
    for (const Row& row : table.rows())
      for (const auto& cell : row) {
        std::string text;
        if (const auto* number = std::get_if<velm::Num>(&cell))
          text = velm_reporting::format_cell_number(*number, table.float_formatter());
        else if (const auto* marked = std::get_if<std::string>(&cell))
          text = *marked;  // a value taken from the load cases run: "0.0 *"
        EXPECT_FALSE(text.starts_with("-0.0"))
            << velm_reporting::debug_text(velm_reporting::Element(table));
        zeros += text == "0.0" || text == "0.0 *";
      }
  // P's offload and sideload; T's offload, offlead, sideload and sidelead and both differences.
  EXPECT_EQ(zeros, 14u);
}

}  // namespace
}  // namespace velm_rigging::testing
