// Tests of solved scenes with rope loops: the tensions that their managed cables carry against
// hand calculations.
#include <gtest/gtest.h>

#include "tests/velm_rigging/rope_loop_fixture.h"
#include "velm/bridge/scene_statics.h"
#include "velm_rigging/rope_loop.h"

namespace velm_rigging {
namespace {

// A fixed pin 10 m up and a pin on a body of 100 kN below it that may move in its vertical plane.
constexpr const char* kPinAndLoad = R"(
s.new_point('Top', position=(0, 0, 10))
s.new_circle('TopPin', parent='Top', axis=(0, 1, 0), radius=0.2)
s.new_rigidbody('Load', mass=100 / 9.81, position=(0, 0, %Z%),
                fixed=(False, True, False, True, True, True))
s.new_point('Bottom', parent='Load')
s.new_circle('BottomPin', parent='Bottom', axis=(0, 1, 0), radius=0.2)
)";

class RopeLoopStaticsTest : public velm::testing::ChannelTest {
 protected:
  void SetUp() override {
    velm::solver::install_scene_statics();
    rope_loop::register_module();
  }

  std::shared_ptr<RopeLoop> hang(const std::string& z, const std::string& rope_loop) {
    std::string code = kPinAndLoad;
    code.replace(code.find("%Z%"), 3, z);
    s->run_code(code + rope_loop);
    EXPECT_TRUE(s->solve_statics());
    return std::dynamic_pointer_cast<RopeLoop>(s->node("R"));
  }
  // The pull on the fixed pin [kN]: the load and the rope loop's own weight.
  double top_force() const {
    return std::dynamic_pointer_cast<velm::Point>(s->node("Top"))->force();
  }

  std::shared_ptr<velm::Scene> s = std::make_shared<velm::Scene>();
};

TEST_F(RopeLoopStaticsTest, GrommetOverTwoPinsCarriesHalfTheLoadInEachPart) {
  // About 10 m of wire around the two pins: the load hangs some 4.4 m below the top pin.
  auto r = hang("5.6",
                "RopeLoop(s, 'R', connections=('TopPin', 'BottomPin'), "
                "data=RopeLoopUserProperties(length=5))");
  const double weight = r->mass() * 9.81;  // [kN], about 0.17
  EXPECT_NEAR(top_force(), 100 + weight, 1e-3);
  const auto spans = r->main->results.span_tensions;
  ASSERT_EQ(spans.size(), 2u);
  // Within its own weight (less than 1 %) each part carries half the load.
  for (double t : spans) EXPECT_NEAR(t, 50.0, 0.5);
  EXPECT_NEAR(r->tension(), 50.0, 0.5);
  EXPECT_GE(r->tension(), 50.0);
}

TEST_F(RopeLoopStaticsTest, GrommetTooLongToWeighDoesNotSolve) {
  // A grommet of 1e300 m weighs more than can be computed: no balance, not a tension of 0.
  std::string code = kPinAndLoad;
  code.replace(code.find("%Z%"), 3, "5.6");
  s->run_code(code +
              "RopeLoop(s, 'R', connections=('TopPin', 'BottomPin'), "
              "data=RopeLoopUserProperties(length=1e300))");
  EXPECT_FALSE(s->solve_statics());
  EXPECT_EQ(s->solve_activity_desc,
            "Statics did not converge: forces beyond the range that can be computed");
  EXPECT_FALSE(s->verify_equilibrium());
}

TEST_F(RopeLoopStaticsTest, SlingBetweenTwoPinsCarriesTheLoad) {
  for (const char* model : {"MEAN", "LUMPED", "ACCURATE"}) {
    SCOPED_TRACE(model);
    s->clear();
    auto r = hang("0.5", std::string("RopeLoop(s, 'R', connections=('TopPin', 'BottomPin'), "
                                     "data=RopeLoopUserProperties(type='Sling', length=10, "
                                     "eyeA_length=1, eyeB_length=1, spliceA_length=1, "
                                     "spliceB_length=1), sling_model=SlingModel.") +
                             model + ")");
    EXPECT_NEAR(top_force(), 100 + r->mass() * 9.81, 1e-3);
    EXPECT_NEAR(r->tension(), 100.0, 1.0);
  }
}

}  // namespace
}  // namespace velm_rigging
