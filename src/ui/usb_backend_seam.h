#pragma once
// The USB backend the window uses in normal use, or none when this build
// has no way of reaching USB chips.

#include <memory>
#include <string>

#include "link/port/backend.h"

namespace vestrel::qt {

std::unique_ptr<Backend> MakeUsbBackendForWindow(std::string* note);

}  // namespace vestrel::qt
