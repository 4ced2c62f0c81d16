// Tests for velm_rigging/gui/editors/rope_loop_editor.cpp and loop_mode_editor.cpp: the data and
// loop-mode panels of a sling or grommet, the statements they hand the host and their
// registrations.
#include "velm_rigging/gui/editors/rope_loop_editor.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QVBoxLayout>

#include "tests/support/gui_support.h"
#include "tests/support/package_support.h"
#include "tests/velm_rigging/nodes/rope_loop/rope_loop_fixture.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/gui/edit_connections.h"
#include "velm/gui/gui.h"
#include "velm/gui/widget_helpers.h"
#include "velm/scene/scene.h"
#include "velm_rigging/gui/editors/loop_mode_editor.h"
#include "velm_rigging/gui/package_gui.h"
#include "velm_rigging/strings/hang_line_node.h"

namespace velm_rigging_gui {
namespace {

using velm::gui::guiEventType;
using velm_rigging::RopeLoop;
using velm_rigging::RopeLoopMode;
using velm_rigging::RopeLoopUserProperties;

// Checks the two dock panels of a rope loop against the statements they hand a recording host: the
// data panel, built on the shared sling/grommet widget, and the loop-mode panel. SetUp loads the
// package GUI, builds the pins, a circle CQ of radius 0.25 and a grommet G1, and gives both panels
// the same host and scene. Each test fills the panels with show(), drives a widget as the user
// would, and then reads host.calls, host.errors and the node back. Later tests build the real dock
// and a panel singleton to check registration and layout.
class RopeLoopPanelsTest : public velm::testing::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    load_package_gui();
    scene->run_code(velm_rigging::testing::kPins);
    scene->run_code("s.new_circle('CQ', parent='PT', axis=(0, 1, 0), radius=0.25)");
    scene->run_code("RopeLoop(s, 'G1', connections=('CA', 'CS', 'CB', 'CT'))");
    // Both panels share one host, so host.calls records the statements of either panel in the
    // order they were handed.
    for (velm::gui::NodeEditor* panel : std::vector<velm::gui::NodeEditor*>{&data, &mode}) {
      panel->host = &host;
      panel->scene = scene;
    }
  }

  std::shared_ptr<RopeLoop> loop(const std::string& name) const {
    return std::dynamic_pointer_cast<RopeLoop>(scene->node(name));
  }
  void show(const std::string& name) {
    // Both panels always show the same node; each post_update_event refills its panel from that
    // node.
    data.node = mode.node = loop(name);
    data.post_update_event();
    mode.post_update_event();
  }
  // Finishes an entry of the shared widget as the user does.
  static void enter(QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
    // setText alone emits no editingFinished, so this explicit emit is what makes the panel react
    // to the entry.
    Q_EMIT edit->editingFinished();
  }
  QLineEdit* entry(const std::string& field) {
    // The entries belong to the editor's shared widget, not to the panel itself, which is why
    // every fill must take that widget back.
    Ui_SlingOrGrommetWidget& ui = data.editor.ui;
    const std::map<std::string, QLineEdit*> entries = {
        {"length", ui.leLength},    {"diameter", ui.leDiameter}, {"kgm", ui.leKgm},
        {"eyeA", ui.leEyeA},        {"spliceB", ui.leSpliceB},   {"remarks", ui.lePoslistRemarks},
        {"poslist", ui.lePoslistID}};
    // at() throws for a field name missing from the map, so a misspelt case fails at once instead
    // of editing nothing.
    return entries.at(field);
  }

  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
  velm::testing::RecordingGuiHost host{scene};
  RopeLoopEditor data;
  LoopModeEditor mode;
};

TEST_F(RopeLoopPanelsTest, OneEditHandsOneExactStatementThatTheNodeTakes) {
  scene->run_code(std::string("RopeLoop(s, 'S1', connections=('CA', 'CB'), data=") +
                  velm_rigging::testing::kSlingData + ")");
  // A name with a quote checks that the node is addressed as s['it\'s'] in the statement.
  scene->run_code("RopeLoop(s, 'it\\'s', connections=('CA', 'CS', 'CB', 'CT'))");
  struct Case {
    std::string node, entry, text, statement;
  };
  // An empty statement means the edit hands no change. Against the default diameter 20, 20.000005
  // counts as equal but 20.00002 does not, so the compared difference lies between 5e-6 and 2e-5.
  // On grommet G1, eyeA and spliceB hand nothing, while on sling S1 they hand single attributes.
  const std::vector<Case> cases = {
      {"G1", "diameter", "24", "s['G1'].diameter = 24"},
      {"G1", "diameter", "20.000005", ""},
      {"G1", "diameter", "20.00002", "s['G1'].diameter = 20.00002"},
      {"G1", "kgm", "1.2345678", "s['G1'].kgm = 1.2345678"},
      {"G1", "kgm", "1e-07", "s['G1'].kgm = 1e-07"},
      {"G1", "remarks", "O'Brien", "s['G1'].poslist_remarks = 'O\\'Brien'"},
      {"G1", "remarks", "a\\b\nc", "s['G1'].poslist_remarks = 'a\\\\b\\nc'"},
      {"G1", "poslist", "7", "s['G1'].poslist_ID = '7'"},
      {"G1", "eyeA", "3", ""},
      {"G1", "spliceB", "2", ""},
      {"S1", "eyeA", "3", "s['S1'].eyeA_length = 3"},
      {"S1", "spliceB", "0.5", "s['S1'].spliceB_length = 0.5"},
      {"it's", "diameter", "24", "s['it\\'s'].diameter = 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node + " " + c.entry + " " + c.text);
    // Each case first resets the node's record: S1 gets the sling data and the others the default
    // record, so every entry is compared with known values.
    scene->run_code(
        "s[" + velm::quoted(c.node) + "].data = " +
        (c.node == "S1" ? velm_rigging::testing::kSlingData : "RopeLoopUserProperties()"));
    show(c.node);
    // Cleared so that only the calls from this one edit are counted.
    host.calls.clear();
    enter(entry(c.entry), c.text);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].text, c.statement);
    EXPECT_EQ(host.calls[0].event, guiEventType::MODEL_STRUCTURE_CHANGED);
    EXPECT_EQ(host.calls[0].sender, nullptr);
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
    // The node took the value: the widget, still showing the entry, no longer differs from it.
    host.calls.clear();
    // generate_code compares the widget with the node again; handing "" shows that the node now
    // holds the entered value.
    data.generate_code();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].text, "");
  }
}

TEST_F(RopeLoopPanelsTest, TwoEditsHandTheWholeRecordAndLabelAndErrorsHandNothing) {
  show("G1");
  // Without the callback, neither entry hands its own statement. Both differences build up, and
  // the single generate_code sees two changed fields, so it hands the whole record instead of
  // single attributes.
  data.editor.changed_event = nullptr;  // both entries differ from the node before it is asked
  enter(entry("length"), "25");
  enter(entry("diameter"), "24");
  data.generate_code();
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].text,
            "s['G1'].data = RopeLoopUserProperties(length=25, length_definition='Ultimate length', "
            "type='Grommet', poslist_ID='1', poslist_remarks='', wire_type='Steel IWRC', "
            "diameter=24, MBL_total=-1, kgm=-1, EA=-1, spliceA_length=-1, spliceB_length=-1, "
            "eyeA_length=-1, eyeB_length=-1)");
  EXPECT_EQ(host.calls[0].event, guiEventType::MODEL_STRUCTURE_CHANGED);
  EXPECT_TRUE(host.errors.empty());
  // The repr "25" shows that the integer typed stays an integer in the node.
  EXPECT_EQ(loop("G1")->length().repr(), "25");
  EXPECT_EQ(loop("G1")->diameter().repr(), "24");

  // The label is never compared.
  RopeLoopUserProperties relabelled = *loop("G1")->data();
  relabelled.label = "other";
  // statement() leaves label out of its comparison, so a record differing only in label gives "".
  EXPECT_EQ(rope_loop_editor::statement(*loop("G1"), relabelled), "");

  // With an entry in error nothing reaches the host.
  show("G1");
  host.calls.clear();
  // "abc" is no number: the widget marks an error and the panel hands nothing, not even an empty
  // statement.
  enter(entry("diameter"), "abc");
  ASSERT_TRUE(data.editor.has_errors());
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(RopeLoopPanelsTest, PinDiametersFromTheEndConnections) {
  const velm::NodePtr point = scene->node("PA"), circle = scene->node("CQ"),
                      other = scene->node("CS");
  struct Case {
    std::vector<velm::NodePtr> connections;
    double pinA, pinB;
  };
  // Only the first and last connections count. A circle end gives its diameter, 2 × 0.25 = 0.5; a
  // point end or no connection gives 0. A single connection is both ends.
  const std::vector<Case> cases = {
      {{point, other, circle}, 0.0, 0.5},
      {{circle, other, point}, 0.5, 0.0},
      {{circle}, 0.5, 0.5},
      {{point}, 0.0, 0.0},
      {{}, 0.0, 0.0},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(rope_loop_editor::pin_diameters(cases[i].connections),
              std::make_pair(cases[i].pinA, cases[i].pinB))
        << "case " << i;
}

TEST_F(RopeLoopPanelsTest, TakesTheSharedWidgetBackOnEveryFill) {
  show("G1");
  // Counts how often the data panel's layout holds the shared widget; a fill must leave exactly
  // one.
  const auto held = [&] {
    int count = 0;
    for (int i = 0; i < data.layout->count(); ++i)
      if (data.layout->itemAt(i)->widget() == data.editor._widget) ++count;
    return count;
  };
  EXPECT_EQ(held(), 1);

  // Another window borrows the widget and sets its own callback.
  int borrowed_calls = 0;
  {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit());
    // Adding the widget to another layout reparents it, taking it out of the panel's layout, so
    // held() drops to 0.
    layout->addWidget(data.editor._widget);
    data.editor.changed_event = [&] { ++borrowed_calls; };
    EXPECT_EQ(held(), 0);
    show("G1");
    EXPECT_EQ(held(), 1);
    // The fill puts the widget back as the last item. A second fill must not add it twice.
    EXPECT_EQ(data.layout->itemAt(data.layout->count() - 1)->widget(), data.editor._widget);
    show("G1");
    EXPECT_EQ(held(), 1);
  }
  // The edit window hides the widget and hands it back without a parent: the next fill shows it.
  data.editor._widget->hide();
  // Hidden and without a parent, as an edit window leaves it; the next fill must show it again.
  data.editor._widget->setParent(nullptr);
  show("G1");
  EXPECT_EQ(held(), 1);
  // isVisibleTo checks that the widget is shown whenever the panel is.
  EXPECT_TRUE(data.editor._widget->isVisibleTo(data._widget));
  ASSERT_TRUE(data.editor._widget);
  enter(entry("diameter"), "24");
  // The borrowing window's callback is never called, so the fill has put the panel's own handler
  // back.
  EXPECT_EQ(borrowed_calls, 0);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].text, "s['G1'].diameter = 24");
}

TEST_F(RopeLoopPanelsTest, LoopModeHandsOneStatementWhenTheModeChanges) {
  show("G1");
  EXPECT_FALSE(mode._widget->isHidden());
  EXPECT_TRUE(mode.ui.cbCircle->isChecked());
  mode.ui.cbLine->setChecked(true);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].text, "s['G1'].mode = RopeLoopMode.LINE");
  // A mode change hands SELECTED_NODE_MODIFIED, while data edits hand MODEL_STRUCTURE_CHANGED.
  EXPECT_EQ(host.calls[0].event, guiEventType::SELECTED_NODE_MODIFIED);
  EXPECT_EQ(host.calls[0].sender, nullptr);
  EXPECT_EQ(loop("G1")->mode(), RopeLoopMode::LINE);

  // The button of the node's mode, or neither button, hands nothing.
  Q_EMIT mode.ui.cbLine->toggled(true);
  mode.ui.cbLine->setAutoExclusive(false);
  mode.ui.cbLine->setChecked(false);
  EXPECT_EQ(host.calls.size(), 1u);
  // Exclusivity is restored so that checking the circle button unchecks the line button.
  mode.ui.cbLine->setAutoExclusive(true);
  mode.ui.cbCircle->setChecked(true);
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[1].text, "s['G1'].mode = RopeLoopMode.CIRCLE");
  EXPECT_EQ(loop("G1")->mode(), RopeLoopMode::CIRCLE);
}

TEST_F(RopeLoopPanelsTest, LoopModeFillShowsTheModeAndWarningAndHandsNothing) {
  scene->run_code("RopeLoop(s, 'L2', connections=('CA', 'CB'), mode=RopeLoopMode.LINE)");
  scene->run_code("RopeLoop(s, 'L3', connections=('CA', 'CS', 'CB'), mode=RopeLoopMode.LINE)");
  scene->run_code("RopeLoop(s, 'C2', connections=('CA', 'CB'))");
  scene->run_code(std::string("RopeLoop(s, 'S1', connections=('CA', 'CB'), data=") +
                  velm_rigging::testing::kSlingData + ")");
  struct Case {
    std::string node;
    bool line, warning, hidden;
  };
  // Only a line loop with two connections shows the warning (L2, not L3). L2 comes twice so the
  // warning must reappear after other fills hid it. A sling (S1) hides the mode panel entirely.
  const std::vector<Case> cases = {
      {"L2", true, true, false}, {"C2", false, false, false}, {"L3", true, false, false},
      {"L2", true, true, false}, {"G1", false, false, false}, {"S1", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    show(c.node);
    EXPECT_EQ(mode.ui.cbLine->isChecked(), c.line);
    EXPECT_EQ(mode.ui.cbCircle->isChecked(), !c.line);
    EXPECT_EQ(!mode.ui.lbWarning->isHidden(), c.warning);
    EXPECT_EQ(mode._widget->isHidden(), c.hidden);
  }
  // Filling alone never hands a statement.
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(RopeLoopPanelsTest, RegisteredForRopeLoopsAndManagedOnesAskTheirManager) {
  EXPECT_EQ(velm::VELM_GUI_NODE_EDITORS().at("RopeLoop"),
            (std::vector<std::string>{"EditConnections", "RopeLoopEditor", "LoopModeEditor"}));
  EXPECT_TRUE(velm::gui::panel_class_registered("RopeLoopEditor"));
  EXPECT_TRUE(velm::gui::panel_class_registered("LoopModeEditor"));
  EXPECT_EQ(velm::gui::panel_classes_for(*loop("G1")),
            (std::vector<std::string>{"EditConnections", "RopeLoopEditor", "LoopModeEditor"}));

  // The grommet of a rigging string's default model, managed by the string.
  const auto rig = velm_rigging::RiggingString::create(*scene, "RS", {"CA"}, {"CB"});
  std::shared_ptr<RopeLoop> managed;
  for (const velm::NodePtr& n : rig->managed_nodes())
    if (auto l = std::dynamic_pointer_cast<RopeLoop>(n)) managed = l;
  ASSERT_TRUE(managed);
  // A loop managed by a rigging string gets only the data panel; once the string itself is managed
  // by F, it gets none.
  EXPECT_EQ(velm::gui::panel_classes_for(*managed), std::vector<std::string>{"RopeLoopEditor"});
  rig->set_manager(scene->node("F"));
  EXPECT_TRUE(velm::gui::panel_classes_for(*managed).empty());
  loop("G1")->set_manager(scene->node("F"));
  EXPECT_TRUE(velm::gui::panel_classes_for(*loop("G1")).empty());
  // Managers are reset to none, the string's after the loop's.
  loop("G1")->set_manager(nullptr);
  rig->set_manager(nullptr);
}

TEST_F(RopeLoopPanelsTest, InTheDockEachEditChangesTheNode) {
  scene->run_code(std::string("RopeLoop(s, 'S1', connections=('CA', 'CB'), data=") +
                  velm_rigging::testing::kSlingData + ")");
  // Registering EditConnections is what gives the dock its three panels for a rope loop.
  velm::gui::register_edit_connections();
  velm::gui::Gui gui(scene);
  gui.select_node(loop("G1"));
  ASSERT_EQ(gui.shown_panels().size(), 3u);
  auto& shown_data = static_cast<RopeLoopEditor&>(gui.panel("RopeLoopEditor"));
  auto& shown_mode = static_cast<LoopModeEditor&>(gui.panel("LoopModeEditor"));

  // The dock refills every panel while the widget's own edit is still being handled.
  enter(shown_data.editor.ui.leDiameter, "24");
  EXPECT_EQ(loop("G1")->diameter().repr(), "24");
  EXPECT_EQ(shown_data.editor.ui.leDiameter->text(), "24");
  shown_mode.ui.cbLine->click();
  EXPECT_EQ(loop("G1")->mode(), RopeLoopMode::LINE);
  EXPECT_TRUE(shown_mode.ui.cbLine->isChecked());
  EXPECT_TRUE(gui.error_label()->text().isEmpty());

  // A refused value shows in the error line and leaves the node as it was.
  enter(shown_data.editor.ui.leLength, "0");
  EXPECT_EQ(loop("G1")->length().repr(), "20");
  EXPECT_FALSE(gui.error_label()->text().isEmpty());
  // Collects the warnings that the refusal left.
  take_warnings();

  // Selecting a sling hides the mode panel but keeps the data panel.
  gui.select_node(loop("S1"));
  EXPECT_TRUE(shown_mode._widget->isHidden());
  EXPECT_FALSE(shown_data._widget->isHidden());
}

TEST_F(RopeLoopPanelsTest, Screenshot) {
  velm::gui::register_edit_connections();
  velm::gui::Singleton panels(host);
  QWidget dock;
  auto* layout = new QVBoxLayout(&dock);
  // One instance per registered panel class, filled from G1 and stacked in a dock for the picture.
  for (const std::string& name : velm::gui::panel_classes_for(*loop("G1"))) {
    velm::gui::NodeEditor& panel = panels.instance(name);
    panel.scene = scene;
    panel.node = loop("G1");
    panel.post_update_event();
    layout->addWidget(panel._widget);
  }
  // The connections panel lists the grommet's connections.
  const auto& connections =
      dynamic_cast<velm::gui::EditConnections&>(panels.instance("EditConnections"));
  // The connections panel lists G1's connections in the order they were given when it was created.
  EXPECT_EQ(velm::gui::list_texts(connections.list()),
            (std::vector<std::string>{"CA", "CS", "CB", "CT"}));
  dock.resize(420, 900);
  velm::testing::save_screenshot(dock, "rope_loop_panels");
  // Building and filling the panels hands no statement.
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace velm_rigging_gui
