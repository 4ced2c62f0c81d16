// What a screenshot of the studio's main window must show, checked on the picture as it was saved
// and on the window it was taken of (docs/screenshots/velm-studio*.png).
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QStatusBar>
#include <QTreeWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/gui_support.h"
#include "velm/gui/gui.h"

namespace velm::testing {

// The picture at `path` is the whole window, below a title bar `title_bar` pixels high (a window
// screenshot's) or none; the window shows the tree with `selected` selected, the 3D view, the
// properties dock with at least one of that node's panels, the console line and the status bar,
// none of them hidden or cut; and the picture shows the node highlighted in the view.
inline void expect_studio_picture(gui::Gui& window, const std::string& path,
                                  const std::string& selected, int title_bar = 0) {
  SCOPED_TRACE(path);
  const QImage picture(QString::fromStdString(path));
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.width(), window.width());
  EXPECT_EQ(picture.height(), window.height() + title_bar);

  const QList<QTreeWidgetItem*> in_tree = window.tree()->selectedItems();
  EXPECT_EQ(in_tree.size() == 1 ? in_tree.front()->text(0).toStdString() : "", selected);
  QWidget& view = *window.view().view_widget();
  EXPECT_EQ(not_shown_whole(window, {window.tree(), &view, window.node_dock(),
                                     window.console_input(), window.statusBar()}),
            std::vector<std::string>{});
  EXPECT_TRUE(std::any_of(
      window.shown_panels().begin(), window.shown_panels().end(),
      [&](const gui::NodeEditor* panel) { return panel->_widget->isVisibleTo(&window); }));

  // The view's highlight of the selection, inside the view's part of the picture.
  const QRect view_part =
      QRect(view.mapTo(&window, QPoint(0, title_bar)), view.size()).intersected(picture.rect());
  int highlighted = 0;
  for (int y = view_part.top(); y <= view_part.bottom(); ++y)
    for (int x = view_part.left(); x <= view_part.right(); ++x)
      highlighted += picture.pixel(x, y) == qRgb(255, 190, 0);
  EXPECT_GT(highlighted, 0);
}

}  // namespace velm::testing
