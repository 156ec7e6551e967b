#pragma once
// The backend a command reaches chips through, made by the backend factory
// from the global options.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/options.h"
#include "link/port/backend.h"

namespace vestrel::cli {

class CommandBackend {
 public:
  // The reason when no backend can be made, of the backend factory's kinds:
  // DataLoss when the cause was the --sim-state file (a file problem), not
  // a backend.
  Status Make(const GlobalOptions& options);

  Backend& Chips() { return *backend_; }

  // Time stamps for --trace: the simulated chip's clock, else time since start.
  std::function<std::uint64_t()> ClockFor(const ChipKey& chip);
  // The simulated chip's modelled device time; nothing for real chips.
  std::optional<std::uint64_t> DeviceTimeUs(const ChipKey& chip);

  // Keeps what the backend holds between runs (the simulated memories, with
  // --sim-state); the reason on failure.
  Status SaveSimulation();

 private:
  std::unique_ptr<Backend> backend_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace vestrel::cli
