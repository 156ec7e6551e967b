#include "qt/device_source.h"

#include "backends/factory/select_backend.h"

namespace vestrel::qt {

DeviceSource OpenDeviceSource(DeviceChoice choice) {
  // --simulate is short for the simulated chips, paced in real time.
  BackendChoice wanted;
  if (choice == DeviceChoice::SimulatedBlockLoader) wanted = BackendChoice{"sim:block", /*paced=*/true, {}, {}};
  if (choice == DeviceChoice::SimulatedImageLoader) wanted = BackendChoice{"sim:image", /*paced=*/true, {}, {}};
  OpenedBackend opened = OpenBackend(wanted);
  return DeviceSource{std::move(opened.Backend), std::move(opened.Channel)};
}

}  // namespace vestrel::qt
