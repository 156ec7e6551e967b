#pragma once
// Two backends tried in order: a chip is listed when either lists it and is
// opened through the first that opens it. The `auto` choice puts FTDI's D2XX
// library first and libusb second: the vendor's library cannot open a chip
// while a kernel driver (ftdi_sio) holds it, libusb detaches the driver.
//
// A chip with a serial number is the same chip to both: either opens it by
// that number. A location means something to the backend that gave it only
// (FTDI's location id is not libusb's port path), so a chip without a
// serial number belongs to one backend, which alone opens it: the second's
// when the second lists chips (it sees every chip, held by a kernel driver
// or not), else the first's. Neither ever opens another chip in its place.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/port/backend.h"

namespace vestrel {

class FallbackBackend final : public Backend {
 public:
  FallbackBackend(std::unique_ptr<Backend> first, std::unique_ptr<Backend> second)
      : first_(std::move(first)), second_(std::move(second)) {}

  std::string Name() const override { return "auto"; }
  // The first's chips with serial numbers, then those of the second's whose
  // serial numbers the first did not list, then the chips without one as
  // above.
  Result<std::vector<ChipInfo>> Enumerate(const std::string& description) override;
  PortChannel MakeChannel(const ChipKey& chip) override;

 private:
  std::unique_ptr<Backend> first_;
  std::unique_ptr<Backend> second_;
  // The locations of the chips the last listing gave, and whether the
  // second backend listed each.
  std::mutex mutex_;
  std::map<std::string, bool> locations_;
};

}  // namespace vestrel
