#pragma once
// Where the window's device comes from: USB (FTDI's D2XX library) in normal
// use, the simulated device (paced in real time) for demonstrations.

#include <memory>

#include "link/port/backend.h"

namespace vestrel::win32 {

enum class DeviceChoice { Usb, SimulatedBlockLoader, SimulatedImageLoader };

struct DeviceSource {
  std::unique_ptr<Backend> Owner;  // owns the chips behind the channel; may be empty
  PortChannel Channel;             // always has a port and a sleeper
};

// Never fails: without D2XX the port finds no chip, and the window then
// says "Устройство не подключено".
[[nodiscard]] DeviceSource OpenDeviceSource(DeviceChoice choice);

// "--simulate" and "--simulate=image" choose the simulated device; any other
// argument is ignored.
[[nodiscard]] DeviceChoice ChoiceFromArguments(int count, wchar_t** arguments);

}  // namespace vestrel::win32
