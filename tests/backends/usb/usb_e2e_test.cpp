// The libusb backend and the device link, unmodified, on the real libusb,
// against an FT232R-class chip
// emulated by umockdev with the simulated loader behind it. libusb polls the emulated node without pause
// while it waits, so these cases are few and short; the link's behaviour in
// depth is tested on the simulated chip.

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backends/libusb/libusb_backend.h"
#include "backends/sim/loaders.h"
#include "backends/usb/emulated_usb_device.h"
#include "link/commands.h"
#include "link/usbtbp.h"
#include "support/patterns.h"

namespace vestrel {
namespace {

using testing::Pattern;
using usbtest::EmulatedFtdi;
using usbtest::EmulatedUsbDevice;

// The 5 ms pauses of the connection sequence do not matter to the emulated
// chip; nothing here sleeps on the link's behalf.
class NoPause final : public Sleeper {
 public:
  void SleepMs(std::uint32_t) override {}
};

class UsbEndToEnd : public ::testing::Test {
 protected:
  void Attach(sim::LoaderConfig loader) {
    device_ = std::make_unique<EmulatedUsbDevice>(loader);
    const Status ready = device_->Ready();
    ASSERT_TRUE(ready) << ready.Reason();
  }

  // OpenLink and the version probe through a fresh port.
  void Connect(const std::string& serial = {}) {
    channel_ = backend_->MakeChannel(SerialKey(serial));
    link_ = std::make_unique<Usbtbp>(*channel_.Port, pause_);
    ASSERT_TRUE(link_->OpenLink()) << channel_.Port->LastErrorText();
    ASSERT_EQ(link_->ProbeLoaderVersion(), rcOk) << channel_.Port->LastErrorText();
  }

  void TearDown() override {
    if (link_ != nullptr && link_->DeviceLink.Handle != 0) link_->CloseLink();
    link_.reset();
    channel_ = {};
    if (device_ != nullptr) {
      const auto unanswered = device_->Unanswered();
      EXPECT_TRUE(unanswered.empty()) << "first unanswered usbdevfs request 0x" << std::hex << unanswered.front();
    }
    device_.reset();
  }

  std::vector<std::vector<std::uint8_t>> Requests() {
    return device_->Locked([](sim::LoaderModel& loader, EmulatedFtdi&) { return loader.Requests(); });
  }

  std::unique_ptr<EmulatedUsbDevice> device_;
  std::unique_ptr<Backend> backend_ = std::make_unique<LibusbBackend>();
  PortChannel channel_;
  NoPause pause_;
  std::unique_ptr<Usbtbp> link_;
};

TEST_F(UsbEndToEnd, FindsOpensAndConfiguresTheChipAndReadsTheLoaderVersion) {
  Attach(sim::BlockLoader());

  const auto chips = backend_->Enumerate("USB TBP-572");
  ASSERT_TRUE(chips) << chips.Reason();
  ASSERT_EQ(chips->size(), 1u);
  EXPECT_EQ(chips->at(0).Serial, "TBP00042");
  const auto others = backend_->Enumerate("USB TBP-573");
  ASSERT_TRUE(others) << others.Reason();
  EXPECT_TRUE(others->empty());

  // A serial number choice that matches nothing opens nothing.
  {
    auto other = backend_->MakeChannel(SerialKey("NOSUCH"));
    Usbtbp link(*other.Port, pause_);
    EXPECT_FALSE(link.OpenLink());
    EXPECT_EQ(link.DeviceLink.LastStatus, FT_DEVICE_NOT_FOUND);
    EXPECT_NE(other.Port->LastErrorText().find("NOSUCH"), std::string::npos) << other.Port->LastErrorText();
  }

  Connect("TBP00042");
  EXPECT_EQ(link_->DeviceLink.Version, 11);
  EXPECT_EQ(link_->DeviceLink.Latency, 16) << "read back from the chip";
  device_->Locked([](sim::LoaderModel&, EmulatedFtdi& chip) {
    EXPECT_EQ(chip.Latency(), 16);
    EXPECT_GE(chip.Resets(), 1);
    EXPECT_GE(chip.Purges(1), 1);  // both of the chip's buffers purged
    EXPECT_GE(chip.Purges(2), 1);
    return 0;
  });
  // The first attempt answered: one request, exactly 80 20 5F.
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0], (std::vector<std::uint8_t>{0x80, 0x20, 0x5F}));

  link_->CloseLink();
  ASSERT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Requests()[1], (std::vector<std::uint8_t>{0x80, 0x22, 0x5D}));
  link_->DeviceLink.Handle = 0;
}

TEST_F(UsbEndToEnd, ReadsTheTailOfARefusalLongerThanTheExpectedReply) {
  Attach(sim::BlockLoader());
  device_->Locked([](sim::LoaderModel& loader, EmulatedFtdi&) { return loader.ProgramMemory()[0x5678] = 0x00; });
  Connect();

  std::uint16_t failing = 0xAAAA;
  EXPECT_EQ(link_->CheckErased(0x1000, 0xEA00, failing), rcNotErased);
  EXPECT_EQ(failing, 0x5678);
  EXPECT_EQ(link_->FrameBuffers.BytesRead, 6u) << "3 expected bytes plus the 3 of the tail";
  // The line is clean for the next command.
  EXPECT_EQ(link_->ReadLoaderVersion(), rcOk);
}

TEST_F(UsbEndToEnd, ASilentLoaderEndsTheReadAtItsTimeOut) {
  Attach(sim::ImageLoader());
  Connect();
  device_->Locked([](sim::LoaderModel& loader, EmulatedFtdi&) {
    sim::Fault silent;
    silent.Kind = sim::FaultKind::Silent;
    silent.Command = cmdGetVersion;
    silent.Occurrence = 1;  // counted from now on
    loader.Faults().Add(silent);
    return 0;
  });

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_->ReadLoaderVersion(), rcReadFailed);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(link_->FrameBuffers.BytesRead, 0u);
  EXPECT_EQ(link_->DeviceLink.LastStatus, FT_OK) << "a time-out is not a port failure";
  EXPECT_GE(waited, std::chrono::milliseconds(1000)) << "the read waited out its 1000 ms";
  EXPECT_EQ(link_->ReadLoaderVersion(), rcOk);
}

// A stress no FTDI chip gives (the latency timer always sends the status
// bytes, and FTDI's library ends a read with FT_IO_ERROR after 5 s of such
// silence): a chip that sends nothing while idle, so that the port's USB
// reads time out. That must read as "nothing yet", not as a broken port.
TEST_F(UsbEndToEnd, AChipThatSendsNothingWhileIdleStillWorks) {
  Attach(sim::BlockLoader());
  device_->Locked([](sim::LoaderModel& loader, EmulatedFtdi& chip) {
    chip.SetQuietWhenIdle(true);
    return loader.ProgramMemory()[0x4321] = 0x00;
  });
  Connect();
  std::uint16_t failing = 0;
  EXPECT_EQ(link_->CheckErased(0x1000, 0xEA00, failing), rcNotErased);
  EXPECT_EQ(failing, 0x4321);
  device_->Locked([](sim::LoaderModel& loader, EmulatedFtdi&) {
    loader.Faults().Add(sim::MakeFault(sim::FaultKind::Silent, cmdGetVersion));
    return 0;
  });
  EXPECT_EQ(link_->ReadLoaderVersion(), rcReadFailed);
  EXPECT_EQ(link_->DeviceLink.LastStatus, FT_OK) << channel_.Port->LastErrorText();
  EXPECT_EQ(link_->ReadLoaderVersion(), rcOk);
}

TEST_F(UsbEndToEnd, APulledCableFailsTheNextExchangeAndTheChipIsGone) {
  Attach(sim::BlockLoader());
  Connect();

  device_->Unplug();
  EXPECT_EQ(link_->ReadLoaderVersion(), rcWriteFailed);
  EXPECT_EQ(link_->DeviceLink.LastStatus, FT_IO_ERROR);
  EXPECT_FALSE(channel_.Port->LastErrorText().empty()) << "the failure is kept for diagnostics";
  // The backend's own words for the failed write.
  std::uint32_t written = 9;
  const std::uint8_t byte = 0x80;
  EXPECT_EQ(channel_.Port->FT_Write(link_->DeviceLink.Handle, &byte, 1, &written), FT_IO_ERROR);
  EXPECT_EQ(written, 0u);
  const char* words = "FT_Write: No such device";
  EXPECT_NE(channel_.Port->LastErrorText().find(words), std::string::npos) << channel_.Port->LastErrorText();
  link_->CloseLink();  // must come back although the chip is gone
  link_->DeviceLink.Handle = 0;

  auto again = backend_->MakeChannel({});
  Usbtbp link(*again.Port, pause_);
  EXPECT_FALSE(link.OpenLink());
  EXPECT_EQ(link.DeviceLink.LastStatus, FT_DEVICE_NOT_FOUND);
}

std::size_t Threads() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// The libusb port keeps transfers in flight on a thread of its own: a pulled
// cable ends a waiting read at once, and closing leaves no thread behind.
TEST_F(UsbEndToEnd, APulledCableEndsAWaitingReadAndClosingLeavesNothingBehind) {
  Attach(sim::BlockLoader());
  auto openAndClose = [this] {
    Connect();
    link_->CloseLink();
    link_.reset();
    channel_ = {};
  };
  openAndClose();  // whatever the emulation starts for its first client stays
  const std::size_t before = Threads();
  for (int i = 0; i < 5; ++i) openAndClose();
  EXPECT_EQ(Threads(), before) << "every open's event thread was joined";

  Connect();
  D2xxPort& port = *channel_.Port;
  const FT_HANDLE handle = link_->DeviceLink.Handle;
  ASSERT_EQ(port.FT_SetTimeouts(handle, 20000, 100), FT_OK);
  std::thread puller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    device_->Unplug();
  });
  std::uint8_t buffer[16];
  std::uint32_t count = 99;
  const auto start = std::chrono::steady_clock::now();
  const FT_STATUS status = port.FT_Read(handle, buffer, sizeof buffer, &count);
  const auto waited = std::chrono::steady_clock::now() - start;
  puller.join();
  EXPECT_EQ(status, FT_IO_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the read ended with the cable, not with its 20 s time-out";
  std::uint32_t rx = 0, tx = 0, event = 0;
  EXPECT_EQ(port.FT_GetStatus(handle, &rx, &tx, &event), FT_IO_ERROR);
  EXPECT_EQ(port.FT_Close(handle), FT_OK);
  link_->DeviceLink.Handle = 0;
  EXPECT_EQ(Threads(), before);
}

// FT_Close from another thread (an interrupted run) ends a read that waits.
// The kernel gives a chip's interface to one open file at a time: a second
// port on a chip already in use is refused before it can reset or purge the
// chip under the first, whose exchanges go on untouched.
TEST_F(UsbEndToEnd, AChipInUseIsRefusedToASecondPortAndTheFirstGoesOn) {
  Attach(sim::ImageLoader());
  Connect();
  const auto clears = [this] {
    return device_->Locked([](sim::LoaderModel&, EmulatedFtdi& chip) { return chip.Resets() + chip.Purges(2); });
  };
  const int clearsBefore = clears();

  PortChannel second = backend_->MakeChannel(SerialKey({}));
  Usbtbp other(*second.Port, pause_);
  EXPECT_FALSE(other.OpenLink());
  EXPECT_NE(second.Port->LastErrorText().find("claiming the chip"), std::string::npos) << second.Port->LastErrorText();
  EXPECT_EQ(clears(), clearsBefore) << "the refused port reset or purged the chip in use";

  const std::size_t before = Requests().size();
  EXPECT_EQ(link_->ProbeLoaderVersion(), rcOk) << channel_.Port->LastErrorText();
  EXPECT_EQ(Requests().size(), before + 1);
}

TEST_F(UsbEndToEnd, ClosingThePortEndsAWaitingRead) {
  Attach(sim::BlockLoader());
  Connect();
  D2xxPort& port = *channel_.Port;
  const FT_HANDLE handle = link_->DeviceLink.Handle;
  ASSERT_EQ(port.FT_SetTimeouts(handle, 20000, 100), FT_OK);
  std::thread closer([&port, handle] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(port.FT_Close(handle), FT_OK);
  });
  std::uint8_t buffer[16];
  std::uint32_t count = 99;
  const auto start = std::chrono::steady_clock::now();
  const FT_STATUS status = port.FT_Read(handle, buffer, sizeof buffer, &count);
  const auto waited = std::chrono::steady_clock::now() - start;
  closer.join();
  link_->DeviceLink.Handle = 0;
  EXPECT_EQ(status, FT_IO_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the read ended with the close, not with its 20 s time-out";
}

TEST_F(UsbEndToEnd, ImageLoaderWholeMemoriesGoOutAndComeBack) {
  Attach(sim::ImageLoader());
  Connect();
  EXPECT_EQ(link_->DeviceLink.Version, 12);

  const auto program = Pattern(ProgramImageLength, 3);
  const auto settings = Pattern(SettingsImageLength, 99);
  ASSERT_EQ(link_->EraseAll(), rcOk);
  ASSERT_EQ(link_->CheckAllErased(), rcOk);
  ASSERT_EQ(link_->WriteProgramImage(std::span(program).first<ProgramImageLength>()), rcOk);
  ASSERT_EQ(link_->WriteSettingsImage(std::span(settings).first<SettingsImageLength>()), rcOk);

  ASSERT_EQ(link_->ReadProgramImage(), rcOk);
  const auto* reply = link_->FrameBuffers.Reply.data() + Usbtbp::ImageDataOffset;
  EXPECT_TRUE(std::equal(program.begin(), program.end(), reply)) << "program image read back";
  ASSERT_EQ(link_->ReadSettingsImage(), rcOk);
  EXPECT_TRUE(std::equal(settings.begin(), settings.end(), reply)) << "settings image read back";
  device_->Locked([&](sim::LoaderModel& loader, EmulatedFtdi&) {
    EXPECT_EQ(loader.ProgramMemory(), program);
    return 0;
  });
}

TEST_F(UsbEndToEnd, BlockLoaderBlocksGoOutAndComeBack) {
  Attach(sim::BlockLoader());
  Connect();

  // The whole settings memory, and the first 4 KiB of program code, in the
  // link's block sizes: 121 bytes per write, 128 per read.
  struct Range {
    bool Settings;
    std::uint16_t Address;
    std::uint16_t Length;
  };
  for (const Range range : {Range{true, 0, 2048}, Range{false, 0x7400, 4096}}) {
    SCOPED_TRACE(range.Settings ? "settings" : "program");
    const auto data = Pattern(range.Length, range.Address);
    for (std::uint16_t done = 0; done < range.Length;) {
      const auto count = static_cast<std::uint16_t>(std::min<int>(121, range.Length - done));
      const auto address = static_cast<std::uint16_t>(range.Address + done);
      const auto block = std::span(data).subspan(done, count);
      const ResultCode rc =
          range.Settings ? link_->WriteSettingsBlock(block, address) : link_->WriteProgramBlock(block, address);
      ASSERT_EQ(rc, rcOk) << "write at " << address;
      done = static_cast<std::uint16_t>(done + count);
    }
    std::vector<std::uint8_t> back;
    for (std::uint16_t done = 0; done < range.Length;) {
      const auto count = static_cast<std::uint16_t>(std::min<int>(128, range.Length - done));
      const auto address = static_cast<std::uint16_t>(range.Address + done);
      const ResultCode rc =
          range.Settings ? link_->ReadSettingsBlock(address, count) : link_->ReadProgramBlock(address, count);
      ASSERT_EQ(rc, rcOk) << "read at " << address;
      const auto* from = link_->FrameBuffers.Reply.data() + Usbtbp::BlockDataOffset;
      back.insert(back.end(), from, from + count);
      done = static_cast<std::uint16_t>(done + count);
    }
    EXPECT_EQ(back, data);
  }
}

}  // namespace
}  // namespace vestrel
