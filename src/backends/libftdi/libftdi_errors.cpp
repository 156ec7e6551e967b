#include "backends/libftdi/libftdi_errors.h"

#include <ftdi.h>

namespace vestrel::libftdi {

namespace {
// libftdi's code for "no usb device handle" on every operation that needs one.
constexpr int NoDeviceHandle = -666;
// ftdi_usb_open_dev: libusb_open failed (permissions), claim failed (another
// driver or program holds the chip).
constexpr int OpenFailed = -4;
constexpr int ClaimFailed = -5;
constexpr int DeviceNotFound = -3;
}  // namespace

FT_STATUS StatusFor(Operation operation, int code) {
  if (code >= 0) return FT_OK;
  if (code == NoDeviceHandle) return FT_INVALID_HANDLE;
  switch (operation) {
    case Operation::Open:
      if (code == DeviceNotFound) return FT_DEVICE_NOT_FOUND;
      if (code == OpenFailed || code == ClaimFailed) return FT_DEVICE_NOT_OPENED;
      return FT_DEVICE_NOT_OPENED;
    case Operation::Transfer:
    case Operation::Control:
      return FT_IO_ERROR;
    case Operation::Close:
      return FT_OTHER_ERROR;
  }
  return FT_OTHER_ERROR;
}

std::string DescribeFailure(const char* what, ftdi_context* context, int code) {
  std::string text = what;
  text += ": ";
  const char* own = context != nullptr ? ftdi_get_error_string(context) : nullptr;
  text += (own != nullptr && *own != '\0') ? own : "failed";
  text += " (libftdi code " + std::to_string(code) + ")";
  return text;
}

}  // namespace vestrel::libftdi
