// The edit window of a rigging string outside the studio, and the demo lift it opens on.
//
//   const auto demo = velm_rigging_gui::build_rigging_string_demo();
//   velm_rigging_gui::edit_rigging_string(demo.rig);   // returns when the window has closed
//
// The launcher only edits node->model: it neither reads the window's result nor rebuilds the
// node's managed nodes, so the scene keeps what it had (the model carries the edits, or its state
// from before after Cancel).
#pragma once

#include <memory>

#include "velm/scene/scene.h"
#include "velm_rigging/hang_line_demo.h"
#include "velm_rigging/strings/hang_line_node.h"

namespace velm_rigging_gui {

// Registers the package's GUI, takes the process's application object (or makes one for the
// call), shows the edit window on `node` without a parent and runs the event loop until it ends.
void edit_rigging_string(const std::shared_ptr<velm_rigging::RiggingString>& node);

// The demo lift (velm_rigging/hang_line_demo.h): a fixed body with eight padeyes, a hoist
// with the example hook model and the rigging string "system5" between the hook's two sheaves and
// the padeyes, its model loaded from the stored text.
using velm_rigging::build_rigging_string_demo;
using velm_rigging::kRiggingStringDemoModel;
using velm_rigging::RiggingStringDemo;

}  // namespace velm_rigging_gui
