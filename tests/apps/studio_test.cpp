// Tests for apps/velm-studio/studio.cpp: opening, solving under the progress dialog, saving, and
// what a failing file leaves. Also the screenshot of the studio, docs/screenshots/velm-studio.png.
#include "apps/velm-studio/studio.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/apps/cli_outcome.h"
#include "tests/support/gui_support.h"
#include "velm/scene/frame.h"
#include "velm_rigging/gui/editors/shackle_editor.h"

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
  // The report's pages name the file the model is in.
  EXPECT_EQ(studio.report().model_file, saved.string());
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
  EXPECT_EQ(studio.report().model_file, example.string());
  EXPECT_FALSE(studio.open_file((dir / "missing.velm").string()));
  EXPECT_EQ(studio.scene().give_python_code(), model);

  // New empties the scene and puts its settings back.
  studio.scene().set_g(9.8);
  studio.new_model();
  EXPECT_TRUE(studio.scene()._nodes().empty());
  EXPECT_EQ(studio.scene().g(), 9.81);
  EXPECT_EQ(studio.current_file(), "");
  EXPECT_EQ(studio.report().model_file, "");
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
