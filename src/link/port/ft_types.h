#pragma once
// Types of the D2XX-shaped port interface. These are our own declarations,
// written from the documented behaviour of FTDI's D2XX library; the status
// values follow its documented numbering so a D2XX backend passes them on
// unchanged.

#include <cstdint>

namespace vestrel {

using FT_STATUS = std::uint32_t;
// An open chip. 0 means "no chip open"; every backend hands out non-zero
// handles only.
using FT_HANDLE = std::uintptr_t;

enum : FT_STATUS {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_OTHER_ERROR = 18,
};

// FT_OpenEx flags.
inline constexpr std::uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr std::uint32_t FT_OPEN_BY_DESCRIPTION = 2;
inline constexpr std::uint32_t FT_OPEN_BY_LOCATION = 4;

// FT_Purge mask bits.
inline constexpr std::uint32_t FT_PURGE_RX = 1;
inline constexpr std::uint32_t FT_PURGE_TX = 2;

// Human-readable name of a status, for diagnostics.
const char* FtStatusName(FT_STATUS status);

}  // namespace vestrel
