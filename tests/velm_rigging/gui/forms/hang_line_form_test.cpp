// Tests for velm_rigging/gui/forms/hang_line_form.ui: the rigging-string edit window's form on a
// fresh dialog.
#include "velm_rigging/gui/forms/hang_line_form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/gui_support.h"
#include "tests/velm_rigging/gui/form_checks.h"

namespace velm_rigging_gui {
namespace {

using testing::cell;
using testing::tab_chain;

// Each test gets a fresh QDialog with the form already built on it in SetUp, so no test sees
// another's changes.
class HangLineFormTest : public ::testing::Test {
 protected:
  void SetUp() override { ui.setupUi(&dialog); }
  QDialog dialog;
  Ui_HangLineForm ui;
};

TEST_F(HangLineFormTest, DialogFrameAndStartValues) {
  EXPECT_EQ(dialog.objectName(), "HangLineForm");
  EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
  // The start size is the form's own and is larger than the 600 by 600 minimum the dialog may
  // shrink to.
  EXPECT_EQ(dialog.size(), QSize(806, 772));
  EXPECT_EQ(dialog.minimumSize(), QSize(600, 600));
  EXPECT_EQ(dialog.windowTitle(), "Form");

  // Shackle types start empty because the window fills them, while the two orientations come with
  // the form.
  EXPECT_EQ(ui.cbShackleType->count(), 0);
  ASSERT_EQ(ui.cbShackleOrientation->count(), 2);
  EXPECT_EQ(ui.cbShackleOrientation->itemText(0), "bow up");
  EXPECT_EQ(ui.cbShackleOrientation->itemText(1), "bow down");
  EXPECT_EQ(ui.hsScale->value(), 75);
  EXPECT_EQ(ui.hsScale->minimum(), 1);
  EXPECT_EQ(ui.hsScale->maximum(), 100);

  EXPECT_EQ(ui.pbDeleteLoose->text(), "Delete\nall loose");
  EXPECT_EQ(ui.pbDuplicate->text(), "Duplicate");
  EXPECT_EQ(ui.infoSolver->text(), "Ready... ");
  EXPECT_EQ(ui.lbInfo->styleSheet(), "color: rgb(255, 0, 127)");
  // Word wrap is on for label_17 only, so the two labels of the same grid behave differently on
  // narrow widths.
  EXPECT_FALSE(ui.label_7->wordWrap());
  EXPECT_TRUE(ui.label_17->wordWrap());

  // OK and Cancel never take keyboard focus and neither is the default button, while the 3D view
  // takes focus by both Tab and click.
  for (QPushButton* button : {ui.pbOK, ui.pbCancel}) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(button->isDefault());
  }
  EXPECT_EQ(ui.vtkWidget->focusPolicy(), Qt::StrongFocus);

  // A dialog that already has a name keeps it after setupUi. The extra parentheses keep the
  // template's comma from splitting the macro's arguments.
  EXPECT_EQ((testing::name_after_setup<Ui_HangLineForm, QDialog>("editWindow")), "editWindow");
}

TEST_F(HangLineFormTest, ShortcutsPressTheirToolButtons) {
  dialog.show();
  // Shortcuts fire only in the active window, so the test waits for activation before sending
  // keys.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  struct Row {
    QToolButton* button;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  // Delete alone and Shift+Delete go to different buttons, so the modifiers are part of each row.
  const Row rows[] = {{ui.pbAddShackle, Qt::Key_Insert, Qt::NoModifier},
                      {ui.pbDeleteItem, Qt::Key_Delete, Qt::NoModifier},
                      {ui.pbDeleteLoose, Qt::Key_Delete, Qt::ShiftModifier}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.button->objectName().toStdString());
    // The spy on Duplicate shows that a key presses its own button and no other.
    QSignalSpy others_pressed(ui.pbDuplicate, &QToolButton::pressed);
    QSignalSpy pressed(row.button, &QToolButton::pressed);
    QSignalSpy clicked(row.button, &QToolButton::clicked);
    QTest::keyClick(&dialog, row.key, row.modifiers);
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(others_pressed.count(), 0);
    // A shortcut animates the click: the button comes up a moment later, and the next key finds
    // it up. The bound is one that only a hang reaches.
    EXPECT_TRUE(!clicked.isEmpty() || clicked.wait(60000));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(row.button->isDown());
  }
  // The sling button and Duplicate have no shortcut at all.
  EXPECT_TRUE(ui.pbAddSlingorGrommet->shortcut().isEmpty());
  EXPECT_TRUE(ui.pbDuplicate->shortcut().isEmpty());
}

TEST_F(HangLineFormTest, TabChain) {
  const std::vector<std::string> chain{
      "pbDuplicate",   "pbAddShackle",         "pbAddSlingorGrommet",
      "pbDeleteItem",  "pbDeleteLoose",        "hsScale",
      "pbApply",       "pbTerminateSolve",     "vtkWidget",
      "scrollArea",    "lePoslist_id",         "lePoslist_remarks",
      "cbShackleType", "cbShackleOrientation", "graphicsView",
      "scrollArea_2"};
  // tab_chain walks the focus chain from Duplicate until it wraps, keeping each listed name once.
  // Equality means every listed widget is reached, in exactly this order.
  EXPECT_EQ(tab_chain(ui.pbDuplicate, chain), chain);
}

// cell gives all -1 for a widget outside the named grid, so a widget moved to another grid fails
// its row.
TEST_F(HangLineFormTest, GridsCellByCell) {
  using Cell = std::array<int, 4>;
  struct Row {
    QGridLayout* grid;
    QWidget* widget;
    Cell cell;
  };
  const Row rows[] = {
      {ui.gridLayout_3, ui.label_17, {1, 0, 1, 1}},
      {ui.gridLayout_3, ui.lePoslist_id, {1, 1, 1, 1}},
      {ui.gridLayout_3, ui.label_7, {3, 0, 1, 1}},
      {ui.gridLayout_3, ui.lePoslist_remarks, {3, 1, 1, 1}},
      {ui.gridLayout_3, ui.label_4, {5, 0, 1, 1}},
      {ui.gridLayout_3, ui.cbShackleType, {6, 0, 1, 2}},
      {ui.gridLayout_3, ui.label_5, {7, 0, 1, 1}},
      {ui.gridLayout_3, ui.cbShackleOrientation, {7, 1, 1, 1}},
      {ui.gridLayout, ui.scrollArea, {0, 0, 2, 1}},
      {ui.gridLayout, ui.infoSolver, {0, 1, 1, 2}},
      {ui.gridLayout, ui.pbApply, {1, 1, 1, 1}},
      {ui.gridLayout, ui.pbTerminateSolve, {1, 2, 1, 1}},
      {ui.gridLayout_2, ui.pbDuplicate, {0, 2, 1, 1}},
      {ui.gridLayout_2, ui.pbAddShackle, {0, 3, 1, 1}},
      {ui.gridLayout_2, ui.pbAddSlingorGrommet, {0, 4, 1, 1}},
      {ui.gridLayout_2, ui.pbDeleteItem, {0, 5, 1, 1}},
      {ui.gridLayout_2, ui.pbDeleteLoose, {0, 6, 1, 1}},
      {ui.gridLayout_2, ui.label_3, {0, 7, 1, 1}},
      {ui.gridLayout_2, ui.hsScale, {0, 9, 1, 1}},
      {ui.gridLayout_2, ui.graphicsView, {2, 1, 1, 9}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.widget->objectName().toStdString());
    EXPECT_EQ(cell(row.grid, row.widget), row.cell);
  }
  // Each count equals the number of rows above for that grid, so the table covers every item of
  // all three grids. In gridLayout_2, columns 0 and 8 of row 0 hold nothing.
  EXPECT_EQ(ui.gridLayout_3->count(), 8);
  EXPECT_EQ(ui.gridLayout->count(), 4);
  EXPECT_EQ(ui.gridLayout_2->count(), 8);
  // The placeholders stay empty for the window to fill.
  EXPECT_EQ(ui.gbRopeLoop->layout(), nullptr);
  EXPECT_EQ(ui.vtkWidget->layout(), nullptr);
  // The left panel is the first side of the outer splitter, and the 3D view is the second side of
  // the inner one.
  EXPECT_EQ(ui.splitter->widget(0), ui.left);
  EXPECT_EQ(ui.splitter_2->widget(1), ui.vtkWidget);
}

// A second retranslation sets item texts in place rather than adding items, so the orientation
// count stays 2. The types added by code and every chosen value stay as they were.
TEST_F(HangLineFormTest, RetranslatingAgainChangesNoState) {
  ui.cbShackleType->addItems({"GP800 : large bow", "GP1000 : large bow"});
  ui.cbShackleType->setCurrentIndex(1);
  ui.cbShackleOrientation->setCurrentIndex(1);
  ui.hsScale->setValue(30);
  ui.retranslateUi(&dialog);
  EXPECT_EQ(ui.cbShackleType->count(), 2);
  EXPECT_EQ(ui.cbShackleType->currentIndex(), 1);
  EXPECT_EQ(ui.cbShackleOrientation->count(), 2);
  EXPECT_EQ(ui.cbShackleOrientation->currentText(), "bow down");
  EXPECT_EQ(ui.hsScale->value(), 30);
  EXPECT_EQ(dialog.size(), QSize(806, 772));
}

TEST_F(HangLineFormTest, Screenshot) {
  // The window sizes and splits itself once it is shown; here the form alone, sized by hand so
  // that both sides have room.
  dialog.resize(1100, 772);
  dialog.show();
  // Events are processed after show and again after setSizes, so pending layout work is done
  // before the sizes apply and before the capture.
  QCoreApplication::processEvents();
  ui.splitter->setSizes({320, 780});
  ui.splitter_2->setSizes({560, 200});
  QCoreApplication::processEvents();
  velm::testing::save_screenshot(dialog, "hang_line_form");
  // Every widget of the form shows whole, but the sling panel's placeholder, which has nothing to
  // show (and so no height) until a window puts the panel into it.
  auto shown = velm::testing::named_widgets(dialog);
  // std::erase drops the placeholder from the list, since it has no height to show.
  std::erase(shown, ui.gbRopeLoop);
  EXPECT_EQ(velm::testing::not_shown_whole(dialog, shown), std::vector<std::string>{});
}

}  // namespace
}  // namespace velm_rigging_gui
