// The form of the rigging-string node panel: Ui_HangLineNodeForm, the button that opens the edit
// window, the representation choice, the shackle-shackle rotation boxes and the upper and lower
// connection lists with a node picker:
//
//   Ui_HangLineNodeForm ui;
//   ui.setupUi(widget);   // ui.widgetPicker is the host's QNodePicker
#pragma once

#include "ui_hang_line_node_form.h"
