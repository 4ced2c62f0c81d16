// Tests for velm_rigging/records/rope_loop_analysis_data.cpp: the record, its text form and the
// length tolerance.
#include "velm_rigging/records/rope_loop_analysis_data.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_support.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"

namespace velm_rigging {
namespace {

using velm::Value;

// Common start of every parse error; each test appends the refused text exactly as given.
constexpr const char* kInvalid =
    "Invalid length tolerance string. Must be of the form 'x[.y]d', 'x[.y]%', or 'x[.y]'. For "
    "example 2%, got ";

// Registration, default text form, script construction, and a refused non-number factor.
TEST(RopeLoopAnalysisData, DefaultTextFormAndRegistration) {
  rope_loop_analysis_data::register_module();
  // Registering twice must neither fail nor change the entry found below.
  rope_loop_analysis_data::register_module();  // idempotent

  // at() throws if the name is missing, and the pointer comparison shows the registry holds the
  // class's own info.
  const velm::ClassInfo* info = velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("RopeLoopAnalysisData");
  ASSERT_EQ(info, &RopeLoopAnalysisData::static_class_info());
  EXPECT_EQ(
      velm::script_modules().at("velm_rigging.rope_loop_analysis_data").at("RopeLoopAnalysisData"),
      velm::class_value(*info));

  // Default values: factors 1.2, 1.3, 1.5, 1.0 and 1.0, bending losses on, a tolerance of two rope
  // diameters, and an empty group id.
  const char* default_text =
      "RopeLoopAnalysisData(lifting=1.2, consequence=1.3, material=1.5, termination=1.0, "
      "wear_and_application=1.0, apply_bending_losses=True, length_tolerance_str='2.0d', "
      "group_id='')";
  EXPECT_EQ(velm::repr(Value(std::make_shared<RopeLoopAnalysisData>())), default_text);
  // Construction through the script layer with no arguments gives the same text as the C++
  // default.
  EXPECT_EQ(velm::repr(info->construct({})), default_text);

  // Positional and keyword arguments; numbers keep their kind, texts are quoted as scripts read
  // them.
  Value data = info->construct(
      {{2, 1.3, 1.5, 1.0, 1.0, false}, {{"group_id", "it's"}, {"length_tolerance_str", "5%"}}});
  // The six positional values fill the fields in order. lifting=2 stays an integer, and "it's" is
  // printed in double quotes because it contains a single quote.
  EXPECT_EQ(velm::repr(data),
            "RopeLoopAnalysisData(lifting=2, consequence=1.3, material=1.5, termination=1.0, "
            "wear_and_application=1.0, apply_bending_losses=False, length_tolerance_str='5%', "
            "group_id=\"it's\")");
  // A number written as text is still refused, with a TypeError that shows its type and value.
  EXPECT_VELM_ERROR(info->construct({{"1.2"}, {}}), "TypeError",
                    "lifting should be a number, got str '1.2'");
}

// Equality compares all eight fields, and each one taken alone can make two records differ.
TEST(RopeLoopAnalysisData, EqualityOverAllEightFields) {
  const RopeLoopAnalysisData base;
  EXPECT_TRUE(base == RopeLoopAnalysisData());
  EXPECT_EQ(Value(std::make_shared<RopeLoopAnalysisData>()),
            Value(std::make_shared<RopeLoopAnalysisData>()));
  // A record never equals a text, not even one that looks like its constructor.
  EXPECT_NE(Value(std::make_shared<RopeLoopAnalysisData>()), Value("RopeLoopAnalysisData()"));

  // Each entry changes one field away from its default. "2d" differs from the default "2.0d"
  // because the stored texts are compared, even though both mean the same tolerance.
  const std::vector<std::pair<std::string, Value>> changes = {{"lifting", 1.25},
                                                              {"consequence", 1.0},
                                                              {"material", 2},
                                                              {"termination", 1.1},
                                                              {"wear_and_application", 1.5},
                                                              {"apply_bending_losses", false},
                                                              {"length_tolerance_str", "2d"},
                                                              {"group_id", "G1"}};
  for (const auto& [field, value] : changes) {
    SCOPED_TRACE(field);
    auto other = std::make_shared<RopeLoopAnalysisData>();
    other->set_field(field, value);
    EXPECT_FALSE(base == *other);
    EXPECT_NE(Value(std::make_shared<RopeLoopAnalysisData>()), Value(other));
  }
  // An integer and a real of the same value are equal, as in scripts.
  auto whole = std::make_shared<RopeLoopAnalysisData>();
  // Setting termination to the integer 1 still equals the default 1.0.
  whole->termination = 1;
  EXPECT_TRUE(base == *whole);
}

// Each of the five partial factors refuses values below one, NaN and infinity, both at
// construction and when set by name.
TEST(RopeLoopAnalysisData, PartialFactorsBelowOneAreRefusedWhenSet) {
  const velm::ClassInfo& info = RopeLoopAnalysisData::static_class_info();
  struct Row {
    Value value;
    const char* message;  // after the field's name
  };
  // Values below one get a "1 or larger" message, while NaN and infinity are reported as not being
  // a number.
  const Row rows[] = {{Value(-1.2), " should be 1 or larger, got -1.2"},
                      {Value(0), " should be 1 or larger, got 0"},
                      {Value(0.99), " should be 1 or larger, got 0.99"},
                      {Value(std::nan("")), " should be a number, got nan"},
                      {Value(INFINITY), " should be a number, got inf"}};
  for (const char* field :
       {"lifting", "consequence", "material", "termination", "wear_and_application"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(field) + " = " + velm::repr(row.value));
      EXPECT_VELM_ERROR(info.construct({{}, {{field, row.value}}}), "ValueError",
                        field + std::string(row.message));
      RopeLoopAnalysisData data;
      EXPECT_VELM_ERROR(data.set_field(field, row.value), "ValueError",
                        field + std::string(row.message));
      // A refused set leaves the record equal to its default.
      EXPECT_TRUE(data == RopeLoopAnalysisData());
    }
    // 1 is the least factor there is.
    RopeLoopAnalysisData data;
    // One is accepted as the lower bound and is stored as the integer given.
    data.set_field(field, Value(1));
    EXPECT_EQ(data.get_field(field), Value(1));
  }
}

// One tolerance text, with the rope length and diameter it is applied to and the result in metres.
struct ToleranceCase {
  const char* text;
  double length;       // [m]
  double diameter_mm;  // [mm]
  double expected_m;
};

TEST(RopeLoopAnalysisData, ToleranceTextsThatRead) {
  // Worked values: "2.0d" is 2.0 × 40 mm = 0.08 m, and "2%" of 10 m is 0.2 m. "+1.5E0d" is 1.5 ×
  // 52.5 mm = 0.07875 m, and ".5%" of 10 m is 0.05 m. "1e-400" is too small for a double and reads
  // as 0.
  const ToleranceCase cases[] = {
      {"2.0d", 20.0, 40.0, 0.08},  // the default: two rope diameters
      {"2%", 10.0, 40.0, 0.2},     //
      {"0.25", 10.0, 40.0, 0.25},  // metres, whatever the length and diameter
      {"0.25", 99.0, 76.0, 0.25},  //
      {"2 %", 10.0, 40.0, 0.2},    // blanks around the number
      {"2 d", 20.0, 40.0, 0.08},   //
      {" 2d", 20.0, 40.0, 0.08},   //
      {"\t3\n", 20.0, 40.0, 3.0},  //
      {"-2d", 20.0, 40.0, -0.08},  // neither sign nor size is restricted
      {"1e1d", 20.0, 40.0, 0.4},   //
      {"+1.5E0d", 20.0, 52.5, 0.07875}, {".5%", 10.0, 40.0, 0.05},  //
      {"1.", 10.0, 40.0, 1.0},                                      //
      {"1e-400", 10.0, 40.0, 0.0},                                  // below the smallest real: zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RopeLoopAnalysisData data;
    data.length_tolerance_str = c.text;
    EXPECT_EQ(data.length_tolerance_m(c.length, c.diameter_mm), c.expected_m);

    RopeLoopAnalysisData checked;
    checked.check_and_set_length_tolerance(c.text);
    EXPECT_EQ(checked.length_tolerance_str, c.text);  // stored exactly as given, blanks included
  }
}

// A parameterised fixture over the refused tolerance texts listed in INSTANTIATE_TEST_SUITE_P
// below.
class RefusedTolerance : public velm::testing::ChannelTest,
                         public ::testing::WithParamInterface<const char*> {};

// Each refused text raises the same ValueError through every entry point and never replaces a
// valid value.
TEST_P(RefusedTolerance, KeepsTheOldTextAndNames) {
  const std::string text = GetParam();
  RopeLoopAnalysisData data;
  // A valid value is set first, so the test can see that the refused text does not overwrite it.
  data.check_and_set_length_tolerance("3%");
  EXPECT_VELM_ERROR(data.check_and_set_length_tolerance(text), "ValueError", kInvalid + text);
  EXPECT_EQ(data.length_tolerance_str, "3%");

  // The field by name and the record's constructor refuse it alike, so no model holds it.
  EXPECT_VELM_ERROR(data.set_field("length_tolerance_str", Value(text)), "ValueError",
                    kInvalid + text);
  EXPECT_EQ(data.length_tolerance_str, "3%");
  EXPECT_VELM_ERROR(
      RopeLoopAnalysisData::static_class_info().construct({{}, {{"length_tolerance_str", text}}}),
      "ValueError", kInvalid + text);

  // A text that code wrote straight into the field fails when the tolerance is used.
  RopeLoopAnalysisData record;
  // Writing the field directly skips the check, so the error only appears when the tolerance is
  // computed or shown.
  record.length_tolerance_str = text;
  EXPECT_VELM_ERROR(record.length_tolerance_m(20.0, 40.0), "ValueError", kInvalid + text);
  EXPECT_VELM_ERROR(record.length_tolerance_human_readable(20.0, 40.0), "ValueError",
                    kInvalid + text);
}

// A percentage whose size is 100 or more is refused, whatever its sign or spelling; metre and
// diameter values have no such bound.
TEST(RopeLoopAnalysisData, APercentageOfTheWholeLengthOrMoreIsRefused) {
  // It would vary the length to nothing or less.
  for (const char* text : {"100%", "-100%", "1e308%", "150 %", "1e2%"}) {
    SCOPED_TRACE(text);
    const std::string message =
        "length_tolerance_str must be a percentage of the length below 100%, got " +
        velm::repr_str(text);
    RopeLoopAnalysisData data;
    EXPECT_VELM_ERROR(data.check_and_set_length_tolerance(text), "ValueError", message);
    EXPECT_VELM_ERROR(data.set_field("length_tolerance_str", Value(text)), "ValueError", message);
    EXPECT_VELM_ERROR(
        RopeLoopAnalysisData::static_class_info().construct({{}, {{"length_tolerance_str", text}}}),
        "ValueError", message);
    // Each refusal leaves the default "2.0d" in place.
    EXPECT_EQ(data.length_tolerance_str, "2.0d");
  }
  // Sizes just under 100% are accepted, as are "100" metres and "100" diameters.
  for (const char* text : {"99.9%", "-99%", "100", "100d"}) {
    SCOPED_TRACE(text);
    RopeLoopAnalysisData data;
    data.set_field("length_tolerance_str", Value(text));
    EXPECT_EQ(data.length_tolerance_str, text);
  }
}

// Refused forms include a blank after the suffix ("2d "), an upper-case D, other units, a bare or
// doubled suffix, a comma as the decimal mark, digit separators, NaN and infinity spellings, hex,
// and overflow ("1e400"). An underflow such as "1e-400" is read as zero instead.
INSTANTIATE_TEST_SUITE_P(Texts, RefusedTolerance,
                         ::testing::Values("2d ", "2D", "2 m", "23m", "", "d", "%", " ", "2dd",
                                           "2%d", ".", "+", "-d", "1e", "e5", "1e+", "2,5", "1 000",
                                           "1_000", "nan", "inf", "-inf", "infinity", "nand",
                                           "inf%", "0x10", "1e400", "1e400d"));

TEST(RopeLoopAnalysisData, ScriptMethodsTakeKeywords) {
  Value data = RopeLoopAnalysisData::static_class_info().construct({});
  velm::Object& obj = *data.as_object();
  // Keyword call from a script: the default two diameters at 40 mm gives 0.08 m.
  Value m = obj.get_attr("length_tolerance_m")
                .as_object()
                ->call({{}, {{"length", 20}, {"diameter_mm", 40}}});
  EXPECT_EQ(velm::repr(m), "0.08");

  auto set = obj.get_attr("check_and_set_length_tolerance");
  set.as_object()->call({{"5%"}, {}});
  EXPECT_EQ(obj.get_attr("length_tolerance_str"), Value("5%"));
  // A non-text value is refused with a TypeError, and the earlier "5%" is kept.
  EXPECT_VELM_ERROR(set.as_object()->call({{2.5}, {}}), "TypeError",
                    "value should be str, got float 2.5");
  EXPECT_EQ(obj.get_attr("length_tolerance_str"), Value("5%"));
}

// The readable form shows the factor times the diameter, or the percentage of the length. For a
// plain metre value it is the number itself.
TEST(RopeLoopAnalysisData, HumanReadableTolerance) {
  struct Case {
    const char* text;
    double length;
    double diameter_mm;
    Value expected;
  };
  // Worked forms: "2d" reads as "2.0 x 52.5mm", and "1e1d" as "10.0 x 40mm". Percentages print one
  // decimal and the length three decimals, so " 1 %" with 12.3456 m gives "1.0% of 12.346m".
  const Case cases[] = {
      {"2.0d", 20.0, 40.0, Value("2.0 x 40mm")},
      {"2d", 20.0, 52.5, Value("2.0 x 52.5mm")},
      {"1e1d", 20.0, 40.0, Value("10.0 x 40mm")},
      {"2.5%", 20.0, 40.0, Value("2.5% of 20.000m")},
      {" 1 %", 12.3456, 40.0, Value("1.0% of 12.346m")},
      {"0.25", 20.0, 40.0, Value(0.25)},  // metres: the number itself, so the report adds no remark
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RopeLoopAnalysisData data;
    data.length_tolerance_str = c.text;
    const Value form = data.length_tolerance_human_readable(c.length, c.diameter_mm);
    // The kind is checked so that the metre case is a number, not the text "0.25".
    EXPECT_EQ(form.kind(), c.expected.kind());
    EXPECT_EQ(form, c.expected);
  }
}

}  // namespace
}  // namespace velm_rigging
