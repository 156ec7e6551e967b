#pragma once
// One table of the port behaviours the device link relies on, run against
// every port: the simulated chip, FTDI's D2XX interface (through the
// stand-in library), the libusb port on the emulated FT232R, and FTDI's own
// D2XX library on the same emulated chip.
//
// A rig is one port with a loader behind it, a way to wait as that port's
// clock runs (virtual or real), and ways to script the loader's faults and
// the chip's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/sim/fault_plan.h"
#include "backends/sim/loader_model.h"
#include "link/port/d2xx_port.h"
#include "link/port/sleeper.h"
#include "link/usbtbp.h"

namespace vestrel::truth {

class PortRig {
 public:
  virtual ~PortRig() = default;
  virtual D2xxPort& Port() = 0;
  virtual Sleeper& Waiter() = 0;
  // The fault counts the loader's requests from now on.
  virtual void AddFault(const sim::Fault& fault) = 0;
  // The next bulk IN transfer that carries data ends with this errno
  // (EPROTO, EPIPE: a stall, EOVERFLOW) instead of completing, its data
  // still in it. The simulated chip has no USB transfers: nothing happens.
  virtual void FailInTransfer(int error) { (void)error; }
  // From now on the chip takes `acceptBytes` more bytes from the host, then
  // none for `ms` milliseconds (its buffer to the device is full).
  virtual void HoldWrites(std::uint32_t acceptBytes, std::uint32_t ms) = 0;
  // The rig's clock: virtual for the simulated chip, real for USB.
  virtual std::uint64_t NowUs() = 0;
  // The event character as the chip on the bus was last told it
  // (SET_EVENT_CHAR's wValue); nothing where there is no bus.
  virtual std::optional<std::uint16_t> EventCharOnTheBus() { return std::nullopt; }
};

struct RigKind {
  std::string Name;
  std::function<std::unique_ptr<PortRig>(sim::LoaderConfig)> Make;
  // Empty when the rig can be had; otherwise why not (the rows skip).
  std::function<std::string()> Unavailable;
  // FTDI's own library: where it answers otherwise than our ports because
  // of a fault of its own, the rows hold it to what it does (and say so).
  bool Vendor = false;
};

// The table's rows (port_truth_table.cpp); each executable instantiates it
// with its own rigs.
class PortTruthTable : public ::testing::TestWithParam<RigKind> {
 protected:
  static constexpr std::uint32_t ReadMs = 300;
  static constexpr std::uint32_t WriteMs = 100;
  std::unique_ptr<PortRig> MakeRig(sim::LoaderConfig loader);

  void SetUp() override {
    if (GetParam().Unavailable == nullptr) return;
    if (const std::string why = GetParam().Unavailable(); !why.empty()) GTEST_SKIP() << why;
  }

  void Open(sim::LoaderConfig loader, std::uint8_t latencyMs = LatencyTimerMs) {
    link_.reset();  // a row that opens again: one emulated chip at a time
    rig_.reset();
    rig_ = MakeRig(loader);
    ASSERT_NE(rig_, nullptr);
    link_ = std::make_unique<Usbtbp>(rig_->Port(), rig_->Waiter());
    link_->SetLatencyTimer(latencyMs);
    ASSERT_TRUE(link_->OpenLink()) << rig_->Port().LastErrorText();
  }

  // One exchange with the table's time-outs (a row may lengthen the read
  // time-out: readMs_).
  ResultCode Exchange(std::uint8_t command, std::int32_t replyLength, std::vector<std::uint16_t> args = {},
                      bool bulk = false) {
    link_->StartFrame(command, replyLength);
    for (std::uint16_t arg : args) link_->PutWord(arg);
    link_->CloseFrame();
    link_->SetTimeouts({readMs_, WriteMs});
    return bulk ? link_->ExchangeBulk(command) : link_->Exchange(command);
  }
  ResultCode Version() { return Exchange(cmdGetVersion, 4); }

  std::uint32_t RxQueue() {
    std::uint32_t rx = 0, tx = 0, event = 0;
    EXPECT_EQ(rig_->Port().FT_GetStatus(link_->DeviceLink.Handle, &rx, &tx, &event), FT_OK);
    return rx;
  }

  bool Vendor() const { return GetParam().Vendor; }
  std::uint32_t BytesRead() const { return link_->FrameBuffers.BytesRead; }
  std::uint8_t Reply(std::size_t at) const { return link_->FrameBuffers.Reply[at]; }
  void Wait(std::uint32_t ms) { rig_->Waiter().SleepMs(ms); }

  void TearDown() override {
    if (link_ != nullptr && link_->DeviceLink.Handle != 0) link_->Port().FT_Close(link_->DeviceLink.Handle);
    link_.reset();
    rig_.reset();
  }

  std::unique_ptr<PortRig> rig_;
  std::unique_ptr<Usbtbp> link_;
  std::uint32_t readMs_ = ReadMs;
};

}  // namespace vestrel::truth
