// The form of the shackle panel: Ui_shacklePanel, an editable combo box of shackle kinds and an
// information line:
//
//   Ui_shacklePanel ui;
//   ui.setupUi(widget);   // ui.comboBox, ui.lbInfo
#pragma once

#include "ui_shackle_panel.h"
