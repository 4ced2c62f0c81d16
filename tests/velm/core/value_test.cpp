// Tests for velm/core/value.cpp, num.cpp and text.cpp: values and their Python texts.
#include "velm/core/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "velm/core/num.h"
#include "velm/core/text.h"

namespace velm {
namespace {

// repr_real must give the shortest text that reads back as the same double. It switches to
// exponent form below 1e-4 and from 1e16 up, as 0.0001 against 1e-05 and 1e15 against 1e+16 show.
TEST(ReprReal, MatchesPython) {
  struct Row {
    double value;
    const char* text;
  };
  // Expected texts from Python 3's repr().
  const Row rows[] = {
      {20.0, "20.0"},
      {0.35, "0.35"},
      {12.125, "12.125"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1e+16, "1e+16"},
      {1.5e+20, "1.5e+20"},
      {123456789012345.6, "123456789012345.6"},
      {100000.0, "100000.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {-2.5e-07, "-2.5e-07"},
      {5e-324, "5e-324"},
      {1.7976931348623157e+308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(repr_real(row.value), row.text);
  }
}

// Num keeps whether it was built from an int or a real, so equal numbers still differ in repr: 20
// against 20.0.
TEST(Num, KeepsItsKind) {
  EXPECT_EQ(Num(20), Num(20.0));
  EXPECT_EQ(Num(20).repr(), "20");
  EXPECT_EQ(Num(20.0).repr(), "20.0");
  EXPECT_EQ(repr(Value(Num(-1))), "-1");
  EXPECT_NE(Num(1), Num(1.5));
}

// Single quotes are used unless the text holds a single quote and no double quote; with both, the
// single quote is escaped. Control characters, U+2028 and the no-break space are escaped, while a
// printable letter such as é passes unchanged.
TEST(ReprStr, QuotesAndEscapes) {
  struct Row {
    const char* in;
    const char* out;
  };
  // Expected texts from Python 3's repr().
  const Row rows[] = {
      {"it's", "\"it's\""},
      {"a'b\"c", "'a\\'b\"c'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"tab\there", "'tab\\there'"},
      {"line\nfeed\r", "'line\\nfeed\\r'"},
      {"\x01", "'\\x01'"},
      {"back\\slash", "'back\\\\slash'"},
      {"\u2028", "'\\u2028'"},
      {"\u00e9", "'\u00e9'"},
      {"\u00a0", "'\\xa0'"},
      {"\x7f", "'\\x7f'"},
      {"~ \x1f", "'~ \\x1f'"},
      {"name \u00e9'1\\", "\"name \u00e9'1\\\\\""},
      {"", "''"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(repr_str(row.in), row.out);
  }
}

// The ASCII space is the only whitespace counted printable. Invalid UTF-8 makes the whole text
// unprintable.
TEST(Text, PrintableAsPythonCountsIt) {
  // Expected values from Python's str.isprintable().
  EXPECT_TRUE(is_printable_text(""));
  EXPECT_TRUE(is_printable_text("a/b \"q\" 'x'"));
  EXPECT_TRUE(is_printable_text("caf\xc3\xa9"));
  EXPECT_FALSE(is_printable_text("a\nb"));
  EXPECT_FALSE(is_printable_text("a\tb"));
  EXPECT_FALSE(is_printable_text("\x7f"));
  EXPECT_FALSE(is_printable_text("\xe2\x80\x8b"));  // zero width space
  EXPECT_FALSE(is_printable_text("\xc2\xa0"));      // no-break space
  EXPECT_FALSE(is_printable_text("a\xff"));         // not UTF-8
}

// A one-item tuple needs its trailing comma. Strings are quoted inside containers but written bare
// by str.
TEST(Repr, Containers) {
  EXPECT_EQ(repr(Value::tuple({1})), "(1,)");
  EXPECT_EQ(repr(Value::tuple({})), "()");
  EXPECT_EQ(repr(Value::list({1, 2.0, "a", Value(), true})), "[1, 2.0, 'a', None, True]");
  EXPECT_EQ(repr(Value::dict({{"k", -1e-05}})), "{'k': -1e-05}");
  EXPECT_EQ(str(Value("plain")), "plain");
}

// Numbers compare by value across int, real and bool. A list never equals a tuple with the same
// items, and NaN is unequal even to itself.
TEST(Value, PythonEquality) {
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value(true), Value(1));
  EXPECT_NE(Value("1"), Value(1));
  EXPECT_NE(Value(), Value(0));
  EXPECT_EQ(Value::list({1, 2}), Value::list({1.0, 2.0}));
  EXPECT_NE(Value::list({1, 2}), Value::tuple({1, 2}));
  EXPECT_EQ(Value::dict({{"a", 1}, {"b", 2}}), Value::dict({{"b", 2}, {"a", 1}}));
  EXPECT_NE(Value(std::nan("")), Value(std::nan("")));
}

// Dicts find keys by hash: values that compare equal must hash alike.
TEST(Value, HashAgreesWithEquality) {
  // Each pair must also hash alike, including 0.0 with -0.0 and dicts built in different key
  // orders.
  const std::pair<Value, Value> equal[] = {
      {Value(1), Value(1.0)},
      {Value(true), Value(1)},
      {Value(0.0), Value(-0.0)},
      {Value::tuple({1, "a"}), Value::tuple({1.0, "a"})},
      {Value::dict({{"a", 1}, {"b", 2}}), Value::dict({{"b", 2}, {"a", 1}})},
  };
  for (const auto& [a, b] : equal) {
    SCOPED_TRACE(repr(a) + " and " + repr(b));
    ASSERT_EQ(a, b);
    EXPECT_EQ(hash_value(a), hash_value(b));
  }
}

// An int and a real are equal only when they are the same number, as in Python: above 2**53 an
// int differs from the real it rounds to.
TEST(Value, IntsAndRealsCompareExactly) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    int64_t i;
    double d;
    bool equal;
  } cases[] = {
      {1, 1.0, true},
      {1, 1.5, false},
      {int64_t{1} << 53, 9007199254740992.0, true},
      {(int64_t{1} << 53) + 1, 9007199254740992.0, false},
      {kMax, 9223372036854775808.0, false},  // 2**63: beyond every int64
      {kMin, -9223372036854775808.0, true},
      {0, std::nan(""), false},
      {kMax, std::numeric_limits<double>::infinity(), false},
  };
  // Both operand orders and both Value and Num are checked, since either side may do the
  // conversion. Converting the int to a double would wrongly make (1<<53)+1 equal 2**53, and kMax
  // equal 2**63.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.i) + " and " + repr_real(c.d));
    EXPECT_EQ(Value(c.i) == Value(c.d), c.equal);
    EXPECT_EQ(Value(c.d) == Value(c.i), c.equal);
    EXPECT_EQ(Num(c.i) == Num(c.d), c.equal);
    EXPECT_EQ(Num(c.d) == Num(c.i), c.equal);
  }
}

// Zero, empty text, empty containers and None are false. A tuple holding None is true because only
// its length counts, and the text '0' is true because it is non-empty.
TEST(Value, Truthiness) {
  EXPECT_FALSE(truthy(Value()));
  EXPECT_FALSE(truthy(Value(0)));
  EXPECT_FALSE(truthy(Value(0.0)));
  EXPECT_FALSE(truthy(Value("")));
  EXPECT_FALSE(truthy(Value::list({})));
  EXPECT_FALSE(truthy(Value::dict()));
  EXPECT_TRUE(truthy(Value(-1)));
  EXPECT_TRUE(truthy(Value("0")));
  EXPECT_TRUE(truthy(Value::tuple({Value()})));
}

}  // namespace
}  // namespace velm
