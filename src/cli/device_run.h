#pragma once
// Running a device command on one chip or on several at once: each chip gets
// its own Device (link record, frame buffers, current header), is opened and
// probed as the window's start-up does, runs the job on its own thread, and
// is closed as the window's "Выход" closes it. One result line per chip.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/environment.h"
#include "cli/json_writer.h"
#include "cli/options.h"
#include "core/device.h"
#include "core/procedures/startup.h"

namespace vestrel::cli {

struct DeviceOutcome {
  int exitCode = 0;
  std::string text;  // the text result line (without the serial number)
  JsonObject json;   // the fields of the JSON result beyond event, command and serial
};

struct DeviceContext {
  Device& device;
  const StartupResult& startup;
  std::size_t slot;           // progress slot
  std::string serial;         // for display; may be empty
};

using DeviceJob = std::function<DeviceOutcome(DeviceContext&)>;

// Opens every target, runs `job` on each (concurrently when there are
// several), prints one result per target in target order and returns the
// largest exit code. A chip that cannot be opened yields exit code 1 with
// the start-up text "Устройство не подключено" and the job is not run.
int RunOnDevices(Environment& environment, const GlobalOptions& options, Console& console,
                 const std::string& command, const std::vector<Target>& targets, const DeviceJob& job);

// The start-up outcome as JSON fields and words.
const char* StartupWord(StartupOutcome outcome);

}  // namespace vestrel::cli
