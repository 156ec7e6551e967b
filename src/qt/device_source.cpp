#include "qt/device_source.h"

#include "backends/factory/select_backend.h"
#include "link/port/sleeper.h"
#include "backends/sim/loaders.h"
#include "backends/sim/sim_backend.h"
#include "qt/no_device_port.h"

namespace vestrel::qt {

DeviceSource OpenDeviceSource(DeviceChoice choice, std::string* note) {
  DeviceSource source;
  if (choice == DeviceChoice::Usb) {
    // The vendor's D2XX library when it loads, else libusb, else libftdi.
    source.backend = MakeUsbBackend("auto", note);
  } else {
    const sim::LoaderConfig loader =
        choice == DeviceChoice::SimulatedImageLoader ? sim::ImageLoader() : sim::BlockLoader();
    source.backend = std::make_unique<sim::SimBackend>(sim::SimBackendConfig{{loader}, /*paced=*/true, {}, {}});
  }
  if (source.backend != nullptr) source.channel = source.backend->MakeChannel("");
  if (source.channel.port == nullptr) source.channel.port = std::make_unique<NoDevicePort>();
  if (source.channel.sleeper == nullptr) source.channel.sleeper = std::make_unique<SystemSleeper>();
  return source;
}

}  // namespace vestrel::qt
