// rigging-string-demo: builds the demo lift (eight padeyes, a two-prong hook, the rigging string
// "system5" between them) and opens the rigging-string edit window on it. It ends when the window
// closes.
#include <exception>
#include <iostream>

#include "apps/qt_messages.h"
#include "velm_rigging/gui/editors/hang_line_edit_launcher.h"

int main() {
  velm::apps::leave_out_runtime_dir_note();
  try {
    const auto demo = velm_rigging_gui::build_rigging_string_demo();
    velm_rigging_gui::edit_rigging_string(demo.rig);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "rigging-string-demo: " << e.what() << std::endl;
    return 1;
  }
}
