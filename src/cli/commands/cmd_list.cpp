// vestrel-cli list: the attached chips described "USB TBP-572".

#include "cli/commands/command_backend.h"
#include "cli/commands/command_support.h"
#include "cli/commands/commands.h"
#include "cli/commands/device_run.h"
#include "cli/commands/exit_codes.h"
#include "cli/output/shown_text.h"
#include "link/commands.h"

namespace vestrel::cli {

// Asks the backend for the attached chips that match the device description and builds two forms
// of the answer side by side, tab-separated text lines and a JSON record. A backend that cannot be
// made or enumerated ends the command early with the device exit code, while an empty list still
// counts as success. Backend state is saved last, and a failed save changes the exit code without
// dropping the list.
int RunListCommand(const GlobalOptions& options, Console& console) {
  CommandBackend backend;
  if (const Status made = backend.Make(options); !made)
    return Fail(console, ExitDevice, made.Reason() + "\n" + DoctorHint());
  const Result<std::vector<ChipInfo>> listed = backend.Chips().Enumerate(DeviceDescription);
  if (!listed) return Fail(console, ExitDevice, listed.Reason());
  const std::vector<ChipInfo>& chips = *listed;

  JsonArray list;
  std::string text;
  for (const ChipInfo& chip : chips) {
    list.Add(JsonObject().Add("serial", chip.Serial).Add("description", chip.Description).Add("socket", chip.Location));
    if (!text.empty()) text += '\n';
    // Appended piece by piece: GCC 12 warns wrongly of overlapping copies in "\t" + ....
    text += Shown(chip.Serial);
    text += '\t';
    text += Shown(chip.Description);
    // A chip with no location gets a line of two fields, with no trailing tab.
    if (!chip.Location.empty()) {
      text += '\t';
      text += Shown(chip.Location);
    }
  }
  if (chips.empty()) console.Info(std::string("no chip described \"") + DeviceDescription + "\" is attached");
  // Saved before the JSON is built, because "ok" and "exit_code" depend on it.
  const Status kept = KeepBackendState(backend, console);
  const int code = kept ? ExitOk : ExitFile;
  JsonObject json;
  json.Add("event", "result").Add("command", "list").Add("ok", code == ExitOk).Add("exit_code", code);
  json.Add("backend", backend.Chips().Name()).Add("chips", list);
  if (!kept) json.Add("sim_state_error", kept.Reason());
  // With no chips the text is empty, so the result is then given only in JSON mode.
  if (console.Json() || !chips.empty()) console.Result(text, json);
  return code;
}

}  // namespace vestrel::cli
