#include "win32/device_source.h"

#include <string>
#include <utility>

#include "backends/factory/select_backend.h"
#include "backends/sim/loaders.h"
#include "backends/sim/sim_backend.h"
#include "link/port/sleeper.h"
#include "win32/no_device_port.h"

namespace vestrel::win32 {

DeviceSource OpenDeviceSource(DeviceChoice choice) {
  DeviceSource source;
  if (choice == DeviceChoice::Usb) {
    std::string note;
    source.Owner = MakeUsbBackend("auto", &note);
  } else {
    const sim::LoaderConfig loader =
        choice == DeviceChoice::SimulatedImageLoader ? sim::ImageLoader() : sim::BlockLoader();
    sim::SimBackendConfig config;
    config.loaders = {loader};
    config.paced = true;
    source.Owner = std::make_unique<sim::SimBackend>(std::move(config));
  }
  if (source.Owner != nullptr) source.Channel = source.Owner->MakeChannel("");
  if (source.Channel.port == nullptr) source.Channel.port = std::make_unique<NoDevicePort>();
  if (source.Channel.sleeper == nullptr) source.Channel.sleeper = std::make_unique<SystemSleeper>();
  return source;
}

DeviceChoice ChoiceFromArguments(int count, wchar_t** arguments) {
  DeviceChoice choice = DeviceChoice::Usb;
  for (int i = 1; i < count && arguments != nullptr; ++i) {
    const std::wstring argument = arguments[i];
    if (argument == L"--simulate") choice = DeviceChoice::SimulatedBlockLoader;
    if (argument == L"--simulate=image") choice = DeviceChoice::SimulatedImageLoader;
  }
  return choice;
}

}  // namespace vestrel::win32
