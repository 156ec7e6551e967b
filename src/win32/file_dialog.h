#pragma once
// Windows' own open and save dialogs, as the presenter asks for them.

#include <windows.h>

#include <optional>
#include <string>

#include "presenter/window_face.h"

namespace vestrel::win32 {

// The confirmed file's full path (UTF-8), or nothing when the operator cancelled.
[[nodiscard]] std::optional<std::string> AskForFileName(HWND owner, const FileRequest& request);

}  // namespace vestrel::win32
