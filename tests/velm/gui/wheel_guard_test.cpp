// Tests for velm/gui/wheel_guard.cpp: which focus lets a combo box, spin box or slider take the
// wheel and the keys that step its value.
#include "velm/gui/wheel_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>
#include <vector>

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

// A value field is a widget whose keys change a value, or a widget inside one (the text of a spin
// box or of an editable combo box); a widget that is a window of its own is none.
TEST(WheelGuardTest, AValueFieldIsAWidgetWhoseKeysChangeAValue) {
  QWidget window;
  const auto in_window = [&](QWidget* w) {
    w->setParent(&window);
    return w;
  };
  auto* editable = new QComboBox;
  editable->setEditable(true);
  auto* read_only = new QLineEdit;
  read_only->setReadOnly(true);
  auto* toggle = new QPushButton("on");
  toggle->setCheckable(true);
  auto* spin = new QSpinBox;
  QLineEdit alone;
  struct Row {
    const char* what;
    QWidget* widget;
    bool value_field;
  };
  const std::vector<Row> rows{
      {"combo box", in_window(new QComboBox), true},
      {"text of an editable combo box", in_window(editable)->findChild<QLineEdit*>(), true},
      {"spin box", in_window(spin), true},
      {"text of a spin box", spin->findChild<QLineEdit*>(), true},
      {"slider", in_window(new QSlider), true},
      {"line edit", in_window(new QLineEdit), true},
      {"check box", in_window(new QCheckBox("c")), true},
      {"radio button", in_window(new QRadioButton("r")), true},
      {"checkable button", in_window(toggle), true},
      {"read-only line edit", in_window(read_only), false},
      {"button", in_window(new QPushButton("OK")), false},
      {"label", in_window(new QLabel("l")), false},
      {"list", in_window(new QListWidget), false},
      {"line edit that is a window", &alone, false},
      {"nothing", nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(is_value_field(row.widget), row.value_field);
  }
}

TEST(WheelGuardTest, AFieldTakesTheWheelAndTheArrowKeysOnlyWhenTheUserGaveItTheFocus) {
  Window w;
  const auto unchanged = w.values();
  // The window opened with the focus on its first widget that changes no value, not on the field
  // before it, which the user never chose.
  ASSERT_EQ(QApplication::focusWidget(), w.button);
  // A field the program focused, or one that Qt focused because the one before it went, takes
  // neither the wheel nor Down.
  w.combo->setFocus();
  w.turn_and_press(w.combo);
  EXPECT_EQ(w.values(), unchanged);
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

// A window closed and opened again (hidden and shown, as the studio's report editor is) opens with
// the focus on no field: not on the one the user gave it in the last opening, whose text Tab
// selected then, and which takes neither the wheel nor Down until the user gives it the focus
// again. The focus the program gives a window before it opens stays.
// A slider is a field as a spin box is: the wheel moves it only once the user gave it the focus.
// A scroll bar, a slider too, scrolls under the wheel as ever.
TEST(WheelGuardTest, ASliderTakesTheWheelOnlyFromTheUsersFocusAndAScrollBarAlways) {
  Window w;
  auto* slider = new QSlider(Qt::Horizontal);
  auto* bar = new QScrollBar(Qt::Vertical);
  for (QAbstractSlider* s : std::initializer_list<QAbstractSlider*>{slider, bar}) {
    s->setRange(1, 100);
    s->setValue(75);
    w.dialog.layout()->addWidget(s);
  }
  QApplication::processEvents();
  w.turn_and_press(slider);
  EXPECT_EQ(slider->value(), 75);
  w.turn_and_press(bar);
  EXPECT_NE(bar->value(), 75);
  slider->setFocus(Qt::MouseFocusReason);
  w.turn_and_press(slider);
  EXPECT_NE(slider->value(), 75);
}

TEST(WheelGuardTest, AWindowOpenedAgainGivesNoFieldTheFocusItHadBefore) {
  Window w;
  w.combo->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(w.combo, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), w.spin);
  QLineEdit* text = w.spin->findChild<QLineEdit*>();
  ASSERT_TRUE(text->hasSelectedText());
  // Closed while another window stays, as the report editor over the studio's main window.
  QWidget other;
  other.show();
  w.dialog.hide();
  ASSERT_TRUE(Window::activate(other));
  w.dialog.show();
  ASSERT_TRUE(Window::activate(w.dialog));
  EXPECT_EQ(QApplication::focusWidget(), w.button);
  EXPECT_FALSE(text->hasSelectedText());
  const auto unchanged = w.values();
  for (QWidget* field : std::initializer_list<QWidget*>{w.combo, w.spin}) w.turn_and_press(field);
  EXPECT_EQ(w.values(), unchanged);
  // Given by the user in this opening, the field takes both.
  QTest::mouseClick(w.spin, Qt::LeftButton);
  w.turn_and_press(w.spin);
  EXPECT_EQ(w.spin->value(), unchanged.second - 2);

  // A window of value fields only holds the focus itself, at its first opening and again; a focus
  // the program gave a window before it first opened stays.
  QDialog fields;
  auto* box = new QSpinBox;
  box->setValue(5);
  (new QVBoxLayout(&fields))->addWidget(box);
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    fields.show();
    ASSERT_TRUE(Window::activate(fields));
    EXPECT_EQ(QApplication::focusWidget(), &fields);
    w.turn_and_press(box);
    EXPECT_EQ(box->value(), 5);
    box->setFocus(Qt::MouseFocusReason);
    fields.hide();
    ASSERT_TRUE(Window::activate(other));
  }
  // The program's choice each time it opens (a file dialog's name field), the user having left
  // another field focused.
  QDialog chosen;
  auto* name = new QLineEdit;
  auto* count = new QSpinBox;
  auto* chosen_layout = new QVBoxLayout(&chosen);
  chosen_layout->addWidget(count);
  chosen_layout->addWidget(name);
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    name->setFocus();
    chosen.show();
    ASSERT_TRUE(Window::activate(chosen));
    EXPECT_EQ(QApplication::focusWidget(), name);
    QTest::mouseClick(count, Qt::LeftButton);
    chosen.hide();
    ASSERT_TRUE(Window::activate(other));
  }
}

}  // namespace
}  // namespace velm::gui
