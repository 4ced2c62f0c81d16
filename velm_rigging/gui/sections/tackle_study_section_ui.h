// The settings page of the rigging-analysis report section: Ui_TackleStudyForm, seven group boxes
// from "Analysis options" to "What to report". The section editor builds it on a plain widget:
//
//   QWidget page;
//   Ui_TackleStudyForm ui;
//   ui.setupUi(&page);   // every child is a member named by its object name (ui.rbDNV, ui.sbDAF)
#pragma once

#include "ui_tackle_study_section_ui.h"
