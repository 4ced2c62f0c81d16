// EditShackle: the dock panel of a shackle. It offers the catalogue's kinds as "kind : description"
// and shows the shackle's description, WLL, MBL and weight; choosing a kind hands the host one
// statement, s['S1'].kind = 'GP800'. The box shows the start of its text, the kind, however narrow
// the dock.
//
//   velm_rigging_gui::shackle_editor::register_module();   // the panel class, for "Shackle"
#pragma once

#include <QWidget>

#include "velm/gui/node_editor.h"
#include "velm_rigging/gui/forms/shackle_panel.h"

namespace velm_rigging_gui {

class EditShackle : public velm::gui::NodeEditor {
 public:
  EditShackle();

  // Fills the choices from the catalogue and shows the node's kind and data.
  void post_update_event() override;

  Ui_shacklePanel ui;

 private:
  void kind_chosen(const QString& text);
  bool filling_ = false;
};

namespace shackle_editor {
// Registers the panel class "EditShackle" and shows it for every "Shackle" (idempotent).
void register_module();
}  // namespace shackle_editor

}  // namespace velm_rigging_gui
