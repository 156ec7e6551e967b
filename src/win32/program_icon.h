#pragma once
// The program's icon, from the executable's resources (IDI_PROGRAM).

#include <windows.h>

#include "win32/resource.h"

namespace vestrel::win32 {

// The icon at `size` pixels square (the nearest the resource has, scaled);
// shared, never destroyed.
[[nodiscard]] inline HICON ProgramIcon(HINSTANCE instance, int size) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, size, size, LR_SHARED));
}

}  // namespace vestrel::win32
