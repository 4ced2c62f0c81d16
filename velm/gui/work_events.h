// Qt's events during a long computation on the GUI thread (a solve under its progress dialog, the
// production of a report), so that the dialog shows its texts and its Stop can be pressed.
//
//   const auto stop = [&] {
//     velm::gui::process_events_during_work();
//     return dialog.wasCanceled();
//   };
//
// Painting a window with Qt's raster engine can leave the upper halves of the processor's vector
// registers in use (x86 with AVX). Until they are cleared, every scalar floating-point instruction
// of the computation waits on them: the solver then runs several times slower than the same solve
// outside a GUI. The events are processed, then the registers are cleared before the work goes on.
#pragma once

#include <QEventLoop>

namespace velm::gui {

void process_events_during_work(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

// The clearing alone: after anything that may have painted (a dialog shown with its events
// processed), before the work starts. Does nothing on a processor without those registers.
void clear_vector_state();

}  // namespace velm::gui
