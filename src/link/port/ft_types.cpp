/*
 * Maps a port status to its constant's name for diagnostics. The names are string literals, so
 * callers neither free them nor run into null; a status outside the enum, such as 7, gives
 * "FT_STATUS(unknown)".
 */
#include "link/port/ft_types.h"

namespace vestrel {

const char* FtStatusName(FT_STATUS status) {
  switch (status) {
    case FT_OK:
      return "FT_OK";
    case FT_INVALID_HANDLE:
      return "FT_INVALID_HANDLE";
    case FT_DEVICE_NOT_FOUND:
      return "FT_DEVICE_NOT_FOUND";
    case FT_DEVICE_NOT_OPENED:
      return "FT_DEVICE_NOT_OPENED";
    case FT_IO_ERROR:
      return "FT_IO_ERROR";
    case FT_INSUFFICIENT_RESOURCES:
      return "FT_INSUFFICIENT_RESOURCES";
    case FT_INVALID_PARAMETER:
      return "FT_INVALID_PARAMETER";
    case FT_OTHER_ERROR:
      return "FT_OTHER_ERROR";
    default:
      return "FT_STATUS(unknown)";
  }
}

}  // namespace vestrel
