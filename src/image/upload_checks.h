#pragma once
// What an upload of the chosen parts asks of an image file. A file that
// fails is refused before the first memory command, so that nothing the file
// did not supply is ever sent and no buffer is read past its end.

#include <cstddef>
#include <cstdint>

#include "image/image_header.h"

namespace vestrel {

enum class UploadRefusal {
  None,
  ShorterThanHeader,    // fewer than 8 bytes
  NoProgram,            // the program part is chosen and ProgramLength is 0
  NoSettings,           // the settings are chosen and SettingsLength is 0
  ShorterThanDeclared,  // a chosen section runs past the file's end
  SettingsTooShort,     // block loader: settings of fewer than 10 bytes
  SectionTooLong,       // block loader: a range longer than the read-back scratch
  OtherGeneration,      // made for the other loader generation than the device's
};

// The first reason, in the order the block loader's upload tests them, why
// an upload of the chosen parts of a file of `bytesRead` bytes with header
// `header` cannot go ahead; None when it can.
[[nodiscard]] UploadRefusal CheckUpload(const TImageHeader& header, std::size_t bytesRead, bool program, bool settings);

// OtherGeneration when a file with header version `fileVersion` is for the
// other loader generation than the loader that reported `deviceVersion`;
// None when both are block loaders or both image loaders.
[[nodiscard]] UploadRefusal CheckGeneration(std::uint16_t fileVersion, std::uint8_t deviceVersion);

}  // namespace vestrel
