#pragma once
// Block-loader memory ranges moved in blocks: reads of 128 bytes, writes of
// 121 bytes (a 128-byte request frame), in rising address order, stopping at
// the first block that fails. Each block's code goes into
// DeviceLink.LastResult; the progress position grows by each block's bytes.
// Return 1 when every block succeeded, 0 at the first failure. With `stop`,
// a run asked to stop sends no further block: 0, LastResult untouched, and
// `stop` holds the first address not sent. A range's count is its span's size;
// a span longer than a 16-bit count can hold sends nothing: 0, rcWriteFailed.

#include <cstdint>
#include <span>

#include "link/usbtbp.h"
#include "progress/cancel_token.h"
#include "progress/progress.h"

namespace vestrel {

inline constexpr std::uint16_t ReadBlockSize = 128;
inline constexpr std::uint16_t WriteBlockSize = 121;

inline constexpr std::size_t MaxRangeLength = 0xFFFF;

int ReadProgramRange(Usbtbp& link, Progress& progress, std::span<std::uint8_t> destination, std::uint16_t address,
                     StopPoint* stop = nullptr);
int ReadSettingsRange(Usbtbp& link, Progress& progress, std::span<std::uint8_t> destination, std::uint16_t address,
                      StopPoint* stop = nullptr);
int WriteProgramRange(Usbtbp& link, Progress& progress, std::span<const std::uint8_t> source, std::uint16_t address,
                      StopPoint* stop = nullptr);
int WriteSettingsRange(Usbtbp& link, Progress& progress, std::span<const std::uint8_t> source, std::uint16_t address,
                       StopPoint* stop = nullptr);

}  // namespace vestrel
