#pragma once
// The link record of one device.

#include <cstdint>

#include "link/port/ft_types.h"
#include "link/result_code.h"

namespace vestrel {

struct TDeviceLink {
  FT_HANDLE Handle = 0;          // 0 while no link is open
  FT_STATUS LastStatus = FT_OK;  // last FT_OpenEx, or last FT_Write/FT_Read of an exchange
  std::uint8_t Latency = 0;      // latency timer read back after configuration
  std::uint8_t Version = 0;      // loader version from the last successful cmdGetVersion
  ResultCode LastResult = rcOk;  // result of the last device operation, stored by its caller
};

}  // namespace vestrel
