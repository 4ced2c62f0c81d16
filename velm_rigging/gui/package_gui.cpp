#include "velm_rigging/gui/package_gui.h"

#include <mutex>

#include "velm_rigging/gui/editors/hang_line_edit_window.h"
#include "velm_rigging/gui/editors/hang_line_node_editor.h"
#include "velm_rigging/gui/editors/rope_loop_editor.h"
#include "velm_rigging/gui/editors/shackle_editor.h"
#include "velm_rigging/gui/forms/icons_rc.h"
#include "velm_rigging/gui/sections/tackle_study_section_editor.h"
#include "velm_rigging/package.h"
#include "velm_rigging/strings/assembly_logic.h"

namespace velm_rigging_gui {

void load_package_gui() {
  static std::once_flag once;
  std::call_once(once, [] {
    velm_rigging::load_package();
    // The GUI modules in their load order. The shared sling and grommet panel registers nothing:
    // it is made when a window first asks for it.
    velm_rigging::assembly_logic::register_module();
    icons_rc::register_module();
    shackle_editor::register_module();
    rope_loop_editor::register_module();
    hang_line_edit_window::register_module();
    hang_line_node_editor::register_module();
    tackle_study_section_editor::register_module();
  });
}

}  // namespace velm_rigging_gui
