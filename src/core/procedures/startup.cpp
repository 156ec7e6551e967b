/*
 * Opens the link, then probes the loader version, and returns the result as data for the caller to
 * display. CurrentHeader.Version is written only after both succeed; left at 0, it makes RunUpload
 * and RunReadBack query the device themselves.
 */
#include "core/procedures/startup.h"

#include "core/texts.h"

namespace vestrel {

StartupResult ConnectAtStartup(Device& device) {
  StartupResult r;
  if (!device.Link.OpenLink()) {
    r.outcome = StartupOutcome::NotConnected;
    r.statusText = "Устройство не подключено";
    r.boldStatus = true;
    return r;
  }
  if (device.Link.ProbeLoaderVersion() != rcOk) {
    r.outcome = StartupOutcome::VersionUnreadable;
    r.statusText = "Не могу прочитать версию загрузчика БОИ";
    return r;
  }
  const std::uint8_t v = device.Link.DeviceLink.Version;
  device.CurrentHeader.Version = v;
  r.outcome = StartupOutcome::Connected;
  r.statusText = "Устройство USB TBP-572 ver " + VersionText(v) + " подключено";
  return r;
}

}  // namespace vestrel
