#pragma once
// Proving a block-loader write: the range is read back into a scratch buffer
// and compared with what was written.

#include <cstdint>
#include <span>

#include "link/usbtbp.h"
#include "progress/cancel_token.h"
#include "progress/progress.h"

namespace vestrel {

enum class RangeResult {
  Same,        // every byte matched
  ReadFailed,  // a block read failed; its code is in DeviceLink.LastResult
  Differs,     // `Address` holds the first device address that reads back wrong
  TooLong,     // longer than the scratch buffer: nothing was read
};

struct RangeCheck {
  RangeResult Result = RangeResult::Same;
  std::uint16_t Address = 0;
};

// Reads `expected.size()` bytes (at most 65535) from `address` and compares
// them. A run stopped through `stop` ends as ReadFailed, with `stop` set.
RangeCheck VerifyProgramRange(Usbtbp& link, Progress& progress, std::span<const std::uint8_t> expected,
                              std::uint16_t address, StopPoint* stop = nullptr);
RangeCheck VerifySettingsRange(Usbtbp& link, Progress& progress, std::span<const std::uint8_t> expected,
                               std::uint16_t address, StopPoint* stop = nullptr);

}  // namespace vestrel
