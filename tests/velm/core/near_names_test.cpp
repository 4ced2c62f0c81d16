// Tests for velm/core/near_names.cpp: which name a refused name may have meant.
#include "velm/core/near_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velm {
namespace {

TEST(NearestName, ANameIsNearWithinOneChangeForEightLettersAndOneForNamesOfThreeOrMore) {
  struct Row {
    const char* name;
    std::vector<std::string> known;
    const char* near;  // empty: none
  };
  const Row rows[] = {
      // Long names: a change for every eight letters of both together.
      {"tensoin", {"length", "tension"}, "tension"},
      {"Skidd", {"Hook", "Skid"}, "Skid"},
      {"lenghtt", {"length"}, ""},
      {"TackleStudySectoin", {"TackleStudySection"}, "TackleStudySection"},
      // Three and four letters: one change.
      {"mas", {"mass", "max"}, "mass"},
      {"knd", {"scene", "name", "kind"}, "kind"},
      {"nmae", {"name"}, "name"},
      {"cgo", {"cog"}, "cog"},
      {"ms", {"mass"}, ""},
      {"mss", {"mass"}, "mass"},
      // A change is too much for one or two letters; a name in another case is near at any length.
      {"x", {"y"}, ""},
      {"C9", {"C1"}, ""},
      {"ab", {"ac"}, ""},
      {"ea", {"EA"}, "EA"},
      {"z", {"x", "Z"}, "Z"},
      // Two changes in names of three or four letters are another name.
      {"cat", {"mass"}, ""},
      // Equally near: the first.
      {"eye", {"eyeA", "eyeB"}, "eyeA"},
      // Cut short: the whole, where the names it starts go one way.
      {"IMCA_pin_diam", {"IMCA_pin_diameter", "estimate_HMPE"}, "IMCA_pin_diameter"},
      {"imca_pin_diam", {"IMCA_pin_diameter"}, "IMCA_pin_diameter"},
      {"estimate_wire",
       {"estimate_wire_properties_from_user_data", "estimate_wire_properties"},
       "estimate_wire_properties"},
      {"diam", {"diameter"}, "diameter"},
      {"MBL_", {"MBL_total", "MBL_wire"}, ""},
      {"IMCA", {"IMCA_pin_diameter"}, ""},
      {"dia", {"diameter"}, ""},
      {"pin_diam", {"IMCA_pin_diameter"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(nearest_name(row.name, row.known).value_or(""), row.near);
  }
}

}  // namespace
}  // namespace velm
