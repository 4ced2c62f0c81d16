#include "velm_rigging/gui/editors/hang_line_edit_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGraphicsView>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iomanip>
#include <set>
#include <sstream>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm_rigging/gui/forms/icons_rc.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/package.h"
#include "velm_rigging/records/constants.h"

namespace velm_rigging_gui {

using velm_rigging::Model2D;

namespace {

HangLineEditWindow::CloseAnswer ask_with_message_box(QWidget* parent, const std::string& why) {
  QMessageBox box(QMessageBox::Warning, "Define rigging string components",
                  QString::fromStdString(why), QMessageBox::NoButton, parent);
  box.setObjectName("close_question");
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(
      "No rig can be built from the edited model. Go back to the window to mend it, or discard "
      "the edits?");
  QPushButton* back = box.addButton("Back to the window", QMessageBox::RejectRole);
  QPushButton* discard = box.addButton("Discard edits", QMessageBox::DestructiveRole);
  back->setObjectName("back_to_window");
  discard->setObjectName("discard_edits");
  // Enter and Escape keep the work.
  box.setDefaultButton(back);
  box.setEscapeButton(back);
  box.exec();
  return box.clickedButton() == discard ? HangLineEditWindow::CloseAnswer::Discard
                                        : HangLineEditWindow::CloseAnswer::BackToWindow;
}

}  // namespace

QSize edit_window_size(const QSize& screen, const QSize& hint) {
  // The caps are truncated to whole pixels.
  const int max_w = std::min(static_cast<int>(0.9 * screen.width()), 1400);
  const int max_h = std::min(static_cast<int>(0.9 * screen.height()), 800);
  const int w = hint.width();
  const int h = hint.height();
  if (h < max_h && w < max_w) return {max_w, max_h};
  if (h < max_h) return {w, max_h};
  if (w < max_w) return {max_w, h};
  return hint;
}

std::pair<int, int> golden_split(int total) {
  return {static_cast<int>(std::floor(total / 2.618)),
          static_cast<int>(std::floor(1.618 * total / 2.618))};
}

std::string loose_items_text(const Model2D& m) {
  std::string text;
  const auto add = [&text](const std::string& item, const std::string& id, const char* why) {
    if (!text.empty()) text += "\n";
    text += item + " (equipment ID " + id + ") is loose: " + why;
  };
  // Numbered per kind in list order, as the rig names the nodes it builds ("Shackle1", "Sling1").
  int shackle_number = 0;
  for (const auto& s : m.shackles) {
    ++shackle_number;
    if (s->is_valid()) continue;
    const bool top = m.is_connected(s->top);
    const bool bottom = m.is_connected(s->bottom);
    add("Shackle " + std::to_string(shackle_number) + " " + velm::str(s->kind),
        velm::str(s->poslist_ID),
        !top && !bottom ? "it is connected to nothing"
        : !top          ? "its top is free"
                        : "its bottom is free");
  }
  int slings = 0, grommets = 0;
  for (const auto& c : m.cables) {
    const bool sling = c->item->type == velm_rigging::SLING;
    const int number = sling ? ++slings : ++grommets;
    if (c->is_valid()) continue;
    add(std::string(sling ? "Sling " : "Grommet ") + std::to_string(number), c->item->poslist_ID,
        c->connected_to_points().empty() ? "it is connected to nothing"
                                         : "it is connected at one point only");
  }
  return text;
}

std::string unjoined_text(const Model2D& m) {
  if (m.shackles.empty() && m.cables.empty()) return "The model holds no shackle, sling or grommet";
  // The points reached from the upper circles: a connection joins its two points, a shackle its
  // top and bottom, a sling or grommet all its points.
  std::set<const velm_rigging::Point*> reached;
  std::vector<const velm_rigging::Point*> todo;
  const auto reach = [&](const std::shared_ptr<velm_rigging::Point>& p) {
    if (p && reached.insert(p.get()).second) todo.push_back(p.get());
  };
  for (const auto& c : m.upper_circles) reach(c->point);
  while (!todo.empty()) {
    const velm_rigging::Point* p = todo.back();
    todo.pop_back();
    for (const auto& c : m.connections) {
      if (c->points[0].get() == p) reach(c->points[1]);
      if (c->points[1].get() == p) reach(c->points[0]);
    }
    for (const auto& s : m.shackles) {
      if (s->top.get() == p) reach(s->bottom);
      if (s->bottom.get() == p) reach(s->top);
    }
    for (const auto& c : m.cables)
      if (std::any_of(c->points.begin(), c->points.end(),
                      [p](const auto& q) { return q.get() == p; }))
        for (const auto& q : c->points) reach(q);
  }
  for (const auto& c : m.lower_circles)
    if (reached.count(c->point.get())) return {};
  return "Nothing in the model joins an upper circle to a lower circle";
}

HangLineEditWindow::SolveFunc HangLineEditWindow::default_solve_func() {
  return [](velm::Scene& scene, const std::function<void(std::string)>& feedback,
            const std::function<bool()>& do_terminate) {
    return scene._solve_statics_with_optional_control(
        do_terminate, [&feedback](const std::string& t) { feedback(t); });
  };
}

HangLineEditWindow::LinearizeFunc HangLineEditWindow::default_linearize_func() {
  return [](Model2D& model, const std::function<bool()>& termination_callback,
            const velm_rigging::ViewHeights& view) {
    return model.derive_linearized_properties(termination_callback, view);
  };
}

HangLineEditWindow::SolveFunc& HangLineEditWindow::solve_func_override() {
  static SolveFunc f;
  return f;
}

HangLineEditWindow::LinearizeFunc& HangLineEditWindow::linearize_func_override() {
  static LinearizeFunc f;
  return f;
}

void HangLineEditWindow::guarded(const char* kind, const std::function<void()>& f) {
  try {
    f();
  } catch (const velm::Error& e) {
    show_error(e.what());  // "<Kind>: <message>"
  } catch (const std::exception& e) {
    show_error(std::string(kind) + ": " + e.what());
  } catch (...) {
    show_error(std::string(kind) + ": unknown error");
  }
}

HangLineEditWindow::HangLineEditWindow(QWidget* parent,
                                       std::shared_ptr<velm_rigging::RiggingString> node_)
    : QDialog(parent) {
  solve_func_ = solve_func_override() ? solve_func_override() : default_solve_func();
  ask_on_close = [this](const std::string& why) { return ask_with_message_box(this, why); };
  linearize_func_ =
      linearize_func_override() ? linearize_func_override() : default_linearize_func();
  ui.setupUi(this);
  // A long message wraps inside the window's width rather than scrolling out of sight.
  ui.lbInfo->setWordWrap(true);
  ui.scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  node = std::move(node_);
  node_model_backup = node->model->to_dict();
  node_model_backup_items = node->model_items();
  setWindowTitle("Define rigging string components");

  build_rigging_view();
  borrow_ropeloop_widget();
  build_shackle_panel();
  build_3d_view();
  connect_buttons();
  const bool private_scene_built = show_model();
  connect_solver();
  start_first_solve(private_scene_built);
  fit_to_screen();
  QTimer::singleShot(0, this, [this] { set_equal_splits(); });
}

void HangLineEditWindow::build_rigging_view() {
  rv = std::make_unique<RiggingView>(node->model);
  rv->left_clicked = [this](QGraphicsItem* item, QGraphicsSceneMouseEvent* event) {
    guarded("Error", [&] { rigging_item_mousedown_selected(item, event); });
  };
  rv->mouse_released = [this](QGraphicsSceneMouseEvent* event) {
    guarded("Error", [&] { mouse_released(event); });
  };
  rv->right_clicked = [this](QGraphicsItem* item, QGraphicsSceneMouseEvent* event) {
    guarded("Error", [&] { rigging_item_rightclicked(item, event); });
  };
  rv->onUserChanged = [this] { guarded("Error", [&] { try_autostart_solving(); }); };
  rv->onDeleteKeyPressed = [this] { guarded("Error", [&] { delete_selected_item(); }); };
  // The view's own edits change the model's lists: no solve may run meanwhile.
  rv->before_model_change = [this] { stop_background_solve(); };
  view = ui.graphicsView;
  view->setScene(rv->scene.get());
  view->setRenderHint(QPainter::Antialiasing, true);
  view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Show and mouse release of the view refit it; the release is handled in full first.
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
}

void HangLineEditWindow::borrow_ropeloop_widget() {
  ropeloop_widget = &RopeLoopEditWidget::Instance();
  routing_was_hidden = ropeloop_widget->ui.widgetRouting->isHidden();
  sling_marks_were_hidden = ropeloop_widget->ui.frameSlings->isHidden();
  ropeloop_widget->ui.widgetRouting->hide();
  ropeloop_widget->ui.frameSlings->hide();
  ropeloop_widget->changed_event = [this] {
    guarded("Error", [&] { cable_settings_changed_by_user(); });
  };
  auto* layout = new QVBoxLayout(ui.gbRopeLoop);
  layout->addWidget(ropeloop_widget->_widget);
}

void HangLineEditWindow::build_shackle_panel() {
  // The catalogue of the rig's own scene, read before the first worker starts: the worker's
  // lookups take the table as read.
  velm_rigging::Shackle::use_catalogue_of(node->scene());
  guarded("Error", [&] {
    if (!velm_rigging::Shackle::data()) velm_rigging::Shackle::_read_shackle_data(&node->scene());
  });
  if (const auto table = velm_rigging::Shackle::data()) {
    for (const auto& kind : table->kinds()) {
      ui.cbShackleType->addItem(QString::fromStdString(make_shackle_name(kind)));
    }
  }
  const auto shackle_changed = [this] {
    guarded("Error", [&] { shackle_settings_changed_by_user(); });
  };
  connect(ui.cbShackleType, &QComboBox::currentTextChanged, this, shackle_changed);
  connect(ui.cbShackleOrientation, &QComboBox::currentTextChanged, this, shackle_changed);
  connect(ui.lePoslist_id, &QLineEdit::editingFinished, this, shackle_changed);
  connect(ui.lePoslist_remarks, &QLineEdit::editingFinished, this, shackle_changed);
}

void HangLineEditWindow::build_3d_view() {
  v = std::make_unique<velm::gui::QtEmbeddedSceneRenderer>(node->model->private_scene,
                                                           ui.vtkWidget);
  v->settings.painter_settings = velm::PAINTERS().at("Rigging");
  v->settings.show_sea = false;
  v->settings.show_origin = false;
  v->settings.label_scale = 0;
}

void HangLineEditWindow::connect_buttons() {
  const auto button = [this](QAbstractButton* b, void (HangLineEditWindow::*f)()) {
    connect(b, &QAbstractButton::pressed, this,
            [this, f] { guarded("Error", [&] { (this->*f)(); }); });
  };
  button(ui.pbApply, &HangLineEditWindow::update_node_model);
  button(ui.pbOK, &HangLineEditWindow::ok);
  button(ui.pbCancel, &HangLineEditWindow::cancel);
  button(ui.pbAddShackle, &HangLineEditWindow::add_shackle);
  button(ui.pbAddSlingorGrommet, &HangLineEditWindow::add_sling);
  button(ui.pbDeleteLoose, &HangLineEditWindow::delete_pink_items);
  button(ui.pbDeleteItem, &HangLineEditWindow::delete_selected_item);
  button(ui.pbDuplicate, &HangLineEditWindow::one_more);
  button(ui.pbTerminateSolve, &HangLineEditWindow::stop_background_solve);
}

bool HangLineEditWindow::show_model() {
  rv->model = node->model;
  rv->sync_from_model();
  rv->update_positions();
  // A private scene that could not be built is no basis for a solve: its message stays shown
  // and no solve starts, as after a failed "Recalculate".
  try {
    node->model->update_private_scene(false, node->model->take_view_heights());
  } catch (const std::exception& e) {
    show_error(e.what());
    return false;
  }
  return true;
}

void HangLineEditWindow::connect_solver() {
  com_feedback = std::make_unique<Communicator>();
  com_done = std::make_unique<Communicator>();
  connect(
      com_feedback.get(), &Communicator::action, this,
      [this](const QString& t) { guarded("Error", [&] { update_gui(t); }); }, Qt::QueuedConnection);
  connect(
      com_done.get(), &Communicator::action, this, [this](const QString&) { _thread_done(); },
      Qt::QueuedConnection);
  _solver_terminate_flag = false;
  busy_solving = false;
}

void HangLineEditWindow::start_first_solve(bool private_scene_built) {
  guarded("Error", [&] {
    update_3dview();
    v->zoom_all();
  });

  // A first layout while no worker solves the private scene: a layout during the solve places
  // from the positions the items keep from it. Without a private scene there is nothing to see it
  // from, and the message why stays shown.
  if (private_scene_built) guarded("Error", [&] { update_2dviewto3dview(); });

  const Model2D& m = *node->model;
  // Nothing to terminate until a solve starts (the form has the button enabled).
  ui.pbTerminateSolve->setEnabled(false);
  if (!m._linear_L0 || !m._linear_k || !m._linear_weight) {
    ui.pbOK->setEnabled(false);
    if (private_scene_built) start_background_solve();
  } else {
    ui.pbOK->setEnabled(true);
    if (private_scene_built) show_solved_model_info();
  }

  v->Style.callbackCameraDirectionChanged = [this] {
    guarded("Error", [&] { update_2dviewto3dview(); });
  };
  connect(ui.hsScale, &QSlider::sliderMoved, this,
          [this](int) { guarded("Error", [&] { update_2dviewto3dview(); }); });
}

void HangLineEditWindow::fit_to_screen() {
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(QIcon(":/icons/sling.png"));

  ui.gbRopeLoop->show();
  ui.gbShackle->hide();
  adjustSize();
  ui.splitter->setStretchFactor(0, 0);
  ui.splitter->setStretchFactor(1, 1);
  if (QScreen* s = screen()) {
    const QSize target = edit_window_size(s->size(), size());
    if (target != size()) resize(target);
  }
  ui.gbRopeLoop->hide();
  ui.gbShackle->hide();

  guarded("Error", [&] { update_2dviewto3dview(); });

  ui.pbAddShackle->setIcon(QIcon(":/icons/icons/shackle_bowup.svg"));
  ui.pbAddSlingorGrommet->setIcon(QIcon(":/icons/icons/ropeloop2.svg"));
  ui.pbDeleteItem->setIcon(QIcon(":/icons/icons/remove.svg"));
  ui.pbDeleteLoose->setIcon(QIcon(":/icons/icons/remove_all.svg"));
  ui.pbDuplicate->setIcon(QIcon(":/icons/icons/one_more.svg"));
}

HangLineEditWindow::~HangLineEditWindow() {
  // No worker outlives the window, also when it was never closed.
  _solver_terminate_flag = true;
  if (_solver_thread.joinable()) _solver_thread.join();
  release_ropeloop_widget();
  if (view) {
    view->removeEventFilter(this);
    if (view->viewport()) view->viewport()->removeEventFilter(this);
  }
}

void HangLineEditWindow::release_ropeloop_widget() {
  if (!ropeloop_widget) return;
  if (ropeloop_widget->_widget && ropeloop_widget->_widget->parent()) {
    ropeloop_widget->_widget->hide();
    ropeloop_widget->_widget->setParent(nullptr);
    ropeloop_widget->ui.widgetRouting->setHidden(routing_was_hidden);
    ropeloop_widget->ui.frameSlings->setHidden(sling_marks_were_hidden);
  }
  ropeloop_widget->changed_event = nullptr;
}

void HangLineEditWindow::set_equal_splits() {
  const auto total = [](const QList<int>& sizes) {
    int t = 0;
    for (int s : sizes) t += s;
    return t;
  };
  const auto [a, b] = golden_split(total(ui.splitter->sizes()));
  ui.splitter->setSizes({a, b});
  const int half = total(ui.splitter_2->sizes()) / 2;
  ui.splitter_2->setSizes({half, half});
}

void HangLineEditWindow::resized() {
  if (view && rv) view->fitInView(rv->scene->itemsBoundingRect(), Qt::KeepAspectRatio);
}

void HangLineEditWindow::resizeEvent(QResizeEvent*) {
  resized();
}

bool HangLineEditWindow::eventFilter(QObject* watched, QEvent* event) {
  if (view && watched == view && event->type() == QEvent::Show) {
    resized();
  } else if (view && !in_release_ && watched == view->viewport() &&
             event->type() == QEvent::MouseButtonRelease) {
    // The view's standard handling in full first (the event comes back here and passes), then
    // the refit.
    in_release_ = true;
    QApplication::sendEvent(view->viewport(), event);
    in_release_ = false;
    resized();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// --- messages

void HangLineEditWindow::show_error(const std::string& what) {
  ui.lbInfo->setText(QString::fromStdString(velm::hint_on_next_line(what)));
  ui.lbInfo->setStyleSheet("color: rgb(255, 0, 127)");
}

void HangLineEditWindow::show_info(const std::string& what) {
  ui.lbInfo->setText(QString::fromStdString(what));
  ui.lbInfo->setStyleSheet("");
}

void HangLineEditWindow::update_gui(const QString& txt) {
  ui.infoSolver->setText(txt.split(',').join('\n'));
}

void HangLineEditWindow::show_solved_model_info() {
  // A missing value throws (bad_optional_access) instead of being read.
  const Model2D& m = *node->model;
  std::ostringstream s;
  s << std::fixed << "Linearized properties: L0 = " << std::setprecision(3)
    << m._linear_L0.value().value() << "m;  k=" << std::setprecision(1)
    << m._linear_k.value().value() << "kN/m;  mass=" << std::setprecision(3)
    << m._linear_weight.value().value() / node->scene().g() << "t\n"
    << m._linearization_info;
  show_info(s.str());
}

// --- the background solve

void HangLineEditWindow::try_autostart_solving() {
  ui.pbOK->setEnabled(false);
  if (node->model->has_loose_geometry()) {
    show_error("Model has loose geometry");
    terminate_running_solver_thread_if_any();
    return;
  }
  if (ropeloop_widget->_widget && ropeloop_widget->_widget->isVisible() &&
      ropeloop_widget->has_errors()) {
    show_error("Sling / grommet definition has errors");
    terminate_running_solver_thread_if_any();
    return;
  }
  update_node_model();
}

void HangLineEditWindow::update_node_model() {
  try {
    // The view and the worker both edit the model's lists: stop before the first change.
    stop_background_solve();
    node->model->delete_loose_geometry();
    rv->sync_from_model();
    drop_stale_editing();
    rv->update_positions();
    node->model->update_private_scene(false, node->model->take_view_heights());
  } catch (const std::exception& e) {
    show_error(e.what());
    return;
  }
  ropeloop_widget->update_route_tweaking_table();
  solve_string_geometry();
}

void HangLineEditWindow::solve_string_geometry() {
  start_background_solve();
}

void HangLineEditWindow::start_background_solve() {
  show_info("Starting new calculation...");
  stop_background_solve();
  ui.pbTerminateSolve->setEnabled(true);
  show_info("Calculation started");
  ui.widgetSolver->setStyleSheet("background-color: rgb(255, 244, 215);");
  // A finished thread is joined before the next one is assigned.
  if (_solver_thread.joinable()) _solver_thread.join();
  _solver_terminate_flag = false;
  busy_solving = true;
  _solver_thread_running = true;
  _solver_thread = std::thread(&HangLineEditWindow::_background_solver, this, com_feedback.get(),
                               com_done.get(), node->model->take_view_heights());
}

void HangLineEditWindow::_background_solver(Communicator* feedback, Communicator* ondone,
                                            velm_rigging::ViewHeights view_heights) {
  const auto should_we_stop = [this] { return _solver_terminate_flag.load(); };
  const auto callback = [feedback](const std::string& txt) {
    Q_EMIT feedback->action(QString::fromStdString(txt));
  };
  try {
    Q_EMIT feedback->action("Solving...");
    // From the balance of the last solve where its items are still there; the balance found is
    // kept for the next one.
    Model2D& model = *node->model;
    const bool solved = model.solve_private_scene_from_kept_balance(
        [&] { return solve_func_(*model.private_scene, callback, should_we_stop); }, should_we_stop,
        true);
    if (_solver_terminate_flag) {
      _thread_result = false;
    } else if (solved) {
      _thread_result = linearize_func_(*node->model, should_we_stop, view_heights);
    } else {
      _thread_result = false;
    }
  } catch (...) {
    _thread_result = false;
  }
  if (!_solver_terminate_flag) {
    Q_EMIT ondone->action("Done");
  } else {
    busy_solving = false;
  }
  _solver_thread_running = false;
}

void HangLineEditWindow::_thread_done() {
  // The worker has sent its last signal: joining it orders everything it wrote (the result, the
  // model's linearised values) before the reads below, also for a race detector that cannot see
  // the order that Qt's event queue gives.
  if (_solver_thread.joinable()) _solver_thread.join();
  try {
    if (_thread_result.value_or(false)) {
      show_solved_model_info();
      update_3dview();
      ui.pbOK->setEnabled(true);
    } else {
      show_info("Deriving linearized properties failed");
      ui.pbOK->setEnabled(false);
    }
    ui.pbTerminateSolve->setEnabled(false);
    ui.infoSolver->setText("Ready");
    ui.widgetSolver->setStyleSheet("");
  } catch (...) {
    show_info("Error in post-processing");
  }
  busy_solving = false;
}

void HangLineEditWindow::terminate_running_solver_thread_if_any() {
  if (!_solver_thread.joinable()) return;
  if (_solver_thread_running) {
    velm::detail("Setting terminate flag for running solver");
    _solver_terminate_flag = true;
    velm::detail("Wait to join thread");
    _solver_thread.join();
  }
}

void HangLineEditWindow::stop_background_solve() {
  terminate_running_solver_thread_if_any();
  while (busy_solving) {
    setEnabled(false);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  setEnabled(true);
  ui.pbTerminateSolve->setEnabled(false);
}

bool HangLineEditWindow::interrupt_background_solve() {
  const bool was_solving = busy_solving;
  terminate_running_solver_thread_if_any();
  // A worker that saw the stop clears the busy flag itself; one that ended first left its "Done"
  // for the wait below, which shows its result.
  const bool interrupted = was_solving && !busy_solving;
  stop_background_solve();
  return interrupted;
}

void HangLineEditWindow::resume_background_solve() {
  guarded("Error", [&] {
    node->model->update_private_scene(false, node->model->take_view_heights());
    start_background_solve();
  });
}

// --- the ways out

void HangLineEditWindow::close_handling() {
  if (closed_) return;
  stop_background_solve();
  closed_ = true;
  velm::detail("closing qt interactor of hang line edit window");
  v->shutdown_qt();
  release_ropeloop_widget();
}

std::optional<std::string> HangLineEditWindow::why_not_buildable() {
  if (std::string loose = loose_items_text(*node->model); !loose.empty()) return loose;
  // An emptied model has no loose item, and neither has one whose items hang from nothing: the rig
  // built from either holds no load.
  if (std::string unjoined = unjoined_text(*node->model); !unjoined.empty()) return unjoined;
  // The rebuild the opener's rebuild of the rig starts with; the model has no loose item to lose.
  try {
    node->model->update_private_scene(false, node->model->take_view_heights());
  } catch (const std::exception& e) {
    return velm::hint_on_next_line(std::string("The rigging string can not be built: ") + e.what());
  }
  return std::nullopt;
}

void HangLineEditWindow::closeEvent(QCloseEvent* event) {
  if (closed_) return;
  // The title-bar close keeps the edits, as OK does, also those no solve has checked yet; but a
  // model that no rig can be built from would leave the opener's rebuild half done and the rig's
  // model without its loose items. Such a close keeps nothing unless the user goes back to mend it.
  stop_background_solve();
  if (const std::optional<std::string> why = why_not_buildable()) {
    if (ask_on_close(*why) == CloseAnswer::Discard) cancel_path();
    // A restore that failed keeps the window open, with its message.
    if (!closed_) event->ignore();
    return;
  }
  close_handling();
  done(KeptByClose);
}

void HangLineEditWindow::ok() {
  close_handling();
  accept();
}

void HangLineEditWindow::cancel() {
  cancel_path();
}

void HangLineEditWindow::reject() {
  if (closed_) {
    QDialog::reject();
    return;
  }
  cancel_path();
}

void HangLineEditWindow::cancel_path() {
  stop_background_solve();
  try {
    node->restore_model(node_model_backup, node_model_backup_items);
  } catch (const std::exception& e) {
    show_error(std::string("Error: ") + e.what());
    return;
  }
  close_handling();
  QDialog::reject();
}

namespace hang_line_edit_window {
void register_module() {
  icons_rc::register_module();
  velm_rigging::load_package();
}
}  // namespace hang_line_edit_window

}  // namespace velm_rigging_gui
