/*
 * Creates the backend that the options choose, owns it, and passes on its device clocks and the
 * saving of simulated state. Make must succeed before the other methods are called, since they use
 * the backend pointer without checking it. Devices without a clock of their own are timed from one
 * shared start point.
 */
#include "cli/command_backend.h"

#include "backends/factory/select_backend.h"

namespace vestrel::cli {

bool CommandBackend::Make(const GlobalOptions& options, std::string* error) {
  MadeBackend made = MakeBackend(BackendChoice{options.Backend, options.Pace, options.SimState});
  if (made.Backend == nullptr) {
    // Remembered apart from the message, so that a caller can tell a refused state file from other
    // failures.
    stateFileRefused_ = made.Failure == BackendFailure::StateFile;
    if (error != nullptr) *error = stateFileRefused_ ? "--sim-state " + options.SimState + ": " + made.Note : made.Note;
    return false;
  }
  backend_ = std::move(made.Backend);
  return true;
}

std::function<std::uint64_t()> CommandBackend::ClockFor(const std::string& serial) {
  if (auto clock = backend_->DeviceClock(serial)) return clock;
  // The copy lets the lambda capture the value and not this, so the clock does not depend on the
  // object's lifetime.
  const auto start = start_;
  return [start] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  };
}

// Unlike ClockFor, this has no fallback to the host's clock: an empty result means the device has
// no clock of its own.
std::optional<std::uint64_t> CommandBackend::DeviceTimeUs(const std::string& serial) {
  if (auto clock = backend_->DeviceClock(serial)) return clock();
  return std::nullopt;
}

bool CommandBackend::SaveSimulation(std::string* error) {
  return backend_->SaveState(error);
}

}  // namespace vestrel::cli
