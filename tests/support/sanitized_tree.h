// Whether a test program is built with the sanitizers (the test tree), where it runs ten to fifty
// times slower than in the Release tree. A sweep whose cases all run the same code takes a few of
// them there (those that once failed, its ends) and every case in the Release tree, and a test that
// runs minutes there of what other tests run sanitized on the same rig runs in the Release tree
// alone: the sanitizers check the code, the whole sweep the numbers. CI's time on two cores holds
// them to this. Test programs only (velm_test_program defines VELM_SANITIZED_TESTS).
#pragma once

namespace velm::testing {

inline constexpr bool kSanitizedTree = VELM_SANITIZED_TESTS != 0;

}  // namespace velm::testing
