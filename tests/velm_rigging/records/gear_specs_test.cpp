// Tests for velm_rigging/records/gear_specs: the rope-loop records, wire property estimation, eye
// geometry and length definitions, stiffness and totals, and the functions as scripts call them.

#include "velm_rigging/records/gear_specs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "tests/support/test_support.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/script/interpreter.h"

namespace velm_rigging {
namespace {

using velm::Args;
using velm::Num;
using velm::Value;
using velm::testing::ChannelTest;

// Used to build expected wire lengths from circles: a wire that wraps a circle of radius r is
// 2*pi*r long, as in the grommet and full-circle eye checks below.
constexpr double pi = std::numbers::pi;
// Kept word for word as the module raises it, because EXPECT_VELM_ERROR compares the whole text.
// Expected whenever none of diameter, MBL, EA or kgm is known, as for an HMPE rope whose diameter
// and MBL_total are both -1.
constexpr const char* kCanNotDerive =
    "Can not derive wire properties - specify at least on of the following: diameter, MBL, EA or "
    "kgm";

// A steel IWRC sling of ultimate length 10 m, rope 40 mm, eyes 1.0 m and splices 1.5 m.
RopeLoopUserProperties sling_10m() {
  // Starts from the default record, a grommet, and turns it into a sling. TotalsOfASling,
  // SlingWireLengthsFromUserData and the text round trip all build on it, so changing a value here
  // moves their expected numbers (for example the total wire length 15.126463732813459).
  RopeLoopUserProperties data;
  data.type = SLING;
  data.length = 10;
  data.diameter = 40;
  data.eyeA_length = data.eyeB_length = 1.0;
  data.spliceA_length = data.spliceB_length = 1.5;
  return data;
}

// The base class supplies take_warnings(), capture_ and console_lines(), which the checks on
// warnings and printed output read.
class GearSpecs : public ChannelTest {
 protected:
  // Registers the module again before each case. call() looks the module up by name in
  // script_modules(), and the registry case reads VELM_ADDITIONAL_RUNTIME_MODULES(), so both
  // depend on this step.
  void SetUp() override { gear_specs::register_module(); }
};

// Builds a record the way a script does, through its ClassInfo. Args is a pair of a positional
// list and a keyword map, for example {{12.5, NOMINAL_LENGTH}, {{"type", SLING}}}, so binding,
// type checks and their errors are the ones scripts meet.
Value construct(const velm::ClassInfo& info, const Args& args) {
  return info.construct(args);
}

// A function of the module as scripts call it.
Value call(const std::string& name, const Args& args) {
  // Goes through the function's script object instead of the C++ function, so keyword binding,
  // argument type checks and their TypeError texts are exercised. .at() throws if the module or
  // the name is not registered.
  return velm::script_modules().at("velm_rigging.gear_specs").at(name).as_object()->call(args);
}

// ---------------------------------------------------------------------------------------------------
// Records

TEST_F(GearSpecs, DefaultUserDataWritesItsTextForm) {
  // The default is a steel IWRC grommet of 20 mm rope with ultimate length 20. Each -1 marks a
  // value that is unknown and left to estimation.
  const RopeLoopUserProperties data;
  EXPECT_EQ(data.repr(),
            "RopeLoopUserProperties(length=20, length_definition='Ultimate length', "
            "type='Grommet', poslist_ID='1', poslist_remarks='', wire_type='Steel IWRC', "
            "diameter=20, MBL_total=-1, kgm=-1, EA=-1, spliceA_length=-1, spliceB_length=-1, "
            "eyeA_length=-1, eyeB_length=-1)");
  // label is the fifteenth field, yet the text form above writes only the first fourteen, so
  // field_names() and repr() differ by exactly that field.
  EXPECT_EQ(data.field_names().back(), "label");
  EXPECT_EQ(data.field_names().size(), 15u);
  // Built with no arguments in scripts: the same record, label included.
  const Value built = construct(RopeLoopUserProperties::static_class_info(), {});
  // The label is not part of the text form, so the two texts can match while the built record
  // still carries its own label.
  EXPECT_EQ(velm::repr(built), data.repr());
  EXPECT_EQ(built.as<RopeLoopUserProperties>()->label, "OBSOLETE");
}

TEST_F(GearSpecs, RealLengthKeepsItsKindAndStaysEqual) {
  RopeLoopUserProperties data;
  // 20.0 is a real: the text writes "20.0" where the default writes "20". Equality compares the
  // number only, so the record still equals the default until the value itself changes.
  data.length = 20.0;
  EXPECT_NE(data.repr().find("(length=20.0, "), std::string::npos);
  EXPECT_EQ(data, RopeLoopUserProperties());
  data.length = 20.5;
  EXPECT_FALSE(data == RopeLoopUserProperties());
}

TEST_F(GearSpecs, LabelIsNeitherWrittenNorCompared) {
  // The two records differ only in label, which is neither compared nor written.
  RopeLoopUserProperties a, b;
  b.label = "other";
  EXPECT_EQ(a, b);
  EXPECT_EQ(b.repr().find("label"), std::string::npos);
}

TEST_F(GearSpecs, RemarksAreQuotedSoTheyReadBack) {
  struct Row {
    std::string remarks;
    std::string written;
  };
  // Quoting follows the usual string repr: double quotes when the text holds a single quote and no
  // double quote, otherwise single quotes with \' escaped, and a newline written as \n.
  const Row rows[] = {
      {"it's", "poslist_remarks=\"it's\""},
      {"it's \"x\"", "poslist_remarks='it\\'s \"x\"'"},
      {"a\nb", "poslist_remarks='a\\nb'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.remarks);
    RopeLoopUserProperties data;
    data.poslist_remarks = row.remarks;
    // The search includes the following ", wire_type=", so the closing quote must be there and
    // nothing else may be written after the remarks.
    EXPECT_NE(data.repr().find(row.written + ", wire_type="), std::string::npos) << data.repr();
  }
}

TEST_F(GearSpecs, RecordsAreBuiltByPositionOrByName) {
  // The first two positional arguments bind to length and length_definition. diameter, given
  // neither way, keeps its default of 20.
  const Value v =
      construct(RopeLoopUserProperties::static_class_info(),
                {{12.5, NOMINAL_LENGTH}, {{"type", SLING}, {"EA", 100}, {"label", "old"}}});
  const auto data = v.as<RopeLoopUserProperties>();
  EXPECT_EQ(data->length.repr(), "12.5");
  EXPECT_EQ(data->length_definition, NOMINAL_LENGTH);
  EXPECT_EQ(data->type, SLING);
  EXPECT_EQ(data->EA.repr(), "100");
  EXPECT_EQ(data->label, "old");
  EXPECT_EQ(data->diameter.repr(), "20");

  // main, eyeA and eyeB come by position and the rest by keyword; each value keeps its kind, so
  // 5.0 is written "5.0" and 2 is written "2".
  const Value lengths =
      construct(SlingWireLengths::static_class_info(),
                {{5.0, 2, 2}, {{"spliceA", 1.5}, {"spliceB", 1.5}, {"total_for_weight", 15}}});
  EXPECT_EQ(velm::repr(lengths),
            "SlingWireLengths(main=5.0, eyeA=2, eyeB=2, spliceA=1.5, spliceB=1.5, "
            "total_for_weight=15)");
}

TEST_F(GearSpecs, ConstructionErrors) {
  const auto& user = RopeLoopUserProperties::static_class_info();
  // A misspelled keyword is refused, and the hint names the nearest field.
  EXPECT_VELM_ERROR(construct(user, {{}, {{"lenght", 1}}}), "TypeError",
                    "RopeLoopUserProperties() got an unexpected keyword argument 'lenght'\n\nhint: "
                    "did you mean 'length'?");
  // Sixteen positional values is one more than the fifteen fields, label included, and the message
  // gives the allowed range 0 to 15.
  EXPECT_VELM_ERROR(construct(user, {velm::ValueList(16, Value(1)), {}}), "TypeError",
                    "RopeLoopUserProperties() takes from 0 to 15 positional arguments but 16 were "
                    "given");
  // ResolvedWireProperties needs five positional values; with four, the fifth, MBL_wire, is named
  // as missing.
  EXPECT_VELM_ERROR(construct(ResolvedWireProperties::static_class_info(), {{1, 2, 3, 4}, {}}),
                    "TypeError",
                    "ResolvedWireProperties() missing 1 required positional argument: 'MBL_wire'");
  EXPECT_VELM_ERROR(construct(SlingWireLengths::static_class_info(), {{1, 2, 3, 4, 5}, {}}),
                    "TypeError",
                    "SlingWireLengths() missing 1 required positional argument: "
                    "'total_for_weight'");
  // All four fields of the totals record are required; with none given, all four are listed in
  // field order.
  EXPECT_VELM_ERROR(construct(RopeLoopResolvedTotalProperties::static_class_info(), {{}, {}}),
                    "TypeError",
                    "RopeLoopResolvedTotalProperties() missing 4 required positional arguments: "
                    "'k_total_over_EA', 'total_wire_length', 'mass', and 'k_total'");
  // Typed fields refuse a value of the wrong kind, naming the field.
  EXPECT_VELM_ERROR(construct(user, {{"20"}, {}}), "TypeError",
                    "length should be a number, got str '20'");
  EXPECT_VELM_ERROR(construct(user, {{}, {{"poslist_ID", 7}}}), "TypeError",
                    "poslist_ID should be str, got int 7");
  // A length that no definition measures is refused, by name and by position alike.
  const std::string definitions =
      "length_definition should be one of 'Ultimate length', 'Nominal length' or 'Circumference "
      "length', got 'Nonsense'";
  // The same check runs whether the definition comes by keyword, by position or through set_field.
  EXPECT_VELM_ERROR(construct(user, {{}, {{"length_definition", "Nonsense"}}}), "AssertionError",
                    definitions);
  EXPECT_VELM_ERROR(construct(user, {{20, "Nonsense"}, {}}), "AssertionError", definitions);
  RopeLoopUserProperties record;
  // After the refused set_field, the check on the next line confirms that the record keeps
  // ULTIMATE_LENGTH: a failed assignment writes nothing.
  EXPECT_VELM_ERROR(record.set_field("length_definition", Value("Nonsense")), "AssertionError",
                    definitions);
  EXPECT_EQ(record.length_definition, ULTIMATE_LENGTH);

  // A breaking load is positive, or -1 to have it estimated; 0 and other negatives are refused.
  for (const Value& mbl : {Value(0), Value(0.0), Value(-2), Value(-0.5), Value(-1e-9),
                           Value(std::nan("")), Value(std::numeric_limits<double>::infinity())}) {
    // Zero, negatives other than -1, NaN and infinity are all refused, and the message quotes the
    // value in its own repr, so Value(0) and Value(0.0) give different texts.
    SCOPED_TRACE(velm::repr(mbl));
    const std::string message =
        "MBL_total must be a positive breaking load [t], or -1 to estimate it, got " +
        velm::repr(mbl);
    EXPECT_VELM_ERROR(construct(user, {{}, {{"MBL_total", mbl}}}), "ValueError", message);
    EXPECT_VELM_ERROR(record.set_field("MBL_total", mbl), "ValueError", message);
    // After every refused value MBL_total is still -1, the default, because no failed set_field
    // has written anything.
    EXPECT_EQ(record.MBL_total, velm::Num(-1));
  }
  // Both -1 and -1.0 mean "estimate"; the accepted values read back as given, kind included, as
  // Value equality compares them.
  for (const Value& mbl : {Value(-1), Value(-1.0), Value(0.001), Value(25.6)}) {
    record.set_field("MBL_total", mbl);
    EXPECT_EQ(record.get_field("MBL_total"), mbl);
  }
}

TEST_F(GearSpecs, RecordsOfDifferentTypesAreNotEqual) {
  // The wire record gets four values by position and MBL_wire by keyword, while the totals record
  // takes four by position.
  const Value wire =
      construct(ResolvedWireProperties::static_class_info(), {{1, 2, 3, 4}, {{"MBL_wire", 5}}});
  const Value totals =
      construct(RopeLoopResolvedTotalProperties::static_class_info(), {{1, 2, 3, 4}, {}});
  const Value same =
      construct(ResolvedWireProperties::static_class_info(), {{1.0, 2, 3, 4, 5.0}, {}});
  // Records of different types are never equal, even with the same numbers in their fields.
  EXPECT_NE(wire, totals);
  EXPECT_NE(Value(std::make_shared<RopeLoopUserProperties>()), wire);
  // An int and a real with the same value compare equal, so 1 and 1.0, and 5 and 5.0, make equal
  // records.
  EXPECT_EQ(wire, same);
}

TEST_F(GearSpecs, RegistryHoldsTheFourRecordsInOrder) {
  const auto keys = velm::VELM_ADDITIONAL_RUNTIME_MODULES().keys();
  const std::vector<std::string> expected{"RopeLoopUserProperties",
                                          "RopeLoopResolvedTotalProperties", "SlingWireLengths",
                                          "ResolvedWireProperties"};
  // Only the order of the four records is checked, not where they start. ASSERT_GE makes sure four
  // entries follow the first one before the slice is taken.
  const auto first = std::find(keys.begin(), keys.end(), expected.front());
  ASSERT_GE(keys.end() - first, 4);
  EXPECT_EQ(std::vector<std::string>(first, first + 4), expected);
  // The registry holds a pointer to the one static ClassInfo, not a copy, so the pointers are
  // compared.
  EXPECT_EQ(velm::VELM_ADDITIONAL_RUNTIME_MODULES().at("SlingWireLengths"),
            &SlingWireLengths::static_class_info());
}

// ---------------------------------------------------------------------------------------------------
// Wire property estimation

struct EstimateRow {
  // The key names both the make and the kind of item; the rows show it matched without regard to
  // case ("steel iwrc grommet").
  const char* name;
  const char* key;
  // Inputs are Num, so -1 (unknown) and the kind of each given value are passed through as a
  // script would pass them.
  Num dia, MBL, EA, kgm;
  // Expected outputs; MBL_wire is the load of one wire, and a grommet's MBL_total is twice it.
  double dia_out, MBL_total, EA_out, kgm_out, MBL_wire;
};

// EA and kgm of a 20 mm steel IWRC rope: steel area 0.68 x pi x 1e-4 m2.
constexpr double kSteelEA20 = 27344.422456845565;
constexpr double kSteelKgm20 = 1.6769821584862319;

TEST_F(GearSpecs, EstimatesEachFamilyFromOneKnownValue) {
  // Each row gives one known value and expects the rest. A grommet's MBL_total is twice MBL_wire
  // (51.2 = 2 x 25.6), while EA and kgm match the sling of the same rope. In the last two rows all
  // four values are given and pass through unchanged, even for an unknown make; MBL_wire is still
  // halved for the grommet, 8 giving 4.
  const EstimateRow rows[] = {
      {"steel sling from dia", "STEEL IWRC SLING", 20, -1, -1, -1, 20, 25.6, kSteelEA20,
       kSteelKgm20, 25.6},
      {"steel grommet from dia", "STEEL IWRC GROMMET", 20, -1, -1, -1, 20, 51.2, kSteelEA20,
       kSteelKgm20, 25.6},
      {"steel sling from MBL", "STEEL IWRC SLING", -1, 25.6, -1, -1, 20, 25.6, kSteelEA20,
       kSteelKgm20, 25.6},
      {"steel sling from EA", "STEEL IWRC SLING", -1, -1, kSteelEA20, -1, 20, 25.6, kSteelEA20,
       kSteelKgm20, 25.6},
      {"steel sling from kgm", "Steel IWRC Sling", -1, -1, -1, kSteelKgm20, 20, 25.6, kSteelEA20,
       kSteelKgm20, 25.6},
      {"steel grommet from MBL", "steel iwrc grommet", -1, 51.2, -1, -1, 20, 51.2, kSteelEA20,
       kSteelKgm20, 25.6},
      {"HMPE sling from dia", "HMPE Sling", 20, -1, -1, -1, 20, 25.6, 7534.080000000001, 0.1676,
       25.6},
      {"HMPE grommet from MBL", "HMPE Grommet", -1, 51.2, -1, -1, 20, 51.2, 7534.080000000001,
       0.1676, 25.6},
      {"HMPE sling from kgm", "HMPE Dyneema sling", -1, -1, -1, 0.1676, 20, 25.6, 7534.080000000001,
       0.1676, 25.6},
      {"cable-laid sling at 24 mm", "CABLE-LAID SLING", 24, -1, -1, -1, 24, 16.75,
       18375.451891000215, 1.8782200175045796, 16.75},
      {"cable-laid sling below the table", "Cable-laid Sling", 20, -1, -1, -1, 20, 16.75,
       12760.730479861262, 1.3043194566004024, 16.75},
      {"cable-laid sling above the table", "CABLE-LAID SLING", 700, -1, -1, -1, 700, 11550,
       15631894.837830044, 1597.7913343354928, 11550},
      {"cable-laid sling between rows", "CABLE-LAID SLING", 100, -1, -1, -1, 100,
       310.80400000000003, 319018.2619965316, 32.60798641501007, 310.80400000000003},
      {"cable-laid grommet", "CABLE-LAID GROMMET", 100, -1, -1, -1, 100, 770.1120000000001,
       319018.2619965316, 32.60798641501007, 385.05600000000004},
      {"cable-laid sling from MBL", "CABLE-LAID SLING", -1, 16.75, -1, -1, 24, 16.75,
       18375.451891000215, 1.8782200175045796, 16.75},
      {"cable-laid sling from EA", "CABLE-LAID SLING", -1, -1, 319018.2619965316, -1, 100,
       310.80400000000003, 319018.2619965316, 32.60798641501007, 310.80400000000003},
      {"zero dia is reported as 0", "STEEL IWRC SLING", 0, 25.6, -1, -1, 0, 25.6, kSteelEA20,
       kSteelKgm20, 25.6},
      {"zero kgm is reported as 0", "STEEL IWRC SLING", 20, -1, -1, 0, 20, 25.6, kSteelEA20, 0,
       25.6},
      {"zero MBL of a grommet", "STEEL IWRC GROMMET", 20, 0, -1, -1, 20, 0, kSteelEA20, kSteelKgm20,
       0},
      {"all given, unknown make", "Wooden Grommet", 10, 8, 100, 2, 10, 8, 100, 2, 4},
      {"all given, sling", "anything", 10, 8, 100, 2, 10, 8, 100, 2, 8},
  };
  for (const EstimateRow& row : rows) {
    SCOPED_TRACE(row.name);
    // estimate_wire_properties returns an optional; every row here must resolve, so an empty
    // result stops the row before value() is read.
    const auto r = estimate_wire_properties(row.key, row.dia, row.MBL, row.EA, row.kgm);
    ASSERT_TRUE(r.has_value());
    EXPECT_DOUBLE_EQ(r->dia.value(), row.dia_out);
    EXPECT_DOUBLE_EQ(r->MBL_total.value(), row.MBL_total);
    EXPECT_DOUBLE_EQ(r->EA.value(), row.EA_out);
    EXPECT_DOUBLE_EQ(r->kgm.value(), row.kgm_out);
    EXPECT_DOUBLE_EQ(r->MBL_wire.value(), row.MBL_wire);
    // Every value of a result is a real, whatever kind was passed in.
    EXPECT_TRUE(r->dia.is_real() && r->MBL_total.is_real() && r->EA.is_real() && r->kgm.is_real() &&
                r->MBL_wire.is_real());
  }
}

TEST_F(GearSpecs, EstimateFromUserDataUsesMakeAndKind) {
  // The default record resolves to a 20 mm steel grommet, MBL_total 51.2 as in the table above.
  RopeLoopUserProperties data;  // steel IWRC grommet of 20 mm rope
  const auto r = estimate_wire_properties_from_user_data(data);
  ASSERT_TRUE(r.has_value());
  EXPECT_DOUBLE_EQ(r->MBL_total.value(), 51.2);
  data.wire_type = HMPE;
  data.diameter = -1;
  // HMPE with neither diameter nor MBL gives an empty result here, where the steel call below
  // raises.
  EXPECT_FALSE(estimate_wire_properties_from_user_data(data).has_value());
}

TEST_F(GearSpecs, EstimateErrors) {
  // The doubled space leaves a make of 'Steel IWRC ' with its trailing space. The message quotes
  // the key upper-cased, and the hint quotes the make as written.
  EXPECT_VELM_ERROR(estimate_wire_properties("Steel IWRC  Sling", 20), "ValueError",
                    "Unknown wire type: STEEL IWRC  SLING, known types are Slings and grommets "
                    "made from Steel IWRC or Cable-laid or HMPE\n\nhint: wire type 'Steel IWRC ': "
                    "did you mean 'Steel IWRC'?");
  // With nothing given, steel and cable-laid raise, and HMPE returns an empty result instead.
  EXPECT_VELM_ERROR(estimate_wire_properties("STEEL IWRC SLING"), "ValueError",
                    "Could not determine all wire properties from the provided data");
  // A zero diameter together with a zero MBL leaves nothing to estimate from for a cable-laid
  // grommet.
  EXPECT_VELM_ERROR(estimate_wire_properties("CABLE-LAID GROMMET", 0, 0, -1, -1), "ValueError",
                    "Could not determine all wire properties from the provided data");
  EXPECT_FALSE(estimate_wire_properties("HMPE SLING").has_value());
  EXPECT_FALSE(estimate_HMPE("HMPE GROMMET", 0, -1, -1, 0).has_value());
  // NaN is refused as a diameter and named in the message.
  EXPECT_VELM_ERROR(estimate_wire_properties("STEEL IWRC SLING", NAN), "ValueError",
                    "dia should be a number, got nan");
}

TEST_F(GearSpecs, ImcaPinDiameterAtItsThresholds) {
  // The table in mm: -1 gives 0; 0 up to 150.9 gives 300; 151 up to 250.9 gives 500; 251 up to
  // 375.9 gives 750; 376 up to 500 gives 1000. These rows pin both sides of each step.
  const std::pair<double, int> rows[] = {{-1, 0},      {0, 300},     {150.9, 300},
                                         {151, 500},   {250.9, 500}, {251, 750},
                                         {375.9, 750}, {376, 1000},  {500, 1000}};
  for (const auto& [dia, pin] : rows) EXPECT_EQ(IMCA_pin_diameter(dia), pin) << dia;
  // No value in the table, -1 included, raises a warning.
  EXPECT_TRUE(take_warnings().empty());
  // Above 500 mm the pin is 0, with one UserWarning per call.
  EXPECT_EQ(IMCA_pin_diameter(500.1), 0);
  EXPECT_EQ(take_warnings(), std::vector<std::string>{"Exceeds defined range"});
  EXPECT_EQ(capture_.warnings().back().category, velm::WarningCategory::UserWarning);
}

// ---------------------------------------------------------------------------------------------------
// Eye geometry

TEST_F(GearSpecs, EyeOfZeroWireDiameter) {
  // With Le = 1 and r = 0.5 the legs vanish and the wire is the pi of a half turn plus a half turn
  // round the circle. With r = 0 the wire is two straight legs of 1 m, 2.0.
  EXPECT_DOUBLE_EQ(_wire_length_in_eye_zero_wire_dia(1.0, 0.5), pi);
  EXPECT_DOUBLE_EQ(_wire_length_in_eye_zero_wire_dia(1.0, 0), 2.0);
  // An eye no longer than twice its radius, 0.9 against 1.0 here, is refused.
  EXPECT_VELM_ERROR(_wire_length_in_eye_zero_wire_dia(0.9, 0.5), "ValueError",
                    "Length of the eye (= 0.9) shall be more than 2 times radius of the eye (=0.5");
  // Values are quoted in the kind they were given.
  EXPECT_VELM_ERROR(_wire_length_in_eye_zero_wire_dia(0, 1), "ValueError",
                    "Length of the eye (= 0) shall be more than 2 times radius of the eye (=1");
  // A rope of no diameter on a pin of none: an eye of length 0 holds no wire.
  EXPECT_EQ(_wire_length_in_eye_zero_wire_dia(0, 0), 0.0);
  // Negative radii have no geometry; the legs would have no real length.
  EXPECT_VELM_ERROR(_wire_length_in_eye_zero_wire_dia(-0.5, -0.5), "ValueError",
                    "Can not determine the wire length of the eye (Le = -0.5, r = -0.5): square "
                    "root of the negative number -0.25");
}

TEST_F(GearSpecs, EyeLengthAndWireLengthRoundTrip) {
  struct Row {
    double eye, wire_dia, pin_dia;  // [m]
  };
  // The row with 0.3201 sits 0.0001 m above the shortest eye for a 40 mm rope on a 300 mm pin (0.3
  // + 0.02 = 0.32). The last row has neither a rope nor a pin.
  const Row rows[] = {{1.0, 0.04, 0.3},    {0.5, 0.02, 0},    {3.0, 0.1, 1.0},
                      {0.3201, 0.04, 0.3}, {12.0, 0.2, 0.75}, {0.001, 0.0, 0.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.eye);
    const double wire = sling_eye_wire_length(row.eye, row.wire_dia, row.pin_dia);
    // sling_eye_length_from_wire_length inverts sling_eye_wire_length to 1e-9 over all the rows.
    EXPECT_NEAR(sling_eye_length_from_wire_length(wire, row.wire_dia, row.pin_dia), row.eye, 1e-9);
  }
  // Pins the absolute value; calc_k and the custom sling_wire_lengths case below expect this same
  // wire length for a 1 m eye on a 300 mm pin.
  EXPECT_NEAR(sling_eye_wire_length(1.0, 0.04, 0.3), 2.2681854692715384, 1e-15);
}

TEST_F(GearSpecs, EyeLengthAtTheFullCircleAndBeyondTheSearch) {
  // Wire that only wraps the pin: the eye is the pin plus half a rope.
  const double r = 0.5 * (0.04 + 0.3);
  // r = 0.17 m, the radius to the rope's centre line; the shortest eye is 2 x 0.17 - 0.02 = 0.32
  // m.
  EXPECT_NEAR(sling_eye_length_from_wire_length(2 * pi * r, 0.04, 0.3), 2 * r - 0.02, 1e-12);
  // 1.0 m of wire is less than the full wrap of 2 x pi x 0.17 = 1.068 m, so no eye fits.
  EXPECT_VELM_ERROR(sling_eye_length_from_wire_length(1.0, 0.04, 0.3), "ValueError",
                    "Length of the wire around the pin (= 1.0) is less than the circumferenec of "
                    "the pin (=1.0681415022205296");
  // A wire length far beyond what the search covers raises instead of returning a length.
  EXPECT_VELM_ERROR(sling_eye_length_from_wire_length(1e5, 0.04, 0), "ValueError",
                    "Can not determine inside length of eye for Lwire = 100000.0m, d_wire = 0.04m "
                    "and pin diameter 0m");
}

// ---------------------------------------------------------------------------------------------------
// Length definitions

TEST_F(GearSpecs, SlingUltimateAndNominalLengthsAreInverses) {
  // Nominal 20 m with 1 m eyes of a 40 mm rope gives an ultimate of 20.205 m, and the reverse call
  // returns to 20.
  const double ultimate = sling_ultimate_length(20, NOMINAL_LENGTH, 40, 1.0, 1.0);
  EXPECT_NEAR(ultimate, 20.204990792942773, 1e-9);
  EXPECT_NEAR(sling_nominal_length(ultimate, ULTIMATE_LENGTH, 40, 1.0, 1.0), 20.0, 1e-9);
  for (double dia : {20.0, 160.0, 300.0, 450.0}) {
    SCOPED_TRACE(dia);
    const double u = sling_ultimate_length(30, NOMINAL_LENGTH, dia, 2.0, 3.0);
    // The pin here follows the rope diameter through the IMCA table, from 300 mm at 20 mm up to
    // 1000 mm at 450 mm.
    EXPECT_GT(u, 30);  // the same rope makes longer eyes on thinner pins
    EXPECT_NEAR(sling_nominal_length(u, ULTIMATE_LENGTH, dia, 2.0, 3.0), 30, 1e-9);
  }
  // The own definition is returned as it is; the eyes are not looked at.
  EXPECT_EQ(sling_ultimate_length(20, ULTIMATE_LENGTH, 40, -1, -1), 20.0);
  // The eyes of -1 would fail if they were read, which shows the length is returned untouched.
  EXPECT_EQ(sling_nominal_length(20, NOMINAL_LENGTH, 40, -1, -1), 20.0);
  // Any other text converts as from nominal; eyes are not estimated here.
  EXPECT_NEAR(sling_ultimate_length(20, CUSTOM, 40, 1.0, 1.0), ultimate, 1e-12);
  // The eye is quoted as -1 + 0.02 = -0.98 (half of the 40 mm rope added), against a radius of
  // (0.3 + 0.04) / 2 = 0.17.
  EXPECT_VELM_ERROR(sling_ultimate_length(20, CUSTOM, 40, -1, 1.0), "ValueError",
                    "Length of the eye (= -0.98) shall be more than 2 times radius of the eye "
                    "(=0.16999999999999998");
}

TEST_F(GearSpecs, SlingWireLengths) {
  // Ultimate length measures on no pin. main = 10 - 1 - 1 - 3.9 - 3.9 = 0.2, and total_for_weight
  // = 0.2 + 2 x 2.0632 + 2 x (3.9 + 3.9) = 19.926.
  const SlingWireLengths l = sling_wire_lengths(10, ULTIMATE_LENGTH, 40, 1, 1, 3.9, 3.9);
  EXPECT_NEAR(l.main.value(), 0.2, 1e-12);
  EXPECT_DOUBLE_EQ(l.eyeA.value(), 2.0632318664067295);
  EXPECT_DOUBLE_EQ(l.eyeB.value(), 2.0632318664067295);
  EXPECT_DOUBLE_EQ(l.total_for_weight.value(), 19.92646373281346);
  EXPECT_EQ(l.spliceA.repr(), "3.9");

  // Splices pass through in their kind.
  const SlingWireLengths whole = sling_wire_lengths(10, ULTIMATE_LENGTH, 40, 1, 1, 2, 2);
  // Integer splices stay integers, while main, being computed, is a real.
  EXPECT_EQ(whole.spliceA.repr(), "2");
  EXPECT_TRUE(whole.main.is_real());

  // With pins of 300 and 500 mm, eyeA takes the 2.268 m of a 1 m eye on a 300 mm pin. main is 10 -
  // 1 - 1 - 1.5 - 1.5 = 5, and the total is 5 + 2.268 + 2.447 + 2 x 3 = 15.715.
  const SlingWireLengths custom = sling_wire_lengths(10, CUSTOM, 40, 1.0, 1.0, 1.5, 1.5, 300, 500);
  EXPECT_DOUBLE_EQ(custom.eyeA.value(), 2.2681854692715384);
  EXPECT_DOUBLE_EQ(custom.eyeB.value(), 2.446523133687902);
  EXPECT_DOUBLE_EQ(custom.total_for_weight.value(), 15.71470860295944);
  // The IMCA pin of a 40 mm rope is 300 mm.
  EXPECT_EQ(sling_wire_lengths(10, NOMINAL_LENGTH, 40, 1.0, 1.0, 1.5, 1.5),
            sling_wire_lengths(10, CUSTOM, 40, 1.0, 1.0, 1.5, 1.5, 300, 300));
}

TEST_F(GearSpecs, SlingWireLengthErrors) {
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* kind;
    const char* message;
  };
  // Checked first: in the second row eyes of -1 and splices of 0 would fail too, yet this message
  // comes first.
  const char* kUltimatePins = "Pin diameters are not used in ultimate length definition";
  // Each call raises a different error. The hints give the shortest eye as the pin plus half the
  // rope: 0 + 0.02 = 0.020 m on no pin, 0.3 + 0.02 = 0.320 m on a 300 mm pin. In the last row 1 +
  // 1 + 4 + 4 equals the whole 10 m, leaving no main part.
  const Row rows[] = {
      {"negative rope", [] { sling_wire_lengths(10, ULTIMATE_LENGTH, -1, 1, 1, 1, 1); },
       "ValueError", "Can not determine sling wire length for negative wire diameter dia=-1.0mm"},
      {"pin with ultimate, before the other checks",
       [] { sling_wire_lengths(10, ULTIMATE_LENGTH, 40, -1, -1, 0, 0, std::nullopt, 300); },
       "AssertionError", kUltimatePins},
      {"pin with nominal", [] { sling_wire_lengths(10, NOMINAL_LENGTH, 40, 1, 1, 1, 1, 300); },
       "AssertionError", "Pin diameters are not used in nominal length definition"},
      {"custom without pin B", [] { sling_wire_lengths(10, CUSTOM, 40, 1, 1, 1, 1, 300); },
       "ValueError",
       "Custom definition of sling wire length requires pin diameters to be provided"},
      {"unknown definition", [] { sling_wire_lengths(10, CIRCUMFERENCE_LENGTH, 40, 1, 1, 1, 1); },
       "ValueError",
       "Definition shall be \"CUSTOM\", Ultimate length or Nominal length; not \"Circumference "
       "length\""},
      // The pin is the one the definition measures the eye on; the one it hangs on is not known
      // here, and the hint says so.
      {"eye A shorter than its pin",
       [] { sling_wire_lengths(10, ULTIMATE_LENGTH, 40, -1, 1, 1, 1); }, "ValueError",
       "Length of eyeA (-1m) should be more than pin diameter (0mm)"
       "\n\nhint: set the inside length of eye A, in m, with eyeA_length in the sling's "
       "RopeLoopUserProperties (-1, its default, is no length). Measured on a pin of 0 mm, as "
       "the length definition 'Ultimate length' measures it, an eye of this 40 mm rope is at "
       "least 0.020 m long; the pin the eye hangs on is not known here, and the eye must also go "
       "round it"},
      {"eye B shorter than its pin",
       [] { sling_wire_lengths(10, CUSTOM, 40, 1, 0.2, 1, 1, 100, 300); }, "ValueError",
       "Length of eyeB (0.2m) should be more than pin diameter (300mm)"
       "\n\nhint: set the inside length of eye B, in m, with eyeB_length in the sling's "
       "RopeLoopUserProperties. Measured on a pin of 300 mm, as the length definition 'CUSTOM' "
       "measures it, an eye of this 40 mm rope is at least 0.320 m long; the pin the eye hangs "
       "on is not known here, and the eye must also go round it"},
      {"no splice A", [] { sling_wire_lengths(10, ULTIMATE_LENGTH, 40, 1, 1, 0, 1); }, "ValueError",
       "Length of spliceA (0m) should be more than 0"},
      {"negative splice B", [] { sling_wire_lengths(10, ULTIMATE_LENGTH, 40, 1, 1, 1, -0.5); },
       "ValueError", "Length of spliceB (-0.5m) should be more than 0"},
      {"eye holds its pin but not half a rope",
       [] { sling_wire_lengths(10, NOMINAL_LENGTH, 40, 0.3, 1, 1, 1); }, "ValueError",
       "Length of the eye (= 0.32) shall be more than 2 times radius of the eye "
       "(=0.16999999999999998\n\nhint: set the inside length of eye A, in m, with eyeA_length in "
       "the sling's RopeLoopUserProperties. Measured on a pin of 300 mm, as the length "
       "definition 'Nominal length' measures it, an eye of this 40 mm rope is at least 0.320 m "
       "long; the pin the eye hangs on is not known here, and the eye must also go round it"},
      {"no main part", [] { sling_wire_lengths(10, ULTIMATE_LENGTH, 40, 1, 1, 4, 4); },
       "ValueError",
       "Length of sling (10.0m) should be more than length of eyes and splices together"},
  };
  // row.call() is only invoked inside EXPECT_VELM_ERROR, so each row must raise, with both the
  // kind and the message matching.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_VELM_ERROR(row.call(), row.kind, row.message);
  }
}

TEST_F(GearSpecs, SlingWireLengthsFromUserData) {
  RopeLoopUserProperties data = sling_10m();
  // Without a diameter, the MBL of 102.4 t is used to estimate the rope, which resolves to the 40
  // mm rope, and the total matches sling_10m in TotalsOfASling.
  data.diameter = -1;
  data.MBL_total = 102.4;  // that of a 40 mm steel rope
  EXPECT_DOUBLE_EQ(sling_wire_length_from_user_data(data).total_for_weight.value(),
                   15.126463732813459);
  // A record has no pin diameters to give, so CUSTOM always fails here.
  data.length_definition = CUSTOM;
  EXPECT_VELM_ERROR(sling_wire_length_from_user_data(data), "ValueError",
                    "Custom definition of sling wire length requires pin diameters to be provided");
  // HMPE with no diameter and no MBL cannot be resolved, so the lengths are refused before any
  // geometry is computed.
  data.wire_type = HMPE;
  data.MBL_total = -1;
  EXPECT_VELM_ERROR(sling_wire_length_from_user_data(data), "ValueError", kCanNotDerive);
}

TEST_F(GearSpecs, GrommetLengthsOfA40mmRope) {
  // A 5 m ultimate grommet of 40 mm rope carries 2 x 5 + pi x 0.04 m of wire, and its
  // circumference length is that same wire length.
  const double wire = grommet_wire_length(5.0, ULTIMATE_LENGTH, 40);
  EXPECT_DOUBLE_EQ(wire, 10 + 0.04 * pi);
  EXPECT_EQ(grommet_circumference_length(5.0, ULTIMATE_LENGTH, 40), wire);
  const double nominal = grommet_nominal_length(5.0, ULTIMATE_LENGTH, 40);
  EXPECT_DOUBLE_EQ(nominal, 4.82876110196153);
  // Each definition converts to each other one and back to within 1e-12.
  EXPECT_NEAR(grommet_ultimate_length(nominal, NOMINAL_LENGTH, 40), 5.0, 1e-12);
  EXPECT_NEAR(grommet_ultimate_length(wire, CIRCUMFERENCE_LENGTH, 40), 5.0, 1e-12);
  EXPECT_NEAR(grommet_nominal_length(wire, CIRCUMFERENCE_LENGTH, 40), nominal, 1e-12);
  EXPECT_NEAR(grommet_wire_length(nominal, NOMINAL_LENGTH, 40), wire, 1e-12);
  // A straight part of exactly 0 is two half turns around the IMCA pins.
  EXPECT_DOUBLE_EQ(grommet_wire_length(0.3, NOMINAL_LENGTH, 40), 2 * pi * 0.17);
}

TEST_F(GearSpecs, GrommetDefinitionsRoundTripOverThePinTable) {
  // The diameters cover every pin step from 300 to 1000 mm.
  for (double dia : {20.0, 40.0, 160.0, 300.0, 450.0}) {
    SCOPED_TRACE(dia);
    const double wire = grommet_wire_length(10.0, ULTIMATE_LENGTH, dia);
    const double nominal = grommet_nominal_length(10.0, ULTIMATE_LENGTH, dia);
    EXPECT_NEAR(grommet_ultimate_length(nominal, NOMINAL_LENGTH, dia), 10.0, 1e-12);
    EXPECT_NEAR(grommet_ultimate_length(wire, CIRCUMFERENCE_LENGTH, dia), 10.0, 1e-12);
    EXPECT_NEAR(grommet_nominal_length(wire, CIRCUMFERENCE_LENGTH, dia), nominal, 1e-12);
    EXPECT_NEAR(grommet_circumference_length(nominal, NOMINAL_LENGTH, dia), wire, 1e-12);
  }
  // Beyond the IMCA table the pin is 0: nominal and ultimate agree, with a notice each time.
  EXPECT_DOUBLE_EQ(grommet_nominal_length(5.0, ULTIMATE_LENGTH, 600), 5.0);
  EXPECT_NEAR(sling_nominal_length(20, ULTIMATE_LENGTH, 600, 2.0, 2.0), 20, 1e-9);
  // One warning for each of the two calls above.
  EXPECT_EQ(take_warnings().size(), 2u);
}

TEST_F(GearSpecs, GrommetLengthErrors) {
  // Nominal definitions measure on the 300 mm pin of a 40 mm rope, and the ultimate definition on
  // no pin; a length at or below that pin is refused.
  EXPECT_VELM_ERROR(grommet_wire_length(0.29, NOMINAL_LENGTH, 40), "ValueError",
                    "Nominal length (0.29m) of grommet should be more than pin diameter (300mm)");
  EXPECT_VELM_ERROR(grommet_wire_length(-0.1, ULTIMATE_LENGTH, 40), "ValueError",
                    "Nominal length (-0.1m) of grommet should be more than pin diameter (0mm)");
  EXPECT_VELM_ERROR(grommet_nominal_length(0.1, ULTIMATE_LENGTH, 40), "ValueError",
                    "Nominal length (0.1m) of grommet should be more than pin diameter (300mm)");
  EXPECT_VELM_ERROR(grommet_ultimate_length(1, NOMINAL_LENGTH, 40), "ValueError",
                    "Length (1.0m) of grommet should be more than grommet diameter + pin diameter "
                    "(300mm)");
  // grommet_wire_length names the definitions by their text, while the other three functions name
  // them by their constant names; each message is compared in full.
  EXPECT_VELM_ERROR(grommet_wire_length(5, CUSTOM, 40), "ValueError",
                    "Definition shall be Circumference length, Ultimate length or Nominal length; "
                    "not \"CUSTOM\"");
  const std::string fixed_words =
      "Definition shall be CIRCUMFERENCE_LENGTH, ULTIMATE_LENGTH or NOMINAL_LENGTH; not \"CUSTOM\"";
  EXPECT_VELM_ERROR(grommet_circumference_length(5, CUSTOM, 40), "ValueError", fixed_words);
  EXPECT_VELM_ERROR(grommet_ultimate_length(5, CUSTOM, 40), "ValueError", fixed_words);
  EXPECT_VELM_ERROR(grommet_nominal_length(5, CUSTOM, 40), "ValueError", fixed_words);
}

// ---------------------------------------------------------------------------------------------------
// Stiffness and totals

TEST_F(GearSpecs, EyeStiffness) {
  // The wire lengths are those of a 1 m eye of 40 mm rope: 2 m and 2.0632 m on no pin (as
  // sling_wire_lengths gives above), and 2.268 m on a 300 mm pin.
  EXPECT_DOUBLE_EQ(calc_k(1, 2, 0, 0.02), 1.9992);
  EXPECT_DOUBLE_EQ(calc_k(1.0, 2.0632318664067295, 0, 0.02), 1.9379305181843225);
  EXPECT_DOUBLE_EQ(calc_k(1.0, 2.2681854692715384, 0.15, 0.02), 1.6929832467506607);
}

TEST_F(GearSpecs, SlingAndGrommetStiffness) {
  // The same figures give different stiffness under the two definitions, because nominal measures
  // the eyes on the 300 mm pin.
  EXPECT_NEAR(sling_total_stiffness_over_EA(10, ULTIMATE_LENGTH, 40, 1.0, 1.0, 1.5, 1.5),
              0.13276635470934658, 1e-12);
  EXPECT_NEAR(sling_total_stiffness_over_EA(10, NOMINAL_LENGTH, 40, 1.0, 1.0, 1.5, 1.5),
              0.13018550682051025, 1e-12);
  for (double dia : {20.0, 80.0})
    EXPECT_DOUBLE_EQ(grommet_total_stiffness_over_EA(20, CIRCUMFERENCE_LENGTH, dia), 0.2);
  for (const char* definition : {CUSTOM, CIRCUMFERENCE_LENGTH})
    EXPECT_VELM_ERROR(sling_total_stiffness_over_EA(10, definition, 40, -1, -1, -1, -1),
                      "ValueError",
                      std::string("Definition shall be Ultimate length or Nominal length; not \"") +
                          definition + "\"");
}

TEST_F(GearSpecs, StiffnessRefusesDegenerateParts) {
  // A zero-length grommet fails with the division error itself, not with a ValueError.
  EXPECT_VELM_ERROR(grommet_total_stiffness_over_EA(0, CIRCUMFERENCE_LENGTH, 40),
                    "ZeroDivisionError", "float division by zero");
  EXPECT_VELM_ERROR(grommet_total_stiffness_over_EA(0, ULTIMATE_LENGTH, 0), "ZeroDivisionError",
                    "float division by zero");
  SlingWireLengths l = sling_wire_lengths(10, ULTIMATE_LENGTH, 40, 1.0, 1.0, 1.5, 1.5);
  // A zero splice fails and is named in a ValueError.
  l.spliceA = 0;
  EXPECT_VELM_ERROR(sling_total_stiffness_over_EA_custom_dia(l, 40, 0, 0), "ValueError",
                    "Can not determine the stiffness of splice A: division by zero");
  // An eye whose wire only wraps its pin has no legs and no stiffness.
  l = sling_wire_lengths(10, ULTIMATE_LENGTH, 40, 1.0, 1.0, 1.5, 1.5);
  // This is the full wrap of a 300 mm pin (radius 150 mm, as passed below), which leaves eye B
  // with no legs; only the start of the message is fixed.
  l.eyeB = 2 * pi * 0.5 * (0.04 + 0.3);
  const velm::Error e =
      velm::testing::expect_error([&] { sling_total_stiffness_over_EA_custom_dia(l, 40, 0, 150); });
  EXPECT_EQ(e.kind(), "ValueError");
  EXPECT_EQ(e.message().rfind("Can not determine ", 0), 0u) << e.message();
}

TEST_F(GearSpecs, TotalsOfTheDefaultUserData) {
  // {} is the default grommet of 20 mm rope, 20 m ultimate. Its wire is 2 x 20 + pi x 0.02 =
  // 40.0628 m. Its mass is 1.677 kg/m x 40.0628 m / 1000 = 0.0672. k_total is 0.09984 x 27344.4 =
  // 2730.15.
  const RopeLoopResolvedTotalProperties t = rigging_item_properties_from_user_data({});
  EXPECT_DOUBLE_EQ(t.total_wire_length.value(), 40.0628318530718);
  EXPECT_DOUBLE_EQ(t.k_total_over_EA.value(), 0.09984316672045992);
  EXPECT_DOUBLE_EQ(t.mass.value(), 0.06718465423603531);
  EXPECT_DOUBLE_EQ(t.k_total.value(), 2730.15373023352);
  // k_total is a real even though every input was an integer.
  EXPECT_TRUE(t.k_total.is_real());
}

TEST_F(GearSpecs, TotalsOfASling) {
  RopeLoopUserProperties data = sling_10m();
  const RopeLoopResolvedTotalProperties t = rigging_item_properties_from_user_data(data);
  // Each splice counts twice in the wire that carries the mass.
  EXPECT_DOUBLE_EQ(t.total_wire_length.value(), 15.126463732813459);
  // A 40 mm steel rope has four times the area of the 20 mm one, so 6.708 kg/m x 15.126 m / 1000
  // gives 0.10147. k_total is 0.13277 (from SlingAndGrommetStiffness) x 4 x 27344.4.
  EXPECT_DOUBLE_EQ(t.mass.value(), 0.10146723920366889);
  EXPECT_NEAR(t.k_total.value(), 14521.677164911123, 1e-7);

  data.length_definition = CIRCUMFERENCE_LENGTH;
  // Circumference length applies only to grommets; a sling with it is refused before any geometry
  // is computed.
  EXPECT_VELM_ERROR(rigging_item_properties_from_user_data(data), "ValueError",
                    "Length of Sling can not be defined using Circumference length");
  data.length_definition = ULTIMATE_LENGTH;
  // An eye of -1 is refused, and the hint adds "(-1, its default, is no length)".
  data.eyeA_length = -1;
  EXPECT_VELM_ERROR(rigging_item_properties_from_user_data(data), "ValueError",
                    "Length of eyeA (-1m) should be more than pin diameter (0mm)\n\nhint: set "
                    "the inside length of eye A, in m, with eyeA_length in the sling's "
                    "RopeLoopUserProperties (-1, its default, is no length). Measured on a pin "
                    "of 0 mm, as the length definition 'Ultimate length' measures it, an eye of "
                    "this 40 mm rope is at least 0.020 m long; the pin the eye hangs on is not "
                    "known here, and the eye must also go round it");
  data.wire_type = HMPE;
  data.diameter = -1;
  EXPECT_VELM_ERROR(rigging_item_properties_from_user_data(data), "ValueError", kCanNotDerive);
  // An unknown make with no near match gets the message with no hint.
  data.wire_type = "Hemp";
  EXPECT_VELM_ERROR(rigging_item_properties_from_user_data(data), "ValueError",
                    "Unknown wire type: HEMP SLING, known types are Slings and grommets made "
                    "from Steel IWRC or Cable-laid or HMPE");
}

// An unknown wire type's message names the key upper-cased; its hint names the make as written
// and the make near it, or the item's kind; nothing for a make near none.
TEST_F(GearSpecs, AnUnknownWireTypeHintsTheMakeAsWrittenAndTheOneNearIt) {
  const std::string known =
      ", known types are Slings and grommets made from Steel IWRC or Cable-laid or HMPE";
  // The hint names the first part that is off: the make as written with its nearest known make, or
  // the item kind ("Slings" gives "Sling"). Makes near none, such as Hemp or Wire, get no hint.
  const std::pair<const char*, std::string> rows[] = {
      {"Steel-IWRC Sling",
       "STEEL-IWRC SLING" + known + "\n\nhint: wire type 'Steel-IWRC': did you mean 'Steel IWRC'?"},
      {"steel Grommet",
       "STEEL GROMMET" + known + "\n\nhint: wire type 'steel': did you mean 'Steel IWRC'?"},
      {"cable laid Sling",
       "CABLE LAID SLING" + known + "\n\nhint: wire type 'cable laid': did you mean 'Cable-laid'?"},
      {"Steel IWRC Slings",
       "STEEL IWRC SLINGS" + known + "\n\nhint: item type 'Slings': did you mean 'Sling'?"},
      {"Hemp Sling", "HEMP SLING" + known},
      {"Wire Sling", "WIRE SLING" + known},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    EXPECT_VELM_ERROR(estimate_wire_properties(row.first, 20), "ValueError",
                      "Unknown wire type: " + row.second);
  }
}

TEST_F(GearSpecs, EyeAndSpliceEstimate) {
  RopeLoopUserProperties data;
  data.type = SLING;
  set_sling_eye_and_splice_length_to_reasonable_estimate(data);
  // At 20 mm the eyes come out as 0.48 m and the splices as 0.72 m.
  EXPECT_EQ(data.eyeA_length.repr(), "0.48");
  EXPECT_EQ(data.eyeB_length.repr(), "0.48");
  EXPECT_EQ(data.spliceA_length.repr(), "0.72");
  EXPECT_EQ(data.spliceB_length.repr(), "0.72");

  // The diameter is estimated when missing, and stays missing.
  data.diameter = -1;
  data.MBL_total = 102.4;
  set_sling_eye_and_splice_length_to_reasonable_estimate(data);
  // A diameter estimated from the 102.4 t MBL (40 mm) doubles the eye to 0.96 m, but the record's
  // diameter is not written back.
  EXPECT_DOUBLE_EQ(data.eyeA_length.value(), 0.96);
  EXPECT_EQ(data.diameter.repr(), "-1");

  // Failures write nothing.
  RopeLoopUserProperties unresolved;
  unresolved.type = SLING;
  unresolved.wire_type = HMPE;
  unresolved.diameter = -1;
  // Both a rope that cannot be resolved and a grommet fail before any field is written, as the
  // loop below confirms.
  EXPECT_VELM_ERROR(set_sling_eye_and_splice_length_to_reasonable_estimate(unresolved),
                    "ValueError", "Can not estimate wire properties");
  RopeLoopUserProperties grommet;
  EXPECT_VELM_ERROR(set_sling_eye_and_splice_length_to_reasonable_estimate(grommet), "ValueError",
                    "Only slings are supported");
  for (const auto* d : {&unresolved, &grommet}) EXPECT_EQ(d->eyeA_length.repr(), "-1");
}

TEST_F(GearSpecs, PreCheckOfSlingGeometry) {
  struct Row {
    const char* name;
    // diaA is pin A in metres; pin B is 0.3 in every row.
    double eyeA, splice, eyeB, length, rope_mm, diaA;
    bool eyeA_ok, splices_ok;
    const char* reason;
  };
  // The first two rows put 1 + 1.5 + 1.5 + 1 = 5 against a length of 5 and of 4.9; an exceeded
  // total fails all four parts with a reason. With a 125 mm rope on a 0.25 m pin, an eye of 0.375
  // is not above 0.25 + 0.125, while 0.5 is. Splices of 0 fail both splices but no reason is
  // given.
  const Row rows[] = {
      {"sum equal to the length", 1, 1.5, 1, 5, 40, 0.3, true, true, ""},
      {"sum above the length", 1, 1.5, 1, 4.9, 40, 0.3, false, false, "Total length exceeded"},
      {"eye not above pin and rope", 0.375, 1, 1, 10, 125, 0.25, false, true, ""},
      {"eye above pin and rope", 0.5, 1, 1, 10, 125, 0.25, true, true, ""},
      {"no splices", 1, 0, 1, 10, 40, 0.3, true, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const SlingGeometryCheck c = pre_check_sling_geometry(
        row.eyeA, row.splice, row.splice, row.eyeB, row.length, row.rope_mm, row.diaA, 0.3);
    EXPECT_EQ(c.eyeA_ok, row.eyeA_ok);
    EXPECT_EQ(c.spliceA_ok, row.splices_ok);
    EXPECT_EQ(c.spliceB_ok, row.splices_ok);
    // Eye B, 1 m on a 0.3 m pin, fails only when the total is exceeded, so its flag follows
    // whether the reason is empty.
    EXPECT_EQ(c.eyeB_ok, std::string(row.reason).empty());
    EXPECT_EQ(c.reason, row.reason);
  }
}

// ---------------------------------------------------------------------------------------------------
// As scripts call them

TEST_F(GearSpecs, FunctionsTakeTheirParametersByName) {
  // With both pins at 300 mm, the IMCA pin of a 40 mm rope, CUSTOM gives the same lengths as
  // NOMINAL_LENGTH.
  const Value lengths = call("sling_wire_lengths", {{10},
                                                    {{"definition", CUSTOM},
                                                     {"dia_mm", 40},
                                                     {"eyeA", 1},
                                                     {"eyeB", 1},
                                                     {"spliceA", 2},
                                                     {"spliceB", 2},
                                                     {"pin_dia_A_mm", 300},
                                                     {"pin_dia_B_mm", 300}}});
  EXPECT_EQ(lengths, Value(std::make_shared<SlingWireLengths>(
                         sling_wire_lengths(10, NOMINAL_LENGTH, 40, 1, 1, 2, 2))));
  // The rPin keywords are radii: 150 mm for the 300 mm pins.
  EXPECT_DOUBLE_EQ(call("sling_total_stiffness_over_EA_custom_dia",
                        {{lengths, 40}, {{"rPinA_mm", 150}, {"rPinB_mm", 150}}})
                       .as_real(),
                   sling_total_stiffness_over_EA(10, NOMINAL_LENGTH, 40, 1, 1, 2, 2));
  EXPECT_EQ(velm::repr(call("IMCA_pin_diameter", {{}, {{"cable_diameter_mm", 40}}})), "300");
  // The key is given in mixed case and the MBL by keyword; the result equals the upper-case key
  // with a 20 mm diameter.
  EXPECT_EQ(velm::repr(call("estimate_wire_properties", {{"Steel IWRC Sling"}, {{"MBL", 25.6}}})),
            velm::repr(Value(std::make_shared<ResolvedWireProperties>(
                *estimate_wire_properties("STEEL IWRC SLING", 20)))));
  // An empty result reaches scripts as None.
  EXPECT_TRUE(call("estimate_HMPE", {{"HMPE sling"}, {}}).is_none());
  // The four flags and the reason reach scripts as a five-element tuple.
  EXPECT_EQ(velm::repr(call("pre_check_sling_geometry", {{1, 1.5, 1.5, 1, 4.9, 40, 0.3, 0.3}, {}})),
            "(False, False, False, False, 'Total length exceeded')");
  EXPECT_EQ(call("grommet_wire_length", {{5, ULTIMATE_LENGTH, 40}, {}}).as_real(),
            grommet_wire_length(5, ULTIMATE_LENGTH, 40));
}

TEST_F(GearSpecs, ScriptCallsChangeTheRecordTheyAreGiven) {
  // The script gets the same shared record, so the estimate written by the call is visible here.
  auto data = std::make_shared<RopeLoopUserProperties>();
  data->type = SLING;
  EXPECT_TRUE(call("set_sling_eye_and_splice_length_to_reasonable_estimate", {{}, {{"data", data}}})
                  .is_none());
  EXPECT_EQ(data->spliceB_length.repr(), "0.72");
}

TEST_F(GearSpecs, ScriptArgumentErrors) {
  // Each argument is checked by kind and named, and a missing positional argument is reported by
  // its parameter name.
  EXPECT_VELM_ERROR(call("grommet_wire_length", {{5, 1, 40}, {}}), "TypeError",
                    "definition should be str, got int 1");
  EXPECT_VELM_ERROR(call("sling_ultimate_length", {{"20", ULTIMATE_LENGTH, 40, 1, 1}, {}}),
                    "TypeError", "length should be float, got str '20'");
  EXPECT_VELM_ERROR(call("sling_eye_wire_length", {{1, 0.04}, {}}), "TypeError",
                    "sling_eye_wire_length() missing 1 required positional argument: 'pin_dia'");
  EXPECT_VELM_ERROR(call("estimate_wire_properties", {{5}, {}}), "TypeError",
                    "type should be str, got int 5");
  EXPECT_VELM_ERROR(call("rigging_item_properties_from_user_data", {{Value()}, {}}), "TypeError",
                    "data should be RopeLoopUserProperties, got NoneType None");
}

TEST_F(GearSpecs, ConstantsAreKnownToScripts) {
  // Each constant is a plain string, and WIRE_TYPE_DEFINITIONS lists the three known makes in
  // order.
  const auto& constants = velm::script_modules().at("velm_rigging.constants");
  EXPECT_EQ(constants.at("GROMMET"), Value("Grommet"));
  EXPECT_EQ(constants.at("STEEL_IWRC"), Value("Steel IWRC"));
  EXPECT_EQ(constants.at("ULTIMATE_LENGTH"), Value("Ultimate length"));
  EXPECT_EQ(constants.at("CUSTOM"), Value("CUSTOM"));
  EXPECT_EQ(velm::repr(constants.at("WIRE_TYPE_DEFINITIONS")),
            "('Steel IWRC', 'Cable-laid', 'HMPE')");
  // gear_specs carries every constant with it.
  const auto& gear_specs = velm::script_modules().at("velm_rigging.gear_specs");
  // Every name in the constants module is also in gear_specs with an equal value, so a star import
  // of gear_specs brings them all.
  for (const auto& [name, value] : constants) EXPECT_EQ(gear_specs.at(name), value) << name;
  velm::run_script(
      "from velm_rigging.gear_specs import *\n"
      "print(RopeLoopUserProperties(type=SLING, length_definition=NOMINAL_LENGTH).type)",
      Value());
  EXPECT_EQ(console_lines(), std::vector<std::string>{SLING});
}

// ---------------------------------------------------------------------------------------------------
// Through the model-script language

TEST_F(GearSpecs, TextFormRunsBackToAnEqualRecord) {
  // The printed text of a default record is its repr.
  velm::run_script("print(RopeLoopUserProperties())", Value());
  EXPECT_EQ(console_lines(), std::vector<std::string>{RopeLoopUserProperties().repr()});

  RopeLoopUserProperties data = sling_10m();
  data.length = 12.0;
  data.poslist_remarks = "it's \"re-used\"\n";
  data.label = "mine";
  // The text form is read back as an expression; the quotes and the newline in the remarks come
  // back intact.
  const Value back = velm::eval_expression(data.repr(), Value());
  const auto record = back.as<RopeLoopUserProperties>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(*record, data);
  EXPECT_EQ(record->repr(), data.repr());
  // The real 12.0 keeps its kind through the round trip.
  EXPECT_EQ(record->length.repr(), "12.0");
  // The label is not in the text, so it returns to its default while the records still compare
  // equal.
  EXPECT_EQ(record->label, "OBSOLETE");
}

}  // namespace
}  // namespace velm_rigging
