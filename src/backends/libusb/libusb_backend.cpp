#include "backends/libusb/libusb_backend.h"

#include <libusb.h>

#include "backends/libusb/libusb_chip_watch.h"
#include "backends/libusb/libusb_discovery.h"
#include "backends/libusb/libusb_port.h"

namespace vestrel {

std::vector<ChipInfo> LibusbBackend::Enumerate(const std::string& description, std::string* error) {
  std::vector<ChipInfo> result;
  libusb_context* context = nullptr;
  const int rc = libusb_init(&context);
  if (rc != 0) {
    if (error != nullptr) *error = libusb::Describe("libusb_init", rc);
    return result;
  }
  {
    libusb::ChipList chips;
    if (chips.Find(context, error)) {
      for (const auto& chip : chips.Chips())
        if (chip.Description == description) result.push_back(ChipInfo{chip.Description, chip.Serial});
      if (result.empty() && error != nullptr && !chips.Unreadable().empty())
        *error = "FTDI chips whose strings could not be read: " + chips.Unreadable();
    }
  }
  libusb_exit(context);
  return result;
}

PortChannel LibusbBackend::MakeChannel(const std::string& serial) {
  return PortChannel{std::make_unique<LibusbPort>(serial), std::make_unique<SystemSleeper>()};
}

std::unique_ptr<ChipWatch> LibusbBackend::WatchChips(const std::string& description, std::string* error) {
  return LibusbChipWatch::Make(description, error);
}

}  // namespace vestrel
