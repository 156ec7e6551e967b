#pragma once
// A way of reaching chips: the simulated device, libusb, or the vendor's
// D2XX library. Front ends pick one by name (backends/factory) and never
// special-case any.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/port/chip_info.h"
#include "link/port/chip_watch.h"
#include "link/port/d2xx_port.h"
#include "link/port/sleeper.h"
#include "result/result.h"

namespace vestrel {

// A port and the sleeper that goes with it (real time for USB, the virtual
// clock for the simulated chip).
struct PortChannel {
  std::unique_ptr<D2xxPort> Port;
  std::unique_ptr<vestrel::Sleeper> Sleeper;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string Name() const = 0;
  // Chips whose USB description equals `description`, or why they cannot
  // be listed.
  virtual Result<std::vector<ChipInfo>> Enumerate(const std::string& description) = 0;
  // A port whose FT_OpenEx (by description) opens the chip of this key (as
  // Enumerate listed it: KeyOf), or the first matching chip when the key is
  // empty. It never opens another chip in place of the one the key names.
  virtual PortChannel MakeChannel(const ChipKey& chip) = 0;
  // Chips described `description` coming and going (chip_watch.h). This
  // one lists the chips every quarter of a second; backends that are told
  // of changes do better. The watch (never nullptr), or why the chips
  // cannot be watched.
  virtual Result<std::unique_ptr<ChipWatch>> WatchChips(const std::string& description);

  // The chip's own modelled time in µs, for time stamps and reports, where
  // the backend models one (simulated chips; the empty key for the first);
  // else empty.
  virtual std::function<std::uint64_t()> DeviceClock(const ChipKey& /*chip*/) { return {}; }
  // Keeps what the backend holds between runs (simulated memories in their
  // state file): done when that went well or there is nothing to keep, else
  // the reason.
  virtual Status SaveState() { return {}; }
};

}  // namespace vestrel
