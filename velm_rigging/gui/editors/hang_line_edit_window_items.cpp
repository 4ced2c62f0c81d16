// The edit window's commands that change which items the model holds: add a shackle or a sling,
// duplicate or delete the edited item, delete all loose geometry; and the first place of a new
// item in the 2D view.
#include "velm_rigging/gui/editors/hang_line_edit_window_items.h"

#include <QGraphicsView>
#include <optional>

#include "velm_rigging/gui/editors/hang_line_edit_window.h"

namespace velm_rigging_gui {

namespace {

using velm_rigging::Cable2D;
using velm_rigging::ModelItem;
using velm_rigging::Shackle2D;

double left_of(const QRectF& items) {
  return items.left() - items.width() / 10.0;
}

// The edited shackle or cable as a model item; none while nothing is edited.
std::optional<ModelItem> edited_item(const decltype(HangLineEditWindow::editing)& editing) {
  if (const auto* cable = std::get_if<std::shared_ptr<Cable2D>>(&editing)) return *cable;
  if (const auto* shackle = std::get_if<std::shared_ptr<Shackle2D>>(&editing)) return *shackle;
  return std::nullopt;
}

// The view brought in line with the model and laid out again.
void resync(RiggingView& rv) {
  rv.sync_from_model();
  rv.update_positions();
}

// A new item is loose until the user connects it, and the rebuild after OK would drop it without a
// word: OK waits, as after any change that leaves loose geometry.
void refuse_ok_while_loose(HangLineEditWindow& w) {
  w.ui.pbOK->setEnabled(false);
  w.show_error("Model has loose geometry");
}

}  // namespace

QPointF new_item_top_position(const QRectF& items) {
  return {left_of(items), 0.9 * items.top()};
}

QPointF new_item_bottom_position(const QRectF& items) {
  return {left_of(items), 0.9 * items.bottom()};
}

// --- placement

void HangLineEditWindow::_set_new_shackle_position(const std::shared_ptr<Shackle2D>& new_shackle) {
  new_shackle->_suggested_position = new_item_top_position(rv->scene->itemsBoundingRect());
}

void HangLineEditWindow::_set_sling_position_and_color(const std::shared_ptr<Cable2D>& new_sling) {
  // Before an append this is the count after it; a duplicate is counted already.
  new_sling->i_color = static_cast<int64_t>(node->model->cables.size()) + 1;
  const QRectF r = rv->scene->itemsBoundingRect();
  new_sling->points.front()->_suggested_position = new_item_top_position(r);
  new_sling->points.back()->_suggested_position = new_item_bottom_position(r);
}

// --- adding and duplicating: the new item is loose, so no solve is started and OK waits

void HangLineEditWindow::add_shackle() {
  stop_background_solve();
  const auto shackle = Shackle2D::create(node->model);
  _set_new_shackle_position(shackle);
  node->model->shackles.push_back(shackle);
  resync(*rv);
  resized();
  refuse_ok_while_loose(*this);
}

void HangLineEditWindow::add_sling() {
  stop_background_solve();
  const auto sling = Cable2D::create(node->model);
  _set_sling_position_and_color(sling);
  node->model->cables.push_back(sling);
  resync(*rv);
  resized();
  refuse_ok_while_loose(*this);
}

void HangLineEditWindow::one_more() {
  const std::optional<ModelItem> original = edited_item(editing);
  if (!original) return;
  stop_background_solve();
  // The model appends the copy itself; `editing` stays the original.
  const ModelItem copy = node->model->duplicate_item(*original);
  if (const auto* cable = std::get_if<std::shared_ptr<Cable2D>>(&copy)) {
    _set_sling_position_and_color(*cable);
  } else {
    _set_new_shackle_position(std::get<std::shared_ptr<Shackle2D>>(copy));
  }
  resync(*rv);
  resized();
  refuse_ok_while_loose(*this);
}

// --- deleting: the model is solved again when what is left holds together

void HangLineEditWindow::delete_selected_item() {
  const std::optional<ModelItem> item = edited_item(editing);
  if (!item) return;
  stop_editing();
  stop_background_solve();
  node->model->delete_item(*item);
  resync(*rv);
  try_autostart_solving();
}

void HangLineEditWindow::delete_pink_items() {
  stop_background_solve();
  node->model->delete_loose_geometry();
  // The panels must not go on editing an item that has left the model.
  drop_stale_editing();
  resync(*rv);
  try_autostart_solving();
}

}  // namespace velm_rigging_gui
