#include "cli/environment.h"

#include "cli/sim_list.h"
#include "backends/factory/select_backend.h"

namespace vestrel::cli {

bool Environment::Make(const GlobalOptions& options, std::string* error) {
  if (options.simulate) {
    sim::SimBackendConfig config;
    if (!ParseSimulateList(options.simulateList, config.loaders, error)) return false;
    config.paced = options.pace;
    config.stateFile = options.simState;
    auto simulation = std::make_unique<sim::SimBackend>(std::move(config));
    if (!simulation->StateError().empty()) {
      if (error != nullptr) *error = "--sim-state " + options.simState + ": " + simulation->StateError();
      stateFileRefused_ = true;
      return false;
    }
    keepsState_ = !options.simState.empty();
    sim_ = simulation.get();
    backend_ = std::move(simulation);
    return true;
  }
  std::string diagnostics;
  backend_ = MakeUsbBackend(options.backend, &diagnostics);
  if (!backend_) {
    if (error != nullptr) *error = diagnostics;
    return false;
  }
  return true;
}

std::shared_ptr<sim::SimChip> Environment::SimChipFor(const std::string& serial) {
  if (sim_ == nullptr || sim_->Chips().empty()) return nullptr;
  if (serial.empty()) return sim_->Chips().front();
  for (const auto& chip : sim_->Chips())
    if (chip->Config().serial == serial) return chip;
  return nullptr;
}

std::function<std::uint64_t()> Environment::ClockFor(const std::string& serial) {
  if (auto chip = SimChipFor(serial)) return [chip] { return chip->Clock().NowUs(); };
  const auto start = start_;
  return [start] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  };
}

std::optional<std::uint64_t> Environment::DeviceTimeUs(const std::string& serial) {
  if (auto chip = SimChipFor(serial)) return chip->Clock().NowUs();
  return std::nullopt;
}

bool Environment::SaveSimulation(std::string* error) {
  if (sim_ == nullptr || !keepsState_) return true;
  return sim_->SaveState(error);
}

}  // namespace vestrel::cli
