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

// A table whose header names its columns is read by those names, whatever their order; a header
// that names a column the table does not have, lacks one or names one twice is refused, naming the
// file, the table, the column and the table's columns.
class DefinitionHeaders : public ::testing::Test {
 protected:
  DefinitionFile read(const std::string& text) {
    return read_definition_file(
        text, "res: h.test_se.csv",
        {class_name, tables, property_tables, expected, optional, &columns});
  }

  std::string class_name = "TestSE";
  std::vector<std::string> tables{"Points", "Notes"};
  velm::OrderedMap<std::vector<std::string>> columns{{"Points", {"name", "x", "y", "z"}}};
  velm::OrderedMap<SEPKind> property_tables{{"Weights", SEPKind::Weight}};
  velm::OrderedMap<std::string> expected;
  velm::OrderedMap<std::string> optional{{"span", "[m] span"}};
};

TEST_F(DefinitionHeaders, TablesAreReadByTheNamesTheirHeaderGives) {
  const DefinitionFile file = read(
      "[settings],key,value,anything\n"
      "span,2\n"
      "[Weights],name,x,y,z,mass\n"
      "steel,0,0,0.5,4.0\n"
      "[Points],z,name,x,y\n"
      "3,P1,1,2\n"
      "# a comment\n"
      "6,P2,4,5,extra\n"
      "[Notes],anything,at,all\n"
      "n,1\n");
  // The weight's mass from its column, not from the second cell.
  const auto& weights = file.property_rows.at("Weights");
  ASSERT_EQ(weights.size(), 1u);
  EXPECT_EQ(velm::repr(velm::Value(weights[0].entry)),
            "SEP_Weight(name='steel', mass=4.0, x=0, y=0, z=0.5)");
  EXPECT_EQ(velm::repr(velm::Value::list(file.tables.at("Points")->at(0))), "['P1', 1, 2, 3]");
  EXPECT_EQ(velm::repr(velm::Value::list(file.tables.at("Points")->at(1))),
            "['P2', 4, 5, 6, 'extra']");
  EXPECT_EQ(file.table_lines.at("Points"), (std::vector<int>{6, 8}));
  // A table whose columns are not declared, and the settings, are read by position.
  EXPECT_EQ(velm::repr(velm::Value::list(file.tables.at("Notes")->at(0))), "['n', 1]");
  EXPECT_EQ(file.table_lines.at("Notes"), std::vector<int>{10});

  // Columns in the table's order: rows as they stand, also a short one, which the class judges.
  const DefinitionFile in_order = read("[Points],name,x,y,z\nP1,1\n");
  EXPECT_EQ(velm::repr(velm::Value::list(in_order.tables.at("Points")->at(0))), "['P1', 1]");
}

TEST_F(DefinitionHeaders, AHeaderThatDoesNotFitItsTableIsRefused) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"[Points],name,x,y,z,mass\n",
       "line 1: table Points has no column 'mass'; its columns are name, x, y, z"},
      {"[Points],name,x,y\n",
       "line 1: table Points: the header lacks the column z; its columns "
       "are name, x, y, z"},
      {"[Points],name,x,x,y,z\n", "line 1: table Points: column x given twice in the header"},
      {"[Points],name,X,Y,Z\n",
       "line 1: table Points has no column 'X'; its columns are name, x, y, z"},
      {"[Weights],name,weight,x,y,z\n",
       "line 1: table Weights has no column 'weight'; its columns are name, mass, x, y, z"},
      {"[Weights],name,x,y,z,mass\nsteel,0,0,0\n",
       "line 2: table Weights: the row has 4 cells for the 5 columns of its header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_VELM_ERROR(read(c.text), "ValueError", std::string("res: h.test_se.csv ") + c.message);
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
