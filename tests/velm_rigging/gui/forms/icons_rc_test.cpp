// Tests for velm_rigging/gui/forms/icons_rc.cpp: every icon loads under its resource path, and the
// shackle icons share one size, the disabled ones in grey.
#include "velm_rigging/gui/forms/icons_rc.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>

namespace velm_rigging_gui {
namespace {

TEST(Icons, EveryIconLoads) {
  // The resources are registered in each test, so either test may run alone.
  icons_rc::register_module();
  // The sling icon is a PNG and loads as an image; the SVGs go through QSvgRenderer.
  EXPECT_FALSE(QImage(":/icons/sling.png").isNull());
  for (const char* path :
       {":/icons/icons/shackle_bowup.svg", ":/icons/icons/shackle_bowdown.svg",
        ":/icons/icons/shackle_bowup_disabled.svg", ":/icons/icons/shackle_bowdown_disabled.svg",
        ":/icons/icons/ropeloop2.svg", ":/icons/icons/remove.svg", ":/icons/icons/remove_all.svg",
        ":/icons/icons/one_more.svg", ":/v2/icons/design.svg", ":/v2/icons/shackle.svg"}) {
    SCOPED_TRACE(path);
    QSvgRenderer svg{QString(path)};
    EXPECT_TRUE(svg.isValid());
    EXPECT_FALSE(svg.viewBox().isEmpty());
  }
}

TEST(Icons, ShackleIconsShareOneSizeAndTheDisabledOnesAreGrey) {
  icons_rc::register_module();
  struct Row {
    const char* path;
    bool grey;
  };
  for (const Row& row : {Row{":/icons/icons/shackle_bowup.svg", false},
                         Row{":/icons/icons/shackle_bowdown.svg", false},
                         Row{":/icons/icons/shackle_bowup_disabled.svg", true},
                         Row{":/icons/icons/shackle_bowdown_disabled.svg", true}}) {
    SCOPED_TRACE(row.path);
    QSvgRenderer svg{QString(row.path)};
    // All four shackle icons share an 80 by 120 view box, and the image has the same size so each
    // SVG unit becomes one pixel.
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 80, 120));
    QImage image(80, 120, QImage::Format_ARGB32);
    // The transparent fill gives untouched pixels alpha 0, so the scan below skips them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    bool coloured = false;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // A visible pixel counts as coloured when red and green, or green and blue, differ by more
        // than 8. For example, (120, 124, 118) is grey and (200, 50, 50) is coloured.
        if (c.alpha() > 0 &&
            (std::abs(c.red() - c.green()) > 8 || std::abs(c.green() - c.blue()) > 8))
          coloured = true;
      }
    // An enabled icon needs at least one coloured pixel; a disabled one must have none.
    EXPECT_EQ(coloured, !row.grey);
  }
}

}  // namespace
}  // namespace velm_rigging_gui
