/*
 * Finds the erase sector around an address: the three small sectors by range tests, all others by
 * masking, so 0x13FF gives start 0x1200, size 0x200.
 */
#include "backends/sim/flash_layout.h"

namespace vestrel::sim {

namespace {
constexpr std::uint32_t LargeSector = 0x200;
}  // namespace

FlashSector SectorContaining(std::uint16_t address) {
  if (address >= 0x1000 && address < 0x1080) return {0x1000, 0x80};
  if (address >= 0x1080 && address < 0x1100) return {0x1080, 0x80};
  if (address >= 0x1100 && address < 0x1200) return {0x1100, 0x100};
  return {static_cast<std::uint32_t>(address) & ~(LargeSector - 1), LargeSector};
}

}  // namespace vestrel::sim
