// Tests for velm/gui/wheel_guard.cpp: which focus lets a combo box or spin box take the wheel and
// the keys that step its value.
#include "velm/gui/wheel_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>

namespace velm::gui {
namespace {

// A window with a combo box first in its focus chain, a spin box, a button and a table whose first
// cell holds a combo box.
struct Window {
  Window() {
    keep_wheel_off_unfocused_fields();
    auto* layout = new QVBoxLayout(&dialog);
    combo = new QComboBox;
    combo->addItems({"a", "b", "c"});
    spin = new QSpinBox;
    spin->setValue(50);
    button = new QPushButton("OK");
    table = new QTableWidget(1, 2);
    cell = new QComboBox;
    cell->addItems({"a", "b", "c"});
    table->setCellWidget(0, 0, cell);
    table->setItem(0, 1, new QTableWidgetItem("text"));
    for (QWidget* w : std::initializer_list<QWidget*>{combo, spin, button, table})
      layout->addWidget(w);
    dialog.show();
    EXPECT_TRUE(activate(dialog));
  }
  static bool activate(QWidget& window) {
    window.activateWindow();
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; });
  }
  // What the two fields show.
  std::pair<int, int> values() const { return {combo->currentIndex(), spin->value()}; }
  // A wheel notch down over the field, then the Down key to whatever has the focus: each moves a
  // field that takes it to its next value.
  void turn_and_press(QWidget* field) {
    const QPointF at = QRectF(field->rect()).center();
    QWheelEvent turn(at, field->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(field, &turn);
    if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, Qt::Key_Down);
  }

  // A click on the combo box, which opens its list, then Escape, which closes it.
  static void click_and_close_list(QComboBox* box) {
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
  }

  QDialog dialog;
  QComboBox* combo;
  QSpinBox* spin;
  QPushButton* button;
  QTableWidget* table;
  QComboBox* cell;
};

TEST(WheelGuardTest, AFieldTakesTheWheelAndTheArrowKeysOnlyWhenTheUserGaveItTheFocus) {
  Window w;
  const auto unchanged = w.values();
  // The window opened with the focus on its first field, which the user never chose.
  ASSERT_EQ(QApplication::focusWidget(), w.combo);
  w.turn_and_press(w.combo);
  EXPECT_EQ(w.values(), unchanged);
  // Nor does a field the program focused, or one that Qt focused because the one before it went.
  w.spin->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), w.spin);
  w.turn_and_press(w.spin);
  w.combo->setFocus(Qt::MouseFocusReason);
  w.combo->hide();
  ASSERT_EQ(QApplication::focusWidget(), w.spin);
  w.turn_and_press(w.spin);
  EXPECT_EQ(w.values(), unchanged);
  w.combo->show();

  // Tab either way, a click and a shortcut are the user's: the field then takes both.
  struct Row {
    const char* how;
    std::function<void()> focus;
    QWidget* field;
  };
  const Row rows[] = {
      {"Tab",
       [&] {
         w.combo->setFocus();
         QTest::keyClick(w.combo, Qt::Key_Tab);
       },
       w.spin},
      {"Backtab",
       [&] {
         w.spin->setFocus();
         QTest::keyClick(w.spin, Qt::Key_Backtab);
       },
       w.combo},
      {"a click", [&] { QTest::mouseClick(w.spin, Qt::LeftButton); }, w.spin},
      {"a shortcut", [&] { w.combo->setFocus(Qt::ShortcutFocusReason); }, w.combo},
      // The table hands the focus on to the field of its first cell.
      {"Tab into a table",
       [&] {
         w.button->setFocus();
         QTest::keyClick(w.button, Qt::Key_Tab);
       },
       w.cell},
      // A click on a combo box opens its list, which takes the focus until Escape closes it (after
      // Tab into the table, which hands the focus on only while the table has no current cell).
      {"a click on a combo box", [&] { w.click_and_close_list(w.combo); }, w.combo},
      {"a click on a cell's combo box", [&] { w.click_and_close_list(w.cell); }, w.cell},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    w.button->setFocus();
    for (QComboBox* box : {w.combo, w.cell}) box->setCurrentIndex(0);
    w.spin->setValue(50);
    row.focus();
    ASSERT_EQ(QApplication::focusWidget(), row.field);
    w.turn_and_press(row.field);
    if (auto* box = qobject_cast<QComboBox*>(row.field))
      EXPECT_EQ(box->currentIndex(), 2);
    else
      EXPECT_EQ(w.spin->value(), 48);
  }

  // The field of a cell that the table's arrow keys moved to is not the user's choice.
  w.cell->setCurrentIndex(0);
  w.table->setCurrentCell(0, 1);
  w.table->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(w.table, Qt::Key_Left);
  ASSERT_EQ(QApplication::focusWidget(), w.cell);
  w.turn_and_press(w.cell);
  EXPECT_EQ(w.cell->currentIndex(), 0);

  // The window left and entered again gives the focus back as it was given.
  w.spin->setFocus(Qt::MouseFocusReason);
  QWidget other;
  other.show();
  ASSERT_TRUE(Window::activate(other));
  ASSERT_TRUE(Window::activate(w.dialog));
  ASSERT_EQ(QApplication::focusWidget(), w.spin);
  const int value = w.spin->value();
  w.turn_and_press(w.spin);
  EXPECT_EQ(w.spin->value(), value - 2);
}

}  // namespace
}  // namespace velm::gui
