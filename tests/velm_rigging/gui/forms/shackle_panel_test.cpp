// Tests for velm_rigging/gui/forms/shackle_panel.ui: the shackle panel's form.
#include "velm_rigging/gui/forms/shackle_panel.h"

#include <gtest/gtest.h>

#include "tests/support/gui_support.h"
#include "tests/velm_rigging/gui/form_checks.h"

namespace velm_rigging_gui {
namespace {

using testing::cell;

TEST(ShacklePanelForm, FrameAndCells) {
  QWidget widget;
  Ui_shacklePanel ui;
  ui.setupUi(&widget);
  EXPECT_EQ(widget.objectName(), "shacklePanel");
  EXPECT_EQ(widget.size(), QSize(400, 61));
  EXPECT_EQ(widget.windowTitle(), "Form");
  EXPECT_EQ(testing::name_after_setup<Ui_shacklePanel>("kindPanel"), "kindPanel");
  EXPECT_TRUE(ui.comboBox->isEditable());
  EXPECT_EQ(ui.comboBox->count(), 0);
  EXPECT_EQ(ui.label->text(), "Shackle type:");
  using Cell = std::array<int, 4>;
  EXPECT_EQ(cell(ui.gridLayout, ui.label), (Cell{1, 0, 1, 1}));
  EXPECT_EQ(cell(ui.gridLayout, ui.comboBox), (Cell{1, 1, 1, 1}));
  EXPECT_EQ(cell(ui.gridLayout, ui.lbInfo), (Cell{2, 0, 1, 2}));

  // A panel writes its own information, and a second retranslation gives the form's text back
  // without touching the choices.
  ui.comboBox->addItem("GP800 : large bow");
  ui.lbInfo->setText("WLL 800 t");
  ui.retranslateUi(&widget);
  EXPECT_EQ(ui.lbInfo->text(), "Info about selected shackle");
  EXPECT_EQ(ui.comboBox->count(), 1);
  EXPECT_EQ(ui.comboBox->currentText(), "GP800 : large bow");

  widget.show();
  velm::testing::save_screenshot(widget, "shackle_panel");
}

}  // namespace
}  // namespace velm_rigging_gui
