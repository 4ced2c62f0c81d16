#include "apps/velm-studio/studio.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/velm-studio/model_files.h"
#include "velm/bridge/scene_statics.h"
#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/core/text_file.h"
#include "velm/gui/work_events.h"
#include "velm/script/host_names.h"
#include "velm/script/interpreter.h"
#include "velm_reporting/elements.h"
#include "velm_rigging/file_kinds.h"
#include "velm_rigging/gui/editors/hang_line_edit_window.h"
#include "velm_rigging/gui/editors/hang_line_node_editor.h"
#include "velm_rigging/gui/editors/rope_loop_editor.h"
#include "velm_rigging/gui/package_gui.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/strings/hang_line_node.h"

namespace velm::studio {

namespace {

namespace fs = std::filesystem;

constexpr const char* kModelFilter = "Model scripts (*.velm *.py);;All files (*)";

constexpr const char* kUntitled = "Untitled";
// How long an open waits at most for the window to lay out and paint the model [ms].
constexpr int kReadyWithinMs = 10000;
// How long the comparison with the disk waits after the file system told of a change, and again
// while the studio is busy [ms].
constexpr int kFilesSettleMs = 300;

std::string error_text(const Error& e) {
  return shown_error(e);
}

std::string open_failure(const std::string& path, const std::string& why) {
  return "Could not open " + path + ": " + why;
}

// What the studio asks of the user who opened a file of another kind as the model: where the
// studio takes it or makes it, or the model that reads it.
std::string studio_use(const velm_rigging::OtherFile& other) {
  using Kind = velm_rigging::OtherFile::Kind;
  switch (other.kind) {
    case Kind::kPdf:
      return "Report > Edit report... writes one with \"Produce PDF...\", the report of the model "
             "shown; open the model script";
    case Kind::kSections:
      return "give it to the report of a model: open the model script, then Report > Edit "
             "report... and \"Open sections...\"";
    case Kind::kCatalogue:
    case Kind::kDefinition:
      break;
  }
  return other.model_use + "; open that model";
}

// Holds the main window's close (its title-bar button, Quit) until `may_close` agrees.
class CloseGuard : public QObject {
 public:
  CloseGuard(QWidget* window, std::function<bool()> may_close)
      : QObject(window), may_close_(std::move(may_close)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    bool may_close = false;
    try {
      may_close = may_close_();
    } catch (...) {
      // Kept open: a window that closed on a failure would take the model with it.
      VELM_GUI_LOGGER().log_exception("velm-studio close");
    }
    if (may_close) return false;
    event->ignore();
    return true;
  }

 private:
  std::function<bool()> may_close_;
};

// The progress dialog of a solve. It opens over whatever the user was typing into, and the keys
// that follow are meant for that, not for the dialog: the dialog holds the focus itself and takes
// every key it gets, Escape and Enter included, so no key presses Stop by chance. Stop is pressed
// with the mouse, or from the keyboard once the user has moved the focus onto it (Tab), as any
// button is.
class SolveProgressDialog : public QProgressDialog {
 public:
  explicit SolveProgressDialog(QWidget* parent)
      : QProgressDialog("Solving statics", "Stop", 0, 0, parent) {
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QProgressDialog::showEvent(event);
    // Taken before the window is activated, so that activation focuses no button.
    setFocus(Qt::OtherFocusReason);
  }
  bool event(QEvent* event) override {
    // Escape is a shortcut that cancels the dialog: while the dialog holds the focus, every key
    // comes to it as a plain key press instead.
    if (event->type() == QEvent::ShortcutOverride && focusWidget() == this) {
      event->accept();
      return true;
    }
    return QProgressDialog::event(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    // What the dialog gets is no key meant for it: Enter presses no default button, Escape does not
    // cancel. A focused Stop took the keys it answers before they came here.
    event->accept();
  }
};

// "<file> has changed on disk since it was opened or saved here. Overwrite it?": true for
// Overwrite. What another program wrote is kept unless the user says otherwise.
bool ask_with_overwrite_box(QWidget* parent, const std::string& file_name) {
  return gui::ask_or_cancel(parent, QMessageBox::Warning,
                            file_name +
                                " has changed on disk since it was opened or saved here. "
                                "Overwrite it?",
                            "Overwrite", {"overwrite_changed_file", "overwrite"});
}

// Holds back what is written to the channels while it lives, in its order, and drops it, unless it
// is released: then it is written on to the sink that was there before.
class HeldChannels {
 public:
  HeldChannels() {
    ChannelSink hold;
    hold.on_warning = [this](WarningCategory category, const std::string& text) {
      held_.push_back([=] { warn(category, text); });
    };
    hold.on_log = [this](LogLevel level, std::string_view logger, const std::string& text) {
      held_.push_back([=, logger = std::string(logger)] { log(level, logger, text); });
    };
    hold.on_console = [this](const std::string& text) { held_.push_back([=] { console(text); }); };
    hold.on_detail = [this](const std::string& text) { held_.push_back([=] { detail(text); }); };
    previous_ = set_channel_sink(std::move(hold));
  }
  ~HeldChannels() {
    if (!released_) set_channel_sink(std::move(previous_));
  }
  HeldChannels(const HeldChannels&) = delete;
  HeldChannels& operator=(const HeldChannels&) = delete;

  // Writes what was held on; `first`, when given, writes before it.
  void release(const std::function<void()>& first = {}) {
    if (released_) return;
    released_ = true;
    set_channel_sink(std::move(previous_));
    if (first) first();
    for (const auto& write : held_) write();
    held_.clear();
  }

 private:
  ChannelSink previous_;
  std::vector<std::function<void()>> held_;
  bool released_ = false;
};

// The busy cursor over the studio's windows for as long as it lives.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Puts every shown window on the screen again as it was last painted, also where a dialog that
// has just closed still shows, before a long piece of work that lets no event through. Nothing is
// painted anew: the 3D view of a large model takes a good part of a second to paint.
void show_windows_as_painted() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->windowHandle() && window->backingStore())
      window->backingStore()->flush(QRegion(window->rect()), window->windowHandle());
}

// Runs a model script into a scratch scene whose model folder is `folder`, with the shackle
// catalogue of that folder: what the file makes there, as `velm` runs it, and the model shown
// stays as it is. What the run raises passes on.
//
// The scratch scene is thrown away when the run fails, so the text is not checked whole before
// its first statement runs: each statement runs as it is parsed, and the text is parsed once.
// A text that does not parse has then run in part; what that part wrote is dropped, as a text
// checked first writes nothing.
void run_in_scratch(const std::string& text, const fs::path& folder,
                    const std::vector<fs::path>& roots) {
  auto scratch = std::make_shared<Scene>();
  auto provider = std::make_shared<ResourceProvider>(roots);
  provider->set_model_dir(folder);
  scratch->set_resource_provider(provider);
  velm_rigging::Shackle::use_catalogue_of(*scratch);
  HeldChannels written;
  bool text_failed = false;
  try {
    run_script_as_parsed(text, Value(scratch), &text_failed);
  } catch (...) {
    if (!text_failed) written.release();
    throw;
  }
  written.release();
}

// "<file> is not named as a model script (.velm, .py): write the model script there?": true for
// "Write model script". A name such as lift.pdf is more likely a slip than a wish: nothing is
// written unless asked.
bool ask_with_write_script_box(QWidget* parent, const std::string& file_name) {
  return gui::ask_or_cancel(parent, QMessageBox::Question,
                            file_name +
                                " is not named as a model script (.velm, .py): write the "
                                "model script there?",
                            "Write model script", {"write_script_question", "write_script"});
}

// What a save says of a file of the model that the saved file's folder lacks (`lacking`) or holds
// with other bytes, and what came of it: the model read again from the saved file (`read_again`),
// or the model shown kept as it was read.
std::string saved_folder_line(const std::string& folder, const ModelFile& file, bool lacking,
                              bool read_again) {
  const std::string start = "The saved file's folder " + repr_str(folder);
  const std::string from = repr_str(file.folder);
  if (!lacking)
    return start + " holds another " + file.resource + " than the one the model read from " + from +
           ": " +
           (read_again ? "the model is read again from the saved file, which reads the new one"
                       : "the saved file reads the new one");
  const std::string lacks =
      start + " lacks " + file.resource + ", which the model read from " + from + ": ";
  switch (file.kind) {
    case ModelFile::Kind::kInput:
      return lacks +
             "the saved file does not run until that file is there; the model shown stays as it "
             "was read";
    case ModelFile::Kind::kMesh:
      return lacks +
             "its visual is drawn neither here nor from the saved file until that file is there";
    case ModelFile::Kind::kCatalogue:
      break;
  }
  return lacks + (read_again
                      ? "the model is read again from the saved file, whose shackles are checked "
                        "without that catalogue"
                      : "the saved file's shackles are checked without that catalogue");
}

// What a comparison of the model's folder `folder` with the files the model read says of a file
// that changed on disk: gone (`lacking`) or holding other bytes, read from that folder or from
// another before a save, and what came of it: the model read again from the files on disk, with
// the edits not saved yet where there are some (`edits`), or the model shown kept as it was read.
std::string changed_file_line(const std::string& folder, const ModelFile& file, bool lacking,
                              bool read_again, bool edits) {
  std::error_code error;
  const bool same_folder = fs::equivalent(file.folder, folder, error);
  const std::string where = "the model's folder " + repr_str(folder);
  std::string line;
  if (same_folder)
    line = file.resource + (lacking ? " is gone from " + where + ", where the model read it: "
                                    : " has changed in " + where + " since the model read it: ");
  else
    line = "The model's folder " + repr_str(folder) +
           (lacking ? " lacks " + file.resource + ", which the model read from "
                    : " holds another " + file.resource + " than the one the model read from ") +
           repr_str(file.folder) + ": ";
  if (lacking && file.kind == ModelFile::Kind::kInput)
    return line +
           "the model does not run until that file is there; the model shown stays as it was "
           "read";
  if (!read_again) return line + "the model shown stays as it was read";
  line += std::string("the model is read again from the files on disk") +
          (edits ? ", with its edits not saved yet" : "");
  if (lacking && file.kind == ModelFile::Kind::kMesh)
    return line + "; its visual is not drawn until that file is there";
  if (lacking && file.kind == ModelFile::Kind::kCatalogue)
    return line + ", and its shackles are checked without that catalogue";
  return line;
}

// The question before the model's file is read again without the edits not saved yet, which do not
// run with the files changed on disk: true for "Read without the edits"; Cancel keeps the model
// shown as it was read.
bool ask_with_read_without_edits_box(QWidget* parent, const std::string& text) {
  return gui::ask_or_cancel(parent, QMessageBox::Question, text, "Read without the edits",
                            {"read_without_edits_question", "read_without_edits"});
}

// Keeps the shackle catalogue the model shown was built with, for a model that stays as it was
// read while its folder's catalogues changed: a run of the model elsewhere, or in the folder with
// the files changed there, made the catalogue the one of that run.
class KeptCatalogue {
 public:
  KeptCatalogue() : table_(velm_rigging::Shackle::data()) {}
  // The model shown stays: so does its catalogue, where it had read one.
  void restore() const {
    if (table_) velm_rigging::Shackle::set_data(table_);
  }

 private:
  std::shared_ptr<const velm_rigging::ShackleCatalogue> table_;
};

// Runs the events, none of the user's input among them, until each of the widgets has painted
// itself anew, or for kReadyWithinMs at most. A paint can come long after the events that asked for
// it have run (the window system's, or its own timer's, on a loaded machine): waiting for the
// events alone can end before it. A widget that no window shows now (hidden, or its window not
// exposed) is not waited for.
class PaintWait : public QObject {
 public:
  explicit PaintWait(const std::vector<QWidget*>& widgets) {
    for (QWidget* w : widgets)
      if (w && w->isVisible() && w->window()->windowHandle() &&
          w->window()->windowHandle()->isExposed()) {
        waiting_.push_back(w);
        w->installEventFilter(this);
        w->update();
      }
  }
  ~PaintWait() override {
    for (const QPointer<QWidget>& w : waiting_)
      if (w) w->removeEventFilter(this);
  }
  PaintWait(const PaintWait&) = delete;
  PaintWait& operator=(const PaintWait&) = delete;

  void run() {
    unpainted_ = waiting_.size();
    if (unpainted_ == 0) return;
    QTimer::singleShot(kReadyWithinMs, &loop_, &QEventLoop::quit);
    loop_.exec(QEventLoop::ExcludeUserInputEvents);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      watched->removeEventFilter(this);
      // The loop ends once this paint, and the others of its turn, have run.
      if (--unpainted_ == 0) loop_.quit();
    }
    return false;
  }

 private:
  std::vector<QPointer<QWidget>> waiting_;
  size_t unpainted_ = 0;
  QEventLoop loop_;
};

// Where a question goes: over the window the user works in (the report editor, or the main window).
QWidget* question_parent(QWidget* main_window) {
  QWidget* active = QApplication::activeWindow();
  return active ? active : main_window;
}

}  // namespace

Studio::Studio() {
  velm_rigging_gui::load_package_gui();
  register_host_script_names();
  scene_ = std::make_shared<Scene>();
  scene_->gui_solve_func = [this](Scene& scene, const Scene::StopFunc& stop,
                                  const Scene::FeedbackFunc& feedback) {
    return solve_under_dialog(scene, stop, feedback);
  };
  report_ = velm_reporting::Report::create(scene_, "Report");
  // A section's warnings reach the console and standard error as every warning does, in plain
  // text; the report's Warnings page keeps them as they stand.
  report_->set_warning_sink(
      [](const std::string& markup) { warn(velm_reporting::markup_to_plain(markup)); });
  gui_ = std::make_unique<gui::Gui>(scene_);
  ask_to_save = [this](const std::string& file_name) {
    return gui::ask_to_save_changes(question_parent(gui_.get()), file_name);
  };
  ask_to_overwrite = [this](const std::string& file_name) {
    return ask_with_overwrite_box(question_parent(gui_.get()), file_name);
  };
  ask_to_write_script = [this](const std::string& file_name) {
    return ask_with_write_script_box(question_parent(gui_.get()), file_name);
  };
  ask_to_read_without_edits = [this](const std::string& text) {
    return ask_with_read_without_edits_box(question_parent(gui_.get()), text);
  };
  // Every statement, edit window and solve passes an event: the title follows, and a message
  // about the model as it was goes.
  gui_->after_event = [this] {
    // The report editor shows the model's values as they are now (the mass of the lifted object),
    // once something may have changed them.
    if (report_editor_ && report_editor_->isVisible() && editor_filled_at_ != change_count()) {
      report_editor_->refresh();
      editor_filled_at_ = change_count();
    }
    // New and Open set both themselves once the new model is the one kept: a title worked out in
    // between would compare the new model with the one it replaces.
    if (replacing_model_) return;
    gui_->statusBar()->clearMessage();
    update_title();
  };
  new CloseGuard(gui_.get(), [this] {
    return gui_->take_edited_field() && maybe_save() && maybe_save_report();
  });
  // The files the model read are compared with the disk when the program comes back to the front,
  // and when the file system tells of a change while it is in front (an editor saves in steps: the
  // comparison waits until it has done).
  files_check_ = new QTimer(gui_.get());
  files_check_->setSingleShot(true);
  QObject::connect(files_check_, &QTimer::timeout, gui_.get(), [this] { follow_files_on_disk(); });
  watcher_ = new QFileSystemWatcher(gui_.get());
  const auto changed = [this] {
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
      check_files_soon(kFilesSettleMs);
  };
  QObject::connect(watcher_, &QFileSystemWatcher::fileChanged, gui_.get(), changed);
  QObject::connect(watcher_, &QFileSystemWatcher::directoryChanged, gui_.get(), changed);
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, gui_.get(),
                   [this](Qt::ApplicationState state) {
                     if (state == Qt::ApplicationActive) check_files_soon(0);
                   });
  build_menus();
  mark_unmodified();
}

Studio::~Studio() {
  // The solve function refers to this studio; the scene may outlive it in a caller's hands.
  scene_->gui_solve_func = nullptr;
}

void Studio::build_menus() {
  const auto add = [this](QMenu* menu, const char* text, std::function<void()> run,
                          QKeySequence shortcut = {}) {
    QAction* action = menu->addAction(text);
    action->setShortcut(shortcut);
    QObject::connect(action, &QAction::triggered, gui_.get(), [run = std::move(run)] { run(); });
    return action;
  };
  QMenu* file = gui_->menuBar()->addMenu("&File");
  add(
      file, "&New",
      [this] {
        if (gui_->take_edited_field() && maybe_save() && maybe_save_report()) new_model();
      },
      QKeySequence::New);
  add(
      file, "&Open...",
      [this] {
        if (!gui_->take_edited_field() || !maybe_save() || !maybe_save_report()) return;
        const QString path = QFileDialog::getOpenFileName(
            gui_.get(), "Open model", QString::fromStdString(model_folder()), kModelFilter);
        if (!path.isEmpty()) open_file(path.toStdString());
      },
      QKeySequence::Open);
  add(
      file, "&Save", [this] { save(); }, QKeySequence::Save);
  add(
      file, "Save &As...",
      [this] {
        if (!gui_->take_edited_field()) return;
        const QString path = QFileDialog::getSaveFileName(
            gui_.get(), "Save model", QString::fromStdString(current_file_), kModelFilter);
        if (!path.isEmpty()) save_as(path.toStdString());
      },
      // Not every platform's key map has one for Save As.
      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  file->addSeparator();
  // Ctrl+Q on every platform: not every platform's key map has one for Quit.
  quit_action_ = add(
      file, "&Quit", [this] { gui_->close(); }, QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Docks that were closed come back from here.
  QMenu* view = gui_->menuBar()->addMenu("&View");
  for (auto* dock : {gui_->node_dock(), gui_->findChild<QDockWidget*>("console_dock")})
    if (dock) view->addAction(dock->toggleViewAction());
  view->addSeparator();
  // The whole model in the 3D view again, after the user has turned, zoomed or panned it away.
  add(view, "&Fit", [this] { gui_->view().zoom_all(); });
  QMenu* model = gui_->menuBar()->addMenu("&Model");
  add(model, "Solve &statics", [this] { solve_statics(); });
  QMenu* report_menu = gui_->menuBar()->addMenu("&Report");
  add(report_menu, "&Edit report...", [this] { edit_report(); });
}

velm_reporting::gui::ReportEditor& Studio::edit_report() {
  if (!report_editor_) {
    report_editor_ = new velm_reporting::gui::ReportEditor(report_, gui_.get());
    // A dialog's window, not modal: the window system keeps it above the main window, which it
    // is transient for, and the main window stays usable. It may still be maximised.
    report_editor_->setWindowFlags(Qt::Dialog | Qt::WindowMinMaxButtonsHint |
                                   Qt::WindowCloseButtonHint);
    // Big enough for its pages, inside the studio's screen however small.
    if (const QScreen* screen = gui_->screen())
      report_editor_->fit_to_screen(screen->availableGeometry());
    // A report may solve the model: the view, the panels and the title follow.
    report_editor_->after_produce = [this] {
      gui_->emit_event(gui::guiEventType::SELECTED_NODE_MODIFIED);
    };
    // The report is made of the files on disk, as `velm report` of the saved file makes it.
    report_editor_->before_produce = [this] { follow_files_on_disk(); };
    // Quit's shortcut quits from the editor too, the window the user works in.
    report_editor_->addAction(quit_action_);
    // Neither the sections nor the PDF go over a file of another kind (a model script, a
    // catalogue, a definition file, the other's).
    report_editor_->refuse_other_kind = [](const std::string& path, bool pdf) {
      velm_rigging::refuse_writing_over_another_kind(
          path, pdf ? velm_rigging::WrittenFile::kPdf : velm_rigging::WrittenFile::kSections);
    };
    // The editor's questions are the studio's: whoever answers for the studio answers them too.
    report_editor_->ask_to_save = [this](const std::string& name) {
      return ask_to_save ? ask_to_save(name) : UnsavedAnswer::Cancel;
    };
  }
  report_editor_->refresh();
  open_sections_beside_model();
  report_editor_->show();
  report_editor_->raise();
  return *report_editor_;
}

void Studio::open_sections_beside_model() {
  // Sections the user made stay.
  if (const std::string sections = sections_beside_model();
      report_->sections().empty() && !sections.empty())
    report_editor_->open_sections(sections);
}

void Studio::follow_in_report_editor() {
  if (report_editor_ && report_editor_->isVisible()) open_sections_beside_model();
}

void Studio::report(const std::string& text) {
  gui_->report_error(text);
  gui_->statusBar()->showMessage(QString::fromStdString(hint_on_next_line(text)));
}

void Studio::report_in_console(const std::string& text) {
  report(text);
  // Under what the file wrote before it failed, which the console shows already.
  gui_->append_console(QString::fromStdString(error_line(text)));
}

std::string Studio::model_folder() const {
  return current_file_.empty() ? std::string() : fs::absolute(current_file_).parent_path().string();
}

std::string Studio::sections_beside_model() const {
  if (current_file_.empty()) return {};
  const fs::path sections = fs::path(current_file_).replace_extension(".sections");
  std::error_code error;
  return fs::is_regular_file(sections, error) ? sections.string() : std::string();
}

std::string Studio::file_name() const {
  return current_file_.empty() ? kUntitled : fs::path(current_file_).filename().string();
}

Studio::ChangeCount Studio::change_count() const {
  return {scene_->geometry_revision(), scene_->structure_revision(), script_object_steps(),
          gui_->events_without_statement()};
}

bool Studio::is_modified() const {
  // Nothing has changed the model since the last answer: it holds.
  const ChangeCount now = change_count();
  if (known_mark_ && known_mark_->at == now) return known_mark_->modified;
  bool modified = true;
  try {
    modified = !scene_->has_python_code(unmodified_code_);
  } catch (...) {
    // A model that cannot be written now is not known to be the one saved.
  }
  known_mark_ = KnownMark{now, modified};
  return modified;
}

void Studio::mark_unmodified() {
  bool written = true;
  try {
    unmodified_code_ = scene_->give_python_code();
  } catch (...) {
    unmodified_code_.clear();
    written = false;
  }
  // The model is the one just written: it is not written again to be compared.
  known_mark_ = KnownMark{change_count(), !written};
  show_title(!written);
}

void Studio::update_title() {
  show_title(is_modified());
}

void Studio::show_title(bool modified) {
  QString file = QString::fromStdString(current_file_.empty() ? kUntitled : current_file_);
  // "[*]" is where the mark goes; a file name that holds one keeps it as text.
  file.replace("[*]", "[*][*]");
  gui_->setWindowTitle("velm-studio - " + file + "[*]");
  gui_->setWindowModified(modified);
}

bool Studio::maybe_save() {
  if (!is_modified()) return true;
  switch (ask_to_save ? ask_to_save(file_name()) : UnsavedAnswer::Cancel) {
    case UnsavedAnswer::Save:
      return save();
    case UnsavedAnswer::Discard:
      return true;
    case UnsavedAnswer::Cancel:
      return false;
  }
  return false;
}

bool Studio::maybe_save_report() {
  return !report_editor_ || report_editor_->maybe_save();
}

void Studio::clear_report() {
  if (report_editor_) {
    report_editor_->clear_sections();
    return;
  }
  while (!report_->sections().empty()) report_->remove_section(report_->sections().size() - 1);
}

bool Studio::may_write_over(const std::string& path) {
  if (!file_hash_ || current_file_.empty() || !same_file(path, current_file_)) return true;
  std::error_code error;
  // Gone since: nothing of another program's is lost.
  if (!fs::exists(path, error)) return true;
  try {
    if (std::hash<std::string>{}(read_text_file(path, kMaxScriptBytes)) == *file_hash_) return true;
  } catch (const std::exception&) {
    // Not read: it is not known to be what was opened or saved.
  }
  return ask_to_overwrite && ask_to_overwrite(file_name());
}

void Studio::new_model() {
  gui_->select_node(nullptr);
  scene_->clear();
  scene_->reset_settings();
  scene_->resource_provider()->set_model_dir(std::nullopt);
  // A new model's shackles take the project's catalogue, not the last model's.
  velm_rigging::Shackle::use_catalogue_of(*scene_);
  current_file_.clear();
  file_hash_.reset();
  model_files_.clear();
  files_said_.reset();
  refused_code_.reset();
  watch_model_files();
  report_->model_file.clear();
  clear_report();
  gui_->clear_error();
  gui_->view().forget_reported_resources();
  {
    const QScopedValueRollback<bool> replacing(replacing_model_, true);
    gui_->refresh_all();
  }
  mark_unmodified();
  gui_->statusBar()->clearMessage();
  gui_->append_console("New model");
  follow_in_report_editor();
}

bool Studio::open_file(const std::string& given) {
  // One form for every file the studio names, whether the file dialog chose it or the command line
  // gave it: the absolute path.
  const std::string path = fs::absolute(given).lexically_normal().string();
  const QScopedValueRollback<bool> working(working_, true);
  // A large model takes seconds: the studio shows that it works, with the busy cursor and the
  // status line, in windows shown again where the file dialog was.
  const BusyCursor busy;
  gui_->statusBar()->showMessage(QString::fromStdString("Opening " + path + "\u2026"));
  gui_->statusBar()->repaint();
  show_windows_as_painted();
  gui::clear_vector_state();

  const auto folder = fs::path(path).parent_path();
  std::string text;
  std::optional<std::string> refused;
  // What the trial writes (what the model prints, its warnings) is what the model writes: it shows
  // after "Opened <file>", or, when the trial fails, as what led to the failure. The run into the
  // scene writes nothing: it would write the same again, but for what the program does once in
  // its life (the catalogue of the model's folder is read once, and its warnings come with the
  // trial alone).
  HeldChannels trial;
  try {
    text = read_text_file(path, kMaxScriptBytes);
    // A file of another kind would fail as a model script in that script's syntax, or (a sections
    // file) open an empty model without a word: it is refused by what it is.
    if (const std::optional<velm_rigging::OtherFile> other =
            velm_rigging::other_than_model_script(path, text)) {
      refused = open_failure(
          path, path + " is " + other->what + ", not a model script: " + studio_use(*other));
    } else {
      // A trial run into a scratch scene, with the file's folder as the model folder: a failing
      // file leaves the model as it was.
      run_in_scratch(text, folder, scene_->resource_provider()->roots());
    }
  } catch (const Error& e) {
    refused = open_failure(path, error_text(e));
  } catch (const std::exception& e) {
    refused = open_failure(path, std::string("Error: ") + e.what());
  }
  if (refused) {
    trial.release();
    // The model that stays takes its own catalogue again.
    velm_rigging::Shackle::use_catalogue_of(*scene_);
    report_in_console(*refused);
    return false;
  }

  // The console marks where the new model's lines begin.
  gui_->append_console(QString::fromStdString("Opened " + path));
  trial.release();
  gui_->select_node(nullptr);
  scene_->clear();
  scene_->reset_settings();
  clear_report();
  scene_->resource_provider()->set_model_dir(folder);
  velm_rigging::Shackle::use_catalogue_of(*scene_);
  std::optional<std::string> failure;
  try {
    const ChannelSilence written_by_the_trial;
    // The text has parsed in the trial: it is not checked whole again.
    run_script_as_parsed(text, Value(scene_));
  } catch (const Error& e) {
    failure = open_failure(path, error_text(e));
  } catch (const std::exception& e) {
    failure = open_failure(path, std::string("Error: ") + e.what());
  }
  current_file_ = path;
  file_hash_ = std::hash<std::string>{}(text);
  report_->model_file = path;  // the file the report's pages name
  // What the model read, as it read it: each save compares the folder it saves into with it.
  model_files_.clear();
  model_files_.take_in(*scene_, model_folder());
  files_said_.reset();
  refused_code_.reset();
  watch_model_files();
  gui_->clear_error();
  // What the view cannot draw of this model is said for it, also where the model before it (the
  // same file, opened again) lacked the same.
  gui_->view().forget_reported_resources();
  {
    const QScopedValueRollback<bool> replacing(replacing_model_, true);
    gui_->refresh_all();
    gui_->view().zoom_all();
  }
  mark_unmodified();
  gui_->statusBar()->clearMessage();
  if (failure) report_in_console(*failure);
  follow_in_report_editor();
  // The window is ready when it shows the new model: its layout and its paint (the tree of a large
  // model, the 3D view) run here, under the busy cursor, and no input reaches it meanwhile.
  PaintWait({gui_->tree()->viewport(), gui_->view().view_widget()}).run();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, kReadyWithinMs);
  return !failure;
}

bool Studio::save() {
  if (!gui_->take_edited_field()) return false;
  if (current_file_.empty()) {
    const QString path = QFileDialog::getSaveFileName(gui_.get(), "Save model", {}, kModelFilter);
    return !path.isEmpty() && save_as(path.toStdString());
  }
  return save_as(current_file_);
}

bool Studio::save_as(const std::string& path) {
  if (!gui_->take_edited_field()) return false;
  // The model saved is the lift of the files on disk, as the saved file runs.
  follow_files_on_disk();
  const QScopedValueRollback<bool> working(working_, true);
  try {
    // As the command line's --save refuses them: a name the models would read as a catalogue, and
    // a file the model read (a definition file, a hook model), which it would no longer run with.
    velm_rigging::refuse_catalogue_named_output(path);
    refuse_output_over(path, scene_->named_files_in_use());
    // Nor over a file of another kind, which the model script would replace (a report's PDF).
    velm_rigging::refuse_writing_over_another_kind(path, velm_rigging::WrittenFile::kModelScript);
  } catch (const Error& e) {
    report_in_console(error_text(e));
    return false;
  }
  // A new name that is not a model script's (lift.pdf) is more likely a slip than a wish.
  if (!velm_rigging::is_model_script_name(path) &&
      (current_file_.empty() || !same_file(path, current_file_)) &&
      !(ask_to_write_script && ask_to_write_script(fs::path(path).filename().string())))
    return false;
  if (!may_write_over(path)) return false;
  // The files that nodes made since the model was read have read, from the folder it had then:
  // the saved file's folder is compared with all that the model read.
  model_files_.take_in(*scene_, model_folder());
  std::string code;
  try {
    code = scene_->give_python_code();
    write_text_file(path, code);
  } catch (const Error& e) {
    report_in_console(error_text(e));
    return false;
  }
  const std::string folder_before = model_folder();
  current_file_ = path;
  file_hash_ = std::hash<std::string>{}(code);
  report_->model_file = path;  // the file the report's pages name
  follow_saved_file(folder_before, code);
  watch_model_files();
  mark_unmodified();
  gui_->statusBar()->showMessage(QString::fromStdString("Saved " + path));
  return true;
}

void Studio::follow_saved_file(const std::string& before, const std::string& code) {
  const std::string folder = model_folder();
  const FolderComparison found = model_files_.compare_with(*scene_, folder);
  std::error_code error;
  const bool moved = before.empty() || !fs::equivalent(before, folder, error);
  // Nothing new in the same folder: what differs there was said when it was found.
  if (!moved && (found.empty() || (files_said_ && found == *files_said_))) return;
  // From now on the model reads its files from the saved file's folder, as the saved file does:
  // the view, the report, and what a statement makes.
  const KeptCatalogue kept;
  scene_->resource_provider()->set_model_dir(fs::path(folder));
  velm_rigging::Shackle::use_catalogue_of(*scene_);

  // Where the saved file makes another lift than the model shown, and runs, the model becomes the
  // saved file's lift: the screen, a solve and the report are then those of the saved file.
  std::optional<std::string> refused;
  std::optional<HeldChannels> trial;
  if (found.reads_other_bytes() && !found.lacks_an_input()) {
    trial.emplace();
    try {
      run_in_scratch(code, folder, scene_->resource_provider()->roots());
    } catch (const Error& e) {
      refused = error_text(e);
    } catch (const std::exception& e) {
      refused = std::string("Error: ") + e.what();
    }
  }
  const bool read_again = trial && !refused;
  // The model shown stays as it was read, with the catalogue it was built with.
  if (!read_again && found.catalogue_differs()) kept.restore();
  const auto say = [&] {
    for (const ModelFile& file : found.lacking)
      warn(saved_folder_line(folder, file, true, read_again));
    for (const ModelFile& file : found.other)
      warn(saved_folder_line(folder, file, false, read_again));
    for (const std::string& catalogue : found.own_catalogues)
      warn("The saved file's folder " + repr_str(folder) + " holds a shackle catalogue " +
           catalogue + " that the model did not read: " +
           (read_again ? "the model is read again from the saved file, whose shackles are "
                         "checked against it"
                       : "the saved file's shackles are checked against it"));
    if (refused)
      warn("The saved file " + repr_str(current_file_) +
           " does not run in its folder, and the model shown stays as it was read: " + *refused);
  };
  // What the saved file writes as it runs follows what was said of its files.
  if (trial)
    trial->release(say);
  else
    say();
  if (read_again) {
    read_model_again(code);
  } else {
    files_said_ = found;
    refused_code_.reset();
    if (refused) refused_code_ = std::hash<std::string>{}(code);
    // The visuals are drawn from the saved file's folder.
    gui_->refresh_all();
  }
}

void Studio::read_model_again(const std::string& code) {
  const NodePtr selected = gui_->selected_node();
  const std::string selected_name = selected ? selected->name() : std::string();
  gui_->select_node(nullptr);
  scene_->clear();
  scene_->reset_settings();
  velm_rigging::Shackle::use_catalogue_of(*scene_);
  std::optional<std::string> failure;
  try {
    // The trial wrote what the file writes, and the text has parsed there.
    const ChannelSilence written_by_the_trial;
    run_script_as_parsed(code, Value(scene_));
  } catch (const Error& e) {
    failure = error_text(e);
  } catch (const std::exception& e) {
    failure = std::string("Error: ") + e.what();
  }
  model_files_.clear();
  model_files_.take_in(*scene_, model_folder());
  files_said_.reset();
  refused_code_.reset();
  watch_model_files();
  {
    const QScopedValueRollback<bool> replacing(replacing_model_, true);
    gui_->refresh_all();
  }
  // The same lift, read again: what the user had selected stays selected, the view where it was.
  if (!selected_name.empty() && scene_->node_exists(selected_name))
    gui_->select_node(scene_->node(selected_name));
  if (report_editor_) report_editor_->refresh();
  if (failure) report("Could not read the model again from " + current_file_ + ": " + *failure);
}

bool Studio::busy() const {
  return working_ || solving_ || replacing_model_ || QApplication::activeModalWidget() ||
         (report_editor_ && report_editor_->progress_dialog());
}

void Studio::check_files_soon(int ms) {
  files_check_->start(ms);
}

void Studio::watch_model_files() {
  const std::vector<fs::path> wanted = model_files_.to_watch(model_folder());
  QStringList paths;
  for (const fs::path& path : wanted) {
    std::error_code error;
    if (fs::exists(path, error)) paths.push_back(QString::fromStdString(path.string()));
  }
  QStringList gone;
  for (const QStringList& watched : {watcher_->files(), watcher_->directories()})
    for (const QString& path : watched)
      if (!paths.contains(path)) gone.push_back(path);
  if (!gone.isEmpty()) watcher_->removePaths(gone);
  QStringList added;
  for (const QString& path : paths)
    if (!watcher_->files().contains(path) && !watcher_->directories().contains(path))
      added.push_back(path);
  if (!added.isEmpty()) watcher_->addPaths(added);
}

void Studio::follow_files_on_disk() {
  if (busy()) {
    check_files_soon(kFilesSettleMs);
    return;
  }
  files_check_->stop();
  const std::string folder = model_folder();
  // A model without a folder reads the program's own resources alone.
  if (folder.empty()) return;
  FolderComparison found;
  {
    const QScopedValueRollback<bool> working(working_, true);
    // Files that nodes made since the model was read have read count too.
    found = model_files_.take_in_and_compare(*scene_, folder);
    // A file written anew (an editor that saves by renaming) is watched again.
    watch_model_files();
  }
  if (found.empty()) {
    files_said_.reset();
    refused_code_.reset();
    return;
  }
  if (files_said_ && found == *files_said_) {
    // Said already. A model that did not run with those files is tried again once it has changed:
    // its edits may run with them now.
    if (!refused_code_) return;
    try {
      if (std::hash<std::string>{}(scene_->give_python_code()) == *refused_code_) return;
    } catch (const Error&) {
      return;
    }
    read_changed_files(found, true);
    return;
  }
  files_said_ = found;
  read_changed_files(found, false);
}

void Studio::read_changed_files(const FolderComparison& found, bool again) {
  const QScopedValueRollback<bool> working(working_, true);
  const std::string folder = model_folder();
  const std::vector<fs::path> roots = scene_->resource_provider()->roots();
  const bool edits = is_modified();
  const KeptCatalogue kept;
  // The model's script, edits and all, run with the files on disk: what a save makes of it. What
  // the run writes follows what is said of the files.
  std::optional<std::string> code;
  std::optional<std::string> refused;
  std::optional<HeldChannels> trial;
  const auto run = [&](const std::string& text) -> std::optional<std::string> {
    trial.emplace();
    try {
      run_in_scratch(text, folder, roots);
      return std::nullopt;
    } catch (const Error& e) {
      return error_text(e);
    } catch (const std::exception& e) {
      return std::string("Error: ") + e.what();
    }
  };
  if (!found.lacks_an_input()) {
    try {
      code = scene_->give_python_code();
      refused = run(*code);
    } catch (const Error& e) {
      refused = error_text(e);
    }
  }
  refused_code_.reset();
  if (refused && code) refused_code_ = std::hash<std::string>{}(*code);
  if (again && refused) {
    // As it was: said before.
    if (found.catalogue_differs()) kept.restore();
    return;
  }
  // Where the edits do not run with the files on disk, the model's file may: the user is asked
  // before the edits go.
  std::optional<std::string> edits_refused;
  if (refused && edits && !current_file_.empty()) {
    std::optional<std::string> text;
    try {
      text = read_text_file(current_file_, kMaxScriptBytes);
    } catch (const std::exception&) {
      // Not read: the model shown stays.
    }
    trial.reset();  // what the edits' run wrote goes with it: why it failed is said
    if (text && !run(*text)) {
      std::string changed;
      for (const auto* files : {&found.lacking, &found.other})
        for (const ModelFile& file : *files)
          changed += (changed.empty() ? "" : ", ") + file.resource;
      for (const std::string& catalogue : found.own_catalogues)
        changed += (changed.empty() ? "" : ", ") + catalogue;
      const std::string question = changed +
                                   " changed on disk, and the model's edits not saved yet do not "
                                   "run with the files on disk: " +
                                   *refused + "\n\nRead " + file_name() +
                                   " again from disk without those edits?";
      if (ask_to_read_without_edits && ask_to_read_without_edits(question)) {
        edits_refused = std::exchange(refused, std::nullopt);
        code = std::move(text);
      }
    }
    if (!edits_refused) trial.reset();
  }
  const bool read_again = code && !refused;
  // The model shown stays as it was read, with the catalogue it was built with.
  if (!read_again && found.catalogue_differs()) kept.restore();
  const bool with_edits = edits && !edits_refused;
  const auto say = [&] {
    for (const ModelFile& file : found.lacking)
      warn(changed_file_line(folder, file, true, read_again, with_edits));
    for (const ModelFile& file : found.other)
      warn(changed_file_line(folder, file, false, read_again, with_edits));
    for (const std::string& catalogue : found.own_catalogues)
      warn("The model's folder " + repr_str(folder) + " holds a shackle catalogue " + catalogue +
           " that the model did not read: " +
           (read_again ? "the model is read again from the files on disk, and its shackles are "
                         "checked against it"
                       : "the model shown stays as it was read"));
    if (edits_refused)
      warn("The model is read again from " + repr_str(current_file_) +
           " without the edits not saved yet, which do not run with the files on disk: " +
           *edits_refused);
    if (refused)
      warn(
          "The model does not run with the files on disk, and the model shown stays as it was "
          "read: " +
          *refused);
  };
  if (trial)
    trial->release(say);
  else
    say();
  if (!read_again) return;
  read_model_again(*code);
  if (edits_refused) {
    // The model is its file's again, as an open leaves it.
    file_hash_ = std::hash<std::string>{}(*code);
    mark_unmodified();
  } else {
    update_title();
  }
}

bool Studio::solve_statics() {
  // The lift solved is the one of the files on disk.
  follow_files_on_disk();
  bool converged = false;
  std::optional<std::string> failure;
  try {
    converged = scene_->solve_statics();
  } catch (const Error& e) {
    failure = error_text(e);
  } catch (const std::exception& e) {
    failure = std::string("Error: ") + e.what();
  }
  // The event first: it clears the messages about the model before the solve.
  gui_->emit_event(gui::guiEventType::SELECTED_NODE_MODIFIED);
  // The lift has moved, maybe far: the view shows all of it again.
  gui_->view().zoom_all();
  if (failure)
    report(*failure);
  else
    gui_->statusBar()->showMessage(QString::fromStdString(scene_->solve_activity_desc));
  return converged;
}

bool Studio::solve_under_dialog(Scene& scene, const Scene::StopFunc& stop,
                                const Scene::FeedbackFunc& feedback) {
  const QScopedValueRollback<bool> solving(solving_, true);
  SolveProgressDialog dialog(gui_.get());
  dialog.setObjectName("solve_progress");
  dialog.setWindowTitle("Solve statics");
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setMinimumDuration(0);
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  dialog.show();
  gui::process_events_during_work();
  // Each poll lets the dialog's Stop be pressed; a caller's own stop counts as well.
  const Scene::StopFunc poll = [&] {
    gui::process_events_during_work();
    return dialog.wasCanceled() || (stop && stop());
  };
  const Scene::FeedbackFunc show = [&](const std::string& text) {
    dialog.setLabelText(QString::fromStdString(text));
    if (feedback) feedback(text);
  };
  const bool converged = solver::solve_scene(scene, poll, show);
  dialog.close();
  return converged;
}

namespace {

// One step of a smoke run: it returns why it failed, or nothing.
struct SmokeStep {
  const char* name;
  std::function<std::optional<std::string>()> run;
};

using velm_rigging::RiggingString;
using velm_rigging_gui::HangLineEditWindow;

// Lets the edit window's events run until its background solve has ended and been shown; false
// when it goes on for longer than any solve of a rig takes.
bool background_solve_ends(HangLineEditWindow& w) {
  QElapsedTimer clock;
  clock.start();
  while (w.busy_solving && clock.elapsed() < 600000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return !w.busy_solving;
}

// What the user does in an edit window once it is up: waits for its background solve,
// starts a second one ("Recalculate"), selects each sling and grommet while one runs (a solve that
// ended during the last selection is started again, as a small rig's may), waits for it too and
// closes the window with its title-bar button. Returns why it failed, or nothing.
std::optional<std::string> use_edit_window(HangLineEditWindow& w) {
  const auto solved = [&w]() -> std::optional<std::string> {
    if (!background_solve_ends(w)) return "its background solve did not end";
    if (!w.ui.pbOK->isEnabled()) return "its solve failed: " + w.ui.lbInfo->text().toStdString();
    return std::nullopt;
  };
  if (auto failure = solved()) return failure;
  w.ui.pbApply->click();
  const std::vector<std::shared_ptr<velm_rigging::Cable2D>> cables = w.node->model->cables;
  for (size_t i = 0; i < cables.size(); ++i) {
    const std::shared_ptr<velm_rigging::Cable2D>& cable = cables[i];
    const std::string name = cable->item->type + " " + std::to_string(i + 1) + " of the model";
    if (!w.busy_solving) w.ui.pbApply->click();
    if (!w.busy_solving) return "no solve ran when " + name + " was selected";
    w.rigging_item_selected(velm_rigging_gui::item_of<velm_rigging_gui::ViewCable>(cable->visual));
    const auto* edited = std::get_if<std::shared_ptr<velm_rigging::Cable2D>>(&w.editing);
    if (!edited || *edited != cable) return name + " could not be selected";
  }
  if (auto failure = solved()) return failure;
  if (!w.close()) return std::string("it did not close");
  return std::nullopt;
}

// Closes the edit window with its title-bar button while the model has a loose item, and answers
// the window's question with the button of that name; returns the question's text, or nothing when
// none was asked.
std::optional<std::string> close_answering(HangLineEditWindow& w, const QString& button) {
  std::optional<std::string> asked;
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->objectName() != "close_question") return;
    answer.stop();
    asked = box->text().toStdString();
    if (auto* b = box->findChild<QPushButton*>(button)) b->click();
  });
  answer.start();
  w.close();
  return asked;
}

// Closes the edit window with its title-bar button while no rig can be built from its model, goes
// back to the window when asked, closes it again and discards the edits. Returns why it failed, or
// nothing.
std::optional<std::string> close_back_then_discard(HangLineEditWindow& w) {
  const std::optional<std::string> asked = close_answering(w, "back_to_window");
  if (!asked) return std::string("the close asked nothing");
  if (!w.isVisible()) return "going back to it after \"" + *asked + "\" closed it";
  if (!close_answering(w, "discard_edits")) return std::string("the second close asked nothing");
  if (w.isVisible()) return std::string("discarding the edits did not close it");
  if (w.result() != QDialog::Rejected) return std::string("discarding the edits kept them");
  return std::nullopt;
}

// What the user does in an edit window of a rig that must stay as it is: drags the ends of its
// last sling or grommet off what holds them until it is loose, then closes the window, goes back to
// it and discards the edits (close_back_then_discard). Returns why it failed, or nothing.
std::optional<std::string> close_with_loose_geometry(HangLineEditWindow& w) {
  const velm_rigging::Model2D& model = *w.node->model;
  if (model.cables.empty()) return std::nullopt;
  const std::shared_ptr<velm_rigging::Cable2D> cable = model.cables.back();
  while (cable->is_valid()) {
    const auto& points = cable->points;
    const auto held = std::find_if(points.rbegin(), points.rend(),
                                   [&](const auto& p) { return model.is_connected(p); });
    if (held == points.rend()) break;
    // What the first move of a drag does to a connected point.
    w.rv->disconnect_point(&velm_rigging_gui::point_item(*held));
  }
  if (!model.has_loose_geometry()) return std::string("no drag made its last cable loose");
  return close_back_then_discard(w);
}

// The same with a model emptied in the window: each sling, grommet and shackle selected and
// deleted with "Delete item", the last first. Returns why it failed, or nothing.
std::optional<std::string> close_emptied(HangLineEditWindow& w) {
  const velm_rigging::Model2D& model = *w.node->model;
  for (size_t items; (items = model.cables.size() + model.shackles.size()) > 0;) {
    w.rigging_item_selected(
        model.cables.empty()
            ? static_cast<QGraphicsItem*>(velm_rigging_gui::item_of<velm_rigging_gui::ViewShackle>(
                  model.shackles.back()->visual))
            : velm_rigging_gui::item_of<velm_rigging_gui::ViewCable>(model.cables.back()->visual));
    w.ui.pbDeleteItem->click();
    if (model.cables.size() + model.shackles.size() == items)
      return std::string("\"Delete item\" deleted nothing");
  }
  return close_back_then_discard(w);
}

// Opens the edit window of the rig by its panel's "Define components", as the user does, and runs
// `use` on it inside its modal loop; a window left open after a failure is cancelled. Returns why
// it failed, with what the studio's error line says.
std::optional<std::string> in_edit_window(
    Studio& studio, const std::shared_ptr<RiggingString>& rig,
    const std::function<std::optional<std::string>(HangLineEditWindow&)>& use) {
  studio.gui().select_node(rig);
  velm_rigging_gui::RiggingStringEditor* panel = nullptr;
  for (gui::NodeEditor* shown : studio.gui().shown_panels())
    if (auto* p = dynamic_cast<velm_rigging_gui::RiggingStringEditor*>(shown)) panel = p;
  if (!panel) return std::string("the rigging string shows no panel");
  std::optional<std::string> failure = "it did not open";
  // A window that failed to open left its reason in the error line.
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* w = qobject_cast<HangLineEditWindow*>(QApplication::activeModalWidget());
    if (!w) return;
    look.stop();
    failure = use(*w);
    if (w->isVisible()) w->cancel();
  });
  look.start();
  panel->ui.pbEditModel->click();
  look.stop();
  const std::string error = studio.gui().error_label()->text().toStdString();
  if (failure) return *failure + (error.empty() ? "" : " (" + error + ")");
  if (!error.empty()) return error;
  return std::nullopt;
}

// Opens the edit window of each rigging string, with the console shown, and uses it
// (use_edit_window: the close keeps the edits, and the panel builds the rig anew from them); then
// twice more to close it with a loose item and emptied, after each of which the rig is as it was.
std::optional<std::string> use_edit_windows(Studio& studio) {
  auto* console = studio.gui().findChild<QDockWidget*>("console_dock");
  if (!console) return std::string("the studio has no console");
  console->show();
  for (const std::shared_ptr<RiggingString>& rig : studio.scene().nodes_of_type<RiggingString>()) {
    const std::string what = "the edit window of " + rig->name();
    if (auto failure = in_edit_window(studio, rig, use_edit_window)) return what + ": " + *failure;
    using Close = std::optional<std::string> (*)(HangLineEditWindow&);
    for (const auto& [how, close] :
         {std::pair<const char*, Close>{", closed with a loose item: ", close_with_loose_geometry},
          std::pair<const char*, Close>{", closed emptied: ", close_emptied}}) {
      const std::string rig_before = rig->give_python_code();
      const std::vector<NodePtr> nodes_before = rig->managed_nodes();
      if (auto failure = in_edit_window(studio, rig, close)) return what + how + *failure;
      if (rig->give_python_code() != rig_before || rig->managed_nodes() != nodes_before)
        return what + how + "the rig changed";
    }
  }
  return std::nullopt;
}

// A length typed into a sling or grommet's panel and left unconfirmed.
struct TypedLength {
  std::shared_ptr<velm_rigging::RopeLoop> loop;
  double length;
};

// Types into the Length entry of the model's first sling or grommet, in its panel, a length one
// metre longer, key by key as the user types, and leaves it there; nothing for a model without a
// sling or grommet. Returns why it failed, or nothing.
std::optional<std::string> type_a_length(Studio& studio, std::optional<TypedLength>& typed) {
  const auto loops = studio.scene().nodes_of_type<velm_rigging::RopeLoop>();
  if (loops.empty()) return std::nullopt;
  const std::shared_ptr<velm_rigging::RopeLoop>& loop = loops.front();
  studio.gui().select_node(loop);
  QLineEdit* entry = nullptr;
  for (gui::NodeEditor* shown : studio.gui().shown_panels())
    if (auto* p = dynamic_cast<velm_rigging_gui::RopeLoopEditor*>(shown))
      entry = p->editor.ui.leLength;
  if (!entry) return "the panel of " + loop->name() + " shows no length";
  const double length = loop->length().value() + 1.0;
  entry->setFocus();
  entry->selectAll();
  for (const QChar c : QString::number(length)) {
    QKeyEvent key(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(entry, &key);
  }
  if (loop->length().value() == length) return "the length was taken while it was typed";
  typed = TypedLength{loop, length};
  return std::nullopt;
}

// The menu text of the analysis section.
constexpr const char* kAnalysisSection = "Rigging : DNV/IMCA analysis";

// "Open sections..." pressed in the report editor while its settings are changed: it must ask about
// them, naming them as a save would; the question is cancelled, which keeps them and offers no file
// to open. Returns why it failed, or nothing.
std::optional<std::string> open_sections_cancelled(Studio& studio,
                                                   velm_reporting::gui::ReportEditor& editor) {
  auto* open = editor.findChild<QPushButton*>("open_sections");
  if (!open) return std::string("the report editor has no \"Open sections...\"");
  const std::string settings = editor.report()->sections_to_text();
  std::vector<std::string> asked;
  const auto answer = std::exchange(studio.ask_to_save, [&asked](const std::string& name) {
    asked.push_back(name);
    return Studio::UnsavedAnswer::Cancel;
  });
  // A file dialog that came up all the same is closed: it would wait for a user.
  bool offered = false;
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      offered = true;
      dialog->reject();
    }
  });
  look.start();
  open->click();
  look.stop();
  studio.ask_to_save = answer;
  if (asked != std::vector<std::string>{editor.sections_name()})
    return "\"Open sections...\" did not ask to save " + editor.sections_name();
  if (offered) return std::string("\"Open sections...\" offered a file after Cancel");
  if (editor.report()->sections_to_text() != settings || !editor.isWindowModified())
    return std::string("\"Open sections...\" did not keep the changed settings after Cancel");
  return std::nullopt;
}

// What the user does in the report editor: Report > Edit report..., the first section's page (the
// analysis section, added to a report without one), a load factor changed (WCF to 1.20, or to 1.25
// where it is 1.20 already), "Open sections..." cancelled at its question, and the editor closed.
// Returns why it failed, or nothing.
std::optional<std::string> change_report_setting(Studio& studio) {
  velm_reporting::gui::ReportEditor& editor = studio.edit_report();
  QCoreApplication::processEvents();
  if (editor.section_list()->count() == 0 && !editor.add_section(kAnalysisSection))
    return "the analysis section could not be added: " + editor.status_line()->text().toStdString();
  editor.select_section(0);
  auto* wcf = editor.findChild<QDoubleSpinBox*>("sbWCF");
  if (!wcf || !wcf->isVisible()) return std::string("the report editor shows no WCF");
  wcf->setValue(wcf->value() == 1.2 ? 1.25 : 1.2);
  if (!editor.isWindowModified()) return std::string("the changed WCF is not marked in the title");
  if (auto failure = open_sections_cancelled(studio, editor)) return failure;
  if (!editor.close()) return std::string("the report editor did not close");
  return std::nullopt;
}

}  // namespace

int run_smoke(const std::string& path, std::ostream& err) {
  auto studio = std::make_unique<Studio>();
  // What the studio shows of a failure: its error line, else the status bar (a solve that does not
  // converge says why there).
  const auto reported = [&studio]() -> std::optional<std::string> {
    std::string text = studio->gui().error_label()->text().toStdString();
    if (text.empty()) text = studio->gui().statusBar()->currentMessage().toStdString();
    return text.empty() ? "no reason given" : text;
  };
  std::optional<TypedLength> typed;
  const SmokeStep steps[] = {
      {"open",
       [&]() -> std::optional<std::string> {
         studio->gui().show();
         QCoreApplication::processEvents();
         if (!studio->open_file(path)) return reported();
         QCoreApplication::processEvents();
         return std::nullopt;
       }},
      {"solve",
       [&]() -> std::optional<std::string> {
         if (!studio->solve_statics()) return reported();
         QCoreApplication::processEvents();
         return std::nullopt;
       }},
      {"edit window", [&] { return use_edit_windows(*studio); }},
      {"report settings", [&] { return change_report_setting(*studio); }},
      {"typed length", [&] { return type_a_length(*studio, typed); }},
      // The window closes as a user closes it: the studio takes the length typed, then asks about
      // the solved model and about the report settings, and both are discarded.
      {"close",
       [&]() -> std::optional<std::string> {
         std::vector<std::string> asked;
         std::optional<double> length_asked;
         studio->ask_to_save = [&](const std::string& file_name) {
           asked.push_back(file_name);
           if (typed && !length_asked) length_asked = typed->loop->length().value();
           return Studio::UnsavedAnswer::Discard;
         };
         const auto* editor =
             studio->gui().findChild<velm_reporting::gui::ReportEditor*>("report_editor");
         const std::string sections = editor ? editor->sections_name() : "the report settings";
         if (!studio->gui().close()) return std::string("the window did not close");
         if (std::find(asked.begin(), asked.end(), sections) == asked.end())
           return "it did not ask to save " + sections;
         if (typed && length_asked != typed->length)
           return "the length typed into the panel of " + typed->loop->name() +
                  " was not taken before it asked";
         studio.reset();
         QCoreApplication::processEvents();
         return std::nullopt;
       }},
  };
  for (const SmokeStep& step : steps) {
    std::optional<std::string> failure;
    try {
      failure = step.run();
    } catch (const Error& e) {
      failure = error_text(e);
    } catch (const std::exception& e) {
      failure = std::string("Error: ") + e.what();
    }
    if (failure) {
      err << "velm-studio: " << step.name << " failed: " << *failure << std::endl;
      return 1;
    }
  }
  return 0;
}

}  // namespace velm::studio
