// Tests for velm/core/errors: where a failure happened, added to its message; a failure as the
// programs show it.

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

// Every program shows a hint on the line after the text it follows, with no blank line; the line
// of the script stands after the message, before the hint.
TEST(Error, AShownFailureHasItsLineAfterTheMessageAndItsHintOnTheNextLine) {
  const struct {
    const char* name;
    std::string message;
    std::optional<int> line;
    bool with_line;
    const char* shown;
  } rows[] = {
      {"a message alone", "No node with name 'Hook'", 2, true,
       "ValueError: No node with name 'Hook' (line 2)"},
      {"a hint", "No node with name 'skid'\n\nhint: did you mean 'Skid'?", 2, true,
       "ValueError: No node with name 'skid' (line 2)\nhint: did you mean 'Skid'?"},
      {"a hint where the line is not shown",
       "No node with name 'skid'\n\nhint: did you mean 'Skid'?", 2, false,
       "ValueError: No node with name 'skid'\nhint: did you mean 'Skid'?"},
      {"no line", "Missing key 'MBL'\n\nhint: give MBL_total", std::nullopt, true,
       "ValueError: Missing key 'MBL'\nhint: give MBL_total"},
      {"other blank lines stay",
       "Equipment list:\n - SA\n\nAll items should differ\n\nhint: give "
       "each its own",
       4, true,
       "ValueError: Equipment list:\n - SA\n\nAll items should differ (line 4)\nhint: give each "
       "its "
       "own"},
      {"no message", "", 3, true, "ValueError (line 3)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ValueError e(row.message);
    e.line = row.line;
    EXPECT_EQ(shown_error(e, row.with_line), row.shown);
    // The message itself keeps its blank line.
    EXPECT_EQ(e.message(), row.message);
  }
  EXPECT_EQ(hint_on_next_line("Error: section 'A' failed: x\n\nhint: y\n\nhint: z"),
            "Error: section 'A' failed: x\nhint: y\nhint: z");
  EXPECT_EQ(hint_on_next_line("a\n\nb"), "a\n\nb");
}

}  // namespace
}  // namespace velm
