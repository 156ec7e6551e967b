#pragma once
// The operator's guide in a window of the program's own, for a machine on
// which no browser opens it: its text in a read-only box, and "Закрыть".

#include <windows.h>

#include "win32/guide_text.h"

namespace vestrel::win32 {

// Modal over `owner`; returns once closed (the button, Enter, Escape or the
// close box).
void ShowGuideWindow(HINSTANCE instance, HWND owner, const GuideText& guide);

}  // namespace vestrel::win32
