// The truth table on the libusb port against the emulated FT232R under
// umockdev, in real time (the chip sends a status packet every latency
// period, as every FTDI chip does).

#include <gtest/gtest.h>

#include "backends/libusb/libusb_backend.h"
#include "backends/usb/usb_rig.h"

namespace vestrel::truth {
namespace {

std::unique_ptr<PortRig> MakeLibusb(sim::LoaderConfig loader) {
  return UsbRig::Make(loader, [] { return Result<std::unique_ptr<Backend>>(std::make_unique<LibusbBackend>()); });
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Ports, PortTruthTable, ::testing::Values(RigKind{"LibusbOnAnFt232r", &MakeLibusb, {}, false}),
                         [](const ::testing::TestParamInfo<RigKind>& paramInfo) { return paramInfo.param.Name; });

}  // namespace vestrel::truth
