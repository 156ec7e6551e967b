#pragma once
// The block loader's erase plan: sector by sector from `start` up to `end`.
//
//   erase command   address                     step to the next
//   1st             0x1000                      0x80
//   2nd             0x1080                      0x80
//   3rd             0x1100                      0x100
//   4th and on      0x1200, 0x1400, ...         0x200
//
// The three small sectors are taken only when the range starts at 0x1000;
// any other start is walked in steps of 0x200 from the start itself. `end`
// should not exceed 0xFE00: the walk never sends a sector at or above that
// limit (from a multiple of 0x200 the 16-bit walk would wrap to 0 there), so
// a larger end is erased up to the limit only and start is left below end.

#include <cstdint>

#include "link/usbtbp.h"
#include "progress/cancel_token.h"

namespace vestrel {

inline constexpr std::uint16_t EraseWalkLimit = 0xFE00;

// Returns 1 when every sector command succeeded (start then holds the first
// walked address not below end), 0 at the first failure (start holds the
// failing sector's address, DeviceLink.LastResult its code). With `stop`, a
// run asked to stop sends no further sector: 0, start and `stop` holding the
// first sector not sent, LastResult untouched.
int EraseRange(Usbtbp& link, std::uint16_t& start, const std::uint16_t& end, StopPoint* stop = nullptr);

}  // namespace vestrel
