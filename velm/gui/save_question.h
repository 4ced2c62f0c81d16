// The question a GUI asks before it closes or replaces something the user changed and has not
// saved: "Save changes to <name>?" with Save, Discard and Cancel.
//
//   switch (ask_to_save_changes(window, "lift.sections")) {
//     case UnsavedAnswer::Save: ...      // save, and go on only when that worked
//     case UnsavedAnswer::Discard: ...   // go on without saving
//     case UnsavedAnswer::Cancel: ...    // keep everything as it is
//   }
#pragma once

#include <QWidget>
#include <string>

namespace velm::gui {

// What the user answers to "Save changes to <name>?".
enum class UnsavedAnswer { Save, Discard, Cancel };

// Asks it in a modal message box over `parent` (named "save_changes"; Save is the default button,
// Escape cancels). The name is shown as plain text.
UnsavedAnswer ask_to_save_changes(QWidget* parent, const std::string& name);

}  // namespace velm::gui
