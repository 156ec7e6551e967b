#pragma once
// TAboutBox on Windows' own controls: a modal dialog centred on the work
// area of the main window's monitor, a fresh one each time; its link is
// opened by the shell.

#include <windows.h>

#include "presenter/window_face.h"

namespace vestrel::win32 {

// Returns once the operator has closed it (OK, Enter, Escape or the close box).
void ShowAboutBox(HINSTANCE instance, HWND owner, const AboutContent& content);

}  // namespace vestrel::win32
