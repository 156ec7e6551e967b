// Chips plugged into and pulled from the emulated bus, as libusb's hot-plug
// events tell the libusb backend's watch.

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "backends/libusb/libusb_backend.h"
#include "backends/sim/loaders.h"
#include "backends/usb/emulated_usb_device.h"
#include "line/production_line.h"
#include "link/commands.h"
#include "link/usbtbp.h"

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

// A pogo pin that bounces while a unit's last exchange is on: the board
// leaves the bus and comes back before the unit has ended. It is taken
// again once that unit has ended, not dropped.
TEST(LibusbChipWatch, ABoardThatBouncesAtTheEndOfItsUnitIsTakenAgain) {
  EmulatedUsbBus bus;
  auto board =
      std::make_unique<EmulatedUsbDevice>(bus, 1, sim::BlockLoader(), ChipStrings{"FTDI", "USB TBP-572", "TBP00007"});
  ASSERT_TRUE(board->Ready());
  LibusbBackend backend;
  const auto watched = backend.WatchChips("USB TBP-572");
  ASSERT_TRUE(watched) << watched.Reason();

  class Bouncing final : public LineWorker {
   public:
    Bouncing(LibusbBackend& backend, EmulatedUsbBus& bus, std::unique_ptr<EmulatedUsbDevice>& board)
        : backend_(backend), bus_(bus), board_(board) {}
    bool Work(std::size_t unit, const ChipInfo& chip) override {
      bool ok = false;
      {
        PortChannel channel = backend_.MakeChannel(KeyOf(chip));
        Usbtbp link(*channel.Port, *channel.Sleeper);
        ok = link.OpenLink() && link.ReadLoaderVersion() == rcOk;
        link.CloseLink();
      }
      if (unit == 1) {
        // Out and back in while the unit is still on; its end waits until
        // the bus has told both.
        board_->Unplug();
        board_.reset();
        board_ = std::make_unique<EmulatedUsbDevice>(bus_, 1, sim::BlockLoader(),
                                                     ChipStrings{"FTDI", "USB TBP-572", "TBP00007"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return false;  // the bounce broke its last exchange
      }
      return ok;
    }
    void Report(std::size_t unit, const ChipInfo& chip, bool ok, bool unplugged) override {
      Reports.push_back(std::to_string(unit) + " " + chip.Serial + (ok ? " ok" : " failed") +
                        (unplugged ? " unplugged" : ""));
    }
    std::vector<std::string> Reports;

   private:
    LibusbBackend& backend_;
    EmulatedUsbBus& bus_;
    std::unique_ptr<EmulatedUsbDevice>& board_;
  } worker(backend, bus, board);

  LineSettings settings;
  settings.Count = 2;
  // A line that dropped the board would wait for a second unit for ever.
  CancelToken stop;
  settings.Stop = &stop;
  std::promise<void> ended;
  std::thread watchdog([&stop, done = ended.get_future()] {
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) stop.Cancel();
  });
  const LineSummary summary = RunLine(**watched, worker, settings);
  ended.set_value();
  watchdog.join();
  EXPECT_EQ(worker.Reports, (std::vector<std::string>{"1 TBP00007 failed unplugged", "2 TBP00007 ok"}));
  EXPECT_EQ(summary.Taken, 2u);
}

}  // namespace
}  // namespace vestrel
