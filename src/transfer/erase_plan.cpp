#include "transfer/erase_plan.h"

#include "image/image_header.h"

namespace vestrel {

namespace {
constexpr std::uint16_t SectorStep = 0x200;

bool EraseOne(Usbtbp& link, std::uint16_t address, StopPoint* stop) {
  if (stop != nullptr && stop->StopBefore(address)) return false;
  link.DeviceLink.LastResult = link.EraseSector(address);
  return link.DeviceLink.LastResult == rcOk;
}
}  // namespace

int EraseRange(Usbtbp& link, std::uint16_t& start, const std::uint16_t& end, StopPoint* stop) {
  if (start == TableBase) {
    for (const std::uint16_t small : {std::uint16_t{0x1000}, std::uint16_t{0x1080}, std::uint16_t{0x1100}}) {
      start = small;
      if (!EraseOne(link, start, stop)) return 0;
    }
    start = 0x1200;
  }
  // From a multiple of 512 the 16-bit walk would reach the limit and wrap to
  // 0; it stops there instead, whatever end says.
  while (end > start && start < EraseWalkLimit) {
    if (!EraseOne(link, start, stop)) return 0;
    start = static_cast<std::uint16_t>(start + SectorStep);
  }
  return 1;
}

}  // namespace vestrel
