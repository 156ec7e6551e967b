#pragma once
// An image file read for checking before anything is sent to a device, and
// the reasons an upload of some parts of it would be refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_header.h"

namespace vestrel::cli {

struct CheckedImage {
  bool opened = false;
  std::string error;                 // why it could not be opened or read
  std::vector<std::uint8_t> bytes;   // the first ImageBufferSize bytes at most
  std::uintmax_t fileSize = 0;       // the whole file's size
  bool hasHeader = false;
  TImageHeader header{};
};

CheckedImage ReadImageForCheck(const std::string& path);

// The status text with which an upload of the chosen parts would refuse the
// file (the upload's own length tests and the format limits), or "" when it
// would go ahead.
std::string UploadRefusal(const CheckedImage& image, bool program, bool settings);

}  // namespace vestrel::cli
