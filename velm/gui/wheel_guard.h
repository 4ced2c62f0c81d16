// The mouse wheel turns only the combo box or spin box that has the focus. Over any other one it
// scrolls what holds the field (a panel's or a page's scroll area), as it does over a label, so
// that scrolling a page never changes a value the pointer happens to pass. One event filter for the
// whole application does this for every such field of every window, made before or after it:
//
//   QApplication app(argc, argv);
//   velm::gui::keep_wheel_off_unfocused_fields();   // once; later calls do nothing
//
// A field takes the focus by a click or by Tab, no longer by the wheel.
#pragma once

class QWidget;

namespace velm::gui {

// Installs the filter on the running QApplication (none: nothing), and takes the wheel's focus from
// the fields that exist already.
void keep_wheel_off_unfocused_fields();

// Whether the widget is a field that the filter keeps the wheel off while it has no focus: a combo
// box or a spin box.
bool is_wheel_field(const QWidget* widget);

}  // namespace velm::gui
