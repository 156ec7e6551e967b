#include "cli/usb_backend_seam.h"

#ifdef VESTREL_CLI_HAVE_USB_BACKENDS
#include "link/backends/select_backend.h"
#endif

namespace vestrel::cli {

#ifdef VESTREL_CLI_HAVE_USB_BACKENDS

std::unique_ptr<Backend> MakeUsbBackendFor(const std::string& choice, std::string* diagnostics) {
  return MakeUsbBackend(choice, diagnostics);
}

bool UsbBackendsBuiltIn() { return true; }

#else

// SEAM: this build has no USB backend library (vestrel_backends). Every
// device command then fails with the reason below; --simulate still works.
std::unique_ptr<Backend> MakeUsbBackendFor(const std::string& choice, std::string* diagnostics) {
  if (diagnostics != nullptr)
    *diagnostics = "no USB backend in this build (asked for \"" + choice + "\"); use --simulate";
  return nullptr;
}

bool UsbBackendsBuiltIn() { return false; }

#endif

}  // namespace vestrel::cli
