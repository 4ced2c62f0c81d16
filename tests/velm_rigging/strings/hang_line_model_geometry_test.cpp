// Tests for velm_rigging/strings/hang_line_model_geometry.cpp: the heights of the schematic's
// points and the vertical distance between the circle levels, grown from both levels until they
// meet.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/velm_rigging/strings/hang_line_model_fixture.h"

namespace velm_rigging {
namespace {

using velm::Num;

// Every run of a case makes a new model between C1 at 40 m and C2 at 11 m, and keeps their
// schematic points in c1 and c2 so that the cases can connect items to them.
class GeometryTest : public testing::ModelTest {
 protected:
  // A model between "C1" at 40 m and "C2" at 11 m.
  std::shared_ptr<Model2D> model() {
    auto m = Model2D::create(circle("C1", {0, 0, 40}), circle("C2", {0, 0, 11}));
    c1 = m->upper_circles[0]->point;
    c2 = m->lower_circles[0]->point;
    return m;
  }
  std::shared_ptr<Shackle2D> shackle(Model2D& m) {
    auto s = Shackle2D::create(m.shared_from_this());  // a GP800: inside length 0.955 m
    m.shackles.push_back(s);
    return s;
  }
  // Sets the cable's type and length on its record, then connects its first and last points, so
  // only the middle point is left free.
  std::shared_ptr<Cable2D> cable(Model2D& m, const char* type, Num length,
                                 const std::shared_ptr<Point>& from,
                                 const std::shared_ptr<Point>& to) {
    auto c = Cable2D::create(m.shared_from_this());
    c->item->type = type;
    c->item->length = length;
    m.cables.push_back(c);
    m.connect(c->points.front(), from);
    m.connect(c->points.back(), to);
    return c;
  }

  std::shared_ptr<Point> c1, c2;
};

// The text of a height, so that the number kind shows: "20", "20.0"; "None" for none.
std::string text(const std::shared_ptr<Point>& p) {
  return p->vertical_position ? p->vertical_position->repr() : "None";
}

TEST_F(GeometryTest, HeightsDistanceAndNotes) {
  struct Case {
    const char* name;
    // Builds the model; returns the points to check, in the order of `heights`.
    std::function<std::vector<std::shared_ptr<Point>>(Model2D&)> build;
    std::vector<std::string> lines;
    std::optional<double> z_dist;
    std::vector<std::string> heights;
  };
  const std::vector<Case> cases{
      {"circle - shackle top; shackle bottom - sling 20 - lower circle",
       [&](Model2D& m) -> std::vector<std::shared_ptr<Point>> {
         // Upper level 20.955 = sling 20 + shackle inside length 0.955. The lower circle sits at
         // 0, and the shackle bottom is 0.955 below the top, at 20.0; the sling's free middle
         // point gets no height.
         const auto s = shackle(m);
         m.connect(c1, s->top);
         const auto sl = cable(m, SLING, 20, s->bottom, c2);
         return {c1, s->top, s->bottom, sl->points[0], sl->points[1], sl->points[2], c2};
       },
       {"Determined shackle bottom position at -1.955", "Added sling point at 21.0",
        "Determined z_distance by connection to be 20.955"},
       20.955,
       {"20.955", "20.955", "20.0", "20.0", "None", "0", "0"}},
      {"circle - sling 10 - shackle - sling 20 - lower circle: met across the shackle",
       [&](Model2D& m) -> std::vector<std::shared_ptr<Point>> {
         // The two sides meet across the shackle, so the distance is 10 + 0.955 + 20 = 30.955, and
         // the shackle top and bottom get 20.955 and 20.0.
         const auto s = shackle(m);
         cable(m, SLING, 10, c1, s->top);
         cable(m, SLING, 20, s->bottom, c2);
         return {s->top, s->bottom};
       },
       {"Added sling point at -11.0", "Added sling point at 21.0",
        "Vertical distance calculated by shackle to be 30.955"},
       30.955,
       {"20.955", "20.0"}},
      {"one sling between the circles: met across the sling, no note",
       [&](Model2D& m) -> std::vector<std::shared_ptr<Point>> {
         // The lone sling joins the two levels directly, so the distance is its 20 m and, unlike
         // the others, the run prints nothing.
         const auto sl = cable(m, SLING, 20, c1, c2);
         return {c1, sl->points[0], sl->points[1], sl->points[2], c2};
       },
       {},
       20.0,
       {"20.0", "20.0", "None", "0", "0"}},
      {"grommet from the lower circle over a shackle's bottom and back: one wire span up",
       [&](Model2D& m) -> std::vector<std::shared_ptr<Point>> {
         // The grommet's 20 m is folded from C2 up to the shackle bottom and back, so one span is
         // 10. The distance is 10 + 0.955 = 10.955.
         const auto s = shackle(m);
         m.connect(c1, s->top);
         const auto g = cable(m, GROMMET, 20, c2, c2);
         m.connect(g->points[1], s->bottom);  // the middle of [c2, free, c2]
         return {s->bottom, c2};
       },
       {"Determined shackle bottom position at -1.955", "Added sling point at 11.0",
        "Determined z_distance by connection to be 10.955"},
       10.955,
       {"10.0", "0"}},
      {"sides not linked: a sling that keeps two unknown points; working values stay",
       [&](Model2D& m) -> std::vector<std::shared_ptr<Point>> {
         // The sling runs only from shackle top to shackle bottom, so no path links the circles.
         // z_dist stays empty, and C1 and C2 keep working values of -1 and 1.
         const auto s = shackle(m);
         const auto sl = cable(m, SLING, 20, s->top, s->bottom);
         return {c1, c2, s->top, sl->points[0]};
       },
       {},
       std::nullopt,
       {"-1", "1", "None", "None"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scene for each case, so the circle names C1 and C2 never meet nodes left from the
    // case before.
    scene = std::make_shared<velm::Scene>();
    const auto m = model();
    const auto checked = c.build(*m);
    // Counted after build, so the compared lines are only those that determine_geometry printed.
    const size_t before = console_lines().size();
    m->determine_geometry();
    const auto all = console_lines();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              c.lines);
    EXPECT_EQ(m->z_dist.has_value(), c.z_dist.has_value());
    // A mismatch in presence is already reported above; the values are compared only when both
    // exist.
    if (m->z_dist && c.z_dist) {
      EXPECT_DOUBLE_EQ(*m->z_dist, *c.z_dist);
    }
    std::vector<std::string> heights;
    for (const auto& p : checked) heights.push_back(text(p));
    EXPECT_EQ(heights, c.heights);
  }
}

TEST_F(GeometryTest, EveryRunStartsAfreshAndAnUnknownCircleIsRefused) {
  const auto m = model();
  const auto sl = cable(*m, SLING, 20, c1, c2);
  // The first run finds 20; the second run, after the sling's end is cut, must drop that distance
  // and put C1 back to its working height rather than keep the old result.
  m->determine_geometry();
  m->disconnect(sl->points.back());
  m->determine_geometry();
  EXPECT_FALSE(m->z_dist.has_value());
  EXPECT_EQ(text(c1), "-1");

  // A model circle that stands for a host circle of neither side.
  m->lower_circles[0]->node = circle("Other", {0, 0, 0});
  EXPECT_VELM_ERROR(m->determine_geometry(), "ValueError", "Unknown circle");
  take_warnings();
}

}  // namespace
}  // namespace velm_rigging
