#pragma once
// A truth-table rig on the emulated FT232R under umockdev, in real time,
// with a USB backend: the chip goes on the bus before the backend is made
// (FTDI's library looks at the bus when it is loaded), and the port goes
// before the chip.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "backends/usb/emulated_usb_device.h"
#include "backends/usb/port_truth_table.h"
#include "link/port/backend.h"

namespace vestrel::truth {

class UsbRig final : public PortRig {
 public:
  using MakeBackend = std::function<Result<std::unique_ptr<Backend>>()>;

  UsbRig(sim::LoaderConfig loader, const MakeBackend& make) : device_(loader) {
    if (const Status ready = device_.Ready(); !ready) {
      ADD_FAILURE() << ready.Reason();
      return;
    }
    Result<std::unique_ptr<Backend>> made = make();
    if (!made) {
      ADD_FAILURE() << made.Reason();
      return;
    }
    backend_ = std::move(made).Value();
    channel_ = backend_->MakeChannel({});
  }
  ~UsbRig() override { channel_ = {}; }
  D2xxPort& Port() override { return *channel_.Port; }
  Sleeper& Waiter() override { return waiter_; }
  void AddFault(const sim::Fault& fault) override {
    device_.Locked([&](sim::LoaderModel& loader, usbtest::EmulatedFtdi&) {
      loader.Faults().Add(fault);
      return 0;
    });
  }
  void FailInTransfer(int error) override { device_.FailNextInTransfer(error); }
  void HoldWrites(std::uint32_t acceptBytes, std::uint32_t ms) override {
    device_.Locked([&](sim::LoaderModel&, usbtest::EmulatedFtdi& chip) {
      chip.HoldWrites(acceptBytes, std::chrono::milliseconds(ms));
      return 0;
    });
  }
  std::uint64_t NowUs() override {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  std::optional<std::uint16_t> EventCharOnTheBus() override {
    return device_.Locked([](sim::LoaderModel&, usbtest::EmulatedFtdi& chip) { return chip.EventChar(); });
  }
  bool Ready() const { return channel_.Port != nullptr; }

  static std::unique_ptr<PortRig> Make(sim::LoaderConfig loader, const MakeBackend& make) {
    auto rig = std::make_unique<UsbRig>(loader, make);
    if (!rig->Ready()) return nullptr;
    return rig;
  }

 private:
  usbtest::EmulatedUsbDevice device_;
  std::unique_ptr<Backend> backend_;
  PortChannel channel_;
  SystemSleeper waiter_;
};

}  // namespace vestrel::truth
