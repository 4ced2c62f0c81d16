// LoopModeEditor: the dock panel that chooses how a grommet runs over its connections, as a closed
// loop (Circle) or as a line (Line). Checking the other mode hands the host one statement,
// s['G1'].mode = RopeLoopMode.LINE. The panel is hidden for a sling. rope_loop_editor registers it
// for "RopeLoop"; this module registers only the panel class.
//
//   velm_rigging_gui::loop_mode_editor::register_module();   // the panel class "LoopModeEditor"
#pragma once

#include "velm/gui/node_editor.h"
#include "velm_rigging/gui/forms/grommet_mode.h"

namespace velm_rigging_gui {

class LoopModeEditor : public velm::gui::NodeEditor {
 public:
  LoopModeEditor();

  // Shows the node's mode (and the two-connection warning of line mode) without handing anything
  // over; hides the panel for a sling.
  void post_update_event() override;
  // Hands over the mode of the checked button when the node has another one.
  void generate_code();

  Ui_FromGrommetMode ui;
};

namespace loop_mode_editor {
// Registers the panel class "LoopModeEditor" (idempotent).
void register_module();
}  // namespace loop_mode_editor

}  // namespace velm_rigging_gui
