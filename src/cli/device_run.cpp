/*
 * Sets up a record for each target on the calling thread before any job starts, so the list that
 * the threads index no longer changes while they run. Each thread works on its own OpenedDevice
 * and leaves its outcome there. After the join the calling thread alone turns the records into
 * result lines, which keeps them in target order whichever chip finishes first. With no targets no
 * result line is written and the exit code is 0.
 */
#include "cli/device_run.h"

#include <algorithm>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/interrupted_text.h"
#include "cli/trace_observer.h"
#include "core/texts.h"

namespace vestrel::cli {

namespace {

// Members are destroyed in reverse order, so the device goes before the channel whose port and
// sleeper it was built on. Keep channel above device.
struct OpenedDevice {
  Target target;
  PortChannel channel;
  std::unique_ptr<Device> device;
  std::unique_ptr<TraceObserver> trace;
  Outcome startup;
  DeviceOutcome outcome;
};

// The job has to report failure through its return value: with several chips, an exception leaving
// it would leave the thread too and end the process.
void RunOne(OpenedDevice& opened, std::size_t slot, const DeviceJob& job) {
  Device& device = *opened.device;
  opened.startup = ConnectAtStartup(device);
  if (BoldStatusAfter(opened.startup)) {  // the link could not be opened
    opened.outcome.outcome = opened.startup;
    opened.outcome.exitCode = ExitCodeFor(opened.startup);
    opened.outcome.status = StatusText(opened.startup);
    opened.outcome.text = opened.outcome.status;
    return;
  }
  DeviceContext context{device, opened.startup, slot, opened.target.displaySerial};
  opened.outcome = job(context);
  // Leaving as the window's exit button does: disconnect command, then close.
  device.Link.CloseLink();
}

}  // namespace

// "ok" follows the exit code alone, not the kind of outcome. "step" and "code" become null when
// they do not apply, so both keys are in each result.
JsonObject OutcomeJson(const Outcome& outcome, int exitCode, const std::string& status) {
  JsonObject json;
  json.Add("ok", exitCode == ExitOk).Add("exit_code", exitCode).Add("status", status);
  json.Add("outcome", OutcomeWord(outcome.kind));
  if (outcome.Done())
    json.AddNull("step");
  else
    json.Add("step", StepWord(outcome.step));
  // A result code as the operator reads it: signed 8-bit.
  if (outcome.code)
    json.Add("code", SignedCode(*outcome.code));
  else
    json.AddNull("code");
  json.AddOptional("address", outcome.address);
  return json;
}

int RunOnDevices(Environment& environment, const GlobalOptions& options, Console& console, const std::string& command,
                 const std::vector<Target>& targets, const DeviceJob& job) {
  std::vector<std::unique_ptr<OpenedDevice>> devices;
  for (const Target& target : targets) {
    auto opened = std::make_unique<OpenedDevice>();
    opened->target = target;
    opened->channel = environment.Chips().MakeChannel(target.openSerial);
    opened->device = std::make_unique<Device>(*opened->channel.port, *opened->channel.sleeper);
    if (options.interruption != nullptr) opened->device->Cancel = &options.interruption->Token();
    // The cast keeps the low eight bits, so latencyMs has to be at most 255 by now; 256 would
    // become 0.
    opened->device->Link.SetLatencyTimer(static_cast<std::uint8_t>(options.latencyMs));
    if (options.trace) {
      opened->trace = std::make_unique<TraceObserver>(console, targets.size() > 1 ? target.displaySerial : "",
                                                      environment.ClockFor(target.openSerial));
      opened->device->Link.SetObserver(opened->trace.get());
    }
    devices.push_back(std::move(opened));
  }

  console.SetSlots(devices.size());
  if (devices.size() == 1) {
    RunOne(*devices.front(), 0, job);
  } else {
    std::vector<std::thread> threads;
    threads.reserve(devices.size());
    // i is captured by value because the loop goes on changing it while earlier threads run.
    // devices and job may be references because the join comes before either ends.
    for (std::size_t i = 0; i < devices.size(); ++i)
      threads.emplace_back([&devices, i, &job] { RunOne(*devices[i], i, job); });
    // The outcomes are read below without a lock, which is sound only once all threads have
    // finished.
    for (std::thread& t : threads) t.join();
  }
  console.EndProgress();

  int exitCode = 0;
  for (const auto& opened : devices) {
    const std::string& serial = opened->target.displaySerial;
    JsonObject json;
    json.Add("event", "result").Add("command", command);
    if (!serial.empty()) json.Add("serial", serial);
    if (const auto us = environment.DeviceTimeUs(opened->target.openSerial)) json.Add("device_time_us", *us);
    // A reference, so that the signal's exit code set below reaches both the JSON and the maximum.
    DeviceOutcome& out = opened->outcome;
    // An interrupted run exits as the signal asks (130, 143).
    if (out.outcome.kind == OutcomeKind::Interrupted && options.interruption != nullptr &&
        options.interruption->ExitCode() != 0)
      out.exitCode = options.interruption->ExitCode();
    json.Append(OutcomeJson(out.outcome, out.exitCode, out.status)).Append(out.json);
    std::string result = out.text;
    if (out.outcome.kind == OutcomeKind::Interrupted) {
      const std::string state = DeviceStateAfter(out.outcome);
      json.Add("device_state", state);
      result = InterruptedText(out.outcome) + ": " + state;
    }
    const std::string text = (devices.size() > 1 && !serial.empty() ? serial + ": " : "") + result;
    console.Result(text, json);
    // Three chips ending with 0, 1 and 130 make the run return 130.
    exitCode = std::max(exitCode, opened->outcome.exitCode);
  }
  return exitCode;
}

}  // namespace vestrel::cli
