// The form of the grommet routing panel: Ui_FromGrommetMode, the radio buttons cbLine and cbCircle
// (one parent, so they exclude each other) and the warning lbWarning for line mode over two
// connections:
//
//   Ui_FromGrommetMode ui;
//   ui.setupUi(widget);
#pragma once

#include "ui_grommet_mode.h"
