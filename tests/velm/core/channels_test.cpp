// Tests for velm/core/channels.cpp: a silenced thread sends nothing on any channel, the detail
// lines included, while other threads' messages pass.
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

}  // namespace
}  // namespace velm
