/*
 * Shows a node's ordered connections in a list and turns every user edit into one assignment
 * statement that the host runs. post_update_event refills the list from the node: a Cable
 * directly, any other node through its `connections` property. It also initialises the picker once
 * a scene exists. Drops, the Add button and the Delete key change the list first and then call
 * list_changed, which builds the statement from the rows as they stand. The list is rebuilt from
 * the model on the next update.
 */
#include "velm/gui/edit_connections.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "velm/core/object.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/core/value.h"
#include "velm/gui/widget_helpers.h"
#include "velm/scene/cable.h"
#include "velm/scene/point.h"

namespace velm::gui {

namespace {

// The connections of a cable, or of another node routed over connections (a package's sling or
// grommet), which answers the same `connections` property with a sequence of nodes.
std::vector<NodePtr> connections_of(Node& node) {
  if (const auto* cable = dynamic_cast<const Cable*>(&node)) return cable->connections();
  // A node without the property, or whose value is not a sequence, has no connections; items that
  // are not nodes are skipped.
  if (!node.class_info().find_property("connections")) return {};
  const Value value = get_property(node, "connections");
  std::vector<NodePtr> out;
  if (!value.is_sequence()) return out;
  for (const Value& item : value.items())
    if (auto connection = item.as<Node>()) out.push_back(std::move(connection));
  return out;
}

}  // namespace

// The list of connections, with its drops and keys handed to the panel.
class ConnectionList : public QListWidget {
 public:
  ConnectionList(EditConnections& panel, QWidget* parent) : QListWidget(parent), panel_(panel) {
    setObjectName("list");
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override { accept_or_ignore(e); }
  void dragMoveEvent(QDragMoveEvent* e) override { accept_or_ignore(e); }
  void dropEvent(QDropEvent* e) override {
    // The drop moves or inserts rows first, so list_changed reads the list after the drop has
    // landed.
    run_guarded("connections", [&] {
      call_from_drop_Event(this, e);
      panel_.list_changed();
    });
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Delete)
      run_guarded("connections", [&] { panel_.delete_selected(); });
    else
      QListWidget::keyPressEvent(e);
  }

 private:
  void accept_or_ignore(QDropEvent* e) {
    if (!panel_.scene) return e->ignore();
    // Only points and circles are accepted, and without a scene every drag is ignored.
    call_from_dragEnter_or_Move_Event(
        {this}, *panel_.scene, {&Point::static_class_info(), &Circle::static_class_info()}, e);
  }
  EditConnections& panel_;
};

EditConnections::EditConnections() {
  _widget = new QWidget;
  _widget->setObjectName("EditConnections");
  auto* layout = new QVBoxLayout(_widget);
  layout->addWidget(new QLabel("Connections:", _widget));
  list_ = new ConnectionList(*this, _widget);
  layout->addWidget(list_);
  auto* row = new QHBoxLayout;
  picker_ = new QNodePicker(_widget);
  picker_->setObjectName("picker");
  add_ = new QPushButton("Add", _widget);
  add_->setObjectName("pbAdd");
  row->addWidget(picker_, 1);
  row->addWidget(add_);
  layout->addLayout(row);
  QObject::connect(add_, &QPushButton::clicked, _widget,
                   [this] { run_guarded("connections", [this] { add_picked(); }); });
}

QListWidget* EditConnections::list() const {
  return list_;
}

void EditConnections::post_update_event() {
  if (!picker_initialised_ && scene) {
    picker_->initialize(scene, {&Point::static_class_info(), &Circle::static_class_info()}, {},
                        node_picker_register_func);
    picker_initialised_ = true;
  }
  // The list's signals stay blocked while it is cleared and refilled, so the rebuild emits none of
  // them.
  const QSignalBlocker blocker(list_);
  list_->clear();
  if (!node || !node->is_alive()) return;
  for (const NodePtr& c : connections_of(*node)) list_->addItem(QString::fromStdString(c->name()));
}

std::string EditConnections::connections_statement() const {
  std::string names;
  // Rows are joined with ", " and the first gets no separator: rows a and b give [a, b], each name
  // passed through repr_str.
  for (const auto& name : list_texts(list_)) names += (names.empty() ? "" : ", ") + repr_str(name);
  return "s[" + velm::quoted(node ? node->name() : "") + "].connections = [" + names + "]";
}

void EditConnections::list_changed() {
  if (!node) return;
  run_code(connections_statement(), guiEventType::MODEL_STRUCTURE_CHANGED);
}

void EditConnections::add_picked() {
  const std::string name = picker_->value();
  if (name.empty()) return;
  const int row = list_->currentRow();
  // A current row that is not selected counts as none. With row 1 of three selected, the name goes
  // in at 1 and the old row 1 moves to 2; otherwise it is appended.
  const bool selected = row >= 0 && list_->item(row)->isSelected();
  list_->insertItem(selected ? row : list_->count(), QString::fromStdString(name));
  list_changed();
}

void EditConnections::delete_selected() {
  const int row = list_->currentRow();
  if (row < 0) return;
  // takeItem hands ownership of the row to the caller, so it is deleted here.
  delete list_->takeItem(row);
  list_changed();
}

void register_edit_connections() {
  register_panel_class("EditConnections", [] { return std::make_unique<EditConnections>(); });
  auto& editors = VELM_GUI_NODE_EDITORS();
  // An existing Cable entry is left as it is, so repeated calls change nothing.
  if (!editors.contains("Cable")) editors.set("Cable", {"EditConnections"});
}

}  // namespace velm::gui
