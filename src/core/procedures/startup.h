#pragma once
// The connection made while the main window is built.

#include <string>

#include "core/device.h"

namespace vestrel {

enum class StartupOutcome { NotConnected, VersionUnreadable, Connected };

struct StartupResult {
  StartupOutcome outcome = StartupOutcome::NotConnected;
  std::string statusText;  // "Устройство не подключено", ...
  bool boldStatus = false; // the status font turns bold for the rest of the run
};

// OpenLink, then the ten-attempt version probe; on success the version goes
// into CurrentHeader.Version.
StartupResult ConnectAtStartup(Device& device);

}  // namespace vestrel
