// Tests for the path readings of velm/scene/cable.cpp: a scene cable's stretch, segment lengths,
// wrap angles, points along it, sticky pin positions and drawing data, always for the current
// positions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "velm/core/text.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"

namespace velm {
namespace {

constexpr double kPi = std::numbers::pi;

class CablePathTest : public testing::ChannelTest {
 protected:
  CablePathTest() {
    run_script(R"(
s.new_point('A')
s.new_point('B', position=(10, 0, 0))
s.new_point('P', position=(5, 0, 5))
s.new_circle('Sheave', parent='P', axis=(0, 1, 0), radius=1)
s.new_cable('W', endA='A', endB='B', sheaves=['Sheave'], length=15)
s.new_point('Q1', position=(0, 0, -5))
s.new_point('Q2', position=(4, 0, -5))
s.new_circle('C1', parent='Q1', radius=0.5)
s.new_circle('C2', parent='Q2', radius=0.5)
s.new_cable('Grommet', connections=['C1', 'C2', 'C1'], length=11)
)",
               Value(s));
    w = std::dynamic_pointer_cast<Cable>(s->node("W"));
    grommet = std::dynamic_pointer_cast<Cable>(s->node("Grommet"));
  }
  Value eval(const char* expression) { return eval_expression(expression, Value(s)); }

  std::shared_ptr<Scene> s = std::make_shared<Scene>();
  std::shared_ptr<Cable> w, grommet;
};

void expect_near(const Vector3& a, const Vector3& b) {
  EXPECT_LT((a - b).norm(), 1e-9) << a.transpose() << " vs " << b.transpose();
}

TEST_F(CablePathTest, ReadingsFollowTheSideOfThePass) {
  // Over the top: two tangents of 7 m and 106.26 degrees of wrap.
  EXPECT_NEAR(w->stretch(), 15.854590436003225 - 15, 1e-12);
  const std::vector<double> segments = w->segment_lengths();
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_NEAR(segments[1], 7.0, 1e-12);
  EXPECT_NEAR(segments[3], 7.0, 1e-12);
  EXPECT_NEAR(w->angles_at_connections()[1], 106.26020470831197, 1e-10);
  expect_near(w->get_point_along_cable(0), {0, 0, 0});
  expect_near(w->get_point_along_cable(0.5), {5, 0, 6});
  expect_near(w->get_point_along_cable(1), {10, 0, 0});

  // The other way round the sheave: what the routing search compares.
  run_script("s['W'].reversed = (False, True, False)\ns['W'].update()", Value(s));
  EXPECT_NEAR(eval("s['W'].stretch").as_real(), 18.996183089593018 - 15, 1e-12);
  EXPECT_NEAR(eval("s['W'].angles_at_connections[1]").as_real(), 286.26020470831196, 1e-10);
}

TEST_F(CablePathTest, ReadersNeverSeeAnOldPath) {
  const double before = w->stretch();
  run_script("s['B'].x = 11", Value(s));
  EXPECT_GT(w->stretch(), before);
  run_script("s['Sheave'].radius = 1.5", Value(s));
  const double wrap = w->angles_at_connections()[1];
  run_script("s['P'].z = 6", Value(s));
  EXPECT_NE(w->angles_at_connections()[1], wrap);
  run_script("s['W'].offsets = (0, 2, 0)", Value(s));
  // Offset 2 m along -y (not reversed): the contact points move with it.
  EXPECT_NEAR(eval("s['W'].get_point_along_cable(0.5)").items()[1].as_real(), -2.0, 1e-12);
  // A thicker rope lies farther out: the grommet's centre line runs 0.1 m outside its circles.
  run_script("s['Grommet'].diameter = 0.2", Value(s));
  EXPECT_NEAR(grommet->stretch(), 8 + 1.2 * kPi - 11, 1e-12);
}

TEST_F(CablePathTest, LoopReadingsCloseAtTheFirstConnection) {
  EXPECT_TRUE(grommet->_isloop());
  EXPECT_NEAR(grommet->stretch(), 8 + kPi - 11, 1e-12);
  const Value angles = eval("s['Grommet'].angles_at_connections");
  ASSERT_EQ(angles.items().size(), 3u);
  for (const Value& a : angles.items()) EXPECT_NEAR(a.as_real(), 180.0, 1e-10);
  const Value sticky = eval("s['Grommet'].get_zero_friction_sticky_data_from_current_geometry()");
  const double L = 8 + kPi;
  const ValueList& along = sticky.items()[0].items();
  EXPECT_NEAR(along[1].as_real(), (4 + kPi / 4) / L, 1e-12);
  EXPECT_NEAR(along[0].as_real(), (L - kPi / 4) / L, 1e-12);
}

TEST_F(CablePathTest, LoopWindingWarningsTakeTheFirstPassOnce) {
  // The loop's last entry stands for its first pass: entry 0's limit counts, and the first
  // connection is reported once.
  struct Row {
    const char* limits;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"(90, 360, 400)",
       {"Cable:500 The cable wraps " + repr_real(grommet->angles_at_connections()[0]) +
        " deg over 'C1', more than its max winding angle 90.0"}},
      {"(400, 360, 90)", {}},
  };
  for (const Row& row : rows) {
    run_script(std::string("s['Grommet'].max_winding_angles = ") + row.limits, Value(s));
    grommet->update();
    EXPECT_EQ(grommet->warnings(), row.expected) << row.limits;
  }
}

TEST_F(CablePathTest, DrawingDataCarryTheSpanTensionsAndMayBeOverridden) {
  CableDrawingData own = w->get_drawing_data(1, 36);
  ASSERT_EQ(own.points.size(), own.tensions.size());
  expect_near(own.points.front(), {0, 0, 0});
  expect_near(own.points.back(), {10, 0, 0});
  // Before a solve, or without a tension per span: the cable's tension everywhere.
  w->results.tension = 12.0;
  own = w->get_drawing_data(1, 36);
  for (double t : own.tensions) EXPECT_EQ(t, 12.0);
  // With friction the spans differ: points on the wrap belong to the span before it.
  w->results.span_tensions = {10.0, 14.0};
  own = w->get_drawing_data(1, 360);
  // Start, arrive, 106 points inside the 106.26 degree wrap (steps of at most 1 degree), leave,
  // end.
  EXPECT_EQ(own.points.size(), 4u + 106u);
  EXPECT_EQ(own.tensions.front(), 10.0);
  EXPECT_EQ(own.tensions[own.tensions.size() - 2], 14.0);
  EXPECT_EQ(own.tensions.back(), 14.0);

  EXPECT_EQ(w->drawing_data(1, 36).points, w->get_drawing_data(1, 36).points);
  std::weak_ptr<Cable> weak = w;
  w->set__get_drawing_data_override([weak](int sag, int circle) {
    CableDrawingData d = weak.lock()->get_drawing_data(sag, circle);
    d.points.push_back({10, 0, -1});
    d.tensions.push_back(d.tensions.back());
    return d;
  });
  const CableDrawingData drawn = w->drawing_data(1, 36);
  EXPECT_EQ(drawn.points.size(), w->get_drawing_data(1, 36).points.size() + 1);
  expect_near(drawn.points.back(), {10, 0, -1});

  w->set__get_drawing_data_override([](int, int) { return CableDrawingData{{{0, 0, 0}}, {}}; });
  EXPECT_VELM_ERROR(w->drawing_data(1, 36), "ValueError",
                    "Drawing data of cable 'W' have 1 points but 0 tensions");
}

TEST_F(CablePathTest, PathReadingsRefuseWhatTheyCanNotMeasure) {
  EXPECT_VELM_ERROR(eval("s['W'].get_point_along_cable(1.5)"), "ValueError",
                    "Cable geometry: a fraction along the cable lies between 0 and 1, got 1.5");
  EXPECT_VELM_ERROR(w->get_drawing_data(1, 0), "ValueError",
                    "Cable geometry: circle resolution must lie between 1 and 100000, got 0");
  // A route the geometry refuses names the cable and the connection, and what to change.
  run_script(R"(
s.new_frame('Far', position=(6e8, 0, 0))
s.new_point('Far/end', parent='Far', position=(6e8, 0, 0))
s.new_cable('Far rope', endA='A', endB='Far/end', length=1)
)",
             Value(s));
  const std::string far =
      "Cable geometry of 'Far rope': connection 1 ('Far/end') lies too far away, more than "
      "1000000000.0 m from the origin along an axis: place it, or the body it is on, nearer the "
      "origin";
  EXPECT_VELM_ERROR(eval("s['Far rope'].stretch"), "ValueError", far);
  EXPECT_VELM_ERROR(std::dynamic_pointer_cast<Cable>(s->node("Far rope"))->get_drawing_data(1, 12),
                    "ValueError", far);
}

}  // namespace
}  // namespace velm
