// Tests for velm/gui/widget_helpers.cpp: filling widgets without signals, the statements of check
// boxes, combo boxes with completers and the drag-and-drop helpers of node lists.
#include "velm/gui/widget_helpers.h"

#include <gtest/gtest.h>

#include <QCompleter>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <cmath>

#include "tests/support/gui_support.h"
#include "velm/scene/frame.h"
#include "velm/scene/point.h"
#include "velm/scene/scene.h"

namespace velm::gui {
namespace {

// svinf widens the box's range to take a value outside it, so 12.0 shows as 12.00 although the box
// stopped at 10. It raises the decimals to fit the value, up to six. Signals are blocked by
// default.
TEST(WidgetFillTest, SvinfAndCbvinfEmitNothingAndTheBoxHoldsTheValueExactly) {
  QDoubleSpinBox box;
  box.setRange(0.0, 10.0);  // decimals 2, Qt's default
  QSignalSpy spy(&box, &QDoubleSpinBox::valueChanged);
  svinf(&box, 12.0);
  EXPECT_EQ(box.text(), "12.00");
  EXPECT_EQ(box.value(), 12.0);
  svinf(&box, 1.125);
  EXPECT_EQ(box.value(), 1.125);
  EXPECT_EQ(box.decimals(), 3);
  svinf(&box, -0.1234567);  // more than six decimals: six, the most a box shows
  EXPECT_EQ(box.decimals(), 6);
  EXPECT_EQ(box.value(), -0.123457);
  EXPECT_EQ(spy.count(), 0);
  // With blocking off, the change from -0.123457 to 3.0 emits exactly one valueChanged.
  svinf(&box, 3.0, /*do_block=*/false);
  EXPECT_EQ(spy.count(), 1);

  QCheckBox check;
  QSignalSpy toggled(&check, &QCheckBox::toggled);
  // cbvinf likewise sets the state without emitting toggled.
  cbvinf(&check, true);
  EXPECT_TRUE(check.isChecked());
  EXPECT_EQ(toggled.count(), 0);
}

// The steps check that neither widening nor extra decimals carry over from one call to the next.
// After 12.5 widens the maximum, 1.5 finds it back at 10. After 1.125 raises the decimals to 3,
// 1.1 shows 2 again. A value below the minimum lowers the minimum, 15.0625 needs four decimals,
// and NaN leaves the box's own range and decimals.
TEST(WidgetFillTest, EachSvinfStartsFromTheBoxsOwnRangeAndDecimals) {
  QDoubleSpinBox box;
  box.setRange(1.0, 10.0);  // decimals 2
  struct Step {
    double value;
    double minimum, maximum;
    int decimals;
  } steps[] = {{12.5, 1.0, 12.5, 2},       {1.5, 1.0, 10.0, 2},          {1.125, 1.0, 10.0, 3},
               {1.1, 1.0, 10.0, 2},        {-0.25, -0.25, 10.0, 2},      {2.0, 1.0, 10.0, 2},
               {15.0625, 1.0, 15.0625, 4}, {std::nan(""), 1.0, 10.0, 2}, {3.0, 1.0, 10.0, 2}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.value);
    svinf(&box, step.value);
    EXPECT_EQ(box.minimum(), step.minimum);
    EXPECT_EQ(box.maximum(), step.maximum);
    EXPECT_EQ(box.decimals(), step.decimals);
  }
  // Narrowed again, the box holds a typed value within its own range.
  svinf(&box, 12.5);
  svinf(&box, 2.0);
  // After a widening call and then a narrowing one, a typed 11 is clamped to the original maximum
  // 10, so the widened range was not kept.
  box.setValue(11.0);
  EXPECT_EQ(box.value(), 10.0);
}

TEST(WidgetFillTest, CodeIfChangedBWritesOneQuotedStatementOrNothing) {
  auto s = std::make_shared<Scene>();
  auto f1 = s->new_frame("F1", {.fixed = kAllFree});
  auto its = s->new_frame("it's", {.fixed = kAllFree});
  // The wanted value is compared with the frame's current attribute: a frame made with kAllFree
  // has fixed_x false, so true yields a statement and false yields nothing.
  EXPECT_EQ(code_if_changed_b(*f1, true, "fixed_x"), "s['F1'].fixed_x = True\n");
  EXPECT_EQ(code_if_changed_b(*f1, false, "fixed_x"), "");
  // The node name is quoted, with its apostrophe escaped.
  EXPECT_EQ(code_if_changed_b(*its, true, "fixed_x"), "s['it\\'s'].fixed_x = True\n");
  // The statement runs and sets what it says.
  s->run_code(code_if_changed_b(*its, true, "fixed_x"));
  // Once the statement has run, fixed_x already is true, so asking again gives an empty string.
  EXPECT_EQ(code_if_changed_b(*its, true, "fixed_x"), "");
}

// Refilling the items leaves the typed edit text in place and emits no currentTextChanged.
TEST(WidgetFillTest, ComboBoxChoicesWithACaseInsensitiveCompleterKeepTheEditText) {
  QComboBox box;
  box.setEditable(true);
  box.setEditText("typed");
  QSignalSpy spy(&box, &QComboBox::currentTextChanged);
  update_combobox_items_with_completer(&box, {"Alpha", "beta"});
  EXPECT_EQ(box.count(), 2);
  EXPECT_EQ(box.currentText(), "typed");
  ASSERT_NE(box.completer(), nullptr);
  EXPECT_EQ(box.completer()->caseSensitivity(), Qt::CaseInsensitive);
  EXPECT_EQ(spy.count(), 0);
}

// The 200 refills check that the completer is reused, not stacked, so the editable box still owns
// exactly one. A box that is not editable gets none. The prefix NODE 1 matches only node 199 from
// the last fill, ignoring case, so the completer follows the latest choices.
TEST(WidgetFillTest, ComboBoxRefillsKeepOneCompleterThatCompletesTheNewChoices) {
  QComboBox editable, fixed;
  editable.setEditable(true);
  for (int i = 0; i < 200; ++i) {
    const std::vector<std::string> names{"Alpha", "beta", "node " + std::to_string(i)};
    update_combobox_items_with_completer(&editable, names);
    update_combobox_items_with_completer(&fixed, names);
  }
  EXPECT_EQ(editable.findChildren<QCompleter*>().size(), 1);
  EXPECT_EQ(fixed.findChildren<QCompleter*>().size(), 0);  // no line to complete
  QCompleter* completer = editable.completer();
  ASSERT_NE(completer, nullptr);
  EXPECT_EQ(completer->caseSensitivity(), Qt::CaseInsensitive);
  completer->setCompletionPrefix("NODE 1");
  EXPECT_EQ(completer->completionCount(), 1);
  EXPECT_EQ(completer->currentCompletion(), "node 199");
}

// Drag events over a list, as Qt delivers them.
class DragDropTest : public ::testing::Test {
 protected:
  // p1 is a point and c1 a circle on it. The drag tests accept only circles, so the two names give
  // one accepted case and one refused case.
  void SetUp() override {
    auto p = s->new_point("p1");
    s->new_circle("c1", {.parent = p, .radius = 0.5});
    for (const char* name : {"a", "b", "c"}) target.addItem(name);
    other.addItem("x");
    target.resize(200, 200);
  }
  std::unique_ptr<QMimeData> text(const QString& t) {
    auto data = std::make_unique<QMimeData>();
    data->setText(t);
    return data;
  }
  // The centre of a row's rectangle, used as a drop position over that row.
  QPoint row_point(int row) { return target.visualItemRect(target.item(row)).center(); }

  std::shared_ptr<Scene> s = std::make_shared<Scene>();
  QListWidget target, other;
};

// A drag from a list in the source list is accepted without its text being read. Otherwise every
// line of the text must name an existing node of the given class, so one point line, an unknown
// name or an empty text refuses it. The target itself is not a source, so a drag from it is
// refused.
TEST_F(DragDropTest, FromASourceListOrWhenEveryLineNamesANodeOfTheClass) {
  struct Row {
    const char* name;
    const QObject* source;
    const char* text;
    bool accepted;
  } rows[] = {{"from the other list", &other, "", true},
              {"a circle's name", nullptr, "c1", true},
              {"circles on every line", nullptr, "c1\nc1", true},
              {"a point's name", nullptr, "p1", false},
              {"an unknown name", nullptr, "nope", false},
              {"one line not a circle", nullptr, "c1\np1", false},
              {"from a list that is not a source", &target, "", false},
              {"no text", nullptr, "", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto data = text(row.text);
    EXPECT_EQ(
        node_drag_acceptable(row.source, data.get(), {&other}, *s, {&Circle::static_class_info()}),
        row.accepted);
    if (row.source) continue;
    // Through a drag event, as Qt delivers it (a text drag from outside has no source).
    QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(call_from_dragEnter_or_Move_Event({&other}, *s, Circle::static_class_info(), &e),
              row.accepted);
    // The helper also accepts or leaves the event itself, matching its return value.
    EXPECT_EQ(e.isAccepted(), row.accepted);
  }
}

// The target is 200 by 200 with three rows, so (5, 190) falls below the last row and that drop
// appends.
TEST_F(DragDropTest, ADropFromElsewhereInsertsAtTheRowUnderTheCursorOrAtTheEnd) {
  target.show();
  auto data = text("c1");
  QDropEvent at_row1(row_point(1), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  // With no source list, the text's line becomes a new item before the row under the cursor, here
  // row 1.
  call_from_drop_Event(&target, &at_row1);
  EXPECT_EQ(list_texts(&target), (std::vector<std::string>{"a", "c1", "b", "c"}));
  EXPECT_TRUE(at_row1.isAccepted());
  QDropEvent below(QPoint(5, 190), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  call_from_drop_Event(&target, &below);
  EXPECT_EQ(list_texts(&target), (std::vector<std::string>{"a", "c1", "b", "c", "c1"}));
}

// A drop from the list itself moves the current row to the drop row. Row 0 dropped on row 2 lands
// before c, giving b a c, and below the last row it goes to the end.
TEST_F(DragDropTest, ADropFromTheListItselfMovesTheSelectedRows) {
  target.show();
  auto data = text("");
  struct Row {
    const char* name;
    int selected;
    int drop_row;  // -1: below the last row
    std::vector<std::string> expected;
  } rows[] = {{"down", 0, 2, {"b", "a", "c"}},
              {"up", 2, 0, {"c", "a", "b"}},
              {"to the end", 0, -1, {"b", "c", "a"}},
              {"onto itself", 1, 1, {"a", "b", "c"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The list is rebuilt for each row, because the previous drop reordered it.
    target.clear();
    for (const char* name : {"a", "b", "c"}) target.addItem(name);
    target.setCurrentRow(row.selected);
    const QPoint at = row.drop_row < 0 ? QPoint(5, 190) : row_point(row.drop_row);
    drop_into_list(&target, &target, data.get(), at);
    EXPECT_EQ(list_texts(&target), row.expected);
  }
}

}  // namespace
}  // namespace velm::gui
