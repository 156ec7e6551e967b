#pragma once
// Choosing the USB backend by name, for the front ends.

#include <memory>
#include <string>

#include "link/port/backend.h"

namespace vestrel {

// `choice`: "auto" (the vendor's D2XX library when it loads, else libusb,
// else libftdi), "d2xx", "libusb" or "libftdi". Returns nullptr when the choice cannot be had (the
// library is missing, libftdi was not built in, or the name is unknown).
// *diagnostics (when given) receives a line on what was chosen and why,
// including the loader's reason when D2XX could not be loaded.
std::unique_ptr<Backend> MakeUsbBackend(const std::string& choice, std::string* diagnostics);

}  // namespace vestrel
