#pragma once
// A device command on one chip or on several at once (runs/device_runs.h
// opens, probes, runs and closes them): its trace, its progress slots, and
// one result line per chip.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/command_backend.h"
#include "cli/commands/options.h"
#include "cli/output/console.h"
#include "cli/output/json_writer.h"
#include "core/outcome.h"
#include "procedures/device.h"
#include "runs/device_targets.h"

namespace vestrel::cli {

struct DeviceOutcome {
  explicit DeviceOutcome(vestrel::Outcome outcome) : Outcome(std::move(outcome)) {}

  vestrel::Outcome Outcome;  // what the procedure did
  int ExitCode = 0;          // ExitCodeFor(outcome) unless the command knows better
  std::string Status;        // the status line as the procedure left it
  std::string Text;          // the text result line (without the serial number)
  JsonObject Json;           // the command's own fields of the JSON result
};

struct DeviceContext {
  vestrel::Device& Device;
  const Outcome& Startup;
  std::size_t Slot;    // progress slot
  std::string Serial;  // for display; may be empty
};

using DeviceJob = std::function<DeviceOutcome(DeviceContext&)>;

// Opens every target, runs `job` on each (concurrently when there are
// several), keeps the backend's state (KeepBackendState), prints one result
// per target in target order and returns the largest exit code. A chip whose
// link cannot be opened is not given to the job: its result is the
// start-up's outcome. When the state could not be kept, every result says
// so (`sim_state_error`) and exits with 3 at least.
//
// Every JSON result carries, in this order: event, command, serial (when
// known), device_time_us (simulated chips), ok, exit_code, status, outcome,
// step, code, address, then the command's own fields.
int RunOnDevices(CommandBackend& backend, const GlobalOptions& options, Console& console, const std::string& command,
                 const std::vector<DeviceTarget>& targets, const DeviceJob& job);

// One device's result line, as RunOnDevices prints it (text without the
// serial number).
struct DeviceResult {
  int ExitCode = 0;
  std::string Text;
  JsonObject Json;
};

// One target on the calling thread, as RunOnDevices runs each, with its
// result returned instead of printed.
// `slot`: the console's progress slot for it (Console::OpenUnit).
DeviceResult RunOnOneDevice(CommandBackend& backend, const GlobalOptions& options, Console& console,
                            const std::string& command, const DeviceTarget& target, const DeviceJob& job,
                            std::size_t slot = 0);

// Saves what the backend keeps between runs (the simulated memories, with
// --sim-state), saying on standard error why when it cannot.
Status KeepBackendState(CommandBackend& backend, Console& console);

// The result's members that every device command shares, from its outcome.
JsonObject OutcomeJson(const Outcome& outcome, int exitCode, const std::string& status);

}  // namespace vestrel::cli
