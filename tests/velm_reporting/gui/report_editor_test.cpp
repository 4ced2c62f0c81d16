// Tests for velm_reporting/gui/report_editor.cpp and section_editor.cpp: adding sections from the
// menu texts, their pages, removing, saving and opening the stored sections, the title's mark of
// sections not saved and the question "Open sections..." asks about them, and producing the PDF
// under the progress dialog with its Stop.
#include "velm_reporting/gui/report_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

#include "tests/support/test_support.h"
#include "tests/support/write_refusals.h"
#include "tests/velm_reporting/pdf/pdf_reading.h"
#include "tests/velm_reporting/test_section.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/core/text_file.h"
#include "velm/scene/resources.h"
#include "velm/scene/scene.h"
#include "velm_reporting/gui/section_editor.h"

namespace velm_reporting::gui {
namespace {

namespace fs = std::filesystem;
using testing::TestSection;
using velm::Value;

// Counts its fills and remembers the section it was given.
class EditTestSection : public SectionEditor {
 public:
  static inline int made = 0;
  EditTestSection() {
    ++made;
    _widget = new QWidget;
    _widget->setObjectName("test_page");
  }
  void post_update_event() override {
    ++fills;
    filled = section;
    if (section && section->as_dict().as_dict().contains("bad_page"))
      throw velm::ValueError("page refused");
  }
  int fills = 0;
  std::shared_ptr<Section> filled;
};

class ReportEditorTest : public velm::testing::ChannelTest {
 protected:
  ReportEditorTest() : dir(velm::testing::new_scratch_folder("velm_report_editor_")) {
    velm::VELM_ADDITIONAL_RUNTIME_MODULES().set("TestSection", &TestSection::static_class_info());
    velm::VELM_REPORT_SECTION_GUI_CREATE_INFO().set("Test : plain section", "TestSection");
    velm::VELM_REPORT_SECTION_GUIS().set("TestSection", "EditTestSection");
    register_section_editor_class("EditTestSection",
                                  [] { return std::make_unique<EditTestSection>(); });
    report->set_feedback_sink({});
    // Sections written under any name, as a user who says so.
    editor.ask_to_write_sections = [](const std::string&) { return true; };
  }
  ~ReportEditorTest() override { fs::remove_all(dir); }

  std::shared_ptr<TestSection> section(std::size_t i) {
    return std::dynamic_pointer_cast<TestSection>(report->sections().at(i));
  }
  EditTestSection* shown() { return dynamic_cast<EditTestSection*>(editor.shown_editor()); }

  fs::path dir;
  std::shared_ptr<velm::Scene> scene = std::make_shared<velm::Scene>();
  std::shared_ptr<Report> report = Report::create(scene, "Lift report");
  ReportEditor editor{report};
};

TEST_F(ReportEditorTest, TheMenuAddsASectionAndShowsItsPageFromOneEditor) {
  QMenu* menu = editor.add_button()->menu();
  Q_EMIT menu->aboutToShow();
  QAction* action = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == "Test : plain section") action = a;
  ASSERT_NE(action, nullptr);
  action->trigger();
  action->trigger();

  ASSERT_EQ(report->sections().size(), 2u);
  EXPECT_EQ(editor.section_list()->count(), 2);
  EXPECT_EQ(editor.section_list()->currentRow(), 1);
  ASSERT_NE(shown(), nullptr);
  EXPECT_EQ(shown()->filled, report->sections()[1]);
  EXPECT_EQ(shown()->section, report->sections()[1]);

  // Selecting the other section fills the same page for it.
  const int made = EditTestSection::made;
  editor.select_section(0);
  EXPECT_EQ(shown()->section, report->sections()[0]);
  EXPECT_EQ(EditTestSection::made, made);

  // An unknown menu text, and a page that fails to fill, end in the status line.
  EXPECT_EQ(editor.add_section("No such section"), nullptr);
  EXPECT_EQ(editor.status_line()->text(), "KeyError: 'No such section'");
  section(0)->settings = Value::dict({{"bad_page", true}});
  editor.select_section(1);
  editor.select_section(0);
  EXPECT_EQ(editor.status_line()->text(), "ValueError: page refused");
  EXPECT_EQ(editor.shown_editor(), nullptr);

  // Remove takes the selected one out.
  ASSERT_TRUE(editor.remove_section());
  ASSERT_EQ(report->sections().size(), 1u);
  EXPECT_EQ(editor.section_list()->count(), 1);
}

TEST_F(ReportEditorTest, SavedSectionsOpenAgainAndABadFileLeavesTheReport) {
  editor.add_section("Test : plain section");
  section(0)->settings = Value::dict({{"z", Value::list({1, 2.5, "it's"})}, {"n", Value()}});
  const std::string path = (dir / "lift.sections").string();
  ASSERT_TRUE(editor.save_sections(path));
  const Value stored = section(0)->as_dict();

  editor.add_section("Test : plain section");
  ASSERT_TRUE(editor.open_sections(path));
  ASSERT_EQ(report->sections().size(), 1u);
  EXPECT_EQ(section(0)->as_dict(), stored);
  EXPECT_EQ(editor.section_list()->count(), 1);

  // All or nothing: a file with one section that refuses keeps the sections there were.
  const auto kept = report->sections();
  std::ofstream(dir / "bad.sections") << "[('TestSection', {}), ('TestSection', {'refuse': 1})]";
  EXPECT_FALSE(editor.open_sections((dir / "bad.sections").string()));
  EXPECT_EQ(editor.status_line()->text(), "ValueError: refused setting");
  EXPECT_EQ(report->sections(), kept);
  EXPECT_FALSE(editor.open_sections((dir / "missing.sections").string()));
  EXPECT_EQ(report->sections(), kept);
}

// The title marks sections that differ from those last opened or saved, whichever way they
// changed: the menu, Remove, a page's edit (which the page tells), settings that cannot be stored.
TEST_F(ReportEditorTest, TheTitleMarksSectionsThatDifferFromThoseOpenedOrSaved) {
  const auto marked = [&] {
    EXPECT_EQ(editor.isWindowModified(), editor.is_modified());
    return editor.is_modified();
  };
  EXPECT_FALSE(marked());
  EXPECT_EQ(editor.windowTitle(), "Report editor[*]");
  editor.add_section("Test : plain section");
  EXPECT_TRUE(marked());
  const std::string path = (dir / "lift.sections").string();
  ASSERT_TRUE(editor.save_sections(path));
  EXPECT_EQ(editor.sections_file(), path);
  EXPECT_FALSE(marked());

  // A page's edit; an edit put back is no change.
  section(0)->settings = velm::Value::dict({{"z", 1}});
  shown()->section_edited();
  EXPECT_TRUE(marked());
  section(0)->settings = velm::Value::dict();
  shown()->section_edited();
  EXPECT_FALSE(marked());

  // save() writes where the sections were last stored.
  section(0)->settings = velm::Value::dict({{"z", 2}});
  shown()->section_edited();
  ASSERT_TRUE(editor.save());
  EXPECT_FALSE(marked());
  ASSERT_TRUE(editor.open_sections(path));
  EXPECT_EQ(section(0)->as_dict(), velm::Value::dict({{"z", 2}}));
  EXPECT_FALSE(marked());

  // Settings that cannot be stored are not those stored; a failing save leaves the mark.
  section(0)->settings = velm::Value::dict({{"scene", velm::Value(scene)}});
  shown()->section_edited();
  EXPECT_TRUE(marked());
  EXPECT_FALSE(editor.save());
  EXPECT_TRUE(marked());
  ASSERT_TRUE(editor.remove_section());
  EXPECT_TRUE(marked());
}

// Settings that read back as equal values are those stored: a whole number stored as 1 that a page
// writes back as 1.0, a tuple written back as a list, a mapping in another order. What differs in
// value is marked.
TEST_F(ReportEditorTest, SettingsEqualInValueToThoseStoredAreNoChange) {
  editor.add_section("Test : plain section");
  section(0)->settings =
      Value::dict({{"WCF", 1}, {"cog_deltas", Value::list({0, 0, 0})}, {"AutoSkew", true}});
  ASSERT_TRUE(editor.save_sections((dir / "lift.sections").string()));
  const struct {
    const char* what;
    Value settings;
    bool marked;
  } rows[] = {
      {"1 as 1.0",
       Value::dict({{"WCF", 1.0}, {"cog_deltas", Value::list({0, 0, 0})}, {"AutoSkew", true}}),
       false},
      {"a list of reals, another order",
       Value::dict(
           {{"AutoSkew", true}, {"cog_deltas", Value::list({0.0, 0.0, 0.0})}, {"WCF", 1.0}}),
       false},
      {"1.2",
       Value::dict({{"WCF", 1.2}, {"cog_deltas", Value::list({0, 0, 0})}, {"AutoSkew", true}}),
       true},
      {"a tuple for the list",
       Value::dict({{"WCF", 1}, {"cog_deltas", Value::tuple({0, 0, 0})}, {"AutoSkew", true}}),
       false},
      {"a list of two",
       Value::dict({{"WCF", 1}, {"cog_deltas", Value::list({0, 0})}, {"AutoSkew", true}}), true},
      {"a text for a number",
       Value::dict({{"WCF", "1"}, {"cog_deltas", Value::list({0, 0, 0})}, {"AutoSkew", true}}),
       true},
      {"a setting less", Value::dict({{"WCF", 1}, {"cog_deltas", Value::list({0, 0, 0})}}), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    section(0)->settings = row.settings;
    shown()->section_edited();
    EXPECT_EQ(editor.is_modified(), row.marked);
    EXPECT_EQ(editor.isWindowModified(), row.marked);
  }
}

// "Open sections..." while the settings are not saved asks about them before it offers a file:
// Cancel keeps them and offers none; Discard goes on to the file; Save writes them to their file
// first. Settings that are saved are not asked about.
TEST_F(ReportEditorTest, OpenSectionsAsksAboutSettingsNotSavedBeforeItOffersAFile) {
  auto* open = editor.findChild<QPushButton*>("open_sections");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text(), "Open sections...");
  const std::string lift = (dir / "lift.sections").string();
  const std::string other = (dir / "other.sections").string();
  std::ofstream(other) << "[('TestSection', {'other': 1})]";
  editor.show();

  // What "Open sections..." asked and offered; the question is answered with `answer`, and the
  // file dialog opens `chosen` (none: the dialog is cancelled).
  struct Seen {
    std::vector<std::string> asked;
    bool offered = false;
  };
  const auto press_open = [&](QMessageBox::StandardButton answer,
                              const std::optional<std::string>& chosen) {
    Seen seen;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.asked.push_back(box->text().toStdString());
        box->button(answer)->click();
      } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        seen.offered = true;
        if (chosen) {
          // Typed into the dialog's name field, as a user does.
          files->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(*chosen));
          static_cast<QDialog*>(files)->accept();
        } else {
          files->reject();
        }
      }
    });
    look.start();
    open->click();
    return seen;
  };
  const auto settings = [&](int z) {
    section(0)->settings = Value::dict({{"z", z}});
    shown()->section_edited();
  };

  editor.add_section("Test : plain section");
  settings(1);
  // Never stored: named as such.
  Seen seen = press_open(QMessageBox::Cancel, std::nullopt);
  EXPECT_EQ(seen.asked, std::vector<std::string>{"Save changes to the report settings?"});
  EXPECT_FALSE(seen.offered);
  ASSERT_TRUE(editor.save_sections(lift));

  settings(2);
  seen = press_open(QMessageBox::Cancel, other);
  EXPECT_EQ(seen.asked, std::vector<std::string>{"Save changes to lift.sections?"});
  EXPECT_FALSE(seen.offered);
  ASSERT_EQ(report->sections().size(), 1u);
  EXPECT_EQ(section(0)->as_dict(), Value::dict({{"z", 2}}));
  EXPECT_TRUE(editor.isWindowModified());

  // Save writes them before the file is offered; the choice cancelled, they stay, saved.
  seen = press_open(QMessageBox::Save, std::nullopt);
  EXPECT_EQ(seen.asked.size(), 1u);
  EXPECT_TRUE(seen.offered);
  EXPECT_EQ(velm::read_text_file(lift, 1000), "[('TestSection', {'z': 2})]");
  EXPECT_FALSE(editor.isWindowModified());

  // Saved: nothing asked, the file opens.
  seen = press_open(QMessageBox::Cancel, other);
  EXPECT_EQ(seen.asked, std::vector<std::string>{});
  EXPECT_TRUE(seen.offered);
  EXPECT_EQ(section(0)->as_dict(), Value::dict({{"other", 1}}));

  // Discard goes on to the file, and the settings of the file opened replace them.
  settings(3);
  seen = press_open(QMessageBox::Discard, lift);
  EXPECT_EQ(seen.asked, std::vector<std::string>{"Save changes to other.sections?"});
  EXPECT_TRUE(seen.offered);
  EXPECT_EQ(section(0)->as_dict(), Value::dict({{"z", 2}}));
  EXPECT_FALSE(editor.isWindowModified());
  EXPECT_EQ(editor.status_line()->text().toStdString(), "Opened " + lift);
}

// The sections file is written as every file is, and a refusal shows in the status line.
TEST_F(ReportEditorTest, SavingSectionsRefusesWhatTheWriterRefuses) {
  editor.add_section("Test : plain section");
  // Longer than a page, as the table needs.
  section(0)->settings = Value::dict({{"remark", std::string(5000, 'r')}});
  velm::testing::expect_write_refusals(dir / "refusals",
                                       [&](const std::string& path) -> std::optional<std::string> {
                                         if (editor.save_sections(path)) return std::nullopt;
                                         return editor.status_line()->text().toStdString();
                                       });
}

// Save sections asks before it writes under a name that is not a sections file's (a report's,
// none at all): Cancel writes nothing, "Write sections" writes them. A sections file's name (in any
// case) and the sections file opened or saved last ask nothing.
TEST_F(ReportEditorTest, SaveSectionsAsksBeforeWritingUnderAnotherKindOfName) {
  editor.add_section("Test : plain section");
  std::vector<std::string> asked;
  bool write = false;
  editor.ask_to_write_sections = [&](const std::string& name) {
    asked.push_back(name);
    return write;
  };
  velm::testing::expect_name_question(
      dir, {{"lift.pdf", true}, {"lift", true}, {"LIFT.SECTIONS", false}, {"a.sections", false}},
      write, asked, [&](const fs::path& to) { return editor.save_sections(to.string()); },
      [&](const fs::path&) {
        // Saved there again, which asks nothing.
        asked.clear();
        EXPECT_TRUE(editor.save());
        EXPECT_EQ(asked, std::vector<std::string>{});
      });
}

// A file that the program tells as another kind than the one written is refused with its word,
// before the question about the name and before anything is written; others are written.
TEST_F(ReportEditorTest, AnOutputOverAFileOfAnotherKindIsRefusedBeforeTheQuestion) {
  editor.add_section("Test : plain section");
  std::vector<std::pair<std::string, bool>> told;
  editor.refuse_other_kind = [&](const std::string& path, bool pdf) {
    told.emplace_back(fs::path(path).filename().string(), pdf);
    if (path.ends_with(".velm"))
      throw velm::ValueError(path + " is a model script: sections written there would replace it");
  };
  std::vector<std::string> asked;
  editor.ask_to_write_sections = [&](const std::string& name) {
    asked.push_back(name);
    return true;
  };
  const fs::path script = dir / "other.velm";
  std::ofstream(script) << "s.new_point('P')\n";
  for (const bool pdf : {false, true}) {
    SCOPED_TRACE(pdf ? "PDF" : "sections");
    told.clear();
    EXPECT_FALSE(pdf ? editor.produce_pdf(script.string()) : editor.save_sections(script.string()));
    EXPECT_EQ(editor.status_line()->text().toStdString(),
              "ValueError: " + script.string() +
                  " is a model script: sections written there would replace it");
    EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{{"other.velm", pdf}}));
    EXPECT_EQ(velm::read_text_file(script.string(), 1000), "s.new_point('P')\n");
  }
  EXPECT_EQ(asked, std::vector<std::string>{});
  EXPECT_TRUE(editor.save_sections((dir / "other.txt").string()));
  EXPECT_EQ(asked, std::vector<std::string>{"other.txt"});
}

// An output over a file that the model uses is refused before anything is written: the model, a
// file its model read (a definition file, a mesh) and, for the PDF, a sections file of the editor,
// which the sections themselves may be saved to again.
TEST_F(ReportEditorTest, AnOutputOverAFileTheModelUsesIsRefused) {
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  const std::string model = write("lift.velm", "s.new_visual('V', path='res: lift.obj')\n");
  const std::string definition = write("lift.crane.csv", "[settings],key,value\n");
  const std::string mesh = write("lift.obj", "v 0 0 0\n");
  const std::string sections = (dir / "lift.sections").string();
  fs::create_symlink("lift.velm", dir / "link.velm");
  const std::string link = (dir / "link.velm").string();
  scene->set_resource_provider(
      std::make_shared<velm::ResourceProvider>(std::vector<fs::path>{dir}));
  scene->run_code(velm::read_text_file(model, 1000));
  scene->get_resource_path("res: lift.crane.csv");  // as a crane's definition is read
  report->model_file = model;
  editor.add_section("Test : plain section");
  ASSERT_TRUE(editor.save_sections(sections));

  const struct {
    bool pdf;
    std::string path;
    std::string message;
  } rows[] = {
      {false, model, model + " is the same file as the model " + model},
      {false, link, link + " is the same file as the model " + model},
      {false, definition,
       definition + " is the same file as the model's resource res: lift.crane.csv"},
      {false, mesh, mesh + " is the same file as the model's resource res: lift.obj"},
      {true, model, model + " is the same file as the model " + model},
      {true, definition,
       definition + " is the same file as the model's resource res: lift.crane.csv"},
      {true, mesh, mesh + " is the same file as the model's resource res: lift.obj"},
      {true, sections, sections + " is the same file as the sections file " + sections},
  };
  const auto files = [&] {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
      out.push_back(entry.path().filename().string() + ": " +
                    velm::read_text_file(entry.path().string(), 100000));
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto before = files();
  for (const auto& row : rows) {
    SCOPED_TRACE((row.pdf ? "PDF over " : "sections over ") + row.path);
    EXPECT_FALSE(row.pdf ? editor.produce_pdf(row.path) : editor.save_sections(row.path));
    EXPECT_EQ(editor.status_line()->text().toStdString(), "ValueError: " + row.message);
    EXPECT_EQ(files(), before);
  }
  // The sections go to their own file again, and the model stays.
  EXPECT_TRUE(editor.save_sections(sections));
  EXPECT_EQ(velm::read_text_file(model, 1000), "s.new_visual('V', path='res: lift.obj')\n");
}

TEST_F(ReportEditorTest, ProducePdfShowsFeedbackAndItsStopReachesTheSections) {
  std::vector<std::string> shown_texts;
  bool press_stop = true;
  bool stopped = false;
  bool broken_ran = false;
  testing::add_test_section(*report, "Long run", [&](TestSection& s, PdfReport& pdf, auto&) {
    pdf.add(Heading("Long run", 1));
    stopped = false;
    for (int i = 0; i < 20 && !stopped; ++i) {
      s.feedback("step " + std::to_string(i));
      shown_texts.push_back(editor.progress_dialog()->labelText().toStdString());
      // The user presses Stop while the run goes on.
      if (i == 1 && press_stop)
        QTimer::singleShot(0, editor.progress_dialog(), [&] {
          for (auto* button : editor.progress_dialog()->findChildren<QPushButton*>())
            if (button->text() == "Stop") button->click();
        });
      stopped = s.need_to_terminate();
    }
    s._errored = stopped;
    return nullptr;
  });
  testing::add_test_section(*report, "Broken", [&](TestSection&, PdfReport&, auto&) {
    broken_ran = true;
    throw velm::ValueError("no data");
    return std::shared_ptr<velm::Scene>();
  });
  editor.refresh();

  // A complete report stands at the path; the stopped production leaves it as it was and asks no
  // section after the stop.
  const std::string path = (dir / "lift.pdf").string();
  std::ofstream(path) << "a complete report";
  EXPECT_FALSE(editor.produce_pdf(path));
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(broken_ran);
  ASSERT_GE(shown_texts.size(), 2u);
  EXPECT_EQ(shown_texts[0], "step 0");
  EXPECT_EQ(shown_texts[1], "step 1");
  EXPECT_LT(shown_texts.size(), 10u);
  std::ifstream kept(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a complete report");
  EXPECT_EQ(editor.status_line()->text().toStdString(),
            "Stopped: the report was not completed, " + path + " was not written");
  EXPECT_EQ(editor.progress_dialog(), nullptr);

  // Without Stop the PDF is written, and a failed section makes it incomplete.
  press_stop = false;
  EXPECT_FALSE(editor.produce_pdf(path));
  EXPECT_TRUE(broken_ran);
  EXPECT_EQ(
      editor.status_line()->text().toStdString(),
      "Wrote " + path + " (1 page), but the report was not completed. Failed sections: Broken");

  // An unwritable target is reported, not raised, before the production: no section runs.
  int produced = 0;
  editor.after_produce = [&] { ++produced; };
  broken_ran = false;
  const std::string missing = (dir / "no_such_dir" / "x.pdf").string();
  EXPECT_FALSE(editor.produce_pdf(missing));
  EXPECT_EQ(produced, 0);
  EXPECT_FALSE(broken_ran);
  EXPECT_EQ(editor.status_line()->text().toStdString(),
            "FileNotFoundError: [Errno 2] No such file or directory: " + velm::repr_str(missing));
}

TEST_F(ReportEditorTest, AReportWithoutASectionIsSavedButNotProduced) {
  // Its PDF would be a blank page that reads as a finished report; a file at the path stays.
  const std::string pdf = (dir / "lift.pdf").string();
  std::ofstream(pdf) << "a complete report";
  EXPECT_FALSE(editor.produce_pdf(pdf));
  EXPECT_EQ(editor.status_line()->text().toStdString(),
            "The report has no section yet: add one with Add section");
  EXPECT_EQ(editor.progress_dialog(), nullptr);
  std::ifstream kept(pdf);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a complete report");

  // The empty list is still a list of sections to keep, and to open again.
  const std::string sections = (dir / "empty.sections").string();
  ASSERT_TRUE(editor.save_sections(sections));
  std::ifstream saved(sections);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "[]");
  EXPECT_TRUE(editor.open_sections(sections));
  EXPECT_TRUE(report->sections().empty());
}

TEST_F(ReportEditorTest, EveryPageOfTheProducedPdfNamesTheModelAndItsPlace) {
  report->model_file = (dir / "lift.velm").string();
  testing::add_test_section(*report, "Chapter", [](TestSection&, PdfReport& pdf, auto&) {
    pdf.add(Heading("Rigging analysis", 1));
    pdf.add(PageBreak());
    pdf.add(Text("second page"));
    return nullptr;
  });
  editor.refresh();
  const std::string path = (dir / "lift.pdf").string();
  ASSERT_TRUE(editor.produce_pdf(path));
  EXPECT_EQ(editor.status_line()->text().toStdString(), "Wrote " + path + " (2 pages)");
  for (int page = 1; page <= 2; ++page) {
    const std::string footer = testing::pdf_lines(path, page).back();
    EXPECT_TRUE(
        std::regex_match(footer, std::regex("lift\\.velm +· +[0-9-]{10} +· +velm [0-9.]+ +page " +
                                            std::to_string(page) + " of 2")))
        << footer;
  }
}

}  // namespace
}  // namespace velm_reporting::gui
