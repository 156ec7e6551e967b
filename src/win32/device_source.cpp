/*
 * Turns command-line arguments into a device choice, and that choice into an opened backend with
 * the channel the window talks through.
 */
#include "win32/device_source.h"

#include <string>
#include <utility>

#include "backends/factory/select_backend.h"

namespace vestrel::win32 {

DeviceSource OpenDeviceSource(DeviceChoice choice) {
  // --simulate is short for the simulated chips, paced in real time.
  BackendChoice wanted;
  // Usb matches neither condition, so `wanted` keeps its defaults.
  if (choice == DeviceChoice::SimulatedBlockLoader) wanted = BackendChoice{"sim:block", /*paced=*/true, {}, {}};
  if (choice == DeviceChoice::SimulatedImageLoader) wanted = BackendChoice{"sim:image", /*paced=*/true, {}, {}};
  OpenedBackend opened = OpenBackend(wanted);
  // Both parts are moved out, so the caller holds the backend together with its channel.
  return DeviceSource{std::move(opened.Backend), std::move(opened.Channel)};
}

DeviceChoice ChoiceFromArguments(int count, wchar_t** arguments) {
  DeviceChoice choice = DeviceChoice::Usb;
  for (int i = 1; i < count && arguments != nullptr; ++i) {
    const std::wstring argument = arguments[i];
    // The last match wins: "--simulate --simulate=image" gives the image loader.
    if (argument == L"--simulate") choice = DeviceChoice::SimulatedBlockLoader;
    if (argument == L"--simulate=image") choice = DeviceChoice::SimulatedImageLoader;
  }
  return choice;
}

}  // namespace vestrel::win32
