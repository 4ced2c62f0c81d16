// Tests for velm_base_extensions/definition_file: the kinds of cell values, and files that are not
// definition files at all (random bytes, unbalanced quotes, very long rows).

#include "velm_base_extensions/definition_file.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/test_support.h"
#include "velm/core/text.h"

namespace velm_base_extensions {
namespace {

TEST(DefinitionCells, NumbersKeepTheirKindAndQuotedCellsAreTexts) {
  struct Case {
    velm::CsvCell cell;
    const char* repr;  // as Python writes the value
  };
  const Case cases[] = {
      {{"30", false}, "30"},
      {{"30.0", false}, "30.0"},
      {{"30", true}, "'30'"},
      {{" 30 ", false}, "30"},
      {{" 30 ", true}, "' 30 '"},
      {{"\t-7", false}, "-7"},
      {{"+7", false}, "7"},
      {{"007", false}, "7"},
      {{"9223372036854775807", false}, "9223372036854775807"},
      {{"-9223372036854775808", false}, "-9223372036854775808"},
      {{"9223372036854775808", false}, "9.223372036854776e+18"},
      {{"1e3", false}, "1000.0"},
      {{"1E+5", false}, "100000.0"},
      {{".5", false}, "0.5"},
      {{"5.", false}, "5.0"},
      {{"00.5e-2", false}, "0.005"},
      {{"-0.0", false}, "-0.0"},
      {{"1e-400", false}, "0.0"},
      {{"-1e-400", false}, "-0.0"},
      {{"1e400", false}, "'1e400'"},
      {{"inf", false}, "'inf'"},
      {{"nan", false}, "'nan'"},
      {{"1_000", false}, "'1_000'"},
      {{"0x10", false}, "'0x10'"},
      {{"1e", false}, "'1e'"},
      {{".", false}, "'.'"},
      {{"+-1", false}, "'+-1'"},
      {{"1 2", false}, "'1 2'"},
      {{"", false}, "''"},
      {{"res: a.obj", false}, "'res: a.obj'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell.text);
    EXPECT_EQ(velm::repr(cell_value(c.cell)), c.repr);
  }
}

class DefinitionGarbage : public ::testing::Test {
 protected:
  // Reads the text; true when it was read, false when it was refused with a clear error.
  bool read(const std::string& text) {
    try {
      read_definition_file(text, "res: g.test_se.csv",
                           {class_name, tables, property_tables, expected, optional});
      return true;
    } catch (const velm::ValueError& e) {
      EXPECT_TRUE(e.message().starts_with("res: g.test_se.csv")) << e.message();
      return false;
    }
  }

  std::string class_name = "TestSE";
  std::vector<std::string> tables{"Points"};
  velm::OrderedMap<SEPKind> property_tables{{"Frames", SEPKind::Frame},
                                            {"RoundBars", SEPKind::RoundBar}};
  velm::OrderedMap<std::string> expected;
  velm::OrderedMap<std::string> optional{{"span", "[m] span"}};
};

TEST_F(DefinitionGarbage, RandomBytesAreReadOrRefused) {
  std::mt19937 random(17);
  const std::string pieces[] = {
      ",", "\"",         "\n",         "\r",           "[",    "]",       "#", " ", "1", "e", "-",
      ".", "[Points]\n", "[Frames]\n", "[settings]\n", "span", "\xc3\xa9"};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i) {
      if (random() % 4 == 0)
        text += static_cast<char>(random() % 256);
      else
        text += pieces[random() % std::size(pieces)];
    }
    SCOPED_TRACE(velm::repr_str(text));
    read(text);  // never anything but a clear error
  }
}

TEST_F(DefinitionGarbage, UnbalancedQuotesAndVeryLongRows) {
  EXPECT_FALSE(read("[Points]\n\"a,1\n2,3\n"));
  EXPECT_FALSE(read("[Points]\n\"a\"\"\n"));
  EXPECT_TRUE(
      read("[Points]\na\"b,\"c\"\"\"\n"));  // a quote inside an unquoted cell is a character

  std::string many_cells = "[Points]\nP";
  for (int i = 0; i < 100000; ++i) many_cells += ",1.5";
  EXPECT_TRUE(read(many_cells));
  EXPECT_FALSE(read("[Frames]\nf" + many_cells.substr(10)));
  EXPECT_FALSE(read("[settings]\nspan" + many_cells.substr(10)));
  EXPECT_TRUE(read("[Points]\n" + std::string(1 << 20, 'x') + ",1\n"));
  EXPECT_TRUE(read("[Frames]\n" + std::string(1 << 20, 'y') + ",0,0,0,0,0,0\n"));
  EXPECT_TRUE(read("[Points]\nP," + std::string(400, '9') + "\n"));  // too large: a text
}

}  // namespace
}  // namespace velm_base_extensions
