// The package's compiled icons: the window icon ":/icons/sling.png", the 2D view's shackle icons
// ":/icons/icons/shackle_bowup.svg" (and bowdown, each with a grey "_disabled" variant, all with
// the view box 0 0 80 120), the edit window's tool buttons (":/icons/icons/ropeloop2.svg",
// "remove.svg", "remove_all.svg", "one_more.svg"), ":/v2/icons/design.svg" and the node icon
// ":/v2/icons/shackle.svg". The artwork lies in resources/icons.
//
//   velm_rigging_gui::icons_rc::register_module();   // before the first QIcon of them
//   QIcon(":/icons/icons/remove.svg");
#pragma once

namespace velm_rigging_gui::icons_rc {

// Registers the compiled icons with Qt's resource system (idempotent). A static library's
// resources reach the program only through this call.
void register_module();

}  // namespace velm_rigging_gui::icons_rc
