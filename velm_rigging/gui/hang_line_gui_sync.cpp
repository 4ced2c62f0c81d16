// RiggingView::sync_from_model: exactly one item per model element.
#include <QBrush>
#include <algorithm>
#include <unordered_set>

#include "velm_rigging/gui/hang_line_gui.h"

namespace velm_rigging_gui {
namespace {

// One kind's step: collect the elements that have an item, make items for the others in the
// model's order, then retire the items whose element left the model. `element` reads an item's
// element, `make` makes and sets up a new item.
template <class Item, class Element, class Make, class Retire>
void sync_kind(std::vector<Item*>& list, const std::vector<std::shared_ptr<Element>>& in_model,
               std::shared_ptr<Element> Item::*element, QGraphicsScene& scene, Make make,
               Retire retire) {
  std::unordered_set<const Element*> shown;
  shown.reserve(list.size());
  for (Item* item : list) shown.insert((item->*element).get());
  for (const auto& e : in_model) {
    if (shown.count(e.get()) != 0) continue;
    Item* item = make(e);
    list.push_back(item);
    scene.addItem(item);
  }
  std::unordered_set<const Element*> model_set;
  model_set.reserve(in_model.size());
  for (const auto& e : in_model) model_set.insert(e.get());
  const std::vector<Item*> copy = list;
  for (Item* item : copy) {
    if (model_set.count((item->*element).get()) != 0) continue;
    list.erase(std::find(list.begin(), list.end(), item));
    retire(item);
  }
}

}  // namespace

void RiggingView::sync_from_model() {
  auto retire_item = [this](auto* item) { retire(item, *item); };
  sync_kind<ViewCable>(
      vcables, model->cables, &ViewCable::cable, *scene,
      [this](const auto& cable) { return new ViewCable(cable, this); }, retire_item);
  sync_kind<ViewPoint>(
      vpoints, model->points(), &ViewPoint::point, *scene,
      [this](const auto& point) {
        auto* item = new ViewPoint(point, this);
        if (auto cable = point->parent.cable()) {
          if (auto* cable_item = item_of<ViewCable>(cable->visual)) {
            const auto& c = cable_item->color;
            item->setBrush(QBrush(QColor(c[0], c[1], c[2])));
          }
        }
        return item;
      },
      retire_item);
  sync_kind<ViewShackle>(
      vshackles, model->shackles, &ViewShackle::shackle, *scene,
      [this](const auto& shackle) {
        auto* item = new ViewShackle(shackle, this);
        item->setZValue(9999);
        return item;
      },
      retire_item);
  for (auto* shackle : vshackles) shackle->update_pixmap();
  sync_kind<ViewCircle>(
      vcircles, model->circles(), &ViewCircle::circle, *scene,
      [this](const auto& circle) { return new ViewCircle(circle, this); }, retire_item);
  sync_kind<ViewConnection>(
      vconnections, model->connections, &ViewConnection::connection, *scene,
      [this](const auto& connection) { return new ViewConnection(connection, this); }, retire_item);
}

}  // namespace velm_rigging_gui
