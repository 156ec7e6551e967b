// vestrel-cli info: the window's start-up connection and its status text.

#include "cli/commands/command_support.h"
#include "cli/commands/commands.h"
#include "cli/commands/device_run.h"
#include "cli/commands/exit_codes.h"
#include "core/texts.h"
#include "link/commands.h"

namespace vestrel::cli {

// Passes false for all, so the choice of device rests on options.Serial. The code from
// RunOnDevices is returned directly, with no closing step in this function.
int RunInfoCommand(const GlobalOptions& options, Console& console) {
  CommandBackend backend;
  std::vector<DeviceTarget> targets;
  if (const int code = PrepareDevices(options, console, false, backend, targets); code != ExitOk) return code;

  return RunOnDevices(backend, options, console, "info", targets, [](DeviceContext& c) {
    // The outcome is built from the start-up result, so a failed connection still yields a status
    // text and an exit code.
    DeviceOutcome out(c.Startup);
    out.ExitCode = ExitCodeFor(c.Startup);
    out.Status = StatusText(c.Startup);
    out.Text = out.Status;
    if (c.Startup.Done()) {
      const std::uint8_t v = c.Device.Link.DeviceLink.Version;
      const char* generation = IsImageLoader(v) ? "image" : "block";
      out.Text += "\nloader version " + VersionText(v) + " (" + std::to_string(v) + "), " + generation + " loader";
      // The version is an 8-bit value; the cast hands it over as an int, a plain number type and
      // not a character type.
      out.Json.Add("version", static_cast<int>(v)).Add("version_text", VersionText(v)).Add("generation", generation);
    }
    return out;
  });
}

}  // namespace vestrel::cli
