// Tests for velm/script/interpreter_lexer.cpp and interpreter_parser.cpp: literals, line structure,
// and the refusal of all that lies outside the model-script language.
#include <gtest/gtest.h>

#include <string>

#include "tests/velm/script/script_fixtures.h"
#include "velm/script/interpreter.h"

namespace velm {
namespace {

using testing::ScriptTest;

// Each source is evaluated as one expression, and its repr must match what Python prints. Octal
// `\101` is 65, i.e. 'A', and `\0` prints as \x00. Unknown escapes such as `\q` keep their
// backslash. Raw strings keep every backslash, even before a quote. Adjacent strings join, and a
// backslash-newline inside a string vanishes. `0x1F + 0o17 + 0b101` is 31 + 15 + 5 = 51.
// `1_0.5e1_0` is 10.5e10. Floats beyond range give inf, and those below the smallest subnormal
// give 0.0. A CRLF inside brackets and a leading BOM are skipped.
TEST_F(ScriptTest, LiteralsReadAsPythonReadsThem) {
  struct Row {
    const char* source;
    const char* repr;  // from Python 3
  };
  const Row rows[] = {
      {R"('it\'s')", R"("it's")"},
      {R"("say \"hi\"")", R"('say "hi"')"},
      {R"('tab\there\nnew')", R"('tab\there\nnew')"},
      {R"('\x41\u00e9\U0001F600')", "'Aé😀'"},
      {R"('\101\0')", R"('A\x00')"},
      {R"('\a\b\f\v\\')", R"('\x07\x08\x0c\x0b\\')"},
      {R"('\q\d')", R"('\\q\\d')"},
      {R"(r'\n\d')", R"('\\n\\d')"},
      {R"(R'a\'b')", R"("a\\'b")"},
      {"'''one\ntwo'''", R"('one\ntwo')"},
      {R"("""a "quoted" line""")", R"('a "quoted" line')"},
      {R"('a' 'b' "c")", "'abc'"},
      {"'line \\\nsplit'", "'line split'"},
      {"'héllo €'", "'héllo €'"},
      {"0x1F + 0o17 + 0b101", "51"},
      {"0X_ff", "255"},
      {"1_000_000", "1000000"},
      {"1_0.5e1_0", "105000000000.0"},
      {".5", "0.5"},
      {"1.", "1.0"},
      {"1E-5", "1e-05"},
      {"00", "0"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1e400", "inf"},
      {"-1e400", "-inf"},
      {"1e-400", "0.0"},
      {"5e-324", "5e-324"},
      {"0.1e310", "inf"},
      {"1000e-326", "1e-323"},
      {"1000e-330", "0.0"},
      {"(1,\r\n 2)", "(1, 2)"},
      {"\xEF\xBB\xBF"
       "1",
       "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    // eval_expression gets an empty Value() as its second argument, so only literals and operators
    // on them can succeed here.
    EXPECT_EQ(repr(eval_expression(row.source, Value())), row.repr);
  }
}

// "\r\n", "\r" and "\n" each end one line. Inside the triple-quoted string "\r\n" becomes "\n", so
// print gives "1 a\nb".
TEST_F(ScriptTest, LineEndsOfEveryKindCountAsOne) {
  run_script("x = 1\r\ny = '''a\r\nb'''\rprint(x, y)\r\n", Value());
  EXPECT_EQ(console_lines(), std::vector<std::string>{"1 a\nb"});
  const Error e = testing::expect_error([] { run_script("x = 1\r\n\ry = foo", Value()); });
  EXPECT_EQ(e.line, 3);
}

TEST_F(ScriptTest, WhatLiesOutsideTheLanguageIsASyntaxErrorNamingTheLine) {
  testing::expect_failures({
      {"def f(): pass", "SyntaxError", "'def' is not allowed in a model script", 1},
      {"x = 1\nfor i in x: pass", "SyntaxError", "'for' is not allowed in a model script", 2},
      {"f = lambda: 1", "SyntaxError", "'lambda' is not allowed in a model script", 1},
      {"class A: pass", "SyntaxError", "'class' is not allowed in a model script", 1},
      {"while x: pass", "SyntaxError", "'while' is not allowed in a model script", 1},
      {"if x: pass", "SyntaxError", "'if' is not allowed in a model script", 1},
      {"x = 1 if y else 2", "SyntaxError", "'if' is not allowed in a model script", 1},
      {"with x: pass", "SyntaxError", "'with' is not allowed in a model script", 1},
      {"try: pass", "SyntaxError", "'try' is not allowed in a model script", 1},
      {"global x", "SyntaxError", "'global' is not allowed in a model script", 1},
      {"del x", "SyntaxError", "'del' is not allowed in a model script", 1},
      {"pass", "SyntaxError", "'pass' is not allowed in a model script", 1},
      {"x = yield", "SyntaxError", "'yield' is not allowed in a model script", 1},
      {"await x", "SyntaxError", "'await' is not allowed in a model script", 1},
      {"assert x", "SyntaxError", "'assert' is not allowed in a model script", 1},
      {"x = not y", "SyntaxError", "'not' is not allowed in a model script", 1},
      {"x = a and b", "SyntaxError", "'and' is not allowed in a model script", 1},
      {"x = a or b", "SyntaxError", "'or' is not allowed in a model script", 1},
      {"x = a is b", "SyntaxError", "'is' is not allowed in a model script", 1},
      {"x = a in b", "SyntaxError", "'in' is not allowed in a model script", 1},
      {"x = [i for i in y]", "SyntaxError", "'for' is not allowed in a model script", 1},
      {"x = f(i for i in y)", "SyntaxError", "'for' is not allowed in a model script", 1},
      {"x = (\n  1 == 2)", "SyntaxError", "comparisons are not allowed in a model script", 2},
      {"x = a < b", "SyntaxError", "comparisons are not allowed in a model script", 1},
      {"@decorator\ndef f(): pass", "SyntaxError", "decorators are not allowed in a model script",
       1},
      {"x = (y := 1)", "SyntaxError",
       "assignment expressions (':=') are not allowed in a model script", 1},
      {"x = f'{y}'", "SyntaxError", "f-strings are not allowed in a model script", 1},
      {"x = b'y'", "SyntaxError", "bytes literals are not allowed in a model script", 1},
      {"x = u'y'", "SyntaxError", "the string prefix 'u' is not allowed in a model script", 1},
      {"x += 1", "SyntaxError", "augmented assignment ('+=') is not allowed in a model script", 1},
      {"x = 7 // 2", "SyntaxError", "the operator '//' is not allowed in a model script", 1},
      {"x = 7 % 2", "SyntaxError", "the operator '%' is not allowed in a model script", 1},
      {"x = ~1", "SyntaxError", "the operator '~' is not allowed in a model script", 1},
      {"x = 1j", "SyntaxError", "complex numbers are not allowed in a model script", 1},
      {"x = y[1:2]", "SyntaxError", "slices are not allowed in a model script", 1},
      {"x = f(*y)", "SyntaxError", "'*' unpacking is not allowed in a model script", 1},
      {"x = {**y}", "SyntaxError", "'**' unpacking is not allowed in a model script", 1},
      {"x = {1, 2}", "SyntaxError", "sets are not allowed in a model script", 1},
      {"x = 1; y = 2", "SyntaxError",
       "';' is not allowed in a model script: write one statement per line", 1},
      {"a, b = 1, 2", "SyntaxError",
       "assignment to several targets at once is not allowed in a model script", 1},
      {"a = b = 1", "SyntaxError", "chained assignment is not allowed in a model script", 1},
      {"x: int = 1", "SyntaxError", "annotations are not allowed in a model script", 1},
      {"x = ...", "SyntaxError", "'...' is not allowed in a model script", 1},
      {"from . import x", "SyntaxError", "relative imports are not allowed in a model script", 1},
      {"import os as o", "SyntaxError", "'as' is not allowed in a model script", 1},
      {"x = '\\N{DASH}'", "SyntaxError",
       "(unicode error) named escapes (\\N{...}) are not allowed in a model script", 1},
  });
}

TEST_F(ScriptTest, MalformedScriptsGivePythonsSyntaxErrors) {
  // Messages from Python 3 where Python has the failure.
  testing::expect_failures({
      {"x = f(1,\n  2", "SyntaxError", "'(' was never closed", 1},
      {"x = ([\n1)", "SyntaxError",
       "closing parenthesis ')' does not match opening parenthesis '[' on line 1", 2},
      {"x = (1]", "SyntaxError", "closing parenthesis ']' does not match opening parenthesis '('",
       1},
      {"x = 1)", "SyntaxError", "unmatched ')'", 1},
      {"x = 'abc", "SyntaxError", "unterminated string literal (detected at line 1)", 1},
      {"x = 'a\nb'", "SyntaxError", "unterminated string literal (detected at line 1)", 1},
      {"x = r'a\\'", "SyntaxError", "unterminated string literal (detected at line 1)", 1},
      {"x = '''a\nb", "SyntaxError",
       "unterminated triple-quoted string literal (detected at line 2)", 1},
      {"x = 1\n  y = 2", "SyntaxError", "unexpected indent", 2},
      {"x = 1 \\ 2", "SyntaxError", "unexpected character after line continuation character", 1},
      {"x = \\", "SyntaxError", "unexpected EOF while parsing", 1},
      {"x = 1 +", "SyntaxError", "invalid syntax", 1},
      {"x = $", "SyntaxError", "invalid syntax", 1},
      {"x = 1 2", "SyntaxError", "invalid syntax", 1},
      {"x = €", "SyntaxError", "invalid character '€' (U+20AC)", 1},
      {"x = \x01", "SyntaxError", "invalid non-printable character U+0001", 1},
      {"x = '\\x4'", "SyntaxError", "(unicode error) truncated \\xXX escape", 1},
      {"x = '\\u12'", "SyntaxError", "(unicode error) truncated \\uXXXX escape", 1},
      {"x = '\\U00110000'", "SyntaxError", "(unicode error) illegal Unicode character", 1},
      {"x = '\\ud800'", "SyntaxError",
       "(unicode error) a surrogate code point cannot be part of a text", 1},
      {"x = 1abc", "SyntaxError", "invalid decimal literal", 1},
      {"x = 1__0", "SyntaxError", "invalid decimal literal", 1},
      {"x = 1e", "SyntaxError", "invalid decimal literal", 1},
      {"x = 0x", "SyntaxError", "invalid hexadecimal literal", 1},
      {"x = 0b102", "SyntaxError", "invalid digit '2' in binary literal", 1},
      {"x = 0777", "SyntaxError",
       "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal "
       "integers",
       1},
      {"x = f(a=1, 2)", "SyntaxError", "positional argument follows keyword argument", 1},
      {"x = f(a=1, a=2)", "SyntaxError", "keyword argument repeated: a", 1},
      {"x = f(1=2)", "SyntaxError",
       "expression cannot contain assignment, perhaps you meant \"==\"?", 1},
      {"1 = 2", "SyntaxError", "cannot assign to literal", 1},
      {"True = 2", "SyntaxError", "cannot assign to True", 1},
      {"f() = 2", "SyntaxError", "cannot assign to function call", 1},
      {"-x = 2", "SyntaxError", "cannot assign to expression", 1},
      {"{} = 2", "SyntaxError", "cannot assign to dict literal", 1},
      {"x = {1: 2, 3}", "SyntaxError", "':' expected after dictionary key", 1},
      {"from m import a,", "SyntaxError",
       "trailing comma not allowed without surrounding parentheses", 1},
      {"x = 99999999999999999999", "OverflowError",
       "integer literal too large: 99999999999999999999 (the limit is 9223372036854775807)", 1},
      {"x = 9223372036854775808", "OverflowError",
       "integer literal too large: 9223372036854775808 (the limit is 9223372036854775807)", 1},
      {"x = -9223372036854775808 ** 1", "OverflowError",
       "integer literal too large: 9223372036854775808 (the limit is 9223372036854775807)", 1},
      {"x = 1\nx = 'a\xff'", "SyntaxError", "the script is not UTF-8 text (byte 0xff)", 2},
      {"x = 'a\xed\xa0\x80'", "SyntaxError", "the script is not UTF-8 text (byte 0xed)", 1},
  });
  // An explicit length of 7 keeps the '\0' in the source; a plain char pointer would end the text
  // there.
  const Error nul =
      testing::expect_error([] { run_script(std::string_view("x = 1\n\0", 7), Value()); });
  EXPECT_EQ(nul.message(), "source code cannot contain null bytes");
  EXPECT_EQ(nul.line, 2);
}

}  // namespace
}  // namespace velm
