#pragma once
// File names that Windows keeps for its devices (CON, PRN, AUX, NUL, COM1
// to COM9, LPT1 to LPT9, with any extension, in any case): opening one
// opens the device, not a file.

#include <string>

namespace vestrel::cli {

// True when the last part of `utf8Path` is such a name ("NUL", "aux.p572",
// "c:\\x\\Com1.txt "), on every platform.
bool IsWindowsDeviceName(const std::string& utf8Path);

}  // namespace vestrel::cli
