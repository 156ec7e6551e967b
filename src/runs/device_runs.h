#pragma once
// A run on one device or on several at once. Each device gets its own
// Device (link record, frame buffers, current header), is opened and probed
// as the window's start-up does, has the work done on it (on its own thread
// when there are several), and is left as the window's "Выход" leaves it:
// disconnect command, then the link closed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/outcome.h"
#include "link/port/backend.h"
#include "procedures/device.h"
#include "progress/cancel_token.h"
#include "runs/device_targets.h"

namespace vestrel {

struct DeviceSettings {
  const CancelToken* Cancel = nullptr;  // the stop request every device obeys
  std::uint8_t LatencyMs = 16;          // the chip's latency timer
  bool EventChar = true;                // replies sent on their check byte (Usbtbp::UseEventChar)
};

// One device while the work runs on it.
struct DeviceRun {
  std::size_t Slot;  // the target's index
  const DeviceTarget& Target;
  Device& Unit;
  const Outcome& Startup;  // Done with the version, or DeviceFailed at Version
};

// Called for each device once it is made, before its link opens (to attach
// a frame observer, say). On the caller's thread, in target order.
using PrepareDevice = std::function<void(std::size_t slot, Device& device)>;
// The work on a device whose link opened, whatever its version probe said.
using DeviceWork = std::function<void(DeviceRun& run)>;

// How a device's run began: the start-up outcome and what its port said.
struct DeviceStart {
  Outcome Startup;
  // The link could not be opened: the port's own reason (no such chip, no
  // permission, a kernel driver holds it, ...); empty when it opened.
  std::string PortReason;
  // The link opened: how, when the port says (e.g. through libusb because
  // FTDI's library could not open the chip); usually empty.
  std::string PortNote;
};

// Opens the chip of `target`, probes it, does `work` unless the link could
// not be opened, then disconnects and closes.
[[nodiscard]] DeviceStart RunOnDevice(Backend& backend, const DeviceTarget& target, std::size_t slot,
                                      const DeviceSettings& settings, const PrepareDevice& prepare,
                                      const DeviceWork& work);

// The same on every target, each on its own thread when there are several;
// returns when all have ended, with their starts in target order.
[[nodiscard]] std::vector<DeviceStart> RunOnDevices(Backend& backend, const std::vector<DeviceTarget>& targets,
                                                    const DeviceSettings& settings, const PrepareDevice& prepare,
                                                    const DeviceWork& work);

}  // namespace vestrel
