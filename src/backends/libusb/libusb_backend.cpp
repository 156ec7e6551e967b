/*
 * Lists chips in a libusb context that exists only during the call, and makes the port or the
 * hot-plug watch for later use. Results are copied into plain values, so they remain usable after
 * libusb_exit. Failures travel as reasons inside the Result.
 */
#include "backends/libusb/libusb_backend.h"

#include <libusb.h>

#include "backends/libusb/libusb_chip_watch.h"
#include "backends/libusb/libusb_discovery.h"
#include "backends/libusb/libusb_port.h"

namespace vestrel {

namespace {
// The chips described `description` on the bus of `context`.
Result<std::vector<ChipInfo>> ListChips(libusb_context* context, const std::string& description) {
  libusb::ChipList chips;
  if (const Status found = chips.Find(context); !found) return Failure{found.Reason()};
  std::vector<ChipInfo> matching;
  for (const auto& chip : chips.Chips())
    if (chip.Description == description) matching.push_back(ChipInfo{chip.Description, chip.Serial, chip.Location});
  // Being unable to read some chips is a failure only when none matched; no chips at all gives an
  // empty list.
  if (matching.empty() && !chips.Unreadable().empty())
    return Failure{"FTDI chips whose strings could not be read: " + chips.Unreadable()};
  return matching;
}
}  // namespace

Result<std::vector<ChipInfo>> LibusbBackend::Enumerate(const std::string& description) {
  libusb_context* context = nullptr;
  const int rc = libusb_init(&context);
  if (rc != 0) return Failure{libusb::Describe("libusb_init", rc)};
  Result<std::vector<ChipInfo>> chips = ListChips(context, description);
  // ListChips has returned by now, so its ChipList is destroyed before the context it searched.
  libusb_exit(context);
  return chips;
}

PortChannel LibusbBackend::MakeChannel(const ChipKey& chip) {
  return PortChannel{std::make_unique<LibusbPort>(chip), std::make_unique<SystemSleeper>()};
}

Result<std::unique_ptr<ChipWatch>> LibusbBackend::WatchChips(const std::string& description) {
  Result<std::unique_ptr<LibusbChipWatch>> watch = LibusbChipWatch::Make(description);
  if (!watch) return watch.Error();
  return std::unique_ptr<ChipWatch>(std::move(watch).Value());
}

}  // namespace vestrel
