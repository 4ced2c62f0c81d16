// Tests for velm_rigging/analysis/tackle_study_settings.cpp: the section's settings, its
// constructor and stored form, and the naming helpers.
#include <gtest/gtest.h>

#include "tests/velm_rigging/analysis/tackle_study_fixture.h"
#include "velm/core/settings.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/analysis/tackle_study.h"

namespace velm_rigging::testing {
namespace {

using velm::Value;

// Checks the tackle study section's settings through the shared fixture. It compares the repr of
// as_dict() for new and changed sections, round-trips a section through a report's stored section
// text, and checks the exact TypeError or ValueError text for each bad argument or setting. Tests
// that refuse a value try both construction and set_property, then compare the repr against the
// defaults to show that nothing changed. check_settings() is exercised on values written straight
// into fields, past the setters. The last tests cover the poslist ID sort key and the human_desc
// and give_name naming helpers.
constexpr const char* kDefaultDict =
    "{'AutoSkew': True, 'smart': True, 'DoFriction': True, 'DoCoGVariation': True, "
    "'GripSetup': None, 'FrictionMergeAngle': 25.0, 'ReportedLoadcases': 2, "
    "'ReportLoadcaseConstruction': False, 'ReportLimits': True, 'code': 'DNV', 'WCF': 1, "
    "'COGIF': 1, 'DAF': 1, 'SKEW': 1, 'YAW': 1, 'z_p_values': (3.33, 2.25), "
    "'z_p_dia_mm': (37.0, 97.0), 'lifted_object_mass_node_name': '', 'cog_deltas': (0, 0, 0), "
    "'hook_height_difference_m': 1.0, 'hook_height_difference_deg': 3.0, "
    "'ignore_bending_tag': 'SKIP_BENDING_REDUCTION'}";

// The fixture's section and a freshly constructed one must give the same repr, so the defaults do
// not depend on how the fixture built its section. The last check ties the class to the runtime
// module registry under its own name.
TEST_F(TackleStudySectionTest, NewSectionStoresTheDefaults) {
  EXPECT_EQ(velm::repr(section->as_dict()), kDefaultDict);
  EXPECT_EQ(velm::repr(construct()->as_dict()), kDefaultDict);
  EXPECT_EQ(section->name(), "Rigging analysis");
  EXPECT_EQ(std::string(TackleStudySection::DNV), "DNV");
  EXPECT_EQ(std::string(TackleStudySection::IMCA), "IMCA");
  EXPECT_EQ(velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("TackleStudySection"),
            &TackleStudySection::static_class_info());
}

TEST_F(TackleStudySectionTest, StoredFormComesBackEqual) {
  // The first list holds positional values after the report and the second holds keywords. Going
  // by the expected string, the seven positional values fill AutoSkew, smart, DoFriction,
  // DoCoGVariation, GripSetup, FrictionMergeAngle and ReportedLoadcases in that order. The
  // DefaultDelta and pairs keywords are accepted but do not show in the stored form.
  auto changed = construct({Value(false), Value(false), Value(false), Value(false),
                            Value::dict({{Value("A"), Value(-1)}}), Value(30), Value(0)},
                           {{"code", Value("IMCA")},
                            {"z_p_values", Value::list({Value(3), Value(2.5)})},
                            {"cog_deltas", Value::list({Value(0.1), Value(0.2), Value(0)})},
                            {"WCF", Value(1.05)},
                            {"DefaultDelta", Value(0.5)},
                            {"pairs", Value::list({Value("x")})}});
  // FrictionMergeAngle given as 30 comes back as 30.0, so it is stored as a float. z_p_values and
  // cog_deltas given as lists come back as lists, while the untouched z_p_dia_mm stays a tuple.
  const std::string stored = velm::repr(changed->as_dict());
  EXPECT_EQ(stored,
            "{'AutoSkew': False, 'smart': False, 'DoFriction': False, 'DoCoGVariation': False, "
            "'GripSetup': {'A': -1}, 'FrictionMergeAngle': 30.0, 'ReportedLoadcases': 0, "
            "'ReportLoadcaseConstruction': False, 'ReportLimits': True, 'code': 'IMCA', "
            "'WCF': 1.05, 'COGIF': 1, 'DAF': 1, 'SKEW': 1, 'YAW': 1, 'z_p_values': [3, 2.5], "
            "'z_p_dia_mm': (37.0, 97.0), 'lifted_object_mass_node_name': '', "
            "'cog_deltas': [0.1, 0.2, 0], 'hook_height_difference_m': 1.0, "
            "'hook_height_difference_deg': 3.0, 'ignore_bending_tag': 'SKIP_BENDING_REDUCTION'}");

  // Through the report's stored text and back.
  report->add_section(changed);
  // A second report in the same scene loads the first report's text. It must yield exactly one
  // section with the same repr and write back identical text, so saving and loading is a fixed
  // point.
  auto other = velm_reporting::Report::create(s, "Copy");
  other->load_sections(report->sections_to_text());
  ASSERT_EQ(other->sections().size(), 1u);
  EXPECT_EQ(velm::repr(other->sections()[0]->as_dict()), stored);
  EXPECT_EQ(other->sections_to_text(), report->sections_to_text());
}

// Wrong types give TypeError, unlike the ValueError for values out of range. The int check rejects
// both 2.0 and True. An unknown keyword gets a nearest-name hint, as 'Skew' points to 'SKEW'.
TEST_F(TackleStudySectionTest, ConstructorRefusesWrongArguments) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, Value>> keywords;
    const char* message;
  };
  const Row rows[] = {
      {"ReportedLoadcases real",
       {{"ReportedLoadcases", Value(2.0)}},
       "ReportedLoadcases should be int, got float 2.0"},
      {"ReportedLoadcases bool",
       {{"ReportedLoadcases", Value(true)}},
       "ReportedLoadcases should be int, got bool True"},
      {"ReportedLoadcases None",
       {{"ReportedLoadcases", Value()}},
       "ReportedLoadcases should be int, got NoneType None"},
      {"FrictionMergeAngle text",
       {{"FrictionMergeAngle", Value("a")}},
       "FrictionMergeAngle should be float, got str 'a'"},
      {"unknown name",
       {{"Skew", Value(1)}},
       "TackleStudySection() got an unexpected keyword argument 'Skew'\n\nhint: did you mean "
       "'SKEW'?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // construct() passes the report itself, so only the keyword under test can fail.
    EXPECT_VELM_ERROR(construct({}, row.keywords), "TypeError", row.message);
  }
  // Calling the class info directly with no arguments leaves out the report, which is the one
  // required positional argument.
  EXPECT_VELM_ERROR(TackleStudySection::static_class_info().construct(velm::Args{}), "TypeError",
                    "TackleStudySection() missing 1 required positional argument: 'velm_report'");
  // The message counts 26 from 25 values, because construct() adds the report in front.
  velm::ValueList too_many(25, Value());
  EXPECT_VELM_ERROR(construct(too_many), "TypeError",
                    "TackleStudySection() takes from 1 to 25 positional arguments but 26 were "
                    "given");
}

TEST_F(TackleStudySectionTest, SettingsThatAreNotValidAreRefused) {
  // Each refused when the section is made (as when a sections file is read) and, but the pairing
  // of the two z_p lists, when it is set by name; a refused value leaves the setting as it was.
  struct Row {
    const char* setting;
    const char* value;
    const char* message;
    // Defaults to true. false marks a row whose check only construction makes, so the by-name set
    // is skipped.
    bool by_name = true;
  };
  // Each value is text evaluated in the scene, so nan, inf, tuples, lists and dicts arrive as real
  // Values. The message echoes the value's repr.
  const Row rows[] = {
      {"WCF", "0", "WCF must be a finite number of at least 1, got 0"},
      {"WCF", "-1", "WCF must be a finite number of at least 1, got -1"},
      {"DAF", "0.5", "DAF must be a finite number of at least 1, got 0.5"},
      {"SKEW", "0", "SKEW must be a finite number of at least 1, got 0"},
      {"COGIF", "-2", "COGIF must be a finite number of at least 1, got -2"},
      {"YAW", "nan", "YAW must be a finite number of at least 1, got nan"},
      {"DAF", "inf", "DAF must be a finite number of at least 1, got inf"},
      {"z_p_values", "(0, 0)",
       "z_p_values must be one or more finite positive numbers, got (0, 0)"},
      {"z_p_values", "()", "z_p_values must be one or more finite positive numbers, got ()"},
      {"z_p_values", "(2.5,)",
       "z_p_values must be one value per diameter of z_p_dia_mm (37.0, 97.0), got (2.5,)", false},
      {"z_p_dia_mm", "(37.0, nan)",
       "z_p_dia_mm must be one or more finite diameters [mm] of 0 or more, each larger than the "
       "one before, got (37.0, nan)"},
      {"z_p_dia_mm", "(37.0, 37.0)",
       "z_p_dia_mm must be one or more finite diameters [mm] of 0 or more, each larger than the "
       "one before, got (37.0, 37.0)"},
      {"z_p_dia_mm", "[97.0, 37.0]",
       "z_p_dia_mm must be one or more finite diameters [mm] of 0 or more, each larger than the "
       "one before, got [97.0, 37.0]"},
      {"z_p_dia_mm", "(-1.0, 97.0)",
       "z_p_dia_mm must be one or more finite diameters [mm] of 0 or more, each larger than the "
       "one before, got (-1.0, 97.0)"},
      // A local factor of its own below 1 would lower the load it is there to raise.
      {"GripSetup", "{'Grommet 1': 0.0}",
       "GripSetup['Grommet 1'] must be a local friction factor of at least 1, or negative for the "
       "automatic factor, got 0.0"},
      {"GripSetup", "{'A': -1, 'B': [0.1, 0.1], 'C': 0.5}",
       "GripSetup['C'] must be a local friction factor of at least 1, or negative for the "
       "automatic factor, got 0.5"},
      {"GripSetup", "{'A': nan}",
       "GripSetup['A'] must be a local friction factor of at least 1, or negative for the "
       "automatic factor, got nan"},
      {"GripSetup", "{'A': inf}",
       "GripSetup['A'] must be a local friction factor of at least 1, or negative for the "
       "automatic factor, got inf"},
      // What is neither a factor nor a list of factors would fail only in the run.
      {"GripSetup", "{'A': {'a': 1}}",
       "GripSetup['A'] must be None, a number or a list of numbers, got {'a': 1}"},
      {"GripSetup", "{'A': '0.1'}",
       "GripSetup['A'] must be None, a number or a list of numbers, got '0.1'"},
      {"GripSetup", "{'A': True}",
       "GripSetup['A'] must be None, a number or a list of numbers, got True"},
      // Custom factors keep the cable's bounds whether or not a rope loop has the name.
      {"GripSetup", "{'A': [0.1, 1.0]}",
       "GripSetup['A'] must be friction factors larger than -1 and smaller than 1, got [0.1, "
       "1.0]"},
      {"GripSetup", "{'A': (-1,)}",
       "GripSetup['A'] must be friction factors larger than -1 and smaller than 1, got (-1,)"},
      {"FrictionMergeAngle", "nan",
       "FrictionMergeAngle must be an angle from 0 to 180 degrees, got nan"},
      {"FrictionMergeAngle", "-1",
       "FrictionMergeAngle must be an angle from 0 to 180 degrees, got -1.0"},
      {"hook_height_difference_deg", "181",
       "hook_height_difference_deg must be an angle from 0 to 180 degrees, got 181"},
      {"ReportedLoadcases", "-1", "ReportedLoadcases must be 0, 1 or 2, got -1"},
      {"ReportedLoadcases", "1000000000", "ReportedLoadcases must be 0, 1 or 2, got 1000000000"},
      {"code", "'dnv'", "code must be 'DNV' or 'IMCA', got 'dnv'"},
      {"hook_height_difference_m", "nan",
       "hook_height_difference_m must be a finite length [m], got nan"},
      {"cog_deltas", "(0.5, 0.3)", "cog_deltas must be three finite lengths [m], got (0.5, 0.3)"},
      {"cog_deltas", "(0, inf, 0)", "cog_deltas must be three finite lengths [m], got (0, inf, 0)"},
  };
  // This snapshot is compared after every row, so neither a failed construction nor a refused set
  // may leave a trace in the fixture's section.
  const std::string defaults = velm::repr(section->as_dict());
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.setting) + " = " + row.value);
    // The echoed value shows the conversion: FrictionMergeAngle given -1 reports -1.0, because it
    // becomes a float before the range check, while hook_height_difference_deg given 181 reports
    // 181.
    const Value value = velm::eval_expression(row.value, Value(s));
    EXPECT_VELM_ERROR(construct({}, {{row.setting, value}}), "ValueError", row.message);
    if (row.by_name)
      EXPECT_VELM_ERROR(velm::set_property(*section, row.setting, value), "ValueError",
                        row.message);
    EXPECT_EQ(velm::repr(section->as_dict()), defaults);
  }
  // What a program writes straight into the section is refused before a run.
  section->z_p_values = {{2.5}, false};
  EXPECT_VELM_ERROR(
      section->check_settings(), "ValueError",
      "z_p_values must be one value per diameter of z_p_dia_mm (37.0, 97.0), got (2.5,)");
  // The pairing is restored first, so the WCF check below is the only thing that can fail.
  section->z_p_values = {{3.33, 2.25}, false};
  section->WCF = 0.5;
  EXPECT_VELM_ERROR(section->check_settings(), "ValueError",
                    "WCF must be a finite number of at least 1, got 0.5");
  // WCF is put back to 1 so the section stays valid for the checks that follow.
  section->WCF = 1;

  // Valid values go through: factors of 1 and more, angles 0 to 180, a z_p table of one pair.
  for (const auto& [setting, value] : std::vector<std::pair<const char*, Value>>{
           {"WCF", Value(1)},
           {"DAF", Value(1.3)},
           {"FrictionMergeAngle", Value(0)},
           {"hook_height_difference_deg", Value(180.0)},
           {"ReportedLoadcases", Value(0)},
           {"code", Value("IMCA")},
           {"cog_deltas", velm::eval_expression("(-0.5, 0, 0.2)", Value(s))},
           {"z_p_dia_mm", velm::eval_expression("(0, 37.0)", Value(s))},
           {"GripSetup",
            velm::eval_expression(
                "{'A': 1, 'B': -1, 'C': -0.5, 'D': 1.05, 'E': [0.1, 0.0], 'F': None}", Value(s))}})
    velm::set_property(*section, setting, value);
  // A table of one value for one diameter is accepted, because the pairing counts values per
  // diameter.
  EXPECT_NO_THROW(construct({}, {{"z_p_values", velm::eval_expression("(3.0,)", Value(s))},
                                 {"z_p_dia_mm", velm::eval_expression("(40.0,)", Value(s))}}));
  // After the sets above, z_p_dia_mm is (0, 37.0), which still pairs with the two default z_p
  // values, so the whole section passes.
  EXPECT_NO_THROW(section->check_settings());
}

TEST_F(TackleStudySectionTest, ImcaCoefficientsOfUtilisationAreAtLeastOne) {
  // Below 1 a rope's allowed load would exceed its breaking load. With IMCA refused when the
  // section is made (a sections file read), when either setting is set and before a run, as WCF
  // below 1 is; DNV does not use them.
  const auto imca = [this](const Value& z_p) {
    return construct({}, {{"code", Value("IMCA")}, {"z_p_values", z_p}});
  };
  // Each row passes the general positive-number check but fails under IMCA: 0.5 is plainly low,
  // 1e-300 is positive but tiny, and 0.999 is just under 1.
  for (const char* values : {"(0.5, 2.25)", "(3.33, 1e-300)", "[0.999, 2.25]"}) {
    SCOPED_TRACE(values);
    const Value z_p = velm::eval_expression(values, Value(s));
    const std::string message =
        std::string("z_p_values must be finite numbers of at least 1 with code 'IMCA', got ") +
        values;
    EXPECT_VELM_ERROR(imca(z_p), "ValueError", message);
    // A DNV section accepts these values, so the refusal comes from switching code to IMCA. The
    // code stays DNV afterwards.
    const auto dnv = construct({}, {{"z_p_values", z_p}});
    EXPECT_VELM_ERROR(velm::set_property(*dnv, "code", Value("IMCA")), "ValueError", message);
    EXPECT_EQ(dnv->code, "DNV");

    // An IMCA section with valid values refuses the low set and keeps (3.33, 2.25). Writing the
    // field through from_value bypasses the setter, so check_settings() is what refuses it.
    const auto section = imca(Value::tuple({Value(3.33), Value(2.25)}));
    EXPECT_VELM_ERROR(velm::set_property(*section, "z_p_values", z_p), "ValueError", message);
    EXPECT_EQ(velm::repr(velm::get_property(*section, "z_p_values")), "(3.33, 2.25)");
    section->z_p_values = velm::from_value<NumSequence>(z_p, "z_p_values");
    EXPECT_VELM_ERROR(section->check_settings(), "ValueError", message);
  }
  // Exactly 1 passes, whether given as an int or a float.
  EXPECT_NO_THROW(imca(Value::tuple({Value(1), Value(1.0)})));
}

TEST_F(TackleStudySectionTest, CustomFrictionFactorsKeepEveryBoundOfTheRun) {
  // Checked as written, one per friction point, before the run lays them onto the cable's passes
  // (a grommet in line mode passes its middle connections twice, the way back negated) or varies
  // them by plus and minus: each is a friction force factor of the cable, larger than -1 and
  // smaller than 1 either way.
  run("s.new_point('P1', position=(0.0, 0.0, 0.0))\n"
      "s.new_point('P2', position=(1.0, 0.0, 0.0))\n"
      "s.new_point('P3', position=(2.0, 0.0, 0.0))\n"
      "s.new_point('P4', position=(3.0, 0.0, 0.0))\n"
      "RopeLoop(s, 'G', connections=('P1', 'P2', 'P3', 'P4'), mode=RopeLoopMode.LINE)\n"
      "s.new_circle('C1', parent='P1', radius=0.05)\n"
      "s.new_circle('C2', parent='P2', radius=0.05)\n"
      "s.new_circle('C3', parent='P3', radius=0.05)\n"
      "s.new_circle('C4', parent='P4', radius=0.05)\n"
      "d = RopeLoopUserProperties(type='Sling', eyeA_length=0.2, eyeB_length=0.2, "
      "spliceA_length=0.2, spliceB_length=0.2)\n"
      "RopeLoop(s, 'S', connections=('C1', 'C2', 'C3', 'C4'), data=d)\n"
      "RopeLoop(s, 'Short', connections=('C1', 'C4'), data=d)\n");
  const std::string grommet =
      "4 friction factors larger than -1 and smaller than 1, one per connection of the grommet";
  const std::string sling =
      "2 friction factors larger than -1 and smaller than 1, one per connection between the eyes "
      "of the sling";
  // what refers to the grommet or sling strings, which outlive the array.
  const struct {
    const char* item;
    const char* factors;
    const std::string& what;
  } rows[] = {
      {"G", "[1e+308, 0.1, 0.1, 0.1]", grommet},
      {"G", "[-1, -1, -1, -1]", grommet},
      {"G", "[1.0, 0.1, 0.1, 0.1]", grommet},
      {"G", "[-2.0, 0.1, 0.1, 0.1]", grommet},
      {"G", "[nan, 0.1, 0.1, 0.1]", grommet},
      {"G", "[0.1, 0.1, 0.1]", grommet},
      {"G", "(0.1, 0.1, 0.1, 0.1, 0.1)", grommet},
      {"G", "[0.1, 'x', 0.1, 0.1]", grommet},
      {"G", "[]", grommet},
      {"S", "[0.1]", sling},
      {"S", "[0.1, -inf]", sling},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.item) + ": " + row.factors);
    const Value setup =
        velm::eval_expression("{" + velm::repr_str(row.item) + ": " + row.factors + "}", Value(s));
    const std::string message =
        "GripSetup[" + velm::repr_str(row.item) + "] must be " + row.what + ", got " + row.factors;
    // Construction and set_GripSetup must both refuse, and GripSetup stays None afterwards.
    EXPECT_VELM_ERROR(construct({}, {{"GripSetup", setup}}), "ValueError", message);
    EXPECT_VELM_ERROR(section->set_GripSetup(setup), "ValueError", message);
    EXPECT_TRUE(section->GripSetup().is_none());
  }
  // Within the bounds pass, and so do a name of no rope loop, which the run removes, and any count
  // for a sling without friction points, whose list the run leaves alone.
  const Value setup = velm::eval_expression(
      "{'G': [-0.99, 0.0, 0.5, 0.99], 'S': (0.1, -0.1), 'Short': [0.2], 'Gone': [0.1]}", Value(s));
  section->set_GripSetup(setup);
  EXPECT_NO_THROW(construct({}, {{"GripSetup", setup}}));
  // A grommet whose connections changed since is refused before a run.
  run("s['G'].connections = ('P1', 'P2', 'P3')");
  EXPECT_VELM_ERROR(section->check_settings(), "ValueError",
                    "GripSetup['G'] must be 3 friction factors larger than -1 and smaller than 1, "
                    "one per connection of the grommet, got [-0.99, 0.0, 0.5, 0.99]");
}

// A GripSetup that is not a dict or None fails the type check as TypeError, before any value check
// runs.
TEST_F(TackleStudySectionTest, FrictionSettingsAreADictOrNone) {
  EXPECT_VELM_ERROR(construct({}, {{"GripSetup", Value::list({})}}), "TypeError",
                    "GripSetup should be dict or None, got list []");
  EXPECT_VELM_ERROR(section->set_GripSetup(Value(1)), "TypeError",
                    "GripSetup should be dict or None, got int 1");
  EXPECT_TRUE(section->GripSetup().is_none());

  // The section owns its mapping: what as_dict() gave does not reach back.
  section->set_GripSetup(Value::dict({{Value("A"), Value(-1)}}));
  // The dict is changed through the value that as_dict() returned. The section must still report
  // only {'A': -1}.
  Value stored = section->as_dict();
  stored.as_dict().find(Value("GripSetup"))->as_dict().set(Value("B"), Value(0.5));
  EXPECT_EQ(velm::repr(section->GripSetup()), "{'A': -1}");
}

TEST_F(TackleStudySectionTest, PoslistIdSortKey) {
  // Some traced examples: a lone digit is padded to two, so 1 gives 01 and 0 gives 00. Spaces and
  // a plus sign are dropped, so ' 3 ' gives 03 and +7 gives 07. A minus sign gets a leading 0, so
  // -3 gives 0-3. 0_0_7 gives 07, while 1_0, 1__0 and _1 stay as given, and 12a, A and the empty
  // text are unchanged.
  const std::pair<const char*, const char*> rows[] = {
      {"1", "01"},      {"09", "09"},   {"10", "10"},    {"12a", "12a"}, {"A", "A"},
      {" 3 ", "03"},    {"1_0", "1_0"}, {"-3", "0-3"},   {"+7", "07"},   {"0", "00"},
      {"1__0", "1__0"}, {"_1", "_1"},   {"-12", "0-12"}, {"", ""},       {"0_0_7", "07"},
  };
  run("Shackle(s, 'S')");
  // The shackle is used through its HasPoslist base, which sets the ID that get_poslist_ID reads
  // back.
  auto shackle = std::dynamic_pointer_cast<HasPoslist>(s->node("S"));
  for (const auto& [id, key] : rows) {
    SCOPED_TRACE(id);
    shackle->set_poslist_ID(Value(id));
    EXPECT_EQ(get_poslist_ID(*shackle), key);
  }
}

TEST_F(TackleStudySectionTest, HumanDescNamesDocumentedProperties) {
  run("RopeLoop(s, 'A', connections=(s.new_point('P1'), s.new_point('P2')))");
  // The loop's name and its poslist ID are both A here, so the prefix in each description reads A.
  loop("A")->set_poslist_ID(Value("A"));
  // length_ultimate reads as length, while tension and the indexed friction_force_factor[2] keep
  // their names. A property with no description raises ValueError naming the node's repr.
  EXPECT_EQ(human_desc(*loop("A"), "length_ultimate"), "A length");
  EXPECT_EQ(human_desc(*loop("A"), "tension"), "A tension");
  EXPECT_EQ(human_desc(*loop("A"), "friction_force_factor[2]"), "A friction_force_factor[2]");
  EXPECT_VELM_ERROR(human_desc(*loop("A"), "foo"), "ValueError",
                    "Undocumented property foo for <RopeLoop 'A'>");
  // give_name also gives A here.
  EXPECT_EQ(give_name(*loop("A")), "A");
}

}  // namespace
}  // namespace velm_rigging::testing
