#pragma once
// Where the window's device comes from: USB in normal use (the backend
// factory's "auto"), the simulated device (paced in real time) for
// demonstrations, both made by the backend factory.

#include <memory>

#include "link/port/backend.h"

namespace vestrel::qt {

enum class DeviceChoice { Usb, SimulatedBlockLoader, SimulatedImageLoader };

struct DeviceSource {
  std::unique_ptr<vestrel::Backend> Backend;  // owns the chips behind the channel; may be empty
  PortChannel Channel;                        // always has a port and a sleeper
};

// Never fails: without a way of reaching chips the port finds no chip, and
// gives the reason as its LastErrorText().
[[nodiscard]] DeviceSource OpenDeviceSource(DeviceChoice choice);

}  // namespace vestrel::qt
