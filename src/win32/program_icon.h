#pragma once
// The program's icon, from the executable's resources (resource 1).

#include <windows.h>

namespace vestrel::win32 {

inline constexpr int ProgramIconResource = 1;

// The icon at `size` pixels square (the nearest the resource has, scaled);
// shared, never destroyed.
[[nodiscard]] inline HICON ProgramIcon(HINSTANCE instance, int size) {
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(ProgramIconResource), IMAGE_ICON, size, size, LR_SHARED));
}

}  // namespace vestrel::win32
