// Tests for apps/velm-studio/studio.cpp: opening, solving under the progress dialog, saving, and
// what a failing file leaves; the rigging-string edit window opened from the studio's own main
// window (its console shown) while its worker solves. Also the screenshot of the studio,
// docs/screenshots/velm-studio.png.
#include "apps/velm-studio/studio.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/apps/cli_outcome.h"
#include "tests/support/gui_support.h"
#include "velm/scene/frame.h"
#include "velm_rigging/gui/editors/hang_line_edit_window.h"
#include "velm_rigging/gui/editors/hang_line_node_editor.h"
#include "velm_rigging/gui/editors/rope_loop_editor.h"
#include "velm_rigging/gui/editors/shackle_editor.h"
#include "velm_rigging/rope_loop.h"

namespace velm::studio {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StudioTest : public ::testing::Test {
 protected:
  StudioTest()
      : dir(fs::path(::testing::TempDir()) /
            ("velm_studio_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~StudioTest() override { fs::remove_all(dir); }

  Vector3 module_position() {
    return std::dynamic_pointer_cast<Frame>(studio.scene().node("Module"))->global_position();
  }
  // Runs `action` with the solve's progress dialog as soon as it is shown, before the solver first
  // asks whether to stop.
  void when_dialog_shows(std::function<void(QProgressDialog&)> action) {
    QTimer::singleShot(0, studio.gui().window(), [this, action] {
      auto* dialog = studio.gui().findChild<QProgressDialog*>("solve_progress");
      ASSERT_NE(dialog, nullptr);
      action(*dialog);
    });
  }

  fs::path dir;
  const fs::path example = fs::path(VELM_SOURCE_DIR) / "examples/four_leg_lift.velm";
  Studio studio;
};

TEST_F(StudioTest, SolveStaticsConvergesUnderTheModalProgressDialog) {
  ASSERT_TRUE(studio.open_file(example.string()));
  bool shown_modal = false;
  when_dialog_shows([&](QProgressDialog& d) {
    shown_modal = d.isVisible() && d.windowModality() == Qt::ApplicationModal;
  });
  const Vector3 before = module_position();
  EXPECT_TRUE(studio.solve_statics());
  EXPECT_TRUE(shown_modal);
  EXPECT_NE(module_position(), before);
  EXPECT_TRUE(studio.scene().verify_equilibrium());
}

TEST_F(StudioTest, StopPressedBeforeTheFirstPollStopsTheSolveAndChangesNothing) {
  ASSERT_TRUE(studio.open_file(example.string()));
  const Vector3 before = module_position();
  when_dialog_shows([](QProgressDialog& d) {
    auto* stop = d.findChild<QPushButton*>();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), "Stop");
    stop->click();
  });
  EXPECT_FALSE(studio.solve_statics());
  EXPECT_EQ(module_position(), before);

  // A caller's own stop counts as well.
  EXPECT_FALSE(studio.scene()._solve_statics_with_optional_control([] { return true; }));
  EXPECT_EQ(module_position(), before);
}

TEST_F(StudioTest, ASavedModelRunsAndSavesTheSameText) {
  ASSERT_TRUE(studio.open_file(example.string()));
  ASSERT_TRUE(studio.solve_statics());
  const fs::path saved = dir / "saved.velm", again = dir / "again.velm";
  ASSERT_TRUE(studio.save_as(saved.string()));
  EXPECT_EQ(studio.current_file(), saved.string());
  const testing::Outcome run = testing::velm_cli({"run", saved.string(), "--save", again.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(read(again), read(saved));
  // Save writes the current file again; opening the saved file gives the same model.
  ASSERT_TRUE(studio.save());
  ASSERT_TRUE(studio.open_file(saved.string()));
  EXPECT_EQ(studio.scene().give_python_code(), read(saved));
}

TEST_F(StudioTest, AFailingFileLeavesTheModelAsItWas) {
  ASSERT_TRUE(studio.open_file(example.string()));
  const std::string model = studio.scene().give_python_code();
  const fs::path bad = dir / "bad.velm";
  std::ofstream(bad) << "s.new_point('X')\ns.new_point('X')\n";
  EXPECT_FALSE(studio.open_file(bad.string()));
  EXPECT_EQ(studio.gui().error_label()->text(),
            "ValueError: The name 'X' is already in use (line 2)");
  EXPECT_EQ(studio.scene().give_python_code(), model);
  EXPECT_EQ(studio.current_file(), example.string());
  EXPECT_FALSE(studio.open_file((dir / "missing.velm").string()));
  EXPECT_EQ(studio.scene().give_python_code(), model);

  // New empties the scene and puts its settings back.
  studio.scene().set_g(9.8);
  studio.new_model();
  EXPECT_TRUE(studio.scene()._nodes().empty());
  EXPECT_EQ(studio.scene().g(), 9.81);
  EXPECT_EQ(studio.current_file(), "");
}

TEST_F(StudioTest, TheReportMenuEditsTheOneReportOfTheScene) {
  QAction* edit = nullptr;
  for (QAction* menu : studio.gui().menuBar()->actions())
    if (menu->text() == "&Report")
      for (QAction* a : menu->menu()->actions())
        if (a->text() == "&Edit report...") edit = a;
  ASSERT_NE(edit, nullptr);
  edit->trigger();
  auto* editor = studio.gui().findChild<velm_reporting::gui::ReportEditor*>("report_editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->report().get(), &studio.report());
  EXPECT_EQ(studio.report()._scene.get(), &studio.scene());
  // New keeps the scene object, so the report stays on the model shown.
  studio.new_model();
  edit->trigger();
  EXPECT_EQ(&studio.edit_report(), editor);
  EXPECT_EQ(studio.report()._scene.get(), &studio.scene());
}

TEST_F(StudioTest, ASelectedShackleShowsItsPanelAndTakesAnotherKind) {
  studio.gui().run_code("Shackle(s, 'S1')", gui::guiEventType::MODEL_STRUCTURE_CHANGED);
  studio.gui().select_node(studio.scene().node("S1"));
  ASSERT_EQ(studio.gui().shown_panels().size(), 1u);
  auto* panel = dynamic_cast<velm_rigging_gui::EditShackle*>(studio.gui().shown_panels()[0]);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->ui.comboBox->currentText().startsWith("GP800 : "));

  const int gp400 = panel->ui.comboBox->findText("GP400 : ", Qt::MatchStartsWith);
  Q_EMIT panel->ui.comboBox->textActivated(panel->ui.comboBox->itemText(gp400));
  EXPECT_EQ(get_property(*studio.scene().node("S1"), "kind"), Value("GP400"));
  // The refill after the statement shows the new kind.
  EXPECT_TRUE(panel->ui.comboBox->currentText().startsWith("GP400 : "));
}

using velm_rigging::Cable2D;
using velm_rigging::RiggingString;
using velm_rigging_gui::HangLineEditWindow;
using velm_rigging_gui::RiggingStringEditor;

// The studio on the rigging-string example, shown with its console, as a user starts it.
class StudioEditWindowTest : public StudioTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(studio.open_file(rigging_example.string()));
    studio.gui().show();
    auto* console = studio.gui().findChild<QDockWidget*>("console_dock");
    ASSERT_TRUE(console != nullptr && console->isVisible());
  }
  void TearDown() override {
    HangLineEditWindow::solve_func_override() = nullptr;
    HangLineEditWindow::linearize_func_override() = nullptr;
  }

  std::shared_ptr<RiggingString> rig() {
    return std::dynamic_pointer_cast<RiggingString>(studio.scene().node("rig"));
  }
  RiggingStringEditor& rig_panel() {
    studio.gui().select_node(studio.scene().node("rig"));
    auto* panel = dynamic_cast<RiggingStringEditor*>(studio.gui().shown_panels().at(0));
    EXPECT_NE(panel, nullptr);
    return *panel;
  }
  // Presses "Define components" in the rig's panel and runs `act` on the edit window inside its
  // modal loop. A window that `act` left open is cancelled.
  void define_components(const std::function<void(HangLineEditWindow&)>& act) {
    RiggingStringEditor& panel = rig_panel();
    bool shown = false;
    QTimer::singleShot(0, &studio.gui(), [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<HangLineEditWindow*>(w); window && window->isVisible()) {
          shown = true;
          act(*window);
          if (window->isVisible()) window->cancel();
          return;
        }
    });
    QTest::mouseClick(panel.ui.pbEditModel, Qt::LeftButton);
    EXPECT_TRUE(shown);
    QCoreApplication::processEvents();
  }
  // Lets the window's events run until its background solve has ended and been handled.
  static bool solve_ends(HangLineEditWindow& w) {
    QElapsedTimer clock;
    clock.start();
    while (w.busy_solving && clock.elapsed() < 300000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    return !w.busy_solving;
  }
  std::string console_text() { return studio.gui().console_output()->toPlainText().toStdString(); }
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  const fs::path rigging_example = fs::path(VELM_SOURCE_DIR) / "examples/rigging_string.velm";
};

TEST_F(StudioEditWindowTest, TheEditWindowSolvesAgainAndAgainWhileTheConsoleShowsItsWorkersLines) {
  define_components([&](HangLineEditWindow& w) {
    ASSERT_TRUE(solve_ends(w));
    for (int i = 0; i < 3; ++i) {
      QTest::mouseClick(w.ui.pbApply, Qt::LeftButton);  // "Recalculate"
      ASSERT_TRUE(w.busy_solving);
      ASSERT_TRUE(solve_ends(w));
    }
    EXPECT_TRUE(w.ui.lbInfo->text().startsWith("Linearized properties: L0 = "));
    EXPECT_TRUE(w.ui.pbOK->isEnabled());
    w.ok();
  });
  // Each of the four linearisations wrote its line on the worker.
  EXPECT_EQ(count(console_text(), "Using (1/3)th of 330.0 mT to linearize model"), 4);
}

TEST_F(StudioEditWindowTest, SelectingSlingsAndGrommetsDuringSolvesReadsNothingTheWorkerWrites) {
  // Before it solves, the worker's rope loops write their routing into the model's cables again
  // and again, as each rebuild of the private scene makes them do once, and it rebuilds the scene
  // between: a read of a cable's routing on the GUI thread during the solve meets those writes.
  std::atomic<bool> widen{true};
  const std::shared_ptr<velm_rigging::Model2D> model = rig()->model;
  HangLineEditWindow::solve_func_override() = [&, model](velm::Scene& scene, const auto& feedback,
                                                         const auto& stop) {
    while (widen && !stop()) {
      for (int i = 0; i < 2000 && !stop(); ++i) {
        for (const velm::NodePtr& n : model->_rigging_nodes)
          if (const auto loop = std::dynamic_pointer_cast<velm_rigging::RopeLoop>(n))
            loop->set_reversed(loop->reversed());
      }
      if (!stop()) model->update_private_scene();
    }
    return HangLineEditWindow::default_solve_func()(scene, feedback, stop);
  };
  define_components([&](HangLineEditWindow& w) {
    const std::vector<std::shared_ptr<Cable2D>> cables = model->cables;
    ASSERT_EQ(cables.size(), 2u);
    for (int i = 0; i < 250; ++i) {
      ASSERT_TRUE(w.busy_solving);
      const auto& cable = cables[i % 2];
      w.rigging_item_selected(
          velm_rigging_gui::item_of<velm_rigging_gui::ViewCable>(cable->visual));
      ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Cable2D>>(w.editing));
      EXPECT_EQ(std::get<std::shared_ptr<Cable2D>>(w.editing), cable);
      EXPECT_EQ(w.ropeloop_widget->ui.leLength->text().toStdString(), cable->item->length.repr());
      // The solve goes on after the selection.
      EXPECT_TRUE(w.busy_solving);
      if (i % 25 != 0) continue;
      // The 2D view follows the slider and the 3D camera also while the worker solves.
      w.ui.hsScale->setSliderPosition(60 + i / 25);
      Q_EMIT w.ui.hsScale->sliderMoved(60 + i / 25);
      w.v->orbit(4.0, 0.0);
      QCoreApplication::processEvents();
    }
    widen = false;
    ASSERT_TRUE(solve_ends(w));
    EXPECT_TRUE(w.ui.lbInfo->text().startsWith("Linearized properties: L0 = "));
    // The routing table shows the grommet's routing of the solve that ended.
    w.rigging_item_selected(
        velm_rigging_gui::item_of<velm_rigging_gui::ViewCable>(cables[0]->visual));
    ASSERT_TRUE(cables[0]->routing.has_value());
    EXPECT_EQ(w.ropeloop_widget->ui.twRouting->rowCount(), int(cables[0]->routing->size()));
    w.cancel();
  });
}

// The length of a managed rope loop of the rig, from the node and from the rig's model item.
struct Lengths {
  std::string node, item;
};

TEST_F(StudioEditWindowTest, EditsOfTheManagedNodesAfterACancelReachTheModelAndTheSavedFile) {
  const auto lengths = [&](const std::string& name) {
    const auto loop = std::dynamic_pointer_cast<velm_rigging::RopeLoop>(studio.scene().node(name));
    const auto cable = loop->_model_reference.lock();
    return Lengths{loop->length().repr(), cable ? cable->item->length.repr() : "no item"};
  };
  define_components([](HangLineEditWindow& w) {
    ASSERT_TRUE(solve_ends(w));
    w.cancel();
  });

  // The grommet in its panel, as the user edits it; the sling by a statement.
  studio.gui().select_node(studio.scene().node("rig/Grommet1"));
  ASSERT_EQ(studio.gui().shown_panels().size(), 1u);
  auto* panel = dynamic_cast<velm_rigging_gui::RopeLoopEditor*>(studio.gui().shown_panels()[0]);
  ASSERT_NE(panel, nullptr);
  panel->editor.ui.leLength->setText("26");
  Q_EMIT panel->editor.ui.leLength->editingFinished();
  studio.gui().run_code("s['rig/Sling1'].length = 11", gui::guiEventType::MODEL_STRUCTURE_CHANGED);
  EXPECT_TRUE(studio.gui().error_label()->text().isEmpty());
  const std::vector<std::string> items{rig()->model->cables[0]->item->length.repr(),
                                       rig()->model->cables[1]->item->length.repr()};
  EXPECT_EQ(items, (std::vector<std::string>{"26", "11"}));

  // "Update to global geometry" builds the rig from its model again: the edits stay.
  QTest::mouseClick(rig_panel().ui.pbUpdateModel, Qt::LeftButton);
  for (const auto& [name, length] : std::vector<std::pair<std::string, std::string>>{
           {"rig/Grommet1", "26"}, {"rig/Sling1", "11"}}) {
    SCOPED_TRACE(name);
    const Lengths l = lengths(name);
    EXPECT_EQ(l.node, length);
    EXPECT_EQ(l.item, length);
  }
  const fs::path saved = dir / "saved.velm", again = dir / "again.velm";
  ASSERT_TRUE(studio.save_as(saved.string()));
  const std::string text = read(saved);
  EXPECT_NE(text.find("  length: 26\n"), std::string::npos);
  EXPECT_NE(text.find("  length: 11\n"), std::string::npos);
  const testing::Outcome run = testing::velm_cli({"run", saved.string(), "--save", again.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(read(again), text);
}

TEST_F(StudioEditWindowTest, ClosingTheEditWindowKeepsItsEditsAndRebuildsTheRig) {
  define_components([&](HangLineEditWindow& w) {
    ASSERT_TRUE(solve_ends(w));
    const std::shared_ptr<Cable2D> sling = rig()->model->cables.at(1);
    w.rigging_item_selected(velm_rigging_gui::item_of<velm_rigging_gui::ViewCable>(sling->visual));
    w.ropeloop_widget->ui.leLength->setText("12");
    Q_EMIT w.ropeloop_widget->ui.leLength->editingFinished();
    ASSERT_TRUE(solve_ends(w));
    // The title bar's close button.
    EXPECT_TRUE(w.close());
  });
  EXPECT_EQ(rig()->model->cables.at(1)->item->length.repr(), "12");
  const auto sling =
      std::dynamic_pointer_cast<velm_rigging::RopeLoop>(studio.scene().node("rig/Sling1"));
  ASSERT_NE(sling, nullptr);
  EXPECT_EQ(sling->length().repr(), "12");
  EXPECT_EQ(sling->_model_reference.lock(), rig()->model->cables.at(1));
  ASSERT_TRUE(studio.save_as((dir / "closed.velm").string()));
  EXPECT_NE(read(dir / "closed.velm").find("  length: 12\n"), std::string::npos);
}

TEST_F(StudioTest, Screenshot) {
  ASSERT_TRUE(studio.open_file(example.string()));
  ASSERT_TRUE(studio.solve_statics());
  studio.gui().select_node(studio.scene().node("Leg 1"));
  studio.gui().resize(1280, 800);
  studio.gui().show();
  studio.gui().view().zoom_all();
  QCoreApplication::processEvents();
  const std::string path = testing::save_screenshot(studio.gui(), "velm-studio");
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace velm::studio
