// The package part of the test support: a fixture that loads the package before each test (which
// installs the static solver too), on top of the channel capture of the core part.
//
//   class ShackleTest : public velm::testing::PackageTest {};
#pragma once

#include "tests/support/test_support.h"

namespace velm::testing {

class PackageTest : public ChannelTest {
 protected:
  void SetUp() override;
};

}  // namespace velm::testing
