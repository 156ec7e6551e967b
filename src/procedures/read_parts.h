#pragma once
// The read step that the read-back and the verification share: device parts
// read one after another into a buffer, each new kind of part announced
// ("Чтение программы", "Чтение настроек"), stopping at the first failure.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/outcome.h"
#include "procedures/device.h"
#include "procedures/window_ops.h"

namespace vestrel {

struct PartToRead {
  vestrel::Step Step;     // ReadTables, ReadProgram, ReadSettings (block loader, from `address`),
                          // ReadProgramImage, ReadSettingsImage (image loader, whole)
  std::uint16_t Address;  // block loader: the first device address
  std::size_t Length;     // block loader: at most 65535; image loader: the image's length
};

// Reads `parts` back to back into `into`. Done with `bytes` the bytes read,
// or DeviceFailed at the failing part's step with its code (for a failed
// block-loader settings read also the bytes received and their sum).
// Parts that do not fit `into` are refused as a failed read. A run asked to
// stop (the device's CancelToken) sends no further read and ends Interrupted
// at the part's step, with the first address not read.
Outcome ReadParts(Device& device, WindowOps& window, Procedure procedure, std::span<const PartToRead> parts,
                  std::span<std::uint8_t> into);

}  // namespace vestrel
