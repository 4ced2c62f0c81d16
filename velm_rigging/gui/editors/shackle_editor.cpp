/*
 * The dock panel of a Shackle. post_update_event fills an editable combo box with the catalogue's
 * kinds as "kind : description", selects the node's kind and shows its description, WLL, MBL and
 * weight as plain text. A chosen text reaches kind_chosen, which takes the part before the
 * separator and hands the host one kind statement when it differs. filling_ and a signal blocker
 * keep a fill from counting as a choice.
 */
#include "velm_rigging/gui/editors/shackle_editor.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <mutex>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/core/value.h"
#include "velm/gui/widget_helpers.h"
#include "velm_rigging/nodes/shackle.h"

namespace velm_rigging_gui {

using velm_rigging::Shackle;

namespace {

// Used both to build the choices and to cut the kind out of a chosen text.
constexpr const char* kKindSeparator = " : ";

// Strips spaces, tabs, CR and LF at both ends; an all-blank text gives "", e.g. "  GP800 " gives
// "GP800".
std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// "GP800 : Large bow shackle ..." for each kind of the catalogue, in its order.
QStringList kind_choices() {
  QStringList out;
  const auto table = Shackle::data();
  // Without a catalogue there are no choices.
  if (!table) return out;
  for (const std::string& kind : table->kinds()) {
    const std::vector<std::string>* row = table->row(kind);
    // The description is the row's first column; a missing or empty row gives "GP800 : ".
    const std::string description = row && !row->empty() ? trimmed(row->front()) : "";
    out << QString::fromStdString(kind + kKindSeparator + description);
  }
  return out;
}

}  // namespace

EditShackle::EditShackle() {
  _widget = new QWidget();
  ui.setupUi(_widget);
  // Plain text keeps error messages from being read as rich text.
  ui.lbInfo->setTextFormat(Qt::PlainText);
  QObject::connect(ui.comboBox, &QComboBox::textActivated, _widget, [this](const QString& text) {
    velm::gui::run_guarded("EditShackle", [&] { kind_chosen(text); });
    // The kind it has already hands over nothing and so fills nothing: the choice shows its start
    // too.
    ui.comboBox->lineEdit()->setCursorPosition(0);
  });
}

void EditShackle::post_update_event() {
  const auto shackle = std::dynamic_pointer_cast<Shackle>(node);
  if (!shackle) return;
  const QSignalBlocker block(ui.comboBox);
  filling_ = true;
  ui.comboBox->clear();
  ui.comboBox->addItems(kind_choices());
  const QString prefix = QString::fromStdString(shackle->kind() + kKindSeparator);
  int current = -1;
  // The prefix includes the separator, so "GP80 : " does not match "GP800 : ..."; the last match
  // wins.
  for (int i = 0; i < ui.comboBox->count(); ++i)
    if (ui.comboBox->itemText(i).startsWith(prefix)) current = i;
  if (current >= 0)
    ui.comboBox->setCurrentIndex(current);
  else
    ui.comboBox->setEditText(QString::fromStdString(shackle->kind()));
  // A text longer than the box shows its start, the kind, not the end of its description.
  ui.comboBox->lineEdit()->setCursorPosition(0);
  filling_ = false;

  std::string info = shackle->item_description();
  try {
    // A velm::Error here, e.g. for a kind the data cannot give, shows its message in place of the
    // numbers.
    const velm_rigging::ShackleKindProperties p = shackle->shackle_data_dict();
    info += "\nWLL [t] " + velm::pyformat("{:.1f}", velm::Value(p.WLL)) + "   MBL [t] " +
            velm::pyformat("{:.1f}", velm::Value(p.MBL)) + "   weight [kg] " +
            velm::pyformat("{:.0f}", velm::Value(p.weight));
  } catch (const velm::Error& e) {
    info += "\n" + velm::hint_on_next_line(e.message());
  }
  ui.lbInfo->setText(QString::fromStdString(info));
}

void EditShackle::kind_chosen(const QString& text) {
  if (filling_ || !node) return;
  const auto shackle = std::dynamic_pointer_cast<Shackle>(node);
  if (!shackle) return;
  // The kind is the text before " : "; a kind typed by hand stands alone.
  const qsizetype cut = text.indexOf(kKindSeparator);
  // "GP800 : Large bow" gives "GP800", and a typed "GP900" gives "GP900".
  const std::string kind = trimmed((cut < 0 ? text : text.left(cut)).toStdString());
  // An empty or unchanged kind hands nothing over.
  if (kind.empty() || kind == shackle->kind()) return;
  run_code("s[" + velm::quoted(shackle->name()) + "].kind = " + velm::quoted(kind),
           velm::gui::guiEventType::MODEL_STRUCTURE_CHANGED);
}

namespace shackle_editor {

void register_module() {
  static std::once_flag once;
  std::call_once(once, [] {
    velm::gui::register_panel_class("EditShackle", [] { return std::make_unique<EditShackle>(); });
    velm::VELM_GUI_NODE_EDITORS().set("Shackle", {"EditShackle"});
  });
}

}  // namespace shackle_editor

}  // namespace velm_rigging_gui
