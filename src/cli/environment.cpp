/*
 * Holds the backend that the options choose and passes on its clocks and saved state; Make has to
 * succeed before the other methods are called, because they use backend_ without testing it.
 */
#include "cli/environment.h"

#include "backends/factory/select_backend.h"

namespace vestrel::cli {

bool Environment::Make(const GlobalOptions& options, std::string* error) {
  MadeBackend made = MakeBackend(BackendChoice{options.backend, options.pace, options.simState});
  if (made.backend == nullptr) {
    stateFileRefused_ = made.failure == BackendFailure::StateFile;
    if (error != nullptr) *error = stateFileRefused_ ? "--sim-state " + options.simState + ": " + made.note : made.note;
    return false;
  }
  backend_ = std::move(made.backend);
  return true;
}

std::function<std::uint64_t()> Environment::ClockFor(const std::string& serial) {
  if (auto clock = backend_->DeviceClock(serial)) return clock;
  const auto start = start_;
  // start is captured by value, so the clock does not need this Environment to stay alive.
  return [start] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  };
}

// Unlike ClockFor, this has no fallback to host time: without a device clock the result is empty.
std::optional<std::uint64_t> Environment::DeviceTimeUs(const std::string& serial) {
  if (auto clock = backend_->DeviceClock(serial)) return clock();
  return std::nullopt;
}

bool Environment::SaveSimulation(std::string* error) {
  return backend_->SaveState(error);
}

}  // namespace vestrel::cli
