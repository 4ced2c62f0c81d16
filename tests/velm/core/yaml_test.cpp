// Tests for velm/core/yaml.cpp: the plain-data YAML writer and reader.
#include "velm/core/yaml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "tests/support/test_support.h"
#include "velm/core/object.h"
#include "velm/core/text.h"
#include "velm/core/value.h"

namespace velm {
namespace {

// Quiet NaN and infinity appear both in expected rows and in round-trip data. Rows holding kNan
// are checked through same_data, because a NaN double never compares equal to itself with ==.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Equal data of the same kinds: 1 and 1.0 differ, a nan equals a nan, -0.0 differs from 0.0, and
// mappings hold the same keys in the same order.
bool same_data(const Value& a, const Value& b) {
  // Kinds must match before any value is compared. An integer 1 and a real 1.0 are therefore told
  // apart, which lets the round-trip tests catch a reader that turns 20.0 into 20.
  if (a.kind() != b.kind()) return false;
  if (a.is_real()) {
    const double x = a.as_real(), y = b.as_real();
    // Two NaNs count as equal, and signbit separates zeros that == alone treats as equal. For x =
    // -0.0 and y = 0.0, x == y is true but the sign bits differ, so the result is false.
    return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
  }
  // Sequences compare element by element in order, and the recursion applies the same rules to
  // nested reals and mappings. A size mismatch returns false before any indexing.
  if (a.is_sequence()) {
    if (a.items().size() != b.items().size()) return false;
    for (size_t k = 0; k < a.items().size(); ++k)
      if (!same_data(a.items()[k], b.items()[k])) return false;
    return true;
  }
  // Mappings compare pair by pair by position, so the same keys in another order are unequal. Keys
  // also go through same_data, so a key 1 differs from a key 1.0 or true.
  if (a.is_dict()) {
    const auto& x = a.as_dict().items;
    const auto& y = b.as_dict().items;
    if (x.size() != y.size()) return false;
    for (size_t k = 0; k < x.size(); ++k)
      if (!same_data(x[k].first, y[k].first) || !same_data(x[k].second, y[k].second)) return false;
    return true;
  }
  // Any other kind falls back to Value's own equality; the kinds are already known to match at
  // this point.
  return a == b;
}

// One writer case: name labels failures in traces, data is the value handed to yaml_safe_dump, and
// text is the exact expected output. ReadsBackWhatWasWritten also feeds that text back to the
// reader.
struct DumpRow {
  const char* name;
  Value data;
  const char* text;
};

// Expected texts from Python's yaml.safe_dump(data).
const DumpRow kDumpRows[] = {
    {"RiggingModel",
     Value::dict(
         {{"shackles", Value::list({Value::dict({{"orientation", 0},
                                                 {"kind", "GP800"},
                                                 {"poslist_ID", "1"},
                                                 {"poslist_remarks", ""}})})},
          {"cables", Value::list({Value::dict(
                         {{"n_points", 2},
                          {"length", 12.5},
                          {"length_definition", "Ultimate length"},
                          {"type", "Grommet"},
                          {"poslist_ID", "41"},
                          {"poslist_remarks", "it's"},
                          {"wire_type", "Steel IWRC"},
                          {"diameter", 40},
                          {"MBL_total", -1},
                          {"kgm", -1},
                          {"EA", -1.0},
                          {"label", "#41 Remarks"},
                          {"routing", Value()},
                          {"offsets", Value::list({0.0, 0.25})},
                          {"tackle_study_data", Value::dict({{"lifting", true},
                                                             {"consequence", "Normal"},
                                                             {"length_tolerance_str", "2.0d"},
                                                             {"group_id", ""}})}})})},
          {"connections",
           Value::list({Value::dict(
               {{"from", Value::dict({{"kind", "shackle"}, {"i_shackle", 0}, {"location", "top"}})},
                {"to", Value::dict({{"kind", "circle"}, {"i_circle", 2}})},
                {"do_reverse_optimum", false}})})},
          {"linear_L0", Value()},
          {"linear_k", Value()},
          {"linear_weight", Value()},
          {"linear_info", "Not linearized yet"}}),
     "cables:\n"
     "- EA: -1.0\n"
     "  MBL_total: -1\n"
     "  diameter: 40\n"
     "  kgm: -1\n"
     "  label: '#41 Remarks'\n"
     "  length: 12.5\n"
     "  length_definition: Ultimate length\n"
     "  n_points: 2\n"
     "  offsets:\n"
     "  - 0.0\n"
     "  - 0.25\n"
     "  poslist_ID: '41'\n"
     "  poslist_remarks: it's\n"
     "  routing: null\n"
     "  tackle_study_data:\n"
     "    consequence: Normal\n"
     "    group_id: ''\n"
     "    length_tolerance_str: 2.0d\n"
     "    lifting: true\n"
     "  type: Grommet\n"
     "  wire_type: Steel IWRC\n"
     "connections:\n"
     "- do_reverse_optimum: false\n"
     "  from:\n"
     "    i_shackle: 0\n"
     "    kind: shackle\n"
     "    location: top\n"
     "  to:\n"
     "    i_circle: 2\n"
     "    kind: circle\n"
     "linear_L0: null\n"
     "linear_info: Not linearized yet\n"
     "linear_k: null\n"
     "linear_weight: null\n"
     "shackles:\n"
     "- kind: GP800\n"
     "  orientation: 0\n"
     "  poslist_ID: '1'\n"
     "  poslist_remarks: ''\n"},
    {"TextsThatNeedQuotes",
     Value::list({"1",
                  "true",
                  "No",
                  "null",
                  "~",
                  "",
                  "1.5",
                  ".inf",
                  "0x1F",
                  "1:30",
                  "2001-12-14",
                  "=",
                  "<<",
                  "a: b",
                  "- x",
                  "#x",
                  "x #y",
                  "it's",
                  "\"q\"",
                  " lead",
                  "trail ",
                  "[x]",
                  "{x}",
                  "*x",
                  "&x",
                  "!x",
                  "|x",
                  ">x",
                  "%x",
                  "@x",
                  "`x",
                  "---",
                  "tab\there",
                  "line\nbreak",
                  "a\n\nb",
                  "\n",
                  "é",
                  "€",
                  "😀",
                  std::string("\x00"
                              "",
                              1)}),
     "- '1'\n"
     "- 'true'\n"
     "- 'No'\n"
     "- 'null'\n"
     "- '~'\n"
     "- ''\n"
     "- '1.5'\n"
     "- '.inf'\n"
     "- '0x1F'\n"
     "- '1:30'\n"
     "- '2001-12-14'\n"
     "- '='\n"
     "- '<<'\n"
     "- 'a: b'\n"
     "- '- x'\n"
     "- '#x'\n"
     "- 'x #y'\n"
     "- it's\n"
     "- '\"q\"'\n"
     "- ' lead'\n"
     "- 'trail '\n"
     "- '[x]'\n"
     "- '{x}'\n"
     "- '*x'\n"
     "- '&x'\n"
     "- '!x'\n"
     "- '|x'\n"
     "- '>x'\n"
     "- '%x'\n"
     "- '@x'\n"
     "- '`x'\n"
     "- '---'\n"
     "- \"tab\\there\"\n"
     "- 'line\n"
     "\n"
     "  break'\n"
     "- 'a\n"
     "\n"
     "\n"
     "  b'\n"
     "- '\n"
     "\n"
     "  '\n"
     "- \"\\xE9\"\n"
     "- \"\\u20AC\"\n"
     "- \"\\U0001F600\"\n"
     "- \"\\0\"\n"},
    {"TextsLeftPlain",
     Value::list({"plain text", "a:b", "?x", ":x", "-x", "x#y", "x,y", "1e5", "1.0e5", "-.5", "08",
                  "y", "GP800", "Steel IWRC"}),
     "- plain text\n"
     "- a:b\n"
     "- ?x\n"
     "- :x\n"
     "- -x\n"
     "- x#y\n"
     "- x,y\n"
     "- 1e5\n"
     "- 1.0e5\n"
     "- -.5\n"
     "- 08\n"
     "- y\n"
     "- GP800\n"
     "- Steel IWRC\n"},
    {"Numbers",
     Value::list({0, -7, std::numeric_limits<int64_t>::max(), 1.0, -0.0, 0.30000000000000004, 1e+16,
                  1e-05, 1.5e+300, 1.2345678901234568e+16, kNan, kInf, -kInf, true, false,
                  Value()}),
     "- 0\n"
     "- -7\n"
     "- 9223372036854775807\n"
     "- 1.0\n"
     "- -0.0\n"
     "- 0.30000000000000004\n"
     "- 1.0e+16\n"
     "- 1.0e-05\n"
     "- 1.5e+300\n"
     "- 1.2345678901234568e+16\n"
     "- .nan\n"
     "- .inf\n"
     "- -.inf\n"
     "- true\n"
     "- false\n"
     "- null\n"},
    {"EmptyAndNested",
     Value::dict(
         {{"a", Value::list({})},
          {"b", Value::dict({})},
          {"c", Value::list(
                    {Value::list({}), Value::dict({}),
                     Value::list({1, Value::list({2, Value::dict({{"d", Value::list({})}})})})})},
          {"e", Value::dict({{"f", Value::dict({{"g", Value()}})}})},
          {"h", Value::list({Value::dict({{"x", 1}, {"y", Value::list({2})}}), Value::dict({})})}}),
     "a: []\n"
     "b: {}\n"
     "c:\n"
     "- []\n"
     "- {}\n"
     "- - 1\n"
     "  - - 2\n"
     "    - d: []\n"
     "e:\n"
     "  f:\n"
     "    g: null\n"
     "h:\n"
     "- x: 1\n"
     "  y:\n"
     "  - 2\n"
     "- {}\n"},
    {"LongTextsFold",
     Value::dict({{"remark",
                   "word word word word word word word word word word word word word word word "
                   "word word word word word word word word word word end"},
                  {"quoted",
                   "mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot "
                   "mot mot mot é"},
                  {"single",
                   " lead word word word word word word word word word word word word word word "
                   "word word word word word word "}}),
     "quoted: \"mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot\\\n"
     "  \\ mot mot mot \\xE9\"\n"
     "remark: word word word word word word word word word word word word word word word\n"
     "  word word word word word word word word word word end\n"
     "single: ' lead word word word word word word word word word word word word word word\n"
     "  word word word word word word '\n"},
    {"LongKeys",
     Value::dict(
         {{"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
           "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
           1},
          {"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
           "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
           2},
          {"short",
           Value::dict({{"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                         Value::list({1})}})}}),
     "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
     "kkkkkkkkkkkkkkkkkkkkkkkkkkkkk: 1\n"
     "? "
     "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
     "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk\n"
     ": 2\n"
     "short:\n"
     "  ? "
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxx\n"
     "  : - 1\n"},
    {"NumberKeys", Value::dict({{2, "b"}, {10, "a"}, {1.5, "c"}, {-1, "d"}}),
     "-1: d\n"
     "1.5: c\n"
     "2: b\n"
     "10: a\n"},
    {"MixedKeysKeepOrder", Value::dict({{"b", 1}, {2, "x"}, {Value(), 3}}),
     "b: 1\n"
     "2: x\n"
     "null: 3\n"},
    {"TupleAsList", Value::dict({{"t", Value::tuple({"a", 1})}}),
     "t:\n"
     "- a\n"
     "- 1\n"},
    {"ScalarText", Value("text"),
     "text\n"
     "...\n"},
    {"ScalarInt", Value(5),
     "5\n"
     "...\n"},
    {"ScalarNone", Value(),
     "null\n"
     "...\n"},
    {"ScalarEmptyText", Value(""), "''\n"},
    {"ScalarQuote", Value("it's"),
     "it's\n"
     "...\n"},
    {"EmptyList", Value::list({}), "[]\n"},
    {"EmptyDict", Value::dict({}), "{}\n"},
};

// Each row must match byte for byte. This checks key sorting, when texts get single or double
// quotes, folding of long lines, '?' explicit keys for long keys, and the "..." line after a lone
// plain scalar.
TEST(YamlSafeDump, MatchesPython) {
  for (const auto& row : kDumpRows) {
    // The trace tags any failure with the row name, since every row otherwise reports from the
    // same line.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(yaml_safe_dump(row.data), row.text);
  }
}

// Reading what was written gives the same data back, kinds included (the tuple comes back a list).
TEST(YamlSafeLoad, ReadsBackWhatWasWritten) {
  // Every expected writer text is read back, so the reader must accept each written form. That
  // includes folded lines, escaped double-quoted texts and explicit '?' keys.
  for (const auto& row : kDumpRows) {
    SCOPED_TRACE(row.name);
    const Value back = yaml_safe_load(row.text);
    // same_data against the original tuple would fail on kind, because the text reads back as a
    // list. The expected list is therefore spelled out for this row.
    if (std::string(row.name) == "TupleAsList") {
      EXPECT_TRUE(same_data(back, Value::dict({{"t", Value::list({"a", 1})}}))) << repr(back);
      continue;
    }
    // Keys come back in the written (sorted) order; compare as a dump of both.
    EXPECT_EQ(yaml_safe_dump(back), row.text);
    // Mappings skip same_data because the written text sorts keys while row.data keeps its given
    // order. In NumberKeys, 2, 10, 1.5, -1 reads back as -1, 1.5, 2, 10. The dump comparison above
    // already covers these rows.
    if (!row.data.is_dict()) {
      EXPECT_TRUE(same_data(back, row.data)) << repr(back);
    }
  }
}

// The keys here are chosen to be in sorted order already (a_ to e_). The mapping read back
// therefore keeps the same order and can go straight through same_data.
TEST(YamlSafeLoad, KeepsKindsThroughARoundTrip) {
  // 20, 20.0 and "20" sit side by side, so mixing up integer, real and text fails. -0.0, NaN and
  // -inf check the signed and special reals.
  const Value data = Value::dict({
      {"a_int", 20},
      {"b_real", 20.0},
      {"c_nested", Value::list({Value::dict({{"x", -0.0}, {"y", Value::list({})}}), kNan, -kInf})},
      {"d_text", "20"},
      {"e_flags", Value::list({true, false, Value()})},
  });
  // A write followed by a read. If the text "20" were written unquoted, it would come back as the
  // integer 20.
  const Value back = yaml_safe_load(yaml_safe_dump(data));
  EXPECT_TRUE(same_data(back, data)) << repr(back);
}

// Expected values follow YAML 1.1 resolution. yes and Off are booleans, 017 is octal (15), and
// 1:30 is base 60 (1*60 + 30 = 90). 1e5 and 1.0e5 have no exponent sign and stay texts, while
// 1.0e+5 is a real.
TEST(YamlSafeLoad, ResolvesPlainScalarsAsYaml11) {
  struct Row {
    const char* scalar;
    // value is the expected result; Value() stands for null, as in the "~", "Null" and
    // empty-scalar rows.
    Value value;
  };
  // Expected values from Python's yaml.safe_load("k: " + scalar).
  const Row rows[] = {
      {"yes", true},
      {"Off", false},
      {"TRUE", true},
      {"y", "y"},
      {"0", 0},
      {"-12", -12},
      {"+12", 12},
      {"1_000", 1000},
      {"0b1010", 10},
      {"-0x_1F", -31},
      {"017", 15},
      {"09", "09"},
      {"1:30", 90},
      {"1:60", "1:60"},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"1.5", 1.5},
      {"1.", 1.0},
      {".5", 0.5},
      {"-.5", "-.5"},
      {"1e5", "1e5"},
      {"1.0e5", "1.0e5"},
      {"1.0e+5", 100000.0},
      {"1.0E-5", 1e-05},
      {"1.0e+400", kInf},
      {"1.0e-400", 0.0},
      {"-1:30.5", -90.5},
      {".inf", kInf},
      {"-.Inf", -kInf},
      {".NaN", kNan},
      {"-.nan", "-.nan"},
      {"~", Value()},
      {"Null", Value()},
      {"nULL", "nULL"},
      {"", Value()},
      {"2001-1-1", "2001-1-1"},
      {"a b", "a b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scalar);
    // Placing the scalar after "k: " makes it a plain mapping value. The expected result is
    // wrapped the same way, as a one-key mapping under "k". For example, "-1:30.5" reads as -(60 +
    // 30.5) = -90.5.
    const Value back = yaml_safe_load(std::string("k: ") + row.scalar);
    // The row "1.0e+400" gives infinity and "1.0e-400" gives 0.0, so out-of-range reals are
    // accepted. An out-of-range integer, by contrast, is refused in RefusesWhatIsNotPlainData.
    EXPECT_TRUE(same_data(back, Value::dict({{"k", row.value}}))) << repr(back);
  }
}

// Whole documents: empty input and a lone comment give null, and "---" and "..." markers are
// accepted. In single quotes a lone line break folds to a space and each blank line gives one
// newline, so "'a\n  b\n\n  c'" reads as "a b\nc". CRLF line ends fold the same way.
TEST(YamlSafeLoad, ReadsQuotedTextsFlowStyleAndDocuments) {
  struct Row {
    const char* text;
    // Comparing through same_data means the last row's keys 1, 1.5, null and false must come back
    // as an integer, a real, null and a boolean, not as texts.
    Value value;
  };
  // Expected values from Python's yaml.safe_load(text).
  const Row rows[] = {
      {"", Value()},
      {"# only a comment\n", Value()},
      {"---\n", Value()},
      {"--- 5\n...\n", 5},
      {"{a: [1, 2.5, 'x'], b: {c: null}}",
       Value::dict({{"a", Value::list({1, 2.5, "x"})}, {"b", Value::dict({{"c", Value()}})}})},
      {"a:\n  - 1\n  -\n", Value::dict({{"a", Value::list({1, Value()})}})},
      {"'it''s'", "it's"},
      {"'a\n\n  '", "a\n"},
      {"- 'x\n\n\n  '\n", Value::list({"x\n\n"})},
      {"'a\n  b\n\n  c'", "a b\nc"},
      {"\"a\\tb\\x41\\u20AC\\U0001F600\\N\\_\\L\\0\"",
       std::string("a\tbA€😀\u0085\u00a0\u2028\0", 19)},
      {"\"long\\\n  \\ line\"", "long line"},
      {"\"é and €\"", "é and €"},
      {"é: 'x\n\n  y'\nnext: \"z\"\n", Value::dict({{"é", "x\ny"}, {"next", "z"}})},
      {"\xEF\xBB\xBF"
       "a: 'b'\n",
       Value::dict({{"a", "b"}})},
      {"a: 1\r\nb: 'x\r\n  y'\r\n", Value::dict({{"a", 1}, {"b", "x y"}})},
      {"? ''\n: 1\n", Value::dict({{"", 1}})},
      {"1: a\n1.5: b\nnull: c\nfalse: d\n",
       Value::dict({{1, "a"}, {1.5, "b"}, {Value(), "c"}, {false, "d"}})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const Value back = yaml_safe_load(row.text);
    EXPECT_TRUE(same_data(back, row.value)) << repr(back);
  }
}

// Each row must raise a ValueError with exactly this message, position included. "1: a" then
// "true: b" counts as a duplicate key, reported as True.
TEST(YamlSafeLoad, RefusesWhatIsNotPlainData) {
  using namespace std::string_view_literals;
  struct Row {
    // A string_view rather than a char pointer, so a row can hold NUL bytes, as the "a\0\0\0: 1"sv
    // row does. A char pointer would end the text at the first NUL.
    std::string_view text;
    const char* message;
  };
  // Lines and columns count from 1. In "a: !!str 5" the tag starts at the fourth character, so the
  // message says column 4.
  const Row rows[] = {
      {"!!python/object:os.system {}",
       "YAML tags are not supported: 'tag:yaml.org,2002:python/object:os.system' (line 1, column "
       "1)"},
      {"a: !!str 5", "YAML tags are not supported: 'tag:yaml.org,2002:str' (line 1, column 4)"},
      {"a: ! 5", "YAML tags are not supported: '!' (line 1, column 4)"},
      {"a: !custom [1]", "YAML tags are not supported: '!custom' (line 1, column 4)"},
      {"a: &x 1\nb: *x\n", "YAML anchors are not supported (line 1, column 4)"},
      {"a: *x\n", "Invalid YAML: the referenced anchor is not defined (line 1, column 4)"},
      {"? [1, 2]\n: a\n", "YAML mapping keys must be scalars (line 1, column 3)"},
      {"{[1]: a}", "YAML mapping keys must be scalars (line 1, column 2)"},
      {"a: 1\na: 2\n", "Duplicate YAML mapping key 'a' (line 2, column 1)"},
      {"1: a\ntrue: b\n", "Duplicate YAML mapping key True (line 2, column 1)"},
      {"a: 1\n---\nb: 2\n",
       "Expected a single YAML document, found another one (line 2, column 1)"},
      {"a: 2001-12-14", "YAML timestamps are not supported: '2001-12-14' (line 1, column 4)"},
      {"<<: {a: 1}", "YAML merge keys are not supported (line 1, column 1)"},
      {"a: =", "The YAML value key '=' is not supported (line 1, column 4)"},
      {"a: 9223372036854775808",
       "YAML integer out of range: '9223372036854775808' (line 1, column 4)"},
      {"a: 0b_", "Invalid YAML integer '0b_' (line 1, column 4)"},
      {"a: \"\\uD800\"", "Invalid YAML: invalid unicode: 55296 (line 1, column 11)"},
      {"a: \xff", "YAML text is not valid UTF-8"},
      // NUL bytes at the start once made the parser decode the text as UTF-32.
      {"a\0\0\0: 1"sv,
       "YAML text holds a special character that is not allowed: #x0000 (line 1, column 2)"},
      {"x: \x7f",
       "YAML text holds a special character that is not allowed: #x007f (line 1, column 4)"},
      {"a: 1\nb: \xEF\xBF\xBE",
       "YAML text holds a special character that is not allowed: #xfffe (line 2, column 4)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_VELM_ERROR(yaml_safe_load(row.text), "ValueError", row.message);
  }
}

// Malformed inputs: an unclosed flow list, an unclosed quote, a value after a plain value, bad
// indentation, the unknown escape \q, and an extra closing bracket. Only the kind and the message
// prefix are checked.
TEST(YamlSafeLoad, RefusesMalformedText) {
  for (const char* text :
       {"a: [1, 2", "a: 'open", "a: b: c", "a:\n- 1\n b: 2", "\"\\q\"", "[1, 2]]"}) {
    SCOPED_TRACE(text);
    const Error e = testing::expect_error([&] { yaml_safe_load(text); });
    EXPECT_EQ(e.kind(), "ValueError");
    // rfind with start position 0 finds the prefix only at index 0, so a result of 0 means the
    // message starts with "Invalid YAML: ".
    EXPECT_EQ(e.message().rfind("Invalid YAML: ", 0), 0u) << e.message();
  }
}

// An alias bomb is refused at its first anchor, before anything is expanded.
TEST(YamlSafeLoad, RefusesAliasBombs) {
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  // k runs from 1 to 29, adding a1 to a29, each built from aliases to p, the previous name.
  for (int k = 1; k < 30; ++k) {
    const std::string p = "a" + std::to_string(k - 1);
    text += "a" + std::to_string(k) + ": &a" + std::to_string(k) + " [*" + p + ", *" + p + ", *" +
            p + ", *" + p + ", *" + p + ", *" + p + ", *" + p + ", *" + p + ", *" + p + ", *" + p +
            "]\n";
  }
  EXPECT_VELM_ERROR(yaml_safe_load(text), "ValueError",
                    "YAML anchors are not supported (line 1, column 5)");
}

// Flow style first: 100 opening brackets pass. With 101, the 101st '[' sits at column 101 and is
// refused there.
TEST(YamlSafeLoad, RefusesDeepNesting) {
  // 100 levels are read; the 101st is refused, in flow and in block style.
  const std::string ok = std::string(100, '[') + std::string(100, ']');
  EXPECT_NO_THROW(yaml_safe_load(ok));
  EXPECT_VELM_ERROR(yaml_safe_load(std::string(101, '[') + std::string(101, ']')), "ValueError",
                    "YAML nesting deeper than 100 levels is not supported (line 1, column 101)");
  std::string block;
  for (int k = 0; k < 101; ++k) block += std::string(static_cast<size_t>(k), ' ') + "a:\n";
  EXPECT_VELM_ERROR(yaml_safe_load(block), "ValueError",
                    "YAML nesting deeper than 100 levels is not supported (line 101, column 101)");
  // Far deeper input never reaches the stack limits of the parser, closed or not.
  EXPECT_VELM_ERROR(yaml_safe_load(std::string(100000, '[') + std::string(100000, ']')),
                    "ValueError",
                    "YAML nesting deeper than 100 levels is not supported (line 1, column 101)");
  // An unclosed run of 100000 brackets must also end in a ValueError; only the kind is checked,
  // not the message.
  EXPECT_EQ(testing::expect_error([] { yaml_safe_load(std::string(100000, '[')); }).kind(),
            "ValueError");
}

// Writer refusals, each a ValueError with an exact message: a type value, a tuple used as a
// mapping key, and a text that is not valid UTF-8. A tuple as a value is written as a list (see
// TupleAsList), but as a key it is refused.
TEST(YamlSafeDump, RefusesWhatIsNotPlainData) {
  EXPECT_VELM_ERROR(yaml_safe_dump(Value::dict({{"f", class_value(builtin_type("float"))}})),
                    "ValueError", "Cannot write a type as YAML: only plain data can be written");
  EXPECT_VELM_ERROR(yaml_safe_dump(Value::dict({{Value::tuple({1, 2}), "a"}})), "ValueError",
                    "Cannot write YAML with a tuple as a mapping key");
  EXPECT_VELM_ERROR(yaml_safe_dump(Value::list({std::string("a\xff")})), "ValueError",
                    "Cannot write a text that is not valid UTF-8 as YAML: 'a\\xff'");
  // deep starts as one empty list and is wrapped 100 times, giving 101 nesting levels. That is one
  // more than the writer's 100-level limit, matching the reader's limit in RefusesDeepNesting.
  Value deep = Value::list({});
  for (int k = 0; k < 100; ++k) deep = Value::list({deep});
  EXPECT_VELM_ERROR(yaml_safe_dump(deep), "ValueError",
                    "Cannot write YAML nested deeper than 100 levels");
}

}  // namespace
}  // namespace velm
