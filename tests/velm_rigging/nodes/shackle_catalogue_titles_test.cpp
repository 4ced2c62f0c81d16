// Tests for velm_rigging/nodes/shackle_catalogue_titles.cpp: the rule a catalogue's title is read
// by, part by part, each both ways: what reads and what is refused, with what the file says.
#include "velm_rigging/nodes/internal/shackle_catalogue_titles.h"

#include <gtest/gtest.h>

namespace velm_rigging::internal {
namespace {

// Columns by their number in a catalogue row.
constexpr size_t kWLL = 3, kMBL = 4, kWeight = 5, kPin = 6, kBow = 7, kWidth = 9, kDesc = 2;

struct Case {
  size_t column;
  std::string title;
  std::string refused;  // after "column 3, 'WLL (kN)', ", or empty where the title reads
};

void expect_read(const Case& c) {
  SCOPED_TRACE(c.title);
  const TitleReading reading = read_title(c.column - 1, c.title);
  EXPECT_EQ(reading.refused.value_or(""), c.refused);
}

// (a) A unit other than the column's, anywhere in the title, however written, run on after a
// name, made another by a word beside it, or a sign that stands for one, is refused; the
// column's own in any of its spellings and places reads.
TEST(CatalogueTitles, AUnitOtherThanTheColumnsIsRefused) {
  const std::string wll_t = "; the catalogue's WLL is in t";
  const std::string not_known = ", not a unit the catalogue knows";
  const Case cases[] = {
      {kWLL, "WLL (kN)", "is in 'kN' (a force)" + wll_t},
      {kWLL, "WLL kN derated", "is in 'kN' (a force)" + wll_t},
      {kWLL, "Working Load LimitkN", "is in 'kN' (a force)" + wll_t},
      {kWLL, "WLLstn", "is in 'stn'" + wll_t},
      {kWLL, "WLL (tons)", "is in 'tons'" + wll_t},
      {kWLL, "WLL q", "is in 'q'" + wll_t},
      {kWLL, "WLL [#]", "is in '#'" + not_known + wll_t},
      {kWLL, "WLL (k#)", "is in 'k#'" + not_known + wll_t},
      {kWLL, "WLL (US t)", "is in 'US t'" + not_known + wll_t},
      {kWLL, "WLL (t, US)", "is in 't, US'" + not_known + wll_t},
      {kWLL, "WLL (s.t.)", "is in 's.t'" + wll_t},
      {kWLL, "W.L.L. (U.S. t)", "is in 'U.S. t'" + not_known + wll_t},
      {kWLL, "WLL (short tonnes)", "is in 'short tonnes'" + not_known + wll_t},
      {kWLL, "WLL (tonnes courtes)", "is in 'tonnes courtes'" + not_known + wll_t},
      {kWLL, "WLL (Tonnen, amerikanisch)", "is in 'Tonnen, amerikanisch'" + not_known + wll_t},
      {kWeight, "weight (lb.)", "is in 'lb'; the catalogue's weight is in kg"},
      {kWeight, "weight [t]", "is in 't'; the catalogue's weight is in kg"},
      {kWeight, "weight (kg/m)", "is in 'm' (a length); the catalogue's weight is in kg"},
      {kPin, "Pin Diacm", "is in 'cm'; the catalogue's pin diameter is in mm"},
      {kPin, "pin_diameter (mm²)",
       "is in 'mm\xc2\xb2'" + not_known + "; the catalogue's pin diameter is in mm"},
      {kPin, "Pin dia 2\"", "is in '\"'" + not_known + "; the catalogue's pin diameter is in mm"},
      {kBow, "bow \xe2\x80\xb2",
       "is in '\xe2\x80\xb2'" + not_known + "; the catalogue's bow diameter is in mm"},
      {kWidth, "inside width mil", "is in 'mil'; the catalogue's inside width is in mm"},
      // "in" where a unit stands is the inch: first, last, run on, alone in brackets.
      {kPin, "IN pin_diameter", "is in 'IN'; the catalogue's pin diameter is in mm"},
      {kBow, "in Bow dia", "is in 'in'; the catalogue's bow diameter is in mm"},
      {kWidth, "inside_width in", "is in 'in'; the catalogue's inside width is in mm"},
      {kPin, "pin_diameterin", "is in 'in'; the catalogue's pin diameter is in mm"},
      {kPin, "Pin Dia (in)", "is in 'in'; the catalogue's pin diameter is in mm"},
      // Read: the column's unit, however written.
      {kWLL, "Safe Working Load (te)", ""},
      {kWLL, "Working Load Limit (metric tonnes)", ""},
      {kWLL, "WLL (mtons)", ""},
      {kWLL, "WLL [ t ]", ""},
      {kWLL, "WLL in t", ""},
      {kWLL, "\xef\xbc\xb7\xef\xbc\xac\xef\xbc\xac\xef\xbc\x88\xef\xbd\x94\xef\xbc\x89", ""},
      {kMBL, "MBLte", ""},
      {kMBL, "MBS/tonnes", ""},
      {kWeight, "weight (kgs)", ""},
      {kWeight, "weight (kg/pc)", ""},
      {kWeight, "Weight in air [kg]", ""},
      {kPin, "PinDiaMM", ""},
      {kPin, "pin_diametermm", ""},
      {kPin, "Pin \xc3\x98 (mm)", ""},
      {kPin, "Pin dia in mm", ""},
      {kBow, "Bow Diametre (millimetres)", ""},
      {kWidth, "inside width\n(mm)", ""},
  };
  for (const Case& c : cases) expect_read(c);
}

// (b) A number joined to the column's name or unit by x, ×, *, /, "per" or a power, or standing
// beside them alone, is a factor of the values, and refused; a number of another word (a grade,
// a standard, a number of legs, another column in a relation) is read with that word.
TEST(CatalogueTitles, AFactorIsRefusedANumberOfAWordIsRead) {
  const auto factor = [](const std::string& written, const char* key, const char* unit) {
    return "holds a factor, '" + written + "': the catalogue reads its " + key +
           " as written, in " + unit + "; write the values in " + unit +
           " and the title without it";
  };
  const Case cases[] = {
      {kWLL, "WLL [t]*1000", factor("*1000", "WLL", "t")},
      {kWLL, "WLL [t]x1000", factor("x1000", "WLL", "t")},
      {kWLL, "WLL (t) x 1000", factor("x 1000", "WLL", "t")},
      {kWLL, "WLL (t) per 1000", factor("per 1000", "WLL", "t")},
      {kWLL, "2 x WLL", factor("2 x", "WLL", "t")},
      {kWLL, "2xWLL [t]", factor("2x", "WLL", "t")},
      {kWLL, "WLL (t) factor 1000", factor("factor 1000", "WLL", "t")},
      {kWLL, "WLL [t] 1000", factor("1000", "WLL", "t")},
      {kWLL, "WLL [t] (2)", factor("2", "WLL", "t")},
      {kWLL, "WLL [t] 1.000", factor("1.000", "WLL", "t")},
      {kWLL, "WLL (t) 1/10", factor("1/10", "WLL", "t")},
      // A power of ten, or a number joined by a factor's word, before a lone parenthesis.
      {kWLL, "WLL [t] 1000)", factor("1000", "WLL", "t")},
      {kWLL, "WLL [t] 10)", factor("10", "WLL", "t")},
      {kWLL, "WLL [t] x 2)", factor("x 2", "WLL", "t")},
      {kWLL, "WLL [t] 2.5)", factor("2.5", "WLL", "t")},
      {kWLL, "WLL (1000 kg)", "is in 'kg'; the catalogue's WLL is in t"},
      {kWLL, "WLL [1e3 t]", factor("1e3", "WLL", "t")},
      {kWLL, "WLL (t) in thousands", factor("thousands", "WLL", "t")},
      {kMBL, "MBL (t) (x1000)", factor("x1000", "MBL", "t")},
      {kMBL, "MBL x 1000", factor("x 1000", "MBL", "t")},
      {kWeight, "Weight (10\xc2\xb3 kg)", factor("10\xc2\xb3", "weight", "kg")},
      {kWeight, "Weight [10^3 kg]", factor("10^3", "weight", "kg")},
      {kWeight, "Weight (kg per 100 pcs)", factor("per 100", "weight", "kg")},
      {kPin, "pin diameter (mm) 1/10", factor("1/10", "pin diameter", "mm")},
      {kWidth, "inside width (mm x 10)", factor("x 10", "inside width", "mm")},
      {kWidth, "Inside width (C) [1000 mm]", factor("1000", "inside width", "mm")},
      // Read: the number is another word's.
      {kWLL, "WLL (Grade 8) [t]", ""},
      {kWLL, "Grade 80 WLL [t]", ""},
      {kWLL, "WLL 1 leg (t)", ""},
      {kWLL, "WLL EN 13889-2 [t]", ""},
      {kWLL, "WLL (t) ISO 2415:2004", ""},
      {kWLL, "WLL\xc2\xb9 [t]", ""},
      {kWLL, "WLL [t] (1)", ""},
      {kWLL, "WLL [t] 1)", ""},
      {kWLL, "WLL [t] 2)", ""},
      {kWeight, "Gewicht [kg] 12)", ""},
      {kPin, "Pin 3) dia (mm)", ""},
      {kMBL, "MBL (= 6 x WLL) [t]", ""},
      {kWLL, "WLL (= MBL / 6) [t]", ""},
      {kWeight,
       "Weight at 20 \xc2\xb0"
       "C [kg]",
       ""},
  };
  for (const Case& c : cases) expect_read(c);
}

// (c) A title names its own column, or none: one that names another column, or a quantity no
// column holds, holds other values than its column's.
TEST(CatalogueTitles, AnotherColumnOrQuantityIsRefused) {
  const std::string columns =
      " (the columns stand by position: kind, description, WLL [t], MBL [t], weight [kg], "
      "pin_diameter [mm], bow_diameter [mm], inside_length [mm], inside_width [mm], visual, "
      "scale)";
  const Case cases[] = {
      {kWLL, "MBL [t]", "names the MBL; column 3 of a catalogue holds the WLL [t]" + columns},
      {kDesc, "WLL", "names the WLL; column 2 of a catalogue holds the description" + columns},
      {kWLL, "Proof load [t]",
       "names a proof load; column 3 of a catalogue holds the WLL [t]" + columns},
      {kWLL, "Test load (t)",
       "names a test load; column 3 of a catalogue holds the WLL [t]" + columns},
      {kMBL, "MBL (proof load) [t]",
       "names a proof load; column 4 of a catalogue holds the MBL [t]" + columns},
      {kWLL, "WLL/SWL [t]", ""},
      {kMBL, "MBL (breaking load) [t]", ""},
  };
  for (const Case& c : cases) expect_read(c);
}

// (c) Where a title states its column's unit, its other words qualify it: those the reader does
// not know are named, each once, as written; a title that names no column is read by its place.
// (d) Where it states none, it reads only where each of its words is one the reader knows, or a
// letter naming a dimension in a column of lengths; any other is refused, naming the form to
// write.
TEST(CatalogueTitles, OtherWordsQualifyAStatedUnitAndAreKnownWithoutOne) {
  struct Words {
    size_t column;
    std::string title;
    std::vector<std::string> unknown;
    bool names_column = true;
  };
  const Words read[] = {
      {kWLL, "WLL (vertical) [t]", {"vertical"}},
      {kWLL, "WLL (vertical) [t] vertical", {"vertical"}},
      {kWeight, "Weight (galvanised) [kg]", {"galvanised"}},
      {kWLL, "WLL (Grade 8) [t]", {"Grade"}},
      {kWLL, "WLL in straight pull (t)", {"straight", "pull"}},
      {kWLL, "WLL (t, approx.) per leg", {}},
      {kWeight, "\"Shackle's weight\" [kg]", {}},
      {kWeight, "Poids (kg)", {}, false},
      {kWLL, "Rated capacity", {}, false},
      {kPin, "Bolt diameter", {}, false},
      {kWLL, "WLL", {}},
      {kWLL, "WLL per shackle", {}},
      {kWeight, "Weight each", {}},
      {kWeight, "Approx. weight", {}},
      {kWidth, "Jaw width", {}},
      {kWidth, "Width between eyes", {}},
      {kPin, "Pin diameter A", {}},
      {kWLL, "W.L.L.", {}},
  };
  for (const Words& w : read) {
    SCOPED_TRACE(w.title);
    const TitleReading reading = read_title(w.column - 1, w.title);
    EXPECT_FALSE(reading.refused) << *reading.refused;
    EXPECT_EQ(reading.unknown, w.unknown);
    EXPECT_EQ(reading.names_column, w.names_column);
  }
  const Case refused[] = {
      {kWLL, "WLL \xd0\xba\xd0\x9d",
       "holds '\xd0\xba\xd0\x9d', a word the catalogue does not know, and no unit: write its "
       "unit, as in 'WLL (t)'"},
      {kWeight, "weight in Pfund",
       "holds 'Pfund', a word the catalogue does not know, and no unit: write its unit, as in "
       "'weight (kg)'"},
      {kWeight, "Poids (livres)",
       "holds 'Poids', 'livres', words the catalogue does not know, and no unit: write its unit, "
       "as in 'weight (kg)'"},
      {kWLL, "WLL B",
       "holds 'B', a word the catalogue does not know, and no unit: write its unit, as in 'WLL "
       "(t)'"},
  };
  for (const Case& c : refused) expect_read(c);
}

// A cell of a row of units below the titles is the column's unit, with at most words such as
// "per" beside it, or nothing.
TEST(CatalogueTitles, ACellOfARowOfUnitsIsTheColumnsUnit) {
  EXPECT_FALSE(read_unit_cell(kWLL - 1, "t"));
  EXPECT_FALSE(read_unit_cell(kWeight - 1, "kg/pc"));
  EXPECT_FALSE(read_unit_cell(kPin - 1, ""));
  EXPECT_FALSE(read_unit_cell(kDesc - 1, "anything"));
  EXPECT_EQ(read_unit_cell(kWLL - 1, "#").value_or(""),
            "is in '#', not a unit the catalogue knows; the catalogue's WLL is in t");
  EXPECT_EQ(read_unit_cell(kWLL - 1, "t vertical").value_or(""),
            "is in 't vertical', not a unit the catalogue knows; the catalogue's WLL is in t");
  EXPECT_EQ(read_unit_cell(kWLL - 1, "kN").value_or(""),
            "is in 'kN' (a force); the catalogue's WLL is in t");
  EXPECT_TRUE(holds_only_units("[kg]"));
  EXPECT_FALSE(holds_only_units("#"));
  EXPECT_FALSE(holds_only_units("t vertical"));
}

// Whatever a cell holds (brackets left open, signs alone, bytes that are no UTF-8, long runs of
// words, initials, numbers and factors), every column's title reads or is refused with a reason.
TEST(CatalogueTitles, AnyTextReadsOrIsRefused) {
  const auto times = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  const std::string texts[] = {"",
                               "(",
                               ")) WLL ((",
                               "\"\"\"''' ` \xe2\x80\x9c",
                               "\xff\xfe WLL [t]",
                               "WLL \xe2\x82",
                               std::string(600, '\x80') + "WLL [t]",
                               times("in ", 600),
                               times("a.", 600),
                               times("1 x ", 300) + "WLL",
                               "WLL" + std::string(600, 'k'),
                               times("pindia", 100) + "mm",
                               times("\xc2\xb3", 300),
                               times("(t) ", 300)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    for (size_t c = 0; c < kColumnCount; ++c) {
      const TitleReading reading = read_title(c, text);
      EXPECT_NE(reading.refused.value_or("a reading"), "");
      const std::optional<std::string> cell = read_unit_cell(c, text);
      EXPECT_NE(cell.value_or("a cell that reads"), "");
    }
    holds_only_units(text);
    names_any_column(text);
  }
}

}  // namespace
}  // namespace velm_rigging::internal
