#pragma once
// The one place where the command line asks for a USB backend.

#include <memory>
#include <string>

#include "link/port/backend.h"

namespace vestrel::cli {

// `choice` is auto, libftdi or d2xx. Returns no backend, with the reason in
// *diagnostics, when none of the choice can be made.
std::unique_ptr<Backend> MakeUsbBackendFor(const std::string& choice, std::string* diagnostics);

// Whether this build carries the USB backends at all.
bool UsbBackendsBuiltIn();

}  // namespace vestrel::cli
