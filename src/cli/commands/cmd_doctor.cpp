// vestrel-cli doctor: what stands between the user and the device.

#include <algorithm>

#include "cli/commands/commands.h"
#include "cli/commands/exit_codes.h"
#include "cli/platform/doctor_checks.h"

namespace vestrel::cli {

namespace {

// Without a default case, a compiler that checks enum switches can point out a new Severity. The
// last return covers values outside the enum.
const char* Word(Severity severity) {
  switch (severity) {
    case Severity::Ok:
      return "ok";
    case Severity::Note:
      return "note";
    case Severity::Problem:
      return "problem";
  }
  return "note";
}

}  // namespace

int RunDoctorCommand(const GlobalOptions& options, Console& console) {
  // The machine's findings come first and the event character's state is added after them, so the
  // list always has at least one entry.
  std::vector<Finding> findings = DiagnoseThisMachine();
  // Not a problem either way: off, every short reply waits for the latency timer.
  findings.push_back({Severity::Ok,
                      options.EventChar ? "event character on: replies are sent as their last byte arrives"
                                        : "event character off (--no-event-char or VESTREL_EVENT_CHAR=0): "
                                          "replies wait for the latency timer",
                      ""});
  // Only a Problem makes the command fail; with notes alone it still returns ExitOk.
  const bool problem =
      std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.Severity == Severity::Problem; });
  const int code = problem ? ExitDevice : ExitOk;

  std::string text;
  JsonArray list;
  for (const Finding& f : findings) {
    // The newline goes before each finding except the first, so the text does not end with one.
    if (!text.empty()) text += '\n';
    text += std::string(Word(f.Severity)) + ": " + f.What;
    // A finding without a fix gets neither the indented line nor the JSON key.
    if (!f.Fix.empty()) text += "\n  fix: " + f.Fix;
    JsonObject o;
    o.Add("severity", Word(f.Severity)).Add("what", f.What);
    if (!f.Fix.empty()) o.Add("fix", f.Fix);
    list.Add(o);
  }
  JsonObject json;
  json.Add("event", "result").Add("command", "doctor").Add("ok", !problem).Add("exit_code", code);
  json.Add("findings", list);
  console.Result(text, json);
  return code;
}

}  // namespace vestrel::cli
