// The edit window's selection and item panels: a left press remembers the pressed item, the
// release edits the cable or shackle it stands for; the sling/grommet panel and the shackle group
// write every change into the model item at once and restart the solve; a right click on a
// connection point offers to reverse the routing of each sling or grommet connected there.
#include "velm_rigging/gui/editors/hang_line_edit_window_selection.h"

#include <QAction>
#include <QGraphicsSceneMouseEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <algorithm>

#include "velm/core/channels.h"
#include "velm/core/errors.h"
#include "velm/core/value.h"
#include "velm_rigging/gui/editors/hang_line_edit_window.h"
#include "velm_rigging/shackle.h"

namespace velm_rigging_gui {

using velm_rigging::Cable2D;
using velm_rigging::Connection2D;
using velm_rigging::Shackle2D;
using velm_rigging::ShackleOrientation;

std::string shackle_kind_of_type_text(const std::string& text) {
  return text.substr(0, text.find(" : "));
}

ShackleOrientation orientation_of_text(const std::string& text) {
  return QString::fromStdString(text).toUpper() == "BOW UP" ? ShackleOrientation::bowUp
                                                            : ShackleOrientation::bowDown;
}

const char* orientation_text(ShackleOrientation orientation) {
  return orientation == ShackleOrientation::bowUp ? "bow up" : "bow down";
}

namespace {

// The item of a model element's `visual`, of any kind of this view; null without a live one.
QGraphicsItem* view_item_of(const std::weak_ptr<velm_rigging::ViewItem>& visual) {
  const auto handle = std::dynamic_pointer_cast<ItemHandle>(visual.lock());
  return handle ? handle->item() : nullptr;
}

}  // namespace

std::string HangLineEditWindow::make_shackle_name(const std::string& kind) const {
  if (!velm_rigging::Shackle::data()) velm_rigging::Shackle::_read_shackle_data(&node->scene());
  const auto table = velm_rigging::Shackle::data();
  const std::vector<std::string>* row = table ? table->row(kind) : nullptr;
  if (!row) throw velm::KeyError(velm::repr(velm::Value(kind)));
  if (row->empty()) throw velm::IndexError("list index out of range");
  // The description exactly as the catalogue holds it.
  return kind + " : " + row->front();
}

// --- the mouse

void HangLineEditWindow::rigging_item_mousedown_selected(QGraphicsItem* item,
                                                         QGraphicsSceneMouseEvent*) {
  _current_item = item;
}

void HangLineEditWindow::mouse_released(QGraphicsSceneMouseEvent* event) {
  // An item deleted since its press is never selected.
  if (_current_item && !rv->contains(_current_item)) _current_item = nullptr;
  if (!_current_item) return;
  rigging_item_selected(_current_item, event);
}

void HangLineEditWindow::rigging_item_selected(QGraphicsItem* item, QGraphicsSceneMouseEvent*) {
  // A point stands for the item that owns it.
  if (const auto* p = qgraphicsitem_cast<ViewPoint*>(item)) {
    const velm_rigging::PointParent& owner = p->point->parent;
    if (const auto cable = owner.cable()) {
      item = view_item_of(cable->visual);
    } else if (const auto shackle = owner.shackle()) {
      item = view_item_of(shackle->visual);
    } else {
      return;  // a circle's centre
    }
  }
  if (const auto* c = qgraphicsitem_cast<ViewCable*>(item)) {
    set_editing(c->cable);
  } else if (const auto* s = qgraphicsitem_cast<ViewShackle*>(item)) {
    set_editing(s->shackle);
  }
}

// --- the panels

void HangLineEditWindow::set_editing(const EditedItem& model_item) {
  if (model_item == editing) return;
  // One repaint of the dialog at the end, also when filling fails.
  setUpdatesEnabled(false);
  struct Resume {
    QWidget* w;
    ~Resume() { w->setUpdatesEnabled(true); }
  } resume{this};

  stop_editing();
  editing = model_item;

  if (const auto* cable = std::get_if<std::shared_ptr<Cable2D>>(&editing)) {
    rv->set_selected(view_item_of((*cable)->visual));
    ui.gbShackle->hide();
    ui.gbRopeLoop->show();
    // A window that had the shared panel before hid it when it gave it back.
    if (ropeloop_widget->_widget) ropeloop_widget->_widget->show();
    // The panel's routing table reads the cable's routing, which each rebuild of the private
    // scene writes, also those of a running solve: the solve stops for the fill and runs again
    // after it.
    struct SolveAgain {
      HangLineEditWindow* w;
      bool interrupted;
      ~SolveAgain() {
        if (interrupted) w->resume_background_solve();
      }
    } solve_again{this, interrupt_background_solve()};
    try {
      const auto [pin_a, pin_b] = (*cable)->get_endpoints_diameters();
      ropeloop_widget->set_data(*(*cable)->item, *cable, pin_a.value_or(0.0), pin_b.value_or(0.0));
    } catch (...) {
      // The panel would still show the previous item's values, which an edit would write here.
      stop_editing();
      throw;
    }
  } else if (const auto* shackle = std::get_if<std::shared_ptr<Shackle2D>>(&editing)) {
    const Shackle2D& s = **shackle;
    rv->set_selected(view_item_of(s.visual));
    ui.gbRopeLoop->hide();
    ui.gbShackle->show();
    // Filled with the widgets' signals blocked, so that filling writes nothing. A kind the
    // catalogue lacks leaves the type box without an entry; the rest is filled.
    std::string failure;
    {
      const QSignalBlocker type(ui.cbShackleType), id(ui.lePoslist_id),
          remarks(ui.lePoslist_remarks), orientation(ui.cbShackleOrientation);
      try {
        if (!s.kind.is_str()) throw velm::KeyError(velm::repr(s.kind));
        ui.cbShackleType->setCurrentText(
            QString::fromStdString(make_shackle_name(s.kind.as_str())));
      } catch (const velm::Error& e) {
        ui.cbShackleType->setCurrentIndex(-1);
        failure = e.what();
      }
      ui.lePoslist_id->setText(QString::fromStdString(velm::str(s.poslist_ID)));
      ui.lePoslist_remarks->setText(QString::fromStdString(velm::str(s.poslist_remarks)));
      ui.cbShackleOrientation->setCurrentText(orientation_text(s.orientation));
    }
    if (!failure.empty()) show_error(failure);
  }
}

void HangLineEditWindow::stop_editing() {
  // Cleared first: a widget that signals a change while its group hides finds nothing edited.
  editing = std::monostate{};
  ui.gbRopeLoop->hide();
  ui.gbShackle->hide();
}

void HangLineEditWindow::drop_stale_editing() {
  const auto& m = *node->model;
  const auto holds = [](const auto& list, const auto& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  if (const auto* cable = std::get_if<std::shared_ptr<Cable2D>>(&editing)) {
    if (!holds(m.cables, *cable)) stop_editing();
  } else if (const auto* shackle = std::get_if<std::shared_ptr<Shackle2D>>(&editing)) {
    if (!holds(m.shackles, *shackle)) stop_editing();
  }
}

void HangLineEditWindow::cable_settings_changed_by_user() {
  if (std::holds_alternative<std::monostate>(editing)) throw velm::ValueError("Not editing!");
  // The panel is hidden while a shackle is edited; a late signal of it changes nothing.
  const auto* cable = std::get_if<std::shared_ptr<Cable2D>>(&editing);
  if (!cable) return;
  if (ropeloop_widget->has_errors()) return;
  const velm_rigging::RopeLoopUserProperties data = ropeloop_widget->get_gui_data();
  stop_background_solve();
  (*cable)->set_from_data(data);
  rv->sync_from_model();
  try_autostart_solving();
}

void HangLineEditWindow::shackle_settings_changed_by_user() {
  if (std::holds_alternative<std::monostate>(editing)) {
    throw velm::Error("Exception", "User should not be able to edit");
  }
  const auto* edited = std::get_if<std::shared_ptr<Shackle2D>>(&editing);
  velm::check(edited != nullptr);
  Shackle2D& s = **edited;
  stop_background_solve();
  // A type box without an entry (a kind the catalogue lacks) keeps the kind.
  if (ui.cbShackleType->currentIndex() >= 0) {
    s.kind = shackle_kind_of_type_text(ui.cbShackleType->currentText().toStdString());
  }
  s.orientation = orientation_of_text(ui.cbShackleOrientation->currentText().toStdString());
  s.poslist_ID = ui.lePoslist_id->text().toStdString();
  s.poslist_remarks = ui.lePoslist_remarks->text().toStdString();
  rv->sync_from_model();
  try_autostart_solving();
}

// --- the context menu

void HangLineEditWindow::rigging_item_rightclicked(QGraphicsItem* item,
                                                   QGraphicsSceneMouseEvent* event) {
  velm::detail("Right-clicked " + text_form(item).toStdString());
  QMenu menu;
  std::shared_ptr<Connection2D> chosen;
  if (const auto* p = qgraphicsitem_cast<ViewPoint*>(item)) {
    const velm_rigging::Model2D& model = *p->rv->model;
    for (const auto& c : model.connections_with_point(p->point)) {
      if (!model.is_cable_to_something_connection(*c)) continue;
      QAction* action = menu.addAction("reversed");
      action->setCheckable(true);
      action->setChecked(c->do_reverse_optimum);
      QObject::connect(action, &QAction::triggered, &menu, [&chosen, c] { chosen = c; });
    }
  }
  if (menu.actions().isEmpty()) return;
  // The pressed item took the mouse with the press, and the menu takes the release: the grab
  // would stay, and the next press anywhere in the view would go to this item (select it, drag
  // it off its connection). The press ends here, so the grab goes with it.
  if (QGraphicsItem* grabber = rv->scene->mouseGrabberItem()) grabber->ungrabMouse();
  menu.exec(event ? event->screenPos() : QPoint());
  // The rebuild runs once the menu has closed; an item it removes from the view (this one too) is
  // retired, not freed, so the press handler that called here returns safely.
  if (chosen) do_reverse_optimum(chosen);
}

void HangLineEditWindow::do_reverse_optimum(const std::shared_ptr<Connection2D>& c) {
  // The cable is looked up before anything changes.
  const auto cable = node->model->get_cable_from_connection(*c);
  stop_background_solve();
  c->do_reverse_optimum = !c->do_reverse_optimum;
  // Searched again at the next rebuild, which applies the connections' reversal flags.
  cable->routing.reset();
  update_node_model();
}

}  // namespace velm_rigging_gui
