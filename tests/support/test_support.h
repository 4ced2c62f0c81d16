// The core part of the test support (it links velm::core alone, so every test program may use it):
// a fixture that captures the channels and fails a test on a warning it did not expect, and helpers
// for the exact kind and message of a failure. The package part is package_support.h.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velm/core/channels.h"
#include "velm/core/errors.h"

namespace velm::testing {

// Captures the channels for the test; at the end, any warning the test did not take with
// take_warnings() fails it.
class ChannelTest : public ::testing::Test {
 protected:
  void TearDown() override;
  // The warning texts so far; they count as expected.
  std::vector<std::string> take_warnings();
  std::vector<std::string> console_lines() const { return capture_.console_lines(); }
  std::vector<CapturedLog> logs() const { return capture_.logs(); }

  ChannelCapture capture_;

 private:
  size_t taken_ = 0;
};

// Runs fn and returns the failure it raised; fails the test when it raised none or something else.
Error expect_error(const std::function<void()>& fn);

// Runs fn and returns the message of the programming error (std::logic_error) it raised; fails the
// test when it raised none or something else.
std::string logic_error_message(const std::function<void()>& fn);

// A new folder of the caller's own under the system's temp folder, named `prefix` and six random
// characters, so that two runs of a test at once on one machine do not share it; fails the test
// when none can be made. The caller removes it.
std::filesystem::path new_scratch_folder(const std::string& prefix);

// An environment variable as a test sets it, and back as it was when the object goes.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::string name) : name_(std::move(name)) {
    if (const char* was = std::getenv(name_.c_str())) was_ = was;
  }
  ~ScopedEnvironment() {
    if (was_)
      ::setenv(name_.c_str(), was_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  void set(const std::string& value) { ::setenv(name_.c_str(), value.c_str(), 1); }
  void unset() { ::unsetenv(name_.c_str()); }

 private:
  std::string name_;
  std::optional<std::string> was_;
};

}  // namespace velm::testing

// Asserts that `statement` raises a velm::Error of the kind named and with exactly that message.
#define EXPECT_VELM_ERROR(statement, kind_name, message_text)                            \
  do {                                                                                   \
    const ::velm::Error velm_error_ = ::velm::testing::expect_error([&] { statement; }); \
    EXPECT_EQ(velm_error_.kind(), kind_name);                                            \
    EXPECT_EQ(velm_error_.message(), message_text);                                      \
  } while (0)
