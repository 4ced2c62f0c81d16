// Helpers the panels fill their widgets and build their statements with, and the drag-and-drop
// helpers of node lists.
//
//   svinf(ui.sbFactor, section.factor);                // shows 1.125 exactly, emits nothing
//   cbvinf(ui.cbFixed, frame.fixed_x());               // emits nothing
//   std::string code = code_if_changed_b(*node, checked, "fixed_x");   // "" when unchanged
//   call_from_dragEnter_or_Move_Event({ui.list_lower, ui.list_upper}, scene, Circle, event);
//   call_from_drop_Event(ui.list_upper, event);
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QRect>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "velm/core/object.h"
#include "velm/scene/node.h"
#include "velm/scene/scene.h"

namespace velm::gui {

// Sizes a top-level window to `preferred`, as far as it fits inside `available` (a screen's
// available geometry) with room for the window's frame, and centres it there.
void place_inside(QWidget& window, const QRect& available, const QSize& preferred);

// Shows a value in a spin box with its signals blocked (unless `do_block` is false). The box's
// range and decimals (at most 6) widen so that it holds the value exactly: a box that clamped or
// rounded it would hand the clamped value back at the next edit. Each call starts from the range
// and decimals the box had at its first fill, so a box widened for one value narrows again for
// the next.
void svinf(QDoubleSpinBox* box, double value, bool do_block = true);

// Checks or clears a check box with its signals blocked, so that filling hands nothing over.
void cbvinf(QCheckBox* box, bool value);

// The statement that sets a boolean property of the node to `value` ("s['F1'].fixed_x = True\n"),
// or "" when the node already holds that value.
std::string code_if_changed_b(Node& node, bool value, const std::string& property);

// Makes the names the choices of a combo box; an editable box completes them case-insensitively
// with the one completer it keeps over its items. The text being edited stays, and the box emits
// nothing while it is refilled.
void update_combobox_items_with_completer(QComboBox* box, const std::vector<std::string>& names);

// Accepts a drag over a node list when it comes from one of the source widgets, or when every line
// of its plain text names a node of one of the classes (subclasses too); ignores it otherwise.
// Returns whether it accepted.
bool call_from_dragEnter_or_Move_Event(const std::vector<QWidget*>& sources, const Scene& scene,
                                       const std::vector<const ClassInfo*>& node_classes,
                                       QDropEvent* event);
bool call_from_dragEnter_or_Move_Event(const std::vector<QWidget*>& sources, const Scene& scene,
                                       const ClassInfo& node_class, QDropEvent* event);

// The decision of call_from_dragEnter_or_Move_Event, for a drag from `source` carrying `data`.
bool node_drag_acceptable(const QObject* source, const QMimeData* data,
                          const std::vector<QWidget*>& sources, const Scene& scene,
                          const std::vector<const ClassInfo*>& node_classes);

// Puts a drop into a node list: from the list itself, its selected rows move to the row under the
// cursor; from elsewhere, each line of the plain text becomes an entry there. The end of the list
// when no row is under the cursor.
void call_from_drop_Event(QListWidget* list, QDropEvent* event);
// What call_from_drop_Event does with a drop from `source` carrying `data` at `pos` (list
// coordinates).
void drop_into_list(QListWidget* list, const QObject* source, const QMimeData* data,
                    const QPoint& pos);

// Runs `f` from a Qt slot or event handler: nothing it raises may reach Qt's event loop, so a
// failure is logged to the GUI logger under `context` instead.
void run_guarded(const std::string& context, const std::function<void()>& f);

// The entries of a list widget, in order.
std::vector<std::string> list_texts(const QListWidget* list);

}  // namespace velm::gui
