/*
 * A dock panel whose Line and Circle radio buttons choose a RopeLoop's mode. post_update_event
 * sets the buttons from the node with signals blocked. A user toggle runs generate_code, which
 * hands the host one mode statement only when the checked button's mode differs from the node's.
 * register_module registers the panel class once.
 */
#include "velm_rigging/gui/editors/loop_mode_editor.h"

#include <QSignalBlocker>
#include <mutex>

#include "velm/core/text.h"
#include "velm/gui/widget_helpers.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/records/constants.h"

namespace velm_rigging_gui {

using velm_rigging::RopeLoop;
using velm_rigging::RopeLoopMode;

LoopModeEditor::LoopModeEditor() {
  _widget = new QWidget();
  ui.setupUi(_widget);
  for (QRadioButton* button : {ui.cbLine, ui.cbCircle})
    QObject::connect(button, &QRadioButton::toggled, _widget, [this] {
      velm::gui::run_guarded("LoopModeEditor", [&] { generate_code(); });
    });
}

void LoopModeEditor::post_update_event() {
  const auto loop = std::dynamic_pointer_cast<RopeLoop>(node);
  if (!loop) return;
  // Visible only for a grommet.
  _widget->setVisible(loop->type() == velm_rigging::GROMMET);
  // Showing a node is no edit: the buttons stay silent while they are set.
  const QSignalBlocker circle(ui.cbCircle);
  const QSignalBlocker line(ui.cbLine);
  if (loop->mode() == RopeLoopMode::LINE) {
    ui.cbLine->setChecked(true);
    // The warning shows only in line mode with exactly two connections.
    ui.lbWarning->setVisible(loop->connections().size() == 2);
  } else {
    ui.cbCircle->setChecked(true);
    ui.lbWarning->setVisible(false);
  }
}

void LoopModeEditor::generate_code() {
  const auto loop = std::dynamic_pointer_cast<RopeLoop>(node);
  if (!loop || !host) return;
  std::string mode;
  if (ui.cbLine->isChecked() && loop->mode() != RopeLoopMode::LINE)
    mode = "RopeLoopMode.LINE";
  else if (ui.cbCircle->isChecked() && loop->mode() != RopeLoopMode::CIRCLE)
    mode = "RopeLoopMode.CIRCLE";
  // When no checked button differs from the node, nothing is handed over.
  if (mode.empty()) return;
  // The dock refreshes the other panels of the node; the statement names no sender.
  host->run_code("s[" + velm::quoted(loop->name()) + "].mode = " + mode,
                 velm::gui::guiEventType::SELECTED_NODE_MODIFIED);
}

namespace loop_mode_editor {

void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    velm::gui::register_panel_class("LoopModeEditor",
                                    [] { return std::make_unique<LoopModeEditor>(); });
  });
}

}  // namespace loop_mode_editor

}  // namespace velm_rigging_gui
