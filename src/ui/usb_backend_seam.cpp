#include "ui/usb_backend_seam.h"

#if VESTREL_WINDOW_HAVE_USB
#include "link/backends/select_backend.h"
#endif

namespace vestrel::qt {

std::unique_ptr<Backend> MakeUsbBackendForWindow(std::string* note) {
#if VESTREL_WINDOW_HAVE_USB
  // The vendor's D2XX library when it loads, else libusb.
  return MakeUsbBackend("auto", note);
#else
  // No USB backend is linked into this build: the window runs without a
  // chip and reports that the device is not connected.
  if (note != nullptr) *note = "no USB backend in this build";
  return nullptr;
#endif
}

}  // namespace vestrel::qt
