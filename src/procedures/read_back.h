#pragma once
// The read-back ("Считывание"): the body of the window's Button2Click.

#include "core/outcome.h"
#include "procedures/device.h"
#include "procedures/window_ops.h"

namespace vestrel {

// Reads the chosen parts out of the device, then asks where to save them and
// writes the image file. Reports through `window` and returns what happened:
// Done (bytes: the file's length), Cancelled or SaveFailed at Save (with
// the system's reason), or DeviceFailed at the failing step.
Outcome RunReadBack(Device& device, WindowOps& window);

}  // namespace vestrel
