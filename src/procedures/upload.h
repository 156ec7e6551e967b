#pragma once
// The upload ("Загрузка"): the body of the window's Button1Click.

#include "procedures/device.h"
#include "core/outcome.h"
#include "procedures/window_ops.h"

namespace vestrel {

// Asks for a file, reads it, and loads its chosen parts into the device:
// block loader erase, erase check, write and read back; image loader whole
// images. Reports through `window` and returns what happened: Done,
// Cancelled at ChooseFile, FileRefused at OpenFile or CheckFile, or
// DeviceFailed at the failing step. The device's CurrentHeader takes the
// file's header.
Outcome RunUpload(Device& device, WindowOps& window);

}  // namespace vestrel
