// Tests for velm/gui/gui.cpp and edit_connections.cpp: statements run from the GUI, what each event
// refreshes, failures in the dock's error line, and the connections panel of a cable.
#include "velm/gui/gui.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QStatusBar>
#include <QTest>
#include <thread>

#include "tests/support/gui_support.h"
#include "tests/support/test_support.h"
#include "velm/core/object.h"
#include "velm/core/script_names.h"
#include "velm/core/settings.h"
#include "velm/gui/edit_connections.h"
#include "velm/gui/widget_helpers.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"
#include "velm/script/host_names.h"

namespace velm::gui {
namespace {

class CountingPanel : public NodeEditor {
 public:
  CountingPanel() { _widget = new QWidget; }
  void post_update_event() override { ++fills; }
  int fills = 0;
};

class GuiTest : public testing::ChannelTest {
 protected:
  void SetUp() override {
    register_host_script_names();
    saved_ = VELM_GUI_NODE_EDITORS();
    register_panel_class("CountingPanel", [] { return std::make_unique<CountingPanel>(); });
    VELM_GUI_NODE_EDITORS().set("Point", {"CountingPanel"});
    scene->run_code(R"(
s.new_point('P1', position=(1.0, 0.0, 0.0))
s.new_point('P2', position=(0.0, 0.0, 5.0))
p = s.new_point('p3', position=(3.0, 0.0, 5.0))
s.new_circle('c1', parent='P2', axis=(0.0, 1.0, 0.0), radius=0.5)
s.new_cable('C1', endA='P1', endB='P2', EA=1000.0)
)");
    gui = std::make_unique<Gui>(scene);
  }
  void TearDown() override {
    gui.reset();
    VELM_GUI_NODE_EDITORS() = saved_;
    ChannelTest::TearDown();
  }
  CountingPanel& counting() { return static_cast<CountingPanel&>(gui->panel("CountingPanel")); }
  QTreeWidgetItem* tree_item(const QString& name) {
    for (QTreeWidgetItemIterator it(gui->tree()); *it; ++it)
      if ((*it)->text(0) == name) return *it;
    return nullptr;
  }
  const DisplayItem* display_item(const std::string& name) {
    for (const auto& item : gui->view().display_list())
      if (item.name == name) return &item;
    return nullptr;
  }
  std::vector<std::string> logged_errors() {
    std::vector<std::string> out;
    for (const auto& l : logs())
      if (l.level == LogLevel::Error) out.push_back(l.text);
    return out;
  }

  std::shared_ptr<Scene> scene = std::make_shared<Scene>();
  std::unique_ptr<Gui> gui;

 private:
  OrderedMap<std::vector<std::string>> saved_;
};

TEST_F(GuiTest, AStructureChangeMovesTheNodeAndTheTreeViewAndPanelsFollowOnce) {
  gui->select_node(scene->node("P1"));
  ASSERT_EQ(gui->shown_panels().size(), 1u);
  const int fills = counting().fills;
  gui->run_code("s['P1'].x = 2.0", guiEventType::MODEL_STRUCTURE_CHANGED);
  EXPECT_EQ(std::dynamic_pointer_cast<Point>(scene->node("P1"))->x(), 2.0);
  EXPECT_EQ(counting().fills, fills + 1);
  ASSERT_NE(display_item("P1"), nullptr);
  EXPECT_EQ(display_item("P1")->dots.at(0), Vector3(2.0, 0.0, 0.0));
  EXPECT_TRUE(gui->error_label()->isHidden());
  EXPECT_TRUE(gui->console_output()->toPlainText().contains("s['P1'].x = 2.0"));

  // A new node shows in the tree; the selection stays.
  gui->run_code("s.new_point('P4')", guiEventType::MODEL_STRUCTURE_CHANGED);
  EXPECT_NE(tree_item("P4"), nullptr);
  EXPECT_EQ(gui->selected_node(), scene->node("P1"));
  EXPECT_TRUE(tree_item("P1")->isSelected());

  // A selected node that dies is deselected, its panels go.
  gui->run_code("s.delete('P1')", guiEventType::MODEL_STRUCTURE_CHANGED);
  EXPECT_EQ(gui->selected_node(), nullptr);
  EXPECT_TRUE(gui->shown_panels().empty());
  EXPECT_EQ(tree_item("P1"), nullptr);
  EXPECT_EQ(display_item("P1"), nullptr);
}

TEST_F(GuiTest, EveryStatementRefillsEachShownPanelItsSenderIncludedOnce) {
  gui->select_node(scene->node("P1"));
  CountingPanel& panel = counting();
  int events = 0;
  gui->after_event = [&] { ++events; };
  struct Case {
    const char* name;
    std::string code;
    std::optional<guiEventType> event;
    int fills;  // of the sender
  } cases[] = {
      {"a value", "s['P1'].y = 1.0", guiEventType::SELECTED_NODE_MODIFIED, 1},
      {"the structure", "s.new_point('P5')", guiEventType::MODEL_STRUCTURE_CHANGED, 1},
      {"without an event", "s['P1'].y = 2.0", std::nullopt, 1},
      {"a failure without an event", "s['nope'].x = 1", std::nullopt, 1},
      {"blank, without an event", "  ", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fills = panel.fills;
    events = 0;
    panel.run_code(c.code, c.event);
    EXPECT_EQ(panel.fills, fills + c.fills);
    EXPECT_EQ(events, c.fills);
  }
  EXPECT_EQ(std::dynamic_pointer_cast<Point>(scene->node("P1"))->y(), 2.0);
}

TEST_F(GuiTest, AFailureShowsInTheErrorLineRefillsItsSenderAndTheNextSuccessClearsIt) {
  gui->select_node(scene->node("P1"));
  CountingPanel& panel = counting();
  const int fills = panel.fills;
  panel.run_code("s['nope'].x = 1", guiEventType::SELECTED_NODE_MODIFIED);
  EXPECT_EQ(panel.fills, fills + 1);
  EXPECT_FALSE(gui->error_label()->isHidden());
  EXPECT_EQ(gui->error_label()->text(), "ValueError: No node with name 'nope'");
  EXPECT_EQ(gui->error_label()->styleSheet(), "color: rgb(255, 0, 127)");
  EXPECT_EQ(logged_errors(), std::vector<std::string>{"ValueError: No node with name 'nope'"});

  // Blank text runs nothing and leaves the error; the next success clears it.
  gui->run_code("  \n", guiEventType::SELECTED_NODE_MODIFIED);
  EXPECT_FALSE(gui->error_label()->isHidden());
  gui->run_code("s['P1'].z = 1.0");
  EXPECT_TRUE(gui->error_label()->isHidden());
  EXPECT_EQ(gui->error_label()->text(), "");
}

// An error's hint stands on the line after it wherever the GUI shows it: the error line, the
// console (a panel's failure and the console's own), the log.
TEST_F(GuiTest, AFailuresHintStandsOnTheNextLineInTheErrorLineAndTheConsole) {
  gui->select_node(scene->node("P1"));
  counting().run_code("s['p1'].x = 1", guiEventType::SELECTED_NODE_MODIFIED);
  const std::string shown = "ValueError: No node with name 'p1'\nhint: did you mean 'P1'?";
  EXPECT_EQ(gui->error_label()->text().toStdString(), shown);
  EXPECT_EQ(logged_errors(), std::vector<std::string>{shown});
  gui->console_output()->clear();
  gui->console_input()->setText("s['p2']");
  QTest::keyClick(gui->console_input(), Qt::Key_Return);
  warn("WARNING: the hooks differ\n\nhint: level them");
  QCoreApplication::processEvents();
  EXPECT_EQ(gui->console_output()->toPlainText().toStdString(),
            "s['p2']\nValueError: No node with name 'p2'\nhint: did you mean 'P2'?\nWarning: the "
            "hooks differ\nhint: level them");
  take_warnings();
}

// A panel's failing statement shows the warnings it wrote to a log above its failure in the error
// line; the GUI's log, which standard error prints, gets the failure alone: the warnings went there
// once already.
TEST_F(GuiTest, AFailuresLogLineHoldsTheFailureAloneNotTheWarningsAboveIt) {
  // The failure's hint, which the log line of its message lacks, does not make that line another.
  script_builtins().set("refuse", make_function("refuse", {}, [](const BoundArgs&) -> Value {
                          log(LogLevel::Warning, "velm_rigging.shackle", "GP800; GP400");
                          log(LogLevel::Warning, "velm_rigging.shackle",
                              "No data available for a Shackle of kind GP9");
                          throw ValueError(
                              "No data available for a Shackle of kind GP9\n\nhint: did you mean "
                              "'GP90'?");
                        }));
  gui->select_node(scene->node("P1"));
  counting().run_code("refuse()", guiEventType::SELECTED_NODE_MODIFIED);
  script_builtins().erase("refuse");
  const std::string failure =
      "ValueError: No data available for a Shackle of kind GP9\nhint: did you mean 'GP90'?";
  EXPECT_EQ(gui->error_label()->text().toStdString(), "Warning: GP800; GP400\n" + failure);
  EXPECT_EQ(logged_errors(), std::vector<std::string>{failure});
}

TEST_F(GuiTest, AnotherSelectionOrAnEventWithoutAStatementClearsTheMessages) {
  gui->select_node(scene->node("P1"));
  gui->run_code("s['nope'].x = 1", guiEventType::SELECTED_NODE_MODIFIED);
  gui->statusBar()->showMessage("Solved statics");
  // The same node again keeps them: they are still about what is shown.
  gui->select_node(scene->node("P1"));
  EXPECT_FALSE(gui->error_label()->isHidden());
  EXPECT_EQ(gui->statusBar()->currentMessage().toStdString(), "Solved statics");
  for (const char* other : {"P2", ""}) {
    SCOPED_TRACE(other);
    gui->run_code("s['nope'].x = 1", guiEventType::SELECTED_NODE_MODIFIED);
    gui->statusBar()->showMessage("Solved statics");
    gui->select_node(*other ? scene->node(other) : nullptr);
    EXPECT_TRUE(gui->error_label()->isHidden());
    EXPECT_EQ(gui->error_label()->text().toStdString(), "");
    EXPECT_EQ(gui->statusBar()->currentMessage().toStdString(), "");
  }
  // An event without a statement (an edit window's, a solve's): the model changed otherwise.
  gui->run_code("s['nope'].x = 1", guiEventType::SELECTED_NODE_MODIFIED);
  ASSERT_FALSE(gui->error_label()->isHidden());
  gui->emit_event(guiEventType::SELECTED_NODE_MODIFIED);
  EXPECT_TRUE(gui->error_label()->isHidden());
  // A statement that removes the selected node and then fails keeps its message.
  gui->select_node(scene->node("P1"));
  gui->run_code("s.delete('P1')\ns['nope'].x = 1", guiEventType::MODEL_STRUCTURE_CHANGED);
  EXPECT_EQ(gui->selected_node(), nullptr);
  EXPECT_EQ(gui->error_label()->text().toStdString(), "ValueError: No node with name 'nope'");
}

// The tree as it shows: each row's depth, texts and whether it is expanded and selected.
std::string tree_text(QTreeWidget& tree) {
  std::string out;
  for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
    int depth = 0;
    for (const QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    out += std::string(size_t(2 * depth), ' ') + (*it)->text(0).toStdString() + " | " +
           (*it)->text(1).toStdString() + " | " +
           (*it)->data(0, Qt::UserRole).toString().toStdString() +
           ((*it)->childCount() && !(*it)->isExpanded() ? " collapsed" : "") +
           ((*it)->isSelected() ? " selected" : "") + "\n";
  }
  return out;
}

TEST_F(GuiTest, AfterEachStatementTheTreeEqualsOneBuiltAnew) {
  gui->select_node(scene->node("P2"));
  const struct {
    const char* code;
    const char* collapse;  // a row the user folds before the statement
  } statements[] = {
      {"s['P1'].x = 2.0", "P2"},
      {"s['c1'].radius = 0.75", nullptr},
      {"s['p3'].name = 'p3b'", nullptr},
      {"s.new_circle('c2', parent='P2', axis=(0.0, 1.0, 0.0), radius=0.25)", "P2"},
      {"s['c1'].parent = 'p3b'", nullptr},
      {"s.delete('c2')", nullptr},
      {"s['P1'].x = 1.0", nullptr},
      {"s.delete('P2')", nullptr},
  };
  for (const auto& statement : statements) {
    SCOPED_TRACE(statement.code);
    if (statement.collapse) tree_item(statement.collapse)->setExpanded(false);
    gui->run_code(statement.code, guiEventType::MODEL_STRUCTURE_CHANGED);
    ASSERT_TRUE(gui->error_label()->isHidden()) << gui->error_label()->text().toStdString();
    Gui anew(scene);
    if (gui->selected_node()) anew.select_node(gui->selected_node());
    EXPECT_EQ(tree_text(*gui->tree()), tree_text(*anew.tree()));
  }
  EXPECT_EQ(gui->selected_node(), nullptr);
}

TEST_F(GuiTest, NamesAndErrorsShowAsTyped) {
  gui->run_code("s.new_point('<b>x</b>')", guiEventType::MODEL_STRUCTURE_CHANGED);
  QTreeWidgetItem* item = tree_item("<b>x</b>");
  ASSERT_NE(item, nullptr);
  gui->select_node(scene->node("<b>x</b>"));
  auto* title = gui->findChild<QLabel*>("node_title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "<b>x</b>");
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  gui->run_code("s['<i>y</i>'].x = 1", guiEventType::SELECTED_NODE_MODIFIED);
  EXPECT_EQ(gui->error_label()->textFormat(), Qt::PlainText);
  EXPECT_EQ(gui->error_label()->text(), "ValueError: No node with name '<i>y</i>'");
}

TEST_F(GuiTest, TheConsoleLineRunsAStatementAndShowsWhatScriptsPrint) {
  QTest::keyClicks(gui->console_input(), "print('hello')");
  QTest::keyClick(gui->console_input(), Qt::Key_Return);
  EXPECT_TRUE(gui->console_output()->toPlainText().contains("hello"));
  EXPECT_TRUE(gui->console_input()->text().isEmpty());
  EXPECT_EQ(console_lines(), std::vector<std::string>{"hello"});
}

// A statement that reaches no object changed nothing: the tree, the view and the panels stay as
// they were (a change made meanwhile without a statement shows with the next that reaches one), and
// the event is still told.
TEST_F(GuiTest, AConsoleStatementThatReachesNoObjectRefreshesNothing) {
  gui->select_node(scene->node("P1"));
  int events = 0;
  gui->after_event = [&] { ++events; };
  const int fills = counting().fills;
  QTreeWidgetItem* row = tree_item("P2");
  std::dynamic_pointer_cast<Point>(scene->node("P1"))->set_x(4.0);
  for (const char* line : {"1+1", "x = 2", "undefined"}) {
    gui->console_input()->setText(line);
    QTest::keyClick(gui->console_input(), Qt::Key_Return);
  }
  EXPECT_EQ(events, 3);
  EXPECT_EQ(counting().fills, fills);
  EXPECT_EQ(tree_item("P2"), row);
  EXPECT_EQ(display_item("P1")->dots.at(0), Vector3(1.0, 0.0, 0.0));
  EXPECT_TRUE(gui->console_output()->toPlainText().endsWith(
      "1+1\n2\nx = 2\nundefined\nNameError: name 'undefined' is not defined"));

  gui->console_input()->setText("s['P2'].z");
  QTest::keyClick(gui->console_input(), Qt::Key_Return);
  EXPECT_EQ(events, 4);
  EXPECT_EQ(counting().fills, fills + 1);
  EXPECT_EQ(display_item("P1")->dots.at(0), Vector3(4.0, 0.0, 0.0));
}

TEST_F(GuiTest, ConsoleLinesOfAnotherThreadReachTheWidgetOnTheGuiThreadInOrder) {
  // The edit window's worker writes console lines: the widget is touched on the GUI thread only.
  console("a");
  std::thread worker([] {
    console("b");
    console("c");
  });
  worker.join();
  EXPECT_EQ(gui->console_output()->toPlainText().toStdString(), "a");
  // A line of the GUI thread shows after those written before it; the queued call adds nothing.
  gui->run_code("print('d')");
  QCoreApplication::processEvents();
  EXPECT_EQ(gui->console_output()->toPlainText().toStdString(), "a\nb\nc\nprint('d')\nd");

  std::thread([] { console("e"); }).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(gui->console_output()->toPlainText().toStdString(), "a\nb\nc\nprint('d')\nd\ne");
  EXPECT_EQ(console_lines(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST_F(GuiTest, DiagnosticLinesShowOnlyWithShowDetailsAndKeepTheirPlaceAmongTheOthers) {
  ASSERT_FALSE(gui->details_box()->isChecked());
  EXPECT_EQ(gui->details_box()->text(), "Show details");
  const auto write_all = [] {
    console("a");
    detail("length = 20");
    warn("rope too short");
    std::thread([] {
      detail("Added sling point at -21.0");
      console("b");
    }).join();
  };
  write_all();
  QCoreApplication::processEvents();
  EXPECT_EQ(gui->console_output()->toPlainText().toStdString(), "a\nWarning: rope too short\nb");

  gui->console_output()->clear();
  gui->details_box()->setChecked(true);
  write_all();
  QCoreApplication::processEvents();
  EXPECT_EQ(gui->console_output()->toPlainText().toStdString(),
            "a\nlength = 20\nWarning: rope too short\nAdded sling point at -21.0\nb");
  // Each line still reaches the sink that listened before: standard output in the studio.
  EXPECT_EQ(console_lines(),
            (std::vector<std::string>{"a", "length = 20", "Added sling point at -21.0", "b", "a",
                                      "length = 20", "Added sling point at -21.0", "b"}));
  EXPECT_EQ(take_warnings(), (std::vector<std::string>{"rope too short", "rope too short"}));
}

// Log lines of level warning and above show as standard error shows them (a warning and an error
// as the user reads one, without its logger), in their place among the others, also from another
// thread; the log's other lines and the GUI's failures that the error line shows do not.
TEST_F(GuiTest, LogWarningsAndErrorsShowInTheConsoleInTheirPlace) {
  console("a");
  log(LogLevel::Warning, "velm_rigging.shackle", "GP800; GP400");
  log_info("velm_rigging.shackle", "read the catalogue");
  std::thread([] {
    log(LogLevel::Error, "velm_reporting", "no data");
    console("b");
  }).join();
  // A failure the error line shows is not shown again; one that nothing else shows (the 3D view's)
  // is.
  gui->report_error("ValueError: refused");
  VELM_GUI_LOGGER().error("3D view: the visual V is not drawn");
  console("c");
  QCoreApplication::processEvents();
  EXPECT_EQ(gui->console_output()->toPlainText().toStdString(),
            "a\nWarning: GP800; GP400\nError: no data\nb\nError: 3D view: the visual V is not "
            "drawn\nc");
  // Each line still reaches the sink that listened before: standard error in the studio.
  EXPECT_EQ(logs().size(), 5u);
}

TEST_F(GuiTest, UpAndDownWalkTheStatementsRunFromTheConsoleLine) {
  QLineEdit* line = gui->console_input();
  for (const char* statement :
       {"s['P1'].x = 2.0", "print(1)", "print(1)", "   ", "s['P1'].x = 3.0"}) {
    line->setText(statement);
    QTest::keyClick(line, Qt::Key_Return);
  }
  QTest::keyClicks(line, "pri");
  const std::vector<std::pair<Qt::Key, std::string>> walk = {
      {Qt::Key_Up, "s['P1'].x = 3.0"}, {Qt::Key_Up, "print(1)"},
      {Qt::Key_Up, "s['P1'].x = 2.0"}, {Qt::Key_Up, "s['P1'].x = 2.0"},
      {Qt::Key_Down, "print(1)"},      {Qt::Key_Down, "s['P1'].x = 3.0"},
      {Qt::Key_Down, "pri"},           {Qt::Key_Down, "pri"},
      {Qt::Key_Up, "s['P1'].x = 3.0"}};
  for (const auto& [key, expected] : walk) {
    QTest::keyClick(line, key);
    EXPECT_EQ(line->text().toStdString(), expected)
        << "after " << (key == Qt::Key_Up ? "Up" : "Down");
  }
  // A statement taken from the history runs again.
  scene->run_code("s['P1'].x = 0.0");
  QTest::keyClick(line, Qt::Key_Return);
  EXPECT_EQ(std::dynamic_pointer_cast<Point>(scene->node("P1"))->x(), 3.0);
}

TEST_F(GuiTest, EditConnectionsHandsOverTheRouteAfterEachChange) {
  gui->select_node(scene->node("C1"));
  auto& panel = static_cast<EditConnections&>(gui->panel("EditConnections"));
  ASSERT_EQ(gui->shown_panels(), std::vector<NodeEditor*>{&panel});
  EXPECT_EQ(list_texts(panel.list()), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(panel.connections_statement(), "s['C1'].connections = ['P1', 'P2']");

  // Add goes before the selected row, else at the end.
  panel.picker()->set_value("c1");
  panel.list()->setCurrentRow(1);
  panel.add_picked();
  EXPECT_EQ(list_texts(panel.list()), (std::vector<std::string>{"P1", "c1", "P2"}));
  auto cable = std::dynamic_pointer_cast<Cable>(scene->node("C1"));
  ASSERT_EQ(cable->connections().size(), 3u);
  EXPECT_EQ(cable->connections()[1]->name(), "c1");
  panel.list()->clearSelection();
  panel.list()->setCurrentRow(-1);
  panel.picker()->set_value("p3");
  panel.add_picked();
  EXPECT_EQ(cable->connections().back()->name(), "p3");

  // The Delete key removes the current row.
  panel.list()->setCurrentRow(3);
  QTest::keyClick(panel.list(), Qt::Key_Delete);
  EXPECT_EQ(list_texts(panel.list()), (std::vector<std::string>{"P1", "c1", "P2"}));
  EXPECT_EQ(cable->connections().size(), 3u);

  // A refused route shows the error, and the list shows the route the cable kept.
  panel.list()->clear();
  panel.list()->addItem("P1");
  panel.list_changed();
  EXPECT_FALSE(gui->error_label()->isHidden());
  EXPECT_EQ(list_texts(panel.list()), (std::vector<std::string>{"P1", "c1", "P2"}));
}

}  // namespace
}  // namespace velm::gui
