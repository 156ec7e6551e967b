#pragma once
// Small steps the two procedures share.

#include <string>

#include "core/window_ops.h"

namespace vestrel {

// A text that announces a step: set and painted at once, since the step blocks.
inline void Show(WindowOps& window, const std::string& text) {
  window.SetStatus(text);
  window.RepaintStatus();
}

inline void RaiseProgressMax(WindowOps& window, int by) { window.SetProgressMax(window.ProgressMax() + by); }

// The process's current directory, the dialogs' initial directory.
std::string CurrentDirectory();

}  // namespace vestrel
