// HangLineEditWindow: the modal window in which the user defines the shackles, slings and grommets
// of one rigging string. It edits node->model in place, shows the schematic in a RiggingView beside
// a 3D view of the model's private scene, and keeps the string solved and linearised on a worker
// thread while the user edits. Cancel (and every other reject) restores the model as it was when
// the window was built; OK keeps the edits, and so does the title bar's close button, which ends
// the dialog with KeptByClose: both results are above 0, and the opener builds the node's managed
// nodes from the model it leaves, so that model and nodes agree. A close of a model that no rig
// can be built from (a loose item, no item that joins the upper circles to the lower ones, an
// emptied model among them, or a rebuild that fails) keeps nothing: the window asks whether to go
// back to it or to discard the edits, as Cancel does.
//
//   HangLineEditWindow w(nullptr, rig);
//   if (w.exec() > 0) rig->update_node();
//
// Threads: the worker runs the host solve of the private scene and the linearisation only; it
// touches no widget and no view item. Every change of the model on the GUI thread is preceded by
// stop_background_solve(), so the two never edit the model's lists at once.
#pragma once

#include <QDialog>
#include <QObject>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "velm/gui/embedded_renderer.h"
#include "velm_rigging/gui/editors/sling_or_grommet_widget.h"
#include "velm_rigging/gui/forms/hang_line_form.h"
#include "velm_rigging/gui/hang_line_gui.h"
#include "velm_rigging/strings/hang_line_node.h"

class QCloseEvent;
class QGraphicsItem;
class QGraphicsSceneMouseEvent;

namespace velm_rigging_gui {

// Carries one text from the worker thread to the GUI thread (queued, in emission order).
class Communicator : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void action(const QString& text);
};

// The window size rule: the size hint enlarged up to 0.9 of the full screen, capped at 1400 × 800
// (caps truncated to whole pixels); never shrunk.
QSize edit_window_size(const QSize& screen, const QSize& hint);
// The panels | views split of `total` pixels: floor(total / 2.618) and floor(1.618 total / 2.618).
std::pair<int, int> golden_split(int total);
// The loose items of the model, one line each, named as the rig names their nodes (kind and number
// of that kind in list order) with their equipment IDs and what holds them: "Sling 1 (equipment ID
// 1) is loose: it is connected at one point only". Empty when nothing is loose.
std::string loose_items_text(const velm_rigging::Model2D& model);
// Why no load hangs from the model's items: "The model holds no shackle, sling or grommet", or
// "Nothing in the model joins an upper circle to a lower circle" when no chain of connections,
// shackles, slings and grommets leads from an upper circle to a lower one. Empty when one does.
std::string unjoined_text(const velm_rigging::Model2D& model);

class HangLineEditWindow : public QDialog {
  Q_OBJECT
 public:
  // The worker's two model calls, replaceable so that tests can script them.
  using SolveFunc =
      std::function<bool(velm::Scene& scene, const std::function<void(std::string)>& feedback,
                         const std::function<bool()>& do_terminate)>;
  using LinearizeFunc = std::function<std::optional<bool>(
      velm_rigging::Model2D& model, const std::function<bool()>& termination_callback,
      const velm_rigging::ViewHeights& view)>;
  // The real ones, used by default.
  static SolveFunc default_solve_func();
  static LinearizeFunc default_linearize_func();
  // Set before building a window to replace the worker's calls (tests); empty: the real ones.
  static SolveFunc& solve_func_override();
  static LinearizeFunc& linearize_func_override();

  // The result of the title bar's close: the edits stay, unsolved as they may be.
  static constexpr int KeptByClose = 2;

  // What the user answers when the title bar's close finds a model no rig can be built from.
  enum class CloseAnswer { BackToWindow, Discard };
  // Asks it with the reason (a message box over the window, "close_question"); a test may answer
  // here itself.
  std::function<CloseAnswer(const std::string& why)> ask_on_close;

  HangLineEditWindow(QWidget* parent, std::shared_ptr<velm_rigging::RiggingString> node);
  ~HangLineEditWindow() override;

  void set_equal_splits();
  void try_autostart_solving();
  void show_error(const std::string& what);
  void show_info(const std::string& what);
  void update_3dview();
  void update_2dviewto3dview();
  void update_node_model();
  void update_gui(const QString& txt);
  void show_solved_model_info();
  void terminate_running_solver_thread_if_any();
  void start_background_solve();
  void stop_background_solve();
  // stop_background_solve for a read of what a running solve writes; true when the solve ended
  // without its result, so that resume_background_solve runs it again after the read.
  bool interrupt_background_solve();
  // The interrupted solve again, as "Recalculate" starts one: the private scene rebuilt, then a
  // new worker. A failure shows in the message line.
  void resume_background_solve();
  void solve_string_geometry();
  void ok();
  void cancel();
  // Every reject (title-bar close, Escape) takes the Cancel path.
  void reject() override;

  // --- handlers of the selection, the panels and the item commands, wired here
  void rigging_item_mousedown_selected(QGraphicsItem* item, QGraphicsSceneMouseEvent* event);
  void mouse_released(QGraphicsSceneMouseEvent* event);
  void rigging_item_rightclicked(QGraphicsItem* item, QGraphicsSceneMouseEvent* event);
  void cable_settings_changed_by_user();
  void shackle_settings_changed_by_user();
  void add_shackle();
  void add_sling();
  void delete_pink_items();
  void delete_selected_item();
  void one_more();
  // The first place of a new shackle, or of a new sling's end points with its colour index, in the
  // 2D view (before the item has a view item).
  void _set_new_shackle_position(const std::shared_ptr<velm_rigging::Shackle2D>& new_shackle);
  void _set_sling_position_and_color(const std::shared_ptr<velm_rigging::Cable2D>& new_sling);
  std::string make_shackle_name(const std::string& kind) const;

  // --- selection and the item panels (hang_line_edit_window_selection.cpp)
  // What `editing` holds: none, a sling or grommet, or a shackle.
  using EditedItem = std::variant<std::monostate, std::shared_ptr<velm_rigging::Cable2D>,
                                  std::shared_ptr<velm_rigging::Shackle2D>>;
  // Edits the cable or shackle a view item stands for (a point stands for its owner); any other
  // item changes nothing. `event` is not used.
  void rigging_item_selected(QGraphicsItem* item, QGraphicsSceneMouseEvent* event = nullptr);
  // Makes `model_item` the edited item, highlights it and fills its panel; the edited item again
  // changes nothing.
  void set_editing(const EditedItem& model_item);
  // Edits nothing: `editing` cleared first, then both panels hidden.
  void stop_editing();
  // Ends the edit of an item the model no longer holds (after a deletion).
  void drop_stale_editing();
  // Flips the reversal of the optimum routing at the connection and rebuilds and solves the model.
  // ValueError "No cable in connection" (nothing changes) for a connection without a cable.
  void do_reverse_optimum(const std::shared_ptr<velm_rigging::Connection2D>& c);

  // The refit of the 2D view to all its items.
  void resized();

  // --- state
  // The item whose properties a panel shows, or none.
  std::variant<std::monostate, std::shared_ptr<velm_rigging::Cable2D>,
               std::shared_ptr<velm_rigging::Shackle2D>>
      editing;
  Ui_HangLineForm ui;
  std::shared_ptr<velm_rigging::RiggingString> node;
  QGraphicsItem* _current_item = nullptr;
  velm::Value node_model_backup;
  // The items the backup describes: Cancel points the node's managed nodes from these to the
  // items restored in their places.
  velm_rigging::RiggingString::ModelItems node_model_backup_items;
  std::unique_ptr<RiggingView> rv;
  QGraphicsView* view = nullptr;
  RopeLoopEditWidget* ropeloop_widget = nullptr;
  // Whether the shared widget's routing table and sling marks were hidden when this window
  // borrowed it: they are hidden here and put back as found when the widget is handed back.
  bool routing_was_hidden = false;
  bool sling_marks_were_hidden = false;
  std::unique_ptr<velm::gui::QtEmbeddedSceneRenderer> v;
  std::unique_ptr<Communicator> com_feedback;
  std::unique_ptr<Communicator> com_done;
  std::thread _solver_thread;
  std::atomic<bool> _solver_thread_running{false};
  std::atomic<bool> _solver_terminate_flag{false};
  std::atomic<bool> busy_solving{false};
  std::optional<bool> _thread_result;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The constructor's steps, in its order.
  // The 2D view of the model and its mouse and key handlers.
  void build_rigging_view();
  // Borrows the shared sling/grommet panel (its routing and sling marks hidden) into gbRopeLoop.
  void borrow_ropeloop_widget();
  // The shackle kinds of the catalogue and the handlers of the shackle panel.
  void build_shackle_panel();
  // The 3D view of the private scene.
  void build_3d_view();
  void connect_buttons();
  // Shows the model in the 2D view and builds its private scene; false (the message shown) when
  // the private scene could not be built.
  bool show_model();
  // The queued connections by which the background solve reports to the window.
  void connect_solver();
  // The first views, then a background solve when the model has no linearised values (OK off
  // meanwhile) or its solved values when it has; neither without a private scene.
  void start_first_solve(bool private_scene_built);
  // Window flags, size (within the screen), the panels hidden and the button icons.
  void fit_to_screen();

  void _background_solver(Communicator* feedback, Communicator* ondone,
                          velm_rigging::ViewHeights view_heights);
  void _thread_done();
  // The close handling; runs once.
  void close_handling();
  // Why no rig can be built from the model as it stands (its loose items, else unjoined_text,
  // else the failure of a rebuild of the private scene); none when one can. The solve must have
  // been stopped.
  std::optional<std::string> why_not_buildable();
  // Stops, restores the model from the backup and ends the dialog Rejected; a failed restore
  // leaves the window open with the message.
  void cancel_path();
  // Runs `f`; a failure is shown as "<Kind>: <message>" (another exception as "<kind>: <what>")
  // and the window stays usable.
  void guarded(const char* kind, const std::function<void()>& f);
  // Gives the shared sling/grommet panel back: out of gbRopeLoop, no changed_event.
  void release_ropeloop_widget();

  SolveFunc solve_func_;
  LinearizeFunc linearize_func_;
  bool closed_ = false;
  bool in_release_ = false;
};

namespace hang_line_edit_window {
// What the window needs loaded, in order: the compiled icons, then the package's classes (the
// rigging-string model and the shackle with its catalogue). The panel, the form and the 2D view
// register nothing. Idempotent.
void register_module();
}  // namespace hang_line_edit_window

}  // namespace velm_rigging_gui
