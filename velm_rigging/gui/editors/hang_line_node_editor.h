// RiggingStringEditor: the dock panel of a rigging string. It shows the string's upper and lower
// connections, its representation (full or simplified) and the two shackle-shackle fixities, and
// turns each edit into one statement for the host:
//
//   s['rs1'].lower_connections = ['c1','c3','c2']     // "Add to lower", a drop, the Delete key
//   s['rs1'].full_representation = False              // "Simplified"
//   s['rs1'].shackle_shackle_child_fixed = False      // a fixity box
//
// "Define components" opens the edit window on the node's model and, when it ends above 0 (OK, or
// the title bar's close, which keeps the edits too), rebuilds the node (`update_node`) as "Update
// to global geometry" does.
//
//   velm_rigging_gui::hang_line_node_editor::register_module();
//   // "RiggingString" shows RiggingStringEditor.
#pragma once

#include <QListWidget>
#include <memory>
#include <string>
#include <vector>

#include "velm/gui/node_editor.h"
#include "velm_rigging/gui/forms/hang_line_node_form.h"
#include "velm_rigging/strings/hang_line_node.h"

class QDropEvent;
class QKeyEvent;

namespace velm_rigging_gui {

class RiggingStringEditor : public velm::gui::NodeEditor {
 public:
  RiggingStringEditor();

  // Fills the lists, the representation and the fixities from the node; hands nothing over. The
  // node picker is initialised at the first fill and refilled ("keep") at every fill.
  void post_update_event() override;

  // --- operations that change the node
  // Rebuilds the node's managed nodes, then MODEL_STRUCTURE_CHANGED; a failure is reported and
  // no event follows.
  void update_model();
  // The statements of the fixity boxes that differ from the node, child first, in one text.
  void fixes_changed();
  // The connections of one side with the picker's circle inserted before the first selected row of
  // `lst` (at the end without a selection), handed over without event or sender.
  void _add_circle(QListWidget* lst, bool lower);
  void add_circle_lower();
  void add_circle_upper();
  // The list as it stands, handed over with SELECTED_NODE_MODIFIED.
  void itemChanged_lower();
  void itemChanged_upper();
  // Runs the edit window on the node, modally; update_model when it ended above 0.
  void edit_model();
  // The representation statement when rbFull differs from the node, then a refill.
  void change_representation();

  // --- the connection lists' own drop, drag and key handling, replaced by these
  void dropEvent_upper(QDropEvent* event);
  void dragEnterEvent_upper(QDropEvent* event);
  void delete_selected_upper();
  void dropEvent_lower(QDropEvent* event);
  void dragEnterEvent_lower(QDropEvent* event);
  void delete_selected_lower();
  void keyPressUpperEvent(QKeyEvent* event);
  void keyPressLowerEvent(QKeyEvent* event);
  // What a drop on `target` does when it comes from `source` (the other list, `target` itself, or
  // any other widget or none): dropEvent_upper and dropEvent_lower pass the event's own source.
  void drop_from(QListWidget* target, const QObject* source, QDropEvent* event);

  Ui_HangLineNodeForm ui;
  bool _pickerInitialized = false;

 private:
  std::shared_ptr<velm_rigging::RiggingString> rigging_string() const;
  void hand_over_list(QListWidget* list, bool lower);
};

namespace hang_line_node_editor {
// The statement that sets one side's connections of the node `name` to `names`, each name quoted:
// s['rs1'].lower_connections = ['c1','c3','c2']. No names give ['']: the node refuses an empty
// side.
std::string connections_statement(const std::string& name, bool lower,
                                  const std::vector<std::string>& names);
// Registers what the panel needs (the rigging-string model, the edit window), the panel class and
// VELM_GUI_NODE_EDITORS["RiggingString"] = ["RiggingStringEditor"] (idempotent).
void register_module();
}  // namespace hang_line_node_editor

}  // namespace velm_rigging_gui
