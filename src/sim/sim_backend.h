#pragma once
// The simulated device as an ordinary backend: one or more chips, each with
// its own serial number, loader and clock. Optionally paced in real time,
// and optionally keeping the memories in a state file between runs.

#include <memory>
#include <string>
#include <vector>

#include "link/port/backend.h"
#include "sim/sim_chip.h"

namespace vestrel::sim {

struct SimBackendConfig {
  std::vector<LoaderConfig> loaders{LoaderConfig{}};  // one chip per entry
  bool paced = false;                                 // run the virtual clock in real time
  std::string stateFile;                              // empty: memories live only for the run
};

class SimBackend final : public Backend {
 public:
  explicit SimBackend(SimBackendConfig config);
  ~SimBackend() override;  // saves the state file, when one is set

  std::string Name() const override { return "sim"; }
  std::vector<ChipInfo> Enumerate(const std::string& description, std::string* error) override;
  PortChannel MakeChannel(const std::string& serial) override;

  // The chips, for tests and reports (modelled device time).
  std::vector<std::shared_ptr<SimChip>>& Chips() { return chips_; }

  // Writes the memories of every chip to the state file now. False on failure.
  bool SaveState(std::string* error = nullptr);

 private:
  SimBackendConfig config_;
  std::vector<std::shared_ptr<SimChip>> chips_;
};

}  // namespace vestrel::sim
