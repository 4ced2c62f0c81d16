// RopeLoopEditor: the dock panel of a sling or grommet's user data. It shows the shared
// RopeLoopEditWidget with the node's record and the pin diameters at its two ends, and turns each
// edit into one statement for the host: s['G1'].diameter = 24 for one changed field,
// s['G1'].data = RopeLoopUserProperties(...) for two or more.
//
//   velm_rigging_gui::rope_loop_editor::register_module();
//   // "RopeLoop" shows EditConnections, RopeLoopEditor and LoopModeEditor, in this order.
#pragma once

#include <QVBoxLayout>
#include <string>
#include <utility>
#include <vector>

#include "velm/gui/node_editor.h"
#include "velm_rigging/gui/editors/sling_or_grommet_widget.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging_gui {

class RopeLoopEditor : public velm::gui::NodeEditor {
 public:
  RopeLoopEditor();

  // Takes the shared widget back (the rigging-string edit window may have shown it since), sets
  // its callback and fills it from the node.
  void post_update_event() override;
  // Hands the host the statement of the widget's changes against the node: an empty text when
  // nothing changed, nothing at all while the widget shows an error.
  void generate_code();
  // While the widget shows an error (an entry that is no number, a record whose wire cannot be
  // estimated), the message of its information line: what the user typed is not the node's.
  std::string refused_edit() const override;

  QVBoxLayout* layout = nullptr;
  RopeLoopEditWidget& editor;
};

namespace rope_loop_editor {
// Pin diameters at ends A and B [m] of a rope loop over these connections: twice the radius of the
// first and of the last connection when it is a circle, else 0; both 0 without connections.
std::pair<double, double> pin_diameters(const std::vector<velm::NodePtr>& connections);
// The statement text of `gui` against the node's values (see RopeLoopEditor).
std::string statement(velm_rigging::RopeLoop& loop,
                      const velm_rigging::RopeLoopUserProperties& gui);
// Registers LoopModeEditor, then RopeLoopEditor, and shows EditConnections, RopeLoopEditor and
// LoopModeEditor for "RopeLoop", replacing an earlier entry (idempotent).
void register_module();
}  // namespace rope_loop_editor

}  // namespace velm_rigging_gui
