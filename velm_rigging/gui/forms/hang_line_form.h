// The form of the rigging-string edit window: Ui_HangLineForm, the panels side (sling or grommet
// placeholder gbRopeLoop, shackle panel gbShackle), the solver strip, the 2D view with its tool
// buttons, the 3D view placeholder vtkWidget, and Ok and Cancel:
//
//   Ui_HangLineForm ui;
//   ui.setupUi(&dialog);
#pragma once

#include "ui_hang_line_form.h"
