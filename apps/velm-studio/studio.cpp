#include "apps/velm-studio/studio.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenuBar>
#include <QProgressDialog>
#include <QStatusBar>
#include <filesystem>
#include <functional>

#include "velm/bridge/scene_statics.h"
#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text_file.h"
#include "velm/script/host_names.h"
#include "velm/script/interpreter.h"
#include "velm_rigging/gui/package_gui.h"

namespace velm::studio {

namespace {

constexpr const char* kModelFilter = "Model scripts (*.velm *.py);;All files (*)";

std::string error_text(const Error& e) {
  std::string text = e.kind();
  if (!e.message().empty()) text += ": " + e.message();
  if (e.line) text += " (line " + std::to_string(*e.line) + ")";
  return text;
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
  gui_ = std::make_unique<gui::Gui>(scene_);
  build_menus();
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
  };
  QMenu* file = gui_->menuBar()->addMenu("&File");
  add(
      file, "&New", [this] { new_model(); }, QKeySequence::New);
  add(
      file, "&Open...",
      [this] {
        const QString path =
            QFileDialog::getOpenFileName(gui_.get(), "Open model", {}, kModelFilter);
        if (!path.isEmpty()) open_file(path.toStdString());
      },
      QKeySequence::Open);
  add(
      file, "&Save", [this] { save(); }, QKeySequence::Save);
  add(
      file, "Save &As...",
      [this] {
        const QString path =
            QFileDialog::getSaveFileName(gui_.get(), "Save model", {}, kModelFilter);
        if (!path.isEmpty()) save_as(path.toStdString());
      },
      QKeySequence::SaveAs);
  file->addSeparator();
  add(
      file, "&Quit", [this] { gui_->close(); }, QKeySequence::Quit);
  QMenu* model = gui_->menuBar()->addMenu("&Model");
  add(model, "Solve &statics", [this] { solve_statics(); });
  QMenu* report_menu = gui_->menuBar()->addMenu("&Report");
  add(report_menu, "&Edit report...", [this] { edit_report(); });
}

velm_reporting::gui::ReportEditor& Studio::edit_report() {
  if (!report_editor_) report_editor_ = new velm_reporting::gui::ReportEditor(report_, gui_.get());
  report_editor_->refresh();
  report_editor_->show();
  report_editor_->raise();
  return *report_editor_;
}

void Studio::report(const std::string& text) {
  gui_->report_error(text);
  gui_->statusBar()->showMessage(QString::fromStdString(text));
}

void Studio::new_model() {
  gui_->select_node(nullptr);
  scene_->clear();
  scene_->reset_settings();
  scene_->resource_provider()->set_model_dir(std::nullopt);
  current_file_.clear();
  report_->model_file.clear();
  gui_->clear_error();
  gui_->refresh_all();
  gui_->setWindowTitle("velm-studio");
}

bool Studio::open_file(const std::string& path) {
  const auto folder = std::filesystem::absolute(path).parent_path();
  std::string text;
  try {
    text = read_text_file(path, kMaxScriptBytes);
    // A trial run into a scratch scene, with the file's folder as the model folder: a failing file
    // leaves the model as it was.
    auto scratch = std::make_shared<Scene>();
    auto provider = std::make_shared<ResourceProvider>(scene_->resource_provider()->roots());
    provider->set_model_dir(folder);
    scratch->set_resource_provider(provider);
    run_script(text, Value(scratch));
  } catch (const Error& e) {
    report(error_text(e));
    return false;
  } catch (const std::exception& e) {
    report(std::string("Error: ") + e.what());
    return false;
  }

  gui_->select_node(nullptr);
  scene_->clear();
  scene_->reset_settings();
  scene_->resource_provider()->set_model_dir(folder);
  bool ok = true;
  try {
    scene_->run_code(text);
    gui_->clear_error();
  } catch (const Error& e) {
    report(error_text(e));
    ok = false;
  }
  current_file_ = path;
  report_->model_file = path;  // the file the report's pages name
  gui_->setWindowTitle(QString::fromStdString("velm-studio - " + path));
  gui_->refresh_all();
  gui_->view().zoom_all();
  return ok;
}

bool Studio::save() {
  if (current_file_.empty()) {
    const QString path = QFileDialog::getSaveFileName(gui_.get(), "Save model", {}, kModelFilter);
    return !path.isEmpty() && save_as(path.toStdString());
  }
  return save_as(current_file_);
}

bool Studio::save_as(const std::string& path) {
  try {
    write_text_file(path, scene_->give_python_code());
  } catch (const Error& e) {
    report(error_text(e));
    return false;
  }
  current_file_ = path;
  report_->model_file = path;  // the file the report's pages name
  gui_->setWindowTitle(QString::fromStdString("velm-studio - " + path));
  gui_->statusBar()->showMessage(QString::fromStdString("Saved " + path));
  return true;
}

bool Studio::solve_statics() {
  bool converged = false;
  try {
    converged = scene_->solve_statics();
  } catch (const Error& e) {
    report(error_text(e));
  } catch (const std::exception& e) {
    report(std::string("Error: ") + e.what());
  }
  gui_->statusBar()->showMessage(QString::fromStdString(scene_->solve_activity_desc));
  gui_->emit_event(gui::guiEventType::SELECTED_NODE_MODIFIED);
  return converged;
}

bool Studio::solve_under_dialog(Scene& scene, const Scene::StopFunc& stop,
                                const Scene::FeedbackFunc& feedback) {
  QProgressDialog dialog("Solving statics", "Stop", 0, 0, gui_.get());
  dialog.setObjectName("solve_progress");
  dialog.setWindowTitle("Solve statics");
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setMinimumDuration(0);
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  dialog.show();
  QCoreApplication::processEvents();
  // Each poll lets the dialog's Stop be pressed; a caller's own stop counts as well.
  const Scene::StopFunc poll = [&] {
    QCoreApplication::processEvents();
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

}  // namespace velm::studio
