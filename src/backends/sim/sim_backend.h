#pragma once
// The simulated device as an ordinary backend: one or more chips, each with
// its own serial number, loader and clock. Optionally paced in real time,
// and optionally keeping the memories in a state file between runs.
//
// Chips are described "USB TBP-572" and numbered SIM00001, SIM00002, ... in
// the order of `loaders`. The state file (format in state_file.h) is read at
// construction when it exists: each configured chip takes the memories saved
// under its serial number when the loader kind matches. A file that cannot
// be read is refused whole (StateError() says why) and is then left alone at
// destruction; SaveState() still overwrites it on request.

#include <memory>
#include <string>
#include <vector>

#include "link/port/backend.h"
#include "backends/sim/sim_chip.h"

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

  // Why the state file was not used at construction; empty when it was read
  // or did not exist.
  const std::string& StateError() const { return stateError_; }
  bool StateLoaded() const { return stateLoaded_; }

  // Serial number of the chip at `index` (0-based): SIM00001 for 0.
  static std::string SerialFor(std::size_t index);

 private:
  void LoadState();

  SimBackendConfig config_;
  std::vector<std::shared_ptr<SimChip>> chips_;
  std::string stateError_;
  bool stateLoaded_ = false;
  bool stateRefused_ = false;
};

}  // namespace vestrel::sim
