// The questions a GUI asks before it closes, replaces or writes something the user may not mean
// to: "Save changes to <name>?" with Save, Discard and Cancel, and a question that one action or
// Cancel answers.
//
//   switch (ask_to_save_changes(window, "lift.sections")) {
//     case UnsavedAnswer::Save: ...      // save, and go on only when that worked
//     case UnsavedAnswer::Discard: ...   // go on without saving
//     case UnsavedAnswer::Cancel: ...    // keep everything as it is
//   }
//   if (ask_or_cancel(window, QMessageBox::Question, "lift.pdf is not named ...", "Write",
//                     {"write_question", "write"})) ...
#pragma once

#include <QMessageBox>
#include <QWidget>
#include <string>
#include <utility>

namespace velm::gui {

// What the user answers to "Save changes to <name>?".
enum class UnsavedAnswer { Save, Discard, Cancel };

// Asks it in a modal message box over `parent` (named "save_changes"; Save is the default button,
// Escape cancels). The name is shown as plain text.
UnsavedAnswer ask_to_save_changes(QWidget* parent, const std::string& name);

// A question of `text` (plain text) in a modal message box over `parent`, answered by `accept` or
// Cancel, which is the default and the Escape answer: true for `accept`. `names` are the object
// names of the box and of its accept button.
bool ask_or_cancel(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
                   const char* accept, std::pair<const char*, const char*> names);

}  // namespace velm::gui
