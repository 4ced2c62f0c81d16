/*
 * Runs checks shared by tests: ChannelTest fails on warnings its capture holds past the last
 * take_warnings, expect_error and logic_error_message return what a callable threw, recording a
 * failure otherwise, and new_scratch_folder makes a uniquely named folder under the temp folder.
 */
#include "tests/support/test_support.h"

#include <stdlib.h>

#include <stdexcept>

namespace velm::testing {

void ChannelTest::TearDown() {
  const auto all = capture_.warning_texts();
  // Five warnings captured after three were taken fail the test twice, on the fourth and fifth.
  for (size_t i = taken_; i < all.size(); ++i) ADD_FAILURE() << "unexpected warning: " << all[i];
}

std::vector<std::string> ChannelTest::take_warnings() {
  auto all = capture_.warning_texts();
  taken_ = all.size();
  return all;
}

Error expect_error(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "raised a non-velm exception: " << e.what();
    return Error("<none>", e.what());
  }
  ADD_FAILURE() << "raised nothing";
  return Error("<none>", "");
}

std::filesystem::path new_scratch_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the created folder's
  // path.
  if (!::mkdtemp(pattern.data())) {
    ADD_FAILURE() << "cannot make a scratch folder " << pattern;
    return {};
  }
  return pattern;
}

std::string logic_error_message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::logic_error& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "raised another exception: " << e.what();
    return "";
  }
  ADD_FAILURE() << "raised nothing";
  return "";
}

}  // namespace velm::testing
