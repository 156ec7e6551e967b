/*
 * Runs work on devices in two phases: Make builds a channel and a Device on it, and Run opens the
 * link, probes, does the work and closes. RunOnDevices completes the first phase for all targets
 * on the caller's thread before any link opens. Each device then fills in its own OpenedDevice,
 * whose Start is collected once the runs have ended.
 */
#include "runs/device_runs.h"

#include <memory>
#include <optional>
#include <thread>

#include "procedures/startup.h"

namespace vestrel {

namespace {

// Members are destroyed in reverse order, so Unit goes before the Channel whose port and sleeper
// it was built on.
struct OpenedDevice {
  PortChannel Channel;
  std::unique_ptr<Device> Unit;
  std::optional<DeviceStart> Start;  // once the start-up has run
};

OpenedDevice Make(Backend& backend, const DeviceTarget& target, std::size_t slot, const DeviceSettings& settings,
                  const PrepareDevice& prepare) {
  OpenedDevice opened;
  opened.Channel = backend.MakeChannel(target.Open);
  opened.Unit = std::make_unique<Device>(*opened.Channel.Port, *opened.Channel.Sleeper);
  opened.Unit->Cancel = settings.Cancel;
  opened.Unit->Link.SetLatencyTimer(settings.LatencyMs);
  opened.Unit->Link.UseEventChar(settings.EventChar);
  if (prepare) prepare(slot, *opened.Unit);
  return opened;
}

void Run(OpenedDevice& opened, const DeviceTarget& target, std::size_t slot, const DeviceWork& work) {
  Device& device = *opened.Unit;
  DeviceStart& start =
      opened.Start.emplace(DeviceStart{.Startup = ConnectAtStartup(device), .PortReason = {}, .PortNote = {}});
  if (LinkFailedToOpen(start.Startup)) {
    start.PortReason = opened.Channel.Port->LastErrorText();
    return;
  }
  start.PortNote = opened.Channel.Port->OpenNote();
  DeviceRun run{slot, target, device, start.Startup};
  // With an empty work the device is still probed and closed.
  if (work) work(run);
  device.Link.CloseLink();
}

}  // namespace

DeviceStart RunOnDevice(Backend& backend, const DeviceTarget& target, std::size_t slot, const DeviceSettings& settings,
                        const PrepareDevice& prepare, const DeviceWork& work) {
  OpenedDevice opened = Make(backend, target, slot, settings, prepare);
  Run(opened, target, slot, work);
  return *std::move(opened.Start);
}

std::vector<DeviceStart> RunOnDevices(Backend& backend, const std::vector<DeviceTarget>& targets,
                                      const DeviceSettings& settings, const PrepareDevice& prepare,
                                      const DeviceWork& work) {
  std::vector<OpenedDevice> devices;
  devices.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) devices.push_back(Make(backend, targets[i], i, settings, prepare));
  if (devices.size() == 1) {
    Run(devices.front(), targets.front(), 0, work);
  } else {
    // An empty target list also takes this branch: no thread starts and the result is empty.
    std::vector<std::thread> threads;
    threads.reserve(devices.size());
    // The threads refer to elements of devices, which must not grow from here on; i is captured by
    // value because the loop goes on changing it.
    for (std::size_t i = 0; i < devices.size(); ++i)
      threads.emplace_back([&devices, &targets, i, &work] { Run(devices[i], targets[i], i, work); });
    // Run sets Start on its thread, so the starts may be read only after the joins.
    for (std::thread& t : threads) t.join();
  }
  std::vector<DeviceStart> starts;
  starts.reserve(devices.size());
  for (OpenedDevice& d : devices) starts.push_back(*std::move(d.Start));
  return starts;
}

}  // namespace vestrel
