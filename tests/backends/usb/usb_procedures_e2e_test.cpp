// The operator's upload and read-back procedures, unmodified, over a USB
// backend against the emulated chip (the libusb port on the real libusb in
// usb_e2e_test, FTDI's own D2XX library in usb_vendor_e2e_test):
// whole images for the image loader; the settings for the block loader
// (its program part takes over a thousand exchanges, each waiting for the
// chip's latency timer, and is covered on the simulated chip).

#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "backends/sim/loaders.h"
#include "backends/usb/emulated_usb_device.h"
#include "procedures/device.h"
#include "procedures/read_back.h"
#include "procedures/upload.h"
#include "support/recording_window.h"
#include "support/scratch_folder.h"
#include "support/sim_fixture.h"
#if defined(VESTREL_VENDOR_D2XX_DIR)
#include "backends/d2xx/d2xx_backend.h"
#include "backends/usb/vendor_d2xx.h"
#else
#include "backends/libusb/libusb_backend.h"
#endif

namespace vestrel {
namespace {

using testing::Bytes;
using usbtest::EmulatedFtdi;

class NoPause final : public Sleeper {
 public:
  void SleepMs(std::uint32_t) override {}
};

struct UsbBackendKind {
  std::string Name;
  std::function<Result<std::unique_ptr<Backend>>()> Make;
  std::function<std::string()> Unavailable;  // empty when the backend can be had
};

class UsbProcedures : public ::testing::TestWithParam<UsbBackendKind> {
 protected:
  void SetUp() override {
    if (GetParam().Unavailable == nullptr) return;
    if (const std::string why = GetParam().Unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  // `late`: the loader's first version reply comes this long after the
  // request (0: on time), and the link waits in real time.
  void Connect(sim::LoaderConfig loader, std::uint32_t lateMs = 0) {
    usb_ = std::make_unique<usbtest::EmulatedUsbDevice>(loader);
    const Status ready = usb_->Ready();
    ASSERT_TRUE(ready) << ready.Reason();
    if (lateMs != 0) {
      sim::Fault late = sim::MakeFault(sim::FaultKind::LateReply, cmdGetVersion);
      late.DelayMs = lateMs;
      usb_->Locked([&](sim::LoaderModel& model, EmulatedFtdi&) { model.Faults().Add(late); });
    }
    // The backend after the chip: FTDI's library looks at the bus when it loads.
    Result<std::unique_ptr<Backend>> made = GetParam().Make();
    ASSERT_TRUE(made) << made.Reason();
    backend_ = std::move(made).Value();
    channel_ = backend_->MakeChannel({});
    device_ = std::make_unique<Device>(*channel_.Port, lateMs != 0 ? *channel_.Sleeper : pause_);
    ASSERT_TRUE(device_->Link.OpenLink()) << channel_.Port->LastErrorText();
    ASSERT_EQ(device_->Link.ProbeLoaderVersion(), rcOk);
    device_->CurrentHeader.Version = device_->Link.DeviceLink.Version;
  }
  void TearDown() override {
    if (device_ != nullptr && device_->Link.DeviceLink.Handle != 0) device_->Link.CloseLink();
    device_.reset();
    channel_ = {};
    backend_.reset();
    usb_.reset();
  }
  std::string WriteFile(const Bytes& bytes) {
    const auto path = scratch_.Path() / "image.p572";
    testing::WriteBytes(path, bytes);
    return path.string();
  }
  Bytes Memory(bool settings) {
    return usb_->Locked([&](sim::LoaderModel& loader, EmulatedFtdi&) {
      return settings ? loader.SettingsMemory() : loader.ProgramMemory();
    });
  }

  testing::ScratchFolder scratch_;
  std::unique_ptr<usbtest::EmulatedUsbDevice> usb_;
  std::unique_ptr<Backend> backend_;
  PortChannel channel_;
  NoPause pause_;
  std::unique_ptr<Device> device_;
  testing::RecordingWindow window_;
};

TEST_P(UsbProcedures, ImageLoaderUploadThenReadBack) {
  Connect(sim::ImageLoader());
  const Bytes image = testing::Pattern(120576, 4);
  const Bytes settings = testing::Pattern(2048, 3);

  window_.OpenAnswer = WriteFile(testing::FullImageFile(image, settings));
  window_.Choose(true, true, true, true);
  ASSERT_TRUE(RunUpload(*device_, window_).Done());
  ASSERT_EQ(window_.Status, "Запись и проверка закончена");
  EXPECT_EQ(Memory(false), image);
  EXPECT_EQ(Memory(true), settings);

  window_.SaveAnswer = (scratch_.Path() / "back.p572").string();
  ASSERT_TRUE(RunReadBack(*device_, window_).Done());
  ASSERT_EQ(window_.Status, "Чтение закончено");
  const Bytes file = testing::ReadBytes(*window_.SaveAnswer);
  ASSERT_EQ(file.size(), 8u + image.size() + settings.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 8));
  EXPECT_TRUE(std::equal(settings.begin(), settings.end(), file.begin() + 8 + 120576));
}

// A loader slow at power-up: its first version reply comes after the
// probe's first attempt gave up. The probe's second attempt succeeds, and
// the reply it leaves behind is not taken by the read-back.
TEST_P(UsbProcedures, ALateFirstVersionReplyThenAReadBack) {
  Connect(sim::ImageLoader(), 1100);
  const Bytes image = testing::Pattern(120576, 5);
  usb_->Locked([&](sim::LoaderModel& loader, EmulatedFtdi&) {
    std::copy(image.begin(), image.end(), loader.ProgramMemory().begin());
  });
  window_.Choose(true, true, true, false);
  window_.SaveAnswer = (scratch_.Path() / "back.p572").string();
  ASSERT_TRUE(RunReadBack(*device_, window_).Done()) << window_.Status;
  EXPECT_EQ(window_.Status, "Чтение закончено");
  const Bytes file = testing::ReadBytes(*window_.SaveAnswer);
  ASSERT_EQ(file.size(), 8u + image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 8));
}

TEST_P(UsbProcedures, BlockLoaderSettingsUploadThenReadBack) {
  Connect(sim::BlockLoader());
  const Bytes settings = testing::Pattern(2048, 7);

  window_.OpenAnswer =
      WriteFile(testing::FullBlockFile(testing::Pattern(25600, 1), testing::Pattern(34304, 2), settings));
  window_.Choose(false, true, false, true);
  ASSERT_TRUE(RunUpload(*device_, window_).Done());
  ASSERT_EQ(window_.Status, "Запись и проверка закончена");
  const Bytes memory = Memory(true);
  EXPECT_TRUE(std::equal(settings.begin() + 10, settings.end(), memory.begin() + 10)) << "written from address 10";

  window_.SaveAnswer = (scratch_.Path() / "back.p572").string();
  ASSERT_TRUE(RunReadBack(*device_, window_).Done());
  ASSERT_EQ(window_.Status, "Чтение закончено");
  const Bytes file = testing::ReadBytes(*window_.SaveAnswer);
  ASSERT_EQ(file.size(), 8u + 2048u);
  EXPECT_TRUE(std::equal(memory.begin(), memory.end(), file.begin() + 8));
}

#if defined(VESTREL_VENDOR_D2XX_DIR)
const UsbBackendKind BackendUnderTest{"FtdiD2xx",
                                      []() -> Result<std::unique_ptr<Backend>> {
                                        Result<std::unique_ptr<D2xxBackend>> made =
                                            MakeD2xxBackend(usbtest::VendorD2xxLibrary());
                                        if (!made) return made.Error();
                                        return std::unique_ptr<Backend>(std::move(made).Value());
                                      },
                                      &usbtest::VendorD2xxUnavailable};
#else
const UsbBackendKind BackendUnderTest{
    "Libusb",
    []() -> Result<std::unique_ptr<Backend>> { return std::unique_ptr<Backend>(std::make_unique<LibusbBackend>()); },
    {}};
#endif
INSTANTIATE_TEST_SUITE_P(Backends, UsbProcedures, ::testing::Values(BackendUnderTest),
                         [](const ::testing::TestParamInfo<UsbBackendKind>& paramInfo) {
                           return paramInfo.param.Name;
                         });

}  // namespace
}  // namespace vestrel
