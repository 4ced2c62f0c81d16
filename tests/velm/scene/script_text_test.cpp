// Tests for velm/scene/script_text.cpp: the pieces of model-script text, above all the one form of
// a tuple that every node's script uses.
#include "velm/scene/script_text.h"

#include <gtest/gtest.h>

#include "velm/core/text.h"

namespace velm {
namespace {

// Per-number formatter handed to py_vector, rounding to two decimals, so 2.345 becomes "2.35" and
// -3 becomes "-3.00".
std::string fixed2(double v) {
  return pyformat("{:.2f}", Value(v));
}

// The second argument, where given, is the separator, and "," drops the blanks. A single item
// keeps its trailing comma. py_fixity collapses all six true to True and all six false to False,
// and only a mix is written as a tuple.
TEST(ScriptText, TuplesAsAScriptReadsThem) {
  struct Row {
    const char* name;
    std::string text;
    const char* expected;
  };
  const Row rows[] = {
      {"none", py_tuple({}), "()"},
      {"one item keeps its comma", py_tuple({"'a'"}), "('a',)"},
      {"one item, equipment form", py_tuple({"'a'"}, ","), "('a',)"},
      {"two items", py_tuple({"'a'", "'b'"}), "('a', 'b')"},
      {"equipment form", py_tuple({"1", "2", "3"}, ","), "(1,2,3)"},
      {"vector", py_vector({1, -0.0, 1e-5}), "(1.0, -0.0, 1e-05)"},
      {"vector, own numbers", py_vector({1, 2.345, -3}, fixed2, ","), "(1.00,2.35,-3.00)"},
      {"flags", py_flags({true, false, true, true, true, false}),
       "(True, False, True, True, True, False)"},
      {"flags, equipment form", py_flags({true, false, true, true, true, false}, ","),
       "(True,False,True,True,True,False)"},
      {"fixity, all fixed", py_fixity(kAllFixed), "True"},
      {"fixity, all free", py_fixity(kAllFree), "False"},
      {"fixity, mixed", py_fixity({false, true, true, true, true, true}),
       "(False, True, True, True, True, True)"},
  };
  // Each failure is labeled with its row's name, so a wrong row can be told apart from its
  // neighbours.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, row.expected);
  }
}

}  // namespace
}  // namespace velm
