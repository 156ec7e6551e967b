// vestrel-cli --backend d2xx with FTDI's own D2XX library (VESTREL_D2XX_LIBRARY)
// against the emulated chip: an upload, a read-back and a verify of a whole
// image-loader image, as a user runs them. The emulated chip answers from
// this process; the command line reaches it through umockdev's preload
// library, which it inherits with the testbed's environment.

#include <gtest/gtest.h>

#include <memory>

#include "backends/sim/loaders.h"
#include "backends/usb/emulated_usb_device.h"
#include "backends/usb/vendor_d2xx.h"
#include "link/commands.h"
#include "cli/cli_run.h"
#include "support/image_files.h"

namespace vestrel {
namespace {

using clitest::CliResult;
using clitest::RunCli;
using usbtest::EmulatedFtdi;

class VendorCli : public clitest::CliFixture {
 protected:
  void SetUp() override {
    if (const std::string why = usbtest::VendorD2xxUnavailable(); !why.empty()) GTEST_SKIP() << why;
    CliFixture::SetUp();
  }
  CliResult Run(const std::string& args) {
    return RunCli(dir, "--backend d2xx " + args, "VESTREL_D2XX_LIBRARY='" + usbtest::VendorD2xxLibrary() + "'");
  }
};

TEST_F(VendorCli, UploadReadBackAndVerifyThroughFtdisLibrary) {
  usbtest::EmulatedUsbDevice usb(sim::ImageLoader());
  const Status ready = usb.Ready();
  ASSERT_TRUE(ready) << ready.Reason();

  const CliResult upload = Run("upload image.p572 --program --settings");
  ASSERT_EQ(upload.Code, 0) << upload.Out << upload.Err;
  const auto image = clitest::ReadBytes(dir / "image.p572");
  usb.Locked([&](sim::LoaderModel& loader, EmulatedFtdi&) {
    EXPECT_TRUE(std::equal(loader.ProgramMemory().begin(), loader.ProgramMemory().end(), image.begin() + 8));
    return 0;
  });

  const CliResult read = Run("read -o back.p572 --program --settings");
  ASSERT_EQ(read.Code, 0) << read.Out << read.Err;
  EXPECT_EQ(clitest::ReadBytes(dir / "back.p572"), image);

  const CliResult verify = Run("verify image.p572 --program --settings");
  EXPECT_EQ(verify.Code, 0) << verify.Out << verify.Err;
}

// A loader slow at power-up: its first version reply comes 100 ms after the
// probe's first attempt gave up. The run still reads the right image and
// ends with 0: neither that reply nor the one the second attempt leaves
// behind is taken for another request's answer.
TEST_F(VendorCli, ALateFirstVersionReplyThenAReadBack) {
  usbtest::EmulatedUsbDevice usb(sim::ImageLoader());
  const Status ready = usb.Ready();
  ASSERT_TRUE(ready) << ready.Reason();
  const CliResult upload = Run("upload image.p572 --program --settings");
  ASSERT_EQ(upload.Code, 0) << upload.Out << upload.Err;
  const CliResult clean = Run("read -o clean.p572 --program --settings");
  ASSERT_EQ(clean.Code, 0) << clean.Out << clean.Err;

  usb.Locked([&](sim::LoaderModel& loader, EmulatedFtdi&) {
    sim::Fault late = sim::MakeFault(sim::FaultKind::LateReply, cmdGetVersion);
    late.DelayMs = 1100;  // 100 ms after the probe's first attempt gave up
    loader.Faults().Add(late);
    return 0;
  });
  const CliResult read = Run("read -o back.p572 --program --settings");
  ASSERT_EQ(read.Code, 0) << read.Out << read.Err;
  EXPECT_EQ(clitest::ReadBytes(dir / "back.p572"), clitest::ReadBytes(dir / "clean.p572"));
}

}  // namespace
}  // namespace vestrel
