#pragma once
// The chips reached through libusb-1.0 directly (Linux), with the vendor
// driver's read behaviour (libusb_port.h). Needs read and write access to
// the chip's USB device node: see packaging/udev/60-vestrel.rules.

#include "link/port/backend.h"

namespace vestrel {

class LibusbBackend final : public Backend {
 public:
  std::string Name() const override { return "libusb"; }
  // Every FTDI chip (vendor 0x0403, any product id) with this product
  // string; its location is its port path ("1-4.2").
  Result<std::vector<ChipInfo>> Enumerate(const std::string& description) override;
  PortChannel MakeChannel(const ChipKey& chip) override;
  // libusb's hot-plug events (libusb_chip_watch.h).
  Result<std::unique_ptr<ChipWatch>> WatchChips(const std::string& description) override;
};

}  // namespace vestrel
