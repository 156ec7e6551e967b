#pragma once
// Two backends tried in order: a chip is listed when either lists it and is
// opened through the first that opens it. The `auto` choice puts FTDI's D2XX
// library first and libusb second: the vendor's library cannot open a chip
// while a kernel driver (ftdi_sio) holds it, libusb detaches the driver.

#include <memory>
#include <string>
#include <vector>

#include "link/port/backend.h"

namespace vestrel {

class FallbackBackend final : public Backend {
 public:
  FallbackBackend(std::unique_ptr<Backend> first, std::unique_ptr<Backend> second)
      : first_(std::move(first)), second_(std::move(second)) {}

  std::string Name() const override { return "auto"; }
  // The first's chips, then those of the second's whose serial numbers the first did not list.
  Result<std::vector<ChipInfo>> Enumerate(const std::string& description) override;
  PortChannel MakeChannel(const std::string& serial) override;

 private:
  std::unique_ptr<Backend> first_;
  std::unique_ptr<Backend> second_;
};

}  // namespace vestrel
