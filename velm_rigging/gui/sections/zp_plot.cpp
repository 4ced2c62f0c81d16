#include "velm_rigging/gui/sections/zp_plot.h"

#include <QChart>
#include <algorithm>
#include <cmath>

namespace velm_rigging_gui {

namespace {

// The step of about five ticks over `span` that is 1, 2 or 5 times a power of ten.
double round_tick_step(double span) {
  const double rough = span / 5.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0})
    if (factor * power >= rough) return factor * power;
  return 10.0 * power;
}

// 0 to `top`; a range that would be empty or upside down still shows its points. The ticks fall on
// multiples of a round step, wherever the range ends.
void set_range_from_zero(QValueAxis* axis, double top, double bottom_point) {
  double low = std::min(0.0, bottom_point);
  double high = std::max(0.0, top);
  if (high <= low) high = low + 1.0;
  axis->setRange(low, high);
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0.0);
  axis->setTickInterval(round_tick_step(high - low));
  axis->setLabelFormat("%g");
}

}  // namespace

std::vector<ZpPlotPoint> zp_plot_points(const std::vector<double>& z_p_values,
                                        const std::vector<double>& z_p_dia_mm) {
  const std::size_t n = std::min(z_p_values.size(), z_p_dia_mm.size());
  std::vector<ZpPlotPoint> points;
  if (n == 0) return points;
  points.push_back({0.0, z_p_values.front()});
  for (std::size_t i = 0; i < n; ++i) points.push_back({z_p_dia_mm[i], z_p_values[i]});
  points.push_back({2.0 * z_p_dia_mm[n - 1], z_p_values[n - 1]});
  return points;
}

// The view is made with the chart it shows: a view made without one makes a chart of its own, which
// setChart() would release to no owner.
ZpPlotWindow::ZpPlotWindow(QWidget* parent) : QChartView(new QChart, parent) {
  setWindowFlag(Qt::Window);
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("zp_plot");
  setWindowTitle("z_p");
  setRenderHint(QPainter::Antialiasing);

  QChart* chart = this->chart();
  chart->setTitle("User defined z<sub>p</sub> as function of diameter");
  chart->legend()->hide();
  series_ = new QLineSeries;
  chart->addSeries(series_);
  axis_x_ = new QValueAxis;
  axis_x_->setTitleText("Diameter [mm]");
  axis_y_ = new QValueAxis;
  axis_y_->setTitleText("z<sub>p</sub> [-]");
  for (QValueAxis* axis : {axis_x_, axis_y_}) axis->setGridLineVisible(true);
  chart->addAxis(axis_x_, Qt::AlignBottom);
  chart->addAxis(axis_y_, Qt::AlignLeft);
  series_->attachAxis(axis_x_);
  series_->attachAxis(axis_y_);
  resize(640, 480);
}

void ZpPlotWindow::plot(const std::vector<double>& z_p_values,
                        const std::vector<double>& z_p_dia_mm) {
  const std::vector<ZpPlotPoint> points = zp_plot_points(z_p_values, z_p_dia_mm);
  QList<QPointF> line;
  double max_x = 0, min_x = 0, max_y = 0, min_y = 0;
  for (const ZpPlotPoint& p : points) {
    line.append(QPointF(p.x, p.y));
    max_x = std::max(max_x, p.x);
    min_x = std::min(min_x, p.x);
    max_y = std::max(max_y, p.y);
    min_y = std::min(min_y, p.y);
  }
  series_->replace(line);
  // y up to a tenth above the highest z_p, x up to the last point, both from 0.
  set_range_from_zero(axis_x_, max_x, min_x);
  set_range_from_zero(axis_y_, 1.1 * max_y, 1.1 * min_y);
}

}  // namespace velm_rigging_gui
