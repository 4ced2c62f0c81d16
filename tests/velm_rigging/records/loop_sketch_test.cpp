// Tests for velm_rigging/records/loop_sketch.cpp: the polyline of a sling with eyes and splices.
#include "velm_rigging/records/loop_sketch.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_support.h"
#include "velm/script/interpreter.h"

namespace velm_rigging {
namespace {

const Eigen::Vector3d yA = Eigen::Vector3d::UnitY();
const Eigen::Vector3d yB = Eigen::Vector3d::UnitZ();

// The sling of the worked example, with parts of it changed by the tests.
struct Sling {
  double eyeLengthA = 1.0, rwA = 0.1, L_spliceA = 0.5;
  double eyeLengthB = 1.0, rwB = 0.1, L_spliceB = 0.5;
  double Ltotal = 10.0, wire_r = 0.02;
  int RESOLUTION_MAIN = 40, RESOLUTION_CURVE = 20;

  SlingGeometry draw() const {
    return sling_3d_geometry(eyeLengthA, rwA, L_spliceA, eyeLengthB, rwB, L_spliceB, Ltotal, wire_r,
                             yA, yB, RESOLUTION_MAIN, RESOLUTION_CURVE);
  }
};

void expect_point(const SlingGeometry& g, size_t i, double L, const Eigen::Vector3d& offset) {
  SCOPED_TRACE("point " + std::to_string(i));
  ASSERT_LT(i, g.new_L.size());
  EXPECT_NEAR(g.new_L[i], L, 1e-15);
  EXPECT_NEAR((g.offsets[i] - offset).norm(), 0.0, 1e-15);
}

TEST(SlingGeometry, WorkedExample) {
  const SlingGeometry g = sling_3d_geometry(1.0, 0.1, 0.5, 1.0, 0.1, 0.5, 10.0, 0.02, yA, yB);
  // Each eye: 4 splice points, two legs of 5 and 20 arc points; 40 on the main part.
  ASSERT_EQ(g.new_L.size(), 108u);
  ASSERT_EQ(g.offsets.size(), 108u);

  expect_point(g, 0, 1.5, 0.02 * yA);                                 // far end of splice A
  expect_point(g, 3, 1.0, 0.02 * yA);                                 // beside the throat of eye A
  expect_point(g, 4, 0.8222222222222222, 0.03587615979999813 * yA);   // first leg, f = 0.2
  expect_point(g, 9, 0.11111111111111112, 0.09938079899999065 * yA);  // arc starts at the tangent
  expect_point(g, 18, 0.00039165350160012824, 0.008841793248810514 * yA);  // near L = 0
  expect_point(g, 28, 0.1111111111111111, -0.09938079899999065 * yA);      // arc ends
  expect_point(g, 33, 0.8577777777777779, -0.015900927839998497 * yA);     // second leg, f = 0.84
  for (size_t i = 34; i < 74; ++i) EXPECT_EQ(g.offsets[i], Eigen::Vector3d::Zero()) << i;
  EXPECT_EQ(g.new_L[34], 1.0);  // the main part runs from throat to throat
  EXPECT_EQ(g.new_L[73], 9.0);
  expect_point(g, 74, 9.142222222222223, 0.015900927839998497 * yB);  // eye B, mirrored
  expect_point(g, 107, 8.5, -0.02 * yB);                              // far end of splice B
}

TEST(SlingGeometry, EyeShapesAndDensities) {
  {
    SCOPED_TRACE("eye shorter than twice its radius: a half circle");
    Sling s;
    s.eyeLengthA = 0.15;  // e = 0.05 < rw
    const SlingGeometry g = s.draw();
    ASSERT_EQ(g.new_L.size(), 100u);      // eye A: 4 splice points, legs of 1, 20 arc points
    expect_point(g, 5, 0.1, 0.1 * yA);    // (0, rw)
    expect_point(g, 24, 0.1, -0.1 * yA);  // (0, -rw)
    EXPECT_NEAR(g.new_L[14], 0.00034155069933301807, 1e-15);
  }
  {
    SCOPED_TRACE("single leg point: the throat appears twice");
    Sling s;
    s.Ltotal = 100.0;
    const SlingGeometry g = s.draw();
    ASSERT_EQ(g.new_L.size(), 88u);                                     // eyes of 2 + 2 + 20 points
    expect_point(g, 2, 0.11111111111111108, 0.09938079899999065 * yA);  // leg point on the arc
    expect_point(g, 3, 0.11111111111111112, 0.09938079899999065 * yA);  // first arc point
    expect_point(g, 23, 1.0, Eigen::Vector3d::Zero());                  // throat from the leg
    expect_point(g, 24, 1.0, Eigen::Vector3d::Zero());                  // throat from the main part
  }
  {
    SCOPED_TRACE("a longer sling with the same eyes: fewer splice and leg points");
    Sling s;
    s.Ltotal = 20.0;
    const SlingGeometry g = s.draw();
    ASSERT_EQ(g.new_L.size(), 94u);  // eyes of 3 + 2 * 2 + 20 points
    expect_point(g, 2, 1.0, 0.02 * yA);
    expect_point(g, 3, 0.5555555555555556, 0.05969039949999533 * yA);   // f = 0.5
    expect_point(g, 4, 0.33333333333333326, 0.07953559924999298 * yA);  // f = 0.75
  }
  {
    SCOPED_TRACE("no splice: one point beside the throat");
    Sling s;
    s.L_spliceA = 0.0;
    const SlingGeometry g = s.draw();
    ASSERT_EQ(g.new_L.size(), 105u);
    expect_point(g, 0, 1.0, 0.02 * yA);
  }
  {
    SCOPED_TRACE("one arc point: the start of each arc's sampling");
    Sling s;
    s.RESOLUTION_CURVE = 1;
    const SlingGeometry g = s.draw();
    ASSERT_EQ(g.new_L.size(), 70u);
    expect_point(g, 9, 0.11111111111111112, 0.09938079899999065 * yA);  // gamma = -alpha
    expect_point(g, 60, 9.88888888888889, -0.09938079899999065 * yB);   // gamma = pi + alpha
  }
}

TEST(SlingGeometry, NotANumberLegRatio) {
  // A radius beyond minus the eye's pin distance has no tangent angle: eye A still draws its legs
  // at full density, eye B cannot count its leg points.
  Sling s;
  s.eyeLengthA = -1.0;
  s.rwA = -2.0;
  const SlingGeometry g = s.draw();
  EXPECT_EQ(g.new_L.size(), 174u);  // eye A: 3 + 2 * 40 + 20, main 40, eye B: 3 + 2 * 4 + 20
  EXPECT_TRUE(std::isnan(g.new_L[3]));

  Sling b;
  b.eyeLengthB = -1.0;
  b.rwB = -2.0;
  EXPECT_VELM_ERROR(b.draw(), "ValueError", "cannot convert float NaN to integer");
}

TEST(SlingGeometry, Failures) {
  struct Case {
    const char* name;
    Sling sling;
    const char* kind;
    const char* message;
  };
  auto with = [](auto change) {
    Sling s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"no main part", with([](Sling& s) { s.Ltotal = 2.0; }), "ZeroDivisionError",
       "float division by zero"},
      {"pin centre on the throat", with([](Sling& s) { s.eyeLengthA = s.rwA = 0.0; }),
       "ZeroDivisionError", "float division by zero"},
      {"leg of zero length", with([](Sling& s) { s.eyeLengthA = s.wire_r = 0.1; }),
       "ZeroDivisionError", "division by zero"},
      {"negative main part", with([](Sling& s) { s.Ltotal = 1.0; }), "ValueError",
       "Number of samples, -19, must be non-negative."},
      {"negative resolution", with([](Sling& s) { s.RESOLUTION_CURVE = -3; }), "ValueError",
       "Number of samples, -3, must be non-negative."},
      {"no splice point", with([](Sling& s) { s.L_spliceA = -0.25; }), "IndexError",
       "The splice of eye A has no point to draw"},
      {"no arc point", with([](Sling& s) { s.RESOLUTION_CURVE = 0; }), "IndexError",
       "The arc of eye A has no point to draw"},
      {"main part far too short", with([](Sling& s) { s.Ltotal = 2.0 + 1e-9; }), "ValueError",
       "Cannot draw the sling: a point count of 19999998346.0 is out of range"},
      {"main part of no length at all", with([](Sling& s) {
         s.eyeLengthA = s.eyeLengthB = 0.0;
         s.Ltotal = 1e-320;
       }),
       "ValueError", "Cannot draw the sling: a point count of inf is out of range"},
      {"resolution beyond a drawing", with([](Sling& s) { s.RESOLUTION_MAIN = 2'000'000'000; }),
       "ValueError", "Cannot draw the sling: a point count of 125000000.0 is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_VELM_ERROR(c.sling.draw(), c.kind, c.message);
  }
}

class SlingGeometryScript : public velm::testing::ChannelTest {};

TEST_F(SlingGeometryScript, ScriptsDrawTheSlingByNameWithTheDefaultResolutions) {
  loop_sketch::register_module();
  loop_sketch::register_module();  // idempotent
  velm::run_script(
      "from velm_rigging.helpers.loop_sketch import sling_3d_geometry\n"
      "g = sling_3d_geometry(1.0, 0.1, 0.5, 1.0, 0.1, 0.5, 10.0, 0.02, (0, 1, 0), yB=[0, 0, 1])\n"
      "print(g[0][0], g[1][0], g[0][34], g[0][-1], g[1][-1], g[1][107])\n"
      "g = sling_3d_geometry(1.0, 0.1, 0.5, 1.0, 0.1, 0.5, 10.0, 0.02, (0, 1, 0), (0, 0, 1),\n"
      "                      RESOLUTION_CURVE=1)\n"
      "print(g[0][9], g[0][69], g[1][69])\n",
      velm::Value());
  EXPECT_EQ(console_lines(),
            (std::vector<std::string>{
                "1.5 (0.0, 0.02, 0.0) 1.0 8.5 (-0.0, -0.0, -0.02) (-0.0, -0.0, -0.02)",
                "0.11111111111111112 8.5 (-0.0, -0.0, -0.02)"}));
  EXPECT_VELM_ERROR(velm::run_script("from velm_rigging.helpers.loop_sketch import *\n"
                                     "sling_3d_geometry(1, 0.1, 0.5, 1, 0.1, 0.5, 2, 0.02, (0, 1, "
                                     "0), (0, 0, 1))\n",
                                     velm::Value()),
                    "ZeroDivisionError", "float division by zero");
}

}  // namespace
}  // namespace velm_rigging
