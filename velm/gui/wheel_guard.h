// The mouse wheel turns only the combo box, spin box or slider that the user gave the focus. Over
// any other one it scrolls what holds the field (a panel's or a page's scroll area), as it does
// over a label, so that scrolling a page never changes a value the pointer happens to pass. One
// event filter for the whole application does this for every such field of every window, made
// before or after it:
//
//   QApplication app(argc, argv);
//   velm::gui::keep_wheel_off_unfocused_fields();   // once; later calls do nothing
//
// A field takes the focus by a click or by Tab, no longer by the wheel. The user gave a field the
// focus when a click, a shortcut or the Tab key (either way) put it there in this opening of its
// window; it keeps it while its window is left and entered again, or a popup comes and goes. A
// field that the program or Qt focused (the focus moved on from a field that went, a table whose
// arrow keys moved into a cell's field) takes neither the wheel nor the keys that step its value
// (Up, Down, Page Up, Page Down), which are dropped, until the user gives it the focus; its popup
// (Alt+Down, F4) still chooses.
//
// Every window opens, the first time and each time again, with the focus on no field that changes
// a value (is_value_field): where it would get one (the first widget Qt would focus, or the field
// that had the focus when it was closed, its text still selected), the focus goes to the first
// widget of the window's focus chain that is no such field (a list, a button), or else to the
// window itself. A focus the program gave the window before it opens (a file dialog's name field)
// is the program's choice and stays.
#pragma once

class QWidget;

namespace velm::gui {

// Installs the filter on the running QApplication (none: nothing), and takes the wheel's focus from
// the fields that exist already.
void keep_wheel_off_unfocused_fields();

// Whether the widget is a field that the filter keeps the wheel off while it has no focus: a combo
// box, a spin box or a slider (not a scroll bar).
bool is_wheel_field(const QWidget* widget);

// Whether the keys change a value in the widget or in the field it is part of: a combo box, a spin
// box, a slider, a line edit that takes typing, a check box or a radio button.
bool is_value_field(const QWidget* widget);

}  // namespace velm::gui
