// Tests for velm/core/errors: where a failure happened, added to its message.

#include "velm/core/errors.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(Error, ALocationFollowsTheMessageAndComesBeforeAHint) {
  const struct {
    const char* message;
    const char* located;
  } rows[] = {
      {"No node with name 'Nope'", "No node with name 'Nope' (line 2 of 'res: a.velm')"},
      {"Missing key 'MBL'\n\nhint: give MBL_total",
       "Missing key 'MBL' (line 2 of 'res: a.velm')\n\nhint: give MBL_total"},
      {"", "(line 2 of 'res: a.velm')"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    ValueError e(row.message);
    e.add_location("line 2 of 'res: a.velm'");
    EXPECT_EQ(e.message(), row.located);
    EXPECT_EQ(e.what(), std::string("ValueError: ") + row.located);
    EXPECT_EQ(e.kind(), "ValueError");
  }
}

}  // namespace
}  // namespace velm
