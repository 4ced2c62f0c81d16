// The report editor: a window on one Report that lists its sections in order, adds, removes, opens
// and saves them, shows the settings page of the selected one and produces the PDF.
//
//   ReportEditor editor(report, main_window);
//   editor.add_section("Rigging : DNV/IMCA analysis");   // a menu text of
//                                                        // VELM_REPORT_SECTION_GUI_CREATE_INFO
//   editor.save_sections("lift.sections");               // the file `velm report --sections` reads
//   editor.produce_pdf("lift.pdf");                      // status: "Wrote lift.pdf (3 pages)"
//
// Each action catches what fails and shows "<Kind>: <message>" in the status line; nothing the
// report or a page raises reaches Qt's event loop. The PDF is produced in the GUI thread under an
// application-modal progress dialog that shows the feedback texts of the sections; its Stop asks
// the report to stop, which the sections see through need_to_terminate().
//
// The title marks sections whose settings differ in value from those last opened or saved
// ("Report editor*"; 1 and 1.0 are one value, and so are (1, 2) and [1, 2], and forms that a page
// knows to set the same, SectionEditor::same_setting): the pages write their
// sections' settings directly and tell the editor through SectionEditor::section_edited(). "Open
// sections..." asks "Save changes to <file>?" about such sections before it offers a file to open.
// The editor's size hint is the size at which the page of every registered section shows whole
// beside the list and its buttons; the status line sits under the page, so that a message over
// several lines moves no button. Another page, and the empty one of a report without sections,
// shows from its top. Its file dialogs start in the folder of the report's model (model_file),
// wherever that was last opened or saved; "Save sections" proposes the sections file beside the
// model with the model's name ("lift.velm": "lift.sections").
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velm/core/value.h"
#include "velm/gui/save_question.h"
#include "velm_reporting/gui/section_editor.h"
#include "velm_reporting/section.h"

namespace velm_reporting::gui {

class ReportEditor : public QWidget {
 public:
  explicit ReportEditor(std::shared_ptr<Report> report, QWidget* parent = nullptr);
  ~ReportEditor() override;

  const std::shared_ptr<Report>& report() const { return report_; }

  // The actions, without their file dialogs. Each shows a failure in the status line and answers
  // false (or null) then.
  // Adds a section of the class filed under the menu text, selects it and shows its page.
  std::shared_ptr<Section> add_section(const std::string& menu_text);
  // Removes the selected section.
  bool remove_section();
  // Replaces the sections by those of a stored sections file; all or nothing.
  bool open_sections(const std::string& path);
  // Refuses a file that the model uses: the model itself, and what its model read (definition
  // files, catalogues, hook models, meshes): "ValueError: <path> is the same file as the model
  // <file>". Asks before it writes under a name that does not end in ".sections" (lift.pdf),
  // unless it is the sections file opened or saved here last; nothing is written unless told.
  bool save_sections(const std::string& path);
  // The sections file last opened or saved here; empty before either.
  const std::string& sections_file() const { return sections_file_; }
  // Whether the sections differ from those last opened or saved here (or, before either, from
  // those the report held when the editor was made), compared by value as the stored text reads
  // back: a setting stored as 1 that now holds 1.0, or as a tuple that now holds a list of the same
  // numbers, is unchanged. Sections that cannot be stored count as changed: they are not known to
  // be those stored.
  bool is_modified() const;
  // Saves the sections to sections_file(), or, before there is one, to a file the user chooses;
  // false when the user cancels the choice or the save fails (the status line says why).
  bool save();
  // What "Save changes to <name>?" names: the sections file, or "the report settings" before the
  // sections were ever opened or saved here.
  std::string sections_name() const;
  // What the user answers to "Save changes to <name>?"; a message box over the editor unless a
  // caller (the studio, a run without a user) answers here itself.
  std::function<velm::gui::UnsavedAnswer(const std::string& name)> ask_to_save;
  // Asks whether to write the sections under a name that is not a sections file's ("lift.pdf"):
  // true to write them. A message box over the editor unless a caller answers here itself.
  std::function<bool(const std::string& file_name)> ask_to_write_sections;
  // Refuses writing the sections (`pdf` false) or the PDF over the file at `path` where that file
  // is one of another kind, throwing the error that says what it is; set by the program, which
  // tells its package's files apart. Called with the editor's other refusals, before anything is
  // asked or written.
  std::function<void(const std::string& path, bool pdf)> refuse_other_kind;
  // Before the sections are replaced or the program ends: asks about sections that are modified
  // and saves them when told. True when the caller may go on (nothing to save, saved, or
  // discarded); false when the user cancelled or the save failed, which the status line of the
  // editor, brought up, says.
  bool maybe_save();
  // The sections of a model opened or made anew: none, stored nowhere. Removes every section and
  // forgets the sections file, without a question (maybe_save() asks first); a field of the page
  // that had the focus loses it to the list.
  void clear_sections();
  // Refuses, before anything is produced, a file that the model uses or a sections file the
  // editor opened or saved. Produces the report and writes the PDF, then shows "Wrote <file> (N
  // pages)" and, when sections failed, that the report was not completed and which. A production
  // that was stopped writes nothing (a file at the path stays as it was) and says so; so does a
  // report without a section, which "Save sections..." still saves: "The report has no section
  // yet: add one with Add section" (its "Produce PDF..." says so before it asks for a file). True
  // when the report is complete and written.
  bool produce_pdf(const std::string& path);
  // Told before each production, once nothing refuses it: the report's scene may be brought up to
  // date first (the files its model read, read again where they changed).
  std::function<void()> before_produce;
  // Told after each production, complete, failed or stopped: producing may have solved the
  // report's scene (a section does, when the scene is not in equilibrium).
  std::function<void()> after_produce;

  // Selects the section at that row and shows its page (-1: none).
  void select_section(int row);
  // Lists the sections again (after a script changed the report).
  void refresh();

  QSize sizeHint() const override;
  // Sizes the window to its size hint, as far as it fits inside a screen's available geometry,
  // and centres it there.
  void fit_to_screen(const QRect& available);

  QListWidget* section_list() const { return list_; }
  QLabel* status_line() const { return status_; }
  QPushButton* add_button() const { return add_button_; }
  // The editor of the page shown, or null.
  SectionEditor* shown_editor() const { return shown_editor_; }
  // The progress dialog while the PDF is being produced, else null.
  QProgressDialog* progress_dialog() const { return progress_.data(); }

 private:
  void fill_add_menu();
  void show_page_of(int row);
  void show_status(const std::string& text);
  void show_failure(const std::exception& e);
  // Says that a report without a section has nothing to produce; true then.
  bool refuse_empty_report();
  // ValueError "<path> is the same file as <what>" when an output at `path` would replace a file
  // the model uses or, for the PDF, a sections file of this editor; then refuse_other_kind.
  void refuse_output_over_inputs(const std::string& path, bool pdf) const;
  // Whether the sections `now` (as their stored text reads back) set what `stored` set: each
  // section's settings as its page compares them (SectionEditor::same_setting).
  bool same_sections(const velm::Value& stored, const velm::Value& now) const;
  // The sections as they stand are those stored.
  void mark_stored();
  // Marks the title when the sections differ from those stored.
  void update_title();

  std::shared_ptr<Report> report_;
  // Made on first use, also by sizeHint(), which measures the pages.
  mutable SectionEditors editors_;
  SectionEditor* shown_editor_ = nullptr;
  QListWidget* list_;
  QPushButton* add_button_;
  QStackedWidget* pages_;
  QWidget* no_page_;
  QScrollArea* page_area_;
  QLayout* side_;
  QLabel* status_;
  std::string sections_file_;
  // The sections as the text last opened or saved reads back; none when they could not be stored.
  std::optional<velm::Value> stored_;
  QPointer<QProgressDialog> progress_;
  std::vector<std::string> all_sections_files_;  // every one opened or saved, in that order
};

}  // namespace velm_reporting::gui
