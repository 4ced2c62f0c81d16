// The scene of the friction dialog's tests: on the rope-loop tests' pins, a grommet G over four, a
// sling S over four and a sling S2 over two, with equipment ids 1 to 3 and a shackle in between.
#pragma once

#include <memory>

#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm/scene/scene.h"

namespace velm_rigging::testing {

inline constexpr const char* kFrictionLoops = R"(
RopeLoop(s, 'G', connections=('CA', 'CS', 'CB', 'CT'), data=RopeLoopUserProperties(poslist_ID='1', poslist_remarks='grommet'))
Shackle(s, 'Sh', kind='GP55')
RopeLoop(s, 'S', connections=('CA', 'CS', 'CT', 'CB'), data=RopeLoopUserProperties(type='Sling', eyeA_length=1, eyeB_length=1, spliceA_length=1, spliceB_length=1, poslist_ID='2', poslist_remarks='sling'))
RopeLoop(s, 'S2', connections=('CA', 'CB'), data=RopeLoopUserProperties(type='Sling', eyeA_length=1, eyeB_length=1, spliceA_length=1, spliceB_length=1, poslist_ID='3', poslist_remarks='short sling'))
)";

inline std::shared_ptr<velm::Scene> friction_scene() {
  auto s = std::make_shared<velm::Scene>();
  s->run_code(kPins);
  s->run_code(kFrictionLoops);
  return s;
}

}  // namespace velm_rigging::testing
