// The truth table through FTDI's own D2XX library (the vendor's driver, with
// its own libusb inside) against the emulated FT232R under umockdev, in real
// time. Skipped, saying why, when the library could not be had.

#include <gtest/gtest.h>

#include "backends/d2xx/d2xx_backend.h"
#include "backends/usb/usb_rig.h"
#include "backends/usb/vendor_d2xx.h"

namespace vestrel::truth {
namespace {

std::unique_ptr<PortRig> MakeVendor(sim::LoaderConfig loader) {
  return UsbRig::Make(loader, []() -> Result<std::unique_ptr<Backend>> {
    Result<std::unique_ptr<D2xxBackend>> made = MakeD2xxBackend(usbtest::VendorD2xxLibrary());
    if (!made) return made.Error();
    return std::unique_ptr<Backend>(std::move(made).Value());
  });
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Ports, PortTruthTable,
                         ::testing::Values(RigKind{"FtdiD2xxOnAnFt232r", &MakeVendor, &usbtest::VendorD2xxUnavailable,
                                                   true}),
                         [](const ::testing::TestParamInfo<RigKind>& paramInfo) { return paramInfo.param.Name; });

}  // namespace vestrel::truth
