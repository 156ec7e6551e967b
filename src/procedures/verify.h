#pragma once
// Verification: the device's memory compared with an image file, nothing
// written. The block loader is read range by range (the read-back's 128-byte
// reads), the image loader through its whole-image reads; the file's header
// names the generation, as it does for an upload.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/outcome.h"
#include "procedures/device.h"
#include "procedures/window_ops.h"

namespace vestrel {

struct SectionComparison {
  Step Part = Step::None;                   // the read step: ReadTables, ReadProgram, ... ReadSettingsImage
  std::uint32_t DeviceStart = 0;            // first device address compared (image offset for whole images)
  std::size_t Length = 0;                   // bytes compared
  std::optional<std::uint32_t> Difference;  // first differing device address
};

struct VerifyReport {
  // Done when every chosen part was read (whether or not it matched);
  // FileRefused when an upload of the chosen parts would refuse the file;
  // else DeviceFailed at the failing read, with the read-back's texts.
  vestrel::Outcome Outcome;
  std::vector<SectionComparison> Sections;
  bool Same() const;
};

// `image` is the file's first bytes (all of them up to the image buffer's
// size). Block-loader settings are compared from address 10, as an upload
// writes them. Announcements and progress go to `window` as the read-back's.
VerifyReport RunVerify(Device& device, WindowOps& window, std::span<const std::uint8_t> image, bool program,
                       bool settings);

}  // namespace vestrel
