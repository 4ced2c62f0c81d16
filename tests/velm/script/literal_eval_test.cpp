// Tests for velm::literal_eval (velm/script/interpreter.cpp): stored settings are read, never run.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "velm/script/interpreter.h"

namespace velm {
namespace {

// Each row parses `text` and compares the repr of the result with `repr`, so one string check
// covers both the value and its type. Leading spaces and a trailing newline are ignored. A unary
// sign is taken on numbers and on nan and inf, and `+3` prints as 3. In the last row, 1, True and
// 1.0 are one key: it keeps the place of 1 and takes 'c'. The tuples (1, 2) and (1.0, 2) are also
// one key, and so are -0.0 and 0, which print as -0.0 with 6.
TEST(LiteralEval, ReadsLiteralsOnly) {
  struct Row {
    const char* text;
    const char* repr;
  };
  const Row rows[] = {
      {"[('TackleStudySection', {'DoFriction': True, 'Skew': 1.25, 'cases': (1, -2)})]",
       "[('TackleStudySection', {'DoFriction': True, 'Skew': 1.25, 'cases': (1, -2)})]"},
      {"  {'a': None, 'b': 'it\\'s', 1: [], 2.5: {}}\n",
       "{'a': None, 'b': \"it's\", 1: [], 2.5: {}}"},
      {"(-1e-05, +3, -nan, -inf, inf, -0.0)", "(-1e-05, 3, nan, -inf, inf, -0.0)"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"()", "()"},
      {"('a',)", "('a',)"},
      // A repeated key keeps its first place and takes the last value.
      {"{1: 'a', 'k': 0, True: 'b', 1.0: 'c', (1, 2): 3, (1.0, 2): 4, -0.0: 5, 0: 6}",
       "{1: 'c', 'k': 0, (1, 2): 4, -0.0: 6}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // repr gives one canonical spelling, so quoting differences count: 'it\'s' must come back as
    // "it's".
    EXPECT_EQ(repr(literal_eval(row.text)), row.repr);
  }
}

// With a vector pointer, literal_eval appends one RepeatedKey for each repetition it keeps. `path`
// holds the list indices and dict keys from the top value down to the dict that holds the repeated
// key. 'x' is listed before 'a' because its dict is read first.
TEST(LiteralEval, RepeatedKeysAreToldWithWhereTheirDictStands) {
  // Each repetition once, with the indices and keys that lead to its dict; 1 and True are one key.
  std::vector<RepeatedKey> repeated;
  const Value v =
      literal_eval("[('S', {'a': 1, 'g': {'x': 1, 'x': 2}, 'a': 3}), {1: 0, True: 1}]", &repeated);
  // The value kept is the same as without the vector: the last value under the first key's place.
  EXPECT_EQ(repr(v), "[('S', {'a': 3, 'g': {'x': 2}}), {1: 1}]");
  ASSERT_EQ(repeated.size(), 3u);
  EXPECT_EQ(repeated[0].path, (std::vector<Value>{Value(0), Value(1), Value("g")}));
  EXPECT_EQ(repeated[0].key, Value("x"));
  EXPECT_EQ(repeated[1].path, (std::vector<Value>{Value(0), Value(1)}));
  EXPECT_EQ(repeated[1].key, Value("a"));
  EXPECT_EQ(repeated[2].path, std::vector<Value>{Value(1)});
  EXPECT_EQ(repeated[2].key, Value(1));

  // A value that a later one replaces is no part of the whole: the repetitions within it are not
  // told, those within the value that stays are.
  repeated.clear();
  // Three 'g' values. Only the third survives, so its 'z' repetition is told and the repetitions
  // inside the first two values are not.
  EXPECT_EQ(repr(literal_eval("{'g': {'x': 1, 'x': 2}, 'g': {'y': [{'z': 0, 'z': 1}]}, "
                              "'g': {'x': 3, 'y': {'z': 4, 'z': 5}}}",
                              &repeated)),
            "{'g': {'x': 3, 'y': {'z': 5}}}");
  // The 'z' entry falls between the two 'g' entries. Each repetition of 'g' is listed only once
  // the value it brings has been read.
  ASSERT_EQ(repeated.size(), 3u);
  EXPECT_EQ(repeated[1].path, (std::vector<Value>{Value("g"), Value("y")}));
  EXPECT_EQ(repeated[1].key, Value("z"));
  for (const size_t i : {0u, 2u}) {
    EXPECT_EQ(repeated[i].path, std::vector<Value>{});
    EXPECT_EQ(repeated[i].key, Value("g"));
  }
}

// Anything other than a literal raises ValueError. This includes names, calls, operators,
// attribute reads and a sign on anything but a number (`- -1`, `-True`). Parser failures and
// encoding failures become ValueError too, with the parser's own wording. Refused source is quoted
// in the message, and long source is cut with "...".
TEST(LiteralEval, EverythingElseIsAValueError) {
  struct Row {
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {"foo", "malformed node or string: foo"},
      {"[1, print('x')]", "malformed node or string: print('x')"},
      {"1 + 2", "malformed node or string: 1 + 2"},
      {"-'a'", "malformed node or string: -'a'"},
      {"- -1", "malformed node or string: - -1"},
      {"-True", "malformed node or string: -True"},
      {"s['W'].length", "malformed node or string: s['W'].length"},
      {"{[1]: 2}", "unhashable type: 'list'"},
      {"[1, 2", "'[' was never closed"},
      {"x = 1", "invalid syntax"},
      {"", "invalid syntax"},
      {"lambda: 1", "'lambda' is not allowed in a model script"},
      {"'a\xff'", "the text is not UTF-8 text (byte 0xff)"},
      {"99999999999999999999",
       "integer literal too large: 99999999999999999999 (the limit is 9223372036854775807)"},
      {"f('a very long argument list that goes on and on and on and on and on')",
       "malformed node or string: f('a very long argument list that goes on and on and on and ..."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_VELM_ERROR(literal_eval(row.text), "ValueError", row.message);
  }
}

// A round trip through repr must give back an equal Value and the same text. It covers mixed
// quotes, control characters, a non-ASCII character, 2.0 against 1, 1e+16, None and booleans.
TEST(LiteralEval, ReadsBackWhatReprWrites) {
  const Value v = Value::dict({{"name", "a 'quoted'\n\"name\"\t€"},
                               {"values", Value::list({1, 2.0, -0.5, 1e+16, Value()})},
                               {"pair", Value::tuple({true, false})}});
  EXPECT_EQ(literal_eval(repr(v)), v);
  EXPECT_EQ(repr(literal_eval(repr(v))), repr(v));
}

}  // namespace
}  // namespace velm
