#pragma once
// TAboutBox on Windows' own controls: a modal dialog centred on the work
// area of the main window's monitor, a fresh one each time; its link is
// opened by the shell, or shown in a window of the program's own where
// nothing on the machine opens it.

#include <windows.h>

#include <functional>
#include <string>

#include "presenter/window_face.h"

namespace vestrel::win32 {

// Opens a document with what the machine has for it; false when nothing
// did (no program for its kind of file).
using DocumentOpener = std::function<bool(HWND owner, const std::wstring& path)>;
[[nodiscard]] bool OpenWithShell(HWND owner, const std::wstring& path);

// Returns once the operator has closed it (OK, Enter, Escape or the close box).
void ShowAboutBox(HINSTANCE instance, HWND owner, const AboutContent& content,
                  const DocumentOpener& open = &OpenWithShell);

}  // namespace vestrel::win32
