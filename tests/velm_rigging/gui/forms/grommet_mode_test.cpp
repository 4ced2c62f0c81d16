// Tests for velm_rigging/gui/forms/grommet_mode.ui: the grommet routing panel's form.
#include "velm_rigging/gui/forms/grommet_mode.h"

#include <gtest/gtest.h>

#include "tests/support/gui_support.h"

namespace velm_rigging_gui {
namespace {

// Checking Line after Circle must clear Circle, so the two buttons exclude each other.
TEST(GrommetModeForm, ButtonsExcludeEachOtherAndTheWarningStands) {
  QWidget widget;
  Ui_FromGrommetMode ui;
  ui.setupUi(&widget);
  EXPECT_EQ(widget.objectName(), "FromGrommetMode");
  EXPECT_EQ(ui.cbLine->text(), "Line");
  EXPECT_EQ(ui.cbCircle->text(), "Circle");
  EXPECT_EQ(ui.lbWarning->text(),
            "Line mode over two connections: both parts of the grommet lie on the same span");
  EXPECT_EQ(ui.cbLine->parentWidget(), ui.cbCircle->parentWidget());
  EXPECT_FALSE(ui.cbLine->isChecked());
  EXPECT_FALSE(ui.cbCircle->isChecked());

  ui.cbCircle->setChecked(true);
  ui.cbLine->setChecked(true);
  EXPECT_FALSE(ui.cbCircle->isChecked());
  // The label is hidden before retranslating: retranslateUi resets texts only, so the hidden state
  // and Line's check must both survive it.
  ui.lbWarning->setVisible(false);
  ui.retranslateUi(&widget);
  EXPECT_TRUE(ui.cbLine->isChecked());
  EXPECT_TRUE(ui.lbWarning->isHidden());

  // The warning is shown again so that the screenshot holds it.
  ui.lbWarning->setVisible(true);
  widget.show();
  velm::testing::save_screenshot(widget, "grommet_mode");
}

}  // namespace
}  // namespace velm_rigging_gui
