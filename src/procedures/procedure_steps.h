#pragma once
// Small steps the procedures share.

#include <string>

#include "core/outcome.h"
#include "core/texts.h"
#include "procedures/window_ops.h"
#include "progress/cancel_token.h"

namespace vestrel {

// A step announced: its text set and painted at once, since the step blocks.
inline void AnnounceStep(WindowOps& window, Step step) {
  window.SetStatus(StepText(step));
  window.RepaintStatus();
}

inline void RaiseProgressMax(WindowOps& window, int by) {
  window.SetProgressMax(window.ProgressMax() + by);
}

// Tells the operator how a procedure ended: the status line or a message, as
// the outcome asks.
void TellOperator(WindowOps& window, const Outcome& outcome);

// The same, handing the outcome back.
Outcome Report(WindowOps& window, const Outcome& outcome);

// A failure that came from the run being stopped (`stop` says so) becomes
// Interrupted at the same step, with the first address not sent; any other
// outcome is handed back as it is.
Outcome StoppedAt(Outcome outcome, const StopPoint& stop);

// The process's current directory, the dialogs' initial directory.
std::string CurrentDirectory();

}  // namespace vestrel
