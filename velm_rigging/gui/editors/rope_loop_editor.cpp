#include "velm_rigging/gui/editors/rope_loop_editor.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "velm/core/object.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/core/value.h"
#include "velm/gui/widget_helpers.h"
#include "velm/scene/point.h"
#include "velm_rigging/gui/editors/loop_mode_editor.h"

namespace velm_rigging_gui {

using velm_rigging::RopeLoop;
using velm_rigging::RopeLoopUserProperties;

namespace {

// Numbers closer than this to the node's value are no change (the widget's text may round).
constexpr double kNumberTolerance = 1e-5;

double pin_diameter(const velm::NodePtr& connection) {
  const auto circle = std::dynamic_pointer_cast<velm::Circle>(connection);
  return circle ? 2 * circle->radius() : 0.0;
}

bool is_eye_or_splice(const std::string& field) {
  return field.find("splice") != std::string::npos || field.find("eye") != std::string::npos;
}

}  // namespace

RopeLoopEditor::RopeLoopEditor() : editor(RopeLoopEditWidget::Instance()) {
  _widget = new QWidget();
  layout = new QVBoxLayout(_widget);
  layout->addWidget(editor._widget);
  // A window that borrowed the widget hides it when it hands it back: shown here, so that the
  // panel's size, by which the dock takes its width, counts it.
  editor._widget->show();
}

void RopeLoopEditor::post_update_event() {
  const auto loop = std::dynamic_pointer_cast<RopeLoop>(node);
  if (!loop) return;
  bool held = false;
  for (int i = 0; i < layout->count(); ++i)
    if (layout->itemAt(i)->widget() == editor._widget) held = true;
  if (!held) layout->addWidget(editor._widget);
  // A window that borrowed the widget hides it when it hands it back.
  editor._widget->show();
  editor.changed_event = [this] {
    velm::gui::run_guarded("RopeLoopEditor", [this] { generate_code(); });
  };
  const auto [pinA_dia, pinB_dia] = rope_loop_editor::pin_diameters(loop->connections());
  editor.set_data(*loop->data(), nullptr, pinA_dia, pinB_dia);
  // The node's own routing, which the edit window shows from the rigging-string cable it wrote.
  editor.show_routing(loop->reversed());
}

void RopeLoopEditor::generate_code() {
  const auto loop = std::dynamic_pointer_cast<RopeLoop>(node);
  if (!loop || !host || editor.has_errors()) return;
  // No sender: the dock refreshes every panel of the node, this one included.
  host->run_code(rope_loop_editor::statement(*loop, editor.get_gui_data()),
                 velm::gui::guiEventType::MODEL_STRUCTURE_CHANGED);
}

std::string RopeLoopEditor::refused_edit() const {
  return editor.has_errors() ? editor.ui.lbInfo->text().toStdString() : std::string();
}

namespace rope_loop_editor {

std::pair<double, double> pin_diameters(const std::vector<velm::NodePtr>& connections) {
  if (connections.empty()) return {0.0, 0.0};
  return {pin_diameter(connections.front()), pin_diameter(connections.back())};
}

std::string statement(RopeLoop& loop, const RopeLoopUserProperties& gui) {
  const std::string target = "s[" + velm::quoted(loop.name()) + "].";
  const bool grommet = gui.type == velm_rigging::GROMMET;  // the widget's kind decides
  std::vector<std::string> statements;
  for (const std::string& field : gui.field_names()) {
    if (field == "label" || (grommet && is_eye_or_splice(field))) continue;
    const velm::Value shown = gui.get_field(field);
    const velm::Value held = velm::get_property(loop, field);
    if (shown.is_str()) {
      if (!held.is_str() || held.as_str() != shown.as_str())
        statements.push_back(target + field + " = " + velm::quoted(shown.as_str()));
    } else if (shown.is_number()) {
      // Written exactly as the widget holds it, so the node gets the user's number.
      if (!held.is_number() ||
          std::fabs(shown.as_num().value() - held.as_num().value()) > kNumberTolerance)
        statements.push_back(target + field + " = " + shown.as_num().repr());
    }
  }
  if (statements.size() >= 2) return target + "data = " + gui.repr();
  return statements.empty() ? "" : statements.front();
}

void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    loop_mode_editor::register_module();
    velm::gui::register_panel_class("RopeLoopEditor",
                                    [] { return std::make_unique<RopeLoopEditor>(); });
    velm::VELM_GUI_NODE_EDITORS().set("RopeLoop",
                                      {"EditConnections", "RopeLoopEditor", "LoopModeEditor"});
  });
}

}  // namespace rope_loop_editor

}  // namespace velm_rigging_gui
