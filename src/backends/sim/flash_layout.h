#pragma once
// Sector layout of the block loader's program memory (flash).
//
//   0x1000..0x107F   128-byte sector
//   0x1080..0x10FF   128-byte sector
//   0x1100..0x11FF   256-byte sector
//   everywhere else  512-byte sectors aligned on 512 (0x0000, 0x0200, ...,
//                    0x1200, 0x1400, ..., 0xFE00)
//
// An erase command names any address inside a sector and erases that whole
// sector; an address that is not a sector's first byte is not refused.

#include <cstdint>

namespace vestrel::sim {

struct FlashSector {
  std::uint32_t Start = 0;
  std::uint32_t Size = 0;
};

FlashSector SectorContaining(std::uint16_t address);

}  // namespace vestrel::sim
