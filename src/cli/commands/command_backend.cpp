/*
 * Turns the global options into a backend through MakeBackend, then answers questions about device
 * time and saved state from the backend it keeps. Make must have succeeded before the other
 * methods are called, because they dereference backend_ without testing it.
 */
#include "cli/commands/command_backend.h"

#include "backends/factory/select_backend.h"
#include "cli/output/shown_text.h"
#include "cli/platform/interrupt.h"

namespace vestrel::cli {

Status CommandBackend::Make(const GlobalOptions& options) {
  BackendChoice choice;
  choice.Name = options.Backend;
  choice.Paced = options.Pace;
  choice.StateFile = options.SimState;
  // A second interruption ends the process at once: it takes the state's temporary with it.
  if (const InterruptWatch* watch = options.Interruption; watch != nullptr)
    choice.StateTemporaryMade = [watch](const std::string& temporary) { watch->RemoveOnAbort(temporary); };
  Result<ChosenBackend> made = MakeBackend(choice);
  // This failure is reworded to name the option and file, and keeps its code because
  // PrepareDevices chooses the exit code by it.
  if (!made && made.Code() == StatusCode::DataLoss)
    return Failure{"--sim-state " + Shown(options.SimState) + ": " + made.Reason(), made.Code()};
  if (!made) return made.Error();
  backend_ = std::move(made->Backend);
  return {};
}

std::function<std::uint64_t()> CommandBackend::ClockFor(const ChipKey& chip) {
  if (auto clock = backend_->DeviceClock(chip)) return clock;
  // The closure copies the start time instead of capturing `this`, so it stays valid after this
  // object is gone.
  const auto start = start_;
  return [start] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  };
}

std::optional<std::uint64_t> CommandBackend::DeviceTimeUs(const ChipKey& chip) {
  if (auto clock = backend_->DeviceClock(chip)) return clock();
  return std::nullopt;
}

Status CommandBackend::SaveSimulation() {
  return backend_->SaveState();
}

}  // namespace vestrel::cli
