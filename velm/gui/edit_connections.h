// EditConnections: the panel of a cable's route, and of any node that answers a `connections`
// property the same way (a package's sling or grommet). It lists the connections; the user adds a
// point or circle from the picker (before the selected row, else at the end), removes the selected
// row with the Delete key and reorders by drag; nodes dragged in from the scene tree land where
// they are dropped. Each change hands the host one statement for the whole route:
//
//   s['C1'].connections = ['p1', 'c1', 'p2']
#pragma once

#include <QListWidget>
#include <QPushButton>
#include <string>

#include "velm/gui/node_editor.h"
#include "velm/gui/node_picker.h"

namespace velm::gui {

class ConnectionList;

class EditConnections : public NodeEditor {
 public:
  EditConnections();
  void post_update_event() override;

  // The statement that sets the node's connections to the list as it stands.
  std::string connections_statement() const;
  // Hands that statement over.
  void list_changed();
  void add_picked();
  void delete_selected();

  QListWidget* list() const;
  QNodePicker* picker() const { return picker_; }
  QPushButton* add_button() const { return add_; }

 private:
  ConnectionList* list_;
  QNodePicker* picker_;
  QPushButton* add_;
  bool picker_initialised_ = false;
};

// Registers the panel class and files it for "Cable" (idempotent).
void register_edit_connections();

}  // namespace velm::gui
