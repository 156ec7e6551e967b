// Chips plugged into and pulled from the emulated bus, as libusb's hot-plug
// events tell the libusb backend's watch.

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "backends/libusb/libusb_backend.h"
#include "backends/sim/loaders.h"
#include "backends/usb/emulated_usb_device.h"

namespace vestrel {
namespace {

using usbtest::ChipStrings;
using usbtest::EmulatedUsbBus;
using usbtest::EmulatedUsbDevice;

// "+SERIAL" or "-SERIAL", or "none" when nothing comes within `ms`.
std::string NextEvent(ChipWatch& watch, std::uint32_t ms = 5000) {
  const auto event = watch.Next(ms);
  if (!event) return "none";
  return (event->Kind == ChipEventKind::Arrived ? "+" : "-") + event->Chip.Serial;
}

TEST(LibusbChipWatch, ReportsTheChipsThereThenEachPluggedAndPulledAndNoOtherFtdiChip) {
  EmulatedUsbBus bus;
  auto first =
      std::make_unique<EmulatedUsbDevice>(bus, 1, sim::BlockLoader(), ChipStrings{"FTDI", "USB TBP-572", "TBP00001"});
  EmulatedUsbDevice other(bus, 2, sim::BlockLoader(), ChipStrings{"FTDI", "FT232R USB UART", "A50285BI"});
  for (const EmulatedUsbDevice* device : {first.get(), &other}) {
    const Status ready = device->Ready();
    ASSERT_TRUE(ready) << ready.Reason();
  }

  LibusbBackend backend;
  const auto watched = backend.WatchChips("USB TBP-572");
  ASSERT_TRUE(watched) << watched.Reason();
  ChipWatch& watch = **watched;
  EXPECT_EQ(NextEvent(watch), "+TBP00001");
  EmulatedUsbDevice second(bus, 3, sim::ImageLoader(), ChipStrings{"FTDI", "USB TBP-572", "TBP00002"});
  EXPECT_EQ(NextEvent(watch), "+TBP00002");
  first->Unplug();
  EXPECT_EQ(NextEvent(watch), "-TBP00001");
  EXPECT_EQ(NextEvent(watch, 300), "none");
  watch.Wake();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(NextEvent(watch, 60000), "none");
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
}

}  // namespace
}  // namespace vestrel
