// Tests for velm_rigging/gui/forms/hang_line_node_form.ui: the rigging-string node panel's form.
#include "velm_rigging/gui/forms/hang_line_node_form.h"

#include <gtest/gtest.h>

#include "tests/support/gui_support.h"
#include "tests/velm_rigging/gui/form_checks.h"

namespace velm_rigging_gui {
namespace {

using testing::cell;

// Each test builds the panel's form on a fresh plain QWidget in SetUp.
class HangLineNodeFormTest : public ::testing::Test {
 protected:
  void SetUp() override { ui.setupUi(&widget); }
  QWidget widget;
  Ui_HangLineNodeForm ui;
};

TEST_F(HangLineNodeFormTest, FrameTextsAndStates) {
  EXPECT_EQ(widget.objectName(), "HangLineNodeForm");
  EXPECT_EQ(widget.size(), QSize(294, 542));
  EXPECT_EQ(widget.windowTitle(), "Form");
  // The edit button is the default button even on a plain widget. Its text starts with three
  // spaces and it has no icon.
  EXPECT_TRUE(ui.pbEditModel->isDefault());
  EXPECT_EQ(ui.pbEditModel->text(), "   Define components");
  EXPECT_TRUE(ui.pbEditModel->icon().isNull());
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           ui.rbSimplified, ui.rbFull, ui.cbFixParentRotations, ui.cbFixChildRotations})
    EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
  EXPECT_EQ(ui.list_upper->count(), 0);
  EXPECT_EQ(ui.list_lower->count(), 0);
  // Both radio buttons share one parent widget.
  EXPECT_EQ(ui.rbSimplified->parentWidget(), ui.rbFull->parentWidget());
  EXPECT_EQ(ui.widgetPicker->objectName(), "widgetPicker");

  // With the default QWidget host, a widget that already has a name keeps it after setupUi.
  EXPECT_EQ(testing::name_after_setup<Ui_HangLineNodeForm>("riggingPanel"), "riggingPanel");
}

// Both lists span three columns. The picker takes two rows and two columns, beside the two add
// buttons stacked in column 2.
TEST_F(HangLineNodeFormTest, ConnectionsGrid) {
  using Cell = std::array<int, 4>;
  EXPECT_EQ(cell(ui.gridLayout, ui.label_3), (Cell{4, 1, 1, 1}));
  EXPECT_EQ(cell(ui.gridLayout, ui.list_upper), (Cell{5, 0, 1, 3}));
  EXPECT_EQ(cell(ui.gridLayout, ui.label_4), (Cell{6, 1, 1, 1}));
  EXPECT_EQ(cell(ui.gridLayout, ui.list_lower), (Cell{7, 0, 1, 3}));
  EXPECT_EQ(cell(ui.gridLayout, ui.widgetPicker), (Cell{8, 0, 2, 2}));
  EXPECT_EQ(cell(ui.gridLayout, ui.pbAddUpper), (Cell{8, 2, 1, 1}));
  EXPECT_EQ(cell(ui.gridLayout, ui.pbAddLower), (Cell{9, 2, 1, 1}));
  // The outer grid has no margins, while the two vertical layouts keep theirs.
  EXPECT_EQ(ui.gridLayout->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_NE(ui.verticalLayout->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_NE(ui.verticalLayout_2->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(ui.list_upper->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

// Retranslating again keeps the items added by code, both checks and the default flag.
TEST_F(HangLineNodeFormTest, RetranslatingAgainChangesNoState) {
  ui.list_upper->addItem("Hook/circle");
  ui.rbFull->setChecked(true);
  ui.cbFixChildRotations->setChecked(true);
  ui.retranslateUi(&widget);
  EXPECT_EQ(ui.list_upper->count(), 1);
  EXPECT_TRUE(ui.rbFull->isChecked());
  EXPECT_TRUE(ui.cbFixChildRotations->isChecked());
  EXPECT_TRUE(ui.pbEditModel->isDefault());
}

// The panel at its start size must show every named widget whole.
TEST_F(HangLineNodeFormTest, Screenshot) {
  widget.show();
  velm::testing::save_screenshot(widget, "hang_line_node_form");
  // Every widget of the panel shows whole.
  EXPECT_EQ(velm::testing::not_shown_whole(widget, velm::testing::named_widgets(widget)),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace velm_rigging_gui
