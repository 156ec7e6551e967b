#include "transfer/verification.h"

#include <algorithm>
#include <memory>

#include "image/image_header.h"
#include "transfer/block_transfers.h"

namespace vestrel {

namespace {

using RangeReader = int (*)(Usbtbp&, Progress&, std::span<std::uint8_t>, std::uint16_t, StopPoint*);

RangeCheck VerifyRange(Usbtbp& link, Progress& progress, RangeReader read, std::span<const std::uint8_t> expected,
                       std::uint16_t address, StopPoint* stop) {
  // Ranges longer than the scratch buffer are refused by the upload before
  // anything is written; this guard keeps the buffer bound regardless, and
  // names the file's section, not the link, as the cause.
  if (expected.size() > VerifyBufferSize) return RangeCheck{RangeResult::TooLong, address};
  auto scratch = std::make_unique<std::uint8_t[]>(VerifyBufferSize);
  if (read(link, progress, std::span<std::uint8_t>(scratch.get(), expected.size()), address, stop) == 0)
    return RangeCheck{RangeResult::ReadFailed, address};
  const auto differs = std::mismatch(expected.begin(), expected.end(), scratch.get());
  if (differs.first == expected.end()) return RangeCheck{};
  const auto index = static_cast<std::uint16_t>(differs.first - expected.begin());
  // Block addresses wrap at 16 bits.
  return RangeCheck{RangeResult::Differs, static_cast<std::uint16_t>(address + index)};
}

}  // namespace

RangeCheck VerifyProgramRange(Usbtbp& link, Progress& progress, std::span<const std::uint8_t> expected,
                              std::uint16_t address, StopPoint* stop) {
  return VerifyRange(link, progress, &ReadProgramRange, expected, address, stop);
}

RangeCheck VerifySettingsRange(Usbtbp& link, Progress& progress, std::span<const std::uint8_t> expected,
                               std::uint16_t address, StopPoint* stop) {
  return VerifyRange(link, progress, &ReadSettingsRange, expected, address, stop);
}

}  // namespace vestrel
