// Where the edit window puts a new item in the 2D view: left of what the view holds, by a tenth of
// its width, and at 0.9 of its top (a shackle, a sling's first point) or bottom (a sling's last
// point) in scene coordinates (y downwards). The factor scales towards y = 0; it is no shift by a
// fraction of the height. An empty view (a null rectangle) puts every new item at (0, 0).
//
//   const QRectF r = rv->scene->itemsBoundingRect();   // before the new item has a view item
//   shackle->_suggested_position = new_item_top_position(r);
#pragma once

#include <QPointF>
#include <QRectF>

namespace velm_rigging_gui {

QPointF new_item_top_position(const QRectF& items);
QPointF new_item_bottom_position(const QRectF& items);

}  // namespace velm_rigging_gui
