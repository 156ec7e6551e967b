#pragma once
// The simulated device as an ordinary backend: one or more chips, each with
// its own serial number, loader and clock. Optionally paced in real time,
// and optionally keeping the memories in a state file between runs.
//
// Chips are described "USB TBP-572" and numbered SIM00001, SIM00002, ... in
// the order of `loaders` (unless `Serials` says otherwise), and sit at the
// made-up locations "sim-1", "sim-2", ... The state file (format in state_file.h) is read at
// construction when it exists: each configured chip takes the memories saved
// under its serial number when the loader kind matches. A file that cannot
// be read is refused whole (StateRead() says why) and is then left alone at
// destruction; SaveState() still overwrites it on request. The destructor
// saves only when SaveState() was never asked to (whether or not it could).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backends/sim/sim_chip.h"
#include "link/port/backend.h"

namespace vestrel::sim {

// A chip plugged into the simulated bus or pulled from it, at a moment of
// the bus's own virtual clock.
struct BusChange {
  std::uint64_t AtMs = 0;
  std::size_t Chip = 0;  // index into SimBackendConfig::loaders
  bool Plugged = true;
};

struct SimBackendConfig {
  std::vector<LoaderConfig> Loaders{LoaderConfig{}};  // one chip per entry
  bool Paced = false;                                 // run the virtual clock in real time
  std::string StateFile;                              // empty: memories live only for the run
  // Changes on the bus, in any order; a chip whose first change plugs it in
  // starts unplugged. A chip plugged in again after it dropped off the bus
  // works again, its memories as they were.
  std::vector<BusChange> Bus;
  // Told the name of the temporary file the state is written through, as
  // soon as it exists (state_file.h).
  std::function<void(const std::string&)> StateTemporaryMade;
  // The chips' serial numbers in place of SIM00001, ... where given (a chip
  // beyond the list keeps its own); "" for a chip that has none.
  std::vector<std::string> Serials;
};

class SimBackend final : public Backend {
 public:
  explicit SimBackend(SimBackendConfig config);
  ~SimBackend() override;  // saves the state file, when one is set

  std::string Name() const override { return "sim"; }
  Result<std::vector<ChipInfo>> Enumerate(const std::string& description) override;
  PortChannel MakeChannel(const ChipKey& chip) override;
  // The bus's virtual clock moves on only while the watch waits and its
  // caller is not busy (SetBusy): it jumps to the next change of the bus,
  // so a test of a production line runs in no time and in the same order
  // every time. While the caller is busy, and when nothing is left to
  // change, Next() waits in real time; the clock then moves on by each wait
  // that ran out. The watch's NowMs() is the bus's clock. The backend must
  // outlive the watch.
  Result<std::unique_ptr<ChipWatch>> WatchChips(const std::string& description) override;
  std::function<std::uint64_t()> DeviceClock(const ChipKey& chip) override;

  // The chips, for tests and reports (modelled device time).
  std::vector<std::shared_ptr<SimChip>>& Chips() { return chips_; }

  // Writes the memories of every chip to the state file now, when one is
  // set; the reason when that failed.
  Status SaveState() override;

  // Whether the state file was used at construction: done when it was read
  // or did not exist; of kind DataLoss, with the reason, when it was refused.
  const Status& StateRead() const { return stateRead_; }
  bool StateLoaded() const { return stateLoaded_; }

  // Serial number of the chip at `index` (0-based): SIM00001 for 0.
  static std::string SerialFor(std::size_t index);
  // Location of the chip at `index`: "sim-1" for 0.
  static std::string LocationFor(std::size_t index);

  // The bus's virtual time, in ms.
  std::uint64_t BusNowMs();

 private:
  class Watch;
  struct Bus;

  void LoadState();
  // Under the bus's mutex: the chips on the bus now, described `description`.
  std::vector<ChipInfo> PresentLocked(const std::string& description) const;
  // The index of the chip of `key`, or of the first attached chip described
  // "USB TBP-572" for the empty key; chips_.size() when none.
  std::size_t IndexOf(const ChipKey& key) const;

  SimBackendConfig config_;
  std::vector<std::shared_ptr<SimChip>> chips_;
  Status stateRead_;
  bool stateLoaded_ = false;
  bool saved_ = false;  // SaveState was asked to write the file

  std::unique_ptr<Bus> bus_;
};

// The loaders of a list of words "block" and "image" joined with commas, one
// chip each; for a list with any other word, the first such word, quoted,
// followed by " is not a loader generation".
Result<std::vector<LoaderConfig>> ParseLoaderList(const std::string& list);

}  // namespace vestrel::sim
