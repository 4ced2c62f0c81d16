#include "velm_reporting/gui/report_editor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <utility>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/core/text_file.h"
#include "velm/gui/widget_helpers.h"
#include "velm/gui/work_events.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"
#include "velm_reporting/pdf/write_pdf.h"

namespace velm_reporting::gui {

namespace {

// [ms]: how often the progress dialog is painted while the report is produced.
constexpr qint64 kPaintEveryMs = 40;

constexpr const char* kSectionsFilter = "Report sections (*.sections);;All files (*)";

constexpr const char* kNoSection = "The report has no section yet: add one with Add section";

// Where the editor's file dialogs start: the folder of the report's model, where its sections and
// reports are kept (the working folder for a model that has no file yet).
QString start_folder(const Report& report) {
  if (report.model_file.empty()) return {};
  return QString::fromStdString(
      std::filesystem::absolute(report.model_file).parent_path().string());
}

// The file the "Save sections" dialog proposes: the sections file beside the model with the
// model's name, which the studio opens with the model; for a report without a model, the sections
// file it was opened from or saved to, if any.
QString proposed_sections(const Report& report, const std::string& sections_file) {
  if (!report.model_file.empty())
    return QString::fromStdString(
        std::filesystem::absolute(report.model_file).replace_extension(".sections").string());
  return QString::fromStdString(sections_file);
}

// Whether a file's name says that it holds a report's sections, as the file dialogs' filter has
// them: it ends in ".sections", in any case.
bool is_sections_name(const std::string& path) {
  std::string ending = std::filesystem::path(path).extension().string();
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == ".sections";
}

QPushButton* make_button(const char* text, const char* object_name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(object_name);
  return button;
}

}  // namespace

ReportEditor::ReportEditor(std::shared_ptr<Report> report, QWidget* parent)
    : QWidget(parent, Qt::Window), report_(std::move(report)) {
  if (!report_) throw velm::ValueError("The report editor needs a report");
  setObjectName("report_editor");
  setWindowTitle("Report editor[*]");

  list_ = new QListWidget(this);
  list_->setObjectName("section_list");
  add_button_ = make_button("Add section", "add_section", this);
  auto* add_menu = new QMenu(add_button_);
  add_button_->setMenu(add_menu);
  QPushButton* remove = make_button("Remove", "remove_section", this);
  QPushButton* open = make_button("Open sections...", "open_sections", this);
  QPushButton* save = make_button("Save sections...", "save_sections", this);
  QPushButton* produce = make_button("Produce PDF...", "produce_pdf", this);

  // A page taller than the window scrolls.
  auto* page_area = page_area_ = new QScrollArea(this);
  page_area->setObjectName("page_area");
  page_area->setWidgetResizable(true);
  pages_ = new QStackedWidget;
  pages_->setObjectName("section_page");
  page_area->setWidget(pages_);
  no_page_ = new QWidget(pages_);
  pages_->addWidget(no_page_);

  status_ = new QLabel(this);
  status_->setObjectName("status_line");
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);

  auto* side = new QVBoxLayout;
  side_ = side;
  side->addWidget(list_, 1);
  for (QPushButton* button : {add_button_, remove, open, save, produce}) side->addWidget(button);
  // The status line under the page only: a message that wraps takes height from the page, and the
  // buttons stay where they are.
  auto* page_column = new QVBoxLayout;
  page_column->addWidget(page_area, 1);
  page_column->addWidget(status_);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(side, 1);
  layout->addLayout(page_column, 3);
  resize(1000, 700);

  // The menu is read when it opens: packages may register sections after the editor exists.
  connect(add_menu, &QMenu::aboutToShow, this, [this] { fill_add_menu(); });
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { show_page_of(row); });
  connect(remove, &QPushButton::clicked, this, [this] { remove_section(); });
  connect(open, &QPushButton::clicked, this, [this] {
    // The sections shown go when another file opens: settings not saved are asked about first.
    if (!maybe_save()) return;
    const QString path = QFileDialog::getOpenFileName(this, "Open sections", start_folder(*report_),
                                                      kSectionsFilter);
    if (!path.isEmpty()) open_sections(path.toStdString());
  });
  connect(save, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(
        this, "Save sections", proposed_sections(*report_, sections_file_), kSectionsFilter);
    if (!path.isEmpty()) save_sections(path.toStdString());
  });
  connect(produce, &QPushButton::clicked, this, [this] {
    // Nothing to produce: no file is asked for.
    if (refuse_empty_report()) return;
    const QString path = QFileDialog::getSaveFileName(this, "Produce PDF", start_folder(*report_),
                                                      "PDF files (*.pdf);;All files (*)");
    if (!path.isEmpty()) produce_pdf(path.toStdString());
  });
  ask_to_save = [this](const std::string& name) {
    return velm::gui::ask_to_save_changes(this, name);
  };
  ask_to_write_sections = [this](const std::string& file_name) {
    return velm::gui::ask_or_cancel(
        this, QMessageBox::Question,
        file_name +
            " is not named as a sections file (.sections): write the report's sections "
            "there?",
        "Write sections", {"write_sections_question", "write_sections"});
  };
  refresh();
  mark_stored();
}

ReportEditor::~ReportEditor() {
  // The pages belong to their editors, which the member editors_ deletes first; the stack must
  // not delete them a second time.
  for (int i = pages_->count() - 1; i >= 0; --i)
    if (QWidget* page = pages_->widget(i); page != no_page_) pages_->removeWidget(page);
}

void ReportEditor::fill_add_menu() {
  QMenu* menu = add_button_->menu();
  menu->clear();
  for (const std::string& menu_text : velm::VELM_REPORT_SECTION_GUI_CREATE_INFO().keys()) {
    QAction* action = menu->addAction(QString::fromStdString(menu_text));
    connect(action, &QAction::triggered, this, [this, menu_text] { add_section(menu_text); });
  }
}

QSize ReportEditor::sizeHint() const {
  // The pages of the sections that can be added, each at its own size hint.
  QSize page(0, 0);
  for (const auto& [section_class, editor_class] : velm::VELM_REPORT_SECTION_GUIS()) {
    try {
      // The editors are made once for the editor's life: making them now costs nothing later.
      const SectionEditor& editor = editors_.instance(editor_class);
      if (editor.widget()) page = page.expandedTo(editor.widget()->sizeHint());
    } catch (const std::exception& e) {
      // A page that cannot be made is not shown either; its failure shows when it is asked for.
      velm::VELM_GUI_LOGGER().error("report editor: page " + editor_class + ": " + failure_text(e));
    }
  }
  // The page area holds the page with room for a vertical scroll bar, which a screen lower than
  // the page needs; the status line shows one line under it.
  const int frame = 2 * page_area_->frameWidth();
  const QSize area(page.width() + frame + style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                   page.height() + frame);
  const QMargins margins = layout()->contentsMargins();
  const int spacing = layout()->spacing();
  const QSize side = side_->sizeHint();
  return QSize(margins.left() + side.width() + spacing + area.width() + margins.right(),
               margins.top() +
                   std::max(side.height(),
                            area.height() + spacing + status_->fontMetrics().lineSpacing()) +
                   margins.bottom())
      .expandedTo(layout()->sizeHint());
}

void ReportEditor::fit_to_screen(const QRect& available) {
  velm::gui::place_inside(*this, available, sizeHint());
}

namespace {

// The sections as their stored text reads back.
velm::Value stored_value(const Report& report) {
  return velm::literal_eval(report.sections_to_text());
}

}  // namespace

bool ReportEditor::is_modified() const {
  if (!stored_) return true;
  try {
    return !same_sections(*stored_, stored_value(*report_));
  } catch (const std::exception&) {
    return true;
  }
}

bool ReportEditor::same_sections(const velm::Value& stored, const velm::Value& now) const {
  if (!stored.is_sequence() || !now.is_sequence()) return same_settings(stored, now);
  const velm::ValueList& before = stored.items();
  const velm::ValueList& after = now.items();
  if (before.size() != after.size()) return false;
  for (size_t i = 0; i < before.size(); ++i) {
    if (!is_stored_section(before[i]) || !is_stored_section(after[i]) ||
        before[i].items()[0] != after[i].items()[0]) {
      if (!same_settings(before[i], after[i])) return false;
      continue;
    }
    // Each setting as the section's page compares it (a page may know of forms that set the same),
    // else by value.
    const SectionEditor* page = nullptr;
    if (const std::string* editor_class =
            velm::VELM_REPORT_SECTION_GUIS().find(before[i].items()[0].as_str()))
      try {
        page = &editors_.instance(*editor_class);
      } catch (const velm::Error&) {
        // A page that cannot be made compares nothing of its own.
      }
    const velm::Dict& x = before[i].items()[1].as_dict();
    const velm::Dict& y = after[i].items()[1].as_dict();
    if (x.size() != y.size()) return false;
    for (const auto& [key, setting] : x.items) {
      const velm::Value* other = y.find(key);
      if (!other) return false;
      const bool same = page && key.is_str() ? page->same_setting(key.as_str(), setting, *other)
                                             : same_settings(setting, *other);
      if (!same) return false;
    }
  }
  return true;
}

void ReportEditor::mark_stored() {
  try {
    stored_ = stored_value(*report_);
  } catch (const std::exception&) {
    stored_.reset();
  }
  update_title();
}

void ReportEditor::update_title() {
  setWindowModified(is_modified());
}

bool ReportEditor::save() {
  std::string path = sections_file_;
  if (path.empty()) {
    const QString chosen = QFileDialog::getSaveFileName(
        this, "Save sections", proposed_sections(*report_, sections_file_), kSectionsFilter);
    if (chosen.isEmpty()) return false;
    path = chosen.toStdString();
  }
  return save_sections(path);
}

std::string ReportEditor::sections_name() const {
  return sections_file_.empty() ? "the report settings"
                                : std::filesystem::path(sections_file_).filename().string();
}

bool ReportEditor::maybe_save() {
  if (!is_modified()) return true;
  switch (ask_to_save ? ask_to_save(sections_name()) : velm::gui::UnsavedAnswer::Cancel) {
    case velm::gui::UnsavedAnswer::Save:
      if (save()) return true;
      // A save that failed says why in the status line (a cancelled file choice leaves it as it
      // was): the editor comes up with it.
      show();
      raise();
      return false;
    case velm::gui::UnsavedAnswer::Discard:
      return true;
    case velm::gui::UnsavedAnswer::Cancel:
      return false;
  }
  return false;
}

void ReportEditor::clear_sections() {
  // The page of the next model starts with no field focused: a field the user focused on this
  // model's page would otherwise get the focus back when the page shows again, and take the wheel.
  // Its selected text, which would still mark it (a window left keeps it), goes too. Taken before
  // the page goes, which hands the focus on within the pages.
  if (QWidget* focus = focusWidget(); focus && page_area_->isAncestorOf(focus)) {
    auto* line = qobject_cast<QLineEdit*>(focus);
    if (!line) line = focus->findChild<QLineEdit*>();
    if (line) line->deselect();
    list_->setFocus();
  }
  while (!report_->sections().empty()) report_->remove_section(report_->sections().size() - 1);
  sections_file_.clear();
  refresh();
  mark_stored();
  show_status("");
}

bool ReportEditor::refuse_empty_report() {
  if (!report_->sections().empty()) return false;
  show_status(kNoSection);
  return true;
}

std::shared_ptr<Section> ReportEditor::add_section(const std::string& menu_text) {
  try {
    const std::string* class_name = velm::VELM_REPORT_SECTION_GUI_CREATE_INFO().find(menu_text);
    if (!class_name) throw velm::KeyError(velm::repr_str(menu_text));
    auto section = report_->add_new_section(*class_name);
    refresh();
    list_->setCurrentRow(list_->count() - 1);
    update_title();
    show_status("Added " + section->name());
    return section;
  } catch (const std::exception& e) {
    show_failure(e);
    return nullptr;
  }
}

bool ReportEditor::remove_section() {
  const int row = list_->currentRow();
  if (row < 0) return false;
  try {
    report_->remove_section(static_cast<std::size_t>(row));
  } catch (const std::exception& e) {
    show_failure(e);
    return false;
  }
  refresh();
  list_->setCurrentRow(std::min(row, list_->count() - 1));
  update_title();
  return true;
}

bool ReportEditor::open_sections(const std::string& path) {
  const std::vector<std::shared_ptr<Section>> previous = report_->sections();
  try {
    const std::string text = velm::read_text_file(path, velm::kMaxScriptBytes);
    // The stored sections are all made before the first old one leaves: a bad file leaves the
    // report as it was.
    while (!report_->sections().empty()) report_->remove_section(report_->sections().size() - 1);
    try {
      report_->load_sections(text);
    } catch (...) {
      for (const auto& section : previous) report_->add_section(section);
      throw;
    }
  } catch (const std::exception& e) {
    show_failure(e);
    return false;
  }
  all_sections_files_.push_back(path);
  refresh();
  list_->setCurrentRow(list_->count() > 0 ? 0 : -1);
  sections_file_ = path;
  mark_stored();
  show_status("Opened " + path);
  return true;
}

void ReportEditor::refuse_output_over_inputs(const std::string& path, bool pdf) const {
  std::vector<velm::NamedFile> inputs;
  if (!report_->model_file.empty())
    inputs.push_back({"the model " + report_->model_file, report_->model_file});
  if (report_->_scene)
    for (velm::NamedFile& file : report_->_scene->named_files_in_use())
      inputs.push_back(std::move(file));
  // A sections file is the sections' own to save again, not the PDF's to replace.
  if (pdf)
    for (const std::string& sections : all_sections_files_)
      inputs.push_back({"the sections file " + sections, sections});
  velm::refuse_output_over(path, inputs);
  if (refuse_other_kind) refuse_other_kind(path, pdf);
}

bool ReportEditor::save_sections(const std::string& path) {
  try {
    refuse_output_over_inputs(path, false);
  } catch (const std::exception& e) {
    show_failure(e);
    return false;
  }
  // A name such as lift.pdf is more likely a slip than a wish.
  if (!is_sections_name(path) &&
      (sections_file_.empty() || !velm::same_file(path, sections_file_)) &&
      !(ask_to_write_sections &&
        ask_to_write_sections(std::filesystem::path(path).filename().string())))
    return false;
  try {
    velm::write_text_file(path, report_->sections_to_text());
  } catch (const std::exception& e) {
    show_failure(e);
    return false;
  }
  all_sections_files_.push_back(path);
  sections_file_ = path;
  mark_stored();
  show_status("Saved " + path);
  return true;
}

bool ReportEditor::produce_pdf(const std::string& path) {
  // A report without a section would be a blank page; the list may still be saved empty. The
  // refusals, and a PDF that could not be written, come before the long production starts.
  if (refuse_empty_report()) return false;
  try {
    refuse_output_over_inputs(path, true);
    velm::check_output(path);
  } catch (const std::exception& e) {
    show_failure(e);
    return false;
  }
  if (before_produce) velm::gui::run_guarded("report editor", before_produce);
  QProgressDialog dialog("Producing the report", "Stop", 0, 0, this);
  dialog.setObjectName("produce_progress");
  dialog.setWindowTitle("Produce PDF");
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setMinimumDuration(0);
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  progress_ = &dialog;
  connect(&dialog, &QProgressDialog::canceled, this, [this] { report_->request_stop(); });
  dialog.show();
  velm::gui::process_events_during_work();

  // Each feedback text becomes the dialog's text and lets its Stop be pressed; the report's own
  // sink comes back afterwards, also when producing fails. A solve sends a text at every iteration,
  // hundreds a second: the dialog is painted (and grown for a longer text) a few times a second
  // only, which nobody can tell from painting each text, and which keeps the analysis about as
  // fast as without a window.
  QLabel* label = new QLabel(dialog.labelText());
  dialog.setLabel(label);
  QElapsedTimer since_painted;
  since_painted.start();
  const FeedbackFunc previous_sink = report_->feedback_sink();
  report_->set_feedback_sink(
      [&dialog, label, &since_painted, previous_sink](const std::string& text) {
        label->setText(QString::fromStdString(text));
        const bool paint = since_painted.elapsed() >= kPaintEveryMs;
        if (paint) {
          dialog.setLabelText(label->text());
          dialog.setUpdatesEnabled(true);
          since_painted.restart();
        }
        velm::gui::process_events_during_work();
        if (paint) dialog.setUpdatesEnabled(false);
        if (previous_sink) previous_sink(text);
      });
  bool ok = true;
  std::string status;
  try {
    PdfReport pdf;
    const ProduceResult result = report_->produce(pdf);
    if (result.stopped) {
      // A stopped report is not complete: it must not replace a complete one at that path.
      status = "Stopped: the report was not completed, " + path + " was not written";
      ok = false;
    } else {
      const int pages = write_pdf(pdf, path, report_->title, report_->page_footer());
      status = "Wrote " + path + " (" + std::to_string(pages) + (pages == 1 ? " page)" : " pages)");
      if (!result.failed_sections.empty()) {
        status += ", but the report was not completed. Failed sections: ";
        for (std::size_t i = 0; i < result.failed_sections.size(); ++i)
          status += (i ? ", " : "") + result.failed_sections[i];
        ok = false;
      }
    }
  } catch (const std::exception& e) {
    status = failure_text(e);
    ok = false;
  }
  report_->set_feedback_sink(previous_sink);
  dialog.setUpdatesEnabled(true);
  progress_ = nullptr;
  dialog.close();
  show_status(status);
  if (after_produce) velm::gui::run_guarded("report editor", after_produce);
  return ok;
}

void ReportEditor::select_section(int row) {
  list_->setCurrentRow(row);
}

void ReportEditor::refresh() {
  const int row = list_->currentRow();
  {
    const QSignalBlocker block(list_);
    list_->clear();
    for (const auto& section : report_->sections())
      list_->addItem(QString::fromStdString(section->name()));
    list_->setCurrentRow(std::min(row, list_->count() - 1));
  }
  show_page_of(list_->currentRow());
  update_title();
}

void ReportEditor::show_page_of(int row) {
  // Another page shows from its top, and so does the empty one of a report emptied by New or
  // Open: a scroll left from the page before would hide the top of this one.
  const auto from_top = qScopeGuard([this, before = pages_->currentWidget()] {
    if (pages_->currentWidget() == before) return;
    page_area_->verticalScrollBar()->setValue(0);
    page_area_->horizontalScrollBar()->setValue(0);
  });
  shown_editor_ = nullptr;
  pages_->setCurrentWidget(no_page_);
  const auto& sections = report_->sections();
  if (row < 0 || row >= static_cast<int>(sections.size())) return;
  try {
    SectionEditor* editor = editors_.editor_for(*sections[static_cast<std::size_t>(row)]);
    if (!editor || !editor->widget()) return;
    editor->section = sections[static_cast<std::size_t>(row)];
    editor->edited = [this] { update_title(); };
    editor->post_update_event();
    if (pages_->indexOf(editor->widget()) < 0) pages_->addWidget(editor->widget());
    pages_->setCurrentWidget(editor->widget());
    shown_editor_ = editor;
  } catch (const std::exception& e) {
    show_failure(e);
  }
}

void ReportEditor::show_status(const std::string& text) {
  status_->setText(QString::fromStdString(text));
}

void ReportEditor::show_failure(const std::exception& e) {
  show_status(failure_text(e));
}

}  // namespace velm_reporting::gui
