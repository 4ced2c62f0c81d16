// Gui: the main window of the host's GUI: the scene tree, the 3D view, the node-property dock with
// the selected node's panels, and the console (a statement line and the console channel).
//
//   auto scene = std::make_shared<Scene>();
//   Gui gui(scene);
//   gui.run_code("s.new_point('P1')", guiEventType::MODEL_STRUCTURE_CHANGED);
//   gui.select_node(scene->node("P1"));
//
// Statements run at once with `s` bound to the scene. A failure shows "<Kind>: <message>" in the
// dock's error line and in the GUI logger; the next success and another selection clear it. After
// every statement each shown panel, its sender included, is filled anew from the node, and the
// event passes on in every case, so no widget keeps a value the model refused or a list that an
// earlier statement changed. The console channel may be written on any thread (the edit window's
// worker writes to it): its lines reach the console on the GUI thread, in the order written
// (QueuedLines). The console shows what statements print, warnings and errors always: a warning of
// any category or module as "Warning: <text>" (warning_line), and the log lines of level warning
// and above as standard error shows them (log_line), the 3D view's too, but the failures that the
// error line or the console shows already; the lines the package prints for diagnosis (`detail`)
// only while "Show details" is ticked. The statement line runs its statements as an interactive
// prompt does: an expression shows its value's repr (none for None), an assignment nothing; its
// failures show in the console alone, not in the error line above the panels of whatever node is
// selected. Up and Down in the statement line walk the statements run there.
//
// A statement that reaches no object (`1+1`, `x = 2`: velm::script_object_steps) leaves the model
// as it was: the tree, the view and the panels stay as they are, and after_event is told.
//
// Save, Quit and the like first take the value the user typed into a panel field and did not yet
// confirm (take_edited_field). Over a combo box or spin box that has no focus, in this window and
// in every other of the program, the mouse wheel scrolls what holds it (wheel_guard.h).
//
// One selection for the tree, the view and the dock: selecting a node in the tree or clicking its
// drawing in the 3D view (what the view hits stands for the node the tree lists: a sling for its
// managed cable, a body for its visual, a shackle for its circles) shows its panels, selects its
// row and highlights it in the view. The tree is at least as wide as its two columns, up to a
// limit.
#pragma once

#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velm/core/channels.h"
#include "velm/gui/embedded_renderer.h"
#include "velm/gui/node_editor.h"
#include "velm/gui/node_picker.h"
#include "velm/gui/queued_lines.h"

namespace velm::gui {

class Gui : public QMainWindow, public GuiHost {
 public:
  explicit Gui(std::shared_ptr<Scene> scene, QWidget* parent = nullptr);
  ~Gui() override;

  // --- GuiHost
  Scene& scene() override { return *scene_; }
  void run_code(const std::string& code, std::optional<guiEventType> event = std::nullopt,
                NodeEditor* sender = nullptr) override;
  // An event without a statement: the model changed otherwise, so the error line is cleared.
  void emit_event(guiEventType event, NodeEditor* sender = nullptr) override;
  void report_error(const std::string& text) override;
  void register_node_picker(QNodePicker* picker) override;

  // Shows the node's panels in the dock (null: none).
  void select_node(const NodePtr& node);
  NodePtr selected_node() const { return selected_; }
  // The panels the dock shows, in order.
  const std::vector<NodeEditor*>& shown_panels() const { return shown_; }
  NodeEditor& panel(const std::string& panel_class) { return panels_.instance(panel_class); }

  // Takes the value typed into the panel field that has the focus (a line edit the user changed, or
  // a spin box) as Enter takes it, so that what the user sees is what the model holds; false when
  // it was refused, by the statement it made or by the panel's own check, whose message the error
  // line then shows. True when no such field has the focus.
  bool take_edited_field();

  // Re-reads the scene: tree, view, pickers and panels (what MODEL_STRUCTURE_CHANGED does).
  void refresh_all();
  // Runs the refresh operations of the 3D view.
  void refresh_view();
  // Shows the scene's nodes in the tree, each under its parent, all expanded, the selected node's
  // row selected. While the rows stay as they were (a statement that changed a value) their items
  // stay; else the tree is built anew.
  void rebuild_tree();

  QTreeWidget* tree() const { return tree_; }
  QtEmbeddedSceneRenderer& view() { return *view_; }
  QLabel* error_label() const { return error_label_; }
  QPlainTextEdit* console_output() const { return console_output_; }
  QLineEdit* console_input() const { return console_input_; }
  // "Show details": whether the console shows the package's diagnostic lines (off at first).
  QCheckBox* details_box() const { return details_box_; }
  // Clears the error line.
  void clear_error();
  // Adds a line of the program's own to the console, after the lines written before it; a hint
  // in it stands on the next line, as every error display shows it.
  void append_console(const QString& text);
  // Sizes and places the window inside a screen's available geometry (the constructor does this
  // for the screen it opens on), the properties dock as wide as the widest panel needs, as far as
  // half the window.
  void fit_to_screen(const QRect& available);
  QDockWidget* node_dock() const { return node_dock_; }

  // Told after every event the GUI passes on (each statement run here or by a panel, and each
  // event emitted): the model may have changed.
  std::function<void()> after_event;
  // How many events came without a statement (an edit window, a solve): each may have changed the
  // model in ways that no statement shows.
  uint64_t events_without_statement() const { return events_without_statement_; }

 private:
  // What an event refreshes: tree, view and pickers as it asks, and every shown panel.
  void pass_event(guiEventType event);
  void refill_panels();
  void refill_pickers();
  void show_panels_of(const NodePtr& node);
  // select_node without clearing the messages.
  void show_node(const NodePtr& node);
  void drop_dead_selection();
  void tree_selection_changed();
  void run_console_line();
  // run_code; with `echo`, as the console's line runs it (run_interactive): an expression statement
  // shows its value there.
  void run_statements(const std::string& code, std::optional<guiEventType> event, bool echo);

  // One row of the scene tree: a node it lists, the node's kind and the row it stands under (-1:
  // the top).
  struct TreeRow {
    std::string name;
    std::string kind;
    int parent = -1;
    bool operator==(const TreeRow&) const = default;
  };
  // The rows the scene calls for now, in the order the tree shows them.
  std::vector<TreeRow> tree_rows() const;
  // The tree's item of a node's name, or null.
  QTreeWidgetItem* tree_item(const std::string& name) const;

  std::shared_ptr<Scene> scene_;
  Singleton panels_{*this};
  NodePtr selected_;
  std::vector<std::string> shown_classes_;
  std::vector<NodeEditor*> shown_;
  std::vector<QPointer<QNodePicker>> pickers_;

  QTreeWidget* tree_;
  // What the tree shows: its rows, and their items in the same order.
  std::vector<TreeRow> shown_rows_;
  std::vector<QTreeWidgetItem*> row_items_;
  std::unordered_map<std::string, size_t> row_of_name_;
  QWidget* view_host_;
  std::unique_ptr<QtEmbeddedSceneRenderer> view_;
  // The width the dock needs to show the widest panel without a horizontal scroll bar.
  int panels_width();

  QDockWidget* node_dock_;
  QLabel* node_title_;
  QLabel* error_label_;
  QScrollArea* panel_scroll_;
  QWidget* panel_area_;
  QVBoxLayout* panel_layout_;
  uint64_t events_without_statement_ = 0;
  QPlainTextEdit* console_output_;
  QLineEdit* console_input_;
  QCheckBox* details_box_;
  // The console's lines, also those that a worker writes to the console channel (a child).
  QueuedLines* console_lines_;
  // How many failures the error line has shown.
  int errors_reported_ = 0;
  ChannelSink previous_sink_;

  // Shows `shown` in the error line and writes the failure to the GUI's log.
  void show_error(const std::string& shown, const std::string& failure);
};

}  // namespace velm::gui
