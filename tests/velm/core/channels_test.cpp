// Tests for velm/core/channels.cpp: a silenced thread sends nothing on any channel, the detail
// lines included, while other threads' messages pass; warnings and errors print in one form,
// whatever their category, module or logger, a hint on the line after them.
#include "velm/core/channels.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velm {
namespace {

void say_everything(const std::string& who) {
  warn(WarningCategory::UserWarning, who + " warns");
  log(LogLevel::Error, "test", who + " logs");
  console(who + " says");
  detail(who + " details");
}

TEST(Channels, ASilencedThreadSendsNothingWhileOthersPass) {
  ChannelCapture capture;
  {
    const ChannelSilence silence;
    say_everything("silenced");
    std::thread([] { say_everything("other"); }).join();
  }
  say_everything("after");
  EXPECT_EQ(capture.warning_texts(), (std::vector<std::string>{"other warns", "after warns"}));
  ASSERT_EQ(capture.logs().size(), 2u);
  EXPECT_EQ(capture.logs()[0].text, "other logs");
  EXPECT_EQ(capture.logs()[1].text, "after logs");
  // Without a detail sink, detail lines go to the console.
  EXPECT_EQ(capture.console_lines(), (std::vector<std::string>{"other says", "other details",
                                                               "after says", "after details"}));
}

TEST(Channels, WarningsAndErrorsPrintInOneForm) {
  struct Row {
    LogLevel level;
    const char* text;
    const char* line;
  };
  const Row rows[] = {
      {LogLevel::Warning, "GP800; GP400", "Warning: GP800; GP400"},
      // A text with a "Warning:" of its own gets no second.
      {LogLevel::Warning, "WARNING: All cranes are free to slew",
       "Warning: All cranes are free to slew"},
      {LogLevel::Warning, "Warnings: 2", "Warning: Warnings: 2"},
      // An error keeps the kind it opens with; else it gets one.
      {LogLevel::Error, "ValueError: No node with name 'Sling 9'",
       "ValueError: No node with name 'Sling 9'"},
      {LogLevel::Error, "Error: the report was stopped", "Error: the report was stopped"},
      {LogLevel::Error, "3D view: the visual V is not drawn",
       "Error: 3D view: the visual V is not drawn"},
      {LogLevel::Error, "ERROR: No slings or grommets found", "Error: No slings or grommets found"},
      {LogLevel::Error, "Could not open a.velm: ValueError: bad",
       "Error: Could not open a.velm: ValueError: bad"},
      {LogLevel::Error, "no ValueError: here", "Error: no ValueError: here"},
      {LogLevel::Info, "created W", "INFO:velm_rigging.test:created W"},
      // A hint stands on the next line, as every error display shows it.
      {LogLevel::Warning, "WARNING: Hook heights differ\n\nhint: level the hooks",
       "Warning: Hook heights differ\nhint: level the hooks"},
      {LogLevel::Error, "ValueError: No node with name 'skid'\n\nhint: did you mean 'Skid'?",
       "ValueError: No node with name 'skid'\nhint: did you mean 'Skid'?"},
      {LogLevel::Error, "report: no lifted object\n\nhint: set it",
       "Error: report: no lifted object\nhint: set it"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(log_line(row.level, "velm_rigging.test", row.text), row.line);
  }

  // The default sink prints every warning so on standard error, whatever its category.
  const ChannelSink previous = set_channel_sink(default_channel_sink());
  ::testing::internal::CaptureStderr();
  warn(WarningCategory::UserWarning, "Shackle kind GP30 replaces another");
  warn(WarningCategory::DeprecationWarning, "old parameter");
  log(LogLevel::Error, "VELM.gui", "ValueError: refused");
  const std::string printed = ::testing::internal::GetCapturedStderr();
  set_channel_sink(previous);
  EXPECT_EQ(printed,
            "Warning: Shackle kind GP30 replaces another\nWarning: old parameter\nValueError: "
            "refused\n");
}

}  // namespace
}  // namespace velm
