// Tests for velm_rigging/gui/editors/hang_line_node_editor.cpp: the rigging-string panel, its
// fill, the statements it hands the host, its connection lists, the edit window it runs and its
// registration.
#include "velm_rigging/gui/editors/hang_line_node_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/support/gui_support.h"
#include "tests/velm_rigging/strings/hang_line_node_fixture.h"
#include "velm/core/settings.h"
#include "velm/gui/gui.h"
#include "velm/gui/widget_helpers.h"
#include "velm_rigging/gui/editors/hang_line_edit_window.h"
#include "velm_rigging/gui/package_gui.h"

namespace velm_rigging_gui {
namespace {

using velm::gui::guiEventType;
using velm::testing::RecordingGuiHost;
using velm_rigging::RiggingString;

// Fixture with circles c1, c2, c3 and "it's" at height 11, a rigging string rs1 with upper side C1
// and lower side c1, c2, and a panel wired to a recording host, so each test reads back the
// statements, events and senders the panel hands over instead of touching the scene itself.
class RiggingStringPanelTest : public velm_rigging::testing::RiggingStringTest {
 protected:
  void SetUp() override {
    RiggingStringTest::SetUp();
    // The package GUI is loaded first so its editors are registered, which the registration test
    // and the studio test rely on.
    load_package_gui();
    for (const auto& [name, x] :
         std::vector<std::pair<std::string, double>>{{"c1", -1}, {"c2", 1}, {"c3", 2}, {"it's", 3}})
      circle(name, {x, 0, 11}, 0.1);
    // Every test starts from this string; the add cases reset both sides through run_code because
    // each click really changes them.
    rs1 = RiggingString::create(*s, "rs1", {"C1"}, {"c1", "c2"});
    panel.host = &host;
    panel.scene = s;
    // Routing picker registration through the host lets the tests count how often the panel
    // initialises its picker.
    panel.node_picker_register_func = [this](velm::gui::QNodePicker* p) {
      host.register_node_picker(p);
    };
  }

  // The fill runs through a posted update event, the same path the host uses, not by calling the
  // fill directly.
  void show(const std::shared_ptr<RiggingString>& rig) {
    panel.node = rig;
    panel.post_update_event();
  }
  void pick(const std::string& value) {
    // Setting the edit text rather than choosing an item lets a name of no node, or one with odd
    // characters, be entered.
    panel.ui.widgetPicker->combo_box()->setEditText(QString::fromStdString(value));
  }
  static std::vector<std::string> side(const std::vector<std::shared_ptr<velm::Circle>>& circles) {
    return names({circles.begin(), circles.end()});
  }
  static std::vector<std::string> texts(const QListWidget* list) {
    return velm::gui::list_texts(list);
  }
  // The one call the host got: its text, event and sender.
  void expect_one_call(const std::string& text, std::optional<guiEventType> event,
                       velm::gui::NodeEditor* sender) {
    // An ASSERT here only leaves this helper, so the checks after a call to it still run.
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].text, text);
    EXPECT_EQ(host.calls[0].event, event);
    EXPECT_EQ(host.calls[0].sender, sender);
  }

  std::shared_ptr<RiggingString> rs1;
  RecordingGuiHost host{s};
  // Set up with host and scene in SetUp; the node is given by show.
  RiggingStringEditor panel;
};

TEST_F(RiggingStringPanelTest, FillShowsTheNodeAndHandsNothing) {
  const auto other = RiggingString::create(
      *s, "other", {"c3"}, {"C2"},
      {.shackle_shackle_parent_fixed = false, .shackle_shackle_child_fixed = false});
  show(rs1);
  // Filling twice must replace the rows, not append: each list still holds one entry per
  // connection.
  show(rs1);  // twice: no entry repeated
  EXPECT_EQ(texts(panel.ui.list_upper), std::vector<std::string>{"C1"});
  EXPECT_EQ(texts(panel.ui.list_lower), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_TRUE(panel.ui.rbFull->isChecked());
  EXPECT_FALSE(panel.ui.rbSimplified->isChecked());
  EXPECT_TRUE(panel.ui.cbFixChildRotations->isChecked());
  EXPECT_TRUE(panel.ui.cbFixParentRotations->isChecked());

  // Another string with both fixities false: the boxes follow and nothing is handed over.
  show(other);
  EXPECT_EQ(texts(panel.ui.list_upper), std::vector<std::string>{"c3"});
  EXPECT_EQ(texts(panel.ui.list_lower), std::vector<std::string>{"C2"});
  EXPECT_FALSE(panel.ui.cbFixChildRotations->isChecked());
  EXPECT_FALSE(panel.ui.cbFixParentRotations->isChecked());
  // A fill only reads the node: nothing reaches the host, even though the boxes change state.
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(host.errors.empty());
  EXPECT_TRUE(other->shackle_shackle_child_fixed() == false);

  // The picker: initialised once, offering circles only, refilled on every fill keeping its choice.
  EXPECT_EQ(host.pickers.size(), 1u);
  QComboBox* box = panel.ui.widgetPicker->combo_box();
  std::vector<std::string> offered;
  for (int i = 0; i < box->count(); ++i) offered.push_back(box->itemText(i).toStdString());
  // "P" is not a circle, so the picker must not offer it.
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "P"), 0);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "c3"), 1);
  panel.ui.widgetPicker->set_value("c3");
  // A circle created after the first fill must appear on the next one, while the chosen "c3" stays
  // chosen and the picker is not registered again.
  circle("c4", {4, 0, 11}, 0.1);
  show(rs1);
  EXPECT_NE(box->findText("c4"), -1);
  EXPECT_EQ(panel.ui.widgetPicker->value(), "c3");
  EXPECT_EQ(host.pickers.size(), 1u);
}

TEST_F(RiggingStringPanelTest, AddInsertsThePickedCircleBeforeTheFirstSelectedRow) {
  struct Case {
    std::string name;
    bool lower;
    std::vector<int> selected;
    std::string extra_row;  // a row the list shows beyond the node's connections
    std::string picked, statement;
    std::vector<std::string> connections;
  };
  // Insertion goes before the lowest selected row: with {1, 0} selected that is row 0, so c3 lands
  // before c1; a selected row beyond the node's names, such as the extra "x" at row 2, appends
  // instead; a quote in a name is escaped in the statement.
  const std::vector<Case> cases = {
      {"c2 selected",
       true,
       {1},
       "",
       "c3",
       "s['rs1'].lower_connections = ['c1','c3','c2']",
       {"c1", "c3", "c2"}},
      {"nothing selected",
       true,
       {},
       "",
       "c3",
       "s['rs1'].lower_connections = ['c1','c2','c3']",
       {"c1", "c2", "c3"}},
      {"first of two selected",
       true,
       {1, 0},
       "",
       "c3",
       "s['rs1'].lower_connections = ['c3','c1','c2']",
       {"c3", "c1", "c2"}},
      {"selected past the node's names",
       true,
       {2},
       "x",
       "c3",
       "s['rs1'].lower_connections = ['c1','c2','c3']",
       {"c1", "c2", "c3"}},
      {"a name with a quote",
       true,
       {},
       "",
       "it's",
       "s['rs1'].lower_connections = ['c1','c2','it\\'s']",
       {"c1", "c2", "it's"}},
      {"upper", false, {0}, "", "c3", "s['rs1'].upper_connections = ['c3','C1']", {"c3", "C1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->run_code("s['rs1'].upper_connections = ['C1']\ns['rs1'].lower_connections = ['c1', 'c2']");
    show(rs1);
    QListWidget* list = c.lower ? panel.ui.list_lower : panel.ui.list_upper;
    if (!c.extra_row.empty()) list->addItem(QString::fromStdString(c.extra_row));
    // Multi-selection is needed for the case with two selected rows and is set back to single
    // after each case.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const int row : c.selected) list->item(row)->setSelected(true);
    pick(c.picked);
    // Cleared after the fill so only the add's statement is counted.
    host.calls.clear();
    QTest::mouseClick(c.lower ? panel.ui.pbAddLower : panel.ui.pbAddUpper, Qt::LeftButton);
    // An add hands its statement with no event and no sender, unlike drops and deletes.
    expect_one_call(c.statement, std::nullopt, nullptr);
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
    // The host runs the statement, so the node's own connections show the insertion.
    EXPECT_EQ(side(c.lower ? rs1->lower_connections() : rs1->upper_connections()), c.connections);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
  }
}

TEST_F(RiggingStringPanelTest, APickedNameOfNoNodeIsReportedAndRunsNothing) {
  show(rs1);
  // A name with braces and a quote is reported exactly as typed in the error message, and in both
  // cases no statement is handed.
  for (const std::string value : {"c9", "{s}'"}) {
    pick(value);
    host.errors.clear();
    panel.add_circle_lower();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.errors, std::vector<std::string>{"ValueError: No node with name " + value});
  }
  EXPECT_EQ(side(rs1->lower_connections()), (std::vector<std::string>{"c1", "c2"}));
}

TEST_F(RiggingStringPanelTest, DropsHandTheSourceListFirstThenTheTarget) {
  show(rs1);
  // Builds a drop at (1, 1), over the first row, with text only when given, and hands it to the
  // panel with an explicit source list.
  const auto drop = [&](QListWidget* target, const QObject* source, const QString& text) {
    QMimeData data;
    if (!text.isEmpty()) data.setText(text);
    QDropEvent event(QPointF(1, 1), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                     Qt::NoModifier);
    panel.drop_from(target, source, &event);
  };

  // c2 dragged from the lower list onto the upper one, over its first row.
  panel.ui.list_lower->setCurrentRow(1);
  // Moving c2 out of the lower list gives two statements: the source list without it first, then
  // the target with c2 before C1.
  drop(panel.ui.list_upper, panel.ui.list_lower, "");
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].text, "s['rs1'].lower_connections = ['c1']");
  EXPECT_EQ(host.calls[1].text, "s['rs1'].upper_connections = ['c2','C1']");
  for (const auto& call : host.calls) {
    EXPECT_EQ(call.event, guiEventType::SELECTED_NODE_MODIFIED);
    EXPECT_EQ(call.sender, &panel);
  }
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
  EXPECT_EQ(side(rs1->upper_connections()), (std::vector<std::string>{"c2", "C1"}));

  // Within one list: only that list's statement.
  host.calls.clear();
  panel.ui.list_upper->setCurrentRow(1);
  // The upper list is now c2, C1; moving C1 from row 1 onto row 0 gives C1, c2 and only one
  // statement.
  drop(panel.ui.list_upper, panel.ui.list_upper, "");
  expect_one_call("s['rs1'].upper_connections = ['C1','c2']", guiEventType::SELECTED_NODE_MODIFIED,
                  &panel);

  // From outside the two lists (the scene tree): a drag has no source.
  host.calls.clear();
  QMimeData data;
  data.setText("c3");
  QDropEvent outside(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // With no source list the dropped text is the circle's name: c3 is inserted before the lower
  // list's first row, c1, and the mime data is left as it was.
  panel.dropEvent_lower(&outside);
  expect_one_call("s['rs1'].lower_connections = ['c3','c1']", guiEventType::SELECTED_NODE_MODIFIED,
                  &panel);
  EXPECT_EQ(data.text(), "c3");

  // A drag entering a list, through the list's replaced handling, is judged by the host's
  // helper: circles yes, a point no.
  for (const auto& [text, accepted] :
       std::vector<std::pair<QString, bool>>{{"c3", true}, {"P", false}}) {
    QMimeData over;
    over.setText(text);
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &over, Qt::LeftButton, Qt::NoModifier);
    // The event starts in the opposite state, so the result proves the list's handler decided
    // acceptance.
    enter.setAccepted(!accepted);
    QCoreApplication::sendEvent(panel.ui.list_upper->viewport(), &enter);
    EXPECT_EQ(enter.isAccepted(), accepted) << text.toStdString();
  }
}

TEST_F(RiggingStringPanelTest, DeleteKeyRemovesTheCurrentEntryAndOtherKeysDoNothing) {
  show(rs1);
  panel.ui.list_lower->setCurrentRow(0);
  // Arrow and letter keys are swallowed by the list's key handling: the current row stays 0 and
  // nothing is handed.
  QTest::keyClick(panel.ui.list_lower, Qt::Key_Down);
  QTest::keyClick(panel.ui.list_lower, Qt::Key_A);
  EXPECT_EQ(panel.ui.list_lower->currentRow(), 0);
  EXPECT_TRUE(host.calls.empty());
  // Tab still moves the focus on.
  panel._widget->show();
  panel._widget->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(panel._widget));
  panel.ui.list_lower->setFocus();
  QTest::keyClick(panel.ui.list_lower, Qt::Key_Tab);
  EXPECT_FALSE(panel.ui.list_lower->hasFocus());
  panel._widget->hide();

  // Delete removes the current row, c1, and hands the rest of the list.
  QTest::keyClick(panel.ui.list_lower, Qt::Key_Delete);
  expect_one_call("s['rs1'].lower_connections = ['c2']", guiEventType::SELECTED_NODE_MODIFIED,
                  &panel);
  EXPECT_EQ(side(rs1->lower_connections()), std::vector<std::string>{"c2"});

  // Without a current entry nothing is removed and the list is still reported.
  host.calls.clear();
  // With no current row the unchanged list is still handed as a statement.
  panel.ui.list_upper->setCurrentRow(-1);
  QTest::keyClick(panel.ui.list_upper, Qt::Key_Delete);
  expect_one_call("s['rs1'].upper_connections = ['C1']", guiEventType::SELECTED_NODE_MODIFIED,
                  &panel);
}

TEST_F(RiggingStringPanelTest, InTheStudioARefusedEmptySideShowsTheErrorAndTheEntryAgain) {
  // One lower connection left: deleting it hands a list holding one empty name, which the scene
  // refuses with a ValueError; the panel then shows c1 again and the node keeps it.
  s->run_code("s['rs1'].lower_connections = ['c1']");
  velm::gui::Gui gui(s);
  gui.select_node(rs1);
  ASSERT_EQ(gui.shown_panels().size(), 1u);
  auto& shown = dynamic_cast<RiggingStringEditor&>(gui.panel("RiggingStringEditor"));
  shown.ui.list_lower->setCurrentRow(0);
  QTest::keyClick(shown.ui.list_lower, Qt::Key_Delete);
  EXPECT_TRUE(gui.console_output()->toPlainText().contains("s['rs1'].lower_connections = ['']"));
  EXPECT_EQ(gui.error_label()->text(), "ValueError: No node with name ''");
  EXPECT_EQ(texts(shown.ui.list_lower), std::vector<std::string>{"c1"});
  EXPECT_EQ(side(rs1->lower_connections()), std::vector<std::string>{"c1"});
  take_warnings();
}

// A string with a model file, so it can switch to the simplified representation.
TEST_F(RiggingStringPanelTest, SimplifiedHandsTheSwitchAndRefillsFromTheNode) {
  const auto rig = RiggingString::create(*s, "rig", {"C1"}, {"C2"}, {.model_yml = example_yml()});
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused);
    s->gui_solve_func = nullptr;
    // A solver that returns false makes the switch fail: the node stays full, the buttons return
    // to Full and one error is reported; without it the switch goes through.
    if (refused) s->gui_solve_func = [](velm::Scene&, const auto&, const auto&) { return false; };
    show(rig);
    host.calls.clear();
    host.errors.clear();
    QTest::mouseClick(panel.ui.rbSimplified, Qt::LeftButton);
    expect_one_call("s['rig'].full_representation = False", guiEventType::MODEL_STRUCTURE_CHANGED,
                    &panel);
    EXPECT_EQ(rig->full_representation(), refused);
    EXPECT_EQ(panel.ui.rbFull->isChecked(), refused);
    EXPECT_EQ(panel.ui.rbSimplified->isChecked(), !refused);
    EXPECT_EQ(host.errors.size(), refused ? 1u : 0u);
  }
  EXPECT_EQ(host.errors.size(), 0u);
  // The representation the node already has hands nothing over.
  host.calls.clear();
  // After the accepted case the node is already simplified, so toggling Simplified on again hands
  // nothing.
  Q_EMIT panel.ui.rbSimplified->toggled(true);
  EXPECT_TRUE(host.calls.empty());
  // Showing a full string after the simple one and back sets the buttons silently.
  for (const auto& [shown, full] : {std::pair{rs1, true}, std::pair{rig, false}}) {
    show(shown);
    EXPECT_EQ(panel.ui.rbFull->isChecked(), full);
    EXPECT_EQ(panel.ui.rbSimplified->isChecked(), !full);
  }
  EXPECT_TRUE(host.calls.empty());
  s->gui_solve_func = nullptr;
}

TEST_F(RiggingStringPanelTest, FixityBoxesHandWhatDiffersChildFirst) {
  show(rs1);
  // Unchecking the parent box hands only the parent's line, each line ending in a newline, with a
  // structure-changed event.
  QTest::mouseClick(panel.ui.cbFixParentRotations, Qt::LeftButton);
  expect_one_call("s['rs1'].shackle_shackle_parent_fixed = False\n",
                  guiEventType::MODEL_STRUCTURE_CHANGED, &panel);
  EXPECT_FALSE(rs1->shackle_shackle_parent_fixed());

  // A box toggled into the node's value hands nothing; both differing: both, child first.
  host.calls.clear();
  // The parent box is set back to true, which now differs from the node's false; clicking the
  // child box then hands both lines, child first.
  velm::gui::cbvinf(panel.ui.cbFixParentRotations, true);
  QTest::mouseClick(panel.ui.cbFixChildRotations, Qt::LeftButton);
  expect_one_call(
      "s['rs1'].shackle_shackle_child_fixed = False\n"
      "s['rs1'].shackle_shackle_parent_fixed = True\n",
      guiEventType::MODEL_STRUCTURE_CHANGED, &panel);
  EXPECT_FALSE(rs1->shackle_shackle_child_fixed());
  EXPECT_TRUE(rs1->shackle_shackle_parent_fixed());
  host.calls.clear();
  // With both boxes matching the node there is nothing to hand.
  panel.fixes_changed();
  EXPECT_TRUE(host.calls.empty());
}

// Closes the edit window that edit_model runs, from inside its modal loop.
void close_edit_window_later(const std::function<void(HangLineEditWindow&)>& how) {
  // A zero-delay timer fires only once the modal loop of edit_model is running; it finds the
  // visible edit window among the top-level widgets and closes it as asked, or records a failure
  // when none is shown.
  QTimer::singleShot(0, [how] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<HangLineEditWindow*>(w); window && window->isVisible())
        return how(*window);
    ADD_FAILURE() << "no edit window shown";
  });
}

TEST_F(RiggingStringPanelTest, EditModelRebuildsTheNodeOnlyWhenTheWindowIsAccepted) {
  const auto rig = RiggingString::create(*s, "rig", {"C1"}, {"C2"}, {.model_yml = example_yml()});
  show(rig);
  // With the linear values already set, the window opens without starting a solve, which keeps the
  // modal loop short.
  const auto linearise = [&] {
    velm_rigging::Model2D& m = *rig->model;
    m._linear_L0 = 39.9;  // so that the window starts no solve
    m._linear_k = 3800.0;
    m._linear_weight = 9.3;
  };
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    linearise();
    const auto before = rig->managed_nodes();
    host.calls.clear();
    close_edit_window_later([ok](HangLineEditWindow& w) { ok ? w.ok() : w.cancel(); });
    QTest::mouseClick(panel.ui.pbEditModel, Qt::LeftButton);
    if (ok) {
      // Accepting hands one empty statement with a structure-changed event; rebuilding the node
      // clears the linear values and recreates its managed nodes, so the first one differs.
      expect_one_call("", guiEventType::MODEL_STRUCTURE_CHANGED, &panel);
      EXPECT_FALSE(rig->model->_linear_L0);  // update_node derived them anew: cleared in full
      EXPECT_NE(rig->managed_nodes().front(), before.front());
    } else {
      // Cancelling leaves the node, its linear values and its managed nodes as they were.
      EXPECT_TRUE(host.calls.empty());
      EXPECT_TRUE(rig->model->_linear_L0);
      EXPECT_EQ(rig->managed_nodes(), before);
    }
  }
  EXPECT_TRUE(host.errors.empty());

  // A rebuild that fails is reported and raises no event.
  s->run_code("s['rig'].full_representation = False");
  s->gui_solve_func = [](velm::Scene&, const auto&, const auto&) { return false; };
  linearise();
  host.calls.clear();
  close_edit_window_later([](HangLineEditWindow& w) { w.ok(); });
  panel.edit_model();
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(host.errors,
            std::vector<std::string>{"ValueError: Can not determine linearized properties"});
  s->gui_solve_func = nullptr;
}

TEST_F(RiggingStringPanelTest, RegisteredForRiggingStrings) {
  // The registry lists exactly one editor for the node type, and the node itself resolves to the
  // same panel.
  EXPECT_EQ(velm::VELM_GUI_NODE_EDITORS().at("RiggingString"),
            std::vector<std::string>{"RiggingStringEditor"});
  EXPECT_EQ(velm::gui::panel_classes_for(*rs1), std::vector<std::string>{"RiggingStringEditor"});
}

TEST_F(RiggingStringPanelTest, Screenshot) {
  const auto rig = RiggingString::create(*s, "rig", {"C1", "c3"}, {"C2", "c1"});
  show(rig);
  // The size chosen here must be the size of the saved picture.
  panel._widget->resize(320, 560);
  const std::string path = velm::testing::save_screenshot(*panel._widget, "rigging_string_panel");
  EXPECT_TRUE(host.calls.empty());

  // The panel shows the rig, every part of it whole, and the picture is the panel as it shows it.
  EXPECT_EQ(texts(panel.ui.list_upper), (std::vector<std::string>{"C1", "c3"}));
  EXPECT_EQ(texts(panel.ui.list_lower), (std::vector<std::string>{"C2", "c1"}));
  // Every named widget must be shown whole at this size.
  EXPECT_EQ(
      velm::testing::not_shown_whole(*panel._widget, velm::testing::named_widgets(*panel._widget)),
      std::vector<std::string>{});
  const QImage picture(QString::fromStdString(path));
  ASSERT_FALSE(picture.isNull()) << path;
  EXPECT_EQ(picture.width(), 320);
  EXPECT_EQ(picture.height(), 560);
  // Both images are converted to one format so that only their pixels are compared.
  EXPECT_TRUE(picture.convertToFormat(QImage::Format_RGB32) ==
              panel._widget->grab().toImage().convertToFormat(QImage::Format_RGB32))
      << path << " is not the panel as it shows";
}

}  // namespace
}  // namespace velm_rigging_gui
