// Tests for velm/core/text_pyformat.cpp: Python's format specs and str.format with one argument.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tests/support/test_support.h"
#include "velm/core/text.h"
#include "velm/core/value.h"

namespace velm {
namespace {

// Quiet NaN and infinity exercise the non-finite path: Python writes them as nan and inf (NAN and
// INF for upper-case codes) and still applies sign and padding, but never precision, so NaN with
// '.2f' stays 'nan'.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One expected result: the value, the spec as format() receives it (without the braces and colon
// of a field), and the exact text Python gives.
struct FormatRow {
  Value value;
  // Spec bytes are UTF-8. A multi-byte fill counts as one character toward the width: '€>8' on 1.5
  // gives five fills plus the three characters of '1.5'.
  const char* spec;
  const char* text;
};

// Expected texts from Python 3.11's format(value, spec).
TEST(FormatValue, MatchesPython) {
  // Rows pin down rounding that a naive printer gets wrong. '.0f' rounds halves to even, so 0.5
  // gives 0 and both 1.5 and 2.5 give 2. 2.675 with '.2f' gives 2.67 because the double nearest
  // 2.675 lies just below it. An empty spec on a real gives the shortest repr. '.3' with no type
  // switches to exponent form once the exponent reaches the precision, so 1234.5 gives 1.23e+03
  // while 12.0 gives 12.0.
  const FormatRow rows[] = {
      {Value(-0.0001), ".3f", "-0.000"},
      {Value(1234567.0), ".6g", "1.23457e+06"},
      {Value(12.0), ".3", "12.0"},
      {Value(1234.5), ".3", "1.23e+03"},
      {Value(0.5), ".0f", "0"},
      {Value(1.5), ".0f", "2"},
      {Value(2.5), ".0f", "2"},
      {Value(1.0), "f", "1.000000"},
      {Value(2.675), ".2f", "2.67"},
      {Value(kNan), "", "nan"},
      {Value(kNan), ".2f", "nan"},
      {Value(kNan), "+", "+nan"},
      {Value(kNan), "F", "NAN"},
      {Value(kInf), "", "inf"},
      {Value(-kInf), ".3f", "-inf"},
      {Value(kInf), "010", "0000000inf"},
      {Value(-kInf), "=+10", "-      inf"},
      {Value(kInf), "E", "INF"},
      {Value(kNan), ".1%", "nan%"},
      {Value(-0.0), "", "-0.0"},
      {Value(-0.0), ".0f", "-0"},
      {Value(-0.0), "g", "-0"},
      {Value(0.0), "e", "0.000000e+00"},
      {Value(0.0), " ", " 0.0"},
      {Value(-0.0), ".0%", "-0%"},
      {Value(0.30000000000000004), "", "0.30000000000000004"},
      {Value(1e+16), "", "1e+16"},
      {Value(1e-05), "", "1e-05"},
      {Value(0.0001), "", "0.0001"},
      {Value(123456789012345.6), "", "123456789012345.6"},
      {Value(5e-324), "", "5e-324"},
      {Value(5e-324), ".3", "4.94e-324"},
      {Value(1.7976931348623157e+308), ".3", "1.8e+308"},
      {Value(1e+16), ".17", "1e+16"},
      {Value(0.1), ".17", "0.10000000000000001"},
      {Value(0.1), ".30f", "0.100000000000000005551115123126"},
      {Value(1e+300), ".0f",
       "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375"
       "0804478640437044438328838781769425232353604305756447921847867069828483872009265758037378302"
       "3379478809005936895323497079994508111903896764088007465274278014249457925878882005684283811"
       "5669472196386865459400540160"},
      {Value(1e+22), "f", "10000000000000000000000.000000"},
      {Value(123.0), ".3", "1.23e+02"},
      {Value(0.0001), ".3", "0.0001"},
      {Value(1e-05), ".3", "1e-05"},
      {Value(0.0001234), ".3", "0.000123"},
      {Value(9.99), ".1", "1e+01"},
      {Value(9.99), ".0", "1e+01"},
      {Value(99.99), ".3", "1e+02"},
      {Value(5.0), ".3", "5.0"},
      {Value(1e+100), ".3", "1e+100"},
      {Value(123456789.0), ".16", "123456789.0"},
      {Value(100000.0), "g", "100000"},
      {Value(1000000.0), "g", "1e+06"},
      {Value(0.0001), "g", "0.0001"},
      {Value(1e-05), "g", "1e-05"},
      {Value(1.0), ".0g", "1"},
      {Value(123.0), ".3g", "123"},
      {Value(0.5), ".0e", "5e-01"},
      {Value(1.5), "#.0e", "2.e+00"},
      {Value(10000000000.0), "E", "1.000000E+10"},
      {Value(1234.5678), ".2e", "1.23e+03"},
      {Value(1234.5678), "G", "1234.57"},
      {Value(1.5e-10), "G", "1.5E-10"},
      {Value(1.0), "#", "1.0"},
      {Value(1e+20), "#", "1.e+20"},
      {Value(1.0), "#.0f", "1."},
      {Value(1.0), "#.3g", "1.00"},
      {Value(1.5), "#.0%", "150.%"},
      {Value(0.5), "%", "50.000000%"},
      {Value(0.125), ".1%", "12.5%"},
      {Value(0.5), ".0%", "50%"},
      {Value(1.0), ".2%", "100.00%"},
      {Value(12345.0), ",%", "1,234,500.000000%"},
      {Value(123.456), "010.2f", "0000123.46"},
      {Value(123.456), "<010.2f", "123.460000"},
      {Value(123.456), "^+12.3e", " +1.235e+02 "},
      {Value(-123.456), "=12.1f", "-      123.5"},
      {Value(123.456), "x=12.1f", "xxxxxxx123.5"},
      {Value(-1.5), ">8.2f", "   -1.50"},
      {Value(1.5), "<8.2f", "1.50    "},
      {Value(1.5), "^8.2f", "  1.50  "},
      {Value(1.5), "^9.2f", "  1.50   "},
      {Value(1.5), "*^9.2f", "**1.50***"},
      {Value(1.5), "+.1f", "+1.5"},
      {Value(1.5), " .1f", " 1.5"},
      {Value(-1.5), " .1f", "-1.5"},
      {Value(1.5), "-.1f", "1.5"},
      {Value(1234.5), "012,.2f", "0,001,234.50"},
      {Value(12345.678), ",.2f", "12,345.68"},
      {Value(12345.678), "_", "12_345.678"},
      {Value(123456.0), ",", "123,456.0"},
      {Value(1234.0), ",g", "1,234"},
      {Value(1234567.0), ",.10g", "1,234,567"},
      {Value(1e+16), ",.1f", "10,000,000,000,000,000.0"},
      {Value(-1234567.891), "015,.2f", "-001,234,567.89"},
      {Value(1.0), "0", "1.0"},
      {Value(1.0), "+0", "+1.0"},
      {Value(1.0), "08", "000001.0"},
      {Value(1.5), "€>8", "€€€€€1.5"},
      {Value(-2.0), "é^9.1f", "éé-2.0ééé"},
      {Value(5), "", "5"},
      {Value(-5), "", "-5"},
      {Value(5), "d", "5"},
      {Value(5), "5", "    5"},
      {Value(5), "<5", "5    "},
      {Value(5), "^5", "  5  "},
      {Value(-5), "=10", "-        5"},
      {Value(-5), "^10", "    -5    "},
      {Value(-5), "*^10", "****-5****"},
      {Value(-5), "010", "-000000005"},
      {Value(5), "+", "+5"},
      {Value(5), " ", " 5"},
      {Value(-5), " ", "-5"},
      {Value(12), "0=5", "00012"},
      {Value(1234567), ",", "1,234,567"},
      {Value(1234567), "_", "1_234_567"},
      {Value(-1234567), "012,", "-001,234,567"},
      {Value(1234), "08,", "0,001,234"},
      {Value(1234), "010,", "00,001,234"},
      {Value(12345), "_d", "12_345"},
      {Value(123), "06,", "00,123"},
      {Value(std::numeric_limits<int64_t>::min()), "", "-9223372036854775808"},
      {Value(std::numeric_limits<int64_t>::min()), ",", "-9,223,372,036,854,775,808"},
      {Value(9223372036854775807), "_", "9_223_372_036_854_775_807"},
      {Value(5), "%", "500.000000%"},
      {Value(5), ".1e", "5.0e+00"},
      {Value(5), "f", "5.000000"},
      {Value(5), ".2f", "5.00"},
      {Value(100000000000000001), ".1f", "100000000000000000.0"},
      {Value(-3), "g", "-3"},
      {Value(12345), ",e", "1.234500e+04"},
      {Value("abc"), "", "abc"},
      {Value("abc"), "s", "abc"},
      {Value("abc"), "5", "abc  "},
      {Value("abc"), ">5", "  abc"},
      {Value("abc"), "^6", " abc  "},
      {Value("abc"), "^7", "  abc  "},
      {Value("abc"), ".2", "ab"},
      {Value("abc"), "x^7.2", "xxabxxx"},
      {Value("abc"), "05", "abc00"},
      {Value("abc"), "0>5", "00abc"},
      {Value("abc"), ".5", "abc"},
      {Value("abc"), ".0", ""},
      {Value("été"), "*^7", "**été**"},
      {Value("été"), ".2", "ét"},
      {Value(""), "3", "   "},
      {Value("it's"), ">6", "  it's"},
      {Value(true), "", "True"},
      {Value(false), "", "False"},
      {Value(true), ">5", "    1"},
      {Value(true), "d", "1"},
      {Value(true), ".2f", "1.00"},
      {Value(false), "%", "0.000000%"},
      {Value(true), "^", "1"},
      {Value(), "", "None"},
  };
  // Zero padding puts its zeros after the sign, and with a grouping option the zeros are grouped
  // too. So 1234.5 with '012,.2f' becomes '0,001,234.50', twelve characters in all, and -5 with
  // '010' becomes '-000000005'.
  for (const auto& row : rows) {
    // The trace names each row by the value's repr and the spec, so a failing row can be told
    // apart from the others.
    SCOPED_TRACE(repr(row.value) + " with '" + row.spec + "'");
    // A bool formats as its int once the spec is non-empty ('>5' gives '    1', '^' gives '1'),
    // but with an empty spec it gives True or False.
    EXPECT_EQ(format_value(row.value, row.spec), row.text);
  }
}

// Fixed notation writes every digit of the double's exact binary value, so very long outputs must
// still come out exact.
TEST(FormatValue, WholeRealsAtTheEdgesOfFixedNotation) {
  // The exact binary value is written out in fixed notation, however long.
  EXPECT_EQ(format_value(Value(1e22), ".0f"), "10000000000000000000000");
  // With 1100 decimals the text is '0.' plus 1100 digits, 1102 characters, so no place is dropped
  // or added.
  EXPECT_EQ(format_value(Value(5e-324), ".1100f").size(), 1102u);
  // The exact decimal expansion of the double nearest 0.1 ends after 55 decimals, so with the
  // leading '0.' the first 57 characters hold all of it.
  EXPECT_EQ(format_value(Value(0.1), ".1200f").substr(0, 57),
            "0.1000000000000000055511151231257827021181583404541015625");
  // Past those 55 decimals, the remaining 1200 - 55 places must all be zeros.
  EXPECT_EQ(format_value(Value(0.1), ".1200f").substr(57), std::string(1200 - 55, '0'));
}

// One expected failure: the error kind, named as Python's exception class, and its exact message.
struct ErrorRow {
  Value value;
  const char* spec;
  const char* kind;
  const char* message;
};

// Wrong specs fail with Python's own kind and text.
TEST(FormatValue, RefusesWrongSpecsAsPythonDoes) {
  // A width or precision too long to parse gives Python's 'Too many decimal digits'. One that
  // parses but is absurdly large (3000000 here) gives 'width too big' or 'precision too big',
  // while 1100 and 1200 decimals pass in the test above. A bad code that is a control or non-ASCII
  // character is quoted as backslash, x and its hex value with no leading zeros.
  const ErrorRow rows[] = {
      {Value(5.0), "d", "ValueError", "Unknown format code 'd' for object of type 'float'"},
      {Value(5), "s", "ValueError", "Unknown format code 's' for object of type 'int'"},
      {Value("abc"), "d", "ValueError", "Unknown format code 'd' for object of type 'str'"},
      {Value("abc"), "f", "ValueError", "Unknown format code 'f' for object of type 'str'"},
      {Value(true), "s", "ValueError", "Unknown format code 's' for object of type 'bool'"},
      {Value(1.0), "s", "ValueError", "Unknown format code 's' for object of type 'float'"},
      {Value(), ">5", "TypeError", "unsupported format string passed to NoneType.__format__"},
      {Value::list({1}), "5", "TypeError", "unsupported format string passed to list.__format__"},
      {Value("abc"), "+", "ValueError", "Sign not allowed in string format specifier"},
      {Value("abc"), " ", "ValueError", "Space not allowed in string format specifier"},
      {Value("abc"), "#", "ValueError",
       "Alternate form (#) not allowed in string format specifier"},
      {Value("abc"), "=", "ValueError", "'=' alignment not allowed in string format specifier"},
      {Value("abc"), ",", "ValueError", "Cannot specify ',' with 's'."},
      {Value(5), ",,", "ValueError", "Cannot specify ',' with ','."},
      {Value(5), "_,", "ValueError", "Cannot specify both ',' and '_'."},
      {Value(5), ",_", "ValueError", "Cannot specify both ',' and '_'."},
      {Value(5), ".", "ValueError", "Format specifier missing precision"},
      {Value(5), ".2d", "ValueError", "Precision not allowed in integer format specifier"},
      {Value(5), ".2", "ValueError", "Precision not allowed in integer format specifier"},
      {Value(5), "abc", "ValueError", "Invalid format specifier 'abc' for object of type 'int'"},
      {Value(1.5), ".2fx", "ValueError",
       "Invalid format specifier '.2fx' for object of type 'float'"},
      {Value(5), "99999999999999999999", "ValueError", "Too many decimal digits in format string"},
      {Value(5.0), ".99999999999999999999f", "ValueError",
       "Too many decimal digits in format string"},
      {Value(5), "\x01", "ValueError", "Unknown format code '\\x1' for object of type 'int'"},
      {Value(5), "é", "ValueError", "Unknown format code '\\xe9' for object of type 'int'"},
      {Value(5), "€", "ValueError", "Unknown format code '\\x20ac' for object of type 'int'"},
      {Value(1), ",x", "ValueError", "Cannot specify ',' with 'x'."},
      {Value(1.0), ",s", "ValueError", "Cannot specify ',' with 's'."},
      // Beyond Python: presentation types the host does not offer, and absurd sizes.
      {Value(255), "x", "ValueError", "Format code 'x' is not supported for object of type 'int'"},
      {Value(1.5), "n", "ValueError",
       "Format code 'n' is not supported for object of type 'float'"},
      {Value(1.5), ".3000000f", "ValueError", "precision too big"},
      {Value(1.5), "3000000", "ValueError", "width too big"},
      {Value(1.5), "\xff", "ValueError",
       "Invalid format specifier '\xff' for object of type 'float'"},
  };
  // ',s' on a float gives the same message as ',' on a string, whose default type is 's'.
  for (const auto& row : rows) {
    SCOPED_TRACE(repr(row.value) + " with '" + row.spec + "'");
    EXPECT_VELM_ERROR(format_value(row.value, row.spec), row.kind, row.message);
  }
}

// pyformat fills one argument into a str.format template. '{{' and '}}' stand for single braces.
// Every field, numbered or automatic, refers to that one argument, so '{0}{0}' formats it twice.
TEST(PyFormat, FieldsAndLiteralText) {
  struct Row {
    const char* format;
    const char* text;
  };
  // Expected texts from Python's format.format(2.5).
  const Row rows[] = {
      {"{}", "2.5"},
      {"{0}", "2.5"},
      {"{0:}", "2.5"},
      {"{:.2f}", "2.50"},
      {"{0:>8.3f}", "   2.500"},
      {"a{{b}}{:.2f}c", "a{b}2.50c"},
      {"a}}b{{", "a}b{"},
      {"{:.2f}}}", "2.50}"},
      {"L={:.2f}m ", "L=2.50m "},
      {"{0}{0}", "2.52.5"},
      {"x", "x"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(pyformat(row.format, Value(2.5)), row.text);
  }
  // With no spec, None gives its str text.
  EXPECT_EQ(pyformat("{}", Value()), "None");
  // A string argument takes a string spec: right-aligned to width 6.
  EXPECT_EQ(pyformat("{:>6}", Value("ab")), "    ab");
  // A tuple is one argument, not a list of arguments: '{}' takes the whole (1,) and writes its
  // repr.
  EXPECT_EQ(pyformat("({},)", Value::tuple({1})), "((1,),)");
}

TEST(PyFormat, RefusesBrokenFields) {
  struct Row {
    const char* format;
    const char* kind;
    const char* message;
  };
  // Fields are numbered in order, so '{0} {}' and '{} {0}' fail with opposite messages. '{} {}'
  // asks for a second argument, and index 1 is out of range with only one.
  const Row rows[] = {
      // Python's own failures.
      {"{0", "ValueError", "expected '}' before end of string"},
      {"{", "ValueError", "Single '{' encountered in format string"},
      {"{:", "ValueError", "unmatched '{' in format spec"},
      {"{:.2f", "ValueError", "unmatched '{' in format spec"},
      {"}", "ValueError", "Single '}' encountered in format string"},
      {"{}}", "ValueError", "Single '}' encountered in format string"},
      {"{} {}", "IndexError", "Replacement index 1 out of range for positional args tuple"},
      {"{1}", "IndexError", "Replacement index 1 out of range for positional args tuple"},
      {"{a}", "KeyError", "'a'"},
      {"{0} {}", "ValueError",
       "cannot switch from manual field specification to automatic field numbering"},
      {"{} {0}", "ValueError",
       "cannot switch from automatic field numbering to manual field specification"},
      {"{0!", "ValueError", "end of string while looking for conversion specifier"},
      {"{!rr}", "ValueError", "expected ':' after conversion specifier"},
      {"{0!x}", "ValueError", "Unknown conversion specifier x"},
      {"{!}", "ValueError", "unmatched '{' in format spec"},
      {"{:d}", "ValueError", "Unknown format code 'd' for object of type 'float'"},
      // What the host leaves out of str.format.
      {"{!r}", "ValueError", "Conversion '!r' is not supported in format fields"},
      {"{0.real}", "ValueError", "Attribute and item lookups are not supported in format fields"},
      {"{0:{}}", "ValueError", "Nested replacement fields are not supported in format specs"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    // Every case formats 2.5, so '{:d}' reaches the real formatter and fails with the message
    // format_value gives for a float.
    EXPECT_VELM_ERROR(pyformat(row.format, Value(2.5)), row.kind, row.message);
  }
}

}  // namespace
}  // namespace velm
