// vestrel-cli with FTDI's own D2XX library (VESTREL_D2XX_LIBRARY) against
// emulated chips, as a user runs it: an upload, a read-back and a verify of a
// whole image-loader image; several chips read at once; a chip the kernel's
// serial driver holds beside a free one; a machine where the library cannot
// work. The emulated chips answer from this process; the command line
// reaches them through umockdev's preload library, which it inherits with
// the testbed's environment.
//
// VESTREL_VENDOR_CLI_WRAPPER, when set, goes in front of the command (a
// valgrind command line: scripts/sanitize-test.sh), and the command must
// end as it would without it.

#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "backends/sim/loaders.h"
#include "backends/usb/emulated_usb_device.h"
#include "backends/usb/vendor_d2xx.h"
#include "cli/cli_run.h"
#include "link/commands.h"
#include "support/image_files.h"
#include "support/patterns.h"

namespace vestrel {
namespace {

using clitest::CliResult;
using clitest::RunCli;
using usbtest::ChipStrings;
using usbtest::EmulatedFtdi;
using usbtest::EmulatedUsbBus;
using usbtest::EmulatedUsbDevice;

class VendorCli : public clitest::CliFixture {
 protected:
  void SetUp() override {
    if (const std::string why = usbtest::VendorD2xxUnavailable(); !why.empty()) GTEST_SKIP() << why;
    CliFixture::SetUp();
  }
  CliResult Run(const std::string& args, const std::string& backend = "d2xx") {
    std::string env = "VESTREL_D2XX_LIBRARY='" + usbtest::VendorD2xxLibrary() + "'";
    if (const char* wrapper = std::getenv("VESTREL_VENDOR_CLI_WRAPPER"); wrapper != nullptr && *wrapper != '\0')
      env += std::string(" ") + wrapper;
    return RunCli(dir, "--backend " + backend + " " + args, env);
  }
};

// An image-loader chip "EMU0000<number>" at port `number` of the emulated
// bus, its memories patterned from `number`: the file a read-back of both
// parts gives is Expected(number).
std::unique_ptr<EmulatedUsbDevice> Chip(EmulatedUsbBus& bus, int number, const std::string& serial) {
  auto chip =
      std::make_unique<EmulatedUsbDevice>(bus, number, sim::ImageLoader(), ChipStrings{"FTDI", "USB TBP-572", serial});
  chip->Locked([&](sim::LoaderModel& loader, EmulatedFtdi&) {
    loader.ProgramMemory() = testing::Pattern(120576, 10U * static_cast<unsigned>(number));
    loader.SettingsMemory() = testing::Pattern(2048, 10U * static_cast<unsigned>(number) + 1);
    return 0;
  });
  return chip;
}

std::vector<std::uint8_t> Expected(int number) {
  return testing::FullImageFile(testing::Pattern(120576, 10U * static_cast<unsigned>(number)),
                                testing::Pattern(2048, 10U * static_cast<unsigned>(number) + 1));
}

std::size_t Requests(EmulatedUsbDevice& chip) {
  return chip.Locked([](sim::LoaderModel& loader, EmulatedFtdi&) { return loader.Requests().size(); });
}

// Each chip's thread lists, opens and closes through the one library, whose
// chip list is the whole process's.
TEST_F(VendorCli, ReadAllWithTwoAndThreeChipsGivesEveryChipsFileRight) {
  for (const int count : {2, 3}) {
    EmulatedUsbBus bus;
    std::vector<std::unique_ptr<EmulatedUsbDevice>> chips;
    for (int number = 1; number <= count; ++number) {
      chips.push_back(Chip(bus, number, "EMU0000" + std::to_string(number)));
      const Status ready = chips.back()->Ready();
      ASSERT_TRUE(ready) << ready.Reason();
    }
    const std::string out = "back" + std::to_string(count) + ".p572";
    const CliResult read = Run("read --all -o " + out + " --program --settings");
    ASSERT_EQ(read.Code, 0) << count << " chips\n" << read.Out << read.Err;
    for (int number = 1; number <= count; ++number) {
      const std::string file = "back" + std::to_string(count) + "-EMU0000" + std::to_string(number) + ".p572";
      EXPECT_EQ(clitest::ReadBytes(dir / file), Expected(number)) << count << " chips: " << file;
    }
  }
}

TEST_F(VendorCli, ChipsSharingASerialNumberAreRefusedForAllAndOneIsOpenedByItsPlace) {
  EmulatedUsbBus bus;
  const auto first = Chip(bus, 1, "EMU00001");
  const auto second = Chip(bus, 2, "EMU00001");
  ASSERT_TRUE(first->Ready() && second->Ready());
  const CliResult read = Run("read --all -o same.p572 --settings");
  EXPECT_EQ(read.Code, 1) << read.Out << read.Err;
  EXPECT_NE(read.Err.find("\"EMU00001\" (2 chips, at 0x101, 0x102)"), std::string::npos) << read.Err;
  EXPECT_EQ(Requests(*first) + Requests(*second), 0U);

  // One chip asked for: the one listed first, opened by its place, is the
  // one read.
  const CliResult one = Run("read -o one.p572 --program --settings");
  ASSERT_EQ(one.Code, 0) << one.Out << one.Err;
  ASSERT_NE(Requests(*first) == 0, Requests(*second) == 0) << "exactly one chip was worked on";
  EXPECT_EQ(clitest::ReadBytes(dir / "one.p572"), Expected(Requests(*first) != 0 ? 1 : 2));
}

// EMU00002 is held by ftdi_sio: FTDI's library lists it without its strings
// and cannot open it; libusb detaches the driver.
TEST_F(VendorCli, BesideAChipFtdiSioHoldsTheChipNamedIsTheChipOpened) {
  EmulatedUsbBus bus;
  const auto free = Chip(bus, 1, "EMU00001");
  const auto held = Chip(bus, 2, "EMU00002");
  held->BindSerialDriver();
  ASSERT_TRUE(free->Ready() && held->Ready());

  for (const char* backend : {"d2xx", "auto"}) {
    const CliResult read = Run("--json read -o one.p572 --program --settings", backend);
    ASSERT_EQ(read.Code, 0) << backend << "\n" << read.Out << read.Err;
    EXPECT_NE(read.Out.find("\"serial\":\"EMU00001\""), std::string::npos) << backend << "\n" << read.Out;
    EXPECT_EQ(clitest::ReadBytes(dir / "one.p572"), Expected(1)) << backend;
    EXPECT_EQ(Requests(*held), 0U) << backend << ": the held chip was worked on";
  }
  // Both: EMU00002 through libusb, which says so.
  const CliResult all = Run("--json read --all -o both.p572 --program --settings", "auto");
  ASSERT_EQ(all.Code, 0) << all.Out << all.Err;
  EXPECT_EQ(clitest::ReadBytes(dir / "both-EMU00001.p572"), Expected(1));
  EXPECT_EQ(clitest::ReadBytes(dir / "both-EMU00002.p572"), Expected(2));
  EXPECT_NE(all.Err.find("EMU00002: d2xx could not open the chip"), std::string::npos) << all.Err;
}

// No chip on the emulated bus: no usbfs, as in a container, and FTDI's
// listing fails (FT_OTHER_ERROR); its FT_OpenEx would crash the program.
TEST_F(VendorCli, WhereFtdisLibraryCannotWorkItIsPassedOverWithItsReason) {
  EmulatedUsbBus bus;
  const CliResult d2xx = Run("info");
  EXPECT_EQ(d2xx.Code, 1) << "not a signal\n" << d2xx.Out << d2xx.Err;
  EXPECT_NE((d2xx.Out + d2xx.Err).find("FT_CreateDeviceInfoList: FT_OTHER_ERROR (18)"), std::string::npos)
      << d2xx.Out << d2xx.Err;
  // libusb looked for the chip instead, and says how many FTDI chips it saw.
  const CliResult automatic = Run("info", "auto");
  EXPECT_EQ(automatic.Code, 1) << "not a signal\n" << automatic.Out << automatic.Err;
  EXPECT_NE(automatic.Out.find("(0 FTDI chip(s) attached)"), std::string::npos) << automatic.Out << automatic.Err;
}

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
