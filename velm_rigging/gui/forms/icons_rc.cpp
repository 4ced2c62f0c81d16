#include "velm_rigging/gui/forms/icons_rc.h"

#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE declares the resource's init function in the enclosing namespace, so it must be
// called from the global one.
static void init_icons_resource() {
  Q_INIT_RESOURCE(icons);
}

namespace velm_rigging_gui::icons_rc {

void register_module() {
  static std::once_flag once;
  std::call_once(once, [] { init_icons_resource(); });
}

}  // namespace velm_rigging_gui::icons_rc
