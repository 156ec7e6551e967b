#pragma once
// The read-back ("Считывание"): the body of the window's Button2Click.

#include "core/device.h"
#include "core/window_ops.h"

namespace vestrel {

// Reads the chosen parts out of the device, then asks where to save them and
// writes the image file. Reports only through `window`.
void RunReadBack(Device& device, WindowOps& window);

inline constexpr const char* TextReadDone = "Чтение закончено";

}  // namespace vestrel
