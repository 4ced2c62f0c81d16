// Tests for apps/velm-studio/studio.cpp: opening, solving under the progress dialog, saving, what
// a failing file leaves, the title's modified mark, the save prompt before the model goes, which
// messages stay, and the smoke run; the rigging-string edit window opened from the studio's own
// main window (its console shown) while its worker solves. Also the screenshots of the studio
// (docs/screenshots/velm-studio*.png).
#include "apps/velm-studio/studio.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/apps/cli_outcome.h"
#include "tests/apps/studio_picture.h"
#include "tests/support/gui_support.h"
#include "tests/support/test_support.h"
#include "tests/velm_reporting/pdf/pdf_reading.h"
#include "velm/core/channels.h"
#include "velm/core/value.h"
#include "velm/core/version.h"
#include "velm/gui/wheel_guard.h"
#include "velm/gui/widget_helpers.h"
#include "velm/scene/frame.h"
#include "velm_rigging/gui/editors/hang_line_edit_window.h"
#include "velm_rigging/gui/editors/hang_line_node_editor.h"
#include "velm_rigging/gui/editors/rope_loop_editor.h"
#include "velm_rigging/gui/editors/shackle_editor.h"
#include "velm_rigging/gui/gui_grip_setup.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/nodes/shackle.h"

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
  StudioTest() : dir(testing::new_scratch_folder("velm_studio_")) {}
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

  // The action of that text in the menu of that title.
  QAction& menu_action(const QString& menu_title, const QString& text) {
    for (QAction* menu : studio.gui().menuBar()->actions())
      if (menu->text() == menu_title)
        for (QAction* a : menu->menu()->actions())
          if (a->text() == text) return *a;
    throw std::runtime_error("no action " + text.toStdString() + " in " + menu_title.toStdString());
  }
  QAction& file_action(const QString& text) { return menu_action("&File", text); }
  // The folder a file dialog that `action` opens starts in, and the file it names; the dialog is
  // cancelled.
  std::pair<fs::path, std::string> dialog_start(QAction& action) {
    return dialog_start([&] { action.trigger(); });
  }
  std::pair<fs::path, std::string> dialog_start(const std::function<void()>& open) {
    std::pair<fs::path, std::string> start;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      start.first = dialog->directory().absolutePath().toStdString();
      const QStringList selected = dialog->selectedFiles();
      if (!selected.isEmpty()) start.second = QFileInfo(selected.front()).fileName().toStdString();
      dialog->reject();
    });
    open();
    QCoreApplication::processEvents();
    return start;
  }
  std::string title() { return testing::shown_title(studio.gui()); }
  std::string title_of(const fs::path& file, bool modified) {
    return "velm-studio - " + file.string() + (modified ? "*" : "");
  }

  // What the save prompt showed while `action` ran; it was answered with `answer`.
  struct Prompt {
    int shown = 0;
    std::string text;
    std::vector<std::string> buttons;
  };
  Prompt answering(QMessageBox::StandardButton answer, const std::function<void()>& action,
                   const std::function<void(QMessageBox&)>& look = {}) {
    Prompt seen;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      ++seen.shown;
      seen.text = box->text().toStdString();
      for (QAbstractButton* b : box->buttons()) seen.buttons.push_back(b->text().toStdString());
      std::sort(seen.buttons.begin(), seen.buttons.end());
      if (look) look(*box);
      box->button(answer)->click();
    });
    action();
    QCoreApplication::processEvents();  // the timer, when no prompt ran it
    return seen;
  }
  // What the questions and the file dialog showed while `action` ran: each question is answered
  // with the button of the next text of `answers` (Cancel when they run out), and a file dialog
  // opens `chosen` (none: it is cancelled).
  struct Questions {
    std::vector<std::string> asked;
    std::vector<std::vector<std::string>> buttons;
    bool offered = false;
  };
  Questions answering_in_turn(std::vector<QString> answers, const std::function<void()>& action,
                              const std::optional<fs::path>& chosen = std::nullopt) {
    Questions seen;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.asked.push_back(box->text().toStdString());
        std::vector<std::string> texts;
        for (QAbstractButton* b : box->buttons()) texts.push_back(b->text().toStdString());
        std::sort(texts.begin(), texts.end());
        seen.buttons.push_back(texts);
        const QString answer = answers.empty() ? QString("Cancel") : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        for (QAbstractButton* b : box->buttons())
          if (b->text() == answer) return b->click();
      } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        seen.offered = true;
        if (!chosen) return files->reject();
        // Typed into the dialog's name field, as a user does.
        files->findChild<QLineEdit*>("fileNameEdit")
            ->setText(QString::fromStdString(chosen->string()));
        static_cast<QDialog*>(files)->accept();
      }
    });
    look.start();
    action();
    return seen;
  }
  // A console statement, as the user types it.
  void console(const std::string& statement) {
    studio.gui().console_input()->setText(QString::fromStdString(statement));
    QTest::keyClick(studio.gui().console_input(), Qt::Key_Return);
  }
  fs::path copy_of(const fs::path& source, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(source, to);
    return to;
  }
  // The four-grommet lift as <name>.velm in the scratch folder, with <name>.sections beside it: an
  // analysis without CoG variations or friction load cases, with local friction, and the further
  // `settings` ("'AutoSkew': False, "; without skew variations it runs one load case).
  fs::path four_grommets(const std::string& name, const std::string& settings) {
    std::ofstream(dir / (name + ".sections"))
        << "[('TackleStudySection', {" << settings
        << "'DoCoGVariation': False, 'DoFriction': False, 'GripSetup': {'Grommet 1': -1, "
           "'Grommet 2': -1, 'Grommet 3': -1, 'Grommet 4': -1}})]\n";
    return copy_of(fs::path(VELM_SOURCE_DIR) / "tests/apps/four_grommets.velm",
                   dir / (name + ".velm"));
  }

  fs::path dir;
  const fs::path example = fs::path(VELM_SOURCE_DIR) / "examples/four_leg_lift.velm";
  const fs::path sling_lift = fs::path(VELM_SOURCE_DIR) / "examples/sling_lift.velm";
  const fs::path rigging_string = fs::path(VELM_SOURCE_DIR) / "examples/rigging_string.velm";
  Studio studio;
};

// The edit window's worker, scripted for as long as it lives: it solves nothing and says nothing.
class QuietEditWindowWorker {
 public:
  QuietEditWindowWorker() {
    using velm_rigging_gui::HangLineEditWindow;
    HangLineEditWindow::solve_func_override() = [](Scene&, const auto&, const auto&) {
      return true;
    };
    HangLineEditWindow::linearize_func_override() = [](velm_rigging::Model2D&, const auto&,
                                                       const velm_rigging::ViewHeights&) {
      return std::optional<bool>(true);
    };
  }
  ~QuietEditWindowWorker() {
    velm_rigging_gui::HangLineEditWindow::solve_func_override() = nullptr;
    velm_rigging_gui::HangLineEditWindow::linearize_func_override() = nullptr;
  }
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

TEST_F(StudioTest, KeysTypedWhileTheSolveRunsNeverPressStopButAStopTheUserChoseDoes) {
  studio.gui().show();
  // What the user does while the dialog is up: keys go where the window system sends them, to the
  // window it made active.
  const auto type = [](const QString& text) {
    for (const QChar c : text) QTest::keyClick(QGuiApplication::focusWindow(), c.toLatin1());
  };
  const auto press = [](Qt::Key key) { QTest::keyClick(QGuiApplication::focusWindow(), key); };
  struct Row {
    const char* what;
    std::function<void(QProgressDialog&)> user;
    bool stops;
  };
  const std::vector<Row> rows = {
      {"a statement typed on, with its blanks and Enter",
       [&](QProgressDialog&) {
         type("s['Module'].fixed = True");
         press(Qt::Key_Return);
       },
       false},
      {"Escape and Enter", [&](QProgressDialog&) { press(Qt::Key_Escape), press(Qt::Key_Enter); },
       false},
      {"Tab onto Stop, then a blank",
       [&](QProgressDialog&) {
         press(Qt::Key_Tab);
         type(" ");
       },
       true},
      {"a click on Stop",
       [](QProgressDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>(), Qt::LeftButton); },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(studio.open_file(example.string()));
    // The user was typing a statement when the solve started.
    studio.gui().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&studio.gui()));
    studio.gui().console_input()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), studio.gui().console_input());
    const Vector3 before = module_position();
    when_dialog_shows([&](QProgressDialog& d) {
      // The keys that follow go to the dialog, made the active window when it showed.
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &d; }));
      row.user(d);
    });
    EXPECT_EQ(studio.solve_statics(), !row.stops);
    EXPECT_EQ(module_position() == before, row.stops);
  }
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

// Save As refuses what `velm run --save` refuses: a file the model read (its crane's definition),
// with which it would no longer run, and a name that the models would read as a shackle catalogue.
// The file and the model stay as they were.
TEST_F(StudioTest, SaveAsRefusesAFileTheModelReadAndACatalogueName) {
  const fs::path crane = dir / "my.crane.csv";
  fs::copy_file(fs::path(VELM_DEFAULT_RESOURCE_DIR) / "example.crane.csv", crane);
  const fs::path model = dir / "m.velm";
  std::ofstream(model) << "c = Crane(s, 'crane')\nc.path = 'res: my.crane.csv'\n";
  ASSERT_TRUE(studio.open_file(model.string()));
  const std::string definition = read(crane);
  const fs::path catalogue = dir / "extra_shackle_data.csv";
  const struct {
    fs::path path;
    std::string message;
  } rows[] = {
      {crane, "ValueError: " + crane.string() +
                  " is the same file as the model's resource res: my.crane.csv"},
      {catalogue, "ValueError: " + catalogue.string() +
                      ": a file whose name ends in \"shackle_data.csv\" is read as a shackle "
                      "catalogue by the models in its folder and in the folders above it; choose "
                      "another name"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.string());
    EXPECT_FALSE(studio.save_as(row.path.string()));
    EXPECT_EQ(studio.gui().error_label()->text().toStdString(), row.message);
    EXPECT_EQ(studio.current_file(), model.string());
  }
  EXPECT_EQ(read(crane), definition);
  EXPECT_FALSE(fs::exists(catalogue));
  EXPECT_TRUE(studio.save_as((dir / "saved.velm").string()));
}

TEST_F(StudioTest, AFailingFileLeavesTheModelAsItWas) {
  ASSERT_TRUE(studio.open_file(example.string()));
  const std::string model = studio.scene().give_python_code();
  const fs::path bad = dir / "bad.velm";
  std::ofstream(bad) << "s.new_point('X')\ns.new_point('X')\n";
  EXPECT_FALSE(studio.open_file(bad.string()));
  EXPECT_EQ(
      studio.gui().error_label()->text().toStdString(),
      "Could not open " + bad.string() + ": ValueError: The name 'X' is already in use (line 2)");
  EXPECT_EQ(studio.gui().statusBar()->currentMessage().toStdString(),
            studio.gui().error_label()->text().toStdString());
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

// A failure's hint stands on the line after it, the line of the file after the message, in the
// error line and the status line alike.
TEST_F(StudioTest, AFailedOpensHintStandsOnTheLineAfterIt) {
  const fs::path bad = dir / "hinted.velm";
  std::ofstream(bad) << "s.new_point('Skid')\ns['skid'].x = 1\n";
  EXPECT_FALSE(studio.open_file(bad.string()));
  const std::string shown = "Could not open " + bad.string() +
                            ": ValueError: No node with name 'skid' (line 2)\nhint: did you mean "
                            "'Skid'?";
  EXPECT_EQ(studio.gui().error_label()->text().toStdString(), shown);
  EXPECT_EQ(studio.gui().statusBar()->currentMessage().toStdString(), shown);
}

// A file of another kind opened as the model is refused by what it is, in the words of the
// command line, with the studio's way to use it: not run as a model script (a SyntaxError), nor
// opened as an empty model (a sections file). The model shown stays, and nothing is written.
TEST_F(StudioTest, AFileOfAnotherKindOpenedSaysWhatItIsAndKeepsTheModel) {
  ASSERT_TRUE(studio.open_file(example.string()));
  const std::string model = studio.scene().give_python_code();
  const std::string shown_title = title();
  struct Row {
    const char* name;
    std::string text;
    std::string said;  // after "<file> is "
  };
  const Row rows[] = {
      {"lift.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n",
       "a PDF file, not a model script: Report > Edit report... writes one with \"Produce "
       "PDF...\", the report of the model shown; open the model script"},
      {"lift.sections", "[('TackleStudySection', {'lifted_object_mass_node_name': 'Module'})]\n",
       "a sections file, not a model script: give it to the report of a model: open the model "
       "script, then Report > Edit report... and \"Open sections...\""},
      {"shackle_data.csv", "kind,description,WLL [t],MBL [t]\nGP9,x,9,54\n",
       "a shackle catalogue, not a model script: a model reads every file whose name ends in "
       "\"shackle_data.csv\" in its folder and the folders below it; open that model"},
      {"beam.crossyoke.csv", "# a beam\n[settings],key,value\n",
       "the definition file of a lifting beam, not a model script: a model loads it into a lifting "
       "beam, CrossYoke(s, 'Beam') and then s['Beam'].path = 'res: beam.crossyoke.csv'; open that "
       "model"},
  };
  for (const Row& row : rows) std::ofstream(dir / row.name, std::ios::binary) << row.text;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = (dir / row.name).string();
    studio.gui().console_output()->clear();
    EXPECT_FALSE(studio.open_file(file));
    const std::string said = "Could not open " + file + ": " + file + " is " + row.said;
    EXPECT_EQ(studio.gui().error_label()->text().toStdString(), said);
    EXPECT_EQ(studio.gui().statusBar()->currentMessage().toStdString(), said);
    EXPECT_EQ(studio.gui().console_output()->toPlainText().toStdString(), "Error: " + said);
    EXPECT_EQ(studio.scene().give_python_code(), model);
    EXPECT_EQ(studio.current_file(), example.string());
    EXPECT_EQ(title(), shown_title);
  }
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"beam.crossyoke.csv", "lift.pdf", "lift.sections",
                                             "shackle_data.csv"}));
  for (const Row& row : rows) EXPECT_EQ(read(dir / row.name), row.text) << row.name;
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

TEST_F(StudioTest, TheConsoleShowsTheLinesARiggingStringPrintsWhileItLoadsOnlyOnRequest) {
  QPlainTextEdit* output = studio.gui().console_output();
  ASSERT_TRUE(studio.open_file(rigging_string.string()));
  QCoreApplication::processEvents();
  EXPECT_FALSE(output->toPlainText().contains("length = ")) << output->toPlainText().toStdString();
  console("print('result')");
  EXPECT_EQ(output->toPlainText().toStdString(),
            "Opened " + rigging_string.string() + "\nprint('result')\nresult");

  studio.gui().details_box()->setChecked(true);
  ASSERT_TRUE(studio.open_file(rigging_string.string()));
  QCoreApplication::processEvents();
  EXPECT_TRUE(output->toPlainText().contains("length = "));
}

TEST_F(StudioTest, TheConsoleShowsTheValueOfAnExpressionAndNothingForNoneOrAnAssignment) {
  ASSERT_TRUE(studio.open_file((fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.velm").string()));
  ASSERT_TRUE(studio.solve_statics());
  QPlainTextEdit* output = studio.gui().console_output();
  struct Row {
    const char* statement;
    const char* shown;  // below the statement; none: nothing
  };
  const Row rows[] = {
      {"s['Sling 2'].length / 3", "3.3333333333333335"}, {"s['Sling 2'].name", "'Sling 2'"},
      {"(s['Sling 2'].length, None)", "(10.0, None)"},   {"None", nullptr},
      {"print(s['Sling 2'].name)", "Sling 2"},           {"x = s['Sling 2'].tension", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statement);
    output->clear();
    console(row.statement);
    EXPECT_EQ(output->toPlainText().toStdString(),
              std::string(row.statement) + (row.shown ? "\n" + std::string(row.shown) : ""));
    EXPECT_TRUE(studio.gui().error_label()->text().isEmpty());
  }
  // What a panel hands over shows no value.
  output->clear();
  studio.gui().run_code("s['Sling 2'].tension");
  EXPECT_EQ(output->toPlainText().toStdString(), "s['Sling 2'].tension");
}

TEST_F(StudioTest, OpenAndSaveAsStartInTheModelsFolderAndSaveAsHasItsShortcut) {
  EXPECT_EQ(file_action("Save &As...").shortcut(), QKeySequence("Ctrl+Shift+S"));
  const fs::path model = copy_of(example, dir / "models" / "lift.velm");
  ASSERT_TRUE(studio.open_file(model.string()));
  EXPECT_EQ(dialog_start(file_action("&Open...")).first, model.parent_path());
  EXPECT_EQ(dialog_start(file_action("Save &As...")),
            std::make_pair(model.parent_path(), std::string("lift.velm")));
  // The dialogs were cancelled: the model and its file stay.
  EXPECT_EQ(studio.current_file(), model.string());
}

TEST_F(StudioTest, EditReportStartsAnEmptyReportFromTheSectionsFileBesideTheModel) {
  const fs::path model = copy_of(example, dir / "lift.velm");
  ASSERT_TRUE(studio.open_file(model.string()));
  QAction& edit = menu_action("&Report", "&Edit report...");
  edit.trigger();
  auto* editor = studio.gui().findChild<velm_reporting::gui::ReportEditor*>("report_editor");
  ASSERT_NE(editor, nullptr);
  // No sections file: the report stays empty.
  EXPECT_EQ(editor->section_list()->count(), 0);

  const fs::path sections =
      copy_of(fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.sections", dir / "lift.sections");
  edit.trigger();
  EXPECT_EQ(editor->section_list()->count(), 1);
  EXPECT_EQ(editor->status_line()->text().toStdString(), "Opened " + sections.string());
  // Sections the user has are kept.
  editor->add_section("Rigging : DNV/IMCA analysis");
  edit.trigger();
  EXPECT_EQ(editor->section_list()->count(), 2);
}

TEST_F(StudioTest, TheStudioFitsA1280By720ScreenWithItsConsoleLineAndStatusBarShown) {
  const QRect screen(0, 0, 1280, 720);
  gui::Gui& window = studio.gui();
  window.fit_to_screen(screen);
  ASSERT_TRUE(studio.open_file(example.string()));
  window.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(screen.contains(window.frameGeometry()))
      << window.frameGeometry().width() << " x " << window.frameGeometry().height();
  EXPECT_EQ(testing::not_shown_whole(window, {window.console_input(), window.statusBar(),
                                              window.details_box(), window.tree()}),
            std::vector<std::string>{});
  // The dock keeps at most half of the window for the panels.
  EXPECT_LE(window.node_dock()->width(), window.width() / 2 + 1);
}

TEST_F(StudioTest, EveryPanelShowsWholeInTheDockAtItsOpeningWidthOnAFullHdScreen) {
  gui::Gui& window = studio.gui();
  window.fit_to_screen(QRect(0, 0, 1920, 1080));
  window.show();
  const int opening_width = window.node_dock()->width();
  auto* scroll = window.findChild<QScrollArea*>("panel_scroll");
  ASSERT_NE(scroll, nullptr);
  int selected = 0;
  for (const fs::path& model : {example, rigging_string}) {
    ASSERT_TRUE(studio.open_file(model.string()));
    for (const NodePtr& node : studio.scene()._nodes()) {
      if (node->manager()) continue;
      window.select_node(node);
      QCoreApplication::processEvents();
      ++selected;
      EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
          << node->name() << ": " << scroll->widget()->sizeHint().width() << " in "
          << scroll->viewport()->width();
    }
  }
  EXPECT_GT(selected, 10);
  EXPECT_EQ(window.node_dock()->width(), opening_width);
}

// The sling's fields are one widget for the process, which the rigging string's edit window
// borrows and hands back hidden: a window made after that still makes its dock as wide as the
// sling's panel needs.
TEST_F(StudioTest, AWindowMadeAfterTheEditWindowHandedBackTheSlingsFieldsShowsThemWhole) {
  velm_rigging_gui::RopeLoopEditWidget::Instance()._widget->hide();
  Studio later;
  gui::Gui& window = later.gui();
  window.fit_to_screen(QRect(0, 0, 1920, 1080));
  window.show();
  ASSERT_TRUE(later.open_file((fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.velm").string()));
  window.select_node(later.scene().node("Sling 2"));
  QCoreApplication::processEvents();
  auto* scroll = window.findChild<QScrollArea*>("panel_scroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
      << scroll->widget()->sizeHint().width() << " in " << scroll->viewport()->width();
}

TEST_F(StudioTest, ClosedDocksComeBackFromTheViewMenu) {
  studio.gui().show();
  for (const QString title : {"Properties", "Console"}) {
    auto* dock = qobject_cast<QDockWidget*>(
        title == "Console" ? studio.gui().findChild<QDockWidget*>("console_dock")
                           : studio.gui().node_dock());
    ASSERT_NE(dock, nullptr);
    dock->close();
    QCoreApplication::processEvents();
    ASSERT_FALSE(dock->isVisible());
    menu_action("&View", title).trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dock->isVisible()) << title.toStdString();
  }
}

TEST_F(StudioTest, TheReportEditorOpensInsideTheScreen) {
  studio.gui().show();
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  QCoreApplication::processEvents();
  const QRect available = studio.gui().screen()->availableGeometry();
  EXPECT_TRUE(available.contains(editor.frameGeometry()))
      << editor.frameGeometry().x() << "," << editor.frameGeometry().y() << " "
      << editor.frameGeometry().width() << " x " << editor.frameGeometry().height();
}

// As it opens on a full-HD screen and on a small one, the report editor shows the analysis
// section's page in its whole width (lower than the page, the screen lets it scroll downwards
// only), and stays above the main window: a dialog's window, transient for it. A status message
// over several lines takes its height from the page: no button moves. Its screenshots are
// report-editor-1920x1080.png and report-editor-1280x720.png.
TEST_F(StudioTest, TheReportEditorOpensShowingItsPagesWholeAboveTheMainWindow) {
  const fs::path model = copy_of(example, dir / "lift.velm");
  copy_of(fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.sections", dir / "lift.sections");
  ASSERT_TRUE(studio.open_file(model.string()));
  studio.gui().show();
  menu_action("&Report", "&Edit report...").trigger();
  QCoreApplication::processEvents();
  auto* editor = studio.gui().findChild<velm_reporting::gui::ReportEditor*>("report_editor");
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->shown_editor(), nullptr);
  EXPECT_EQ(editor->windowType(), Qt::Dialog);
  ASSERT_NE(editor->windowHandle(), nullptr);
  EXPECT_EQ(editor->windowHandle()->transientParent(), studio.gui().windowHandle());

  auto* area = editor->findChild<QScrollArea*>("page_area");
  ASSERT_NE(area, nullptr);
  const QWidget* page = editor->shown_editor()->widget();
  std::vector<const QWidget*> side{editor->section_list()};
  for (QPushButton* button : editor->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    side.push_back(button);
  ASSERT_EQ(side.size(), 6u);
  for (const auto& [screen, name] : {std::pair{QRect(0, 0, 1920, 1080), "report-editor-1920x1080"},
                                     std::pair{QRect(0, 0, 1280, 720), "report-editor-1280x720"}}) {
    SCOPED_TRACE(name);
    editor->fit_to_screen(screen);
    editor->status_line()->clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen.contains(editor->frameGeometry()))
        << editor->frameGeometry().width() << " x " << editor->frameGeometry().height();
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_GE(page->width(), page->sizeHint().width());
    // Where the screen is high enough, the page shows whole.
    EXPECT_EQ(area->verticalScrollBar()->isVisible(),
              page->sizeHint().height() > area->viewport()->height());
    EXPECT_EQ(testing::not_shown_whole(*editor, side), std::vector<std::string>{});
    testing::save_window_screenshot(*editor, name);

    std::vector<QRect> placed;
    for (const QWidget* w : side) placed.emplace_back(w->mapTo(editor, QPoint(0, 0)), w->size());
    // A message over several lines.
    ASSERT_FALSE(editor->open_sections(
        (dir / QString("no such folder ").repeated(20).toStdString() / "lift.sections").string()));
    QCoreApplication::processEvents();
    EXPECT_GE(editor->status_line()->height(), 2 * editor->status_line()->fontMetrics().height());
    EXPECT_EQ(testing::not_shown_whole(*editor, {editor->status_line()}),
              std::vector<std::string>{});
    for (std::size_t i = 0; i < side.size(); ++i)
      EXPECT_EQ(QRect(side[i]->mapTo(editor, QPoint(0, 0)), side[i]->size()), placed[i])
          << side[i]->objectName().toStdString();
  }
}

TEST_F(StudioTest, TheSlingPanelShowsItsRoutingAndTheEstimatesOfItsEstimatedEntries) {
  ASSERT_TRUE(studio.open_file(rigging_string.string()));
  studio.gui().show();
  studio.gui().select_node(studio.scene().node("rig/Sling1"));
  ASSERT_EQ(studio.gui().shown_panels().size(), 1u);
  auto* panel = dynamic_cast<velm_rigging_gui::RopeLoopEditor*>(studio.gui().shown_panels()[0]);
  ASSERT_NE(panel, nullptr);
  QCoreApplication::processEvents();
  velm_rigging_gui::RopeLoopEditWidget& w = panel->editor;

  // One row per connection of the sling, as the edit window shows them.
  const auto loop =
      std::dynamic_pointer_cast<velm_rigging::RopeLoop>(studio.scene().node("rig/Sling1"));
  ASSERT_EQ(loop->connections().size(), 2u);
  studio.gui().run_code("s['rig/Sling1'].reversed = (False, True)",
                        gui::guiEventType::SELECTED_NODE_MODIFIED);
  ASSERT_TRUE(studio.gui().error_label()->text().isEmpty())
      << studio.gui().error_label()->text().toStdString();
  std::vector<std::string> rows;
  for (int i = 0; i < w.ui.twRouting->rowCount(); ++i)
    rows.push_back(w.ui.twRouting->item(i, 0)->text().toStdString());
  EXPECT_EQ(rows, (std::vector<std::string>{"False", "True"}));

  // EA, MBL and kg/m hold -1 in the example, the diameter and the eyes are given.
  const auto estimate = [&](const QLineEdit* entry) {
    auto* label = w._widget->findChild<QLabel*>("estimate_" + entry->objectName());
    EXPECT_NE(label, nullptr) << entry->objectName().toStdString();
    return label && label->isVisible() ? label->text().toStdString() : std::string("(hidden)");
  };
  const auto expect_estimated = [&](const QLineEdit* entry) {
    EXPECT_EQ(entry->text(), "-1");
    EXPECT_TRUE(QString::fromStdString(estimate(entry))
                    .contains(QRegularExpression("^\u2248 [0-9]+\\.[0-9]{3}$")))
        << entry->objectName().toStdString() << ": " << estimate(entry);
    // The label sits beside its entry.
    EXPECT_EQ(w._widget->findChild<QLabel*>("estimate_" + entry->objectName())->parentWidget(),
              entry->parentWidget());
  };
  for (const QLineEdit* entry : {w.ui.leEA, w.ui.leMBL, w.ui.leKgm}) expect_estimated(entry);
  for (const QLineEdit* entry : {w.ui.leDiameter, w.ui.leEyeA, w.ui.leSpliceB})
    EXPECT_EQ(estimate(entry), "(hidden)") << entry->objectName().toStdString();

  // A value given hides its estimate; a record with an eye to be estimated shows that one.
  studio.gui().run_code("s['rig/Sling1'].EA = 5000", gui::guiEventType::SELECTED_NODE_MODIFIED);
  EXPECT_EQ(w.ui.leEA->text(), "5000");
  EXPECT_EQ(estimate(w.ui.leEA), "(hidden)");
  velm_rigging::RopeLoopUserProperties record = *loop->data();
  record.eyeA_length = -1;
  w.set_data(record);
  expect_estimated(w.ui.leEyeA);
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

TEST_F(StudioTest, TheSmokeRunOpensSolvesAndClosesAModelWithoutSavingIt) {
  const fs::path model = dir / "four_leg_lift.velm";
  fs::copy_file(example, model);
  const std::string text = read(model);
  std::ostringstream err;
  EXPECT_EQ(run_smoke(model.string(), err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(read(model), text);
  // The smoke run's window is gone; the fixture's studio was never shown.
  const QWidgetList windows = QApplication::topLevelWidgets();
  EXPECT_TRUE(
      std::none_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); }));
}

// The program a user runs, in a process of its own: Qt's note that XDG_RUNTIME_DIR is not set
// stands nowhere in what it prints.
TEST_F(StudioTest, TheProgramSaysNothingOfQtsRuntimeFolder) {
  const fs::path err = dir / "err.txt";
  // (A sanitizer build would add what its leak check left out.)
  const std::string command =
      "env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=print_suppressions=0 '" +
      std::string(VELM_STUDIO_PROGRAM) + "' --smoke '" + example.string() + "' > /dev/null 2> '" +
      err.string() + "'";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
  // The offscreen platform's own notes on each window it cannot size from its hints or raise (the
  // report editor) are left out: a desktop's platform does both and says nothing.
  std::string printed = read(err);
  for (const std::string platform_note : {"This plugin does not support propagateSizeHints()\n",
                                          "This plugin does not support raise()\n"})
    for (size_t at; (at = printed.find(platform_note)) != std::string::npos;)
      printed.erase(at, platform_note.size());
  EXPECT_EQ(printed, "");
}

// The program a user runs, with no display and no Qt platform chosen: the help and the version
// are printed without a window, and a model to show is refused with a message, never Qt's abort;
// an unknown option or a second file is a usage error.
TEST_F(StudioTest, TheProgramPrintsHelpAndVersionWithoutADisplayAndSaysWhenItHasNone) {
  const auto run = [this](const std::string& args) {
    const fs::path out = dir / "out.txt";
    const fs::path err = dir / "err.txt";
    const std::string command =
        "env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY LSAN_OPTIONS=print_suppressions=0 '" +
        std::string(VELM_STUDIO_PROGRAM) + "' " + args + " > '" + out.string() + "' 2> '" +
        err.string() + "'";
    const int code = WEXITSTATUS(std::system(command.c_str()));
    return testing::Outcome{code, read(out), read(err)};
  };
  const std::string no_display =
      "velm-studio: no display to show the windows on: DISPLAY and WAYLAND_DISPLAY are not set. "
      "Run it in a desktop session, or choose a Qt platform with QT_QPA_PLATFORM (offscreen shows "
      "nothing)\n";
  const std::string model = "'" + example.string() + "'";
  const std::string version_line = std::string("velm-studio ") + version() + "\n";
  const std::string usage =
      "usage: velm-studio [FILE]\n       velm-studio --smoke FILE\n       velm-studio -h | --help "
      "| --version\n";
  const struct {
    std::string args;
    int code;
    std::string out;  // the whole standard output, or with `usage` what it starts with
    bool usage;
    std::string err;
  } rows[] = {
      {"--help", 0, "usage: velm-studio [FILE]\n       velm-studio --smoke FILE\n", true, ""},
      {"-h", 0, "usage: velm-studio [FILE]\n", true, ""},
      {"--version", 0, version_line, false, ""},
      {model + " --version", 0, version_line, false, ""},
      {model, 1, "", false, no_display},
      {"--smoke " + model, 1, "", false, no_display},
      // Anything else is a usage error, without a window.
      {"--bogus", 2, "", false, usage + "velm-studio: error: unrecognized argument: --bogus\n"},
      {model + " " + model, 2, "", false,
       usage + "velm-studio: error: unrecognized argument: " + example.string() + "\n"},
      {"--smoke", 2, "", false, usage + "velm-studio: error: --smoke needs a file name\n"},
      {"--smoke " + model + " --smoke " + model, 2, "", false,
       usage + "velm-studio: error: --smoke given twice\n"},
      {"--smoke --smoke", 2, "", false,
       usage + "velm-studio: error: --smoke needs a file name, got the option --smoke\n"},
      {"--smok " + model, 2, "", false,
       usage + "velm-studio: error: unrecognized argument: --smok; did you mean '--smoke'?\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args);
    const testing::Outcome r = run(row.args);
    EXPECT_EQ(r.code, row.code);
    if (row.usage)
      EXPECT_TRUE(r.out.starts_with(row.out)) << r.out;
    else
      EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
  }
  // The help names every way to run the program and what its windows need.
  const std::string help = run("--help").out;
  for (const char* text : {"--smoke FILE", "--version", "DISPLAY", "WAYLAND_DISPLAY",
                           "QT_QPA_PLATFORM", "comments are not kept"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST_F(StudioTest, TheSmokeRunNamesTheStepThatFailedAndWhy) {
  struct Row {
    const char* model;  // none: a file that does not exist
    std::string err;
  };
  const std::string missing = (dir / "missing.velm").string();
  const Row rows[] = {
      {nullptr, "velm-studio: open failed: Could not open " + missing +
                    ": FileNotFoundError: [Errno 2] No such file or directory: '" + missing +
                    "'\n"},
      {"s.new_point('X')\ns.new_point('X')\n",
       "velm-studio: open failed: Could not open " + (dir / "model.velm").string() +
           ": ValueError: The name 'X' is already in use (line 2)\n"},
      {"s.new_rigidbody('B', mass=1e200, fixed=False)\n",
       "velm-studio: solve failed: Statics did not converge: forces beyond the range that can be "
       "computed\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    const fs::path model = row.model ? dir / "model.velm" : fs::path(missing);
    if (row.model) std::ofstream(model) << row.model;
    std::ostringstream err;
    EXPECT_EQ(run_smoke(model.string(), err), 1);
    EXPECT_EQ(err.str(), row.err);
  }
}

// The smoke run uses the edit window of the example's rig with the worker's real solves: the first,
// a second during which the sling and the grommet are selected, and the close that keeps the rig;
// then once more, closed with a loose item, which leaves the rig as it was. A rig whose solve
// fails is named with the window's reason.
TEST_F(StudioTest, TheSmokeRunUsesTheEditWindowOfEachRiggingString) {
  using velm_rigging_gui::HangLineEditWindow;
  const fs::path model = copy_of(rigging_string, dir / "rig.velm");
  const std::string text = read(model);
  std::atomic<int> linearisations{0};
  bool linearises = true;
  HangLineEditWindow::linearize_func_override() = [&](velm_rigging::Model2D& m, const auto& stop,
                                                      const velm_rigging::ViewHeights& view) {
    ++linearisations;
    if (!linearises) return std::optional<bool>(false);
    return HangLineEditWindow::default_linearize_func()(m, stop, view);
  };
  std::ostringstream err;
  EXPECT_EQ(run_smoke(model.string(), err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(read(model), text);
  EXPECT_GE(linearisations, 2);

  linearises = false;
  std::ostringstream failed;
  EXPECT_EQ(run_smoke(model.string(), failed), 1);
  EXPECT_EQ(failed.str(),
            "velm-studio: edit window failed: the edit window of rig: its solve failed: Deriving "
            "linearized properties failed\n");
  HangLineEditWindow::linearize_func_override() = nullptr;
}

TEST_F(StudioTest, TheTitleMarksAModelThatAnyStatementEditWindowOrSolveChangedUntilItIsSaved) {
  const QuietEditWindowWorker quiet;
  studio.gui().show();
  EXPECT_EQ(title(), "velm-studio - Untitled");
  const auto select = [&](const char* name) {
    studio.gui().select_node(studio.scene().node(name));
  };
  const auto edit_window = [&](bool ok) {
    select("rig");
    auto* panel =
        dynamic_cast<velm_rigging_gui::RiggingStringEditor*>(studio.gui().shown_panels().at(0));
    ASSERT_NE(panel, nullptr);
    QTimer::singleShot(0, [ok] {
      auto* w =
          qobject_cast<velm_rigging_gui::HangLineEditWindow*>(QApplication::activeModalWidget());
      ASSERT_NE(w, nullptr);
      w->stop_background_solve();
      w->node->model->cables.at(1)->item->length = 11;  // the sling
      if (ok)
        w->ok();
      else
        w->cancel();
    });
    panel->ui.pbEditModel->click();
  };
  struct Route {
    const char* name;
    fs::path file;
    std::function<void()> change;
    bool marks;
  };
  const std::vector<Route> routes{
      {"a console statement", example, [&] { console("s['Module'].mass = 41.0"); }, true},
      {"a panel's statement", sling_lift,
       [&] {
         select("Shackle A");
         auto* panel =
             dynamic_cast<velm_rigging_gui::EditShackle*>(studio.gui().shown_panels().at(0));
         ASSERT_NE(panel, nullptr);
         auto* kinds = panel->ui.comboBox;
         Q_EMIT kinds->textActivated(
             kinds->itemText(kinds->findText("GP400 : ", Qt::MatchStartsWith)));
       },
       true},
      {"the edit window's OK", rigging_string, [&] { edit_window(true); }, true},
      {"a solve", example, [&] { ASSERT_TRUE(studio.solve_statics()); }, true},
      {"a refused statement", example, [&] { console("s['Module'].mass = 'heavy'"); }, false},
      {"the edit window's Cancel", rigging_string, [&] { edit_window(false); }, false},
      {"a statement put back", example,
       [&] {
         console("s['Module'].mass = 41.0");
         console("s['Module'].mass = 40.0");
       },
       false},
      // A statement that reaches no object leaves the mark as it was, with or without it.
      {"a statement that reaches nothing", example, [&] { console("1+1"); }, false},
      {"a change, then statements that reach nothing", example,
       [&] {
         console("s['Module'].mass = 41.0");
         console("1+1");
         console("x = 2");
       },
       true},
      {"a statement put back, then one that reaches nothing", example,
       [&] {
         console("s['Module'].mass = 41.0");
         console("s['Module'].mass = 40.0");
         console("1+1");
       },
       false},
      {"a solve, then a statement that reaches nothing", example,
       [&] {
         ASSERT_TRUE(studio.solve_statics());
         console("1+1");
       },
       true},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    const fs::path file = copy_of(route.file, dir / route.name / route.file.filename());
    ASSERT_TRUE(studio.open_file(file.string()));
    EXPECT_EQ(title(), title_of(file, false));
    EXPECT_FALSE(studio.is_modified());
    route.change();
    EXPECT_EQ(title(), title_of(file, route.marks));
    EXPECT_EQ(studio.is_modified(), route.marks);
    ASSERT_TRUE(studio.save());
    EXPECT_EQ(title(), title_of(file, false));
    EXPECT_EQ(read(file), studio.scene().give_python_code());
  }
}

TEST_F(StudioTest, QuitCloseNewAndOpenAskToSaveAndCancelKeepsTheWindowAndTheModel) {
  const fs::path file = copy_of(example, dir / "lift.velm");
  ASSERT_TRUE(studio.open_file(file.string()));
  studio.gui().show();
  console("s['Module'].mass = 41.0");
  const std::string model = studio.scene().give_python_code();
  ASSERT_EQ(title(), title_of(file, true));

  const std::vector<std::pair<const char*, std::function<void()>>> actions{
      {"Quit", [&] { file_action("&Quit").trigger(); }},
      {"the window's close", [&] { EXPECT_FALSE(studio.gui().close()); }},
      {"New", [&] { file_action("&New").trigger(); }},
      {"Open", [&] { file_action("&Open...").trigger(); }}};
  for (const auto& [action_name, action] : actions) {
    const std::string name = action_name;
    SCOPED_TRACE(name);
    const Prompt seen = answering(QMessageBox::Cancel, action, [&](QMessageBox& box) {
      // Looked at in docs/screenshots: the prompt over the modified model.
      if (name == "Quit") {
        testing::save_window_screenshot(studio.gui(), "velm-studio-modified");
        testing::save_window_screenshot(box, "velm-studio-save-prompt");
      }
    });
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.text, "Save changes to lift.velm?");
    EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Cancel", "Discard", "Save"}));
    EXPECT_TRUE(studio.gui().isVisible());
    EXPECT_EQ(studio.scene().give_python_code(), model);
    EXPECT_EQ(studio.current_file(), file.string());
    EXPECT_EQ(title(), title_of(file, true));
  }

  // Discard goes on and leaves the file as it was.
  const std::string on_disk = read(file);
  const Prompt seen = answering(QMessageBox::Discard, [&] { file_action("&New").trigger(); });
  EXPECT_EQ(seen.shown, 1);
  EXPECT_TRUE(studio.scene()._nodes().empty());
  EXPECT_EQ(title(), "velm-studio - Untitled");
  console("s.new_point('P')");
  EXPECT_EQ(answering(QMessageBox::Discard, [&] { EXPECT_TRUE(studio.gui().close()); }).text,
            "Save changes to Untitled?");
  EXPECT_FALSE(studio.gui().isVisible());
  EXPECT_EQ(read(file), on_disk);
}

// A value typed into a panel field and not confirmed with Enter or Tab: Save, Save As, Quit, the
// window's close, New and Open take it first, as Enter does, and the save prompt then asks about
// it. A value that the sling or the panel's own check refuses stops them, with its message.
TEST_F(StudioTest, SaveQuitCloseNewAndOpenFirstTakeTheValueBeingTyped) {
  const auto sling_length = [&] {
    return std::dynamic_pointer_cast<velm_rigging::RopeLoop>(studio.scene().node("rig/Sling1"))
        ->length()
        .repr();
  };
  // The keys of the File menu's action, pressed where the focus is; an action the platform's key
  // map gives no keys is chosen from the menu.
  const auto keys = [&](const char* action) {
    return [&, action] {
      QAction& a = file_action(action);
      if (a.shortcut().isEmpty()) {
        a.trigger();
        return;
      }
      const QKeyCombination k = a.shortcut()[0];
      QTest::keyClick(QApplication::focusWidget(), k.key(), k.keyboardModifiers());
    };
  };
  struct Row {
    const char* what;
    QString typed;
    std::function<void()> act;
    std::string length;  // the sling's afterwards
    const char* asked;   // the save prompt's text; none: not shown
    bool saved;
    std::string error;  // the start of the error line
  };
  const std::vector<Row> rows{
      {"Ctrl+S", "14", keys("&Save"), "14", nullptr, true, ""},
      {"Ctrl+Q", "11.5", keys("&Quit"), "11.5", "Save changes to rs7.velm?", false, ""},
      {"the window's close", "12.5", [&] { studio.gui().close(); }, "12.5",
       "Save changes to rs7.velm?", false, ""},
      {"Ctrl+N", "13.5", keys("&New"), "13.5", "Save changes to rs7.velm?", false, ""},
      {"Ctrl+O", "9.5", keys("&Open..."), "9.5", "Save changes to rs7.velm?", false, ""},
      {"Save As", "8.5",
       [&] {
         // The file dialog that follows is cancelled.
         QTimer::singleShot(0, [] {
           if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
             dialog->reject();
         });
         keys("Save &As...")();
       },
       "8.5", nullptr, false, ""},
      {"a length the sling refuses, Ctrl+S", "0", keys("&Save"), "10", nullptr, false,
       "ValueError: "},
      {"a length the sling refuses, Ctrl+Q", "0", keys("&Quit"), "10", nullptr, false,
       "ValueError: "},
      {"no number, Ctrl+S", "ten", keys("&Save"), "10", nullptr, false,
       "Enter a number (-1 = estimated) in the orange entries"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path file = copy_of(rigging_string, dir / row.what / "rs7.velm");
    const std::string stored = read(file);
    ASSERT_TRUE(studio.open_file(file.string()));
    studio.gui().show();
    studio.gui().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&studio.gui()));
    // Typed into the sling's Length, as the user types it, and left there.
    studio.gui().select_node(studio.scene().node("rig/Sling1"));
    auto* panel =
        dynamic_cast<velm_rigging_gui::RopeLoopEditor*>(studio.gui().shown_panels().at(0));
    ASSERT_NE(panel, nullptr);
    QLineEdit* entry = panel->editor.ui.leLength;
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), entry);
    entry->selectAll();
    QTest::keyClicks(entry, row.typed);
    ASSERT_EQ(sling_length(), "10");

    const Prompt seen = answering(QMessageBox::Cancel, row.act);
    EXPECT_EQ(sling_length(), row.length);
    EXPECT_EQ(seen.shown, row.asked ? 1 : 0);
    if (row.asked) {
      EXPECT_EQ(seen.text, row.asked);
    }
    EXPECT_TRUE(studio.gui().isVisible());
    const std::string error = studio.gui().error_label()->text().toStdString();
    EXPECT_EQ(error.substr(0, row.error.size()), row.error);
    EXPECT_EQ(error.empty(), row.error.empty()) << error;
    if (row.saved) {
      EXPECT_NE(read(file).find("  length: 14\n"), std::string::npos);
      EXPECT_EQ(title(), title_of(file, false));
      EXPECT_EQ(studio.gui().statusBar()->currentMessage().toStdString(), "Saved " + file.string());
    } else {
      EXPECT_EQ(read(file), stored);
    }
  }
}

// Report > Edit report, WCF to 1.20, the editor closed, Quit: the studio asks about the report
// settings as about the model (the editor's title marks them); Cancel keeps the window, Save
// writes the sections file the report was opened from, and the studio ends.
TEST_F(StudioTest, QuitAsksToSaveReportSettingsThatTheEditorDidNotSave) {
  const fs::path model = copy_of(example, dir / "lift.velm");
  const fs::path sections =
      copy_of(fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.sections", dir / "lift.sections");
  const std::string stored = read(sections);
  ASSERT_TRUE(studio.open_file(model.string()));
  studio.gui().show();
  menu_action("&Report", "&Edit report...").trigger();
  auto* editor = studio.gui().findChild<velm_reporting::gui::ReportEditor*>("report_editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(testing::shown_title(*editor), "Report editor");
  auto* wcf = editor->findChild<QDoubleSpinBox*>("sbWCF");
  ASSERT_NE(wcf, nullptr);
  wcf->setValue(1.2);
  EXPECT_EQ(testing::shown_title(*editor), "Report editor*");
  editor->close();
  EXPECT_FALSE(studio.is_modified());

  const Prompt cancelled = answering(QMessageBox::Cancel, [&] { file_action("&Quit").trigger(); });
  EXPECT_EQ(cancelled.shown, 1);
  EXPECT_EQ(cancelled.text, "Save changes to lift.sections?");
  EXPECT_EQ(cancelled.buttons, (std::vector<std::string>{"Cancel", "Discard", "Save"}));
  EXPECT_TRUE(studio.gui().isVisible());
  EXPECT_EQ(read(sections), stored);

  EXPECT_EQ(answering(QMessageBox::Save, [&] { file_action("&Quit").trigger(); }).shown, 1);
  EXPECT_FALSE(studio.gui().isVisible());
  EXPECT_EQ(read(sections), studio.report().sections_to_text());
  EXPECT_NE(read(sections).find("'WCF': 1.2,"), std::string::npos) << read(sections);
  EXPECT_EQ(testing::shown_title(*editor), "Report editor");
}

// A report, and an edit on the report's page put back, change no setting's value: 'SKEW': 1 that
// the analysis sets to 1.0, WCF 1.00 to 1.20 and back. The title keeps no mark, and Quit asks
// about the model that the report solved only.
TEST_F(StudioTest, AReportOrAnEditPutBackLeavesTheReportSettingsAsStored) {
  const fs::path model = four_grommets("fourg", "'AutoSkew': True, 'SKEW': 1, 'WCF': 1, ");
  ASSERT_TRUE(studio.open_file(model.string()));
  studio.gui().show();
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  ASSERT_EQ(editor.section_list()->count(), 1);
  auto* wcf = editor.findChild<QDoubleSpinBox*>("sbWCF");
  ASSERT_NE(wcf, nullptr);
  wcf->setValue(1.2);
  EXPECT_EQ(testing::shown_title(editor), "Report editor*");
  wcf->setValue(1.0);
  EXPECT_EQ(testing::shown_title(editor), "Report editor");

  editor.produce_pdf((dir / "fourg.pdf").string());
  ASSERT_TRUE(editor.status_line()->text().startsWith("Wrote "))
      << editor.status_line()->text().toStdString();
  EXPECT_EQ(testing::shown_title(editor), "Report editor");
  std::vector<std::string> asked;
  studio.ask_to_save = [&](const std::string& name) {
    asked.push_back(name);
    return Studio::UnsavedAnswer::Discard;
  };
  EXPECT_TRUE(studio.gui().close());
  EXPECT_EQ(asked, std::vector<std::string>{"fourg.velm"});
}

// New and Open ask about report settings not saved, as Quit does, after the model; Cancel keeps
// the model and the settings and offers no file. Going on, they clear the report with the scene:
// Quit then asks about the report of the model shown, the sections beside it that Report > Edit
// report opened, not those of the model before.
TEST_F(StudioTest, NewAndOpenAskAboutReportSettingsAndClearThemWithTheScene) {
  const fs::path lift = copy_of(example, dir / "lift.velm");
  const fs::path other = copy_of(example, dir / "other.velm");
  const fs::path demo_sections = fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.sections";
  copy_of(demo_sections, dir / "lift.sections");
  copy_of(demo_sections, dir / "other.sections");
  ASSERT_TRUE(studio.open_file(lift.string()));
  studio.gui().show();
  QAction& edit = menu_action("&Report", "&Edit report...");
  const auto change_wcf = [&] {
    edit.trigger();
    auto* editor = studio.gui().findChild<velm_reporting::gui::ReportEditor*>("report_editor");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->section_list()->count(), 1);
    auto* wcf = editor->findChild<QDoubleSpinBox*>("sbWCF");
    ASSERT_NE(wcf, nullptr);
    wcf->setValue(1.2);
    ASSERT_TRUE(editor->is_modified());
  };
  change_wcf();
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  const std::string settings = studio.report().sections_to_text();

  for (const char* action : {"&New", "&Open..."}) {
    SCOPED_TRACE(action);
    const Questions seen = answering_in_turn({"Cancel"}, [&] { file_action(action).trigger(); });
    EXPECT_EQ(seen.asked, std::vector<std::string>{"Save changes to lift.sections?"});
    EXPECT_EQ(seen.buttons, (std::vector<std::vector<std::string>>{{"Cancel", "Discard", "Save"}}));
    EXPECT_FALSE(seen.offered);
    EXPECT_EQ(studio.current_file(), lift.string());
    EXPECT_EQ(studio.report().sections_to_text(), settings);
    EXPECT_TRUE(editor.is_modified());
  }
  // The model first, then the report.
  console("s['Module'].mass = 41.0");
  Questions seen = answering_in_turn(
      {"Discard", "Discard"}, [&] { file_action("&Open...").trigger(); }, other);
  EXPECT_EQ(seen.asked, (std::vector<std::string>{"Save changes to lift.velm?",
                                                  "Save changes to lift.sections?"}));
  EXPECT_TRUE(seen.offered);
  EXPECT_EQ(studio.current_file(), other.string());
  // The editor shown follows: the sections beside the new model, as stored.
  EXPECT_EQ(editor.sections_file(), (dir / "other.sections").string());
  EXPECT_EQ(editor.section_list()->count(), 1);
  EXPECT_FALSE(editor.is_modified());
  EXPECT_EQ(testing::shown_title(editor), "Report editor");
  EXPECT_EQ(read(dir / "lift.sections"), read(demo_sections));

  // The report of the model shown.
  change_wcf();
  seen = answering_in_turn({"Cancel"}, [&] { file_action("&Quit").trigger(); });
  EXPECT_EQ(seen.asked, std::vector<std::string>{"Save changes to other.sections?"});
  EXPECT_TRUE(studio.gui().isVisible());

  // Save writes them to their file before New clears them.
  seen = answering_in_turn({"Save"}, [&] { file_action("&New").trigger(); });
  EXPECT_EQ(seen.asked, std::vector<std::string>{"Save changes to other.sections?"});
  EXPECT_NE(read(dir / "other.sections").find("'WCF': 1.2,"), std::string::npos);
  EXPECT_EQ(studio.current_file(), "");
  EXPECT_TRUE(studio.report().sections().empty());
  EXPECT_FALSE(editor.is_modified());
  seen = answering_in_turn({}, [&] { EXPECT_TRUE(studio.gui().close()); });
  EXPECT_EQ(seen.asked, std::vector<std::string>{});
}

// Save does not write over a model file that another program changed since it was opened or saved
// here without asking: Cancel keeps that file, the model and its mark, and a Quit that wanted to
// save; Overwrite saves. A file written again with what it held, or gone, is no change.
TEST_F(StudioTest, SaveAsksBeforeWritingOverAModelFileChangedOnDisk) {
  const fs::path file = copy_of(example, dir / "lift.velm");
  ASSERT_TRUE(studio.open_file(file.string()));
  studio.gui().show();
  console("s['Module'].mass = 41.0");
  const std::string theirs = "s.new_point('Theirs')\n";
  std::ofstream(file) << theirs;
  const std::string question =
      "lift.velm has changed on disk since it was opened or saved here. Overwrite it?";

  const struct {
    const char* what;
    std::function<void()> action;
    std::vector<QString> answers;
    std::vector<std::string> asked;
  } refused[] = {
      {"Save", [&] { file_action("&Save").trigger(); }, {"Cancel"}, {question}},
      {"Save As the same file",
       [&] { EXPECT_FALSE(studio.save_as(file.string())); },
       {"Cancel"},
       {question}},
      {"Quit, saving",
       [&] { file_action("&Quit").trigger(); },
       {"Save", "Cancel"},
       {"Save changes to lift.velm?", question}},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.what);
    const Questions seen = answering_in_turn(row.answers, row.action);
    EXPECT_EQ(seen.asked, row.asked);
    ASSERT_FALSE(seen.buttons.empty());
    EXPECT_EQ(seen.buttons.back(), (std::vector<std::string>{"Cancel", "Overwrite"}));
    EXPECT_EQ(read(file), theirs);
    EXPECT_TRUE(studio.gui().isVisible());
    EXPECT_EQ(title(), title_of(file, true));
  }

  Questions seen = answering_in_turn({"Overwrite"}, [&] { file_action("&Save").trigger(); });
  EXPECT_EQ(seen.asked, std::vector<std::string>{question});
  EXPECT_EQ(read(file), studio.scene().give_python_code());
  EXPECT_EQ(title(), title_of(file, false));

  // What the save wrote, written again, and a file that went: saved without a question.
  const std::string saved = read(file);
  console("s['Module'].mass = 42.0");
  std::ofstream(file) << saved;
  seen = answering_in_turn({}, [&] { file_action("&Save").trigger(); });
  EXPECT_EQ(seen.asked, std::vector<std::string>{});
  EXPECT_EQ(read(file), studio.scene().give_python_code());
  console("s['Module'].mass = 43.0");
  fs::remove(file);
  seen = answering_in_turn({}, [&] { file_action("&Save").trigger(); });
  EXPECT_EQ(seen.asked, std::vector<std::string>{});
  EXPECT_EQ(read(file), studio.scene().give_python_code());
}

// A statement's warnings show in the console, before its error, as the user reads a warning: a
// shackle kind that does not exist lists the kinds there are, which its message says are "printed
// above". The console's statement fails there alone, not in the error line above the panels of
// the node selected; a panel's statement that fails shows the list above its error there too.
TEST_F(StudioTest, TheConsoleShowsTheWarningsAStatementWritesAndItsOwnErrors) {
  studio.gui().run_code("Shackle(s, 'S1')\nShackle(s, 'S2')",
                        gui::guiEventType::MODEL_STRUCTURE_CHANGED);
  studio.gui().select_node(studio.scene().node("S2"));
  studio.gui().console_output()->clear();
  console("s['S1'].kind = 'GP9'");
  const QStringList lines = studio.gui().console_output()->toPlainText().split('\n');
  const std::string message =
      "No data available for a Shackle of kind GP9. Available values printed above";
  const std::string hint = "hint: the kind next in size is 'GP12.5'";
  ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0].toStdString(), "s['S1'].kind = 'GP9'");
  EXPECT_TRUE(lines[1].startsWith("Warning: GP")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains("GP800")) << lines[1].toStdString();
  EXPECT_EQ(lines[2].toStdString(), "Warning: " + message);
  EXPECT_EQ(lines[3].toStdString(), "ValueError: " + message);
  EXPECT_EQ(lines[4].toStdString(), hint);
  EXPECT_TRUE(studio.gui().error_label()->isHidden());

  // The kind typed into the shackle's panel.
  auto* panel = dynamic_cast<velm_rigging_gui::EditShackle*>(studio.gui().shown_panels().at(0));
  ASSERT_NE(panel, nullptr);
  Q_EMIT panel->ui.comboBox->textActivated("GP9");
  EXPECT_FALSE(studio.gui().error_label()->isHidden());
  EXPECT_EQ(studio.gui().error_label()->text().toStdString(),
            lines[1].toStdString() + "\nValueError: " + message + "\n" + hint);
}

// Settings never stored are named so; Discard ends the studio without writing them, and a
// report changed back to what was stored asks nothing.
TEST_F(StudioTest, ReportSettingsNeverStoredAreAskedAboutAndDiscardEndsTheStudio) {
  studio.gui().show();
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  ASSERT_NE(editor.add_section("Rigging : DNV/IMCA analysis"), nullptr);
  EXPECT_TRUE(editor.is_modified());
  const Prompt seen = answering(QMessageBox::Discard, [&] { EXPECT_TRUE(studio.gui().close()); });
  EXPECT_EQ(seen.shown, 1);
  EXPECT_EQ(seen.text, "Save changes to the report settings?");
  EXPECT_FALSE(studio.gui().isVisible());

  studio.gui().show();
  ASSERT_TRUE(editor.remove_section());
  EXPECT_FALSE(editor.is_modified());
  EXPECT_EQ(answering(QMessageBox::Cancel, [&] { EXPECT_TRUE(studio.gui().close()); }).shown, 0);
}

// A report on a model out of balance solves the model first: the title marks it at once, and Quit
// asks about it.
TEST_F(StudioTest, AReportThatSolvesTheModelMarksIt) {
  // One load case.
  const fs::path model = four_grommets("lift", "'AutoSkew': False, ");
  ASSERT_TRUE(studio.open_file(model.string()));
  studio.gui().show();
  ASSERT_FALSE(studio.scene().verify_equilibrium());
  const Vector3 before = module_position();
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  ASSERT_EQ(editor.section_list()->count(), 1);
  ASSERT_EQ(title(), title_of(model, false));
  editor.produce_pdf((dir / "lift.pdf").string());
  EXPECT_TRUE(editor.status_line()->text().startsWith("Wrote "))
      << editor.status_line()->text().toStdString();
  EXPECT_NE(module_position(), before);
  EXPECT_EQ(title(), title_of(model, true));
  EXPECT_EQ(answering(QMessageBox::Cancel, [&] { file_action("&Quit").trigger(); }).text,
            "Save changes to lift.velm?");
}

TEST_F(StudioTest, SaveInThePromptWritesTheFileBeforeTheModelGoes) {
  const fs::path file = copy_of(example, dir / "lift.velm");
  ASSERT_TRUE(studio.open_file(file.string()));
  studio.gui().show();
  ASSERT_TRUE(studio.solve_statics());
  const std::string solved = studio.scene().give_python_code();
  EXPECT_EQ(answering(QMessageBox::Save, [&] { file_action("&New").trigger(); }).shown, 1);
  EXPECT_EQ(read(file), solved);
  EXPECT_TRUE(studio.scene()._nodes().empty());

  ASSERT_TRUE(studio.open_file(file.string()));
  console("s['Module'].mass = 41.0");
  const std::string changed = studio.scene().give_python_code();
  EXPECT_EQ(answering(QMessageBox::Save, [&] { EXPECT_TRUE(studio.gui().close()); }).shown, 1);
  EXPECT_EQ(read(file), changed);
  EXPECT_FALSE(studio.gui().isVisible());
}

TEST_F(StudioTest, ASaveThatFailsInThePromptKeepsTheWindowAndSaysWhy) {
  const fs::path file = copy_of(example, dir / "gone" / "lift.velm");
  ASSERT_TRUE(studio.open_file(file.string()));
  studio.gui().show();
  console("s['Module'].mass = 41.0");
  fs::remove_all(dir / "gone");
  EXPECT_EQ(answering(QMessageBox::Save, [&] { EXPECT_FALSE(studio.gui().close()); }).shown, 1);
  EXPECT_TRUE(studio.gui().isVisible());
  EXPECT_EQ(studio.gui().error_label()->text().toStdString(),
            "FileNotFoundError: [Errno 2] No such file or directory: '" + file.string() + "'");
  EXPECT_FALSE(studio.gui().error_label()->isHidden());
  EXPECT_TRUE(studio.is_modified());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(StudioTest, AnUnchangedModelClosesWithoutAskingAndARunWithoutAUserAnswersItself) {
  ASSERT_TRUE(studio.open_file(example.string()));
  studio.gui().show();
  EXPECT_EQ(answering(QMessageBox::Cancel, [&] { EXPECT_TRUE(studio.gui().close()); }).shown, 0);
  EXPECT_FALSE(studio.gui().isVisible());

  studio.gui().show();
  ASSERT_TRUE(studio.solve_statics());
  std::vector<std::string> asked;
  studio.ask_to_save = [&](const std::string& file) {
    asked.push_back(file);
    return Studio::UnsavedAnswer::Discard;
  };
  EXPECT_TRUE(studio.gui().close());
  EXPECT_EQ(asked, std::vector<std::string>{"four_leg_lift.velm"});
}

TEST_F(StudioTest, AnAddedConnectionShowsInTheListSoTheNextDeleteKeepsIt) {
  studio.gui().run_code(R"(
s.new_point('C1_point', position=(0.0, 0.0, 40.0))
s.new_circle('C1', parent='C1_point', axis=(0.0, 1.0, 0.0), radius=0.2)
s.new_point('c1_point', position=(-1.0, 0.0, 11.0))
s.new_circle('c1', parent='c1_point', axis=(0.0, 1.0, 0.0), radius=0.1)
s.new_point('c2_point', position=(1.0, 0.0, 11.0))
s.new_circle('c2', parent='c2_point', axis=(0.0, 1.0, 0.0), radius=0.1)
s.new_point('c3_point', position=(2.0, 0.0, 11.0))
s.new_circle('c3', parent='c3_point', axis=(0.0, 1.0, 0.0), radius=0.1)
RiggingString(s, 'rs1', upper='C1', lower=('c1', 'c2'))
)",
                        gui::guiEventType::MODEL_STRUCTURE_CHANGED);
  studio.gui().select_node(studio.scene().node("rs1"));
  auto* panel =
      dynamic_cast<velm_rigging_gui::RiggingStringEditor*>(studio.gui().shown_panels().at(0));
  ASSERT_NE(panel, nullptr);
  const auto lower = [&] {
    std::vector<std::string> names;
    for (const auto& c :
         std::dynamic_pointer_cast<velm_rigging::RiggingString>(studio.scene().node("rs1"))
             ->lower_connections())
      names.push_back(c->name());
    return names;
  };
  panel->ui.widgetPicker->set_value("c3");
  panel->ui.pbAddLower->click();
  EXPECT_EQ(lower(), (std::vector<std::string>{"c1", "c2", "c3"}));
  EXPECT_EQ(gui::list_texts(panel->ui.list_lower), (std::vector<std::string>{"c1", "c2", "c3"}));

  panel->ui.list_lower->setCurrentRow(0);
  QTest::keyClick(panel->ui.list_lower, Qt::Key_Delete);
  EXPECT_EQ(lower(), (std::vector<std::string>{"c2", "c3"}));
  EXPECT_EQ(gui::list_texts(panel->ui.list_lower), (std::vector<std::string>{"c2", "c3"}));
}

TEST_F(StudioTest, MessagesGoWithTheSelectionOrTheModelTheyWereAbout) {
  ASSERT_TRUE(studio.open_file(example.string()));
  ASSERT_TRUE(studio.solve_statics());
  EXPECT_FALSE(studio.gui().statusBar()->currentMessage().isEmpty());
  ASSERT_TRUE(studio.open_file(sling_lift.string()));
  EXPECT_EQ(studio.gui().statusBar()->currentMessage().toStdString(), "");

  // A statement of the panel of the node selected.
  studio.gui().select_node(studio.scene().node("Sling A"));
  studio.gui().run_code("s['Sling A'].length = 'long'");
  EXPECT_FALSE(studio.gui().error_label()->isHidden());
  studio.gui().select_node(studio.scene().node("Sling B"));
  EXPECT_TRUE(studio.gui().error_label()->isHidden());
  studio.gui().run_code("s['Sling B'].length = 'long'");
  EXPECT_FALSE(studio.gui().error_label()->isHidden());
  studio.solve_statics();
  EXPECT_TRUE(studio.gui().error_label()->isHidden());

  // New is another model too.
  ASSERT_TRUE(studio.solve_statics());
  studio.new_model();
  EXPECT_EQ(studio.gui().statusBar()->currentMessage().toStdString(), "");
}

using velm_rigging::Cable2D;
using velm_rigging::RiggingString;
using velm_rigging_gui::HangLineEditWindow;
using velm_rigging_gui::RiggingStringEditor;

// The studio on the rigging-string example, shown with its console, as a user starts it.
class StudioEditWindowTest : public StudioTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(studio.open_file(rigging_string.string()));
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
      // The window's end of a solve is a call the worker posts; inside a posted call (as `act`
      // runs), an edit window opened after another does not always get them from the loop.
      QCoreApplication::sendPostedEvents();
      QThread::msleep(1);
    }
    return !w.busy_solving;
  }
  std::string console_text() { return studio.gui().console_output()->toPlainText().toStdString(); }
  // Closes the window with its title-bar button and answers the close question with the button of
  // that name; returns what it asked.
  static std::vector<std::string> close_answering(
      HangLineEditWindow& w, const char* button,
      const std::function<void(QMessageBox&)>& look = {}) {
    std::vector<std::string> asked;
    // A timer of its own: one that no question ran goes with it.
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box->objectName() != "close_question") return;
      asked.push_back(box->text().toStdString());
      if (look) look(*box);
      box->findChild<QPushButton*>(button)->click();
    });
    answer.start(0);
    w.close();
    return asked;
  }
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(StudioEditWindowTest, TheEditWindowSolvesAgainAndAgainWhileTheConsoleShowsItsWorkersLines) {
  // The worker's lines are diagnostic ones: the console shows them on request.
  studio.gui().details_box()->setChecked(true);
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

TEST_F(StudioEditWindowTest, ALongMessageWrapsInsideTheEditWindow) {
  QuietEditWindowWorker quiet;
  define_components([&](HangLineEditWindow& w) {
    ASSERT_TRUE(solve_ends(w));
    QCoreApplication::processEvents();
    const QSize size = w.size();
    const QString words = QString("The connection cannot be made here. ").repeated(12);
    w.show_error(words.toStdString());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.ui.lbInfo->text(), words);
    // The window keeps its size and shows the whole line, on several lines.
    EXPECT_EQ(w.size(), size);
    const QRect shown(w.ui.lbInfo->mapTo(&w, QPoint(0, 0)), w.ui.lbInfo->size());
    EXPECT_TRUE(w.rect().contains(shown)) << shown.right() << " in " << w.width();
    EXPECT_FALSE(w.ui.scrollArea->horizontalScrollBar()->isVisible());
    EXPECT_GE(w.ui.lbInfo->heightForWidth(w.ui.lbInfo->width()),
              2 * w.ui.lbInfo->fontMetrics().height());
  });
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

// The title-bar close while the rig's sling hangs loose: the window asks, naming the sling, and
// keeps nothing of the edits; the rig, its managed nodes and the title stay as they were, and the
// model saved afterwards still solves.
TEST_F(StudioEditWindowTest, ClosingTheEditWindowWithALooseSlingAsksAndLeavesTheRigAsItWas) {
  const velm::Value model_before = rig()->model->to_dict();
  const std::vector<NodePtr> nodes_before = rig()->managed_nodes();
  const std::string title_before = title();
  define_components([&](HangLineEditWindow& w) {
    // The sling's lower end dragged off C2 into empty space, with the mouse in the 2D view.
    const std::shared_ptr<Cable2D> sling = rig()->model->cables.at(1);
    const auto end = sling->points.back();
    ASSERT_TRUE(rig()->model->is_connected(end));
    QWidget* viewport = w.view->viewport();
    const QPoint from = w.view->mapFromScene(velm_rigging_gui::point_item(end).scenePos());
    const QPoint away(viewport->width() - 5, viewport->height() / 2);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, away);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, away);
    ASSERT_FALSE(rig()->model->is_connected(end));
    EXPECT_EQ(w.ui.lbInfo->text(), "Model has loose geometry");
    EXPECT_FALSE(w.ui.pbOK->isEnabled());

    // Looked at in docs/screenshots: the question over the window, on both screens.
    const std::vector<std::string> back =
        close_answering(w, "back_to_window", [&](QMessageBox& box) {
          for (const auto& [screen, name] :
               {std::pair{QSize(1920, 1080), "hang_line_edit_window-close_question"},
                std::pair{QSize(1280, 720), "hang_line_edit_window-close_question-1280x720"}}) {
            w.resize(velm_rigging_gui::edit_window_size(screen, w.sizeHint()));
            QCoreApplication::processEvents();
            testing::save_dialog_screenshot(w, box, name);
            // The question is read whole and left above its window.
            EXPECT_EQ(testing::not_shown_whole(box, testing::named_widgets(box)),
                      std::vector<std::string>{});
            EXPECT_EQ(box.parentWidget(), &w);
            EXPECT_LE(box.width(), screen.width());
          }
        });
    EXPECT_EQ(back, std::vector<std::string>{
                        "Sling 1 (equipment ID 1) is loose: it is connected at one point only"});
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(rig()->model->is_connected(end));  // the edit is still there to mend

    EXPECT_EQ(close_answering(w, "discard_edits").size(), 1u);
    EXPECT_FALSE(w.isVisible());
  });
  EXPECT_EQ(studio.gui().error_label()->text().toStdString(), "");
  EXPECT_EQ(title(), title_before);
  EXPECT_EQ(rig()->model->to_dict(), model_before);
  EXPECT_EQ(rig()->managed_nodes(), nodes_before);
  const fs::path saved = dir / "kept.velm";
  ASSERT_TRUE(studio.save_as(saved.string()));
  const testing::Outcome run = testing::velm_cli({"run", saved.string(), "--solve"});
  EXPECT_EQ(run.code, 0) << run.err;
}

// The edit window emptied by its own tools: the sling deleted, then the shackle and the grommet by
// "Delete all loose", or all three one by one. The title-bar close asks, as for a loose item, and
// Discard leaves the rig, its title and the saved model as they were.
TEST_F(StudioEditWindowTest, ClosingTheEditWindowEmptiedByItsOwnToolsAsksAndLeavesTheRigAsItWas) {
  const velm::Value model_before = rig()->model->to_dict();
  const std::vector<NodePtr> nodes_before = rig()->managed_nodes();
  const std::string title_before = title();
  // Selects the item in the view and presses "Delete item".
  const auto delete_item = [](HangLineEditWindow& w, QGraphicsItem* item) {
    w.rigging_item_selected(item);
    QTest::mouseClick(w.ui.pbDeleteItem, Qt::LeftButton);
  };
  const std::vector<std::pair<const char*, std::function<void(HangLineEditWindow&)>>> ways{
      {"the sling deleted, then all loose",
       [&](HangLineEditWindow& w) {
         delete_item(w, velm_rigging_gui::item_of<velm_rigging_gui::ViewCable>(
                            rig()->model->cables.at(1)->visual));
         QTest::mouseClick(w.ui.pbDeleteLoose, Qt::LeftButton);
       }},
      {"the three items deleted one by one",
       [&](HangLineEditWindow& w) {
         const velm_rigging::Model2D& m = *rig()->model;
         while (!m.cables.empty())
           delete_item(
               w, velm_rigging_gui::item_of<velm_rigging_gui::ViewCable>(m.cables.back()->visual));
         delete_item(
             w, velm_rigging_gui::item_of<velm_rigging_gui::ViewShackle>(m.shackles.at(0)->visual));
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.first);
    ASSERT_EQ(rig()->model->to_dict(), model_before);
    define_components([&](HangLineEditWindow& w) {
      ASSERT_TRUE(solve_ends(w));
      way.second(w);
      ASSERT_TRUE(rig()->model->shackles.empty() && rig()->model->cables.empty());
      ASSERT_TRUE(solve_ends(w));
      EXPECT_FALSE(w.ui.pbOK->isEnabled());

      EXPECT_EQ(close_answering(w, "back_to_window"),
                std::vector<std::string>{"The model holds no shackle, sling or grommet"});
      EXPECT_TRUE(w.isVisible());
      EXPECT_TRUE(rig()->model->cables.empty());  // the edits are still there to mend
      EXPECT_EQ(close_answering(w, "discard_edits").size(), 1u);
      EXPECT_FALSE(w.isVisible());
      EXPECT_EQ(w.result(), QDialog::Rejected);
    });
    EXPECT_EQ(studio.gui().error_label()->text().toStdString(), "");
    EXPECT_EQ(title(), title_before);
    EXPECT_EQ(rig()->model->to_dict(), model_before);
    EXPECT_EQ(rig()->managed_nodes(), nodes_before);
  }
  const fs::path saved = dir / "kept.velm";
  ASSERT_TRUE(studio.save_as(saved.string()));
  const testing::Outcome run = testing::velm_cli({"run", saved.string(), "--solve"});
  EXPECT_EQ(run.code, 0) << run.err;
}

// Escape takes Cancel's way out, also once the user clicked an item of the schematic (the view then
// has the keys): the edit goes and the rig stays as it was.
TEST_F(StudioEditWindowTest, EscapeCancelsTheEditWindowAfterAClickInTheSchematic) {
  const velm::Value model_before = rig()->model->to_dict();
  define_components([&](HangLineEditWindow& w) {
    ASSERT_TRUE(solve_ends(w));
    const std::shared_ptr<Cable2D> sling = rig()->model->cables.at(1);
    w.rigging_item_selected(velm_rigging_gui::item_of<velm_rigging_gui::ViewCable>(sling->visual));
    w.ropeloop_widget->ui.leLength->setText("12");
    Q_EMIT w.ropeloop_widget->ui.leLength->editingFinished();
    ASSERT_EQ(sling->item->length.repr(), "12");

    // A click on the sling's middle point in the 2D view.
    const QPoint at =
        w.view->mapFromScene(velm_rigging_gui::point_item(sling->points.at(1)).scenePos());
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(QApplication::focusWidget(), w.view);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
  });
  EXPECT_EQ(rig()->model->to_dict(), model_before);
  EXPECT_EQ(rig()->model->cables.at(1)->item->length.repr(), "10");
}

// The value a combo box or spin box shows.
QString shown_value(QWidget* field) {
  if (auto* box = qobject_cast<QComboBox*>(field)) return box->currentText();
  return qobject_cast<QAbstractSpinBox*>(field)->text();
}

// A turn of the wheel over the middle of the field, sent to it as tests/apps/studio_view_test.cpp
// sends one to the 3D view.
void turn_wheel_over(QWidget* field, int angle) {
  const QPointF at = QRectF(field->rect()).center();
  QWheelEvent turn(at, field->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(field, &turn);
}

// The wheel over a combo box or spin box that has no focus leaves its value and scrolls the scroll
// area that holds it, when that can scroll (`must_scroll`: it can).
void expect_wheel_scrolls_past(QWidget* field, bool must_scroll) {
  SCOPED_TRACE(field->objectName().toStdString());
  QScrollArea* area = nullptr;
  for (QWidget* w = field->parentWidget(); w && !area; w = w->parentWidget())
    area = qobject_cast<QScrollArea*>(w);
  ASSERT_NE(area, nullptr);
  area->ensureWidgetVisible(field);
  QCoreApplication::processEvents();
  ASSERT_FALSE(field->hasFocus());
  QScrollBar* bar = area->verticalScrollBar();
  if (must_scroll) {
    ASSERT_GT(bar->maximum(), 0);
  }
  const int scrolled = bar->value();
  const QString value = shown_value(field);
  // Down where the area can go down, else up.
  turn_wheel_over(field, scrolled < bar->maximum() ? -120 : 120);
  EXPECT_EQ(shown_value(field), value);
  if (bar->maximum() > 0) {
    EXPECT_NE(bar->value(), scrolled);
  }
}

// The wheel changes no combo box, spin box or slider without the focus, anywhere in the studio: the
// panels, the edit window (its Scale slider too) and the report editor (its page at 1280 x 720,
// where it scrolls); it scrolls the page that holds the field instead. A field that has the focus
// takes the wheel.
TEST_F(StudioTest, TheWheelScrollsPastFieldsWithoutTheFocusInEveryWindow) {
  const fs::path model = copy_of(rigging_string, dir / "rs.velm");
  copy_of(fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.sections", dir / "rs.sections");
  ASSERT_TRUE(studio.open_file(model.string()));
  studio.gui().fit_to_screen(QRect(0, 0, 1280, 720));
  studio.gui().show();
  studio.gui().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&studio.gui()));
  studio.gui().tree()->setFocus();
  const auto wire_type = [&] {
    return std::dynamic_pointer_cast<velm_rigging::RopeLoop>(studio.scene().node("rig/Sling1"))
        ->wire_type();
  };

  // The sling's panel.
  studio.gui().select_node(studio.scene().node("rig/Sling1"));
  auto* panel = dynamic_cast<velm_rigging_gui::RopeLoopEditor*>(studio.gui().shown_panels().at(0));
  ASSERT_NE(panel, nullptr);
  const std::string wire = wire_type();
  for (QWidget* field :
       std::vector<QWidget*>{panel->editor.ui.cbWireType, panel->editor.ui.cbLengthDefinition})
    expect_wheel_scrolls_past(field, true);
  EXPECT_EQ(wire_type(), wire);
  EXPECT_FALSE(studio.is_modified());
  // With the focus the user gave it (a click), the field takes the wheel.
  QComboBox* box = panel->editor.ui.cbWireType;
  box->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(box->hasFocus());
  const int index = box->currentIndex();
  turn_wheel_over(box, index + 1 < box->count() ? -120 : 120);
  EXPECT_NE(box->currentIndex(), index);
  EXPECT_NE(wire_type(), wire);

  // The edit window's sling panel, the sling selected.
  {
    const QuietEditWindowWorker quiet;
    QTimer::singleShot(0, &studio.gui(), [&] {
      auto* w =
          qobject_cast<velm_rigging_gui::HangLineEditWindow*>(QApplication::activeModalWidget());
      ASSERT_NE(w, nullptr);
      w->stop_background_solve();
      const auto sling = w->node->model->cables.at(1);
      w->rigging_item_selected(
          velm_rigging_gui::item_of<velm_rigging_gui::ViewCable>(sling->visual));
      QCoreApplication::processEvents();
      const std::string before = sling->item->wire_type;
      expect_wheel_scrolls_past(w->ropeloop_widget->ui.cbWireType, false);
      EXPECT_EQ(sling->item->wire_type, before);
      // Nor the window's Scale slider, until the user gave it the focus.
      QSlider* scale = w->ui.hsScale;
      const int position = scale->value();
      turn_wheel_over(scale, -120);
      EXPECT_EQ(scale->value(), position);
      scale->setFocus(Qt::MouseFocusReason);
      turn_wheel_over(scale, -120);
      EXPECT_NE(scale->value(), position);
      w->cancel();
    });
    studio.gui().select_node(studio.scene().node("rig"));
    dynamic_cast<velm_rigging_gui::RiggingStringEditor*>(studio.gui().shown_panels().at(0))
        ->ui.pbEditModel->click();
  }

  // The report editor's page at 1280 x 720: "Node to apply cog shift on" and the CoG shift.
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  editor.fit_to_screen(QRect(0, 0, 1280, 720));
  editor.select_section(0);
  QCoreApplication::processEvents();
  const std::string sections = studio.report().sections_to_text();
  for (const char* name : {"comboboxLiftedNode", "sbDX", "sbWCF"}) {
    auto* field = editor.findChild<QWidget*>(name);
    ASSERT_NE(field, nullptr) << name;
    expect_wheel_scrolls_past(field, true);
  }
  EXPECT_EQ(studio.report().sections_to_text(), sections);
  EXPECT_FALSE(editor.is_modified());
}

// What a user does first in a window that has just opened, before any click: a notch of the wheel
// over each combo box and spin box it shows, and the Down key. Returns the name of the widget that
// had the focus.
std::string turn_and_press_in(QWidget& window) {
  // Active itself, not through the window it stands above (qWaitForWindowActive counts that).
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
  QWidget* focus = QApplication::focusWidget();
  const std::string focused = focus ? focus->metaObject()->className() + std::string(" ") +
                                          focus->objectName().toStdString()
                                    : "nothing";
  EXPECT_FALSE(gui::is_value_field(focus)) << focused;
  for (QWidget* field : window.findChildren<QWidget*>())
    if (gui::is_wheel_field(field) && field->isVisible()) turn_wheel_over(field, -120);
  QTest::keyClick(focus ? focus : &window, Qt::Key_Down);
  return focused;
}

// No window or dialog of the studio opens with the focus on a field that changes a value, so that
// the wheel and the arrow keys change nothing before the user chose a field: the main window, the
// report editor on the analysis page, its friction dialog, the edit window and the save prompt.
TEST_F(StudioTest, NoWindowOpensWithTheFocusOnAValueField) {
  const QuietEditWindowWorker quiet;
  const fs::path model = copy_of(rigging_string, dir / "rs.velm");
  copy_of(fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.sections", dir / "rs.sections");
  studio.gui().fit_to_screen(QRect(0, 0, 1280, 720));
  studio.gui().show();
  ASSERT_TRUE(studio.open_file(model.string()));
  const std::string code = studio.scene().give_python_code();
  turn_and_press_in(studio.gui());
  EXPECT_EQ(studio.scene().give_python_code(), code);

  // The report editor on its analysis page, and the page's friction dialog: one notch over the ALL
  // row's choice, or the Down key, would set every sling and grommet.
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  editor.fit_to_screen(QRect(0, 0, 1280, 720));
  editor.select_section(0);
  const std::string settings = studio.report().sections_to_text();
  turn_and_press_in(editor);
  EXPECT_EQ(studio.report().sections_to_text(), settings);
  bool friction_shown = false;
  QTimer::singleShot(0, &editor, [&] {
    auto* dialog =
        dynamic_cast<velm_rigging_gui::GripSetupDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    friction_shown = true;
    turn_and_press_in(*dialog);
    EXPECT_EQ(velm::repr(dialog->friction_config()), "{}");
    dialog->reject();
  });
  QTest::mouseClick(editor.findChild<QPushButton*>("pbFriction"), Qt::LeftButton);
  EXPECT_TRUE(friction_shown);
  EXPECT_EQ(studio.report().sections_to_text(), settings);
  editor.close();

  // The edit window of the rig, from its panel.
  studio.gui().select_node(studio.scene().node("rig"));
  auto* panel =
      dynamic_cast<velm_rigging_gui::RiggingStringEditor*>(studio.gui().shown_panels().at(0));
  ASSERT_NE(panel, nullptr);
  const auto rig =
      std::dynamic_pointer_cast<velm_rigging::RiggingString>(studio.scene().node("rig"));
  const velm::Value rig_model = rig->model->to_dict();
  bool edit_shown = false;
  QTimer::singleShot(0, &studio.gui(), [&] {
    auto* w =
        qobject_cast<velm_rigging_gui::HangLineEditWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    edit_shown = true;
    w->stop_background_solve();
    turn_and_press_in(*w);
    EXPECT_EQ(rig->model->to_dict(), rig_model);
    w->cancel();
  });
  panel->ui.pbEditModel->click();
  EXPECT_TRUE(edit_shown);
  EXPECT_EQ(studio.scene().give_python_code(), code);

  // The save prompt, on its buttons.
  console("s['Block'].mass = 51.0");
  bool asked = false;
  QTimer::singleShot(0, &studio.gui(), [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    asked = true;
    turn_and_press_in(*box);
    box->button(QMessageBox::Cancel)->click();
  });
  file_action("&New").trigger();
  EXPECT_TRUE(asked);
  EXPECT_EQ(studio.current_file(), model.string());
}

// The report editor follows File > Open and New while it is shown: it shows the new model's
// sections from the file beside it (and produces their report) or an empty report, whose "Produce
// PDF..." says what to do. A field that the user focused on the last model's page does not come
// back focused on the next one, where it would take the wheel. The console marks where each model
// begins.
TEST_F(StudioTest, AShownReportEditorFollowsOpenAndNewWithNoFieldOfItsPageFocused) {
  const fs::path lift = copy_of(example, dir / "lift.velm");
  copy_of(fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.sections", dir / "lift.sections");
  // One load case.
  const fs::path other = four_grommets("other", "'AutoSkew': False, 'DAF': 1.1, ");
  studio.gui().show();
  ASSERT_TRUE(studio.open_file(lift.string()));
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  editor.select_section(0);
  editor.activateWindow();
  // The editor itself active: a window it is transient for being active counts as its own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &editor; }));
  // WCF clicked, then Tab: DAF has the focus, given by the user.
  auto* wcf = editor.findChild<QDoubleSpinBox*>("sbWCF");
  auto* daf = editor.findChild<QDoubleSpinBox*>("sbDAF");
  ASSERT_TRUE(wcf && daf);
  QTest::mouseClick(wcf, Qt::LeftButton);
  QTest::keyClick(wcf, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), daf);

  // File > Open in the main window, the editor left open.
  studio.gui().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&studio.gui()));
  studio.gui().console_output()->clear();
  answering_in_turn(
      {}, [&] { file_action("&Open...").trigger(); }, other);
  ASSERT_EQ(studio.current_file(), other.string());
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.sections_file(), (dir / "other.sections").string());
  EXPECT_EQ(editor.section_list()->count(), 1);
  EXPECT_FALSE(editor.is_modified());
  // Nor does the text that Tab selected in DAF still mark it.
  EXPECT_FALSE(daf->findChild<QLineEdit*>()->hasSelectedText());
  QCoreApplication::processEvents();
  EXPECT_EQ(studio.gui().console_output()->toPlainText().toStdString(), "Opened " + other.string());

  // Back in the editor (Report > Edit report... brings it up): no field of the page has the focus,
  // and the wheel and Down change nothing.
  menu_action("&Report", "&Edit report...").trigger();
  ASSERT_EQ(editor.section_list()->count(), 1);
  ASSERT_EQ(daf->value(), 1.1);
  turn_and_press_in(editor);
  turn_wheel_over(daf, 120);
  EXPECT_EQ(daf->value(), 1.1);
  EXPECT_FALSE(editor.is_modified());
  const fs::path pdf = dir / "other.pdf";
  EXPECT_TRUE(editor.produce_pdf(pdf.string())) << editor.status_line()->text().toStdString();
  EXPECT_TRUE(fs::exists(pdf));

  // New: an empty report, which has nothing to produce, and says so before it asks for a file.
  studio.ask_to_save = [](const std::string&) { return Studio::UnsavedAnswer::Discard; };
  file_action("&New").trigger();
  EXPECT_EQ(editor.section_list()->count(), 0);
  const fs::path none = dir / "none.pdf";
  EXPECT_FALSE(editor.produce_pdf(none.string()));
  EXPECT_FALSE(fs::exists(none));
  const std::string no_section = "The report has no section yet: add one with Add section";
  EXPECT_EQ(editor.status_line()->text().toStdString(), no_section);
  editor.status_line()->clear();
  const Questions seen = answering_in_turn(
      {}, [&] { editor.findChild<QPushButton*>("produce_pdf")->click(); }, none);
  EXPECT_FALSE(seen.offered);
  EXPECT_EQ(editor.status_line()->text().toStdString(), no_section);
  QCoreApplication::processEvents();
  EXPECT_TRUE(studio.gui().console_output()->toPlainText().endsWith("\nNew model"));
}

// A long open shows that the studio works: while the model runs, the busy cursor and "Opening
// <file>…" in the status line; both go when it is open. What the model prints shows once, after
// "Opened <file>"; a file that fails shows it, as what led to the failure, and the failure under
// it.
TEST_F(StudioTest, OpenShowsTheBusyCursorAndWhatItOpensWhileTheModelRuns) {
  studio.gui().show();
  const fs::path model = dir / "model.velm";
  std::ofstream(model) << "print('running')\ns.new_point('P')\n";
  std::vector<std::string> seen;  // the cursor and the status line as the model printed
  ChannelSink sink = set_channel_sink({});
  const ChannelSink studio_sink = sink;
  sink.on_console = [&](const std::string& text) {
    const QCursor* cursor = QApplication::overrideCursor();
    seen.push_back(text + (cursor && cursor->shape() == Qt::WaitCursor ? " (busy) " : " ") +
                   studio.gui().statusBar()->currentMessage().toStdString());
    studio_sink.on_console(text);
  };
  set_channel_sink(sink);
  const bool opened = studio.open_file(model.string());
  set_channel_sink(studio_sink);
  ASSERT_TRUE(opened);
  EXPECT_EQ(seen, std::vector<std::string>{"running (busy) Opening " + model.string() + "\u2026"});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(studio.gui().statusBar()->currentMessage().toStdString(), "");
  QCoreApplication::processEvents();
  EXPECT_EQ(studio.gui().console_output()->toPlainText().toStdString(),
            "Opened " + model.string() + "\nrunning");

  studio.gui().console_output()->clear();
  std::ofstream(model) << "print('running')\nShackle(s, 'S1', kind='GP9')\n";
  EXPECT_FALSE(studio.open_file(model.string()));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  QCoreApplication::processEvents();
  const QStringList lines = studio.gui().console_output()->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0].toStdString(), "running");
  EXPECT_TRUE(lines[1].startsWith("Warning: GP")) << lines[1].toStdString();
  EXPECT_TRUE(
      lines[3].startsWith(QString::fromStdString("Error: Could not open " + model.string())))
      << lines[3].toStdString();
  EXPECT_EQ(lines[4].toStdString(), "hint: the kind next in size is 'GP12.5'");
}

// The report editor closed and opened again on the same model (Report > Edit report...), also after
// Quit was cancelled at its question about the changed settings: the field that the user gave the
// focus in the last opening (DAF, reached by Tab, which selected its text; WCF, clicked) has it no
// more, its text is not marked, and neither the wheel over any field nor Down changes a setting.
TEST_F(StudioTest, TheReportEditorOpenedAgainGivesNoFieldTheFocus) {
  const fs::path lift = copy_of(example, dir / "lift.velm");
  copy_of(fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.sections", dir / "lift.sections");
  studio.gui().show();
  ASSERT_TRUE(studio.open_file(lift.string()));
  studio.ask_to_save = [](const std::string&) { return Studio::UnsavedAnswer::Cancel; };
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  editor.select_section(0);
  auto* wcf = editor.findChild<QDoubleSpinBox*>("sbWCF");
  auto* daf = editor.findChild<QDoubleSpinBox*>("sbDAF");
  ASSERT_TRUE(wcf && daf);
  struct Case {
    const char* how;
    QDoubleSpinBox* field;
    bool by_tab;  // WCF clicked, then Tab; else the field clicked
    std::function<void()> close;
  };
  const Case cases[] = {
      {"closed", daf, true, [&] { editor.close(); }},
      {"closed, then Quit cancelled", wcf, false,
       [&] {
         editor.close();
         file_action("&Quit").trigger();
         ASSERT_TRUE(studio.gui().isVisible());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    editor.activateWindow();
    // The editor itself active: a window it is transient for being active counts as its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &editor; }));
    QTest::mouseClick(wcf, Qt::LeftButton);
    if (c.by_tab) QTest::keyClick(wcf, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), c.field);
    // The user's focus: the field takes the wheel.
    const double value = c.field->value();
    turn_wheel_over(c.field, 120);
    ASSERT_NE(c.field->value(), value);
    c.close();
    const std::string settings = studio.report().sections_to_text();
    menu_action("&Report", "&Edit report...").trigger();
    EXPECT_EQ(turn_and_press_in(editor), "QListWidget section_list");
    for (int notch = 0; notch < 2; ++notch) turn_wheel_over(c.field, 120);
    EXPECT_EQ(studio.report().sections_to_text(), settings);
    EXPECT_FALSE(c.field->findChild<QLineEdit*>()->hasSelectedText());
  }
}

// Every warning reaches the console and standard error as "Warning: ...", once: a catalogue beside
// the model that replaces a kind of the project's, read while the file is tried before it opens
// (the catalogue is read once), and a report section's warnings.
TEST_F(StudioTest, EveryWarningReachesTheConsoleOnceAsAWarning) {
  fs::create_directories(dir / "lift");
  const fs::path model = copy_of(sling_lift, dir / "lift" / "lift.velm");
  const fs::path catalogue = dir / "lift" / "shackle_data.csv";
  std::ofstream(catalogue)
      << "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],"
         "bow_diameter [mm],inside_length [mm],inside_width [mm],visual,scale\n"
         "GP30,a copy,30,180,12.5,42,40,165,126,res: shackle.obj,0.42\n";
  const std::string project = studio.scene().get_resource_path("res: shackle_data.csv").string();
  const std::string replaced = "Warning: Shackle kind GP30 from row 2 of '" + catalogue.string() +
                               "' replaces the one from row 4 of '" + project + "'";
  const auto shown = [&](const std::string& line) {
    QCoreApplication::processEvents();
    const QStringList lines = studio.gui().console_output()->toPlainText().split('\n');
    return lines.count(QString::fromStdString(line));
  };
  // Read anew, as a studio that has just started reads it.
  velm_rigging::Shackle::set_data(nullptr);
  const bool opened = studio.open_file(model.string());
  velm_rigging::Shackle::set_data(nullptr);
  ASSERT_TRUE(opened);
  EXPECT_EQ(shown(replaced), 1) << studio.gui().console_output()->toPlainText().toStdString();

  // The program's standard error, the model given on its command line (the smoke run opens it).
  const fs::path err = dir / "err.txt";
  const std::string command = "QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=print_suppressions=0 '" +
                              std::string(VELM_STUDIO_PROGRAM) + "' --smoke '" + model.string() +
                              "' > /dev/null 2> '" + err.string() + "'";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
  const std::string printed = read(err);
  EXPECT_NE(printed.find(replaced + "\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find(replaced), printed.rfind(replaced)) << printed;

  // A section's warning: a friction setting of a node the model lacks.
  const fs::path other = four_grommets("other", "'AutoSkew': False, ");
  std::ofstream(dir / "other.sections")
      << "[('TackleStudySection', {'AutoSkew': False, 'DoCoGVariation': False, 'DoFriction': "
         "False, 'GripSetup': {'Grommet 1': -1, 'Grommet 2': -1, 'Grommet 3': -1, 'Grommet 4': "
         "-1, 'Nobody': -1}})]\n";
  ASSERT_TRUE(studio.open_file(other.string()));
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  ASSERT_EQ(editor.section_list()->count(), 1);
  ASSERT_TRUE(editor.produce_pdf((dir / "other.pdf").string()))
      << editor.status_line()->text().toStdString();
  EXPECT_EQ(shown("Warning: The following nodes, which had friction settings, are not longer "
                  "present in the scene. Settings have been removed:"),
            1)
      << studio.gui().console_output()->toPlainText().toStdString();
}

// A file given as the command line gives it (relative to the working folder) is named as File >
// Open names one: by its absolute path, in the console, the status line and the title.
TEST_F(StudioTest, OpenNamesTheFileByItsAbsolutePath) {
  const fs::path model = dir / "model.velm";
  std::ofstream(model) << "print('running')\ns.new_point('P')\n";
  const std::string given = fs::relative(model, fs::current_path()).string();
  ASSERT_NE(given, model.string());
  // The status line while the model runs.
  std::string status;
  ChannelSink sink = set_channel_sink({});
  const ChannelSink studio_sink = sink;
  sink.on_console = [&](const std::string& text) {
    status = studio.gui().statusBar()->currentMessage().toStdString();
    studio_sink.on_console(text);
  };
  set_channel_sink(sink);
  const bool opened = studio.open_file(given);
  set_channel_sink(studio_sink);
  ASSERT_TRUE(opened);
  EXPECT_EQ(status, "Opening " + model.string() + "\u2026");
  QCoreApplication::processEvents();
  EXPECT_TRUE(studio.gui().console_output()->toPlainText().startsWith(
      QString::fromStdString("Opened " + model.string() + "\n")));
  EXPECT_EQ(studio.current_file(), model.string());
  EXPECT_EQ(title(), title_of(model, false));
}

// After Open of a model without sections, the emptied report editor shows from its top: the scroll
// of the last model's page is not kept.
TEST_F(StudioTest, TheReportEditorEmptiedByOpenShowsFromItsTop) {
  const fs::path lift = copy_of(example, dir / "lift.velm");
  copy_of(fs::path(VELM_SOURCE_DIR) / "examples/demo_lift.sections", dir / "lift.sections");
  const fs::path bare = copy_of(example, dir / "bare.velm");
  studio.gui().show();
  ASSERT_TRUE(studio.open_file(lift.string()));
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  editor.fit_to_screen(QRect(0, 0, 1280, 720));
  editor.select_section(0);
  QCoreApplication::processEvents();
  QScrollBar* bar = editor.findChild<QScrollArea*>("page_area")->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  ASSERT_TRUE(studio.open_file(bare.string()));
  ASSERT_EQ(editor.section_list()->count(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(StudioTest, Screenshot) {
  ASSERT_TRUE(studio.open_file(example.string()));
  ASSERT_TRUE(studio.solve_statics());
  studio.gui().select_node(studio.scene().node("Leg 1"));
  studio.gui().show();
  // As the studio opens on a full-HD screen and on a small one.
  for (const auto& [screen, name] : {std::pair{QRect(0, 0, 1920, 1080), "velm-studio"},
                                     std::pair{QRect(0, 0, 1280, 720), "velm-studio-1280x720"}}) {
    studio.gui().fit_to_screen(screen);
    studio.gui().view().zoom_all();
    QCoreApplication::processEvents();
    const std::string path = testing::save_screenshot(studio.gui(), name);
    EXPECT_TRUE(screen.contains(studio.gui().frameGeometry()));
    testing::expect_studio_picture(studio.gui(), path, "Leg 1");
  }
}

// --- the shackle catalogue of each model

// Each model opened, or made new, is checked against its own catalogue, not the one of the model
// the studio had before: a folder whose catalogue derates GP30 to WLL 15 t and MBL 90 t, opened
// after a model without one, and the other way round. A file the studio refuses leaves the model
// it has with its catalogue.
TEST_F(StudioTest, EachModelTakesTheCatalogueOfItsOwnFolder) {
  const std::string model = "Shackle(s, 'S', kind='GP30')\n";
  const auto model_in = [&](const std::string& folder, const std::string& catalogue_row,
                            const std::string& text) {
    fs::create_directories(dir / folder);
    if (!catalogue_row.empty())
      std::ofstream(dir / folder / "shackle_data.csv")
          << "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
             "inside_length [mm],inside_width [mm],visual,scale\n"
          << catalogue_row << "\n";
    std::ofstream(dir / folder / "lift.velm") << text;
    return (dir / folder / "lift.velm").string();
  };
  const std::string plain = model_in("plain", "", model);
  const std::string derated =
      model_in("derated", "GP30,derated,15,90,12.5,42,40,165,126,res: shackle.obj,0.42", model);
  const std::string refused =
      model_in("refused", "GP30,other,10,60,12.5,42,40,165,126,res: shackle.obj,0.42",
               model + "s['nothing'].x = 1\n");
  const auto strengths = [&](const std::string& name) {
    const auto sh = std::dynamic_pointer_cast<velm_rigging::Shackle>(studio.scene().node(name));
    return std::pair{sh->shackle_data_dict().WLL, sh->MBL()};
  };

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(studio.open_file(plain));
    EXPECT_EQ(strengths("S"), std::pair(30.0, 180.0));
    ASSERT_TRUE(studio.open_file(derated));
    EXPECT_EQ(strengths("S"), std::pair(15.0, 90.0));
  }
  EXPECT_FALSE(studio.open_file(refused));
  EXPECT_EQ(strengths("S"), std::pair(15.0, 90.0));
  console("Shackle(s, 'T', kind='GP30')");
  EXPECT_EQ(strengths("T"), std::pair(15.0, 90.0));
  studio.new_model();
  console("Shackle(s, 'S', kind='GP30')");
  EXPECT_EQ(strengths("S"), std::pair(30.0, 180.0));
}

// --- the model's folder after Save As

// A catalogue row of GP55 (the four-grommet lift's shackles) with that WLL and MBL [t].
std::string gp55_catalogue(const std::string& wll, const std::string& mbl) {
  return "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
         "inside_length [mm],inside_width [mm],visual,scale\n"
         "GP55,derated," +
         wll + "," + mbl + ",30.4,57,60,240,160,res: shackle.obj,0.57\n";
}

// The lines of the console.
QStringList console_lines(Studio& studio) {
  QCoreApplication::processEvents();
  return studio.gui().console_output()->toPlainText().split('\n');
}

// Puts the log lines that reach standard error (through the sink the studio's console passes
// everything on to) into `lines` while it lives, as standard error shows them.
class LoggedLines {
 public:
  explicit LoggedLines(std::vector<std::string>& lines) : studio_sink_(set_channel_sink({})) {
    ChannelSink sink = studio_sink_;
    sink.on_log = [&lines, this](LogLevel level, std::string_view logger, const std::string& text) {
      lines.push_back(log_line(level, logger, text));
      studio_sink_.on_log(level, logger, text);
    };
    set_channel_sink(std::move(sink));
  }
  ~LoggedLines() { set_channel_sink(studio_sink_); }
  LoggedLines(const LoggedLines&) = delete;
  LoggedLines& operator=(const LoggedLines&) = delete;

 private:
  ChannelSink studio_sink_;
};

// Save As follows the saved file's folder: the report of the model as it stands in the studio is
// the report `velm report` writes of the saved file, from a folder without a catalogue into one
// whose catalogue derates the model's shackles (their check fails), and the other way round, and
// into a folder whose catalogue of the same name derates them otherwise; each time Save As says
// how the folder's catalogue differs from the one the model read.
TEST_F(StudioTest, AfterSaveAsTheStudiosReportIsTheReportOfTheSavedFile) {
  // Side by side: a folder's catalogues are read in its sub-folders too.
  const fs::path lift = four_grommets("lift", "'AutoSkew': False, ");
  const fs::path sections = dir / "lift.sections";
  const fs::path plain = copy_of(lift, dir / "plain" / "lift.velm");
  const fs::path derated = copy_of(lift, dir / "derated" / "lift.velm");
  std::ofstream(dir / "derated" / "shackle_data.csv") << gp55_catalogue("8", "48");
  fs::create_directories(dir / "other");
  std::ofstream(dir / "other" / "shackle_data.csv") << gp55_catalogue("9", "54");
  const std::string ok = "All analyzed items have a unity check \u2264 1.0 : OK";
  const auto folder = [&](const char* name) { return velm::repr_str((dir / name).string()); };
  struct Case {
    const char* how;
    fs::path from, to;
    bool checks_pass;
    std::string said;  // the line of the console after Save As that names the catalogue
  };
  const Case cases[] = {
      {"into the derated folder", plain, dir / "derated" / "saved.velm", false,
       "Warning: The saved file's folder " + folder("derated") +
           " holds a shackle catalogue res: shackle_data.csv that the model did not read: the "
           "model is read again from the saved file, whose shackles are checked against it"},
      {"out of it", derated, dir / "plain" / "saved.velm", true,
       "Warning: The saved file's folder " + folder("plain") +
           " lacks res: shackle_data.csv, which the model read from " + folder("derated") +
           ": the model is read again from the saved file, whose shackles are checked without "
           "that catalogue"},
      {"into a folder of another catalogue", derated, dir / "other" / "saved.velm", false,
       "Warning: The saved file's folder " + folder("other") +
           " holds another res: shackle_data.csv than the one the model read from " +
           folder("derated") +
           ": the model is read again from the saved file, which reads the new one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(studio.open_file(c.from.string()));
    velm_reporting::gui::ReportEditor& editor = studio.edit_report();
    ASSERT_TRUE(editor.open_sections(sections.string()));
    studio.gui().console_output()->clear();
    ASSERT_TRUE(studio.save_as(c.to.string()));
    EXPECT_EQ(console_lines(studio).filter("Warning: The saved file").join('\n').toStdString(),
              c.said);
    const fs::path in_studio = c.to.parent_path() / "studio.pdf";
    editor.produce_pdf(in_studio.string());
    ASSERT_TRUE(fs::exists(in_studio)) << editor.status_line()->text().toStdString();
    const fs::path by_velm = c.to.parent_path() / "velm.pdf";
    const testing::Outcome run = testing::velm_cli(
        {"report", c.to.string(), "--sections", sections.string(), "--out", by_velm.string()});
    ASSERT_TRUE(fs::exists(by_velm)) << run.err;
    const std::vector<std::string> text = velm_reporting::testing::pdf_lines(in_studio.string());
    EXPECT_EQ(text, velm_reporting::testing::pdf_lines(by_velm.string()));
    EXPECT_EQ(std::count(text.begin(), text.end(), ok), c.checks_pass ? 1 : 0);
    editor.close();
  }
}

// After Save As into another folder the report editor's file dialogs start there ("Save
// sections..." proposes the sections file of the model's name), and Save As names the resource the
// model read from the old folder that the new one lacks; the view then says that it cannot draw
// it.
TEST_F(StudioTest, SaveAsMovesTheReportEditorsDialogsAndSaysWhatTheNewFolderLacks) {
  fs::create_directories(dir / "old");
  std::ofstream(dir / "old" / "crate.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  std::ofstream(dir / "old" / "tank.velm")
      << "s.new_frame('Tank')\ns.new_visual('Tank/visual', parent='Tank', path='res: crate.obj')\n";
  ASSERT_TRUE(studio.open_file((dir / "old" / "tank.velm").string()));
  fs::create_directories(dir / "new");
  studio.gui().console_output()->clear();
  ASSERT_TRUE(studio.save_as((dir / "new" / "tank.velm").string()));
  const QStringList lines = console_lines(studio);
  ASSERT_GE(lines.size(), 2) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0].toStdString(),
            "Warning: The saved file's folder " + velm::repr_str((dir / "new").string()) +
                " lacks res: crate.obj, which the model read from " +
                velm::repr_str((dir / "old").string()) +
                ": its visual is drawn neither here nor from the saved file until that file is "
                "there");
  EXPECT_TRUE(
      lines[1].startsWith("Error: 3D view: the visual Tank/visual is not drawn: Resource "
                          "'res: crate.obj' not found"))
      << lines[1].toStdString();

  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  ASSERT_NE(editor.add_section("Rigging : DNV/IMCA analysis"), nullptr);
  studio.ask_to_save = [](const std::string&) { return Studio::UnsavedAnswer::Discard; };
  const struct {
    const char* button;
    std::string proposed;  // the file its dialog proposes, where it proposes one
  } buttons[] = {{"open_sections", ""}, {"save_sections", "tank.sections"}, {"produce_pdf", ""}};
  for (const auto& row : buttons) {
    SCOPED_TRACE(row.button);
    const auto [folder, file] =
        dialog_start([&] { editor.findChild<QPushButton*>(row.button)->click(); });
    EXPECT_EQ(folder, dir / "new");
    if (!row.proposed.empty()) {
      EXPECT_EQ(file, row.proposed);
    }
  }
  // Settings never stored, saved from the question before Quit, New or Open: the same.
  EXPECT_EQ(dialog_start([&] { editor.save(); }),
            std::pair(dir / "new", std::string("tank.sections")));
}

// Ctrl+Q quits from the report editor as from the main window, asking first about what is not
// saved.
TEST_F(StudioTest, CtrlQQuitsWhileTheReportEditorHasTheFocus) {
  const fs::path model = copy_of(example, dir / "lift.velm");
  ASSERT_TRUE(studio.open_file(model.string()));
  studio.gui().show();
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &editor; }));
  editor.section_list()->setFocus();
  ASSERT_NE(editor.add_section("Rigging : DNV/IMCA analysis"), nullptr);
  std::vector<std::string> asked;
  studio.ask_to_save = [&](const std::string& name) {
    asked.push_back(name);
    return Studio::UnsavedAnswer::Discard;
  };
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(asked, std::vector<std::string>{"the report settings"});
  EXPECT_FALSE(studio.gui().isVisible());
}

// An open whose visual's resource is missing says so in the console, as on standard error, once
// on every open: also when the same file is opened again.
TEST_F(StudioTest, EachOpenSaysInTheConsoleWhatTheViewCannotDraw) {
  const fs::path model = dir / "tank.velm";
  std::ofstream(model)
      << "s.new_frame('Tank')\ns.new_visual('Tank/visual', parent='Tank', path='res: crate.obj')\n";
  const QString said(
      "Error: 3D view: the visual Tank/visual is not drawn: Resource 'res: crate.obj' not found");
  // What reaches standard error: the sink the studio's console passes everything on to.
  std::vector<std::string> logged;
  const LoggedLines log_lines(logged);
  for (int open = 1; open <= 2; ++open) {
    SCOPED_TRACE(open);
    studio.gui().console_output()->clear();
    ASSERT_TRUE(studio.open_file(model.string()));
    const QStringList lines = console_lines(studio);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const QString& line) { return line.startsWith(said); }),
              1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(std::count_if(
                  logged.begin(), logged.end(),
                  [&](const std::string& line) { return line.starts_with(said.toStdString()); }),
              open);
  }
}

// A file that fails to open, at a bad line or at a catalogue beside it that refuses the shackle
// it makes, says why in the console once, as an error, under what it wrote before it failed (its
// print, the catalogue's warning); the error line, the status line and standard error (once) say
// the same.
TEST_F(StudioTest, AFailedOpenSaysWhyInTheConsoleOnceUnderWhatTheFileWrote) {
  ASSERT_TRUE(studio.open_file(example.string()));
  fs::create_directories(dir / "bad line");
  const fs::path bad_line = dir / "bad line" / "m.velm";
  std::ofstream(bad_line) << "print('two points named X')\ns.new_point('X')\ns.new_point('X')\n";
  fs::create_directories(dir / "refused");
  const fs::path refused = dir / "refused" / "m.velm";
  std::ofstream(refused) << "Shackle(s, 'S', kind='GP30')\n";
  const std::string refused_row = "Shackle data of kind GP30, WLL (column 3) in row 2 of " +
                                  velm::repr_str((dir / "refused" / "shackle_data.csv").string()) +
                                  ": should be larger than 0, got 0";
  std::ofstream(dir / "refused" / "shackle_data.csv")
      << "kind,description,WLL [t],MBL [t],weight [kg],pin_diameter [mm],bow_diameter [mm],"
         "inside_length [mm],inside_width [mm],visual,scale\n"
         "GP30,derated,0,90,12.5,42,40,165,126,res: shackle.obj,0.42\n";
  const struct {
    fs::path file;
    std::string written;  // the last line the file wrote
    std::string why;
  } rows[] = {
      {bad_line, "two points named X", "ValueError: The name 'X' is already in use (line 3)"},
      {refused, "Warning: " + refused_row + "; a shackle of this kind is refused",
       "ValueError: " + refused_row + " (line 1)"},
  };
  // What reaches standard error: the sink the studio's console passes everything on to.
  std::vector<std::string> logged;
  const LoggedLines log_lines(logged);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file.string());
    studio.gui().console_output()->clear();
    logged.clear();
    EXPECT_FALSE(studio.open_file(row.file.string()));
    const std::string shown = "Could not open " + row.file.string() + ": " + row.why;
    EXPECT_EQ(studio.gui().error_label()->text().toStdString(), shown);
    EXPECT_EQ(studio.gui().statusBar()->currentMessage().toStdString(), shown);
    const QString error = QString::fromStdString("Error: " + shown);
    const QStringList lines = console_lines(studio);
    EXPECT_EQ(lines.count(error), 1) << lines.join('\n').toStdString();
    const qsizetype at = lines.indexOf(error);
    ASSERT_GT(at, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[at - 1].toStdString(), row.written);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), error.toStdString()), 1);
  }
}

// The trial runs each statement as it parses it; a file that does not parse still writes nothing
// before its error and leaves the model as it was.
TEST_F(StudioTest, AFileThatDoesNotParseWritesNothingAndLeavesTheModel) {
  ASSERT_TRUE(studio.open_file(example.string()));
  const std::string model = studio.scene().give_python_code();
  const fs::path bad = dir / "unparsed.velm";
  std::ofstream(bad) << "print('made A')\ns.new_point('A')\ndef f(): pass\n";
  studio.gui().console_output()->clear();
  EXPECT_FALSE(studio.open_file(bad.string()));
  const std::string shown = studio.gui().error_label()->text().toStdString();
  EXPECT_TRUE(shown.starts_with("Could not open " + bad.string() + ": SyntaxError: ")) << shown;
  EXPECT_TRUE(shown.ends_with("(line 3)")) << shown;
  const QStringList lines = console_lines(studio);
  EXPECT_FALSE(lines.contains("made A")) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.count(QString::fromStdString("Error: " + shown)), 1)
      << lines.join('\n').toStdString();
  EXPECT_EQ(studio.scene().give_python_code(), model);
  EXPECT_EQ(studio.current_file(), example.string());
}

// The anchor-pad rows that a lifting beam prints as it reads its definition, when the model runs,
// show in the console with what the model prints, once, also while "Show details" is off.
TEST_F(StudioTest, TheConsoleShowsTheAnchorPadRowsALiftingBeamPrintsAsTheModelRuns) {
  const fs::path examples = fs::path(VELM_SOURCE_DIR) / "examples";
  const fs::path beam = copy_of(examples / "lifting_beam.velm", dir / "beam.velm");
  copy_of(examples / "lifting_beam.crossyoke.csv", dir / "lifting_beam.crossyoke.csv");
  ASSERT_FALSE(studio.gui().details_box()->isChecked());
  studio.gui().console_output()->clear();
  ASSERT_TRUE(studio.open_file(beam.string()));
  const QStringList lines = console_lines(studio);
  const qsizetype opened = lines.indexOf(QString::fromStdString("Opened " + beam.string()));
  ASSERT_GE(opened, 0) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.mid(opened + 1, 2), (QStringList{"['P_A', -2500, 0, 400, 80, 0, 1, 0]",
                                                   "['P_B', 2500, 0, 400, 80, 0, 1, 0]"}));
  EXPECT_EQ(lines.filter("['P_").size(), 2);
}

// The report editor, open beside the main window, shows the model's values whenever they change:
// the lifted object's mass after a console statement, after a solve and after an open, as the PDF
// it writes has them.
TEST_F(StudioTest, TheReportEditorShowsTheModelsValuesWheneverTheyChange) {
  const fs::path model = copy_of(example, dir / "lift.velm");
  ASSERT_TRUE(studio.open_file(model.string()));
  studio.gui().show();
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  ASSERT_NE(editor.add_section("Rigging : DNV/IMCA analysis"), nullptr);
  auto* lifted = editor.findChild<QComboBox*>("comboboxLiftedNode");
  auto* mass = editor.findChild<QLabel*>("lbMassOfNode");
  ASSERT_NE(lifted, nullptr);
  ASSERT_NE(mass, nullptr);
  lifted->setCurrentText("Module");
  const auto module_t = [&] {
    return std::dynamic_pointer_cast<RigidBody>(studio.scene().node("Module"))->mass();
  };
  EXPECT_EQ(mass->text(), QString::number(module_t(), 'f', 2) + " ton");
  console("s['Module'].mass = 24.0");
  EXPECT_EQ(mass->text().toStdString(), "24.00 ton");
  ASSERT_TRUE(studio.solve_statics());
  EXPECT_EQ(mass->text().toStdString(), "24.00 ton");
  studio.gui().run_code("s['Module'].mass = 25.5", gui::guiEventType::SELECTED_NODE_MODIFIED);
  EXPECT_EQ(mass->text().toStdString(), "25.50 ton");
  studio.ask_to_save = [](const std::string&) { return Studio::UnsavedAnswer::Discard; };
  ASSERT_TRUE(studio.open_file(model.string()));
  ASSERT_NE(editor.add_section("Rigging : DNV/IMCA analysis"), nullptr);
  lifted->setCurrentText("Module");
  EXPECT_EQ(mass->text(), QString::number(module_t(), 'f', 2) + " ton");
}

// A save that fails (its folder deleted, its file read-only, its name a folder's) says why in the
// error line, the status line and on standard error, and once in the console, where the user looks
// after Save.
TEST_F(StudioTest, ASaveThatFailsSaysWhyOnceInTheConsole) {
  const fs::path file = copy_of(example, dir / "gone" / "lift.velm");
  fs::create_directories(dir / "a folder.velm");
  const fs::path read_only = copy_of(example, dir / "read only.velm");
  fs::permissions(read_only,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(studio.open_file(file.string()));
  fs::remove_all(dir / "gone");
  std::vector<std::string> logged;
  const LoggedLines log_lines(logged);
  for (const std::function<bool()>& save : std::vector<std::function<bool()>>{
           [&] { return studio.save(); }, [&] { return studio.save_as(read_only.string()); },
           [&] { return studio.save_as((dir / "a folder.velm").string()); }}) {
    studio.gui().console_output()->clear();
    logged.clear();
    ASSERT_FALSE(save());
    const std::string shown = studio.gui().error_label()->text().toStdString();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(studio.gui().statusBar()->currentMessage().toStdString(), shown);
    const QString error = QString::fromStdString(error_line(shown));
    EXPECT_EQ(console_lines(studio).count(error), 1)
        << console_lines(studio).join('\n').toStdString();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), error.toStdString()), 1);
  }
}

}  // namespace
}  // namespace velm::studio
