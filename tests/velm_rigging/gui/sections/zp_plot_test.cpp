// Tests for velm_rigging/gui/sections/zp_plot.cpp: the points of the z_p curve and the plot window.
#include "velm_rigging/gui/sections/zp_plot.h"

#include <gtest/gtest.h>

#include <QChart>

#include "tests/support/gui_support.h"

namespace velm_rigging_gui {
namespace {

TEST(ZpPlotTest, PointsHoldTheTableLevelBeyondItsEnds) {
  struct Row {
    const char* name;
    std::vector<double> values, diameters;
    std::vector<ZpPlotPoint> points;
  };
  const Row rows[] = {
      {"defaults", {3.33, 2.25}, {37.0, 97.0}, {{0, 3.33}, {37, 3.33}, {97, 2.25}, {194, 2.25}}},
      {"one value, two diameters", {2.5}, {37.0, 97.0}, {{0, 2.5}, {37, 2.5}, {74, 2.5}}},
      {"more values than diameters", {1, 2, 3}, {10}, {{0, 1}, {10, 1}, {20, 1}}},
      {"no values", {}, {37.0}, {}},
      {"no diameters", {3.33}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(zp_plot_points(row.values, row.diameters), row.points);
  }
}

TEST(ZpPlotTest, TheWindowShowsTheCurveWithItsTitlesRangesAndGrid) {
  ZpPlotWindow window;
  window.plot({3.33, 2.25}, {37.0, 97.0});
  EXPECT_EQ(window.series()->points(),
            (QList<QPointF>{{0, 3.33}, {37, 3.33}, {97, 2.25}, {194, 2.25}}));
  EXPECT_EQ(window.chart()->title(), "User defined z<sub>p</sub> as function of diameter");
  EXPECT_EQ(window.axis_x()->titleText(), "Diameter [mm]");
  EXPECT_EQ(window.axis_y()->titleText(), "z<sub>p</sub> [-]");
  EXPECT_EQ(window.axis_x()->min(), 0.0);
  EXPECT_EQ(window.axis_x()->max(), 194.0);
  EXPECT_EQ(window.axis_y()->min(), 0.0);
  EXPECT_DOUBLE_EQ(window.axis_y()->max(), 3.663);
  EXPECT_TRUE(window.axis_x()->isGridLineVisible());
  EXPECT_TRUE(window.axis_y()->isGridLineVisible());

  // Drawing again replaces the curve; an empty table draws nothing.
  window.plot({}, {37.0});
  EXPECT_TRUE(window.series()->points().isEmpty());
}

TEST(ZpPlotTest, TicksFallOnRoundNumbersFromZero) {
  struct Row {
    std::vector<double> values, diameters;
    double x_step, y_step;
  };
  const Row rows[] = {
      {{3.33, 2.25}, {37.0, 97.0}, 50.0, 1.0},   // x to 194, y to 3.663
      {{0.4}, {12.0}, 5.0, 0.1},                 // x to 24, y to 0.44
      {{12.0, 8.0}, {40.0, 300.0}, 200.0, 5.0},  // x to 600, y to 13.2
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x_step);
    ZpPlotWindow window;
    window.plot(row.values, row.diameters);
    for (auto [axis, step] :
         {std::pair{window.axis_x(), row.x_step}, {window.axis_y(), row.y_step}}) {
      EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
      EXPECT_EQ(axis->tickAnchor(), 0.0);
      EXPECT_DOUBLE_EQ(axis->tickInterval(), step);
    }
  }
}

TEST(ZpPlotTest, Screenshot) {
  ZpPlotWindow window;
  window.plot({3.33, 2.25}, {37.0, 97.0});
  window.show();
  velm::testing::save_screenshot(window, "zp_plot");
  // The curve is drawn: its four points lie in the plot area (those at the ends of an axis on its
  // edge), and the plot area lies in the window.
  QChart& chart = *window.chart();
  ASSERT_TRUE(chart.series().contains(window.series()));
  EXPECT_TRUE(window.series()->isVisible());
  const QRectF area = chart.plotArea();
  EXPECT_FALSE(area.isEmpty());
  EXPECT_TRUE(QRectF(window.viewport()->rect())
                  .contains(window.mapFromScene(chart.mapToScene(area)).boundingRect()));
  const QList<QPointF> points = window.series()->points();
  EXPECT_EQ(points.size(), 4);
  for (const QPointF& p : points) {
    EXPECT_TRUE(
        area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(chart.mapToPosition(p, window.series())))
        << p.x() << ", " << p.y();
  }
}

}  // namespace
}  // namespace velm_rigging_gui
