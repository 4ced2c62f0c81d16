/*
 * Runs the channel capture's setup first, then loads the package before each test.
 */
#include "tests/support/package_support.h"

#include "velm_rigging/package.h"

namespace velm::testing {

void PackageTest::SetUp() {
  ChannelTest::SetUp();
  velm_rigging::load_package();
}

}  // namespace velm::testing
