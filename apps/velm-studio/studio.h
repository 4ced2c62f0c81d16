// velm-studio: the desktop program. One scene for the program's life, shown by the host's GUI
// (scene tree, 3D view, node panels, console), with the File menu (New, Open..., Save, Save As...
// (Ctrl+Shift+S), Quit), the View menu (the Properties and Console docks, shown or closed; Fit,
// which frames the whole model in the 3D view again), the Model menu (Solve statics) and the
// Report menu (Edit report...: the report editor on the one report of the scene, kept for the
// program's life).
//
// New and Open clear the scene and its settings and run into it, so that what was set up on the
// scene once (pickers, the solve function) stays valid. Open first runs the file into a scratch
// scene: a failing file is reported, naming the file, and the model stays as it was. While it runs
// the studio shows the busy cursor and "Opening <file>…" in the status line; the console marks
// where the new model begins ("Opened <file>", "New model"), and what the file writes (its prints,
// its warnings, a catalogue's that it read) follows once. A file is named by its absolute path,
// whether the file dialog or the command line gave it. A report section's warnings reach the
// console and standard error as every warning does ("Warning: <text>").
//
// Open and Save As start in the model's folder. Report > Edit report on an empty report opens the
// sections file beside the model with the model's name ("lift.velm": "lift.sections"), if there is
// one; a report editor shown during New and Open does the same for the new model (an empty report
// without such a file).
//
// The title names the file and marks a model that differs from what was last opened or saved
// ("velm-studio - examples/lift.velm*"), also after a report whose production solved the model.
// The model's script is written to compare it only when something may have changed the model since
// the mark was last worked out (a statement that reached an object, an event without a statement,
// a change of the scene's geometry or structure): a statement such as `1+1` keeps the mark as it
// is.
// Save, Save As, Quit, the window's close, New and Open first take the value typed into the panel
// field being edited, as Enter does: one that is refused (its message shown) stops them.
// Quit, the window's close, New and Open ask "Save changes to <file>?" first (Save, Discard,
// Cancel): Cancel, or a Save that fails, keeps the model and the window. They then ask the same
// about report settings that the report editor has not saved ("Save changes to lift.sections?",
// "Save changes to the report settings?" before they were ever stored), as the editor's own "Open
// sections..." does. New and Open clear the report's sections with the scene: the report of the
// model shown is the one asked about.
//
// Save and Save As do not write over the model's file when another program changed it since it was
// opened or saved here: they ask "<file> has changed on disk since it was opened or saved here.
// Overwrite it?" (Overwrite, Cancel; Cancel saves nothing, as a Save that fails).
//
// The report editor opens at the size that shows its pages, as far as the screen allows, as a
// window that stays above the main window; Quit's shortcut (Ctrl+Q) quits from it as from the main
// window.
//
// The studio keeps the bytes of every file the model read through its folder (definition files,
// hook models, the meshes of visuals, the shackle catalogues of the folder), whichever folder they
// came from. Each save compares the saved file's folder with them and warns of what it lacks and
// of where it holds other bytes, and of nothing else; the model then reads its files from that
// folder, as the saved file does, and the report editor's file dialogs start there. Where the
// folder holds other bytes (another catalogue too) and the saved file runs there, the model is read
// again from the saved file, so that the screen, a solve and the report are the saved file's lift.
// Where the folder lacks a definition file or hook model, the saved file does not run, and the
// model shown stays as it was read, with the catalogue it read. Save As asks before it writes the
// model script under a new name that is not a model script's ("lift.pdf").
//
// The model follows the files it read as they change on disk, whatever program changes them:
// before each solve, report and save, when the program comes back to the front, and when the
// file system says that one of them changed while the studio is in front, it compares them with
// its folder (by size and modification time first, bytes only where those differ). Where one
// changed, the console says which, and the model is read again from the files on disk with the
// edits not saved yet (its script run there), so that the screen, a solve, the report and the
// saved file are one lift; where the edits do not run with the new files, it asks whether to
// read the model's file again without them, and otherwise keeps the model shown as it was read.
// A check that comes while a solve or a report runs, or a dialog is open (the rigging string's
// edit window among them), waits until it ends. A difference said once is not said again until
// the files change once more.
#pragma once

#include <QFileSystemWatcher>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "apps/velm-studio/model_files.h"
#include "velm/gui/gui.h"
#include "velm/gui/save_question.h"
#include "velm_reporting/gui/report_editor.h"
#include "velm_reporting/section.h"

namespace velm::studio {

class Studio {
 public:
  Studio();
  ~Studio();
  Studio(const Studio&) = delete;
  Studio& operator=(const Studio&) = delete;

  gui::Gui& gui() { return *gui_; }
  Scene& scene() { return *scene_; }
  velm_reporting::Report& report() { return *report_; }
  const std::string& current_file() const { return current_file_; }

  // What the user answers to "Save changes to <file>?".
  using UnsavedAnswer = gui::UnsavedAnswer;
  // Asks it about the file's name (the model's, or the report settings' also for the report
  // editor's own questions): a message box, unless a program that runs without a user answers
  // here itself.
  std::function<UnsavedAnswer(const std::string& file_name)> ask_to_save;
  // Asks whether to write over the model's file, which another program changed since it was opened
  // or saved here: true for Overwrite. A message box, unless a caller answers here itself.
  std::function<bool(const std::string& file_name)> ask_to_overwrite;
  // Asks whether to write the model script under a new name that is not a model script's
  // ("lift.pdf"): true to write it. A message box, unless a caller answers here itself.
  std::function<bool(const std::string& file_name)> ask_to_write_script;
  // Asks whether to read the model's file again from disk without the edits not saved yet, which
  // do not run with the files changed on disk (`text` says which and why): true to read it. A
  // message box, unless a caller answers here itself.
  std::function<bool(const std::string& text)> ask_to_read_without_edits;

  // Whether the model differs from what was last opened or saved (a new model: from an empty one).
  bool is_modified() const;
  // The file's name without its folder, as the save prompt names it; "Untitled" before the first
  // save.
  std::string file_name() const;
  // The open model's folder, where the file dialogs start; empty before the first open or save.
  std::string model_folder() const;
  // The sections file beside the model with its name, when there is one; else empty.
  std::string sections_beside_model() const;
  // Before the model is closed or replaced: asks about a modified model and saves it when told.
  // True when the caller may go on (nothing to save, saved, or discarded); false when the user
  // cancelled or the save failed, which the GUI shows.
  bool maybe_save();
  // Before the program ends or another model replaces this one: the same for report settings
  // that the report editor has not saved.
  bool maybe_save_report();

  // The menu actions, without their dialogs and without the questions about unsaved changes
  // (save_as() still asks before it writes over a file changed on disk, and before it writes under
  // a new name that is not a model script's). Each reports a failure in the GUI and returns false;
  // a failed open says why in the console too. new_model() and a successful open_file() clear the
  // report's sections with the scene. save_as refuses what velm run --save refuses: a name ending
  // in "shackle_data.csv", which the models would read as a shackle catalogue, and a file the
  // model read. save and save_as first take the value typed into the panel field being edited.
  void new_model();
  bool open_file(const std::string& given);
  bool save();
  bool save_as(const std::string& path);
  bool solve_statics();
  // Compares the files the model read with its folder on disk and, where one changed, says so and
  // reads the model again from the files on disk (the header's first lines say how). Waits while
  // the studio is busy (a solve, a report, an open dialog) and runs once it is not.
  void follow_files_on_disk();
  // Shows the report editor (made on first use) and answers it.
  velm_reporting::gui::ReportEditor& edit_report();

 private:
  void build_menus();
  // Shows a failure in the error line and the status line, and on standard error.
  void report(const std::string& text);
  // The same, and in the console once, after what the file wrote: an open or a save that failed.
  void report_in_console(const std::string& text);
  // The model as it stands is the one last opened or saved.
  void mark_unmodified();
  // The report of a model opened or made anew: no sections, stored nowhere.
  void clear_report();
  // The report editor's sections, when the report has none, from the sections file beside the
  // model (the editor must exist).
  void open_sections_beside_model();
  // After New and Open, a report editor that is shown shows the new model's report, as opening it
  // again would.
  void follow_in_report_editor();
  // After the model script `code` was saved (`before`: the model's folder until then, empty for
  // none): a warning names each file the model read that the saved file's folder lacks or holds
  // with other bytes, and each catalogue of its own there; the model reads its files from there
  // from now on, and is read again from the saved file where that makes another lift and runs.
  void follow_saved_file(const std::string& before, const std::string& code);
  // Replaces the model with the lift that the model script `code` makes in the model's folder,
  // whose trial run wrote what it writes; the selection stays where its node does, the report's
  // sections stay, and a report editor shown follows.
  void read_model_again(const std::string& code);
  // After the files on disk changed (`found`): reads the model again from them with its edits,
  // or, where those do not run there, asks to read the model's file without them; says which
  // files changed and what came of it. `again`: the same files, said before, with the model
  // changed since it did not run with them: it is read again where it runs now, and nothing is
  // said or asked where it still does not.
  void read_changed_files(const FolderComparison& found, bool again);
  // Whether the studio is in the middle of something that a model read again would pull from
  // under it: a solve, a report, an open, a save, a dialog.
  bool busy() const;
  // Runs follow_files_on_disk after `ms` [ms], once however often it is asked for meanwhile.
  void check_files_soon(int ms);
  // Watches the files the model read, and its folder, for changes.
  void watch_model_files();
  // Whether a save may write to `path`: always, unless it is the model's file and that no longer
  // holds what was opened or saved here, when the user is asked.
  bool may_write_over(const std::string& path);
  // Shows the file and whether the model was modified in the title.
  void update_title();
  void show_title(bool modified);
  bool solve_under_dialog(Scene& scene, const Scene::StopFunc& stop,
                          const Scene::FeedbackFunc& feedback);

  std::shared_ptr<Scene> scene_;
  std::shared_ptr<velm_reporting::Report> report_;
  std::unique_ptr<gui::Gui> gui_;
  // A child window of the GUI, which deletes it.
  velm_reporting::gui::ReportEditor* report_editor_ = nullptr;
  // File > Quit, whose shortcut works in the report editor as well.
  QAction* quit_action_ = nullptr;
  std::string current_file_;
  // The model's text when it was last opened, saved or made new.
  std::string unmodified_code_;
  // What the model's changes were counted at: while none of these moves, the model is as it was.
  struct ChangeCount {
    uint64_t geometry = 0, structure = 0, script_steps = 0, events = 0;
    bool operator==(const ChangeCount&) const = default;
  };
  ChangeCount change_count() const;
  // What is_modified() found last, and when: a statement that reached no object (`1+1`) asks
  // again without the model's script being written.
  struct KnownMark {
    ChangeCount at;
    bool modified = false;
  };
  mutable std::optional<KnownMark> known_mark_;
  // When the report editor's page was last filled after an event: it is filled again only once
  // something may have changed the model since.
  std::optional<ChangeCount> editor_filled_at_;
  // The hash of what the model's file held when it was last opened or saved here; none for a
  // model without a file.
  std::optional<std::size_t> file_hash_;
  // The files the model read through its folder, with the bytes it read.
  ModelFiles model_files_;
  // While New or Open replaces the model: the events of its refresh leave the title and the status
  // line to it.
  bool replacing_model_ = false;
  // While an open, a save or a comparison with the disk works, and while a solve runs.
  bool working_ = false;
  bool solving_ = false;
  // What the last comparison with the disk found and said, while it finds the same.
  std::optional<FolderComparison> files_said_;
  // The hash of the model's script that did not run with those files, which is tried again once
  // the model has changed; none when nothing is to be tried.
  std::optional<std::size_t> refused_code_;
  // Tells of changes of the model's files and folder (a child of the GUI).
  QFileSystemWatcher* watcher_ = nullptr;
  // Runs follow_files_on_disk once (a child of the GUI).
  QTimer* files_check_ = nullptr;
};

// `velm-studio --smoke FILE`: opens FILE in the shown main window, solves it, opens the edit window
// of each rigging string from its panel with the console shown (its background solve ends, each
// sling and grommet is selected during a second solve, the title-bar close keeps the edits), opens
// it twice more to close it with a loose item and with every item deleted (each time the question
// answered "Back to the window", then "Discard edits"; the rig stays as it was), changes a report
// setting in the report editor (WCF), presses the editor's "Open sections..." (which must ask about
// the changed settings; Cancel keeps them and offers no file) and closes the editor, types a length
// into the first sling or grommet's panel without confirming it, and closes the main window, which
// must take that length before it asks, and ask about the report settings, one named step after
// the other. The first step that fails is printed on `err` with what the studio reported; the model
// is never saved. Returns the exit code: 0, or 1 on a failure.
int run_smoke(const std::string& path, std::ostream& err);

}  // namespace velm::studio
