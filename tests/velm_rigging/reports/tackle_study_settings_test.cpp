// Tests for velm_rigging/reports/tackle_study_settings.cpp: the section's settings, its constructor
// and stored form, and the naming helpers.
#include <gtest/gtest.h>

#include "tests/velm_rigging/reports/tackle_study_fixture.h"
#include "velm/core/settings.h"
#include "velm_rigging/reports/tackle_study.h"

namespace velm_rigging::testing {
namespace {

using velm::Value;

// The stored form of a section built with default settings, in key order. The code keys are shown
// as 'DNV' and the tuples keep their tuple form.
constexpr const char* kDefaultDict =
    "{'AutoSkew': True, 'smart': True, 'DoFriction': True, 'DoCoGVariation': True, "
    "'GripSetup': None, 'FrictionMergeAngle': 25.0, 'ReportedLoadcases': 2, "
    "'ReportLoadcaseConstruction': False, 'ReportLimits': True, 'code': 'DNV', 'WCF': 1, "
    "'COGIF': 1, 'DAF': 1, 'SKEW': 1, 'YAW': 1, 'z_p_values': (3.33, 2.25), "
    "'z_p_dia_mm': (37.0, 97.0), 'lifted_object_mass_node_name': '', 'cog_deltas': (0, 0, 0), "
    "'hook_height_difference_m': 1.0, 'hook_height_difference_deg': 3.0, "
    "'ignore_bending_tag': 'SKIP_BENDING_REDUCTION'}";

TEST_F(TackleStudySectionTest, NewSectionStoresTheDefaults) {
  EXPECT_EQ(velm::repr(section->as_dict()), kDefaultDict);
  // The script constructor, given only the report, stores the same defaults as the C++
  // constructor.
  EXPECT_EQ(velm::repr(construct()->as_dict()), kDefaultDict);
  EXPECT_EQ(section->name(), "Rigging analysis");
  EXPECT_EQ(std::string(TackleStudySection::DNV), "DNV");
  EXPECT_EQ(std::string(TackleStudySection::IMCA), "IMCA");
  EXPECT_EQ(velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("TackleStudySection"),
            &TackleStudySection::static_class_info());
}

TEST_F(TackleStudySectionTest, StoredFormComesBackEqual) {
  // After the report, the positional values fill AutoSkew, smart, DoFriction, DoCoGVariation,
  // GripSetup, FrictionMergeAngle and ReportedLoadcases, in that order. The keywords DefaultDelta
  // and pairs are accepted but do not appear in the stored form.
  auto changed = construct({Value(false), Value(false), Value(false), Value(false),
                            Value::dict({{Value("A"), Value(-1)}}), Value(30), Value(0)},
                           {{"code", Value("IMCA")},
                            {"z_p_values", Value::list({Value(3), Value(2.5)})},
                            {"cog_deltas", Value::list({Value(0.1), Value(0.2), Value(0)})},
                            {"WCF", Value(1.05)},
                            {"DefaultDelta", Value(0.5)},
                            {"pairs", Value::list({Value("x")})}});
  const std::string stored = velm::repr(changed->as_dict());
  // The integer 30 is stored as 30.0, while the lists stay lists rather than becoming tuples.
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
  // A second report loads the first one's stored text and must end up with an equal section and
  // the same text.
  auto other = velm_reporting::Report::create(s, "Copy");
  other->load_sections(report->sections_to_text());
  ASSERT_EQ(other->sections().size(), 1u);
  EXPECT_EQ(velm::repr(other->sections()[0]->as_dict()), stored);
  EXPECT_EQ(other->sections_to_text(), report->sections_to_text());
}

TEST_F(TackleStudySectionTest, ConstructorRefusesWrongArguments) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, Value>> keywords;
    const char* message;
  };
  // Integer settings refuse reals, bools and None. Keyword names are matched exactly, so "Skew" is
  // unknown even though "SKEW" exists.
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
       "TackleStudySection() got an unexpected keyword argument 'Skew'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_VELM_ERROR(construct({}, row.keywords), "TypeError", row.message);
  }
  // With no arguments at all, the report argument is reported missing.
  EXPECT_VELM_ERROR(TackleStudySection::static_class_info().construct(velm::Args{}), "TypeError",
                    "TackleStudySection() missing 1 required positional argument: 'velm_report'");
  // The report plus 25 more gives 26 positional arguments, one more than the limit of 25, which
  // counts the report.
  velm::ValueList too_many(25, Value());
  EXPECT_VELM_ERROR(construct(too_many), "TypeError",
                    "TackleStudySection() takes from 1 to 25 positional arguments but 26 were "
                    "given");
}

TEST_F(TackleStudySectionTest, FrictionSettingsAreADictOrNone) {
  EXPECT_VELM_ERROR(construct({}, {{"GripSetup", Value::list({})}}), "TypeError",
                    "GripSetup should be dict or None, got list []");
  EXPECT_VELM_ERROR(section->set_GripSetup(Value(1)), "TypeError",
                    "GripSetup should be dict or None, got int 1");
  // The refused values leave GripSetup at None.
  EXPECT_TRUE(section->GripSetup().is_none());

  // The section owns its mapping: what as_dict() gave does not reach back.
  section->set_GripSetup(Value::dict({{Value("A"), Value(-1)}}));
  Value stored = section->as_dict();
  stored.as_dict().find(Value("GripSetup"))->as_dict().set(Value("B"), Value(0.5));
  EXPECT_EQ(velm::repr(section->GripSetup()), "{'A': -1}");
}

TEST_F(TackleStudySectionTest, PoslistIdSortKey) {
  // Worked keys: a lone digit is padded to two digits ("1" becomes "01", and " 3 " becomes "03"
  // once trimmed). "+7" becomes "07", "-3" becomes "0-3", and "0_0_7" becomes "07", while "1_0",
  // "_1", "12a" and letters stay as given.
  const std::pair<const char*, const char*> rows[] = {
      {"1", "01"},      {"09", "09"},   {"10", "10"},    {"12a", "12a"}, {"A", "A"},
      {" 3 ", "03"},    {"1_0", "1_0"}, {"-3", "0-3"},   {"+7", "07"},   {"0", "00"},
      {"1__0", "1__0"}, {"_1", "_1"},   {"-12", "0-12"}, {"", ""},       {"0_0_7", "07"},
  };
  // The shackle is created through a script so that the key is taken from a package node.
  run("Shackle(s, 'S')");
  auto shackle = std::dynamic_pointer_cast<HasPoslist>(s->node("S"));
  for (const auto& [id, key] : rows) {
    SCOPED_TRACE(id);
    shackle->set_poslist_ID(Value(id));
    EXPECT_EQ(get_poslist_ID(*shackle), key);
  }
}

TEST_F(TackleStudySectionTest, HumanDescNamesDocumentedProperties) {
  run("RopeLoop(s, 'A', connections=(s.new_point('P1'), s.new_point('P2')))");
  loop("A")->set_poslist_ID(Value("A"));
  // The property name length_ultimate is shown as "length", while tension and indexed names are
  // kept. Each is prefixed with the loop's id.
  EXPECT_EQ(human_desc(*loop("A"), "length_ultimate"), "A length");
  EXPECT_EQ(human_desc(*loop("A"), "tension"), "A tension");
  EXPECT_EQ(human_desc(*loop("A"), "friction_force_factor[2]"), "A friction_force_factor[2]");
  // A property name without documentation raises a ValueError that names the property and the
  // node.
  EXPECT_VELM_ERROR(human_desc(*loop("A"), "foo"), "ValueError",
                    "Undocumented property foo for <RopeLoop 'A'>");
  // Here the name and the id are both "A".
  EXPECT_EQ(give_name(*loop("A")), "A");
}

}  // namespace
}  // namespace velm_rigging::testing
