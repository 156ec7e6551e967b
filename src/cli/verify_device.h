#pragma once
// Comparing a device's memory with an image file without writing anything:
// block loader range by range (the same 128-byte reads as the read-back),
// image loader through its whole-image reads. The file's header names the
// generation, as it does for an upload.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image_header.h"
#include "core/device.h"
#include "core/window_ops.h"

namespace vestrel::cli {

struct SectionComparison {
  std::string name;                         // tables, program, settings
  std::string memory;                       // program or settings memory
  std::uint32_t deviceStart = 0;            // first device address compared (image offset for whole images)
  std::size_t length = 0;                   // bytes compared
  std::optional<std::uint32_t> difference;  // first differing device address
};

struct VerifyOutcome {
  bool readAll = false;  // every chosen section was read; else `status` says where it stopped
  std::vector<SectionComparison> sections;
  bool Same() const;
};

// `image` holds the file's first bytes (`length` of them, header included);
// the caller has made sure that the chosen parts lie within them. Block
// loader settings are compared from address 10, as an upload writes them.
// Status texts and progress go to `window` as the read-back reports them.
VerifyOutcome VerifyDevice(Device& device, WindowOps& window, const std::uint8_t* image, std::size_t length,
                           bool program, bool settings);

}  // namespace vestrel::cli
