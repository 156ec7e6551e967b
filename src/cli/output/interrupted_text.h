#pragma once
// What the command line says of a run stopped by Ctrl+C or a termination
// request: where it stopped, and what the device holds now (the operator's
// next move).

#include <string>

#include "core/device_state.h"
#include "core/outcome.h"

namespace vestrel::cli {

// "interrupted at erase, address 0x1400".
std::string InterruptedText(const Outcome& outcome);

// "program memory partly erased: upload again", "device unchanged: nothing
// was written", ...
std::string DeviceStateText(DeviceState state);

}  // namespace vestrel::cli
