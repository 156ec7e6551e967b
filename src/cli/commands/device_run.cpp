/*
 * Runs a job on one target or several and turns what comes back into result lines. The runner
 * calls `prepare` to attach a trace to the opened device and `work` to call the job, whose outcome
 * is stored for the calling thread. Afterwards Finished merges that outcome with how the device
 * started, and ResultFor settles the exit code and builds the text and JSON. RunOnDevices also
 * saves the backend's state and prints, whereas RunOnOneDevice leaves both to its caller.
 */
#include "cli/commands/device_run.h"

#include <algorithm>
#include <optional>

#include "cli/commands/exit_codes.h"
#include "cli/output/interrupted_text.h"
#include "cli/output/shown_text.h"
#include "cli/output/trace_observer.h"
#include "cli/platform/interrupt.h"
#include "core/texts.h"
#include "runs/device_runs.h"

namespace vestrel::cli {

namespace {

// What a chip whose link could not be opened reports: its start-up, and
// the port's reason beside the operator's text.
DeviceOutcome NotOpened(const DeviceStart& start) {
  // The start-up's outcome stands in for the procedure's, so the result has the same members as
  // that of a job that ran.
  DeviceOutcome out(start.Startup);
  out.ExitCode = ExitCodeFor(start.Startup);
  out.Status = StatusText(start.Startup);
  out.Text = out.Status;
  if (!start.PortReason.empty()) {
    out.Text += " (" + start.PortReason + ")";
    out.Json.Add("port_error", start.PortReason);
  }
  return out;
}

// The outcome of a started device, with how its port opened when it says.
DeviceOutcome Finished(std::optional<DeviceOutcome>& outcome, const DeviceStart& start) {
  // An empty optional means that the job was never called for this device.
  if (!outcome) return NotOpened(start);
  if (!start.PortNote.empty()) outcome->Json.Add("port_note", start.PortNote);
  // Moves the stored outcome out, so it can be called only once for each device.
  return std::move(*outcome);
}

DeviceSettings SettingsFor(const GlobalOptions& options) {
  DeviceSettings settings;
  // Without a watch, Cancel keeps its default. Devices are given DeviceStop(), while reading the
  // image file listens to Token().
  if (options.Interruption != nullptr) settings.Cancel = &options.Interruption->DeviceStop();
  // The cast keeps only the low eight bits, so LatencyMs must already lie within 0 to 255 here.
  // The default of 16 does.
  settings.LatencyMs = static_cast<std::uint8_t>(options.LatencyMs);
  settings.EventChar = options.EventChar;
  return settings;
}

// The result line of one target (text without the serial number).
DeviceResult ResultFor(CommandBackend& backend, const GlobalOptions& options, const std::string& command,
                       const DeviceTarget& target, DeviceOutcome& out) {
  const std::string& serial = target.DisplaySerial;
  JsonObject json;
  json.Add("event", "result").Add("command", command);
  if (!serial.empty()) json.Add("serial", serial);
  // Real chips have no modelled time, so the member is left out for them instead of being written
  // as zero or null.
  if (const auto us = backend.DeviceTimeUs(target.Open)) json.Add("device_time_us", *us);
  // An interrupted run exits as the signal asks (130, 143).
  if (out.Outcome.Kind() == OutcomeKind::Interrupted && options.Interruption != nullptr &&
      options.Interruption->ExitCode() != 0)
    out.ExitCode = options.Interruption->ExitCode();
  // Has to follow the override above, because `ok` and `exit_code` are both taken from the settled
  // code: a run ended with 130 reports ok false and exit_code 130. The command's own fields are
  // appended after the shared ones.
  json.Append(OutcomeJson(out.Outcome, out.ExitCode, out.Status)).Append(out.Json);
  std::string result = out.Text;
  // The job's text is dropped for an interrupted run, and the line says instead what state the
  // device was left in.
  if (out.Outcome.Kind() == OutcomeKind::Interrupted) {
    const std::string state = DeviceStateText(DeviceStateAfter(out.Outcome));
    json.Add("device_state", state);
    result = InterruptedText(out.Outcome) + ": " + state;
  }
  return DeviceResult{out.ExitCode, result, json};
}

}  // namespace

DeviceResult RunOnOneDevice(CommandBackend& backend, const GlobalOptions& options, Console& console,
                            const std::string& command, const DeviceTarget& target, const DeviceJob& job,
                            std::size_t slot) {
  // The link is given a raw pointer to this observer, so it is declared outside the callbacks and
  // lives until the run has returned.
  std::unique_ptr<TraceObserver> trace;
  std::optional<DeviceOutcome> outcome;
  const PrepareDevice prepare = [&](std::size_t, Device& device) {
    if (!options.Trace) return;
    trace = std::make_unique<TraceObserver>(console, target.DisplaySerial, backend.ClockFor(target.Open));
    trace->NoteEventChar(options.EventChar);
    device.Link.SetObserver(trace.get());
  };
  const DeviceWork work = [&](DeviceRun& run) {
    DeviceContext context{run.Unit, run.Startup, run.Slot, run.Target.DisplaySerial};
    outcome = job(context);
  };
  // The port is gone when this returns.
  const DeviceStart start = vestrel::RunOnDevice(backend.Chips(), target, slot, SettingsFor(options), prepare, work);
  if (!start.PortNote.empty()) console.Info(Shown(target.DisplaySerial) + ": " + start.PortNote);
  DeviceOutcome finished = Finished(outcome, start);
  // Nothing is saved here: a caller that wants the simulated memories kept must call
  // KeepBackendState itself.
  return ResultFor(backend, options, command, target, finished);
}

Status KeepBackendState(CommandBackend& backend, Console& console) {
  Status saved = backend.SaveSimulation();
  if (!saved) console.Error("vestrel-cli: cannot save the simulated devices' state: " + saved.Reason());
  return saved;
}

JsonObject OutcomeJson(const Outcome& outcome, int exitCode, const std::string& status) {
  JsonObject json;
  // `ok` follows the exit code and not the outcome's kind, so a procedure that is Done but whose
  // exit code was raised to ExitFile reports ok false.
  json.Add("ok", exitCode == ExitOk).Add("exit_code", exitCode).Add("status", status);
  json.Add("outcome", OutcomeWord(outcome.Kind()));
  if (outcome.Done())
    json.AddNull("step");
  else
    json.Add("step", StepWord(outcome.Step()));
  // A result code as the operator reads it: signed 8-bit.
  if (outcome.Code())
    json.Add("code", SignedCode(*outcome.Code()));
  else
    json.AddNull("code");
  // The byte that read back wrong after an image-loader upload stands at an
  // offset beyond 16 bits.
  if (outcome.Offset())
    json.Add("address", static_cast<std::uint64_t>(*outcome.Offset()));
  else
    json.AddOptional("address", outcome.Address());
  return json;
}

int RunOnDevices(CommandBackend& backend, const GlobalOptions& options, Console& console, const std::string& command,
                 const std::vector<DeviceTarget>& targets, const DeviceJob& job) {
  // Owns the observers that the links point to, so it must outlive the run. Like `outcomes`, it is
  // sized once beforehand, so each slot writes to its own element and no thread can move another's
  // by growing the vector.
  std::vector<std::unique_ptr<TraceObserver>> traces(targets.size());
  // Each device's thread fills its own element.
  std::vector<std::optional<DeviceOutcome>> outcomes(targets.size());

  const DeviceSettings settings = SettingsFor(options);
  const PrepareDevice prepare = [&](std::size_t slot, Device& device) {
    if (!options.Trace) return;
    const DeviceTarget& target = targets[slot];
    // With a single target the trace gets an empty serial, since there is no other chip to tell it
    // from.
    traces[slot] = std::make_unique<TraceObserver>(console, targets.size() > 1 ? target.DisplaySerial : "",
                                                   backend.ClockFor(target.Open));
    traces[slot]->NoteEventChar(options.EventChar);
    device.Link.SetObserver(traces[slot].get());
  };
  const DeviceWork work = [&](DeviceRun& run) {
    DeviceContext context{run.Unit, run.Startup, run.Slot, run.Target.DisplaySerial};
    outcomes[run.Slot] = job(context);
  };

  // One progress slot per target, set up before any job can report to it.
  console.SetSlots(targets.size());
  const std::vector<DeviceStart> starts = vestrel::RunOnDevices(backend.Chips(), targets, settings, prepare, work);
  // The progress line is taken down before the save and the results write their own lines.
  console.EndProgress();
  // What the backend keeps between runs is saved before any result is
  // printed, so that the results can say when it was not.
  const Status kept = KeepBackendState(backend, console);

  int exitCode = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!starts[i].PortNote.empty()) console.Info(Shown(targets[i].DisplaySerial) + ": " + starts[i].PortNote);
    // `outcomes` and `starts` are both indexed by the target's position, so results come out in
    // target order whichever chip finished first.
    DeviceOutcome finished = Finished(outcomes[i], starts[i]);
    if (!kept) {
      if (finished.ExitCode == ExitOk) finished.ExitCode = ExitFile;
      finished.Json.Add("sim_state_error", kept.Reason());
    }
    const DeviceResult result = ResultFor(backend, options, command, targets[i], finished);
    const std::string& serial = targets[i].DisplaySerial;
    console.Result((targets.size() > 1 && !serial.empty() ? Shown(serial) + ": " : "") + result.Text, result.Json);
    // The largest code wins: devices that end with 0, 4 and 1 make the command return 4. With no
    // targets the loop is skipped and 0 is returned.
    exitCode = std::max(exitCode, result.ExitCode);
  }
  return exitCode;
}

}  // namespace vestrel::cli
