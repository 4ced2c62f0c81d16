// Tests for velm/script/interpreter.cpp and interpreter_operations.cpp: statements, expressions,
// names, imports and failures of the model-script language, and the interactive run.
#include "velm/script/interpreter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/velm/script/script_fixtures.h"
#include "velm/core/script_names.h"

namespace velm {
namespace {

using testing::ScriptTest;
using testing::TestScene;
using testing::TestSling;

// The failure a script raises; fails the test when it raises none.
Error failure_of(std::string_view script, const Value& scene = Value()) {
  // Runs the script against the given scene, None by default, and returns the Error that
  // expect_error catches.
  return testing::expect_error([&] { run_script(script, scene); });
}

// Each row's expected text is what Python 3 prints. ** binds tighter than unary minus and groups
// from the right, so -2 ** 2 is -4 and 2 ** 3 ** 2 is 2 ** 9 = 512. / always gives a float, and an
// int too large for a double rounds to the nearest one, so 9007199254740993 / 1 gives ...992.0.
// Equal keys 1, True and 1.0 merge into the first key with the last value. Text indices count
// characters, not bytes.
TEST_F(ScriptTest, ExpressionsFollowPythonsNumberAndContainerRules) {
  struct Row {
    const char* expression;
    const char* repr;  // from Python 3
  };
  const Row rows[] = {
      {"7 / 2", "3.5"},
      {"6 / 3", "2.0"},
      {"2 ** 10", "1024"},
      {"2 ** -1", "0.5"},
      {"-2 ** 2", "-4"},
      {"2 ** 3 ** 2", "512"},
      {"1 - 2 - 3", "-4"},
      {"2 * 3 + 4 * 5", "26"},
      {"(1 + 2) * 3", "9"},
      {"0.1 + 0.2", "0.30000000000000004"},
      {"1 + 2.0", "3.0"},
      {"True + True", "2"},
      {"-True", "-1"},
      {"- -3", "3"},
      {"4 ** 0.5", "2.0"},
      {"(-8) ** 3", "-512"},
      {"2.0 ** 3", "8.0"},
      {"1e16 + 1", "1e+16"},
      {"9007199254740993 / 1", "9007199254740992.0"},
      {"-7117533997603158919 / -84238884293", "84492263.36909835"},
      {"-4462133318335847869 / -39172", "113911296802201.77"},
      {"1 / 3", "0.3333333333333333"},
      {"2 ** 62", "4611686018427387904"},
      {"(-2) ** 63", "-9223372036854775808"},
      {"0 ** 0", "1"},
      {"0.0 ** 0", "1.0"},
      {"-nan", "nan"},
      {"-inf", "-inf"},
      {"[1, 2] + [3]", "[1, 2, 3]"},
      {"(1,) + (2, 3)", "(1, 2, 3)"},
      {"'ab' + 'cd'", "'abcd'"},
      {"[1, 2, 3][-1]", "3"},
      {"(1, 2, 3)[-3]", "1"},
      {"'héllo'[1]", "'é'"},
      {"'héllo'[-1]", "'o'"},
      {"'héllo'[-5]", "'h'"},
      {"'héllo'[4]", "'o'"},
      {"{'a': 1, 'b': [2, 3]}['b'][-1]", "3"},
      {"{1: 'int', 2.0: 'real'}[1.0]", "'int'"},
      {"{(1, 2): 'pair'}[(1, 2)]", "'pair'"},
      {"{1: 'a', True: 'b', 1.0: 'c'}", "{1: 'c'}"},
      {"(1, [2, (3,)], {'k': None})", "(1, [2, (3,)], {'k': None})"},
      {"1, 2", "(1, 2)"},
      {"FrictionType.Pinned", "FrictionType.Pinned"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expression);
    EXPECT_EQ(repr(eval_expression(row.expression, Value())), row.repr);
  }
}

// Each row holds the script, the failure kind, the message and the line of the failing statement
// counted from 1. 2 ** 63 and 9223372036854775807 - 2 overflow 64 bits, while (-2) ** 63 above
// still fits. Names such as open, eval and __import__ are not defined at all.
TEST_F(ScriptTest, FailuresKeepTheirKindAndMessageAndGetTheLine) {
  // Messages from Python 3 where Python has the failure.
  testing::expect_failures({
      {"x = 1\ny = 1 / 0", "ZeroDivisionError", "division by zero", 2},
      {"x = 1.5 / 0.0", "ZeroDivisionError", "float division by zero", 1},
      {"x = 1.0 / 0", "ZeroDivisionError", "float division by zero", 1},
      {"x = True / False", "ZeroDivisionError", "division by zero", 1},
      {"x = 0 ** -1", "ZeroDivisionError", "0.0 cannot be raised to a negative power", 1},
      {"x = 10.0 ** 400", "OverflowError", "(34, 'Numerical result out of range')", 1},
      {"x = (-8) ** 0.5", "ValueError", "negative number cannot be raised to a fractional power",
       1},
      {"x = 2 ** 63", "OverflowError", "integer result too large (it does not fit in 64 bits)", 1},
      {"x = -9223372036854775807 - 2", "OverflowError",
       "integer result too large (it does not fit in 64 bits)", 1},
      {"x = [1]\nx = x[5]", "IndexError", "list index out of range", 2},
      {"x = (1,)[-2]", "IndexError", "tuple index out of range", 1},
      {"x = 'ab'[5]", "IndexError", "string index out of range", 1},
      {"x = 'hé'[-3]", "IndexError", "string index out of range", 1},
      {"x = ''[0]", "IndexError", "string index out of range", 1},
      {"x = [1][1.0]", "TypeError", "list indices must be integers or slices, not float", 1},
      {"x = 'a'['0']", "TypeError", "string indices must be integers, not 'str'", 1},
      {"x = {}['k']", "KeyError", "'k'", 1},
      {"x = {}[1, 2]", "KeyError", "(1, 2)", 1},
      {"x = {[1]: 2}", "TypeError", "unhashable type: 'list'", 1},
      {"x = {TestSling(): 2}", "TypeError", "unhashable type: 'TestSling'", 1},
      {"x = None[0]", "TypeError", "'NoneType' object is not subscriptable", 1},
      {"x = 1()", "TypeError", "'int' object is not callable", 1},
      {"x = [1]\nx[3] = 1", "IndexError", "list assignment index out of range", 2},
      {"x = (1,)\nx[0] = 2", "TypeError", "'tuple' object does not support item assignment", 2},
      {"x = 'a'\nx[0] = 'b'", "TypeError", "'str' object does not support item assignment", 2},
      {"x = 1\nx.a = 2", "AttributeError", "'int' object has no attribute 'a'", 2},
      {"x = [].append", "AttributeError", "'list' object has no attribute 'append'", 1},
      {"x = 'a' + 1", "TypeError", "can only concatenate str (not \"int\") to str", 1},
      {"x = [1] + (1,)", "TypeError", "can only concatenate list (not \"tuple\") to list", 1},
      {"x = 1 + 'a'", "TypeError", "unsupported operand type(s) for +: 'int' and 'str'", 1},
      {"x = 'a' * 3", "TypeError", "unsupported operand type(s) for *: 'str' and 'int'", 1},
      {"x = 2 ** 'a'", "TypeError", "unsupported operand type(s) for ** or pow(): 'int' and 'str'",
       1},
      {"x = -'a'", "TypeError", "bad operand type for unary -: 'str'", 1},
      {"x = 1\n\nprint(foo)", "NameError", "name 'foo' is not defined", 3},
      {"__import__('os')", "NameError", "name '__import__' is not defined", 1},
      {"open('x')", "NameError", "name 'open' is not defined", 1},
      {"eval('1')", "NameError", "name 'eval' is not defined", 1},
      {"exec('1')", "NameError", "name 'exec' is not defined", 1},
      {"print(1, end='')", "TypeError", "print() got an unexpected keyword argument 'end'", 1},
      {"w = TestSling(\n    length=1,\n    lenght=2)", "TypeError",
       "TestSling() got an unexpected keyword argument 'lenght'\n\nhint: did you mean 'length'?",
       1},
      {"w = TestSling()\nw.offsets = 'x'", "TypeError",
       "offsets should be list or tuple, got str 'x'", 2},
      {"x = TestSling.nope", "AttributeError", "type object 'TestSling' has no attribute 'nope'",
       1},
  });
}

TEST_F(ScriptTest, StatementsOverSeveralLinesWithCommentsAndBlankLines) {
  // The script uses a triple-quoted text, a comment inside an open call, a trailing comma and a
  // backslash continuation.
  run_script(R"(# a model script
text = '''first line
second 'quoted' line
'''

w = TestSling(length=12.5,   # keyword call over several lines
              name="it's",
              offsets=[0.1,
                       0.2],
              )
total = 1 + \
        2
print(text, w.name, total)
print(w.length, w.offsets)
print()
)",
             Value());
  // The text ends in a newline, so the blank that print puts between arguments starts the next
  // line. A bare print() gives an empty line.
  const std::vector<std::string> expected{"first line\nsecond 'quoted' line\n it's 3",
                                          "12.5 [0.1, 0.2]", ""};
  EXPECT_EQ(console_lines(), expected);
}

TEST_F(ScriptTest, PrintWritesTheStrOfItsArgumentsJoinedByABlank) {
  // At the top level print shows str, so text is unquoted, while inside containers entries show
  // their repr.
  run_script(R"(print((1,), [1, 2.0, 'a', None, True], {'k': -1e-05})
print('text', FrictionType.Pinned, FrictionType, print, TestSling(), -0.0))",
             Value());
  const std::vector<std::string> expected{
      "(1,) [1, 2.0, 'a', None, True] {'k': -1e-05}",
      "text FrictionType.Pinned <enum 'FrictionType'> <built-in function print> "
      "TestSling(length=20, name='a', offsets=[0.0, 0.0]) -0.0"};
  EXPECT_EQ(console_lines(), expected);
}

// For each row the interactive run shows what is listed, and the same statements run as a script
// show only their print output.
TEST_F(ScriptTest, RunInteractiveShowsTheReprOfEachExpressionsValueUnlessItIsNone) {
  auto scene = std::make_shared<TestScene>();
  scene->nodes.emplace_back("W", Value(std::make_shared<TestSling>()));
  struct Row {
    const char* statements;
    std::vector<std::string> shown;
  };
  const Row rows[] = {
      {"s['W'].length / 3", {"6.666666666666667"}},
      {"s['W'].name", {"'a'"}},  // a text as its repr, quoted
      {"s['W']", {"TestSling(length=20, name='a', offsets=[0.0, 0.0])"}},
      {"[None, 'x']", {"[None, 'x']"}},
      {"None", {}},
      {"print('printed')", {"printed"}},  // and not the None that print gives back
      {"x = 2\ns['W'].offsets[0] = 1.5", {}},
      {"x = 2.5\nx * 2\n(x,)", {"5.0", "(2.5,)"}},
  };
  // Returns only the console lines a run added, counted from the number there before it.
  const auto lines_of = [&](const std::function<void()>& run) {
    const size_t before = console_lines().size();
    run();
    const std::vector<std::string> all = console_lines();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statements);
    EXPECT_EQ(lines_of([&] { run_interactive(row.statements, Value(scene)); }), row.shown);
    // A script shows only what it prints.
    const bool prints = std::string(row.statements).starts_with("print");
    EXPECT_EQ(lines_of([&] { run_script(row.statements, Value(scene)); }).size(), prints ? 1u : 0u);
  }
}

TEST_F(ScriptTest, ItemAssignmentChangesTheContainerBoundToTheName) {
  // t is a tuple, yet the list inside it can still be changed in place, as t[0][0] shows.
  run_script(R"(x = [1, [2, 3], {'k': [4]}]
y = x
x[0] = 'a'
x[1][-1] = 'b'
x[2]['k'][0] = 'c'
x[2]['new'] = (5,)
t = ([1], 2)
t[0][0] = 'd'
print(x)
print(y)
print(t))",
             Value());
  // Containers are values: `y = x` took a copy, which the stores into x leave alone.
  const std::vector<std::string> expected{"['a', [2, 'b'], {'k': ['c'], 'new': (5,)}]",
                                          "[1, [2, 3], {'k': [4]}]", "(['d'], 2)"};
  EXPECT_EQ(console_lines(), expected);
}

TEST_F(ScriptTest, StatementsReachObjectsThroughTheirItemsAndAttributes) {
  auto scene = std::make_shared<TestScene>();
  auto w = std::make_shared<TestSling>();
  scene->nodes.emplace_back("W", Value(w));
  run_script(R"(s['W'].length = 4.5
s['W'].name = 'b'
s['W'].offsets[1] = 0.25
s['V'] = TestSling(name='v')
s['V'].offsets[0] = s['W'].offsets[1] * 2
print(s['W'].offsets, s['V']))",
             Value(scene));
  // Stores through s['W'] reached the very TestSling object the scene holds.
  EXPECT_EQ(repr(w->length), "4.5");
  EXPECT_EQ(w->name, "b");
  // The list a property hands out is written back through its setter.
  EXPECT_EQ(w->offsets, (std::vector<double>{0.0, 0.25}));
  const std::vector<std::string> expected{
      "[0.0, 0.25] TestSling(length=20, name='v', offsets=[0.5, 0.0])"};
  EXPECT_EQ(console_lines(), expected);

  // The setter's own checks apply, and the value stays as it was.
  const Error e = failure_of("s['W'].offsets[0] = 'x'", Value(scene));
  EXPECT_EQ(e.kind(), "TypeError");
  EXPECT_EQ(e.message(), "offsets should be float, got str 'x'");
  EXPECT_EQ(w->offsets, (std::vector<double>{0.0, 0.25}));

  const Error missing = failure_of("\ns['X'].length = 1", Value(scene));
  EXPECT_EQ(missing.kind(), "KeyError");
  EXPECT_EQ(missing.message(), "'X'");
  EXPECT_EQ(missing.line, 2);
}

TEST_F(ScriptTest, RecordTextFormReadsBackToAnEqualRecord) {
  // 12.5 fills length positionally and the tuple offsets are held as a list. label is taken but
  // left out of the repr, so the read-back record has label "OBSOLETE" and still compares equal.
  const Value made = eval_expression(
      "TestSling(12.5, name='it\\'s \"quoted\"', offsets=(1e-05, -0.0), label='gone')", Value());
  const std::string text = repr(made);
  EXPECT_EQ(text, "TestSling(length=12.5, name='it\\'s \"quoted\"', offsets=[1e-05, -0.0])");
  const Value read_back = eval_expression(text, Value());
  EXPECT_EQ(read_back, made);
  EXPECT_EQ(repr(read_back), text);
  EXPECT_EQ(read_back.as<TestSling>()->label, "OBSOLETE");
}

TEST_F(ScriptTest, EvalExpressionAndAssignTargetOnObjects) {
  auto scene = std::make_shared<TestScene>();
  auto w = std::make_shared<TestSling>();
  scene->nodes.emplace_back("W", Value(w));
  const Value s(scene);

  // assign_target stores a value into the place that a target expression names. The int 3 stored
  // into offsets reads back as 3.0.
  assign_target("s['W'].length", Value(7.5), s);
  assign_target("s['W'].offsets[-1]", Value(3), s);
  EXPECT_EQ(repr(eval_expression("s['W'].length", s)), "7.5");
  EXPECT_EQ(repr(eval_expression("s['W'].offsets", s)), "[0.0, 3.0]");
  // Blanks before and newlines after an expression are accepted.
  EXPECT_EQ(repr(eval_expression("  s['W'].length * 2\n\n", s)), "15.0");

  EXPECT_VELM_ERROR(assign_target("s['W'].length()", Value(1), s), "SyntaxError",
                    "cannot assign to function call");
  EXPECT_VELM_ERROR(assign_target("s['W'].length + 1", Value(1), s), "SyntaxError",
                    "cannot assign to expression");
  // An assignment is not an expression, and an empty text is a syntax error too.
  EXPECT_VELM_ERROR(eval_expression("s['W'].length = 1", s), "SyntaxError", "invalid syntax");
  EXPECT_VELM_ERROR(eval_expression("s['W'].lenght", s), "AttributeError",
                    "'TestSling' object has no attribute 'lenght'\n\nhint: did you mean 'length'?");
  EXPECT_VELM_ERROR(eval_expression("", s), "SyntaxError", "invalid syntax");
}

TEST_F(ScriptTest, NamesAreLookedUpWhenUsed) {
  // The builtin is set before the run and erased after it, so it is seen only here, while a
  // script's own assignment hides a builtin for the rest of the script. s prints None because no
  // scene is given.
  script_builtins().set("test_builtin", Value(42));
  run_script(R"(print(s, test_builtin, nan, inf)
test_builtin = 'mine'
TestSling = 'shadowed'
print(test_builtin, TestSling))",
             Value());
  script_builtins().erase("test_builtin");
  const std::vector<std::string> expected{"None 42 nan inf", "mine shadowed"};
  EXPECT_EQ(console_lines(), expected);

  // A class taken out of the registry is unknown from then on.
  VELM_ADDITIONAL_RUNTIME_MODULES().erase("TestSling");
  EXPECT_VELM_ERROR(run_script("w = TestSling()", Value()), "NameError",
                    "name 'TestSling' is not defined");
}

TEST_F(ScriptTest, ImportsBindWhatAModuleExposes) {
  // expose puts a name into a module, and declare_module makes one with no names. Importing the
  // parent velm_test, a parenthesized list with a trailing comma and a star import all work.
  expose("velm_test.tools", "double_it", make_function("double_it", {"x"}, [](const BoundArgs& a) {
           return Value(a.get<double>("x") * 2);
         }));
  expose("velm_test.tools", "LIMIT", Value(3));
  declare_module("velm_test.empty");
  run_script(R"(import velm_test
import velm_test.tools, velm_test.empty
from velm_test.tools import double_it
print(double_it(1.5))
from velm_test.tools import (LIMIT,
                             double_it,)
from velm_test.tools import *
print(LIMIT))",
             Value());
  const std::vector<std::string> expected{"3.0", "3"};
  EXPECT_EQ(console_lines(), expected);

  struct Row {
    const char* script;
    const char* kind;
    const char* message;
  };
  // A dotted import reports its first missing part, so os.path names 'os'. A submodule is not a
  // name of its parent, so from velm_test import tools fails.
  const Row rows[] = {
      {"import os", "ModuleNotFoundError", "No module named 'os'"},
      {"import os.path", "ModuleNotFoundError", "No module named 'os'"},
      {"import velm_test.nope", "ModuleNotFoundError", "No module named 'velm_test.nope'"},
      {"from os import path", "ModuleNotFoundError", "No module named 'os'"},
      {"from velm_test.tools import double_it, nope", "ImportError",
       "cannot import name 'nope' from 'velm_test.tools'"},
      {"from velm_test import tools", "ImportError", "cannot import name 'tools' from 'velm_test'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    EXPECT_VELM_ERROR(run_script(row.script, Value()), row.kind, row.message);
  }
  // The test modules are removed again, so other tests start without them.
  script_modules().erase("velm_test.tools");
  script_modules().erase("velm_test.empty");
}

TEST_F(ScriptTest, ASyntaxErrorAnywhereRunsNothing) {
  const Error e = failure_of("print('first')\nx = 1\ndef f(): pass\n");
  EXPECT_EQ(e.kind(), "SyntaxError");
  EXPECT_EQ(e.line, 3);
  EXPECT_TRUE(console_lines().empty());
}

// Run as parsed, a script is not checked whole first: it runs as run_script runs it, and a syntax
// error stops it at its statement, the earlier ones done, with the same error. Whether the text or
// a statement failed is told apart.
TEST_F(ScriptTest, AScriptRunAsParsedStopsAtItsSyntaxErrorAndSaysTheTextFailed) {
  auto scene = std::make_shared<TestScene>();
  bool text_failed = true;
  // With no failure the flag is written false and every statement ran.
  run_script_as_parsed("s['A'] = 1\nprint('made', s['A'])\ns['B'] = 2", Value(scene), &text_failed);
  EXPECT_FALSE(text_failed);
  ASSERT_EQ(scene->nodes.size(), 2u);
  EXPECT_EQ(scene->nodes[1].first, "B");
  EXPECT_EQ(console_lines(), std::vector<std::string>({"made 1"}));

  struct Row {
    const char* script;
    const char* kind;
    int line;
    bool text_failed;
  };
  const Row rows[] = {
      {"s['A'] = 1\ndef f(): pass\ns['C'] = 3", "SyntaxError", 2, true},
      {"s['A'] = 1\ns['B'] = 1 / 0\ns['C'] = 3", "ZeroDivisionError", 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    auto partial = std::make_shared<TestScene>();
    // The flag starts as the opposite of what is expected, so the check proves the run wrote it.
    text_failed = !row.text_failed;
    const Error e = testing::expect_error(
        [&] { run_script_as_parsed(row.script, Value(partial), &text_failed); });
    EXPECT_EQ(e.kind(), row.kind);
    EXPECT_EQ(e.line, row.line);
    EXPECT_EQ(text_failed, row.text_failed);
    // Only A exists: the statement before the failure ran and those after it did not.
    ASSERT_EQ(partial->nodes.size(), 1u);
    EXPECT_EQ(partial->nodes[0].first, "A");
  }
}

TEST_F(ScriptTest, AFailingStatementLeavesTheEarlierOnesDone) {
  auto scene = std::make_shared<TestScene>();
  const Error e = failure_of("s['A'] = 1\ns['B'] = 1 / 0\ns['C'] = 3", Value(scene));
  EXPECT_EQ(e.line, 2);
  ASSERT_EQ(scene->nodes.size(), 1u);
  EXPECT_EQ(scene->nodes[0].first, "A");
}

// Whether a statement reached an object (an attribute, an item, a call, a store into one), as the
// studio asks before it looks at the model again; failures count what they reached before.
TEST_F(ScriptTest, ObjectStepsCountWhatAStatementReachedBeyondItsOwnNamesAndValues) {
  auto scene = std::make_shared<TestScene>();
  scene->nodes.emplace_back("W", Value(std::make_shared<TestSling>()));
  const struct Row {
    const char* statements;
    bool reaches;
  } rows[] = {
      {"1+1", false},
      {"x = 2\nx * 3\n(x, [x], {'k': -x})", false},
      {"s", false},
      {"import math", false},
      {"undefined_name", false},
      {"1 / 0", false},
      {"s['W']", true},
      {"s['W'].length", true},
      {"s['W'].length = 12", true},
      {"s['N'] = 1", true},
      {"x = [1]\nx[0] = 2", true},
      {"print(1)", true},
      {"s['nope'].length = 1", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statements);
    // The counter is compared before and after, and failures are caught because a failing
    // statement still counts what it reached. s['nope'] reaches the scene's items before its
    // KeyError.
    const uint64_t before = script_object_steps();
    try {
      run_interactive(row.statements, Value(scene));
    } catch (const Error&) {
    }
    EXPECT_EQ(script_object_steps() != before, row.reaches);
  }
}

TEST_F(ScriptTest, NestingIsBoundedInSyntaxAndInValues) {
  // Builds an assignment with depth opening pieces around 1, for example depth 2 with parentheses
  // gives "x = ((1))", and with unary gives "x = --1".
  const auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text = "x = ";
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  const std::string too_deep = "expression nested too deeply (more than 100 levels)";
  struct Row {
    const char* name;
    std::string open, close;
  };
  const Row rows[] = {{"parentheses", "(", ")"},      {"brackets", "[", "]"},
                      {"dicts", "{1: ", "}"},         {"calls", "print(", ")"},
                      {"subscripts", "[1, 1][", "]"}, {"unary", "-", ""},
                      {"power", "1 ** ", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    run_script(nested(kMaxNestingDepth, row.open, row.close), Value());
    const Error e = failure_of("\n" + nested(kMaxNestingDepth + 1, row.open, row.close));
    EXPECT_EQ(e.kind(), "SyntaxError");
    EXPECT_EQ(e.message(), too_deep);
    EXPECT_EQ(e.line, 2);
  }
  // Empties the captured console so the check below sees only what follows.
  capture_.clear();

  // Long chains stay flat: no recursion per operand or per trailer.
  std::string sum = "x = 0";
  // 30000 operands and 30000 subscripts run without hitting the nesting bound, because it counts
  // nesting, not length.
  for (int i = 0; i < 30000; ++i) sum += " + 1";
  std::string chain = "t = 'abc'\nprint(t";
  for (int i = 0; i < 30000; ++i) chain += "[0]";
  run_script(sum + "\nprint(x)\n" + chain + ")", Value());
  const std::vector<std::string> flat{"30000", "a"};
  EXPECT_EQ(console_lines(), flat);

  // Values that scripts wrap line after line are bounded too.
  std::string wrap = "x = 1\n";
  for (int i = 0; i < kMaxNestingDepth; ++i) wrap += "x = [x]\n";
  run_script(wrap, Value());
  const Error by_display = failure_of(wrap + "x = [x]\n");
  EXPECT_EQ(by_display.kind(), "ValueError");
  EXPECT_EQ(by_display.message(), "value nested too deeply (more than 100 levels)");
  EXPECT_EQ(by_display.line, kMaxNestingDepth + 2);
  std::string store = "x = [1]\n";
  // Each line stores x into its own first entry, so the value grows one level deeper per line, and
  // the refusal comes on the last line, kMaxNestingDepth + 1.
  for (int i = 0; i < kMaxNestingDepth; ++i) store += "x[0] = x\n";
  const Error by_store = failure_of(store);
  EXPECT_EQ(by_store.message(), "value nested too deeply (more than 100 levels)");
  EXPECT_EQ(by_store.line, kMaxNestingDepth + 1);
}

// A few lines that double a value would otherwise exhaust memory: every value a script builds, by
// a display, a concatenation or a store, stays within kMaxValueSize and is refused before it is
// built.
TEST_F(ScriptTest, ValuesThatScriptsGrowAreBounded) {
  // The expected messages below spell out this bound as 1048576.
  ASSERT_EQ(kMaxValueSize, 1048576u);
  // t: a text of 2**19 bytes, a value of size 2**19 + 1; two of them do not fit in one value.
  std::string half = "t = 'a'\n";
  // 19 doublings of 'a' give 2**19 bytes over 20 lines, so the line after half is 21.
  for (int i = 0; i < 19; ++i) half += "t = t + t\n";
  const int first = 21;  // the first line after `half`
  struct Row {
    const char* name;
    const char* lines;
    int line;  // of the refusal, counted from the first line after `half`
  };
  const Row rows[] = {
      {"text concatenation", "t = t + t", 0},
      {"list concatenation", "x = [t] + [t]", 0},
      {"list display", "x = [t, t]", 0},
      {"dict display", "x = {1: t, 2: t}", 0},
      {"store into a list", "x = [0, 0]\nx[0] = t\nx[0] = t\nx[-1] = t", 3},
      {"store under a new key", "d = {}\nd['a'] = t\nd['a'] = t\nd['b'] = t", 3},
      {"store deep in a name's value", "x = [[0], [0]]\nx[0][0] = t\nx[1][0] = t", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Error e = failure_of(half + row.lines);
    EXPECT_EQ(e.kind(), "ValueError");
    EXPECT_EQ(e.message(), "value too large (more than 1048576 entries and text bytes)");
    EXPECT_EQ(e.line, first + row.line);
  }
  capture_.clear();

  // The exponential form: each line doubles the value.
  std::string wrap = "t = 'a'\n";
  for (int i = 0; i < 17; ++i) wrap += "t = t + t\n";
  wrap += "x = [t]\nx = [x, x]\nx = [x, x]\n";
  run_script(wrap, Value());
  const Error doubled = failure_of(wrap + "x = [x, x]\n");
  EXPECT_EQ(doubled.message(), "value too large (more than 1048576 entries and text bytes)");
  EXPECT_EQ(doubled.line, 22);

  // A refused store changes nothing, also in a container an object handed out.
  auto scene = std::make_shared<TestScene>();
  // The list is kept by the scene object. The refused second store, on line first + 2, leaves
  // entry 1 at 0.
  const Error by_object =
      failure_of(half + "s['L'] = [0, 0]\ns['L'][0] = t\ns['L'][1] = t\n", Value(scene));
  EXPECT_EQ(by_object.message(), "value too large (more than 1048576 entries and text bytes)");
  EXPECT_EQ(by_object.line, first + 2);
  ASSERT_EQ(scene->nodes.size(), 1u);
  EXPECT_EQ(scene->nodes[0].second.items()[1], Value(0));
  // Replacing an entry frees its share: the same store again and again is never refused.
  run_script(half + "x = [0, 0]\nx[0] = t\nx[0] = t\nx[0] = t\nx[1] = 1\n", Value());
}

// Indexing from the front and from the back finds the same characters, also in a text that an
// object hands out with bytes that are not UTF-8 (each stray byte is one character).
TEST_F(ScriptTest, TextIndicesCountCharactersFromEitherEnd) {
  auto scene = std::make_shared<TestScene>();
  // The stray bytes \xE2, \x82 and \x80 are not valid UTF-8 here, and each is counted as one
  // character beside the whole euro sign and emoji, seven characters in all.
  const std::string text =
      "a\u20ac\xE2\x82"
      "b\x80\U0001F600";
  scene->nodes.emplace_back("t", Value(text));
  const std::vector<std::string> characters{"a", "\u20ac", "\xE2",      "\x82",
                                            "b", "\x80",   "\U0001F600"};
  const auto n = static_cast<int>(characters.size());
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(k);
    // i indexes from the front and j from the back for the same character, for example k = 0 and n
    // = 7 give 0 and -7.
    const std::string i = std::to_string(k), j = std::to_string(k - n);
    EXPECT_EQ(eval_expression("s['t'][" + i + "]", Value(scene)), Value(characters[k]));
    EXPECT_EQ(eval_expression("s['t'][" + j + "]", Value(scene)), Value(characters[k]));
  }
  // n and -n - 1 are one past either end.
  for (const int k : {n, -n - 1})
    EXPECT_VELM_ERROR(eval_expression("s['t'][" + std::to_string(k) + "]", Value(scene)),
                      "IndexError", "string index out of range");
}

TEST_F(ScriptTest, ScriptSizeIsBounded) {
  // One byte over kMaxScriptBytes, and the message names both counts.
  const std::string big(kMaxScriptBytes + 1, '\n');
  EXPECT_VELM_ERROR(run_script(big, Value()), "ValueError",
                    "model script too large: 67108865 bytes (the limit is 67108864 bytes)");
}

}  // namespace
}  // namespace velm
