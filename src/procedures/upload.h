#pragma once
// The upload ("Загрузка"): the body of the window's Button1Click.

#include <cstdint>
#include <span>

#include "core/outcome.h"
#include "procedures/device.h"
#include "procedures/window_ops.h"

namespace vestrel {

// What a front end adds to the window's upload. The window runs it with
// neither, as it always has.
struct UploadOptions {
  // Refuse a file made for the other loader generation than the one that
  // answered the version probe (the start-up's or the upload's own), before
  // the first memory command: FileRefused at CheckFile, refusal
  // OtherGeneration, `version` the device's.
  bool CheckGeneration = false;
  // Image loader: read each written image back whole and compare it, so that
  // "Запись и проверка закончена" holds as it does on the block loader. A
  // failed read ends DeviceFailed at ReadProgramImage or ReadSettingsImage, a
  // difference at CompareProgram or CompareSettings with the `offset` of the
  // first byte that reads back wrong.
  bool ReadBackImages = false;
};

// Asks for a file, reads it once, and loads its chosen parts into the
// device: block loader erase, erase check, write and read back; image loader
// whole images. Reports through `window` and returns what happened: Done,
// Cancelled at ChooseFile, FileRefused at OpenFile or CheckFile, or
// DeviceFailed at the failing step. The device's CurrentHeader takes the
// file's header (not when the file is refused for its generation).
Outcome RunUpload(Device& device, WindowOps& window, const UploadOptions& options = {});

// The same for a file that the front end has already read (and checked):
// `image` is its first bytes, up to ImageBufferSize of them (any beyond are
// not used). No dialog is shown and no file is opened, so the bytes loaded,
// compared and reported are exactly these.
Outcome RunUpload(Device& device, WindowOps& window, std::span<const std::uint8_t> image,
                  const UploadOptions& options = {});

}  // namespace vestrel
