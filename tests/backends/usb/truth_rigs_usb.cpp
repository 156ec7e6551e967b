// The truth table on the libusb port against the emulated FT232R under
// umockdev, in real time: a live chip (a status packet every latency
// period) and a quiet one (nothing at all while idle).

#include <gtest/gtest.h>

#include "backends/libusb/libusb_backend.h"
#include "backends/usb/emulated_usb_device.h"
#include "backends/usb/port_truth_table.h"

namespace vestrel::truth {
namespace {

class UsbRig final : public PortRig {
 public:
  UsbRig(sim::LoaderConfig loader, bool quiet) : device_(loader) {
    std::string why;
    if (!device_.Ready(&why)) {
      ADD_FAILURE() << why;
      return;
    }
    device_.Locked([quiet](sim::LoaderModel&, usbtest::EmulatedFtdi& chip) {
      chip.SetQuietWhenIdle(quiet);
      return 0;
    });
    channel_ = LibusbBackend().MakeChannel({});
  }
  ~UsbRig() override { channel_ = {}; }  // the port goes before the device
  D2xxPort& Port() override { return *channel_.port; }
  Sleeper& Waiter() override { return waiter_; }
  void AddFault(const sim::Fault& fault) override {
    device_.Locked([&](sim::LoaderModel& loader, usbtest::EmulatedFtdi&) {
      loader.Faults().Add(fault);
      return 0;
    });
  }
  bool Ready() const { return channel_.port != nullptr; }

 private:
  usbtest::EmulatedUsbDevice device_;
  PortChannel channel_;
  SystemSleeper waiter_;
};

std::unique_ptr<PortRig> Make(sim::LoaderConfig loader, bool quiet) {
  auto rig = std::make_unique<UsbRig>(loader, quiet);
  if (!rig->Ready()) return nullptr;
  return rig;
}
std::unique_ptr<PortRig> MakeLive(sim::LoaderConfig loader) {
  return Make(loader, false);
}
std::unique_ptr<PortRig> MakeQuiet(sim::LoaderConfig loader) {
  return Make(loader, true);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Ports, PortTruthTable,
                         ::testing::Values(RigKind{"LibusbOnALiveChip", &MakeLive},
                                           RigKind{"LibusbOnAQuietChip", &MakeQuiet}),
                         [](const ::testing::TestParamInfo<RigKind>& info) { return info.param.name; });

}  // namespace vestrel::truth
