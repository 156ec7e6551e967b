#pragma once
// The upload ("Загрузка"): the body of the window's Button1Click.

#include "core/device.h"
#include "core/window_ops.h"

namespace vestrel {

// Asks for a file, reads it, and loads its chosen parts into the device:
// block loader erase, erase check, write and read back; image loader whole
// images. Reports only through `window`. The device's CurrentHeader takes the
// file's header.
void RunUpload(Device& device, WindowOps& window);

// The open dialog's accept handler: records that the operator confirmed a file.
void OpenDialog1CanClose(Device& device, bool& canClose);

// The end text of a successful upload.
inline constexpr const char* TextUploadDone = "Запись и проверка закончена";

}  // namespace vestrel
