// The edit window of a rigging string outside the studio.
//
//   velm_rigging_gui::edit_rigging_string(rig);   // returns when the window has closed
//
// The launcher only edits node->model: it neither reads the window's result nor rebuilds the
// node's managed nodes, so the scene keeps what it had (the model carries the edits, or its state
// from before after Cancel).
#pragma once

#include <memory>

#include "velm_rigging/strings/hang_line_node.h"

namespace velm_rigging_gui {

// Registers the package's GUI, takes the process's application object (or makes one for the
// call), shows the edit window on `node` without a parent and runs the event loop until it ends.
void edit_rigging_string(const std::shared_ptr<velm_rigging::RiggingString>& node);

}  // namespace velm_rigging_gui
