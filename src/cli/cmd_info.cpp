// vestrel-cli info: the window's start-up connection and its status text.

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/exit_codes.h"
#include "core/texts.h"
#include "link/commands.h"

namespace vestrel::cli {

// The device work is already over when the lambda runs: it turns the stored start-up outcome into
// status text, JSON and an exit code, and a failed start-up is reported the same way.
// FinishDevices receives the run's code and has the last word on what is returned.
int RunInfoCommand(const GlobalOptions& options, Console& console) {
  Environment environment;
  std::vector<DeviceTarget> targets;
  if (const int code = PrepareDevices(options, console, false, environment, targets); code != ExitOk) return code;

  const int code = RunOnDevices(environment, options, console, "info", targets, [](DeviceContext& c) {
    DeviceOutcome out;
    out.outcome = c.startup;
    out.exitCode = ExitCodeFor(c.startup);
    out.status = StatusText(c.startup);
    out.text = out.status;
    // Only a completed start-up has a version to show; after a failure the text stays the bare
    // status and the JSON gets no version fields.
    if (c.startup.Done()) {
      const std::uint8_t v = c.device.Link.DeviceLink.Version;
      const char* generation = IsImageLoader(v) ? "image" : "block";
      out.text += "\nloader version " + VersionText(v) + " (" + std::to_string(v) + "), " + generation + " loader";
      out.json.Add("version", static_cast<int>(v)).Add("version_text", VersionText(v)).Add("generation", generation);
    }
    return out;
  });
  return FinishDevices(environment, console, code);
}

}  // namespace vestrel::cli
