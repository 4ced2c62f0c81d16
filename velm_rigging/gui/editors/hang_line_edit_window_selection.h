// The texts of the edit window's shackle panel and what they give back: the type box shows
// "<kind> : <description>", the orientation box "bow up" or "bow down". The window's selection and
// panel handlers are members of HangLineEditWindow (hang_line_edit_window.h).
//
//   shackle_kind_of_type_text("GP800 : Green Pin 800t");   // "GP800"
//   orientation_of_text("Bow Up");                          // ShackleOrientation::bowUp
#pragma once

#include <string>

#include "velm_rigging/records/hang_line_records.h"

namespace velm_rigging_gui {

// The kind of a type text: what stands before its first " : ", or the whole text without one.
std::string shackle_kind_of_type_text(const std::string& text);
// bowUp when the text reads "BOW UP" in upper case, else bowDown.
velm_rigging::ShackleOrientation orientation_of_text(const std::string& text);
// "bow up" or "bow down".
const char* orientation_text(velm_rigging::ShackleOrientation orientation);

}  // namespace velm_rigging_gui
