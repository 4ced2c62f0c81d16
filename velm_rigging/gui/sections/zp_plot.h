// The plot of the analysis section's z_p table: z_p over the rope diameter, level at the first
// z_p from diameter 0 and at the last one up to twice the last diameter, as the code check holds
// the table at its ends.
//
//   zp_plot_points({3.33, 2.25}, {37.0, 97.0});   // (0, 3.33) (37, 3.33) (97, 2.25) (194, 2.25)
//   auto* window = new ZpPlotWindow;              // a window of its own, deleted when closed
//   window->plot(values, diameters);
//   window->show();
#pragma once

#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#include <vector>

namespace velm_rigging_gui {

struct ZpPlotPoint {
  double x = 0;  // rope diameter [mm]
  double y = 0;  // z_p [-]
  bool operator==(const ZpPlotPoint&) const = default;
};

// The points of the curve from the two stored sequences. Entries are paired up to the shorter
// sequence; an empty sequence gives no points.
std::vector<ZpPlotPoint> zp_plot_points(const std::vector<double>& z_p_values,
                                        const std::vector<double>& z_p_dia_mm);

class ZpPlotWindow : public QChartView {
 public:
  explicit ZpPlotWindow(QWidget* parent = nullptr);

  // Draws the curve of the two sequences, replacing what was drawn.
  void plot(const std::vector<double>& z_p_values, const std::vector<double>& z_p_dia_mm);

  QLineSeries* series() const { return series_; }
  QValueAxis* axis_x() const { return axis_x_; }
  QValueAxis* axis_y() const { return axis_y_; }

 private:
  QLineSeries* series_;
  QValueAxis* axis_x_;
  QValueAxis* axis_y_;
};

}  // namespace velm_rigging_gui
