/*
 * The dock panel of a rigging string. post_update_event fills the two connection lists, the
 * representation buttons and the fixity boxes from the node with their signals blocked. Each user
 * edit becomes one statement handed to the host. Buttons and boxes reach their slots through
 * run_guarded, and ListEventHandlers sends the lists' drags, drops and keys to the panel's
 * methods. A drop or the Delete key first edits a QListWidget, and hand_over_list then sends that
 * list's texts as a connections statement; adding from the picker builds the names from the node
 * instead.
 */
#include "velm_rigging/gui/editors/hang_line_node_editor.h"

#include <QDropEvent>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalBlocker>
#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/gui/widget_helpers.h"
#include "velm/scene/point.h"
#include "velm_rigging/gui/editors/hang_line_edit_window.h"

namespace velm_rigging_gui {

using velm::gui::guiEventType;
using velm::gui::run_guarded;
using velm_rigging::RiggingString;

namespace {

// Takes the place of a connection list's own handling of drops, of drags entering or moving over
// it and of key presses: the panel decides what a drop or a key does to the node's connections.
// Drags and drops reach the list's viewport, keys the list itself.
class ListEventHandlers : public QObject {
 public:
  // The filter is parented to the list, so the list owns it, and the three callbacks live as long
  // as the filter.
  ListEventHandlers(QListWidget* list, std::function<void(QDropEvent*)> drop,
                    std::function<void(QDropEvent*)> drag, std::function<void(QKeyEvent*)> key)
      : QObject(list),
        list_(list),
        drop_(std::move(drop)),
        drag_(std::move(drag)),
        key_(std::move(key)) {
    // Keys arrive at the list and drags and drops at its viewport, so both are watched for one
    // filter to see all three kinds.
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
  }

 protected:
  // Returning true swallows the event, so the list's own drag, drop and key handling never runs
  // for these events; run_guarded stops a throwing callback from escaping into Qt.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
        run_guarded("RiggingStringEditor", [&] { drag_(static_cast<QDropEvent*>(event)); });
        return true;
      case QEvent::Drop:
        run_guarded("RiggingStringEditor", [&] { drop_(static_cast<QDropEvent*>(event)); });
        return true;
      case QEvent::KeyPress:
        // Key presses seen on the viewport pass on untouched, as do plain Tab and Backtab; only
        // other keys on the list itself reach key_, e.g. Delete on the list goes to key_ and is
        // swallowed.
        if (watched != list_ || moves_focus(*static_cast<QKeyEvent*>(event))) return false;
        run_guarded("RiggingStringEditor", [&] { key_(static_cast<QKeyEvent*>(event)); });
        return true;
      default:
        return false;
    }
  }

 private:
  // Tab and Backtab move the focus before a widget's own key handling sees them; that stays.
  static bool moves_focus(const QKeyEvent& key) {
    // With Ctrl or Alt held, Tab counts as an ordinary key and goes to key_.
    return (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) &&
           !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  }

  QListWidget* list_;
  std::function<void(QDropEvent*)> drop_;
  std::function<void(QDropEvent*)> drag_;
  std::function<void(QKeyEvent*)> key_;
};

// A failure as the dock shows it: "<Kind>: <message>", its hint below.
std::string failure_text(const std::exception& e) {
  // A velm::Error gets the library's own formatted text; any other exception gets a prefix, e.g.
  // std::runtime_error("x") gives "Error: x".
  if (const auto* error = dynamic_cast<const velm::Error*>(&e))
    return velm::shown_error(*error, false);
  return std::string("Error: ") + e.what();
}

// One name per circle, in the node's order: what the lists show and what connection statements are
// built from.
std::vector<std::string> names_of(const std::vector<std::shared_ptr<velm::Circle>>& circles) {
  std::vector<std::string> out;
  for (const auto& circle : circles) out.push_back(circle->name());
  return out;
}

}  // namespace

// Every slot below is connected with _widget as its context object, so the connections end when
// that widget is destroyed.
RiggingStringEditor::RiggingStringEditor() {
  _widget = new QWidget();
  _widget->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
  ui.setupUi(_widget);
  ui.pbEditModel->setIcon(QIcon(":/v2/icons/design.svg"));
  _pickerInitialized = false;

  // Slots run guarded: nothing may reach Qt's event loop.
  const auto slot = [this](void (RiggingStringEditor::*f)()) {
    // Turns a member-function pointer into a slot without arguments; the toggled or pressed value
    // is dropped, so each slot reads the widgets itself.
    return [this, f] { run_guarded("RiggingStringEditor", [&] { (this->*f)(); }); };
  };
  // Only rbSimplified's signal is connected; change_representation reads rbFull and compares it
  // with the node.
  QObject::connect(ui.rbSimplified, &QRadioButton::toggled, _widget,
                   slot(&RiggingStringEditor::change_representation));
  QObject::connect(ui.pbUpdateModel, &QPushButton::pressed, _widget,
                   slot(&RiggingStringEditor::update_model));
  // Both fixity boxes share one slot, which compares both boxes with the node.
  QObject::connect(ui.cbFixChildRotations, &QCheckBox::toggled, _widget,
                   slot(&RiggingStringEditor::fixes_changed));
  QObject::connect(ui.cbFixParentRotations, &QCheckBox::toggled, _widget,
                   slot(&RiggingStringEditor::fixes_changed));

  // Held only by the list through its QObject parent, so the bare new needs no delete here.
  new ListEventHandlers(
      ui.list_upper, [this](QDropEvent* e) { dropEvent_upper(e); },
      [this](QDropEvent* e) { dragEnterEvent_upper(e); },
      [this](QKeyEvent* e) { keyPressUpperEvent(e); });
  new ListEventHandlers(
      ui.list_lower, [this](QDropEvent* e) { dropEvent_lower(e); },
      [this](QDropEvent* e) { dragEnterEvent_lower(e); },
      [this](QKeyEvent* e) { keyPressLowerEvent(e); });
  // Drags must be enabled to start a move from a list, and drops accepted for the filter to
  // receive them.
  for (QListWidget* list : {ui.list_upper, ui.list_lower}) {
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
  }

  QObject::connect(ui.pbAddUpper, &QPushButton::pressed, _widget,
                   slot(&RiggingStringEditor::add_circle_upper));
  QObject::connect(ui.pbAddLower, &QPushButton::pressed, _widget,
                   slot(&RiggingStringEditor::add_circle_lower));
  QObject::connect(ui.pbEditModel, &QPushButton::pressed, _widget,
                   slot(&RiggingStringEditor::edit_model));
}

// Null without a node or when the node is no RiggingString; every operation then returns early.
std::shared_ptr<RiggingString> RiggingStringEditor::rigging_string() const {
  return std::dynamic_pointer_cast<RiggingString>(node);
}

void RiggingStringEditor::post_update_event() {
  const auto rig = rigging_string();
  if (!rig) return;
  // The picker is initialised on the first fill only, with the scene current then and Circle's
  // class info.
  if (!_pickerInitialized) {
    ui.widgetPicker->initialize(scene, {&velm::Circle::static_class_info()}, {},
                                node_picker_register_func, false, nullptr);
    _pickerInitialized = true;
  }
  ui.widgetPicker->fill("keep");

  const auto fill_list = [](QListWidget* list, const std::vector<std::string>& names) {
    // Blocking keeps clear and addItem from emitting item signals during a fill.
    const QSignalBlocker blocker(list);
    list->clear();
    for (const std::string& name : names) list->addItem(QString::fromStdString(name));
  };
  fill_list(ui.list_upper, names_of(rig->upper_connections()));
  fill_list(ui.list_lower, names_of(rig->lower_connections()));

  {
    // Both buttons are blocked so that setting them does not run change_representation.
    const QSignalBlocker simplified(ui.rbSimplified);
    const QSignalBlocker full(ui.rbFull);
    ui.rbFull->setChecked(rig->full_representation());
    ui.rbSimplified->setChecked(!rig->full_representation());
  }
  // Filled with their signals blocked, so showing another string hands nothing over.
  velm::gui::cbvinf(ui.cbFixChildRotations, rig->shackle_shackle_child_fixed());
  velm::gui::cbvinf(ui.cbFixParentRotations, rig->shackle_shackle_parent_fixed());
}

void RiggingStringEditor::update_model() {
  const auto rig = rigging_string();
  if (!rig) return;
  try {
    // update_node may throw, so MODEL_STRUCTURE_CHANGED is emitted only after it returns.
    rig->update_node();
  } catch (const std::exception& e) {
    // The node keeps its old managed nodes; nothing changed that the dock must show.
    report_error(failure_text(e));
    return;
  }
  guiEmitEvent(guiEventType::MODEL_STRUCTURE_CHANGED);
}

void RiggingStringEditor::fixes_changed() {
  if (!node) return;
  // code_if_changed_b gives text only for a box that differs from the node. If only the parent box
  // changed, the code is just the parent statement; if neither changed, it is empty.
  const std::string code = velm::gui::code_if_changed_b(*node, ui.cbFixChildRotations->isChecked(),
                                                        "shackle_shackle_child_fixed") +
                           velm::gui::code_if_changed_b(*node, ui.cbFixParentRotations->isChecked(),
                                                        "shackle_shackle_parent_fixed");
  if (code.empty()) return;
  run_code(code, guiEventType::MODEL_STRUCTURE_CHANGED);
}

void RiggingStringEditor::_add_circle(QListWidget* lst, bool lower) {
  const auto rig = rigging_string();
  if (!rig) return;
  const std::string value = ui.widgetPicker->value();
  // The picker's text is checked against the scene before it goes into a statement.
  if (!rig->scene().node_exists(value)) {
    // Reported as a failing statement would be; no code is built from the picker's text.
    report_error("ValueError: No node with name " + value);
    return;
  }
  // The insert place is the first selected row, else the end. With rows c1, c2, c3 and c2
  // selected, place is 1 and the names become c1, value, c2, c3.
  int place = lst->count();
  for (int row = 0; row < lst->count(); ++row) {
    if (lst->item(row)->isSelected()) {
      place = row;
      break;
    }
  }
  std::vector<std::string> names =
      names_of(lower ? rig->lower_connections() : rig->upper_connections());
  // min keeps the place within the node's names when the list has more rows than the node has
  // connections.
  names.insert(names.begin() + std::min<size_t>(place, names.size()), value);
  // Without event and sender: the host's defaults apply.
  if (host) host->run_code(hang_line_node_editor::connections_statement(rig->name(), lower, names));
}

void RiggingStringEditor::add_circle_lower() {
  _add_circle(ui.list_lower, true);
}

void RiggingStringEditor::add_circle_upper() {
  _add_circle(ui.list_upper, false);
}

// Sends the list's texts, not the node's, so that a drop or a deletion is what the host receives.
void RiggingStringEditor::hand_over_list(QListWidget* list, bool lower) {
  if (!node) return;
  run_code(hang_line_node_editor::connections_statement(node->name(), lower,
                                                        velm::gui::list_texts(list)),
           guiEventType::SELECTED_NODE_MODIFIED);
}

void RiggingStringEditor::itemChanged_lower() {
  hand_over_list(ui.list_lower, true);
}

void RiggingStringEditor::itemChanged_upper() {
  hand_over_list(ui.list_upper, false);
}

void RiggingStringEditor::edit_model() {
  const auto rig = rigging_string();
  if (!rig) return;
  int result = 0;
  try {
    // The window runs modally on the node; exec blocks until it closes, and a throw from building
    // or running it is reported.
    HangLineEditWindow window(nullptr, rig);
    result = window.exec();
  } catch (const std::exception& e) {
    report_error(failure_text(e));
    return;
  }
  // A result of 0 or below leaves the node as it is.
  if (result > 0) update_model();
}

void RiggingStringEditor::change_representation() {
  const auto rig = rigging_string();
  if (!rig) return;
  const bool full = ui.rbFull->isChecked();
  // An unchanged representation hands nothing over.
  if (rig->full_representation() == full) return;
  run_code(
      "s[" + velm::quoted(rig->name()) + "].full_representation = " + (full ? "True" : "False"),
      guiEventType::MODEL_STRUCTURE_CHANGED);
  // The buttons show what the node took: a refused switch leaves it full.
  post_update_event();
}

// --- the connection lists

void RiggingStringEditor::drop_from(QListWidget* target, const QObject* source, QDropEvent* event) {
  // The list that is not the drop target.
  QListWidget* other = target == ui.list_upper ? ui.list_lower : ui.list_upper;
  if (source == other) {
    // A move from the other list: the dropped text is the entry's name, which leaves that list
    // (and the node's other side) before it lands here.
    const QList<QListWidgetItem*> selected = other->selectedItems();
    if (!selected.isEmpty() && event->mimeData())
      const_cast<QMimeData*>(event->mimeData())->setText(selected.front()->text());
    // Deleting from the source list already hands over that side's statement, before the target's.
    if (other == ui.list_lower)
      delete_selected_lower();
    else
      delete_selected_upper();
  }
  // The host's drop into a node list, told the source (call_from_drop_Event reads the event's).
  velm::gui::drop_into_list(target, source, event->mimeData(), event->position().toPoint());
  // A copy action keeps the source list from removing an item itself; a move from the other list
  // was already done above.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The target side's statement goes last, with the dropped entry in it.
  if (target == ui.list_upper)
    itemChanged_upper();
  else
    itemChanged_lower();
}

void RiggingStringEditor::dropEvent_upper(QDropEvent* event) {
  drop_from(ui.list_upper, event->source(), event);
}

void RiggingStringEditor::dropEvent_lower(QDropEvent* event) {
  drop_from(ui.list_lower, event->source(), event);
}

void RiggingStringEditor::dragEnterEvent_upper(QDropEvent* event) {
  // Without a scene the drag is refused.
  if (!scene) return event->ignore();
  // Both lists are passed, and Circle's class info decides which dragged nodes may enter.
  velm::gui::call_from_dragEnter_or_Move_Event({ui.list_lower, ui.list_upper}, *scene,
                                               velm::Circle::static_class_info(), event);
}

void RiggingStringEditor::dragEnterEvent_lower(QDropEvent* event) {
  // Both lists share one check.
  dragEnterEvent_upper(event);
}

void RiggingStringEditor::delete_selected_upper() {
  // currentRow is -1 without a current row; the list is then handed over unchanged.
  const int row = ui.list_upper->currentRow();
  if (row > -1) delete ui.list_upper->takeItem(row);
  itemChanged_upper();
}

void RiggingStringEditor::delete_selected_lower() {
  const int row = ui.list_lower->currentRow();
  if (row > -1) delete ui.list_lower->takeItem(row);
  itemChanged_lower();
}

void RiggingStringEditor::keyPressUpperEvent(QKeyEvent* event) {
  // Only Delete acts; other keys are still swallowed by the filter.
  if (event->key() == Qt::Key_Delete) delete_selected_upper();
}

void RiggingStringEditor::keyPressLowerEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) delete_selected_lower();
}

namespace hang_line_node_editor {

std::string connections_statement(const std::string& name, bool lower,
                                  const std::vector<std::string>& names) {
  std::string list;
  // Names are joined by commas, each quoted. For name rs1, lower and {c1, c3} this gives
  // s['rs1'].lower_connections = ['c1','c3'].
  for (const std::string& n : names) list += (list.empty() ? "" : ",") + velm::quoted(n);
  return "s[" + velm::quoted(name) + "]." + (lower ? "lower" : "upper") + "_connections = [" +
         (names.empty() ? "''" : list) + "]";
}

void register_module() {
  // call_once makes repeated calls, from any thread, do nothing.
  static std::once_flag once;
  std::call_once(once, [] {
    // The model, the 2D view and the window the panel opens; the form needs no loading.
    velm_rigging::hang_line_model::register_module();
    hang_line_edit_window::register_module();
    velm::gui::register_panel_class("RiggingStringEditor",
                                    [] { return std::make_unique<RiggingStringEditor>(); });
    velm_rigging::hang_line_node::register_module();
    velm::VELM_GUI_NODE_EDITORS().set("RiggingString", {"RiggingStringEditor"});
  });
}

}  // namespace hang_line_node_editor

}  // namespace velm_rigging_gui
