// The `auto` choice on the emulated chip: a D2XX library that cannot open the
// chip (as FTDI's library cannot while the ftdi_sio kernel driver holds it:
// it lists the chip without its description) gives way to libusb, and the
// port says why.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "backends/factory/select_backend.h"
#include "backends/sim/loaders.h"
#include "backends/usb/emulated_usb_device.h"
#include "link/commands.h"
#include "link/usbtbp.h"
#include "support/environment_variable.h"

namespace vestrel {
namespace {

TEST(UsbAutoEndToEnd, AChipD2xxCannotOpenIsOpenedThroughLibusbWhichSaysWhy) {
  usbtest::EmulatedUsbDevice device(sim::BlockLoader());
  const Status ready = device.Ready();
  ASSERT_TRUE(ready) << ready.Reason();
  // The stand-in library has no chip attached: its FT_OpenEx finds none.
  testing_support::EnvironmentVariable library("VESTREL_D2XX_LIBRARY", VESTREL_FAKE_D2XX);

  OpenedBackend opened = OpenBackend(BackendChoice{});
  ASSERT_NE(opened.Backend, nullptr) << opened.Note;
  EXPECT_NE(opened.Note.find("else libusb"), std::string::npos) << opened.Note;
  Usbtbp link(*opened.Channel.Port, *opened.Channel.Sleeper);
  ASSERT_TRUE(link.OpenLink()) << opened.Channel.Port->LastErrorText();
  EXPECT_EQ(link.ProbeLoaderVersion(), rcOk) << opened.Channel.Port->LastErrorText();
  EXPECT_EQ(link.DeviceLink.Version, 11);
  const std::string note = opened.Channel.Port->OpenNote();
  EXPECT_NE(note.find("d2xx could not open the chip (FT_OpenEx: no chip described as \"USB TBP-572\""),
            std::string::npos)
      << note;
  EXPECT_NE(note.find("opened through libusb"), std::string::npos) << note;
  link.CloseLink();
}

}  // namespace
}  // namespace vestrel
