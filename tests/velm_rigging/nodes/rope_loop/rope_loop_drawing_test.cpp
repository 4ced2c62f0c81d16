// Tests for velm_rigging/nodes/rope_loop/rope_loop_drawing.cpp: the drawing of a mean sling with
// its eyes and splices along the solved cable, and the cable's own drawing where the eyes cannot be
// drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/records/loop_sketch.h"

namespace velm_rigging {
namespace {

using velm::CableDrawingData;
using velm::Vector3;

constexpr int kSag = 10, kCircle = 36;

// Two pins of radius 0.05 m, A at the origin and B 10 m along x, axes along y; a 20 m sling of
// 40 mm rope with 1 m eyes and splices between them: the wire centre runs 0.07 m from a pin's
// centre.
class RopeLoopDrawingTest : public testing::RopeLoopTest {
 protected:
  void SetUp() override {
    RopeLoopTest::SetUp();
    run("s.new_point('QA', parent='F', position=(0, 10, 0))\n"
        "s.new_point('QB', parent='F', position=(10, 10, 0))\n"
        "s.new_circle('DA', parent='QA', axis=(0, 1, 0), radius=0.05)\n"
        "s.new_circle('DB', parent='QB', axis=(0, 1, 0), radius=0.05)");
  }
  std::shared_ptr<RopeLoop> wide_sling(const std::string& name, const std::string& connections) {
    run("RopeLoop(s, '" + name + "', connections=(" + connections +
        "), data=RopeLoopUserProperties(type='Sling', diameter=40, eyeA_length=1, "
        "eyeB_length=1, spliceA_length=1, spliceB_length=1))");
    return loop(name);
  }
  static void expect_same(const CableDrawingData& a, const CableDrawingData& b) {
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.tensions, b.tensions);
  }
  static bool all_finite(const CableDrawingData& d) {
    return std::all_of(d.points.begin(), d.points.end(),
                       [](const Vector3& p) { return p.allFinite(); }) &&
           std::all_of(d.tensions.begin(), d.tensions.end(),
                       [](double t) { return std::isfinite(t); });
  }
};

TEST_F(RopeLoopDrawingTest, StraightSlingLaysItsEyesAlongTheCable) {
  auto n = wide_sling("N", "'DA', 'DB'");
  velm::Cable& main = *n->main;
  main.results.tension = 12.5;
  main.results.span_tensions = {12.5};
  const double eye = n->_RopeLoop__stored_A_eye_length.value();
  ASSERT_EQ(eye, n->_RopeLoop__stored_B_eye_length.value());

  // Unloaded (stretch 0) and stretched by 1 %: the eyes and splices stretch with the cable.
  for (double factor : {1.0, 1.01}) {
    SCOPED_TRACE(factor);
    {
      velm::ClaimManagement claim(*s, n);
      main.set_length(10 / factor);
    }
    const CableDrawingData d = n->override_mean_drawing_data(kSag, kCircle);
    // The centreline runs from the far side of pin A (0.07 m behind its centre) to the far side
    // of pin B; the eyes lie square to it in the plane of their pins (y = +z here).
    const SlingGeometry g = sling_3d_geometry(eye * factor, 0.07, factor, eye * factor, 0.07,
                                              factor, 10.14, 0.02, {0, 0, 1}, {0, 0, 1}, 3);
    ASSERT_EQ(d.points.size(), g.new_L.size());
    ASSERT_EQ(d.tensions.size(), g.new_L.size());
    for (size_t i = 0; i < d.points.size(); ++i) {
      const double L = std::clamp(g.new_L[i], 0.0, 10.14);
      const Vector3 expected = Vector3(-0.07 + L, 10, 0) + g.offsets[i];
      EXPECT_LT((d.points[i] - expected).norm(), 1e-12) << i;
      EXPECT_EQ(d.tensions[i], 12.5);
    }
    // The eyes reach round to the far sides of the pins.
    const auto [lowest, highest] =
        std::minmax_element(d.points.begin(), d.points.end(),
                            [](const Vector3& a, const Vector3& b) { return a.x() < b.x(); });
    EXPECT_GE(lowest->x(), -0.07 - 1e-12);
    EXPECT_LT(lowest->x(), -0.069);
    EXPECT_LE(highest->x(), 10.07 + 1e-12);
    EXPECT_GT(highest->x(), 10.069);
  }

  // A slack cable (its path is shorter than the sling) does not shorten the eyes and splices.
  {
    velm::ClaimManagement claim(*s, n);
    main.set_length(12);
  }
  const SlingGeometry slack =
      sling_3d_geometry(eye, 0.07, 1, eye, 0.07, 1, 10.14, 0.02, {0, 0, 1}, {0, 0, 1}, 3);
  const CableDrawingData d = n->override_mean_drawing_data(kSag, kCircle);
  ASSERT_EQ(d.points.size(), slack.new_L.size());
  for (size_t i = 0; i < d.points.size(); ++i)
    EXPECT_LT((d.points[i] - Vector3(-0.07 + slack.new_L[i], 10, 0) - slack.offsets[i]).norm(),
              1e-12);
}

TEST_F(RopeLoopDrawingTest, TensionsFollowTheSpans) {
  auto n = sling("N", "'CA', 'CS', 'CB'");
  n->main->results.span_tensions = {10, 20};
  n->main->results.tension = 20;
  const CableDrawingData d = n->override_mean_drawing_data(kSag, kCircle);
  ASSERT_EQ(d.points.size(), d.tensions.size());
  ASSERT_GT(d.points.size(), n->main->get_drawing_data(kSag, kCircle).points.size());
  // The first span's tension at end A, the second's at end B, and nothing outside them between.
  EXPECT_EQ(d.tensions.front(), 10);
  EXPECT_EQ(d.tensions.back(), 20);
  for (double t : d.tensions) {
    EXPECT_GE(t, 10);
    EXPECT_LE(t, 20);
  }
  // The host draws the sling with this drawing, also when a script asks.
  expect_same(n->main->drawing_data(kSag, kCircle), d);
  const velm::Value scripted = eval("s['N'].override_mean_drawing_data(10, 36)");
  EXPECT_EQ(scripted.items().at(0).items().size(), d.points.size());
  EXPECT_EQ(scripted.items().at(1).items().size(), d.points.size());
}

TEST_F(RopeLoopDrawingTest, EyeLiesInThePlaneOfItsPin) {
  // Pin A's axis leans towards the sling: the eye turns into the plane of the pin.
  run("s['DA'].axis = (1, 1, 0)");
  auto n = wide_sling("N", "'DA', 'DB'");
  const CableDrawingData d = n->override_mean_drawing_data(kSag, kCircle);
  EXPECT_TRUE(all_finite(d));
  // The eye's arc round the pin: 0.07 m from its centre and in its plane, on the side away from
  // pin B.
  const Vector3 centre(0, 10, 0);
  const Vector3 axis = Vector3(1, 1, 0).normalized();
  const Vector3 away = Vector3(-1, 1, 0).normalized();
  size_t on_arc = 0;
  for (const Vector3& p : d.points) {
    if (std::abs((p - centre).norm() - 0.07) > 1e-9 || (p - centre).dot(away) < 0) continue;
    ++on_arc;
    EXPECT_NEAR((p - centre).dot(axis), 0, 1e-12);
  }
  EXPECT_GE(on_arc, 10u);
  double farthest = 0;
  for (const Vector3& p : d.points) farthest = std::max(farthest, (p - centre).dot(away));
  EXPECT_NEAR(farthest, 0.07, 1e-3);
}

TEST_F(RopeLoopDrawingTest, WithoutEyesThatFitItIsTheCablesOwnDrawing) {
  struct Case {
    const char* name;
    const char* setup;
    const char* connections;
  };
  const std::vector<Case> cases = {
      // The cable leaves pin A along its axis: no direction in the pin's plane.
      {"end segment along the pin axis", "s['DA'].axis = (1, 0, 0)", "'DA', 'DB'"},
      // 1 m eyes on pins 1.4 m apart leave no main part between them.
      {"eyes longer than the sling", "s['QB'].position = (1.4, 10, 0)", "'DA', 'DB'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    run(c.setup);
    auto n = wide_sling("N", c.connections);
    n->main->results.span_tensions = {7.0};
    const CableDrawingData d = n->override_mean_drawing_data(kSag, kCircle);
    expect_same(d, n->main->get_drawing_data(kSag, kCircle));
    EXPECT_EQ(d.points.size(), 2u);
    EXPECT_TRUE(all_finite(d));
  }
}

TEST_F(RopeLoopDrawingTest, APathThatCannotBeMeasuredDrawsNothing) {
  auto n = wide_sling("N", "'DA', 'DB'");
  run("s['QB'].position = (2e9, 10, 0)");
  EXPECT_VELM_ERROR(n->main->get_drawing_data(kSag, kCircle), "ValueError",
                    "Cable geometry of 'N/_main': connection 1 ('QB') lies too far away, more "
                    "than 1000000000.0 m from the origin along an axis: place it, or the body it "
                    "is on, nearer the origin");
  const CableDrawingData d = n->override_mean_drawing_data(kSag, kCircle);
  EXPECT_TRUE(d.points.empty());
  EXPECT_TRUE(d.tensions.empty());
}

TEST_F(RopeLoopDrawingTest, BeforeAnyMeanUpdateTheEyesHaveNoLength) {
  auto n = wide_sling("N", "'DA', 'DB'");
  n->_RopeLoop__stored_A_eye_length.reset();
  n->_RopeLoop__stored_B_eye_length.reset();
  const CableDrawingData d = n->override_mean_drawing_data(kSag, kCircle);
  EXPECT_EQ(d.points.size(), d.tensions.size());
  EXPECT_GT(d.points.size(), 2u);
  EXPECT_TRUE(all_finite(d));
}

TEST_F(RopeLoopDrawingTest, OnlyAMeanSlingsCableIsDrawnByTheNode) {
  auto mean = wide_sling("N", "'DA', 'DB'");
  auto cable = mean->main;
  EXPECT_TRUE(cable->_get_drawing_data_override());
  run("s['N'].slingmodel = SlingModel.LUMPED");
  EXPECT_FALSE(mean->main->_get_drawing_data_override());
  run("s['N'].slingmodel = SlingModel.MEAN");
  EXPECT_TRUE(mean->main->_get_drawing_data_override());
  // A dissolved sling leaves a plain cable that draws itself.
  cable = mean->main;
  mean->dissolve();
  EXPECT_FALSE(cable->_get_drawing_data_override());
  expect_same(cable->drawing_data(kSag, kCircle), cable->get_drawing_data(kSag, kCircle));
}

}  // namespace
}  // namespace velm_rigging
